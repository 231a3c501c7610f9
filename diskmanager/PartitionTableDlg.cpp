/*
 * Lets the user edit the first sector of a disk as rows of byte editors and writes it back.
 * editPartitionTable wraps a node in Options and runs the dialog; refreshContent reads the sector
 * into m_sector and loadRows spreads it over the rows. To save, setupContent has applyContent
 * merge the rows into a copy, m_result, asks for consent, writes through the device's CPartMan and
 * reads the disk again. A failed read clears m_read, and without it setupContent refuses to write.
 * Failures of a save travel as GenericError into the Options, whose result code goes back to the
 * caller.
 */
#include "PartitionTableDlg.h"

#include "HexLineEditCtrl.h"

#include "GenericError.h"
#include "Message.h"
#include "NodeDevice.h"
#include "processing/diskmanager/DiskManagerOptions.h"

#include "Kernel/CPartMan.h"
#include "Kernel/KernelTexts.h"
#include "Kernel/cStorage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace DiskManager {

namespace {

constexpr int kMbrBytes = 512;

const XmlAttribute<bool> kHexOffsetKey{QStringLiteral("hex-offset"), true};

// Takes the place of exec() for the whole process, on every run until it is set back to null.
PartitionTableDlg::Runner g_runner = nullptr;

// The rows above and below the entries: offset, name, bytes shown.
struct TopRow {
    int offset;
    const char* name;
    int bytes;
};
// The offsets double as the keys of m_topRows. Bytes 446 to 509, absent here, hold the four
// 16-byte entries.
const TopRow kTopRows[] = {
    {0, QT_TRANSLATE_NOOP("QObject", "Master bootstrap [first 32]"), 32},
    {440, QT_TRANSLATE_NOOP("QObject", "Disk Index"), 4},
    {444, QT_TRANSLATE_NOOP("QObject", "Reserved"), 2},
    {510, QT_TRANSLATE_NOOP("QObject", "Signature (55AA)"), 2},
};

// Low byte first: the bytes C1 02 give 02C1. The uchar casts keep a byte of 80 hex or more from
// being sign-extended. The caller must make sure that at + 1 lies inside the array.
quint16 word(const QByteArray& bytes, int at)
{
    return quint16(uchar(bytes[at]) | (uchar(bytes[at + 1]) << 8));
}

// Bytes the editor lacks count as 0: an empty one gives 0, a single 3F gives 003F.
quint16 editorWord(const ValueChoiceRow* row)
{
    const QByteArray data = row->edit->data();
    return quint16((data.size() > 0 ? uchar(data[0]) : 0) | (data.size() > 1 ? uchar(data[1]) << 8 : 0));
}

NodeDevice* deviceOf(Options* context)
{
    return context ? context->device() : nullptr;
}

}

void PartitionTableDlg::setRunner(Runner runner)
{
    g_runner = runner;
}

// A return of 0 counts as canceled in editPartitionTable, so a runner has to return another value
// for an accepted dialog.
int PartitionTableDlg::run(Options* context, QWidget* parent)
{
    if (!deviceOf(context))
        throw GenericError(tr("Invalid or missing context"), 0);
    PartitionTableDlg dialog(context, parent);
    return g_runner ? g_runner(dialog) : dialog.exec();
}

