#pragma once

#include <QString>

class FeatureSheet;
namespace DiskManager {
class Options;
}

namespace Ondrel {

// The option pages of the disk-management task, by class name; the task in
// processing/ cannot see the screens that sit above it.
FeatureSheet* makeDiskManagerSheet(const QString& name, DiskManager::Options& options, quint16 attributes);

// Hands makeDiskManagerSheet to the disk-management options.
void installDiskManagerSheets();

}
