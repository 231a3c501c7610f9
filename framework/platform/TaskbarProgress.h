#pragma once

// Progress on the program's taskbar button: a state (no progress, normal,
// error, paused) and a value. Where the desktop offers nothing of the kind the
// implementation does nothing.

class QWidget;

namespace Platform {

enum class TaskbarState {
    NoProgress,
    Normal,
    Error,
    Paused,
};

class ITaskbarProgress {
public:
    virtual ~ITaskbarProgress() = default;
    virtual void setState(QWidget* window, TaskbarState state) = 0;
    virtual void setProgress(QWidget* window, int completed, int total) = 0;
};

}
