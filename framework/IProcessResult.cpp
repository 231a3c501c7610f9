/*
 * Folds outcome codes into one result byte and translates that byte into a phrase, a log type and
 * a sign. Merging is more than an OR, since some ends exclude others. The lookups test the bits in
 * a fixed order, so a byte with several bits gets the first match.
 */
#include "IProcessResult.h"

#include "FileIcon.h"

#include <QObject>

quint8 IProcessResult::mergeResult(quint8 current, quint8 code)
{
    // Code 0 is a reset, not a neutral value: it wipes every bit gathered so far.
    if (code == 0)
        return 0;
    // Success keeps warnings, errors and ignored, and drops every end that
    // success contradicts.
    if (code == 0x01)
        return quint8((current & 0x87) | 0x01);
    // Abnormal termination beats a user's cancel, and both beat success: 0x40 merged with 0x08
    // gives 0x48, then 0x08. Warnings leave success in place: 0x01 with 0x02 gives 0x03.
    quint8 merged = quint8(current | code);
    if (merged & 0x08)
        merged = quint8(merged & ~0x40);
    if (merged & 0x78)
        merged = quint8(merged & ~0x01);
    return merged;
}

void IProcessResult::setResult(quint8 code)
{
    m_result = mergeResult(m_result, code);
}

QString IProcessResult::resultPhrase(quint8 result)
{
    if (result == 0x01) return QObject::tr("completed successfully");
    if (result == 0) return QObject::tr("is not completed");
    if (result & 0x80) return QObject::tr("was ignored");
    if (result & 0x10) return QObject::tr("has been failed");
    if (result & 0x08) return QObject::tr("terminated abnormally");
    if (result & 0x40) return QObject::tr("canceled by user");
    if (result & 0x04) return QObject::tr("completed with errors");
    if (result & 0x02) return QObject::tr("completed with warnings");
    if (result & 0x20) return QObject::tr("skipped");
    return QObject::tr("completed successfully");
}

quint8 IProcessResult::errorResult(int errorType)
{
    switch (errorType) {
    case 1: return 0x04;
    case 2: return 0x02;
    case 4: return 0x40;
    case 5: return 0x08;
    default: return 0x10;
    }
}

quint32 IProcessResult::resultSeverity(quint8 result)
{
    if (result == 0x01)
        return 16;
    if (result & (0x04 | 0x10))
        return 4;
    if (result & (0x02 | 0x08 | 0x20 | 0x40))
        return 2;
    return 0;
}

QPixmap IProcessResult::resultPixmap(quint8 result, int size)
{
    QString sign;
    // The order differs from resultPhrase(): 0x24 shows the "yield" sign although its phrase is
    // "completed with errors".
    if (result == 0x01) sign = QStringLiteral("ok");
    else if (result & 0xA0) sign = QStringLiteral("yield");
    else if (result & 0x14) sign = QStringLiteral("error");
    else if (result & 0x02) sign = QStringLiteral("warning");
    else if (result & 0x48) sign = QStringLiteral("stop");
    if (sign.isEmpty())
        return QPixmap();
    // Size 16 has no folder: ":/sign/ok" against ":/sign/32/ok".
    const QString folder = size == 16 ? QString() : QStringLiteral("%1/").arg(size);
    return filePixmap(QStringLiteral(":/sign/%1%2").arg(folder, sign));
}
