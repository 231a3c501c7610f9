// What an image file says about itself before it is opened as a device: the
// kernel's own compressed image (128-byte header and text block), a VMware
// disk (sparse extent header with its descriptor, or a text descriptor) or a
// Virtual PC disk (its footer), or a plain copy of an optical disc (an ISO
// 9660 or UDF volume descriptor at 2048-byte sector 16).
#include "CRoot.h"

#include "Platform/CPlatformFile.h"
#include "Structures/ByteReader.h"
#include "Structures/IsoStructures.h"
#include "Structures/VarnuImage.h"
#include "Structures/VhdFooter.h"
#include "Structures/VmdkDescriptor.h"
#include "Structures/VmdkSparseHeader.h"

namespace {

// The four texts of a real header take a few hundred bytes; the size field
// comes from the file and must not drive a huge allocation.
constexpr quint64 kMaxOwnTextBytes = 1u << 20;

struct OwnImageInfo {
    VarnuHeader header;
    QString texts[4]; // description, model, firmware, serial
};

// A plain image of a disc's data track; the file's size in *size.
bool ReadOpticalCopy(CPlatformFile& file, quint64* size)
{
    const quint64 at = quint64(Iso_FirstDescriptorSector) * Iso_SectorSize;
    if (!file.GetSize(size) || *size < at + Iso_SectorSize)
        return false;
    QByteArray sector(int(Iso_SectorSize), '\0');
    return file.Read(at, Iso_SectorSize, sector.data()) && Iso_IsOpticalVolumeDescriptor(ByteReader(sector));
}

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

struct VmwareInfo {
    quint64 sectorCount = 0;
    quint32 sectorsPerTrack = 0;
    quint32 heads = 0;
};

// A descriptor names a VMware image when it gives the version, both geometry
// lines and extents the handle's decoder reads.
bool FromDescriptor(const QByteArray& text, VmwareInfo* info)
{
    VmdkDescriptor d;
    if (!DecodeVmdkDescriptor(text.constData(), size_t(text.size()), &d) || !d.version1 || !d.sectorsPerTrack ||
        !d.heads)
        return false;
    quint64 total = 0;
    for (const VmdkDescriptorExtent& extent : d.extents) {
        if (extent.sectors > ~quint64(0) - total)
            return false;
        total += extent.sectors;
    }
    *info = {total, d.sectorsPerTrack, d.heads};
    return true;
}

QByteArray FileStart(CPlatformFile& file)
{
    quint64 size = 0;
    if (!file.GetSize(&size))
        return QByteArray();
    // As much of a text descriptor as the handle reads.
    QByteArray text(int(qMin<quint64>(size, Vmdk::kMaxDescriptorBytes)), '\0');
    if (text.isEmpty() || !file.Read(0, quint32(text.size()), text.data()))
        return QByteArray();
    return text;
}

// A sparse extent header is read by the handle's own rule; other files may be
// a text descriptor.
bool ReadVmware(CPlatformFile& file, VmwareInfo* info)
{
    char bytes[Vmdk::kHeaderSize];
    VmdkSparseHeader h;
    const VmdkHeaderProblem problem = file.Read(0, sizeof(bytes), bytes)
                                          ? DecodeVmdkSparseHeader(bytes, sizeof(bytes), &h)
                                          : VmdkHeaderProblem::NotSparse;
    if (problem == VmdkHeaderProblem::NotSparse)
        return FromDescriptor(FileStart(file), info);
    // Extents the handle refuses by kind (compressed, unclean, other versions)
    // still show as VMware images, so that opening one says why it cannot be.
    if (problem == VmdkHeaderProblem::Invalid)
        return false;
    if (h.descriptorSector == 0 && h.descriptorSectors == 0) {
        *info = {h.capacity, 63, 255};
        return true;
    }
    if (h.descriptorSector == 0 || h.descriptorSectors == 0 || h.descriptorSector > (~quint64(0) >> 9))
        return false;
    // The handle reads no more of a descriptor than this either.
    const quint64 bytesToRead = qMin(h.descriptorSectors, Vmdk::kMaxDescriptorBytes / 512) * 512;
    QByteArray text(int(bytesToRead), '\0');
    return file.Read(h.descriptorSector * 512, quint32(text.size()), text.data()) && FromDescriptor(text, info);
}

struct VhdInfo {
    quint64 sectorCount = 0;
    quint32 sectorsPerTrack = 0;
    quint32 heads = 0;
};

// The footer ends the file; a dynamic disk also copies it at the start, which
// is all the first piece of a split image holds. Types the handle refuses
// (differencing) are no image here either.
bool ReadVhd(CPlatformFile& file, VhdInfo* info)
{
    quint64 size = 0;
    if (!file.GetSize(&size) || size < quint64(Vhd::kFooterSize) * 2)
        return false;
    char bytes[Vhd::kFooterSize];
    VhdFooter footer;
    const auto usable = [&](bool atStart) {
        return DecodeVhdFooter(bytes, sizeof(bytes), &footer) && footer.currentSize >= 512 &&
               (footer.diskType == Vhd::kDiskDynamic || (!atStart && footer.diskType == Vhd::kDiskFixed));
    };
    if (!(file.Read(size - Vhd::kFooterSize, Vhd::kFooterSize, bytes) && usable(false)) &&
        !(file.Read(0, Vhd::kFooterSize, bytes) && usable(true)))
        return false;
    *info = {footer.currentSize >> 9, footer.sectorsPerTrack, footer.heads};
    return true;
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

    VmwareInfo vmware;
    if (ReadVmware(file, &vmware)) {
        file.Close(false);
        Put(kind, int(StorageKindVMware));
        Put(sectorCount, vmware.sectorCount);
        Put(sectorsPerTrack, vmware.sectorsPerTrack);
        Put(heads, vmware.heads);
        return true;
    }

    VhdInfo vhd;
    if (ReadVhd(file, &vhd)) {
        file.Close(false);
        Put(kind, int(StorageKindVirtualPC));
        Put(sectorCount, vhd.sectorCount);
        Put(sectorsPerTrack, vhd.sectorsPerTrack);
        Put(heads, vhd.heads);
        return true;
    }

    quint64 size = 0;
    if (ReadOpticalCopy(file, &size)) {
        file.Close(false);
        Put(kind, int(StorageKindRawImage));
        Put(sectorCount, size / Iso_SectorSize);
        Put(sectorSize, int(Iso_SectorSize));
        Put(mediaKind, int(DeviceKindOptical));
        return true;
    }

    *error = file.GetLastError() ? file.GetLastError() : 1;
    file.Close(false);
    return false;
}
