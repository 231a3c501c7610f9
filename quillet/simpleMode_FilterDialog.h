#pragma once

// The "Filter/Organizer" window of the scan page: the extended attributes of
// the files found by signatures with how many files have each, and the
// organizer's flat list of those files. Picked attributes become columns; the
// list filters by file name and attribute values; checked files are
// previewed or recovered through the central widget.

#include "simpleMode_treeModel.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class simpleMode_fillOrganize_thread;
class simpleMode_rProxy;
class simpleMode_rTreeModel;
class simpleMode_rTreeView;
class simpleMode_waitWidget;

class simpleMode_FilterDialog : public QDialog {
    Q_OBJECT
public:
    explicit simpleMode_FilterDialog(QWidget* parent = nullptr);
    ~simpleMode_FilterDialog() override;

    // Rebuilds the attribute list from attributeSource (sorted by count) and
    // refills the organizer. Set totalFiles and attributeSource first.
    void openOrganizer();
    void refillOrganizer();
    // Whether the organizer's fill runs.
    bool filling() const { return m_filling; }

    QVector<ExtendedAttribute>* attributeSource = nullptr;
    int totalFiles = 0;

    simpleMode_fillOrganize_thread* fillThread() const { return m_thread; }
    simpleMode_rTreeModel* model() const { return m_model; }
    simpleMode_rProxy* proxy() const { return m_proxy; }
    simpleMode_rTreeView* view() const { return m_view; }
    QTreeWidget* attributeList() const { return m_attributes; }
    QLineEdit* nameFilter() const { return m_nameFilter; }
    QLineEdit* attributeFilter() const { return m_attributeFilter; }

signals:
    void recoveryFromFilter();
    void decodeForPreviewFromFilter(quint64 entry);

public slots:
    void on_pushButton_2_clicked();
    void on_toolButton_clicked();
    void on_toolButton_2_clicked();
    void on_toolButton_3_clicked();
    void on_toolButton_4_clicked();
    void on_toolButton_5_clicked();
    void on_treeWidget_itemChanged(QTreeWidgetItem* item, int column);
    void checkEvalible_Recovery();
    void showDoneCount(quint32 rows);
    void selectedFile(bool selected);
    void simpleMode_rTreeV_doubleClicked(const QModelIndex& index);
    void needSort();
    void simpleMode_fillOrganize_Finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildForm();
    // Stops a running fill, waiting for its end, and empties the organizer.
    void stopAndEmpty();
    void applyFilters();
    void setAttributeFilterEnabled();
    int shownRows() const;

    QVector<ExtendedAttribute> m_sorted;
    QVector<ExtendedAttribute> m_picked;
    simpleMode_fillOrganize_thread* m_thread;
    simpleMode_rTreeView* m_view;
    simpleMode_rTreeModel* m_model;
    simpleMode_rProxy* m_proxy;
    simpleMode_waitWidget* m_busy;
    QTreeWidget* m_attributes;
    QLineEdit* m_nameFilter;
    QLineEdit* m_attributeFilter;
    QToolButton* m_nameApply;
    QToolButton* m_attributeApply;
    QPushButton* m_recover;
    QToolButton* m_preview;
    QToolButton* m_selectAll;
    QToolButton* m_unselectAll;
    QLabel* m_selection;
    QLabel* m_status;
    bool fillingAttributes = false;
    bool m_filling = false;
    // Finished signals still on their way: a fill dropped by a close may
    // report after the next one has started.
    int m_pendingFinishes = 0;
};
