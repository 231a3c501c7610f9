#include "NodeContextMenu.h"

#include "Application.h"
#include "ComponentInfo.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

namespace Framework {

namespace {

// Feature bits of the frame and of the hex editor that gate entries.
constexpr quint64 FwDiskImages = 0x1000;
constexpr quint64 FwFilePreview = 0x800000;
constexpr quint64 FwFileBrowser = 0x4000000;
constexpr quint64 HexDiskInit = 0x1001;
constexpr quint64 HexPartitionOps = 0x4001;
constexpr quint64 HexPartitionStyle = 0x8001;
constexpr quint64 HexRollback = 0x2001;
constexpr quint64 HexVirtual = 0x200;

QString text(const char* source)
{
    return QCoreApplication::translate("NodeContextMenu", source);
}

bool has(quint64 word, quint64 mask)
{
    return (word & mask) == mask;
}

bool any(quint64 word, quint64 mask)
{
    return (word & mask) != 0;
}

bool isRunning(const NodeMenuSubject& n)
{
    return any(n.attributes, NodeAttrQueued | NodeAttrBusy);
}

bool isReady(const NodeMenuSubject& n)
{
    return any(n.attributes, NodeAttrReady);
}

// Free space that a scan for lost data has searched: the browser lists what it found.
bool isScanned(const NodeMenuSubject& n)
{
    return any(n.attributes, NodeAttrScanned);
}

bool isWritable(const NodeMenuSubject& n)
{
    return !any(n.attributes, NodeAttrReadOnly);
}

bool hasFileSystem(const NodeMenuSubject& n)
{
    return n.fileSystem != FsUnknown;
}

// A partition that is neither free space nor an extended container.
bool isPlainPartition(const NodeMenuSubject& n)
{
    return !any(n.partitionKind, PartitionNodeKind::Unallocated | PartitionNodeKind::Extended);
}

bool showsFileTables(const NodeMenuSubject& n)
{
    return n.tableCopies > 0 && n.tableCopies != n.tableInUse && n.fileSystem != FsHfsPlus
        && n.fileSystem != FsExt2;
}

bool deviceAllows(const QString& id, const NodeMenuSubject& n, const NodeMenuEnvironment& e)
{
    using namespace DeviceNodeState;
    const quint32 s = n.deviceState;
    const quint64 hex = e.hexFeatures;
    if (id == QLatin1String("cmdHex_NodeOpen"))
        return !any(s, VirtualManager) && isReady(n);
    if (id == QLatin1String("cmdNode_Browse"))
        return has(e.frameworkFeatures, FwFileBrowser) && isReady(n);
    if (id == QLatin1String("cmdDisk_Init"))
        return has(hex, HexDiskInit) && any(s, NotInitialized) && isWritable(n);
    const bool styleOps = has(hex, HexPartitionStyle) && n.hasKernelDevice && isWritable(n);
    if (id == QLatin1String("cmdPart_Convert"))
        return styleOps && n.partitioning == PartitioningVolume;
    if (id == QLatin1String("cmdPart_ConvGPT"))
        return styleOps && n.partitioning == PartitioningMbr && n.canConvertToGpt;
    if (id == QLatin1String("cmdPart_ConvMBR"))
        return styleOps && n.partitioning == PartitioningGpt && n.canConvertToMbr;
    if (id == QLatin1String("cmdPart_Create"))
        return has(hex, HexPartitionOps) && !any(s, NotReady | NotInitialized | RaidAssembly) && isWritable(n)
            && n.hasUnallocatedSpace;
    if (id == QLatin1String("cmdDisk_Virtual"))
        return has(hex, HexVirtual)
            && !any(s, NotInitialized | NotReady | VirtualManager | Dynamic | Virtual | Optical | Floppy);
    if (id == QLatin1String("cmdPart_Virtual"))
        return has(hex, HexVirtual) && !any(s, NotReady | NotInitialized);
    if (id == QLatin1String("cmdDI_Verify"))
        return has(e.frameworkFeatures, FwDiskImages) && any(s, DiskImage);
    if (id == QLatin1String("cmdDI_Create"))
        return has(e.frameworkFeatures, FwDiskImages) && !any(s, DiskImage);
    if (id == QLatin1String("cmdPart_Table"))
        return has(hex, HexPartitionStyle) && n.partitioning == PartitioningMbr && !any(s, NotReady | NotInitialized);
    if (id == QLatin1String("cmdDisk_Rollback"))
        return has(hex, HexRollback) && !any(s, Virtual) && isReady(n) && isWritable(n);
    if (id == QLatin1String("cmdNode_Stop"))
        return isRunning(n);
    if (id == QLatin1String("cmdRemove"))
        return any(s, Virtual | DiskImage | RaidAssembly) && !any(s, VirtualManager);
    if (id == QLatin1String("cmdSmartInfo"))
        return any(s, SmartPresent);
    return id == QLatin1String("cmdProperties");
}

// Partitions and volumes share most of their commands.
bool volumeAllows(const QString& id, const NodeMenuSubject& n, const NodeMenuEnvironment& e)
{
    const bool partition = n.kind == NodeMenuKind::Partition;
    const bool plain = !partition || isPlainPartition(n);
    const bool partOps = has(e.hexFeatures, HexPartitionOps) && plain;
    if (id == QLatin1String("cmdHex_NodeOpen"))
        return isReady(n);
    if (id == QLatin1String("cmdNode_Browse"))
        return has(e.frameworkFeatures, FwFileBrowser) && isReady(n)
            && !(partition && any(n.partitionKind, PartitionNodeKind::Unallocated) && !isScanned(n));
    if (id == QLatin1String("cmdPart_Boot"))
        return has(e.hexFeatures, HexPartitionStyle) && hasFileSystem(n);
    if (id == QLatin1String("cmdPart_FT")) {
        const bool carrier = !partition
            || (n.partitioning == PartitioningMbr && any(n.partitionKind, PartitionNodeKind::HasVolume));
        return has(e.hexFeatures, HexPartitionStyle) && carrier && hasFileSystem(n) && showsFileTables(n);
    }
    if (id == QLatin1String("cmdPart_Create"))
        return partition && has(e.hexFeatures, HexPartitionOps) && any(n.partitionKind, PartitionNodeKind::Unallocated);
    if (id == QLatin1String("cmdPart_Convert"))
        return partition && partOps && n.partitioning == PartitioningVolume && isWritable(n);
    if (id == QLatin1String("cmdPart_Active"))
        return partOps && !(partition && any(n.storageState, DeviceNodeState::Dynamic));
    if (id == QLatin1String("cmdPart_Rename"))
        return partOps && (partition ? any(n.partitionKind, PartitionNodeKind::VolumeGuidPath) : n.hasGuidName);
    if (id == QLatin1String("cmdPart_Resize"))
        return partOps
            && !(partition && any(n.storageState, DeviceNodeState::Virtual | DeviceNodeState::Dynamic));
    if (id == QLatin1String("cmdPart_Format"))
        return partOps && !(partition && any(n.storageState, DeviceNodeState::Dynamic));
    if (id == QLatin1String("cmdPart_Delete"))
        return partOps && !n.inRaidAssembly;
    if (id == QLatin1String("cmdDI_Create"))
        return has(e.frameworkFeatures, FwDiskImages);
    if (id == QLatin1String("cmdOpenInOSBrowser")) {
        const bool reachable = partition
            ? any(n.partitionKind, PartitionNodeKind::HasVolume | PartitionNodeKind::VolumeGuidPath)
            : n.hasDriveLetter;
        return reachable && n.systemReachable && isReady(n) && !e.bootEnvironment && hasFileSystem(n);
    }
    if (id == QLatin1String("cmdNode_Stop"))
        return partition && isRunning(n);
    if (id == QLatin1String("cmdScan_Volume"))
        return !partition && isReady(n) && !isRunning(n);
    if (id == QLatin1String("cmdScan_Disk"))
        return partition && !isRunning(n);
    return id == QLatin1String("cmdProperties");
}

bool otherAllows(const QString& id, const NodeMenuSubject& n, const NodeMenuEnvironment& e)
{
    if (id == QLatin1String("cmdProperties"))
        return true;
    switch (n.kind) {
    case NodeMenuKind::Computer:
        if (id == QLatin1String("cmdRollback"))
            return has(e.hexFeatures, HexRollback);
        return id == QLatin1String("cmdHddInfo") || id == QLatin1String("cmdLogSave")
            || id == QLatin1String("cmdRefresh");
    case NodeMenuKind::File:
        if (id == QLatin1String("cmdPreview"))
            return has(e.frameworkFeatures, FwFilePreview);
        if (id == QLatin1String("cmdHex_NodeOpen"))
            return n.hasKernelEntry && n.entryTotalSize != 0;
        return id == QLatin1String("cmdHex_FileRecord");
    case NodeMenuKind::Folder:
        if (id == QLatin1String("cmdOpenInOSBrowser"))
            return !e.bootEnvironment && n.pathExists && !any(n.attributes, NodeAttrVirtual);
        return id == QLatin1String("cmdHex_FileRecord");
    case NodeMenuKind::Network:
        return id == QLatin1String("cmdUpdate");
    case NodeMenuKind::NetSharedFolder:
        if (id == QLatin1String("cmdOpenInOSBrowser"))
            return !e.bootEnvironment;
        return id == QLatin1String("cmdMapNetShare");
    case NodeMenuKind::NetDrive:
        return id == QLatin1String("cmdMapDisconnect");
    default:
        return false;
    }
}

// Builds one menu: the helpers below keep the separator and enabled rules in
// one place so that the per-kind lists read like the command lists they are.
class Builder {
public:
    Builder(const NodeMenuSubject& node, quint32 flags, const NodeMenuEnvironment& environment)
        : n(node), f(flags), e(environment), menu(new QMenu)
    {
        // Disabled entries say why in their tips.
        menu->setToolTipsVisible(true);
    }

