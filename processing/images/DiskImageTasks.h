#pragma once

// The disk-image tasks: creating an image of whole disks or of a partition's
// range, opening (mounting) an image as a disk, and verifying an image's
// files. Create and verify run as kernel jobs through the task queue, one
// record per disk; opening runs at once in the node tree. Their folder and
// their own switch live under the settings element "processing"/"disk-image".

#include "DiskImageDescriptor.h"
#include "NodeRoot.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"

#include <QHash>
#include <QPointer>

#include <functional>

class NodeDevice;

namespace DiskImages {

// Of a caller's flag word the high bits 63, 62, 61, 60, 58, 57 and 56 pass,
// with the task's own family bits; bit 59 never does.
constexpr quint64 KeptHighBits = 0xF700000000000000ull;

// The folder new images go to unless the settings name another, before and
// after its macros are expanded.
QString defaultFolderMacro();
QString defaultFolder();

// The record the mount and verify pages show for a typed name: what fromFile
// makes of it; a file that cannot be read at all gives the name's record with
// the reason in its tree. Never writes.
Descriptor readDescriptor(const QString& path);

class OptionsCreate : public ProcessingOptions {
    Q_DECLARE_TR_FUNCTIONS(DiskImages::OptionsCreate)
public:
    static constexpr quint64 Mask = 0x2000000000000500ull;

    // A node that cannot be imaged leaves its error in the options' result.
    explicit OptionsCreate(NodeCore* node, quint64 mask = 0);

    QString elementName() const override { return QStringLiteral("image-create"); }
    QString processTitle() const override { return tr("Create raw or compressed Disk Image from physical disk"); }
    QIcon actionIcon() const override;
    ProcessTag* createTag(NodeCore* target) override;
    // The create page (when the program gives one), then the error-handling page.
    QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes) override;
    // The pages of the image tasks live in their own library above this one:
    // the program hands over how to make them. Without the create page the
    // command is not offered.
    using SheetFactory = std::function<FeatureSheet*(OptionsCreate& options, quint16 attributes)>;
    static void setSheetFactory(SheetFactory factory);
    static bool hasSheetFactory();
    // The disk of the node becomes a target with a fresh descriptor; a
    // partition or volume limits it to the partition's range. Throws
    // GenericError for no node or a node on no disk.
    void addTarget(NodeCore* node) override;
    PropertyItem* properties() override;

    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void resetDefaults() override;

    // The disk's descriptor, made from the disk and the folder when missing.
    Descriptor& descriptorFor(NodeDevice* disk);
    bool hasDescriptor(NodeDevice* disk) const { return m_descriptors.contains(disk); }

    QString folder;
    // Existing image files are replaced without the job's question.
    bool overwrite = false;

private:
    QHash<const void*, Descriptor> m_descriptors;
};

class CreateImageTag : public ProcessTag {
public:
    CreateImageTag(OptionsCreate* owner, NodeCore* target) : ProcessTag(owner, 10, target) {}
    // Throws GenericError when started twice or without options.
    CProcess* start() override;
    // Writes the descriptor file unless the job failed, was stopped or skipped.
    void complete(quint8 result, const QString& message) override;

    // The descriptor's folder and base name: the job adds the piece suffixes.
    static QString imageBasePath(const Descriptor& descriptor);
};

// Checks the files of an image; no targets, one record.
class OptionsVerify : public ProcessingOptions {
    Q_DECLARE_TR_FUNCTIONS(DiskImages::OptionsVerify)
public:
    static constexpr quint64 Mask = 0x2000000000000900ull;

    // The descriptor of an image disk, else none (the dialog is asked for).
    explicit OptionsVerify(NodeCore* node, quint64 mask = 0);

    QString elementName() const override { return QStringLiteral("image-verify"); }
    QString processTitle() const override { return tr("Disk Image integrity validation"); }
    QIcon actionIcon() const override;
    ProcessTag* createTag(NodeCore* target) override;
    // The verify page (when the program gives one), then the error-handling page.
    QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes) override;
    using SheetFactory = std::function<FeatureSheet*(OptionsVerify& options, quint16 attributes)>;
    static void setSheetFactory(SheetFactory factory);
    PropertyItem* properties() override;

    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void resetDefaults() override;
    // At the task's end: a check that found a fault takes its record's reason
    // and says it in a box once the queue has moved on.
    void updateMessage(const QString& message) override;

    // The tree the image disk was in, whose kernel root runs the check; null
    // for the program's tree.
    NodeRoot* tree() const;

    QString folder;
    Descriptor descriptor;

private:
    QPointer<NodeRoot> m_tree;
    bool m_endTold = false;
};

class VerifyImageTag : public ProcessTag {
public:
    VerifyImageTag(OptionsVerify* owner, NodeCore* target) : ProcessTag(owner, 11, target) {}
    CProcess* start() override;
};

// Opens or mounts an image file as a disk; not queued.
class OptionsOpen : public ProcessingOptions, public IImageMountRequest {
    Q_DECLARE_TR_FUNCTIONS(DiskImages::OptionsOpen)
public:
    static constexpr quint64 Mask = 0x0200000000000300ull;

    // An empty path, or one that names no image file, asks for the dialog.
    explicit OptionsOpen(const QString& imagePath, quint64 mask = 0x300);

    QString elementName() const override { return QStringLiteral("image-open"); }
    QString processTitle() const override;
    QIcon actionIcon() const override;
    ProcessTag* createTag(NodeCore*) override { return nullptr; }
    // The mount page (when the program gives one), then the error-handling
    // page when the word asks for it.
    QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes) override;
    using SheetFactory = std::function<FeatureSheet*(OptionsOpen& options, quint16 attributes)>;
    static void setSheetFactory(SheetFactory factory);
    PropertyItem* properties() override;

    void loadXml(SettingsXmlElement element) override;
    void saveXml(SettingsXmlElement element, bool flush) override;
    void resetDefaults() override;

    // IImageMountRequest
    const Descriptor& imageDescriptor() const override { return descriptor; }
    LogEntry* mountLog() override { return logEntry(); }
    void mounted(const QString& message) override { complete(0x01, message); }

    QString folder;
    Descriptor descriptor;
    // The image is mounted again at the next start.
    bool autoload = true;
};

}
