/*
 * Keeps two pages in one stack, a device list and a file navigator, and lets one at a time speak:
 * showMode blocks the signals of the page behind and has the page in front announce its selection.
 * The page that spoke last is held in m_lastSource; selectedNodes() answers from it, and the
 * Actions and Edit menus are filled from that answer. The actions for both modes are made together
 * on the first request for the control tool bar, and updateModeActions shows those that fit.
 * Loading gives both pages their settings first and picks the mode last. The free functions on
 * menus, default actions and selection sources serve the browser view as well.
 */
#include "DiskExplorerView.h"

#include "commands/Commander.h"
#include "devicelist/DeviceListViewCtrl.h"
#include "ExplorerNodeTreeCtrl.h"
#include "FileNavigatorCtrl.h"
#include "Application.h"
#include "ApplicationLog.h"
#include "ComponentInfo.h"
#include "FileIcon.h"
#include "INodeTree.h"
#include "NodeContextMenu.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "ToolBarCtrl.h"

#include <QAction>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>

#include <mutex>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope; inside a namespace it would not link.
static void initExplorerResources()
{
    Q_INIT_RESOURCE(explorer);
}

namespace {

const QString ViewName = QStringLiteral("explorer");
// Written by saveXml and read by loadXml; under another name, modes already stored would no longer
// be found.
const QString ModeAttribute = QStringLiteral("mode");

// Features of the frame that put commands on the default tool bar.
constexpr quint64 FeatureMount = 0x2000;
constexpr quint64 FeatureNetwork = 0x20;

// Menus of the Actions and Edit menus and of the context tool bar.
constexpr quint32 ActionsMenuFlags = 0x10100204;
constexpr quint32 EditMenuFlags = 0x200204;
constexpr quint32 ToolBarFlags = 0x202;

// What the navigator shows of the whole tree: My Computer's disks flattened
// into volumes, folders and files, system disks left out.
constexpr BrowserFilter NavigatorFilter{0xE0, 0xFFFDFFFF, 0, 0, 0xFFFFFFFF};

// Null without an application object; callers leave out the entry when they get no action.
QAction* command(const char* id, QWidget* parent = nullptr)
{
    Framework::Application* app = Framework::Application::instance();
    return app ? app->action(QLatin1String(id), parent) : nullptr;
}

// For use between groups that may come out empty: after "A, separator" a second call adds nothing.
void addSeparatorIfNeeded(QMenu* menu)
{
    if (!menu->isEmpty() && !menu->actions().constLast()->isSeparator())
        menu->addSeparator();
}

// The disks the tree has now; later ones come with its signals.
void addPresentDisks(DeviceListViewCtrl* list, NodeCore* node, int depth)
{
    // The walk starts at the root with depth 0 and still looks at the children of nodes at depth
    // 2, so disks are found up to three levels below the root. For root, computer, disk, the
    // computer is entered at depth 1 and its child is added.
    if (!node || depth > 2)
        return;
    for (NodeCore* child : node->items().nodes) {
        // A disk is handed to the list and not entered, so what lies below it costs no time here.
        if (auto* disk = dynamic_cast<NodeDevice*>(child))
            list->onDeviceAdded(disk);
        else
            addPresentDisks(list, child, depth + 1);
    }
}

}

// Moves the entries of a temporary menu, made for the nodes, into a menu that lives on. The target
// is not cleared here; that is up to the caller, and entries already in it stay in front.
void addNodeMenuActions(QMenu* menu, const NodeCoreList& nodes, quint32 flags, const QList<QAction*>& extras)
{
    if (!menu)
        return;
    // Sub-menus taken over by an earlier filling of the same menu.
    const QLatin1String taken("nodeMenuTaken");
    // Clearing a menu takes out a sub-menu's action but leaves the sub-menu a child of the menu,
    // so each refill would leave another set behind. Those marked earlier whose action is gone are
    // deleted; in a menu that was not cleared the action is still there and the sub-menu stays.
    for (QMenu* old : menu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (old->property(taken.data()).toBool() && !menu->actions().contains(old->menuAction()))
            old->deleteLater();
    }
    // The menu belongs to this function from here on and is deleted at the end.
    QMenu* source = nodes.contextMenu(flags);
    if (!source)
        return;
    // Commands left out of this version say so in their tips.
    menu->setToolTipsVisible(true);
    for (QAction* action : source->actions()) {
        // setParent without flags would reset the window flags; passing the old ones on keeps the
        // sub-menu a popup.
        if (QMenu* sub = action->menu()) {
            // A sub-menu of the temporary menu (the file-table copies) would
            // go with it: the target menu keeps it.
            sub->setParent(menu, sub->windowFlags());
            // The mark tells sub-menus taken over here from those the target menu had of its own,
            // which the clean-up above must not touch.
            sub->setProperty(taken.data(), true);
            menu->addMenu(sub);
        } else if (action->isSeparator()) {
            // Separators are made anew rather than moved, so that a group left empty, such as a
            // placeholder without extras, does not leave two in a row.
            addSeparatorIfNeeded(menu);
        } else if (action->objectName() == QLatin1String(Framework::NodeContextMenu::placeholderName)) {
            // The placeholder only marks where the caller's extras belong and is never added
            // itself. If the temporary menu has none, the extras do not appear.
            if (!extras.isEmpty()) {
                addSeparatorIfNeeded(menu);
                menu->addActions(extras);
            }
        } else {
            menu->addAction(action);
        }
    }
    // Entries the temporary menu owns go with it; the commands stay.
    delete source;
}

// Nodes that share a default action trigger it once: three selected files with the same action
// lead to one call, not three. Null nodes and nodes without a default action are skipped.
void triggerDefaultActions(const NodeCoreList& nodes)
{
    QList<QAction*> triggered;
    for (NodeCore* node : nodes) {
        QAction* action = node ? node->defaultAction() : nullptr;
        if (!action || triggered.contains(action))
            continue;
        triggered << action;
        // Set before the trigger, because trigger() runs directly connected slots at once and they
        // must already see the data.
        action->setData(true);
        action->trigger();
    }
}

// The given pointers are only compared, never followed. Views call this from their destructors, so
// that no commander keeps a pointer to a widget about to be deleted.
void forgetSelectionSources(const QList<const INodeSource*>& sources)
{
    Framework::Application* app = Framework::Application::instance();
    if (!app)
        return;
    for (IFeatureCommander* commander : app->commanders().commanders()) {
        if (commander->selectionSource && sources.contains(commander->selectionSource))
            commander->selectionSource = nullptr;
    }
}

DiskExplorerView::DiskExplorerView(QWidget* parent) : GenericView(ViewName, parent, 4)
{
    // One registration serves all views of the process, and it comes before the first resource
    // path below is used.
    static std::once_flag once;
    std::call_once(once, initExplorerResources);
    setWindowIcon(fileIcon(QStringLiteral(":/explorer/local")));
    setWindowTitle(tr("Disk Explorer"));
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    m_pages = new QStackedWidget(this);
    m_deviceList = new DeviceListViewCtrl(ListStyle, m_pages);
    m_deviceList->setSelectionKinds(0x0F);
    m_deviceList->showPrompt(QUrl(QStringLiteral("qrc:/docs/prompt/devices")));
    if (QAction* selectAll = command("cmdNode_SelectAll", m_deviceList))
        m_deviceList->addAction(selectAll);
    Framework::Application* app = Framework::Application::instance();
    if (app) {
        connect(m_deviceList, &DeviceListViewCtrl::selectionChanged, &app->commanders(),
                &FeatureCommanderList::onSelectionChanged);
        connect(this, &DiskExplorerView::selectionSource, app, &Framework::Application::onSelectionSourceChanges);
        // The commanders come as plain interfaces; the cast picks out those with the signals
        // needed here.
        for (IFeatureCommander* commander : app->commanders().commanders()) {
            if (auto* core = dynamic_cast<Core::Commander*>(commander)) {
                // Blocking signals in showMode stops only what the list sends. This slot and the
                // next still run while the list is the page behind.
                connect(core, &Core::Commander::selectAll, m_deviceList, &DeviceListViewCtrl::onSelectAll);
                connect(core, &Core::Commander::nodeChanged, m_deviceList, &DeviceListViewCtrl::onNodeChanged);
            }
        }
    }
    connect(m_deviceList, &DeviceListViewCtrl::selectionChanged, this, &DiskExplorerView::onSelectionChanged);
    connect(m_deviceList, &DeviceListViewCtrl::selectionActivated, this, &DiskExplorerView::onSelectionActivated);
    connect(m_deviceList, &DeviceListViewCtrl::linkActivated, this, &DiskExplorerView::onLinkActivated);
    m_pages->addWidget(m_deviceList);

    // Made under the view, which keeps its settings; then moved into the stack.
    m_navigator = new FileNavigatorCtrl(NavigatorAttributes, this);
    m_navigator->setMenuFlags(NavigatorMenuFlags);
    if (app)
        connect(m_navigator, &FileNavigatorCtrl::selectionChanged, &app->commanders(),
                &FeatureCommanderList::onSelectionChanged);
    connect(m_navigator, &FileNavigatorCtrl::selectionChanged, this, &DiskExplorerView::onSelectionChanged);
    connect(m_navigator, &FileNavigatorCtrl::selectionActivated, this, &DiskExplorerView::onSelectionActivated);
    // The stack becomes the navigator's parent here.
    m_pages->addWidget(m_navigator);
    const quint16 modelAttributes = 0;
    m_navigator->setRootNode(NodeRoot::existingInstance(), &modelAttributes, &NavigatorFilter);

    if (Framework::INodeTree* tree = Framework::nodeTree())
        connect(tree, &Framework::INodeTree::refreshCompleted, this, &DiskExplorerView::onRefreshCompleted);
    addPresentDisks(m_deviceList, NodeRoot::existingInstance(), 0);

    // The navigator and the device list must both exist by now, since filling the control tool bar
    // reads their flags and the navigator's filter actions.
    addToolBar(Qt::TopToolBarArea, defaultToolBar());
    addToolBar(Qt::TopToolBarArea, contextToolBar());
    addToolBarBreak(Qt::TopToolBarArea);
    addToolBar(Qt::TopToolBarArea, controlToolBar());
    setCentralWidget(m_pages);
    // Nothing is saved before the stored settings are read.
    showMode(DeviceList);
    // Comes last because reading the settings touches both pages and the tool bar actions, and
    // ends in setViewMode, which saves. By then both pages hold the stored values, so defaults do
    // not overwrite them.
    load();
}

