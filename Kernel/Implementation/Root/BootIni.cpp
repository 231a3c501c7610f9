/*
 * Takes ARC path keys apart by their parentheses, swaps the partition number in them, and builds
 * drive and boot.ini paths. ParseArcPath is strict about the whole shape, while
 * ReplaceArcPartition and ArcDiskText just count opening parentheses.
 */
#include "BootIni.h"

#include <QDir>

namespace {

bool IsDecimal(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Position of the n-th (1-based) "(" of a key, -1 when there are fewer.
int NthOpening(const QString& key, int n)
{
    // Starting at -1 makes the first search begin at index 0.
    int at = -1;
    for (int i = 0; i < n; ++i) {
        at = key.indexOf(QLatin1Char('('), at + 1);
        if (at < 0)
            return -1;
    }
    return at;
}

} // namespace

bool ParseArcPath(const QString& key, quint32* disk, quint32* partition)
{
    static const QLatin1String prefixes[] = {QLatin1String("multi(0)disk(0)rdisk("),
                                             QLatin1String("scsi(0)disk(0)rdisk(")};
    static const QLatin1String middle(")partition(");
    int at = -1;
    for (const QLatin1String& prefix : prefixes)
        if (key.startsWith(prefix, Qt::CaseInsensitive))
            at = prefix.size();
    if (at < 0)
        return false;
    // For multi(0)disk(0)rdisk(1)partition(2) the prefix ends at 21, diskEnd is 22, partStart 33
    // and partEnd 34, which gives disk 1 and partition 2.
    const int diskEnd = key.indexOf(QLatin1Char(')'), at);
    if (diskEnd < 0 || key.midRef(diskEnd, middle.size()).compare(middle, Qt::CaseInsensitive) != 0)
        return false;
    const QString diskText = key.mid(at, diskEnd - at);
    const int partStart = diskEnd + middle.size();
    const int partEnd = key.indexOf(QLatin1Char(')'), partStart);
    if (partEnd < 0)
        return false;
    const QString partText = key.mid(partStart, partEnd - partStart);
    // toUInt alone would also accept a sign or surrounding blanks; its own flags below still catch
    // numbers too large for 32 bits.
    if (!IsDecimal(diskText) || !IsDecimal(partText))
        return false;
    bool diskOk = false, partOk = false;
    const quint32 d = diskText.toUInt(&diskOk);
    const quint32 p = partText.toUInt(&partOk);
    if (!diskOk || !partOk || p == 0)
        return false;
    *disk = d;
    *partition = p;
    return true;
}

QString ReplaceArcPartition(const QString& key, int number)
{
    const int open = NthOpening(key, 4);
    const int close = open < 0 ? -1 : key.indexOf(QLatin1Char(')'), open);
    if (close < 0)
        return QString();
    // mid(close) keeps the closing parenthesis and the tail: partition(2)\WINDOWS with number 3
    // becomes partition(3)\WINDOWS.
    return key.left(open + 1) + QString::number(number) + key.mid(close);
}

QString ArcDiskText(const QString& key)
{
    const int open = NthOpening(key, 3);
    const int close = open < 0 ? -1 : key.indexOf(QLatin1Char(')'), open);
    return close < 0 ? QString() : key.mid(open + 1, close - open - 1);
}

QString PhysicalDrivePath(const QString& diskNumber)
{
    return QStringLiteral("\\\\.\\PhysicalDrive") + diskNumber;
}

QString BootIniPath(const QString& volumeName)
{
    const QString separator = QDir::separator();
    const QString root = volumeName.endsWith(separator) ? volumeName : volumeName + separator;
    return root + QStringLiteral("boot.ini");
}
