#pragma once

// Registers the shell's compiled-in images and style sheet; safe to call more than once.
void registerShellResources();
