// The scan-state file of a device scanner: the device state file's "FwSI"
// header with the scanner's fields filled in, then, through the block stream,
// its texts, ranges and chosen types, and tagged sections of what it found.

#include "CScanner.h"

#include "CDevice.h"
#include "CTemplateFolder.h"
#include "Core/CBlockStream.h"
#include "Scan/FileTypes.h"
#include "Core/cKernelRoot.h"
#include "KernelEnums.h"
#include "KernelErrors.h"
#include "Platform/CPlatformFile.h"
#include "Platform/PlatformServices.h"
#include "Structures/ByteReader.h"
#include "Structures/DeviceStateHeader.h"
#include "cRoot.h"

#include <memory>

namespace {

// The recovery program's kernel adds the skip switch after the 93 bytes.
const int kRecoveryHeaderSize = DeviceStateHeader::kSize + 1;

// Section bits of the selected families, in the header's order.
const struct {
    int kind;
    quint32 bit;
} kFamilyBits[] = {{FsFat, 0x1},    {FsFat32, 0x2},  {FsExFat, 0x4},  {FsNtfs, 0x8},    {FsHfsPlus, 0x10},
                   {FsExt2, 0x20},  {FsExt3, 0x40},  {FsExt4, 0x80},  {FsUfs, 0x100},   {FsReFS, 0x200},
                   {FsZfs, 0x400},  {FsBtrfs, 0x800}, {FsXfs, 0x1000}, {FsJfs, 0x2000}, {FsApfs, 0x4000}};

// Exactly length bytes of the text's 8-bit form: cut, or padded with zeros.
QByteArray TextField(const QString& text, quint32 length)
{
    QByteArray bytes = Platform::EncodeLocal8Bit(text);
    bytes.truncate(int(length));
    bytes.append(QByteArray(int(length) - bytes.size(), '\0'));
    return bytes;
}

quint32 Seconds(const QDateTime& time) { return time.isValid() ? quint32(time.toSecsSinceEpoch()) : 0; }

class Writer {
public:
    explicit Writer(CBlockStream* stream) : m_stream(stream) {}
    bool Bytes(const QByteArray& bytes) { return bytes.isEmpty() || m_stream->Write(quint32(bytes.size()), bytes.constData()); }
    bool Tag(const char* tag) { return m_stream->Write(4, tag); }
    bool U32(quint32 value)
    {
        uchar bytes[4];
        ByteWriter(bytes, sizeof(bytes)).PutLE32(0, value);
        return m_stream->Write(4, bytes);
    }
    bool U64(quint64 value)
    {
        uchar bytes[8];
        ByteWriter(bytes, sizeof(bytes)).PutLE64(0, value);
        return m_stream->Write(8, bytes);
    }

private:
    CBlockStream* m_stream;
};

} // namespace

