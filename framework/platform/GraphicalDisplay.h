#pragma once

// Whether the windowing system that Qt is about to load has a screen to show
// windows on. Qt itself ends the process (SIGABRT) when its platform plug-in
// finds none, so the programs ask first.

#include <QStringList>

namespace Platform {

// Empty when windows can be shown: the chosen platform plug-in ("-platform"
// argument, else QT_QPA_PLATFORM, else "xcb") reaches its display or needs
// none ("offscreen", "vnc" ...). Otherwise a short text of what is missing,
// such as "DISPLAY is not set".
QString graphicalDisplayProblem(const QStringList& arguments);

}
