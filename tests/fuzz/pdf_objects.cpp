// PDF files through the document information reader (cross-reference tables
// and streams, object streams, revisions back through Prev), and the object
// syntax over the input itself: every object in turn from the start, each
// stream's data through its dictionary's filters, each string's text.
#include "DetectorFuzzing.h"

#include "Scan/FileProperties.h"
#include "Structures/PdfObjects.h"

#include <cstddef>
#include <cstdint>

namespace {

void TextsOf(const PdfObject& object)
{
    if (object.kind == PdfObject::String)
        PdfText(object.bytes);
    for (const PdfObject& item : object.items)
        TextsOf(item);
    for (const auto& entry : object.entries)
        TextsOf(entry.second);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    DetectorFuzzing::Memory reader(data, size);
    QStringList names;
    QVector<QVariant> values;
    Properties_PDF(size, &reader, &names, &values);
    if (names.size() != values.size())
        __builtin_trap();

    const char* bytes = reinterpret_cast<const char*>(data);
    const int length = int(size);
    PdfParser parser(bytes, length);
    while (parser.SkipBlanks()) {
        const int before = parser.Position();
        quint32 number = 0, generation = 0;
        int stream = -1;
        PdfObject object;
        if (parser.ReadIndirectObject(&number, &generation, &object, &stream)) {
            TextsOf(object);
            if (stream > length)
                __builtin_trap();   // a stream's data never begins past the bytes
            if (stream >= 0) {
                QByteArray decoded;
                PdfDecodeStream(object, QByteArray(bytes + stream, length - stream), &decoded, 1 << 22);
            }
        } else {
            parser.SetPosition(before);
            if (parser.ReadObject(&object))
                TextsOf(object);
        }
        const int after = parser.Position();
        if (after < before || after > length)
            __builtin_trap();   // the parser stays inside its bytes
        // Past what was read, or one byte on where nothing was.
        parser.SetPosition(after > before ? after : before + 1);
    }
    return 0;
}
