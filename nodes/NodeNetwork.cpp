#include "NodeNetwork.h"

#include "NodeMenus.h"

#include "ApplicationLog.h"
#include "FileIcon.h"
#include "GenericError.h"
#include "NodeProperties.h"
#include "Population.h"
#include "platform/DiskLocation.h"
#include "platform/NetworkShares.h"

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

// Where the share is reached: a drive name elsewhere, a folder here.
constexpr int kLetter = 45;
constexpr quint8 kCompletedWithErrors = 0x04;

bool isUncPath(const QString& remote)
{
    return remote.startsWith(QLatin1String("//")) || remote.startsWith(QLatin1String("\\\\"));
}

// The share part decorated with the name it is reached under, if any.
void setShareTexts(const NodeStatic* node, const QString& remote, bool alwaysTitle)
{
    const QString name = MappedDriveTable::instance().value(remote);
    QString title = NodeNetDrive::shareName(remote);
    if (!name.isEmpty()) {
        node->setText(kLetter, name);
        title = QStringLiteral("%1 [%2]").arg(title, name);
    }
    if (alwaysTitle || isUncPath(remote) || !name.isEmpty())
        node->setText(NodePropertyId::Title, title);
    node->setText(NodePropertyId::Path, remote);
}

PropertyItem* networkProperties(NodeCore* node, std::initializer_list<int> ids, const QString& firstTitle)
{
    PropertyItem* root = node->NodeCore::properties();
    bool first = true;
    for (int id : ids) {
        QString title = id == NodePropertyId::Path ? tr("UNC Path") : propertyTitle(id);
        if (first && !firstTitle.isEmpty())
            title = firstTitle;
        first = false;
        root->addItem(title, node->text(id));
    }
    return root;
}

QString networkToolTip(const NodeCore* node, quint32 flags)
{
    const QString title = node->text(NodePropertyId::Title);
    const QString type = node->text(NodePropertyId::Type);
    if (flags & RenderRichText)
        return tr("<b>%1</b> <span style='color:%3'>Type:</span> %2")
            .arg(title.toHtmlEscaped(), type.toHtmlEscaped(), QStringLiteral("#808080"));
    return QStringLiteral("%1, %2").arg(title, type);
}
}

// ---- The table of named shares

MappedDriveTable& MappedDriveTable::instance()
{
    static MappedDriveTable table;
    return table;
}

QString MappedDriveTable::keyOf(const QString& remote)
{
    const QString unc = Platform::normalizeNetworkPath(remote);
    if (!unc.isEmpty())
        return unc.toLower();
    // NFS and other "server:/path" shares compare their paths exactly.
    const QString path = remote.trimmed();
    return path.contains(QLatin1Char(':')) && !isUncPath(path) ? path : QString();
}

void MappedDriveTable::clear()
{
    QMutexLocker lock(&m_lock);
    m_entries.clear();
}

void MappedDriveTable::insert(const QString& key, const QString& name)
{
    QMutexLocker lock(&m_lock);
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = name;
            return;
        }
    }
    m_entries.append({key, name});
}

