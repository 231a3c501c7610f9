/*
 * Gives a view its tool bars, its closing rules and its stored layout. Bars are made on first
 * request, and saving, loading and menus deal only with those that exist by then. A change in a
 * bar triggers a save, while changed application settings are first merged into the stored bar
 * attributes and then loaded back. A single-permit guard keeps these paths from running inside one
 * another: a call that finds it taken returns at once and is not repeated later. Signals are
 * blocked while a view is deactivated.
 */
#include "GenericView.h"

#include "Application.h"
#include "ComponentInfo.h"
#include "ToolBarCtrl.h"
#include "IHelpController.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace Framework {

namespace {
constexpr quint32 KeepOpen = 0x02;
constexpr quint32 ScreenSized = 0x10;
constexpr quint32 NoGeometry = 0x20;

constexpr quint16 BarVisible = 0x08;
constexpr quint16 BarUserToggle = 0x04;
constexpr quint16 BarGlobalStyle = 0x1000;
constexpr quint16 ControlBarStyle = 0xBD;
constexpr quint16 DefaultGlobalStyle = 90;

constexpr int VetoClose = 3;

// Tool-bar menus are offered only in the frame's developer builds.
constexpr quint64 BarMenusFeatures = 0x1ull | (1ull << 63);

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

quint16 applicationMode()
{
    const Application* app = Application::instance();
    return app ? app->mode() : 0;
}

SettingsXmlElement settingsRoot()
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->root() : SettingsXmlElement();
}
}

GenericView::GenericView(const QString& name, QWidget* parent, quint32 attributes, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), Attributes<GenericViewAttr>(attributes)
{
    // Made straight under a window manager's page stack: a page from the
    // start, so that taking it into its tab restyles nothing.
    if (parent && parent->property(kViewHostProperty).toBool())
        setWindowFlags(windowFlags() & ~Qt::WindowType_Mask);
    setContextMenuPolicy(Qt::NoContextMenu);
    setObjectName(name);
    setProperty("cssClass", name);
    if (testAny(ScreenSized)) {
        const QSize screen = primaryScreenSize();
        // The minimum is a share of the screen with a cap: 1920 x 1080 gives 384 x 162, cut to 200
        // x 150, while 800 x 600 gives 160 x 90.
        setMinimumSize(qRound(qMin(0.2f * screen.width(), 200.0f)), qRound(qMin(0.15f * screen.height(), 150.0f)));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    }
    if (Application* app = Application::instance()) {
        connect(app, &Application::settingsChanged, this, &GenericView::onSettingsChanged);
        connect(app, &Application::applicationStateChanged, this, &GenericView::onAppStateChanged);
        // The help controller keeps the current view's topic as its context.
        connect(this, &GenericView::viewHelpContext, app, [app](const GenericView* view) {
            if (view && app->helpController())
                app->helpController()->viewContextChanged(view->helpTopic());
        });
    }
}

GenericView::~GenericView()
{
    // The view owns its property tree. Models from propertyModel work on a clone and so do not
    // depend on this one.
    delete m_properties;
    m_properties = nullptr;
}

QString GenericView::viewName() const
{
    return objectName();
}

QString GenericView::helpTopic() const
{
    return QString();
}

QString GenericView::helpAnchor() const
{
    return helpTopic();
}

QString GenericView::viewTitle() const
{
    return windowTitle();
}

QObject* GenericView::contextObject() const
{
    return nullptr;
}

bool GenericView::usesSideView() const
{
    return false;
}

void GenericView::clear() {}

// Leaves the answer at 0, so a view closes unless an override vetoes it.
void GenericView::viewClosing(int&) {}

QWidget* GenericView::auxiliaryWidget()
{
    return nullptr;
}

QStringList& GenericView::collapsedGroups()
{
    // One list shared by all views: a title added through the returned reference counts
    // everywhere.
    static QStringList titles{QStringLiteral("Volume Integrity Info")};
    return titles;
}

QSize GenericView::sizeHint() const
{
    if (!testAny(ScreenSized))
        return QMainWindow::sizeHint();
    const QSize screen = primaryScreenSize();
    return QSize(qRound(0.2f * screen.width()), qRound(0.15f * screen.height()));
}

// ---------------------------------------------------------------------------
// Tool bars

