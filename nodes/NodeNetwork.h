#pragma once

// The local network beside the computer: the network shares the system has
// mounted, each as a node that shows where it lives and where it is mounted.
// They wrap no kernel object; nothing is read from them sector by sector.

#include "NodeCore.h"

class NodeNetwork : public NodeStatic {
public:
    explicit NodeNetwork(NodeCore* parent);

    void populate(Threads::NodeTag& tag) override;
    void reset(bool deep) override;
    QString text(int id) const override;
    QIcon icon() const override;
    const NodeColumnSet& columns() const override;

private:
    void dropChildren();
};

// A mounted share (a mapped network drive).
class NodeNetDrive : public NodeStatic {
public:
    NodeNetDrive(const QString& remote, const QString& mountPoint, NodeCore* parent);

    QString text(int id) const override;
    QIcon icon() const override;
    const NodeColumnSet& columns() const override;

    // The share's name without its server: "//server/docs" and "server:/docs" give the part after the server.
    static QString shareName(const QString& remote);

private:
    QString m_remote;
    QString m_mountPoint;
};
