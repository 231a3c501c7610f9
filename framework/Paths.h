#pragma once

// Where the program lives, how configured paths are expanded and normalised,
// and handing addresses to the desktop.

#include <QString>

QString moduleFolder();
QString normalizePath(const QString& path);
QString expandPathMacros(const QString& text);
void makeParentPath(const QString& filePath);
QChar driveLetterFromMask(quint32 mask);

// Shows a web page, document or folder with the desktop's programs. With the
// select flag a local item is shown in its folder. Never throws, never waits.
void openExternal(const QString& address, bool select = false);
// The reason text of a shell failure code (below 32).
QString shellFailureText(int code);
