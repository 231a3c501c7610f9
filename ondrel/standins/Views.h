#pragma once

// Stands in for the views and dialogs that do not exist yet: empty views
// under their real names and object names, with the slots the main window
// and the window manager connect. Each real view replaces its class here.

#include "GenericView.h"
#include "NodeRoot.h"

#include <QDialog>

class PropertyItem;
class QTreeView;

// ---------------------------------------------------------------------------
// Tool views

// Lists the application log's entries, newest on top, read-only.
class LogView : public Framework::GenericView {
    Q_OBJECT
public:
    LogView(const QString& name, int mode, quint32 mask, quint32 filter, QWidget* parent = nullptr);
    int mode() const { return m_mode; }
    quint32 mask() const { return m_mask; }
    quint32 filter() const { return m_filter; }

private:
    int m_mode;
    quint32 m_mask;
    quint32 m_filter;
    QTreeView* m_tree;
};

class PreviewFileView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit PreviewFileView(QWidget* parent = nullptr);

public slots:
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes) {}
    void onVisibilityChanged(bool visible) {}
};

class PropertyView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit PropertyView(const QString& name, QWidget* parent = nullptr);
    void clear() override { ++clearCount; }
    int clearCount = 0;

public slots:
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes) {}
    void onNodeProperty(NodeCore* node) {}
    void onItemProperty(PropertyItem* item) {}
    void onRefreshStarted(bool isFullRefresh) {}
    void onRefreshCompleted() {}
};

class SmartView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit SmartView(const QString& name, QWidget* parent = nullptr);

public slots:
    void onSelectionChanged(INodeSource* source, NodeCoreList nodes) {}
    void onUpdateContent(NodeCore* node, bool force) {}
};

class HelpView : public Framework::GenericView {
    Q_OBJECT
public:
    explicit HelpView(const QString& name, QWidget* parent = nullptr);

public slots:
    void onQtHelpRequest(const QString& url) {}
};

class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);
};

