#pragma once

// The "File Cluster Chain" panel: the runs of the file open in the editor.
// Choosing a run, or stepping to the previous or next one, takes the editor's
// caret to the run's start in the byte space the file is shown in.

#include "ClusterChainsModel.h"
#include "StorageKinds.h"

#include "GenericView.h"

class QAction;
class QItemSelectionModel;
class QMenu;
class QTreeView;

namespace HexEditor {

class ClusterChainsView : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-cluster-chains";

    ClusterChainsView(ClusterChainsModel* model, QWidget* parent = nullptr);

    QString helpTopic() const override;
    QString helpAnchor() const override;
    Framework::ToolBarCtrl* defaultToolBar() override;
    void loadXml(SettingsXmlElement element) override;

    ClusterChainsModel* model() const { return m_model; }
    QTreeView* list() const { return m_list; }
    QAction* goToAction() const { return m_goTo; }
    QAction* previousAction() const { return m_previous; }
    QAction* nextAction() const { return m_next; }
    // The list's context menu for the row at a point of the list (not run).
    QMenu* contextMenuAt(const QPoint& pos);

    void goToCurrent();
    void goToPrevious();
    void goToNext();

signals:
    void clusterSelected(qulonglong offset);

public slots:
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian);
    void onFileViewModeChanged(HexEditor::FileViewMode mode);
    void onActivated(const QModelIndex& index);
    void onContextMenu(const QPoint& pos);
    void onCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);

private:
    void updateActions(const QModelIndex& index);
    void goToRow(int row);
    void step(int direction);
    void fitColumns();

    ClusterChainsModel* m_model;
    QItemSelectionModel* m_selection = nullptr;
    QTreeView* m_list = nullptr;
    QAction* m_goTo = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    bool m_toolBarFilled = false;
};

}
