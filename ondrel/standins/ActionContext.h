#pragma once

// Stands in for the command-line action's reach into the node tree until the
// node tree exists: no drive, file, image, device or partition is found and
// nothing is populated. Opening goes to the hex editor's commander, the
// hardware-information file to the general commands.

#include "CommandLineAction.h"

// The program's context; lives for the process.
Framework::CLI::ActionContext& programActionContext();
