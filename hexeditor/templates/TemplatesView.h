#pragma once

// The "Templates" dock of a hex editor window: the template picker, the
// colouring switch, copy commands, record moves and the two position fields
// above the field tree of the current template. All templates share the
// same two positions; only the current one reads its record when they move,
// and a template reads its record again whenever it is chosen, so it never
// shows bytes from before an edit. A position past the end of the storage is
// refused, so the templates never jump to the start of the disk unasked.

#include "Coloring.h"
#include "Model.h"
#include "Node.h"
#include "SelectorCtrl.h"
#include "TemplateTypes.h"

#include "DiskArea.h"
#include "Metrics.h"

#include "GenericView.h"

#include <QPair>
#include <QSemaphore>
#include <QVariantList>
#include <QVector>

class QAction;

namespace HexEditor {

class OffsetEditCtrl;
class Storage;

namespace Templates {

class TemplateTreeCtrl;

class View : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-templates";

    // The storage is not owned and may be null.
    explicit View(Storage* storage, QWidget* parent = nullptr);
    ~View() override;

    SelectorCtrl* selector() const { return m_selector; }
    Model* currentModel() const { return m_current; }
    TemplateTreeCtrl* tree() const { return m_tree; }
    OffsetEditCtrl* positionEdit(bool primary) const { return primary ? m_primaryEdit : m_copyEdit; }

    // The template and position the storage's contents suggest.
    void autoSelectTemplate();
    // The settings make the first choice of template at each load until the
    // window that owns the view has opened; from then on a load keeps the
    // chosen template and its positions.
    void keepChoice() { m_choiceKept = true; }
    static QPair<Type, quint64> automaticChoice(Storage* storage);
    // Moves every template; refused with a message when past the storage's end.
    void setTemplateOffset(qulonglong offset, bool isPrimary);
    qulonglong templateOffset(bool primary) const { return primary ? m_primary : m_copy; }

    enum Command { ToggleColoring, CopyValue, CopyField, CopyAll, MoveUp, MoveDown, SetPosition, SetCopyPosition };
    QAction* action(Command command) const { return m_actions.value(command); }
    // What the copy commands put on the clipboard.
    QString copyText(Command command) const;

    // GenericView
    QString helpTopic() const override;
    QString helpAnchor() const override;
    Framework::ToolBarCtrl* defaultToolBar() override;
    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void resetDefaults() override {}

signals:
    void templateSelected(HexEditor::Templates::Model* model);
    void templateModified(const QVariantList& changes);
    void templateOffsetChanged(qulonglong offset, bool isPrimary);
    void nodeSelected(HexEditor::Templates::Node* node, HexEditor::Templates::Context context);
    void nodeActivated(qulonglong address);
    void coloringChanged(HexEditor::Templates::Coloring coloring);

public slots:
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian);
    void onEditorCursorMoved(HexEditor::Metrics::Caret caret);
    void onDataChanged(DiskArea area);
    void onTemplateRequest(HexEditor::Templates::Type type);
    void onTemplateOffsetChanged(qulonglong offset, bool isPrimary);
    void onTemplateNodeSelected(int id, int parentId, HexEditor::Templates::Context context);
    void onTemplateSelected(HexEditor::Templates::SelectorCtrl::Template tmpl);
    void onSaveColumnSizes();
    void onActivateItem(const QModelIndex& index);
    void onClickItem(const QModelIndex& index);
    void onCopy();
    void onContextMenu(const QPoint& pos);

private:
    void buildActions();
    QAction* makeAction(Command command, const QString& icon, const QString& text, const QString& tip);
    // Runs a tool-bar command unless settings are being loaded or saved.
    template <typename Handler>
    void guarded(Handler handler);
    void placeTemplates(quint64 offset, bool isPrimary);
    void expandListedRows();
    void updateActions();
    // False, after telling the user, when the offset lies past the storage's end.
    bool acceptsPosition(quint64 offset);
    QString rowText(const QModelIndex& index, int depth) const;
    Coloring coloring() const;

    Storage* m_storage;
    quint64 m_caret = 0;
    quint64 m_primary = 0;
    quint64 m_copy = 0;
    Model* m_current = nullptr;
    QVector<int> m_widths;
    bool m_headerConnected = false;
    TemplateTreeCtrl* m_tree = nullptr;
    SelectorCtrl* m_selector = nullptr;
    OffsetEditCtrl* m_primaryEdit = nullptr;
    OffsetEditCtrl* m_copyEdit = nullptr;
    QHash<int, QAction*> m_actions;
    bool m_toolBarFilled = false;
    bool m_choiceKept = false;
    QSemaphore m_guard{1};
};

}
}
