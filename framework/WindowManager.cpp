/*
 * Keeps views as tabs, registers them by name and passes their signals on to the rest of the
 * program. Views enter through openView, openInFileBrowser or addView, and leave through closeView
 * or their own destruction; switching tabs ends in onCurrentViewChanged, which announces the
 * change. m_gate keeps operations from running inside one another: closing and activating are
 * retried from the event loop when it is held, while updates, close queries, saving and loading
 * are skipped. Names in the settings are the object names of the views, so saveXml, closeView and
 * loadXml have to agree on them.
 */
#include "WindowManager.h"

#include "Application.h"
#include "ApplicationLog.h"
#include "FileIcon.h"
#include "INodeTree.h"
#include "IViewFactory.h"
#include "Sounds.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QTimer>

namespace Framework {

namespace {
SettingsXmlElement settingsRoot()
{
    SettingsXml* settings = SettingsXml::instance();
    return settings ? settings->root() : SettingsXmlElement();
}

// Without an application the mode counts as 0, the one in which updateTabBar() may show the bar.
quint16 applicationMode()
{
    const Application* app = Application::instance();
    return app ? app->mode() : 0;
}
}

WindowManager::WindowManager(QWidget* parent) : QTabWidget(parent)
{
    setMovable(true);
    setObjectName(QStringLiteral("views"));
    connect(this, &QTabWidget::currentChanged, this, &WindowManager::onCurrentViewChanged);
    connect(this, &QTabWidget::tabCloseRequested, this, &WindowManager::onTabCloseRequested);
    // The manager listens to its own signals: emitting viewActivated or viewDeactivated is also
    // what calls the matching method of the view. Blocking the manager's signals therefore
    // silences both.
    connect(this, &WindowManager::viewActivated, this, &WindowManager::onViewActivated);
    connect(this, &WindowManager::viewDeactivated, this, &WindowManager::onViewDeactivated);
    if (Application* app = Application::instance())
        connect(app, &Application::applicationStateChanged, this, &WindowManager::onApplicationStateChanged);
    // The shortcut ends in onTabCloseRequested, so it obeys the same rules as the close button of
    // a tab.
    m_closeAction = new QAction(this);
    m_closeAction->setObjectName(QStringLiteral("closeView_action"));
    m_closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    addAction(m_closeAction);
    connect(m_closeAction, &QAction::triggered, this, &WindowManager::onCurrentViewClose);
    updateTabBar();
}

WindowManager::~WindowManager()
{
    // Nothing may reach the main window from a half-destroyed manager.
    blockSignals(true);
    disconnect(this, nullptr, this, nullptr);
    // Copied before the maps are cleared, because the views are deleted last. Cutting their
    // connections first keeps the destroyed() handler from calling removeView() on the way.
    const QList<GenericView*> registered = m_views.values();
    for (GenericView* view : registered)
        disconnect(view, nullptr, this, nullptr);
    // Closed views that still wait for their deletion die with the tabs.
    for (GenericView* view : findChildren<GenericView*>())
        disconnect(view, nullptr, this, nullptr);
    // removeTab() does not delete the page, so the views are still there for the deletion below.
    while (count() > 0)
        removeTab(0);
    m_views.clear();
    m_viewOrder.clear();
    m_fileBrowsers.clear();
    // The set makes sure that a view registered under two names is deleted once. Views that were
    // closed but only hidden are still registered and are deleted here too.
    qDeleteAll(QSet<GenericView*>(registered.begin(), registered.end()));
}

GenericView* WindowManager::currentView() const
{
    // Null when there are no tabs or when the current page is not a GenericView.
    return qobject_cast<GenericView*>(currentWidget());
}

// ---------------------------------------------------------------------------
// Opening and registering views

void WindowManager::openPendingViews()
{
    if (!m_pendingViews)
        return;
    // Moved out and cleared before the call, because opening views leads back here through
    // openView and addView; the inner call then finds nothing to do. A moved-from function need
    // not be empty, hence the explicit null.
    const std::function<void()> open = std::move(m_pendingViews);
    m_pendingViews = nullptr;
    open();
}

GenericView* WindowManager::openView(const QString& name, bool activate)
{
    openPendingViews();
    // A registered view is reused, even one that was closed and hidden. Otherwise a factory for
    // the name is tried first, and then the built-in names.
    GenericView* view = m_views.value(name);
    if (!view) {
        const auto factory = m_viewFactories.constFind(name);
        if (factory != m_viewFactories.constEnd())
            view = factory.value()(this);
        else if (name == QLatin1String("view-log") && viewFactory())
            view = viewFactory()->createLogView(name, 0, 0x8D70, 0x8040, viewHost());
        else if (name == QLatin1String("browser"))
            view = openInFileBrowser(nullptr);
    }
    if (!view)
        return nullptr;
    addView(view, activate);
    emit viewUpdated(view);
    return view;
}

QWidget* WindowManager::viewHost() const
{
    // Finds the page stack inside QTabWidget by the name Qt gives it, so that a view can be
    // created directly in its later parent. Only direct children are searched, since a tab widget
    // inside a view has a stack of the same name. If none is found, the manager itself serves as
    // parent.
    auto* stack = findChild<QStackedWidget*>(QStringLiteral("qt_tabwidget_stackedwidget"), Qt::FindDirectChildrenOnly);
    if (!stack)
        return const_cast<WindowManager*>(this);
    stack->setProperty(kViewHostProperty, true);
    return stack;
}

void WindowManager::addView(GenericView* view, bool activate)
{
    if (!view)
        return;
    openPendingViews();
    if (!m_views.contains(view->viewName())) {
        const QString name = view->objectName();
        m_views.insert(name, view);
        m_viewOrder.append(name);
        connect(view, &GenericView::viewClosed, this, &WindowManager::onViewClosed);
        connect(view, &GenericView::viewUpdated, this, &WindowManager::onViewUpdated);
        connect(view, &GenericView::viewMakeActive, this, &WindowManager::onViewMakeActive);
        // When destroyed() arrives, the GenericView part of the object is already gone.
        // removeView() only compares the pointer and must not call anything through it.
        connect(view, &QObject::destroyed, this, [this, view] { removeView(view); });
        // Not every view has this signal, so it is looked up by its normalised signature, without
        // a space after the comma. The unique connection matters for file browsers:
        // openInFileBrowser has already made the same one, and a second would forward each
        // selection twice.
        if (dynamic_cast<INodeSource*>(view)
            && view->metaObject()->indexOfSignal("selectionChanged(INodeSource*,NodeCoreList)") >= 0)
            connect(view, SIGNAL(selectionChanged(INodeSource*, NodeCoreList)), this,
                    SIGNAL(selectionChanged(INodeSource*, NodeCoreList)), Qt::UniqueConnection);
        view->setFlag(ViewAttr::NoGeometry, true);
    }
    const int index = insertView(view);
    // Without closable tabs there is no button; asking the style where it
    // would sit reads the theme's button image through Qt's image plug-ins.
    if (tabsClosable() && !view->testAny(ViewAttr::Closable))
        dropCloseButton(index);
    if (activate)
        makeCurrent(view);
}

int WindowManager::insertView(GenericView* view)
{
    // Adding a view that already has a tab changes nothing and returns its index, so callers need
    // not check first.
    int index = indexOf(view);
    if (index < 0) {
        index = addTab(view, view->windowIcon(), view->windowTitle());
        onItemsCountChanged();
    }
    return index;
}

void WindowManager::removeView(GenericView* view)
{
    // Searches by value, since the caller has just a pointer. A second call for the same view
    // finds nothing, which happens when closeView is followed by the real deletion.
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (it.value() == view) {
            m_viewOrder.removeAll(it.key());
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = m_fileBrowsers.begin(); it != m_fileBrowsers.end();) {
        if (it.value() == view)
            it = m_fileBrowsers.erase(it);
        else
            ++it;
    }
}

void WindowManager::makeCurrent(GenericView* view)
{
    GenericView* current = currentView();
    // The old view is told here, and m_lastView is cleared so that onCurrentViewChanged does not
    // tell it again when the tab changes.
    if (current && view != current) {
        emit viewDeactivated(current);
        m_lastView = nullptr;
    }
    if (!view) {
        setCurrentIndex(0);
        return;
    }
    // Changing the tab makes onCurrentViewChanged emit viewActivated. If the view is current
    // already, Qt reports no change, so the signal is sent directly.
    if (view != current)
        setCurrentWidget(view);
    else if (isEnabled())
        emit viewActivated(view);
}

void WindowManager::activateCurrent()
{
    if (GenericView* current = currentView())
        emit viewActivated(current);
}

GenericView* WindowManager::openInFileBrowser(NodeStatic* folder)
{
    openPendingViews();
    INodeTree* tree = nodeTree();
    IViewFactory* views = viewFactory();
    // A null folder stands for the root of the tree.
    NodeStatic* node = folder ? folder : tree ? tree->rootNode() : nullptr;
    if (!node || !views)
        return nullptr;
    ApplicationLog::log(tr("Opening in File Browser: %1").arg(tree ? tree->text(tree->node(node), 2) : QString()), 16,
                        0x240);
    // Each node has at most one browser. A known one is shown again, and gets a new tab if it was
    // closed and merely hidden.
    if (GenericView* known = m_fileBrowsers.value(node)) {
        addView(known, true);
        return known;
    }
    GenericView* view = views->createFileBrowser(node, 0, this);
    connect(view, SIGNAL(selectionChanged(INodeSource*, NodeCoreList)), this,
            SIGNAL(selectionChanged(INodeSource*, NodeCoreList)), Qt::UniqueConnection);
    m_fileBrowsers.insert(node, view);
    addView(view, true);
    return view;
}

void WindowManager::onOpenInFileBrowser(NodeStatic* node)
{
    openInFileBrowser(node);
}

QMenu* WindowManager::createViewsMenu()
{
    // The menu has no parent, so the caller has to delete it. It is empty when the log view is
    // current or the command has no action.
    auto* menu = new QMenu;
    menu->setIcon(fileIcon(QStringLiteral(":/windows/48/windows")));
    const GenericView* current = currentView();
    Application* app = Application::instance();
    if (current && current->viewName() != QLatin1String("view-log") && app) {
        if (QAction* openLog = app->action(QStringLiteral("cmdOpenLogView")))
            menu->addAction(openLog);
    }
    return menu;
}

// ---------------------------------------------------------------------------
// Tabs

void WindowManager::onCurrentViewChanged(int index)
{
    // After the last tab is removed the index is -1 and the view is null, so only the deactivation
    // is announced. While the manager is disabled nothing is announced, but the last view is still
    // recorded.
    auto* view = qobject_cast<GenericView*>(widget(index));
    // The view that was current, not whatever now sits at its old index.
    if (m_lastView && m_lastView != view && isEnabled())
        emit viewDeactivated(m_lastView);
    if (view && view != m_lastView && isEnabled())
        emit viewActivated(view);
    m_lastIndex = index;
    m_lastView = view;
    if (SoundPlayer* player = SoundPlayer::instance())
        player->playEffect(SoundEffectSlide);
}

void WindowManager::onTabCloseRequested(int i)
{
    // The last remaining tab cannot be closed this way, and neither can a view without the
    // Closable flag.
    if (count() <= 1 || !widget(i))
        return;
    auto* view = qobject_cast<GenericView*>(widget(i));
    if (!view || !view->testAny(ViewAttr::Closable))
        return;
    view->close();
    onItemsCountChanged();
}

void WindowManager::onCurrentViewClose()
{
    onTabCloseRequested(currentIndex());
}

void WindowManager::onItemsCountChanged()
{
    updateTabBar();
}

void WindowManager::onApplicationStateChanged()
{
    updateTabBar();
}

// Both rules at once, so that a tab added in another application mode does not bring the bar back.
void WindowManager::updateTabBar()
{
    // Two tabs in mode 0 show the bar; one tab, or two tabs in any other mode, hide it.
    const bool shown = count() > 1 && applicationMode() == 0;
    // The close buttons come with the first bar shown: their image loads
    // Qt's SVG icon engine, which a window without the bar does not need.
    if (shown && !tabsClosable()) {
        // This gives every existing tab a button, so the loop takes it away again from views that
        // may not be closed. Tabs added later are handled in addView.
        setTabsClosable(true);
        for (int index = 0; index < count(); ++index) {
            const auto* view = qobject_cast<GenericView*>(widget(index));
            if (view && !view->testAny(ViewAttr::Closable))
                dropCloseButton(index);
        }
    }
    tabBar()->setVisible(shown);
}

void WindowManager::dropCloseButton(int index)
{
    // The style decides on which side the close button sits, so the side is asked for and not
    // assumed.
    const auto side =
        QTabBar::ButtonPosition(style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, tabBar()));
    if (QWidget* button = tabBar()->tabButton(index, side))
        button->hide();
    tabBar()->setTabButton(index, side, nullptr);
}

