/*
 * Prepares disk-image work from settings and tree nodes and hands it to the kernel's image jobs.
 * The options load their settings in the constructor, then find their disk or image file and hold
 * the descriptors. For create and verify, createTag() makes the record whose start() copies a
 * descriptor into job arguments; a created image gets its descriptor file written in complete().
 * Opening makes no record and only readies a descriptor for the mount. The tasks share one stored
 * folder, so saving it from one changes what the others load next.
 */
#include "images/DiskImageTasks.h"

#include "FeatureSheet.h"
#include "GenericError.h"
#include "Message.h"
#include "NodeDevice.h"
#include "NodePartition.h"
#include "NodeRoot.h"
#include "Paths.h"
#include "Property.h"
#include "images/ImageJobs.h"
#include "kernel/Kernel.h"
#include "Kernel/CProcess.h"
#include "Kernel/cStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace DiskImages {

namespace {

// Looks texts up in the translation context "ProcessingOptions", not in that of the class using
// them; a text missing from that context is shown untranslated.
QString optionsText(const char* text)
{
    return QCoreApplication::translate("ProcessingOptions", text);
}

QString tagText(const char* text)
{
    return QCoreApplication::translate("ProcessTag", text);
}

QIcon sizedIcon(const QString& name)
{
    QIcon icon(QStringLiteral(":/data/") + name);
    icon.addFile(QStringLiteral(":/data/32/") + name);
    icon.addFile(QStringLiteral(":/data/48/") + name);
    return icon;
}

QString yesNo(bool value)
{
    return value ? optionsText("Yes") : optionsText("No");
}

// The options' own values under "processing"/"disk-image": the folder, and
// the switch of one task in its own child element.
SettingsXmlElement diskImageElement(SettingsXmlElement processing)
{
    return processing.child(QStringLiteral("disk-image"));
}

QString loadFolder(SettingsXmlElement processing)
{
    return diskImageElement(processing).readPath({QStringLiteral("path"), defaultFolderMacro()});
}

bool loadSwitch(SettingsXmlElement processing, const QString& tag, const QString& attribute, bool fallback)
{
    return diskImageElement(processing).child(tag).readBool({attribute, fallback});
}

// An empty tag stores the folder alone, which is how the verify task, having no switch of its own,
// calls it.
void saveValues(SettingsXmlElement processing, const QString& folder, const QString& tag, const QString& attribute,
                bool value, bool flush)
{
    const SettingsXmlElement element = diskImageElement(processing);
    element.child(QStringLiteral("path")).setText(folder);
    if (!tag.isEmpty())
        element.child(tag).writeAttribute(attribute, value ? QStringLiteral("true") : QStringLiteral("false"));
    if (flush && element.document())
        element.document()->save();
}

// The base keeps its part in its own element and always writes it out.
void saveBase(ProcessingOptions& options, SettingsXmlElement processing)
{
    // The qualified name turns off virtual dispatch. A plain saveXml() call would land in the
    // derived override that called this function and recurse without end.
    options.ProcessingOptions::saveXml(processing, true);
}

// Falls back to the program's existing tree for a null node or one without an owner. The result
// can still be null, which startChecks() accepts.
NodeRoot* rootOf(NodeCore* node)
{
    NodeRoot* root = node ? NodeRoot::ownerOf(node) : nullptr;
    return root ? root : NodeRoot::existingInstance();
}

// Must run first in a record's start(): the callers use owner() unchecked afterwards and rely on
// the throw here. The retry count goes to the tree's root before the job is created; without a
// root that step is left out.
void startChecks(ProcessTag& tag, CProcess* held, NodeRoot* root)
{
    if (held)
        throw GenericError(tagText("Failed to start. Process '%1' already executed.").arg(tag.title()), 0);
    if (!tag.owner())
        throw GenericError(tagText("Invalid process token to start "), 0);
    if (root)
        root->setRetryCount(tag.owner()->errorFilter.retries);
}

}

QString defaultFolderMacro()
{
    return QStringLiteral("%USER%/disk_images/");
}

QString defaultFolder()
{
    return expandPathMacros(defaultFolderMacro());
}