    bool flag(quint32 bit) const { return (f & bit) != 0; }
    bool actionsMenu() const { return flag(MenuBar) && flag(MenuActions); }
    bool editMenu() const { return flag(MenuBar) && flag(MenuEdit); }
    bool disabled() const { return flag(MenuDisabled); }

    // The shared action of the id, added as it is; null when no commander has it.
    QAction* add(const QString& id)
    {
        QAction* action = e.action ? e.action(id) : nullptr;
        if (action)
            menu->addAction(action);
        return action;
    }

    // Added and enabled by the node's state plus the menu's own condition.
    QAction* addEnabled(const QString& id, bool extra = true)
    {
        QAction* action = add(id);
        if (!action)
            return action;
        const bool allowed = commandAllows(id);
        const bool enabled = NodeContextMenu::mayRun(id, n, e) && extra && allowed;
        action->setEnabled(enabled);
        // The shared action may still carry the tip of another selection.
        if ((enabled || !allowed) && n.node && e.tip && !(e.unavailable && e.unavailable(id))) {
            const QString tip = e.tip(id, n.node);
            if (!tip.isEmpty()) {
                action->setToolTip(tip);
                action->setStatusTip(tip);
            }
        }
        return action;
    }

    // A command that is not in this version never comes alive through a
    // menu, and its commander has the last word on the node.
    bool commandAllows(const QString& id) const
    {
        if (e.unavailable && e.unavailable(id))
            return false;
        return !e.allows || !n.node || e.allows(id, n.node);
    }

