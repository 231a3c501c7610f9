#pragma once

// The check list of S.M.A.R.T. attributes under four headings with which the
// user picks what a long disk task watches. The chosen ids are kept one byte
// each and stored as hexadecimal text in "error-smart-filter", which the
// task's S.M.A.R.T. filter reads.

#include "SettingsXml.h"

#include <QByteArray>
#include <QList>
#include <QSemaphore>
#include <QString>
#include <QTreeWidget>

struct SmartAttributeGroup {
    QString title;
    QByteArray ids;
};

// The four groups of the list, in order, titles translated.
const QList<SmartAttributeGroup>& smartAttributeGroups();
// What an attribute says about the disk; empty for an id without a text.
QString smartAttributeDescription(int id);

class SmartRulesCtrl : public QTreeWidget, public IPersistenceXML {
    Q_OBJECT
public:
    explicit SmartRulesCtrl(QWidget* parent = nullptr);

    // 5, 10, 197, 198, 200, 250, 231.
    static const QByteArray& defaultSmartIds();
    // Checked items of any tree widget; 0 for none.
    static int countChecked(const QTreeWidget* tree);

    QByteArray selectedIds() const { return m_selectedIds; }
    void uncheckAll();

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;
    void resetDefaults() override;

signals:
    void completeChanged();

public slots:
    void selectAll() override;
    void onItemChanged(QTreeWidgetItem* item, int column);

private:
    void fillTree();
    void setAllChecks(bool on);

    QByteArray m_selectedIds;
    QSemaphore m_guard{1};
};
