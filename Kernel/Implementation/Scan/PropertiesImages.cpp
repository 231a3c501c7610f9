// Properties functions of the image rows.

#include "FileProperties.h"

#include <QtEndian>

#include <memory>

void Properties_JPG(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint8 head[4] = {};
    if (size < 4 || !ReadProperty(reader, 0, 4, head) || head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF)
        return;
    quint64 position = 2;
    // Each segment moves the walk on by at least 5 bytes, and the size bounds it.
    while (size >= position + 4) {
        quint8 marker[4] = {};
        if (!ReadProperty(reader, position, 4, marker))
            return;
        const quint16 length = qFromBigEndian<quint16>(marker + 2);
        if (marker[0] != 0xFF || marker[1] == 0xD9 || marker[1] == 0xDA || length < 3 || size < position + length + 2)
            return;
        const quint8 kind = marker[1];
        if ((kind >= 0xE1 && kind <= 0xEF) || kind == 0xFE) {
            // The payload with a zero byte after it, so texts end inside the buffer.
            const unsigned payload = length - 2u;
            std::unique_ptr<quint8[]> buffer(new quint8[payload + 1]());
            if (ReadProperty(reader, position + 4, payload, buffer.get())) {
                const char* text = reinterpret_cast<const char*>(buffer.get());
                if (kind == 0xFE) {
                    AddFileProperty(names, FileProperty::Comments, values, QString::fromLatin1(text));
                } else if (kind == 0xE1) {
                    if (length > 8 && memcmp(buffer.get(), "Exif\0", 5) == 0)
                        AddExifProperties(buffer.get() + 6, length - 8u, names, values);
                } else {
                    AddFileProperty(names, QStringLiteral("APP%1").arg(kind - 0xE0), values,
                                    QString::fromLatin1(text));
                }
            }
        }
        position += quint64(length) + 2;
    }
}
