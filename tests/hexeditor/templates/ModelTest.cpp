#include "TemplateTestSupport.h"
#include "TestModel.h"

#include "../MemoryTarget.h"
#include "Storage.h"
#include "Themes.h"
#include "templates/FieldRenderer.h"

#include <QAbstractItemModelTester>
#include <QCursor>
#include <QFont>
#include <QSignalSpy>

using namespace HexEditor::Templates;
using TestTemplates::TestModel;

namespace {

// 0x8000 bytes; the record at 0x7E00 holds a recognisable pattern.
struct Fixture {
    explicit Fixture(quint64 sectors = 64) : target(sectors), storage(&target) {}
    void put(quint64 offset, const QByteArray& bytes) { target.data.replace(int(offset), bytes.size(), bytes); }
    MemoryTarget target;
    HexEditor::Storage storage;
};

QByteArray sampleRecord()
{
    QByteArray record(32, '\0');
    record.replace(0, 4, QByteArray("TMPL"));
    record[4] = 0x34; record[5] = 0x12;        // version 4,660
    record[6] = 0x08; record[7] = 0x02;        // flags 0x208: bits 3 and 9
    record[8] = 7;                             // count
    record.replace(16, 5, QByteArray("Hello"));
    record[11] = 0x2A;
    record[28] = 0x10;                          // next: sector 16
    return record;
}

QModelIndex rowIndex(const Model& model, int row, int column, const QModelIndex& parent = {})
{
    return model.index(row, column, parent);
}

// The cell of the row called name under parent.
QModelIndex named(const Model& model, const char* name, int column, const QModelIndex& parent = {})
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        if (model.data(model.index(row, 0, parent)).toString() == QLatin1String(name))
            return model.index(row, column, parent);
    }
    return QModelIndex();
}

// Warnings of the model tester, gathered instead of printed.
class TesterWarnings {
public:
    TesterWarnings() { s_messages.clear(); m_previous = qInstallMessageHandler(&TesterWarnings::handle); }
    ~TesterWarnings() { qInstallMessageHandler(m_previous); }
    QStringList messages() const { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg && QByteArray(context.category ? context.category : "") == "qt.modeltest")
            s_messages << text;
    }
    static QStringList s_messages;
    QtMessageHandler m_previous;
};
QStringList TesterWarnings::s_messages;

} // namespace

class TemplateModelTest : public TemplateLocaleTest {};

