/*
 * Builds the start panel and the labels that carry its links. The constructor lays out the form,
 * adds a list entry with a blank page for each group, and fills just the page it opens on;
 * onCurrentItemChanged fills the others when they are selected. A tile closes the panel and then
 * fires its action, while a link goes through onLinkActivated, which checks it against
 * m_commandIds and m_verbs first. Group records, the version found by the update check and a
 * pointer to the live version label sit at namespace level and so outlast a single view.
 */
#include "WelcomeView.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "BoxShadow.h"
#include "CommandLine.h"
#include "ComponentInfo.h"
#include "FileIcon.h"
#include "FlowLayout.h"
#include "INodeTree.h"
#include "ISystemInfo.h"
#include "IUpdateCheck.h"
#include "SettingsXml.h"
#include "Themes.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCommandLinkButton>
#include <QImage>
#include <QDialogButtonBox>
#include <QGraphicsDropShadowEffect>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace Framework {

namespace {

// Owns the group records: those still held when the program ends are deleted together with the
// static object in groupList().
struct GroupList {
    QList<WelcomeGroup*> groups;
    ~GroupList() { qDeleteAll(groups); }
};

// The list is created on the first call, so code that runs during static initialisation in another
// source file can use it whatever the order of initialisation.
GroupList& groupList()
{
    static GroupList list;
    return list;
}

// Kept outside the view because the update check may answer before the version page is filled or
// after the view is gone. LabelVersionInfo::refresh() reads it each time it runs.
QString g_availableVersion;
// The version label of the view that is shown, if any.
QPointer<LabelVersionInfo> g_versionLabel;

// Without a settings object this gives a default-constructed element, so callers do not test for
// the settings themselves.
SettingsXmlElement welcomeElement()
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->rootChild(QStringLiteral("welcome")) : SettingsXmlElement();
}

const QString linkColour = QStringLiteral("#3B7FC3");

}

// The reference is to the live list: a later setWelcomeGroups() changes what the caller sees and
// deletes the records it drops. Entries may be null, and the view skips those.
const QList<WelcomeGroup*>& welcomeGroups()
{
    return groupList().groups;
}

void setWelcomeGroups(const QList<WelcomeGroup*>& groups)
{
    // Records in both lists survive: going from {A, B} to {B, C} deletes A alone. The deletion
    // must come before the assignment, which overwrites the old pointers. The list takes
    // ownership, so records have to be created with new and not deleted by the caller.
    QList<WelcomeGroup*>& held = groupList().groups;
    for (WelcomeGroup* group : held) {
        if (!groups.contains(group))
            delete group;
    }
    held = groups;
}

QString availableVersion()
{
    return g_availableVersion;
}

void setAvailableVersion(const QString& version)
{
    g_availableVersion = version;
}

// ---------------------------------------------------------------------------
// Labels

InfoLabel::InfoLabel(const QString& title, QWidget* parent) : QLabel(parent), m_title(title)
{
    // These are starting values for both label types; addRecentFiles and fillVersionPage replace
    // the size policy, while the minimum width of 300 stays.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    setMinimumWidth(300);
}

// Sets no text yet. The label stays blank until refresh() is called, which addRecentFiles does
// right after construction.
InfoLabelFiles::InfoLabelFiles(const QString& title, const QString& verb, const QString& icon,
                               const QStringList& paths, QWidget* parent)
    : InfoLabel(title, parent), m_paths(paths), m_verb(verb), m_icon(icon)
{
}

