#include "LvmMetadata.h"

namespace {

// ---------------------------------------------------------------- text

bool IsBlank(QChar c) { return c == QLatin1Char(' '); }

// Where the first of the characters in `wanted` stands outside quotes, from
// `from` on; -1 when none. Inside quotes a backslash escapes the next
// character: the stored command line holds \" and \\.
int FindUnquoted(const QString& text, int from, const char* wanted, int end = -1)
{
    if (end < 0)
        end = text.size();
    bool quoted = false;
    for (int i = from; i < end; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                quoted = false;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c.unicode() < 128 && strchr(wanted, char(c.unicode()))) {
            return i;
        }
    }
    return -1;
}

// True when the quotes between from and end all close.
bool QuotesClose(const QString& text, int from, int end)
{
    bool quoted = false;
    for (int i = from; i < end; ++i) {
        const QChar c = text[i];
        if (quoted && c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('"'))
            quoted = !quoted;
    }
    return !quoted;
}

// One statement stream: comments and empty lines gone, lines joined by blanks.
QString Normalise(const QByteArray& bytes)
{
    QString text = QString::fromLatin1(bytes);
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList kept;
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        const int hash = FindUnquoted(line, 0, "#");
        if (hash >= 0)
            line = line.left(hash).trimmed();
        if (!line.isEmpty())
            kept.append(line);
    }
    return kept.join(QLatin1Char(' ')).trimmed();
}

// ---------------------------------------------------------------- values

struct Value {
    bool isString = false;
    bool element = false;   // a list element
    QString text;
    quint64 number = 0;
};

// Reads one value at `at` (after blanks) up to `end`; *next is the first
// character after it. False when it is neither a closed string nor a number.
bool ReadValue(const QString& text, int at, int end, Value* value, int* next)
{
    while (at < end && IsBlank(text[at]))
        ++at;
    if (at < end && text[at] == QLatin1Char('"')) {
        QString out;
        for (int i = at + 1; i < end; ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('\\') && i + 1 < end) {
                out += text[++i];
            } else if (c == QLatin1Char('"')) {
                value->isString = true;
                value->text = out;
                *next = i + 1;
                return true;
            } else {
                out += c;
            }
        }
        return false;
    }
    int stop = at;
    while (stop < end && !IsBlank(text[stop]))
        ++stop;
    if (stop == at)
        return false;
    quint64 number = 0;
    for (int i = at; i < stop; ++i) {
        const int digit = text[i].unicode() - '0';
        if (digit < 0 || digit > 9 || number > (~quint64(0) - quint64(digit)) / 10)
            return false;
        number = number * 10 + quint64(digit);
    }
    value->isString = false;
    value->number = number;
    *next = stop;
    return true;
}

// ---------------------------------------------------------------- parser

class Parser {
public:
    explicit Parser(QVector<LvmVolumeGroup>* groups) : m_groups(groups) {}

    // False at the first invalid statement; *rest is the text from there.
    bool Run(const QString& text, QString* rest);
    bool Balanced() const { return !m_groupOpen && m_foundGroup; }

private:
    bool Open(const QString& name);
    bool Close();
    bool Assign(const QString& key, const Value& value);
    bool AssignSegment(LvmSegment& s, const QString& key, const Value& value);

    QVector<LvmVolumeGroup>* m_groups;
    bool m_groupOpen = false;
    bool m_foundGroup = false;
    bool m_pvOpen = false;
    bool m_lvOpen = false;
    bool m_segmentOpen = false;
    LvmVolumeGroup m_group;
};

bool Parser::Open(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char(' ')))
        return false;
    if (!m_groupOpen) {
        m_group = LvmVolumeGroup();
        m_group.name = name;
        m_groupOpen = m_foundGroup = true;
        return true;
    }
    if (m_group.state == 0) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("physical_volumes"))
            m_group.state = 1;
        else if (lower == QLatin1String("logical_volumes"))
            m_group.state = 2;
        else
            return false;
        return true;
    }
    if (m_group.state == 1 && !m_pvOpen) {
        m_group.physicalVolumes.append(LvmPhysicalVolume());
        m_group.physicalVolumes.last().name = name;
        m_pvOpen = true;
        return true;
    }
    if (m_group.state == 2 && !m_lvOpen) {
        m_group.logicalVolumes.append(LvmLogicalVolume());
        m_group.logicalVolumes.last().name = name;
        m_group.logicalVolumes.last().textName = name;
        m_lvOpen = true;
        return true;
    }
    if (m_lvOpen && !m_segmentOpen && name.left(7).toLower() == QLatin1String("segment")) {
        m_group.logicalVolumes.last().segments.append(LvmSegment());
        m_group.logicalVolumes.last().segments.last().name = name;
        m_segmentOpen = true;
        return true;
    }
    return false;
}

