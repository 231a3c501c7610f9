// The editor control's commands: their texts, shortcuts and icons, the rule
// that enables each, the tool bars and menus the window shows them in, the
// context menu, the Navigate entries of the storage's regions and the small
// handlers behind go-to and bookmarks.

#include "EditorActions.h"

#include "EditorCtrl.h"
#include "Storage.h"
#include "StorageRegion.h"
#include "templates/Model.h"

#include "ComponentInfo.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>

#include <mutex>

// Resource registration lives outside any namespace: Q_INIT_RESOURCE needs it.
static void initEditorIcons()
{
    Q_INIT_RESOURCE(hexeditor_icons);
}

static void registerEditorIcons()
{
    static std::once_flag once;
    std::call_once(once, initEditorIcons);
}

namespace HexEditor {

namespace {

EditorDialogs* g_dialogs = nullptr;

const char* const kActionIds[EditorActionCount] = {
    "hexBack",          "hexForward",          "hexGoToOffset",       "hexGoToSector",
    "hexSave",          "hexAllowEdit",        "hexUndo",             "hexRedo",
    "hexRevert",        "hexFillBlock",        "hexPaste",            "hexSetTemplatePosition",
    "hexSetTemplateCopyPosition", "hexBlockBegin", "hexBlockEnd",     "hexSaveSelection",
    "hexInsertFromFile", "hexSelectAll",       "hexClearSelection",   "hexCopy",
    "hexCopyFormatted", "hexToggleBookmark",   "hexNextBookmark",     "hexPreviousBookmark",
    "hexFind",          "hexFindPrevious",     "hexFindNext",
};

// A separator unless the bar or menu is empty or already ends with one.
void addSeparatorIfNeeded(QWidget* container)
{
    const QList<QAction*> actions = container->actions();
    if (actions.isEmpty() || actions.last()->isSeparator())
        return;
    auto* separator = new QAction(container);
    separator->setSeparator(true);
    container->addAction(separator);
}

void addSeparator(QWidget* container)
{
    auto* separator = new QAction(container);
    separator->setSeparator(true);
    container->addAction(separator);
}

void reapplyStyle(QToolBar* bar)
{
    if (auto* styled = qobject_cast<Framework::ToolBarCtrl*>(bar))
        styled->changed(0, 0);
}

}

QString editorActionId(EditorAction action)
{
    const int index = int(action);
    return index >= 0 && index < EditorActionCount ? QString::fromLatin1(kActionIds[index]) : QString();
}

bool isEditingAction(EditorAction action)
{
    switch (action) {
    case EditorAction::Save:
    case EditorAction::AllowEdit:
    case EditorAction::Undo:
    case EditorAction::Redo:
    case EditorAction::Revert:
    case EditorAction::FillBlock:
    case EditorAction::Paste:
        return true;
    default:
        return false;
    }
}

void setEditorDialogs(EditorDialogs* dialogs)
{
    g_dialogs = dialogs;
}

EditorDialogs* editorDialogs()
{
    return g_dialogs;
}

// --- Creation ------------------------------------------------------------------

QAction* EditorCtrl::makeAction(EditorAction which, const QString& text, const QString& toolTip,
                                const QString& shortcut, const QString& icon16, const QString& icon32)
{
    if (isEditingAction(which) && !ComponentInfo::instance().isFeatureEnabled(quint64(Features::Edit)))
        return nullptr;
    auto* created = new QAction(text, this);
    created->setObjectName(editorActionId(which));
    created->setShortcutContext(Qt::WidgetShortcut);
    if (!shortcut.isEmpty())
        created->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
    created->setToolTip(toolTip.isEmpty() ? text : toolTip);
    QIcon icon;
    if (!icon16.isEmpty())
        icon.addFile(icon16, QSize(16, 16));
    if (!icon32.isEmpty())
        icon.addFile(icon32, QSize(32, 32));
    created->setIcon(icon);
    if (!shortcut.isEmpty())
        QWidget::addAction(created);
    m_actions[int(which)] = created;
    m_toolTips[int(which)] = created->toolTip();
    return created;
}

void EditorCtrl::createActions()
{
    registerEditorIcons();
    using A = EditorAction;
    makeAction(A::Back, tr("Back"), tr("Back"), QString(), QStringLiteral(":/navigate/backward"),
               QStringLiteral(":/navigate/32/backward"));
    makeAction(A::Forward, tr("Forward"), tr("Forward"), QString(), QStringLiteral(":/navigate/forward"),
               QStringLiteral(":/navigate/32/forward"));
    makeAction(A::GoToOffset, tr("Go to Offset..."), tr("Go to offset"), QStringLiteral("Ctrl+Shift+G"),
               QStringLiteral(":/navigate/shift"), QStringLiteral(":/navigate/32/shift"));
    makeAction(A::GoToSector, tr("Go to Sector..."), tr("Go to sector or cluster"), QStringLiteral("Ctrl+G"),
               QStringLiteral(":/navigate/dblshift"), QStringLiteral(":/navigate/32/dblshift"));
    makeAction(A::Save, tr("Save"), tr("Save changes"), QStringLiteral("Ctrl+S"), QStringLiteral(":/edit/save"),
               QStringLiteral(":/edit/32/save"));
    if (QAction* allow = makeAction(A::AllowEdit, tr("Allow Edit"), tr("Allow edit content"),
                                    QStringLiteral("Ctrl+Alt+E"), QString(), QString()))
        allow->setCheckable(true);
    makeAction(A::Undo, tr("Undo"), tr("Undo last changes"), QStringLiteral("Ctrl+Z"), QStringLiteral(":/edit/undo"),
               QString());
    makeAction(A::Redo, tr("Redo"), tr("Redo last changes"), QStringLiteral("Ctrl+Y"), QStringLiteral(":/edit/redo"),
               QString());
    makeAction(A::Revert, tr("Revert changes"), tr("Revert all changes made since the last save"), QString(),
               QStringLiteral(":/edit/revert"), QString());
    makeAction(A::FillBlock, tr("Fill block..."), tr("Fill selected block with text or hex data"), QString(),
               QString(), QString());
    makeAction(A::Paste, tr("Paste"), tr("Paste data from the clipboard at the cursor position"),
               QStringLiteral("Ctrl+V"), QStringLiteral(":/edit/paste"), QString());
    makeAction(A::SetTemplatePosition, tr("Set Template Position"), tr("Set template offset at the cursor position"),
               QString(), QStringLiteral(":/navigate/pin/green"), QString());
    makeAction(A::SetTemplateCopyPosition, tr("Set Template Copy Position"),
               tr("Set template copy offset at the cursor position"), QString(),
               QStringLiteral(":/navigate/pin/orange"), QString());
    makeAction(A::BlockBegin, tr("Beginning of Block"), tr("Set the beginning of selection block at the cursor position"),
               QString(), QStringLiteral(":/block/begin"), QString());
    makeAction(A::BlockEnd, tr("End of Block"), tr("Set the end of selection block at the cursor position"), QString(),
               QStringLiteral(":/block/end"), QString());
    // Shift held with the block keys picks the sector-aligned variant.
    const struct {
        A which;
        Qt::Key key;
    } blocks[] = {{A::BlockBegin, Qt::Key_1}, {A::BlockEnd, Qt::Key_2}};
    for (const auto& block : blocks) {
        QAction* mark = action(block.which);
        mark->setShortcuts({QKeySequence(int(Qt::CTRL) | block.key), QKeySequence(int(Qt::CTRL | Qt::SHIFT) | block.key)});
        QWidget::addAction(mark);
    }
    makeAction(A::SaveSelection, tr("Save selection"), tr("Save selected data to binary file"), QString(),
               QStringLiteral(":/edit/save_bulk"), QStringLiteral(":/edit/32/save_bulk"));
    makeAction(A::InsertFromFile, tr("Insert from file"), tr("Insert data at current position from binary file"),
               QString(), QStringLiteral(":/edit/paste_bulk"), QStringLiteral(":/edit/32/paste_bulk"));
    makeAction(A::SelectAll, tr("Select All"), tr("Select all"), QStringLiteral("Ctrl+A"), QString(), QString());
    makeAction(A::ClearSelection, tr("Clear selection"), QString(), QStringLiteral("Esc"), QString(), QString());
    makeAction(A::Copy, tr("Copy"), tr("Copy selection to the clipboard"), QStringLiteral("Ctrl+C"),
               QStringLiteral(":/edit/copy"), QString());
    makeAction(A::CopyFormatted, tr("Copy Formatted"),
               tr("Copy selection to the clipboard as formatted text with offset, hexadecimal and ASCII values"),
               QStringLiteral("Ctrl+Shift+C"), QString(), QString());
    makeAction(A::ToggleBookmark, tr("Toggle Bookmark"), tr("Toggle a bookmark at cursor position"),
               QStringLiteral("Ctrl+F6"), QString(), QString());
    makeAction(A::NextBookmark, tr("Next Bookmark"), tr("Go to the next bookmark"), QStringLiteral("F6"),
               QStringLiteral(":/hexeditor/bookmarks/next"), QString());
    makeAction(A::PreviousBookmark, tr("Previous Bookmark"), tr("Go to the previous bookmark"),
               QStringLiteral("Shift+F6"), QStringLiteral(":/hexeditor/bookmarks/prev"), QString());
    makeAction(A::Find, tr("Find..."), tr("Find the specified text or hexadecimal data"), QStringLiteral("Ctrl+F"),
               QStringLiteral(":/hexeditor/find/default"), QStringLiteral(":/hexeditor/find/32/default"));
    makeAction(A::FindPrevious, tr("Find Previous"),
               tr("Find the previous occurrence of the specified text or hexadecimal data"), QStringLiteral("Shift+F3"),
               QStringLiteral(":/hexeditor/find/prev"), QStringLiteral(":/hexeditor/find/32/prev"));
    makeAction(A::FindNext, tr("Find Next"), tr("Find the next occurrence of the specified text or hexadecimal data"),
               QStringLiteral("F3"), QStringLiteral(":/hexeditor/find/next"), QStringLiteral(":/hexeditor/find/32/next"));
    connectActions();
    updateActions();
}

void EditorCtrl::connectActions()
{
    using A = EditorAction;
    auto on = [this](A which, auto handler) {
        if (QAction* target = action(which))
            connect(target, &QAction::triggered, this, handler);
    };
    on(A::Back, [this] { m_history.back(); });
    on(A::Forward, [this] { m_history.forward(); });
    on(A::GoToOffset, [this] { goToOffset(); });
    on(A::GoToSector, [this] { goToSector(); });
    on(A::Save, [this] { onSave(); });
    if (QAction* allow = action(A::AllowEdit))
        connect(allow, &QAction::toggled, this, &EditorCtrl::setEditable);
    on(A::Undo, [this] { m_undo.undo(); });
    on(A::Redo, [this] { m_undo.redo(); });
    on(A::Revert, [this] { confirmRevert(); });
    on(A::FillBlock, [this] { fillSelection(); });
    on(A::Paste, [this] { pasteAtCaret(); });
    on(A::SetTemplatePosition, [this] { emit templateOffsetChanged(caret.offset(), true); });
    on(A::SetTemplateCopyPosition, [this] { emit templateOffsetChanged(caret.offset(), false); });
    on(A::BlockBegin, [this] { markBlockBegin(); });
    on(A::BlockEnd, [this] { markBlockEnd(); });
    on(A::SaveSelection, [this] { onSaveData(); });
    on(A::InsertFromFile, [this] { onInsertData(); });
    on(A::SelectAll, [this] { selectAll(); });
    on(A::ClearSelection, [this] { clearSelection(); });
    on(A::Copy, [this] { onCopy(); });
    on(A::CopyFormatted, [this] { onCopyFormatted(); });
    on(A::ToggleBookmark, [this] {
        if (m_bookmarks && m_storage) {
            m_bookmarks->toggleBookmark(caret.offset());
            update();
        }
    });
    on(A::NextBookmark, [this] { goToBookmark(true); });
    on(A::PreviousBookmark, [this] { goToBookmark(false); });
    on(A::Find, [this] {
        if (m_search && m_storage)
            m_search->openFind(m_storage->selectedBytes());
    });
    on(A::FindPrevious, [this] {
        if (m_search)
            m_search->findPrevious();
    });
    on(A::FindNext, [this] {
        if (m_search)
            m_search->findNext();
    });
}

// --- Enabling ------------------------------------------------------------------

void EditorCtrl::enableAction(EditorAction which, bool enabled, const QString& missing)
{
    QAction* target = action(which);
    if (!target)
        return;
    const QString& base = m_toolTips[int(which)];
    target->setEnabled(enabled && missing.isEmpty());
    target->setToolTip(missing.isEmpty() ? base : tr("%1 (not available: %2)").arg(base, missing));
}

void EditorCtrl::updateActions()
{
    using A = EditorAction;
    const bool s = m_storage != nullptr;
    const bool e = s && m_editable;
    const bool n = s && m_storage->selection().count != 0;
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    const bool clipText = clip && (clip->hasText() || clip->hasFormat(QStringLiteral("application/hexeditor.binary")));
    const Templates::Model* model = m_overlay.model();
    const QString noDialogs = g_dialogs ? QString() : tr("this version has no go-to dialogs");
    const QString noFill = g_dialogs ? QString() : tr("this version has no fill dialog");
    const QString noTransfer = m_transfer ? QString() : tr("this version cannot transfer data to or from files");
    const QString noSearch = m_search ? QString() : tr("this version has no search");
    const QString noBookmarks = m_bookmarks ? QString() : tr("there is no bookmark list");

    enableAction(A::Back, s && m_history.canGoBack());
    enableAction(A::Forward, s && m_history.canGoForward());
    enableAction(A::Undo, e && m_undo.canUndo());
    enableAction(A::Save, e && isModified());
    enableAction(A::Revert, e && m_undo.canUndo());
    enableAction(A::Redo, e && m_undo.canRedo());
    enableAction(A::AllowEdit, s);
    enableAction(A::FillBlock, e && n, noFill);
    enableAction(A::Paste, e && clipText);
    enableAction(A::InsertFromFile, e, noTransfer);
    enableAction(A::SetTemplatePosition, s && (!model || model->isTemplate()));
    enableAction(A::SetTemplateCopyPosition, s && (!model || model->hasCopy()));
    for (A which : {A::BlockBegin, A::BlockEnd, A::SelectAll})
        enableAction(which, s);
    enableAction(A::GoToOffset, s, noDialogs);
    enableAction(A::GoToSector, s, noDialogs);
    for (A which : {A::ClearSelection, A::Copy, A::CopyFormatted})
        enableAction(which, n);
    enableAction(A::SaveSelection, n, noTransfer);
    enableAction(A::FindNext, s && m_search && m_search->canContinue(), noSearch);
    enableAction(A::FindPrevious, s && m_search && m_search->canContinue(), noSearch);
    enableAction(A::Find, s, noSearch);
    for (A which : {A::ToggleBookmark, A::NextBookmark, A::PreviousBookmark})
        enableAction(which, true, noBookmarks);
    if (QAction* allow = action(A::AllowEdit); allow && allow->isChecked() != m_editable) {
        const QSignalBlocker quiet(allow);
        allow->setChecked(m_editable);
    }
    // A worker reads and writes the storage: no command may change it or the
    // view meanwhile, from whichever menu or bar shows it.
    if (isWorkerRunning()) {
        for (QAction* item : m_actions) {
            if (item)
                item->setEnabled(false);
        }
    }
}

void EditorCtrl::setSearch(EditorSearch* search)
{
    m_search = search ? search : m_ownSearch.get();
    updateActions();
}

void EditorCtrl::setTransfer(EditorTransfer* transfer)
{
    m_transfer = transfer;
    updateActions();
}

// --- Tool bars and menus -------------------------------------------------------

void EditorCtrl::addToMenu(QWidget* container, EditorAction which)
{
    if (QAction* item = action(which))
        container->addAction(item);
}

void EditorCtrl::fillDefaultToolBar(QToolBar* bar)
{
    if (!bar)
        return;
    using A = EditorAction;
    addToMenu(bar, A::Save);
    addSeparatorIfNeeded(bar);
    addToMenu(bar, A::Back);
    addToMenu(bar, A::Forward);
    addSeparatorIfNeeded(bar);
    addToMenu(bar, A::Find);
    addToMenu(bar, A::FindPrevious);
    addToMenu(bar, A::FindNext);
    addSeparatorIfNeeded(bar);

    auto* advanced = new QMenu(this);
    for (A which : {A::BlockBegin, A::BlockEnd, A::SelectAll, A::ClearSelection})
        addToMenu(advanced, which);
    if (action(A::FillBlock)) {
        addSeparatorIfNeeded(advanced);
        addToMenu(advanced, A::FillBlock);
    }
    addSeparator(advanced);
    addToMenu(advanced, A::SaveSelection);
    addToMenu(advanced, A::InsertFromFile);
    if (action(A::AllowEdit)) {
        addSeparatorIfNeeded(advanced);
        addToMenu(advanced, A::AllowEdit);
    }
    addMenuButton(bar, advanced, tr("Advanced"), QStringLiteral(":/edit/32/default"));

    auto* navigate = new QMenu(this);
    addToMenu(navigate, A::GoToOffset);
    addToMenu(navigate, A::GoToSector);
    if (m_storage)
        addRegionActions(navigate, m_storage->rootRegion());
    addMenuButton(bar, navigate, tr("Navigate"), QStringLiteral(":/tools/32/find"));
    addSeparatorIfNeeded(bar);
    reapplyStyle(bar);
}

void EditorCtrl::addMenuButton(QToolBar* bar, QMenu* menu, const QString& text, const QString& icon)
{
    menu->setToolTipsVisible(true);
    auto* opener = new QAction(QIcon(icon), text, this);
    opener->setMenu(menu);
    bar->addAction(opener);
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(opener)))
        button->setPopupMode(QToolButton::InstantPopup);
}

