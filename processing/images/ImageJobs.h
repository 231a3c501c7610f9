#pragma once

// How the disk-image records start the storage kernel's two image jobs; tests
// put a recorder in the kernel's place.

#include <QStringList>

class QThread;
class cRoot;
class cStorage;

namespace DiskImages {

struct CreateImageArguments {
    cStorage* source = nullptr;
    // Folder and base name; the job adds the numbered suffixes.
    QString imagePath;
    // Empty: the kernel writes no descriptor text of its own.
    QString descriptorPath;
    quint64 firstSector = 0;
    quint64 sectorCount = 0;
    QString description;
    quint8 level = 0;
    quint32 blockBytes = 0;
    quint64 chunkBytes = 0;
    bool lockVolumes = false;
    bool ignoreLockFailures = false;
    bool ignoreReadErrors = false;
    bool overwrite = false;
};

struct CheckImageArguments {
    cRoot* root = nullptr;
    int imageType = 0;
    QStringList files;
    int bytesPerSector = 0;
    int checksum = 0;
};

class IImageJobs {
public:
    virtual ~IImageJobs() = default;
    // The started job, or null when it did not start.
    virtual QThread* createImage(const CreateImageArguments& arguments) = 0;
    virtual QThread* checkImage(const CheckImageArguments& arguments) = 0;
};

// The kernel's jobs unless another was set.
IImageJobs& imageJobs();
// Null restores the kernel's.
void setImageJobs(IImageJobs* jobs);

}
