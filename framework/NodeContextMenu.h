#pragma once

// The context menus of the tree's nodes and of a node selection. A node is
// described by a plain record (its kind, attribute and state words and the few
// answers the menus ask of it), so that the node classes only fill the record
// and call create. Entries are the registry's shared actions; a menu sets
// their enabled state, and the command handlers ask mayRun before acting,
// because a shared action keeps whatever state the last menu gave it.

#include "Kernel/KernelEnums.h"
#include "NodeSelection.h"

#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace Framework {

// Which menu is being built; several bits combine.
enum NodeMenuFlag : quint32 {
    MenuPopup = 0x1,
    MenuCompact = 0x2,
    MenuBar = 0x4,
    MenuDisabled = 0x8,
    MenuFromExplorer = 0x200,
    MenuFromBrowser = 0x800,
    MenuNoPreview = 0x4000,
    MenuNoHexOpen = 0x8000,
    MenuActions = 0x100000,
    MenuEdit = 0x200000,
    MenuViewContext = 0x400000,
    MenuInsetPlaceholder = 0x10000000,
    MenuNoBrowse = 0x20000000,
};

enum class NodeMenuKind {
    Computer,
    Device,
    Partition,
    Drive,
    Folder,
    File,
    Network,
    NetServer,
    NetSharedFolder,
    NetDrive,
};

// What the menus need to know of one node.
struct NodeMenuSubject {
    NodeMenuKind kind = NodeMenuKind::Computer;
    quint32 attributes = 0;     // NodeAttr* bits
    quint32 deviceState = 0;    // DeviceNodeState bits of a device
    quint32 partitionKind = 0;  // PartitionNodeKind bits of a partition
    quint32 storageState = 0;   // a partition's state ORed with its volume's
    int fileSystem = FsUnknown; // of a partition or volume
    int partitioning = PartitioningRaw; // style of the node's disk
    bool hasKernelDevice = false;
    bool canConvertToGpt = false;
    bool canConvertToMbr = false;
    bool hasUnallocatedSpace = false; // a device with a partition node of free space
    bool inRaidAssembly = false;      // the volume belongs to a RAID assembly
    bool hasGuidName = false;         // a volume reachable by a GUID path
    bool hasDriveLetter = false;
    bool hasKernelEntry = false;      // a file with its kernel entry
    quint64 entryTotalSize = 0;
    bool pathExists = false;          // a folder that exists in the system
    // The system shows the volume's files (it mounted the volume): what the
    // system's file manager needs to open a partition or volume.
    bool systemReachable = true;
    QString sharePath;                // a share's network path
    QString volumeLetter;             // a mapped network drive's letter
    // File-table copies of the volume: how many, and which one is in use.
    int tableCopies = 0;
    int tableInUse = 0;
    QAction* defaultAction = nullptr;
    // The node itself, for the commanders' own say (null: no node to ask about).
    NodeCore* node = nullptr;
};

// The program-wide answers the menus read; current() asks the application.
struct NodeMenuEnvironment {
    quint64 frameworkFeatures = 0;
    quint64 hexFeatures = 0;
    bool bootEnvironment = false;
    bool executing = false;
    // The registry's shared action for an id, null when no commander has it.
    std::function<QAction*(const QString&)> action;
    // A new action made from an id's record, null when no commander has it.
    std::function<QAction*(const QString&, QWidget*)> createAction;
    // Whether the id's command is left out of this version: it stays disabled.
    std::function<bool(const QString&)> unavailable;
    // Whether the id's commander can act on the node (what it needs beyond
    // the menu's own rules, such as an entry with a file record).
    std::function<bool(const QString&, NodeCore*)> allows;
    // The entry's tool tip for the node, from its commander; empty keeps the action's.
    std::function<QString(const QString&, NodeCore*)> tip;

    static NodeMenuEnvironment current();
};

class NodeContextMenu {
public:
    // A new menu owned by the caller; never null. The shared actions in it are
    // not owned by the menu.
    static QMenu* create(const NodeMenuSubject& node, quint32 flags,
                         const NodeMenuEnvironment& environment = NodeMenuEnvironment::current());
    static QMenu* createForSelection(const QList<NodeMenuSubject>& nodes, quint32 flags,
                                     const NodeMenuEnvironment& environment = NodeMenuEnvironment::current());

    // Whether the command may run on the node now: the features it needs and
    // the node's state. A handler calls this first and does nothing when it
    // fails, whatever the enabled state of the action that triggered it.
    static bool mayRun(const QString& id, const NodeMenuSubject& node,
                       const NodeMenuEnvironment& environment = NodeMenuEnvironment::current());

    // The ids of the commands that change disks; none appears in viewer mode.
    static const QStringList& diskManagementIds();

    static constexpr const char* placeholderName = "inset_place_holder";
};

}
