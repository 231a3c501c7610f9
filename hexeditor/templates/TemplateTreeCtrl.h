#pragma once

// The field tree of the templates dock: it reports the selected field and
// the value column it was picked in, shows the pointer the model asks for
// (a hand over links) and edits values in place through Delegate. A step
// along the disk repaints only the cells whose text changed.

#include "Coloring.h"
#include "Node.h"

#include <QFont>
#include <QModelIndex>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <array>

namespace HexEditor {
namespace Templates {

class Model;

class Delegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit Delegate(QObject* parent = nullptr);

    // Draws only the part of a long text that can show, as the style would elide it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // What the style gives, without a line layout of the whole of a long number text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    // A flag rewrites its parent field with the one bit changed.
    void setFlag(const QString& text, Model* model, const QModelIndex& index) const;
    // The width of a number text in the font, as a line layout measures it.
    qreal numberWidth(const QString& text, const QFont& font) const;

    mutable QFont m_unshapedFrom;
    mutable QFont m_unshaped;
    // The number characters' advances in m_advancesOf, by character code;
    // m_additive false when some pair of them kerns.
    mutable QFont m_advancesOf;
    mutable std::array<qreal, 128> m_advances{};
    mutable bool m_additive = false;
};

class TemplateTreeCtrl : public QTreeView {
    Q_OBJECT
public:
    explicit TemplateTreeCtrl(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    Model* templateModel() const { return m_model; }
    // The current row's field; the root for no current row; null without a template model.
    Node* currentNode() const;

signals:
    void nodeSelected(HexEditor::Templates::Node* node, HexEditor::Templates::Context context);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Model* m_model = nullptr;
    QModelIndex m_hover;
};

}
}
