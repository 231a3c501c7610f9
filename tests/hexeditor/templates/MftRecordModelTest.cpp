// The MFT record template on records written here: the header and update
// sequence checks, the fix-ups applied every 512 bytes, the attribute walk
// and where it stops, run lists, edits at stride ends and the links of runs.

#include "MftRecordBuilder.h"
#include "TemplateTestSupport.h"

#include "../KernelFakes.h"
#include "../MemoryTarget.h"
#include "StorageKinds.h"
#include "templates/MftRecordModel.h"
#include "templates/MftRunList.h"

#include <QSignalSpy>

using namespace HexEditor::Templates;
using namespace TemplateTests;
using MftRecords::nonResident;
using MftRecords::record;
using MftRecords::resident;

namespace {

// A multiple of both 512 and 4096, so the record starts on a sector boundary with either sector
// size. It is not 0, which keeps storage offsets apart from offsets inside the record.
constexpr quint64 kAt = 0x2000;

// A memory disk with the record at kAt.
struct Fixture {
    // The target has 0x30000 bytes whatever the sector size, enough for the largest record used
    // here: 0x2000 + 65536 ends at 0x12000.
    explicit Fixture(const QByteArray& bytes, quint32 sectorSize = 512)
        : target(0x30000 / sectorSize, sectorSize), storage(&target), model(&storage)
    {
        target.data.replace(int(kAt), bytes.size(), bytes);
        model.setOffset(kAt, true);
    }
    // Declared in the order of dependence: the storage is built on the target and the model on the
    // storage, and they go away in reverse.
    MemoryTarget target;
    HexEditor::Storage storage;
    MftRecordModel model;
};

// The model's record bytes, reachable for direct calls of dependentChanges.
class RecordProbe : public MftRecordModel {
public:
    using MftRecordModel::MftRecordModel;
    using MftRecordModel::primaryRecordData;
};

// The last top-level row tells how the parse ended: "End marker" when it ran through, otherwise
// the text of the check that stopped it. An empty string means that no rows were built.
QString lastRow(const Model& model)
{
    const QStringList names = rowNames(model);
    return names.isEmpty() ? QString() : names.last();
}

// Counts the attributes that got a group. The "$" in the filter keeps the row "Attribute is
// invalid" out of the count.
int attributeGroups(const Model& model)
{
    return int(rowNames(model).filter(QStringLiteral("Attribute $")).size());
}

// Takes ints so that bytes such as 0xF0 can be written plainly; as char they would be narrowing
// conversions inside the braces.
QByteArray runBytes(std::initializer_list<int> bytes)
{
    QByteArray runs;
    for (int b : bytes)
        runs.append(char(b));
    return runs;
}

} // namespace

class MftRecordModelTest : public TemplateLocaleTest {};

// The record's length comes from the allocated size at offset 28. Sizes of 0 and above 65536 are
// refused, and the model then keeps to 1024 bytes and reports the header as invalid.
TEST_F(MftRecordModelTest, TakesItsSizeFromTheRecordHeader)
{
    struct Case {
        quint32 allocated;
        int recordSize;
        const char* last;
    };
    const Case cases[] = {
        {0, 1024, "File Record header is invalid"},
        {65537, 1024, "File Record header is invalid"},
        {65536, 65536, "End marker"},
        {4096, 4096, "End marker"},
    };
    for (const Case& c : cases) {
        MftRecords::Layout layout;
        // A refused size is not used to build the record. It is built with 1024 bytes, and the bad
        // number is written over the field afterwards.
        layout.size = c.allocated == 65536 || c.allocated == 4096 ? int(c.allocated) : 1024;
        QByteArray bytes = record({resident(0x10, QByteArray(48, '\1'))}, layout);
        FsBytes::PutLE(bytes, 28, c.allocated, 4);
        Fixture f(bytes);
        EXPECT_EQ(f.model.recordSize(), c.recordSize) << c.allocated;
        EXPECT_EQ(lastRow(f.model), c.last) << c.allocated;
    }
}

TEST_F(MftRecordModelTest, AppliesTheUpdateSequenceEvery512BytesWhateverTheSectorSize)
{
    // Both record sizes on both sector sizes: the stride never follows the sector.
    for (int size : {1024, 4096}) {
        for (quint32 sectorSize : {512u, 4096u}) {
            MftRecords::Layout layout;
            layout.size = size;
            // The value starts soon after the header and ends short of the last stride end. In a
            // 1024-byte record it covers 80 to 984 and so the word at 510; in a 4096-byte one it
            // covers the first seven stride ends.
            QByteArray value(size - 120, '\0');
            for (int i = 0; i < value.size(); ++i)
                value[i] = char(i * 13 + 1);
            // The pattern changes from byte to byte, so a word restored to the wrong place, or not
            // restored, shows in the comparison.
            const QList<QByteArray> attributes = {resident(0x80, value)};
            Fixture f(record(attributes, layout), sectorSize);
            // Switches the builder to the form after reading: the stride ends keep their true
            // words, and the update sequence array holds the same words. The model's buffer has to
            // equal this.
            layout.onDisk = false;
            EXPECT_EQ(f.model.primaryRecord(), record(attributes, layout)) << size << " on " << sectorSize;
            // The array has one 2-byte word per stride, shown as separate bytes: 4 for a record of
            // 1024 bytes and 16 for 4096.
            EXPECT_EQ(valueOf(rowNamed(f.model, "Update sequence array")).split(' ').size(), 2 * (size / 512));
            EXPECT_EQ(lastRow(f.model), "End marker");
        }
    }
}

// Moves the update sequence and the first attribute independently. A bad update sequence ends the
// parse first, before the attribute offset matters.
TEST_F(MftRecordModelTest, ChecksTheUpdateSequenceAndTheFirstAttribute)
{
    struct Case {
        int updateSequence;
        int firstAttribute; // 0: the first multiple of 8 after the update sequence
        bool idRow;
        const char* last;
    };
    // At 42 the update sequence begins where the "ID of this record" field would still have to
    // follow, so that row is missing; 41 is too low. At 505 the 6 bytes of the sequence reach 510,
    // the first stride's last word. With the sequence at 48 it ends at 54, so attributes may start
    // at 56, but 48 and 52 lie on top of it. 512 is behind the used size of 136.
    const Case cases[] = {
        {48, 0, true, "End marker"},
        {42, 0, false, "End marker"},
        {41, 56, false, "Fixup data is invalid"},
        {505, 56, false, "Fixup data is invalid"},
        {48, 56, true, "End marker"},
        {48, 48, true, "First attribute offset is invalid"},
        {48, 52, true, "First attribute offset is invalid"},
        {48, 512, true, "First attribute offset is invalid"},
    };
    for (const Case& c : cases) {
        MftRecords::Layout layout;
        layout.updateSequence = c.updateSequence;
        QByteArray bytes = record({resident(0x10, QByteArray(48, '\0'))}, layout);
        // Changes the header field alone; the attribute stays where the builder packed it.
        if (c.firstAttribute)
            FsBytes::PutLE(bytes, 20, quint64(c.firstAttribute), 2);
        Fixture f(bytes);
        EXPECT_EQ(lastRow(f.model), c.last) << c.updateSequence << "/" << c.firstAttribute;
        // The row follows from where the update sequence starts, and it stays when a later check
        // fails.
        EXPECT_EQ(rowNamed(f.model, "ID of this record").isValid(), c.idRow) << c.updateSequence;
    }
}

