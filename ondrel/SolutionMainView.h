#pragma once

// Ondrel's main window: the frame's window with the program's icon and title,
// the editor's window manager, the hex editor's dock views, the "Rollback"
// tool, the command groups of the welcome view and its recent disk images.

#include "MainView.h"

#include <QStringList>

namespace Solution {

class MainView : public Framework::MainView {
    Q_OBJECT
public:
    explicit MainView(Qt::WindowFlags flags = Qt::WindowFlags(), QWidget* parent = nullptr,
                      const Framework::MainViewServices& services = Framework::MainViewServices());

    void initialize() override;
    void loadRecentItems(QWidget* welcomeView) override;
    void createDocks() override;
    void populateToolsMenu() override;

    // The recent disk images of the settings, most recent first.
    static QStringList recentDiskImages();

protected:
    void showEvent(QShowEvent* event) override;
};

}
