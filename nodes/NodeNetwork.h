#pragma once

// The local network beside the computer: the servers the network announces
// with their shared folders, and the shares this machine reaches under a
// name (a mapping of this program or a share the system has mounted). They
// wrap no kernel object; nothing is read from them sector by sector.

#include "NodeCore.h"

#include <QMutex>
#include <QPair>
#include <QVector>

namespace Platform {
struct NetworkShareInfo;
}

// The named shares of the machine: remote path to the name it is reached
// under ("Z:" for a mapping, the folder for a mounted share), in the order
// found. SMB paths are keyed in lower case, as their servers compare them.
class MappedDriveTable {
public:
    static MappedDriveTable& instance();

    // The key of a remote path; empty for a path that names no share.
    static QString keyOf(const QString& remote);
    void clear();
    // A later name for the same share replaces the earlier one in its place.
    void insert(const QString& key, const QString& name);
    // The name the share is reached under; empty when it has none.
    QString value(const QString& remote) const;
    QStringList keys() const;

private:
    mutable QMutex m_lock;
    QVector<QPair<QString, QString>> m_entries;
};

// Rebuilds the table from the system's mounted shares and this program's
// mappings. An entry whose share cannot be told is left out.
void loadMappedDrives();

// The folder where this machine reaches the share (a mapping's folder or the
// system's mount point); empty when the share is not mounted here.
QString localPathOfShare(const QString& remote);

class NodeNetwork : public NodeStatic {
public:
    explicit NodeNetwork(NodeCore* parent);

    void populate(Threads::NodeTag& tag) override;
    void reset(bool deep) override;
    QString text(int id) const override;
    QIcon icon() const override;
    const NodeColumnSet& columns() const override;
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;
    QMenu* contextMenu(quint32 flags) override;

private:
    void dropChildren();
    // Adds a server node per server the network announces; a failure is
    // logged under the tag and marks it "completed with errors".
    void enumerateNetwork(Threads::NodeTag& tag);
};

// A server of the network with its shared folders, listed when it is made.
class NodeNetServer : public NodeStatic {
public:
    NodeNetServer(const QString& remote, NodeCore* parent);

    QString text(int id) const override;
    QIcon icon() const override;
    bool lessThan(const NodeCore* other, int id) const override;
    const NodeColumnSet& columns() const override;
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;
    QMenu* contextMenu(quint32 flags) override;

    QString serverName() const { return m_server; }

private:
    QString m_server;
};

// A folder a server shares.
class NodeNetSharedFolder : public NodeStatic {
public:
    NodeNetSharedFolder(const Platform::NetworkShareInfo& share, NodeCore* parent);

    QIcon icon() const override;
    const NodeColumnSet& columns() const override;
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;
    QMenu* contextMenu(quint32 flags) override;
};

// A share reached under a name (a mapped network drive).
class NodeNetDrive : public NodeStatic {
public:
    NodeNetDrive(const QString& remote, NodeCore* parent);

    QIcon icon() const override;
    bool lessThan(const NodeCore* other, int id) const override;
    const NodeColumnSet& columns() const override;
    PropertyItem* properties() override;
    QString toolTip(quint32 flags) const override;
    QMenu* contextMenu(quint32 flags) override;

    // The share's name without its server: "//server/docs" and "server:/docs" give the part after the server.
    static QString shareName(const QString& remote);
};
