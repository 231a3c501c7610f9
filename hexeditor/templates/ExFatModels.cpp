/*
 * Shows an exFAT boot sector and a single 32-byte exFAT directory entry as rows. The boot sector
 * has one fixed table, while an entry's table is picked by its first byte, the entry type, through
 * layoutOf(). Both the tree and the name given by kindName() go through that function, so they
 * agree on what an entry is. Types without a table of their own fall back to a general primary or
 * secondary one.
 */
#include "ExFatModels.h"

#include "RowTable.h"

#include "Storage.h"

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kBootSize = 512;
constexpr int kEntrySize = 32;

// The rows cover all 512 bytes without a gap. The two shift fields are shown as stored, as powers
// of two: 9 means 512 bytes per sector, and with it 3 means 8 sectors, or 4096 bytes, per cluster.
constexpr FieldRow kBootRows[] = {
    {"JMP instruction", -1, 0, 3, HexBytes},
    {"File system", -1, 3, 8, AnsiTextSpaced},
    {"(always zero)", -1, 11, 53, HexBytes},
    {"Hidden sectors", -1, 64, 8, UInt64},
    {"Total sectors", -1, 72, 8, UInt64},
    {"FAT first sector", -1, 80, 4, UInt32},
    {"FAT total sectors", -1, 84, 4, UInt32},
    {"Reserved sectors", -1, 88, 4, UInt32},
    {"Total clusters", -1, 92, 4, UInt32},
    {"Root cluster", -1, 96, 4, UInt32},
    {"Serial number", -1, 100, 4, HexBytes},
    {"Version", -1, 104, 2, UInt16},
    {"Volume flags", -1, 106, 2, HexBytes},
    {"Bytes per sector shift", -1, 108, 1, UInt8},
    {"Sectors per cluster shift", -1, 109, 1, UInt8},
    {"Number of FATs", -1, 110, 1, UInt8},
    {"Physical drive", -1, 111, 1, UInt8},
    {"Percent in use", -1, 112, 1, UInt8},
    {"(reserved)", -1, 113, 7, HexBytes},
    {"Bootstrap code", -1, 120, 390, HexBytes},
    {"Signature (55 AA)", -1, 510, 2, HexBytes},
};

