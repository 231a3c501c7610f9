/*
 * Gives the commander an out-of-line destructor that adds nothing of its own.
 */
#include "standins/HexEditor.h"

#include <QAction>

namespace HexEditor {

Commander::~Commander() = default;

}
