#pragma once

// Text pieces of the kernel's XML hardware report (CRoot::WriteHardwareReport).

#include <QByteArray>
#include <QString>

// Character data that XML can carry on one line: "&", "<", ">" (and '"' in an
// attribute) escaped, tab, line feed and carriage return as character
// references, characters XML forbids replaced by U+FFFD.
QString EscapeXmlText(const QString& text, bool attribute);

// One sector as a <sector> element: a CDATA hex dump of 16 bytes a line.
QString FormatSectorDump(quint64 number, const QByteArray& bytes);