// Every layout's first row is its group; a row's parent is an index of its own table.
constexpr FieldRow kBitmapRows[] = {
    {"Allocation Bitmap Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"Bitmap flags", 0, 1, 1, HexBytes},
    {"Bitmap ID (0-1st bitmap, 1-2nd)", 2, 1, 0, BitFlag},
    {"(reserved)", 0, 2, 18, HexBytes},
    {"First cluster", 0, 20, 4, UInt32},
    {"Data length", 0, 24, 8, UInt64},
};

constexpr FieldRow kUpCaseRows[] = {
    {"Up-Case Table Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"(reserved)", 0, 1, 3, HexBytes},
    {"Table checksum", 0, 4, 4, HexBytes},
    {"(reserved)", 0, 8, 12, HexBytes},
    {"First cluster", 0, 20, 4, UInt32},
    {"Data length", 0, 24, 8, UInt64},
};

// The name field always takes 22 bytes, which is 11 UTF-16 units and the reason for the maximum of
// 11; the count tells how many of them are in use.
constexpr FieldRow kLabelRows[] = {
    {"Volume Label Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"Character count (max 11)", 0, 1, 1, UInt8},
    {"Volume label", 0, 2, 22, ExFatName},
    {"(reserved)", 0, 24, 8, HexBytes},
};

// A BitFlag row holds a bit number where other rows hold a size: "Archive" is bit 5 of byte 4,
// under row 4. The secondary count covers one stream entry and the name entries at 15 characters
// each, so a name of 40 characters gives 1 + 3 = 4 and the longest, 255, gives 1 + 17 = 18. The
// 10ms fields refine DOS times, which step by two seconds: 150 adds 1.5 seconds.
constexpr FieldRow kFileRows[] = {
    {"File Directory Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"Secondary count (must be 2-18)", 0, 1, 1, UInt8},
    {"Set checksum", 0, 2, 2, HexBytes},
    {"File attributes", 0, 4, 2, HexBytes},
    {"Read only", 4, 4, 0, BitFlag},
    {"Hidden", 4, 4, 1, BitFlag},
    {"System", 4, 4, 2, BitFlag},
    {"Directory", 4, 4, 4, BitFlag},
    {"Archive", 4, 4, 5, BitFlag},
    {"(reserved)", 0, 6, 2, HexBytes},
    {"Created date/time", 0, 8, 4, DosDateTime},
    {"Last modified date/time", 0, 12, 4, DosDateTime},
    {"Last accessed date/time", 0, 16, 4, DosDateTime},
    {"Created 10ms refinement (0-199)", 0, 20, 1, UInt8},
    {"Last modified 10ms refinement (0-199)", 0, 21, 1, UInt8},
    {"Created timezone offset (in 15 min)", 0, 22, 1, UInt8},
    {"Last modified timezone offset (in 15 min)", 0, 23, 1, UInt8},
    {"Last accessed timezone offset (in 15 min)", 0, 24, 1, UInt8},
    {"(reserved)", 0, 25, 7, HexBytes},
};

constexpr FieldRow kGuidRows[] = {
    {"Volume GUID Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"Secondary count (must be 0)", 0, 1, 1, UInt8},
    {"Set checksum", 0, 2, 2, HexBytes},
    {"General primary flags", 0, 4, 2, HexBytes},
    {"Allocation possible (must be 0)", 4, 4, 0, BitFlag},
    {"Not FAT chain (must be 0)", 4, 4, 1, BitFlag},
    {"Volume GUID", 0, 6, 16, HexBytes},
    {"(reserved)", 0, 22, 10, HexBytes},
};

// With "Not FAT chain" set, the clusters lie in one run from the first cluster, and the FAT does
// not describe them.
constexpr FieldRow kStreamRows[] = {
    {"Stream Extension Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"General secondary flags", 0, 1, 1, HexBytes},
    {"Allocation possible (must be 1)", 2, 1, 0, BitFlag},
    {"Not FAT chain", 2, 1, 1, BitFlag},
    {"(reserved)", 0, 2, 1, UInt8},
    {"Name length", 0, 3, 1, UInt8},
    {"Name hash", 0, 4, 2, HexBytes},
    {"(reserved)", 0, 6, 2, HexBytes},
    {"Valid data length", 0, 8, 8, UInt64},
    {"(reserved)", 0, 16, 4, HexBytes},
    {"First cluster", 0, 20, 4, UInt32},
    {"Data length", 0, 24, 8, UInt64},
};

// One entry carries 30 bytes, 15 UTF-16 units; a longer name goes on in the next name entry.
constexpr FieldRow kNameRows[] = {
    {"File Name Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"General secondary flags", 0, 1, 1, HexBytes},
    {"Allocation possible (must be 0)", 2, 1, 0, BitFlag},
    {"Not FAT chain (must be 0)", 2, 1, 1, BitFlag},
    {"File name", 0, 2, 30, ExFatName},
};

// The importance, category and in-use rows are bits of the entry type byte itself, so they hang
// under row 1, while the flag bits hang under row 5.
constexpr FieldRow kSecondaryRows[] = {
    {"Secondary Directory Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"Importance (0-critical, 1-benign)", 1, 0, 5, BitFlag},
    {"Category (0-primary, 1-secondary)", 1, 0, 6, BitFlag},
    {"In use", 1, 0, 7, BitFlag},
    {"General secondary flags", 0, 1, 1, HexBytes},
    {"Allocation possible", 5, 1, 0, BitFlag},
    {"Not FAT chain", 5, 1, 1, BitFlag},
    {"(custom defined)", 0, 2, 18, HexBytes},
    {"First cluster", 0, 20, 4, UInt32},
    {"Data length", 0, 24, 8, UInt64},
};

constexpr FieldRow kPrimaryRows[] = {
    {"Primary Directory Entry", -1, 0, kEntrySize, Group},
    {"Entry type", 0, 0, 1, HexBytes},
    {"Importance (0-critical, 1-benign)", 1, 0, 5, BitFlag},
    {"Category (0-primary, 1-secondary)", 1, 0, 6, BitFlag},
    {"In use", 1, 0, 7, BitFlag},
    {"Secondary count", 0, 1, 1, UInt8},
    // Decimal here, where the file and GUID entries show bytes.
    {"Set checksum", 0, 2, 2, UInt16},
    {"General primary flags", 0, 4, 2, HexBytes},
    {"Allocation possible", 7, 4, 0, BitFlag},
    {"Not FAT chain", 7, 4, 1, BitFlag},
    {"(custom defined)", 0, 6, 14, HexBytes},
    {"First cluster", 0, 20, 4, UInt32},
    {"Data length", 0, 24, 8, UInt64},
};

// Borrows a table and its length, so that tables of different lengths can be returned as one type.
// The tables live as long as the program, which keeps the pointer valid.
struct Layout {
    const FieldRow* rows;
    int count;
};

// Takes the row count from the array type, so a table can grow without a count to update.
template <int N>
constexpr Layout layout(const FieldRow (&rows)[N])
{
    return {rows, N};
}

// The listed types all have bit 7, in use, set. A deleted entry has it clear and takes a general
// table: 0x05, a deleted file entry, has bit 6 clear and gets the primary rows, while 0x41, a
// deleted name entry, has it set and gets the secondary rows. The end marker 0x00 also gets the
// primary rows.
Layout layoutOf(quint8 entryType)
{
    switch (entryType) {
    case 0x81: return layout(kBitmapRows);
    case 0x82: return layout(kUpCaseRows);
    case 0x83: return layout(kLabelRows);
    case 0x85: return layout(kFileRows);
    case 0xA0: return layout(kGuidRows);
    case 0xC0: return layout(kStreamRows);
    case 0xC1: return layout(kNameRows);
    default: return (entryType & 0x40) ? layout(kSecondaryRows) : layout(kPrimaryRows);
    }
}

} // namespace

ExFatBootModel::ExFatBootModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(ExFatBoot);
    setRecordSize(kBootSize);
}

void ExFatBootModel::rebuild()
{
    if (!readRecords())
        return;
    Node* root = new Node;
    addRows(root, kBootRows);
    setRoot(root);
}

ExFatEntryModel::ExFatEntryModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(ExFatEntry);
    setRecordSize(kEntrySize);
}

QString ExFatEntryModel::kindName(quint8 entryType)
{
    // Row 0 must stay the group row in every table, since its name serves as the name of the kind.
    return rowName(layoutOf(entryType).rows[0].name);
}

void ExFatEntryModel::rebuild()
{
    // A short read leaves no tree here, unlike the boot sector.
    if (!readRecords() || primaryRecord().size() != kEntrySize)
        return;
    // The size check above makes at(0) valid. The type is read anew at every rebuild, so an edited
    // type byte brings its own table with the next one.
    const Layout rows = layoutOf(quint8(primaryRecord().at(0)));
    Node* root = new Node;
    addRows(root, rows.rows, rows.count, 0);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor
