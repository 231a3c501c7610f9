#include "NodeContextMenu.h"

#include "IFeatureCommander.h"
#include "TestPrinters.h"

#include <QAction>
#include <QMenu>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

using namespace Framework;

namespace {

constexpr quint64 AllFrameworkFeatures = 0x1000 | 0x800000 | 0x4000000;
constexpr quint64 HexEdit = 0x70FF;
constexpr quint64 HexViewer = 0x00FE;
constexpr quint64 HexEverything = 0xF2FF;

const QStringList GeneralIds{
    "cmdNode_Browse", "cmdNode_Stop", "cmdNode_StopAll", "cmdRefresh", "cmdUpdate", "cmdProperties",
    "cmdSmartInfo", "cmdHddInfo", "cmdLogSave", "cmdRemove", "cmdPreview", "cmdOpenInOSBrowser",
    "cmdMapNetShare", "cmdMapDisconnect", "cmdDI_Create", "cmdDI_Verify"};
const QStringList HexIds{
    "cmdHex_NodeOpen", "cmdHex_FileRecord", "cmdRollback", "cmdDisk_Rollback", "cmdDisk_Init", "cmdDisk_Virtual",
    "cmdPart_Virtual", "cmdPart_Create", "cmdPart_Convert", "cmdPart_ConvGPT", "cmdPart_ConvMBR", "cmdPart_Table",
    "cmdPart_Boot", "cmdPart_FT", "cmdPart_Active", "cmdPart_Rename", "cmdPart_Resize", "cmdPart_Format",
    "cmdPart_Delete"};

class Commander : public QObject, public IFeatureCommander {
public:
    explicit Commander(const QStringList& ids)
    {
        for (const QString& id : ids) {
            QAction* a = registerCommand({id, {}, {}, {}, {}, id, {}});
            QObject::connect(a, &QAction::triggered, this, [this, a] { triggered << qMakePair(a->objectName(), a->data()); });
        }
    }
    QList<QPair<QString, QVariant>> triggered;
};

struct Fixture {
    explicit Fixture(const QStringList& ids = GeneralIds + HexIds, quint64 hex = HexEdit) : commander(ids)
    {
        environment.frameworkFeatures = AllFrameworkFeatures;
        environment.hexFeatures = hex;
        environment.action = [this](const QString& id) { return commander.action(id); };
        environment.createAction = [this](const QString& id, QWidget* parent) {
            return commander.createAction(id, parent);
        };
    }
    QAction* action(const char* id) { return commander.action(QLatin1String(id)); }
    Commander commander;
    NodeMenuEnvironment environment;
};

// The entries as a list: "-" for a separator, "!" before a disabled entry,
// "[title: ...]" for a sub-menu.
QStringList entries(const QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << QStringLiteral("-");
        else if (a->menu())
            out << QStringLiteral("[%1: %2]").arg(a->menu()->title(), entries(a->menu()).join(QLatin1Char(' ')));
        else
            out << (a->isEnabled() ? QString() : QStringLiteral("!")) + a->objectName();
    }
    return out;
}

QStringList build(Fixture& fx, const NodeMenuSubject& node, quint32 flags)
{
    std::unique_ptr<QMenu> menu(NodeContextMenu::create(node, flags, fx.environment));
    return entries(menu.get());
}

NodeMenuSubject device(quint32 state, quint32 attributes = NodeAttrDisk | NodeAttrReady)
{
    NodeMenuSubject n;
    n.kind = NodeMenuKind::Device;
    n.attributes = attributes;
    n.deviceState = state;
    n.partitioning = PartitioningMbr;
    n.hasUnallocatedSpace = true;
    n.hasKernelDevice = true;
    return n;
}

NodeMenuSubject partition(quint32 kind, quint32 attributes = NodeAttrPartition | NodeAttrReady)
{
    NodeMenuSubject n;
    n.kind = NodeMenuKind::Partition;
    n.attributes = attributes;
    n.partitionKind = kind;
    n.partitioning = PartitioningMbr;
    n.fileSystem = FsFat32;
    return n;
}

