#include "HelpView.h"

#include "Application.h"
#include "GenericDlg.h"
#include "HelpBrowser.h"
#include "ToolBarCtrl.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>

// Resource registration lives outside any namespace: Q_INIT_RESOURCE needs it.
static void registerHelpResources()
{
    Q_INIT_RESOURCE(help);
}

namespace {

const Qt::WindowFlags kWindowFlags =
    Qt::Window | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
const Qt::WindowFlags kToolFlags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

const XmlAttribute<bool> ShowContentsKey{QStringLiteral("show-contents"), true};
// The index item is kept under "show-search" and the search item under
// "show-index": settings files written so far read back the same way.
const XmlAttribute<bool> ShowIndexKey{QStringLiteral("show-search"), false};
const XmlAttribute<bool> ShowSearchKey{QStringLiteral("show-index"), false};
const XmlAttribute<bool> FollowContextKey{QStringLiteral("follow-context"), true};

QString applicationTitle()
{
    const Framework::Application* app = Framework::Application::instance();
    return app ? app->applicationTitle() : QGuiApplication::applicationDisplayName();
}

QIcon icon(const char* resource, QStyle::StandardPixmap fallback)
{
    const QString name = QLatin1String(resource);
    return QFile::exists(name) ? QIcon(name) : QApplication::style()->standardIcon(fallback);
}

}

HelpView::HelpView(QWidget* host, const QString& name)
    : GenericView(name, host, 0, kWindowFlags), m_host(host)
{
    registerHelpResources();
    QIcon windowIcon(QStringLiteral(":/varnu/help"));
    windowIcon.addFile(QStringLiteral(":/varnu/help/32"), QSize(32, 32));
    setWindowIcon(windowIcon);
    setWindowTitle(viewTitle());

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_browser = new HelpBrowser(this);
    m_splitter = new QSplitter(this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->addWidget(m_tabs);
    m_splitter->addWidget(m_browser);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 4);
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    setCentralWidget(m_splitter);
    m_tabs->hide();

    connect(m_browser, &QTextBrowser::anchorClicked, m_browser, &HelpBrowser::onAnchorClicked);
    connect(m_browser, &HelpBrowser::helpReady, this, &HelpView::onHelpReady);
    connect(m_browser, &HelpBrowser::helpDisposed, this, &HelpView::onHelpDisposed);
    connect(m_browser, &HelpBrowser::helpNotification, this, &HelpView::onHelpNotification);

    addToolBar(Qt::TopToolBarArea, controlToolBar());
    m_statusBar = statusBar();

    // Bringing the help window to the front must not change the help context.
    disconnect(this, &GenericView::viewHelpContext, nullptr, nullptr);
    load();
}

QString HelpView::viewTitle() const
{
    return tr("%1 Help").arg(applicationTitle());
}

void HelpView::viewClosing(int& answer)
{
    GenericView::viewClosing(answer);
    save();
}

QString HelpView::statusText() const
{
    return m_statusBar ? m_statusBar->currentMessage() : QString();
}

