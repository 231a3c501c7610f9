// The hex editor window's toolbars, Customize menu, file view modes, menus
// and settings.

#include "View.h"

#include "EditorCtrl.h"
#include "LayoutQueries.h"
#include "Panels.h"

#include "nodes/NodeCore.h"
#include "nodes/views/FileNavigatorPane.h"
#include "templates/SelectorCtrl.h"

#include "ToolBarCtrl.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolButton>

namespace HexEditor {

namespace {
// Builds the window's toolbar controls and Customize menu and keeps the controls, the editor and
// the stored settings in step. A click runs a handler that changes the editor and often saves; a
// load goes the other way, from the settings into the editor and from there into the controls. Two
// one-permit semaphores keep these paths from feeding each other: m_guard is held for a whole load
// and by several handlers, m_stateGuard while the byte order toggle and the editor exchange a
// value. The controls are null until controlToolBar() has run with an editor.
constexpr quint16 ToolsBarAttributes = 137;

// Avoids a leading or doubled separator, so callers may ask for one before a group that can turn
// out empty.
void addSeparatorIfNeeded(QMenu* menu)
{
    if (!menu->isEmpty() && !menu->actions().constLast()->isSeparator())
        menu->addSeparator();
}

QIcon sizedIcon(const char* icon16, const char* icon32)
{
    QIcon icon{QString(QLatin1String(icon16))};
    icon.addFile(QLatin1String(icon32), QSize(32, 32));
    return icon;
}

QString modeAttribute()
{
    return QStringLiteral("mode");
}

QString splitterTag()
{
    return QStringLiteral("splitter");
}

QString stateTag()
{
    return QStringLiteral("state");
}

// The editor's settings are shared by every hex editor window and edited on
// the settings page.
SettingsXmlElement sharedSettings(SettingsXmlElement views)
{
    return views.child(QStringLiteral("view-hexeditor"));
}

// A window stored before the settings were shared reads its own until the
// shared ones exist.
SettingsXmlElement editorSettings(SettingsXmlElement views, SettingsXmlElement own)
{
    // With the element in neither place the shared settings are returned, the same place saveXml
    // writes to.
    const QString editor = QStringLiteral("hex-editor");
    const SettingsXmlElement shared = sharedSettings(views);
    return shared.hasChild(editor) || !own.hasChild(editor) ? shared : own;
}

// Releases the semaphore taken by tryAcquire when it leaves the scope.
class TryGuard {
public:
    // tryAcquire does not wait: with one permit, a nested guard in the same thread comes out false
    // instead of deadlocking. Callers must test the guard before going on.
    explicit TryGuard(QSemaphore& semaphore) : m_semaphore(semaphore), m_taken(semaphore.tryAcquire()) {}
    ~TryGuard()
    {
        // A guard that got nothing must give nothing back: a release here would raise the count
        // from 0 to 1 while the outer guard still runs, letting the next handler in, and to 2 once
        // the outer one ended.
        if (m_taken)
            m_semaphore.release();
    }
    explicit operator bool() const { return m_taken; }

private:
    QSemaphore& m_semaphore;
    bool m_taken;
};
}

Framework::ToolBarCtrl* View::defaultToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::defaultToolBar();
    if (!m_defaultBarFilled && m_editor) {
        m_defaultBarFilled = true;
        bar->setStyleSheet(QStringLiteral("QToolBar .QToolButton {min-width: 50px;}"));
        m_editor->fillDefaultToolBar(bar);
    }
    return bar;
}

// Builds the controls on the first call that finds an editor. The storage, drive node and
// navigator have to be set by then, because the choice of controls is made once and not revisited.
Framework::ToolBarCtrl* View::controlToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::controlToolBar();
    if (!m_controlBarBuilt && m_editor) {
        m_controlBarBuilt = true;
        buildControlToolBar();
    }
    return bar;
}

