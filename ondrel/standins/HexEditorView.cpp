/*
 * Builds the hex view of a node and keeps one application-wide dock per view name.
 */
#include "standins/HexEditorView.h"

#include "DockView.h"

#include <QHash>
#include <QPointer>

namespace HexEditor {

namespace {
// Every view registers under its own name in the window manager.
QString uniqueName()
{
    // Counts up for the life of the process, so a closed view's name is not given out again.
    static int counter = 0;
    return QStringLiteral("view-hex-%1").arg(++counter);
}
}

View::View(NodeCore* node, const QString& name, QWidget* parent)
    : GenericView(name.isEmpty() ? uniqueName() : name, parent, 0x09), m_node(node),
      m_editor(new EditorCtrl(this))
{
    setCentralWidget(m_editor);
    setWindowTitle(node ? node->text(2) : tr("Hex Editor"));
}

NodeCoreList View::selectedNodes() const
{
    return m_node ? NodeCoreList{m_node} : NodeCoreList();
}

void View::applyTemplate(Templates::Type type, qulonglong offset)
{
    appliedTemplate = int(type);
    appliedTemplateOffset = offset;
}

Framework::DockView* applicationDock(const QString& viewName, QWidget* mainWindow)
{
    // The guarded pointer turns null when its dock is destroyed, so the next request builds a new
    // dock instead of returning a dangling pointer.
    static QHash<QString, QPointer<Framework::DockView>> docks;
    QPointer<Framework::DockView>& dock = docks[viewName];
    if (!dock) {
        auto* view = new Framework::GenericView(viewName, nullptr);
        dock = new Framework::DockView(view, mainWindow);
    }
    return dock;
}

}
