// exFAT boot sectors, entry sets (checksum, name hash, fields), a root check
// the scan's folder-cluster judgement and the label put into the records.
#include "Structures/ExfatBootSector.h"
#include "Structures/ExfatDirectory.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>

// The same bytes are read first as boot sectors and then as an array of directory records, with a
// trailing partial record left out. Every record position is tried as the start of a set, so sets
// may overlap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ExfatBootSector boot = EXFAT_DecodeBootSector(reinterpret_cast<const char*>(data), int(size));
    EXFAT_BootSectorFault(boot);
    if (size >= kExfatBootSectorSize * 2)
        EXFAT_BootFieldsMatch(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + 512);
    const QVector<quint16> upcase(128, 0x41);
    const unsigned records = unsigned(size / kExfatRecordSize);
    for (unsigned i = 0; i < records; ++i) {
        const uint8_t* record = data + size_t(i) * kExfatRecordSize;
        const unsigned count = unsigned(record[1]) + 1;
        // The mask ignores the type's top bit, which exFAT clears on deleted entries, so deleted
        // sets are decoded too. The bound on i + count matters because EXFAT_DecodeFileSet is
        // given no length.
        if ((record[0] & 0x7F) != ExfatTypeFile || count < 2 || i + count > records)
            continue;
        const ExfatFileSet set = EXFAT_DecodeFileSet(record);
        EXFAT_SetChecksum(record, int(count));
        // The name as the folder reader gathers it: cut to the set's records.
        const int length = qMin<int>(set.nameLength, int(count - 2) * kExfatNameUnitsPerRecord);
        QVector<ushort> name(length);
        for (int k = 0; k < length; ++k) {
            // Names start in the set's third record, 15 units each after two leading bytes: k = 17
            // gives record 3, byte 6.
            const uint8_t* unit = record + (2 + k / 15) * kExfatRecordSize + 2 + (k % 15) * 2;
            name[k] = ushort(unit[0] | unit[1] << 8);
        }
        EXFAT_NameHash(name.constData(), length, upcase.constData(), upcase.size());
        EXFAT_TimeStampToSeconds(set.modified);
    }
    QString label;
    EXFAT_CheckRootDirectory(data, records, &label);
    EXFAT_LooksLikeFolderCluster(data, records);
    for (const QString& name : {QStringLiteral("New label"), QString()}) {
        // A fresh copy for each name keeps the const input unwritten and lets the empty label
        // start from the original records.
        QByteArray copy(reinterpret_cast<const char*>(data), int(size));
        bool full = false;
        EXFAT_SetLabelRecord(reinterpret_cast<quint8*>(copy.data()), records, name, &full);
    }
    return 0;
}
