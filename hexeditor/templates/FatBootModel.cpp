/*
 * Lays out 512-byte FAT boot sectors as rows, with one model for each of two layouts. FatBootModel
 * has a fixed set of rows, so its base class builds them in the constructor and again on a
 * rebuild, even if no record can be read. Fat32BootModel needs a successful read first, because it
 * turns two rows into links whose targets come from the record's own fields. It also has a copy
 * column, so a link carries one target for the primary record and one for the copy.
 */
#include "FatBootModel.h"

#include "ByteFields.h"
#include "Storage.h"

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kRecordSize = 512;

// Positions of the two group rows in kFatRows, used there as parent indices; they must follow when
// rows are added or removed above them.
enum FatRow { FatBpb = 2, FatEbpb = 15 };

// The top-level rows cover the sector without gaps: the groups end at 36 and 62, and the bootstrap
// code runs up to the signature at 510.
constexpr FieldRow kFatRows[] = {
    {"JMP instruction", -1, 0, 3, HexBytes},
    {"OEM ID", -1, 3, 8, AnsiTextSpaced},
    {"BIOS Parameter Block", -1, 11, 25, Group},
    {"Bytes per sector", FatBpb, 11, 2, UInt16},
    {"Sectors per cluster", FatBpb, 13, 1, UInt8},
    {"Reserved sectors", FatBpb, 14, 2, UInt16},
    {"Number of FATs", FatBpb, 16, 1, UInt8},
    {"Root entries", FatBpb, 17, 2, UInt16},
    {"Total sectors (small)", FatBpb, 19, 2, UInt16},
    {"Media descriptor", FatBpb, 21, 1, HexBytes},
    {"Sectors per FAT", FatBpb, 22, 2, UInt16},
    {"Sectors per track", FatBpb, 24, 2, UInt16},
    {"Number of heads", FatBpb, 26, 2, UInt16},
    {"Hidden sectors", FatBpb, 28, 4, UInt32},
    {"Total sectors (large)", FatBpb, 32, 4, UInt32},
    {"Extended BIOS Parameter Block", -1, 36, 26, Group},
    {"Physical drive", FatEbpb, 36, 1, UInt8},
    {"Reserved", FatEbpb, 37, 1, UInt8},
    {"Extended signature", FatEbpb, 38, 1, UInt8},
    {"Serial number", FatEbpb, 39, 4, HexBytes},
    {"Volume label", FatEbpb, 43, 11, AnsiTextSpaced},
    {"File system", FatEbpb, 54, 8, AnsiTextSpaced},
    {"Bootstrap code", -1, 62, 448, HexBytes},
    {"Signature (55 AA)", -1, 510, 2, HexBytes},
};

// Bpb and Ebpb are parent indices; RootCluster and BackupSector are the rows that rebuild() turns
// into links. A row added above one of them shifts its value.
enum Fat32Row { Bpb = 2, RootCluster = 18, BackupSector = 20, Ebpb = 22 };

constexpr FieldRow kFat32Rows[] = {
    {"JMP instruction", -1, 0, 3, HexBytes},
    {"OEM ID", -1, 3, 8, AnsiTextSpaced},
    {"BIOS Parameter Block", -1, 11, 53, Group},
    {"Bytes per sector", Bpb, 11, 2, UInt16},
    {"Sectors per cluster", Bpb, 13, 1, UInt8},
    {"Reserved sectors", Bpb, 14, 2, UInt16},
    {"Number of FATs", Bpb, 16, 1, UInt8},
    {"(unused)", Bpb, 17, 2, HexBytes},
    {"(unused)", Bpb, 19, 2, HexBytes},
    {"Media descriptor", Bpb, 21, 1, HexBytes},
    {"(unused)", Bpb, 22, 2, HexBytes},
    {"Sectors per track", Bpb, 24, 2, UInt16},
    {"Number of heads", Bpb, 26, 2, UInt16},
    {"Hidden sectors", Bpb, 28, 4, UInt32},
    {"Total sectors", Bpb, 32, 4, UInt32},
    {"Sectors per FAT", Bpb, 36, 4, UInt32},
    {"Extended flags", Bpb, 40, 2, UInt16},
    {"Version", Bpb, 42, 2, UInt16},
    {"Root cluster", Bpb, 44, 4, UInt32},
    {"System Information sector", Bpb, 48, 2, UInt16},
    {"Backup Boot sector", Bpb, 50, 2, UInt16},
    {"(reserved)", Bpb, 52, 12, HexBytes},
    {"Extended BIOS Parameter Block", -1, 64, 26, Group},
    {"Physical drive", Ebpb, 64, 1, UInt8},
    {"Reserved", Ebpb, 65, 1, UInt8},
    {"Extended signature", Ebpb, 66, 1, UInt8},
    {"Serial number", Ebpb, 67, 4, HexBytes},
    {"Volume label", Ebpb, 71, 11, AnsiTextSpaced},
    {"File system", Ebpb, 82, 8, AnsiTextSpaced},
    {"Bootstrap code", -1, 90, 420, HexBytes},
    {"Signature (55 AA)", -1, 510, 2, HexBytes},
};

} // namespace

