#include "FatDirectory.h"

#include "ByteReader.h"
#include "OemCodePage.h"

#include <QMutex>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

const QString kShortRecordError = QStringLiteral("shorter than a 32-byte folder record");

// Bits of byte 12 of a short record: base name and extension in lower case.
constexpr quint8 kLowerCaseBase = 0x08;
constexpr quint8 kLowerCaseExtension = 0x10;

// Byte offsets of the 13 characters of a long-name piece.
const size_t kPieceUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Characters no file name may hold, long or short.
bool IsReservedNameChar(ushort c)
{
    switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
        return true;
    default:
        return false;
    }
}

// A short name holds no dot of its own and no control character either.
bool IsForbiddenNameChar(ushort c)
{
    return IsReservedNameChar(c) || c == '.' || c < 0x20;
}

int UnitLength(const ushort* name)
{
    int length = 0;
    while (length < kFatNameUnits - 1 && name[length])
        ++length;
    return length;
}

void PrependPiece(const quint8* record, ushort* name)
{
    const FatLongNamePiece piece = FAT_DecodeLongNamePiece(record, kFatRecordSize);
    ushort joined[kFatNameUnits * 2];
    int length = 0;
    for (quint16 unit : piece.units) {
        if (unit == 0)
            break;
        joined[length++] = unit;
    }
    const int old = UnitLength(name);
    for (int i = 0; i < old; ++i)
        joined[length++] = name[i];
    length = qMin(length, kFatNameUnits - 1);
    for (int i = 0; i < length; ++i)
        name[i] = joined[i];
    name[length] = 0;
}

// The short name as shown: 8.3 with the dot placed after the base name's last
// non-blank character, a label as its 11 characters. False when invalid.
bool ShortName(const quint8* record, ushort* name)
{
    const bool label = record[11] & 0x08;
    // A name written in lower case is stored in upper case with these bits
    // set; a label keeps the case it was given.
    const quint8 lowerCase = label ? 0 : record[12];
    ushort chars[12];
    bool valid = true;
    for (int i = 0; i < 11; ++i) {
        QChar shown = Oem437ToUnicode(record[i]);
        if (lowerCase & (i < 8 ? kLowerCaseBase : kLowerCaseExtension))
            shown = shown.toLower();
        const ushort c = shown.unicode();
        chars[i < 8 ? i : i + 1] = c;
        if (IsForbiddenNameChar(c))
            valid = false;
    }
    int length = 12;
    if (label) {
        for (int i = 8; i < 11; ++i)
            chars[i] = chars[i + 1];
        length = 11;
    } else if (chars[9] == ' ' && chars[10] == ' ' && chars[11] == ' ') {
        length = 8;
    } else {
        int base = 8;
        while (base > 0 && chars[base - 1] == ' ')
            --base;
        chars[base] = '.';
        for (int i = 0; i < 3; ++i)
            chars[base + 1 + i] = chars[9 + i];
        for (int i = base + 4; i < 12; ++i)
            chars[i] = ' ';
    }
    while (length > 0 && chars[length - 1] == ' ')
        --length;
    for (int i = 0; i < length; ++i)
        name[i] = chars[i];
    name[length] = 0;
    return length > 0 && valid;
}

bool IsGoodShortRecord(const FatDirRecord& r)
{
    if (r.name[0] == ' ' && !(r.attributes & 0x08))
        return false;
    for (quint8 byte : r.name)
        if (byte < 0x20)
            return false;
    if (r.attributes > 0x3F)
        return false;
    return !(r.firstCluster < 2 && r.size != 0);
}

