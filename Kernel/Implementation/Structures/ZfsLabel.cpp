/*
 * Reads the packed name-value list of a label and answers queries on it. ZfsParseLabel checks the
 * fixed marks around the list, then NvList::Decode walks the pairs and calls itself for nested
 * lists, flattening them into full paths. names and values are parallel: entries at the same index
 * belong together, so every change has to touch both. Decode stores pair names in lower case and
 * the lookups lower their argument to match.
 */
#include "ZfsLabel.h"

#include "AnsiCodePage.h"
#include "ByteReader.h"

namespace {

constexpr int kListStart = 16384;
constexpr int kListTrailer = 131032;
// Real lists nest a few levels; a deeper one is damage and must not exhaust the stack.
constexpr int kMaxDepth = 64;

enum PairType { TypeBoolean = 1, TypeUInt64 = 8, TypeString = 9, TypeList = 19, TypeListArray = 20 };

const QString& Placeholder()
{
    static const QString text = QStringLiteral("<--- Unknown Value --->");
    return text;
}

} // namespace

// Bytes are consumed on failure too, up to the point Decode reached, which includes a damaged pair
// whose extent was known.
bool NvList::DecodeXdr(QByteArray* bytes, const QString& prefix, NvList* out)
{
    size_t used = 0;
    const bool ok = Decode(ByteReader(*bytes), &used, prefix, out, 0);
    bytes->remove(0, int(used));
    return ok;
}

// Reads from the front of r; *used is how many bytes the list took.
bool NvList::Decode(const ByteReader& r, size_t* used, const QString& prefix, NvList* out, int depth)
{
    *out = NvList();
    size_t at = 0;
    // Each way out goes through this, so that *used is set on failure as well.
    auto done = [&](bool ok) {
        *used = at;
        return ok;
    };
    // An empty list, nested or not, is damage.
    if (depth > kMaxDepth || !r.Has(0, 4) || r.BE32(0) == 0)
        return done(false);
    for (;;) {
        if (!r.Has(at, 8))
            return done(false);
        // The encoded size covers the whole pair, its own header included. A zero here, with the
        // word after it, is the 8-byte end marker.
        const quint32 encoded = r.BE32(at);
        if (encoded == 0) {
            at += 8;
            return done(true);
        }
        if (!r.Has(at, encoded))
            return done(false);
        // at moves past the pair before its content is read, so the next round starts at the right
        // place whatever the value held or left unread.
        const size_t pair = at;
        const size_t end = at + encoded;
        at = end;

        // Encoded size, decoded size, name length, name, type, element count.
        size_t field = pair + 8;
        // This also refuses an encoded size below 12, which keeps end - field from wrapping in the
        // checks that follow.
        if (field + 4 > end)
            return done(false);
        const quint32 nameLength = r.BE32(field);
        field += 4;
        if (nameLength > end - field)
            return done(false);
        QByteArray nameBytes = r.Bytes(field, nameLength);
        if (nameBytes.indexOf('\0') >= 0)
            nameBytes.truncate(nameBytes.indexOf('\0'));
        const QString name = QString::fromUtf8(nameBytes).toLower();
        // Names are padded to a multiple of four: a length of 5 takes 8 bytes. The padding can
        // pass the end of the pair, hence the new check.
        field += (size_t(nameLength) + 3) & ~size_t(3);
        if (field > end || end - field < 8)
            return done(false);
        const quint32 type = r.BE32(field);
        const quint32 count = r.BE32(field + 4);
        const size_t valueAt = field + 8;
        // The slice ends with the pair, so a nested list cannot read into the pairs after it.
        const ByteReader value = r.Slice(valueAt, end - valueAt);

        auto append = [out](const QString& path, const QVariant& v) {
            out->names.append(path);
            out->values.append(v);
        };
        // Type, count and value size must all fit for a pair to be decoded. One that matches no
        // branch keeps its path with the placeholder as value and does not fail the list.
        if (type == TypeBoolean && count == 0 && value.Size() == 0) {
            // A boolean carries no value, so its name is stored as the value and the path is the
            // bare prefix: "x" inside "a" becomes path "a->" with value "x". Several booleans in
            // one list therefore share a path.
            append(prefix, name);
        } else if (type == TypeUInt64 && count == 1 && value.Size() == 8) {
            append(prefix + name, QVariant::fromValue<quint64>(value.BE64(0)));
        } else if (type == TypeString && count == 1 && value.Size() >= 5) {
            // The size of at least 5 tested above keeps the subtraction below from wrapping.
            // Padding after the string is ignored.
            const quint32 length = value.BE32(0);
            if (length > value.Size() - 4)
                return done(false);
            // One character per byte: a byte that is no text in the pool's own
            // encoding neither refuses the label nor shortens the string.
            append(prefix + name, DecodeWindows1252(value.Bytes(4, length)));
        } else if (type == TypeList && count == 1 && value.Size() > 8) {
            // Past the nested list's version and flags.
            NvList nested;
            size_t nestedUsed = 0;
            if (!Decode(value.Slice(8, value.Size() - 8), &nestedUsed, prefix + name + QStringLiteral("->"), &nested,
                        depth + 1))
                return done(false);
            // Entries of a nested list are taken over only once it has decoded completely; on
            // failure out keeps just the pairs before it.
            out->names += nested.names;
            out->values += nested.values;
        } else if (type == TypeListArray && count < 0x80000000u && value.Size() >= 9) {
            // Elements carry no length of their own, so each one's start follows from what Decode
            // used for the one before, plus 8 header bytes.
            size_t element = 0;
            for (quint32 i = 0; i < count; ++i) {
                element += 8;
                if (element > value.Size())
                    return done(false);
                NvList list;
                size_t elementUsed = 0;
                // The index is written in hexadecimal: the eleventh child is "children[a]->".
                // CountChildren relies on this.
                const QString path = QStringLiteral("%1%2[%3]->").arg(prefix, name).arg(i, 0, 16);
                if (!Decode(value.Slice(element, value.Size() - element), &elementUsed, path, &list, depth + 1))
                    return done(false);
                element += elementUsed;
                out->names += list.names;
                out->values += list.values;
            }
        } else {
            append(prefix + name, Placeholder());
        }
    }
}

