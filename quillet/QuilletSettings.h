#pragma once

// The window settings file quillet.ini: the main window's position and size
// and the found-files view's column widths, in the ini form of Qt's settings,
// UTF-8, keys in the general section.

#include <QString>

// Where quillet.ini and settings.ini live: the program's folder when it
// already holds quillet.ini (a portable install), else the user's
// configuration folder. Ends with a separator.
QString settingsFolderFor(const QString& programFolder);

// Fills the window values of the shell state; a missing or unreadable file
// gives the defaults.
void loadSettings();

// Writes the three values, and nothing else, into the file. False when the
// file could not be written; that is logged.
bool saveSettings();
