// The block decompressors: the first byte picks the compression code, the
// rest is the block (or, for odd picks, a whole embedded block pointer).
#include "Structures/ZfsCompression.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18))
        return 0;
    static const int kCodes[] = {3, 5, 10, 13, 14, 15, 16, 2};
    const int code = kCodes[(data[0] >> 1) % 8];
    const bool embedded = data[0] & 1;
    const QByteArray block(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QByteArray out = ZfsDecompress(block, code, embedded);
    if (out.size() > kZfsMaxBlockBytes && code != 2)
        __builtin_trap();
    if (code == 15 && !embedded && block.size() >= 4) {
        QByteArray room(1 << 16, '\0');
        if (ZfsLz4Decompress(block.constData() + 4, block.size() - 4, room.data(), room.size()) > room.size())
            __builtin_trap();
    }
    return 0;
}
