/*
 * Lets the user pick disks to image and edit each one's file, description, range, compression and
 * chunk size through one set of controls. Selecting a disk loads its descriptor from the task
 * options into the controls; leaving it, a controls update or writeOptions stores the edits back.
 * m_shown remembers what was loaded, so that only real edits are stored. In batch mode one check
 * box can instead spread the shown values over all targets. m_guard keeps the handlers from
 * running inside one another while controls are being filled.
 */
#include "diskimages/CreateSheet.h"
#include "GuardTry.h"

#include "DiskImageDescriptor.h"
#include "NodeDevice.h"
#include "NodeRoot.h"
#include "PathEditCtrl.h"
#include "TextFunctions.h"
#include "devicemap/DeviceItem.h"
#include "devicemap/DeviceViewCtrl.h"
#include "images/DiskImageTasks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace DiskImages {

namespace {

// Hands the widget back, so that a member can be created, named and assigned in one expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Gives -1 when no item carries the data. Callers wrap the value in the type the items were filled
// with: qint32 for compression levels, quint64 for chunk sizes.
int indexOfData(const QComboBox* box, const QVariant& data)
{
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i) == data)
            return i;
    }
    return -1;
}

// The whole of a disk from its first sector on.
void wholeDisk(NodeDevice* disk, quint64& first, quint64& count)
{
    // The sector count is taken as the end of the disk: a first sector of 63 on a disk of 1,000
    // leaves 937. The comparison keeps the unsigned subtraction from wrapping when the start is
    // not below the total.
    first = disk->startSector();
    const quint64 total = disk->sectorCount();
    count = first < total ? total - first : 0;
}

// Runs of other characters become one underscore, then leading dots and underscores go: "/dev/sda"
// turns into "_dev_sda" and then "dev_sda". A name without a usable character ends up empty, which
// pathFor handles.
QString fileNamePart(const QString& text)
{
    QString part = text;
    part.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]+")), QStringLiteral("_"));
    while (part.startsWith(QLatin1Char('.')) || part.startsWith(QLatin1Char('_')))
        part.remove(0, 1);
    return part;
}

}

// storeCurrent compares the controls with m_shown through this, so a value added to the struct
// must be compared here too, or editing it alone would go unnoticed.
bool CreateSheet::Values::operator==(const Values& other) const
{
    return path == other.path && description == other.description && hasRange == other.hasRange &&
           firstSector == other.firstSector && sectorCount == other.sectorCount &&
           compression == other.compression && chunkSize == other.chunkSize;
}

