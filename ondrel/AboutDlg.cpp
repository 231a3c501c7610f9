/*
 * Builds the about box in code and fills it. The widgets are created under fixed object names, and
 * the constructor, the fill methods and the slots find them again by those names, so a name has to
 * change in both places at once. Version rows come from the application's identity, the system tab
 * from the registered system summary, and two of the buttons run program commands looked up by id.
 * The context menu is run through a replaceable function, so a choice can be supplied without
 * showing a menu.
 */
#include "AboutDlg.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "CommandLine.h"
#include "ComponentInfo.h"
#include "FileIcon.h"
#include "IFeatureCommander.h"
#include "INodeTree.h"
#include "Paths.h"
#include "Property.h"
#include "Themes.h"
#include "commands/Commander.h"
#include "nodes/platform/SystemSummary.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The same id finds the action, which gives the button its state and tip, and triggers the command
// on a click.
const char* const kCheckUpdates = "cmdCheckUpdates";
const char* const kWebHome = "cmdWebHome";

// Gives the one exec overload that takes a position the form the menu runner is called in.
QAction* execMenu(QMenu& menu, const QPoint& globalPos)
{
    return menu.exec(globalPos);
}

AboutDlg::MenuRunner g_menuRunner = execMenu;

// A single icon file takes precedence. Otherwise the files of the set are merged into one icon,
// from which Qt picks the best match for the size asked; with no usable name the icon stays null.
QIcon applicationIcon()
{
    if (!ApplicationIdentity::iconFile.isEmpty())
        return fileIcon(ApplicationIdentity::iconFile);
    QIcon icon;
    for (const QString& name : ApplicationIdentity::iconSet) {
        if (!name.isEmpty())
            addIconFile(icon, name);
    }
    return icon;
}

QPushButton* commandButton(const QString& name, const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(fileIcon(icon), text, parent);
    button->setObjectName(name);
    // The common minimum gives the buttons equal width as long as their texts fit into 120 pixels.
    button->setMinimumWidth(120);
    return button;
}

}

void AboutDlg::setMenuRunner(MenuRunner runner)
{
    // Null brings back the real menu, so the runner is never empty and the context menu slot can
    // call it unchecked. It is shared by all boxes, not kept per dialog.
    g_menuRunner = runner ? runner : execMenu;
}

AboutDlg::AboutDlg(QWidget* parent)
    : GenericDlg(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    // The order matters: buildForm already loads icons from resource paths, and the findChild
    // calls below use their results unchecked, so they need the finished form.
    registerIconResources();
    setObjectName(QStringLiteral("AboutDlg"));
    buildForm();

    QIcon icon = fileIcon(QStringLiteral(":/tools/about"));
    icon.addFile(QStringLiteral(":/tools/32/about"));
    setWindowIcon(icon);
    setWindowTitle(tr("About %1").arg(ApplicationIdentity::productName));

    findChild<QLabel*>(QStringLiteral("lblAppIcon"))->setPixmap(applicationIcon().pixmap(32, 32));
    findChild<QLabel*>(QStringLiteral("lblTitle"))->setText(ApplicationIdentity::productName);
    // The identity has no separate copyright line and rights text: its owner notice carries both.
    findChild<QLabel*>(QStringLiteral("lblCopyright"))
        ->setText(QStringLiteral("<p>%1</p>").arg(ApplicationIdentity::ownerNotice.toHtmlEscaped()));
    auto* disclaimer = findChild<QLabel*>(QStringLiteral("lblDisclaimer"));
    disclaimer->setTextFormat(Qt::RichText);
    // Shown as markup, so the text has to be HTML already; the owner notice above is plain text
    // and is escaped before it goes between tags.
    disclaimer->setText(ApplicationIdentity::legalWarning);

    fillVersions();

    auto* check = findChild<QPushButton*>(QStringLiteral("btnCheckForUpdates"));
    // Nothing is installed in the boot environment.
    check->setVisible(!Framework::Application::isBootEnvironment());
    bindCommand(check, QLatin1String(kCheckUpdates));

    // Has to come before the first setSource here, as the update history and the EULA are both
    // loaded from documents named by the identity.
    registerDocumentResources();
    findChild<QTextBrowser*>(QStringLiteral("txtUpdatesHistory"))->setSource(ApplicationIdentity::updatesDocument);

    fillSystemOverview();

    auto* eula = findChild<QTextBrowser*>(QStringLiteral("txtEula"));
    eula->setSource(ApplicationIdentity::eulaDocument);
    // A link leaves the program: the desktop's browser opens it, never the box itself.
    connect(eula, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openExternal(url.toString()); });

    bindCommand(findChild<QPushButton*>(QStringLiteral("btnGoOnline")), QLatin1String(kWebHome));
    // Calls the commander directly, so this button does not depend on a registered action as the
    // two bound ones do.
    connect(findChild<QPushButton*>(QStringLiteral("btnSaveHardwareInfo")), &QPushButton::clicked, this,
            [] { Core::Commander::saveHardwareInfo(false); });

    setButtonBox(findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")));
    // Texts and pixmaps were set after the layout was built; this drops the size hints it may have
    // cached for the empty labels.
    layout()->invalidate();
}

