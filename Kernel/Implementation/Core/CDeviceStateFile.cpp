/*
 * Saves the state of a device's volumes to a file and loads it back into them. Behind the header
 * the stream holds four texts, one record per volume that starts with its first sector, optional
 * client data and an end tag. Save and WriteContent produce that order, and Load and ReadContent
 * depend on it. The volumes write and read their own records, whose length is stored nowhere, so
 * loading cannot step over a record it has no volume for.
 */
#include "CDeviceStateFile.h"

#include "CBlockStream.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"
#include "Structures/ByteReader.h"
#include "cRoot.h"


#include <cstring>
#include <memory>

namespace {

// A tag stands where the first sector of another volume record would, so ReadContent compares four
// bytes before it takes them as part of a number.
const char kClientTag[4] = {'C', 'L', 'N', 'T'};
const char kEndTag[4] = {'C', 'M', 'P', 'T'};
const quint32 kChunk = 1048576;
// No zlib stream inflates by more than this factor (deflate's limit is about
// 1032:1), so a length beyond it cannot be backed by the file.
const quint64 kMaxInflation = 1032;

// Exactly length bytes of the text in the kernel's fixed 8-bit code page: cut
// to length, or padded with zeros when the conversion is shorter.
QByteArray TextField(const QString& text, quint32 length)
{
    QByteArray bytes = Platform::EncodeLocal8Bit(text);
    bytes.truncate(int(length));
    bytes.append(QByteArray(int(length) - bytes.size(), '\0'));
    return bytes;
}

// Gives 1 when the file has no error of its own, so that a failure is never reported with the code
// 0.
int ErrorOf(CPlatformFile* file)
{
    const int error = file->GetLastError();
    return error ? error : 1;
}

bool WriteU32(CBlockStream* stream, quint32 value)
{
    uchar bytes[4];
    ByteWriter(bytes, sizeof(bytes)).PutLE32(0, value);
    return stream->Write(4, bytes);
}

bool WriteU64(CBlockStream* stream, quint64 value)
{
    uchar bytes[8];
    ByteWriter(bytes, sizeof(bytes)).PutLE64(0, value);
    return stream->Write(8, bytes);
}

// Reads length bytes into out, growing it only as the data really arrives.
bool ReadChunked(CBlockStream* stream, quint32 length, QByteArray* out)
{
    out->clear();
    while (length > 0) {
        const quint32 part = qMin(length, kChunk);
        const int old = out->size();
        out->resize(old + int(part));
        // On failure out keeps its grown size with the last part not filled, so the caller has to
        // clear it.
        if (!stream->Read(part, out->data() + old))
            return false;
        length -= part;
    }
    return true;
}

// The stream cannot seek inside its blocks, so skipping means reading into a scratch buffer and
// dropping the result.
bool SkipBytes(CBlockStream* stream, quint64 length)
{
    std::unique_ptr<char[]> scratch(new char[64 * 1024]);
    while (length > 0) {
        const quint32 part = quint32(qMin<quint64>(length, 64 * 1024));
        if (!stream->Read(part, scratch.get()))
            return false;
        length -= part;
    }
    return true;
}

}