// The order matters: the form is built first, the lists are filled before their signals are
// connected, and the first target is selected last, when onCurrentDeviceChanged can load it into
// finished controls.
CreateSheet::CreateSheet(OptionsCreate& options, quint16 attributes, QWidget* parent, const QString& name)
    : FeatureSheet(quint16(attributes | SheetAttr::AdvancedContent), parent, name), m_options(&options)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("prefCreateDI"));
    setupSheet();
    m_batchMode = options.targetCount() > 1;

    listDevices->setMinimumWidth(100);
    listDevices->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    listDevices->setProperty("cssClass", QStringLiteral("disk-list"));
    listDevices->setViewMode(QListView::ListMode);
    listDevices->setResizeMode(QListView::Adjust);
    listDevices->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listDevices->setUniformItemSizes(true);
    listDevices->setIconSize(QSize(48, 48));
    listDevices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fillDeviceList();
    // Wide enough for the disks' names where that leaves the controls room.
    const int frame = 2 * listDevices->frameWidth() + listDevices->verticalScrollBar()->sizeHint().width();
    // The width follows the longest name within limits: a hint of 150 plus a frame of 20 gives
    // 170, while 260 in total is cut to 200.
    listDevices->setMinimumWidth(qBound(100, listDevices->sizeHintForColumn(0) + frame, 200));
    QListWidgetItem* first = nullptr;
    for (int i = 0; i < listDevices->count() && !first; ++i) {
        QListWidgetItem* item = listDevices->item(i);
        if (options.hasTarget(m_itemNodes.value(item)))
            first = item;
    }

    // toggleTarget has released m_guard when it returns, so handlers of completeChanged that need
    // the guard can do their work.
    connect(listDevices, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        toggleTarget(item);
        emit completeChanged();
    });
    connect(listDevices, &QListWidget::currentItemChanged, this, &CreateSheet::onCurrentDeviceChanged);
    // Changing an item's icon raises this signal too. refreshIcon runs while its callers hold
    // m_guard, so those changes stop at the test.
    connect(listDevices, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        GuardTry guard(m_guard);
        if (!guard)
            return;
        if (listDevices->currentItem() != item)
            listDevices->setCurrentItem(item);
        emit completeChanged();
    });

    widgetDeviceView->set(MapStyle);
    widgetDeviceView->deviceItem()->setSelectionKinds(MapKinds);
    widgetDeviceView->deviceItem()->refresh();
    widgetDeviceView->updateSelectionButtons();
    connect(widgetDeviceView, &DeviceViewCtrl::selectedRangeChanged, this, &FeatureSheet::completeChanged);
    connect(widgetDeviceView, &DeviceViewCtrl::completeChanged, this, &FeatureSheet::completeChanged);

    pathDiskImage->setLabel(tr("&Disk Image file name:"));
    pathDiskImage->setDialogTitle(tr("Save Disk Image File"));
    pathDiskImage->setCheckable(false);
    pathDiskImage->setMode(0);
    pathDiskImage->setFilter(tr("Disk Image File (*.dim)") + QStringLiteral(";;") + tr("Disk Image File (*.xdim)"));
    connect(pathDiskImage, &PathEditCtrl::completeChanged, this, &FeatureSheet::completeChanged);

    connect(txtDescription, &QPlainTextEdit::textChanged, this, &FeatureSheet::completeChanged);
    const QMap<quint32, QString>& levels = Descriptor::compressionLevels();
    for (auto it = levels.begin(); it != levels.end(); ++it)
        cboCompression->addItem(it.value(), QVariant::fromValue(qint32(it.key())));
    // The map runs in ascending key order, so the items are sorted by size; selectChunkSize relies
    // on that when it inserts another size.
    const QMap<quint64, QString>& chunks = Descriptor::chunkSizes();
    for (auto it = chunks.begin(); it != chunks.end(); ++it)
        cboDiskChunks->addItem(it.value(), QVariant::fromValue(it.key()));
    // Connected only after filling, because the first item added to an empty combo box already
    // changes its current index.
    for (QComboBox* box : {cboCompression, cboDiskChunks})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FeatureSheet::completeChanged);

    // Turning batch mode on is one-way here: no code in the sheet sets m_batchMode back. The list
    // and the check box appear when updateControls next runs.
    connect(btnAddDisks, &QPushButton::clicked, this, [this] {
        m_batchMode = true;
        emit completeChanged();
    });
    connect(chkAllTheSame, &QCheckBox::toggled, this, &CreateSheet::applySameSettings);
    groupMultidisk->setVisible(!m_batchMode && m_severalDevices);

    if (first)
        listDevices->setCurrentItem(first);
}

QString CreateSheet::title() const
{
    return m_options->title();
}

QString CreateSheet::description() const
{
    return tr("Select disk or partition or custom range.");
}

QIcon CreateSheet::icon() const
{
    return m_options->actionIcon();
}

// The base class's setup runs after the form is built, with all widgets in place.
void CreateSheet::setupSheet()
{
    buildForm();
    FeatureSheet::setupSheet();
}

