#pragma once

// Quillet_L reads disks directly, which needs administrator rights. Started
// without them, it offers to start again through the system's authorisation
// (polkit's pkexec, whose agent asks for the password); declined, refused or
// where pkexec is missing, it goes on with the disks its user may read.

#include <QString>
#include <QStringList>

// The variable that marks a start through pkexec, so that one without rights
// all the same is not offered the same again.
extern const char* const kElevatedStartVariable;

// True when this process goes on; false when the program ran with
// administrator rights in its place and this process ends with *exitCode.
// arguments: the program's own, the program name first.
bool offerAdministratorRights(const QStringList& arguments, int* exitCode);
