/*
 * Stands in for the frame's neighbours with small objects that return what a test has set and
 * record what the frame asked. The root passes node questions on to the node itself, while the
 * factory returns views that keep their creation arguments or log their slot calls. A test sets
 * public fields, lets the frame act, then reads the counters, lists and last values.
 */
#pragma once

// Test doubles of what the frame reaches through its interfaces: the node
// tree's nodes and root, the processing kernel, the help controller, the
// system information, the update check and the views the frame opens. Each
// is named after what it stands for; the frame sees only its interface. They
// are installed for every test of the frame (FrameworkFakes.cpp).

#include "GenericView.h"
#include "IHelpController.h"
#include "INodeTree.h"
#include "IProcessingKernel.h"
#include "ISystemInfo.h"
#include "IUpdateCheck.h"
#include "IViewFactory.h"

#include <QHash>
#include <QList>
#include <QStringList>

// ---- The node tree

class NodeCore {
public:
    virtual ~NodeCore() = default;
    quint32 attributes() const { return m_attributes; }
    void setAttributes(quint32 attributes) { m_attributes = attributes; }
    // The parent is not owned and must outlive this node. The links must form no loop, because
    // deviceNode() follows them until they end.
    void setParentNode(NodeCore* parent) { m_parent = parent; }
    // 2 "Name", 51 "Platform Name".
    virtual QString text(int propertyId) const
    {
        // Any other property id gives a null string.
        return propertyId == 2 ? m_name : propertyId == 51 ? m_platformName : QString();
    }
    void setName(const QString& name) { m_name = name; }
    void setPlatformName(const QString& name) { m_platformName = name; }
    // No menu by default; a test that needs one overrides this.
    virtual QMenu* contextMenu(quint32 flags) { return nullptr; }
    // The walk starts at the node itself, so a disk returns itself. For a folder whose parent is a
    // volume whose parent carries NodeAttrDisk, two steps up give that parent. A chain without a
    // disk ends in null.
    NodeCore* deviceNode()
    {
        NodeCore* node = this;
        while (node && !(node->m_attributes & NodeAttrDisk))
            node = node->m_parent;
        return node;
    }

private:
    quint32 m_attributes = 0;
    NodeCore* m_parent = nullptr;
    QString m_name;
    QString m_platformName;
};

class NodeStatic : public NodeCore {};

class NodeDevice : public NodeStatic {
public:
    // A failure throws GenericError.
    virtual void update() {}
};

struct FileCounter {
    quint64 selectedCount = 0;
};

// The tree's root: tests emit its signals and read what it was asked.
class NodeRoot : public Framework::INodeTree {
public:
    // Returns the same object as FrameworkFakes::tree(), so what a test sets there is what callers
    // of instance() see.
    static NodeRoot* instance();

