// GPT header and entries: decode, encode back, CRC.
#include "Structures/GptTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const GptHeader header = DecodeGptHeader(data, size);
    GptSignatureMatches(header);
    GptHeaderCrc(header, header.headerSize, 512);
    if (EncodeGptHeader(header) != QByteArray(reinterpret_cast<const char*>(data), int(qMin(size, kGptHeaderBytes))) &&
        size >= kGptHeaderBytes)
        __builtin_trap();   // a header must encode back to its own bytes
    for (size_t at = kGptHeaderBytes; at < size; at += kGptEntryBytes) {
        const GptEntry entry = DecodeGptEntry(data + at, size - at);
        char back[kGptEntryBytes];
        EncodeGptEntry(entry, back, sizeof(back));
    }
    return 0;
}