// The grid has six columns: the map, the path and the group box span them all, and the two combo
// boxes share row 3 with stretching spacers between. Every widget has a Qt parent that deletes it,
// so the members are plain pointers.
void CreateSheet::buildForm()
{
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    top->addLayout(row);
    listDevices = named(new QListWidget(this), "listDevices");
    row->addWidget(listDevices);
    widget = named(new QWidget(this), "widget");
    row->addWidget(widget);
    auto* grid = new QGridLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);

    widgetDeviceView = named(new DeviceViewCtrl(nullptr, widget), "widgetDeviceView");
    widgetDeviceView->setMinimumHeight(20);
    grid->addWidget(widgetDeviceView, 0, 0, 1, 6);

    pathDiskImage = named(new PathEditCtrl(widget), "pathDiskImage");
    pathDiskImage->setMinimumHeight(22);
    grid->addWidget(pathDiskImage, 1, 0, 1, 6);

    label_11 = named(new QLabel(tr("D&escription:"), widget), "label_11");
    label_11->setMinimumWidth(65);
    label_11->setAlignment(Qt::AlignRight | Qt::AlignTop);
    txtDescription = named(new QPlainTextEdit(widget), "txtDescription");
    txtDescription->setMaximumHeight(60);
    label_11->setBuddy(txtDescription);
    grid->addWidget(label_11, 2, 0);
    grid->addWidget(txtDescription, 2, 1, 1, 5);

    label_12 = named(new QLabel(tr("&Compression:"), widget), "label_12");
    cboCompression = named(new QComboBox(widget), "cboCompression");
    cboCompression->setMinimumWidth(100);
    cboCompression->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label_12->setBuddy(cboCompression);
    label_13 = named(new QLabel(tr("Split Disk Image to file chu&nks:"), widget), "label_13");
    cboDiskChunks = named(new QComboBox(widget), "cboDiskChunks");
    cboDiskChunks->setMinimumWidth(100);
    cboDiskChunks->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    label_13->setBuddy(cboDiskChunks);
    grid->addWidget(label_12, 3, 0);
    grid->addWidget(cboCompression, 3, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 2);
    grid->addWidget(label_13, 3, 3);
    grid->addWidget(cboDiskChunks, 3, 4);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 5);

    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0, 1, 6);

    chkAllTheSame = named(new QCheckBox(tr("&Apply the same settings for all selected devices"), widget),
                          "chkAllTheSame");
    grid->addWidget(chkAllTheSame, 5, 0, 1, 5);

    groupMultidisk = named(new QGroupBox(tr("Multiple disk image creation"), widget), "groupMultidisk");
    auto* groupLayout = new QVBoxLayout(groupMultidisk);
    const QMargins margins = groupLayout->contentsMargins();
    groupLayout->setContentsMargins(margins.left(), 4, margins.right(), 4);
    auto* multidisk = named(new QWidget(groupMultidisk), "widgetMultidisk");
    auto* multidiskRow = new QHBoxLayout(multidisk);
    multidiskRow->setContentsMargins(0, 0, 0, 0);
    lblMultidisk = named(new QLabel(tr("Click <b>Add disk</b> button to select other disks to create image."),
                                    multidisk),
                         "lblMultidisk");
    lblMultidisk->setTextFormat(Qt::RichText);
    lblMultidisk->setWordWrap(true);
    lblMultidisk->setSizePolicy(QSizePolicy::Expanding, lblMultidisk->sizePolicy().verticalPolicy());
    btnAddDisks = named(new QPushButton(QIcon(QStringLiteral(":/disk/add")), tr("&Add disk"), multidisk),
                        "btnAddDisks");
    multidiskRow->addWidget(lblMultidisk);
    multidiskRow->addWidget(btnAddDisks);
    groupLayout->addWidget(multidisk);
    lblMultidiskNote = named(new QLabel(tr("Disk image options and range can be set individually for each selected "
                                           "disk or can be set the same for entire batch (no range selecation "
                                           "available)."),
                                        groupMultidisk),
                             "lblMultidiskNote");
    lblMultidiskNote->setTextFormat(Qt::RichText);
    lblMultidiskNote->setWordWrap(true);
    // The dialog's first size comes before the note wraps: keep room for two lines.
    lblMultidiskNote->setMinimumHeight(2 * lblMultidiskNote->fontMetrics().lineSpacing() + 2);
    groupLayout->addWidget(lblMultidiskNote);
    grid->addWidget(groupMultidisk, 6, 0, 1, 6);

    // Placed outside the per-disk area because it belongs to the whole task: readOptions and
    // writeOptions move it to and from the options, not a descriptor.
    chkOverwrite = named(new QCheckBox(tr("&Replace existing Disk Image files"), this), "chkOverwrite");
    chkOverwrite->setWhatsThis(tr("Overwrite all existing files without prompt"));
    top->addWidget(chkOverwrite);
}

