#include "images/DiskImageTasks.h"

#include "NodeDevice.h"
#include "NodeRoot.h"
#include "Kernel/Thread_CheckImage.h"
#include "kernel/Kernel.h"
#include "Kernel/CProcess.h"
#include "Kernel/Thread_CreateImage.h"
#include "Kernel/cStorage.h"

#include <QFileInfo>

namespace DiskImages {

OptionsCreate::OptionsCreate(NodeCore* node, quint64 mask)
    : ProcessingOptions(Core::Kernel::diskOf(node), nullptr, mask)
{
    addTarget(node);
}

void OptionsCreate::addTarget(NodeCore* node)
{
    if (!node || hasTarget(node))
        return;
    ProcessingOptions::addTarget(node);
    if (NodeDevice* disk = Core::Kernel::diskOf(node))
        descriptor(disk);
}

Descriptor& OptionsCreate::descriptor(NodeDevice* disk)
{
    auto it = m_descriptors.find(disk);
    if (it == m_descriptors.end()) {
        const QString folder = imagePath.isEmpty() ? QString() : QFileInfo(imagePath).absolutePath();
        it = m_descriptors.insert(disk, Descriptor(disk, folder));
    }
    return *it;
}

ProcessTag* OptionsCreate::createTag(NodeCore* target)
{
    auto* storage = dynamic_cast<IKernelStorage*>(target);
    if (!storage || !storage->storage())
        return nullptr;
    return new CreateImageTag(this, target);
}

CProcess* CreateImageTag::start()
{
    auto* task = static_cast<OptionsCreate*>(owner());
    cStorage* source = storageObject();
    if (!task || !source || task->imagePath.isEmpty())
        return nullptr;
    const quint64 first = task->rangeCount != 0 ? quint64(task->rangeStart) : 0;
    const quint64 count = task->rangeCount > 0 ? quint64(task->rangeCount) : source->GetTotalSectors() - first;
    QThread* thread = Thread_CreateImage::Start(source, pathWithoutSuffix(task->imagePath), QString(), first, count,
                                                task->title(), task->level, 1 << 16, task->splitBytes,
                                                task->errorFilter.lockDisk, false, task->errorFilter.ignoreRead,
                                                false);
    m_job = static_cast<CProcess*>(thread);
    return m_job;
}

OptionsVerify::OptionsVerify(NodeCore* node, quint64 mask) : ProcessingOptions(Core::Kernel::diskOf(node), nullptr, mask)
{
    addTarget(node);
}

ProcessTag* OptionsVerify::createTag(NodeCore* target)
{
    return dynamic_cast<NodeDevice*>(target) ? new VerifyImageTag(this, target) : nullptr;
}

CProcess* VerifyImageTag::start()
{
    auto* disk = dynamic_cast<NodeDevice*>(target());
    // The tree the disk hangs in owns the kernel root that runs the job.
    NodeRoot* root = nullptr;
    for (NodeCore* node = disk; node && !root; node = node->parent())
        root = dynamic_cast<NodeRoot*>(node);
    if (!disk || !root || !root->kernelRoot())
        return nullptr;
    const Descriptor descriptor = disk->descriptor();
    const int type = int(descriptor.imageType);
    if (type < Thread_CheckImage::TypeRaw || type > Thread_CheckImage::TypeVmdk || descriptor.files().isEmpty())
        return nullptr;
    m_job = static_cast<CProcess*>(Thread_CheckImage::Start(root->kernelRoot(), type, descriptor.files(),
                                                            int(descriptor.bytesPerSector), int(descriptor.checksum)));
    return m_job;
}

OptionsOpen::OptionsOpen(const QString& imagePath, quint64 mask)
    : ProcessingOptions(nullptr, nullptr, mask), imagePath(imagePath)
{
}

}
