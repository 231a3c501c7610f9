/*
 * Shows the bookmarks of a hex editor in a list and turns clicks, menu choices and toolbar buttons
 * into calls on a shared model. Moves go out as the bookmarkSelected signal with the target; the
 * view doesn't move the editor itself. In return, onEditorCursorMoved() brings in the caret, whose
 * offset is kept for toggling and for walking from one bookmark to the next. The model may be
 * null: the slots test for it, and updateActions() greys out what can't work.
 */
#include "BookmarksView.h"

#include "FileIcon.h"
#include "PanelSupport.h"

#include "ToolBarCtrl.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>

namespace HexEditor {

namespace {
constexpr int NameColumnWidth = 150;
}

BookmarksView::BookmarksView(BookmarksModel* model, const QString&, QWidget* parent)
    : GenericView(QLatin1String(Name), parent, Panels::ViewAttributes), m_model(model)
{
    Panels::registerResources();
    setWindowTitle(tr("Bookmarks"));
    createActions();
    // Must follow createActions(): defaultToolBar() leaves the bar unfilled while m_toggle is
    // null.
    defaultToolBar();
    m_list = Panels::createList(this);
    connect(m_list, &QWidget::customContextMenuRequested, this, &BookmarksView::onContextMenu);
    connect(m_list, &QTreeView::activated, this, &BookmarksView::onActivated);
    if (m_model) {
        // m_selection is set only together with a model, so code that uses it must first test one
        // of the two.
        m_selection = Panels::setListModel(m_list, m_model, this);
        m_list->setColumnWidth(0, NameColumnWidth);
        connect(m_selection, &QItemSelectionModel::currentRowChanged, this, &BookmarksView::onCurrentRowChanged);
        connect(m_model, &QAbstractItemModel::rowsInserted, this, &BookmarksView::updateActions);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, &BookmarksView::updateActions);
        connect(m_model, &QAbstractItemModel::modelReset, this, &BookmarksView::updateActions);
    }
    // Comes after the connections, so rows that loading adds to the model already reach
    // updateActions().
    load();
    if (m_model)
        m_list->setCurrentIndex(m_model->index(0, 0));
    updateActions();
}

void BookmarksView::createActions()
{
    m_toggle = Panels::makeAction(this, tr("Toggle Bookmark"), ":/hexeditor/bookmarks/toggle",
                                  tr("Toggle a bookmark at cursor position (Ctrl+F6)"));
    m_rename = Panels::makeAction(this, tr("Rename"), ":/hexeditor/bookmarks/edit", tr("Rename selected bookmark"));
    m_previous = Panels::makeAction(this, tr("Previous Bookmark"), ":/hexeditor/bookmarks/prev",
                                    tr("Go to the previous bookmark (Shift+F6)"));
    m_next = Panels::makeAction(this, tr("Next Bookmark"), ":/hexeditor/bookmarks/next",
                                tr("Go to the next bookmark (F6)"));
    m_delete = Panels::makeAction(this, tr("Delete"), ":/hexeditor/bookmarks/delete", tr("Delete selected bookmarks"));
    m_enableAll = Panels::makeAction(this, tr("Disable All Bookmarks"), ":/hexeditor/bookmarks/disable",
                                     tr("Disable all bookmarks"));
    // The data holds what the next click does: true disables all bookmarks, false enables them. It
    // has to agree with the text and icon set above.
    m_enableAll->setData(true);
    connect(m_toggle, &QAction::triggered, this, [this] {
        if (m_model && m_caretOffset != -1)
            m_model->toggleBookmark(quint64(m_caretOffset));
    });
    connect(m_rename, &QAction::triggered, this, [this] {
        if (m_model && currentRow() >= 0)
            m_list->edit(m_model->index(currentRow(), 0));
    });
    connect(m_previous, &QAction::triggered, this, [this] { walk(false); });
    connect(m_next, &QAction::triggered, this, [this] { walk(true); });
    connect(m_delete, &QAction::triggered, this, [this] {
        // The model removes by offset, so the current row is first looked up to get its bookmark's
        // offset.
        if (m_model && currentRow() >= 0)
            m_model->removeBookmark(quint64(m_model->bookmarkAt(currentRow()).offset));
    });
    connect(m_enableAll, &QAction::triggered, this, &BookmarksView::toggleAllBookmarks);
}

Framework::ToolBarCtrl* BookmarksView::defaultToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::defaultToolBar();
    // Fills the bar once; a second pass would add the separators again.
    if (m_toolBarFilled || !m_toggle)
        return bar;
    m_toolBarFilled = true;
    bar->set(Panels::ToolBarAttributes);
    bar->addAction(m_toggle);
    bar->addAction(m_rename);
    bar->addSeparator();
    bar->addAction(m_previous);
    bar->addAction(m_next);
    bar->addSeparator();
    bar->addAction(m_delete);
    bar->addAction(m_enableAll);
    return bar;
}

QString BookmarksView::helpTopic() const
{
    return Panels::helpTopic("vx-bookmarks");
}

QString BookmarksView::helpAnchor() const
{
    return helpTopic();
}

// Returns -1 both without a model and without a current row, so callers need a single test.
int BookmarksView::currentRow() const
{
    return m_selection && m_selection->currentIndex().isValid() ? m_selection->currentIndex().row() : -1;
}

