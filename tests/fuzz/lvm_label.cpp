// LVM2 label sector followed by a metadata-area header.
#include "Structures/LvmLabel.h"

#include <cstddef>
#include <cstdint>

// Decodes a label and checks its areas at two sector sizes, then reads the bytes behind it as an
// area header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LvmLabel label;
    if (DecodeLvmLabel(data, size, &label)) {
        CheckLvmLabelHeader(label, QStringLiteral("d"));
        CheckLvmLabelAreas(label, 512, label.deviceSize, QStringLiteral("d"));
        CheckLvmLabelAreas(label, 4096, label.deviceSize, QStringLiteral("d"));
        FormatLvmUuid(label.uuid);
    }
    // Runs even when the label was refused, so the area header is then checked against that label.
    if (size >= kLvmLabelBytes) {
        LvmAreaHeader header;
        if (DecodeLvmAreaHeader(data + kLvmLabelBytes, size - kLvmLabelBytes, &header))
            CheckLvmAreaHeader(header, label, QStringLiteral("d"));
    }
    return 0;
}
