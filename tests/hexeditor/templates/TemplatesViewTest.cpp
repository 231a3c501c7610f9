// The templates dock: its automatic choice per storage, record moves, links
// (a link past the end is refused and nothing moves), copy formats, templates
// read again when chosen, and its settings.

#include "TemplateTestSupport.h"

#include "../KernelFakes.h"
#include "../MemoryTarget.h"
#include "StorageKinds.h"
#include "templates/OffsetEditCtrl.h"
#include "templates/TemplateTreeCtrl.h"
#include "templates/TemplatesView.h"

#include "FrameworkTestApplication.h"
#include "Message.h"
#include "SettingsXml.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace HexEditor::Templates;
using namespace TemplateTests;
using FsBytes::PutLE;
using HexEditor::Templates::View;

namespace {

// One presenter serves the whole test application, so boxes recorded by one test would be counted
// by the next unless SetUp() clears them.
FakeMessagePresenter& messages()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

// Attributes written through the returned element must reach the settings that a View reads, so
// tests write them before they construct the view.
SettingsXmlElement templateSettings()
{
    return SettingsXml::instance()->root().child(QStringLiteral("hex-editor")).child(QStringLiteral("templates"));
}

// An MBR of its own over a memory disk: entry 1 (NTFS) starts at sector 10,
// entry 2 (NTFS) at sector 4096, past the disk's end.
struct MbrDisk {
    // Each 16-byte entry of the table at byte 446 gets its type at +4, first sector at +8 and
    // sector count at +12, the numbers little-endian. Entry 1 thus points to byte 10 * 512 = 5120
    // and entry 2 to 4096 * 512 = 2,097,152, while the default disk ends at 64 * 512 = 32,768.
    explicit MbrDisk(quint64 sectors = 64) : target(sectors, 512), storage(&target)
    {
        target.data.fill('\0');
        QByteArray sector(512, '\0');
        for (int k = 0; k < 2; ++k) {
            sector[446 + 16 * k + 4] = 0x07;
            PutLE(sector, 446 + 16 * k + 8, k == 0 ? 10 : 4096, 4);
            PutLE(sector, 446 + 16 * k + 12, 20, 4);
        }
        sector[510] = char(0x55);
        sector[511] = char(0xAA);
        target.data.replace(0, 512, sector);
    }
    // Declared before the storage, which keeps its address; the reverse order would hand over an
    // object not yet built.
    MemoryTarget target;
    HexEditor::Storage storage;
};

// Eight sectors, each an MBR with entries 1 to 3 in use, 4 unused, and
// numbers and boot code of its own: a step keeps the rows and the expanded
// groups, and changes values and group names.
struct SteppedDisk {
    SteppedDisk() : target(8, 512), storage(&target)
    {
        for (int s = 0; s < 8; ++s) {
            QByteArray sector(512, '\0');
            // At any one position the byte grows by 29 per sector, modulo 256, so no two of the
            // eight sectors share a boot code byte there.
            for (int i = 0; i < 440; ++i)
                sector[i] = char(i * 13 + s * 29);
            PutLE(sector, 440, quint64(s), 4);
            const char types[] = {0x07, char(0x83), 0x0C};
            for (int k = 0; k < 3; ++k) {
                sector[446 + 16 * k + 4] = types[k];
                // Entry 1 starts at 2048 in sector 0 and at 2049 in sector 1, so one step shows as
                // a change of one. The sizes grow too, from 1000 to 2000 sectors for entry 1,
                // which changes the group names.
                PutLE(sector, 446 + 16 * k + 8, quint64(2048 * (k + 1) + s), 4);
                PutLE(sector, 446 + 16 * k + 12, quint64(1000 * (s + 1) * (k + 1)), 4);
            }
            sector[510] = char(0x55);
            sector[511] = char(0xAA);
            target.data.replace(512 * s, 512, sector);
        }
    }
    MemoryTarget target;
    HexEditor::Storage storage;
};

// The tree's rows as the window shows them: the screen's copy, which holds
// every partial repaint since the window was shown.
QImage shownRows(View& view)
{
    // Handling one batch of events can post further layout and paint events, so a single pass
    // might copy the window too early.
    for (int pass = 0; pass < 3; ++pass)
        QApplication::processEvents();
    QWidget* rows = view.tree()->viewport();
    QWidget* window = rows->window();
    const QPoint at = rows->mapTo(window, QPoint());
    // Copies what is on the screen. QWidget::grab() would render the widget anew and so hide a
    // cell that a partial repaint had missed.
    return window->windowHandle()->screen()->grabWindow(window->winId(), at.x(), at.y(), rows->width(), rows->height())
        .toImage();
}

void ctrlClick(View& view, const QModelIndex& index, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
{
    TemplateTreeCtrl* tree = view.tree();
    // The row has to be in view first: the click goes to a point in the viewport, and visualRect()
    // gives a usable one only for a visible row.
    tree->scrollTo(index);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualRect(index).center());
}

QModelIndex valueCell(const QModelIndex& row)
{
    // Takes an index in any column of the row; the parent stays the same, so nested rows work as
    // well.
    return row.sibling(row.row(), Model::ValueColumn);
}

} // namespace