quint16 GenericView::globalToolBarStyle() const
{
    return settingsRoot()
        .childByPath(QStringLiteral("general/environment"))
        .readUInt16({QStringLiteral("toolbar"), DefaultGlobalStyle});
}

ToolBarCtrl* GenericView::createToolBar(const QString& name, const QString& title, quint16 attributes)
{
    // Outside mode 0 a new bar starts hidden, matching what onAppStateChanged does to bars that
    // already exist.
    if (applicationMode() != 0)
        attributes &= quint16(~BarVisible);
    auto* bar = new ToolBarCtrl(name, title, attributes, this);
    addToolBar(bar);
    // Bar changes lead to save. One that arrives while load holds the guard is ignored, so a
    // half-loaded layout is not written back.
    connect(bar, &ToolBarCtrl::controlChanged, this, &GenericView::onLayoutUpdated);
    bar->installEventFilter(this);
    return bar;
}

ToolBarCtrl* GenericView::defaultToolBar()
{
    // The global style bit marks the bar as one whose look onSettingsChanged may rewrite. The
    // control bar is made without it and keeps its own style.
    if (!m_defaultBar)
        m_defaultBar = createToolBar(QStringLiteral("default"), tr("Default Toolbar"),
                                     quint16(globalToolBarStyle() | BarGlobalStyle));
    return m_defaultBar;
}

ToolBarCtrl* GenericView::contextToolBar()
{
    if (!m_contextBar)
        m_contextBar = createToolBar(QStringLiteral("context"), tr("Selected Items Toolbar"),
                                     quint16(globalToolBarStyle() | BarGlobalStyle));
    return m_contextBar;
}

ToolBarCtrl* GenericView::controlToolBar()
{
    if (!m_controlBar)
        m_controlBar = createToolBar(QStringLiteral("control"), tr("View Control Toolbar"), ControlBarStyle);
    return m_controlBar;
}

// Existing bars in the order they are saved and loaded.
QList<ToolBarCtrl*> GenericView::toolBars() const
{
    QList<ToolBarCtrl*> bars;
    // Null pointers are left out, which callers rely on: they use the entries unchecked, and
    // eventFilter looks up a cast that may be null.
    for (ToolBarCtrl* bar : {m_defaultBar, m_contextBar, m_controlBar}) {
        if (bar)
            bars << bar;
    }
    return bars;
}

QList<QAction*> GenericView::userToggles() const
{
    QList<QAction*> toggles;
    // The context bar is not offered, and the others only if they carry the toggle bit. The
    // default style 90 (0x5A) lacks 0x04, whereas the control bar's 0xBD has it.
    for (ToolBarCtrl* bar : {m_defaultBar, m_controlBar}) {
        if (bar && bar->testAny(BarUserToggle))
            toggles << bar->toggleAction();
    }
    return toggles;
}

void GenericView::fillViewMenu(QMenu* menu)
{
    if (!menu)
        return;
    if (!menu->isEmpty() && !menu->actions().constLast()->isSeparator())
        menu->addSeparator();
    // Either of the two feature bits is enough here; the context menu on the bars themselves
    // requires bit 0.
    if (ComponentInfo::instance().features() & BarMenusFeatures)
        menu->addActions(userToggles());
}

