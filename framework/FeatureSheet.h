#pragma once

// The base of every option page: identity, status word, child pages, the
// settings element of a page and the styling of its group box. The frame's own
// preference pages derive from it, so it lives here; the page dialogs and
// their page tree build on it.

#include "Attributes.h"
#include "SettingsXml.h"
#include "Property.h"

#include <QIcon>
#include <QList>
#include <QVariant>
#include <QWidget>

class PageTreeIndex;
class QGroupBox;

enum class FeatureSheetAttr : quint16 {};

// Bits of the page and dialog attribute word.
namespace SheetAttr {
constexpr quint16 HeaderIcon = 0x0001;
constexpr quint16 HeaderTitle = 0x0002;
constexpr quint16 HeaderDescription = 0x0004;
constexpr quint16 AdvancedMode = 0x0008;
constexpr quint16 GroupTitled = 0x0010;
constexpr quint16 GroupCheckable = 0x0020;
constexpr quint16 TreeExpanded = 0x0040;
constexpr quint16 AdvancedContent = 0x0100;
constexpr quint16 AdvancedOnly = 0x0200;
constexpr quint16 TaskStep = 0x0400;
constexpr quint16 TaskDialog = 0x4000;
constexpr quint16 Preferences = 0x034C;
}

// Status word of pages: the low bits describe the page, the high bits its
// message level.
namespace WidgetStatus {
constexpr quint32 SwitchedOff = 0x01;
constexpr quint32 GroupChecked = 0x02;
constexpr quint32 Enabled = 0x04;
constexpr quint32 Ok = 0x10;
constexpr quint32 Info = 0x20;
constexpr quint32 Warning = 0x40;
constexpr quint32 Forbidden = 0x80;
constexpr quint32 Stop = 0x100;
constexpr quint32 Error = 0x200;
constexpr quint32 MessageBits = 0xFFF0;
// Any of these keeps a dialog from being accepted.
constexpr quint32 Blocking = Forbidden | Stop | Error;
}

class FeatureSheet : public QWidget, public Attributes<FeatureSheetAttr>, public IPersistenceXML, public IProperty {
    Q_OBJECT
public:
    // parent is the parent page or null: the base takes it as the page above.
    FeatureSheet(quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());
    ~FeatureSheet() override;

    virtual QString key() const { return QString(); }
    virtual QString title() const { return tr("Feature sheet"); }
    virtual QString description() const { return QString(); }
    virtual QIcon icon() const { return QIcon(); }
    virtual QString helpKey() const;
    virtual QGroupBox* groupBox() const { return nullptr; }
    // Called after any page changed; null for the first call.
    virtual void updateControls(FeatureSheet* changed) {}
    // Appends the page's messages to the text and returns its status word.
    virtual quint32 completeStatus(QString& message);
    virtual QString name() const { return m_name; }
    virtual void setName(const QString& name) { m_name = name; }
    virtual FeatureSheet* parentSheet() const { return m_parentSheet; }
    // The page's own word, without its children's.
    virtual quint16 sheetAttributes() const { return m_word; }
    // Registers a child under its key; a second child with a key already taken is not registered.
    virtual FeatureSheet* addSheet(FeatureSheet* child);
    virtual QList<FeatureSheet*> childSheets() const { return m_children; }
    virtual void enterSheet(const QVariant& data) {}
    virtual bool isValid() const { return true; }
    virtual void readOptions() {}
    virtual void writeOptions() {}
    // The child of the given element named after the page's key.
    virtual SettingsXmlElement settingsElement(const SettingsXmlElement& element) const;
    virtual void setupSheet();

    // The page's word OR its children's, so every test sees the whole subtree.
    Word value() const override;
    // Applies to the page and every child page, then restyles the group box.
    void setFlag(Word mask, bool on) override;

    void save() override;
    void load() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

    // The index of the dialog that lists the page: pages without a name of
    // their own keep their settings under the index's path.
    PageTreeIndex* pageIndex() const { return m_pageIndex; }
    void setPageIndex(PageTreeIndex* index) { m_pageIndex = index; }

signals:
    void completeChanged();
    void moveToSheet(const QString& sheetName, const QVariant& data = QVariant());
    void toggled(bool on);

protected:
    // The page's own state: subclasses set SwitchedOff or clear Enabled in it.
    quint32 m_status = WidgetStatus::Enabled;

private:
    SettingsXmlElement pageElement() const;

    QString m_name;
    FeatureSheet* m_parentSheet = nullptr;
    QList<FeatureSheet*> m_children;
    PageTreeIndex* m_pageIndex = nullptr;
};
