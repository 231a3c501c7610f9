// Properties functions of file-system records and virtual disk images.

#include "FileProperties.h"
#include "FileTypesBytes.h"

#include <QDateTime>

#include <algorithm>

using namespace FileTypeBytes;

namespace {

// An NTFS time (100 ns units since 1601, UTC) in local time; null before 1970
// or out of range.
QVariant NtfsTime(quint64 value)
{
    const QDateTime time =
        QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(qint64(value / 10000)).toLocalTime();
    if (!time.isValid() || time.date().year() < 1970)
        return QVariant();
    return time;
}

} // namespace

void Properties_NTF(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    unsigned char h[48] = {};
    if (size <= 47 || !ReadProperty(reader, 0, 48, h) || memcmp(h, "FILE", 4) != 0)
        return;
    const quint32 usaOffset = Le16(h + 4), usaCount = Le16(h + 6), first = Le16(h + 20);
    const quint32 used = Le32(h + 24), allocated = Le32(h + 28);
    if (allocated % 512 != 0 || allocated < used || usaOffset < 48 || usaCount < 2 || usaOffset + 2 * usaCount > used
        || allocated != (usaCount - 1) * 512 || first < usaOffset + 2 * usaCount || first + 4 > used
        || allocated > 65536)
        return;
    QByteArray bytes(int(allocated), '\0');
    if (!ReadProperty(reader, 0, allocated, bytes.data()))
        return;
    auto* r = reinterpret_cast<unsigned char*>(bytes.data());
    // Each 512-byte block ends in the update sequence number until fixed up.
    const quint32 usn = Le16(r + usaOffset);
    for (quint32 i = 1; i < usaCount; ++i) {
        unsigned char* tail = r + i * 512 - 2;
        if (Le16(tail) != usn)
            return;
        memcpy(tail, r + usaOffset + 2 * i, 2);
    }
    AddFileProperty(names, FileProperty::FileRecordInMft, values, Le32(h + 44));

    // The attribute list; every field read lies inside the record.
    for (quint32 at = first; quint64(at) + 24 <= allocated;) {
        const unsigned char* a = r + at;
        const quint32 type = Le32(a);
        const quint32 length = Le32(a + 4);
        if (type == 0xFFFFFFFFu || length == 0 || quint64(at) + length > quint64(used) + 4 || a[8] > 1)
            break;
        const bool resident = a[8] == 0;
        if (type == 0x10 && resident && length >= 64 && quint64(at) + 56 <= allocated) {
            const FileProperty times[4] = {FileProperty::Created, FileProperty::Modified, FileProperty::RecordDateTime,
                                           FileProperty::LastRead};
            for (int t = 0; t < 4; ++t)
                AddFileProperty(names, times[t], values, NtfsTime(Le64(a + 24 + 8 * t)));
        } else if (type == 0x30 && resident && length >= 68 && length <= 578 && length >= Le16(a + 20) + Le32(a + 16)
                   && quint64(at) + 90 <= allocated) {
            if (const quint64 fileSize = Le64(a + 72))
                AddFileProperty(names, FileProperty::FileSize, values, fileSize);
            const quint32 nameLength = a[88], space = a[89];
            if (90 + 2 * nameLength <= length && quint64(at) + 90 + 2 * nameLength <= allocated && space < 4
                && space != 2) {
                QString name;
                for (quint32 c = 0; c < nameLength; ++c)
                    name.append(QChar(ushort(Le16(a + 90 + 2 * c))));
                AddFileProperty(names, FileProperty::FileName, values, name);
            }
        }
        at += length;
    }
}

void Properties_VHD(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    unsigned char h[520] = {};
    if (size <= 519 || !ReadProperty(reader, 0, 520, h) || memcmp(h, "vhdxfile", 8) != 0 || Le16(h + 518) != 0)
        return;
    QString creator;
    for (int at = 8; at + 2 <= 520 && Le16(h + at) != 0; at += 2)
        creator.append(QChar(ushort(Le16(h + at))));
    AddFileProperty(names, FileProperty::Generator, values, creator);
}

void Properties_VDI(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    static const char kText[] = "<<< Oracle VM VirtualBox Disk Image >>>\n";
    unsigned char h[512] = {};
    if (size < 512 || !ReadProperty(reader, 0, 512, h) || memcmp(h, kText, sizeof kText) != 0)
        return;
    const quint64 blockMap = Le32(h + 0x154), data = Le32(h + 0x158);
    const quint64 blockSize = Le32(h + 0x178), blocks = Le32(h + 0x180), allocated = Le32(h + 0x184);
    if (blockMap < 512 || data <= blockMap || (data - blockMap) % 4 != 0 || data - blockMap < 4 * blocks
        || blockSize == 0 || blocks == 0 || blocks < allocated)
        return;
    AddFileProperty(names, FileProperty::StorageSize, values, blocks * blockSize);
}
