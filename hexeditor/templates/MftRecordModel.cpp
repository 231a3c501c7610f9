#include "MftRecordModel.h"

#include "MftAttributeBodies.h"
#include "MftRunList.h"
#include "RowTable.h"

#include "ByteFields.h"
#include "Storage.h"
#include "StorageKinds.h"

#include "Kernel/CVolume.h"

#include <QLocale>

namespace HexEditor {
namespace Templates {

namespace {

constexpr int kHeaderSize = 48;
constexpr quint32 kLargestRecord = 65536;
constexpr quint32 kDefaultRecord = 1024;
// Update sequence strides are 512 bytes whatever the sector size.
constexpr int kStride = 512;
constexpr quint32 kFileSignature = 0x454C4946; // "FILE"
constexpr quint32 kEndMarker = 0xFFFFFFFF;
constexpr quint32 kLargestType = 0x1000;

enum HeaderRow { HeaderFlags = 7 };

constexpr FieldRow kHeaderRows[] = {
    {"Signature (must be 'FILE')", -1, 0, 4, AnsiText},
    {"Offset to the update sequence", -1, 4, 2, Hex16},
    {"Update sequence size in words", -1, 6, 2, UInt16},
    {"$LogFile Sequence Number (LSN)", -1, 8, 8, UInt64},
    {"Sequence number", -1, 16, 2, UInt16},
    {"Hard link count", -1, 18, 2, UInt16},
    {"Offset to the first attribute", -1, 20, 2, Hex16},
    {"Flags", -1, 22, 2, HexBytes},
    {"In use", HeaderFlags, 22, 0, BitFlag},
    {"Directory", HeaderFlags, 22, 1, BitFlag},
    {"Real size of the FILE record", -1, 24, 4, UInt32},
    {"Allocated size of the FILE record", -1, 28, 4, UInt32},
    {"Base FILE record", -1, 32, 8, UInt64},
    {"Next attribute ID", -1, 40, 2, UInt16},
};

constexpr FieldRow kRecordIdRow[] = {
    {"ID of this record", -1, 44, 4, UInt32},
};

enum AttributeRow { AttributeFlags = 5 };

// Offsets from the attribute's start.
constexpr FieldRow kAttributeRows[] = {
    {"Attribute type", -1, 0, 4, Hex32},
    {"Length (including header)", -1, 4, 4, UInt32},
    {"Non-resident flag", -1, 8, 1, UInt8},
    {"Name length", -1, 9, 1, UInt8},
    {"Name offset", -1, 10, 2, Hex16},
    {"Flags", -1, 12, 2, HexBytes},
    {"Compressed", AttributeFlags, 12, 0, BitFlag},
    {"Encrypted", AttributeFlags, 12, 14, BitFlag},
    {"Sparse", AttributeFlags, 12, 15, BitFlag},
    {"Attribute ID", -1, 14, 2, UInt16},
};

constexpr FieldRow kNonResidentRows[] = {
    {"First VCN", -1, 16, 8, UInt64},
    {"Last VCN", -1, 24, 8, UInt64},
    {"Data runs offset", -1, 32, 2, Hex16},
    {"Compression unit size", -1, 34, 2, UInt16},
    {"Padding", -1, 36, 4, HexBytes},
    {"Allocated size", -1, 40, 8, UInt64},
    {"Real size", -1, 48, 8, UInt64},
    {"Initialized size", -1, 56, 8, UInt64},
};

constexpr FieldRow kResidentRows[] = {
    {"Length of the attribute", -1, 16, 4, UInt32},
    {"Offset to the attribute data", -1, 20, 2, Hex16},
    {"Indexed flag", -1, 22, 1, UInt8},
    {"Padding", -1, 23, 1, UInt8},
};

struct TypeName {
    quint32 type;
    const char* name;
};

const TypeName kTypeNames[] = {
    {0x10, "$STANDARD_INFORMATION"}, {0x20, "$ATTRIBUTE_LIST"}, {0x30, "$FILE_NAME"},
    {0x40, "$OBJECT_ID"}, {0x50, "$SECURITY_DESCRIPTOR"}, {0x60, "$VOLUME_NAME"},
    {0x70, "$VOLUME_INFORMATION"}, {0x80, "$DATA"}, {0x90, "$INDEX_ROOT"},
    {0xA0, "$INDEX_ALLOCATION"}, {0xB0, "$BITMAP"}, {0xC0, "$REPARSE_POINT"},
    {0xD0, "$EA_INFORMATION"}, {0xE0, "$EA"}, {0x100, "$LOGGED_UTILITY_STREAM"},
};

// The fields of the record header the walk and the edits need.
struct Header {
    explicit Header(const QByteArray& record)
        : updateSequence(quint32(ByteFields::le(record, 4, 2))),
          updateSequenceWords(quint32(ByteFields::le(record, 6, 2))),
          realSize(quint32(ByteFields::le(record, 24, 4))),
          allocatedSize(quint32(ByteFields::le(record, 28, 4)))
    {
    }
    // The update sequence fits the record's strides and the first stride.
    bool updateSequenceValid() const
    {
        return updateSequenceWords == allocatedSize / kStride + 1 && updateSequence >= 42
               && qint64(updateSequence) <= qint64(kStride - 2) - 2 * qint64(updateSequenceWords);
    }
    quint32 updateSequence;      // U
    quint32 updateSequenceWords; // N
    quint32 realSize;            // R
    quint32 allocatedSize;       // A
};

quint64 le(const QByteArray& bytes, quint64 at, int size)
{
    return ByteFields::le(bytes, at, size);
}

qint64 sle64(const QByteArray& bytes, quint64 at)
{
    return qint64(ByteFields::le(bytes, at, 8));
}

quint32 roundUp8(quint32 value)
{
    return (value + 7) & ~quint32(7);
}

Node* addHeading(Node* root, const char* name)
{
    return root->add(rowName(name), 0, 0, Heading);
}

} // namespace

QString attributeTypeName(quint32 type)
{
    for (const TypeName& row : kTypeNames)
        if (row.type == type)
            return QString::fromLatin1(row.name);
    return QStringLiteral("$") + QString::number(type, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

MftRecordModel::MftRecordModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(MftRecord);
    setRecordSize(storage ? int(storage->mftRecordSize()) : int(kDefaultRecord));
}

// The header first, for the record's own size; then the whole record.
bool MftRecordModel::readRecord()
{
    const int previousSize = recordSize();
    setRecordSize(kHeaderSize);
    if (!readRecords() || primaryRecord().isEmpty()) {
        setRecordSize(previousSize);
        return false;
    }
    const QByteArray header = primaryRecord();
    quint32 size = Header(header).allocatedSize;
    if (size == 0 || size > kLargestRecord)
        size = kDefaultRecord;
    setRecordSize(int(size));
    if (!readRecords()) {
        primaryRecordData() = header;
        return false;
    }
    return !primaryRecord().isEmpty();
}

void MftRecordModel::rebuild()
{
    if (!readRecord())
        return;
    Node* root = new Node;
    buildTree(root);
    setRoot(root);
}

void MftRecordModel::buildTree(Node* root)
{
    QByteArray& record = primaryRecordData();
    const Header header(record);
    addRows(root, kHeaderRows);
    if (quint32(le(record, 0, 4)) != kFileSignature || header.allocatedSize != quint32(recordSize())
        || header.realSize < kHeaderSize || header.realSize > header.allocatedSize || header.realSize % 8 != 0) {
        addHeading(root, "File Record header is invalid");
        return;
    }
    if (!header.updateSequenceValid()) {
        addHeading(root, "Fixup data is invalid");
        return;
    }
    for (quint32 i = 1; i < header.updateSequenceWords; ++i) {
        const quint32 end = kStride * i - 2;
        if (end >= header.allocatedSize)
            break;
        record.replace(int(end), 2, record.mid(int(header.updateSequence + 2 * i), 2));
    }
    if (header.updateSequence >= kHeaderSize)
        addRows(root, kRecordIdRow);
    root->add(rowName("Update sequence number"), int(header.updateSequence), 2, HexBytes);
    root->add(rowName("Update sequence array"), int(header.updateSequence) + 2,
              2 * (int(header.updateSequenceWords) - 1), HexBytes);

    const quint32 first = quint32(le(record, 20, 2));
    if (first < roundUp8(header.updateSequence + 2 * header.updateSequenceWords) || first % 8 != 0
        || first >= quint32(kStride)) {
        addHeading(root, "First attribute offset is invalid");
        return;
    }
    quint32 at = first;
    quint32 previousType = 0x10;
    while (at < header.realSize) {
        const quint32 type = quint32(le(record, at, 4));
        if (type == kEndMarker) {
            root->add(rowName("End marker"), int(at), 4, Hex32);
            return;
        }
        if (type % 16 != 0 || type > kLargestType || type < previousType)
            break;
        previousType = type;
        const quint32 length = quint32(le(record, at + 4, 4));
        if (!buildAttribute(root, int(at), header.realSize))
            break;
        at += length;
    }
    // A record whose first attribute lies at its real end holds only the marker.
    if (at == first && first >= header.realSize) {
        root->add(rowName("End marker"), int(at), 4, Hex32);
        return;
    }
    root->add(rowName("Attribute is invalid"), 0, 0, Group);
}

// Checks the attribute at `at` and, when it passes, adds its group. The
// length is at least 24, so the walk always moves on.
bool MftRecordModel::buildAttribute(Node* root, int at, quint32 recordEnd)
{
    const QByteArray& record = primaryRecord();
    const quint64 t = quint64(at);
    const quint32 type = quint32(le(record, t, 4));
    const quint32 length = quint32(le(record, t + 4, 4));
    if (length < 24 || length > recordEnd - quint32(at) || length % 8 != 0)
        return false;
    const bool nonResident = le(record, t + 8, 1) != 0;
    const quint32 nameLength = quint32(le(record, t + 9, 1));
    const quint32 nameOffset = quint32(le(record, t + 10, 2));
    quint32 headerSize = 24;
    if (nonResident) {
        if (length < 64)
            return false;
        const bool compressed = (le(record, t + 12, 2) & 1) != 0;
        headerSize = compressed && le(record, t + 16, 8) == 0 && le(record, t + 34, 2) != 0 && length > 64 ? 72 : 64;
    }
    if (nameLength != 0
        && (nameOffset % 8 != 0 || nameOffset >= length || nameOffset < headerSize
            || nameLength > (length - nameOffset) / 2))
        return false;
    const quint32 runsOffset = quint32(le(record, t + 32, 2));
    const quint32 valueLength = quint32(le(record, t + 16, 4));
    const quint32 valueOffset = quint32(le(record, t + 20, 2));
    if (nonResident) {
        const qint64 allocated = sle64(record, t + 40);
        const qint64 real = sle64(record, t + 48);
        const qint64 firstVcn = sle64(record, t + 16);
        const qint64 lastVcn = sle64(record, t + 24);
        if (allocated < 0 || real < 0 || real > allocated || firstVcn < 0 || lastVcn < -1
            || (lastVcn > 0 && lastVcn < firstVcn) || runsOffset > length || runsOffset < 48)
            return false;
    } else if (valueOffset < 24 || valueOffset > length || quint64(valueOffset) + valueLength > length) {
        return false;
    }

    Node* group = new Node(root, tr("Attribute $%1").arg(QString::number(type, 16).toUpper(), 2, QLatin1Char(' ')),
                           at, int(length), Group);
    addRows(group, kAttributeRows, at);
    if (nonResident) {
        addRows(group, kNonResidentRows, at);
        addRunList(group, at, length, runsOffset, type);
    } else {
        addRows(group, kResidentRows, at);
        if (nameLength != 0)
            group->add(rowName("Attribute name"), at + 24, int(2 * nameLength), UnicodeText);
        Node* value = group->add(attributeTypeName(type), at + int(valueOffset), int(valueLength), Group);
        addAttributeBody(value, type, record, at + int(valueOffset), valueLength);
    }
    root->children.append(group);
    return true;
}

void MftRecordModel::addRunList(Node* attribute, int at, quint32 length, quint32 runsOffset, quint32 type)
{
    const int start = at + int(runsOffset);
    Node* list = attribute->add(attributeTypeName(type), start, int(length - runsOffset), Group);
    const QLocale locale;
    for (const DataRun& run : decodeRunList(primaryRecord(), start, int(length - runsOffset))) {
        const int runAt = start + run.position;
        Node* node = list->add(rowName("Data run"), runAt, 1 + run.lengthSize + run.offsetSize, Group);
        node->add(rowName("Size"), runAt, 1, Hex8);
        node->children.append(new Node(node, rowName("Cluster count"), runAt + 1, run.lengthSize, Decoded,
                                       locale.toString(qint64(run.clusterCount))));
        const int offsetAt = runAt + 1 + run.lengthSize;
        if (run.sparse) {
            node->children.append(new Node(node, rowName("Sparse"), offsetAt, 0, Decoded, tr("Yes")));
            continue;
        }
        Node* first = new Node(node, rowName("First cluster"), offsetAt, run.offsetSize, Decoded,
                               locale.toString(run.firstCluster));
        linkCluster(first, run.firstCluster);
        node->children.append(first);
    }
}

// A run's first cluster leads to its bytes where the storage's byte space
// holds the volume's clusters.
void MftRecordModel::linkCluster(Node* node, qint64 cluster)
{
    if (auto* volume = qobject_cast<StorageVolume*>(storage())) {
        node->isLink = true;
        node->linkOffset = quint64(volume->clusterSize()) * quint64(cluster);
        return;
    }
    auto* file = qobject_cast<StorageFile*>(storage());
    if (!file || file->viewMode() == FileViewFile)
        return;
    quint64 sector = 0;
    if (file->volume()) {
        sector = file->volume()->ClusterToSector(quint64(cluster));
        // A cluster outside the volume has no place to lead to.
        if (sector == ~quint64(0))
            return;
    }
    const quint64 base = file->viewMode() == FileViewDisk ? file->partitionFirstSector() : 0;
    node->isLink = true;
    node->linkOffset = quint64(file->sectorSize()) * (base + sector);
}

QVariantList MftRecordModel::dependentChanges(int offset, int size)
{
    QVariantList changes;
    QByteArray& record = primaryRecordData();
    const Header header(record);
    // Only a record whose update sequence was applied has words to keep.
    if (!header.updateSequenceValid() || offset < 0 || size <= 0)
        return changes;
    const int sequenceAt = int(header.updateSequence);
    const QByteArray sequenceNumber = record.mid(sequenceAt, 2);
    for (quint32 i = 1; i < header.updateSequenceWords; ++i) {
        const int end = int(kStride * i - 2);
        const int saved = sequenceAt + 2 * int(i);
        if (quint32(end) >= header.allocatedSize || end + 2 > record.size() || saved + 2 > record.size())
            break;
        if (qint64(offset) + size <= end || offset >= end + 2)
            continue;
        const QByteArray word = record.mid(end, 2);
        record.replace(saved, 2, word);
        changes << QVariant::fromValue<quint64>(primaryOffset() + quint64(saved)) << word;
        record.replace(end, 2, sequenceNumber);
        changes << QVariant::fromValue<quint64>(primaryOffset() + quint64(end)) << sequenceNumber;
    }
    return changes;
}

} // namespace Templates
} // namespace HexEditor