QString MappedDriveTable::value(const QString& remote) const
{
    const QString key = keyOf(remote);
    QMutexLocker lock(&m_lock);
    for (const auto& entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    return QString();
}

QStringList MappedDriveTable::keys() const
{
    QMutexLocker lock(&m_lock);
    QStringList list;
    for (const auto& entry : m_entries)
        list << entry.first;
    return list;
}

void loadMappedDrives()
{
    MappedDriveTable& table = MappedDriveTable::instance();
    table.clear();
    // Each entry stands on its own: one that cannot be told is skipped and
    // never takes the share of the entry before it.
    for (const NodesPlatform::NetworkMount& mount : NodesPlatform::volumeLocator().networkMounts()) {
        const QString key = MappedDriveTable::keyOf(mount.remote);
        if (!key.isEmpty() && !mount.mountPoint.isEmpty())
            table.insert(key, mount.mountPoint);
    }
    for (const Platform::NetworkMapping& mapping : Platform::networkShares().mapped()) {
        const QString remote = Platform::normalizeNetworkPath(mapping.remote);
        if (!remote.isEmpty() && !mapping.name.isEmpty())
            table.insert(remote.toLower(), mapping.name.toUpper());
    }
}

QString localPathOfShare(const QString& remote)
{
    const QString key = MappedDriveTable::keyOf(remote);
    if (key.isEmpty())
        return QString();
    for (const Platform::NetworkMapping& mapping : Platform::networkShares().mapped()) {
        if (!mapping.localPath.isEmpty() && MappedDriveTable::keyOf(mapping.remote) == key)
            return mapping.localPath;
    }
    for (const NodesPlatform::NetworkMount& mount : NodesPlatform::volumeLocator().networkMounts()) {
        if (!mount.mountPoint.isEmpty() && MappedDriveTable::keyOf(mount.remote) == key)
            return mount.mountPoint;
    }
    return QString();
}

// ---- Network

NodeNetwork::NodeNetwork(NodeCore* parent) : NodeStatic(+NodeAttr::Network, parent)
{
    loadMappedDrives();
}

void NodeNetwork::populate(Threads::NodeTag& tag)
{
    if (testAny(+NodeAttr::Populated) && !tag.isFullRefresh())
        return;
    setAttribute(+NodeAttr::Populated, false);
    setAttribute(+NodeAttr::Busy, true);
    dropChildren();
    tag.setTitle(tr("Populate network resources"));
    tag.setMessage(tr("Loading local Network shared resources"));
    tag.resetProgress(0, 0);
    tag.notifyStaged();
    // The shared folders take their names from the table as they are made:
    // it is read first, or a refresh shows the names of the run before.
    loadMappedDrives();
    enumerateNetwork(tag);

    tag.setMessage(tr("Loading mapped network drives"));
    tag.notifyStaged();
    for (const QString& remote : MappedDriveTable::instance().keys())
        appendChild(new NodeNetDrive(remote, this));
    tag.setMessage(tr("Loading Local Network %1").arg(IProcessResult::resultPhrase(tag.result())));
    setAttribute(+NodeAttr::Populated, true);
    setAttribute(+NodeAttr::Busy, false);
}

void NodeNetwork::enumerateNetwork(Threads::NodeTag& tag)
{
    Platform::INetworkShares& shares = Platform::networkShares();
    // Without a browser the network shows the named shares only.
    if (!shares.canBrowse())
        return;
    try {
        const Platform::NetworkServerList list = shares.listServers();
        if (list.failed)
            throw GenericError(tr("Network browsing failed. %1").arg(list.error), 0);
        for (const QString& server : list.servers) {
            if (tag.isStopRequested())
                break;
            tag.setMessage(tr("Processing remote: %1").arg(server));
            appendChild(new NodeNetServer(server, this));
        }
    } catch (const GenericError& error) {
        tag.log(error.text(), 0x4);
        tag.setResult(kCompletedWithErrors);
    }
}

void NodeNetwork::reset(bool deep)
{
    // The network's nodes are made here and belong here, whatever the depth.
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

PropertyItem* NodeNetwork::properties()
{
    return networkProperties(this, {NodePropertyId::Title}, QString());
}

QString NodeNetwork::toolTip(quint32 flags) const
{
    return networkToolTip(this, flags);
}

// ---- Server

NodeNetServer::NodeNetServer(const QString& remote, NodeCore* parent)
    : NodeStatic(NodeAttr::Network | NodeAttr::Populated, parent), m_server(remote)
{
    if (isUncPath(m_server))
        m_server = m_server.mid(2);
    const Platform::NetworkShareList list = Platform::networkShares().listShares(m_server);
    for (const Platform::NetworkShareInfo& share : list.shares)
        appendChild(new NodeNetSharedFolder(share, this));
    // Made on a population thread: logged, never a message box.
    if (list.failed)
        ApplicationLog::log(tr("Shared folders of %1 cannot be listed. %2").arg(m_server, list.error), 4, 0x210);
}

QString NodeNetServer::text(int id) const
{
    if (hasCachedText(id))
        return m_texts.value(id);
    switch (id) {
    case NodePropertyId::Title: return m_server;
    case NodePropertyId::Name: return QStringLiteral("server");
    default: return NodeStatic::text(id);
    }
}

QIcon NodeNetServer::icon() const
{
    return fileIcon(QStringLiteral(":/network/server/default"));
}

bool NodeNetServer::lessThan(const NodeCore* other, int id) const
{
    // Named shares come before the servers, whichever way the sort runs.
    if (dynamic_cast<const NodeNetDrive*>(other))
        return false;
    return NodeStatic::lessThan(other, id);
}

const NodeColumnSet& NodeNetServer::columns() const
{
    return networkColumns();
}

PropertyItem* NodeNetServer::properties()
{
    return networkProperties(this, {NodePropertyId::Title}, tr("Server"));
}

QString NodeNetServer::toolTip(quint32 flags) const
{
    return networkToolTip(this, flags);
}

// ---- Shared folder

NodeNetSharedFolder::NodeNetSharedFolder(const Platform::NetworkShareInfo& share, NodeCore* parent)
    : NodeStatic(NodeAttr::Network | NodeAttr::Populated, parent)
{
    setShareTexts(this, share.remote, false);
    setText(NodePropertyId::Type, tr("Shared Folder"));
    setText(NodePropertyId::Name, QStringLiteral("folder-shared"));
    setText(NodePropertyId::Info, share.provider);
}

QIcon NodeNetSharedFolder::icon() const
{
    return fileIcon(QStringLiteral(":/network/server/online"));
}

const NodeColumnSet& NodeNetSharedFolder::columns() const
{
    return networkColumns();
}

PropertyItem* NodeNetSharedFolder::properties()
{
    return networkProperties(this, {NodePropertyId::Title, NodePropertyId::Path, NodePropertyId::Type,
                                    NodePropertyId::Info},
                             QString());
}

QString NodeNetSharedFolder::toolTip(quint32 flags) const
{
    return networkToolTip(this, flags);
}

// ---- Named share

NodeNetDrive::NodeNetDrive(const QString& remote, NodeCore* parent)
    : NodeStatic(NodeAttr::Network | NodeAttr::Populated, parent)
{
    setShareTexts(this, remote, true);
    setText(NodePropertyId::Type, tr("Mapped Network Drive"));
    setText(NodePropertyId::Name, QStringLiteral("drive-network"));
    setText(NodePropertyId::Info, tr("This drive can not be scanned for deleted files."));
}

QString NodeNetDrive::shareName(const QString& remote)
{
    QString path = remote;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1String("//"))) {
        const int slash = path.indexOf(QLatin1Char('/'), 2);
        return slash < 0 ? remote : path.mid(slash + 1);
    }
    const int colon = path.indexOf(QLatin1Char(':'));
    return colon < 0 ? remote : path.mid(colon + 1);
}

QIcon NodeNetDrive::icon() const
{
    return fileIcon(QStringLiteral(":/network/server/online"));
}

bool NodeNetDrive::lessThan(const NodeCore* other, int id) const
{
    if (dynamic_cast<const NodeNetServer*>(other))
        return true;
    return NodeStatic::lessThan(other, id);
}

const NodeColumnSet& NodeNetDrive::columns() const
{
    return networkColumns();
}

PropertyItem* NodeNetDrive::properties()
{
    return networkProperties(this, {NodePropertyId::Title, NodePropertyId::Path, NodePropertyId::Type, kLetter,
                                    NodePropertyId::Info},
                             QString());
}

QString NodeNetDrive::toolTip(quint32 flags) const
{
    return networkToolTip(this, flags);
}

QMenu* NodeNetwork::contextMenu(quint32 flags)
{
    return nodeContextMenu(this, flags);
}

QMenu* NodeNetServer::contextMenu(quint32 flags)
{
    return nodeContextMenu(this, flags);
}

QMenu* NodeNetSharedFolder::contextMenu(quint32 flags)
{
    return nodeContextMenu(this, flags);
}

QMenu* NodeNetDrive::contextMenu(quint32 flags)
{
    return nodeContextMenu(this, flags);
}
