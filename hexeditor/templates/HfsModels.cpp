#include "HfsModels.h"

#include "HfsRows.h"
#include "RowTable.h"

#include "ByteFields.h"
#include "Storage.h"

namespace HexEditor {
namespace Templates {

namespace {

using ByteFields::be;

constexpr int kHeaderSize = 512;
// The volume header lies 1024 bytes into its volume, whatever the sector size.
constexpr quint64 kHeaderAt = 1024;
constexpr int kForkSize = 80;
constexpr int kFirstForkAt = 112;
constexpr int kDescriptorSize = 14;
constexpr int kSmallestNode = 512;
constexpr int kLargestNode = 32768;

enum NodeKind { IndexNode = 0, HeaderNode = 1, MapNode = 2, LeafNode = 255 };
enum RecordType { FolderRecord = 1, FileRecord = 2, FolderThread = 3, FileThread = 4 };

// Data bytes after the key of each leaf record type (threads add their name).
constexpr int kFolderDataSize = 88;
constexpr int kFileDataSize = 248;
constexpr int kThreadDataSize = 10;
constexpr int kChildPointerSize = 4;

QString nodeKindText(quint64 kind, bool* known)
{
    *known = true;
    switch (kind) {
    case LeafNode: return QStringLiteral("Leaf");
    case IndexNode: return QStringLiteral("Index");
    case HeaderNode: return QStringLiteral("Header");
    case MapNode: return QStringLiteral("Map");
    default:
        *known = false;
        return QStringLiteral("???");
    }
}

QString treeKindText(quint64 kind)
{
    switch (kind) {
    case 0: return rowName("Control file");
    case 128: return rowName("User B-tree");
    case 255: return rowName("Reserved");
    default: return rowName("???");
    }
}

QString keyCompareText(quint64 kind)
{
    switch (kind) {
    case 0xBC: return rowName("Case-sensitive");
    case 0xCF: return rowName("Case-insensitive");
    default: return rowName("???");
    }
}

QString recordTypeText(quint64 type)
{
    switch (type) {
    case FolderRecord: return rowName("Folder");
    case FileRecord: return rowName("File");
    case FolderThread: return rowName("Folder thread");
    case FileThread: return rowName("File thread");
    default: return QString();
    }
}

// units UTF-16 units stored big-endian at at; fewer where the bytes end.
QString bigEndianText(const QByteArray& bytes, qint64 at, qint64 units)
{
    QString text;
    for (qint64 i = 0; i < units && at + 2 * i + 2 <= bytes.size(); ++i)
        text.append(QChar(ushort(be(bytes, quint64(at + 2 * i), 2))));
    return text;
}

// The rows of one fork; the start block rows of its eight extents, in order.
QVector<Node*> addFork(Node* parent, const QString& name, int at)
{
    Node* fork = new Node(parent, name, at, kForkSize, Group);
    const QVector<Node*> rows = addRows(fork, kHfsForkRows, at);
    parent->children.append(fork);
    QVector<Node*> starts;
    for (int k = 0; k < kHfsExtentsPerFork; ++k)
        starts.append(rows[kHfsFirstStartBlockRow + 3 * k]);
    return starts;
}

// Key rows of a catalog record at at under parent, with its name when it has one.
void addKey(Node* parent, int at, int nameUnits)
{
    addRows(parent, kHfsKeyRows, at);
    if (nameUnits > 0)
        parent->children.append(new Node(parent, rowName("Node name"), at + 8, 2 * nameUnits, UnicodeText));
}

// The data rows of a file record at at under parent; recordTypeAs is the
// type its "Record type" row takes.
void addFileRows(Node* parent, int at, int recordTypeAs, const QString& description)
{
    const QVector<Node*> rows = addRows(parent, kHfsFileRows, at);
    rows[0]->type = recordTypeAs;
    rows[0]->description = description;
    addFork(parent, rowName("Data fork"), at + 88);
    addFork(parent, rowName("Resource fork"), at + 168);
}

void addInvalidMark(Node* root)
{
    root->children.append(new Node(root, rowName("Node is invalid"), 0, 0, Heading));
}

} // namespace

// ---- volume header

HfsBootModel::HfsBootModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setType(HfsBoot);
    setRecordSize(kHeaderSize);
    setBigEndian(true);
    addCopyColumn();
}

void HfsBootModel::rebuild()
{
    if (!readRecords())
        return;
    const QByteArray& primary = primaryRecord();
    // Every link needs the block size and the start blocks: a header read
    // only in part shows nothing.
    if (primary.size() != kHeaderSize)
        return;
    const quint64 blockSize = be(primary, 40, 4);
    const quint64 totalBlocks = be(primary, 44, 4);
    const quint64 size = storage()->size();
    // Blocks count from the volume's start, 1024 bytes before the header
    // (also when the storage is a whole disk). A block outside the volume,
    // past the storage or of an empty extent is no place to go.
    const bool anchored = primaryOffset() >= kHeaderAt;
    const quint64 volumeStart = primaryOffset() - kHeaderAt;
    auto target = [&](const QByteArray& record, int at, quint64* offset) {
        if (!anchored || record.size() != kHeaderSize || blockSize == 0)
            return false;
        const quint64 start = be(record, quint64(at), 4);
        const quint64 count = be(record, quint64(at) + 4, 4);
        if (count == 0 || start >= totalBlocks || start * blockSize >= size - volumeStart)
            return false;
        *offset = volumeStart + start * blockSize;
        return true;
    };

    Node* root = new Node;
    addRows(root, kHfsHeaderRows);
    static const char* const forkNames[] = {QT_TRANSLATE_NOOP("HexEditor::Templates", "Allocation file"),
                                            QT_TRANSLATE_NOOP("HexEditor::Templates", "Extents file"),
                                            QT_TRANSLATE_NOOP("HexEditor::Templates", "Catalog file"),
                                            QT_TRANSLATE_NOOP("HexEditor::Templates", "Attributes file"),
                                            QT_TRANSLATE_NOOP("HexEditor::Templates", "Startup file")};
    for (int f = 0; f < 5; ++f) {
        const QVector<Node*> starts = addFork(root, rowName(forkNames[f]), kFirstForkAt + kForkSize * f);
        for (Node* start : starts) {
            quint64 primaryTarget = ~quint64(0);
            quint64 copyTarget = ~quint64(0);
            const bool hasPrimary = target(primary, start->offset, &primaryTarget);
            const bool hasCopy = target(copyRecord(), start->offset, &copyTarget);
            if (!hasPrimary && !hasCopy)
                continue;
            start->isLink = true;
            start->linkTemplate = None;
            start->linkOffset = primaryTarget;
            start->linkCopyOffset = copyTarget;
        }
    }
    setRoot(root);
}

// ---- catalog records

HfsCatalogModel::HfsCatalogModel(Storage* storage, QObject* parent) : Model(storage, parent)
{
    setBigEndian(true);
    setRecordSize(0);
    if (!storage)
        return;
    const quint32 nodeSize = storage->catalogNodeSize();
    m_indexKeyLength = storage->catalogIndexKeyLength();
    // Node sizes are powers of two from 512 to 32768; anything else is a
    // damaged header the layout could not be laid over.
    const bool sane = nodeSize >= quint32(kSmallestNode) && nodeSize <= quint32(kLargestNode)
                      && (nodeSize & (nodeSize - 1)) == 0;
    m_usable = sane && m_indexKeyLength != -1;
    if (m_usable)
        setRecordSize(int(nodeSize));
}

bool HfsCatalogModel::readNode()
{
    if (!m_usable) {
        readRecords();
        return false;
    }
    // Rows lie anywhere in the node (its offset table is at the end): a node
    // read only in part shows nothing.
    return readRecords() && primaryRecord().size() == recordSize();
}

HfsCatalogFileModel::HfsCatalogFileModel(Storage* storage, QObject* parent) : HfsCatalogModel(storage, parent)
{
    setType(HfsCatalogFile);
}

void HfsCatalogFileModel::rebuild()
{
    if (!readNode())
        return;
    const QByteArray& node = primaryRecord();
    const qint64 nodeSize = node.size();
    Node* root = new Node;
    bool invalid = false;

    const QVector<Node*> descriptor = addRows(root, kHfsDescriptorRows);
    const quint64 kind = quint8(node.at(8));
    bool known = false;
    descriptor[3]->description = nodeKindText(kind, &known);
    invalid = !known;

    const qint64 count = qint64(be(node, 10, 2));
    // Where the offset table starts: one entry per record and one for the
    // free space, at the end of the node.
    const qint64 tableAt = nodeSize - 2 * count - 2;
    bool showTable = !invalid;
    if (!invalid && tableAt < kDescriptorSize) {
        // More records than the node has room for entries.
        invalid = true;
        showTable = false;
    }

    if (!invalid && kind == HeaderNode) {
        if (count == 3) {
            const QVector<Node*> header = addRows(root, kHfsHeaderRecordRows);
            header[12]->description = treeKindText(quint8(node.at(50)));
            header[13]->description = keyCompareText(quint8(node.at(51)));
            root->children.append(
                new Node(root, rowName("B-tree map record"), 248, int(nodeSize) - 256, HexBytes));
        } else {
            invalid = true;
        }
    } else if (!invalid && (kind == IndexNode || kind == LeafNode)) {
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = qint64(be(node, quint64(nodeSize - 2 * i - 2), 2));
            const qint64 next = qint64(be(node, quint64(nodeSize - 2 * i - 4), 2));
            // A record starts after the descriptor and ends where the next one
            // (or the free space) starts, at the latest where the table starts.
            if (at < kDescriptorSize || next < kDescriptorSize || at > tableAt - 2 || next > tableAt) {
                invalid = true;
                showTable = false;
                break;
            }
            const qint64 keyLength = qint64(be(node, quint64(at), 2));
            const qint64 nameUnits = qint64(be(node, quint64(at) + 6, 2));
            Node* record = new Node(root, rowName("Record %1").arg(i), int(at), int(keyLength + 2), Group);
            addKey(record, int(at), int(nameUnits));
            bool named = false;
            if (nameUnits > 0 && 2 * nameUnits <= keyLength - 6) {
                record->name = QStringLiteral("%1 (%2)").arg(record->name, bigEndianText(node, at + 8, nameUnits));
                named = true;
            }
            const qint64 dataAt = at + 8 + 2 * nameUnits;
            qint64 dataSize = 0;
            bool fits = true;
            if (kind == IndexNode) {
                record->children.append(new Node(record, rowName("Child node"), int(dataAt), 4, UInt32));
                dataSize = kChildPointerSize;
            } else {
                const quint64 type = be(node, quint64(dataAt), 2);
                if (type == FolderRecord) {
                    const QVector<Node*> rows = addRows(record, kHfsFolderRows, int(dataAt));
                    rows[0]->description = recordTypeText(type);
                    dataSize = kFolderDataSize;
                } else if (type == FileRecord) {
                    addFileRows(record, int(dataAt), Decoded, recordTypeText(type));
                    dataSize = kFileDataSize;
                } else if (type == FolderThread || type == FileThread) {
                    const qint64 threadUnits = qint64(be(node, quint64(dataAt) + 8, 2));
                    if (dataAt + 10 + 2 * threadUnits > next) {
                        fits = false;
                    } else {
                        const QVector<Node*> rows = addRows(record, kHfsThreadRows, int(dataAt));
                        rows[0]->description = recordTypeText(type);
                        record->children.append(new Node(record, rowName("Node name"), int(dataAt + 10),
                                                         int(2 * threadUnits), UnicodeText));
                        dataSize = kThreadDataSize + 2 * threadUnits;
                        if (!named && threadUnits > 0)
                            record->name = QStringLiteral("%1 (%2)").arg(
                                record->name, bigEndianText(node, dataAt + 10, threadUnits));
                    }
                }
            }
            if (!fits || at + keyLength + 2 + dataSize > tableAt || 2 * nameUnits > keyLength - 6) {
                delete record;
                invalid = true;
                showTable = false;
                break;
            }
            record->size += int(dataSize);
            root->children.append(record);
        }
    }