Framework::ToolBarCtrl* HelpView::controlToolBar()
{
    Framework::ToolBarCtrl* bar = GenericView::controlToolBar();
    if (m_barFilled)
        return bar;
    m_barFilled = true;

    QAction* home = bar->addAction(icon(":/navigate/home", QStyle::SP_DirHomeIcon), tr("&Home"));
    home->setObjectName(QStringLiteral("home"));
    connect(home, &QAction::triggered, this, [this] {
        if (!m_homeUrl.isEmpty())
            m_browser->setSource(QUrl(m_homeUrl));
    });
    bar->addSeparator();
    m_backward = bar->addAction(icon(":/help/backward", QStyle::SP_ArrowBack), tr("&Backward"));
    m_backward->setObjectName(QStringLiteral("backward"));
    m_backward->setEnabled(false);
    connect(m_backward, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_backward, &QAction::setEnabled);
    m_forward = bar->addAction(icon(":/help/forward", QStyle::SP_ArrowForward), tr("F&orward"));
    m_forward->setObjectName(QStringLiteral("forward"));
    m_forward->setEnabled(false);
    connect(m_forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QAction::setEnabled);
    bar->addSeparator();

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("viewMenu"));
    const auto checkable = [menu](const QString& text, const char* objectName) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(objectName));
        action->setCheckable(true);
        return action;
    };
    m_showContents = checkable(tr("Show &Contents"), "showContents");
    m_showIndex = checkable(tr("Show &Index"), "showIndex");
    m_showSearch = checkable(tr("Show &Search"), "showSearch");
    menu->addSeparator();
    m_followContext = checkable(tr("&Follow Context"), "followContext");
    m_showContents->setChecked(ShowContentsKey.defaultValue);
    m_followContext->setChecked(FollowContextKey.defaultValue);
    connect(m_showContents, &QAction::triggered, this, &HelpView::onToggleContents);
    connect(m_showIndex, &QAction::triggered, this, &HelpView::onToggleIndex);
    connect(m_showSearch, &QAction::triggered, this, &HelpView::onToggleSearch);

    auto* viewButton = new QToolButton(bar);
    viewButton->setObjectName(QStringLiteral("viewButton"));
    viewButton->setText(tr("View  "));
    viewButton->setMenu(menu);
    viewButton->setPopupMode(QToolButton::InstantPopup);
    viewButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(viewButton);
    return bar;
}

void HelpView::toggleTab(QWidget* page, int position, const QString& title, bool checked)
{
    if (!page)
        return;
    if (checked) {
        if (m_tabs->indexOf(page) < 0)
            m_tabs->insertTab(qMin(position, m_tabs->count()), page, title);
        m_tabs->setCurrentWidget(page);
    } else {
        const int at = m_tabs->indexOf(page);
        if (at >= 0)
            m_tabs->removeTab(at);
        page->hide();
    }
}

void HelpView::updateTabsVisibility()
{
    m_tabs->setVisible(m_tabs->count() > 0);
}

void HelpView::onToggleContents(bool checked)
{
    QHelpEngine* engine = m_browser->isReady() ? m_browser->engine() : nullptr;
    toggleTab(engine ? engine->contentWidget() : nullptr, 0, tr("Contents"), checked);
    updateTabsVisibility();
}

void HelpView::onToggleIndex(bool checked)
{
    QHelpEngine* engine = m_browser->isReady() ? m_browser->engine() : nullptr;
    toggleTab(engine ? engine->indexWidget() : nullptr, 1, tr("Index"), checked);
    updateTabsVisibility();
}

void HelpView::onToggleSearch(bool checked)
{
    toggleTab(m_browser->isReady() ? m_browser->searchPane() : nullptr, 2, tr("Search"), checked);
    updateTabsVisibility();
}

void HelpView::onHelpReady()
{
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    QHelpEngine* engine = m_browser->engine();
    if (m_showContents->isChecked())
        m_tabs->insertTab(0, engine->contentWidget(), tr("Contents"));
    if (m_showIndex->isChecked())
        m_tabs->insertTab(m_tabs->count(), engine->indexWidget(), tr("Index"));
    if (m_showSearch->isChecked())
        m_tabs->insertTab(m_tabs->count(), m_browser->searchPane(), tr("Search"));
    if (m_tabs->count() > 0)
        m_tabs->setCurrentIndex(0);
    updateTabsVisibility();
    m_statusBar->showMessage(tr("Help set ready, '%1'").arg(m_browser->collectionFile()));
}

void HelpView::onHelpDisposed()
{
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    updateTabsVisibility();
    m_statusBar->showMessage(tr("Help source is not set"));
}

void HelpView::onHelpNotification(const QString& message)
{
    m_statusBar->showMessage(message);
}