DiskExplorerView::~DiskExplorerView()
{
    // The pages go with the view: nothing they send on their way out may
    // reach it. Blocked, not disconnected: Qt's own listeners still hear of
    // their end (the style sheet's cache keeps each polished widget until
    // then, and repolishes every one it keeps when the sheet is set again).
    m_deviceList->blockSignals(true);
    m_navigator->blockSignals(true);
    // No commander may ask a page that is gone for its selection.
    forgetSelectionSources({this, m_deviceList, m_navigator, m_navigator->navigationTree(), m_navigator->fileList()});
}

// The mode is read from the stack and kept nowhere else, so it cannot differ from the page shown.
DiskExplorerView::ViewMode DiskExplorerView::viewMode() const
{
    return m_pages->currentWidget() == m_deviceList ? DeviceList : FileNavigator;
}

QString DiskExplorerView::helpTopic() const
{
    return ViewName;
}

QString DiskExplorerView::helpAnchor() const
{
    return ViewName;
}

bool DiskExplorerView::usesSideView(const QString& sideView) const
{
    // The answer for this side view changes with the mode; setViewMode emits viewUpdated after
    // each switch, so listeners can ask again.
    if (sideView == QLatin1String("file-preview"))
        return viewMode() == FileNavigator;
    return sideView == QLatin1String("smart") || sideView == QLatin1String("properties")
           || sideView == QLatin1String("view-console");
}

INodeSource* DiskExplorerView::pageInFront() const
{
    if (m_pages->currentWidget() == m_deviceList)
        return m_deviceList;
    return m_navigator;
}

// The navigator's tree and list may each appear as a source. Both count as the navigator, so
// moving between them is no change of page. Any other source is returned as it is.
INodeSource* DiskExplorerView::pageOf(INodeSource* source) const
{
    if (source == m_navigator)
        return m_navigator;
    // The casts bring the pointers to the common base before comparing; with several base classes
    // the address of the INodeSource part can differ from that of the widget.
    if (source == static_cast<INodeSource*>(m_navigator->navigationTree())
        || source == static_cast<INodeSource*>(m_navigator->fileList()))
        return m_navigator;
    return source;
}

NodeCoreList DiskExplorerView::selectedNodes() const
{
    // Empty until a page has reported a selection.
    return m_lastSource ? m_lastSource->selectedNodes() : NodeCoreList();
}

// ---- Tool bars and modes

Framework::ToolBarCtrl* DiskExplorerView::controlToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::controlToolBar();
    // Filled on the first call only. Code that uses the mode, customize or pane actions calls this
    // first, because those pointers are not set earlier.
    if (bar->actions().isEmpty())
        fillControlToolBar();
    return bar;
}

