#pragma once

// The file navigator as the windows that embed it see it: a pane with a node
// selection that keeps its own settings inside its window's. The navigator
// itself belongs to the explorer views, above the windows of the hex editor;
// the program registers how one is made, and a window without that maker
// goes without the pane.

#include "NodeSelection.h"
#include "SettingsXml.h"

#include <QWidget>

#include <functional>

class FileNavigatorPane : public QWidget, public INodeSource, public IPersistenceXML {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // attributes: the navigator's attribute byte.
    using Maker = std::function<FileNavigatorPane*(quint8 attributes, QWidget* parent)>;
    static void setMaker(Maker maker);
    // A new pane, or null when no maker is registered.
    static FileNavigatorPane* make(quint8 attributes, QWidget* parent);

    // The flags the rows' context menus are built with.
    virtual void setMenuFlags(const int& flags) = 0;
    // Shows what lies below the node as a document window browses it: every
    // kind of node, free space listed.
    virtual void setDocumentRoot(NodeCore* node) = 0;

signals:
    void selectionSource(INodeSource* source);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);
};
