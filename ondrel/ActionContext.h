#pragma once

// The command-line action's reach into the node tree: devices, images, drives
// and files are found through the node root, a volume by its first sector on
// its disk; a drive is populated through the processing commands. Opening goes
// to the hex editor's commander, the hardware-information file to the general
// commands.

#include "CommandLineAction.h"

// The program's context; lives for the process.
Framework::CLI::ActionContext& programActionContext();