bool CDeviceStateFile::Save(const QString& path, bool overwrite, const QString& comment,
                            IStateFileVolume* onlyVolume, const QByteArray& clientData, int* error)
{
    int ignored;
    if (!error)
        error = &ignored;
    *error = 0;
    // The one failure that leaves the error at 0, by which a caller can tell an existing file from
    // a real error.
    if (!overwrite && m_device->FileExists(path))
        return false;

    DeviceStateHeader header;
    header.commentLength = quint32(comment.length());
    header.modelLength = quint32(m_device->GetModelText().length());
    header.firmwareLength = quint32(m_device->GetFirmwareText().length());
    header.serialLength = quint32(m_device->GetSerialText().length());
    // The sum is taken in 64 bits and checked before it goes into the 32-bit header field, where
    // it would wrap.
    const quint64 total = header.ExpectedTotalSize();
    if (total > 0xFFFFFFFFu) {
        *error = ErrorInvalidFunction;
        return false;
    }
    header.totalSize = quint32(total);
    header.kernelVersion = TextField(GetKernelVersion(), 8);
    header.sectorSize = m_device->GetSectorSize();
    header.totalSectors = m_device->GetTotalSectors();
    // All ones means that the file is not limited to one volume.
    header.savedVolume = onlyVolume ? onlyVolume->GetFirstSector() : ~quint64(0);
    const QByteArray headerBytes = header.Encode();

    std::unique_ptr<CPlatformFile> file(m_device->NewFile(path));
    if (!file) {
        *error = ErrorInvalidFunction;
        return false;
    }
    // Only borrows the file. Being declared after it, the stream is also destroyed before it.
    CBlockStream stream(file.get());
    if (!stream.Create(quint32(headerBytes.size()), headerBytes.constData())) {
        *error = ErrorOf(file.get());
        return false;
    }
    // The last block goes out before closing, so that a failure can still
    // remove the file.
    if (!WriteContent(&stream, comment, onlyVolume, clientData) || !stream.FlushBlock()) {
        *error = ErrorOf(file.get());
        // The error is fetched before this call, since closing and removing the file may change
        // it.
        stream.Close(true);
        return false;
    }
    if (!stream.Close(false)) {
        *error = ErrorOf(file.get());
        return false;
    }
    return true;
}

bool CDeviceStateFile::WriteContent(CBlockStream* stream, const QString& comment, IStateFileVolume* onlyVolume,
                                    const QByteArray& clientData)
{
    const QString texts[] = {comment, m_device->GetModelText(), m_device->GetFirmwareText(),
                             m_device->GetSerialText()};
    for (const QString& text : texts) {
        // The header gives the text lengths in characters. Cutting or padding each text to that
        // many bytes makes the stream agree with it, even where the conversion yields more or
        // fewer bytes.
        const QByteArray field = TextField(text, quint32(text.length()));
        if (!stream->Write(quint32(field.size()), field.constData()))
            return false;
    }

    for (int i = 0; i < m_device->GetVolumeCount(); ++i) {
        IStateFileVolume* volume = m_device->GetVolume(i);
        if (!volume || (onlyVolume && volume != onlyVolume))
            continue;
        const int kind = volume->GetFileSystemType();
        const quint64 firstSector = volume->GetFirstSector();
        // Leaves out volumes whose file system type is outside the range from FsFat to FsApfs, and
        // those without a first sector, as a record could not be matched to them on loading.
        if (kind < FsFat || kind > FsApfs || firstSector == ~quint64(0))
            continue;
        if (!WriteU64(stream, firstSector) || !volume->SaveToStream(stream))
            return false;
    }

    // Empty client data writes no tag at all, and loading such a file leaves the caller's array as
    // it was.
    if (!clientData.isEmpty()) {
        if (!stream->Write(4, kClientTag) || !WriteU32(stream, quint32(clientData.size())) ||
            !stream->Write(quint32(clientData.size()), clientData.constData()))
            return false;
    }
    return stream->Write(4, kEndTag);
}

bool CDeviceStateFile::Load(const QString& path, IStateFileVolume* onlyVolume, QByteArray* clientData, int* error)
{
    int ignored;
    if (!error)
        error = &ignored;
    *error = 0;
    std::unique_ptr<CPlatformFile> file(m_device->NewFile(path));
    if (!file) {
        *error = ErrorInvalidFunction;
        return false;
    }
    CBlockStream stream(file.get());
    char headerBytes[DeviceStateHeader::kSize];
    if (!stream.Open(DeviceStateHeader::kSize, headerBytes)) {
        *error = ErrorOf(file.get());
        return false;
    }

    // Set by ReadContent where a length in the file is impossible. When it stays 0, the file's own
    // error is reported, or 1 if there is none, as with a device of another size.
    int reason = 0;
    bool ok = false;
    DeviceStateHeader header;
    quint64 fileSize = 0;
    if (header.Decode(headerBytes, sizeof(headerBytes)) && file->GetSize(&fileSize)) {
        // Lengths read from the file are held against what the file can carry
        // before anything is read or kept for them.
        const bool raw = header.headerSize != quint32(DeviceStateHeader::kSize);
        // Held at 0 when the file is no longer than its header, as the unsigned difference would
        // wrap to a huge limit.
        const quint64 afterHeader = fileSize > header.headerSize ? fileSize - header.headerSize : 0;
        // Raw content cannot exceed what is in the file, while compressed content may inflate:
        // 1000 bytes behind the header allow up to 1032000 stream bytes.
        const quint64 maxStreamBytes = raw ? afterHeader : afterHeader * kMaxInflation;
        ok = ReadContent(&stream, header, maxStreamBytes, onlyVolume, clientData, &reason);
    }
    if (!ok) {
        *error = reason ? reason : ErrorOf(file.get());
        stream.Close(false);
        return false;
    }
    if (!stream.Close(false)) {
        *error = ErrorOf(file.get());
        return false;
    }
    return true;
}