void DiskExplorerView::fillControlToolBar()
{
    // The base class's method is called on purpose: this class's own would find the bar empty and
    // call back here without end.
    Framework::ToolBarCtrl* bar = GenericView::controlToolBar();
    const auto addButton = [bar](QAction* action, QMenu* menu) {
        action->setMenu(menu);
        bar->addAction(action);
        // The button exists only once the action is on the bar, hence the order of these steps.
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action)))
            button->setPopupMode(QToolButton::InstantPopup);
    };

    m_viewMenu = new QMenu(tr("View "), this);
    m_myComputer = m_viewMenu->addAction(tr("My Computer"));
    m_myComputer->setCheckable(true);
    m_myComputer->setToolTip(
        tr("View all locally attached data storage disks, storage USB's, mounted disk images and Local Network"));
    // The two modes are checkable actions without an action group, so clicking the checked one
    // would uncheck it. setViewMode ends in updateModeActions, which sets both marks from the real
    // mode again.
    connect(m_myComputer, &QAction::triggered, this, [this] { setViewMode(FileNavigator); });
    m_localDevices = m_viewMenu->addAction(tr("Local Devices"));
    m_localDevices->setCheckable(true);
    m_localDevices->setToolTip(tr("View local devices (disks) and mounted Disk Images"));
    connect(m_localDevices, &QAction::triggered, this, [this] { setViewMode(DeviceList); });
    m_viewMenu->setToolTipsVisible(true);
    auto* viewButton = new QAction(fileIcon(QStringLiteral(":/tools/tree")), tr("View "), this);
    viewButton->setIconText(tr("View "));
    addButton(viewButton, m_viewMenu);

    m_customizeMenu = new QMenu(tr("Customize "), this);
    // One row per choice; a null text stands for a separator. QT_TR_NOOP only marks the text for
    // translation, and tr() below looks it up. A further flag of the device list needs just
    // another row.
    const struct {
        const char* text;
        quint32 bit;
    } choices[] = {
        {QT_TR_NOOP("Show System Devices"), +DeviceViewAttr::ShowSystem},
        {QT_TR_NOOP("Show Not Ready Devices"), +DeviceViewAttr::ShowNotReady},
        {QT_TR_NOOP("Show Removable Devices"), +DeviceViewAttr::ShowRemovable},
        {QT_TR_NOOP("Show Virtual Devices"), +DeviceViewAttr::ShowVirtual},
        {nullptr, 0},
        {QT_TR_NOOP("Compact View"), +DeviceViewAttr::Compact},
        {QT_TR_NOOP("Show partitions"), +DeviceViewAttr::PartitionBlocks},
    };
    for (const auto& choice : choices) {
        if (!choice.text) {
            m_customizeMenu->addSeparator();
            continue;
        }
        QAction* action = m_customizeMenu->addAction(tr(choice.text));
        action->setCheckable(true);
        action->setShortcut(QKeySequence());
        action->setChecked(m_deviceList->testAll(choice.bit));
        // onViewCustomize finds the flag for a clicked action here, and loadXml walks the same
        // table to renew the check marks.
        m_customize.insert(action, choice.bit);
        connect(action, &QAction::triggered, this, &DiskExplorerView::onViewCustomize);
    }
    m_customizeButton = new QAction(fileIcon(QStringLiteral(":/tools/settings")), m_customizeMenu->title(), this);
    m_customizeButton->setIconText(m_customizeMenu->title());
    addButton(m_customizeButton, m_customizeMenu);

    m_navigatorMenu = new QMenu(tr("Customize "), this);
    fillNavigatorMenu();
    // Both customize buttons are on the bar from the start; updateModeActions hides the one whose
    // page is behind.
    m_navigatorButton = new QAction(fileIcon(QStringLiteral(":/tools/settings")), m_navigatorMenu->title(), this);
    m_navigatorButton->setIconText(m_navigatorMenu->title());
    addButton(m_navigatorButton, m_navigatorMenu);
}

