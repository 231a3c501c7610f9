#pragma once

// The side panels of a hex editor window: structure templates, bookmarks,
// data inspector and cluster chains. Each is a tool view with its final name
// and the signals and slots the window wires; the templates panel shows
// nothing yet and only keeps what it is told.

#include "BookmarksView.h"
#include "ClusterChainsView.h"
#include "DataInspectorView.h"
#include "DiskArea.h"
#include "EditorMarks.h"
#include "Metrics.h"
#include "StorageKinds.h"
#include "templates/Coloring.h"
#include "templates/Model.h"
#include "templates/Node.h"
#include "templates/TemplateTypes.h"

#include "GenericView.h"

#include <QVariantList>

namespace HexEditor {

class Storage;

namespace Templates {

class SelectorCtrl;

class View : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-templates";

    explicit View(Storage* storage, QWidget* parent = nullptr);

    // The template chooser; null until the panel has one.
    SelectorCtrl* selector() const { return nullptr; }
    Model* currentModel() const { return nullptr; }
    void autoSelectTemplate() { ++m_autoSelections; }
    void setTemplateOffset(qulonglong offset, bool primary);

    qulonglong templateOffset(bool primary) const { return primary ? m_primary : m_copy; }
    int autoSelections() const { return m_autoSelections; }

signals:
    void templateModified(const QVariantList& changes);
    void templateOffsetChanged(qulonglong offset, bool isPrimary);
    void nodeSelected(HexEditor::Templates::Node* node, HexEditor::Templates::Context context);
    void nodeActivated(qulonglong address);
    void coloringChanged(HexEditor::Templates::Coloring coloring);
    void templateSelected(HexEditor::Templates::Model* model);

public slots:
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian) {}
    void onEditorCursorMoved(HexEditor::Metrics::Caret caret) {}
    void onTemplateRequest(HexEditor::Templates::Type type) {}
    void onTemplateOffsetChanged(qulonglong offset, bool isPrimary);
    void onTemplateNodeSelected(int id, int parentId, HexEditor::Templates::Context context) {}
    void onDataChanged(DiskArea area) {}

private:
    Storage* m_storage;
    qulonglong m_primary = 0;
    qulonglong m_copy = 0;
    int m_autoSelections = 0;
};

}

}