// ---------------------------------------------------------------------------
// Signals of the views

GenericView* WindowManager::senderView() const
{
    // sender() is valid only while a slot runs for a signal, so the view is fetched at once and
    // then passed on as an argument, also to the delayed calls.
    return qobject_cast<GenericView*>(sender());
}

void WindowManager::onViewClosed()
{
    if (GenericView* view = senderView())
        closeView(view);
}

void WindowManager::closeView(GenericView* view)
{
    if (!m_gate.tryAcquire()) {
        // Re-entered from a handler that holds the gate: finish once it is free.
        QPointer<GenericView> later(view);
        QTimer::singleShot(0, this, [this, later] {
            if (later)
                closeView(later);
        });
        return;
    }
    // Both signals go out while the view still has its tab and its registration, so handlers can
    // still look it up.
    if (isEnabled())
        emit viewDeactivated(view);
    emit viewClosed(view);
    const SettingsXmlElement element = settingsRoot().child(QStringLiteral("views")).child(view->objectName());
    // loadXml skips elements marked this way, so the view does not come back at the next load.
    element.writeAttribute(QStringLiteral("visible"), false);
    element.save();
    // Has to happen before removeTab(), which can change the current tab: onCurrentViewChanged
    // would otherwise announce the deactivation a second time.
    if (m_lastView == view)
        m_lastView = nullptr;
    const int index = indexOf(view);
    if (index >= 0)
        removeTab(index);
    onItemsCountChanged();
    // The call usually comes from a signal of this very view, so deletion waits for the event
    // loop. A view without the flag is only hidden and stays registered, and openView finds it
    // again.
    if (view->testAny(ViewAttr::DeleteOnClose)) {
        removeView(view);
        view->deleteLater();
    } else {
        view->hide();
    }
    // May carry null when no tab is left, so receivers have to check, as onViewActivated does.
    emit viewActivated(currentView());
    m_gate.release();
}