// Without attributes and marker the used size is 56, the same as the first attribute's offset. The
// walk then starts at its own end and shows the marker row, with no attribute group and no error.
TEST_F(MftRecordModelTest, FirstAttributeAtTheRealEndIsOnlyTheEndMarker)
{
    MftRecords::Layout layout;
    layout.endMarker = false;
    Fixture f(record({}, layout));
    const QModelIndex end = rowNamed(f.model, "End marker");
    ASSERT_TRUE(end.isValid());
    EXPECT_EQ(end.data(Model::OffsetRole).toInt(), 56);
    EXPECT_EQ(rowNames(f.model).mid(rowNames(f.model).indexOf("Update sequence array")),
              QStringList({"Update sequence array", "End marker"}));
}

// Each faulty attribute ends the walk with an error row, and the groups built before it stay. The
// cases put the fault first or after a good attribute to show both.
TEST_F(MftRecordModelTest, AttributeWalkStopsAtTheFirstFaultyAttribute)
{
    QByteArray zeroLength = resident(0x80, QByteArray(8, '\0'));
    FsBytes::PutLE(zeroLength, 4, 0, 4);
    QByteArray hugeValue = resident(0x80, QByteArray(8, '\0'));
    // Added to the 24-byte header in 32 bits this wraps: 0xFFFFFFF8 + 24 gives 16, which would
    // look like a value well inside the record.
    FsBytes::PutLE(hugeValue, 16, 0xFFFFFFF8, 4);
    QByteArray shortNonResident = nonResident(0x80, runBytes({0x11, 1, 10}));
    // The builder made it 72 bytes long. The claimed 56 would cut into the 64 bytes a non-resident
    // header needs.
    FsBytes::PutLE(shortNonResident, 4, 56, 4);
    struct Case {
        const char* what;
        QList<QByteArray> attributes;
        bool endMarker;
        int groups;
        const char* last;
    };
    const QByteArray fileName = resident(0x30, QByteArray(68, '\0'));
    // Types may repeat but not fall. In the third case the two attributes of 96 bytes end at 56 +
    // 192 = 248, which is also the used size, so no room is left for a marker. That is an error
    // here, unlike a record that has no attributes at all.
    const Case cases[] = {
        {"equal types in a row", {fileName, fileName}, true, 2, "End marker"},
        {"a type below the previous one", {fileName, resident(0x10, QByteArray(48, '\0'))}, true, 1,
         "Attribute is invalid"},
        {"attributes that fill the record", {fileName, fileName}, false, 2, "Attribute is invalid"},
        {"a length of 0", {fileName, zeroLength}, true, 1, "Attribute is invalid"},
        {"a value length that would wrap", {hugeValue}, true, 0, "Attribute is invalid"},
        {"a type off the 16 grid", {resident(0x18, QByteArray(8, '\0'))}, true, 0, "Attribute is invalid"},
        {"a non-resident header below 64 bytes", {shortNonResident}, true, 0, "Attribute is invalid"},
    };
    for (const Case& c : cases) {
        MftRecords::Layout layout;
        layout.endMarker = c.endMarker;
        Fixture f(record(c.attributes, layout));
        EXPECT_EQ(attributeGroups(f.model), c.groups) << c.what;
        EXPECT_EQ(lastRow(f.model), c.last) << c.what;
    }
}

// Each run starts with a byte whose low half gives the size of the count field and whose high half
// the size of the offset field. The count comes first, then a signed offset from the previous
// run's first cluster.
TEST_F(MftRecordModelTest, DecodesRunLists)
{
    struct Case {
        QByteArray bytes;
        QVector<qint64> firstClusters; // -1: sparse
        QVector<quint64> counts;
    };
    // In the first list 0x21 takes one byte of count, 0x18 = 24, and two of offset, 0x5634; the
    // next offset 0xF0 is -16. In the second the run without an offset field is sparse and leaves
    // the base alone, so 3 more than 10 gives 13. Field sizes of 9, a count field of size 0 and a
    // zero byte each end the list, and the runs before them are kept.
    const Case cases[] = {
        {runBytes({0x21, 0x18, 0x34, 0x56, 0x11, 0x10, 0xF0, 0x00}), {0x5634, 0x5634 - 16}, {24, 16}},
        {runBytes({0x11, 0x05, 0x0A, 0x01, 0x08, 0x11, 0x02, 0x03}), {10, -1, 13}, {5, 8, 2}},
        {runBytes({0x11, 0x05, 0x0A, 0x09, 0x01}), {10}, {5}},
        {runBytes({0x10, 0x05}), {}, {}},
        {runBytes({0x11, 0x05, 0x0A, 0x91, 0x01}), {10}, {5}},
        {runBytes({0x11, 0x05, 0x0A, 0x11, 0x02, 0x00}), {10, 0}, {5, 2}}, // offset 0: cluster 0, no move
        {runBytes({0x31, 0x05, 0x0A}), {}, {}},                           // fields past the end
    };
    for (const Case& c : cases) {
        const QVector<DataRun> runs = decodeRunList(c.bytes, 0, c.bytes.size());
        QVector<qint64> firsts;
        QVector<quint64> counts;
        for (const DataRun& run : runs) {
            // A sparse run has no first cluster, so -1 stands in for whatever its field holds.
            firsts << (run.sparse ? -1 : run.firstCluster);
            counts << run.clusterCount;
        }
        EXPECT_EQ(firsts, c.firstClusters) << c.bytes.toHex().toStdString();
        EXPECT_EQ(counts, c.counts) << c.bytes.toHex().toStdString();
    }
}

// Takes the same two runs as the first decoding case, adds a sparse one, and checks the rows:
// header byte, count and place of each run, with the run's size in bytes.
TEST_F(MftRecordModelTest, ShowsRunsAsRows)
{
    const QByteArray runs = runBytes({0x21, 0x18, 0x34, 0x56, 0x11, 0x10, 0xF0, 0x01, 0x08});
    Fixture f(record({nonResident(0xA0, runs)}));
    const QModelIndex list = rowAt(f.model, {"Attribute $A0", "$INDEX_ALLOCATION"});
    ASSERT_TRUE(list.isValid()) << treeText(f.model).toStdString();
    // The attribute starts at 56 and its run list behind a 64-byte header, at 120.
    EXPECT_EQ(list.data(Model::OffsetRole).toInt(), 56 + 64);
    ASSERT_EQ(f.model.rowCount(list), 3);
    struct Row {
        int size;
        QStringList names;
        QStringList values;
    };
    // The size column is the length of the run's own encoding: one header byte plus the count and
    // offset fields, so 1 + 1 + 2 = 4 for 0x21. First clusters are absolute: 22,068 - 16 = 22,052.
    const Row rows[] = {
        {4, {"Size", "Cluster count", "First cluster"}, {"0x21", "24", "22,068"}},
        {3, {"Size", "Cluster count", "First cluster"}, {"0x11", "16", "22,052"}},
        {2, {"Size", "Cluster count", "Sparse"}, {"0x01", "8", "Yes"}},
    };
    for (int i = 0; i < 3; ++i) {
        const QModelIndex run = f.model.index(i, 0, list);
        EXPECT_EQ(run.data().toString(), "Data run");
        EXPECT_EQ(run.data(Model::SizeRole).toInt(), rows[i].size) << i;
        EXPECT_EQ(rowNames(f.model, run), rows[i].names) << i;
        for (int j = 0; j < rows[i].values.size(); ++j)
            EXPECT_EQ(valueOf(f.model.index(j, 0, run)), rows[i].values[j]) << i << " " << j;
    }
    // No byte of the run says "sparse"; the row is derived from the missing offset field and
    // covers nothing.
    EXPECT_EQ(f.model.index(2, 0, f.model.index(2, 0, list)).data(Model::SizeRole).toInt(), 0) << "sparse";
    EXPECT_FALSE(f.model.nodeOf(f.model.index(2, 0, f.model.index(0, 0, list)))->isLink)
        << "a plain storage has no clusters to lead to";
}

