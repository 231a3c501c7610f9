/*
 * Appends one line of text per call to a shared list, so a test can check the order of state and
 * progress calls together.
 */
#pragma once

// Records what the program shows on the taskbar button, for tests.

#include "platform/TaskbarProgress.h"

#include <QStringList>

namespace Platform {

class FakeTaskbarProgress : public ITaskbarProgress {
public:
    void setState(QWidget*, TaskbarState state) override
    {
        // Indexed by the enum's value: a new TaskbarState needs its name at the same position.
        static const char* const names[] = {"none", "normal", "error", "paused"};
        calls << QStringLiteral("state %1").arg(QLatin1String(names[int(state)]));
        this->state = state;
    }
    void setProgress(QWidget*, int completed, int total) override
    {
        calls << QStringLiteral("progress %1/%2").arg(completed).arg(total);
    }

    TaskbarState state = TaskbarState::NoProgress;
    QStringList calls;
};

}