void EditorCtrl::fillToolsToolBar(QToolBar* bar)
{
    if (!bar)
        return;
    using A = EditorAction;
    for (A which : {A::Undo, A::Redo, A::Revert})
        addToMenu(bar, which);
    addSeparatorIfNeeded(bar);
    for (A which : {A::Copy, A::CopyFormatted, A::Paste})
        addToMenu(bar, which);
    addSeparatorIfNeeded(bar);
    addToMenu(bar, A::BlockBegin);
    addToMenu(bar, A::BlockEnd);
    reapplyStyle(bar);
}

void EditorCtrl::fillEditMenu(QMenu* menu)
{
    if (!menu)
        return;
    using A = EditorAction;
    const bool editing = action(A::Undo) != nullptr;
    menu->setToolTipsVisible(true);
    if (editing) {
        for (A which : {A::Undo, A::Redo, A::Revert})
            addToMenu(menu, which);
        addSeparator(menu);
    }
    for (A which : {A::BlockBegin, A::BlockEnd, A::SelectAll, A::ClearSelection, A::FillBlock})
        addToMenu(menu, which);
    addSeparator(menu);
    addToMenu(menu, A::SaveSelection);
    addToMenu(menu, A::InsertFromFile);
    addSeparator(menu);
    for (A which : {A::Find, A::FindNext, A::FindPrevious})
        addToMenu(menu, which);
    addSeparator(menu);
    addToMenu(menu, A::Copy);
    addToMenu(menu, A::CopyFormatted);
    if (editing) {
        addToMenu(menu, A::Paste);
        addSeparator(menu);
        addToMenu(menu, A::AllowEdit);
    }
}