class TemplatesViewTest : public TemplateLocaleTest {
protected:
    // The locale comes first, as the expected texts contain grouped numbers. Presenter and
    // settings must be in place before a test creates its View, which picks its template and
    // coloring when constructed.
    void SetUp() override
    {
        TemplateLocaleTest::SetUp();
        // Other suites may have left no presenter: a real box would wait forever.
        Message::setPresenter(&messages());
        messages().shown.clear();
        templateSettings().writeAttribute(QStringLiteral("autoload"), QStringLiteral("true"));
        templateSettings().writeAttribute(QStringLiteral("colors"), QStringLiteral("true"));
    }
    void TearDown() override
    {
        templateSettings().removeAttribute(QStringLiteral("autoload"));
        TemplateLocaleTest::TearDown();
    }
};

TEST_F(TemplatesViewTest, ChoosesByPartitioningAndFileSystemAtFixedBytePlaces)
{
    TOOLKIT_REQUIRE_TOOL("sfdisk", "fdisk");
    TOOLKIT_REQUIRE_TOOL("sgdisk", "gdisk");
    QTemporaryDir dir;
    // Only mbr.img and gpt.img get a partition table; raw.img stays all zeros and serves as the
    // disk below the volumes further down.
    ASSERT_TRUE(HexFakes::shell(dir, QStringLiteral(
        "truncate -s 8M mbr.img gpt.img raw.img; printf 'start=2048, size=4096, type=7\\n' | sfdisk -q mbr.img;"
        "sgdisk -n 1:2048:+1M gpt.img >/dev/null")));
    for (const char* name : {"mbr.img", "gpt.img"}) {
        HexFakes::ImageDisk disk(dir.filePath(QLatin1String(name)));
        ASSERT_NE(disk.device, nullptr);
        HexEditor::StorageDevice storage(disk.device);
        View view(&storage);
        const bool mbr = QLatin1String(name) == QLatin1String("mbr.img");
        ASSERT_NE(view.currentModel(), nullptr);
        EXPECT_EQ(view.currentModel()->type(), mbr ? Mbr : Gpt) << name;
        EXPECT_EQ(view.selector()->currentText(), mbr ? QStringLiteral("Master Boot Record")
                                                      : QStringLiteral("GUID Partition Table"));
        // The MBR is in sector 0, the GPT header in sector 1. The position field shows the sector
        // and the offset within it, so byte 512 reads "1:000".
        EXPECT_EQ(view.templateOffset(true), mbr ? 0u : 512u);
        EXPECT_EQ(view.positionEdit(true)->text(), mbr ? QStringLiteral("0:000") : QStringLiteral("1:000"));
    }

    // Volumes: the record's byte place, the same on 4096-byte sectors.
    struct Case {
        FileSystemKind kind;
        Type type;
        quint64 offset;
    } cases[] = {{FsNtfs, NtfsBoot, 0},       {FsExt4, ExtBoot, 1024},     {FsHfsPlus, HfsBoot, 1024},
                 {FsUfs, UfsBoot, 65536},     {FsBtrfs, BtrSuperBlock, 65536}, {FsJfs, JfsBoot, 32768},
                 {FsExtended, Mbr, 0},        {FsUdf, None, 0},            {FsApfs, ApfsBoot, 0}};
    // The offsets are byte places and must not scale with the sector size: 1024 is sector 2 on
    // 512-byte sectors but still inside sector 0 on 4096-byte ones.
    for (quint32 sectorSize : {512u, 4096u}) {
        HexFakes::ImageDisk disk(dir.filePath(QStringLiteral("raw.img")), sectorSize);
        ASSERT_NE(disk.device, nullptr);
        for (const Case& row : cases) {
            HexFakes::FakeVolume volume(disk.device, 0, disk.device->GetTotalSectors(), row.kind, 0);
            HexEditor::StorageVolume storage(&volume);
            // The image under the volume holds only zeros, so the choice has to come from the file
            // system kind that the volume reports, not from a signature on the disk.
            const QPair<Type, quint64> choice = View::automaticChoice(&storage);
            EXPECT_EQ(choice.first, row.type) << row.kind << " on " << sectorSize;
            EXPECT_EQ(choice.second, row.offset) << row.kind << " on " << sectorSize;
        }
    }
    EXPECT_EQ(View::automaticChoice(nullptr), qMakePair(None, quint64(0)));
}