constexpr qint64 kDaySeconds = 86400;
// The years the zone rules are looked up for; later years take them from the last.
constexpr int kFirstZoneYear = 1980;
constexpr int kLastZoneYear = 2037;
// No key of a zone: unset TZ is 0, a set one is odd.
constexpr quint64 kNoZone = 2;

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a valid date of 1970 or later.
qint64 DayNumber(int year, int month, int day)
{
    static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const auto leapDays = [](int y) { return y / 4 - y / 100 + y / 400; };
    return qint64(year - 1970) * 365 + leapDays(year - 1) - leapDays(1969) + before[month - 1]
           + (month > 2 && IsLeapYear(year) ? 1 : 0) + day - 1;
}

// The local time zone's offset from UTC at an instant, from the zone rules the
// C library holds; localtime_r does not look at the zone file again.
qint64 UtcOffsetAt(qint64 instant)
{
    const time_t at = time_t(instant);
    tm fields{};
    return localtime_r(&at, &fields) ? qint64(fields.tm_gmtoff) : std::numeric_limits<qint64>::max();
}

// Which zone TZ names: 0 when unset, else an odd hash of its text.
quint64 ZoneKey()
{
    const char* name = getenv("TZ");
    if (!name)
        return 0;
    quint64 hash = 14695981039346656037ull;
    for (; *name; ++name)
        hash = (hash ^ quint8(*name)) * 1099511628211ull;
    return hash | 1;
}

// The zone the steady days below were found in, and a count of its changes.
// A new TZ is read again (tzset) as the full conversion would; the zone file
// itself is read once per process, so a change of it while TZ stays the same
// is not followed.
std::atomic<quint64> g_zoneKey{kNoZone};
std::atomic<quint32> g_zoneGeneration{0};
QBasicMutex g_zoneMutex;

// Local days whose offset held from a day before them to a day after them, one
// slot a day from 1980 to 2037: bits 48-63 the zone generation, 32-47 the day
// number plus one (0: empty), 0-31 the offset. Each slot is read and replaced
// whole, so every thread may use them.
std::atomic<quint64> g_steadyDays[(kLastZoneYear - kFirstZoneYear + 1) * 366];

quint32 ZoneGeneration()
{
    const quint64 key = ZoneKey();
    if (g_zoneKey.load(std::memory_order_acquire) == key)
        return g_zoneGeneration.load(std::memory_order_acquire);
    QMutexLocker lock(&g_zoneMutex);
    if (g_zoneKey.load(std::memory_order_relaxed) != key) {
        tzset();
        g_zoneGeneration.fetch_add(1, std::memory_order_release);
        g_zoneKey.store(key, std::memory_order_release);
    }
    return g_zoneGeneration.load(std::memory_order_acquire);
}

// The instant of a valid local date and time when the offset holds from a day
// before to a day after it, so that the time names exactly one instant; false
// otherwise. generation is the zone's, from ZoneGeneration.
bool SteadyLocalToUtc(int year, int month, int day, int secondOfDay, quint32 generation, qint64* utc)
{
    // Past 2037 a local time takes the offset of the same day in 2037, as
    // QDateTime takes it: the results stay those of the full conversion.
    const qint64 dayNumber = DayNumber(year, month, day);
    qint64 zoneDayNumber = dayNumber;
    if (year > kLastZoneYear)
        zoneDayNumber = DayNumber(kLastZoneYear, month, month == 2 && day == 29 ? 28 : day);
    const qint64 local = zoneDayNumber * kDaySeconds + secondOfDay;
    const qint64 shift = (dayNumber - zoneDayNumber) * kDaySeconds;

    const quint64 key = quint64(quint16(generation)) << 48 | quint64(zoneDayNumber + 1) << 32;
    std::atomic<quint64>& slot = g_steadyDays[zoneDayNumber - DayNumber(kFirstZoneYear, 1, 1)];
    const quint64 known = slot.load(std::memory_order_relaxed);
    if ((known & ~quint64(0xFFFFFFFFu)) == key) {
        *utc = local - qint32(quint32(known)) + shift;
        return true;
    }
    const qint64 start = zoneDayNumber * kDaySeconds;
    const qint64 offset = UtcOffsetAt(start + kDaySeconds / 2);
    if (offset >= kDaySeconds || offset <= -kDaySeconds || UtcOffsetAt(start - kDaySeconds) != offset
        || UtcOffsetAt(start + 2 * kDaySeconds) != offset)
        return false;
    slot.store(key | quint32(qint32(offset)), std::memory_order_relaxed);
    *utc = local - offset + shift;
    return true;
}

