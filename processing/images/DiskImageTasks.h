#pragma once

// The disk-image creation task as the task road needs it: a task over disk
// nodes whose record runs the storage kernel's image job for its target into
// numbered piece files beside the task's image path, and one image
// descriptor per disk that collects the pieces the job reports.

#include "DiskImageDescriptor.h"
#include "tasks/ProcessTag.h"
#include "tasks/ProcessingOptions.h"

#include <QHash>

namespace DiskImages {

class OptionsCreate : public ProcessingOptions {
    Q_DECLARE_TR_FUNCTIONS(DiskImages::OptionsCreate)
public:
    static constexpr quint64 Mask = 0x2000000000000500ull;

    OptionsCreate(NodeCore* node, quint64 mask = Mask);

    QString elementName() const override { return QStringLiteral("image-create"); }
    QString processTitle() const override { return tr("Create Disk Image"); }
    ProcessTag* createTag(NodeCore* target) override;
    QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes) override { return errorHandlingSheets(attributes); }
    void addTarget(NodeCore* node) override;

    // The descriptor of a disk, built from the disk and the image path when missing.
    Descriptor& descriptor(NodeDevice* disk);
    bool hasDescriptor(NodeDevice* disk) const { return m_descriptors.contains(disk); }

    QString imagePath;
    // 0 raw pieces; 1 to 9 the kernel's compressed format.
    quint8 level = 0;
    quint64 splitBytes = 0;

private:
    QHash<const void*, Descriptor> m_descriptors;
};

class CreateImageTag : public ProcessTag {
public:
    CreateImageTag(OptionsCreate* owner, NodeCore* target) : ProcessTag(owner, 10, target) {}
    CProcess* start() override;
};

// Checks the files of a mounted image (its disk node's descriptor).
class OptionsVerify : public ProcessingOptions {
    Q_DECLARE_TR_FUNCTIONS(DiskImages::OptionsVerify)
public:
    static constexpr quint64 Mask = 0x2000000000000900ull | ProcessingMask::ShowProgress;

    OptionsVerify(NodeCore* node, quint64 mask = Mask);

    QString elementName() const override { return QStringLiteral("image-verify"); }
    QString processTitle() const override { return tr("Verify Disk Image"); }
    ProcessTag* createTag(NodeCore* target) override;
    QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes) override { return errorHandlingSheets(attributes); }
};

class VerifyImageTag : public ProcessTag {
public:
    VerifyImageTag(OptionsVerify* owner, NodeCore* target) : ProcessTag(owner, 11, target) {}
    CProcess* start() override;
};

// Opens or mounts an image file; the image path may be empty until chosen.
class OptionsOpen : public ProcessingOptions {
public:
    static constexpr quint64 Mask = 0x300;

    OptionsOpen(const QString& imagePath, quint64 mask = Mask);

    QString elementName() const override { return QStringLiteral("image-open"); }
    // Opening runs in the node tree, not as a kernel job: no records.
    ProcessTag* createTag(NodeCore*) override { return nullptr; }
    QList<FeatureSheet*> sheets(const FeatureSheetAttr& attributes) override { return errorHandlingSheets(attributes); }

    QString imagePath;
    QString imageTitle;
    bool remountAtStart = false;
};

}
