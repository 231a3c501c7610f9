#pragma once

// The item model behind the file navigator and the browser view: the part of
// the node tree below one root node that a BrowserFilter selects, with the
// levels it does not list flattened. Volumes, folders, partitions and network
// nodes are loaded when a view asks; disks are rebuilt when they change or a
// task on them starts or ends. A name filter turns a folder's rows into file
// groups.
//
// Rows change on the model's own thread only, and that thread never waits
// for a population: populations run in the background and their rows arrive
// by queued signals. Before nodes are deleted their rows go.

#include "Attributes.h"
#include "BrowserFilter.h"
#include "NodeFilter.h"
#include "NodeModel.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

class NodeDevice;
class NodeFileContainer;
class NodeStatic;
class ProcessTag;

namespace Threads {
class ModelTag;
class ModelTagged;
}

enum class DiskBrowserModelAttr : quint16 {
    // The root node is a row even when the filter does not list it.
    RootRow = 0x1,
};

constexpr quint16 operator+(DiskBrowserModelAttr bit) { return quint16(bit); }

// Record marks of the model's rows (besides the Fetched mark of NodeIndex).
constexpr quint32 BrowserComputerOrDiskRow = 0x8;

class DiskBrowserModel : public NodeModel, public Attributes<DiskBrowserModelAttr> {
    Q_OBJECT
public:
    // A null root gives a model without rows.
    DiskBrowserModel(NodeStatic* root, quint16 attributes, const BrowserFilter& filter);
    ~DiskBrowserModel() override;

    NodeStatic* rootNode() const { return m_rootNode; }
    const BrowserFilter& filter() const { return m_filter; }
    // Takes the filter and rebuilds the rows in the background (rebuilt
    // follows); the views keep the model meanwhile and nothing waits.
    void setFilter(const BrowserFilter& filter);
    const NodeFilter& nameFilter() const { return m_nameFilter; }

    // Whether the node (or what lies below it) may appear at all, and
    // whether a passing node is a row of its own.
    bool passes(const NodeCore* node) const;
    bool isListed(const NodeCore* node) const;

    // Rebuilds every row through a background unit; the reset itself runs
    // on this model's thread once the unit hands it over (rebuilt follows).
    void refreshModel();
    // The rebuild proper: a model reset with a new root record. Runs on the
    // model's thread.
    void createRoot(Threads::ModelTag& tag);

    // Replaces the rows under a folder (or a drive, or a file group) by the
    // file groups that the filter keeps. The folder is populated in the
    // background; the groups' rows arrive when it ends (filesFiltered). An
    // empty filter loads the folder's plain rows again. Returns the node the
    // row shows from now on, or null when the node has no row or is no
    // folder.
    NodeCore* filterFiles(NodeCore* node, const NodeFilter& filter);

    // NodeModel
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    NodeColumnSet columnsOf(const QModelIndex& parent) const override;
    QString modelName() const override { return QStringLiteral("File Browser"); }
    void removeNode(NodeCore* node) override;
    void clearChildren(NodeCore* node) override;

    // A change of the attribute word rebuilds the model.
    void changed(Word mask, Word bits) override;

signals:
    // The node must be populated before its rows can be loaded; the view
    // populates it and asks again.
    void fetchMeMore(NodeStatic* node);
    // A view should make the node's row its current one.
    void nodeSetFocus(const NodeCore* node);
    // A rebuild has ended.
    void rebuilt();
    // The groups of a filterFiles call are in (none when nothing matched).
    void filesFiltered(NodeCore* node);

public slots:
    void onRefreshModel() { refreshModel(); }
    void onDeviceAdded(NodeDevice* device);
    void onDeviceRemoved(NodeDevice* device);
    void onDeviceUpdateStart(NodeDevice* device);
    void onDeviceUpdateComplete(NodeDevice* device);
    void onExecutionStart(ProcessTag* tag);
    void onExecutionComplete(ProcessTag* tag);
    void onNodeAboutToChange(NodeCore* node);
    void onNodeChanged(NodeCore* node);

private slots:
    // The node root is about to delete the node's children (or its kernel
    // objects and all below), or has built them again.
    void onChildrenReplaced(NodeCore* node);
    void onChildrenRebuilt(NodeCore* node);

private:
    struct PendingGroup;

    void connectSources();
    // Adds the node (and, with recurse, what lies below it) under the record;
    // returns the record below which the node's descendants went.
    NodeIndex* addNode(NodeIndex* parent, NodeCore* node, bool recurse);
    // How many rows addNode adds directly under its parent record.
    int rowsYielded(const NodeCore* node) const;
    // addNode with the rows announced.
    void insertNode(NodeIndex* parent, NodeCore* node);
    void insertItems(NodeIndex* record, NodeCore* node);
    bool isInside(const NodeCore* node) const;
    NodeIndex* recordOfNode(const NodeCore* node) const;
    // The computer's row for a plain disk, else the root record.
    NodeIndex* deviceParentRecord(const NodeCore* device) const;
    void removeDeviceRows(NodeCore* device);
    void removeChildRows(NodeIndex* record);
    void reinsertDevice(NodeCore* node);
    // The node a task's rows are rebuilt for: the target when it has a row
    // and passes, else its disk.
    NodeCore* taskNode(ProcessTag* tag) const;
    // The root node itself goes: no rows are kept.
    void forgetRoot();
    // Rows of a folder's file group go back to the folder; the group goes.
    void revertGroup(NodeIndex* record, NodeFileContainer* group);
    void groupPopulated(PendingGroup* pending);
    // The lazy load of fetchMore without the lock: false when the node is
    // not ready and must be populated first.
    bool loadRows(NodeIndex* record, bool evenIfBusy = false);
    // The nodes a load of the record would list; false when the node is not
    // ready or the record is loaded.
    bool rowsToLoad(const NodeIndex* record, bool evenIfBusy, QList<NodeCore*>* rows) const;
    // The record's rows show those nodes, in that order.
    bool standsAs(const NodeIndex* record, const QList<NodeCore*>& rows) const;
    // Marks the record loaded when its rows stand as a load would make them.
    bool keepStandingRows(NodeIndex* record);
    // fetchMore's work: the rows loaded, or the node asked for.
    void fetchRows(NodeIndex* record);
    // fetchMore for a row whose rows a load would replace, once control is
    // back in the event loop; one request per node at a time.
    void fetchLater(NodeCore* node);
    void dropRowsOf(NodeCore* node);
    // The model's own group that the node is; null for any other node.
    NodeFileContainer* groupOf(const NodeCore* node) const;
    bool isPending(const NodeFileContainer* group) const;
    // Deletes the groups that no row shows any longer.
    void pruneGroups();

    NodeStatic* m_rootNode;
    BrowserFilter m_filter;
    NodeFilter m_nameFilter;
    // File groups shown by rows of this model, owned here.
    QList<NodeFileContainer*> m_groups;
    // What each group's row showed before the group.
    QHash<const NodeFileContainer*, NodeCore*> m_rowNodes;
    // Groups whose folder is being populated, with their filters.
    QList<PendingGroup*> m_pending;
    QList<QPointer<Threads::ModelTagged>> m_rebuilds;
    // Nodes whose fetchLater has not run yet.
    QSet<const void*> m_laterFetches;
};
