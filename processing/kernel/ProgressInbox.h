#pragma once

// The jobs' progress events on their way to the queue. A job's thread drops
// its events here and never waits for the queue; the queue's thread takes
// them in each job's order. A job's running reports coalesce to the latest and
// reach the queue at most once per interval, the first no sooner than two
// intervals after the job started, so that the report closing a job still
// keeps a short job within the rate. Every other event (start, work finished,
// end) is kept, and a job's last running report is handed on before it.

#include "Kernel/KernelEvents.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <functional>

class CProcess;

namespace Core {

class ProgressInbox {
public:
    static constexpr qint64 kIntervalMs = 100;

    // Called under the inbox's lock with the mark of the event just taken:
    // for every event other than a running report, and for a running report
    // when the queue is not woken yet. The queue answers with next(mark) on
    // its own thread. Null stops the calls.
    void setWake(std::function<void(quint64 mark)> wake);
    // On any thread; now is the jobs' clock in ms.
    void take(const ProgressEvent& e, qint64 now);
    // On the queue's thread: the next event due. An event other than a
    // running report is due once its own wake call has come, so that it keeps
    // its place among the job's other signals. When none is due, false, and
    // *waitMs is the wait until a held running report falls due, or -1.
    bool next(qint64 now, quint64 mark, ProgressEvent* e, qint64* waitMs);

private:
    struct Item {
        ProgressEvent event;
        quint64 mark = 0;
    };
    bool due(int index, qint64 now) const;

    QMutex m_mutex;
    QList<Item> m_items;
    QHash<CProcess*, qint64> m_notBefore;
    std::function<void(quint64)> m_wake;
    quint64 m_lastMark = 0;
    quint64 m_released = 0;
    bool m_woken = false;
};

}
