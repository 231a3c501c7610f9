#pragma once

// The frame every disk-management command runs in: the task options made
// from the operation's flag word and the selected node, their check, the task
// dialog (or the operation's own question), the work under the wait cursor,
// the device's backup file and the result box. A failure ends in the
// options' log. The hex editor's commander sits beside this library and hands
// its commands over through the program.

#include <QString>
#include <QVariant>

class NodeCore;

namespace Core {
class Kernel;
}

namespace DiskManager {

struct Command {
    // The operation by its message key: "init", "style", "convert",
    // "rollback", "attr", "active", "delete", "table", "create", "format",
    // "resize".
    QString operation;
    // The selected node; the selected disk for a disk's roll back, none for
    // the roll back that lets the user choose the disk.
    NodeCore* context = nullptr;
    // The selection came from a disk map or a device list, which show the
    // task's progress themselves.
    bool fromDeviceView = false;
    // The triggering action's object name and data: the convert pair is told
    // apart by the name, the file-table choice carries the copy's index.
    QString sender;
    QVariant data;
};

// Whether the operation is one runCommand knows.
bool isCommand(const QString& operation);

// Runs the command to its end, or hands its options to the kernel's queue.
// Without a kernel the application's is used.
void runCommand(const Command& command, Core::Kernel* kernel = nullptr);

}
