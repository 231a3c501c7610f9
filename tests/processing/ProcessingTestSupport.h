#pragma once

// What the task-state tests share: the log as a list of lines, the message
// boxes shown, and a record whose progress and times the test sets.

#include "FrameworkTestApplication.h"
#include "TestPrinters.h"
#include "state/ProcessState.h"

#include <QStringList>

namespace ProcessingTest {

inline FakeMessagePresenter& boxes()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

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

inline void clearLogAndBoxes()
{
    ApplicationLog::instance()->clear();
    boxes().shown.clear();
}

class Record : public IProcessState {
public:
    explicit Record(const QString& title = QStringLiteral("Record"), ActionState* owner = nullptr)
        : IProcessState(title, owner)
    {
    }
    int progress() const override { return m_progress; }
    QDateTime startTime() const override { return m_start; }
    int elapsedSeconds() const override { return m_elapsed; }

    int m_progress = -1;
    QDateTime m_start;
    int m_elapsed = 0;
};

}