Descriptor readDescriptor(const QString& path)
{
    try {
        return Descriptor::fromFile(path);
    } catch (const GenericError& error) {
        // The failure is kept inside the record instead of being thrown, so a page can show the
        // name together with the reason.
        Descriptor record(path);
        record.readError = error.text();
        return record;
    }
}

// ---- Create ----

namespace {

// One factory per kind of task: the program's, or none.
template <class Options>
typename Options::SheetFactory& sheetFactory()
{
    // Each Options type gets its own instance of this static, built on first use. It stays empty
    // until setSheetFactory() fills it, and pagesOf() then leaves the task's page out.
    static typename Options::SheetFactory factory;
    return factory;
}

// The task's own page from its factory, then the error-handling page.
template <class Options>
QList<FeatureSheet*> pagesOf(Options& options, const FeatureSheetAttr& attributes, QList<FeatureSheet*> errorPages)
{
    QList<FeatureSheet*> pages;
    if (const typename Options::SheetFactory& factory = sheetFactory<Options>()) {
        // The factory may return null; no page is added then, and the error pages still follow.
        if (FeatureSheet* page = factory(options, quint16(quint16(attributes) | SheetAttr::TaskStep)))
            pages.append(page);
    }
    return pages + errorPages;
}

}

void OptionsCreate::setSheetFactory(SheetFactory factory)
{
    sheetFactory<OptionsCreate>() = std::move(factory);
}

bool OptionsCreate::hasSheetFactory()
{
    return bool(sheetFactory<OptionsCreate>());
}

QList<FeatureSheet*> OptionsCreate::sheets(const FeatureSheetAttr& attributes)
{
    return pagesOf(*this, attributes, errorHandlingSheets(attributes));
}

OptionsCreate::OptionsCreate(NodeCore* node, quint64 mask)
    : ProcessingOptions(nullptr, nullptr, (mask & KeptHighBits) | Mask)
{
    // Settings come first because addTarget() builds the descriptor from the loaded folder. As for
    // the mask, a caller's 0x8800000000000300 keeps only 0x8000000000000000 and ends as
    // 0xA000000000000500 with the task's own bits.
    load();
    try {
        addTarget(node);
    } catch (const GenericError& error) {
        setError(error);
    }
}

QIcon OptionsCreate::actionIcon() const
{
    return sizedIcon(QStringLiteral("save"));
}

void OptionsCreate::addTarget(NodeCore* node)
{
    if (!node)
        throw GenericError(optionsText("No processing context"), 5);
    NodeDevice* disk = Core::Kernel::diskOf(node);
    if (!disk)
        throw GenericError(optionsText("Invalid context!"), 5);
    // A partition node is the range itself, and a drive node takes it from its parent. If neither
    // gives a partition, range stays null and the descriptor keeps the extent its constructor set.
    NodePartition* range = nullptr;
    if (node->testAny(+NodeAttr::Partition))
        range = dynamic_cast<NodePartition*>(node);
    else if (node->testAny(+NodeAttr::Drive))
        range = dynamic_cast<NodePartition*>(node->parent());
    // Every call starts the disk's image afresh, with a new file name.
    Descriptor fresh(disk, folder);
    if (range) {
        fresh.firstSector = range->startSector();
        fresh.sectorCount = range->sectorCount();
    }
    // Inserting replaces the entry under the same disk, so after two partitions of one disk have
    // been added, the range of the later one holds.
    m_descriptors.insert(disk, fresh);
    ProcessingOptions::addTarget(disk);
}

// The reference points into the hash, so don't keep it across an insertion, which can move the
// entries. A descriptor made here on demand has no partition range applied; only addTarget() does
// that.
Descriptor& OptionsCreate::descriptorFor(NodeDevice* disk)
{
    auto it = m_descriptors.find(disk);
    if (it == m_descriptors.end())
        it = m_descriptors.insert(disk, Descriptor(disk, folder));
    return *it;
}

ProcessTag* OptionsCreate::createTag(NodeCore* target)
{
    return new CreateImageTag(this, target);
}