    // The node must not be null here, nor in the other queries that go straight to it;
    // deviceNode() is the one that accepts null.
    QString text(const NodeCore* node, int propertyId) const override { return node->text(propertyId); }
    quint32 attributes(const NodeCore* node) const override { return node->attributes(); }
    QString toolTip(const NodeCore* node, quint32) const override { return node->text(2); }
    QMenu* contextMenu(NodeCore* node, quint32 flags) const override { return node->contextMenu(flags); }
    NodeCore* deviceNode(NodeCore* node) const override { return node ? node->deviceNode() : nullptr; }
    // Null for a node that was created as a plain NodeCore.
    NodeStatic* staticNode(NodeCore* node) const override { return dynamic_cast<NodeStatic*>(node); }
    NodeCore* node(NodeStatic* node) const override { return node; }
    NodeCore* node(NodeDevice* device) const override { return device; }
    void updateDevice(NodeCore* device) override
    {
        // Null and nodes that are no device are passed over silently. An exception thrown by an
        // overridden update() travels on to the caller.
        if (auto* disk = dynamic_cast<NodeDevice*>(device))
            disk->update();
    }
    quint64 selectedCount(const FileCounter* counter) const override { return counter->selectedCount; }
    NodeStatic* rootNode() override { return &m_rootNode; }
    bool hasKernelRoot() const override { return kernelRoot; }
    // The text shows only while kernelRoot is set, so a test for the version sets both fields.
    QString kernelVersion() const override { return kernelRoot ? kernelVersionText : QString(); }
    void updateSerialNumbers() override {}
    bool rescanDevices() override
    {
        ++rescanRequests;
        return rescanChanges;
    }
    NodeCore* findDeviceOfVolume(const QString& mountPoint, const QString& source) const override
    {
        // The mount point wins over the source. A missing key yields null, so with only
        // "/dev/sdb1" registered, a query for "/mnt" and "/dev/sdb1" falls through to the second
        // lookup and finds the device.
        NodeDevice* device = volumeDevices.value(mountPoint);
        return device ? device : volumeDevices.value(source);
    }
    QString computerId(quint16 source) const override { return computerIds.value(source); }
    bool executePowerAction(int action) override
    {
        // The action is only noted, in order of arrival; the machine running the tests is left
        // alone.
        powerActions << action;
        return true;
    }

    // Answers and records lie side by side here. The root is one object for the whole run, so a
    // value set by one test stays for the next until it is put back.
    bool kernelRoot = false;
    QString kernelVersionText;
    int rescanRequests = 0;
    bool rescanChanges = false;
    QHash<QString, NodeDevice*> volumeDevices;
    QHash<quint16, QString> computerIds;
    QList<int> powerActions;

private:
    NodeStatic m_rootNode;
};

// ---- The processing kernel: idle until a test says otherwise.

class ProcessTag {};
class ProcessingOptions {};

namespace Core {
// The values are independent of each other: setting executing does not make the queue non-empty,
// so a test sets each state it needs.
class Kernel : public Framework::IProcessingKernel {
public:
    bool isExecuting() const override { return executing; }
    bool isQueueEmpty() const override { return queueEmpty; }
    int totalProgress() const override { return progress; }
    quint8 combinedResult() const override { return result; }
    void setExecuting(bool on) { executing = on; }
    void setQueueEmpty(bool empty) { queueEmpty = empty; }

    bool executing = false;
    bool queueEmpty = true;
    int progress = -1;
    quint8 result = 0;
};
}

// ---- Help, system information and the update check

class HelpController : public Framework::IHelpController {
public:
    void showHelp(const QString& key, bool isContext) override
    {
        // An empty key is stored as "default", which lets a test tell a request without a topic
        // from no request at all: lastKey() is empty only before the first call.
        m_lastKey = key.isEmpty() ? QStringLiteral("default") : key;
        lastIsContext = isContext;
    }
    quint32 attributes() const override { return helpAttributes; }
    QString lastKey() const { return m_lastKey; }

    quint32 helpAttributes = 0;
    // Whether the last request followed a view or dialog rather than the user.
    bool lastIsContext = false;

private:
    QString m_lastKey;
};

// The product name is fixed, so texts built from it are the same on every machine.
class SystemInfo : public Framework::ISystemInfo {
public:
    QString osProductName() const override { return QStringLiteral("Test OS 1.0"); }
    bool isAdministrator() const override { return administrator; }
    void logSystemInfo() const override {}
    bool administrator = false;
};

// Answers what the responder says; by default nothing newer, from the event loop.
class LatestVersionCheck : public Framework::IUpdateCheck {
public:
    using Responder = std::function<void(const Framework::LatestVersionHandler& handler)>;
    void checkLatestVersion(Framework::LatestVersionHandler handler) override;
    // May call the handler at once, several times or not at all. It receives a reference, so a
    // responder that answers later must keep a copy.
    Responder responder;
};

// ---- The views the frame opens, with the slots its wiring uses.

