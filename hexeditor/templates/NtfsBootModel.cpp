#include "NtfsBootModel.h"

#include "RowTable.h"

#include "ByteFields.h"
#include "Storage.h"

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kRecordSize = 512;
constexpr int kSectorsPerClusterAt = 13;
constexpr int kLargestClusterShift = 21;

enum Row { Bpb = 2, MftCluster = 16, MirrorCluster = 17 };

constexpr FieldRow kRows[] = {
    {"JMP instruction", -1, 0, 3, HexBytes},
    {"OEM ID", -1, 3, 8, AnsiTextSpaced},
    {"BIOS Parameter Block", -1, 11, 73, Group},
    {"Bytes per sector", Bpb, 11, 2, UInt16},
    {"Sectors per cluster", Bpb, 13, 1, UInt8},
    {"Reserved sectors", Bpb, 14, 2, UInt16},
    {"(always zero)", Bpb, 16, 3, HexBytes},
    {"(unused)", Bpb, 19, 2, HexBytes},
    {"Media descriptor", Bpb, 21, 1, UInt8},
    {"(unused)", Bpb, 22, 2, HexBytes},
    {"Sectors per track", Bpb, 24, 2, UInt16},
    {"Number of heads", Bpb, 26, 2, UInt16},
    {"Hidden sectors", Bpb, 28, 4, UInt32},
    {"(unused)", Bpb, 32, 4, HexBytes},
    {"Signature", Bpb, 36, 4, HexBytes},
    {"Total sectors", Bpb, 40, 8, UInt64},
    {"$MFT cluster number", Bpb, 48, 8, UInt64},
    {"$MFTMirr cluster number", Bpb, 56, 8, UInt64},
    {"Clusters per File Record Segment", Bpb, 64, 4, UInt32},
    {"Clusters per Index Block", Bpb, 68, 4, UInt32},
    {"Volume serial number", Bpb, 72, 8, HexBytes},
    {"Checksum", Bpb, 80, 4, UInt32},
    {"Bootstrap code", -1, 84, 426, HexBytes},
    {"Signature (55 AA)", -1, 510, 2, HexBytes},
};

} // namespace

quint64 NtfsBootModel::sectorsPerCluster(quint8 byte)
{
    if (byte <= 128)
        return byte;
    const int shift = 256 - byte;
    return shift <= kLargestClusterShift ? quint64(1) << shift : 0;
}

NtfsBootModel::NtfsBootModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(NtfsBoot);
    setRecordSize(kRecordSize);
    addCopyColumn();
}

void NtfsBootModel::rebuild()
{
    if (!readRecords())
        return;
    const quint64 sectorSize = storage()->sectorSize();
    // A record that could not be read offers no cluster number: its link
    // stays on the boot sector itself.
    auto target = [&](const QByteArray& record, int at) {
        const quint64 spc = sectorsPerCluster(quint8(ByteFields::le(record, kSectorsPerClusterAt, 1)));
        return primaryOffset() + sectorSize * ByteFields::le(record, quint64(at), 8) * spc;
    };
    Node* root = new Node;
    const QVector<Node*> nodes = addRows(root, kRows);
    for (int row : {MftCluster, MirrorCluster}) {
        Node* node = nodes[row];
        node->isLink = true;
        node->linkTemplate = MftRecord;
        node->linkOffset = target(primaryRecord(), node->offset);
        node->linkCopyOffset = target(copyRecord(), node->offset);
    }
    addExpandedRow(Bpb);
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor
