#pragma once

// The field tree of the templates dock: it reports the selected field and
// the value column it was picked in, shows the pointer the model asks for
// (a hand over links) and edits values in place through Delegate. A step
// along the disk repaints only the cells whose text changed.

#include "Coloring.h"
#include "Node.h"

#include <QFont>
#include <QHash>
#include <QModelIndex>
#include <QRawFont>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <array>
#include <vector>

namespace HexEditor {
namespace Templates {

class Model;

class Delegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit Delegate(QObject* parent = nullptr);

    // Draws number texts from their glyphs, and of other long texts only the
    // part that can show, as the style would draw and elide them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // What the style gives; for a number text, without a line layout of it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    // A flag rewrites its parent field with the one bit changed.
    void setFlag(const QString& text, Model* model, const QModelIndex& index) const;

    // The number characters of one font as a line layout places them: a
    // glyph each, advanced by the pair it starts (kerning). usable is false
    // when placing them so would not give a line layout's glyphs.
    struct NumberGlyphs {
        QFont font;
        // Names this font's glyphs in m_looks.
        quint64 serial = 0;
        bool usable = false;
        QRawFont raw;
        std::array<quint32, 32> glyph{};
        // By this character and the next; the last column: none follows.
        std::array<std::array<qreal, 33>, 32> advance{};
        // How far a last glyph reaches past its advance.
        std::array<qreal, 32> overhang{};
        qreal baseline = 0;
        qreal lineHeight = 0;
        int boxHeight = 0;
        // The rows an underline fills, from the baseline down.
        int underlineTop = 0;
        int underlineRows = 0;
    };
    const NumberGlyphs& numberGlyphs(const QFont& font) const;
    static bool measureUnderline(NumberGlyphs* glyphs);
    // A number text's advance and width as a line layout has them.
    static qreal numberAdvance(const QString& text, const NumberGlyphs& glyphs);
    static qreal numberWidth(const QString& text, const NumberGlyphs& glyphs);
    // Draws a number cell from its glyphs over the style's panel, where the
    // style would put the text; false when it must be left to the style.
    bool paintNumber(QPainter* painter, const QStyleOptionViewItem& item, QStyle* style) const;
    // The cell as paintNumber draws it; false for an elision it does not do as the style does.
    bool drawNumber(QPainter* painter, const QStyleOptionViewItem& item, QStyle* style,
                    const NumberGlyphs& glyphs) const;
    // Whether drawNumber draws a cell of this look as the style does, tried once per look.
    bool drawsLikeStyle(const QStyleOptionViewItem& item, QStyle* style, const NumberGlyphs& glyphs) const;

    // A cell's look: its style and widget, state, colours, size and glyphs.
    static QByteArray lookOf(const QStyleOptionViewItem& item, const QStyle* style, const NumberGlyphs& glyphs);

    mutable std::vector<NumberGlyphs> m_glyphs;
    mutable quint64 m_serials = 0;
    mutable QHash<QByteArray, bool> m_looks;
    // The style's size of a one-digit number text by the look of the cell.
    mutable QHash<QByteArray, QSize> m_digitSizes;
    // The style's size of other texts by their look and text.
    mutable QHash<QByteArray, QSize> m_textSizes;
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