TEST_F(MftRecordModelTest, NamesAttributeGroupsByType)
{
    // The types rise from left to right, since the walk refuses a type below the previous one.
    Fixture f(record({resident(0x10, QByteArray(48, '\0')), nonResident(0xA0, runBytes({0x11, 1, 1})),
                      resident(0xF0, QByteArray(4, '\x7F')), resident(0x100, QByteArray(8, '\0'))}));
    EXPECT_TRUE(rowAt(f.model, {"Attribute $10", "$STANDARD_INFORMATION"}).isValid());
    EXPECT_TRUE(rowAt(f.model, {"Attribute $A0", "$INDEX_ALLOCATION"}).isValid());
    EXPECT_EQ(valueOf(rowAt(f.model, {"Attribute $F0", "$F0", "Data"})), "7F 7F 7F 7F");
    EXPECT_TRUE(rowAt(f.model, {"Attribute $100", "$LOGGED_UTILITY_STREAM", "Data"}).isValid());
    EXPECT_EQ(lastRow(f.model), "End marker");

    // A type without a name of its own is shown as "$" and its hex number, padded to two digits: 0
    // gives "$00".
    const QPair<quint32, const char*> names[] = {
        {0x30, "$FILE_NAME"}, {0x80, "$DATA"}, {0xE0, "$EA"}, {0xF0, "$F0"}, {0x1000, "$1000"}, {0x0, "$00"}};
    for (const auto& name : names)
        EXPECT_EQ(attributeTypeName(name.first), name.second);
}

// Edits a field that shares its place with the update sequence. On disk the last word of a stride
// is the sequence number, and the true word sits in the array, so such an edit must end up in the
// array.
TEST_F(MftRecordModelTest, EditsAtStrideEndsMoveTheWordIntoTheUpdateSequence)
{
    // A standard information of 416 bytes puts the next attribute at 496, so
    // its attribute id is the first stride's last word.
    const QByteArray bytes = record({resident(0x10, QByteArray(416, '\0')), resident(0x80, QByteArray(16, '\5'))});
    Fixture f(bytes);
    f.model.setEditable(true);
    const QModelIndex id = rowAt(f.model, {"Attribute $80", "Attribute ID"});
    // The attribute starts at 56 + 24 + 416 = 496 and its id is at 14 within it, so at 510.
    ASSERT_EQ(id.data(Model::OffsetRole).toInt(), 510);
    QSignalSpy modified(&f.model, &Model::templateModified);
    const QByteArray value = QByteArray::fromHex("12AB");
    ASSERT_TRUE(f.model.setData(id.sibling(id.row(), Model::ValueColumn), value));
    ASSERT_EQ(modified.size(), 1);
    const QVariantList changes = modified.at(0).at(0).toList();
    // Three writes in this order: the edited field, the true word in entry 1 of the array at 48 +
    // 2, and the sequence number back at the stride end. The last one must come after the first,
    // as both go to the same offset.
    const QVariantList expected = {QVariant::fromValue<quint64>(kAt + 510), value,
                                   QVariant::fromValue<quint64>(kAt + 48 + 2), value,
                                   QVariant::fromValue<quint64>(kAt + 510), QByteArray::fromHex("0B0A")};
    EXPECT_EQ(changes, expected);

    // Written as the editor writes them, the record reads back with the new value.
    for (int i = 0; i < changes.size(); i += 2)
        f.storage.write(changes[i].toULongLong(), changes[i + 1].toByteArray(), true);
    // The model reads the record again and applies the fix-ups, so it shows the word now held in
    // the array: the bytes 12 AB are 0xAB12 = 43,794.
    f.model.onDataChanged(DiskArea(kAt + 510, 2));
    EXPECT_EQ(valueOf(rowAt(f.model, {"Attribute $80", "Attribute ID"})), "43,794");
    EXPECT_EQ(lastRow(f.model), "End marker");
    // Read past the model, the stride end still carries the sequence number.
    EXPECT_EQ(f.storage.read(DiskArea(kAt + 510, 2), false), QByteArray::fromHex("0B0A"));

    // The sequence number itself lies in no stride end: nothing further.
    const QModelIndex number = rowNamed(f.model, "Update sequence number");
    ASSERT_TRUE(f.model.setData(number.sibling(number.row(), Model::ValueColumn), QByteArray::fromHex("0C0A")));
    // One pair, the edit itself.
    EXPECT_EQ(modified.last().at(0).toList().size(), 2);
}

