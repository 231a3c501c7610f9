#pragma once

// The window manager of Ondrel's main window: the frame's manager plus the
// disk explorer, created on demand, one hex editor view per node, opened at
// an offset and with a structure template when asked, and the browser views
// that "Open in File Browser" asks for.

#include "WindowManager.h"
#include "hexeditor/window/View.h"
#include "hexeditor/templates/TemplateTypes.h"

#include <QHash>

namespace Solution {

class WindowManager : public Framework::WindowManager {
    Q_OBJECT
public:
    explicit WindowManager(QWidget* mainWindow);

    Framework::GenericView* openView(const QString& name, bool activate) override;
    void removeView(Framework::GenericView* view) override;

    // The node's view, made current; created on first request. Null for a null node.
    HexEditor::View* hexEditorView(NodeCore* node);
    const QHash<NodeCore*, HexEditor::View*>& hexEditorViews() const { return m_hexEditorViews; }

    // Puts the caret on the offset and the offset's row at the top of the
    // view, as far as the data reaches.
    static void showOffset(HexEditor::EditorCtrl& editor, quint64 offset);

public slots:
    void onOpenInHexEditor(NodeCore* node);
    void onOpenInHexEditor(NodeCore* node, qulonglong offset, bool readOnly, HexEditor::Templates::Type tmpl,
                           qulonglong offsetTmpl);

private:
    void onOpenInExplorer(int mode);
    // The node's kernel objects are going: its views and those below it close.
    void onStorageReplaced(NodeCore* node);
    void routeRequests(HexEditor::View* view);

    QHash<NodeCore*, HexEditor::View*> m_hexEditorViews;
};

}
