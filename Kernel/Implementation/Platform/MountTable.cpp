/*
 * Turns the text of a mountinfo table into records and finds the record a path lies on.
 * ParseMountInfo drops lines it cannot read in full and keeps the rest in table order, which
 * MountHolding needs to tell a later mount from an earlier one. MountHolding follows parent ids
 * down from the root mount, so a table with entries taken out can lead it astray. Nothing is kept
 * between calls.
 */
#include "MountTable.h"

#include <QFile>
#include <QList>

namespace Platform {

namespace {

// mountinfo writes space, tab, newline and backslash as three octal digits.
QString Unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = digits.size() == 3;
            for (char d : digits)
                ok = ok && d >= '0' && d <= '7';
            // 256 stands for "no byte": "\777" (511) and "\09x" are kept as they are written,
            // while "\040" gives 32, a space.
            const int value = ok ? digits.toInt(nullptr, 8) : 256;
            if (value < 256) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

// The slash test keeps "/mnt/ab" off a mount on "/mnt/a". at() stays in range because a path equal
// to the mount point is answered before it.
bool Holds(const QString& mountPoint, const QString& path)
{
    return mountPoint == QLatin1String("/") || path == mountPoint
        || (path.startsWith(mountPoint) && path.at(mountPoint.size()) == QLatin1Char('/'));
}

} // namespace

QVector<MountEntry> ParseMountInfo(const QByteArray& text)
{
    QVector<MountEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // Six fixed fields, the "-" and three fields after it make ten; optional fields in between
        // only add to that.
        if (fields.size() < 10)
            continue;
        const int separator = fields.indexOf("-", 6);
        if (separator < 0 || separator + 2 >= fields.size())
            continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        if (numbers.size() != 2)
            continue;
        bool majorOk = false;
        bool minorOk = false;
        MountEntry entry;
        bool idOk = false;
        bool parentOk = false;
        entry.mountId = fields[0].toUInt(&idOk);
        entry.parentId = fields[1].toUInt(&parentOk);
        if (!idOk || !parentOk)
            continue;
        entry.major = numbers[0].toUInt(&majorOk);
        entry.minor = numbers[1].toUInt(&minorOk);
        if (!majorOk || !minorOk)
            continue;
        entry.root = Unescape(fields[3]);
        entry.mountPoint = Unescape(fields[4]);
        entry.fsType = Unescape(fields[separator + 1]);
        entry.source = Unescape(fields[separator + 2]);
        entries.append(entry);
    }
    return entries;
}

QVector<MountEntry> ReadMountInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // /proc files report size 0: read until the end instead of by size.
    return ParseMountInfo(file.readAll());
}

int MountHolding(const QVector<MountEntry>& mounts, const QString& path)
{
    // The root: the last mount on "/" that sits on no mount of the table.
    int at = -1;
    for (int i = 0; i < mounts.size(); ++i) {
        if (mounts[i].mountPoint != QLatin1String("/"))
            continue;
        bool onAnother = false;
        for (const MountEntry& other : mounts)
            onAnother = onAnother || (&other != &mounts[i] && other.mountId == mounts[i].parentId);
        if (!onAnother)
            at = i;
    }
    // Down: of the mounts on this one along the path, the one on the
    // shortest folder hides the others; of two on one folder, the later.
    for (int steps = 0; at >= 0 && steps < mounts.size(); ++steps) {
        // Each step moves to a child of the current mount; the step limit ends the walk should
        // parent ids form a circle.
        int next = -1;
        for (int i = 0; i < mounts.size(); ++i) {
            if (i == at || mounts[i].parentId != mounts[at].mountId || !Holds(mounts[i].mountPoint, path))
                continue;
            // With "/a/b" and then "/a" both mounted on the root, "/a/b/x" goes to "/a", which
            // covers the older mount. The <= lets the later of two equal mount points win.
            if (next < 0 || mounts[i].mountPoint.size() <= mounts[next].mountPoint.size())
                next = i;
        }
        if (next < 0)
            break;
        at = next;
    }
    return at;
}

} // namespace Platform