// The view is a child widget and is destroyed only after this body. It lets go of the model first,
// so it never points to a deleted one; setModel does not pass ownership, which is why the model is
// deleted by hand.
AboutDlg::~AboutDlg()
{
    if (auto* tree = findChild<QTreeView*>(QStringLiteral("treeSysInfo")))
        tree->setModel(nullptr);
    delete m_sysInfoModel;
}

// Creates widgets, names and fixed texts only; what depends on the identity or the system is
// filled in by the constructor afterwards. The tab pages are made without a parent because addTab
// hands them to the tab widget.
void AboutDlg::buildForm()
{
    auto* main = new QVBoxLayout(this);
    main->setObjectName(QStringLiteral("verticalLayout"));

    auto* header = new QHBoxLayout;
    header->setObjectName(QStringLiteral("layoutHeader"));
    auto* appIcon = new QLabel(this);
    appIcon->setObjectName(QStringLiteral("lblAppIcon"));
    appIcon->setFixedSize(32, 32);
    header->addWidget(appIcon);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(11);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    title->setMargin(10);
    title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A dynamic property that a style sheet can select on, independent of the widget's class and
    // object name.
    title->setProperty("cssClass", QStringLiteral("title"));
    header->addWidget(title);
    main->addLayout(header);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabWidget"));
    main->addWidget(tabs);

    // Version Information
    auto* tabVersion = new QWidget;
    tabVersion->setObjectName(QStringLiteral("tabVersion"));
    auto* versionLayout = new QVBoxLayout(tabVersion);
    auto* groupVersion = new QGroupBox(tr("Edition Version Information"), tabVersion);
    groupVersion->setObjectName(QStringLiteral("groupVersion"));
    auto* groupLayout = new QVBoxLayout(groupVersion);
    auto* treeVersion = new QTreeWidget(groupVersion);
    treeVersion->setObjectName(QStringLiteral("treeVersion"));
    treeVersion->setColumnCount(3);
    // The tree serves as a plain table from here on: no header, no branches to open, no focus, no
    // selection and no editing.
    treeVersion->setHeaderHidden(true);
    treeVersion->setFrameShape(QFrame::NoFrame);
    treeVersion->setRootIsDecorated(false);
    treeVersion->setUniformRowHeights(true);
    treeVersion->setItemsExpandable(false);
    treeVersion->setFocusPolicy(Qt::NoFocus);
    treeVersion->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeVersion->setSelectionMode(QAbstractItemView::NoSelection);
    treeVersion->setIndentation(6);
    treeVersion->setAnimated(true);
    groupLayout->addWidget(treeVersion);
    versionLayout->addWidget(groupVersion);
    auto* network = new QHBoxLayout;
    network->setObjectName(QStringLiteral("layoutNetwork"));
    // The expanding spacer takes the spare width and pushes the buttons to the right edge.
    network->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The icons are those of the commands the buttons run.
    network->addWidget(commandButton(QStringLiteral("btnCheckForUpdates"), tr("Check for Updates"),
                                     QStringLiteral(":/tools/check_updates"), tabVersion));
    network->addWidget(commandButton(QStringLiteral("btnGoOnline"), tr("Visit On-Line"),
                                     QStringLiteral(":/varnu/online"), tabVersion));
    versionLayout->addLayout(network);
    tabs->addTab(tabVersion, tr("Version Information"));

    // Update Details
    auto* tabUpdate = new QWidget;
    tabUpdate->setObjectName(QStringLiteral("tabUpdate"));
    auto* updateLayout = new QVBoxLayout(tabUpdate);
    auto* groupHistory = new QGroupBox(tr("Updates History"), tabUpdate);
    groupHistory->setObjectName(QStringLiteral("groupUpdateHistory"));
    auto* historyLayout = new QVBoxLayout(groupHistory);
    auto* history = new QTextBrowser(groupHistory);
    history->setObjectName(QStringLiteral("txtUpdatesHistory"));
    history->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Neither the viewport nor the browser fills its own background, so the history text appears
    // on that of the group box.
    history->viewport()->setAutoFillBackground(false);
    history->setAutoFillBackground(false);
    // The browser then follows no link itself: a click only emits anchorClicked, and the history
    // stays on its page.
    history->setOpenLinks(false);
    connect(history, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openExternal(url.toString()); });
    historyLayout->addWidget(history);
    updateLayout->addWidget(groupHistory);
    tabs->addTab(tabUpdate, tr("Update Details"));

    // System Info
    auto* tabSystem = new QWidget;
    tabSystem->setObjectName(QStringLiteral("tabSystemInfo"));
    auto* systemLayout = new QVBoxLayout(tabSystem);
    auto* note = new QHBoxLayout;
    auto* noteIcon = new QLabel(tabSystem);
    noteIcon->setObjectName(QStringLiteral("lblAppIco_3"));
    noteIcon->setPixmap(fileIcon(QStringLiteral(":/tools/32/about")).pixmap(32, 32));
    note->addWidget(noteIcon);
    auto* noteText = new QLabel(tabSystem);
    noteText->setObjectName(QStringLiteral("label"));
    noteText->setWordWrap(true);
    noteText->setTextFormat(Qt::RichText);
    noteText->setText(tr("Brief system information: use context menu to copy system information to clipboard. "
                         "Click <b>Save Hardware Info</b> button to create data storage diagnostics file."));
    // The stretch of 1 gives the text all the width the icon leaves, which its word wrap needs.
    note->addWidget(noteText, 1);
    systemLayout->addLayout(note);
    auto* treeSysInfo = new QTreeView(tabSystem);
    treeSysInfo->setObjectName(QStringLiteral("treeSysInfo"));
    treeSysInfo->setFocusPolicy(Qt::NoFocus);
    treeSysInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    treeSysInfo->setSelectionMode(QAbstractItemView::NoSelection);
    treeSysInfo->setIndentation(12);
    treeSysInfo->setAnimated(true);
    // With this policy a right click becomes the customContextMenuRequested signal that
    // fillSystemOverview connects.
    treeSysInfo->setContextMenuPolicy(Qt::CustomContextMenu);
    systemLayout->addWidget(treeSysInfo);
    auto* saveRow = new QHBoxLayout;
    saveRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* save = new QPushButton(fileIcon(QStringLiteral(":/tools/hddinfo")), tr("Save Hardware Info"), tabSystem);
    save->setObjectName(QStringLiteral("btnSaveHardwareInfo"));
    save->setToolTip(tr("Save the hardware information file: the system, its controllers and disks."));
    saveRow->addWidget(save);
    systemLayout->addLayout(saveRow);
    tabs->addTab(tabSystem, tr("System Info"));

    // EULA
    auto* tabEula = new QWidget;
    tabEula->setObjectName(QStringLiteral("tabEula"));
    auto* eulaLayout = new QVBoxLayout(tabEula);
    auto* eula = new QTextBrowser(tabEula);
    eula->setObjectName(QStringLiteral("txtEula"));
    // As for the history: the constructor's anchorClicked handler is what reacts to a link.
    eula->setOpenLinks(false);
    eulaLayout->addWidget(eula);
    tabs->addTab(tabEula, tr("EULA"));
    tabs->setCurrentIndex(0);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    main->addWidget(box);
    auto* disclaimer = new QLabel(this);
    disclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    disclaimer->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    disclaimer->setWordWrap(true);
    main->addWidget(disclaimer);
    auto* copyright = new QLabel(this);
    copyright->setObjectName(QStringLiteral("lblCopyright"));
    QFont copyrightFont = copyright->font();
    copyrightFont.setPointSize(10);
    copyright->setFont(copyrightFont);
    copyright->setAlignment(Qt::AlignCenter);
    copyright->setWordWrap(true);
    main->addWidget(copyright);

    // The starting size is also the minimum, so the box can be enlarged but not made smaller than
    // it opens.
    resize(640, 600);
    setMinimumSize(640, 600);
}

