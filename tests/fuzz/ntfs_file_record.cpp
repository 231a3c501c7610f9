// An MFT record: fixups, attribute walk, file names, the found-record summary
// and the label put into it as into $Volume.
#include "Structures/NtfsAttribute.h"
#include "Structures/NtfsFileName.h"
#include "Structures/NtfsFileRecord.h"
#include "Structures/NtfsFoundRecord.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fixups are applied in place: work on a copy.
    QByteArray record(reinterpret_cast<const char*>(data), int(size));
    // The number is the letters FILE read as a little-endian value. The result is ignored, so the
    // calls below also run on records that fail this check.
    NTFS_VerifyRecordFixups(record.data(), size, 0x454C4946);
    size_t offset = NTFS_FindAttributeByType(record.constData(), size, 0x30, 0);
    // Offset 0 means that no attribute was found. Each search starts one byte past the last hit,
    // and the guard ends the walk after 64 rounds.
    for (int guard = 0; offset != 0 && guard < 64; ++guard) {
        NtfsAttributeHeader header;
        NTFS_ReadAttributeHeader(record.constData(), size, offset, &header);
        NTFS_IsSoundResident(record.constData(), size, offset);
        quint8 length = 0;
        NTFS_AttributeName(record.constData(), size, offset, &length);
        offset = NTFS_FindAttributeByType(record.constData(), size, 0x30, offset + 1);
    }
    NtfsFileName name;
    NTFS_ReadFileName(record.constData(), size, 5, &name);
    QVector<quint64> positions, lengths;
    NTFS_MapRecordBytes(record.constData(), size, &positions, &lengths);
    NtfsFoundRecord found;
    // Taken from the input again, because the fixups have already been applied to record.
    QByteArray copy(reinterpret_cast<const char*>(data), int(size));
    NTFS_ParseMftRecord(&found, copy.data(), size);
    NTFS_VolumeInformationFlags(record);
    for (const QString& label : {QString(), QStringLiteral("A label of some length")}) {
        // Each label edits its own copy, so the 22-character one does not start from what the null
        // one left.
        QByteArray edited = record;
        QString why;
        NTFS_SetVolumeName(&edited, label, &why);
    }
    return 0;
}
