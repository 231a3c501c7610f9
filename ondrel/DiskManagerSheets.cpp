#include "DiskManagerSheets.h"
#include "FeatureSheet.h"
#include "FormatPartitionSheet.h"
#include "diskmanager/CreatePartitionSheet.h"
#include "diskmanager/DiskManagerOptions.h"
#include "diskmanager/ResizePartitionSheet.h"
#include "diskmanager/RollbackPartitionSheet.h"

namespace Ondrel {

FeatureSheet* makeDiskManagerSheet(const QString& name, DiskManager::Options& options, quint16 attributes)
{
    Q_UNUSED(options);
    Q_UNUSED(attributes);
    // One line per page: if (name == QLatin1String("DiskManager::XSheet")) return new DiskManager::XSheet(options, attributes);
    if (name == QLatin1String("DiskManager::CreatePartitionSheet")) return new DiskManager::CreatePartitionSheet(options, attributes);
    if (name == QLatin1String("DiskManager::FormatPartitionSheet")) return new DiskManager::FormatPartitionSheet(options, attributes);
    Q_UNUSED(name);
    if (name == QLatin1String("DiskManager::ResizePartitionSheet")) return new DiskManager::ResizePartitionSheet(options, attributes);
    if (name == QLatin1String("DiskManager::RollbackPartitionSheet")) return new DiskManager::RollbackPartitionSheet(options, attributes);
    return nullptr;
}

void installDiskManagerSheets()
{
    DiskManager::Options::setSheetFactory(&makeDiskManagerSheet);
}

}
