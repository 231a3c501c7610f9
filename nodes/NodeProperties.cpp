#include "NodeProperties.h"

#include <QCoreApplication>
#include <QHash>

namespace {
struct PropertyName {
    int id;
    const char* key;
    const char* title;
};

// Ids 18/19, 20/21, 37/38 and 39/40 share keys: short and long forms of one value.
const PropertyName kNames[] = {
    {0, "unknown", nullptr}, {1, "num", "#"}, {2, "title", "Name"}, {3, "label", "Label"}, {4, "info", nullptr},
    {5, "name", "Name"}, {6, "key", "Key"}, {7, "caption", "Caption"}, {8, nullptr, nullptr},
    {9, "computer-name", "Computer Name"}, {10, "os", "Operating System"}, {11, "build", "Build"},
    {12, "platform", "Platform"}, {13, "num-processors", "Number of Logical Processors"},
    {14, "processor-type", "Processor Type"}, {15, "user", "User Name"}, {16, "kernel-version", "Kernel Version"},
    {17, "size", "Size"}, {18, "entry-size", "Size"}, {19, "size", "Size"}, {20, "alloc-size", "Allocated Size"},
    {21, "alloc-size", "Allocated Size"}, {22, "date-accessed", "Date Accessed"},
    {23, "date-created", "Date Created"}, {24, "date_modified", "Date Modified"},
    {25, "file-attr", "File Attributes"}, {26, "id", "ID"}, {27, "parent-id", "Parent ID"}, {28, "type", "Type"},
    {29, "path", "Path"}, {30, "file-name", "File Name"}, {31, "full-path", "Full Path"}, {32, "status", "Status"},
    {33, "file-count", "File Count"}, {34, "part-count", "Partitions Count"}, {35, "file-streams", "File Streams"},
    {36, "filesystem", "File System"}, {37, "free-space", "Free Space"}, {38, "free-space", "Free Space"},
    {39, "used-space", "Used Space"}, {40, "used-space", "Used Space"}, {41, "serial-number", "Serial Number"},
    {42, "network-share", "Network Share"}, {43, "volume-name", "Volume Name"}, {44, "guid", "GUID Name"},
    {45, "volume-letter", "Volume Letter"}, {46, "cluster-size", "Cluster Size"},
    {47, "date-formatted", "Date Formatted"}, {48, "raid-type", "RAID Type"}, {49, "bps", "Bytes per Sector"},
    {50, nullptr, "Bytes Per Physical Sector"}, {51, "platformname", "Platform Name"},
    {52, "product", "Product Name"}, {53, "revision", "Product Revision"},
    {54, "unalloc-space", "Unallocated Space"}, {55, "restorable", "Restore Status"},
    {56, "offset", "Offset Selected"}, {57, "size", "Size Selected"}, {58, "partitioning", "Partitioning"},
    {59, "port", "Port"}, {60, "bios", "BIOS Name"}, {61, "vds", "Visible Disk Sectors"},
    {62, "hpa", "HPA Hidden Sectors"}, {63, "dco", "DCO Hidden Sectors"}, {64, "active-part", "Active Partition"},
    {65, "offset", "Offset in Sectors"}, {66, "first-sec", "First Sector"}, {67, "last-sec", "Last Sector"},
    {68, "total-sec", "Total Sectors"}, {69, "segment", "Segment"}, {70, "scan-start", "Scan Started"},
    {71, "scan-end", "Scan Ended"}, {72, "scan-complete", "Scan Completed"},
    {73, "sectors-scanned", "Sectors Scanned"}, {74, "progress", "Progress"}, {75, "batch", "Batch Name"},
};

const PropertyName* findName(int id)
{
    static const QHash<int, const PropertyName*> table = [] {
        QHash<int, const PropertyName*> byId;
        for (const PropertyName& name : kNames)
            byId.insert(name.id, &name);
        return byId;
    }();
    return table.value(id);
}
}

QString propertyTitle(int id)
{
    const PropertyName* name = findName(id);
    return name && name->title ? QCoreApplication::translate("QObject", name->title) : QString();
}

QString propertyKey(int id)
{
    const PropertyName* name = findName(id);
    return name && name->key ? QString::fromLatin1(name->key) : QString();
}

NodeColumnSet makeColumnSet(std::initializer_list<NodeColumnSpec> rows, int sortId)
{
    NodeColumnSet set;
    for (const NodeColumnSpec& row : rows) {
        const QString title = row.title ? QCoreApplication::translate("NodeCore", row.title) : propertyTitle(row.id);
        set.columns << NodeColumn{row.id, title, row.width, row.alignment, row.visible};
    }
    set.sortId = sortId;
    return set;
}

QString flagNamesText(quint32 word, const FlagName* names, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        if (word & names[i].bit)
            text += QLatin1String(names[i].text);
    }
    const int comma = text.lastIndexOf(QLatin1Char(','));
    if (comma >= 0)
        text.remove(comma, 2);
    return text;
}
