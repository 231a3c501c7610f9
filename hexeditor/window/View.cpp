/*
 * Opens one node of the tree as a hex editor window: it picks a storage for the node's kind, puts
 * an editor on it and wires the editor to a status strip and the side panels. Editor and panels
 * talk only through signals connected here. The docks are shared by all windows; an activated
 * window puts its own panels into them, and a destroyed one takes them out again. Storage comes
 * before the editor and goes after it. Signals about removed disks and starting tasks can close
 * the window and drop its changes.
 */
#include "View.h"

#include "BulkTransfer.h"
#include "dialogs/StandardDialogs.h"
#include "FileIcon.h"

#include "EditorCtrl.h"
#include "Panels.h"
#include "StatusCtrl.h"
#include "search/ResultsView.h"
#include "search/SearchThread.h"
#include "templates/SelectorCtrl.h"

#include "Application.h"
#include "ComponentInfo.h"
#include "DockView.h"
#include "INodeTree.h"
#include "IProcessingKernel.h"
#include "Message.h"
#include "ToolBarCtrl.h"
#include "nodes/NodeCore.h"
#include "nodes/NodeDevice.h"
#include "nodes/views/FileNavigatorPane.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QDockWidget>
#include <QSplitter>
#include <QVBoxLayout>

namespace HexEditor {

namespace {
constexpr quint32 AttrDisk = 0x8;
constexpr quint32 AttrPartition = 0x10;
constexpr quint32 AttrDrive = 0x20;
// This mask contains the bit of AttrFile, so testing it also matches files; AttrFile alone leaves
// out nodes that have only the other bit.
constexpr quint32 AttrFolderOrFile = 0xC0;
constexpr quint32 AttrFile = 0x80;

constexpr quint32 ViewAttributes = 0x9;
constexpr quint32 ViewClosedByItself = 0x8;
constexpr quint32 ViewClosable = 0x4;

constexpr int KeyPropertyId = 6;
constexpr int TitlePropertyId = 2;
// The hex editor component's feature bits for its own help topic and for
// the file navigator pane.
constexpr quint64 OwnHelpFeature = 0x8;
constexpr quint64 NavigatorFeature = 0x80;
// No node menus, a sorted file list, the path bar.
constexpr quint8 NavigatorAttributes = 0x28;
constexpr quint32 NavigatorMenuFlags = 0x800;
constexpr int EditorStretch = 4;

// Shared by all windows and not owned here. While it is null, isTaskOnDisk answers false and no
// task closes a window.
TaskTargets* s_taskTargets = nullptr;

// The main window shows a dock by its view's name; while no window has its
// panel there, an empty view of that name and title stands in the dock, so
// that the dock neither hides (and takes the other windows' template colouring
// with it) nor loses its title.
Framework::GenericView* standInPanel(const char* panel, const QString& title, Framework::DockView* dock)
{
    auto* standIn = new Framework::GenericView(QLatin1String(panel), dock);
    standIn->setWindowTitle(title);
    standIn->setProperty("standIn", true);
    return standIn;
}

// Makes the dock on the first call and returns the same one afterwards, so title and parent count
// only when it is made. The QPointer turns null when the dock is destroyed, and the next call then
// makes a new one.
Framework::DockView* sharedDock(QPointer<Framework::DockView>& dock, const char* panel, const QString& title,
                                QWidget* parent)
{
    if (!dock) {
        dock = new Framework::DockView(QLatin1String(panel) + QStringLiteral("-dock"), parent,
                                       Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
        dock->setView(standInPanel(panel, title, dock));
    }
    return dock;
}

// Shows the panel in the dock.
void createDockView(Framework::DockView* dock, Framework::GenericView* panel)
{
    if (!dock || !panel)
        return;
    Framework::GenericView* shown = dock->view();
    dock->setView(panel);
    panel->show();
    // A stand-in goes once a real panel has its place.
    if (shown && shown != panel && shown->property("standIn").toBool())
        shown->deleteLater();
}

// Looks at direct children only and returns the first match; a null node or one that is no
// NodeStatic gives null.
NodeCore* firstChildWith(NodeCore* node, quint32 attributes)
{
    auto* parent = dynamic_cast<NodeStatic*>(node);
    if (!parent)
        return nullptr;
    for (NodeCore* child : parent->children()) {
        if (child && child->testAny(attributes))
            return child;
    }
    return nullptr;
}

// The search starts at the parent, so the node itself is never the answer.
NodeCore* ancestorWith(NodeCore* node, quint32 attributes)
{
    for (NodeCore* up = node ? node->parent() : nullptr; up; up = up->parent()) {
        if (up->testAny(attributes))
            return up;
    }
    return nullptr;
}
}

namespace {
// The values index dockSlot, kDockPanels, the panel array in the destructor and m_panels, so all
// of them must keep this order. ClusterChainsDock comes last because its panel is optional:
// leaving it out shifts no other index. DockKinds is the count.
enum DockKind { TemplatesDock, BookmarksDock, InspectorDock, FindResultsDock, ClusterChainsDock, DockKinds };

// Holds one dock per kind for the whole process. It returns a reference so that sharedDock can
// fill an empty slot.
QPointer<Framework::DockView>& dockSlot(int kind)
{
    static QPointer<Framework::DockView> docks[DockKinds];
    return docks[kind];
}

const char* const kDockPanels[DockKinds] = {Templates::View::Name, BookmarksView::Name, DataInspectorView::Name,
                                             Search::ResultsView::Name, ClusterChainsView::Name};

// Translates in the contexts of the panel classes and needs no panel, so a dock has its title
// before a window is open.
QString dockTitle(int kind)
{
    switch (kind) {
    case TemplatesDock: return QCoreApplication::translate("HexEditor::Templates::View", "Templates");
    case BookmarksDock: return QCoreApplication::translate("HexEditor::BookmarksView", "Bookmarks");
    case InspectorDock: return QCoreApplication::translate("HexEditor::DataInspectorView", "Data Inspector");
    case FindResultsDock: return QCoreApplication::translate("HexEditor::Search::ResultsView", "Find Results");
    default: return QCoreApplication::translate("HexEditor::ClusterChainsView", "File Cluster Chain");
    }
}

Framework::DockView* makeDock(int kind, QWidget* parent)
{
    return sharedDock(dockSlot(kind), kDockPanels[kind], dockTitle(kind), parent);
}

// A window that goes takes its panel out of a dock that shows it; a dock that
// shows another window's panel is left as it is.
void releaseDock(int kind, Framework::GenericView* panel)
{
    Framework::DockView* dock = dockSlot(kind);
    if (!dock || !panel || dock->view() != panel)
        return;
    dock->setView(standInPanel(kDockPanels[kind], dockTitle(kind), dock));
}

// The dock when the main window has made it; a window never makes one, so no
// dock is left without a main window.
Framework::DockView* existingDock(int kind)
{
    return dockSlot(kind);
}
}

// The order matters: buildStorage sets m_storage and m_driveNode, which the editor and the
// navigator pane need, and the editor must exist before the status strip and the panels connect to
// it. A node that yields no storage still gets a window, with m_storage null.
View::View(NodeCore* node, const QString& caption, QWidget* parent)
    : GenericView(QStringLiteral("view-hexeditor"), parent, ViewAttributes), m_node(node)
{
    setObjectName(View::viewName());
    setWindowIcon(fileIcon(QStringLiteral(":/hexeditor/default")));
    buildStorage();
    setTitle();
    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    m_editor = new EditorCtrl(m_storage, true, this);
    // The go-to and fill dialogs and the worker of Save selection / Insert from file.
    StandardDialogs::install();
    m_editor->setBulkTransferThread(new BulkTransfer::Thread);
    wireEditor();
    if (ComponentInfo::instance().hasFeatures(NavigatorFeature) && m_driveNode)
        buildNavigatorPane();
    // Tests the result rather than the condition above, because buildNavigatorPane can return
    // without a navigator; the editor then fills the window alone.
    if (!m_navigator)
        setCentralWidget(m_editor);
    m_status = new StatusCtrl(this);
    wireStatus();
    createPanels(caption);
    // Panels stay hidden until onViewActivated puts them into the docks.
    for (Framework::GenericView* panel : m_panels)
        panel->hide();
    connectKernelSignals();

    defaultToolBar();
    addToolBarBreak();
    m_toolsToolBar = createToolBar(QStringLiteral("tools"), tr("Tools"), 137);
    m_editor->fillToolsToolBar(m_toolsToolBar);
    addToolBarBreak();
    controlToolBar();
    load();
    m_opened = true;
    m_templatesView->keepChoice();
    m_editor->refreshView(true);
}

View::~View()
{
    // Comes first, while the editor and the panels still exist.
    save();
    // Listed in DockKind order. The QPointers turn null for a panel that was already destroyed, so
    // the loop skips it instead of deleting it twice.
    const QPointer<Framework::GenericView> panels[DockKinds] = {m_templatesView, m_bookmarksView, m_inspectorView,
                                                                m_resultsView, m_clusterChainsView};
    for (int kind = 0; kind < DockKinds; ++kind) {
        if (!panels[kind])
            continue;
        releaseDock(kind, panels[kind]);
        delete panels[kind];
    }
    m_panels.clear();
    // The editor stops and waits for its workers; only then may the storage go.
    delete m_editor;
    m_editor = nullptr;
    delete m_storage;
    m_storage = nullptr;
}

// --- Docks ---------------------------------------------------------------

Framework::DockView* View::templatesDock(QWidget* parent)
{
    // This and the next four functions make the dock on the first call. They should run before a
    // window is built, since connectDockToggles connects only to docks that exist by then.
    return makeDock(TemplatesDock, parent);
}

Framework::DockView* View::bookmarksDock(QWidget* parent)
{
    return makeDock(BookmarksDock, parent);
}

Framework::DockView* View::inspectorDock(QWidget* parent)
{
    return makeDock(InspectorDock, parent);
}

Framework::DockView* View::findResultsDock(QWidget* parent)
{
    return makeDock(FindResultsDock, parent);
}

Framework::DockView* View::clusterChainsDock(QWidget* parent)
{
    return makeDock(ClusterChainsDock, parent);
}

// The caller keeps ownership: the object must stay alive while it is set, and null takes it out of
// use.
void View::setTaskTargets(TaskTargets* targets)
{
    s_taskTargets = targets;
}

// --- Construction --------------------------------------------------------

void View::buildStorage()
{
    // The first matching kind decides, tested in the order disk, partition, drive, folder or file.
    // A null node or one without the kernel interface leaves both m_storage and m_driveNode null.
    // The drive node is set even when the kernel object is missing, since it depends on the tree
    // alone.
    auto* kernel = dynamic_cast<IKernelStorage*>(m_node);
    if (!kernel)
        return;
    if (m_node->testAny(AttrDisk)) {
        if (kernel->device())
            m_storage = new StorageDevice(kernel->device());
    } else if (m_node->testAny(AttrPartition)) {
        if (kernel->partition())
            m_storage = new StoragePartition(kernel->partition());
        // A partition shows the files of its first direct drive child; without one there is no
        // navigator pane.
        m_driveNode = firstChildWith(m_node, AttrDrive);
    } else if (m_node->testAny(AttrDrive)) {
        if (kernel->volume())
            m_storage = new StorageVolume(kernel->volume());
        m_driveNode = m_node;
    } else if (m_node->testAny(AttrFolderOrFile)) {
        if (kernel->entry())
            m_storage = new StorageFile(kernel->entry());
        else if (kernel->storage())
            // A file opened on its own, on no volume: its bytes alone.
            m_storage = new Storage(kernel->storage());
        // Null when no drive lies above the file, and then the window has no navigator pane.
        m_driveNode = ancestorWith(m_node, AttrDrive);
    }
}

void View::setTitle()
{
    const QString product = ComponentInfo::instance().name();
    if (!m_node) {
        setWindowIcon(fileIcon(QStringLiteral(":/sign/error")));
        setWindowTitle(product);
        return;
    }
    QString title = m_node->text(TitlePropertyId);
    // Only the node's part is cut, so the product name always stays readable at the end.
    if (title.size() > TitleLength)
        title = title.left(TitleLength) + QStringLiteral("...");
    setWindowTitle(QStringLiteral("%1 - %2").arg(title, product));
}

void View::wireEditor()
{
    connect(m_editor, &EditorCtrl::stateChanged, this, &View::onEditorStateChanged);
    // While a worker runs, the bars and the editor wait for its end.
    connect(m_editor, &EditorCtrl::progress, this, [this](int percent) {
        // A report of 0 marks the start of a worker, as it does for StatusCtrl. The status strip
        // is not disabled, so its stop button still works while the editor is locked.
        if (percent != 0)
            return;
        defaultToolBar()->setEnabled(false);
        controlToolBar()->setEnabled(false);
        m_editor->setEnabled(false);
    });
    connect(m_editor, &EditorCtrl::finished, this, [this] {
        defaultToolBar()->setEnabled(true);
        controlToolBar()->setEnabled(true);
        m_editor->setEnabled(true);
        m_editor->setFocus();
    });
    if (m_storage) {
        auto raiseResults = [] {
            // The dock is looked up when the signal arrives, not when it is connected, so a dock
            // destroyed in the meantime is simply skipped.
            Framework::DockView* dock = existingDock(FindResultsDock);
            if (!dock)
                return;
            dock->toggleViewAction()->setChecked(true);
            dock->show();
            dock->raise();
        };
        // The results come to the front on each match and again at the end, so a search without
        // matches shows its outcome too. With this as context, the lambda runs in the window's
        // thread, where widgets may be touched.
        Search::Thread* search = m_editor->searchThread();
        connect(search, &Search::Thread::foundMatch, this, raiseResults);
        connect(search, &QThread::finished, this, raiseResults);
    }
}

void View::buildNavigatorPane()
{
    // The caller has checked that m_driveNode is set. If no navigator is made, nothing else is
    // built and the constructor places the editor itself.
    m_navigator = FileNavigatorPane::make(NavigatorAttributes, this);
    if (!m_navigator)
        return;
    auto* pane = new QWidget(this);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, pane);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { save(); }, Qt::DirectConnection);