bool Parser::Close()
{
    if (!m_groupOpen)
        return false;
    if (m_segmentOpen)
        m_segmentOpen = false;
    else if (m_lvOpen)
        m_lvOpen = false;
    else if (m_pvOpen)
        m_pvOpen = false;
    else if (m_group.state != 0)
        m_group.state = 0;
    else {
        m_groups->append(m_group);
        m_groupOpen = false;
    }
    return true;
}

bool SetNumber(quint64* field, const Value& value)
{
    if (value.isString || value.element || *field != 0)
        return false;
    *field = value.number;
    return true;
}

bool SetString(QString* field, const Value& value)
{
    if (!value.isString || value.element || !field->isEmpty())
        return false;
    *field = value.text;
    return true;
}

bool Parser::AssignSegment(LvmSegment& s, const QString& key, const Value& value)
{
    if (key == QLatin1String("start_extent"))
        return SetNumber(&s.startExtent, value);
    if (key == QLatin1String("extent_count"))
        return SetNumber(&s.extentCount, value);
    if (key == QLatin1String("stripe_size"))
        return SetNumber(&s.stripeSize, value);
    if (key == QLatin1String("device_count"))
        return SetNumber(&s.deviceCount, value);
    if (key == QLatin1String("stripe_count"))
        return SetNumber(&s.stripeCount, value);
    if (key == QLatin1String("mirror_count"))
        return SetNumber(&s.mirrorCount, value);
    if (key == QLatin1String("mirror_log"))
        return SetString(&s.mirrorLog, value);
    if (key == QLatin1String("type")) {
        if (!value.isString || value.element)
            return false;
        static const char* const names[] = {"striped", "mirror", "raid1", "raid10", "snapshot"};
        s.type = LvmUnsupported;
        for (int i = 0; i < 5; ++i)
            if (value.text == QLatin1String(names[i]))
                s.type = LvmSegmentType(i);
        if (s.type == LvmSnapshot)
            s.areas.append({LvmArea(), LvmArea()});
        return true;
    }
    if (key == QLatin1String("raids")) {
        if (!value.isString || !value.element)
            return false;
        s.areas.append({value.text, 0});
        return true;
    }
    if (key == QLatin1String("stripes") || key == QLatin1String("mirrors")) {
        if (!value.element)
            return false;
        if (value.isString) {
            s.areas.append({value.text, 0});
            s.pendingOffset = true;
            return true;
        }
        if (!s.pendingOffset)
            return false;
        if (key == QLatin1String("stripes"))
            s.areas.last().start = value.number;
        s.pendingOffset = false;
        return true;
    }
    if (key == QLatin1String("origin") || key == QLatin1String("cow_store")) {
        if (!value.isString || value.element)
            return false;
        const int slot = key == QLatin1String("origin") ? 0 : 1;
        if (s.areas.size() == 2 && s.areas[slot].name.isEmpty())
            s.areas[slot].name = value.text;
        return true;
    }
    return true;
}

