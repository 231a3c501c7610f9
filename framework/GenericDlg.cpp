/*
 * Gives dialogs a common life cycle, and adds the header, label and pop-up built on it. A dialog
 * builds its widgets and then hands over its button box; that step connects the buttons, fills in
 * the content, loads the stored settings and sets the first state of OK and Apply. Later changes
 * announce themselves through completeChanged, which enables or disables those buttons. Both ways
 * out, accept and done, store geometry and settings before the window closes, but accept alone
 * applies the content first.
 */
#include "GenericDlg.h"

#include "Application.h"
#include "ApplicationIdentity.h"
#include "FileIcon.h"
#include "Paths.h"
#include "Sounds.h"
#include "IHelpController.h"
#include "Themes.h"

#include <QAction>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

GenericDlg::GenericDlg(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    auto* help = new QAction(tr("Help"), this);
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::WindowShortcut);
    addAction(help);
    connect(help, &QAction::triggered, this, &GenericDlg::onHelpDefault);
    // Emitting completeChanged is all a dialog has to do after a change; the buttons follow from
    // isComplete.
    connect(this, &GenericDlg::completeChanged, this, &GenericDlg::onDialogChanged);
    connect(this, &GenericDlg::viewHelpContext, this, [](const GenericDlg* dlg) {
        auto* app = Framework::Application::instance();
        if (app && app->helpController() && dlg)
            // Only the context: the page opens when the user asks for it.
            app->helpController()->showHelp(dlg->helpKey(), true);
    });
    m_toolTip = new ToolTipCtrl(this);
}

QPushButton* GenericDlg::addButton(const QString& text, QDialogButtonBox::ButtonRole role)
{
    // Before setButtonBox there is no box, so no button is made and the caller gets null.
    return m_buttonBox ? m_buttonBox->addButton(text, role) : nullptr;
}

void GenericDlg::setButtonText(QDialogButtonBox::StandardButton button, const QString& text)
{
    if (QPushButton* found = m_buttonBox ? m_buttonBox->button(button) : nullptr)
        found->setText(text);
}

QString GenericDlg::buttonText(QDialogButtonBox::StandardButton button) const
{
    const QPushButton* found = m_buttonBox ? m_buttonBox->button(button) : nullptr;
    return found ? found->text() : QString();
}

void GenericDlg::setDefaultButton(QDialogButtonBox::StandardButton button)
{
    if (QPushButton* found = m_buttonBox ? m_buttonBox->button(button) : nullptr) {
        found->setAutoDefault(true);
        found->setDefault(true);
    }
}

void GenericDlg::centerOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize area = screen->availableGeometry().size();
    const QRect own = rect();
    move((area.width() - own.width()) / 2, (area.height() - own.height()) / 2);
}

// Call this after the widgets are built and the object name is set, because it fills the content
// and loads the settings stored under that name.
void GenericDlg::setButtonBox(QDialogButtonBox* box)
{
    m_buttonBox = box;
    if (!box)
        return;
    if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel))
        cancel->setText(tr("&Cancel"));
    // Closing a visible dialog runs through QDialog's reject to done, so a cancelled dialog still
    // stores its geometry.
    connect(box, &QDialogButtonBox::rejected, this, &QWidget::close);
    connect(box, &QDialogButtonBox::accepted, this, &GenericDlg::accept);
    connect(box, &QDialogButtonBox::clicked, this, &GenericDlg::onButtonBoxClicked);
    for (QAbstractButton* button : box->buttons())
        button->setIcon(QIcon());
    // While the guard is held elsewhere the refresh is skipped rather than waited for; waiting
    // here would block the thread that runs the dialog.
    if (m_guard.tryAcquire(1)) {
        refreshContent();
        m_guard.release(1);
    }
    load();
    SoundPlayer::instance()->playEffect(SoundEffectOpen);
    // Brings OK and Apply into their first state, now that content and settings are in place.
    emit completeChanged();
}

