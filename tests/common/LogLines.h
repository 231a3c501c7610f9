#pragma once

// The application log as a list of lines, for tests that check what was logged.

#include "ApplicationLog.h"

#include <QStringList>

#include <functional>

namespace TestLog {

// Every entry of the log, depth first, as "indent text [type]"; children two
// blanks further in. The records the log keeps of text updates are left out.
inline QStringList logLines()
{
    QStringList lines;
    std::function<void(const LogEntry*, int)> walk = [&](const LogEntry* entry, int depth) {
        lines << QStringLiteral("%1%2 [%3]").arg(QString(depth * 2, QLatin1Char(' ')), entry->text()).arg(entry->type());
        for (int i = 0; i < entry->childCount(); ++i) {
            if (!(entry->childAt(i)->type() & 0x1000))
                walk(entry->childAt(i), depth + 1);
        }
    };
    ApplicationLog* log = ApplicationLog::instance();
    for (int row = log->topLevelCount() - 1; row >= 0; --row)
        walk(log->topLevelAt(row), 0);
    return lines;
}

}
