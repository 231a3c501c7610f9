// Properties functions of the document rows.

#include "FileProperties.h"

#include "FileTypesBytes.h"
#include "Structures/AnsiCodePage.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>

#include <algorithm>

// ---- Compound files ----

namespace {

using namespace FileTypeBytes;

// Ends a chain of mini sectors, and is also the start the header must give for its DIFAT when the
// FAT has no more than 109 sectors.
const quint32 kEndOfChain = 0xFFFFFFFEu;
// The most a compound-file structure read whole may take (directory, mini
// stream, one property set): far beyond real documents, small for memory.
const quint64 kMaxOleRead = 64u << 20;

// Format identifiers of the two summary property sets, as stored.
const unsigned char kSummaryFormat[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                          0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const unsigned char kDocumentSummaryFormat[16] = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                                  0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

// The two summary sets reuse the same numbers, but only 2 and 3 depend on documentSummary here. An
// identifier without a case is shown as at least four hex digits, so 29 becomes "#001d".
QString OlePropertyName(quint32 id, bool documentSummary)
{
    switch (id) {
    case 1: return FilePropertyName(FileProperty::CodePage);
    case 2: return FilePropertyName(documentSummary ? FileProperty::Categories : FileProperty::Title);
    case 3: return FilePropertyName(documentSummary ? FileProperty::PresentationFormat : FileProperty::Subject);
    case 4: return FilePropertyName(FileProperty::Author);
    case 5: return FilePropertyName(FileProperty::Tags);
    case 6: return FilePropertyName(FileProperty::Comments);
    case 7: return FilePropertyName(FileProperty::Template);
    case 8: return FilePropertyName(FileProperty::LastSavedBy);
    case 9: return FilePropertyName(FileProperty::Revision);
    case 10: return FilePropertyName(FileProperty::EditingTime);
    case 11: return FilePropertyName(FileProperty::LastPrinted);
    case 12: return FilePropertyName(FileProperty::Created);
    case 13: return FilePropertyName(FileProperty::LastSaved);
    case 14: return FilePropertyName(FileProperty::Manager);
    case 15: return FilePropertyName(FileProperty::Company);
    case 18: return FilePropertyName(FileProperty::ProgramName);
    case 26: return FilePropertyName(FileProperty::ContentType);
    case 27: return FilePropertyName(FileProperty::ContentStatus);
    default: return QStringLiteral("#%1").arg(id, 4, 16, QLatin1Char('0'));
    }
}

// The first section of a property set stream; every field is checked against
// the bytes at hand. inMiniStream names identifiers 2 and 3 when the set's
// format identifier is neither summary set.
void AddPropertySet(const QByteArray& stream, bool inMiniStream, QStringList* names, QVector<QVariant>* values)
{
    const auto* s = reinterpret_cast<const unsigned char*>(stream.constData());
    const quint64 size = quint64(stream.size());
    // 48 bytes cover the 28-byte head, the first section's 16-byte format identifier and the
    // 4-byte section offset at 44, so the fixed reads below stay inside the stream.
    if (size < 48 || Le16(s) != 0xFFFE || Le16(s + 2) != 0)
        return;
    const quint64 o = Le32(s + 44);
    // The section may not overlap the 48-byte head, and its own size and count fields must be
    // readable. The offset is held in 64 bits so that adding to it cannot wrap.
    if (o <= 47 || o + 8 >= size)
        return;
    bool documentSummary = inMiniStream;
    if (memcmp(s + 28, kSummaryFormat, 16) == 0)
        documentSummary = false;
    else if (memcmp(s + 28, kDocumentSummaryFormat, 16) == 0)
        documentSummary = true;
    const quint64 sectionSize = Le32(s + o);
    const quint64 count = Le32(s + o + 4);
    // The section starts with 8 bytes of size and count, then 8 bytes per property (identifier,
    // offset). With a count of 3 the table ends at byte 32, so the section must be larger than 32
    // bytes. This check is what makes the table reads in the loop valid.
    if (sectionSize > size - o || count == 0 || 8 * count + 8 >= sectionSize)
        return;
    const unsigned char* section = s + o;
    for (quint64 i = 0; i < count; ++i) {
        const quint32 id = Le32(section + 8 + 8 * i);
        const quint64 at = Le32(section + 12 + 8 * i);
        // Offsets count from the start of the section, not of the stream. A property that does not
        // fit is skipped on its own, and the rest are still read.
        if (sectionSize < at + 8)
            continue;
        QVariant value;
        // The type selects the reading: 30 is a byte string with a length before it, 64 a
        // FILETIME, 2 a small integer. Any other type leaves the value null, and a null value is
        // not added.
        switch (Le32(section + at)) {
        case 30: {
            if (sectionSize < at + 12)
                break;
            const quint64 bytes = Le32(section + at + 4);
            if (sectionSize < at + bytes + 8)
                break;
            const char* text = reinterpret_cast<const char*>(section + at + 8);
            const void* zero = memchr(text, 0, size_t(bytes));
            // The text counts only if a zero byte ends it within its stated length. An empty text,
            // or one without that zero, adds no property.
            if (zero && zero != text)
                value = QString::fromUtf8(QByteArray(text, int(static_cast<const char*>(zero) - text)));
            break;
        }
        case 64: {
            if (sectionSize < at + 12)
                break;
            // A FILETIME counts steps of 100 nanoseconds, so 10000 of them make a millisecond.
            // Anything under one millisecond is taken as not set.
            const qint64 ms = qint64(Le64(section + at + 4) / 10000);
            if (ms == 0)
                break;
            // The same type carries dates and durations, told apart by size. A small value becomes
            // a time counted from midnight: 5400000 ms gives 01:30. A larger one is a UTC date
            // counted from the start of 1601, turned into local time. The bound lies below the
            // 86400000 ms of a day, so the time cannot run past midnight and the cast to int fits.
            if (ms > 31535999)
                value = QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC).addMSecs(ms).toLocalTime();
            else
                value = QTime(0, 0).addMSecs(int(ms));
            break;
        }
        case 2: {
            if (sectionSize < at + 8)
                break;
            if (const quint32 word = Le32(section + at + 4))
                value = word;
            break;
        }
        default:
            break;
        }
        if (!value.isNull())
            AddFileProperty(names, OlePropertyName(id, documentSummary), values, value);
    }
}

// A chain's sectors read whole, unless they would take more than the limit.
QByteArray ReadOleChain(quint32 first, quint16 shift, const QVector<quint32>& fat, quint32 highest,
                        FileTypesBase* reader, int* sectors = nullptr)
{
    // The chain's length is checked before its sectors are read, so an oversized chain costs only
    // its list of numbers. With 512-byte sectors the limit is 131072 sectors. An empty result
    // stands for failure, and the sector count is then left untouched, which is why callers start
    // it at 0. The bytes come in whole sectors, so callers cut off the padding themselves.
    QVector<quint32> chain;
    if (!ReadCompoundFileChain(first, shift, fat, highest, reader, &chain)
        || (quint64(chain.size()) << shift) > kMaxOleRead)
        return QByteArray();
    if (sectors)
        *sectors = chain.size();
    return ReadCompoundFileSectors(chain, shift, reader);
}

} // namespace