// Calls dependentChanges directly with ranges that miss, touch or span stride ends, and compares
// the returned writes with a list worked out here.
TEST_F(MftRecordModelTest, DependentChangesCoverEveryTouchedStride)
{
    MftRecords::Layout layout;
    layout.size = 4096;
    const QByteArray bytes = record({resident(0x80, QByteArray(3000, '\0'))}, layout);
    MemoryTarget target(64);
    target.data.replace(int(kAt), bytes.size(), bytes);
    HexEditor::Storage storage(&target);
    RecordProbe model(&storage);
    model.setOffset(kAt, true);
    const QByteArray sequence = QByteArray::fromHex("0B0A");
    struct Case {
        int offset;
        int size;
        QVector<int> strides; // update sequence entries written
    };
    // One touched byte of the word is enough: 511 counts, while 509 ends just before it. The range
    // 500 to 1599 takes in the words at 510, 1022 and 1534, and 4094 is the record's last word.
    const Case cases[] = {{508, 4, {1}}, {511, 1, {1}}, {509, 1, {}}, {512, 8, {}}, {1020, 8, {2}}, {500, 1100, {1, 2, 3}},
                          {4094, 2, {8}}};
    for (const Case& c : cases) {
        // The call at the end of each case puts the sequence number into the model's buffer, so
        // the next case needs the record read afresh.
        model.setOffset(kAt, true);
        QByteArray& recordBytes = model.primaryRecordData();
        // The new bytes have to be in the buffer before the call, because the words for the array
        // are taken from there.
        for (int i = 0; i < c.size; ++i)
            recordBytes[c.offset + i] = char(0xC0 + i);
        QByteArray words;
        QVariantList expected;
        for (int stride : c.strides) {
            const int end = 512 * stride - 2;
            // Per stride two writes: the true word goes to its array entry, the sequence number to
            // the stride end. The words must be copied here, before the call overwrites them in
            // the buffer.
            expected << QVariant::fromValue<quint64>(kAt + 48 + 2 * stride) << recordBytes.mid(end, 2)
                     << QVariant::fromValue<quint64>(kAt + end) << sequence;
        }
        // Returns the additional writes alone; the edit itself is not among them.
        EXPECT_EQ(model.dependentChanges(c.offset, c.size), expected) << c.offset;
        for (int stride : c.strides)
            EXPECT_EQ(recordBytes.mid(512 * stride - 2, 2), sequence) << "on-disk form again";
    }
}

