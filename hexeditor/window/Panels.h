#pragma once

// The side panels of a hex editor window: structure templates, bookmarks,
// data inspector and cluster chains. Each is a tool view with its final name
// and the signals and slots the window wires.

#include "BookmarksView.h"
#include "ClusterChainsView.h"
#include "DataValuesView.h"
#include "DiskArea.h"
#include "EditorMarks.h"
#include "Metrics.h"
#include "StorageKinds.h"
#include "templates/TemplatesView.h"
