#pragma once

// The "Find Results" panel of a hex editor window: the searches of its editor
// control and their hits as a tree. A new hit becomes the current row, which
// takes the editor to it; Previous and Next walk through every hit of every
// search and wrap; Remove and Remove All drop rows. The window wires the
// signals to its editor control and calls detachModel() before it closes.

#include "ResultsModel.h"

#include "GenericView.h"

class QAction;
class QItemSelectionModel;
class QMenu;
class QTreeView;

namespace HexEditor {

class EditorCtrl;

namespace Search {

// Makes the panel's icons available; safe to call again.
void registerSearchResources();

class ResultsView : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-find-results";

    explicit ResultsView(ResultsModel* model, QWidget* parent = nullptr);
    ~ResultsView() override;

    // The panel lets go of the model; it then shows nothing and every action is off.
    void detachModel();
    ResultsModel* model() const { return m_model; }
    QTreeView* tree() const { return m_tree; }

    Framework::ToolBarCtrl* defaultToolBar() override;
    QString helpTopic() const override;
    QString helpAnchor() const override;

    QAction* findAction() const { return m_find; }
    QAction* previousAction() const { return m_previous; }
    QAction* nextAction() const { return m_next; }
    QAction* removeAction() const { return m_remove; }
    QAction* removeAllAction() const { return m_removeAll; }
    // The list's context menu for the row at a point of the tree (not run).
    QMenu* contextMenuAt(const QPoint& pos);

signals:
    void searchSelected(HexEditor::Search::Criteria* criteria);
    void resultSelected(HexEditor::Search::ResultsModel::Item result);
    void search();
    void searchStop();

public slots:
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian);
    void onActivated(const QModelIndex& index);
    void onExpanded(const QModelIndex& index);
    void onCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void onContextMenu(const QPoint& pos);
    void goToPrevious();
    void goToNext();
    void removeCurrent();
    void removeAll();

private:
    void attach(ResultsModel* model);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void updateActions(const QModelIndex& index);
    void resizeColumns();
    QModelIndex currentIndex() const;

    ResultsModel* m_model = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    QTreeView* m_tree = nullptr;
    QAction* m_find = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_removeAll = nullptr;
    bool m_toolBarFilled = false;
};

// The window's links between its editor control and the panel made on the
// control's results model: display state in, selections, Find and Stop out.
void connectToEditor(ResultsView* view, EditorCtrl* editor);

}
}
