/*
 * Checks the typed number and converts it to a byte offset. A static run() builds its dialog on
 * the stack, shows it through runDialog() and, after Accepted, reads the result from
 * chosenOffset(). In each dialog isComplete() and chosenOffset() share one test of the text, so
 * they agree on what is valid; the validators only steer the typing. Two variables outlive the
 * dialogs: the runner that shows them and the origin last picked for offsets.
 */
#include "GotoDialogs.h"

#include "FileIcon.h"
#include "HexInt64Validator.h"
#include "Storage.h"
#include "StorageKinds.h"
#include "ValueParsers.h"

#include "ComponentInfo.h"

#include "Kernel/CVolume.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>
#include <QVBoxLayout>

namespace HexEditor {

namespace {

constexpr quint64 OwnHelpFeature = 0x8;
const char* const RangePlaceholder = "(0-0,000,000,000,000)";

// Gives the member exec() the plain function signature that DialogRunner needs.
int execDialog(QDialog& dialog)
{
    return dialog.exec();
}

// Not null at any time: setDialogRunner() puts execDialog back when it is given null, so
// runDialog() calls it without a test.
DialogRunner g_runner = &execDialog;
// Stays between 0 and 2, as setOffsetOrigin() is its only writer. An open GotoOffsetDlg reads it
// again when converting, so a change must be followed by updateRange(), or the limits still belong
// to the former origin.
int g_offsetOrigin = GotoOffsetDlg::FromBeginning;

// Both ends are inclusive and grouped by the locale: 0 and 1999 give "(0 - 1,999)" in an English
// one.
QString rangeText(qint64 first, qint64 last)
{
    const QLocale locale;
    return QStringLiteral("(%1 - %2)").arg(locale.toString(first), locale.toString(last));
}

// A number in the base the user typed the other field in.
QString numberLike(const QString& typed, quint64 value)
{
    // With the value 255, typed text "0x10" gives "0xff" and typed text "16" gives "255".
    return typed.startsWith(QLatin1String("0x")) ? QStringLiteral("0x%1").arg(value, 0, 16) : QString::number(value);
}

QLabel* label(const QString& text, const QString& name, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setObjectName(name);
    return result;
}

// A bare cast would turn values from 2^63 up into negative numbers, and a range's upper limit with
// them. They become 2^63 - 1 here; smaller values pass unchanged.
qint64 clampedSigned(quint64 value)
{
    return qint64(qMin<quint64>(value, quint64(std::numeric_limits<qint64>::max())));
}

}

void setDialogRunner(DialogRunner runner)
{
    g_runner = runner ? runner : &execDialog;
}

// The run() methods of this file show their dialogs through here, so a replaced runner answers for
// them. It must return QDialog::Accepted for run() to read the fields.
int runDialog(QDialog& dialog)
{
    return g_runner(dialog);
}

// --- Shared frame ------------------------------------------------------------

HexDialog::HexDialog(QWidget* parent)
    : GenericDlg(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowIcon(fileIcon(QStringLiteral(":/windows/dialog")));
}

// The feature bit decides for the whole component: when it is set, the key is ignored and every
// dialog that asks gets the same component id.
QString HexDialog::helpKeyOr(const QString& key)
{
    const ComponentInfo& component = ComponentInfo::instance();
    return component.hasFeatures(OwnHelpFeature) ? component.id() : key;
}

// The box is neither in a layout nor known to the base class yet; the caller has to add it and
// pass it to setButtonBox().
QDialogButtonBox* HexDialog::makeButtonBox()
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->setObjectName(QStringLiteral("buttonBox"));
    return box;
}

// Installs the dialog's top layout, and a widget takes just one, so call this once per dialog. The
// expanding spacer sends extra height between the grid and the buttons. The returned box still has
// to go to setButtonBox().
QDialogButtonBox* HexDialog::finishForm(QLayout* grid, int spacerHeight, bool line)
{
    auto* column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addSpacerItem(new QSpacerItem(20, spacerHeight, QSizePolicy::Minimum, QSizePolicy::Expanding));
    if (line) {
        auto* rule = new QFrame(this);
        rule->setObjectName(QStringLiteral("line"));
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Sunken);
        column->addWidget(rule);
    }
    QDialogButtonBox* box = makeButtonBox();
    column->addWidget(box);
    return box;
}

QLabel* HexDialog::noteLabel(const QString& text, const QString& name, QWidget* parent)
{
    QLabel* note = label(text, name, parent);
    note->setProperty("cssClass", QStringLiteral("hint"));
    return note;
}

QLineEdit* HexDialog::numberField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return field;
}

// --- Sector -------------------------------------------------------------------

GotoSectorDlg::GotoSectorDlg(Storage* storage, quint64 firstSector, QWidget* parent)
    : HexDialog(parent), m_storage(storage)
{
    setObjectName(QStringLiteral("GotoSectorDlg"));
    setWindowTitle(tr("Go to Sector"));
    resize(604, 168);
    auto* grid = new QGridLayout;
    QLabel* sectorLabel = label(tr("Sector:"), QStringLiteral("label"), this);
    sectorLabel->setMinimumWidth(70);
    grid->addWidget(sectorLabel, 0, 0);
    m_sector = numberField(QStringLiteral("txtSector"), this);
    grid->addWidget(m_sector, 0, 1);
    m_sectorRange = label(QLatin1String(RangePlaceholder), QStringLiteral("sectorRangeLabel"), this);
    grid->addWidget(m_sectorRange, 0, 2);
    QLabel* orLabel = label(tr("or"), QStringLiteral("label_3"), this);
    orLabel->setAlignment(Qt::AlignCenter);
    orLabel->setMinimumHeight(12);
    grid->addWidget(orLabel, 1, 1);
    grid->addWidget(label(tr("Cluster:"), QStringLiteral("clusterLabel"), this), 2, 0);
    m_cluster = numberField(QStringLiteral("txtCluster"), this);
    grid->addWidget(m_cluster, 2, 1);
    m_clusterRange = label(QLatin1String(RangePlaceholder), QStringLiteral("clusterRangeLabel"), this);
    grid->addWidget(m_clusterRange, 2, 2);
    grid->addWidget(noteLabel(tr("Use 0x prefix for hexadecimal values"), QStringLiteral("lblNote"), this), 3, 1, 1,
                    2);
    QDialogButtonBox* box = finishForm(grid, 10);
    setTabOrder(m_sector, m_cluster);

    // Sector numbers end at count - 1: a storage of 2,000 sectors takes 0 to 1,999. The count is
    // clamped before the subtraction so that the limits fit the signed validator.
    const quint64 count = storage ? storage->sectorCount() : 0;
    m_sectorRange->setText(rangeText(0, clampedSigned(count) - 1));
    m_sector->setValidator(new HexInt64Validator(0, clampedSigned(count) - 1, this));
    // The cluster field stays empty at first: setText() does not emit textEdited, the signal that
    // the two handlers connected below listen to.
    m_sector->setText(QString::number(firstSector));
    m_sector->selectAll();
    // Null for a storage that is not a volume, and for no storage at all. m_volume then stays null
    // and the cluster field is switched off.
    auto* volumeStorage = dynamic_cast<StorageVolume*>(storage);
    m_volume = volumeStorage ? volumeStorage->volume() : nullptr;
    if (m_volume) {
        quint64 first = 0;
        quint64 last = 0;
        // Cluster numbers need not begin at 0, so both limits come from the volume.
        m_volume->GetClusterGeometry(&first, &last, nullptr);
        m_clusterRange->setText(rangeText(clampedSigned(first), clampedSigned(last)));
        m_cluster->setValidator(new HexInt64Validator(clampedSigned(first), clampedSigned(last), this));
    } else {
        m_cluster->setEnabled(false);
        m_clusterRange->clear();
    }
    connect(m_sector, &QLineEdit::textEdited, this, &GotoSectorDlg::onSectorChanged);
    connect(m_cluster, &QLineEdit::textEdited, this, &GotoSectorDlg::onClusterChanged);
    setButtonBox(box);
}

void GotoSectorDlg::onSectorChanged(const QString& text)
{
    // Held while the other field is rewritten. A return between here and release() would keep the
    // guard taken and block later updates.
    if (!guard().tryAcquire())
        return;
    quint64 sector = 0;
    if (textToUInt64(text, sector) && m_volume) {
        const quint64 cluster = m_volume->SectorToCluster(sector);
        m_cluster->setText(cluster == CVolume::None ? QString() : numberLike(text, cluster));
    } else {
        m_cluster->clear();
    }
    // Given back before the signal, so that a slot connected to completeChanged can take the guard
    // itself.
    guard().release();
    emit completeChanged();
}