int NvList::IndexOf(const QString& name) const
{
    return names.indexOf(name.toLower());
}

quint64 NvList::GetUInt64(const QString& name) const
{
    const int i = IndexOf(name);
    if (i < 0)
        return 0;
    // A pair that could not be decoded holds the placeholder text and reads as 0, like a missing
    // one.
    const QVariant& v = values[i];
    if (v.type() == QVariant::String)
        return v.toString().toULongLong();   // 0 when it is no decimal number
    return v.toULongLong();
}

QString NvList::GetString(const QString& name) const
{
    const int i = IndexOf(name);
    return i < 0 ? QString() : values[i].toString();
}

void NvList::SetUInt64(const QString& name, quint64 value)
{
    const int i = IndexOf(name);
    if (i >= 0) {
        values[i] = QVariant::fromValue<quint64>(value);
        return;
    }
    names.append(name.toLower());
    values.append(QVariant::fromValue<quint64>(value));
}

int NvList::CountChildren(const QString& prefix) const
{
    // The bracket belongs to the match, so "children" does not count paths of a longer name such
    // as "children_old[0]".
    const QString head = prefix.toLower() + QLatin1Char('[');
    int count = 0;
    for (const QString& path : names) {
        if (!path.startsWith(head))
            continue;
        const int close = path.indexOf(QLatin1Char(']'), head.size());
        if (close < 0)
            continue;
        bool ok = false;
        // Base 16 matches the paths Decode builds: "children[a]->guid" alone gives a count of 11,
        // gaps included. The upper bound below keeps index + 1 within an int.
        const qlonglong index = path.midRef(head.size(), close - head.size()).toLongLong(&ok, 16);
        // An index no real list reaches is damage, not a child count.
        if (ok && index >= 0 && index < 0x7FFFFFFF)
            count = qMax(count, int(index) + 1);
    }
    return count;
}

void NvList::RemoveTree(const QString& prefix)
{
    const QString nested = prefix.toLower() + QStringLiteral("->");
    const QString array = prefix.toLower() + QLatin1Char('[');
    // Going backwards, a removal shifts only entries already visited.
    for (int i = names.size() - 1; i >= 0; --i) {
        if (names[i].startsWith(nested) || names[i].startsWith(array)) {
            names.removeAt(i);
            values.removeAt(i);
        }
    }
}

bool ZfsParseLabel(const QByteArray& label, NvList* out)
{
    if (out)
        *out = NvList();
    const ByteReader r(label);
    // The size is tested first because the reads after it use fixed offsets up to the label's end.
    if (label.size() != kZfsLabelListBytes || !r.Filled(0, kZfsLabelBlankBytes, 0)
        || r.LE64(kZfsLabelBlankBytes) != kZfsTrailerMagic || r.LE64(kListTrailer) != kZfsTrailerMagic)
        return false;
    // Past the stream header and the top list's version and flags.
    NvList list;
    // Decoding goes into a local list, so out stays empty when it fails. A null out just asks
    // whether the label parses.
    size_t used = 0;
    if (!NvList::Decode(r.Slice(kListStart + 12, size_t(label.size()) - kListStart - 12), &used, QString(), &list, 0))
        return false;
    if (out)
        *out = list;
    return true;
}

bool ZfsLabelIdentifiesMember(const NvList& list)
{
    // Missing entries read as 0 or empty, so these tests check presence as well as value.
    const quint64 ashift = list.GetUInt64(QStringLiteral("vdev_tree->ashift"));
    return list.GetUInt64(QStringLiteral("version")) != 0 && !list.GetString(QStringLiteral("name")).isEmpty()
           && list.GetUInt64(QStringLiteral("pool_guid")) != 0 && list.GetUInt64(QStringLiteral("guid")) != 0
           && ashift >= 1 && ashift <= 15;
}
