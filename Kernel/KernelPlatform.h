#pragma once

// The platform services the programs call directly: the power actions at the
// end of all tasks (each answers whether the system accepted the request) and
// the check of a path that a user, a setting or a document named.

#include <QString>

namespace Platform {

bool RebootSystem();
bool ShutdownSystem();
bool SuspendSystem();

// Whether a named path is a regular file or a disk, or absent: a named pipe
// (or a socket, a terminal) would hold an open or a read until something else
// spoke, and a folder is no file. Asked before anything opens the path; why
// says what it is otherwise ("... is not a file or a disk").
bool IsFileOrDisk(const QString& path, QString* why = nullptr);
// The same for what only a file can hold (settings, templates, descriptors,
// themes): a disk is refused too.
bool IsPlainFile(const QString& path, QString* why = nullptr);

} // namespace Platform