void View::buildControlToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::controlToolBar();
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    QAction* customize = bar->addAction(sizedIcon(":/tools/settings", ":/tools/32/settings"), tr("Customize "));
    m_customizeMenu = new QMenu(this);
    if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(customize))) {
        button->setMenu(m_customizeMenu);
        button->setText(tr("Customize "));
        button->setPopupMode(QToolButton::InstantPopup);
    }
    customize->setMenu(m_customizeMenu);
    buildCustomizeMenu(m_customizeMenu);

    m_asciiAction = bar->addAction(sizedIcon(":/hexeditor/ascii", ":/hexeditor/32/ascii"), tr("ASCII"));
    m_unicodeAction = bar->addAction(sizedIcon(":/hexeditor/unicode", ":/hexeditor/32/unicode"), tr("Unicode"));
    for (QAction* column : {m_asciiAction, m_unicodeAction}) {
        column->setCheckable(true);
        connect(column, &QAction::toggled, this, &View::onSelectColumns);
    }
    // Without a drive node the record actions stay null, which is why showFileNavigator,
    // onSelectionChanged and fillContextMenu test for them.
    if (!m_driveNode)
        return;
    m_recordBrowseAction = bar->addAction(sizedIcon(":/tools/find", ":/tools/32/find"), tr("Browse File Records"));
    m_recordBrowseAction->setCheckable(true);
    connect(m_recordBrowseAction, &QAction::toggled, this, &View::showFileNavigator);
    m_recordOpenAction = bar->addAction(sizedIcon(":/explorer/folder/document", ":/explorer/folder/32/document"),
                                        tr("Open File Record"));
    m_recordOpenAction->setEnabled(false);
    connect(m_recordOpenAction, &QAction::triggered, this, &View::openNavigatorSelection);
    if (m_navigator)
        return;
    // This edition of the editor comes without the pane.
    const QString missing = tr("The file navigator is not part of this edition.");
    m_recordBrowseAction->setEnabled(false);
    m_recordBrowseAction->setToolTip(missing);
    m_recordOpenAction->setToolTip(missing);
}

// Adds a submenu of checkable entries that behave like radio buttons without a QActionGroup. The
// handler gets the entry's key whether the click checked or unchecked it: clicking the checked
// 12-point entry toggles it off, onTextSize(12) runs, and selectOnly checks it again.
template <typename Key>
QMenu* View::addChoiceMenu(QMenu* parent, const QString& title, const QList<QPair<QString, Key>>& entries,
                           QMap<Key, QAction*>& actions, void (View::*handler)(Key))
{
    QMenu* menu = parent->addMenu(title);
    for (const auto& entry : entries) {
        QAction* action = menu->addAction(entry.first);
        action->setCheckable(true);
        actions.insert(entry.second, action);
        const Key key = entry.second;
        connect(action, &QAction::toggled, this, [this, handler, key] { (this->*handler)(key); });
    }
    return menu;
}

template <typename Key>
void View::selectOnly(const QMap<Key, QAction*>& actions, Key key)
{
    for (auto it = actions.cbegin(); it != actions.cend(); ++it) {
        // Without the blocker each change would come back through toggled: choosing 12 points
        // while 11 is checked would uncheck 11, which would call onTextSize(11) and set the old
        // size again.
        const QSignalBlocker blocker(it.value());
        it.value()->setChecked(it.key() == key);
    }
}