PartitionTableDlg::PartitionTableDlg(Options* context, QWidget* parent)
    : GenericDlg(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_context(context), m_device(deviceOf(context))
{
    // loadXml and saveXml use this name for their settings child, so it must be set before they
    // run and stay the same between sessions.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("EditPartTableDlg"));
    // Creates m_hexOffset and the button box, which the lines below connect and look up by name.
    buildForm();
    connect(m_hexOffset, &QCheckBox::toggled, this, &GenericDlg::completeChanged);
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    setButtonBox(box);
    if (m_context)
        setButtonText(QDialogButtonBox::Ok, m_context->operationsText());
}

void PartitionTableDlg::buildForm()
{
    resize(718, 596);
    setMinimumSize(640, 480);
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_2"));
    outer->setSpacing(6);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* header = new DialogHeaderCtrl(this);
    header->setObjectName(QStringLiteral("widgetHeader"));
    header->setMinimumHeight(30);
    outer->addWidget(header);
    if (m_context) {
        header->setHeader(m_context->icon(), QString(), m_context->processTitle());
        setWindowIcon(m_context->actionIcon());
        setWindowTitle(m_context->title());
    }
    applyDropShadow(header, true);

    auto* body = new QVBoxLayout;
    body->setObjectName(QStringLiteral("verticalLayout"));
    body->setSpacing(6);
    body->setContentsMargins(9, 9, 9, 9);
    outer->addLayout(body);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("ScrollContents"));
    contents->setGeometry(0, 0, 700, 476);
    auto* column = new QVBoxLayout(contents);
    column->setObjectName(QStringLiteral("verticalLayout_3"));
    column->setSpacing(6);
    column->setContentsMargins(9, 9, 9, 9);
    m_gridA = new QGridLayout;
    m_gridA->setObjectName(QStringLiteral("gridLayoutA"));
    m_gridA->setSpacing(2);
    m_gridA->setHorizontalSpacing(8);
    m_gridB = new QGridLayout;
    m_gridB->setObjectName(QStringLiteral("gridLayoutB"));
    m_gridB->setSpacing(6);
    m_gridB->setContentsMargins(0, 6, 0, 6);
    m_gridC = new QGridLayout;
    m_gridC->setObjectName(QStringLiteral("gridLayoutC"));
    m_gridC->setSpacing(6);
    m_gridC->setHorizontalSpacing(8);
    column->addLayout(m_gridA);
    column->addLayout(m_gridB);
    column->addLayout(m_gridC);
    column->addStretch(1);
    scroll->setWidget(contents);
    body->addWidget(scroll);

    auto* checks = new QHBoxLayout;
    checks->setObjectName(QStringLiteral("horizontalLayout"));
    checks->setSpacing(6);
    checks->setContentsMargins(0, 10, 0, 0);
    checks->addStretch(1);
    m_hexOffset = new QCheckBox(tr("Show offset in hexadecimal mode"), this);
    m_hexOffset->setObjectName(QStringLiteral("chkHexOffset"));
    m_hexOffset->setChecked(true);
    checks->addWidget(m_hexOffset);
    body->addLayout(checks);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply
                                         | QDialogButtonBox::Reset,
                                     this);
    box->setObjectName(QStringLiteral("buttonBox"));
    body->addWidget(box);

    // Rows under the scroll area's contents, so that they scroll with it.
    int gridRow = 0;
    for (const TopRow& top : kTopRows) {
        auto* row = new ValueChoiceRow(top.offset, QCoreApplication::translate("QObject", top.name), contents);
        m_topRows.insert(top.offset, row);
        if (top.offset == 510)
            row->placeInGrid(m_gridC, true, 0, 0, false);
        else
            row->placeInGrid(m_gridA, true, gridRow++, 0, false);
        // The boot code is shown only in part: it is never written from here.
        row->edit->setReadOnly(top.offset == 0);
    }
    const QList<FieldDescriptor>& fields = mbrEntryFields();
    for (int i = 0; i < 4; ++i) {
        auto* group = new QGroupBox(tr("Partition Table Entry #%1").arg(i + 1), contents);
        auto* grid = new QGridLayout(group);
        grid->setContentsMargins(4, 2, 4, 2);
        grid->setSpacing(2);
        grid->setHorizontalSpacing(8);
        // A row's index in m_entryRows[i] is the index of its field in mbrEntryFields(). loadRows
        // and applyContent pair the two that way, so no field may be skipped or reordered here.
        for (int j = 0; j < fields.size(); ++j) {
            const FieldDescriptor& field = fields[j];
            auto* row = new ValueChoiceRow(kEntryOffsets[i] + field.offset, field.name, group);
            row->placeInGrid(grid, true, j, 0, false);
            row->edit->setReadOnly(field.readOnly);
            m_entryRows[i].append(row);
        }
        m_gridB->addWidget(group, i / 2, i % 2);
    }
}

// An available area of 1920 by 1040 gives a height of 720 and a width of 1.75 * 720 = 1260; on
// 1024 by 768 the width stops at 1024. Without a usable screen the invalid QSize expresses no
// preference.
QSize PartitionTableDlg::sizeHint() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty())
        return QSize();
    const int height = std::min(area.height(), 720);
    return QSize(std::min(area.width(), int(1.75 * height)), height);
}

void PartitionTableDlg::onDialogChanged()
{
    // A nested call made while the guard is held skips the rows but still reaches the base class.
    // Only the offset captions change here, not the bytes.
    if (guard().tryAcquire()) {
        const bool hex = m_hexOffset->isChecked();
        for (ValueChoiceRow* row : qAsConst(m_topRows))
            row->setOffsetText(hex);
        for (const auto& rows : m_entryRows) {
            for (ValueChoiceRow* row : rows)
                row->setOffsetText(hex);
        }
        guard().release();
    }
    GenericDlg::onDialogChanged();
}

