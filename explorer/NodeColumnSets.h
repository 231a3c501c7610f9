#pragma once

// Column sets of the explorer's models that no node class offers itself.

#include "NodeProperties.h"

// The disk browser's columns for rows without a node: name, type, size, the
// three dates, file system, attributes, ids and the filler that takes up the
// rest of the header. Sorted by name.
const NodeColumnSet& diskBrowserDefaultColumns();