NodeMenuSubject volume(int fs = FsFat32)
{
    NodeMenuSubject n;
    n.kind = NodeMenuKind::Drive;
    n.attributes = NodeAttrReady;
    n.fileSystem = fs;
    n.hasDriveLetter = true;
    return n;
}

NodeMenuSubject ofKind(NodeMenuKind kind)
{
    NodeMenuSubject n;
    n.kind = kind;
    return n;
}

const quint32 ActionsMenu = MenuBar | MenuActions;
const quint32 EditMenu = MenuBar | MenuEdit;

TEST(NodeContextMenu, EntriesPerKindAndMenu)
{
    NodeMenuSubject file = ofKind(NodeMenuKind::File);
    file.hasKernelEntry = true;
    NodeMenuSubject emptyFile = file;
    emptyFile.entryTotalSize = 0;
    file.entryTotalSize = 10;
    NodeMenuSubject share = ofKind(NodeMenuKind::NetSharedFolder);
    NodeMenuSubject folder = ofKind(NodeMenuKind::Folder);
    folder.pathExists = true;
    NodeMenuSubject virtualFolder = folder;
    virtualFolder.attributes = NodeAttrVirtual;

    struct Case {
        const char* name;
        NodeMenuSubject node;
        quint32 flags;
        QStringList expected;
    };
    const QList<Case> cases{
        {"computer popup", ofKind(NodeMenuKind::Computer), MenuPopup,
         {"cmdHddInfo", "cmdLogSave", "-", "cmdRefresh", "cmdRollback", "-", "cmdProperties"}},
        {"computer in the Actions menu starts without a separator", ofKind(NodeMenuKind::Computer), ActionsMenu,
         {"cmdRollback", "-", "cmdProperties"}},
        {"computer compact", ofKind(NodeMenuKind::Computer), MenuPopup | MenuCompact,
         {"cmdHddInfo", "cmdLogSave", "-", "cmdRefresh"}},
        {"disk popup", device(0), MenuPopup,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "-", "cmdPart_Create", "-", "cmdDI_Create", "-", "cmdDisk_Rollback",
          "-", "!cmdSmartInfo", "cmdProperties"}},
        {"disk with S.M.A.R.T. data, menu disabled", device(DeviceNodeState::SmartPresent), MenuPopup | MenuDisabled,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "-", "!cmdPart_Create", "-", "cmdDI_Create", "-", "cmdDisk_Rollback",
          "-", "!cmdSmartInfo", "!cmdProperties"}},
        {"uninitialised disk", device(DeviceNodeState::NotInitialized), ActionsMenu,
         {"cmdNode_Browse", "-", "cmdDisk_Init", "-", "cmdDI_Create", "-", "!cmdSmartInfo", "cmdProperties"}},
        {"disk image verifies, never creates", device(DeviceNodeState::DiskImage), MenuPopup,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "-", "cmdPart_Create", "-", "cmdDI_Verify", "-", "cmdDisk_Rollback",
          "-", "cmdRemove", "-", "!cmdSmartInfo", "cmdProperties"}},
        {"RAID assembly: Remove, creation disabled", device(DeviceNodeState::RaidAssembly), MenuPopup,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "-", "!cmdPart_Create", "-", "cmdDI_Create", "-", "cmdDisk_Rollback",
          "-", "cmdRemove", "-", "!cmdSmartInfo", "cmdProperties"}},
        {"disk split by a virtual manager opens nothing", device(DeviceNodeState::VirtualManager), MenuCompact,
         {"cmdNode_Browse"}},
        {"busy disk in the Actions menu", device(0, NodeAttrDisk | NodeAttrBusy), ActionsMenu,
         {"!cmdNode_Browse", "-", "cmdDI_Create", "-", "cmdNode_Stop", "-", "!cmdSmartInfo", "cmdProperties"}},
        {"Edit menu without hex opening is empty for a disk", device(0), EditMenu | MenuNoHexOpen, {}},
        {"Edit menu without hex opening is empty for a volume", volume(), EditMenu | MenuNoHexOpen, {}},
        {"unallocated space", partition(PartitionNodeKind::Unallocated), MenuPopup,
         {"cmdHex_NodeOpen", "-", "cmdPart_Create", "-", "cmdDI_Create", "-", "cmdProperties"}},
        {"extended partition has no partition operations", partition(PartitionNodeKind::Extended), MenuPopup,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "-", "cmdDI_Create", "-", "cmdProperties"}},
        {"partition with a volume", partition(PartitionNodeKind::HasVolume), MenuPopup,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "-", "cmdPart_Active", "!cmdPart_Rename", "cmdPart_Resize",
          "cmdPart_Format", "-", "cmdPart_Delete", "-", "cmdDI_Create", "cmdOpenInOSBrowser", "-",
          "cmdProperties"}},
        {"partition compact with placeholder: no placeholder", partition(PartitionNodeKind::HasVolume),
         MenuCompact | MenuInsetPlaceholder, {"cmdHex_NodeOpen", "cmdNode_Browse"}},
        {"partition in the Actions menu with placeholder", partition(0), ActionsMenu | MenuInsetPlaceholder,
         {"cmdNode_Browse", "-", "cmdDI_Create", "inset_place_holder", "-", "cmdProperties"}},
        {"volume popup", volume(), MenuPopup,
         {"cmdHex_NodeOpen", "cmdNode_Browse", "-", "cmdPart_Active", "!cmdPart_Rename", "cmdPart_Resize",
          "cmdPart_Format", "-", "cmdPart_Delete", "-", "cmdDI_Create", "cmdOpenInOSBrowser", "-",
          "cmdProperties"}},
        {"volume opened from a file browser", volume(FsUnknown), MenuPopup | MenuFromBrowser | MenuCompact,
         {"cmdHex_NodeOpen", "-", "cmdPart_Active", "!cmdPart_Rename", "cmdPart_Resize", "cmdPart_Format", "-",
          "cmdPart_Delete", "-", "cmdDI_Create", "!cmdOpenInOSBrowser"}},
        {"file", file, MenuPopup, {"cmdPreview", "cmdHex_NodeOpen", "cmdHex_FileRecord", "-", "cmdProperties"}},
        {"empty file cannot be opened", emptyFile, MenuPopup | MenuNoPreview,
         {"!cmdHex_NodeOpen", "cmdHex_FileRecord", "-", "cmdProperties"}},
        {"file in the Edit menu without hex opening", file, EditMenu | MenuNoHexOpen, {}},
        {"folder", folder, MenuPopup, {"cmdHex_FileRecord", "cmdOpenInOSBrowser", "-", "cmdProperties"}},
        {"virtual folder", virtualFolder, MenuCompact, {"cmdHex_FileRecord", "!cmdOpenInOSBrowser"}},
        {"network", ofKind(NodeMenuKind::Network), ActionsMenu, {"cmdUpdate", "-", "cmdProperties"}},
        {"server", ofKind(NodeMenuKind::NetServer), MenuPopup, {"cmdProperties"}},
        {"server compact is empty", ofKind(NodeMenuKind::NetServer), MenuCompact, {}},
        {"share", share, MenuPopup, {"cmdMapNetShare", "cmdOpenInOSBrowser", "-", "cmdProperties"}},
        {"mapped drive", ofKind(NodeMenuKind::NetDrive), MenuPopup | MenuDisabled,
         {"cmdMapDisconnect", "-", "!cmdProperties"}},
    };
    for (const Case& c : cases) {
        Fixture fx;
        EXPECT_EQ(build(fx, c.node, c.flags), c.expected) << c.name;
    }
}