// The cluster is only another way to fill in the sector field, the one chosenOffset() reads. A
// cluster that does not convert must therefore clear the sector; otherwise the previous sector
// would remain and be accepted.
void GotoSectorDlg::onClusterChanged(const QString& text)
{
    if (!guard().tryAcquire())
        return;
    qint64 cluster = 0;
    // The sign is tested before the cast, which would turn -1 into the largest unsigned value.
    if (m_volume && textToInt64(text, cluster) && cluster >= 0) {
        const quint64 sector = m_volume->ClusterToSector(quint64(cluster));
        m_sector->setText(sector == CVolume::None ? QString() : numberLike(text, sector));
    } else {
        m_sector->clear();
    }
    guard().release();
    emit completeChanged();
}

// A volume's sectors before its cluster area (boot sector, FATs) have no
// cluster; the sector alone is enough to go there.
bool GotoSectorDlg::isComplete() const
{
    quint64 offset = 0;
    return chosenOffset(offset);
}

// Leaves offset alone when it returns false. The sector is compared with the count before the
// multiplication; sector 3 of a storage with 512-byte sectors gives 1536.
bool GotoSectorDlg::chosenOffset(quint64& offset) const
{
    quint64 sector = 0;
    if (!m_storage || !textToUInt64(m_sector->text(), sector) || sector >= m_storage->sectorCount())
        return false;
    offset = sector * m_storage->sectorSize();
    return true;
}

QString GotoSectorDlg::helpKey() const
{
    return helpKeyOr(QStringLiteral("ond-nav-sector"));
}

int GotoSectorDlg::run(Storage* storage, quint64& offset, QWidget* parent)
{
    if (!storage)
        return 0;
    GotoSectorDlg dialog(storage, offset, parent);
    const int result = runDialog(dialog);
    // After Cancel offset still holds the sector number that was passed in, not a byte offset.
    if (result == QDialog::Accepted)
        dialog.chosenOffset(offset);
    return result;
}

// --- Offset -------------------------------------------------------------------

GotoOffsetDlg::GotoOffsetDlg(Storage* storage, quint64 current, QWidget* parent)
    : HexDialog(parent), m_size(storage ? storage->size() : 0), m_current(current)
{
    setObjectName(QStringLiteral("GotoOffsetDlg"));
    setWindowTitle(tr("Go to Offset"));
    resize(712, 283);
    auto* grid = new QGridLayout;
    QLabel* offsetLabel = label(tr("Offset:"), QStringLiteral("label"), this);
    offsetLabel->setMinimumWidth(70);
    offsetLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(offsetLabel, 2, 0);
    m_offset = numberField(QStringLiteral("txtOffset"), this);
    grid->addWidget(m_offset, 2, 1);
    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line_2"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 2, 2, 2, 1);
    m_minLabel = label(tr("Min: -0,000,000,000,000,000"), QStringLiteral("minLabel"), this);
    m_minLabel->setMinimumWidth(90);
    grid->addWidget(m_minLabel, 2, 3);
    grid->addWidget(noteLabel(tr("use 0x prefix for hexadecimal values"), QStringLiteral("lblNote2"), this), 3, 1);
    m_maxLabel = label(tr("TextLabel"), QStringLiteral("maxLabel"), this);
    grid->addWidget(m_maxLabel, 3, 3);
    m_origins = new QButtonGroup(this);
    m_origins->setObjectName(QStringLiteral("buttonGroup"));
    // The index in this array becomes the button's id and so the Origin value: the order must
    // follow the enum. Row 7 is left free for the note below the second button.
    const struct {
        const char* name;
        QString text;
        int row;
    } origins[] = {{"fromBeginningButton", tr("from beginning"), 5},
                   {"fromCurrentButton", tr("from current position"), 6},
                   {"fromEndButton", tr("from end"), 8}};
    for (int id = 0; id < 3; ++id) {
        auto* button = new QRadioButton(origins[id].text, this);
        button->setObjectName(QLatin1String(origins[id].name));
        m_origins->addButton(button, id);
        grid->addWidget(button, origins[id].row, 1, 1, 3);
    }
    grid->addWidget(noteLabel(tr("      (use negative number to go back)"), QStringLiteral("lblNote"), this), 7, 1, 1,
                    3);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 9, 1);
    auto* column = new QVBoxLayout(this);
    column->addLayout(grid);
    QDialogButtonBox* box = makeButtonBox();
    column->addWidget(box);

    // The limits 0 and 0 hold only until updateRange() sets those of the remembered origin.
    m_validator = new HexInt64Validator(0, 0, this);
    // Writes to the validator, both limit labels and the origin buttons, so it has to come after
    // they are created.
    updateRange();
    m_offset->setValidator(m_validator);
    connect(m_offset, &QLineEdit::textEdited, this, &GenericDlg::completeChanged);
    // idClicked comes from the user's clicks and not from setChecked(), so the setChecked() in
    // updateRange() does not lead back here.
    connect(m_origins, &QButtonGroup::idClicked, this, [this](int id) {
        setOffsetOrigin(id);
        updateRange();
    });
    setButtonBox(box);
}