void BookmarksView::walk(bool next)
{
    if (!m_model)
        return;
    const int row = currentRow();
    // A current row wins over the caret as the starting point. With the row of a bookmark at 64
    // current and the caret at 10, the search starts from 64.
    const qint64 from = row < 0 ? m_caretOffset : m_model->bookmarkAt(row).offset;
    emit bookmarkSelected(next ? m_model->nextBookmark(quint64(from)) : m_model->previousBookmark(quint64(from)));
}

// Goes by the flag in the action's data, not by the check boxes: with a mix of checked and
// unchecked rows, a first click unchecks them all.
void BookmarksView::toggleAllBookmarks()
{
    if (!m_model)
        return;
    const bool disable = m_enableAll->data().toBool();
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setData(m_model->index(row, 0), disable ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    if (disable) {
        m_enableAll->setText(tr("Enable All Bookmarks"));
        m_enableAll->setIcon(fileIcon(QStringLiteral(":/hexeditor/bookmarks/enable")));
        m_enableAll->setToolTip(tr("Enable all bookmarks"));
    } else {
        m_enableAll->setText(tr("Disable All Bookmarks"));
        m_enableAll->setIcon(fileIcon(QStringLiteral(":/hexeditor/bookmarks/disable")));
        m_enableAll->setToolTip(tr("Disable all bookmarks"));
    }
    m_enableAll->setStatusTip(m_enableAll->toolTip());
    // Flipped together with the text, icon and tip, so the next click does the opposite.
    m_enableAll->setData(!disable);
    updateActions();
}

void BookmarksView::updateActions()
{
    // Toggling needs just a model and a known caret, since it can create the first bookmark; the
    // delete, rename and enable-all actions need a bookmark to work on.
    const bool any = m_model && !m_model->isEmpty();
    m_toggle->setEnabled(m_model && m_caretOffset != -1);
    m_enableAll->setEnabled(any);
    m_delete->setEnabled(any && currentRow() >= 0);
    m_rename->setEnabled(any && currentRow() >= 0);
    m_previous->setEnabled(true);
    m_next->setEnabled(true);
}

void BookmarksView::onEditorStateChanged(bool isHexOffset, bool, bool)
{
    if (m_model)
        m_model->setHexOffsets(isHexOffset);
}

void BookmarksView::onEditorCursorMoved(Metrics::Caret caret)
{
    const quint64 perLine = caret.metrics ? caret.metrics->bytesPerLine : 0;
    // The offset comes from the caret's line and column: with 16 bytes per line, row 2 and column
    // 5 give 16 * 2 + 5 = 37. Without metrics the line counts for nothing and the column alone
    // remains.
    m_caretOffset = qint64(perLine * caret.row + caret.column);
    if (m_model) {
        const int row = m_model->selectBookmarkAt(quint64(m_caretOffset));
        // When no bookmark lies at the caret, the row is negative and the index invalid; with
        // Clear this drops the current row as well as the selection, so walk() then starts from
        // the caret.
        m_selection->setCurrentIndex(m_model->index(row, 0),
                                     row < 0 ? QItemSelectionModel::Clear
                                             : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_list->viewport()->update();
    }
    // Needed even when the current row stays the same and sends no signal, because the toggle
    // action depends on the caret offset.
    updateActions();
}

void BookmarksView::onActivated(const QModelIndex& index)
{
    if (!m_model || !index.isValid())
        return;
    // The current row must be set first, because the signal below takes its value from the model's
    // current bookmark.
    m_model->setCurrentRow(index.row());
    emit bookmarkSelected(m_model->currentBookmark());
}

void BookmarksView::onCurrentRowChanged(const QModelIndex&, const QModelIndex&)
{
    updateActions();
}

// Builds a new menu at each call from the same actions the toolbar uses, so their enabled state is
// shared. The caller deletes the menu.
QMenu* BookmarksView::contextMenu()
{
    updateActions();
    auto* menu = new QMenu(this);
    menu->addAction(m_rename);
    menu->addSeparator();
    menu->addAction(m_previous);
    menu->addAction(m_next);
    menu->addSeparator();
    menu->addAction(m_delete);
    menu->addSeparator();
    menu->addAction(m_enableAll);
    return menu;
}

void BookmarksView::onContextMenu(const QPoint& pos)
{
    QMenu* menu = contextMenu();
    // The position arrives in viewport coordinates, as Qt item views report it, so it is mapped
    // from the viewport and not from the list. exec() returns once the menu is closed.
    menu->exec(m_list->viewport()->mapToGlobal(pos));
    // The menu is a child of the view, so without this one more would pile up at each right click
    // until the view goes.
    delete menu;
    updateActions();
}

void BookmarksView::loadXml(SettingsXmlElement element)
{
    GenericView::loadXml(element);
    // Bookmarks are kept under the root of the document, not under this view's own element.
    if (m_model && element.document())
        m_model->loadXml(element.document()->root());
    updateActions();
}

void BookmarksView::saveXml(SettingsXmlElement element, bool saveDocument)
{
    // The base class is passed false so that it isn't asked to save the document before the
    // bookmarks are in it; the save at the end also covers a view without a model.
    GenericView::saveXml(element, false);
    if (m_model && element.document())
        m_model->saveXml(element.document()->root(), saveDocument);
    if (saveDocument)
        element.save();
}

}