void InfoLabelFiles::refresh()
{
    // Works on a copy, so m_paths keeps the list as it was given. Duplicates are found by exact
    // text, and the first of them keeps its place.
    QStringList paths = m_paths;
    paths.removeDuplicates();
    m_shown = 0;
    QString text = QStringLiteral("<div style='margin: 6px 0 6px 20px;'>");
    const QString icon = m_icon.isEmpty() ? QString() : QStringLiteral("<img src='%1'>").arg(m_icon.toHtmlEscaped());
    for (const QString& path : paths) {
        if (m_shown >= maximumFiles)
            break;
        // Existence is tested again at every refresh, so a file deleted in the meantime drops out.
        // A missing file uses up neither a number nor one of the places: of nine paths with two
        // missing, the other seven are shown as 1 to 7.
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            continue;
        ++m_shown;
        // The visible name is the last piece of the path, while the link carries the whole path.
        // With "/" as separator, verb "open" and "/docs/plan.txt" as third file, the entry reads
        // "3." and "plan.txt" and links to "open:/docs/plan.txt". The values go in through a
        // single arg() call, which replaces the markers in one pass, so a "%1" inside a path is
        // left alone.
        const QStringList pieces = path.split(QDir::separator(), Qt::SkipEmptyParts);
        const QString name = pieces.isEmpty() ? path : pieces.last();
        // Paths are outside text: escaped, they can neither end the link nor add one.
        text += tr("%5.<a href=\"%1:%2\" style='color:#3B7FC3;'>%4%3</a>&nbsp;&nbsp;&nbsp;&nbsp;")
                    .arg(m_verb.toHtmlEscaped(), path.toHtmlEscaped(), name.toHtmlEscaped(), icon,
                         QString::number(m_shown));
    }
    text += QStringLiteral("</div>");
    // The extra link has the list's verb and nothing after the colon, so splitLink() turns it into
    // that verb with an empty argument. It does not count in m_shown: a list with no existing file
    // stays hidden even when an extra link is set.
    if (!m_extra.id.isEmpty() || !m_extra.text.isEmpty()) {
        text += QStringLiteral("<br/>&nbsp;&nbsp;&nbsp;<img src=\"%1\"> <a href=\"%2:\" style='color:%4;'>%3</a>")
                    .arg(m_extra.icon16.toHtmlEscaped(), m_verb.toHtmlEscaped(), m_extra.text.toHtmlEscaped(),
                         linkColour);
        setToolTip(m_extra.tip);
    }
    // The heading is put in front last, because the text behind it had to be complete. Title and
    // text again go through one arg() call, so percent signs in file names are not taken for
    // markers.
    if (!m_title.isEmpty())
        text = QStringLiteral("<h3 style='margin: 0; color: #D95E3F; font-weight: normal;'>%1</h3> %2")
                   .arg(m_title.toHtmlEscaped(), text);
    // With no file left the label is hidden and its old text stays in it unseen.
    if (m_shown > 0)
        setText(text);
    setVisible(m_shown > 0);
    adjustSize();
}

void LabelVersionInfo::refresh()
{
    // The text is rebuilt from scratch on each call, so a refresh after the update check simply
    // shows the new state.
    QString text = QStringLiteral("<html><head><style> a { color: #3B7FC3; } </style></head>"
                                  "<div style = 'margin: 6px 0;'>");
    text += tr("Edition Version: <b>%1%2</b>;<br />").arg(ApplicationIdentity::version, ApplicationIdentity::platformSuffix);
    const INodeTree* tree = nodeTree();
    // The kernel version is asked for only when a tree with a kernel root exists; otherwise the
    // line reads "Undefined".
    const QString kernel = tree && tree->hasKernelRoot() ? tree->kernelVersion() : QString();
    text += tr("Internal Kernel Version: <b>%1</b>; ")
                .arg(kernel.isEmpty() ? tr("Undefined") : kernel.toHtmlEscaped());
    for (const IComponentInfo* component : ApplicationIdentity::components) {
        if (component)
            text += tr("%1 Module Version: <b>%2</b>; <br />")
                        .arg(component->name().toHtmlEscaped(), component->version().toHtmlEscaped());
    }
    text += tr("Qt Library Version: <b>%1</b>; ").arg(QString::fromLatin1(qVersion()));
    const Application* application = Application::instance();
    const ISystemInfo* system = application ? application->systemInfo() : nullptr;
    // When there is no application or no system information, the rights are shown as denied.
    const bool administrator = system && system->isAdministrator();
    text += tr("Administrator Rights: %1 <b>%2</b>; <br />")
                .arg(administrator ? QStringLiteral("<img src=\":/sign/check\">")
                                   : QStringLiteral("<img src=\":/sign/forbidden\">"),
                     administrator ? tr("Granted") : tr("Denied"));
    // arg() fills the lowest-numbered marker it finds, so a lone %2 works here just as %1 would.
    text += tr("Operating System: <b>%2</b>;<br />")
                .arg(system ? system->osProductName().toHtmlEscaped() : QString());
    const QString version = availableVersion();
    // An empty version means that no newer one is known, and the whole paragraph is left out.
    if (!version.isEmpty()) {
        text += QStringLiteral("<p style='color:#0B0; font-size:10pt;'>New version available: %1!&nbsp;&nbsp;&nbsp;")
                    .arg(version.toHtmlEscaped());
        Application* app = Application::instance();
        // The link appears only if the application knows the command. Its target
        // "exec:cmdCheckUpdates" passes isOwnLink() because addVersionPage put that id into
        // m_commandIds.
        const CommandInfo update = app ? app->commandInfo(QStringLiteral("cmdCheckUpdates")) : CommandInfo();
        if (!update.id.isEmpty() || !update.text.isEmpty())
            text += QStringLiteral("<a href='%1:%2' title='%4'>%3</a>")
                        .arg(QStringLiteral("exec"), update.id.toHtmlEscaped(), tr("Download new version"),
                             update.tip.toHtmlEscaped());
    }
    text += QStringLiteral("</div></html>");
    setText(text);
}

