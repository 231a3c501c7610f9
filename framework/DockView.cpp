#include "DockView.h"

namespace Framework {

DockView::DockView(const QString& name, QWidget* parent, Qt::DockWidgetAreas areas,
                   QDockWidget::DockWidgetFeatures features, Qt::WindowFlags flags)
    : QDockWidget(parent, flags)
{
    setWindowTitle(tr("Tool view"));
    setFeatures(features);
    setAllowedAreas(areas);
    setObjectName(name);
    connect(this, &QDockWidget::topLevelChanged, this, &DockView::updateTitle);
}

DockView::DockView(GenericView* view, QWidget* parent, Qt::DockWidgetAreas areas,
                   QDockWidget::DockWidgetFeatures features, Qt::WindowFlags flags)
    : DockView(QString(), parent, areas, features, flags)
{
    setView(view);
}

DockView::~DockView() = default;

GenericView* DockView::view() const
{
    return qobject_cast<GenericView*>(widget());
}

void DockView::setView(GenericView* view)
{
    if (!view) {
        setWindowTitle(tr("Tool view"));
        return;
    }
    if (GenericView* old = this->view())
        disconnect(old, nullptr, this, nullptr);
    setObjectName(view->viewName() + QStringLiteral("-dock"));
    setWindowIcon(view->windowIcon());
    // A view is a main window of its own; one made with the dock as parent
    // keeps that window type (setWidget does not reparent it) and would show
    // as a separate empty window.
    if (view->isWindow())
        view->setParent(this, view->windowFlags() & ~Qt::WindowType_Mask);
    connect(view, &GenericView::viewUpdated, this, [this] {
        updateTitle();
        update();
    });
    setWidget(view);
    updateTitle();
}

// A docked view shows its short title, a floating one its full window title.
void DockView::updateTitle()
{
    if (const GenericView* view = this->view())
        setWindowTitle(isFloating() ? view->windowTitle() : view->viewTitle());
}

}