TEST_F(TemplatesViewTest, MovesStepOneRecordAndStopWhereTheNextWouldNotFit)
{
    MbrDisk disk(2); // 1024 bytes: room for two records
    View view(&disk.storage);
    view.selector()->selectTemplate(Mbr);
    view.setTemplateOffset(0, true);
    QAction* up = view.action(View::MoveUp);
    QAction* down = view.action(View::MoveDown);
    EXPECT_FALSE(up->isEnabled());
    ASSERT_TRUE(down->isEnabled());
    down->trigger();
    EXPECT_EQ(view.templateOffset(true), 512u);
    EXPECT_EQ(view.currentModel()->primaryOffset(), 512u);
    // The record at 512 ends exactly at the disk's end, 1024; one more step would need bytes up to
    // 1536.
    EXPECT_FALSE(down->isEnabled());
    EXPECT_TRUE(up->isEnabled());

    // A storage smaller than one record offers neither move.
    MemoryTarget tiny(1, 256);
    // One sector of 256 bytes, half of what an MBR takes.
    HexEditor::Storage small(&tiny);
    View none(&small);
    none.selector()->selectTemplate(Mbr);
    EXPECT_FALSE(none.action(View::MoveDown)->isEnabled());
    EXPECT_FALSE(none.action(View::MoveUp)->isEnabled());
}

TEST_F(TemplatesViewTest, ALinkPastTheEndIsRefusedAndNothingMoves)
{
    MbrDisk disk;
    View view(&disk.storage);
    view.selector()->selectTemplate(Mbr);
    view.setTemplateOffset(0, true);
    // Both positions are set before the spies are connected, so the spies record only what the
    // clicks cause.
    view.setTemplateOffset(0, false);
    QSignalSpy moved(&view, &View::templateOffsetChanged);
    QSignalSpy selected(&view, &View::templateSelected);
    QSignalSpy activated(&view, &View::nodeActivated);
    Model* mbr = view.currentModel();
    // Rows 3 to 6 of the MBR tree are the four partition entries, so row 4 is the one that starts
    // at sector 4096.
    const QModelIndex far = rowNamed(*mbr, QStringLiteral("First sector"), rowNamed(*mbr, mbr->index(4, 0).data().toString()));
    ASSERT_TRUE(far.isValid());
    ctrlClick(view, valueCell(far));
    ASSERT_EQ(messages().shown.size(), 1);
    // The message names the byte position, 4096 * 512. Its commas come from the US locale that the
    // base fixture sets.
    EXPECT_TRUE(messages().shown.first().text.contains(QStringLiteral("2,097,152"))) << messages().shown.first().text.toStdString();
    EXPECT_EQ(view.currentModel(), mbr);
    EXPECT_EQ(view.templateOffset(true), 0u);
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_TRUE(selected.isEmpty());
    EXPECT_TRUE(activated.isEmpty());

    // Without Ctrl a click is a click; with it, a link inside the disk is followed.
    const QModelIndex near = rowNamed(*mbr, QStringLiteral("First sector"), mbr->index(3, 0));
    ASSERT_TRUE(near.isValid());
    ctrlClick(view, valueCell(near), Qt::NoModifier);
    EXPECT_TRUE(selected.isEmpty());
    ctrlClick(view, valueCell(near));
    ASSERT_NE(view.currentModel(), nullptr);
    EXPECT_EQ(view.currentModel()->type(), NtfsBoot);
    // First sector 10 times 512. The entry's type 0x07 is what leads to the NTFS boot template.
    EXPECT_EQ(view.templateOffset(true), 5120u);
    EXPECT_EQ(view.templateOffset(false), 0u) << "the Value column moves the primary position only";
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last().at(0).toULongLong(), 5120u);
    EXPECT_EQ(messages().shown.size(), 1);

    // The window's own request past the end is refused the same way.
    view.setTemplateOffset(64 * 512, true);
    EXPECT_EQ(messages().shown.size(), 2);
    EXPECT_EQ(view.templateOffset(true), 5120u);
    EXPECT_EQ(view.currentModel()->primaryOffset(), 5120u);
}

