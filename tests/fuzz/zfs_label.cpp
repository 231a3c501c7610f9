// The same bytes as a bare packed list (past a 12-byte stream header and list
// head) and, when they start like a stream header, inside a whole label.
#include "Structures/ZfsLabel.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QByteArray rest = bytes.mid(12);
    NvList bare;
    NvList::DecodeXdr(&rest, QStringLiteral("p->"), &bare);
    if (rest.size() > qMax(bytes.size() - 12, 0))
        __builtin_trap();
    if (size == 0 || data[0] != 1)
        return 0;
    // The label around the list is written here, so that the fuzzer need not
    // find the magic numbers.
    QByteArray label(kZfsLabelListBytes, '\0');
    const quint64 magic = kZfsTrailerMagic;
    for (int i = 0; i < 8; ++i) {
        label[kZfsLabelBlankBytes + i] = char(magic >> (8 * i));
        label[131032 + i] = char(magic >> (8 * i));
    }
    label.replace(16384, qMin(bytes.size(), 131032 - 16384), bytes.left(131032 - 16384));
    NvList list;
    if (ZfsParseLabel(label, &list)) {
        if (list.names.size() != list.values.size())
            __builtin_trap();
        ZfsLabelIdentifiesMember(list);
    }
    return 0;
}
