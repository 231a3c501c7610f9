/*
 * Answers the process questions from plain public members, so a test sets a field and the next
 * query reflects it. The defaults agree with each other: own id 1000 is also the one listed
 * process, started at tick 500.
 */
#pragma once

// A process table that tests fill.

#include "platform/ProcessInfo.h"

#include <QHash>
#include <QSet>

namespace Platform {

class FakeProcessInfo : public IProcessInfo {
public:
    qint64 currentProcessId() const override { return ownId; }
    quint32 userId() const override { return uid; }
    bool processExists(qint64 pid) const override { return startTicks.contains(pid); }
    // An unlisted process reads as 0, the hash's default value.
    quint64 processStartTicks(qint64 pid) const override { return startTicks.value(pid); }
    bool hasThreadNamed(const QByteArray& prefix) const override
    {
        for (const QByteArray& name : threadNames) {
            if (name.startsWith(prefix))
                return true;
        }
        return false;
    }
    bool isAdministrator() const override { return administrator; }

    qint64 ownId = 1000;
    quint32 uid = 1000;
    // The processes that exist, with their start times.
    QHash<qint64, quint64> startTicks{{1000, 500}};
    QSet<QByteArray> threadNames;
    bool administrator = false;
};

}
