#pragma once

// A source of commands: it registers CommandInfo records under their ids and
// keeps one shared QAction per id, which it owns: the actions die with the
// commander. A commander class derives from QObject first and from this
// interface second.

#include "CommandInfo.h"
#include "NodeSelection.h"

#include <QHash>
#include <QSemaphore>
#include <QSet>
#include <QVariant>

class QAction;
class QWidget;

class IFeatureCommander {
public:
    IFeatureCommander() = default;
    IFeatureCommander(const IFeatureCommander&) = delete;
    IFeatureCommander& operator=(const IFeatureCommander&) = delete;

    virtual ~IFeatureCommander();
    virtual QAction* action(const QString& id, QWidget* parent = nullptr);
    virtual QAction* newAction(const CommandInfo& info, QWidget* parent);
    virtual QAction* createAction(const QString& id, QWidget* parent = nullptr);
    virtual void trigger(const QString& id, const QVariant& data = QVariant());
    virtual void deleteAction(const QString& id);
    virtual bool hasCommand(const QString& id) const;
    virtual CommandInfo commandInfo(const QString& id) const;
    virtual void updateNodeActions(const NodeCoreList& selection) {}
    virtual void updateActions();
    virtual QAction* registerCommand(const CommandInfo& info, QWidget* parent = nullptr);
    virtual NodeCoreList selectedNodes() const;
    virtual NodeStatic* selectedNode() const;
    virtual NodeCore* selectedDeviceNode() const;
    virtual void releaseMenu(QAction* action);
    virtual void releaseMenuById(const QString& id);
    // Whether the command can act on the node, beyond what the node menus
    // read of it; a menu leaves the entry disabled otherwise.
    virtual bool allows(const QString& id, NodeCore* node) const { return true; }
    // The entry's tool tip in a menu for the node: the command's own tip, or
    // why it cannot act on the node; empty leaves the action's tip as it is.
    virtual QString tipFor(const QString& id, NodeCore* node) const { return QString(); }

    // A command whose subsystem is not built in this version: its actions stay
    // visible but disabled, and their tips say so.
    // A reason, when given, replaces "not available in this version".
    void setUnavailable(const QString& id, const QString& reason = QString());
    bool isUnavailable(const QString& id) const { return m_unavailable.contains(id); }
    static QString unavailableTip(const QString& text, const QString& reason = QString());

    INodeSource* selectionSource = nullptr;
    // Taken with tryAcquire by a running command handler, so that a second
    // command of this commander from a nested event loop does nothing.
    QSemaphore handlerGuard{1};

protected:
    QHash<QString, CommandInfo> commands;
    QHash<QString, QAction*> actions;

private:
    void markUnavailable(QAction* action) const;

    QSet<QString> m_unavailable;
    QHash<QString, QString> m_unavailableReasons;
};