// ---------------------------------------------------------------------------
// The view

WelcomeView::WelcomeView(quint32 attributes, QWidget* parent) : QFrame(parent), Attributes<WelcomeViewAttr>(attributes)
{
    // Has to come first: everything below uses the widgets it creates.
    buildForm();
    setWindowIcon(fileIcon(QStringLiteral(":/windows/info")));
    Application* app = Application::instance();
    setWindowTitle(tr("Welcome to %1").arg(app ? app->applicationTitle() : ApplicationIdentity::productName));

    const QImage image = ImagePrefetch::take(ApplicationIdentity::leadImage);
    // An image that could not be loaded has height 0 and takes the other branch, so the pixel
    // reads below have at least one row to work on.
    if (image.height() > 0) {
        // Past the image's right edge the banner goes on in the colours of that
        // edge, so a wide window shows no seam where the image ends.
        const QColor top = image.pixelColor(image.width() - 1, 0);
        const QColor bottom = image.pixelColor(image.width() - 1, image.height() - 1);
        m_banner->setStyleSheet(QStringLiteral("background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, "
                                               "stop:1 %2);")
                                    .arg(top.name(), bottom.name()));
        // Replaces the provisional height of 95 from buildForm, so that the picture is neither cut
        // off nor followed by a gap.
        m_banner->setFixedHeight(image.height());
        // The image already read, drawn as it is: a style sheet's background
        // image would read the file again through Qt's image plug-ins, and
        // load every one of them to do so.
        auto* picture = new QLabel(m_banner);
        picture->setObjectName(QStringLiteral("lead"));
        picture->setStyleSheet(QStringLiteral("QLabel {background: transparent;}"));
        picture->setPixmap(QPixmap::fromImage(image));
        // The picture is not in the banner's layout, so its place is set by hand at the top left
        // corner in its own size.
        picture->setGeometry(QRect(QPoint(0, 0), image.size()));
        // The picture is created after the version label and would cover it; lowering it keeps the
        // label readable on top.
        picture->lower();
    } else {
        // The version label is a child of the banner and disappears with it.
        m_banner->hide();
    }
    m_version->setStyleSheet(QStringLiteral("QLabel {background: transparent;}"));
    m_version->setProperty("cssClass", QStringLiteral("version"));
    m_version->setText(tr("Version %1").arg(ApplicationIdentity::version));

    m_groups->setResizeMode(QListView::Adjust);
    m_groups->setViewMode(QListView::ListMode);
    m_groups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_groups->setUniformItemSizes(true);
    m_groups->setIconSize(QSize(48, 48));
    m_groups->setFocusPolicy(Qt::NoFocus);

    // Group pages come first and the version page last. The saved page is a row number in this
    // order, so a changed set of groups can make it point to another page.
    for (const WelcomeGroup* group : welcomeGroups()) {
        if (group)
            addGroupPage(*group);
    }
    if (testAny(quint32(WelcomeViewAttr::VersionInfo)))
        addVersionPage();

    const SettingsXmlElement element = welcomeElement();
    m_showNextTime->setChecked(element.readBool({QStringLiteral("show"), true}));
    // Read as an unsigned number, the row cannot be negative, so only the upper end needs a check:
    // a saved 5 with three pages falls back to 0.
    int row = element.readUInt16({QStringLiteral("page"), 0});
    if (row >= m_groups->count())
        row = 0;
    // The page read from the settings is not a change to save again.
    m_groups->setCurrentRow(row);
    // The selection signal is connected further down, so the first page must be built and raised
    // by hand. With no pages at all the current item is null, buildPage returns at once and the
    // blank page of the stack stays on show.
    buildPage(m_groups->currentItem());
    if (QWidget* page = m_pageOfItem.value(m_groups->currentItem()))
        m_stack->setCurrentWidget(page);
    connect(m_groups, &QListWidget::currentItemChanged, this, &WelcomeView::onCurrentItemChanged);
    // Stays hidden until addRecentFiles finds a list with at least one existing file.
    m_recent->hide();
    if (app)
        connect(app, &Application::settingsChanged, this, &WelcomeView::onSettingsChanged);
}

