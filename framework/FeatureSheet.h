#pragma once

// The base of every option page: identity, status word, child pages, the
// settings element of a page and the "Use %1" group box. The frame's own
// preference pages derive from it, so it lives here; the page dialogs and
// their page tree build on it.

#include "Attributes.h"
#include "SettingsXml.h"
#include "Property.h"

#include <QIcon>
#include <QList>
#include <QWidget>

class QGroupBox;

enum class FeatureSheetAttr : quint16 {};

// Status word of pages: the low bits describe the page, the high bits its problems.
namespace WidgetStatus {
constexpr quint32 Complete = 0x01;
constexpr quint32 GroupChecked = 0x02;
constexpr quint32 Shown = 0x04;
constexpr quint32 Warning = 0x40;
constexpr quint32 Forbidden = 0x80;
constexpr quint32 Stop = 0x100;
constexpr quint32 Error = 0x200;
}

class FeatureSheet : public QWidget, public Attributes<FeatureSheetAttr>, public IPersistenceXML, public IProperty {
    Q_OBJECT
public:
    FeatureSheet(quint16 attributes, QWidget* parent = nullptr, const QString& name = QString());

    virtual QString key() const { return QString(); }
    virtual QString title() const { return QString(); }
    virtual QString description() const { return QString(); }
    virtual QIcon icon() const { return QIcon(); }
    virtual QString helpKey() const { return QString(); }
    virtual QGroupBox* groupBox() const { return m_groupBox; }
    // Called after any page changed; null for the first call.
    virtual void updateControls(FeatureSheet* changed) {}
    // Appends the page's messages to the text and returns its status word.
    virtual quint32 completeStatus(QString& message);
    virtual QString name() const { return m_name; }
    virtual void setName(const QString& name) { m_name = name; }
    virtual FeatureSheet* parentSheet() const { return m_parentSheet; }
    virtual quint16 sheetAttributes() const { return value(); }
    virtual void addSheet(FeatureSheet* child);
    virtual QList<FeatureSheet*> childSheets() const { return m_children; }
    virtual void enterSheet() {}
    virtual bool isValid() const { return true; }
    virtual void readOptions() {}
    virtual void writeOptions() {}
    // The child of the given element named after the page's key.
    virtual SettingsXmlElement settingsElement(const SettingsXmlElement& element) const;
    virtual void setupSheet();

    void save() override;
    void load() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

signals:
    void completeChanged();
    void moveToSheet(FeatureSheet* sheet);
    void toggled(bool on);

private:
    SettingsXmlElement pageElement() const;

    QString m_name;
    FeatureSheet* m_parentSheet = nullptr;
    QList<FeatureSheet*> m_children;
    QGroupBox* m_groupBox = nullptr;
};

// Child pages of the general page; they come with the task dialogs and are empty here.
class EnvironmentSheet : public FeatureSheet {
    Q_OBJECT
public:
    using FeatureSheet::FeatureSheet;
    QString key() const override { return QStringLiteral("environment"); }
    QString title() const override { return tr("Environment"); }
};

class SoundSheet : public FeatureSheet {
    Q_OBJECT
public:
    using FeatureSheet::FeatureSheet;
    QString key() const override { return QStringLiteral("sound"); }
    QString title() const override { return tr("Sounds"); }
};
