/*
 * Builds the disk browser's fallback column set on the first call and gives each later caller a
 * reference to that same constant object.
 */
#include "NodeColumnSets.h"

const NodeColumnSet& diskBrowserDefaultColumns()
{
    static const NodeColumnSet set = makeColumnSet(
        {{2, 250, AlignLeft, true}, {28, 100, AlignLeft, true}, {17, 80, AlignRight, true},
         {23, 120, AlignLeft, true}, {24, 120, AlignLeft, false}, {22, 120, AlignLeft, true},
         {36, 80, AlignLeft, true}, {25, 70, AlignLeft, true}, {26, 30, AlignRight, true},
         {27, 30, AlignRight, false}, {4, 0, AlignLeft, true}},
        NodePropertyId::Title);
    return set;
}
