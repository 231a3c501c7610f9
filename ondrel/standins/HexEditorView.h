#pragma once

// Stands in for the hex editor's view until the hex editor exists: one view
// per node with the editor control's display state (address range, rows,
// bytes per row, top position), the template request and the signals the
// editor's window manager connects.

#include "GenericView.h"
#include "standins/NodeModel.h"
#include "hexeditor/templates/TemplateTypes.h"

#include <QWidget>

namespace Framework {
class DockView;
}

namespace HexEditor {

class EditorCtrl : public QWidget {
    Q_OBJECT
public:
    explicit EditorCtrl(QWidget* parent = nullptr) : QWidget(parent) {}

    // The address range: first offset and byte count; a count of all bits set
    // means no end.
    quint64 rangeStart = 0;
    quint64 rangeCount = 0;
    quint64 totalRows = 0;
    int bytesPerRow = 16;
    // The offset shown in the first row.
    quint64 topPosition = 0;
    int visibleRows = 32;

    virtual int visibleRowCount() const { return visibleRows; }
    void setTopPosition(quint64 offset) { topPosition = offset; }
};

class View : public Framework::GenericView, public INodeSource {
    Q_OBJECT
public:
    View(NodeCore* node, const QString& name, QWidget* parent = nullptr);

    NodeCore* node() const { return m_node; }
    EditorCtrl* editor() const { return m_editor; }
    NodeCoreList selectedNodes() const override;

    void applyTemplate(Templates::Type type, qulonglong offset);
    // A read-only view refuses every change to the bytes.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isReadOnly() const { return m_readOnly; }
    // The last template request, for the stand-in's users.
    int appliedTemplate = -1;
    qulonglong appliedTemplateOffset = 0;

signals:
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    // The view asks for another node to be opened in its own view.
    void openInHexEditor(NodeCore* node);

private:
    NodeCore* m_node;
    EditorCtrl* m_editor;
    bool m_readOnly = false;
};

// One of the editor's application-wide tool views ("view-hex-templates",
// "view-hex-bookmarks", "view-hex-inspector", "view-hex-find-results",
// "view-hex-cluster-chains") in its dock, made on first use with the main
// window as parent.
Framework::DockView* applicationDock(const QString& viewName, QWidget* mainWindow);

}