PropertyItem* OptionsCreate::properties()
{
    auto* root = new PropertyItem(optionsText("%1 attributes").arg(title()));
    root->addItem(optionsText("Target location"), folder);
    root->addItem(optionsText("Overwrite"), yesNo(overwrite));
    const int count = targetCount();
    if (count == 0) {
        root->addItem(optionsText("Context devices"), optionsText("No context disks!"), PropertyItem::Critical);
    } else if (count == 1) {
        // An explicitly set device goes before the disk of the first target. The entry is left out
        // if the result is not a disk node.
        auto* disk = dynamic_cast<NodeDevice*>(device() ? device() : Core::Kernel::diskOf(firstTarget()));
        if (disk)
            root->add(descriptorFor(disk).properties());
    } else {
        PropertyItem* group = root->addGroup(optionsText("Disks"));
        for (int i = 0; i < count; ++i) {
            if (NodeDevice* disk = Core::Kernel::diskOf(target(unsigned(i))))
                group->add(descriptorFor(disk).properties());
        }
    }
    return root;
}

void OptionsCreate::loadXml(SettingsXmlElement element)
{
    ProcessingOptions::loadXml(element);
    folder = loadFolder(element);
    overwrite = loadSwitch(element, QStringLiteral("create"), QStringLiteral("overwrite"), false);
}

void OptionsCreate::saveXml(SettingsXmlElement element, bool flush)
{
    saveBase(*this, element);
    saveValues(element, folder, QStringLiteral("create"), QStringLiteral("overwrite"), overwrite, flush);
}

void OptionsCreate::resetDefaults()
{
    ProcessingOptions::resetDefaults();
    folder = defaultFolder();
    overwrite = false;
}

QString CreateImageTag::imageBasePath(const Descriptor& descriptor)
{
    return pathWithoutSuffix(descriptor.path);
}

CProcess* CreateImageTag::start()
{
    // From here on m_job marks the record as started: once it is set below, a second start()
    // throws before any arguments are built.
    startChecks(*this, m_job, rootOf(target()));
    auto* task = static_cast<OptionsCreate*>(owner());
    NodeDevice* disk = Core::Kernel::diskOf(target());
    const Descriptor& descriptor = task->descriptorFor(disk);
    cStorage* source = storageObject();
    const QString base = imageBasePath(descriptor);
    CreateImageArguments arguments;
    arguments.source = source;
    arguments.imagePath = base;
    arguments.firstSector = descriptor.firstSector;
    arguments.sectorCount = descriptor.sectorCount;
    arguments.description = descriptor.description;
    arguments.level = descriptor.compression;
    arguments.blockBytes = descriptor.blockSize;
    arguments.chunkBytes = descriptor.chunkSize;
    arguments.lockVolumes = true;
    arguments.overwrite = task->overwrite;
    m_job = static_cast<CProcess*>(imageJobs().createImage(arguments));
    return m_job;
}

void CreateImageTag::complete(quint8 result, const QString& message)
{
    auto* task = static_cast<OptionsCreate*>(owner());
    // Warnings and "ignored" still leave a usable image.
    if (task && !(result & 0x7C)) {
        // start() read its arguments from this same entry, so the saved file describes what the
        // job was given. Compression 1 to 9 gives type 2; 0 or anything above 9 gives type 1.
        Descriptor& descriptor = task->descriptorFor(Core::Kernel::diskOf(target()));
        // The pieces of a compressed image are in the kernel's own format.
        descriptor.imageType = descriptor.compression > 0 && descriptor.compression <= 9 ? 2 : 1;
        try {
            descriptor.save(descriptor.path);
            task->log(tagText("Disk image configuration file saved as: '%1'").arg(descriptor.path), 16);
        } catch (const GenericError& error) {
            // A descriptor file that cannot be written is reported under the record's log entry,
            // and the job's own result goes on unchanged to the base below.
            error.reportUnder(logEntry(), true, true);
        }
    }
    ProcessTag::complete(result, message);
}

// ---- Verify ----

