#pragma once

// Small text conversions shared by views, logs and reports.

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>

QString joinWithAnd(const QString& list, const QStringList& collapseWords = QStringList());
QString sanitizeName(const QString& text);
QString sanitizeFileName(const QString& text);
QString uniqueShortTag();
QString stripHtmlTags(const QString& text);
QString formatDuration(quint32 seconds);
QString formatNumber(quint64 number);
QString formatBytes(quint64 count);
QString formatByteSize(quint64 count);
QString swapCharPairs(const QString& text);
QString textFromBytes(const QByteArray& bytes);
QString toPrintableText(const QByteArray& bytes, const QFont& font);
QString toHexText(const QByteArray& bytes, int limit = 0, bool spaced = false);
QString toHexString(const QByteArray& bytes, int length = -1);
QString grayColorCodes(const QString& text);
// Every three-digit colour code of the mark-up in six digits (#abc -> #aabbcc).
QString normalizeColorCodes(const QString& text);

// Clock of uniqueShortTag, replaceable by tests; null restores the real clock.
void setShortTagClock(QDateTime (*clock)());