void PartitionTableDlg::refreshContent()
{
    if (!m_device)
        return;
    cStorage* storage = m_device->storage();
    const quint32 sectorSize = storage ? storage->GetSectorSize() : 0;
    // The table lies in the first 512 bytes of whatever the sector size is;
    // the whole logical sector is read and written back.
    QByteArray buffer(int(std::max<quint32>(sectorSize, kMbrBytes)), '\0');
    int error = 0;
    // The order of the tests matters: without storage nothing is called on it, and a sector size
    // under 512 is refused because the rows need bytes up to 511. A sector size of 4096 fills a
    // buffer of 4096 bytes, all of which a later save puts back.
    const bool read = storage && sectorSize >= kMbrBytes && storage->ReadSectors(0, 1, buffer.data(), &error);
    if (!read) {
        // What the disk holds is unknown now: nothing may be written from here.
        m_read = false;
        const QString why = storage ? GenericError::systemErrorText(quint32(error))
                                    : tr("the disk has no storage to read");
        // m_sector and the rows keep their former contents; it is the cleared m_read that blocks
        // saving until a read succeeds.
        GenericError(tr("Unable to Read Device Partition Table; %1").arg(why), 0).reportUnder(nullptr, false, true);
        emit completeChanged();
        return;
    }
    m_sector = buffer;
    m_read = true;
    loadRows();
    emit completeChanged();
}

void PartitionTableDlg::loadRows()
{
    const auto* bytes = reinterpret_cast<const uchar*>(m_sector.constData());
    for (const TopRow& top : kTopRows) {
        m_topRows.value(top.offset)->setChoosable(false);
        m_topRows.value(top.offset)->edit->setBytes(bytes + top.offset, top.bytes, false);
    }
    const QList<FieldDescriptor>& fields = mbrEntryFields();
    for (int i = 0; i < 4; ++i) {
        const int entry = kEntryOffsets[i];
        for (int j = 0; j < fields.size(); ++j) {
            const FieldDescriptor& field = fields[j];
            ValueChoiceRow* row = m_entryRows[i][j];
            // What the disk holds now is no edit.
            row->setChoosable(false);
            // Two neighbouring fields with the same offset are the halves of one CHS word: the
            // first row shows the sector, the second the cylinder. In the usual MBR packing the
            // sector takes the low 6 bits, and bits 6 and 7 are the cylinder's two highest, so the
            // word 02C1 is sector 1 and cylinder 302 hex, or 770.
            const bool chsSectorRow = j + 1 < fields.size() && fields[j + 1].offset == field.offset;
            const bool chsCylinderRow = j > 0 && fields[j - 1].offset == field.offset;
            if (chsSectorRow || chsCylinderRow) {
                const quint16 w = word(m_sector, entry + field.offset);
                row->edit->setWord(chsSectorRow ? chsSector(w) : chsCylinder(w));
            } else {
                row->edit->setBytes(bytes + entry + field.offset, field.size, isIntegerCode(field.typeCode));
            }
        }
    }
}

void PartitionTableDlg::applyContent()
{
    // Starting from the sector as read keeps whatever no row covers, such as most of the boot code
    // and, on larger sectors, the bytes past 511. The data() call below detaches the copy, so
    // m_sector still holds what was read.
    m_result = m_sector;
    auto* bytes = reinterpret_cast<uchar*>(m_result.data());
    for (int offset : {440, 444, 510})
        m_topRows.value(offset)->edit->copyData(bytes + offset);
    const QList<FieldDescriptor>& fields = mbrEntryFields();
    for (int i = 0; i < 4; ++i) {
        const int entry = kEntryOffsets[i];
        for (int j = 0; j < fields.size(); ++j) {
            const FieldDescriptor& field = fields[j];
            const ValueChoiceRow* row = m_entryRows[i][j];
            if (j + 1 < fields.size() && fields[j + 1].offset == field.offset) {
                const quint16 sector = editorWord(row);
                const quint16 cylinder = editorWord(m_entryRows[i][j + 1]);
                // Out of range values would be cut to other ones silently.
                if (sector > 63 || cylinder > 1023)
                    throw GenericError(tr("Partition Table Entry #%1: %2 must lie in 0 to 63 and %3 in 0 to 1023 "
                                          "(3FF).")
                                           .arg(i + 1)
                                           .arg(field.name, fields[j + 1].name),
                                       0);
                const quint16 packed = packChs(cylinder, sector);
                bytes[entry + field.offset] = uchar(packed);
                bytes[entry + field.offset + 1] = uchar(packed >> 8);
                // The cylinder row was used up together with the sector; handled on its own it
                // would overwrite the packed word.
                ++j;
            } else {
                row->edit->copyData(bytes + entry + field.offset);
            }
        }
    }
}