OptionsVerify::OptionsVerify(NodeCore* node, quint64 mask)
    : ProcessingOptions(nullptr, nullptr, (mask & KeptHighBits) | Mask)
{
    load();
    // A file chosen on the page is checked by the tree the command came from.
    m_tree = NodeRoot::ownerOf(node);
    // For any other node, or a disk that is not an image, the descriptor stays empty and the
    // missing files then ask for the dialog.
    auto* disk = dynamic_cast<NodeDevice*>(node);
    if (disk && (disk->flags() & DeviceFlags::DiskImage))
        descriptor = disk->descriptor();
    if (descriptor.files().isEmpty())
        this->mask |= ProcessingMask::ShowDialog;
}

QIcon OptionsVerify::actionIcon() const
{
    return sizedIcon(QStringLiteral("ok"));
}

void OptionsVerify::setSheetFactory(SheetFactory factory)
{
    sheetFactory<OptionsVerify>() = std::move(factory);
}

QList<FeatureSheet*> OptionsVerify::sheets(const FeatureSheetAttr& attributes)
{
    return pagesOf(*this, attributes, errorHandlingSheets(attributes));
}

void OptionsVerify::updateMessage(const QString& message)
{
    // A message passed in wins; otherwise the first record with one of the bits 0x02, 0x04 or 0x10
    // supplies its message, or its "errors" entry when that is empty.
    QString text = message;
    for (ProcessTag* tag : tags()) {
        if (text.isEmpty() && tag->testResult(0x16))
            text = tag->message().isEmpty() ? tag->entryText(QStringLiteral("errors")) : tag->message();
    }
    ProcessingOptions::updateMessage(text);
    // Goes on only if one of the bits in 0x17 is set and none of those in 0xE8: 0x01 and 0x04
    // bring up the box, 0x09 does not. The flag keeps repeated calls from showing it twice, while
    // the base has been given the text each time.
    const quint8 now = result();
    // A check that ran to its end says how it ended, a sound image too:
    // otherwise the user is left looking for the result.
    if (m_endTold || !(now & 0x17) || (now & 0xE8))
        return;
    m_endTold = true;
    // Set after the base call, so the wording for a sound image appears only in the box. The
    // checksum is padded to eight digits: 0x1a2b reads 0x00001A2B.
    if (!(now & 0x16) && text.isEmpty())
        text = descriptor.hasChecksum
                   ? tr("The image's contents match its recorded checksum (0x%1).")
                         .arg(QString::number(descriptor.checksum, 16).rightJustified(8, QLatin1Char('0')).toUpper())
                   : tr("The image's contents were read without a fault.");
    // The queue is still walking its records here: the box waits for the
    // event loop and holds nothing of the task.
    const QString title = this->title();
    const QString image = descriptor.path.isEmpty() && !descriptor.files().isEmpty() ? descriptor.files().first()
                                                                                     : descriptor.path;
    // The text is HTML, so a path or reason containing < or & has to be escaped. All values go in
    // through one arg() call, which keeps a "%1" inside a file name from being taken for a
    // placeholder.
    const QString shown = tr("<p>%1 %2.<p><b>%3</b><p>Image: %4")
                              .arg(title.toHtmlEscaped(), IProcessResult::resultPhrase(now).toHtmlEscaped(),
                                   text.toHtmlEscaped(), QDir::toNativeSeparators(image).toHtmlEscaped());
    // The graver bits are tested first: a result of 0x12 shows as critical, not as a warning.
    const QMessageBox::Icon icon = (now & 0x14)   ? QMessageBox::Critical
                                   : (now & 0x02) ? QMessageBox::Warning
                                                  : QMessageBox::Information;
    // The lambda captures copies of the strings and the icon, so it stays valid even if the
    // options are gone by the time the event loop runs it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [title, shown, icon] { Message::showMessage(title, shown, icon); },
        Qt::QueuedConnection);
}

NodeRoot* OptionsVerify::tree() const
{
    // The QPointer turns null when the tree is destroyed, and the program's tree then takes over.
    return m_tree ? m_tree.data() : NodeRoot::existingInstance();
}

ProcessTag* OptionsVerify::createTag(NodeCore* target)
{
    return new VerifyImageTag(this, target);
}