TEST(NodeContextMenu, StopReadsCancelForQueuedAndFollowsTheNode)
{
    Fixture fx;
    build(fx, partition(0, NodeAttrPartition | NodeAttrQueued), MenuPopup);
    EXPECT_EQ(fx.action("cmdNode_Stop")->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(fx.action("cmdNode_Stop")->isEnabled());
    const QStringList busy = build(fx, partition(0, NodeAttrPartition | NodeAttrBusy), MenuPopup);
    EXPECT_TRUE(busy.contains(QStringLiteral("cmdNode_Stop")));
    EXPECT_EQ(fx.action("cmdNode_Stop")->text(), QStringLiteral("Stop"));

    // An idle node leaves the shared Stop disabled though it has no entry.
    const QStringList idle = build(fx, device(0), ActionsMenu);
    EXPECT_FALSE(idle.contains(QStringLiteral("cmdNode_Stop")));
    EXPECT_FALSE(fx.action("cmdNode_Stop")->isEnabled());
}

TEST(NodeContextMenu, MissingCommanderLeavesOnlyItsOwnEntries)
{
    Fixture fx(GeneralIds);
    EXPECT_EQ(build(fx, device(DeviceNodeState::DiskImage), MenuPopup),
              (QStringList{"cmdNode_Browse", "-", "cmdDI_Verify", "-", "cmdRemove", "-", "!cmdSmartInfo",
                           "cmdProperties"}));
    NodeMenuSubject file = ofKind(NodeMenuKind::File);
    EXPECT_EQ(build(fx, file, MenuCompact), QStringList{"cmdPreview"});
}

TEST(NodeContextMenu, FileTableCopiesSwitchTheVolume)
{
    Fixture fx(GeneralIds + HexIds, HexEverything);
    NodeMenuSubject fat = volume();
    fat.tableCopies = 2;
    fat.tableInUse = 1;
    std::unique_ptr<QMenu> menu(NodeContextMenu::create(fat, MenuPopup, fx.environment));
    QMenu* tables = nullptr;
    for (QAction* a : menu->actions()) {
        if (a->menu())
            tables = a->menu();
    }
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->title(), QStringLiteral("Active Table"));
    ASSERT_EQ(tables->actions().size(), 2);
    EXPECT_EQ(tables->actions()[0]->text(), QStringLiteral("FAT 1"));
    EXPECT_FALSE(tables->actions()[0]->isChecked());
    EXPECT_EQ(tables->actions()[1]->text(), QStringLiteral("FAT 2"));
    EXPECT_TRUE(tables->actions()[1]->isChecked());

    tables->actions()[0]->trigger();
    ASSERT_EQ(fx.commander.triggered.size(), 1);
    EXPECT_EQ(fx.commander.triggered[0].first, QStringLiteral("cmdPart_FT"));
    EXPECT_EQ(fx.commander.triggered[0].second, QVariant(0));

    NodeMenuSubject ntfs = volume(FsNtfs);
    ntfs.tableCopies = 2;
    EXPECT_TRUE(build(fx, ntfs, MenuPopup).contains(QStringLiteral("[Active Table: cmdPart_FT cmdPart_FT]")));
    std::unique_ptr<QMenu> ntfsMenu(NodeContextMenu::create(ntfs, MenuPopup, fx.environment));
    for (QAction* a : ntfsMenu->actions()) {
        if (a->menu()) {
            EXPECT_EQ(a->menu()->actions()[1]->text(), QStringLiteral("$MFT Mirror"));
        }
    }

    // HFS+ and Ext2 never offer copies; a copy count equal to the index shows none.
    for (int fs : {int(FsHfsPlus), int(FsExt2)}) {
        NodeMenuSubject other = volume(fs);
        other.tableCopies = 2;
        EXPECT_FALSE(build(fx, other, MenuPopup).join(' ').contains(QStringLiteral("Active Table")));
    }
    fat.tableInUse = 2;
    EXPECT_FALSE(build(fx, fat, MenuPopup).join(' ').contains(QStringLiteral("Active Table")));
}