// FAT_DosTimeToSeconds in a zone generation the caller looked up.
quint32 DosTimeToSeconds(quint16 time, quint16 date, quint32 generation)
{
    const int year = 1980 + (date >> 9), month = (date >> 5) & 0xF, day = date & 0x1F;
    const int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59)
        return 0;
    qint64 seconds = 0;
    // Near a change of offset the time may be skipped or repeated: there the
    // full conversion decides, as it always has.
    if (!SteadyLocalToUtc(year, month, day, hour * 3600 + minute * 60 + second, generation, &seconds))
        seconds = QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime).toSecsSinceEpoch();
    return seconds > 0 && seconds <= qint64(0xFFFFFFFFu) ? quint32(seconds) : 0;
}

QString LabelText(const quint8* name11)
{
    QString text;
    for (int i = 0; i < 11; ++i)
        text.append(Oem437ToUnicode(name11[i]));
    return text.trimmed();
}

} // namespace

FatDirRecord FAT_DecodeDirRecord(const void* data, size_t size)
{
    const ByteReader b(data, size);
    FatDirRecord r;
    if (!b.Has(0, kFatRecordSize)) {
        r.error = kShortRecordError;
        return r;
    }
    for (size_t i = 0; i < 11; ++i)
        r.name[i] = b.U8(i);
    r.attributes = b.U8(11);
    r.reserved = b.U8(12);
    r.creationTime = b.LE16(14);
    r.creationDate = b.LE16(16);
    r.accessDate = b.LE16(18);
    r.clusterHigh = b.LE16(20);
    r.modificationTime = b.LE16(22);
    r.modificationDate = b.LE16(24);
    r.clusterLow = b.LE16(26);
    r.firstCluster = quint32(r.clusterHigh) << 16 | r.clusterLow;
    r.size = b.LE32(28);
    return r;
}

FatLongNamePiece FAT_DecodeLongNamePiece(const void* data, size_t size)
{
    const ByteReader b(data, size);
    FatLongNamePiece piece;
    if (!b.Has(0, kFatRecordSize)) {
        piece.error = kShortRecordError;
        return piece;
    }
    piece.ordinal = b.U8(0);
    piece.type = b.U8(12);
    piece.checksum = b.U8(13);
    piece.clusterWord = b.LE16(26);
    for (int i = 0; i < 13; ++i)
        piece.units[i] = b.LE16(kPieceUnitOffsets[i]);
    return piece;
}