// Works inward from the header: the list of FAT sectors, the directory, the mini stream, then each
// property set stream. Nothing is added before the last loop, so a file rejected earlier leaves
// names and values as they were. Inside that loop a bad stream costs only itself.
void Properties_OLE(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    unsigned char h[512] = {};
    if (size <= 512 || !ReadProperty(reader, 0, 512, h))
        return;
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const quint16 shift = quint16(Le16(h + 30));
    const quint32 fatCount = Le32(h + 44);
    if (memcmp(h, kSignature, 8) != 0 || Le16(h + 28) != 0xFFFE || shift < 9 || shift > 15 || fatCount < 1
        || fatCount > 16256)
        return;
    // The header fills the place of one sector, so sector n starts at (n + 1) << shift. A file of
    // 5120 bytes with 512-byte sectors has 9 of them, and the highest valid number is 8.
    const quint64 sectorsInFile = (size - 512) >> shift;
    if (sectorsInFile == 0)
        return;
    // Sector numbers from 0xFFFFFFFA up are marks, never sectors.
    const quint32 highest = quint32(std::min<quint64>(sectorsInFile - 1, 0xFFFFFFF9u));
    const quint32 sectorBytes = 1u << shift;
    if (Le32(h + 48) > highest)
        return;

    const quint32 difatCount = Le32(h + 72);
    quint32 difat = Le32(h + 68);
    // The header holds the first 109 FAT sector numbers; the rest sit in DIFAT sectors, each with
    // one slot fewer than it has room for, because the last slot links to the next. For 300 FAT
    // sectors of 512 bytes, 191 numbers remain at 127 per sector: (300 - 110) / 127 + 1 = 2. A
    // file that needs no DIFAT sectors must say so in both fields.
    if (fatCount > 109) {
        if (difatCount != (fatCount - 110) / (sectorBytes / 4 - 1) + 1)
            return;
    } else if (difat != kEndOfChain || difatCount != 0) {
        return;
    }
    QVector<quint32> fat;
    for (quint32 i = 0; i < std::min<quint32>(fatCount, 109); ++i)
        fat.append(Le32(h + 76 + 4 * i));
    // The DIFAT count was checked against the FAT count, so this ends.
    QByteArray sector(int(sectorBytes), '\0');
    // This pointer stays valid across the reads below because the buffer is neither resized nor
    // shared. Copying the array would make the next data() call detach and leave the pointer on
    // old bytes.
    const auto* entries = reinterpret_cast<const unsigned char*>(sector.constData());
    for (quint32 left = difatCount; left > 0 && quint32(fat.size()) < fatCount; --left) {
        if (difat > highest || !ReadProperty(reader, (quint64(difat) + 1) << shift, sectorBytes, sector.data()))
            return;
        const quint32 last = sectorBytes / 4 - 1;
        for (quint32 i = 0; i < last && quint32(fat.size()) < fatCount; ++i) {
            const quint32 entry = Le32(entries + 4 * i);
            if (entry > highest)
                return;
            fat.append(entry);
        }
        // The last slot holds the number of the next DIFAT sector. It is checked at the top of the
        // next round, so the end mark after the final sector does no harm.
        difat = Le32(entries + 4 * last);
    }
    if (quint32(fat.size()) < fatCount)
        return;

    const QByteArray directory = ReadOleChain(Le32(h + 48), shift, fat, highest, reader);
    if (directory.isEmpty())
        return;
    const auto* dir = reinterpret_cast<const unsigned char*>(directory.constData());
    const int entryCount = directory.size() / 128;

    // The mini stream and its allocation table, when the root entry holds one.
    const quint16 miniShift = quint16(Le16(h + 32));
    const quint64 cutoff = Le32(h + 56);
    const quint32 miniFatCount = Le32(h + 64);
    // The first directory entry is the root, whose start and size fields describe the mini stream
    // rather than a stream of its own.
    const quint32 rootStart = Le32(dir + 116);
    const quint64 rootSize = Le32(dir + 120);
    QByteArray miniFat, miniStream;
    // Failing here does not end the function: the mini stream stays empty, and streams below the
    // cutoff are then looked up through the ordinary FAT.
    if (miniShift >= 2 && miniShift < shift && miniFatCount != 0 && rootStart != 0xFFFFFFFFu
        && rootSize >= (1u << miniShift) && rootSize <= kMaxOleRead) {
        int miniFatSectors = 0;
        miniFat = ReadOleChain(Le32(h + 60), shift, fat, highest, reader, &miniFatSectors);
        // Rounded up, since a partly filled mini sector needs a table entry too: 1000 bytes in
        // 64-byte mini sectors make 16. The table must hold 4 bytes for each of them.
        const quint64 miniSectors = (rootSize + (1u << miniShift) - 1) >> miniShift;
        int streamSectors = 0;
        if (!miniFat.isEmpty() && quint32(miniFatSectors) == miniFatCount && quint64(miniFat.size()) / 4 >= miniSectors)
            miniStream = ReadOleChain(rootStart, shift, fat, highest, reader, &streamSectors);
        // The chain must cover the size the root entry states, rounded up to sectors: 1000 bytes
        // need (999 >> 9) + 1 = 2 sectors of 512. Both arrays are cleared together, so a mini
        // stream that is not empty always comes with its table.
        if (miniStream.isEmpty() || quint64(streamSectors) < ((rootSize - 1) >> shift) + 1) {
            miniFat.clear();
            miniStream.clear();
        }
    }

    // The entries are walked in stored order instead of through the directory tree, so property
    // sets inside inner storages are found as well.
    for (int i = 0; i < entryCount; ++i) {
        const unsigned char* e = dir + 128 * i;
        const quint32 nameBytes = Le16(e + 64);
        const quint64 streamSize = Le32(e + 120);
        // Property set streams have names that begin with the character 5. The name length is in
        // bytes and includes the closing zero, so 4 is that character alone. Type 2 is a stream,
        // and the color byte can only be 0 or 1.
        if (Le16(e) != 5 || nameBytes < 4 || nameBytes > 64 || e[66] != 2 || e[67] > 1 || streamSize == 0
            || streamSize > kMaxOleRead)
            continue;
        QByteArray stream;
        const bool inMini = streamSize < cutoff && !miniStream.isEmpty();
        if (inMini) {
            const quint32 miniEntries = quint32(miniFat.size() / 4);
            const quint32 miniBytes = 1u << miniShift;
            const auto* table = reinterpret_cast<const unsigned char*>(miniFat.constData());
            // Without this set, a chain that loops back would fill the stream with repeated bytes
            // until it reached the stated size.
            QSet<quint32> seen;
            bool broken = false;
            for (quint32 m = Le32(e + 116); m != kEndOfChain; m = Le32(table + 4 * quint64(m))) {
                if (m >= miniEntries || m >= 0xFFFFFFFCu || seen.contains(m)) {
                    broken = true;
                    break;
                }
                seen.insert(m);
                const quint64 at = quint64(m) << miniShift;
                if (at + miniBytes > quint64(miniStream.size())) {
                    broken = true;
                    break;
                }
                stream.append(miniStream.constData() + at, int(miniBytes));
                // Stops as soon as enough is read, so the rest of the chain is not examined. A
                // 100-byte stream in 64-byte mini sectors takes two pieces, 128 bytes, and is cut
                // to 100 below.
                if (quint64(stream.size()) >= streamSize)
                    break;
            }
            if (broken || quint64(stream.size()) < streamSize)
                continue;
        } else {
            int sectors = 0;
            stream = ReadOleChain(Le32(e + 116), shift, fat, highest, reader, &sectors);
            if (quint64(stream.size()) < streamSize)
                continue;
        }
        // Cut to the stated size so that the bounds checks in AddPropertySet work against the
        // stream's real end and not the sector padding.
        stream.truncate(int(streamSize));
        AddPropertySet(stream, inMini, names, values);
    }
}

