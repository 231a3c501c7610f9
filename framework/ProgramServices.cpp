// The services the program sets for the frame, process-wide.

#include "GenericError.h"
#include "INodeTree.h"
#include "IUpdateCheck.h"
#include "IViewFactory.h"

namespace Framework {

namespace {
// Borrowed pointers: nothing here deletes a service, not even when a setter replaces it. The
// getters answer null until one is set.
INodeTree* g_tree = nullptr;
IUpdateCheck* g_updateCheck = nullptr;
IViewFactory* g_viewFactory = nullptr;
}

// This base implementation writes nothing and reports the path by throwing, so callers must be
// ready for GenericError.
void INodeTree::saveHardwareInfo(const QString& path) const
{
    throw GenericError(tr("Unable to save Hardware Info file at %1").arg(path), 0);
}

INodeTree* nodeTree()
{
    return g_tree;
}

void setNodeTree(INodeTree* tree)
{
    g_tree = tree;
}

IUpdateCheck* updateCheck()
{
    return g_updateCheck;
}

void setUpdateCheck(IUpdateCheck* check)
{
    g_updateCheck = check;
}

IViewFactory* viewFactory()
{
    return g_viewFactory;
}

void setViewFactory(IViewFactory* factory)
{
    g_viewFactory = factory;
}

}
