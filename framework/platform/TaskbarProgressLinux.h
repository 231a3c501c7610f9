#pragma once

// Linux desktops have no taskbar progress that a Qt 5 widget program reaches
// the same way everywhere; the title bar shows the progress instead.

#include "platform/TaskbarProgress.h"

namespace Platform {

class LinuxTaskbarProgress : public ITaskbarProgress {
public:
    void setState(QWidget*, TaskbarState) override {}
    void setProgress(QWidget*, int, int) override {}
};

}
