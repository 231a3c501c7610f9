#pragma once

// "My Computer": the parent of the plain disks' nodes, the system's identity
// and versions, the refresh of the storage tree and the power actions.

#include "NodeCore.h"

class cRoot;
class NodeDevice;

class NodeComputer : public NodeStatic {
public:
    NodeComputer(cRoot* kernelRoot, NodeCore* parent);

    QString text(int id) const override;
    QIcon icon() const override;
    const NodeColumnSet& columns() const override;
    void reset(bool deep) override;
    quint32 attributes() const override;
    PropertyItem* properties() override;
    QMenu* contextMenu(quint32 flags) override;

    QList<NodeDevice*> devices() const;
    bool addDevice(NodeDevice* device);
    bool removeDevice(NodeDevice* device);
    // 0x10 a disk, 0x4 a disk image, 0x8 a RAID set, 0x1 a volume with pending changes.
    quint32 modifiedState() const;
    // 1 BIOS serial, 2 motherboard serial; empty for any other source.
    QString computerId(quint16 source) const;
    // 1 restart, 2 hibernate, 3 shut down; false for others or when refused.
    bool executePowerAction(int action);
    // 0 a refresh, 2 a full refresh, 1 an update of every disk without one.
    // False when the kernel refused to start the refresh.
    bool refreshStorages(int mode);

private:
    cRoot* m_kernelRoot;
};
