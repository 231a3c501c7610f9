/*
 * Builds the option pages of the disk-management task from their class names. A table pairs each
 * name with an instance of one template function, and the installer hands the lookup to the
 * options class, which must happen before a page is asked for by name.
 */
#include "DiskManagerSheets.h"
#include "FeatureSheet.h"
#include "FormatPartitionSheet.h"
#include "diskmanager/CreatePartitionSheet.h"
#include "diskmanager/DiskManagerOptions.h"
#include "diskmanager/InitializeDiskSheet.h"
#include "diskmanager/PartitionAttributesSheet.h"
#include "diskmanager/ResizePartitionSheet.h"
#include "diskmanager/RollbackPartitionSheet.h"

namespace Ondrel {

namespace {

// Gives each page class a plain function of one signature, so that the table can hold them all.
// The class must derive from FeatureSheet and take both arguments in its constructor.
template <class Sheet>
FeatureSheet* make(DiskManager::Options& options, quint16 attributes)
{
    return new Sheet(options, attributes);
}

}

FeatureSheet* makeDiskManagerSheet(const QString& name, DiskManager::Options& options, quint16 attributes)
{
    using Maker = FeatureSheet* (*)(DiskManager::Options&, quint16);
    static const struct {
        const char* name;
        Maker make;
    } pages[] = {
        {"DiskManager::CreatePartitionSheet", &make<DiskManager::CreatePartitionSheet>},
        {"DiskManager::FormatPartitionSheet", &make<DiskManager::FormatPartitionSheet>},
        {"DiskManager::InitializeDiskSheet", &make<DiskManager::InitializeDiskSheet>},
        {"DiskManager::PartitionAttributesSheet", &make<DiskManager::PartitionAttributesSheet>},
        {"DiskManager::ResizePartitionSheet", &make<DiskManager::ResizePartitionSheet>},
        {"DiskManager::RollbackPartitionSheet", &make<DiskManager::RollbackPartitionSheet>},
    };
    for (const auto& page : pages) {
        // The whole name must match, namespace and letter case included.
        if (name == QLatin1String(page.name))
            return page.make(options, attributes);
    }
    // An unknown name gives null.
    return nullptr;
}

void installDiskManagerSheets()
{
    DiskManager::Options::setSheetFactory(&makeDiskManagerSheet);
}

}