bool GenericView::eventFilter(QObject* watched, QEvent* event)
{
    // For any other watched object the cast gives null or a bar not in the list, and the event
    // goes on to the base class.
    if (toolBars().contains(qobject_cast<ToolBarCtrl*>(watched))) {
        switch (event->type()) {
        case QEvent::ContextMenu: {
            auto* menuEvent = static_cast<QContextMenuEvent*>(event);
            if (menuEvent->reason() != QContextMenuEvent::Mouse || !(ComponentInfo::instance().features() & 0x1))
                break;
            const QList<QAction*> toggles = userToggles();
            if (!toggles.isEmpty()) {
                auto* menu = new QMenu(this);
                // popup returns at once, so the menu lives on the heap and deletes itself on
                // closing. The actions are only lent to it and survive.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->addActions(toggles);
                menu->popup(menuEvent->globalPos());
            }
            save();
            return true;
        }
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            return true;
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Activation, closing, settings

void GenericView::onViewActivated()
{
    // Unblocking has to come first, or the two signals below would be swallowed.
    blockSignals(false);
    emit viewActivated();
    emit viewHelpContext(this);
}

void GenericView::onViewDeactivated()
{
    // Emitted before blocking so that listeners still hear it. From then on the view's own signals
    // are dropped until it is activated or closed; its slots keep working.
    emit viewDeactivated();
    blockSignals(true);
}

void GenericView::closeEvent(QCloseEvent* event)
{
    // Such a view is never asked through viewClosing. The close is refused, yet viewClosed is
    // still emitted, so listeners must not take the signal as proof that the widget is gone.
    if (testAny(KeepOpen)) {
        event->ignore();
        blockSignals(false);
        emit viewClosed();
        return;
    }
    int answer = 0;
    viewClosing(answer);
    if (answer == VetoClose) {
        event->ignore();
        return;
    }
    event->accept();
    // A view closed in the background is still blocked, and viewClosed would get lost.
    blockSignals(false);
    emit viewClosed();
}

void GenericView::onAppStateChanged()
{
    const bool visible = applicationMode() == 0;
    for (ToolBarCtrl* bar : {m_contextBar, m_defaultBar, m_controlBar}) {
        if (bar)
            bar->setFlag(BarVisible, visible);
    }
}

void GenericView::onSettingsChanged()
{
    if (!m_guard.tryAcquire())
        return;
    const quint16 style = globalToolBarStyle();
    const SettingsXmlElement stored = settingsRoot().childByPath(QStringLiteral("views")).child(objectName())
                                          .child(QStringLiteral("toolbars"));
    for (ToolBarCtrl* bar : toolBars()) {
        if (!bar->testAny(BarGlobalStyle))
            continue;
        const SettingsXmlElement element = stored.child(bar->objectName());
        const quint16 old = element.readUInt16({QStringLiteral("attr"), bar->value()});
        // Bits in 0x73 come from the global style, the rest, including visible (0x08) and user
        // toggle (0x04), from the bar's stored value. With style 0x5A and old 0x100C: 0x52 |
        // 0x100C = 0x105E.
        element.writeAttribute(QStringLiteral("attr"), quint16((style & 0x73) | (old & 0xFF8C)));
    }
    stored.save();
    // load takes the same single permit, so it must be free by now or load would return without
    // applying the merged attributes.
    m_guard.release();
    load();
}

void GenericView::onLayoutUpdated()
{
    save();
}

// ---------------------------------------------------------------------------
// Persistence

void GenericView::save()
{
    if (!m_guard.tryAcquire())
        return;
    const SettingsXmlElement views = settingsRoot().child(QStringLiteral("views"));
    // Passing false collects everything in the document first; the one save below then writes it.
    saveXml(views, false);
    views.save();
    m_guard.release();
}

void GenericView::saveXml(SettingsXmlElement element, bool saveDocument)
{
    const SettingsXmlElement node = element.child(objectName());
    const SettingsXmlElement bars = node.child(QStringLiteral("toolbars"));
    for (ToolBarCtrl* bar : toolBars())
        bar->saveXml(bars, false);
    // The flag leaves out both the window geometry and the dock state; the bars are saved
    // regardless.
    if (!testAny(NoGeometry)) {
        node.child(QStringLiteral("geometry")).setHexText(saveGeometry());
        // The version number 0 must equal the one given to restoreState, which rejects a state
        // saved under another.
        node.child(QStringLiteral("state")).setHexText(saveState(0));
    }
    if (saveDocument)
        element.save();
}

void GenericView::load()
{
    if (!m_guard.tryAcquire())
        return;
    loadXml(settingsRoot().child(QStringLiteral("views")));
    m_guard.release();
}

void GenericView::loadXml(SettingsXmlElement element)
{
    // A view that was never saved keeps the layout it was built with.
    if (!element.hasChild(objectName()))
        return;
    const SettingsXmlElement node = element.child(objectName());
    if (!testAny(NoGeometry)) {
        const QByteArray geometry = node.readHex(QStringLiteral("geometry"));
        if (!geometry.isEmpty())
            restoreGeometry(geometry);
        const QByteArray state = node.readHex(QStringLiteral("state"));
        if (!state.isEmpty())
            restoreState(state, 0);
    }
    const SettingsXmlElement bars = node.child(QStringLiteral("toolbars"));
    // Reads only bars already made, so a view should request its bars before loading. Running
    // after restoreState, the bars' own settings are applied last.
    for (ToolBarCtrl* bar : toolBars())
        bar->loadXml(bars);
}

}