TEST_F(TemplatesViewTest, AnEmptyStorageGetsNoTemplateAndNoBox)
{
    MemoryTarget nothing(0, 512);
    HexEditor::Storage empty(&nothing);
    ASSERT_EQ(empty.size(), 0u);
    // On an empty storage even offset 0 is not a readable place. With either setting the view must
    // open on the None model without trying to move there, which would bring up a box.
    for (const char* autoload : {"true", "false"}) {
        SCOPED_TRACE(autoload);
        templateSettings().writeAttribute(QStringLiteral("autoload"), QLatin1String(autoload));
        View view(&empty);
        ASSERT_NE(view.currentModel(), nullptr);
        EXPECT_EQ(view.currentModel()->type(), None);
        EXPECT_EQ(view.templateOffset(true), 0u);
    }
    EXPECT_TRUE(messages().shown.isEmpty());
}

TEST_F(TemplatesViewTest, APositionSetFromOutsideIsReadBackThroughItsField)
{
    MbrDisk disk;
    View view(&disk.storage);
    view.selector()->selectTemplate(Mbr);
    QSignalSpy moved(&view, &View::templateOffsetChanged);
    view.setTemplateOffset(1024, true);
    // One call gives two signals with the same value: the view's own and the one that comes back
    // when the position field takes the new place. Receivers therefore have to cope with a
    // repeated position.
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved.at(0).at(0).toULongLong(), 1024u);
    EXPECT_EQ(moved.at(1).at(0).toULongLong(), 1024u);
    EXPECT_EQ(view.positionEdit(true)->text(), QStringLiteral("2:000"));
}

TEST_F(TemplatesViewTest, CopiesRowsAsIndentedLinesWithDottedValues)
{
    MbrDisk disk;
    View view(&disk.storage);
    view.selector()->selectTemplate(Mbr);
    view.setTemplateOffset(0, true);
    Model* mbr = view.currentModel();
    const QModelIndex first = mbr->index(3, 0);
    // 1BE is 446 in hexadecimal, the start of the first partition entry.
    const QString groupLine = QStringLiteral("%1 (1BE)").arg(first.data().toString());
    view.tree()->setCurrentIndex(first);
    const QStringList field = view.copyText(View::CopyField).split(QLatin1Char('\n'));
    // The group's own line and one for each of its ten fields.
    ASSERT_EQ(field.size(), 11);
    EXPECT_EQ(field.at(0), groupLine);
    const QString id = QStringLiteral("    File system ID (1C2)");
    // Dots fill the line up to 60 characters, where the value begins: the name with its indent
    // takes 24, so 36 dots follow. 1C2 is 446 + 4.
    EXPECT_EQ(field.at(5), id + QString(60 - id.size(), QLatin1Char('.')) + QStringLiteral("0x07"));
    // With the Value cell current instead of the name cell, the same command copies the group's
    // line without its fields.
    view.tree()->setCurrentIndex(valueCell(first));
    EXPECT_EQ(view.copyText(View::CopyField), groupLine);

    const QStringList all = view.copyText(View::CopyAll).split(QLatin1Char('\n'));
    EXPECT_EQ(all.at(0), QStringLiteral("Master Boot Record"));
    EXPECT_TRUE(all.at(1).startsWith(QStringLiteral("    Bootstrap code (000)....")));
    // Copying everything puts the template's title on top and moves each row one level in, so the
    // indent is 8 and 32 dots are left; the value still begins at 60.
    EXPECT_TRUE(all.contains(QStringLiteral("        ") + id.trimmed() + QString(60 - id.size() - 4, QLatin1Char('.'))
                             + QStringLiteral("0x07")));
    view.tree()->setCurrentIndex(valueCell(rowNamed(*mbr, QStringLiteral("File system ID"), first)));
    EXPECT_EQ(view.copyText(View::CopyValue), QStringLiteral("0x07"));
}