void CreateSheet::fillDeviceList()
{
    // The first target decides which device tree is listed; without one the existing root serves.
    // With neither, the list stays empty and the lookups in m_itemNodes give null.
    NodeCore* context = m_options->firstTarget();
    NodeRoot* root = context ? NodeRoot::ownerOf(context) : nullptr;
    if (!root)
        root = NodeRoot::existingInstance();
    if (!root)
        return;
    GuardTry guard(m_guard);
    for (NodeDevice* disk : root->allDevices()) {
        if (!disk || disk->testAny(+NodeAttr::Group))
            continue;
        auto* item = new QListWidgetItem(targetIcon(disk->icon(), m_options->hasTarget(disk)),
                                         QStringLiteral("%1\n%2 [%3]")
                                             .arg(disk->text(NodePropertyId::Name),
                                                  disk->text(NodePropertyId::ProductName),
                                                  disk->text(NodePropertyId::SizeBytes)));
        item->setToolTip(disk->text(NodePropertyId::Title));
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        listDevices->addItem(item);
        // This map is the only link from a row to its disk. Looking up a null or unknown item
        // yields null, which the other methods use as their test for "no disk".
        m_itemNodes.insert(item, disk);
    }
    // A group node is no disk to add.
    m_severalDevices = m_itemNodes.size() > 1;
}

// Builds a new icon with the check mark painted into the lower right corner at each size; a disk
// that is no target keeps its icon as it is.
QIcon CreateSheet::targetIcon(const QIcon& icon, bool isTarget)
{
    if (!isTarget)
        return icon;
    QList<QSize> sizes = icon.availableSizes(QIcon::Normal, QIcon::Off);
    // Scalable icons name no sizes of their own.
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(32, 32), QSize(48, 48)};
    QIcon marked;
    for (const QSize& size : qAsConst(sizes)) {
        QPixmap pixmap = icon.pixmap(size, QIcon::Normal, QIcon::Off);
        if (pixmap.isNull())
            continue;
        // The overlay is chosen by the width actually delivered, which can differ from the one
        // asked for. Width 16 reads ":/overlay/checked", width 48 reads ":/overlay/48/checked".
        // Where no overlay exists for a width, the pixmap is still added, without a mark.
        const int width = pixmap.width();
        const QString folder = width == 16 ? QString() : QString::number(width) + QLatin1Char('/');
        const QImage overlay(QStringLiteral(":/overlay/%1checked").arg(folder));
        if (!overlay.isNull()) {
            QPainter painter(&pixmap);
            painter.drawImage(pixmap.width() - overlay.width(), pixmap.height() - overlay.height(), overlay);
        }
        marked.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
    return marked;
}

// Decides between shared and individual values throughout the sheet. The box alone is not enough,
// since loadXml can check it while batch mode is off.
bool CreateSheet::sameForAll() const
{
    return m_batchMode && chkAllTheSame->isChecked();
}

NodeDevice* CreateSheet::diskOf(QListWidgetItem* item) const
{
    return m_itemNodes.value(item);
}

QListWidgetItem* CreateSheet::itemOf(NodeDevice* disk) const
{
    for (auto it = m_itemNodes.begin(); it != m_itemNodes.end(); ++it) {
        if (it.value() == disk)
            return it.key();
    }
    return nullptr;
}

// Reads the controls only and changes nothing. hasRange records whether the range came from the
// map, so storeDescriptor knows when to work out the whole disk instead.
CreateSheet::Values CreateSheet::shownValues() const
{
    Values values;
    values.path = pathDiskImage->location();
    values.description = txtDescription->toPlainText();
    // With one set of values for every disk there is no range to choose:
    // each disk is imaged whole.
    if (!sameForAll()) {
        const DiskArea range = widgetDeviceView->selectedRange();
        values.hasRange = true;
        values.firstSector = range.start;
        values.sectorCount = range.count;
    }
    // A combo box without a current item yields invalid data, which converts to 0 here and in the
    // chunk size.
    values.compression = quint8(cboCompression->currentData().toInt());
    values.chunkSize = cboDiskChunks->currentData().toULongLong();
    return values;
}

