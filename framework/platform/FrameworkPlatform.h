#pragma once

// The few operating-system services the frame needs, each behind a small
// interface: a Linux implementation is installed by default and tests swap in
// fakes (FakeFrameworkPlatform.h). Callers go through the accessors below.

#include <QString>
#include <QUrl>

namespace Platform {

// Where the program lives.
class IProgramPaths {
public:
    virtual ~IProgramPaths() = default;
    // Folder of the running executable without a trailing separator; empty when unknown.
    // The environment variable TOOLKIT_PROGRAM_FOLDER, when set, names another folder.
    virtual QString programFolder() const = 0;
    // Where the settings file and the program's data (the log) go, without a
    // trailing separator. By default the program's folder.
    virtual QString settingsFolder() const { return programFolder(); }
    virtual QString dataFolder() const { return programFolder(); }
};

// Hands a document, folder or web address to the desktop.
class IExternalOpener {
public:
    virtual ~IExternalOpener() = default;
    // Opens the address with the desktop's handler. Returns a result in the
    // shell's convention: 32 or more on success, else a code below 32
    // (2 file not found, 3 path not found, 31 no associated program ...).
    virtual int openAddress(const QString& address) = 0;
    // Starts a program with one argument, detached; never waits. False when it
    // cannot be started.
    virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
};

// Whether the program runs from the maker's boot disk.
class IBootEnvironment {
public:
    virtual ~IBootEnvironment() = default;
    virtual bool isBootEnvironment(const QString& programFolder) const = 0;
};

// Keeps the system awake while tasks run.
class ISystemSleep {
public:
    virtual ~ISystemSleep() = default;
    virtual void setSleepAllowed(bool allowed) = 0;
};

// Texts of the kernel's error codes (Win32 numbers; see systemErrorText).
class ISystemErrorTexts {
public:
    virtual ~ISystemErrorTexts() = default;
    // Message for a non-zero code, in the system's words; never empty, and
    // never the code's number.
    virtual QString errorText(quint32 code) const = 0;
};

// Whether the machine has a network connection up, as the system reports it.
class INetworkState {
public:
    virtual ~INetworkState() = default;
    virtual bool isOnline() const = 0;
};

IProgramPaths& programPaths();
IExternalOpener& externalOpener();
IBootEnvironment& bootEnvironment();
ISystemSleep& systemSleep();
ISystemErrorTexts& systemErrorTexts();
INetworkState& networkState();

// Replace a service; null restores the Linux one. The caller keeps ownership
// and must restore before the replacement dies.
void setProgramPaths(IProgramPaths* paths);
void setExternalOpener(IExternalOpener* opener);
void setBootEnvironment(IBootEnvironment* boot);
void setSystemSleep(ISystemSleep* sleep);
void setSystemErrorTexts(ISystemErrorTexts* texts);
void setNetworkState(INetworkState* state);

}