void DiskExplorerView::fillNavigatorMenu()
{
    // Null names a separator.
    const char* keys[] = {"bmfMyComp",  "bmfSysDvc", nullptr,      "bmfDevices", "bmfRemovable", "bmfNotReady",
                          "bmfVirtDvc", nullptr,     "bmfPartitions", "bmfUnalloc", nullptr,       "bmfNetwork",
                          nullptr};
    for (const char* key : keys) {
        // A key without an action is skipped, so a whole group can be missing; the conditional
        // separator then keeps two from meeting. The null at the end of the table parts the pane
        // choice from the filters.
        if (!key)
            addSeparatorIfNeeded(m_navigatorMenu);
        else if (QAction* action = m_navigator->filterAction(QLatin1String(key)))
            m_navigatorMenu->addAction(action);
    }
    m_navigatorPane = m_navigatorMenu->addAction(tr("Navigator Pane"));
    m_navigatorPane->setCheckable(true);
    m_navigatorPane->setShortcut(QKeySequence());
    m_navigatorPane->setToolTip(tr("Show or hide Navigator pane"));
    m_navigatorPane->setChecked(m_navigator->testAny(+FileNavigatorAttr::NavigationPane));
    m_navigatorMenu->setToolTipsVisible(true);
    // Shares its slot with the device list's choices, which tells this action apart by its
    // pointer.
    connect(m_navigatorPane, &QAction::triggered, this, &DiskExplorerView::onViewCustomize);
}

void DiskExplorerView::setNavigatorPane(bool shown)
{
    m_navigator->setFlag(+FileNavigatorAttr::NavigationPane, shown);
}

// For a switch that should last: it saves and tells listeners. showMode alone does neither, which
// the constructor relies on.
void DiskExplorerView::setViewMode(const ViewMode& mode)
{
    showMode(mode);
    save();
    emit viewUpdated();
}

// The page behind has its signals blocked: its selection reaches neither
// the view nor the commanders.
void DiskExplorerView::showMode(ViewMode mode)
{
    // The order counts: the old page is silenced before the switch, and the new one is unblocked
    // before it announces its selection, or the announcement would be lost. The other branch
    // mirrors this.
    if (mode == FileNavigator) {
        m_deviceList->blockSignals(true);
        m_pages->setCurrentWidget(m_navigator);
        m_navigator->blockSignals(false);
        m_navigator->announceSelection();
    } else if (mode == DeviceList) {
        m_navigator->blockSignals(true);
        m_pages->setCurrentWidget(m_deviceList);
        m_deviceList->blockSignals(false);
        m_deviceList->announceSelection();
    }
    // Both updates go by the page now in front, so they must follow the switch above.
    updateModeActions();
    updateDefaultToolBar(viewMode());
}

void DiskExplorerView::updateModeActions()
{
    // Creates the actions if this is the first use; the pointers below would be null otherwise.
    controlToolBar();
    const bool devices = viewMode() == DeviceList;
    m_localDevices->setChecked(devices);
    m_myComputer->setChecked(!devices);
    m_customizeButton->setVisible(devices);
    m_navigatorButton->setVisible(!devices);
}

void DiskExplorerView::updateDefaultToolBar(ViewMode mode)
{
    Framework::ToolBarCtrl* bar = defaultToolBar();
    // The bar is built again for each mode because one command depends on it. With features 0x2020
    // the device list gets refresh and mount, and the navigator gets the share command too; with
    // 0x2000 both get refresh and mount only.
    bar->clear();
    if (QAction* refresh = command("cmdRefresh"))
        bar->addAction(refresh);
    bar->addSeparator();
    const quint64 features = Framework::ComponentInfo::instance().features();
    if (features & FeatureMount) {
        if (QAction* mount = command("cmdDI_Mount"))
            bar->addAction(mount);
    }
    if ((features & FeatureNetwork) && mode == FileNavigator) {
        if (QAction* share = command("cmdMapNetShare"))
            bar->addAction(share);
    }
}

void DiskExplorerView::onViewCustomize()
{
    // sender() is set only while a signal is being delivered, so a direct call of this slot does
    // nothing.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    if (action == m_navigatorPane)
        setNavigatorPane(action->isChecked());
    else if (m_customize.contains(action))
        m_deviceList->setFlag(m_customize.value(action), action->isChecked());
    else
        return;
    // Reached only when a known action has changed something. Since triggered is not emitted by
    // setChecked, loading the settings does not lead here.
    save();
    updateModeActions();
}

// ---- Selection

void DiskExplorerView::onViewActivated()
{
    GenericView::onViewActivated();
    if (INodeSource* page = pageInFront())
        page->announceSelection();
}

void DiskExplorerView::onSelectionChanged(INodeSource* source, NodeCoreList nodes)
{
    INodeSource* page = pageOf(source);
    // Holds when the selection comes from another page than last time. m_lastSource is set before
    // the announcement, so whoever asks the view for its nodes in response gets those of the new
    // page, and a nested call finds the page unchanged and does not announce again.
    if (page != m_lastSource) {
        m_lastSource = page;
        announceSelection();
    }
    contextToolBar()->setNodeActions(nodes, ToolBarFlags);
    // Passes on the original source, which may be the navigator's tree or list, and not the page
    // it was mapped to.
    emit selectionChanged(source, nodes);
}

