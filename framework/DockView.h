#pragma once

#include "GenericView.h"

#include <QDockWidget>

namespace Framework {

// The dock that holds a view as a tool view; its title follows the view.
class DockView : public QDockWidget {
    Q_OBJECT
public:
    DockView(const QString& name, QWidget* parent = nullptr, Qt::DockWidgetAreas areas = Qt::AllDockWidgetAreas,
             QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetClosable
                                                        | QDockWidget::DockWidgetMovable
                                                        | QDockWidget::DockWidgetFloatable,
             Qt::WindowFlags flags = Qt::WindowFlags());
    DockView(GenericView* view, QWidget* parent = nullptr, Qt::DockWidgetAreas areas = Qt::AllDockWidgetAreas,
             QDockWidget::DockWidgetFeatures features = QDockWidget::DockWidgetClosable
                                                        | QDockWidget::DockWidgetMovable
                                                        | QDockWidget::DockWidgetFloatable,
             Qt::WindowFlags flags = Qt::WindowFlags());
    ~DockView() override;

    void setView(GenericView* view);
    GenericView* view() const;

private:
    void updateTitle();
};

}
