// The metadata readers over one input: as a TIFF/EXIF block, an XML text,
// AMF0 values (named and not) and a PDF object with its entries. They live in
// the Structures room, so this target needs nothing above it.
#include "Structures/MetadataReaders.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    QStringList names;
    QVector<QVariant> values;
    AddExifProperties(data, unsigned(size), &names, &values);

    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    for (const char* tag : {"dc:title", "xmp:CreateDate", "pages", "a"})
        AddXmlElementProperty(text, QLatin1String(tag), QStringLiteral("P"), &names, &values);

    for (bool named : {false, true}) {
        unsigned position = 0;
        ParseAmfValues(size, data, &position, named, named ? ~0u : 2, &names, &values);
    }

    QStringList keys, texts;
    ReadPdfDictionary(reinterpret_cast<const char*>(data), unsigned(size), &keys, &texts);
    for (int i = 0; i < keys.size(); ++i)
        AddPdfInfoProperty(&names, keys[i], &values, texts[i]);
    AddPdfInfoProperty(&names, QStringLiteral("Title"), &values, text.left(64));
    return 0;
}