TEST_F(TemplateModelTest, ItemModelTesterFindsNothingWrong)
{
    Fixture f;
    f.put(0x7E00, sampleRecord());
    f.target.badReads.insert(2); // the copy at 1024 cannot be read
    TesterWarnings warnings;
    TestModel model(&f.storage, nullptr, Mbr, true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setOffset(0x7E00, true);
    model.setOffset(1024, false);
    model.setHexOffsets(false);
    model.setEditable(true);
    model.setData(named(model, "Kind", 2), QByteArray("\x01\x02", 2));
    model.onDataChanged(DiskArea(0x7E00, 1));
    model.setOffset(0x8000, true); // past the end: no rows
    model.setOffset(0, true);
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
    EXPECT_GT(model.rowCount(), 0);
}

TEST_F(TemplateModelTest, TreeFollowsTheRowTableAndShowsBothRecords)
{
    Fixture f;
    f.put(0x7E00, sampleRecord());
    QByteArray copy = sampleRecord();
    copy[4] = 0x35;
    f.put(0x400, copy);
    TestModel model(&f.storage, nullptr, Mbr, true);
    model.setOffset(0x7E00, true);
    model.setOffset(0x400, false);
    TemplateTests::expectRowsOf(model, TestTemplates::kRows);
    EXPECT_EQ(TemplateTests::treeText(model),
              "Signature | 000 | 54 4D 50 4C | 54 4D 50 4C\n"
              "Header | 004 |  | \n"
              "  Version | 004 | 4,660 | 4,661\n"
              "  Flags | 006 | 0x208 | 0x208\n"
              "    Read only | :9 | 1 | 1\n"
              "    Dirty | :3 | 1 | 1\n"
              "  Count | 008 | 7 | 7\n"
              "  Created | 00C | 1/1/70 12:00 AM | 1/1/70 12:00 AM\n"
              "Name | 010 | Hello | Hello\n"
              "Notes |  |  | \n"
              "Kind | 00B | 42 | 42\n"
              "Kind name | 00B | kind 42 | kind 42\n"
              "Next | 01C | 16 | 16\n");
}

TEST_F(TemplateModelTest, RecordMustLieWhollyInTheStorage)
{
    Fixture f(2); // 1024 bytes
    TestModel model(&f.storage, nullptr);
    model.setOffset(1024 - 32 + 1, true);
    EXPECT_EQ(model.rowCount(), 0);
    model.setOffset(1024 - 32, true);
    EXPECT_EQ(model.rowCount(), 7); // the other six rows lie under the header and the flags
    model.setOffset(~quint64(0) - 4, true);
    EXPECT_EQ(model.rowCount(), 0);

    Model none(&f.storage, nullptr);
    none.setOffset(0, true);
    EXPECT_FALSE(none.isTemplate());
    EXPECT_EQ(none.rowCount(), 0);
    EXPECT_EQ(none.columnCount(), 3);
}

TEST_F(TemplateModelTest, UnreadableRecordBuildsRowsWithoutValues)
{
    Fixture f;
    f.target.badReads.insert(63);
    TestModel model(&f.storage, nullptr);
    model.setEditable(true);
    model.setOffset(0x7E00, true);
    ASSERT_GT(model.rowCount(), 0);
    const QModelIndex value = named(model, "Signature", 2);
    EXPECT_FALSE(model.data(value).isValid());
    EXPECT_FALSE(model.data(value, Qt::EditRole).isValid());
    EXPECT_FALSE(model.flags(value) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(value, QByteArray(4, 'x')));
    EXPECT_EQ(model.data(named(model, "Signature", 0)).toString(), "Signature");
}

TEST_F(TemplateModelTest, EditBecomesOneChangePairPlusDependentChanges)
{
    Fixture f;
    f.put(0x7E00, sampleRecord());
    f.put(0x400, sampleRecord());
    TestModel model(&f.storage, nullptr, Mbr, true);
    model.setEditable(true);
    model.setOffset(0x7E00, true);
    model.setOffset(0x400, false);
    QSignalSpy modified(&model, &Model::templateModified);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    const QModelIndex kind = named(model, "Kind", 2);
    EXPECT_TRUE(model.flags(kind) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(kind, QByteArray("\x0B\x7E", 2)));
    ASSERT_EQ(modified.count(), 1);
    const QVariantList pair = modified.at(0).at(0).toList();
    ASSERT_EQ(pair.size(), 2);
    EXPECT_EQ(pair.at(0).userType(), QMetaType::ULongLong);
    EXPECT_EQ(pair.at(0).toULongLong(), 0x7E0Bu);
    EXPECT_EQ(pair.at(1).toByteArray(), QByteArray("\x0B\x7E", 2));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.data(kind).toString(), "32,267");
    // The storage is the editor's business; only the record copy changed.
    EXPECT_EQ(f.target.data.mid(0x7E0B, 2), QByteArray("\x2A\0", 2));

    // The same value again, or bytes of the wrong size, change nothing.
    EXPECT_FALSE(model.setData(kind, QByteArray("\x0B\x7E", 2)));
    EXPECT_FALSE(model.setData(kind, QByteArray("\x0B", 1)));
    EXPECT_FALSE(model.setData(kind, QByteArray("\x01\x02", 2), Qt::DisplayRole));
    EXPECT_EQ(modified.count(), 1);

    EXPECT_TRUE(model.setData(named(model, "Kind", 3), QByteArray("\x01\x02", 2)));
    ASSERT_EQ(modified.count(), 2);
    EXPECT_EQ(modified.at(1).at(0).toList().at(0).toULongLong(), 0x400u + 11);

    // Decoded rows are never editable.
    EXPECT_FALSE(model.flags(named(model, "Kind name", 2)) & Qt::ItemIsEditable);
    model.setEditable(false);
    EXPECT_FALSE(model.flags(kind) & Qt::ItemIsEditable);
}

