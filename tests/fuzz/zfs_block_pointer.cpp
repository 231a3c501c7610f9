// Block pointers in both byte orders, and the same bytes as an uberblock
// slot and as a whole label copy's ring.
#include "Structures/ZfsBlockPointer.h"
#include "Structures/ZfsCompression.h"
#include "Structures/ZfsUberblock.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QByteArray pointer = bytes.leftJustified(kZfsBlockPointerBytes, '\0', true);
    for (bool native : {true, false}) {
        const ZfsBlockPointer bp = ZfsBlockPointer::Parse(pointer.constData(), native);
        if (bp.dvaCount < 0 || bp.dvaCount > 3 || (bp.valid && bp.embedded) || bp.PhysicalBytes() == 0)
            __builtin_trap();
        if (bp.embedded && ZfsDecompress(bp.raw, 15, true).isEmpty())
            __builtin_trap();
    }
    const ZfsUberblock ub = ZfsUberblock::Parse(bytes.constData(), quint32(size));
    if (ub.valid && (ub.txg == 0 || ub.rootBlock.dvaCount == 0))
        __builtin_trap();
    // The bytes as the ring's first slot, the rest of the label zero.
    QByteArray label(262144, '\0');
    label.replace(131072, bytes.size(), bytes);
    const QVector<ZfsUberblock> ring = ZfsReadUberblockRing(label, size ? data[0] % 20 : 9);
    for (int i = 1; i < ring.size(); ++i)
        if (ring[i - 1].txg > ring[i].txg)
            __builtin_trap();
    return 0;
}
