#include "ExfatDirectory.h"

#include "ByteReader.h"
#include "FatDirectory.h"

#include <cstring>

namespace {

// Unsigned throughout: a sum of 0xFFFF shifted in int would overflow on the add.
quint16 Rotate(quint16 sum, quint8 byte)
{
    return quint16((unsigned(sum & 1u) << 15) + (unsigned(sum) >> 1) + byte);
}

bool IsZero(const quint8* p, int length)
{
    for (int i = 0; i < length; ++i)
        if (p[i])
            return false;
    return true;
}

// A bitmap, up-case or stream record that claims data names a real cluster.
bool HasValidCluster(const ByteReader& r)
{
    return r.LE64(8) == 0 || r.LE32(20) >= 2;
}

} // namespace

quint16 EXFAT_SetChecksum(const quint8* set, int records)
{
    quint16 sum = 0;
    for (int i = 0; i < records * kExfatRecordSize; ++i) {
        if (i == 2 || i == 3)
            continue;
        quint8 byte = set[i];
        if (i % kExfatRecordSize == 0)
            byte |= ExfatTypeInUse;
        sum = Rotate(sum, byte);
    }
    return sum;
}

quint16 EXFAT_NameHash(const ushort* name, int length, const quint16* upcase, int upcaseCount)
{
    quint16 hash = 0;
    for (int i = 0; i < length; ++i) {
        const ushort unit = upcase && name[i] < upcaseCount ? upcase[name[i]] : name[i];
        hash = Rotate(hash, quint8(unit & 0xFF));
        hash = Rotate(hash, quint8(unit >> 8));
    }
    return hash;
}

ExfatFileSet EXFAT_DecodeFileSet(const quint8* set)
{
    const ByteReader file(set, kExfatRecordSize);
    const ByteReader stream(set + kExfatRecordSize, kExfatRecordSize);
    ExfatFileSet s;
    s.secondaryCount = file.U8(1);
    s.checksum = file.LE16(2);
    s.attributes = file.LE16(4);
    s.created = file.LE32(8);
    s.modified = file.LE32(12);
    s.accessed = file.LE32(16);
    s.streamFlags = stream.U8(1);
    s.nameLength = stream.U8(3);
    s.nameHash = stream.LE16(4);
    s.validDataLength = stream.LE64(8);
    s.firstCluster = stream.LE32(20);
    s.dataLength = stream.LE64(24);
    return s;
}

quint32 EXFAT_TimeStampToSeconds(quint32 stamp)
{
    return FAT_DosTimeToSeconds(quint16(stamp & 0xFFFF), quint16(stamp >> 16));
}

bool EXFAT_CheckRootDirectory(const quint8* records, unsigned count, QString* label)
{
    if (count == 0 || records[0] == 0)
        return false;
    bool bitmap = false, upcase = false, ended = false;
    for (unsigned i = 0; i < count; ++i) {
        const quint8* p = records + quint64(i) * kExfatRecordSize;
        const ByteReader r(p, kExfatRecordSize);
        const quint8 type = p[0];
        if (ended || type == 0) {
            if (!IsZero(p, kExfatRecordSize))
                return false;
            ended = true;
            continue;
        }
        if (type < 0x80)
            continue;
        switch (type) {
        case 0x81:
        case 0xC0:
            if (!HasValidCluster(r))
                return false;
            bitmap = bitmap || type == 0x81;
            break;
        case 0x82:
            if (r.LE64(24) < 1 || r.LE64(24) > kExfatMaxUpcaseBytes || !HasValidCluster(r))
                return false;
            upcase = true;
            break;
        case 0x83: {
            // mkfs leaves a label record of no characters on an unlabelled volume.
            const quint8 characters = p[1];
            if (characters > 11 || !IsZero(p + 24, 8))
                return false;
            if (label && label->isEmpty()) {
                QString text;
                for (int k = 0; k < 11 && r.LE16(2 + 2 * size_t(k)); ++k)
                    text.append(QChar(r.LE16(2 + 2 * size_t(k))));
                *label = text.trimmed();
            }
            break;
        }
        case 0x85:
            if (p[1] < kExfatMinSecondaries || p[1] > kExfatMaxSecondaries || (r.LE16(4) & ~kExfatValidAttributes))
                return false;
            break;
        case 0xA0:
        case 0xA1:
        case 0xA2:
            break;
        case 0xC1:
            if (r.LE16(2) == 0)
                return false;
            break;
        default:
            return false;
        }
    }
    return bitmap && upcase;
}

bool EXFAT_LooksLikeFolderCluster(const quint8* records, unsigned count)
{
    int remaining = 0;
    quint8 expected = 0;
    quint16 sum = 0;
    quint16 stored = 0;
    bool ended = false;
    unsigned files = 0;
    for (unsigned i = 0; i < count; ++i) {
        const quint8* record = records + size_t(i) * kExfatRecordSize;
        const quint8 type = record[0];
        if (type == 0) {
            if (remaining)
                return false;
            ended = true;
            continue;
        }
        if (ended)
            return false;
        switch (type) {
        case ExfatTypeFile:
            ++files;
            [[fallthrough]];
        case ExfatTypeStream:
        case ExfatTypeName:
            if (remaining)
                return false;
            break;
        case ExfatTypeFile | ExfatTypeInUse:
            if (remaining)
                return false;
            ++files;
            remaining = record[1];
            stored = ByteReader(record, kExfatRecordSize).LE16(2);
            expected = ExfatTypeStream | ExfatTypeInUse;
            sum = 0;
            for (int k = 0; k < kExfatRecordSize; ++k)
                if (k != 2 && k != 3)
                    sum = Rotate(sum, record[k]);
            if (remaining == 0)
                return false;
            break;
        case ExfatTypeStream | ExfatTypeInUse:
        case ExfatTypeName | ExfatTypeInUse:
            if (!remaining || type != expected)
                return false;
            for (int k = 0; k < kExfatRecordSize; ++k)
                sum = Rotate(sum, record[k]);
            expected = ExfatTypeName | ExfatTypeInUse;
            if (--remaining == 0 && sum != stored)
                return false;
            break;
        default:
            return false;
        }
    }
    return files > 0;
}

int EXFAT_SetLabelRecord(quint8* records, unsigned count, const QString& label, bool* full)
{
    if (full)
        *full = false;
    if (!records || label.size() > 11)
        return -1;
    int target = -1, free = -1;
    for (unsigned i = 0; i < count && target < 0; ++i) {
        const quint8 type = records[quint64(i) * kExfatRecordSize];
        if (type == (ExfatTypeInUse | ExfatTypeLabel))
            target = int(i);
        else if (!(type & ExfatTypeInUse) && free < 0)
            free = int(i);
        if (type == 0)
            break;
    }
    if (target < 0) {
        if (label.isEmpty())
            return -1;
        if (free < 0) {
            if (full)
                *full = true;
            return -1;
        }
        target = free;
    }
    quint8* at = records + quint64(target) * kExfatRecordSize;
    std::memset(at, 0, kExfatRecordSize);
    at[0] = ExfatTypeInUse | ExfatTypeLabel;
    at[1] = quint8(label.size());
    ByteWriter w(at, kExfatRecordSize);
    for (int i = 0; i < label.size(); ++i)
        w.PutLE16(2 + 2 * size_t(i), label.at(i).unicode());
    return target;
}