// Appends one top-level row and returns it, or null without a tree. The colour applies to the
// value column only.
QTreeWidgetItem* AboutDlg::addRow(QTreeWidget* tree, const QString& title, const QString& value,
                                  const QString& description, const QColor& colour)
{
    if (!tree)
        return nullptr;
    auto* item = new QTreeWidgetItem(tree);
    item->setData(0, Qt::DisplayRole, title);
    item->setData(1, Qt::DisplayRole, value);
    item->setData(2, Qt::DisplayRole, description);
    // Black counts as no special colour: the item then keeps the palette's text colour, which
    // stays readable on a dark theme where a fixed black would not.
    if (colour != QColor(Qt::black))
        item->setForeground(1, colour);
    return item;
}

// Rows appear in the order they are added: the modules first, then edition, file, kernel and Qt.
// The description column stays empty for all of them.
void AboutDlg::fillVersions()
{
    auto* tree = findChild<QTreeWidget*>(QStringLiteral("treeVersion"));
    for (const Framework::IComponentInfo* component : ApplicationIdentity::components) {
        if (component)
            addRow(tree, tr("%1 Module Version").arg(component->name()), component->version(), QString());
    }
    // Both parts go into one arg call, so a percent sign followed by a digit inside the version
    // would not be taken for a placeholder.
    addRow(tree, tr("Edition Version"),
           QStringLiteral("%1%2").arg(ApplicationIdentity::version, ApplicationIdentity::platformSuffix), QString());
    addRow(tree, tr("File Version"), ApplicationIdentity::fullVersion, QString());
    const Framework::INodeTree* nodes = Framework::nodeTree();
    // The kernel version is asked for only when a node tree exists and has a kernel root. The
    // fallback word is looked up in the NodeRoot translation context, so changing that name would
    // lose its translation.
    addRow(tree, tr("Internal Kernel Version"),
           nodes && nodes->hasKernelRoot() ? nodes->kernelVersion()
                                           : QCoreApplication::translate("NodeRoot", "Undefined"),
           QString());
    // qVersion gives the version of the library loaded at run time, which can differ from the one
    // the program was built with.
    addRow(tree, tr("Qt Library Version"), QString::fromLatin1(qVersion()), QString());
    // Sized last, when all rows are in, since the widths follow the contents.
    for (int column = 0; column < 3; ++column)
        tree->resizeColumnToContents(column);
}