TEST(NodeContextMenu, SelectionMenus)
{
    Fixture fx;
    fx.environment.executing = true;
    NodeMenuSubject busyDisk = device(0, NodeAttrDisk | NodeAttrBusy);
    NodeMenuSubject folder = ofKind(NodeMenuKind::Folder);
    std::unique_ptr<QMenu> two(
        NodeContextMenu::createForSelection({device(0), busyDisk}, ActionsMenu, fx.environment));
    EXPECT_EQ(entries(two.get()), (QStringList{"cmdHex_NodeOpen", "-", "cmdNode_Stop", "-", "cmdRefresh",
                                               "cmdNode_StopAll", "-", "cmdProperties"}));
    std::unique_ptr<QMenu> popup(
        NodeContextMenu::createForSelection({device(0), device(0)}, MenuPopup | MenuCompact, fx.environment));
    EXPECT_EQ(entries(popup.get()), QStringList{"cmdHex_NodeOpen"});

    for (quint32 flags : {quint32(MenuNoBrowse), quint32(MenuNoHexOpen), quint32(MenuFromBrowser)}) {
        std::unique_ptr<QMenu> none(
            NodeContextMenu::createForSelection({device(0), device(0)}, MenuPopup | flags, fx.environment));
        EXPECT_TRUE(none->actions().isEmpty()) << flags;
    }
    std::unique_ptr<QMenu> folders(NodeContextMenu::createForSelection({folder, folder}, MenuPopup, fx.environment));
    EXPECT_TRUE(folders->actions().isEmpty());
    std::unique_ptr<QMenu> empty(NodeContextMenu::createForSelection({}, MenuPopup, fx.environment));
    EXPECT_TRUE(empty->actions().isEmpty());

    std::unique_ptr<QMenu> one(NodeContextMenu::createForSelection({folder}, MenuPopup, fx.environment));
    EXPECT_EQ(entries(one.get()), build(fx, folder, MenuPopup));
}