// Catches every GenericError thrown inside, so a caller learns the outcome from the options and
// not from an exception.
void PartitionTableDlg::setupContent()
{
    try {
        if (!m_read || !m_device)
            throw GenericError(tr("The partition table has not been read; nothing is written."), 0);
        // Runs before the question, so a value out of range is refused without asking for consent
        // first.
        applyContent();
        const QString device = m_device->text(2);
        const auto answer = Message::showMessage(
            tr("Save Partition Table"),
            tr("Saving the Master Boot Record of %1.\nAll changes to the Master Boot Record are final and cannot "
               "be undone here.\nDo you want to continue?")
                .arg(device),
            // No is the default: Enter alone never rewrites a disk's first sector.
            QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, 0, this);
        // Declining carries code 4, like canceling in editPartitionTable; the failures in this
        // method carry 0.
        if (answer != QMessageBox::Yes)
            throw GenericError(tr("Saving changes to Master Boot Record has been declined."), 4);
        CPartMan* writer = m_device->partMan();
        if (!writer)
            throw GenericError(tr("Unable to Write Device Partition Table - %1")
                                   .arg(tr("the disk has no partition-table writer")),
                               0);
        int error = 0;
        const KernelError written =
            writer->WriteClientData(0, quint32(m_result.size()), m_result.constData(), true, &error);
        // The disk is read again either way: the rows show what it holds now.
        refreshContent();
        // refreshContent may have replaced m_sector or cleared m_read by now, but written and
        // error are locals and still describe the write.
        if (written != KernelErrorValid) {
            // The writer's own message is preferred and the kernel's general text stands in when
            // it is empty. The system's text is added only if the message does not contain it yet.
            QString why = writer->GetLastMessage();
            if (why.isEmpty())
                why = GetKernelErrorText(written, error);
            const QString system = GenericError::systemErrorText(quint32(error));
            if (!system.isEmpty() && !why.contains(system))
                why += QStringLiteral("; ") + system;
            throw GenericError(tr("Unable to Write Device Partition Table - %1").arg(why), 0);
        }
        if (m_context)
            m_context->complete(0x01, tr("Master Boot Record of %1 has been saved.").arg(device));
    } catch (const GenericError& error) {
        // The constructor accepts a null context although run refuses one; the error is then
        // reported directly.
        if (m_context)
            m_context->setError(error);
        else
            error.reportUnder(nullptr, false, true);
    }
}

void PartitionTableDlg::loadXml(SettingsXmlElement element)
{
    m_hexOffset->setChecked(element.child(objectName()).readBool(kHexOffsetKey));
}

void PartitionTableDlg::saveXml(SettingsXmlElement element, bool saveDocument)
{
    // Without saveDocument the value is set in the element only, and storing the document is left
    // to the caller.
    element.child(objectName()).writeAttribute(kHexOffsetKey.name, m_hexOffset->isChecked());
    if (saveDocument)
        element.save();
}

quint8 editPartitionTable(NodeCore* selected, QWidget* parent)
{
    constexpr quint64 EditTable = 0x80010000ull;
    auto* node = selected ? selected->deviceNode() : nullptr;
    // A null node, or one that is not a NodeDevice, goes in as a null device. The options have to
    // outlive the dialog, which works on them through m_context.
    std::unique_ptr<Options> options(new Options(dynamic_cast<NodeDevice*>(node), nullptr, EditTable));
    if (node)
        options->addTarget(node);
    try {
        // Stops if any of bits 2 to 6 is set: a result of 4 ends here, while 1, the value
        // setupContent passes to complete(), would not.
        if (options->result() & 0x7C)
            throw GenericError(options->resultText(), 0);
        // exec() returns 0 for a rejected dialog; the throw then skips finishCurrent, and the
        // catch below records the cancel in the options.
        if (PartitionTableDlg::run(options.get(), parent) == 0)
            throw GenericError(QCoreApplication::translate("PartitionTableDlg", "%1 has been canceled.")
                                   .arg(options->title()),
                               4);
        options->finishCurrent({QStringLiteral("table"), true}, QStringLiteral("disk-management"));
    } catch (const GenericError& error) {
        options->setError(error);
    }
    return options->result();
}

}