TEST_F(TemplatesViewTest, ATemplateChosenAfterAnEditShowsTheNewBytes)
{
    MbrDisk disk;
    View view(&disk.storage);
    view.selector()->selectTemplate(Mbr);
    view.setTemplateOffset(0, true);
    view.selector()->selectTemplate(Gpt);
    // The editor changes the MBR's bytes while the GPT is shown; only the GPT is told.
    disk.storage.write(440, QByteArray::fromHex("11223344"), true);
    // The write is pending, not committed, and this notice reaches the GPT model only. Choosing
    // the MBR again must therefore read its rows anew, pending bytes included, or it would show
    // the old serial number.
    view.onDataChanged(DiskArea(440, 4));
    view.selector()->selectTemplate(Mbr);
    EXPECT_EQ(valueOf(rowNamed(*view.currentModel(), QStringLiteral("Disk serial number"))),
              QStringLiteral("11 22 33 44"));
}

TEST_F(TemplatesViewTest, ColoringIsSavedAtOnceAndAutoloadCanBeOff)
{
    MbrDisk disk;
    {
        View view(&disk.storage);
        QSignalSpy coloring(&view, &View::coloringChanged);
        // SetUp() stored colors as on, so this one trigger switches them off.
        view.action(View::ToggleColoring)->trigger();
        ASSERT_EQ(coloring.size(), 1);
        EXPECT_FALSE(coloring.at(0).at(0).value<Coloring>().enabled);
        EXPECT_EQ(coloring.at(0).at(0).value<Coloring>().index, -1);
    }
    // Reads the settings file itself, since the settings object in memory would show the change
    // even if it had never been saved.
    QFile file(SettingsXml::instance()->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("colors=\"false\"")) << "written to the file at once";

    templateSettings().writeAttribute(QStringLiteral("autoload"), QStringLiteral("false"));
    HexEditor::Storage* storage = &disk.storage;
    View later(storage);
    EXPECT_FALSE(later.action(View::ToggleColoring)->isChecked());
    ASSERT_NE(later.currentModel(), nullptr);
    // The disk holds a valid MBR, so only the autoload setting can keep the view on None.
    EXPECT_EQ(later.currentModel()->type(), None);
    EXPECT_EQ(later.templateOffset(true), 0u);
    EXPECT_EQ(later.templateOffset(false), 0u);
}

TEST_F(TemplatesViewTest, AStepKeepsTheRowsSelectionAndExpansionAndShowsTheNewValues)
{
    SteppedDisk disk;
    View view(&disk.storage);
    view.selector()->selectTemplate(Mbr);
    view.setTemplateOffset(0, true);
    Model* mbr = view.currentModel();
    const QModelIndex unused = mbr->index(6, 0);
    ASSERT_TRUE(unused.data().toString().contains(QStringLiteral("Unused")));
    view.tree()->expand(unused);
    // This index is held across the step. That works only because the step changes values in
    // place; after a reset or a rebuild of the rows it would be invalid.
    const QModelIndex first = valueCell(rowNamed(*mbr, QStringLiteral("First sector"), mbr->index(3, 0)));
    view.tree()->setCurrentIndex(first);
    ASSERT_EQ(first.data().toString(), QStringLiteral("2,048"));
    const QString groupName = mbr->index(3, 0).data().toString();
    // A model reset would make the tree drop its selection and expansion, so none may occur.
    QSignalSpy resets(mbr, &QAbstractItemModel::modelReset);

    view.action(View::MoveDown)->trigger();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(view.currentModel(), mbr);
    EXPECT_EQ(view.tree()->currentIndex(), first);
    EXPECT_EQ(view.tree()->currentIndex().data().toString(), QStringLiteral("2,049"));
    EXPECT_TRUE(view.tree()->isExpanded(unused)) << "the user's expansion stays";
    EXPECT_TRUE(view.tree()->isExpanded(mbr->index(3, 0)));

    // A view opened directly on sector 1 gives the reference: every row and column of the stepped
    // tree must read the same as one built there from scratch.
    View fresh(&disk.storage);
    fresh.selector()->selectTemplate(Mbr);
    fresh.setTemplateOffset(512, true);
    EXPECT_EQ(treeText(*mbr), treeText(*fresh.currentModel()));
    EXPECT_NE(mbr->index(3, 0).data().toString(), groupName) << "the group's name follows its size";
}

