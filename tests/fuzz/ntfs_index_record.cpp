// An index record and the entries of its node.
#include "Structures/NtfsIndexRecord.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The check gets a writable copy; the entries below are read from the untouched input.
    QByteArray record(reinterpret_cast<const char*>(data), int(size));
    NTFS_CheckIndexRecord(record.data(), size, 0);
    size_t offset = 0;
    NtfsIndexEntry entry;
    for (int guard = 0; guard < 256 && NTFS_ReadIndexEntry(data, size, offset, &entry); ++guard) {
        // A zero length would not move the offset, and the same entry would be read again.
        if (entry.length == 0)
            break;
        offset += entry.length;
    }
    return 0;
}
