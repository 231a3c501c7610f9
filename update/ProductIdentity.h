#pragma once

// What the update framework knows of the program it runs in: the numbers the
// update service knows it by, its version, the name titles show and where the
// update settings file lies. Set once at start, read-only afterwards.

#include <QString>

namespace Update {

// Ondrel and Quillet_L as the update service numbers them.
constexpr int kOndrelProductId = 23;
constexpr int kQuilletProductId = 6;

// Registers the framework's pictures and stores the identity; the version
// number is cut to 16 bits.
void setProductIdentity(int productId, const QString& versionText, int osCode);

int productId();
int productOsCode();
quint16 productVersion();
QString productVersionText();
QString productDisplayName();
QString frameworkVersionText();

// inProgramFolder puts name beside the program; otherwise name is taken as it
// is. A relative path is read from the user's configuration folder, never the
// working folder: the file names the update server and its key.
void setSettingsPath(const QString& name, bool inProgramFolder);
QString settingsPath();
// settingsPath() made absolute as the settings file opens it.
QString settingsFilePath();

// "A.B.C" is A * 1000 + B * 100 + C; parts that are no number count as 0.
int versionTextToNumber(const QString& text);
// One digit of B and two of C survive; trailing zero parts are left out.
QString versionNumberToText(int number);

}