    m_navigator->setMenuFlags(NavigatorMenuFlags);
    m_navigator->hide();
    m_navigator->setDocumentRoot(m_driveNode);
    m_splitter->addWidget(m_navigator);
    m_splitter->addWidget(m_editor);
    // Index 1 is the editor because it was added second; swapping the two addWidget calls would
    // give the stretch to the navigator.
    m_splitter->setStretchFactor(1, EditorStretch);
    setCentralWidget(pane);
}

void View::wireStatus()
{
    connect(m_editor, &EditorCtrl::stateChanged, m_status, &StatusCtrl::onStateChanged);
    connect(m_editor, &EditorCtrl::cursorMoved, m_status, &StatusCtrl::onCursorMoved);
    connect(m_editor, &EditorCtrl::selectionChanged, m_status, &StatusCtrl::onSelectionChanged);
    connect(m_editor, &EditorCtrl::progress, m_status, &StatusCtrl::onThreadProgress);
    connect(m_editor, &EditorCtrl::finished, m_status, &StatusCtrl::onThreadFinished);
    // The one connection back from the strip: its stop button ends the editor's worker.
    connect(m_status, &StatusCtrl::stopProcess, m_editor, &EditorCtrl::onThreadStop);
}

// Creates each panel, connects it in both directions with the editor and appends it to m_panels.
// The appends must follow DockKind, since onViewActivated uses the position as the kind of dock.
void View::createPanels(const QString& caption)
{
    m_templatesView = new Templates::View(m_storage, this);
    connect(m_editor, &EditorCtrl::stateChanged, m_templatesView, &Templates::View::onEditorStateChanged);
    connect(m_editor, &EditorCtrl::cursorMoved, m_templatesView, &Templates::View::onEditorCursorMoved);
    connect(m_editor, &EditorCtrl::templateRequest, m_templatesView, &Templates::View::onTemplateRequest);
    connect(m_editor, &EditorCtrl::templateOffsetChanged, m_templatesView,
            &Templates::View::onTemplateOffsetChanged);
    connect(m_editor, &EditorCtrl::templateNodeSelected, m_templatesView, &Templates::View::onTemplateNodeSelected);
    connect(m_editor, &EditorCtrl::dataChanged, m_templatesView, &Templates::View::onDataChanged);
    connect(m_templatesView, &Templates::View::templateModified, m_editor, &EditorCtrl::onTemplateModified);
    connect(m_templatesView, &Templates::View::templateOffsetChanged, m_editor, &EditorCtrl::onTemplateOffsetChanged);
    connect(m_templatesView, &Templates::View::nodeSelected, m_editor, &EditorCtrl::onTemplateNodeSelected);
    connect(m_templatesView, &Templates::View::nodeActivated, m_editor, &EditorCtrl::onTemplateNodeActivated);
    connect(m_templatesView, &Templates::View::coloringChanged, m_editor, &EditorCtrl::onColoringChanged);
    connect(
        m_templatesView, &Templates::View::templateSelected, this,
        [this](Templates::Model* model) {
            // A chosen template reaches the editor only while the templates dock is switched on. A
            // choice made while it is off is not lost: connectDockToggles hands over the panel's
            // current model when the dock is switched on.
            const Framework::DockView* dock = existingDock(TemplatesDock);
            if (dock && dock->toggleViewAction()->isChecked())
                m_editor->setTemplate(model);
        },
        Qt::DirectConnection);
    m_panels << m_templatesView;

    m_bookmarksView = new BookmarksView(m_editor->bookmarksModel(), caption, this);
    connect(m_editor, &EditorCtrl::stateChanged, m_bookmarksView, &BookmarksView::onEditorStateChanged);
    connect(m_editor, &EditorCtrl::cursorMoved, m_bookmarksView, &BookmarksView::onEditorCursorMoved);
    connect(m_bookmarksView, &BookmarksView::bookmarkSelected, m_editor, &EditorCtrl::onBookmarkSelected);
    m_panels << m_bookmarksView;

    m_inspectorView = new DataInspectorView(this);
    connect(m_editor, &EditorCtrl::cursorMoved, m_inspectorView, &DataInspectorView::onEditorCursorMoved);
    connect(m_editor, &EditorCtrl::stateChanged, m_inspectorView, &DataInspectorView::onEditorStateChanged);
    connect(m_inspectorView, &DataInspectorView::bigEndianChanged, m_editor, &EditorCtrl::setBigEndian);
    m_panels << m_inspectorView;

    // Without a storage the view gets no model.
    m_resultsView = new Search::ResultsView(m_storage ? m_editor->resultsModel() : nullptr, this);
    connect(m_editor, &EditorCtrl::stateChanged, m_resultsView, &Search::ResultsView::onEditorStateChanged);
    connect(m_resultsView, &Search::ResultsView::searchSelected, m_editor, &EditorCtrl::onSearchSelected);
    connect(m_resultsView, &Search::ResultsView::resultSelected, m_editor, &EditorCtrl::onSearchResultSelected);
    connect(m_resultsView, &Search::ResultsView::searchStop, m_editor, &EditorCtrl::onThreadStop);
    connect(m_resultsView, &Search::ResultsView::search, m_editor, &EditorCtrl::onSearch);
    m_panels << m_resultsView;

    // Cluster chains exist for files only.
    if (ClusterChainsModel* chains = m_editor->clusterChainsModel()) {
        // Appended last, so a window without this panel has four entries and the other positions
        // stay the same.
        m_clusterChainsView = new ClusterChainsView(chains, this);
        connect(m_editor, &EditorCtrl::stateChanged, m_clusterChainsView, &ClusterChainsView::onEditorStateChanged);
        connect(this, &View::fileViewModeChanged, m_clusterChainsView, &ClusterChainsView::onFileViewModeChanged);
        connect(m_clusterChainsView, &ClusterChainsView::clusterSelected, m_editor, &EditorCtrl::onGoToOffset);
        m_panels << m_clusterChainsView;
    }
    connectDockToggles();
}