void AboutDlg::fillSystemOverview()
{
    // The summary's two new trees are hung below this root. With no summary registered the root
    // stays empty and the tab shows no rows, but the model exists either way.
    auto* root = new PropertyItem(QStringLiteral("System overview"));
    if (const NodesPlatform::ISystemSummary* summary = NodesPlatform::systemSummary()) {
        root->appendChild(summary->systemProperties());
        root->appendChild(summary->hardwareProperties());
    }
    m_sysInfoModel = new PropertyModel(root);
    auto* tree = findChild<QTreeView*>(QStringLiteral("treeSysInfo"));
    tree->setModel(m_sysInfoModel);
    // Interactive lets the user drag the column borders, and the minimum keeps a dragged column at
    // 140 pixels or more.
    tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree->header()->setMinimumSectionSize(140);
    // Depth 0 opens the top-level rows only; the groups below them stay folded until the user
    // opens them.
    tree->expandToDepth(0);
    for (int column = 0; column < 3; ++column)
        tree->resizeColumnToContents(column);
    connect(tree, &QTreeView::expanded, this, &AboutDlg::onSysInfoExpanded);
    connect(tree, &QWidget::customContextMenuRequested, this, &AboutDlg::onSysInfoContextMenu);
}

// Ties a button to a program command. State and tip are taken once, while the box is being built;
// an action enabled later does not enable the button of an open box.
void AboutDlg::bindCommand(QPushButton* button, const QString& id)
{
    auto* app = Framework::Application::instance();
    QAction* action = app ? app->action(id) : nullptr;
    // Without a usable action the button is disabled and gets no click handler. Its tip is the
    // action's own if there is one, otherwise a general notice made from the button's text.
    if (!action || !action->isEnabled()) {
        button->setEnabled(false);
        const QString tip = action ? action->toolTip() : QString();
        button->setToolTip(!tip.isEmpty() ? tip : IFeatureCommander::unavailableTip(button->text()));
        return;
    }
    button->setToolTip(action->toolTip());
    // The handler keeps the id, not the action pointer, and asks for the application again on each
    // click, so neither has to outlive the dialog.
    connect(button, &QPushButton::clicked, this, [id] {
        if (auto* application = Framework::Application::instance())
            application->trigger(id);
    });
}