namespace {

class DependentModel : public TestModel {
public:
    using TestModel::TestModel;
    QVariantList dependentChanges(int offset, int size) override
    {
        seen = recordBytes(offset, size, false);
        return {QVariant::fromValue<quint64>(primaryOffset() + 30), QByteArray("\xEE\xEE", 2)};
    }
    QByteArray seen;
};

} // namespace

TEST_F(TemplateModelTest, DependentChangesFollowAndSeeTheNewBytes)
{
    Fixture f;
    DependentModel model(&f.storage, nullptr);
    model.setOffset(512, true);
    QSignalSpy modified(&model, &Model::templateModified);
    ASSERT_TRUE(model.setData(named(model, "Kind", 2), QByteArray("\x55\x66", 2)));
    EXPECT_EQ(model.seen, QByteArray("\x55\x66", 2));
    const QVariantList changes = modified.at(0).at(0).toList();
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes.at(0).toULongLong(), 523u);
    EXPECT_EQ(changes.at(2).toULongLong(), 542u);
}

TEST_F(TemplateModelTest, StorageChangesRebuildOnlyWhenTheyTouchARecord)
{
    Fixture f;
    TestModel model(&f.storage, nullptr, Mbr, true);
    model.setOffset(0x7E00, true);
    model.setOffset(0x400, false);
    const quint64 all = DiskArea::Open;
    const struct {
        DiskArea area;
        bool rebuilds;
    } cases[] = {
        {DiskArea(0x7E00, 1), true},            // the record's first byte
        {DiskArea(0x7DF0, 16), false},          // ends just before it
        {DiskArea(0x7DF0, 17), true},
        {DiskArea(0x7E1F, 0), true},            // count 0: the one byte at start
        {DiskArea(0x7E20, 0), false},           // just past its end
        {DiskArea(0x7000, all), true},          // open-ended
        {DiskArea(0x7E10, ~quint64(0) - 4), true}, // its last byte would overflow
        {DiskArea(0x400, 1), false},            // the copy counts only without a primary record
    };
    for (const auto& c : cases) {
        const int before = model.rebuilds;
        model.onDataChanged(c.area);
        EXPECT_EQ(model.rebuilds - before, c.rebuilds ? 1 : 0) << c.area.start << "+" << c.area.count;
    }

    // With no primary record (read failed), a change of the copy rebuilds.
    f.target.badReads.insert(63);
    model.setOffset(0x7E00, true);
    const int before = model.rebuilds;
    model.onDataChanged(DiskArea(0x41F, 1));
    EXPECT_EQ(model.rebuilds - before, 1);
}

namespace {

// Every cell under parent with what it shows, held by persistent indexes.
struct ShownCell {
    QPersistentModelIndex index;
    QString text;
};

QVector<ShownCell> shownCells(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    QVector<ShownCell> cells;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            cells.append({index, index.data().toString()});
        }
        cells += shownCells(model, model.index(row, 0, parent));
    }
    return cells;
}

QSet<QModelIndex> reportedCells(const QSignalSpy& changed)
{
    QSet<QModelIndex> cells;
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex first = signal.at(0).toModelIndex();
        const QModelIndex last = signal.at(1).toModelIndex();
        for (int row = first.row(); row <= last.row(); ++row)
            for (int column = first.column(); column <= last.column(); ++column)
                cells.insert(first.sibling(row, column));
    }
    return cells;
}

// The rows' count is the record's first byte: a template whose shape follows the bytes.
class CountedModel : public Model {
public:
    explicit CountedModel(HexEditor::Storage* storage) : Model(storage, nullptr)
    {
        setType(Mbr);
        setRecordSize(32);
    }
    bool isTemplate() const override { return true; }
    void rebuild() override
    {
        if (!readRecords())
            return;
        Node* root = new Node;
        const int count = boundedCount(primaryRecord().isEmpty() ? 0u : quint8(primaryRecord().at(0)), 1, 1, recordSize());
        for (int k = 0; k < count; ++k)
            root->add(QStringLiteral("Byte %1").arg(k + 1), 1 + k, 1, UInt8);
        setRoot(root);
    }
};

} // namespace

