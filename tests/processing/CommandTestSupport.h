#pragma once

// The node tree and the task queue as the command table and the progress
// window see them: nodes are attribute words with a name, the tree records
// what it was asked, the queue's busy state is set by the test.

#include "GenericError.h"
#include "INodeTree.h"
#include "IProcessingKernel.h"
#include "NodeSelection.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QPair>
#include <QStringList>

#include <atomic>

namespace CommandTest {

// A node as the command table sees it: an attribute word and a name. The
// processing code only passes node pointers on to the tree, so a fake node
// travels as a NodeCore pointer that the fake tree turns back; & gives that
// pointer.
class FakeNode {
public:
    FakeNode(const QString& name, quint32 attributes, bool isStatic = false)
        : name(name), attributes(attributes), isStatic(isStatic)
    {
    }
    NodeCore* operator&() { return reinterpret_cast<NodeCore*>(this); }
    static FakeNode* of(const NodeCore* node) { return reinterpret_cast<FakeNode*>(const_cast<NodeCore*>(node)); }

    QString name;
    std::atomic<quint32> attributes;
    bool isStatic;
    NodeCore* drive = nullptr;
    QString mountPoint;
    QString entryPath;
};

}

namespace CommandTest {

constexpr quint32 Disk = 0x8, Partition = 0x10, Drive = 0x20, Folder = 0x40, File = 0x80;
constexpr quint32 Queued = 0x200000, Busy = 0x400000, Scanned = 0x4000000;

class FakeTree : public Framework::INodeTree {
public:
    QString text(const NodeCore* node, int propertyId) const override
    {
        return propertyId == 2 ? FakeNode::of(node)->name : propertyId == 29 ? FakeNode::of(node)->entryPath : QString();
    }
    quint32 attributes(const NodeCore* node) const override { return FakeNode::of(node)->attributes; }
    QString toolTip(const NodeCore*, quint32) const override { return QString(); }
    QMenu* contextMenu(NodeCore*, quint32) const override { return nullptr; }
    NodeCore* deviceNode(NodeCore* node) const override
    {
        return node && (FakeNode::of(node)->attributes & Disk) ? node : nullptr;
    }
    NodeStatic* staticNode(NodeCore* node) const override
    {
        return node && FakeNode::of(node)->isStatic ? reinterpret_cast<NodeStatic*>(node) : nullptr;
    }
    NodeCore* node(NodeStatic* node) const override { return reinterpret_cast<NodeCore*>(node); }
    NodeCore* node(NodeDevice*) const override { return nullptr; }
    void updateDevice(NodeCore*) override {}
    quint64 selectedCount(const FileCounter*) const override { return 0; }
    NodeStatic* rootNode() override { return nullptr; }
    bool hasKernelRoot() const override { return root; }
    void updateSerialNumbers() override {}
    bool rescanDevices() override { return false; }
    NodeCore* findDeviceOfVolume(const QString&, const QString&) const override { return nullptr; }
    NodeCore* networkNode() const override { return network; }
    QString computerId(quint16) const override { return QString(); }
    bool executePowerAction(int) override { return false; }

    // The local network's node, when the test gives one.
    NodeCore* network = nullptr;

    void refreshStorages(int mode) override { refreshes << mode; }
    bool removeDeviceNode(NodeCore* device) override
    {
        removed << FakeNode::of(device)->name;
        return true;
    }
    void setAttributes(NodeCore* node, quint32 bits, bool on) override
    {
        if (on)
            FakeNode::of(node)->attributes |= bits;
        else
            FakeNode::of(node)->attributes &= ~bits;
    }
    void resetChildren(NodeCore* node, bool deep) override { resets << qMakePair(FakeNode::of(node)->name, deep); }
    void populate(NodeCore* node, bool forced) override
    {
        populated << FakeNode::of(node)->name;
        populatedForced = forced;
    }
    cRoot* kernelRoot() const override { return root; }
    NodeCore* driveNode(NodeCore* node) const override { return node ? FakeNode::of(node)->drive : nullptr; }
    QString mountPoint(NodeCore* drive) const override { return drive ? FakeNode::of(drive)->mountPoint : QString(); }
    QString entryPath(NodeCore* folder) const override { return FakeNode::of(folder)->entryPath; }
    // Records the file and writes a small document, or throws the failure the test set.
    void saveHardwareInfo(const QString& path) const override
    {
        hardwareFiles << path;
        if (!hardwareFailure.isEmpty())
            throw GenericError(hardwareFailure, 0);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("<hardware-info/>") < 0)
            throw GenericError(QStringLiteral("cannot write %1").arg(path), 0);
    }

    cRoot* root = nullptr;
    QList<int> refreshes;
    QStringList removed;
    QList<QPair<QString, bool>> resets;
    QStringList populated;
    std::atomic<bool> populatedForced{false};
    mutable QStringList hardwareFiles;
    QString hardwareFailure;
};

class FakeQueue : public Framework::IProcessingKernel {
public:
    bool isExecuting() const override { return executing; }
    bool isQueueEmpty() const override { return queueEmpty; }
    int totalProgress() const override { return -1; }
    quint8 combinedResult() const override { return 0; }
    void stopNodes(const NodeCoreList& nodes, bool abort) override
    {
        for (NodeCore* node : nodes)
            stoppedNodes << FakeNode::of(node)->name;
        stopAborts = abort;
    }
    void stopAll() override { ++stopAllCalls; }
    void stopProcess(CProcess* const& job, bool abort) override { stoppedJobs << qMakePair(job, abort); }
    bool taskProgressInfo(ProcessTag* tag, Framework::TaskProgressInfo& info) const override
    {
        if (!tasks.contains(tag))
            return false;
        info = tasks.value(tag);
        return true;
    }

    bool executing = false;
    bool queueEmpty = true;
    QStringList stoppedNodes;
    bool stopAborts = true;
    int stopAllCalls = 0;
    QList<QPair<CProcess*, bool>> stoppedJobs;
    QHash<ProcessTag*, Framework::TaskProgressInfo> tasks;
};

class FakeSelection : public INodeSource {
public:
    NodeCoreList selectedNodes() const override { return nodes; }
    NodeCoreList nodes;
};

// Installs the tree and the queue for one test and takes them away after.
class Environment {
public:
    Environment();
    ~Environment();
    FakeTree tree;
    // Owned by the application while the test runs.
    FakeQueue* queue;
};

}