// Offers to copy the value or field under the mouse, or the whole tree. On empty space there is no
// row, and only the entry for the whole tree can appear.
void AboutDlg::onSysInfoContextMenu(const QPoint& pos)
{
    auto* tree = findChild<QTreeView*>(QStringLiteral("treeSysInfo"));
    auto* model = tree ? dynamic_cast<PropertyModel*>(tree->model()) : nullptr;
    if (!model)
        return;
    const QModelIndex index = tree->indexAt(pos);
    PropertyItem* row = index.isValid() ? model->itemFromIndex(index) : nullptr;
    // An invalid index stands for the root in Qt's item models, so this item covers everything
    // shown.
    PropertyItem* all = model->itemFromIndex(QModelIndex());
    // The menu runs its own event loop, during which another request could arrive. That one fails
    // to acquire the guard and is dropped without waiting. Any return added below has to release
    // the guard first.
    if (!guard().tryAcquire(1))
        return;
    QMenu menu(this);
    if (row) {
        menu.addAction(QStringLiteral("Copy Value"))->setObjectName(QStringLiteral("copy_val"));
        menu.addAction(QStringLiteral("Copy Field"))->setObjectName(QStringLiteral("copy_field"));
        menu.addSeparator();
    }
    if (all)
        menu.addAction(QStringLiteral("Copy All"))->setObjectName(QStringLiteral("copy_all"));
    QAction* chosen = g_menuRunner(menu, tree->viewport()->mapToGlobal(pos));
    // The choice is recognised by object name, so the visible labels can change freely. A
    // dismissed menu gives no action, hence an empty name that matches no branch.
    const QString what = chosen ? chosen->objectName() : QString();
    // Only the value is copied bare; the other two entries put the output of toHtml on the
    // clipboard as text.
    if (what == QLatin1String("copy_val") && row)
        QApplication::clipboard()->setText(row->value);
    else if (what == QLatin1String("copy_field") && row)
        QApplication::clipboard()->setText(row->toHtml(0));
    else if (what == QLatin1String("copy_all") && all)
        QApplication::clipboard()->setText(all->toHtml(RenderChildren));
    guard().release(1);
}

// An opened branch can bring wider texts into any column, so all of them are measured again,
// whichever row was opened. This also replaces widths the user has dragged.
void AboutDlg::onSysInfoExpanded(const QModelIndex& index)
{
    Q_UNUSED(index);
    auto* tree = findChild<QTreeView*>(QStringLiteral("treeSysInfo"));
    for (int column = 0; column < tree->header()->count(); ++column)
        tree->resizeColumnToContents(column);
}