// ---- ZIP-based documents ----

namespace {

// Members larger than this are no metadata and are passed over.
const quint64 kMaxZipMember = 16u << 20;
// A central directory walk ends after this many entries.
const int kMaxZipEntries = 1 << 20;

// Every row is tried on each metadata member, so one table serves the different document formats.
// Several elements can lead to the same property, as both creation date rows do.
const struct {
    const char* element;
    FileProperty property;
} kZipElements[] = {
    {"dc:title", FileProperty::Title},
    {"dc:subject", FileProperty::Subject},
    {"cp:keywords", FileProperty::Tags},
    {"cp:category", FileProperty::Categories},
    {"dc:description", FileProperty::Comments},
    {"dc:creator", FileProperty::Author},
    {"cp:lastmodifiedby", FileProperty::LastSavedBy},
    {"cp:revision", FileProperty::Revision},
    {"cp:version", FileProperty::Version},
    {"application", FileProperty::ProgramName},
    {"company", FileProperty::Company},
    {"manager", FileProperty::Manager},
    {"dcterms:created", FileProperty::Created},
    {"meta:creation-date", FileProperty::Created},
    {"dcterms:modified", FileProperty::Modified},
    {"dc:date", FileProperty::Modified},
    {"cp:contentstatus", FileProperty::ContentStatus},
    {"cp:contenttype", FileProperty::ContentType},
    {"meta:generator", FileProperty::Generator},
    {"template", FileProperty::Template},
    {"dc:language", FileProperty::Language},
};

// Expects a name already trimmed and in lower case. Either slash is accepted. "meta.xml" must be
// the whole last part of the path, while "content.opf" is matched by the last 11 characters alone.
bool IsZipMetadataMember(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return name == QLatin1String("docprops\\app.xml") || name == QLatin1String("docprops\\core.xml")
           || name == QLatin1String("meta.xml") || name.endsWith(QLatin1String("\\meta.xml"))
           || name.right(11) == QLatin1String("content.opf");
}

// The central directory's place, from the ZIP64 end record when the plain
// one holds the all-ones marks.
bool FindZipDirectory(quint64 size, FileTypesBase* reader, quint64* offset, quint64* length)
{
    // The end record is looked for only in the last 22 bytes, where it lies when the archive has
    // no comment. The caller must make sure of at least 22 bytes, or the subtraction wraps.
    unsigned char end[22] = {};
    if (!ReadProperty(reader, size - 22, 22, end) || memcmp(end, "PK\x05\x06", 4) != 0)
        return false;
    *length = Le32(end + 12);
    *offset = Le32(end + 16);
    if ((*length == 0xFFFFFFFFu || *offset == 0xFFFFFFFFu) && size >= 22 + 20) {
        unsigned char locator[20] = {};
        unsigned char record[56] = {};
        if (!ReadProperty(reader, size - 42, 20, locator) || memcmp(locator, "PK\x06\x07", 4) != 0)
            return false;
        // The locator sits in the 20 bytes right before the plain end record, hence size - 42. The
        // record it points to must start no later than the locator itself.
        const quint64 at = Le64(locator + 8);
        if (at > size - 42 || !ReadProperty(reader, at, 56, record) || memcmp(record, "PK\x06\x06", 4) != 0)
            return false;
        *length = Le64(record + 40);
        *offset = Le64(record + 48);
    }
    // Written with a subtraction because ZIP64 values can be any 64-bit number, and adding offset
    // and length could wrap past the check.
    return *length != 0 && *offset <= size && *length <= size - *offset;
}

// Replaces the all-ones sizes and offset of a central entry with the values
// of its ZIP64 extra field, in the field's order; false when one is missing.
bool ApplyZip64(const QByteArray& extra, quint64* unpacked, quint64* packed, quint64* local)
{
    const auto* x = reinterpret_cast<const unsigned char*>(extra.constData());
    const int n = extra.size();
    for (int at = 0; at + 4 <= n;) {
        const int id = int(Le16(x + at)), length = int(Le16(x + at + 2));
        if (at + 4 + length > n)
            break;
        if (id == 1) {
            int field = at + 4;
            for (quint64* value : {unpacked, packed, local}) {
                // Only values that carry the mark take up room in the field. If the unpacked size
                // and the offset are marked but the packed size is not, the offset is the second
                // 8-byte number, not the third.
                if (*value != 0xFFFFFFFFu)
                    continue;
                if (field + 8 > at + 4 + length)
                    return false;
                *value = Le64(x + field);
                field += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    // Reached when there is no ZIP64 field. That is fine for an ordinary entry, but an entry with
    // a mark left in it has no usable value.
    return *unpacked != 0xFFFFFFFFu && *packed != 0xFFFFFFFFu && *local != 0xFFFFFFFFu;
}

} // namespace

void Properties_ZIP(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    quint64 directory = 0, directorySize = 0;
    if (size <= 21 || !FindZipDirectory(size, reader, &directory, &directorySize))
        return;
    quint64 walked = 0;
    for (int entries = 0; directorySize - walked >= 46 && entries < kMaxZipEntries; ++entries) {
        unsigned char e[46] = {};
        if (!ReadProperty(reader, directory + walked, 46, e) || memcmp(e, "PK\x01\x02", 4) != 0)
            return;
        const quint32 nameLength = Le16(e + 28), extraLength = Le16(e + 30), commentLength = Le16(e + 32);
        const quint64 entryAt = directory + walked;
        // Keeps walked from passing directorySize, on which the subtraction in the loop condition
        // depends.
        if (quint64(nameLength) + extraLength + commentLength > directorySize - walked - 46)
            return;
        // Moved on before the tests below, so that each continue leads to the next entry. The
        // start of this one is kept in entryAt.
        walked += 46 + quint64(nameLength) + extraLength + commentLength;
        QByteArray rawName(int(nameLength), '\0');
        if (nameLength && !ReadProperty(reader, entryAt + 46, nameLength, rawName.data()))
            return;
        if (!IsZipMetadataMember(QString::fromUtf8(rawName).trimmed().toLower()))
            continue;

        quint64 packed = Le32(e + 20), unpacked = Le32(e + 24), local = Le32(e + 42);
        QByteArray extra(int(extraLength), '\0');
        if (extraLength && !ReadProperty(reader, entryAt + 46 + nameLength, extraLength, extra.data()))
            continue;
        if (!ApplyZip64(extra, &unpacked, &packed, &local))
            continue;
        unsigned char header[30] = {};
        // Both sizes are limited before any buffer is made from them, which also keeps the casts
        // to int and unsigned exact. The order matters for the offset: size - local is only
        // meaningful once local is known not to exceed size.
        if (packed == 0 || packed > kMaxZipMember || unpacked > kMaxZipMember || local > size || size - local < 30
            || !ReadProperty(reader, local, 30, header) || memcmp(header, "PK\x03\x04", 4) != 0)
            continue;
        // The local header's own name and extra field lengths place the data.
        const quint64 data = local + 30 + Le16(header + 26) + Le16(header + 28);
        if (data > size || packed > size - data)
            continue;
        QByteArray stored(int(packed), '\0');
        // The spare byte stays zero and ends the text, because fromUtf8 below gets a bare pointer
        // and reads up to the first zero.
        QByteArray text(int(unpacked) + 1, '\0');
        if (!ReadProperty(reader, data, quint32(packed), stored.data())
            || !InflateBuffer(quint16(Le16(e + 10)), reinterpret_cast<const quint8*>(stored.constData()),
                              unsigned(packed), text.data(), unsigned(unpacked), Le32(e + 16)))
            continue;
        const QString xml = QString::fromUtf8(text.constData());
        for (const auto& row : kZipElements)
            AddXmlElementProperty(xml, QLatin1String(row.element), FilePropertyName(row.property), names, values);
    }
}

// ---- E-books ----

void Properties_MOB(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    // The database header: its name, then the type and creator at 60 that
    // mark an e-book; any other file is no e-book and has no title here.
    char header[68] = {};
    if (size <= 67 || !ReadProperty(reader, 0, 68, header)
        || (memcmp(header + 60, "BOOKMOBI", 8) != 0 && memcmp(header + 60, "TEXtREAd", 8) != 0))
        return;
    const char* databaseName = header;
    // The block starts at file offset 64, so positions in it are 64 less than in the file. At most
    // 128 KiB are searched.
    const quint32 length = quint32(std::min<quint64>(size - 64, 0x20000));
    QByteArray bytes(int(length), '\0');
    if (!ReadProperty(reader, 64, length, bytes.data()))
        return;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 end = qint64(length);
    // A text of a record, to its first zero byte and never past the bytes read.
    auto recordText = [&](qint64 at, qint64 count, quint32 encoding) {
        // A record length below 8 gives a negative count, which becomes 0 and so an empty text. A
        // count that is too long is cut at the end of the block.
        count = std::max<qint64>(0, std::min(count, end - at));
        const char* text = reinterpret_cast<const char*>(b + at);
        const void* zero = memchr(text, 0, size_t(count));
        const int n = int(zero ? static_cast<const char*>(zero) - text : count);
        const QByteArray chunk(text, n);
        return encoding == 65001 ? QString::fromUtf8(chunk) : QString::fromLatin1(chunk);
    };
    quint32 encoding = 1252;
    bool exthSeen = false;
    QString author, title;
    // Starts at 4 because the first four bytes of the block are the end of the type and creator,
    // and in a "BOOKMOBI" file they would themselves match "MOBI".
    for (qint64 p = 4; p < end - 4; ++p) {
        if (memcmp(b + p, "MOBI", 4) == 0 && p + 16 <= end) {
            // The lower half of the 32-bit encoding field at 12, enough for both 1252 and 65001.
            // It has to be found before the EXTH block, whose texts are decoded as they are met.
            encoding = Be16(b + p + 14);
        } else if (!exthSeen && memcmp(b + p, "EXTH", 4) == 0 && p + 12 <= end) {
            exthSeen = true;
            const unsigned count = b[p + 11];
            qint64 record = p + 12;
            // The margin of 32 bytes keeps the type, the length and the start of the text
            // readable. The count bounds the loop even if a record states a length of 0 and the
            // position stands still.
            for (unsigned i = 0; i < count && record < end - 32; ++i) {
                const quint32 type = Be32(b + record);
                const qint64 recordLength = qint64(Be32(b + record + 4));
                // Type 100 is the author and 503 the title. The first text that is not empty wins;
                // later records of the same type are ignored.
                if (type == 100 && author.isEmpty())
                    author = recordText(record + 8, recordLength - 8, encoding);
                else if (type == 503 && title.isEmpty())
                    title = recordText(record + 8, recordLength - 8, encoding);
                if (!author.isEmpty() && !title.isEmpty())
                    break;
                record += recordLength;
            }
            if (!author.isEmpty() && !title.isEmpty())
                break;
        }
    }
    if (!author.isEmpty())
        AddFileProperty(names, FileProperty::Author, values, author);
    // Falls back to the database name, which takes up to 32 bytes and need not end in a zero, so
    // its length is measured with that limit.
    if (title.isEmpty())
        title = QString::fromUtf8(databaseName, int(qstrnlen(databaseName, 32)));
    if (!title.isEmpty())
        AddFileProperty(names, FileProperty::Title, values, title);
}

void Properties_DJV(quint64 size, FileTypesBase* reader, QStringList* names, QVector<QVariant>* values)
{
    unsigned char h[32] = {};
    if (size <= 31 || !ReadProperty(reader, 0, 32, h))
        return;
    const quint64 fileLength = Le32(h + 28), toc = Le32(h + 24);
    // The header states its own file length, and the 44-byte entry must fit both that and the real
    // size. The sums are in 64 bits and cannot wrap.
    if (Le32(h) != 0x0CB00CB0u || (Le32(h + 6) != 0 && memcmp(h + 6, "NUVO", 4) != 0) || fileLength == 0 || toc == 0
        || toc + 44 >= fileLength || toc + 44 > size)
        return;
    unsigned char entry[44] = {};
    if (!ReadProperty(reader, toc, 44, entry))
        return;
    const quint64 data = Le32(entry + 40), length = Le32(entry + 36);
    if (data < 76 || length < 1 || length > (1u << 20) || data + length > fileLength || data + length > size)
        return;
    QByteArray info(int(length), '\0');
    if (!ReadProperty(reader, data, quint32(length), info.data()))
        return;
    // One byte outside plain ASCII text, a tab included, rejects the whole block, so no property
    // is added from it.
    for (char c : info)
        if (c != '\n' && c != '\r' && (uchar(c) < 0x20 || uchar(c) > 0x7F))
            return;
    QString text = DecodeWindows1252(info);
    // Both line end characters become the same separator. A "\r\n" pair then leaves an empty part,
    // which the split drops.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only the first equals sign separates, so "Title=a=b" gives the name "Title" and the
        // value "a=b". A line without one, or starting with one, is passed over. The name is used
        // as the file spells it, not taken from FilePropertyName.
        const int equals = line.indexOf(QLatin1Char('='));
        if (equals >= 1)
            AddFileProperty(names, line.left(equals), values, line.mid(equals + 1));
    }
}
