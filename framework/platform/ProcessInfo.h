#pragma once

// What the programs ask of the operating system about processes: their own
// and others' identity, their threads and their rights. A Linux
// implementation is installed by default; tests swap in a fake.

#include <QByteArray>

namespace Platform {

class IProcessInfo {
public:
    virtual ~IProcessInfo() = default;
    virtual qint64 currentProcessId() const = 0;
    // The real user id of this process.
    virtual quint32 userId() const = 0;
    // A process with this id runs, also one of another user. One that has
    // ended and waits to be reaped (a zombie) does not.
    virtual bool processExists(qint64 pid) const = 0;
    // When the process started, in clock ticks since boot: with the id it
    // tells a process from a later one that reuses the id. 0 when unknown.
    virtual quint64 processStartTicks(qint64 pid) const = 0;
    // A thread of this process has a name that begins with the prefix; true
    // when that cannot be told.
    virtual bool hasThreadNamed(const QByteArray& prefix) const = 0;
    // The process runs with administrator rights.
    virtual bool isAdministrator() const = 0;
};

IProcessInfo& processInfo();
// Null restores the Linux one; the caller keeps ownership.
void setProcessInfo(IProcessInfo* info);

}
