#pragma once

// What a view adds to the main window's menus while it is the current view.

class QMenu;

class IWidgetActions {
public:
    virtual ~IWidgetActions() = default;
    // The Actions menu.
    virtual void fillActionsMenu(QMenu* menu) {}
    // The Organize submenu of the View menu: tool-bar toggles.
    virtual void fillViewMenu(QMenu* menu) {}
    // The View menu itself.
    virtual void fillContextMenu(QMenu* menu) {}
    // The Edit menu.
    virtual void fillEditMenu(QMenu* menu) {}
};