int GotoOffsetDlg::offsetOrigin()
{
    return g_offsetOrigin;
}

// Values outside the enum are pulled to its ends: -1 becomes 0 and 7 becomes 2. Open dialogs are
// not told.
void GotoOffsetDlg::setOffsetOrigin(int origin)
{
    g_offsetOrigin = qBound(0, origin, 2);
}

// Derives the limits from the origin. With size 1000 and current 300, counting from the current
// position allows -300 to 699, which reaches bytes 0 to 999; the other two origins allow 0 to 999.
void GotoOffsetDlg::updateRange()
{
    if (QAbstractButton* button = m_origins->button(g_offsetOrigin))
        button->setChecked(true);
    const qint64 size = clampedSigned(m_size);
    const qint64 current = clampedSigned(m_current);
    m_minimum = g_offsetOrigin == FromCurrent ? -current : 0;
    m_maximum = g_offsetOrigin == FromCurrent ? size - current - 1 : size - 1;
    m_validator->setRange(m_minimum, m_maximum);
    const QLocale locale;
    m_minLabel->setText(tr("Min: %1").arg(locale.toString(m_minimum)));
    m_maxLabel->setText(tr("Max: %1").arg(locale.toString(m_maximum)));
    emit completeChanged();
}

// The limits are tested again because the validator also lets unfinished text stand in the field.
// The value may have been written even when the answer is false.
bool GotoOffsetDlg::typedValue(qint64& value) const
{
    return textToInt64(m_offset->text(), value) && value >= m_minimum && value <= m_maximum;
}

bool GotoOffsetDlg::isComplete() const
{
    qint64 value = 0;
    return typedValue(value);
}

bool GotoOffsetDlg::chosenOffset(quint64& offset) const
{
    qint64 value = 0;
    if (!typedValue(value))
        return false;
    // With size 1000 and current 300, -50 from the current position gives 250, and 1 from the end
    // gives 999. The limits set by updateRange() keep the sum and the difference from falling
    // below 0.
    switch (g_offsetOrigin) {
    case FromCurrent:
        offset = quint64(qint64(m_current) + value);
        break;
    case FromEnd:
        offset = m_size - quint64(value);
        break;
    default:
        offset = quint64(value);
        break;
    }
    return true;
}

QString GotoOffsetDlg::helpKey() const
{
    return helpKeyOr(QStringLiteral("ond-nav-offset"));
}

// Only current feeds the dialog; offset is purely a result and keeps its value after Cancel.
int GotoOffsetDlg::run(Storage* storage, quint64 current, quint64& offset, QWidget* parent)
{
    if (!storage)
        return 0;
    GotoOffsetDlg dialog(storage, current, parent);
    const int result = runDialog(dialog);
    if (result == QDialog::Accepted)
        dialog.chosenOffset(offset);
    return result;
}

// --- MFT record ------------------------------------------------------------------

namespace {

// The grid of the record and node dialogs: a label, the number, its range and the note.
QLineEdit* singleNumberForm(HexDialog* dialog, QGridLayout* grid, const QString& caption, const QString& fieldName,
                            QLabel*& range)
{
    QLabel* caption_ = label(caption, QStringLiteral("label"), dialog);
    caption_->setMinimumWidth(70);
    grid->addWidget(caption_, 0, 0);
    // numberField() and noteLabel() are protected in HexDialog and out of reach for a free
    // function. The same set-up is repeated here, so a change of style belongs in both places.
    auto* field = new QLineEdit(dialog);
    field->setObjectName(fieldName);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(field, 0, 1);
    range = label(QLatin1String(RangePlaceholder), QStringLiteral("rangeLabel"), dialog);
    grid->addWidget(range, 0, 2);
    QLabel* note = label(HexDialog::tr("Use 0x prefix for hexadecimal values"), QStringLiteral("lblNote"), dialog);
    note->setProperty("cssClass", QStringLiteral("hint"));
    grid->addWidget(note, 1, 1, 1, 2);
    return field;
}

}