    if (showTable) {
        const qint64 freeAt = qint64(be(node, quint64(tableAt), 2));
        if (freeAt >= kDescriptorSize && freeAt < tableAt)
            root->children.append(new Node(root, rowName("Free space"), int(freeAt), int(tableAt - freeAt), HexBytes));
        root->children.append(new Node(root, rowName("Offset to free space"), int(tableAt), 2, Hex16));
        for (qint64 i = count - 1; i >= 0; --i)
            root->children.append(
                new Node(root, rowName("Offset to record %1").arg(i), int(nodeSize - 2 * i - 2), 2, Hex16));
    }
    if (invalid)
        addInvalidMark(root);
    setRoot(root);
}

HfsFileRecordModel::HfsFileRecordModel(Storage* storage, QObject* parent) : HfsCatalogModel(storage, parent)
{
    setType(HfsFileRecord);
}

void HfsFileRecordModel::rebuild()
{
    if (!readNode())
        return;
    const QByteArray& record = primaryRecord();
    const qint64 keyLength = qint64(be(record, 0, 2));
    const qint64 nameUnits = qint64(be(record, 6, 2));
    Node* root = new Node;
    // The key and a whole file record must fit in the node, the name in the key.
    if (keyLength + 2 + kFileDataSize > record.size() || 2 * nameUnits > keyLength - 6) {
        addInvalidMark(root);
        setRoot(root);
        return;
    }
    addKey(root, 0, int(nameUnits));
    addFileRows(root, int(8 + 2 * nameUnits), UInt16, QString());
    setRoot(root);
}

} // namespace Templates
} // namespace HexEditor
