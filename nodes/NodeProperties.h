#pragma once

// Property ids by which every node is asked for a text, their titles and key
// names, and the column sets that describe how a node's children are shown.

#include <QList>

#include <initializer_list>
#include <QString>

namespace NodePropertyId {
enum : int {
    Unknown = 0, Number = 1, Title = 2, Label = 3, Info = 4, Name = 5, Key = 6, Caption = 7, AttributesText = 8,
    ComputerName = 9, OperatingSystem = 10, Build = 11, Platform = 12, Processors = 13, ProcessorType = 14,
    UserName = 15, KernelVersion = 16, Size = 17, EntrySize = 18, SizeBytes = 19, Type = 28, Path = 29,
    Status = 32, FreeSpace = 37, FreeSpaceBytes = 38, UsedSpace = 39, UsedSpaceBytes = 40, SerialNumber = 41,
    ClusterSize = 46, BytesPerSector = 49, BytesPerPhysicalSector = 50, PlatformName = 51, ProductName = 52,
    ProductRevision = 53, UnallocatedSpace = 54, Partitioning = 58, Port = 59, BiosName = 60, VisibleSectors = 61,
    HpaHiddenSectors = 62, DcoHiddenSectors = 63, ActivePartition = 64, OffsetSectors = 65, FirstSector = 66,
    LastSector = 67, TotalSectors = 68, Segment = 69,
};
}

// Translated caption of a property id; empty for ids without one.
QString propertyTitle(int id);
// Untranslated name used in XML and reports; empty for ids without one.
QString propertyKey(int id);

constexpr quint32 AlignLeft = 0x81;
constexpr quint32 AlignRight = 0x82;

struct NodeColumn {
    int id = 0;
    QString title;
    int width = 0;
    quint32 alignment = AlignLeft;
    bool visible = false;
};

// One column as a class's table gives it; the title is the id's unless given.
struct NodeColumnSpec {
    int id;
    int width;
    quint32 alignment;
    bool visible;
    const char* title = nullptr;
};

struct NodeColumnSet;
// A set from its rows, titles translated in "NodeCore" where a row gives its own.
NodeColumnSet makeColumnSet(std::initializer_list<NodeColumnSpec> rows, int sortId);

// A bit and its name with the trailing ", " of a flag text.
struct FlagName {
    quint32 bit;
    const char* text;
};
// The names of the set bits in table order, without the last separator.
QString flagNamesText(quint32 word, const FlagName* names, int count);

struct NodeColumnSet {
    QList<NodeColumn> columns;
    NodeColumn fallback;
    int sortId = 0;

    // The column at the index, the fallback outside the list.
    const NodeColumn& column(int index) const
    {
        return index >= 0 && index < columns.size() ? columns.at(index) : fallback;
    }
    int count() const { return columns.size(); }
};