// With shared values and targets "sda" and "sdb", "/img/disk.dim" becomes "/img/disk-sda.dim" and
// "/img/disk-sdb.dim". If both names were equal, the tags would be 1 and 2. The path stays as
// shown for individual values, a single target, an empty path or a disk that is not a target.
QString CreateSheet::pathFor(NodeDevice* disk, const QString& shown) const
{
    const int count = m_options->targetCount();
    if (!disk || !sameForAll() || count < 2 || shown.isEmpty())
        return shown;
    // Each target gets files of its own: the disk's name, or its place among
    // the targets where names do not tell the disks apart.
    QStringList names;
    int place = 0;
    for (int i = 0; i < count; ++i) {
        auto* target = dynamic_cast<NodeDevice*>(m_options->target(unsigned(i)));
        // A target that is no NodeDevice still adds an empty name, so that place - 1 remains the
        // index of the right entry.
        names << (target ? fileNamePart(target->text(NodePropertyId::Name)) : QString());
        if (target == disk)
            place = i + 1;
    }
    if (place == 0)
        return shown;
    QString tag = names.at(place - 1);
    if (tag.isEmpty() || names.count(tag) > 1)
        tag = QString::number(place);
    const QFileInfo info(shown);
    const QString suffix = info.suffix();
    QString base = shown;
    // The extra character is the dot: "disk.dim" loses four and leaves "disk". Only the last
    // suffix counts, so "a.b.dim" gets its tag after "a.b".
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + QLatin1Char('-') + tag + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// Writes the shown values into any descriptor, including a temporary one as in fillProperties. The
// disk may be null: the path is then taken as shown, and without a chosen range the descriptor's
// range is left alone.
void CreateSheet::storeDescriptor(Descriptor& descriptor, NodeDevice* disk)
{
    const Values values = shownValues();
    descriptor.path = pathFor(disk, values.path);
    descriptor.description = values.description;
    if (values.hasRange) {
        descriptor.firstSector = values.firstSector;
        descriptor.sectorCount = values.sectorCount;
    } else if (disk) {
        wholeDisk(disk, descriptor.firstSector, descriptor.sectorCount);
    }
    descriptor.compression = values.compression;
    descriptor.chunkSize = values.chunkSize;
}

void CreateSheet::selectChunkSize(quint64 size)
{
    // A size of the table's own comes first; another one is kept as an item of
    // its own, so that showing a disk never changes what it would store.
    for (int i = cboDiskChunks->count() - 1; i >= 0; --i) {
        // Drops the size inserted for an earlier disk. Going backwards keeps the remaining indexes
        // valid, since a removal shifts only the items after it.
        const quint64 data = cboDiskChunks->itemData(i).toULongLong();
        if (!Descriptor::chunkSizes().contains(data))
            cboDiskChunks->removeItem(i);
    }
    int index = indexOfData(cboDiskChunks, QVariant::fromValue(size));
    // Inserts before the first item that is not smaller: 150 goes between 100 and 200, at index 1.
    // A size of 0 that has no item is not inserted and falls back to the first item.
    if (index < 0 && size > 0) {
        index = 0;
        while (index < cboDiskChunks->count() && cboDiskChunks->itemData(index).toULongLong() < size)
            ++index;
        cboDiskChunks->insertItem(index, formatByteSize(size), QVariant::fromValue(size));
    }
    cboDiskChunks->setCurrentIndex(index < 0 ? 0 : index);
}

// Callers hold m_guard, because the controls change one after another: storing in between would
// mix the values of two disks.
void CreateSheet::showDescriptor(NodeDevice* disk)
{
    const Descriptor& descriptor = m_options->descriptorFor(disk);
    widgetDeviceView->setDevice(disk);
    // Shared values stay in the controls as they are. The descriptor's path may already carry the
    // disk's tag, and showing it would make pathFor add the tag again at the next store.
    if (!sameForAll()) {
        pathDiskImage->setLocation(descriptor.path);
        txtDescription->setPlainText(descriptor.description);
        widgetDeviceView->setSelectedRange(DiskArea(descriptor.firstSector, descriptor.sectorCount));
        const int level = indexOfData(cboCompression, QVariant::fromValue(qint32(descriptor.compression)));
        cboCompression->setCurrentIndex(level < 0 ? 0 : level);
        selectChunkSize(descriptor.chunkSize);
    }
    // Taken from the controls and not from the descriptor, so a value the controls cannot show,
    // such as a compression level without an item, does not count as an edit.
    m_shown = shownValues();
}

// Called with m_guard held. For individual values, nothing is written unless the controls differ
// from m_shown, so merely looking at a disk neither changes its descriptor nor makes it a target.
void CreateSheet::storeCurrent(QListWidgetItem* item)
{
    NodeDevice* disk = m_itemNodes.value(item);
    if (!disk)
        return;
    if (sameForAll()) {
        storeAllTargets();
    } else if (shownValues() != m_shown) {
        Descriptor& descriptor = m_options->descriptorFor(disk);
        // A copy, because the reference is overwritten by the next call and the comparison needs
        // the old values.
        const Descriptor before = descriptor;
        storeDescriptor(descriptor, disk);
        const bool changed = before.path != descriptor.path || before.description != descriptor.description ||
                             before.firstSector != descriptor.firstSector ||
                             before.sectorCount != descriptor.sectorCount ||
                             before.compression != descriptor.compression || before.chunkSize != descriptor.chunkSize;
        // Editing a disk that is not yet a target makes it one. Its descriptor is then fetched and
        // filled again, since a new target starts from a fresh one and the edit would otherwise be
        // lost.
        if (changed && !m_options->hasTarget(disk)) {
            m_options->addTarget(disk);
            storeDescriptor(m_options->descriptorFor(disk), disk);
        }
        m_shown = shownValues();
    }
    refreshIcon(item);
}

// Rewrites every target, not just the shown disk, because file names depend on the whole set: one
// target keeps "disk.dim", and adding a second gives both of them tagged names.
void CreateSheet::storeAllTargets()
{
    for (auto it = m_itemNodes.begin(); it != m_itemNodes.end(); ++it) {
        if (m_options->hasTarget(it.value()))
            storeDescriptor(m_options->descriptorFor(it.value()), it.value());
    }
}

void CreateSheet::refreshIcon(QListWidgetItem* item)
{
    if (NodeDevice* disk = m_itemNodes.value(item))
        item->setIcon(targetIcon(disk->icon(), m_options->hasTarget(disk)));
}

void CreateSheet::toggleTarget(QListWidgetItem* item)
{
    NodeDevice* disk = m_itemNodes.value(item);
    if (!disk)
        return;
    GuardTry guard(m_guard);
    if (!guard)
        return;
    // Removing a target leaves the controls and m_shown alone, so storeCurrent does not add the
    // disk back unless the controls hold an edit.
    if (m_options->hasTarget(disk)) {
        m_options->removeTarget(disk);
    } else {
        m_options->addTarget(disk);
        // A new target starts from its fresh descriptor, or from the shared values.
        if (sameForAll())
            storeDescriptor(m_options->descriptorFor(disk), disk);
        else if (listDevices->currentItem() == item)
            showDescriptor(disk);
    }
    refreshIcon(item);
}

void CreateSheet::onCurrentDeviceChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    GuardTry guard(m_guard);
    if (!guard)
        return;
    // The previous disk is stored first, while the controls still hold its values; showDescriptor
    // then replaces them. The previous item is null at the first selection and is skipped.
    if (m_itemNodes.contains(previous))
        storeCurrent(previous);
    if (NodeDevice* disk = m_itemNodes.value(current))
        showDescriptor(disk);
}

