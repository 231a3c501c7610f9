#pragma once

// The main window's central widget: the open views as tabs, a registry of
// views by name, their persistence across runs, and the relay of their
// activation and selection signals to the rest of the program.

#include "GenericView.h"
#include "SettingsXml.h"
#include "NodeSelection.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSemaphore>
#include <QStringList>
#include <QTabWidget>

#include <functional>

class QMenu;

namespace Framework {

// GenericViewAttr bits that the manager reads or sets.
namespace ViewAttr {
constexpr quint32 Closable = 0x01;
constexpr quint32 Persistent = 0x04;
constexpr quint32 DeleteOnClose = 0x08;
constexpr quint32 NoGeometry = 0x20;
}

class WindowManager : public QTabWidget, public IPersistenceXML {
    Q_OBJECT
public:
    using ViewFactory = std::function<GenericView*(WindowManager* manager)>;

    explicit WindowManager(QWidget* parent = nullptr);
    ~WindowManager() override;

    // The file browser of a folder node (the tree's root for null), made once
    // per node by the program's view factory; null without a factory or tree.
    virtual GenericView* openInFileBrowser(NodeStatic* folder);
    // The view of that name, created when needed and given a tab; null for an unknown name.
    virtual GenericView* openView(const QString& name, bool activate);
    // A new menu, owned by the caller.
    virtual QMenu* createViewsMenu();
    virtual void addView(GenericView* view, bool activate);
    // Forgets the view's registrations; the view is not deleted.
    virtual void removeView(GenericView* view);

    // The parent to build a view under: the tabs' own page stack. A view made
    // under any other widget is styled once more when its tab takes it.
    QWidget* viewHost() const;
    GenericView* currentView() const;
    GenericView* registeredView(const QString& name) const { return m_views.value(name); }
    QStringList registeredNames() const { return m_viewOrder; }
    void registerViewFactory(const QString& name, const ViewFactory& factory) { m_viewFactories.insert(name, factory); }
    void makeCurrent(GenericView* view);
    void activateCurrent();
    // The view's tab index; a tab is appended when it has none.
    int insertView(GenericView* view);
    // Each open view may veto closing by setting the answer to 3.
    void queryClose(int& answer);
    // Ctrl+F4: closes the current view.
    QAction* closeViewAction() const { return m_closeAction; }

    // Views the window does not show yet: opened by the first view opened or
    // added, or by openPendingViews, before that view, so that the tabs keep
    // their order.
    void deferViews(std::function<void()> open) { m_pendingViews = std::move(open); }
    bool areViewsPending() const { return bool(m_pendingViews); }
    void openPendingViews();

    void saveXml(SettingsXmlElement root, bool saveDocument) override;
    void loadXml(SettingsXmlElement root) override;

signals:
    void viewClosed(Framework::GenericView* view);
    void viewActivated(Framework::GenericView* view);
    void viewDeactivated(Framework::GenericView* view);
    void viewUpdated(Framework::GenericView* view);
    void counterUpdate(const FileCounter* counter);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);

public slots:
    virtual void onCurrentViewChanged(int index);
    virtual void onTabCloseRequested(int i);
    virtual void onCurrentViewClose();
    virtual void onItemsCountChanged();
    void onViewClosed();
    void onViewUpdated();
    void onViewMakeActive(bool forced);
    void onViewActivated(Framework::GenericView* view);
    void onViewDeactivated(Framework::GenericView* view);
    void onOpenInFileBrowser(NodeStatic* node);
    virtual void onApplicationStateChanged();

private:
    void closeView(GenericView* view);
    void activateView(GenericView* view, bool forced);
    void updateTabBar();
    // Takes the close button off a tab whose view may not be closed.
    void dropCloseButton(int index);
    GenericView* senderView() const;

    // Re-entrancy guard, taken with tryAcquire only: the GUI thread never waits on it.
    QSemaphore m_gate{1};
    int m_lastIndex = -1;
    QPointer<GenericView> m_lastView;
    QMap<QString, ViewFactory> m_viewFactories;
    QHash<QString, GenericView*> m_views;
    QStringList m_viewOrder;
    QHash<NodeStatic*, GenericView*> m_fileBrowsers;
    QAction* m_closeAction = nullptr;
    std::function<void()> m_pendingViews;
};

}
