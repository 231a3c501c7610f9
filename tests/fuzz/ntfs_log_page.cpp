// The structures of the NTFS log and change journal: a restart page, a record
// page, a logged FILE image and change-journal records walked as the journal
// pass walks them.
#include "Structures/NtfsLogFile.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray copy;
    qint64 lsn = 0;
    NTFS_CheckRestartPage(data, size, 0, &copy, &lsn);
    QByteArray page(reinterpret_cast<const char*>(data), int(size));
    NtfsLogPage header;
    if (size >= 512 && size % 512 == 0)
        NTFS_FixLogPage(page.data(), size, &header);
    quint16 flags = 0;
    NTFS_CheckLoggedRecord(data, size, &flags);
    for (size_t at = 0; at + 8 <= size;) {
        NtfsUsnRecord record;
        if (NTFS_ReadUsnRecord(data, size, at, &record) && NTFS_IsSoundUsnRecord(record, size - at, qint64(at))) {
            at += record.length;
            continue;
        }
        at += 8;
    }
    return 0;
}