// The docks are shared, so one toggle reaches every open window and each updates its own editor. A
// dock that does not exist yet gets no connection from this window.
void View::connectDockToggles()
{
    if (Framework::DockView* dock = existingDock(TemplatesDock))
        connect(dock->toggleViewAction(), &QAction::toggled, this,
                [this](bool on) { m_editor->setTemplate(on ? m_templatesView->currentModel() : nullptr); });
    if (Framework::DockView* dock = existingDock(BookmarksDock))
        connect(dock->toggleViewAction(), &QAction::toggled, this, [this](bool on) {
            m_editor->setShowBookmarks(on);
            m_editor->update();
        });
    if (Framework::DockView* dock = existingDock(FindResultsDock))
        connect(dock->toggleViewAction(), &QAction::toggled, this, [this](bool on) {
            m_editor->setShowSearchHits(on);
            m_editor->update();
        });
}

void View::connectKernelSignals()
{
    if (Framework::INodeTree* tree = Framework::nodeTree())
        connect(tree, &Framework::INodeTree::deviceRemoved, this, &View::onDeviceRemoved, Qt::DirectConnection);
    Framework::Application* app = Framework::Application::instance();
    if (Framework::IProcessingKernel* kernel = app ? app->processingKernel() : nullptr) {
        // Must be direct: the slot answers through the cancel pointer, which has to be written
        // before the emitting call returns. A queued call would come too late.
        connect(kernel, &Framework::IProcessingKernel::executionStarting, this, &View::onExecutionStarting,
                Qt::DirectConnection);
        connect(kernel, &Framework::IProcessingKernel::executionStart, this, &View::onExecutionStart);
    }
}