quint8 FAT_ShortNameChecksum(const quint8* name11)
{
    quint8 sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = quint8(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

quint32 FAT_DosTimeToSeconds(quint16 time, quint16 date)
{
    return DosTimeToSeconds(time, date, ZoneGeneration());
}

void FAT_RecordTimes(const FatDirRecord& r, quint32* created, quint32* modified, quint32* accessed)
{
    // TZ is looked up once for the three.
    FAT_RecordTimes(r, ZoneGeneration(), created, modified, accessed);
}

quint32 FAT_ZoneGeneration() { return ZoneGeneration(); }

void FAT_RecordTimes(const FatDirRecord& r, quint32 generation, quint32* created, quint32* modified,
                     quint32* accessed)
{
    *created = DosTimeToSeconds(r.creationTime, r.creationDate, generation);
    *modified = DosTimeToSeconds(r.modificationTime, r.modificationDate, generation);
    *accessed = DosTimeToSeconds(0, r.accessDate, generation);
}

bool FAT_IsInvalidName(const ushort* name)
{
    bool blank = true;
    for (const ushort* c = name; *c; ++c) {
        if (IsReservedNameChar(*c))
            return true;
        if (*c != ' ')
            blank = false;
    }
    return blank;
}

bool FAT_GetEntryName(const quint8* record, ushort* name)
{
    if (!record || !name)
        return false;
    if (record[11] == kFatLongNameAttributes) {
        PrependPiece(record, name);
        return true;
    }
    return ShortName(record, name);
}

bool FAT_CheckRootDirectory(const quint8* records, unsigned count, QString* label, QDateTime* creationTime)
{
    if (!records)
        return false;
    const quint64 bytes = quint64(count) * kFatRecordSize;
    if (count == 0 || records[0] == 0) {
        for (quint64 i = 0; i < bytes; ++i)
            if (records[i])
                return false;
        return true;
    }
    bool ok = true;
    bool ended = false;
    for (unsigned i = 0; i < count; ++i) {
        const quint8* at = records + quint64(i) * kFatRecordSize;
        const FatDirRecord r = FAT_DecodeDirRecord(at, kFatRecordSize);
        if (ended) {
            for (int k = 0; k < kFatRecordSize; ++k)
                if (at[k])
                    return false;
            continue;
        }
        if (r.IsEnd()) {
            ended = true;
            continue;
        }
        if (r.IsDeleted())
            continue;
        if (r.IsLongName()) {
            if (r.reserved != 0 || r.clusterLow != 0)
                ok = false;
            continue;
        }
        if (!IsGoodShortRecord(r) || ((r.attributes & 0x10) && r.size != 0)) {
            ok = false;
            continue;
        }
        if ((r.attributes & 0x08) && r.size == 0 && r.clusterHigh == 0 && r.clusterLow == 0) {
            if (label && label->isEmpty())
                *label = LabelText(r.name);
            if (creationTime && !creationTime->isValid()) {
                const quint32 seconds = FAT_DosTimeToSeconds(r.modificationTime, r.modificationDate);
                if (seconds)
                    *creationTime = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
            }
        }
    }
    return ok;
}

QVector<int> FAT_SetLabelRecords(quint8* records, unsigned count, const QByteArray& name, quint16 time, quint16 date,
                                 bool* full)
{
    QVector<int> changed;
    if (full)
        *full = false;
    if (!records)
        return changed;
    int free = -1;
    bool placed = false;
    bool ended = false;
    for (unsigned i = 0; i < count && !ended; ++i) {
        quint8* at = records + quint64(i) * kFatRecordSize;
        const FatDirRecord r = FAT_DecodeDirRecord(at, kFatRecordSize);
        if (r.IsEnd() || r.IsDeleted()) {
            if (free < 0)
                free = int(i);
            ended = r.IsEnd();
            continue;
        }
        const bool label = !r.IsLongName() && (r.attributes & 0x08) && r.size == 0 && r.clusterHigh == 0
                           && r.clusterLow == 0;
        if (!label)
            continue;
        if (name.size() == 11 && !placed) {
            std::memcpy(at, name.constData(), 11);
            ByteWriter w(at, kFatRecordSize);
            w.PutLE16(22, time);
            w.PutLE16(24, date);
            placed = true;
        } else {
            at[0] = kFatDeletedMark;
        }
        changed.append(int(i));
    }
    if (name.size() == 11 && !placed) {
        if (free < 0) {
            if (full)
                *full = true;
            return changed;
        }
        quint8* at = records + quint64(free) * kFatRecordSize;
        std::memset(at, 0, kFatRecordSize);
        std::memcpy(at, name.constData(), 11);
        at[11] = 0x08;
        ByteWriter w(at, kFatRecordSize);
        w.PutLE16(22, time);
        w.PutLE16(24, date);
        changed.append(free);
        std::sort(changed.begin(), changed.end());
    }
    return changed;
}
