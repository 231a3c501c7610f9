/*
 * Turns command records into QActions on first request and answers later requests for the same id
 * from a cache. Triggering, deleting and releasing menus by id work on that cache alone, so an id
 * whose action was not yet requested is passed over. Unavailability is stored by id apart from the
 * actions and can therefore be set before or after an action exists. Selection queries start at
 * selectionSource and go through the node tree; without either they give an empty list or null.
 */
#include "IFeatureCommander.h"

#include "FileIcon.h"
#include "INodeTree.h"
#include "ShortcutOwners.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QMenu>

// Deleted here, where QAction is a complete type: a delete of the cached
// actions compiled where it is only declared skips their destructors, and the
// connections they leave behind crash the commander's own end.
IFeatureCommander::~IFeatureCommander()
{
    // The pointers are copied out and the cache emptied first, so a lookup made while an action is
    // being destroyed finds nothing instead of a dangling pointer.
    const QList<QAction*> cached = actions.values();
    actions.clear();
    qDeleteAll(cached);
}

QAction* IFeatureCommander::action(const QString& id, QWidget* parent)
{
    if (QAction* cached = actions.value(id))
        return cached;
    // The parent counts only here: a later call with another parent still gets the first action. A
    // null result is not cached, so an id that is unknown now works once it is registered.
    QAction* created = createAction(id, parent);
    if (created)
        actions.insert(id, created);
    return created;
}

QAction* IFeatureCommander::newAction(const CommandInfo& info, QWidget* parent)
{
    auto* created = new QAction(info.text, parent);
    QIcon icon;
    addIconFile(icon, info.icon16, QSize(16, 16));
    addIconFile(icon, info.icon32, QSize(32, 32));
    addIconFile(icon, info.icon48, QSize(48, 48));
    created->setIcon(icon);
    Framework::applyCommandShortcut(created, info.id, info.shortcut);
    // The name must be set before markUnavailable() runs, which looks up the reason by it. The
    // tips come first too, because markUnavailable() replaces them.
    created->setObjectName(info.id);
    created->setToolTip(info.tip);
    created->setStatusTip(info.tip);
    if (isUnavailable(info.id))
        markUnavailable(created);
    return created;
}

namespace {
const char* const kKeptOffProperty = "keptOff";
}

void IFeatureCommander::setUnavailable(const QString& id, const QString& reason)
{
    m_unavailable.insert(id);
    if (!reason.isEmpty())
        m_unavailableReasons.insert(id, reason);
    if (QAction* cached = actions.value(id))
        markUnavailable(cached);
}

QString IFeatureCommander::unavailableTip(const QString& text, const QString& reason)
{
    // Menu texts carry mnemonic marks: "E&xit" without a reason becomes "Exit: not available in
    // this version".
    const QString name = QString(text).remove(QLatin1Char('&'));
    if (!reason.isEmpty())
        return QStringLiteral("%1: %2").arg(name, reason);
    return QCoreApplication::translate("IFeatureCommander", "%1: not available in this version").arg(name);
}

void IFeatureCommander::markUnavailable(QAction* action) const
{
    action->setEnabled(false);
    // Menus enable their entries by the node's state; an unavailable command
    // stays off whoever enables it.
    if (!action->property(kKeptOffProperty).toBool()) {
        // The property records that the handler is connected; marking the action again must not
        // stack a second one.
        action->setProperty(kKeptOffProperty, true);
        // Disabling emits changed() again, but the nested call finds the action disabled and stops
        // there.
        QObject::connect(action, &QAction::changed, action, [action] {
            if (action->isEnabled())
                action->setEnabled(false);
        });
    }
    action->setToolTip(unavailableTip(action->text(), m_unavailableReasons.value(action->objectName())));
    action->setStatusTip(action->toolTip());
}

QAction* IFeatureCommander::createAction(const QString& id, QWidget* parent)
{
    const auto it = commands.constFind(id);
    return it == commands.constEnd() ? nullptr : newAction(it.value(), parent);
}

void IFeatureCommander::trigger(const QString& id, const QVariant& data)
{
    QAction* cached = actions.value(id);
    if (!cached)
        return;
    // Without data the action keeps what an earlier trigger or its creator stored in it.
    if (data.isValid())
        cached->setData(data);
    cached->trigger();
}

void IFeatureCommander::deleteAction(const QString& id)
{
    if (!actions.contains(id))
        return;
    delete actions.value(id);
    actions.remove(id);
}

bool IFeatureCommander::hasCommand(const QString& id) const
{
    return commands.contains(id);
}

CommandInfo IFeatureCommander::commandInfo(const QString& id) const
{
    return commands.value(id);
}

void IFeatureCommander::updateActions()
{
    updateNodeActions(selectedNodes());
}

QAction* IFeatureCommander::registerCommand(const CommandInfo& info, QWidget* parent)
{
    // The old action was built from the old record, so it goes first; pointers to it held
    // elsewhere are dead after this. The record must be stored before action(), which reads it
    // through createAction().
    deleteAction(info.id);
    commands.insert(info.id, info);
    return action(info.id, parent);
}

NodeCoreList IFeatureCommander::selectedNodes() const
{
    return selectionSource ? selectionSource->selectedNodes() : NodeCoreList();
}

NodeStatic* IFeatureCommander::selectedNode() const
{
    const NodeCoreList nodes = selectedNodes();
    const Framework::INodeTree* tree = Framework::nodeTree();
    return nodes.isEmpty() || !tree ? nullptr : tree->staticNode(nodes.first());
}

NodeCore* IFeatureCommander::selectedDeviceNode() const
{
    NodeStatic* node = selectedNode();
    const Framework::INodeTree* tree = Framework::nodeTree();
    // A node implies a tree, since selectedNode() returns null without one; that is why tree is
    // not tested again.
    return node ? tree->deviceNode(tree->node(node)) : nullptr;
}

void IFeatureCommander::releaseMenu(QAction* action)
{
    if (!action || !action->menu())
        return;
    // Deletion waits for the event loop because the menu may still be running its own handler; the
    // action loses it at once.
    action->menu()->deleteLater();
    action->setMenu(nullptr);
}

void IFeatureCommander::releaseMenuById(const QString& id)
{
    if (QAction* cached = actions.value(id))
        releaseMenu(cached);
}
