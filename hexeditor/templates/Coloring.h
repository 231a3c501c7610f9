#pragma once

// What the templates view tells the editor about colouring and selection.

#include <QColor>
#include <QMetaType>

namespace HexEditor {
namespace Templates {

// Where a template field was selected.
enum Context : int {
    NoContext = 0,
    PrimaryContext = 1,
    CopyContext = 2,
};

// The template colouring switch; the editor reads only enabled.
struct Coloring {
    bool enabled = true;
    QColor first = Qt::black;
    QColor second = Qt::white;
    int index = -1;
};

}
}

Q_DECLARE_METATYPE(HexEditor::Templates::Context)
Q_DECLARE_METATYPE(HexEditor::Templates::Coloring)
