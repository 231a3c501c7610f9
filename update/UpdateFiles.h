#pragma once

// Where downloaded setup programs are kept and the check each one passes
// before it is run: a folder of the user's data, never the program's folder
// or the working folder, and a signature that verifies every time.

#include <QString>

namespace Update {

// The data folder's "updates"; one sub-folder per version.
QString updateFolder();
// updateFolder()/versionText/fileName.
QString setupPathFor(const QString& versionText, const QString& fileName);
QString signaturePathFor(const QString& setupPath);

// [A-Za-z0-9._-]{1,64}, and not "." or "..".
bool isSafeSetupFileName(const QString& name);
// Version texts as versionNumberToText writes them: digits and dots.
bool isSafeVersionFolder(const QString& versionText);

// True when path is a regular file inside updateFolder() (no link on the
// way out) whose kept signature verifies against the settings' key.
bool checkSetupProgram(const QString& path, QString* error);

}