PropertyItem* OptionsVerify::properties()
{
    auto* root = new PropertyItem(optionsText("%1 attributes").arg(title()));
    root->add(descriptor.properties());
    return root;
}

void OptionsVerify::loadXml(SettingsXmlElement element)
{
    ProcessingOptions::loadXml(element);
    folder = loadFolder(element);
}

void OptionsVerify::saveXml(SettingsXmlElement element, bool flush)
{
    saveBase(*this, element);
    saveValues(element, folder, QString(), QString(), false, flush);
}

void OptionsVerify::resetDefaults()
{
    ProcessingOptions::resetDefaults();
    folder = defaultFolder();
}

CProcess* VerifyImageTag::start()
{
    // The owner is tested here because the argument is evaluated before startChecks() gets to its
    // own test; with no owner, null is passed and the call throws.
    startChecks(*this, m_job, owner() ? static_cast<OptionsVerify*>(owner())->tree() : nullptr);
    auto* task = static_cast<OptionsVerify*>(owner());
    const Descriptor& descriptor = task->descriptor;
    NodeRoot* root = task->tree();
    CheckImageArguments arguments;
    arguments.root = root ? root->kernelRoot() : nullptr;
    arguments.imageType = int(descriptor.imageType);
    arguments.files = descriptor.files();
    arguments.bytesPerSector = int(descriptor.bytesPerSector);
    // The cast keeps the bits, not the value: a checksum of 0xFFFFFFFF is handed over as -1.
    arguments.checksum = int(descriptor.checksum);
    m_job = static_cast<CProcess*>(imageJobs().checkImage(arguments));
    return m_job;
}

// ---- Open ----

OptionsOpen::OptionsOpen(const QString& imagePath, quint64 mask)
    : ProcessingOptions(nullptr, nullptr, (mask & KeptHighBits) | Mask)
{
    load();
    if (!imagePath.isEmpty()) {
        try {
            descriptor = Descriptor::fromFile(imagePath);
        } catch (const GenericError& error) {
            // When reading fails, the descriptor remains empty, so the options carry the error and
            // also ask for the dialog below.
            setError(error);
        }
    }
    // A named file that is gone goes on to the mount, which says so and
    // drops it from the images mounted at start.
    if (descriptor.files().isEmpty() && descriptor.path.isEmpty())
        this->mask |= ProcessingMask::ShowDialog;
}

QString OptionsOpen::processTitle() const
{
    return tr("Select file name to open(mount) disk image from file. Successfully opened disk image will appear in "
              "<b>devices tree</b> and will be assigned to <b>virtual</b> disk bay.");
}

QIcon OptionsOpen::actionIcon() const
{
    return sizedIcon(QStringLiteral("add"));
}

void OptionsOpen::setSheetFactory(SheetFactory factory)
{
    sheetFactory<OptionsOpen>() = std::move(factory);
}

QList<FeatureSheet*> OptionsOpen::sheets(const FeatureSheetAttr& attributes)
{
    return pagesOf(*this, attributes, errorHandlingSheets(attributes));
}

PropertyItem* OptionsOpen::properties()
{
    auto* root = new PropertyItem(optionsText("%1 attributes").arg(title()));
    root->addItem(optionsText("Default path"), folder);
    root->addItem(optionsText("Auto Mount"), yesNo(autoload));
    root->add(descriptor.properties());
    return root;
}

void OptionsOpen::loadXml(SettingsXmlElement element)
{
    ProcessingOptions::loadXml(element);
    folder = loadFolder(element);
    // Mounting at start is on unless the settings say otherwise; the fallback has to agree with
    // resetDefaults(), or a missing entry and a reset would differ.
    autoload = loadSwitch(element, QStringLiteral("open"), QStringLiteral("autoload"), true);
}

void OptionsOpen::saveXml(SettingsXmlElement element, bool flush)
{
    saveBase(*this, element);
    saveValues(element, folder, QStringLiteral("open"), QStringLiteral("autoload"), autoload, flush);
}

void OptionsOpen::resetDefaults()
{
    ProcessingOptions::resetDefaults();
    folder = defaultFolder();
    autoload = true;
}

}
