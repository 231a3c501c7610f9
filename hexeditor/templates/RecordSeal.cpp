#include "RecordSeal.h"

#include "Storage.h"

#include "Kernel/KernelChecksums.h"

namespace HexEditor {
namespace Templates {

QByteArray readExactly(Storage* storage, quint64 offset, quint64 length)
{
    if (!storage || length == 0)
        return QByteArray();
    const quint64 size = storage->size();
    if (offset > size || size - offset < length || length > quint64(INT_MAX))
        return QByteArray();
    QByteArray bytes;
    bytes.reserve(int(length));
    while (quint64(bytes.size()) < length) {
        const quint64 piece = qMin<quint64>(length - quint64(bytes.size()), Storage::MaxTransfer);
        const QByteArray part = storage->read(DiskArea(offset + quint64(bytes.size()), piece), false);
        if (quint64(part.size()) != piece)
            return QByteArray();
        bytes += part;
    }
    return bytes;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

QVariantList changePair(quint64 offset, const QByteArray& bytes)
{
    return QVariantList{QVariant::fromValue<quint64>(offset), bytes};
}

quint32 crc32cOf(const QByteArray& bytes)
{
    return ~CalcCrc32c(~0u, bytes.constData(), size_t(bytes.size()));
}

} // namespace Templates
} // namespace HexEditor