void DiskExplorerView::onSelectionActivated(INodeSource* source, NodeCoreList nodes)
{
    triggerDefaultActions(nodes);
    emit selectionActivated(source, nodes);
}

void DiskExplorerView::onLinkActivated(QString link)
{
    if (Framework::Application* app = Framework::Application::instance())
        app->trigger(link);
}

void DiskExplorerView::onRefreshCompleted()
{
    notifySelectionChanged();
}

// ---- Menus

void DiskExplorerView::fillActionsMenu(QMenu* menu)
{
    if (!menu)
        return;
    // Clearing first also lets addNodeMenuActions recognise and delete the sub-menus of the
    // previous filling.
    menu->clear();
    QList<QAction*> extras;
    if (QAction* refresh = command("cmdRefresh"))
        extras << refresh;
    addNodeMenuActions(menu, selectedNodes(), ActionsMenuFlags, extras);
}

void DiskExplorerView::fillEditMenu(QMenu* menu)
{
    if (!menu)
        return;
    menu->clear();
    // No extras, so the placeholder leaves no trace in this menu.
    addNodeMenuActions(menu, selectedNodes(), EditMenuFlags, {});
}

// Offers the view's own modes and choices, not the commands of the selected nodes.
void DiskExplorerView::fillContextMenu(QMenu* menu)
{
    if (!menu)
        return;
    controlToolBar();
    menu->addAction(m_myComputer);
    menu->addAction(m_localDevices);
    addSeparatorIfNeeded(menu);
    // addMenu does not take ownership: the customize menu stays with the view and on its tool bar
    // button, and clearing or deleting the target menu leaves it intact.
    menu->addMenu(viewMode() == DeviceList ? m_customizeMenu : m_navigatorMenu);
}

void DiskExplorerView::fillViewMenu(QMenu* menu)
{
    if (!menu)
        return;
    controlToolBar();
    // The pane belongs to the navigator, so the choice is left out while the device list is in
    // front.
    if (viewMode() == FileNavigator)
        menu->addAction(m_navigatorPane);
    GenericView::fillViewMenu(menu);
}

// ---- Settings

void DiskExplorerView::saveXml(SettingsXmlElement element, bool saveDocument)
{
    GenericView::saveXml(element, false);
    const SettingsXmlElement own = element.child(objectName());
    // The enumerator's number is stored, so renumbering ViewMode would change the meaning of
    // settings already saved.
    own.writeAttribute(ModeAttribute, int(viewMode()));
    // Both pages save into the element that also holds the mode, so the names they use in it must
    // not clash. With false neither writes the document, which happens at most once, below.
    m_deviceList->saveXml(own, false);
    m_navigator->saveXml(own, false);
    if (saveDocument)
        element.save();
}

void DiskExplorerView::loadXml(SettingsXmlElement element)
{
    GenericView::loadXml(element);
    const SettingsXmlElement own = element.hasChild(objectName()) ? element.child(objectName()) : SettingsXmlElement();
    m_deviceList->loadXml(own);
    controlToolBar();
    // The list has just taken its flags from the settings; the actions were checked from the
    // earlier ones and are brought in line.
    for (auto it = m_customize.constBegin(); it != m_customize.constEnd(); ++it)
        it.key()->setChecked(m_deviceList->testAll(it.value()));
    m_navigator->loadXml(own);
    m_navigatorPane->setChecked(m_navigator->testAny(+FileNavigatorAttr::NavigationPane));
    // The file may come from another version, or be edited by hand.
    const QString saved = own.readString({ModeAttribute, QString::number(DeviceList)});
    bool number = false;
    const int mode = saved.toInt(&number);
    // Text that is no number fails on the first test and a number that is neither mode on the
    // second, so the cast below only sees a real mode.
    if (number && (mode == DeviceList || mode == FileNavigator)) {
        setViewMode(ViewMode(mode));
        return;
    }
    ApplicationLog::log(tr("Disk Explorer: the view mode '%1' in the settings is unknown; the device list is shown")
                            .arg(saved),
                        2);
    // setViewMode also saves, so the unknown value in the settings is replaced by that of the
    // device list.
    setViewMode(DeviceList);
}
