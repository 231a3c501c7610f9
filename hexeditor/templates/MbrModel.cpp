/*
 * Builds the tree of a partition sector: fixed rows for the boot code, four groups for the
 * partition entries, then the signature. rebuild() decodes each entry's type, first sector and
 * sector count to name its group and to turn the first sector into a link to the partition's boot
 * record. The order in which rows join the root matters, since used entries are expanded by row
 * number.
 */
#include "MbrModel.h"

#include "RowTable.h"

#include "ByteFields.h"
#include "LayoutQueries.h"
#include "Storage.h"

#include "Kernel/FileSystemRecognition.h"
#include "Kernel/KernelHelpers.h"
#include "Kernel/KernelTexts.h"

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kRecordSize = 512;
// Four entries of 16 bytes end at 446 + 64 = 510, where the signature row starts.
constexpr int kEntryTable = 446;
constexpr int kEntrySize = 16;
constexpr int kEntryCount = 4;

constexpr FieldRow kHeadRows[] = {
    {"Bootstrap code", -1, 0, 440, HexBytes},
    {"Disk serial number", -1, 440, 4, HexBytes},
    {"(reserved)", -1, 444, 2, HexBytes},
};

// Positions in kEntryRows, used to pick nodes from what addRows returns; they change with the
// table's order.
enum EntryRow { EntryGroup, FirstSector = 9, TotalSectors = 10 };

// One partition entry, offsets from the entry's start.
constexpr FieldRow kEntryRows[] = {
    {"Partition", -1, 0, 16, Group},
    {"Active partition flag (80 = active)", EntryGroup, 0, 1, HexBytes},
    {"Start head", EntryGroup, 1, 1, UInt8},
    {"Start sector (bits 0-5), cylinder (bits 6-7)", EntryGroup, 2, 1, HexBytes},
    {"Start cylinder (lower 8 bits)", EntryGroup, 3, 1, HexBytes},
    {"File system ID", EntryGroup, 4, 1, HexBytes},
    {"End head", EntryGroup, 5, 1, UInt8},
    {"End sector (bits 0-5), cylinder (bits 6-7)", EntryGroup, 6, 1, HexBytes},
    {"End cylinder (lower 8 bits)", EntryGroup, 7, 1, HexBytes},
    {"First sector", EntryGroup, 8, 4, UInt32},
    {"Total sectors", EntryGroup, 12, 4, UInt32},
};

constexpr FieldRow kTailRows[] = {
    {"Signature (55 AA)", -1, 510, 2, HexBytes},
};

} // namespace

MbrModel::MbrModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(Mbr);
    setRecordSize(kRecordSize);
}

void MbrModel::rebuild()
{
    if (!readRecords())
        return;
    const QByteArray& record = primaryRecord();
    // Held as 64 bits so that the products below are computed in 64 bits: a 32-bit sector count
    // times 512 can pass 4 GiB.
    const quint64 sectorSize = storage()->sectorSize();
    Node* root = new Node;
    addRows(root, kHeadRows);
    // k is the number shown to the user, hence k - 1 in the offset: the entries lie at 446, 462,
    // 478 and 494.
    for (int k = 1; k <= kEntryCount; ++k) {
        const int entry = kEntryTable + kEntrySize * (k - 1);
        const QVector<Node*> nodes = addRows(root, kEntryRows, entry);
        const auto kind = FileSystemKind(PartitionTypeToFileSystem(quint8(ByteFields::le(record, entry + 4, 1))));
        const quint64 first = ByteFields::le(record, entry + 8, 4);
        const quint64 total = ByteFields::le(record, entry + 12, 4);
        if (kind == FsUnallocated) {
            nodes[EntryGroup]->name = tr("Partition %1 (Unused)").arg(k);
        } else {
            nodes[EntryGroup]->name =
                tr("Partition %1 (%2, %3)").arg(k).arg(GetFileSystemName(uint(kind)), FormatSize(sectorSize * total));
            // Three head rows take root rows 0 to 2, so partition 1 is row 3, which is k + 2. A
            // row added to kHeadRows would shift this.
            addExpandedRow(k + 2);
        }
        // Entries count from the sector that holds them: this is what makes
        // the links right in an extended boot record too.
        Node* firstSector = nodes[FirstSector];
        firstSector->isLink = true;
        firstSector->linkTemplate = bootTemplateOf(kind);
        // With the record at offset 0, 512-byte sectors and a first sector of 2048, the link goes
        // to 1048576.
        firstSector->linkOffset = primaryOffset() + sectorSize * first;
    }
    addRows(root, kTailRows);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor
