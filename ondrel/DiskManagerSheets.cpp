#include "DiskManagerSheets.h"
#include "FeatureSheet.h"
#include "diskmanager/DiskManagerOptions.h"
#include "diskmanager/InitializeDiskSheet.h"
#include "diskmanager/PartitionAttributesSheet.h"

namespace Ondrel {

FeatureSheet* makeDiskManagerSheet(const QString& name, DiskManager::Options& options, quint16 attributes)
{
    Q_UNUSED(options);
    Q_UNUSED(attributes);
    // One line per page: if (name == QLatin1String("DiskManager::XSheet")) return new DiskManager::XSheet(options, attributes);
    if (name == QLatin1String("DiskManager::InitializeDiskSheet")) return new DiskManager::InitializeDiskSheet(options, attributes);
    if (name == QLatin1String("DiskManager::PartitionAttributesSheet")) return new DiskManager::PartitionAttributesSheet(options, attributes);
    Q_UNUSED(name);
    return nullptr;
}

void installDiskManagerSheets()
{
    DiskManager::Options::setSheetFactory(&makeDiskManagerSheet);
}

}