bool Parser::Assign(const QString& key, const Value& value)
{
    if (!m_groupOpen)
        return true;
    if (m_segmentOpen)
        return AssignSegment(m_group.logicalVolumes.last().segments.last(), key, value);
    if (m_lvOpen) {
        LvmLogicalVolume& lv = m_group.logicalVolumes.last();
        if (key == QLatin1String("id"))
            return SetString(&lv.id, value);
        if (key == QLatin1String("segment_count"))
            return SetNumber(&lv.segmentCount, value);
        if (key == QLatin1String("status")) {
            const QString word = value.isString ? value.text : QString::number(value.number);
            if (word.toLower() == QLatin1String("visible"))
                lv.visible = true;
        }
        return true;
    }
    if (m_pvOpen) {
        LvmPhysicalVolume& pv = m_group.physicalVolumes.last();
        if (key == QLatin1String("id"))
            return SetString(&pv.id, value);
        if (key == QLatin1String("dev_size"))
            return SetNumber(&pv.devSize, value);
        if (key == QLatin1String("pe_start"))
            return SetNumber(&pv.peStart, value);
        if (key == QLatin1String("pe_count"))
            return SetNumber(&pv.peCount, value);
        return true;
    }
    if (key == QLatin1String("id"))
        return SetString(&m_group.id, value);
    if (key == QLatin1String("format"))
        return SetString(&m_group.format, value);
    if (key == QLatin1String("extent_size"))
        return SetNumber(&m_group.extentSize, value);
    return true;
}

bool Parser::Run(const QString& text, QString* rest)
{
    int at = 0;
    const int size = text.size();
    auto skipBlanks = [&](int i) {
        while (i < size && IsBlank(text[i]))
            ++i;
        return i;
    };
    while ((at = skipBlanks(at)) < size) {
        const int d = FindUnquoted(text, at, "{}=[]");
        if (d < 0)
            break;
        const QChar c = text[d];
        if (c == QLatin1Char('{')) {
            if (!Open(text.mid(at, d - at).trimmed()))
                break;
            at = d + 1;
            continue;
        }
        if (c == QLatin1Char('}')) {
            // Text before a closing brace is no statement.
            if (d != at || !Close())
                break;
            at = d + 1;
            continue;
        }
        if (c != QLatin1Char('='))
            break;
        const QString key = text.mid(at, d - at).trimmed().toLower();
        if (key.isEmpty() || key.contains(QLatin1Char(' ')))
            break;
        int v = skipBlanks(d + 1);
        if (v < size && text[v] == QLatin1Char('[')) {
            const int close = FindUnquoted(text, v + 1, "]");
            if (close < 0 || !QuotesClose(text, v + 1, close))
                break;
            bool ok = true;
            int from = v + 1;
            while (ok && from <= close) {
                int comma = FindUnquoted(text, from, ",", close);
                const bool last = comma < 0;
                if (last)
                    comma = close;
                const int begin = skipBlanks(from);
                if (begin >= comma) {
                    // An empty list, or one trailing comma.
                    ok = last;
                    break;
                }
                Value value;
                int next = 0;
                ok = ReadValue(text, begin, comma, &value, &next) && skipBlanks(next) >= comma;
                value.element = true;
                ok = ok && Assign(key, value);
                from = comma + 1;
            }
            if (!ok)
                break;
            at = close + 1;
            continue;
        }
        Value value;
        if (v < size && text[v] == QLatin1Char('+')) {
            value.element = true;
            ++v;
        }
        int next = 0;
        if (!ReadValue(text, v, size, &value, &next) || !Assign(key, value))
            break;
        at = next;
    }
    at = skipBlanks(at);
    if (at < size) {
        *rest = text.mid(at);
        return false;
    }
    return true;
}

} // namespace

bool ParseLvmMetadata(const QByteArray& text, const QString& device, QVector<LvmVolumeGroup>* groups,
                      QString* message)
{
    groups->clear();
    const int length = text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0');
    for (int i = 0; i < length; ++i) {
        const quint8 c = quint8(text[i]);
        if ((c < 0x20 || c > 0x7F) && c != '\t' && c != '\n' && c != '\r') {
            *message = QStringLiteral("Invalid symbol (pos %1) in LVM configuration ('%2') on device '%3'")
                           .arg(i + 1)
                           .arg(QString::fromLatin1(text.left(i)), device);
            return false;
        }
    }
    const QByteArray bytes = text.left(length);
    const QString whole = QString::fromLatin1(bytes);
    Parser parser(groups);
    QString rest;
    if (!parser.Run(Normalise(bytes), &rest)) {
        *message = QStringLiteral("Invalid data ('%1') in LVM configuration ('%2') on device '%3'")
                       .arg(rest, whole, device);
        return false;
    }
    if (!parser.Balanced()) {
        *message = QStringLiteral("Invalid data in LVM configuration ('%1') on device '%2'").arg(whole, device);
        return false;
    }
    return true;
}