void View::applyTemplate(Templates::Type type, qulonglong offset)
{
    // The automatic choice ignores the offset; for other types the primary and the copy both get
    // the same one.
    if (type == Templates::Automatic) {
        m_templatesView->autoSelectTemplate();
        return;
    }
    if (Templates::SelectorCtrl* selector = m_templatesView->selector())
        selector->selectTemplate(type);
    m_templatesView->setTemplateOffset(offset, true);
    m_templatesView->setTemplateOffset(offset, false);
}

// --- Names and side views ------------------------------------------------

QString View::viewName() const
{
    // The node's key is appended, so the name follows the node; without a node the bare base name
    // is used.
    const QString base = QStringLiteral("view-hexeditor");
    return m_node ? base + m_node->text(KeyPropertyId) : base;
}

QString View::helpTopic() const
{
    const ComponentInfo& component = ComponentInfo::instance();
    return component.hasFeatures(OwnHelpFeature) ? component.id() : QStringLiteral("de-overview");
}

QString View::helpAnchor() const
{
    return QStringLiteral("hexeditor");
}

QObject* View::contextObject() const
{
    // A cast across to QObject, which gives null without a node or when the node is not a QObject.
    return dynamic_cast<QObject*>(m_node);
}

bool View::usesSideView(const QString& sideView) const
{
    if (!m_node)
        return false;
    static const QStringList always = {QLatin1String(DataInspectorView::Name), QLatin1String(Templates::View::Name),
                                       QLatin1String(BookmarksView::Name), QLatin1String(Search::ResultsView::Name),
                                       QStringLiteral("properties")};
    // These panels suit any node; the tests below depend on the node's kind.
    if (always.contains(sideView))
        return true;
    const bool file = m_node->testAny(AttrFile);
    // A file on no volume has no clusters to chain.
    if (sideView == QLatin1String(ClusterChainsView::Name))
        return file && dynamic_cast<StorageFile*>(m_storage);
    // A drive window counts as well while its record browsing is checked, because selectedNodes
    // then returns the file chosen in the navigator.
    if (sideView == QLatin1String("file-preview"))
        return file
               || (m_node->testAny(AttrDrive) && m_recordBrowseAction && m_recordBrowseAction->isChecked());
    if (sideView == QLatin1String("smart"))
        return m_node->testAny(AttrDisk);
    return false;
}