WelcomeView::~WelcomeView() = default;

void WelcomeView::buildForm()
{
    setObjectName(QStringLiteral("WelcomeView"));
    resize(1197, 663);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout"));
    outer->setSpacing(2);
    outer->setContentsMargins(0, 0, 0, 0);

    // Two expanding spacers, one above the row and one at its left, push the version label into
    // the lower right corner of the banner.
    m_banner = new QFrame(this);
    m_banner->setObjectName(QStringLiteral("frame"));
    m_banner->setFixedHeight(95);
    m_banner->setFrameShape(QFrame::StyledPanel);
    m_banner->setFrameShadow(QFrame::Raised);
    auto* bannerLayout = new QVBoxLayout(m_banner);
    bannerLayout->setSpacing(6);
    bannerLayout->setContentsMargins(11, 11, 11, 11);
    bannerLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* versionRow = new QHBoxLayout;
    versionRow->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_version = new QLabel(QStringLiteral("#####"), m_banner);
    m_version->setObjectName(QStringLiteral("lblVersion"));
    versionRow->addWidget(m_version);
    bannerLayout->addLayout(versionRow);
    outer->addWidget(m_banner);

    auto* tabs = new QWidget(this);
    tabs->setObjectName(QStringLiteral("widgetTabs"));
    tabs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* tabsLayout = new QHBoxLayout(tabs);
    tabsLayout->setSpacing(0);
    tabsLayout->setContentsMargins(10, 0, 10, 6);
    m_groups = new QListWidget(tabs);
    m_groups->setObjectName(QStringLiteral("lstGroups"));
    m_groups->setMinimumSize(180, 300);
    m_groups->setMaximumWidth(200);
    m_groups->setFrameShape(QFrame::NoFrame);
    tabsLayout->addWidget(m_groups);
    m_stack = new QStackedWidget(tabs);
    m_stack->setObjectName(QStringLiteral("stackGroups"));
    m_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stack->setFrameShape(QFrame::NoFrame);
    // This blank page has index 0 in the stack, so list row 0 belongs to stack index 1. That is
    // why pages are looked up through m_pageOfItem and not by row number.
    auto* empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("page"));
    m_stack->addWidget(empty);
    tabsLayout->addWidget(m_stack);
    outer->addWidget(tabs);

    m_recent = new QGroupBox(tr("Recent Files"), this);
    m_recent->setObjectName(QStringLiteral("groupRecent"));
    m_recent->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    outer->addWidget(m_recent);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->setContentsMargins(9, 9, 9, 6);
    m_showNextTime = new QCheckBox(tr("Show this view on startup"), this);
    m_showNextTime->setObjectName(QStringLiteral("chkShowNextTime"));
    bottom->addWidget(m_showNextTime);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    // The Close button has the reject role in Qt, so a click on it arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &WelcomeView::onClose);
    bottom->addWidget(buttons);
    outer->addLayout(bottom);
}

// Creates an empty page and its list entry and stores the function that will fill it. The item
// adds itself to the end of m_groups, so the order of the calls is the order of the rows.
void WelcomeView::addPage(const QString& title, PageFill fill)
{
    auto* page = new QWidget(m_stack);
    m_stack->addWidget(page);
    auto* item = new QListWidgetItem(title, m_groups);
    m_pageOfItem.insert(item, page);
    m_unbuiltPages.insert(item, std::move(fill));
}

