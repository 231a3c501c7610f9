// The properties functions of compound files, ZIP-based documents, e-books,
// NTFS file records and virtual disk headers, each over the whole input read
// as one file.
#include "DetectorFuzzing.h"

#include "Scan/FileProperties.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    DetectorFuzzing::Memory reader(data, size);
    for (PropertiesReader function : {&Properties_OLE, &Properties_ZIP, &Properties_MOB, &Properties_DJV,
                                      &Properties_NTF, &Properties_VHD, &Properties_VDI}) {
        QStringList names;
        QVector<QVariant> values;
        function(size, &reader, &names, &values);
    }
    return 0;
}