void WindowManager::onViewMakeActive(bool forced)
{
    GenericView* view = senderView();
    if (view && view != currentView())
        activateView(view, forced);
}

void WindowManager::activateView(GenericView* view, bool forced)
{
    if (!m_gate.tryAcquire()) {
        QPointer<GenericView> later(view);
        // By the time this runs the view may have been deleted or become current by other means,
        // so both are checked again.
        QTimer::singleShot(0, this, [this, later, forced] {
            if (later && later != currentView())
                activateView(later, forced);
        });
        return;
    }
    // Gives a view that was closed and hidden its tab back. A forced request also works while the
    // manager is disabled.
    insertView(view);
    if (isEnabled() || forced)
        makeCurrent(view);
    m_gate.release();
}

void WindowManager::onViewUpdated()
{
    GenericView* view = senderView();
    // An update that arrives while the gate is held is dropped and not repeated.
    if (!view || !m_gate.tryAcquire())
        return;
    const int index = indexOf(view);
    if (index >= 0) {
        setTabText(index, view->windowTitle());
        setTabIcon(index, view->windowIcon());
    } else {
        insertView(view);
    }
    emit viewUpdated(view);
    m_gate.release();
}

void WindowManager::onViewActivated(GenericView* view)
{
    if (view)
        view->onViewActivated();
}