TEST_F(TemplateModelTest, AStepKeepingTheRowsUpdatesThemInPlaceAndReportsEveryChangedCell)
{
    Fixture f;
    f.put(0x7E00, sampleRecord());
    f.put(0x400, sampleRecord());
    QByteArray next = sampleRecord();
    next[4] = 0x35;  // version
    next[6] = 0x00;  // flags 0x200: Dirty goes, Read only stays
    next[11] = 0x2B; // kind and its description
    next[28] = 0x20; // the link: sector 32
    f.put(0x7E20, next);
    TesterWarnings warnings;
    TestModel model(&f.storage, nullptr, Mbr, true);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setOffset(0x7E00, true);
    model.setOffset(0x400, false);
    const QVector<ShownCell> before = shownCells(model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setOffset(0x7E20, true);
    EXPECT_EQ(resets.count(), 0);
    const QSet<QModelIndex> reported = reportedCells(changed);
    QStringList changedTexts;
    for (const ShownCell& cell : before) {
        ASSERT_TRUE(cell.index.isValid()) << "a row was dropped: " << cell.text.toStdString();
        const QString name = cell.index.sibling(cell.index.row(), 0).data().toString();
        if (cell.index.data().toString() != cell.text) {
            changedTexts << name;
            EXPECT_TRUE(reported.contains(cell.index)) << "not reported: " << name.toStdString();
        }
    }
    // The fixture changes what it says it does, and nothing that stayed is repainted.
    // (A description shows in both value columns.)
    EXPECT_EQ(changedTexts, QStringList({"Version", "Flags", "Dirty", "Kind", "Kind name", "Kind name", "Next"}));
    for (const QModelIndex& cell : reported) {
        const QString name = cell.sibling(cell.row(), 0).data().toString();
        EXPECT_GE(cell.column(), int(Model::ValueColumn)) << name.toStdString();
        if (cell.column() == Model::CopyValueColumn) {
            EXPECT_EQ(name, "Kind name") << "the copy did not move";
        }
        EXPECT_NE(name, "Signature");
        EXPECT_NE(name, "Header") << "a group shows no value, whatever its bytes";
    }
    EXPECT_EQ(model.nodeOf(named(model, "Next", 0))->linkOffset, 32u * 512);
    EXPECT_EQ(TemplateTests::valueOf(named(model, "Kind name", 0)), "kind 43");
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

TEST_F(TemplateModelTest, AStepThatChangesTheRowsResetsTheModel)
{
    Fixture f;
    f.put(0, QByteArray("\x02\x0A\x0B", 3));
    f.put(32, QByteArray("\x03\x0A\x0B\x0C", 4));
    f.put(64, QByteArray("\x03\x0D\x0E\x0F", 4));
    TesterWarnings warnings;
    CountedModel model(&f.storage);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setOffset(0, true);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const struct {
        quint64 offset;
        int resets;
        QString values;
    } steps[] = {
        {32, 1, "10 11 12"},
        {64, 0, "13 14 15"},       // same rows: in place
        {0x8000, 1, ""},           // past the end: no rows
        {0, 1, "10 11"},
    };
    for (const auto& step : steps) {
        resets.clear();
        model.setOffset(step.offset, true);
        EXPECT_EQ(resets.count(), step.resets) << step.offset;
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values << TemplateTests::valueOf(model.index(row, 0));
        EXPECT_EQ(values.join(' '), step.values) << step.offset;
    }
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();

    // A model whose rebuild reads nothing keeps the tree it was given.
    Model given(nullptr, nullptr);
    Node* root = new Node;
    root->add("Row", 0, 1, UInt8);
    given.setRootNode(root);
    given.refresh();
    EXPECT_EQ(given.rowCount(), 1);
}

TEST_F(TemplateModelTest, OffsetColumnInHexOrDecimal)
{
    Model model(nullptr, nullptr);
    Node* root = new Node;
    Node* group = root->add("Group", 0, 16, Group);
    group->add("At 11", 11, 2, UInt16);
    group->add("At 4096", 4096, 1, UInt8);
    Node* flags = group->add("Flags", 11, 2, Hex16);
    flags->add("Bit 3", 11, 3, BitFlag);
    root->add("Heading", 0, 0, Heading);
    model.setRootNode(root);

    const QModelIndex groupIndex = rowIndex(model, 0, 0);
    auto offsetOf = [&](int row, const QModelIndex& parent) { return model.data(rowIndex(model, row, 1, parent)); };
    EXPECT_EQ(offsetOf(0, groupIndex).toString(), "00B");
    EXPECT_EQ(offsetOf(1, groupIndex).toString(), "1000");
    EXPECT_EQ(offsetOf(0, rowIndex(model, 2, 0, groupIndex)).toString(), ":3");
    EXPECT_FALSE(offsetOf(1, {}).isValid());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setHexOffsets(false);
    EXPECT_EQ(offsetOf(0, groupIndex).toString(), "011");
    EXPECT_EQ(offsetOf(1, groupIndex).toString(), "4096");
    // A first group refreshes its own rows' offsets.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), rowIndex(model, 0, 1, groupIndex));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), rowIndex(model, 2, 1, groupIndex));
}

TEST_F(TemplateModelTest, RolesCarryWhatTheEditorOutlineNeeds)
{
    Fixture f;
    f.put(0x7E00, sampleRecord());
    f.put(0x400, QByteArray(32, '\x11'));
    TestModel model(&f.storage, nullptr, Mbr, true);
    model.setOffset(0x7E00, true);
    model.setOffset(0x400, false);

    const QModelIndex header = named(model, "Header", 0);
    const QModelIndex version = rowIndex(model, 0, 2, header);
    EXPECT_EQ(model.data(version).toString(), "4,660");
    EXPECT_EQ(model.data(version, Model::TypeRole).toInt(), UInt16);
    EXPECT_EQ(model.data(version, Model::OffsetRole).toInt(), 4);
    EXPECT_EQ(model.data(version, Model::SizeRole).toInt(), 2);
    EXPECT_EQ(model.data(version, Model::BytesRole).toByteArray(), QByteArray("\x34\x12", 2));
    EXPECT_EQ(model.data(rowIndex(model, 0, 3, header), Model::BytesRole).toByteArray(), QByteArray("\x11\x11", 2));
    EXPECT_FALSE(model.data(rowIndex(model, 0, 0, header), Model::BytesRole).isValid());
    EXPECT_EQ(model.data(version, Model::ParentIdRole).toInt(), model.data(header, Model::IdRole).toInt());
    EXPECT_EQ(model.data(header, Model::ParentIdRole).toInt(), 0);
    EXPECT_EQ(model.data(header, Model::IdRole).toInt(), 2);
    EXPECT_EQ(Qt::UserRole + 1, 257);
    EXPECT_EQ(int(Model::IdRole), 263);

    // Bits of the flags word and the decoded row.
    const QModelIndex flags = rowIndex(model, 1, 0, header);
    EXPECT_EQ(model.data(rowIndex(model, 0, 2, flags)).toString(), "1");
    EXPECT_EQ(model.data(rowIndex(model, 1, 2, flags)).toString(), "1");
    EXPECT_EQ(model.data(rowIndex(model, 0, 3, flags)).toString(), "0");
    EXPECT_EQ(model.data(named(model, "Kind name", 2)).toString(), "kind 42");

    // Link cells: underlined, link colour, hand cursor, tool tip.
    const QModelIndex next = named(model, "Next", 2);
    EXPECT_TRUE(model.data(next, Qt::FontRole).value<QFont>().underline());
    EXPECT_EQ(model.data(next, Qt::ForegroundRole).value<QColor>(),
              ThemePalette::current().color("hex-view/text/link"));
    EXPECT_EQ(model.data(next, Model::CursorRole).value<QCursor>().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(model.data(next, Qt::ToolTipRole).toString(), "Use CTRL + Click to follow the link");
    EXPECT_FALSE(model.data(named(model, "Next", 0), Model::CursorRole).isValid());
    EXPECT_EQ(model.nodeOf(next)->linkOffset, 16u * 512);
    EXPECT_TRUE(model.data(header, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.data(version, Qt::FontRole).isValid());
    EXPECT_EQ(model.data(version.siblingAtColumn(1), Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));

    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Copy Value");
    EXPECT_EQ(model.expandedRows(), (QList<QPair<int, int>>{{1, 0}}));
}

TEST_F(TemplateModelTest, RebuildKeepsIdsSoRowsCanBeFoundAgain)
{
    Fixture f;
    f.put(0x7E00, sampleRecord());
    TestModel model(&f.storage, nullptr);
    model.setOffset(0x7E00, true);
    const QModelIndex flags = rowIndex(model, 1, 0, named(model, "Header", 0));
    const QModelIndex dirty = rowIndex(model, 1, 0, flags);
    const int id = model.data(dirty, Model::IdRole).toInt();
    const int parentId = model.data(dirty, Model::ParentIdRole).toInt();

    model.onDataChanged(DiskArea(0x7E00, 32));
    const QModelIndex found = model.findIndex(id, parentId);
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(model.data(found).toString(), "Dirty");
    EXPECT_EQ(found.column(), 0);
    EXPECT_FALSE(model.findIndex(999, 0).isValid());
    EXPECT_FALSE(model.findIndex(id, parentId + 1).isValid());
}

TEST_F(TemplateModelTest, FieldPartlyPastTheRecordIsUnreadableAndNeverWritten)
{
    Fixture f;
    Model model(&f.storage, nullptr);
    // A root set by hand over an empty record shows the offset column only;
    // build one over the test model's record instead.
    TestModel sized(&f.storage, nullptr);
    sized.setOffset(0, true);
    Node* root = new Node;
    root->add("Tail", 30, 4, UInt32);
    sized.setRootNode(root);
    sized.setEditable(true);
    const QModelIndex tail = rowIndex(sized, 0, 2);
    EXPECT_EQ(sized.data(tail).toString(), FieldRenderer::unreadableText());
    QSignalSpy modified(&sized, &Model::templateModified);
    EXPECT_FALSE(sized.setData(tail, QByteArray(4, 'x')));
    EXPECT_TRUE(modified.isEmpty());
}

TEST(TemplateModelCounts, CountsFromDiskAreCappedByTheRecord)
{
    const struct {
        quint64 count;
        int offset, itemSize, recordSize, expected;
    } cases[] = {
        {4, 0, 16, 512, 4},
        {0xFFFFFFFFFFFFFFFFull, 0, 16, 512, 32},
        {1000, 500, 16, 512, 0},
        {1000, 496, 16, 512, 1},
        {5, 512, 16, 512, 0},
        {5, -1, 16, 512, 0},
        {5, 0, 0, 512, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Model::boundedCount(c.count, c.offset, c.itemSize, c.recordSize), c.expected)
            << c.count << " at " << c.offset;
}

TEST(TemplateNodeTest, IdsCountFromTheLastRoot)
{
    Node* root = new Node;
    Node* group = root->add("Group", 0, 4, Group);
    Node* first = group->add("A", 0, 2, UInt16);
    Node* second = new Node(group, "B", 2, 2, Decoded, "described");
    group->children.append(second);
    EXPECT_EQ(root->id, 0);
    EXPECT_EQ(group->id, 1);
    EXPECT_EQ(first->id, 2);
    EXPECT_EQ(second->id, 3);
    EXPECT_EQ(second->description, "described");
    EXPECT_EQ(first->parent, group);

    Node link(nullptr, "L", 0, 4, UInt32, Gpt, 512, 1024);
    EXPECT_TRUE(link.isLink);
    EXPECT_EQ(link.linkTemplate, int(Gpt));
    EXPECT_EQ(link.linkCopyOffset, 1024u);
    delete root;

    Node again;
    EXPECT_EQ(again.id, 0);
    EXPECT_EQ(again.type, int(Group));
    EXPECT_EQ(Node(&again, "next", 0, 1, UInt8).id, 1);
}
