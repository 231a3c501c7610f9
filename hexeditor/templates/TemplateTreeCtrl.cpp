#include "TemplateTreeCtrl.h"

#include "FieldEditing.h"
#include "Model.h"

#include <QCursor>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>

namespace HexEditor {
namespace Templates {

Delegate::Delegate(QObject* parent) : QStyledItemDelegate(parent)
{
}

namespace {

const Node* nodeAt(const QModelIndex& index)
{
    const auto* model = qobject_cast<const Model*>(index.model());
    return model ? model->nodeOf(index) : nullptr;
}

} // namespace

QWidget* Delegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new QLineEdit(parent);
    if (const Node* node = nodeAt(index)) {
        if (QValidator* validator = fieldValidator(node->type, node->size, editor))
            editor->setValidator(validator);
        const QString mask = fieldInputMask(node->type);
        if (!mask.isEmpty())
            editor->setInputMask(mask);
    }
    // A line edit finishes only with acceptable text.
    connect(editor, &QLineEdit::editingFinished, this, [this, editor] {
        emit const_cast<Delegate*>(this)->commitData(editor);
        emit const_cast<Delegate*>(this)->closeEditor(editor, NoHint);
    });
    return editor;
}

void Delegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    const Node* node = nodeAt(index);
    if (!line || !node)
        return;
    line->setText(fieldEditorText(node->type, index.data(Qt::EditRole)));
}

void Delegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    auto* templateModel = qobject_cast<Model*>(model);
    const Node* node = templateModel ? templateModel->nodeOf(index) : nullptr;
    if (!line || !node)
        return;
    if (node->type == BitFlag) {
        setFlag(line->text(), templateModel, index);
        return;
    }
    QByteArray bytes;
    if (fieldBytes(node->type, line->text(), node->size, templateModel->isBigEndian(), &bytes))
        model->setData(index, bytes, Qt::EditRole);
}

void Delegate::setFlag(const QString& text, Model* model, const QModelIndex& index) const
{
    const Node* flag = model->nodeOf(index);
    const QModelIndex parentRow = index.parent();
    const Node* parent = flag->parent;
    if (!parentRow.isValid() || !parent)
        return;
    const QModelIndex container = parentRow.sibling(parentRow.row(), index.column());
    const bool copy = index.column() == Model::CopyValueColumn;
    const QByteArray old = model->recordBytes(parent->offset, parent->size, copy);
    if (old.size() != parent->size)
        return;
    const QByteArray bytes = withBit(old, flag->size, text.toInt() == 1, model->isBigEndian());
    if (!bytes.isEmpty())
        model->setData(container, bytes, Qt::EditRole);
}

TemplateTreeCtrl::TemplateTreeCtrl(QWidget* parent) : QTreeView(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(100);
    setSelectionBehavior(SelectRows);
    // One line per field: measuring every row again after each rebuild costs more than the rebuild.
    setUniformRowHeights(true);
    setItemDelegate(new Delegate(this));
    setMouseTracking(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    installEventFilter(this);
    header()->installEventFilter(this);
}

void TemplateTreeCtrl::setModel(QAbstractItemModel* model)
{
    m_model = qobject_cast<Model*>(model);
    QTreeView::setModel(model);
}

Node* TemplateTreeCtrl::currentNode() const
{
    return m_model ? m_model->nodeOf(currentIndex()) : nullptr;
}

void TemplateTreeCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    Node* node = m_model && current.isValid() ? m_model->nodeOf(current) : nullptr;
    if (!node || node->type == BitFlag || node->type == Heading) {
        emit nodeSelected(nullptr, NoContext);
        return;
    }
    const Context context = current.column() == Model::ValueColumn       ? PrimaryContext
                            : current.column() == Model::CopyValueColumn ? CopyContext
                                                                         : NoContext;
    emit nodeSelected(node, context);
}

void TemplateTreeCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (!model())
        return;
    const QModelIndex index = indexAt(event->pos());
    if (index == m_hover)
        return;
    m_hover = index;
    const QVariant cursor = index.data(Model::CursorRole);
    setCursor(cursor.isValid() ? cursor.value<QCursor>() : QCursor(Qt::ArrowCursor));
}

bool TemplateTreeCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Leave && (watched == this || watched == header())) {
        m_hover = QModelIndex();
        setCursor(Qt::ArrowCursor);
    }
    return QTreeView::eventFilter(watched, event);
}

}
}