SettingsXmlElement GenericDlg::settingsElement() const
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return SettingsXmlElement();
    // Settings are filed under the object name, so dialogs with the same name share one entry.
    return settings->rootChild(QStringLiteral("dialogs")).child(objectName());
}

void GenericDlg::onDialogChanged()
{
    // The signal can arrive while the dialog is still being built, before it has a box.
    if (!m_buttonBox)
        return;
    const bool complete = isComplete();
    for (auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Apply}) {
        if (QPushButton* button = m_buttonBox->button(which))
            button->setEnabled(complete);
    }
}

void GenericDlg::onHelpDefault()
{
    if (auto* app = Framework::Application::instance())
        app->showHelp(helpKey());
}

void GenericDlg::onButtonBoxClicked(QAbstractButton* button)
{
    if (!m_buttonBox || !button)
        return;
    // Restore Defaults carries the reset role too, so it has to be caught before the switch on
    // roles.
    if (button == m_buttonBox->button(QDialogButtonBox::RestoreDefaults)) {
        reloadContent();
        return;
    }
    // OK and Cancel also arrive here but fall through to the default, since the box's accepted and
    // rejected signals handle them. Apply takes over the content and leaves the dialog open.
    switch (m_buttonBox->buttonRole(button)) {
    case QDialogButtonBox::ResetRole:
        onPageSelected(button->isChecked());
        break;
    case QDialogButtonBox::HelpRole:
        onHelpDefault();
        break;
    case QDialogButtonBox::ApplyRole:
        setupContent();
        break;
    default:
        break;
    }
}

void GenericDlg::markExplained()
{
    settingsElement().writeAttribute(QStringLiteral("explained"), true);
}

void GenericDlg::accept()
{
    // Accepting can also be called from code, where a disabled OK button would not stop it.
    if (!isComplete())
        return;
    setupContent();
    handBackHelpView();
    save();
    markExplained();
    onDialogClosed();
    // The qualified call goes past this class's own done, which would save and report the closing
    // a second time.
    QDialog::done(QDialog::Accepted);
}

void GenericDlg::handBackHelpView()
{
    // The help window moves onto a modal dialog to stay usable; it must not
    // go with the dialog. It is a view of a library above the frame: reached
    // by its object name and slot.
    for (QWidget* child : findChildren<QWidget*>(QStringLiteral("help"), Qt::FindDirectChildrenOnly)) {
        // The name alone is not enough: a child called "help" without this slot is left where it
        // is.
        if (child->metaObject()->indexOfSlot("reparentTo(QWidget*)") >= 0)
            QMetaObject::invokeMethod(child, "reparentTo", Q_ARG(QWidget*, nullptr));
    }
}

// The way out for cancelling and closing. The content is not applied here, but geometry and
// settings are stored just as after accept.
void GenericDlg::done(int result)
{
    handBackHelpView();
    save();
    markExplained();
    onDialogClosed();
    QDialog::done(result);
}

void GenericDlg::load()
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return;
    const SettingsXmlElement dialogs = settings->rootChild(QStringLiteral("dialogs"));
    loadXml(dialogs);
    const SettingsXmlElement own = dialogs.child(objectName());
    bool restored = false;
    // The element is checked first, so a dialog without stored geometry goes straight to
    // adjustSize. Data that Qt cannot read makes restoreGeometry return false and ends there too.
    if (own.element().firstChildElement(QStringLiteral("geometry")).isElement())
        restored = restoreGeometry(own.child(QStringLiteral("geometry")).hexTextToBytes());
    // Missing or unreadable geometry: the dialog is sized and centred when shown.
    if (restored)
        m_geometryRestored = 1;
    else
        adjustSize();
    // Without a stored mark the value read is false, so the tour is on until the dialog has been
    // closed once.
    if (m_toolTip)
        m_toolTip->setTourEnabled(!own.readBool({QStringLiteral("explained"), false}));
}