void WindowManager::onViewDeactivated(GenericView* view)
{
    if (view)
        view->onViewDeactivated();
}

// ---------------------------------------------------------------------------
// Closing and persistence

void WindowManager::queryClose(int& answer)
{
    if (!m_gate.tryAcquire())
        return;
    // Keeps the manager from emitting anything while the views are asked. The views' own signals
    // are not blocked.
    blockSignals(true);
    // Runs over a copy of the order, as a view may disappear while it is being asked; its name
    // then yields null and is skipped. Each view can change the answer, and a value of 2 or more
    // ends the round.
    for (const QString& name : QStringList(m_viewOrder)) {
        if (answer >= 2)
            break;
        if (GenericView* view = m_views.value(name))
            view->viewClosing(answer);
    }
    blockSignals(false);
    m_gate.release();
}

void WindowManager::saveXml(SettingsXmlElement root, bool saveDocument)
{
    if (!m_gate.tryAcquire())
        return;
    const SettingsXmlElement views = root.child(QStringLiteral("views"));
    for (int i = 0; i < count(); ++i) {
        // Only persistent views that have a tab are written; the mark for a closed view was set in
        // closeView. The "default" attribute is written for each of them, so an older mark on
        // another open view is cleared.
        auto* view = qobject_cast<GenericView*>(widget(i));
        if (!view || !view->testAny(ViewAttr::Persistent))
            continue;
        const SettingsXmlElement element = views.child(view->objectName());
        element.writeAttribute(QStringLiteral("visible"), true);
        element.writeAttribute(QStringLiteral("default"), view == currentWidget());
    }
    if (saveDocument)
        root.save();
    m_gate.release();
}

void WindowManager::loadXml(SettingsXmlElement root)
{
    if (!m_gate.tryAcquire())
        return;
    GenericView* remembered = nullptr;
    const QList<SettingsXmlElement> elements = root.child(QStringLiteral("views")).children();
    for (const SettingsXmlElement& element : elements) {
        if (!element.readBool({QStringLiteral("visible"), false}))
            continue;
        // Element names serve as view names. Each view is activated as it opens, so without a
        // "default" mark the last one opened stays current; if several carry the mark, the last of
        // them wins.
        GenericView* view = openView(element.tagName(), true);
        if (!view)
            continue;
        insertView(view);
        if (element.readBool({QStringLiteral("default"), false}))
            remembered = view;
    }
    if (remembered)
        setCurrentWidget(remembered);
    m_gate.release();
}

}
