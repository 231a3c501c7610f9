// Every parser row's properties function over one input read as a whole
// file, and again through a window that starts a few bytes in, as the raw
// formats read their embedded blocks.
#include "DetectorFuzzing.h"

#include "Scan/FileProperties.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    DetectorFuzzing::Memory reader(data, size);
    QStringList names;
    QVector<QVariant> values;
    for (unsigned row = 0; row < FileTypes::TemplateParser; ++row) {
        if (const PropertiesReader function = BuiltInPropertiesFunction(row)) {
            names.clear();
            values.clear();
            function(size, &reader, &names, &values);
            if (size > 8) {
                FileTypesWindowReader window(&reader, 8, size - 8);
                function(size - 8, &window, &names, &values);
            }
        }
    }
    return 0;
}