void GenericDlg::save()
{
    SettingsXml* settings = SettingsXml::instance();
    if (!settings)
        return;
    const SettingsXmlElement dialogs = settings->rootChild(QStringLiteral("dialogs"));
    // The false leaves writing the document to the save at the end, after geometry and mark have
    // been added.
    saveXml(dialogs, false);
    const SettingsXmlElement own = dialogs.child(objectName());
    own.child(QStringLiteral("geometry")).setHexText(saveGeometry());
    own.writeAttribute(QStringLiteral("explained"), true);
    settings->save();
}

void GenericDlg::showEvent(QShowEvent* event)
{
    if (m_toolTip && m_toolTip->isTourEnabled() && !m_tips.isEmpty())
        m_toolTip->showTips(m_tips, 0, 1000);
    // The size has to be settled before centring, which works from it. Nothing is remembered here,
    // so a dialog without restored geometry is sized and centred at each showing.
    if (!m_geometryRestored) {
        adjustSize();
        centerOnScreen();
    }
    QDialog::showEvent(event);
    emit viewHelpContext(this);
}

void GenericDlg::resizeEvent(QResizeEvent* event)
{
    // Resizing moves the widgets the tips belong to, so a running tour ends.
    if (m_toolTip && !m_tips.isEmpty())
        m_toolTip->stop();
    QDialog::resizeEvent(event);
}

// ---------------------------------------------------------------------------

RichLabel::RichLabel(QWidget* parent) : QLabel(parent) {}

void RichLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // The old minimum goes first; otherwise a label that no longer reports a height for its width
    // would keep it. With wrapped text the minimum grows as the label gets narrower and falls
    // again as it widens.
    setMinimumHeight(0);
    const int height = heightForWidth(width());
    if (height > 0)
        setMinimumHeight(height);
}

