#pragma once

// Linux implementations of the frame's platform services.

#include "platform/FrameworkPlatform.h"

#include <atomic>

namespace Platform {

class LinuxProgramPaths : public IProgramPaths {
public:
    QString programFolder() const override;
    // The user's configuration and data folders (XDG), unless the program's
    // folder already holds a settings file: a portable install keeps
    // everything beside the program.
    QString settingsFolder() const override;
    QString dataFolder() const override;
    bool isPortable() const;
};

class LinuxExternalOpener : public IExternalOpener {
public:
    int openAddress(const QString& address) override;
    bool startDetached(const QString& program, const QStringList& arguments) override;
};

// There is no boot disk of ours on Linux: false unless the flag is set.
class LinuxBootEnvironment : public IBootEnvironment {
public:
    bool isBootEnvironment(const QString& programFolder) const override;
    void setFlag(bool on) { m_flag = on; }

private:
    std::atomic<bool> m_flag{false};
};

// Sleep is not inhibited: the tasks that would need it do not exist yet.
class LinuxSystemSleep : public ISystemSleep {
public:
    void setSleepAllowed(bool allowed) override;
};

class LinuxSystemErrorTexts : public ISystemErrorTexts {
public:
    QString errorText(quint32 code) const override;
};

}
