#pragma once

// Processes as /proc and the process's credentials show them.

#include "platform/ProcessInfo.h"

namespace Platform {

class LinuxProcessInfo : public IProcessInfo {
public:
    qint64 currentProcessId() const override;
    quint32 userId() const override;
    bool processExists(qint64 pid) const override;
    quint64 processStartTicks(qint64 pid) const override;
    bool hasThreadNamed(const QByteArray& prefix) const override;
    bool isAdministrator() const override;
};

}