// The constructor puts the strip into no layout; the caller has to place it.
QWidget* View::auxiliaryWidget()
{
    return m_status;
}

void View::onViewActivated()
{
    GenericView::onViewActivated();
    // Takes over the shared docks from whichever window had them. With four panels, kind 4 fails
    // the size test and the cluster chain dock keeps what it shows.
    for (int kind = 0; kind < DockKinds; ++kind) {
        if (m_panels.size() > kind)
            createDockView(existingDock(kind), m_panels.at(kind));
    }
    emit selectionChanged(this, selectedNodes());
    emit selectionSource(this);
    // Comes last because selectedNodes may have moved the focus to the navigator.
    m_editor->setFocus();
}

// --- Closing -------------------------------------------------------------

void View::viewClosing(int& answer)
{
    // Anything but 0 means the closing is already refused, so the user is not asked again.
    if (answer != 0)
        return;
    m_editor->closeCheck(answer);
    // Done only once the closing is agreed; after a refusal the results must stay usable.
    if (answer == 0)
        m_resultsView->detachModel();
}

// True for the disk's own window and for windows on anything below it in the tree.
bool View::isOnDisk(NodeCore* device) const
{
    return device && m_node && (m_node == device || m_node->isDescendantOf(device));
}

void View::onDeviceRemoved(NodeDevice* device)
{
    if (!isOnDisk(device))
        return;
    // The kernel deletes the disk once this returns: a worker still reading it
    // is stopped without a question, and nothing may keep the window open.
    m_editor->stopWorkers();
    closeForDisk(tr("The disk of %1 has been removed. The unsaved changes are dropped.").arg(windowTitle()));
}