TEST_F(MftRecordModelTest, RunsLeadToTheirClustersWhereTheStorageHoldsThem)
{
    // One run of 1 cluster at cluster 10, so each link target below is 10 clusters from the start
    // of the volume.
    const QByteArray bytes = record({nonResident(0x80, runBytes({0x11, 0x01, 0x0A}))});
    const QStringList firstCluster = {"Attribute $80", "$DATA", "Data run", "First cluster"};

    // A volume with clusters of 4096 bytes.
    VolumeFakes::Disk disk(4096);
    HexFakes::FakeVolume volume(disk.device, 64, 2048, FsNtfs, 3);
    // The image is the whole disk and the volume starts at sector 64. The model below works in the
    // volume's own offsets and is given kAt alone.
    disk.image->data.replace(int(64 * 512 + kAt), bytes.size(), bytes);
    HexEditor::StorageVolume onVolume(&volume);
    MftRecordModel volumeModel(&onVolume);
    volumeModel.setOffset(kAt, true);
    const Node* run = volumeModel.nodeOf(rowAt(volumeModel, firstCluster));
    ASSERT_NE(run, nullptr);
    // A row that is not found has an invalid index, and asking for its node can still give one.
    // Comparing with the node of an invalid index catches that.
    ASSERT_NE(run, volumeModel.nodeOf(QModelIndex()));
    EXPECT_TRUE(run->isLink);
    // 10 * 4096, counted from the start of the volume.
    EXPECT_EQ(run->linkOffset, 40960u);
    EXPECT_EQ(run->linkTemplate, int(None));

    // A file whose data starts at volume sector 100 (clusters of one sector,
    // the partition at disk sector 64), seen in its three byte spaces.
    VolumeFakes::Disk fileDisk(4096);
    HexFakes::FakeVolume fileVolume(fileDisk.device, 64, 2048, FsNtfs, 0,
                                    {VolumeFakes::Row{QStringLiteral("r.bin"), 0, 4096, {{100, 8}}}});
    // Sector 100 of the volume is sector 164 of the disk. The file's 8 sectors there hold its 4096
    // bytes, and the record takes the first 1024.
    fileDisk.image->data.replace(int((64 + 100) * 512), bytes.size(), bytes);
    HexFakes::FakeEntry entry(&fileVolume, &fileVolume.rows[0], QByteArray());
    HexEditor::StorageFile file(&entry);
    struct Case {
        HexEditor::FileViewMode mode;
        quint64 position;
        bool link;
        quint64 target;
    };
    // The same record under three addresses. The link is given in the space being viewed: disk
    // sector 74 with the partition's start included, sector 10 within the partition, and no link
    // in the file's own space, where offsets do not name volume clusters.
    const Case cases[] = {{HexEditor::FileViewDisk, (64 + 100) * 512, true, (64 + 10) * 512},
                          {HexEditor::FileViewPartition, 100 * 512, true, 10 * 512},
                          {HexEditor::FileViewFile, 0, false, 0}};
    for (const Case& c : cases) {
        // Set before the model is made and placed, since the mode decides what the position passed
        // to setOffset means.
        file.setViewMode(c.mode);
        MftRecordModel model(&file);
        model.setOffset(c.position, true);
        const Node* node = model.nodeOf(rowAt(model, firstCluster));
        ASSERT_NE(node, model.nodeOf(QModelIndex())) << c.mode << treeText(model).toStdString();
        EXPECT_EQ(node->isLink, c.link) << c.mode;
        EXPECT_EQ(node->linkOffset, c.target) << c.mode;
    }
}

// Moves the record towards the end of a 4096-byte storage: once it fits to the last byte, then it
// lacks room for the header, then for the rest of the record.
TEST_F(MftRecordModelTest, RecordsThatDoNotFitBuildNothing)
{
    const QByteArray bytes = record({resident(0x10, QByteArray(48, '\0'))});
    MemoryTarget target(8); // 4096 bytes
    target.data.replace(3072, 1024, bytes);
    HexEditor::Storage storage(&target);
    MftRecordModel model(&storage);
    EXPECT_EQ(model.recordSize(), 1024) << "the storage's record size before the first read";
    model.setOffset(3072, true);
    EXPECT_EQ(lastRow(model), "End marker");
    // 40 bytes are left.
    model.setOffset(4096 - 40, true);
    EXPECT_EQ(model.rowCount(), 0) << "not even the header fits";
    // 512 bytes are left, enough for a header but not for the 1024 bytes of the record.
    model.setOffset(3072 + 512, true);
    EXPECT_EQ(model.rowCount(), 0) << "the header fits, the record does not";
    // After the failed placement the buffer keeps the 48 bytes read for the header, so code that
    // uses it must not assume a full record.
    EXPECT_EQ(model.primaryRecord().size(), 48);
}
