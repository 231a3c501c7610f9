#include "FatDirEntryModel.h"

#include "RowTable.h"

#include "ByteFields.h"
#include "CodePage.h"
#include "Storage.h"
#include "StorageKinds.h"

#include "Kernel/CVolume.h"

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kEntrySize = 32;
constexpr quint8 kLastInSet = 0x40;
constexpr quint8 kSetCount = 0x3F;

enum LongRow { LongGroup };

// Offsets from the entry's start.
constexpr FieldRow kLongRows[] = {
    {"Long entry (%1)", -1, 0, kEntrySize, Group},
    {"Sequence number (n | 0x40 = last entry)", LongGroup, 0, 1, HexBytes},
    {"File name (characters 1-5)", LongGroup, 1, 10, LongNamePart},
    {"Attributes (must be 0x0F)", LongGroup, 11, 1, HexBytes},
    {"Type (0 = long-name component)", LongGroup, 12, 1, UInt8},
    {"Check sum", LongGroup, 13, 1, UInt8},
    {"File name (characters 6-11)", LongGroup, 14, 12, LongNamePart},
    {"(must be zero)", LongGroup, 26, 2, UInt16},
    {"File name (characters 12-13)", LongGroup, 28, 4, LongNamePart},
};

enum ShortRow { ShortGroup, Attributes = 3, ClusterHigh = 14, ClusterLow = 16 };

constexpr FieldRow kShortRows[] = {
    {"Short entry (%1)", -1, 0, kEntrySize, Group},
    {"File name", ShortGroup, 0, 8, DosName},
    {"File extension", ShortGroup, 8, 3, DosName},
    {"Attributes", ShortGroup, 11, 1, HexBytes},
    {"Read only", Attributes, 11, 0, BitFlag},
    {"Hidden", Attributes, 11, 1, BitFlag},
    {"System", Attributes, 11, 2, BitFlag},
    {"Volume", Attributes, 11, 3, BitFlag},
    {"Directory", Attributes, 11, 4, BitFlag},
    {"Archive", Attributes, 11, 5, BitFlag},
    {"(reserved)", ShortGroup, 12, 1, UInt8},
    {"Created time refinement in 10ms (0-199)", ShortGroup, 13, 1, UInt8},
    {"Created date/time", ShortGroup, 14, 4, DosDateTime},
    {"Last access date", ShortGroup, 18, 2, DosDate},
    {"First cluster (high word)", ShortGroup, 20, 2, UInt16},
    {"Modified date/time", ShortGroup, 22, 4, DosDateTime},
    {"First cluster (low word)", ShortGroup, 26, 2, UInt16},
    {"File size", ShortGroup, 28, 4, UInt32},
};

// Where a long-name entry keeps its 13 characters.
constexpr int kNameRuns[][2] = {{1, 10}, {14, 12}, {28, 4}};

} // namespace

FatDirEntryModel::FatDirEntryModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(FatDirEntry);
    setRecordSize(0);
}

bool FatDirEntryModel::isLongNameEntry(const QByteArray& record, int at)
{
    return at >= 0 && at + 11 < record.size() && (quint8(record.at(at + 11)) & 0x3F) == 0x0F;
}

QString FatDirEntryModel::longNamePart(const QByteArray& record, int at)
{
    QString text;
    if (at < 0 || at + kEntrySize > record.size())
        return text;
    for (const auto& run : kNameRuns) {
        for (int i = 0; i < run[1]; i += 2) {
            const ushort unit = ushort(ByteFields::le(record, quint64(at + run[0] + i), 2));
            if (unit == 0)
                return text;
            text += QChar(unit);
        }
    }
    return text;
}

QString FatDirEntryModel::shortName(const QByteArray& record, int at)
{
    if (at < 0 || at + kEntrySize > record.size())
        return QString();
    QString name = decodeSystem8Bit(record.mid(at, 8)).trimmed();
    const QString extension = decodeSystem8Bit(record.mid(at + 8, 3));
    // A zero byte is no blank: it counts as an extension character.
    if (extension.at(0) != QLatin1Char(' '))
        name += QLatin1Char('.') + extension.trimmed();
    for (QChar& c : name)
        if (c.unicode() < 0x20)
            c = QLatin1Char('.');
    return name;
}

void FatDirEntryModel::rebuild()
{
    setRecordSize(kEntrySize);
    if (!readRecords())
        return;
    const QByteArray first = primaryRecord();
    if (first.size() != kEntrySize)
        return;
    Node* root = new Node;
    const quint8 sequence = quint8(first.at(0));
    if (isLongNameEntry(first, 0) && (sequence & kLastInSet)) {
        // The first stored entry of a set: its long-name entries, then the short one.
        const int entries = (sequence & kSetCount) + 1;
        setRecordSize(entries * kEntrySize);
        const quint64 size = storage()->size();
        QByteArray& record = primaryRecordData();
        record.clear();
        if (primaryOffset() <= size && size - primaryOffset() >= quint64(entries * kEntrySize)) {
            record = storage()->read(DiskArea(primaryOffset(), quint64(entries * kEntrySize)), false);
            if (record.size() != entries * kEntrySize)
                record.clear();
        }
        if (record.isEmpty()) {
            setRoot(root);
            return;
        }
        for (int i = 0; i < entries; ++i) {
            if (isLongNameEntry(record, i * kEntrySize))
                addLongEntry(root, i * kEntrySize);
            else
                addShortEntry(root, i * kEntrySize);
            addExpandedRow(i);
        }
    } else if (isLongNameEntry(first, 0)) {
        addLongEntry(root, 0);
        addExpandedRow(0);
    } else {
        addShortEntry(root, 0);
        addExpandedRow(0);
    }
    setRoot(root);
}

void FatDirEntryModel::addLongEntry(Node* root, int at)
{
    const QVector<Node*> nodes = addRows(root, kLongRows, at);
    nodes[LongGroup]->name = nodes[LongGroup]->name.arg(longNamePart(primaryRecord(), at));
}

void FatDirEntryModel::addShortEntry(Node* root, int at)
{
    const QVector<Node*> nodes = addRows(root, kShortRows, at);
    const QByteArray& record = primaryRecord();
    nodes[ShortGroup]->name = nodes[ShortGroup]->name.arg(shortName(record, at));
    const quint32 cluster = quint32(ByteFields::le(record, quint64(at + 26), 2))
                            | quint32(ByteFields::le(record, quint64(at + 20), 2)) << 16;
    const quint64 target = dataOffset(cluster);
    if (target == 0)
        return;
    for (int row : {ClusterHigh, ClusterLow}) {
        Node* node = nodes[row];
        node->isLink = true;
        node->linkTemplate = None;
        node->linkOffset = target;
        node->linkCopyOffset = 0;
    }
}

// The byte the cluster starts at, on a volume storage; 0 where it leads nowhere.
quint64 FatDirEntryModel::dataOffset(quint32 cluster) const
{
    auto* volume = qobject_cast<StorageVolume*>(storage());
    if (!volume || !volume->volume() || volume->clusterSize() == 0 || cluster < 2)
        return 0;
    const quint64 sector = volume->volume()->ClusterToSector(cluster);
    // A cluster past the volume's last one has no sector.
    if (sector == ~quint64(0))
        return 0;
    const quint64 target = sector * volume->sectorSize();
    return target < volume->size() ? target : 0;
}

} // namespace Templates
} // namespace HexEditor