// Follows the task to its target node, then to that node's device, and asks whether this window
// lies on it. A gap anywhere on the way counts as no, so the window stays open.
bool View::isTaskOnDisk(ProcessTag* tag) const
{
    if (!m_node || !s_taskTargets)
        return false;
    NodeCore* target = s_taskTargets->targetNode(tag);
    NodeCore* device = target ? target->deviceNode() : nullptr;
    if (!device)
        return false;
    // The device itself is always in the list; related devices join it, so a task on one disk also
    // reaches windows on disks tied to it.
    QList<NodeCore*> disks{device};
    if (auto* deviceNode = dynamic_cast<NodeDevice*>(device)) {
        for (NodeDevice* related : deviceNode->relatedDevices())
            disks << related;
    }
    for (NodeCore* disk : disks) {
        if (isOnDisk(disk))
            return true;
    }
    return false;
}

void View::onExecutionStarting(ProcessTag* tag, bool* cancel)
{
    // Another window already kept the task from the disk.
    if (!cancel || *cancel || !m_editor->isModified() || !isTaskOnDisk(tag))
        return;
    const int answer = Message::showMessage(
        windowTitle(),
        tr("A task is starting on the disk of %1. The window closes and its unsaved changes are "
           "dropped.\nCancel the task to keep them?")
            .arg(windowTitle()),
        QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 0, this);
    // Yes cancels the task and keeps the window. After any other answer the task goes on and
    // onExecutionStart closes the window.
    if (answer == QMessageBox::Yes)
        *cancel = true;
}

