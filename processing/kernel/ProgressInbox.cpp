#include "kernel/ProgressInbox.h"

#include <QSet>

namespace Core {

void ProgressInbox::setWake(std::function<void(quint64)> wake)
{
    QMutexLocker lock(&m_mutex);
    m_wake = std::move(wake);
}

void ProgressInbox::take(const ProgressEvent& e, qint64 now)
{
    QMutexLocker lock(&m_mutex);
    if (e.state == Starting || !m_notBefore.contains(e.process))
        m_notBefore[e.process] = now + 2 * kIntervalMs;
    if (e.state == Running) {
        // Only a running report with nothing of its job behind it is replaced.
        for (int i = m_items.size() - 1; i >= 0; --i) {
            if (m_items[i].event.process != e.process)
                continue;
            if (m_items[i].event.state == Running) {
                m_items[i].event = e;
                return;
            }
            break;
        }
    }
    m_items.append({e, ++m_lastMark});
    if (m_wake && (e.state != Running || !m_woken)) {
        m_woken = true;
        m_wake(m_lastMark);
    }
}

// A running report is due once its job's interval has passed, or when the
// job's next event is: the last value before an end is never dropped.
bool ProgressInbox::due(int index, qint64 now) const
{
    const ProgressEvent& e = m_items[index].event;
    if (e.state != Running)
        return m_items[index].mark <= m_released;
    for (int i = index + 1; i < m_items.size(); ++i)
        if (m_items[i].event.process == e.process)
            return m_items[i].mark <= m_released;
    const qint64 notBefore = m_notBefore.value(e.process);
    // A clock set back would otherwise hold the reports for as long.
    return now >= notBefore || notBefore - now > 2 * kIntervalMs;
}

bool ProgressInbox::next(qint64 now, quint64 mark, ProgressEvent* e, qint64* waitMs)
{
    QMutexLocker lock(&m_mutex);
    m_released = qMax(m_released, mark);
    *waitMs = -1;
    // Each job's events leave in the order they came.
    QSet<CProcess*> held;
    for (int i = 0; i < m_items.size(); ++i) {
        CProcess* process = m_items[i].event.process;
        if (held.contains(process))
            continue;
        if (!due(i, now)) {
            held.insert(process);
            continue;
        }
        *e = m_items.takeAt(i).event;
        if (e->state == Ended)
            m_notBefore.remove(process);
        else if (e->state == Running)
            m_notBefore[process] = now + kIntervalMs;
        // Events taken while this one is handed on wake the queue again,
        // also from an event loop the listener may run.
        m_woken = false;
        return true;
    }
    for (const Item& item : qAsConst(m_items)) {
        if (item.event.state != Running)
            continue;
        const qint64 wait = qMax<qint64>(0, m_notBefore.value(item.event.process) - now);
        *waitMs = *waitMs < 0 ? wait : qMin(*waitMs, wait);
    }
    m_woken = false;
    return false;
}

}