void EditorCtrl::fillNavigateMenu(QMenu* menu)
{
    if (!menu)
        return;
    QIcon icon(QStringLiteral(":/tools/find"));
    icon.addFile(QStringLiteral(":/tools/32/find"), QSize(32, 32));
    QMenu* navigate = menu->addMenu(icon, tr("Navigate "));
    navigate->clear();
    navigate->setToolTipsVisible(true);
    addToMenu(navigate, EditorAction::GoToOffset);
    addToMenu(navigate, EditorAction::GoToSector);
    if (m_storage)
        addRegionActions(navigate, m_storage->rootRegion());
}

void EditorCtrl::addRegionActions(QMenu* menu, const StorageRegion& regions)
{
    if (regions.children.isEmpty())
        return;
    // Separators the regions ask for stay, even two in a row.
    menu->setSeparatorsCollapsible(false);
    if (!menu->isEmpty())
        menu->addSeparator();
    for (const StorageRegion& region : regions.children) {
        if (region.kind == StorageRegion::Separator) {
            menu->addSeparator();
        } else if (!region.children.isEmpty()) {
            addRegionActions(menu->addMenu(region.name), region);
        } else {
            QAction* entry = menu->addAction(region.name);
            const bool asks = region.templateType == 0 &&
                              (region.kind == StorageRegion::AskMftRecord || region.kind == StorageRegion::AskCatalogNode);
            if (asks && !g_dialogs) {
                entry->setEnabled(false);
                entry->setToolTip(tr("%1 (not available: %2)").arg(region.name, tr("this version has no go-to dialogs")));
                menu->setToolTipsVisible(true);
            }
            connect(entry, &QAction::triggered, this, [this, region] { activateRegion(region); });
        }
    }
}