    void separator()
    {
        const QList<QAction*> entries = menu->actions();
        if (!entries.isEmpty() && !entries.last()->isSeparator())
            menu->addSeparator();
    }

    void placeholder()
    {
        if (!flag(MenuInsetPlaceholder) || flag(MenuCompact))
            return;
        auto* action = new QAction(menu);
        action->setObjectName(QLatin1String(NodeContextMenu::placeholderName));
        menu->addAction(action);
    }

    void properties()
    {
        if (flag(MenuCompact))
            return;
        separator();
        addEnabled(QStringLiteral("cmdProperties"), !disabled());
    }

    void stop(const QString& caption)
    {
        if (isRunning(n) && (n.kind != NodeMenuKind::Device || !flag(MenuNoBrowse))) {
            if (!flag(MenuInsetPlaceholder))
                separator();
            if (QAction* action = add(QStringLiteral("cmdNode_Stop")))
                action->setText(caption);
        }
        // The shared Stop follows this node even when the entry is left out.
        if (QAction* action = e.action ? e.action(QStringLiteral("cmdNode_Stop")) : nullptr)
            action->setEnabled(isRunning(n) && commandAllows(QStringLiteral("cmdNode_Stop")));
    }

    void fileTables()
    {
        if (!NodeContextMenu::mayRun(QStringLiteral("cmdPart_FT"), n, e) || !e.createAction)
            return;
        auto* sub = new QMenu(text("Active Table"), menu);
        for (int copy = 0; copy < n.tableCopies; ++copy) {
            QAction* entry = e.createAction(QStringLiteral("cmdPart_FT"), sub);
            if (!entry)
                break;
            entry->setText(copyTitle(copy));
            entry->setCheckable(true);
            entry->setChecked(copy == n.tableInUse);
            entry->setData(copy);
            sub->addAction(entry);
            const auto lookup = e.action;
            QObject::connect(entry, &QAction::triggered, entry, [lookup, copy] {
                if (QAction* shared = lookup ? lookup(QStringLiteral("cmdPart_FT")) : nullptr) {
                    shared->setData(copy);
                    shared->trigger();
                }
            });
        }
        if (sub->actions().isEmpty()) {
            delete sub;
            return;
        }
        menu->addMenu(sub);
    }