TEST_F(TemplatesViewTest, AStepPaintsWhatATreeOpenedThereShows)
{
    SteppedDisk disk;
    QImage before;
    QImage stepped;
    {
        View view(&disk.storage);
        // Both windows get the same size, as the images are compared pixel by pixel.
        view.resize(600, 700);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.selector()->selectTemplate(Mbr);
        view.setTemplateOffset(0, true);
        before = shownRows(view);
        // Painted after each step: each repaints only the cells it changed.
        for (int step = 0; step < 3; ++step) {
            view.action(View::MoveDown)->trigger();
            // The copy is thrown away; the call is there to let the step paint. Without it the
            // three steps could merge into one repaint, and a cell missed in between would go
            // unnoticed.
            shownRows(view);
        }
        stepped = shownRows(view);
    }
    View fresh(&disk.storage);
    fresh.resize(600, 700);
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    fresh.selector()->selectTemplate(Mbr);
    // Three steps from 0 lead to 3 * 512 = 1536, the place where the first view ended.
    fresh.setTemplateOffset(3 * 512, true);
    const QImage opened = shownRows(fresh);
    ASSERT_FALSE(opened.isNull());
    // Without this check two equally blank images would pass the comparison below.
    EXPECT_TRUE(stepped != before) << "the steps changed what is shown";
    EXPECT_TRUE(stepped == opened) << "a stepped tree shows stale pixels";
}

TEST_F(TemplatesViewTest, HfsExtentLinksMoveTheEditorToTheirBlocks)
{
    // A volume of sixteen 4 KiB blocks whose catalog starts at block 3.
    MemoryTarget target(128, 512);
    // The volume header at byte 1024, its numbers big-endian: block size at 40, block count at 44.
    // Fork records of 80 bytes start at 112, and the third, at 272, is the catalog's. Its first
    // extent gives the start block at +16 and the number of blocks at +20.
    QByteArray header(512, '\0');
    header.replace(0, 2, "H+");
    FsBytes::PutBE(header, 40, 4096, 4);
    FsBytes::PutBE(header, 44, 16, 4);
    FsBytes::PutBE(header, 112 + 2 * 80 + 16, 3, 4);
    FsBytes::PutBE(header, 112 + 2 * 80 + 20, 1, 4);
    target.data.replace(1024, 512, header);
    HexEditor::Storage storage(&target);
    View view(&storage);
    view.selector()->selectTemplate(HfsBoot);
    view.setTemplateOffset(1024, true);
    view.setTemplateOffset(1024, false);
    ASSERT_NE(view.currentModel(), nullptr);
    ASSERT_EQ(view.currentModel()->type(), HfsBoot);
    QSignalSpy activated(&view, &View::nodeActivated);
    const Model* model = view.currentModel();
    const QModelIndex start = rowAt(*model, {"Catalog file", "Extents", "Extent", "Start block"});
    ASSERT_TRUE(start.isValid());
    ctrlClick(view, valueCell(start));
    ASSERT_EQ(activated.size(), 1);
    // The link counts in blocks of the volume, not in sectors: block 3 * 4096 = byte 12,288.
    EXPECT_EQ(activated.first().at(0).toULongLong(), 3u * 4096);
    EXPECT_EQ(view.currentModel()->type(), HfsBoot) << "a link without a template keeps the template";
    EXPECT_TRUE(messages().shown.isEmpty());
}
