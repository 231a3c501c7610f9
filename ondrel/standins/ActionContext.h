#pragma once

// The command-line action's reach into the node tree: devices and images are
// found through the node root; drives, files and partitions are not found
// until their nodes exist, and nothing is populated. Opening goes to the hex
// editor's commander, the hardware-information file to the general commands.

#include "CommandLineAction.h"

// The program's context; lives for the process.
Framework::CLI::ActionContext& programActionContext();