// Only the page on show is made with the view: the others would be styled
// and laid out at start-up for nothing, as most users never open them.
void WelcomeView::buildPage(QListWidgetItem* item)
{
    // take() removes the entry, so a page is filled once and later visits find an empty function
    // and return. The same happens for a null item.
    const PageFill fill = m_unbuiltPages.take(item);
    if (!fill)
        return;
    QWidget* page = m_pageOfItem.value(item);
    auto* layout = new QVBoxLayout(page);
    layout->setObjectName(QStringLiteral("verticalContent"));
    layout->setSpacing(6);
    fill(page, layout);
}

void WelcomeView::addGroupPage(const WelcomeGroup& group)
{
    // Links may name the group's commands before its page is made.
    if (Application* app = Application::instance()) {
        // Ids without an action are left out here and get no tile later, so a link cannot name
        // them either.
        for (const QString& id : group.commandIds) {
            if (app->action(id))
                m_commandIds.insert(id);
        }
    }
    // The group is captured by value: setWelcomeGroups() may delete the record before the page is
    // first opened.
    addPage(group.title, [this, group](QWidget* page, QVBoxLayout* layout) { fillGroupPage(page, layout, group); });
}

void WelcomeView::fillGroupPage(QWidget* page, QVBoxLayout* layout, const WelcomeGroup& group)
{
    if (!group.description.isEmpty()) {
        auto* label = new QLabel(group.description, page);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    layout->setContentsMargins(20, 5, 10, 10);
    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    auto* tiles = new QWidget(scroll);
    // Taken by the scroll area while still empty: moving a filled widget into
    // its viewport styles every tile a second time.
    scroll->setWidget(tiles);
    auto* flow = new FlowLayout(tiles, 5, 5, 5);
    flow->setContentsMargins(0, 20, 10, 10);
    Application* app = Application::instance();
    for (const QString& id : group.commandIds) {
        // The action is looked up when the page is filled, so an id whose action has gone since
        // the view was built simply gets no tile.
        QAction* action = app ? app->action(id) : nullptr;
        if (!action)
            continue;
        auto* tile = new QCommandLinkButton(action->text(), action->toolTip(), tiles);
        tile->setObjectName(id);
        tile->setFocusPolicy(Qt::NoFocus);
        tile->setStatusTip(action->toolTip());
        tile->setIcon(action->icon());
        tile->setIconSize(QSize(48, 48));
        if (app->isCommandUnavailable(id)) {
            // Shown, so that the user knows it will come; never a click that does nothing.
            tile->setDescription(app->commandInfo(id).tip);
            tile->setToolTip(action->toolTip());
            tile->setEnabled(false);
        }
        // Closing the view runs foreign code through welcomeViewClosed, which might delete the
        // action; the guarded pointer then becomes null and nothing is fired.
        QPointer<QAction> target(action);
        connect(tile, &QCommandLinkButton::clicked, this, [this, target](bool checked) {
            // Must be set before close(), because closeEvent passes the flag on to the receivers
            // of welcomeViewClosed.
            m_isAnyAction = true;
            close();
            // The command's own handler decides; the tile does not look at the enabled state.
            if (target)
                emit target->triggered(checked);
        });
        flow->addWidget(tile);
    }
    // One height for every tile of a group, whatever the length of its description.
    int tallest = 0;
    // Measured after the loop, when every tile has its final description, including those replaced
    // for unavailable commands.
    const QList<QCommandLinkButton*> made = tiles->findChildren<QCommandLinkButton*>();
    // The call goes through QWidget, where sizeHint() is public; as it is virtual, the button's
    // own version still runs. With no tiles the height stays 0 and nothing is set.
    for (QCommandLinkButton* tile : made)
        tallest = qMax(tallest, static_cast<QWidget*>(tile)->sizeHint().height());
    for (QCommandLinkButton* tile : made)
        tile->setMinimumHeight(tallest);
    layout->addWidget(scroll);
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void WelcomeView::addVersionPage()
{
    // Allows the download link that LabelVersionInfo::refresh() writes, even if no group offers
    // this command.
    m_commandIds.insert(QStringLiteral("cmdCheckUpdates"));
    // Asked at once: the answer also serves other views, page or no page.
    if (IUpdateCheck* check = updateCheck()) {
        // The callback captures nothing of the view, so it may run after the view is gone. The
        // number packs three parts: 4123 gives 4123 / 1000 = 4, 123 / 100 = 1 and 4123 % 100 = 23,
        // thus "4.1.23". The last part is not padded, so 4105 becomes "4.1.5".
        check->checkLatestVersion([](bool found, int number) {
            if (found)
                setAvailableVersion(
                    QStringLiteral("%1.%2.%3").arg(number / 1000).arg((number % 1000) / 100).arg(number % 100));
            // Null when the version page has not been filled or its label has been deleted. In the
            // first case the stored version is picked up when fillVersionPage calls refresh().
            if (g_versionLabel)
                g_versionLabel->refresh();
        });
    }
    addPage(tr("Version Info"), [this](QWidget* page, QVBoxLayout* layout) { fillVersionPage(page, layout); });
}

void WelcomeView::fillVersionPage(QWidget* page, QVBoxLayout* layout)
{
    registerDocumentResources();
    page->setAttribute(Qt::WA_TranslucentBackground);
    layout->setContentsMargins(5, 2, 2, 2);
    auto* frame = new QFrame(page);
    auto* row = new QHBoxLayout(frame);
    row->setSpacing(20);
    row->setContentsMargins(14, 5, 14, 0);
    m_versionLabel = new LabelVersionInfo(frame);
    m_versionLabel->setWordWrap(true);
    // A word-wrapped label is squeezed to its narrowest unless it may grow: let it have the row.
    m_versionLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    row->addWidget(m_versionLabel, 1);
    layout->addWidget(frame);
    auto* notes = new QTextBrowser(page);
    notes->setMinimumHeight(280);
    notes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    notes->viewport()->setAutoFillBackground(false);
    notes->setSource(ApplicationIdentity::updatesDocument);
    layout->addWidget(notes);
    connect(m_versionLabel, &QLabel::linkActivated, this, &WelcomeView::onLinkActivated);
    // From here on a late answer of the update check reaches this label. A newer view that fills
    // its own version page takes the pointer over.
    g_versionLabel = m_versionLabel;
    m_versionLabel->refresh();
}

InfoLabelFiles* WelcomeView::addRecentFiles(const QString& title, const QString& verb, const QString& icon,
                                            const QStringList& paths)
{
    auto* label = new InfoLabelFiles(title, verb, icon, paths, m_recent);
    label->setWordWrap(true);
    // Done before the visibility test below, which relies on the count that refresh() sets.
    label->refresh();
    label->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    // The label itself is the receiver, so Qt drops the connection with it. The slot calls the
    // virtual refresh(), which looks for the files again.
    if (Application* app = Application::instance())
        connect(app, &Application::sessionStateChanged, label, &InfoLabel::onSessionStateChanged);
    connect(label, &QLabel::linkActivated, this, &WelcomeView::onLinkActivated);
    m_recentLabels.append(label);
    // Without this entry onLinkActivated would ignore the links of this list.
    m_verbs.insert(verb);
    // The layout is created with the first list, and later lists are added below it. Its top and
    // bottom margins are kept as they are; only the sides are set to 10.
    if (!m_recent->layout()) {
        auto* layout = new QVBoxLayout(m_recent);
        layout->setObjectName(QStringLiteral("verticalContent"));
        layout->setContentsMargins(10, layout->contentsMargins().top(), 10, layout->contentsMargins().bottom());
    }
    m_recent->layout()->addWidget(label);
    // Counts are used instead of isVisible(), which is false for every label as long as the box
    // around it is hidden.
    bool anyShown = false;
    for (const InfoLabelFiles* shown : m_recentLabels)
        anyShown = anyShown || shown->shownCount() > 0;
    m_recent->setVisible(anyShown);
    // The box owns the label. An extra link set on it by the caller appears with the next
    // refresh(), as setExtraLink() does not redraw.
    return label;
}

QPair<QString, QString> WelcomeView::splitLink(const QString& link)
{
    // Only the first colon splits, so a drive letter stays in the path: "open:C:\a.txt" gives
    // "open" and "C:\a.txt". A link without a colon becomes a verb with an empty argument.
    const int colon = link.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {link, QString()};
    return {link.left(colon), link.mid(colon + 1)};
}

bool WelcomeView::isOwnLink(const QString& verb, const QString& argument) const
{
    // For "exec" the argument decides, as it is the command id. Any other verb must have been
    // registered by addRecentFiles.
    if (verb == QLatin1String("exec"))
        return m_commandIds.contains(argument);
    return m_verbs.contains(verb);
}

void WelcomeView::onLinkActivated(const QString& link)
{
    const QPair<QString, QString> parts = splitLink(link);
    // A link the view did not make itself runs nothing.
    if (!isOwnLink(parts.first, parts.second))
        return;
    Application* app = Application::instance();
    // The view stays open when the command reports failure, so the user can choose something else.
    if (app && app->executeCommand(parts.first, parts.second))
        close();
}

void WelcomeView::onClose()
{
    // Tells the receivers of welcomeViewClosed that the user left without choosing a tile.
    m_isAnyAction = false;
    close();
}

void WelcomeView::onSettingsChanged()
{
    // Follows a change made elsewhere, so that saveState() does not write the old value back on
    // closing. A missing attribute counts as true.
    m_showNextTime->setChecked(welcomeElement().readBool({QStringLiteral("show"), true}));
}

void WelcomeView::onCurrentItemChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    // Filling comes before raising, so the user does not see the page blank. A null item, as when
    // the list loses its selection, leaves the stack as it is.
    buildPage(current);
    if (QWidget* page = m_pageOfItem.value(current))
        m_stack->setCurrentWidget(page);
    saveState();
    // Saved at once, so the chosen page is kept even if the program ends without closing the view.
    if (SettingsXml* settings = SettingsXml::instance())
        settings->save();
}

void WelcomeView::saveState()
{
    const SettingsXmlElement element = welcomeElement();
    // Without a selection the current row is -1, which is stored as 0. This method only updates
    // the element; writing the document is left to the caller.
    element.writeAttribute(QStringLiteral("page"), qMax(0, m_groups->currentRow()));
    element.writeAttribute(QStringLiteral("show"), m_showNextTime->isChecked());
}

void WelcomeView::closeEvent(QCloseEvent* event)
{
    // The Close button, the tiles and the links all end here through close(). Receivers are told
    // first, while the view still exists and is visible, and before its state is stored.
    emit welcomeViewClosed(m_isAnyAction);
    saveState();
    event->accept();
}

// ---------------------------------------------------------------------------

WelcomeView* showWelcomeView(quint32 attributes, QWidget* mainWindow)
{
    // The three switches are tested before anything is built, so a suppressed start page costs no
    // widgets. Callers have to expect null.
    if (!ComponentInfo::instance().hasFeatures(0x2))
        return nullptr;
    if (CLI::Arguments::boolOption(QStringLiteral("nowelcome"), false))
        return nullptr;
    if (!welcomeElement().readBool({QStringLiteral("show"), true}))
        return nullptr;
    auto* view = new WelcomeView(attributes, mainWindow);
    // The slot is looked up by name, so any widget can serve as main window; one without it is
    // simply not told about the closing.
    if (mainWindow && mainWindow->metaObject()->indexOfSlot("onWelcomeViewClosed(bool)") >= 0)
        QObject::connect(view, SIGNAL(welcomeViewClosed(bool)), mainWindow, SLOT(onWelcomeViewClosed(bool)));
    // As a child of the main window, the view is placed in that window's own coordinates, hence
    // rect() and not its position on the screen. With no window, the view's own initial size is
    // the area.
    placeWelcomeView(view, mainWindow ? mainWindow->rect() : QRect(QPoint(0, 0), view->size()));
    BoxShadow::attach(view, QPoint(4, 4), 6);
    view->show();
    return view;
}

void placeWelcomeView(QWidget* view, const QRect& area)
{
    if (!view)
        return;
    // An area of 1600 x 800 gives 1200 x 600, and the width is cut to 1080. An area of 800 x 600
    // gives 600 x 450, raised to 640 x 480.
    const int width = qBound(640, int(0.75 * area.width()), 1080);
    const int height = qBound(480, int(0.75 * area.height()), 1080);
    QRect placed(0, 0, width, height);
    placed.moveCenter(area.center());
    view->setGeometry(placed);
}

}
