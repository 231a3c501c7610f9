// The own image format's header, texts, layout, trailer and index record head.
#include "Structures/VarnuImage.h"

#include <cstddef>
#include <cstdint>

// Runs the decoders on raw input with results unused, so a crash is what fails. The layout and
// texts are tried once the header decodes, because they depend on it; the trailer, top table and
// record head get the whole input either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VarnuHeader header;
    if (DecodeVarnuHeader(data, size, &header)) {
        VarnuLayout layout;
        VarnuLayoutFor(header, size, &layout);
        const QByteArray rest(reinterpret_cast<const char*>(data) + Varnu::kHeaderSize,
                              int(size - size_t(Varnu::kHeaderSize)));
        QString texts[4];
        DecodeVarnuTexts(rest, header.textLengths, texts);
        VarnuHeaderChecksum(EncodeVarnuHeader(header), 1);
    }
    VarnuCheckWord check;
    DecodeVarnuTrailer(data, size, &check);
    const QByteArray all(reinterpret_cast<const char*>(data), int(size));
    DecodeVarnuTopTable(all, size);
    DecodeVarnuRecordHead(data, size);
    return 0;
}
