// The device state file's header.
#include "Structures/DeviceStateHeader.h"

#include <cstddef>
#include <cstdint>

// Only a header that decodes is encoded again, and those kSize bytes are then decoded once more;
// the two headers are not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DeviceStateHeader header;
    if (header.Decode(reinterpret_cast<const char*>(data), size)) {
        header.ExpectedTotalSize();
        DeviceStateHeader back;
        back.Decode(header.Encode().constData(), DeviceStateHeader::kSize);
    }
    return 0;
}