    QString copyTitle(int copy) const
    {
        if (n.fileSystem == FsNtfs)
            return copy == 0 ? text("$MFT") : text("$MFT Mirror");
        return text("FAT %1").arg(copy + 1);
    }

    QMenu* finish(bool single)
    {
        // A separator must be followed by something.
        while (!menu->actions().isEmpty() && menu->actions().last()->isSeparator())
            menu->removeAction(menu->actions().last());
        if (single && n.defaultAction)
            menu->setDefaultAction(n.defaultAction);
        return menu;
    }

    void computer();
    void device();
    void volume();
    void file();
    void folder();
    void network();

    const NodeMenuSubject& n;
    const quint32 f;
    const NodeMenuEnvironment& e;
    QMenu* menu;
};

void Builder::computer()
{
    if (flag(MenuPopup)) {
        addEnabled(QStringLiteral("cmdHddInfo"));
        addEnabled(QStringLiteral("cmdLogSave"));
    }
    separator();
    if (flag(MenuPopup))
        add(QStringLiteral("cmdRefresh"));
    placeholder();
    if (!flag(MenuCompact)) {
        // Rollback changes disks: only where the hex editor may change them.
        if (has(e.hexFeatures, HexRollback))
            addEnabled(QStringLiteral("cmdRollback"));
        properties();
    }
}

void Builder::device()
{
    using namespace DeviceNodeState;
    const quint32 s = n.deviceState;
    const bool popupOrEdit = editMenu() || flag(MenuPopup);
    const bool popupOrActions = actionsMenu() || flag(MenuPopup);
    const bool anyOpenMenu = popupOrEdit || flag(MenuCompact);
    const bool anyBrowseMenu = popupOrActions || flag(MenuCompact);

    if (!any(s, VirtualManager) && !flag(MenuNoHexOpen) && anyOpenMenu)
        addEnabled(QStringLiteral("cmdHex_NodeOpen"));
    if (has(e.frameworkFeatures, FwFileBrowser) && !flag(MenuNoBrowse) && !flag(MenuFromBrowser) && anyBrowseMenu)
        addEnabled(QStringLiteral("cmdNode_Browse"));
    separator();

    if (has(e.hexFeatures, HexDiskInit) && any(s, NotInitialized) && anyBrowseMenu) {
        addEnabled(QStringLiteral("cmdDisk_Init"));
    } else if (n.hasKernelDevice && has(e.hexFeatures, HexPartitionStyle) && popupOrEdit) {
        if (n.partitioning == PartitioningVolume)
            addEnabled(QStringLiteral("cmdPart_Convert"));
        else if (n.partitioning == PartitioningMbr)
            addEnabled(QStringLiteral("cmdPart_ConvGPT"));
        else if (n.partitioning == PartitioningGpt)
            addEnabled(QStringLiteral("cmdPart_ConvMBR"));
    }

    if (popupOrEdit) {
        if (has(e.hexFeatures, HexPartitionOps))
            addEnabled(QStringLiteral("cmdPart_Create"), !disabled());
        if (has(e.hexFeatures, HexVirtual)) {
            addEnabled(QStringLiteral("cmdDisk_Virtual"), !disabled());
            addEnabled(QStringLiteral("cmdPart_Virtual"), !disabled());
        }
    }

    if (has(e.frameworkFeatures, FwDiskImages) && popupOrActions) {
        separator();
        addEnabled(any(s, DiskImage) ? QStringLiteral("cmdDI_Verify") : QStringLiteral("cmdDI_Create"));
    }

    if (popupOrEdit) {
        separator();
        if (has(e.hexFeatures, HexPartitionStyle))
            addEnabled(QStringLiteral("cmdPart_Table"), !disabled());
        if (has(e.hexFeatures, HexRollback) && !any(s, Virtual))
            addEnabled(QStringLiteral("cmdDisk_Rollback"));
    }

    placeholder();

    if (popupOrActions) {
        stop(text("Stop"));
        if (any(s, Virtual | DiskImage | RaidAssembly) && !any(s, VirtualManager) && !flag(MenuCompact)
            && !flag(MenuNoHexOpen)) {
            separator();
            addEnabled(QStringLiteral("cmdRemove"));
        }
        if (!flag(MenuCompact)) {
            separator();
            addEnabled(QStringLiteral("cmdSmartInfo"), !disabled());
            addEnabled(QStringLiteral("cmdProperties"), !disabled());
        }
    }
}

// Partitions (free space included) and volumes.
void Builder::volume()
{
    const bool partition = n.kind == NodeMenuKind::Partition;
    const bool unallocated = partition && any(n.partitionKind, PartitionNodeKind::Unallocated);
    const bool popupOrEdit = editMenu() || flag(MenuPopup);
    const bool popupOrActions = actionsMenu() || flag(MenuPopup);

    if (!flag(MenuNoHexOpen) && (popupOrEdit || flag(MenuCompact)))
        addEnabled(QStringLiteral("cmdHex_NodeOpen"));
    if ((!unallocated || isScanned(n)) && has(e.frameworkFeatures, FwFileBrowser) && !flag(MenuNoBrowse)
        && !flag(MenuFromBrowser) && (popupOrActions || flag(MenuCompact)))
        addEnabled(QStringLiteral("cmdNode_Browse"));
    separator();

    if (has(e.hexFeatures, HexPartitionStyle)) {
        if (popupOrEdit)
            addEnabled(QStringLiteral("cmdPart_Boot"), !disabled());
        if (partition ? popupOrActions : (flag(MenuPopup) || flag(MenuBar)))
            fileTables();
    }

    if (has(e.hexFeatures, HexPartitionOps)) {
        if (partition) {
            separator();
            if (unallocated) {
                addEnabled(QStringLiteral("cmdPart_Create"));
            } else if (isPlainPartition(n)) {
                if (n.partitioning == PartitioningVolume)
                    addEnabled(QStringLiteral("cmdPart_Convert"), !disabled());
            }
        }
        // Volumes get the operations in the popup too, but only where the
        // hex editor may change disks at all.
        if (popupOrEdit && isPlainPartition(n)) {
            addEnabled(QStringLiteral("cmdPart_Active"), !disabled());
            addEnabled(QStringLiteral("cmdPart_Rename"), !disabled());
            addEnabled(QStringLiteral("cmdPart_Resize"), !disabled());
            addEnabled(QStringLiteral("cmdPart_Format"), !disabled());
            separator();
            addEnabled(QStringLiteral("cmdPart_Delete"));
        }
    }
    separator();

    if (has(e.frameworkFeatures, FwDiskImages) && popupOrActions)
        addEnabled(QStringLiteral("cmdDI_Create"), !disabled());
    const bool reachable = partition
        ? any(n.partitionKind, PartitionNodeKind::HasVolume | PartitionNodeKind::VolumeGuidPath)
        : n.hasDriveLetter;
    if (reachable && popupOrActions)
        addEnabled(QStringLiteral("cmdOpenInOSBrowser"));
    // The scans, where the program offers them.
    if (popupOrActions)
        addEnabled(partition ? QStringLiteral("cmdScan_Disk") : QStringLiteral("cmdScan_Volume"));

    placeholder();
    if (partition && popupOrActions)
        stop(any(n.attributes, NodeAttrBusy) ? text("Stop") : text("Cancel"));
    properties();
}

void Builder::file()
{
    if (flag(MenuNoHexOpen) && (editMenu() || actionsMenu()))
        return;
    if (has(e.frameworkFeatures, FwFilePreview) && !flag(MenuNoPreview))
        addEnabled(QStringLiteral("cmdPreview"));
    addEnabled(QStringLiteral("cmdHex_NodeOpen"));
    addEnabled(QStringLiteral("cmdHex_FileRecord"));
    placeholder();
    properties();
}

void Builder::folder()
{
    addEnabled(QStringLiteral("cmdHex_FileRecord"));
    addEnabled(QStringLiteral("cmdOpenInOSBrowser"));
    placeholder();
    properties();
}

void Builder::network()
{
    const bool popupOrBar = flag(MenuPopup) || flag(MenuBar);
    switch (n.kind) {
    case NodeMenuKind::Network:
        if (popupOrBar)
            add(QStringLiteral("cmdUpdate"));
        break;
    case NodeMenuKind::NetSharedFolder:
        if (popupOrBar) {
            if (QAction* map = add(QStringLiteral("cmdMapNetShare")))
                map->setData(n.sharePath);
            addEnabled(QStringLiteral("cmdOpenInOSBrowser"));
        }
        break;
    case NodeMenuKind::NetDrive:
        if (QAction* disconnect = add(QStringLiteral("cmdMapDisconnect")))
            disconnect->setData(n.volumeLetter);
        break;
    default:
        break;
    }
    properties();
}

} // namespace

NodeMenuEnvironment NodeMenuEnvironment::current()
{
    NodeMenuEnvironment environment;
    environment.frameworkFeatures = ComponentInfo::instance().features();
    environment.hexFeatures = HexEditor::ComponentInfo::instance().features();
    environment.bootEnvironment = Application::isBootEnvironment();
    Application* app = Application::instance();
    environment.executing = app && app->isExecuting();
    environment.action = [](const QString& id) -> QAction* {
        Application* app = Application::instance();
        return app ? app->action(id) : nullptr;
    };
    environment.createAction = [](const QString& id, QWidget* parent) -> QAction* {
        Application* app = Application::instance();
        return app ? app->createAction(id, parent) : nullptr;
    };
    environment.unavailable = [](const QString& id) {
        Application* app = Application::instance();
        return app && app->isCommandUnavailable(id);
    };
    environment.allows = [](const QString& id, NodeCore* node) {
        Application* app = Application::instance();
        return !app || app->commandAllows(id, node);
    };
    environment.tip = [](const QString& id, NodeCore* node) {
        Application* app = Application::instance();
        return app ? app->commandTip(id, node) : QString();
    };
    return environment;
}

QMenu* NodeContextMenu::create(const NodeMenuSubject& node, quint32 flags, const NodeMenuEnvironment& environment)
{
    Builder b(node, flags, environment);
    const bool editWithoutOpen = b.editMenu() && b.flag(MenuNoHexOpen);
    switch (node.kind) {
    case NodeMenuKind::Computer:
        b.computer();
        break;
    case NodeMenuKind::Device:
        if (!editWithoutOpen)
            b.device();
        break;
    case NodeMenuKind::Partition:
    case NodeMenuKind::Drive:
        if (!editWithoutOpen)
            b.volume();
        break;
    case NodeMenuKind::File:
        b.file();
        break;
    case NodeMenuKind::Folder:
        b.folder();
        break;
    case NodeMenuKind::Network:
    case NodeMenuKind::NetServer:
    case NodeMenuKind::NetSharedFolder:
    case NodeMenuKind::NetDrive:
        b.network();
        break;
    }
    return b.finish(true);
}

QMenu* NodeContextMenu::createForSelection(const QList<NodeMenuSubject>& nodes, quint32 flags,
                                           const NodeMenuEnvironment& environment)
{
    if (nodes.size() == 1)
        return create(nodes.first(), flags, environment);
    quint32 attributes = 0;
    for (const NodeMenuSubject& node : nodes)
        attributes |= node.attributes;
    NodeMenuSubject combined;
    combined.attributes = attributes;
    Builder b(combined, flags, environment);
    if (nodes.isEmpty() || !any(attributes, NodeAttrDisk | NodeAttrPartition)
        || b.flag(MenuNoBrowse | MenuNoHexOpen | MenuFromBrowser))
        return b.finish(false);
    b.add(QStringLiteral("cmdHex_NodeOpen"));
    if (isRunning(combined)) {
        b.separator();
        if (QAction* stop = b.add(QStringLiteral("cmdNode_Stop")))
            stop->setText(text("Stop"));
    }
    b.separator();
    if (b.flag(MenuBar)) {
        b.add(QStringLiteral("cmdRefresh"));
        if (environment.executing)
            b.add(QStringLiteral("cmdNode_StopAll"));
    }
    b.separator();
    if (!b.flag(MenuCompact))
        b.add(QStringLiteral("cmdProperties"));
    return b.finish(false);
}

bool NodeContextMenu::mayRun(const QString& id, const NodeMenuSubject& node, const NodeMenuEnvironment& environment)
{
    switch (node.kind) {
    case NodeMenuKind::Device:
        return deviceAllows(id, node, environment);
    case NodeMenuKind::Partition:
    case NodeMenuKind::Drive:
        return volumeAllows(id, node, environment);
    default:
        return otherAllows(id, node, environment);
    }
}

const QStringList& NodeContextMenu::diskManagementIds()
{
    static const QStringList ids{
        QStringLiteral("cmdRollback"),     QStringLiteral("cmdDisk_Rollback"), QStringLiteral("cmdDisk_Init"),
        QStringLiteral("cmdDisk_Virtual"), QStringLiteral("cmdPart_Virtual"),  QStringLiteral("cmdPart_Create"),
        QStringLiteral("cmdPart_Convert"), QStringLiteral("cmdPart_ConvGPT"),  QStringLiteral("cmdPart_ConvMBR"),
        QStringLiteral("cmdPart_Table"),   QStringLiteral("cmdPart_Boot"),     QStringLiteral("cmdPart_FT"),
        QStringLiteral("cmdPart_Active"),  QStringLiteral("cmdPart_Rename"),   QStringLiteral("cmdPart_Resize"),
        QStringLiteral("cmdPart_Format"),  QStringLiteral("cmdPart_Delete"),   QStringLiteral("cmdPart_Remove"),
        QStringLiteral("cmdPart_Clone"),
    };
    return ids;
}

}