TEST(NodeContextMenu, DefaultActionOfTheNode)
{
    Fixture fx;
    NodeMenuSubject file = ofKind(NodeMenuKind::File);
    file.defaultAction = fx.action("cmdHex_NodeOpen");
    std::unique_ptr<QMenu> menu(NodeContextMenu::create(file, MenuPopup, fx.environment));
    EXPECT_EQ(menu->defaultAction(), fx.action("cmdHex_NodeOpen"));
}

// Every kind, state and menu: no separator first, last or twice in a row, and
// in viewer mode no entry that changes a disk.
TEST(NodeContextMenu, SeparatorsAndViewerModeHoldForEveryMenu)
{
    QList<NodeMenuSubject> nodes;
    for (NodeMenuKind kind : {NodeMenuKind::Computer, NodeMenuKind::Folder, NodeMenuKind::File, NodeMenuKind::Network,
                              NodeMenuKind::NetServer, NodeMenuKind::NetSharedFolder, NodeMenuKind::NetDrive})
        nodes << ofKind(kind);
    for (quint32 state : {0u, DeviceNodeState::NotInitialized, DeviceNodeState::DiskImage | DeviceNodeState::Virtual,
                          DeviceNodeState::RaidAssembly, DeviceNodeState::VirtualManager}) {
        for (int style : {int(PartitioningVolume), int(PartitioningMbr), int(PartitioningGpt)}) {
            NodeMenuSubject d = device(state, NodeAttrDisk | NodeAttrQueued);
            d.partitioning = style;
            nodes << d;
        }
    }
    for (quint32 kind : {0u, PartitionNodeKind::Unallocated, PartitionNodeKind::Extended,
                         PartitionNodeKind::HasVolume | PartitionNodeKind::VolumeGuidPath}) {
        for (quint32 attributes : {0u, NodeAttrReady | NodeAttrBusy}) {
            NodeMenuSubject p = partition(kind, attributes);
            p.partitioning = PartitioningVolume;
            p.tableCopies = 2;
            nodes << p;
        }
    }
    NodeMenuSubject v = volume();
    v.tableCopies = 2;
    nodes << v << volume(FsUnknown);

    const QList<quint32> menus{MenuPopup, MenuCompact, ActionsMenu, EditMenu, MenuBar | MenuViewContext};
    const QList<quint32> extras{0, MenuDisabled, MenuInsetPlaceholder, MenuNoHexOpen, MenuNoBrowse | MenuFromBrowser,
                                MenuCompact | MenuNoPreview};
    for (quint64 hex : {HexEdit, HexViewer, HexEverything}) {
        for (quint64 fw : {quint64(0), AllFrameworkFeatures}) {
            Fixture fx(GeneralIds + HexIds, hex);
            fx.environment.frameworkFeatures = fw;
            for (const NodeMenuSubject& node : nodes) {
                for (quint32 menu : menus) {
                    for (quint32 extra : extras) {
                        const QStringList got = build(fx, node, menu | extra);
                        const QString where = QStringLiteral("kind %1 flags %2 hex %3: %4")
                                                  .arg(int(node.kind))
                                                  .arg(menu | extra, 0, 16)
                                                  .arg(hex, 0, 16)
                                                  .arg(got.join(' '));
                        if (!got.isEmpty()) {
                            EXPECT_NE(got.first(), QStringLiteral("-")) << where.toStdString();
                            EXPECT_NE(got.last(), QStringLiteral("-")) << where.toStdString();
                        }
                        EXPECT_FALSE(got.join(' ').contains(QStringLiteral("- -"))) << where.toStdString();
                        if (hex != HexViewer)
                            continue;
                        for (const QString& id : NodeContextMenu::diskManagementIds())
                            EXPECT_FALSE(got.join(' ').contains(id)) << where.toStdString();
                    }
                }
            }
        }
    }
}

