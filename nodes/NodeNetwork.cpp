#include "NodeNetwork.h"

#include "FileIcon.h"
#include "NodeProperties.h"
#include "Population.h"
#include "platform/DiskLocation.h"

#include <QCoreApplication>

namespace {
QString tr(const char* text)
{
    return QCoreApplication::translate("NodeCore", text);
}

const NodeColumnSet& networkColumns()
{
    static const NodeColumnSet set = makeColumnSet(
        {{2, 250, AlignLeft, true}, {28, 70, AlignLeft, true}, {4, 0, AlignLeft, true}}, NodePropertyId::Title);
    return set;
}

// Where the system put the share: a drive letter elsewhere, a folder here.
constexpr int kLetter = 45;
}

NodeNetwork::NodeNetwork(NodeCore* parent) : NodeStatic(+NodeAttr::Network, parent) {}

void NodeNetwork::populate(Threads::NodeTag& tag)
{
    if (testAny(+NodeAttr::Populated) && !tag.isFullRefresh())
        return;
    setAttribute(+NodeAttr::Populated, false);
    setAttribute(+NodeAttr::Busy, true);
    dropChildren();
    tag.setTitle(tr("Populate network resources"));
    for (const NodesPlatform::NetworkMount& share : NodesPlatform::volumeLocator().networkMounts())
        appendChild(new NodeNetDrive(share.remote, share.mountPoint, this));
    setAttribute(+NodeAttr::Populated, true);
    setAttribute(+NodeAttr::Busy, false);
}

void NodeNetwork::reset(bool deep)
{
    // The share nodes are made here and belong here, whatever the depth.
    dropChildren();
    NodeStatic::reset(deep);
}

void NodeNetwork::dropChildren()
{
    qDeleteAll(takeChildren());
}

QString NodeNetwork::text(int id) const
{
    if (hasCachedText(id))
        return m_texts.value(id);
    switch (id) {
    case NodePropertyId::Title: return tr("Network Location");
    case NodePropertyId::Info: return tr("Local Network Resources");
    case NodePropertyId::Name: return QStringLiteral("network");
    case NodePropertyId::Type: return tr("Local");
    default: return NodeStatic::text(id);
    }
}

QIcon NodeNetwork::icon() const
{
    return fileIcon(QStringLiteral(":/network/server/online"));
}

const NodeColumnSet& NodeNetwork::columns() const
{
    return networkColumns();
}

NodeNetDrive::NodeNetDrive(const QString& remote, const QString& mountPoint, NodeCore* parent)
    : NodeStatic(NodeAttr::Network | NodeAttr::Populated, parent), m_remote(remote), m_mountPoint(mountPoint)
{
}

QString NodeNetDrive::shareName(const QString& remote)
{
    if (remote.startsWith(QLatin1String("//"))) {
        const int slash = remote.indexOf(QLatin1Char('/'), 2);
        return slash < 0 ? remote : remote.mid(slash + 1);
    }
    const int colon = remote.indexOf(QLatin1Char(':'));
    return colon < 0 ? remote : remote.mid(colon + 1);
}

QString NodeNetDrive::text(int id) const
{
    if (hasCachedText(id))
        return m_texts.value(id);
    switch (id) {
    case NodePropertyId::Title: return QStringLiteral("%1 [%2]").arg(shareName(m_remote), m_mountPoint);
    case NodePropertyId::Info: return tr("This drive can not be scanned for deleted files.");
    case NodePropertyId::Name: return QStringLiteral("drive-network");
    case NodePropertyId::Type: return tr("Mapped Network Drive");
    case NodePropertyId::Path: return m_remote;
    case kLetter: return m_mountPoint;
    default: return NodeStatic::text(id);
    }
}

QIcon NodeNetDrive::icon() const
{
    return fileIcon(QStringLiteral(":/network/server/online"));
}

const NodeColumnSet& NodeNetDrive::columns() const
{
    return networkColumns();
}
