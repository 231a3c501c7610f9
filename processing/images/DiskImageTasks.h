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

}