DialogHeaderCtrl::DialogHeaderCtrl(QWidget* parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_title(new RichLabel(this)), m_description(new RichLabel(this))
{
    setProperty("cssClass", QStringLiteral("header"));
    m_title->setProperty("cssClass", QStringLiteral("title"));
    m_description->setProperty("cssClass", QStringLiteral("description"));
    m_title->setWordWrap(true);
    m_description->setWordWrap(true);
    // Hidden until setHeader brings a text, so an empty line takes up no room.
    m_description->hide();
    m_icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(8);
    // Kept as a member because alignIcon changes its alignment later, when the title's height is
    // known.
    m_iconColumn = new QVBoxLayout;
    m_iconColumn->setSpacing(0);
    m_iconColumn->setContentsMargins(0, 0, 0, 0);
    m_iconColumn->setAlignment(Qt::AlignTop);
    m_iconColumn->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    layout->addLayout(m_iconColumn);
    layout->addLayout(texts);
    layout->setContentsMargins(0, 0, 0, 9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setGraphicsEffect(nullptr);
}

void DialogHeaderCtrl::setHeader(const QIcon& icon, const QString& title, const QString& description)
{
    if (icon.isNull()) {
        m_icon->hide();
    } else {
        m_icon->setPixmap(icon.pixmap(32, 32));
        m_icon->show();
    }
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    // Under a title the description is set in by 20 pixels; standing alone it starts at the edge.
    m_description->setIndent(title.isEmpty() ? 0 : 20);
    m_description->setText(description);
    m_description->setVisible(!description.isEmpty());
    adjustSize();
}

void DialogHeaderCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    alignIcon();
}

void DialogHeaderCtrl::alignIcon()
{
    // An icon 32 high beside a title wrapped to 48 stays at the top; beside a title of 20 it is
    // centred. The height of the description does not count.
    m_iconColumn->setAlignment(m_icon->height() < m_title->height() ? Qt::AlignTop : Qt::AlignVCenter);
}

void applyDropShadow(QWidget* widget, bool on)
{
    if (!widget)
        return;
    if (on) {
        // The widget takes over the effect and deletes the one it had before; setting null below
        // removes it. The layout margins change along with the shadow in both directions.
        widget->setGraphicsEffect(createDropShadow(0, 4, 6));
        if (widget->layout())
            widget->layout()->setContentsMargins(12, 6, 9, 9);
    } else {
        widget->setGraphicsEffect(nullptr);
        if (widget->layout())
            widget->layout()->setContentsMargins(0, 0, 0, 9);
    }
}

// ---------------------------------------------------------------------------

namespace Framework {
namespace Help {

namespace {
// Null means that pop-ups run through exec.
PopupDlg::Runner g_runner = nullptr;
}

void PopupDlg::setRunner(Runner runner)
{
    g_runner = runner;
}

void PopupDlg::run(PopupDlg& dialog)
{
    // The dialog lives on the stack of the function that shows it, so a runner must be finished
    // with it when it returns.
    if (g_runner)
        g_runner(dialog);
    else
        dialog.exec();
}

PopupDlg::PopupDlg()
    : GenericDlg(nullptr, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    registerIconResources();
    // Has to be set before setButtonBox at the end, because load looks up the stored geometry by
    // this name.
    setObjectName(QStringLiteral("PopupDlg"));
    resize(690, 427);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setContentsMargins(0, 0, 0, 0);
    m_header = new DialogHeaderCtrl(this);
    m_header->setObjectName(QStringLiteral("widgetHeader"));
    outer->addWidget(m_header);
    auto* inner = new QVBoxLayout;
    inner->setObjectName(QStringLiteral("verticalLayout"));
    inner->setSpacing(9);
    inner->setContentsMargins(9, 0, 9, 9);
    outer->addLayout(inner);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("textBrowser"));
    m_browser->setOpenExternalLinks(false);
    // The browser does not follow links itself; a click arrives as anchorClicked and is passed to
    // openExternal.
    m_browser->setOpenLinks(false);
    inner->addWidget(m_browser);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    inner->addWidget(box);
    m_copyright = new QLabel(this);
    m_copyright->setObjectName(QStringLiteral("lblCopyright"));
    QFont font = m_copyright->font();
    font.setPointSize(10);
    m_copyright->setFont(font);
    m_copyright->setAlignment(Qt::AlignCenter);
    m_copyright->setWordWrap(true);
    inner->addWidget(m_copyright);

    QIcon icon = fileIcon(QStringLiteral(":/tools/about"));
    // Goes to the same file engine as a second source; as no size is declared, the files are
    // measured when a size is first needed.
    icon.addFile(QStringLiteral(":/tools/32/about"));
    setWindowIcon(icon);
    auto* app = Framework::Application::instance();
    // Without the framework's application object, the name known to Qt serves as the title.
    const QString title = app ? app->applicationTitle() : QCoreApplication::applicationName();
    setWindowTitle(title);
    setMinimumSize(640, 480);
    applyDropShadow(m_header, true);
    connect(m_browser, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openExternal(url.toString()); });
    // The identity record has no separate rights text yet; the owner notice carries it.
    m_copyright->setText(QStringLiteral("<p>%1 v. %2<br />%3<br />%4</p>")
                             .arg(title, ApplicationIdentity::version, ApplicationIdentity::ownerNotice, QString()));
    // Comes last, because it loads the stored settings and geometry into a dialog that must be
    // complete by then.
    setButtonBox(box);
}

void PopupDlg::showHtml(const QString& html, const QString& title, const QString& description)
{
    // The dialog exists for the length of this call: it is filled, run until closed and then
    // destroyed.
    PopupDlg dialog;
    dialog.browser()->setHtml(html);
    dialog.header()->setHeader(dialog.windowIcon(), title, description);
    run(dialog);
}

void PopupDlg::showSource(const QUrl& url, const QString& title, const QString& description)
{
    PopupDlg dialog;
    // Here the browser loads the document itself, so relative links and images are resolved
    // against its address.
    dialog.browser()->setSource(url);
    dialog.header()->setHeader(dialog.windowIcon(), title, description);
    run(dialog);
}

}
}
