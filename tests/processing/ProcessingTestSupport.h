#pragma once

// What the task-state tests share: the log as a list of lines, the message
// boxes shown, and a record whose progress and times the test sets.

#include "FrameworkTestApplication.h"
#include "LogLines.h"
#include "TestPrinters.h"
#include "state/ProcessState.h"

#include <QStringList>

namespace ProcessingTest {

inline FakeMessagePresenter& boxes()
{
    return FrameworkTestApplication::instance()->platform().messages;
}

using TestLog::logLines;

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