// A command left out of this version is never enabled by a menu, the
// commander of an id may refuse the node, and a volume the system has not
// mounted does not open in the system's file manager.
TEST(NodeContextMenu, UnavailableRefusedAndUnmountedEntriesStayDisabled)
{
    Fixture fx;
    fx.environment.unavailable = [](const QString& id) { return id == QLatin1String("cmdPart_Format"); };
    fx.environment.allows = [](const QString& id, NodeCore*) { return id != QLatin1String("cmdHex_FileRecord"); };
    NodeMenuSubject v = volume();
    v.node = reinterpret_cast<NodeCore*>(&fx);
    NodeMenuSubject unmounted = v;
    unmounted.systemReachable = false;
    NodeMenuSubject file = ofKind(NodeMenuKind::File);
    file.node = v.node;
    NodeMenuSubject noNode = file;
    noNode.node = nullptr;
    const struct {
        const char* name;
        NodeMenuSubject node;
        const char* entry;
    } cases[] = {
        {"unavailable", v, "!cmdPart_Format"},
        {"mounted", v, "cmdOpenInOSBrowser"},
        {"not mounted", unmounted, "!cmdOpenInOSBrowser"},
        {"refused by its commander", file, "!cmdHex_FileRecord"},
        {"no node to ask about", noNode, "cmdHex_FileRecord"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(build(fx, c.node, MenuPopup).contains(QLatin1String(c.entry))) << c.name;
}

// A shared action keeps the state the last menu gave it; the handler's own
// check does not trust it.
TEST(NodeContextMenu, HandlersRecheckWhateverTheActionSays)
{
    Fixture edit;
    NodeMenuSubject v = volume();
    build(edit, v, MenuPopup);
    ASSERT_TRUE(edit.action("cmdPart_Format")->isEnabled());
    EXPECT_TRUE(NodeContextMenu::mayRun(QStringLiteral("cmdPart_Format"), v, edit.environment));

    NodeMenuEnvironment viewer = edit.environment;
    viewer.hexFeatures = HexViewer;
    for (const QString& id : NodeContextMenu::diskManagementIds()) {
        for (const NodeMenuSubject& node : {v, device(DeviceNodeState::NotInitialized), partition(PartitionNodeKind::Unallocated),
                                            partition(PartitionNodeKind::HasVolume), ofKind(NodeMenuKind::Computer)})
            EXPECT_FALSE(NodeContextMenu::mayRun(id, node, viewer)) << id.toStdString();
    }

    // The state of the node decides too.
    NodeMenuSubject dynamic = partition(PartitionNodeKind::HasVolume);
    dynamic.storageState = DeviceNodeState::Dynamic;
    EXPECT_FALSE(NodeContextMenu::mayRun(QStringLiteral("cmdPart_Format"), dynamic, edit.environment));
    NodeMenuSubject readOnly = device(0, NodeAttrDisk | NodeAttrReady | NodeAttrReadOnly);
    EXPECT_FALSE(NodeContextMenu::mayRun(QStringLiteral("cmdPart_Create"), readOnly, edit.environment));
    NodeMenuSubject raidVolume = volume();
    raidVolume.inRaidAssembly = true;
    EXPECT_FALSE(NodeContextMenu::mayRun(QStringLiteral("cmdPart_Delete"), raidVolume, edit.environment));
    EXPECT_FALSE(NodeContextMenu::mayRun(QStringLiteral("cmdPart_Delete"), partition(PartitionNodeKind::Extended),
                                         edit.environment));
    EXPECT_FALSE(NodeContextMenu::mayRun(QStringLiteral("cmdNoSuchCommand"), v, edit.environment));
}

}
