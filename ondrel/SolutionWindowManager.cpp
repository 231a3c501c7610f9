/*
 * Opens and tracks the editor's windows: the disk explorer and one hex editor view per node.
 * Requests arrive as signals from the commanders or from a hex view and end in hexEditorView,
 * which brings up the node's existing view or makes a new one. The map from node to view is the
 * shared state behind this. An entry has to leave it when its view is removed or its storage is
 * replaced, or a later request would reach a view that is gone.
 */
#include "SolutionWindowManager.h"

#include "Application.h"
#include "ApplicationLog.h"
#include "CommandLine.h"
#include "EditorCommands.h"
#include "NodeRoot.h"
#include "hexeditor/window/Commander.h"
#include "DiskExplorerView.h"
#include "hexeditor/EditorCtrl.h"


namespace Solution {

WindowManager::WindowManager(QWidget* mainWindow) : Framework::WindowManager(mainWindow)
{
    // The connection is tried only here: if there is no node root yet when the manager is built,
    // replaced storages won't close hex views.
    if (NodeRoot* root = NodeRoot::existingInstance())
        connect(root, &NodeRoot::storageReplaced, this, &WindowManager::onStorageReplaced);
    Framework::Application* app = Framework::Application::instance();
    if (!app)
        return;
    // Looks at the commanders registered at this moment, so they must be in the application before
    // the window manager is built; later ones aren't connected.
    for (IFeatureCommander* commander : app->commanders().commanders()) {
        if (auto* hex = dynamic_cast<HexEditor::Commander*>(commander)) {
            // Signal and slot are both overloaded, so qOverload picks the matching pair: the plain
            // request here, the one with offset, read-only flag and template below.
            connect(hex, qOverload<NodeCore*>(&HexEditor::Commander::openInHexEditor), this,
                    qOverload<NodeCore*>(&WindowManager::onOpenInHexEditor));
            connect(hex,
                    qOverload<NodeCore*, qulonglong, bool, HexEditor::Templates::Type, qulonglong>(
                        &HexEditor::Commander::openInHexEditor),
                    this,
                    qOverload<NodeCore*, qulonglong, bool, HexEditor::Templates::Type, qulonglong>(
                        &WindowManager::onOpenInHexEditor));
        } else if (auto* solution = dynamic_cast<Solution::Commander*>(commander)) {
            connect(solution, &Solution::Commander::openInExplorer, this, &WindowManager::onOpenInExplorer);
        }
        // Tested on its own and not as another else branch, so a commander that matched above can
        // be connected here as well.
        if (auto* core = dynamic_cast<Core::Commander*>(commander))
            connect(core, &Core::Commander::openInFileBrowser, this, &WindowManager::onOpenInFileBrowser);
    }
}

Framework::GenericView* WindowManager::openView(const QString& name, bool activate)
{
    // The frame tries first; the explorer is made here only when the frame has no view to give for
    // that name.
    if (Framework::GenericView* view = Framework::WindowManager::openView(name, activate))
        return view;
    if (name != QLatin1String("explorer"))
        return nullptr;
    auto* explorer = new DiskExplorerView(viewHost());
    addView(explorer, activate);
    return explorer;
}

void WindowManager::removeView(Framework::GenericView* view)
{
    // Also called while the view is being destroyed: match the pointer, never cast it.
    for (auto it = m_hexEditorViews.begin(); it != m_hexEditorViews.end();) {
        // erase returns the next entry, so the iterator moves on by itself in that case and only
        // the other branch increments it.
        if (static_cast<Framework::GenericView*>(it.value()) == view)
            it = m_hexEditorViews.erase(it);
        else
            ++it;
    }
    Framework::WindowManager::removeView(view);
}

HexEditor::View* WindowManager::hexEditorView(NodeCore* node)
{
    // For an unknown node, and for null, value() gives a null pointer and the lookup falls
    // through. A known view is passed to addView again to activate it.
    if (HexEditor::View* view = m_hexEditorViews.value(node)) {
        addView(view, true);
        return view;
    }
    if (!node)
        return nullptr;
    auto* view = new HexEditor::View(node, QString(), viewHost());
    // The same form as the frame's own relay in addView, so that it sees this one and adds no second.
    connect(view, SIGNAL(selectionChanged(INodeSource*, NodeCoreList)), this,
            SIGNAL(selectionChanged(INodeSource*, NodeCoreList)), Qt::UniqueConnection);
    m_hexEditorViews.insert(node, view);
    routeRequests(view);
    addView(view, true);
    return view;
}

void WindowManager::routeRequests(HexEditor::View* view)
{
    // A request made inside a hex view takes the same way as one from a commander, so a node that
    // is already open gets its existing window.
    connect(view, &HexEditor::View::openInHexEditor, this, qOverload<NodeCore*>(&WindowManager::onOpenInHexEditor),
            Qt::UniqueConnection);
}

void WindowManager::onStorageReplaced(NodeCore* node)
{
    // The views are collected first and closed afterwards: closing one can lead to removeView,
    // which erases from the map and would invalidate an iterator still walking it.
    QList<HexEditor::View*> going;
    // Takes the replaced node and everything below it, since those views show nodes of the
    // replaced storage.
    for (auto it = m_hexEditorViews.cbegin(); it != m_hexEditorViews.cend(); ++it)
        if (it.key() == node || it.key()->isDescendantOf(node))
            going << it.value();
    for (HexEditor::View* view : going) {
        // Relies on view->node() being the node under which hexEditorView stored the view.
        m_hexEditorViews.remove(view->node());
        view->close();
    }
}

void WindowManager::onOpenInHexEditor(NodeCore* node)
{
    if (!node)
        return;
    ApplicationLog::log(tr("Opening in Ondrel: %1").arg(node->text(2)), 16, 0x210);
    hexEditorView(node);
}

void WindowManager::onOpenInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, HexEditor::Templates::Type tmpl,
                                      qulonglong offsetTmpl)
{
    if (!node)
        return;
    // The details are added only if the log returned an entry; the view opens either way.
    if (LogEntry* entry = ApplicationLog::log(tr("Opening in Ondrel: %1").arg(node->text(2)), 16, 0x210)) {
        QString templateName = tr("Auto");
        // The name serves the log alone. A type missing from the table is logged as "Unknown" but
        // still goes to applyTemplate unchanged.
        if (tmpl != HexEditor::Templates::Automatic) {
            const QMap<int, QString>& names = CLI::templateNames();
            templateName = names.contains(int(tmpl)) ? names.value(int(tmpl)) : tr("Unknown");
        }
        ApplicationLog::instance()->addChild(entry, tr("With offset: %1").arg(offset), 1, 0);
        ApplicationLog::instance()->addChild(entry, tr("Using template: %1").arg(templateName), 1, 0);
        ApplicationLog::instance()->addChild(entry, tr("Template offset: %1").arg(offsetTmpl), 1, 0);
    }
    HexEditor::View* view = hexEditorView(node);
    if (!view)
        return;
    // What a command line opens stays read-only; an open view is never made
    // writable here, and unsaved edits keep their window as it is.
    HexEditor::EditorCtrl* editor = view->editor();
    if (readOnly && editor->isEditable() && !editor->isModified())
        editor->setEditable(false);
    // The template comes first and the offset last, so that caret and scroll position end up at
    // the requested offset.
    view->applyTemplate(tmpl, offsetTmpl);
    showOffset(*editor, offset);
}

void WindowManager::showOffset(HexEditor::EditorCtrl& editor, quint64 offset)
{
    editor.setCaretOffset(offset);
    // At least 1, so that the division below can't be by zero.
    const quint64 perLine = qMax<quint64>(1, editor.bytesPerLine);
    // Uses the caret's own offset, read back after it was set, and not the argument. With 16 bytes
    // per line, a caret at 1000 is in row 62; if the last possible top row is 50, the view starts
    // at 50 and the caret's row lies further down.
    editor.viewport.setTopRow(qMin(editor.caret.offset() / perLine, editor.viewport.lastTopRow()));
    editor.refreshView(true);
}

void WindowManager::onOpenInExplorer(int mode)
{
    // openView makes the explorer if needed, so the mode can be set even when it wasn't open
    // before.
    if (auto* explorer = qobject_cast<DiskExplorerView*>(openView(QStringLiteral("explorer"), true)))
        explorer->setViewMode(DiskExplorerView::ViewMode(mode));
}

}
