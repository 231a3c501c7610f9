// What an image file says about itself before it is opened as a device: the
// kernel's own compressed image (128-byte header and text block) or a VMware
// disk (sparse extent header with its descriptor, or a text descriptor).
#include "CRoot.h"

#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"
#include "Structures/VarnuImage.h"
#include "Structures/VmdkSparseHeader.h"

namespace {

// The four texts of a real header take a few hundred bytes; the size field
// comes from the file and must not drive a huge allocation.
constexpr quint64 kMaxOwnTextBytes = 1u << 20;
constexpr quint32 kTextScanBytes = 0xFE00;

struct OwnImageInfo {
    VarnuHeader header;
    QString texts[4]; // description, model, firmware, serial
};

bool ReadOwnImage(CPlatformFile& file, OwnImageInfo* info)
{
    char header[Varnu::kHeaderSize];
    if (!file.Read(0, Varnu::kHeaderSize, header) || !DecodeVarnuHeader(header, sizeof(header), &info->header) ||
        info->header.textBytes > kMaxOwnTextBytes)
        return false;
    QByteArray block(int(info->header.textBytes), '\0');
    if (!file.Read(Varnu::kHeaderSize, info->header.textBytes, block.data()))
        return false;
    DecodeVarnuTexts(block, info->header.textLengths, info->texts);
    return true;
}

// The descriptor text a VMware sparse extent header leads to; empty when the
// file has no such header or the header names no usable descriptor. The header
// is judged as the image handle judges it, so what shows as a VMware image opens.
QByteArray SparseDescriptor(CPlatformFile& file)
{
    char bytes[Vmdk::kHeaderSize];
    VmdkSparseHeader h;
    if (!file.Read(0, sizeof(bytes), bytes) ||
        DecodeVmdkSparseHeader(bytes, sizeof(bytes), &h) != VmdkHeaderProblem::None)
        return QByteArray();

    if (h.descriptorSector != 0 && h.descriptorSectors != 0) {
        if (h.descriptorSector > (~quint64(0) >> 9))
            return QByteArray();
        // The handle reads no more of a descriptor than this either.
        const quint64 bytes = qMin(h.descriptorSectors, Vmdk::kMaxDescriptorBytes / 512) * 512;
        QByteArray text(int(bytes), '\0');
        if (!file.Read(h.descriptorSector * 512, quint32(text.size()), text.data()))
            return QByteArray();
        return text;
    }
    if (h.descriptorSector == 0 && h.descriptorSectors == 0)
        return QByteArray("version=1\nddb.geometry.sectors = \"63\"\nddb.geometry.heads = \"255\"\nRW ") +
               QByteArray::number(h.capacity) + " + +";
    return QByteArray();
}

QByteArray FileStart(CPlatformFile& file)
{
    quint64 size = 0;
    if (!file.GetSize(&size))
        return QByteArray();
    QByteArray text(int(qMin<quint64>(size, kTextScanBytes)), '\0');
    if (text.isEmpty() || !file.Read(0, quint32(text.size()), text.data()))
        return QByteArray();
    return text;
}

struct DescriptorInfo {
    quint64 sectorCount = 0;
    quint32 sectorsPerTrack = 0;
    quint32 heads = 0;
};

// A quoted number of a geometry line ("ddb.geometry.heads=\"255\"" without blanks).
bool QuotedNumber(const QString& compact, const QString& prefix, quint32 low, quint32 high, quint32* out)
{
    if (!compact.startsWith(prefix) || !compact.endsWith(QLatin1Char('"')) || compact.size() <= prefix.size())
        return false;
    bool ok = false;
    const qulonglong value = compact.mid(prefix.size(), compact.size() - prefix.size() - 1).toULongLong(&ok);
    if (!ok || value < low || value > high)
        return false;
    *out = quint32(value);
    return true;
}

// Reads the descriptor lines; true when the version, both geometry lines and
// at least one extent were seen.
bool ParseDescriptor(const QString& source, DescriptorInfo* info)
{
    QString text = source;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    bool version = false, sectors = false, heads = false, extent = false;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString compact = line.toLower();
        compact.remove(QLatin1Char(' '));
        compact.remove(QLatin1Char('\t'));
        if (compact == QLatin1String("version=1")) {
            version = true;
        } else if (compact.startsWith(QLatin1String("ddb.geometry.sectors=\""))) {
            sectors |= QuotedNumber(compact, QStringLiteral("ddb.geometry.sectors=\""), 1, 1023,
                                    &info->sectorsPerTrack);
        } else if (compact.startsWith(QLatin1String("ddb.geometry.heads=\""))) {
            heads |= QuotedNumber(compact, QStringLiteral("ddb.geometry.heads=\""), 1, 255, &info->heads);
        } else {
            QString upper = line.toUpper();
            upper.replace(QLatin1Char('\t'), QLatin1Char(' '));
            const QStringList parts = upper.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (parts.size() < 4)
                continue;
            if (parts[0] != QLatin1String("RW") && parts[0] != QLatin1String("RDONLY") &&
                parts[0] != QLatin1String("NOACCESS"))
                continue;
            bool ok = false;
            const qulonglong count = parts[1].toULongLong(&ok);
            if (!ok)
                continue;
            info->sectorCount += count;
            extent = true;
        }
    }
    return version && sectors && heads && extent;
}

