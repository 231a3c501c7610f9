/*
 * Decides whether a label can be written to a volume and what text would be stored for it.
 * CheckVolumeLabel first turns away kinds that HasVolumeLabelWriter does not list, then passes the
 * label through StoredVolumeLabel and tests that result, not the text as typed. An empty return
 * means the label is accepted; otherwise the text says what is wrong. Character faults are
 * reported ahead of length faults.
 */
#include "VolumeLabels.h"

#include <QStringList>

namespace {

bool IsFat(int kind)
{
    return kind == FsFat || kind == FsFat32;
}

bool IsExt(int kind)
{
    return kind == FsExt2 || kind == FsExt3 || kind == FsExt4;
}

// Characters FAT keeps out of short names and labels; fsck.fat removes a label
// that holds one, and any byte above 0x7F as well.
const QString& FatForbidden()
{
    static const QString set = QStringLiteral("*?.,;:/\\|+=<>[]\"");
    return set;
}

// Characters exFAT keeps out of file names, which its labels share.
const QString& ExfatForbidden()
{
    static const QString set = QStringLiteral("\"*/:<>?\\|");
    return set;
}

// Names one character for a message: a tab becomes U+0009, since it could not be seen in quotes,
// while a star is shown as "*".
QString Shown(QChar c)
{
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
        return QStringLiteral("U+%1").arg(QString::number(c.unicode(), 16).toUpper(), 4, QLatin1Char('0'));
    return QStringLiteral("\"%1\"").arg(c);
}

// The distinct characters of the label that fail the test, in order of
// first appearance.
template <typename Bad>
QStringList Offending(const QString& label, Bad bad)
{
    QStringList shown;
    for (QChar c : label) {
        const QString text = Shown(c);
        // Duplicates are found by their shown text, so "a*b*" lists the star once.
        if (bad(c) && !shown.contains(text))
            shown.append(text);
    }
    return shown;
}

QString Listed(const QStringList& characters)
{
    return characters.join(QStringLiteral(", "));
}

} // namespace

bool HasVolumeLabelWriter(int fileSystemKind)
{
    return IsFat(fileSystemKind) || fileSystemKind == FsExFat || fileSystemKind == FsNtfs || IsExt(fileSystemKind);
}

QString StoredVolumeLabel(int fileSystemKind, const QString& label)
{
    if (IsFat(fileSystemKind)) {
        // Upper-casing can lengthen a label: "straße" has 6 characters, "STRASSE" has 7. The
        // checks must therefore see this form.
        QString text = label.toUpper();
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        // FAT uses "NO NAME" to mark a volume without a label, so that text counts as none.
        return text == QLatin1String("NO NAME") ? QString() : text;
    }
    // Trimming takes white space off both ends, so a tab at an edge is gone before the check for
    // control characters.
    if (fileSystemKind == FsNtfs)
        return label.trimmed();
    return label;
}

// With lengthToo false only the length limits are skipped; the character rules still hold.
QString CheckVolumeLabel(int fileSystemKind, const QString& label, bool lengthToo)
{
    if (!HasVolumeLabelWriter(fileSystemKind))
        return QStringLiteral("Labels of this file system cannot be set here");
    const QString stored = StoredVolumeLabel(fileSystemKind, label);
    // A label that is empty after normalising passes, such as three spaces on FAT.
    if (stored.isEmpty())
        return QString();
    auto control = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };

    if (IsFat(fileSystemKind)) {
        const QStringList forbidden =
            Offending(stored, [&](QChar c) { return control(c) || FatForbidden().contains(c); });
        if (!forbidden.isEmpty())
            return QStringLiteral("A FAT label cannot hold %1").arg(Listed(forbidden));
        const QStringList foreign = Offending(stored, [](QChar c) { return c.unicode() > 0x7F; });
        if (!foreign.isEmpty())
            return QStringLiteral("A FAT label cannot hold %1: it takes only the letters A to Z, digits, spaces and "
                                  "! # $ % & ' ( ) - @ ^ _ ` { } ~")
                .arg(Listed(foreign));
        // StoredVolumeLabel cuts only trailing spaces from a FAT label, so a leading one gets this
        // far.
        if (stored.startsWith(QLatin1Char(' ')))
            return QStringLiteral("A FAT label cannot begin with a space");
        if (lengthToo && stored.size() > 11)
            return QStringLiteral("A FAT label holds at most 11 characters");
        return QString();
    }
    if (fileSystemKind == FsExFat) {
        const QStringList forbidden =
            Offending(stored, [&](QChar c) { return control(c) || ExfatForbidden().contains(c); });
        if (!forbidden.isEmpty())
            return QStringLiteral("An exFAT label cannot hold %1").arg(Listed(forbidden));
        if (lengthToo && stored.size() > 11)
            return QStringLiteral("An exFAT label holds at most 11 characters");
        return QString();
    }
    if (fileSystemKind == FsNtfs) {
        const QStringList forbidden = Offending(stored, control);
        if (!forbidden.isEmpty())
            return QStringLiteral("An NTFS label cannot hold %1").arg(Listed(forbidden));
        if (lengthToo && stored.size() > 32)
            return QStringLiteral("An NTFS label holds at most 32 characters");
        return QString();
    }
    // Ext2/3/4: 16 bytes of UTF-8, a zero byte ending a shorter one.
    const QStringList forbidden = Offending(stored, control);
    if (!forbidden.isEmpty())
        return QStringLiteral("An Ext label cannot hold %1").arg(Listed(forbidden));
    // The limit counts bytes, not characters: nine "é" take 18 bytes and are refused.
    if (lengthToo && stored.toUtf8().size() > 16)
        return QStringLiteral("An Ext label holds at most 16 bytes of UTF-8 (%1 here)").arg(stored.toUtf8().size());
    return QString();
}