// Stores pending edits before it adapts the visible parts to the mode. Signals raised meanwhile
// that lead back here end at the guard.
void CreateSheet::updateControls(FeatureSheet*)
{
    GuardTry guard(m_guard);
    if (!guard)
        return;
    if (QListWidgetItem* item = listDevices->currentItem(); m_itemNodes.contains(item))
        storeCurrent(item);
    listDevices->setVisible(m_batchMode);
    groupMultidisk->setVisible(!m_batchMode && m_severalDevices);
    chkAllTheSame->setVisible(m_batchMode);
    if (m_batchMode)
        applyMapStyle(chkAllTheSame->isChecked());
}

// Shared values image each disk whole, so the map then offers nothing to select; individual values
// bring the range controls back.
void CreateSheet::applyMapStyle(bool same)
{
    widgetDeviceView->setFlag(MapRangeBits, !same);
    widgetDeviceView->deviceItem()->setSelectionKinds(same ? 0 : MapBatchKinds);
    widgetDeviceView->deviceItem()->refresh();
    widgetDeviceView->updateSelectionButtons();
}

// The box has already changed when its signal arrives, so sameForAll agrees with the argument in
// the methods called here. Switching on overwrites the values of all targets with those shown,
// their ranges included.
void CreateSheet::applySameSettings(bool same)
{
    if (!m_batchMode)
        return;
    applyMapStyle(same);
    if (same) {
        storeAllTargets();
    } else if (NodeDevice* disk = m_itemNodes.value(listDevices->currentItem())) {
        // Back to values of each disk's own: the current one's are shown.
        GuardTry guard(m_guard);
        showDescriptor(disk);
    }
    // The mode decides whether shownValues includes a range. Keeping the older snapshot would make
    // the switch itself look like an edit to storeCurrent.
    m_shown = shownValues();
}