class DiskBrowserView : public Framework::GenericView, public INodeSource {
    Q_OBJECT
public:
    // The folder is kept only for comparison and is not owned. selectedNodes() is always empty; a
    // test passes a selection by emitting selectionChanged with its own list.
    DiskBrowserView(NodeStatic* folder, QWidget* parent)
        : GenericView(QStringLiteral("browser"), parent), m_folder(folder)
    {
    }
    NodeCoreList selectedNodes() const override { return NodeCoreList(); }
    NodeStatic* folder() const { return m_folder; }

signals:
    void selectionChanged(INodeSource* source, NodeCoreList nodes);

private:
    NodeStatic* m_folder;
};

class LogView : public Framework::GenericView {
    Q_OBJECT
public:
    // Keeps the arguments unchanged, so a test can check which mode, mask and filter the frame
    // asked for.
    LogView(const QString& name, int mode, quint32 mask, quint32 filter, QWidget* parent)
        : GenericView(name, parent), mode(mode), mask(mask), filter(filter)
    {
    }
    const int mode;
    const quint32 mask;
    const quint32 filter;
};

// A tool view that records what reached its slots.
class ToolView : public Framework::GenericView {
    Q_OBJECT
public:
    using GenericView::GenericView;
    // Counted apart from the slot calls; clearing leaves no entry in calls.
    void clear() override { ++clearCount; }
    int clearCount = 0;
    QStringList calls;

public slots:
    // Each slot appends one fixed word and drops its arguments, so calls shows which signals
    // arrived and in what order, but not what they carried.
    void onSelectionChanged(INodeSource*, NodeCoreList nodes) { calls << QStringLiteral("selection"); }
    void onVisibilityChanged(bool) { calls << QStringLiteral("visibility"); }
    // The default value also lets a signal that carries the node alone be connected by name.
    void onNodeProperty(NodeCore*, bool = false) { calls << QStringLiteral("node"); }
    void onRefreshStarted(bool) { calls << QStringLiteral("refreshStarted"); }
    void onRefreshCompleted() { calls << QStringLiteral("refreshCompleted"); }
    void onUpdateContent(NodeCore*, bool) { calls << QStringLiteral("smart"); }
    void onDeviceRemoved(NodeDevice*) { calls << QStringLiteral("deviceRemoved"); }
    void onQtHelpRequest(const QString&, const QUrl&, bool) { calls << QStringLiteral("help"); }
};

// The factory keeps no pointer to what it creates. Property, S.M.A.R.T. and help views are all
// ToolView objects, told apart by the name the frame passed in; the preview's name is set here.
class ViewFactory : public Framework::IViewFactory {
public:
    Framework::GenericView* createLogView(const QString& name, int mode, quint32 mask, quint32 filter,
                                          QWidget* parent) override
    {
        return new LogView(name, mode, mask, filter, parent);
    }
    Framework::GenericView* createPreviewView(QWidget* parent) override
    {
        return new ToolView(QStringLiteral("preview"), parent);
    }
    Framework::GenericView* createPropertyView(const QString& name, QWidget* parent) override
    {
        return new ToolView(name, parent);
    }
    Framework::GenericView* createSmartView(const QString& name, QWidget* parent) override
    {
        return new ToolView(name, parent);
    }
    Framework::GenericView* createHelpView(const QString& name, QWidget* parent) override
    {
        return new ToolView(name, parent);
    }
    Framework::GenericView* createFileBrowser(NodeStatic* folder, quint32, QWidget* parent) override
    {
        return new DiskBrowserView(folder, parent);
    }
    void runAboutDialog(QWidget*) override { ++aboutRuns; }
    int aboutRuns = 0;
};

namespace FrameworkFakes {
// The doubles every test of the frame runs with.
NodeRoot& tree();
ViewFactory& views();
LatestVersionCheck& updates();
HelpController& help();
SystemInfo& systemInfo();
}
