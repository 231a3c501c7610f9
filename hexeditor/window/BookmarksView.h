#pragma once

// The "Bookmarks" panel: the bookmarks of its editor's storage with their
// offsets; toggle at the caret, rename, walk, delete, and switch all on or off.

#include "BookmarksModel.h"
#include "Metrics.h"

#include "GenericView.h"

class QAction;
class QItemSelectionModel;
class QMenu;
class QTreeView;

namespace HexEditor {

class BookmarksView : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-bookmarks";

    BookmarksView(BookmarksModel* model, const QString& text, QWidget* parent = nullptr);

    QString helpTopic() const override;
    QString helpAnchor() const override;
    Framework::ToolBarCtrl* defaultToolBar() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    BookmarksModel* model() const { return m_model; }
    QTreeView* list() const { return m_list; }
    qint64 caretOffset() const { return m_caretOffset; }
    QAction* toggleAction() const { return m_toggle; }
    QAction* renameAction() const { return m_rename; }
    QAction* previousAction() const { return m_previous; }
    QAction* nextAction() const { return m_next; }
    QAction* deleteAction() const { return m_delete; }
    QAction* enableAllAction() const { return m_enableAll; }
    // The list's context menu (not run).
    QMenu* contextMenu();

    void toggleAllBookmarks();

signals:
    void bookmarkSelected(const HexEditor::BookmarksModel::Bookmark& bookmark);

public slots:
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian);
    void onEditorCursorMoved(HexEditor::Metrics::Caret caret);
    void onActivated(const QModelIndex& index);
    void onCurrentRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void onContextMenu(const QPoint& pos);

private:
    void createActions();
    void updateActions();
    void walk(bool next);
    int currentRow() const;

    BookmarksModel* m_model;
    QItemSelectionModel* m_selection = nullptr;
    QTreeView* m_list = nullptr;
    qint64 m_caretOffset = -1;
    QAction* m_toggle = nullptr;
    QAction* m_rename = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_enableAll = nullptr;
    bool m_toolBarFilled = false;
};

}
