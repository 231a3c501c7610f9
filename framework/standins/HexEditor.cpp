#include "standins/HexEditor.h"

#include <QAction>

namespace HexEditor {

Commander::~Commander()
{
    qDeleteAll(actions);
    actions.clear();
}

}