// Adds to the message and the status bits of the base class without replacing them, so what it
// reported is kept.
quint32 CreateSheet::completeStatus(QString& message)
{
    const quint32 status = FeatureSheet::completeStatus(message);
    const int count = m_options->targetCount();
    if (count > 0) {
        message += tr("Selected %1 disks;").arg(count);
        return status | WidgetStatus::Ok;
    }
    message += tr("At least one disk must be selected;");
    return status | WidgetStatus::Error;
}

// Reads only the task-wide option; the values of each disk reach the controls through
// showDescriptor when it becomes current.
void CreateSheet::readOptions()
{
    GuardTry guard(m_guard);
    if (!guard)
        return;
    chkOverwrite->setChecked(m_options->overwrite);
}

// Individual values of the other disks were stored when the selection left them, so only the
// current disk can have edits pending.
void CreateSheet::writeOptions()
{
    m_options->overwrite = chkOverwrite->isChecked();
    if (sameForAll()) {
        storeAllTargets();
    } else if (QListWidgetItem* item = listDevices->currentItem(); m_itemNodes.contains(item)) {
        // The shown disk's last changes, as a validation would store them.
        GuardTry guard(m_guard);
        if (guard)
            storeCurrent(item);
    }
}

SettingsXmlElement CreateSheet::settingsElement(const SettingsXmlElement& element) const
{
    return element.child(QStringLiteral("disk-image")).child(key());
}

// Checking the box emits toggled and so runs applySameSettings, which returns at once outside
// batch mode. A missing attribute counts as false.
void CreateSheet::loadXml(SettingsXmlElement element)
{
    chkAllTheSame->setChecked(settingsElement(element).readBool({QStringLiteral("same"), false}));
    FeatureSheet::loadXml(element);
}

void CreateSheet::saveXml(SettingsXmlElement element, bool flush)
{
    // The folder is kept directly under "disk-image", while the two flags go into the child named
    // by this sheet's key.
    element.child(QStringLiteral("disk-image")).child(QStringLiteral("path")).setText(pathDiskImage->locationFolder());
    const SettingsXmlElement own = settingsElement(element);
    const auto text = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // Saves the box itself and not sameForAll, so the choice is kept when the sheet was used
    // outside batch mode.
    own.writeAttribute(QStringLiteral("same"), text(chkAllTheSame->isChecked()));
    own.writeAttribute(QStringLiteral("overwrite"), text(chkOverwrite->isChecked()));
    FeatureSheet::saveXml(element, flush);
}

// Resets compression, chunk size and overwriting; path, description, range and targets stay as
// they are.
void CreateSheet::resetDefaults()
{
    const int level = indexOfData(cboCompression, QVariant::fromValue(qint32(0)));
    cboCompression->setCurrentIndex(level < 0 ? 0 : level);
    const int chunks = indexOfData(cboDiskChunks, QVariant::fromValue(Descriptor::SingleFile));
    cboDiskChunks->setCurrentIndex(chunks < 0 ? 0 : chunks);
    // The task's own default: existing files are not replaced unasked.
    chkOverwrite->setChecked(false);
    // Emitted explicitly because a combo box already at its default sends no signal and
    // chkOverwrite is not connected to completeChanged.
    emit completeChanged();
}

PropertyItem* CreateSheet::fillProperties(PropertyItem* root)
{
    PropertyItem* group = root->addGroup(title());
    // A temporary descriptor takes the shown values, so listing the properties stores nothing in
    // the options, even with edits pending or no disk selected.
    Descriptor shown;
    storeDescriptor(shown, m_itemNodes.value(listDevices->currentItem()));
    group->add(shown.properties());
    return group;
}

}