// Volumes are loaded as their records come, so when a later record fails, the earlier volumes have
// already been through LoadFromStream.
bool CDeviceStateFile::ReadContent(CBlockStream* stream, const DeviceStateHeader& header, quint64 maxStreamBytes,
                                   IStateFileVolume* onlyVolume, QByteArray* clientData, int* reason)
{
    const quint32 headerSize = header.headerSize;
    if (headerSize != 90 && headerSize != 92 && headerSize != quint32(DeviceStateHeader::kSize))
        return false;
    if (header.ExpectedTotalSize() != header.totalSize || header.HasScanFields())
        return false;
    // Records are matched by sector number, which means something only on a device with the same
    // sector size and count.
    if (header.sectorSize != m_device->GetSectorSize() || header.totalSectors != m_device->GetTotalSectors())
        return false;
    // Open has read kSize bytes whatever the layout. For the other two header sizes this sets the
    // position to the real end of the header and turns block decoding off.
    if (headerSize != quint32(DeviceStateHeader::kSize) && !stream->SeekRaw(headerSize))
        return false;

    const quint64 textBytes = header.totalSize - headerSize;
    if (textBytes > maxStreamBytes) {
        *reason = ErrorCrc;
        return false;
    }
    // The texts are not used on loading, but they have to be read past to reach the first record.
    if (!SkipBytes(stream, textBytes))
        return false;

    for (;;) {
        char tag[8];
        if (!stream->Read(4, tag))
            return false;
        if (std::memcmp(tag, kEndTag, 4) == 0)
            return true;

        if (std::memcmp(tag, kClientTag, 4) == 0) {
            QByteArray local;
            // Client data the caller did not ask for is still read, because the end tag behind it
            // has to be checked.
            QByteArray* target = clientData ? clientData : &local;
            uchar lengthBytes[4];
            if (!stream->Read(4, lengthBytes)) {
                target->clear();
                return false;
            }
            const quint32 length = ByteReader(lengthBytes, sizeof(lengthBytes)).LE32(0);
            if (length > maxStreamBytes) {
                target->clear();
                *reason = ErrorCrc;
                return false;
            }
            if (!ReadChunked(stream, length, target)) {
                target->clear();
                return false;
            }
            // Client data is the last part before the end tag, so no volume record is looked for
            // after it.
            return stream->Read(4, tag) && std::memcmp(tag, kEndTag, 4) == 0;
        }

        if (!stream->Read(4, tag + 4))
            return false;
        // The four bytes read as a possible tag are the low half of the number. First sector 2048
        // is stored as 00 08 and six zero bytes, of which the first four match neither tag.
        const quint64 firstSector = ByteReader(tag, sizeof(tag)).LE64(0);
        IStateFileVolume* volume = nullptr;
        // With onlyVolume set, a record of another volume finds no match and ends the load with
        // false. Otherwise the first volume of the device with that first sector takes the record.
        if (onlyVolume) {
            if (onlyVolume->GetFirstSector() == firstSector)
                volume = onlyVolume;
        } else {
            for (int i = 0; i < m_device->GetVolumeCount() && !volume; ++i) {
                IStateFileVolume* candidate = m_device->GetVolume(i);
                if (candidate && candidate->GetFirstSector() == firstSector)
                    volume = candidate;
            }
        }
        if (!volume || !volume->LoadFromStream(stream, int(headerSize)))
            return false;
    }
}