void EditorCtrl::activateRegion(const StorageRegion& region)
{
    if (region.templateType != 0) {
        emit templateOffsetChanged(region.offset, region.primary);
        emit templateRequest(Templates::Type(region.templateType));
        return;
    }
    if (!m_storage)
        return;
    quint64 offset = 0;
    switch (region.kind) {
    case StorageRegion::Place:
        moveCaretAndFocus(region.offset);
        break;
    case StorageRegion::AskMftRecord:
        if (g_dialogs && g_dialogs->goToMftRecord(*m_storage, offset, this)) {
            emit templateOffsetChanged(offset, true);
            emit templateRequest(Templates::Type(8));
        }
        break;
    case StorageRegion::AskCatalogNode:
        if (g_dialogs && g_dialogs->goToCatalogNode(*m_storage, offset, this)) {
            emit templateOffsetChanged(offset, true);
            emit templateRequest(Templates::Type(16));
        }
        break;
    default:
        break;
    }
}

// --- Context menu ----------------------------------------------------------------

void EditorCtrl::buildContextMenu(QMenu* menu)
{
    using A = EditorAction;
    menu->setToolTipsVisible(true);
    for (A which : {A::Undo, A::Redo, A::Revert})
        addToMenu(menu, which);
    addSeparatorIfNeeded(menu);
    for (A which : {A::Copy, A::CopyFormatted, A::Paste})
        addToMenu(menu, which);
    addSeparatorIfNeeded(menu);
    addToMenu(menu, A::SetTemplatePosition);
    addToMenu(menu, A::SetTemplateCopyPosition);
    addSeparatorIfNeeded(menu);
    for (A which : {A::BlockBegin, A::BlockEnd, A::SelectAll, A::ClearSelection, A::FillBlock})
        addToMenu(menu, which);
    if (action(A::FillBlock))
        addSeparatorIfNeeded(menu);
    addToMenu(menu, A::SaveSelection);
    addToMenu(menu, A::InsertFromFile);
    addSeparatorIfNeeded(menu);
    for (A which : {A::Find, A::FindNext, A::FindPrevious})
        addToMenu(menu, which);
    QMenu* bookmarks = menu->addMenu(tr("Bookmarks"));
    bookmarks->setToolTipsVisible(true);
    for (A which : {A::ToggleBookmark, A::NextBookmark, A::PreviousBookmark})
        addToMenu(bookmarks, which);
    if (action(A::AllowEdit)) {
        addSeparatorIfNeeded(menu);
        addToMenu(menu, A::AllowEdit);
    }
}

void EditorCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    const Column* offsets = visibleColumn(OffsetColumn);
    const int offsetWidth = (offsets ? offsets->width : 0) + viewport.xOffset;
    Caret hit;
    if (m_storage && event->pos().y() >= headerHeight() && event->pos().x() >= offsetWidth &&
        hitTest(event->pos(), hit) && hit.area != OffsetColumn)
        placeCaret(hit);
    QMenu menu(this);
    buildContextMenu(&menu);
    menu.exec(event->globalPos());
}

// --- Go to -----------------------------------------------------------------------

void EditorCtrl::moveCaretAndFocus(quint64 offset)
{
    caret.setOffset(offset);
    refreshView(true);
    setFocus();
}

void EditorCtrl::goToOffset()
{
    quint64 offset = 0;
    if (m_storage && g_dialogs && g_dialogs->goToOffset(*m_storage, caret.offset(), offset, this))
        moveCaretAndFocus(offset);
}

void EditorCtrl::goToSector()
{
    quint64 offset = 0;
    if (m_storage && g_dialogs && g_dialogs->goToSector(*m_storage, offset, this))
        moveCaretAndFocus(offset);
}

void EditorCtrl::goToBookmark(bool next)
{
    if (!m_storage || !m_bookmarks)
        return;
    const quint64 at = caret.offset();
    const BookmarkSource::Bookmark mark = next ? m_bookmarks->nextBookmark(at) : m_bookmarks->previousBookmark(at);
    if (mark.offset != -1 && mark.enabled)
        moveCaretAndFocus(quint64(mark.offset));
}

}