void View::buildCustomizeMenu(QMenu* menu)
{
    m_textSizeMenu = addChoiceMenu<int>(menu, tr("Text Size"),
                                        {{tr("Largest"), 14},
                                         {tr("Larger"), 12},
                                         {tr("Medium"), 11},
                                         {tr("Smaller"), 10},
                                         {tr("Smallest"), 9}},
                                        m_textSizeActions, &View::onTextSize);
    m_groupingMenu = addChoiceMenu<quint8>(menu, tr("Column grouping"),
                                           {{QStringLiteral("None"), 0},
                                            {QStringLiteral("4 bytes"), 4},
                                            {QStringLiteral("8 bytes"), 8},
                                            {QStringLiteral("16 bytes"), 16}},
                                           m_groupingActions, &View::onGrouping);
    m_lineMenu = addChoiceMenu<quint8>(menu, tr("Bytes per line"),
                                       {{tr("8 bytes"), 8},
                                        {tr("16 bytes"), 16},
                                        {tr("32 bytes"), 32},
                                        {tr("64 bytes"), 64},
                                        {tr("128 bytes"), 128}},
                                       m_lineActions, &View::onLineWidth);
    addSeparatorIfNeeded(menu);
    m_hexOffsetAction = menu->addAction(tr("Hexadecimal Offset"));
    m_hexOffsetAction->setStatusTip(tr("Change between a hexadecimal and decimal offset representation"));
    m_bigEndianAction = menu->addAction(tr("Big Endian"));
    m_bigEndianAction->setStatusTip(tr("Change between Big or Little Endian byte order"));
    // Checked before the connections below are made, so this starting state reaches neither
    // handler; loadControls replaces it with the editor's own values.
    for (QAction* toggle : {m_hexOffsetAction, m_bigEndianAction}) {
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
    connect(m_hexOffsetAction, &QAction::toggled, this, &View::onHexOffset);
    connect(m_bigEndianAction, &QAction::toggled, this, &View::onBigEndian);

    // The mode actions exist only for a window over a StorageFile; otherwise m_diskModeAction
    // stays null, and loadControls and fillContextMenu test it on behalf of the whole group.
    if (!dynamic_cast<StorageFile*>(m_storage))
        return;
    addSeparatorIfNeeded(menu);
    auto* modes = new QActionGroup(this);
    modes->setExclusive(true);
    m_diskModeAction = menu->addAction(tr("Disk mode"));
    m_diskModeAction->setStatusTip(tr("Show file in physical drive context"));
    m_partitionModeAction = menu->addAction(tr("Partition mode"));
    m_partitionModeAction->setStatusTip(tr("Show file in volume context"));
    m_fileModeAction = menu->addAction(tr("File mode"));
    m_fileModeAction->setStatusTip(tr("Show file data only"));
    for (QAction* mode : {m_diskModeAction, m_partitionModeAction, m_fileModeAction}) {
        mode->setCheckable(true);
        modes->addAction(mode);
    }
    connect(modes, &QActionGroup::triggered, this, &View::onFileViewMode);
    connect(this, &View::fileViewModeChanged, m_editor, &EditorCtrl::onFileViewModeChanged);
}

// --- Handlers ------------------------------------------------------------

void View::onTextSize(int size)
{
    if (!m_editor)
        return;
    selectOnly(m_textSizeActions, size);
    QFont font = m_editor->editorFont;
    font.setPointSize(size);
    m_editor->setDisplayFont(font);
    save();
}

// The guard is held to the end, save() included, so a loadXml reached from here returns at once
// instead of overwriting the choice being applied.
void View::onGrouping(quint8 size)
{
    const TryGuard guard(m_guard);
    if (!guard || !m_editor)
        return;
    selectOnly(m_groupingActions, size);
    m_editor->columns.groupSize = size;
    m_editor->updateLayout();
    m_editor->update();
    save();
}

void View::onLineWidth(quint8 bytes)
{
    const TryGuard guard(m_guard);
    if (!guard || !m_editor)
        return;
    selectOnly(m_lineActions, bytes);
    const quint64 offset = m_editor->caret.offset();
    m_editor->bytesPerLine = bytes;
    m_editor->updateLayout();
    m_editor->setCaretOffset(offset);
    m_editor->update();
    save();
}

// Asks for the mode first and checks afterwards whether it took effect: the editor's slot runs
// before emit returns, so the storage's own mode then tells the outcome. Only a mode that was
// accepted is written to the settings.
void View::onFileViewMode(QAction* action)
{
    const FileViewMode mode = action == m_partitionModeAction ? FileViewPartition
                              : action == m_fileModeAction    ? FileViewFile
                                                              : FileViewDisk;
    emit fileViewModeChanged(mode);
    // Cancelled, or its save failed: the storage keeps its mode, and so do
    // the menu and the settings.
    auto* file = dynamic_cast<StorageFile*>(m_storage);
    if (file && file->viewMode() != mode) {
        QAction* kept = file->viewMode() == FileViewPartition ? m_partitionModeAction
                        : file->viewMode() == FileViewFile    ? m_fileModeAction
                                                              : m_diskModeAction;
        // Checking the kept action also unchecks the refused one, since the group is exclusive.
        kept->setChecked(true);
        return;
    }
    const TryGuard guard(m_guard);
    if (!guard)
        return;
    // Stored with this window's settings, where the window reads it back.
    if (SettingsXml* settings = SettingsXml::instance()) {
        const SettingsXmlElement views = settings->root().child(QStringLiteral("views"));
        views.child(objectName()).writeAttribute(modeAttribute(), int(mode));
        views.save();
    }
}

void View::onHexOffset(bool on)
{
    const TryGuard guard(m_guard);
    if (guard && m_editor)
        m_editor->setHexOffsets(on);
}

void View::onBigEndian(bool on)
{
    const TryGuard guard(m_guard);
    if (!guard)
        return;
    // Held while the editor is told, so a state report sent back meanwhile stops at the same guard
    // in onEditorStateChanged. In the other direction onEditorStateChanged holds it, and the
    // toggle's change is not sent to the editor again.
    const TryGuard state(m_stateGuard);
    if (state && m_editor)
        m_editor->setBigEndian(on);
}

void View::onSelectColumns()
{
    // Looks at the guard without taking it. A load sets the two column actions one after the
    // other, and this slot would run in between: with both columns stored and both actions
    // unchecked, checking ASCII first would build a mask without UnicodeColumn and drop that
    // column.
    if (m_guard.available() == 0 || !m_editor || !m_asciiAction)
        return;
    int mask = m_editor->columns.visibleColumns;
    mask = m_asciiAction->isChecked() ? mask | TextColumn : mask & ~TextColumn;
    mask = m_unicodeAction->isChecked() ? mask | UnicodeColumn : mask & ~UnicodeColumn;
    m_editor->setVisibleColumns(mask);
    save();
}

void View::onEditorStateChanged(bool isHexOffset, bool, bool isBigEndian)
{
    {
        // The inner scope releases the guard before save() is called. A report that finds the
        // guard taken, or no toggles built yet, is dropped without saving.
        const TryGuard state(m_stateGuard);
        if (!state || !m_hexOffsetAction)
            return;
        m_hexOffsetAction->setChecked(isHexOffset);
        m_bigEndianAction->setChecked(isBigEndian);
    }
    save();
}

void View::showFileNavigator(bool on)
{
    if (!m_navigator)
        return;
    m_navigator->setVisible(on);
    if (m_recordOpenAction)
        m_recordOpenAction->setEnabled(on);
    if (on) {
        // Without unique connections a second call with the pane already shown would connect
        // again, and one selection would then apply its template and emit selectionChanged twice.
        connect(m_navigator, &FileNavigatorPane::selectionActivated, this, &View::onSelectionActivated,
                Qt::UniqueConnection);
        connect(m_navigator, &FileNavigatorPane::selectionChanged, this, &View::onSelectionChanged,
                Qt::UniqueConnection);
    } else {
        // Drops every connection from the navigator to this window, so a hidden pane no longer
        // moves the template; the templates panel then goes back to no template at offset 0.
        disconnect(m_navigator, nullptr, this, nullptr);
        if (Templates::SelectorCtrl* selector = m_templatesView->selector())
            selector->selectTemplate(Templates::None);
        m_templatesView->setTemplateOffset(0, true);
        m_templatesView->setTemplateOffset(0, false);
    }
    emit selectionChanged(this, selectedNodes());
    emit viewUpdated();
}

void View::openNavigatorSelection()
{
    const NodeCoreList chosen = m_navigator ? m_navigator->selectedNodes() : NodeCoreList();
    if (!chosen.isEmpty())
        emit openInHexEditor(chosen.first());
}

// Applies the template for the first entry's record. An empty selection or an entry without kernel
// storage gives the pair (0, 0), since dynamic_cast of a null pointer is null, and that pair is
// still passed to applyTemplate.
void View::onSelectionChanged(INodeSource*, NodeCoreList nodes)
{
    NodeCore* first = nodes.isEmpty() ? nullptr : nodes.first();
    if (m_recordOpenAction)
        m_recordOpenAction->setEnabled(first && first->testAny(0x80) && m_recordBrowseAction->isChecked());
    auto* kernel = dynamic_cast<IKernelStorage*>(first);
    const QPair<quint64, int> record = kernel ? entryRecordLocation(kernel->storage()) : qMakePair(quint64(0), 0);
    applyTemplate(Templates::Type(record.second), record.first);
    emit selectionChanged(this, selectedNodes());
}

void View::onSelectionActivated(INodeSource*, NodeCoreList nodes)
{
    emit openInHexEditor(nodes.isEmpty() ? nullptr : nodes.first());
    emit selectionActivated(this, selectedNodes());
}

// --- Menus ---------------------------------------------------------------

void View::fillActionsMenu(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    m_editor->fillNavigateMenu(menu);
}

void View::fillEditMenu(QMenu* menu)
{
    if (menu)
        m_editor->fillEditMenu(menu);
}

void View::fillViewMenu(QMenu* menu)
{
    if (!menu)
        return;
    // The same submenu as in Customize, owned by that menu and null until the control toolbar is
    // built; addMenu does not take ownership.
    if (m_textSizeMenu)
        menu->addMenu(m_textSizeMenu);
    GenericView::fillViewMenu(menu);
}

void View::fillContextMenu(QMenu* menu)
{
    if (!menu || !m_asciiAction)
        return;
    menu->addActions({m_asciiAction, m_unicodeAction, m_hexOffsetAction, m_bigEndianAction});
    addSeparatorIfNeeded(menu);
    if (m_diskModeAction)
        menu->addActions({m_diskModeAction, m_partitionModeAction, m_fileModeAction});
    addSeparatorIfNeeded(menu);
    if (m_recordBrowseAction)
        m_editor->addAction(m_recordBrowseAction);
}

// --- Settings ------------------------------------------------------------

void View::saveXml(SettingsXmlElement element, bool saveDocument)
{
    GenericView::saveXml(element, false);
    if (m_editor) {
        const SettingsXmlElement own = element.child(objectName());
        // Editor settings go to the element shared by all windows, while splitter and navigator
        // state stay under this window's object name.
        m_editor->saveXml(sharedSettings(element), false);
        if (m_splitter)
            own.child(splitterTag()).child(stateTag()).setHexText(m_splitter->saveState());
        if (m_navigator)
            m_navigator->saveXml(own, false);
    }
    for (Framework::GenericView* panel : m_panels)
        panel->save();
    if (saveDocument)
        element.save();
}

// The editor loads first because loadControls copies its values into the controls. The guard is
// held throughout, so toggles that change on the way neither write to the editor nor save
// half-loaded settings.
void View::loadXml(SettingsXmlElement element)
{
    const TryGuard guard(m_guard);
    if (!guard)
        return;
    GenericView::loadXml(element);
    if (!m_editor)
        return;
    const SettingsXmlElement own = element.child(objectName());
    m_editor->loadXml(editorSettings(element, own));
    // A new window starts at offset 0; settings loaded again later (the
    // preferences accepted) keep the caret, the view and the unsaved edits.
    if (!m_opened)
        m_editor->resetView();
    loadControls(own);
    for (Framework::GenericView* panel : m_panels)
        panel->load();
    if (m_splitter && own.hasChild(splitterTag())) {
        const SettingsXmlElement state = own.child(splitterTag()).child(stateTag());
        m_splitter->restoreState(state.hexTextToBytes());
    }
    if (m_navigator)
        m_navigator->loadXml(own);
}

// Copies the editor's values into the controls. Before controlToolBar() has built them nothing is
// done, and the stored file view mode is then not sent on either.
void View::loadControls(SettingsXmlElement element)
{
    if (!m_asciiAction)
        return;
    m_asciiAction->setChecked(m_editor->columns.visibleColumns & TextColumn);
    m_unicodeAction->setChecked(m_editor->columns.visibleColumns & UnicodeColumn);
    m_hexOffsetAction->setChecked(m_editor->hexOffsets);
    m_bigEndianAction->setChecked(m_editor->bigEndian);
    selectOnly(m_textSizeActions, m_editor->editorFont.pointSize());
    selectOnly(m_groupingActions, m_editor->columns.groupSize);
    selectOnly(m_lineActions, m_editor->bytesPerLine);
    if (!m_diskModeAction)
        return;
    const quint16 mode = element.readUInt16({modeAttribute(), quint16(FileViewFile)});
    m_diskModeAction->setChecked(mode == FileViewDisk);
    m_partitionModeAction->setChecked(mode == FileViewPartition);
    m_fileModeAction->setChecked(mode == FileViewFile);
    // setChecked does not raise the group's triggered signal, so the editor has to be told here;
    // this path also writes nothing to the settings.
    emit fileViewModeChanged(FileViewMode(mode));
}

}