void HelpView::showError(const QString& text)
{
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    updateTabsVisibility();
    m_browser->setHtml(QStringLiteral("<h2>%1</h2><p>%2</p><p>%3</p>")
                           .arg(tr("The help cannot be shown").toHtmlEscaped(), text.toHtmlEscaped(),
                                tr("Installing the program again puts the help files back beside it.").toHtmlEscaped()));
}

void HelpView::onQtHelpRequest(const QString& pfne, const QUrl& source, bool isContext)
{
    if (!m_browser)
        return;
    if (isContext && (isHidden() || !m_followContext->isChecked()))
        return;
    const QString before = m_browser->collectionFile();
    if (m_browser->setHelpCollection(pfne)) {
        // The start page of the collection the request names.
        if (m_homeUrl.isEmpty() || before != pfne)
            m_homeUrl = QStringLiteral("%1://%2/%3/%4.htm")
                            .arg(QStringLiteral("qthelp"), source.host(), QStringLiteral("doc"), QStringLiteral("get-started"));
        // An explicit request always loads the page again.
        if (m_browser->source() != source)
            m_browser->setSource(source);
        else if (!isContext)
            m_browser->reload();
    } else if (!isContext) {
        showError(m_browser->errorText());
    }

    // Above a modal dialog the help window must sit on the dialog to be usable.
    auto* dialog = qobject_cast<GenericDlg*>(QApplication::activeModalWidget());
    if (dialog && parentWidget() != dialog)
        reparentTo(dialog);
    else if (!dialog && parentWidget() != m_host)
        reparentTo(nullptr);
    if (!isContext) {
        show();
        raise();
        activateWindow();
    }
}

void HelpView::reparentTo(QWidget* widget)
{
    const bool visible = isVisible();
    setParent(widget ? widget : m_host, kToolFlags);
    setVisible(visible);
}

QRect HelpView::defaultPlace(const QRect& available)
{
    QRectF place(available);
    place.setLeft(place.left() + 0.6 * place.width());
    const qreal margin = place.height() * 0.1f;
    place.setTop(place.top() + margin);
    place.setBottom(place.bottom() - margin);
    place.setRight(place.right() - 0.05 * place.width());
    return QRect(QPoint(int(place.left()), int(place.top())), place.size().toSize());
}

void HelpView::loadXml(SettingsXmlElement element)
{
    GenericView::loadXml(element);
    const bool hasOwn = !element.isNull() && element.hasChild(objectName());
    const SettingsXmlElement own = hasOwn ? element.child(objectName()) : SettingsXmlElement();
    if (hasOwn) {
        const QByteArray state = own.child(QStringLiteral("splitter")).readHex(QStringLiteral("state"));
        if (!state.isEmpty())
            m_splitter->restoreState(state);
        m_showContents->setChecked(own.readBool(ShowContentsKey));
        m_showIndex->setChecked(own.readBool(ShowIndexKey));
        m_showSearch->setChecked(own.readBool(ShowSearchKey));
        m_followContext->setChecked(own.readBool(FollowContextKey));
    }
    if (!hasOwn || !own.hasChild(QStringLiteral("geometry"))) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect place = defaultPlace(screen->availableGeometry());
            resize(place.size());
            move(place.topLeft());
        }
    }
}

void HelpView::saveXml(SettingsXmlElement element, bool saveDocument)
{
    GenericView::saveXml(element, false);
    const SettingsXmlElement own = element.child(objectName());
    own.child(QStringLiteral("splitter")).child(QStringLiteral("state")).setHexText(m_splitter->saveState());
    own.writeAttribute(ShowContentsKey.name, m_showContents->isChecked());
    own.writeAttribute(ShowIndexKey.name, m_showIndex->isChecked());
    own.writeAttribute(ShowSearchKey.name, m_showSearch->isChecked());
    own.writeAttribute(FollowContextKey.name, m_followContext->isChecked());
    if (saveDocument)
        element.save();
}