GotoMftDlg::GotoMftDlg(Storage* storage, QWidget* parent)
    : HexDialog(parent), m_storage(storage), m_count(storage ? storage->mftRecordCount() : 0)
{
    setObjectName(QStringLiteral("GotoMftDlg"));
    setWindowTitle(tr("Go to MFT Record"));
    resize(422, 133);
    auto* grid = new QGridLayout;
    m_record = singleNumberForm(this, grid, tr("MFT Record No:"), QStringLiteral("txtMftRecord"), m_range);
    QDialogButtonBox* box = finishForm(grid, 40);
    // Without records the field gets no validator, and typedRecord() turns down each number
    // because its upper limit is then -1.
    if (m_count > 0) {
        m_range->setText(rangeText(0, clampedSigned(m_count) - 1));
        m_record->setValidator(new HexInt64Validator(0, clampedSigned(m_count) - 1, this));
    }
    connect(m_record, &QLineEdit::textEdited, this, &GenericDlg::completeChanged);
    setButtonBox(box);
}

bool GotoMftDlg::typedRecord(qint64& record) const
{
    return textToInt64(m_record->text(), record) && record >= 0 && record <= clampedSigned(m_count) - 1;
}

bool GotoMftDlg::isComplete() const
{
    qint64 record = 0;
    return typedRecord(record);
}

// The 0 for a failed check looks the same as a record at offset 0, so ask isComplete() first or
// rely on the dialog having been accepted.
quint64 GotoMftDlg::chosenOffset() const
{
    qint64 record = 0;
    return m_storage && typedRecord(record) ? m_storage->mftRecordOffset(quint64(record)) : 0;
}

QString GotoMftDlg::helpKey() const
{
    return helpKeyOr(QStringLiteral("ond-nav-volume"));
}

int GotoMftDlg::run(Storage* storage, quint64& offset, QWidget* parent)
{
    if (!storage)
        return 0;
    GotoMftDlg dialog(storage, parent);
    const int result = runDialog(dialog);
    if (result == QDialog::Accepted)
        offset = dialog.chosenOffset();
    return result;
}

// --- Catalog node -------------------------------------------------------------------

GotoCatalogNodeDlg::GotoCatalogNodeDlg(Storage* storage, quint32 firstNode, QWidget* parent)
    : HexDialog(parent), m_storage(storage), m_count(storage ? storage->catalogNodeCount() : 0)
{
    setObjectName(QStringLiteral("GotoCatalogNodeDlg"));
    setWindowTitle(tr("Go to Catalog Node"));
    resize(470, 144);
    auto* grid = new QGridLayout;
    m_node = singleNumberForm(this, grid, tr("Catalog Node:"), QStringLiteral("txtNodeNum"), m_range);
    QDialogButtonBox* box = finishForm(grid, 40, true);
    if (m_count > 0) {
        // The count has 32 bits and fits qint64 as it is, so it needs no clamping, unlike the MFT
        // count.
        m_range->setText(rangeText(0, qint64(m_count) - 1));
        m_node->setValidator(new HexInt64Validator(0, qint64(m_count) - 1, this));
    }
    // Written whether or not the node exists; for a node past the last one isComplete() stays
    // false until the text is changed.
    m_node->setText(QString::number(firstNode));
    m_node->selectAll();
    connect(m_node, &QLineEdit::textEdited, this, &GenericDlg::completeChanged);
    setButtonBox(box);
}

// m_count is unsigned: without the test for 0, m_count - 1 would wrap to 4294967295 and let every
// number through.
bool GotoCatalogNodeDlg::typedNode(quint32& node) const
{
    return textToUInt32(m_node->text(), node) && m_count > 0 && node <= m_count - 1;
}

bool GotoCatalogNodeDlg::isComplete() const
{
    quint32 node = 0;
    return typedNode(node);
}

quint64 GotoCatalogNodeDlg::chosenOffset() const
{
    quint32 node = 0;
    return m_storage && typedNode(node) ? m_storage->catalogNodeOffset(node) : 0;
}

QString GotoCatalogNodeDlg::helpKey() const
{
    return helpKeyOr(QStringLiteral("ond-nav-volume"));
}

int GotoCatalogNodeDlg::run(Storage* storage, quint64& offset, QWidget* parent)
{
    if (!storage)
        return 0;
    // offset carries a node number on the way in. The limit keeps a larger value from wrapping:
    // 2^32 becomes 4294967295 instead of 0.
    GotoCatalogNodeDlg dialog(storage, quint32(qMin<quint64>(offset, 0xFFFFFFFFu)), parent);
    const int result = runDialog(dialog);
    if (result == QDialog::Accepted)
        offset = dialog.chosenOffset();
    return result;
}

}