template <typename T>
void Put(T* out, const T& value)
{
    if (out)
        *out = value;
}

} // namespace

bool CRoot::GetImageFileInfo(const QString& path, int* kind, quint64* firstSector, quint64* sectorCount,
                             QString* description, int* sectorSize, int* mediaKind, quint32* sectorsPerTrack,
                             quint32* heads, QString* identity, QString* writerVersion, QDateTime* created,
                             int* blockSectors, int* error)
{
    int localError = 0;
    if (!error)
        error = &localError;
    Put(firstSector, quint64(0));
    Put(sectorCount, quint64(0));
    Put(description, QString());
    Put(sectorSize, 512);
    Put(mediaKind, int(DeviceKindFixed));
    Put(sectorsPerTrack, quint32(0));
    Put(heads, quint32(0));
    Put(identity, QString());
    Put(writerVersion, QString());
    Put(created, QDateTime());
    Put(blockSectors, 0);
    *error = 0;

    CPlatformFile file(this, path, PlatformFileFile);
    // Inspection never writes.
    file.SetWritable(false);
    if (!file.Open(true)) {
        *error = file.GetLastError();
        return false;
    }

    OwnImageInfo own;
    if (ReadOwnImage(file, &own)) {
        file.Close(false);
        Put(kind, int(StorageKindOwnImage));
        const VarnuHeader& h = own.header;
        Put(firstSector, h.firstSector);
        Put(sectorCount, h.sectorCount);
        Put(description, own.texts[0]);
        Put(sectorSize, 1 << h.sectorShift);
        Put(mediaKind, Varnu::MediaCodeFromText(h.mediaCode.constData()));
        Put(sectorsPerTrack, h.sectorsPerTrack);
        Put(heads, h.tracksPerCylinder);
        Put(identity, own.texts[1] + QLatin1Char('\t') + own.texts[2] + QLatin1Char('\t') + own.texts[3]);
        Put(writerVersion, QString::fromLatin1(h.writerVersion));
        Put(created, QDateTime::fromSecsSinceEpoch(h.creationTime, Qt::UTC));
        Put(blockSectors, int(h.sectorsPerBlock));
        return true;
    }

    QByteArray text = SparseDescriptor(file);
    if (text.isEmpty())
        text = FileStart(file);
    DescriptorInfo vmware;
    if (ParseDescriptor(Platform::DecodeLocal8Bit(text), &vmware)) {
        file.Close(false);
        Put(kind, int(StorageKindVMware));
        Put(sectorCount, vmware.sectorCount);
        Put(sectorsPerTrack, vmware.sectorsPerTrack);
        Put(heads, vmware.heads);
        return true;
    }

    *error = file.GetLastError() ? file.GetLastError() : 1;
    file.Close(false);
    return false;
}
