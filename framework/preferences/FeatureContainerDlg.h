#pragma once

// The dialog that hosts option pages: a tree of pages beside the current
// page under its header, a note with the validation result and the buttons.
// It loads every page when it opens, validates all of them on every change,
// refuses OK while a page reports a blocking level and saves the enabled
// pages on OK. The preferences dialog derives from it.

#include "FeatureSheet.h"
#include "GenericDlg.h"

#include <QHash>

class QHBoxLayout;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class SolutionNoteCtrl;

// Maps between tree items, pages and page keys, and the two walks over the pages.
class PageTreeIndex {
public:
    bool flat = true;
    // Settings path of the listed pages that have no name of their own.
    QString path;
    QTreeWidget* tree = nullptr;

    void insert(QTreeWidgetItem* item, FeatureSheet* sheet);
    FeatureSheet* sheet(QTreeWidgetItem* item) const { return m_itemToSheet.value(item); }
    QTreeWidgetItem* item(FeatureSheet* sheet) const { return m_sheetToItem.value(sheet); }
    QTreeWidgetItem* itemByKey(const QString& key) const { return m_keyToItem.value(key); }
    void clear();
    int size() const { return m_itemToSheet.size(); }
    // Every listed page, parents before their children.
    QList<FeatureSheet*> sheetsInTreeOrder() const;
    QList<FeatureSheet*> topLevelSheets() const;
    quint32 completeStatus(QString& message) const;
    // Validates and decorates every page; the message collects their notes.
    quint32 validate(QString& message, FeatureSheet* changed) const;

private:
    quint32 statusOf(const QList<FeatureSheet*>& sheets, QString& message) const;
    quint32 validateEach(const QList<FeatureSheet*>& sheets, QString& message, FeatureSheet* changed) const;
    QList<FeatureSheet*> childrenOf(QTreeWidgetItem* item) const;
    void decorate(FeatureSheet* sheet, quint32 status) const;

    QHash<QTreeWidgetItem*, FeatureSheet*> m_itemToSheet;
    QHash<FeatureSheet*, QTreeWidgetItem*> m_sheetToItem;
    QHash<QString, QTreeWidgetItem*> m_keyToItem;
};

class FeatureContainerDlg : public GenericDlg {
    Q_OBJECT
public:
    explicit FeatureContainerDlg(quint16 attributes, QWidget* parent = nullptr);

    QString helpKey() const override;
    void refreshContent() override;
    void applyContent() override;
    bool isComplete() const override;
    void reloadContent() override;
    // The reset-role button: "Show Advanced".
    void onPageSelected(bool checked) override { setAdvanced(checked); }

    virtual quint32 completeStatus(QString& message) const;
    bool testDialogAttributes(quint16 mask) const { return (m_attributes & mask) != 0; }
    void addSheets(const QList<FeatureSheet*>& pages, QTreeWidgetItem* parent);
    virtual void addSheet(FeatureSheet* page, QTreeWidgetItem* parent);
    void moveToSheet(const QString& key, const QVariant& data = QVariant());
    FeatureSheet* currentSheet() const;
    void setAdvanced(bool on);
    void clearSheets();

    QTreeWidget* pageTree() const { return m_tree; }
    SolutionNoteCtrl* note() const { return m_note; }
    QPushButton* advancedButton() const { return m_advancedButton; }
    const PageTreeIndex& index() const { return m_index; }

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

public slots:
    void onDialogChanged() override;
    virtual void onCurrentPageItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onItemDoubleClicked(QTreeWidgetItem* item, int column);
    void onMoveToSheet(const QString& sheetName, const QVariant& data = QVariant());

protected:
    // Derived dialogs fill m_sheets and call this at the end of their constructors.
    virtual void preparePages(const QString& key);
    QTreeWidgetItem* itemForKey(const QString& key) const;
    void setDialogAttribute(quint16 mask, bool on);
    // Fills the dialog's or the page's header for the page shown.
    virtual void showHeaders(FeatureSheet* page);
    // The page is indented when it is alone and kept clear of a visible page header.
    void updatePageMargins();
    PageTreeIndex& pageIndex() { return m_index; }
    DialogHeaderCtrl* dialogHeader() const { return m_header; }
    DialogHeaderCtrl* pageHeader() const { return m_pageHeader; }
    QVBoxLayout* contentLayout() const { return m_content; }

    QString m_defaultPage;
    QList<FeatureSheet*> m_sheets;
    quint16 m_attributes;

private:
    void buildForm();

    PageTreeIndex m_index;
    DialogHeaderCtrl* m_header = nullptr;
    DialogHeaderCtrl* m_pageHeader = nullptr;
    QTreeWidget* m_tree = nullptr;
    QStackedWidget* m_stack = nullptr;
    QVBoxLayout* m_content = nullptr;
    QVBoxLayout* m_pageLayout = nullptr;
    SolutionNoteCtrl* m_note = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    QPushButton* m_advancedButton = nullptr;
};