void View::onExecutionStart(ProcessTag* tag)
{
    // The user was asked before the task started; nothing waits here, since
    // the task already runs. Reading the disk takes nothing from a window
    // without changes.
    if (!isTaskOnDisk(tag))
        return;
    // A window with changes closes even for a task that only reads.
    if (!m_editor->isModified() && s_taskTargets && s_taskTargets->onlyReads(tag))
        return;
    // The empty reason keeps closeForDisk from showing a message.
    closeForDisk(QString());
}

void View::closeForDisk(const QString& reason)
{
    // A message appears only when there are changes to lose and a reason was given. The changes
    // are dropped before close() is called, not after it.
    if (m_editor->isModified()) {
        if (!reason.isEmpty())
            Message::showMessage(windowTitle(), reason, QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, 0,
                                 this);
        // Dropped, never written: the disk is gone or busy.
        m_editor->undoList().clear();
        if (m_storage)
            m_storage->discard();
    }
    setFlag(ViewClosedByItself, true);
    setFlag(ViewClosable, false);
    close();
}

// --- Selection -----------------------------------------------------------

NodeCoreList View::selectedNodes() const
{
    // While record browsing is checked, the navigator decides and also receives the focus. Of
    // several chosen nodes only the first is returned, and with none chosen the list is empty
    // rather than holding m_node.
    if (m_navigator && m_recordBrowseAction && m_recordBrowseAction->isChecked()) {
        const NodeCoreList chosen = m_navigator->selectedNodes();
        m_navigator->setFocus();
        return chosen.isEmpty() ? NodeCoreList() : NodeCoreList{chosen.first()};
    }
    return m_node ? NodeCoreList{m_node} : NodeCoreList();
}

}
