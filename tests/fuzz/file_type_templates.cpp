// The user's templates document and what the signature scan does with it:
// the input up to its first NUL is the document, the rest a disk of 512-byte
// sectors scanned for the document's types only.
#include "DetectorFuzzing.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, std::min<size_t>(size, 16384)));
    if (!end)
        return 0;
    const QString document = QString::fromLatin1(reinterpret_cast<const char*>(data), int(end - data));
    const uint8_t* disk = end + 1;
    size_t diskSize = size - size_t(disk - data);
    diskSize -= diskSize % 512;
    if (diskSize > (1u << 18))
        return 0;

    unsigned builtIn = 0;
    {
        FileTypes plain(KernelEdition::Editor);
        builtIn = plain.GetFileTypeCount();
    }
    FileTypes engine(KernelEdition::Editor);
    engine.LoadTemplatesText(document);
    engine.GetTemplateErrors();
    QVector<int> types;
    for (unsigned i = builtIn; i < engine.GetFileTypeCount(); ++i)
        types.append(int(i));
    if (types.isEmpty() || diskSize == 0)
        return 0;
    DetectorFuzzing::Memory reader(disk, diskSize);
    engine.BeginScan(&reader, diskSize, 512, types);
    for (size_t sector = 0; sector < diskSize / 512; ++sector)
        engine.ScanSector(sector, reinterpret_cast<const char*>(disk) + sector * 512);
    return 0;
}