// ---- fixed layouts

FixedLayoutModel::FixedLayoutModel(Storage* storage, QObject* parent, const FieldRow* rows, int count,
                                   QList<int> expandedRows)
    : Model(storage, parent), m_rows(rows), m_count(count), m_expanded(std::move(expandedRows))
{
    // Lets the rows exist as soon as the model does. The table is kept by pointer, not copied, so
    // it must outlive the model, as the constant tables here do.
    build();
}

void FixedLayoutModel::rebuild()
{
    // The rows stand whether or not a record fits: only the bytes change.
    readRecords();
    build();
}

void FixedLayoutModel::build()
{
    Node* root = new Node;
    addRows(root, m_rows, m_count, 0);
    for (int row : m_expanded)
        addExpandedRow(row);
    setRoot(root);
}

// Counting top-level rows alone, the two groups stand at 2 and 3.
FatBootModel::FatBootModel(Storage* storage, QObject* parent)
    : FixedLayoutModel(storage, parent, kFatRows, int(sizeof kFatRows / sizeof kFatRows[0]), {2, 3})
{
    setType(FatBoot);
    setRecordSize(kRecordSize);
}

// ---- FAT32

Fat32BootModel::Fat32BootModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(Fat32Boot);
    setRecordSize(kRecordSize);
    addCopyColumn();
}

// Sectors before the root folder: reserved area, FATs, then the clusters before its own, as
// numbering starts at 2. With cluster 2, two FATs of 1,000 sectors, 32 reserved and 512-byte
// sectors this is (0 + 2,000 + 32) * 512 = 1,040,384.
quint64 Fat32BootModel::rootFolderOffset(const QByteArray& record, quint64 sectorSize)
{
    using ByteFields::le;
    const quint32 cluster = quint32(le(record, 44, 4));
    const quint32 perCluster = quint32(le(record, 13, 1));
    const quint32 fats = quint32(le(record, 16, 1));
    const quint32 perFat = quint32(le(record, 36, 4));
    const quint64 reserved = le(record, 14, 2);
    // The arithmetic is 32-bit and wraps for cluster 0 or 1: 0 with 8 sectors per cluster gives
    // 4,294,967,280. The range test in rebuild() drops such a target when it lies past the end.
    const quint32 clusterTerm = (cluster - 2u) * perCluster;
    const quint32 fatTerm = fats * perFat;
    return (quint64(clusterTerm) + quint64(fatTerm) + reserved) * sectorSize;
}

void Fat32BootModel::rebuild()
{
    if (!readRecords())
        return;
    const quint64 size = storage()->size();
    const quint64 sectorSize = storage()->sectorSize();
    // Both positions count from the volume's first byte, where the primary
    // record lies; a target past the volume (or the storage) leads nowhere.
    const quint64 base = primaryOffset();
    // Turns an offset within the volume into a storage position and reports whether it can be
    // reached. A total sector count of 0 says nothing about the volume's length, so only the
    // storage limits it then.
    auto place = [&](const QByteArray& record, quint64 offset, quint64* target) {
        if (record.isEmpty())
            return false;
        const quint64 volumeBytes = ByteFields::le(record, 32, 4) * sectorSize;
        if (offset >= size - base || (volumeBytes != 0 && offset >= volumeBytes))
            return false;
        *target = base + offset;
        return true;
    };
    Node* root = new Node;
    const QVector<Node*> nodes = addRows(root, kFat32Rows);
    auto link = [&](Node* node, int linkTemplate, quint64 (*offsetIn)(const QByteArray&, quint64)) {
        // All ones marks a side without a target. One valid side is enough to make the row a link,
        // so the other may keep this value.
        quint64 primary = ~quint64(0);
        quint64 copy = ~quint64(0);
        const bool hasPrimary = place(primaryRecord(), offsetIn(primaryRecord(), sectorSize), &primary);
        const bool hasCopy = place(copyRecord(), offsetIn(copyRecord(), sectorSize), &copy);
        if (!hasPrimary && !hasCopy)
            return;
        node->isLink = true;
        node->linkTemplate = linkTemplate;
        node->linkOffset = primary;
        node->linkCopyOffset = copy;
    };
    // Links are set on the nodes returned by addRows(), which are looked up by table index, before
    // the root is handed over.
    link(nodes[RootCluster], FatDirEntry, &Fat32BootModel::rootFolderOffset);
    link(nodes[BackupSector], Fat32Boot,
         [](const QByteArray& record, quint64 sectorSize) { return ByteFields::le(record, 50, 2) * sectorSize; });
    addExpandedRow(2);
    addExpandedRow(3);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor
