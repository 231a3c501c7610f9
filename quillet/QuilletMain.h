#pragma once

// The run of the recovery program inside its application object: the shell's
// values, the style sheet, the window settings, the keep-awake lock, the main
// window and the event loop.

#include <QString>

#include <functional>

class cRoot;

namespace NodesPlatform {
class IPowerControl;
}

// The event loop's exit code. makeRoot gives the kernel root the main window
// owns; the power control keeps the computer awake from before the window is
// shown until after the settings are saved.
int runQuillet(const std::function<cRoot*()>& makeRoot, NodesPlatform::IPowerControl& power);

// The application's style sheet from the compiled-in resource, up to its
// first zero byte; empty when the resource cannot be read.
QString shellStyleSheet();