bool CScanner::SaveState(const QString& path, bool overwrite, const QString& comment, const QByteArray& clientData,
                         int* error)
{
    int ignored;
    if (!error)
        error = &ignored;
    *error = 0;
    if (!m_device || !m_device->GetRoot() || ScanThread() || (m_startedAt.isValid() && !m_finishedAt.isValid()))
        return false;
    // The families' own sections have no writer yet: such a file could not
    // be read back whole.
    for (const CScanDetector* detector : m_detectors)
        if (detector) {
            *error = ErrorInvalidFunction;
            return false;
        }
    cKernelRoot* root = m_device->GetRoot();
    if (!overwrite && root->FileExists(path))
        return false;

    const bool recovery = Catalogue().BuiltInTypes() == FileTypes::RecoveryBuiltInCount;
    const QString model = m_device->GetBiosName();
    const QString firmware = m_device->GetBiosVersion();
    const QString serial = m_device->GetSerialNumberFrom(0);
    DeviceStateHeader header;
    header.headerSize = quint32(recovery ? kRecoveryHeaderSize : DeviceStateHeader::kSize);
    header.commentLength = quint32(comment.length());
    header.kernelVersion = TextField(GetKernelVersion(), 8);
    header.modelLength = quint32(model.length());
    header.firmwareLength = quint32(firmware.length());
    header.serialLength = quint32(serial.length());
    header.sectorSize = m_device->GetSectorSize();
    header.totalSectors = m_device->GetTotalSectors();
    header.recordCountA = quint32(m_rangeStarts.size());
    for (const auto& family : kFamilyBits)
        if (IsSelected(family.kind))
            header.scanFlags |= family.bit;
    header.recordCountB = quint32(m_fileTypes.size());
    header.scanFlag61 = m_ignoreErrors ? 1 : 0;
    header.scanTime62 = Seconds(m_startedAt);
    header.scanTime66 = Seconds(m_finishedAt);
    header.scanValue70 = quint32(m_currentRange);
    header.savedVolume = m_positionInRange;
    header.scanValue82 = quint32(m_foundVolumes.size());
    header.scanValue86 = GetFoundFileCount();
    header.scanFlag90 = m_quickScan ? 1 : 0;
    header.scanFlag91 = m_skipFound ? 1 : 0;
    const quint64 total = header.ExpectedTotalSize();
    if (total > 0xFFFFFFFFu) {
        *error = ErrorInvalidFunction;
        return false;
    }
    header.totalSize = quint32(total);
    QByteArray headerBytes = header.Encode();
    if (recovery)
        headerBytes.append(char(m_skipProperties ? 1 : 0));

    std::unique_ptr<CPlatformFile> file(new CPlatformFile(root, path, PlatformFileFile));
    CBlockStream stream(file.get());
    const auto fileError = [&file] {
        const int last = file->GetLastError();
        return last ? last : 1;
    };
    if (!stream.Create(quint32(headerBytes.size()), headerBytes.constData())) {
        *error = fileError();
        return false;
    }

    Writer out(&stream);
    bool ok = out.Bytes(TextField(comment, header.commentLength)) && out.Bytes(TextField(model, header.modelLength)) &&
              out.Bytes(TextField(firmware, header.firmwareLength)) && out.Bytes(TextField(serial, header.serialLength));
    for (quint64 start : m_rangeStarts)
        ok = ok && out.U64(start);
    for (quint64 size : m_rangeSizes)
        ok = ok && out.U64(size);
    for (int type : m_fileTypes)
        ok = ok && out.U32(quint32(type));
    if (ok && IsSelected(FsZfs))
        ok = out.Tag("ZFSX");
    if (ok && !m_templates.isEmpty()) {
        const QByteArray text = TextField(m_templates, quint32(m_templates.length()));
        ok = out.Tag("UDTF") && out.U32(quint32(m_templates.length())) && out.Bytes(text);
    }
    if (ok && m_scannerVolume) {
        ok = out.Tag("FILE");
        const FileTypes& catalogue = Catalogue();
        for (int index = 0; ok && index < m_typeFolders.size(); ++index) {
            const CTemplateFolder* folder = m_typeFolders[index];
            for (int i = 0; ok && i < folder->GetRecordCount(); ++i) {
                CTemplateFolder::FoundRecord found;
                if (!folder->GetFoundRecord(i, &found)) {
                    ok = false;
                    break;
                }
                const quint64 pieces = quint64(found.runs.size() / 2);
                quint32 code = catalogue.GetTypeCode(unsigned(index)) & 0x3FFFFFFFu;
                if (pieces > 0)
                    code |= 1u << 30;
                if (!found.name.isEmpty())
                    code |= 1u << 31;
                ok = out.U32(code) && out.U64(found.firstSector) && out.U64(found.size);
                if (ok && !found.name.isEmpty())
                    ok = out.U32(quint32(found.name.length())) &&
                         out.Bytes(TextField(found.name, quint32(found.name.length())));
                if (ok && pieces > 0) {
                    ok = out.U64(pieces);
                    for (quint64 value : found.runs)
                        ok = ok && out.U64(value);
                }
            }
        }
    }
    if (ok && !m_metadataHits.isEmpty()) {
        ok = out.Tag("MTDT") && out.U32(quint32(m_metadataHits.size()));
        for (const MetadataHit& hit : m_metadataHits)
            ok = ok && out.U64(hit.sector) && out.U32(quint32(hit.kind));
    }
    if (ok && !clientData.isEmpty())
        ok = out.Tag("CLNT") && out.U32(quint32(clientData.size())) && out.Bytes(clientData);
    ok = ok && out.Tag("CMPT") && stream.FlushBlock();
    if (!ok) {
        *error = fileError();
        stream.Close(true);
        return false;
    }
    if (!stream.Close(false)) {
        *error = fileError();
        return false;
    }
    return true;
}
