/*
 * Hands the two image-job calls either to the kernel's thread classes or to a replacement object
 * kept in a file-wide pointer, which the accessor reads afresh on each call.
 */
#include "images/ImageJobs.h"

#include "Kernel/Thread_CheckImage.h"
#include "Kernel/Thread_CreateImage.h"

namespace DiskImages {

namespace {

class KernelImageJobs : public IImageJobs {
public:
    QThread* createImage(const CreateImageArguments& a) override
    {
        return Thread_CreateImage::Start(a.source, a.imagePath, a.descriptorPath, a.firstSector, a.sectorCount,
                                         a.description, a.level, a.blockBytes, a.chunkBytes, a.lockVolumes,
                                         a.ignoreLockFailures, a.ignoreReadErrors, a.overwrite);
    }
    QThread* checkImage(const CheckImageArguments& a) override
    {
        return Thread_CheckImage::Start(a.root, a.imageType, a.files, a.bytesPerSector, a.checksum);
    }
};

IImageJobs* g_jobs = nullptr;

}

IImageJobs& imageJobs()
{
    static KernelImageJobs kernel;
    return g_jobs ? *g_jobs : kernel;
}

void setImageJobs(IImageJobs* jobs)
{
    // The pointer is borrowed: nothing here deletes it, so the object must stay alive until
    // another one or null is set.
    g_jobs = jobs;
}

}
