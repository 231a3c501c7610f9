#pragma once

// What a running process adds to an action's state: a state code, progress,
// start time, elapsed seconds, a sequence number and a counter; and the state
// of a group of per-disk records, derived from the records.
//
// State codes: 0 not staged, 1 completed without having started, 2 ready
// (queued), 3 starting, 4 in progress, 5 all records done but the group not
// yet completed (groups only), 6 completed.

#include "state/ActionState.h"

#include <QDateTime>
#include <QTextStream>
#include <QVector>

class IProcessState : public ActionState {
public:
    using ActionState::ActionState;

    // The stored byte; success does not stand beside warnings, errors or failure.
    quint8 result() const override;
    // Also sets the state (1 when it never progressed, else 6) and the
    // "started", "elapsed" and "errors" entries.
    void complete(quint8 result, const QString& message) override;
    void reset() override;

    virtual int progress() const = 0;
    virtual QDateTime startTime() const = 0;
    virtual int elapsedSeconds() const = 0;
    virtual void setState(int state) { m_state = state; }
    virtual int state() const { return m_state; }
    virtual void setSequence(int sequence) { m_sequence = sequence; }
    virtual int sequence() const { return m_sequence; }
    // "{Status}", the sequence tags (while the sequence is at least 1) and
    // "{StatusCode}"; the flag is for the task and record overrides.
    virtual QString expandNameTags(const QString& pattern, bool flag) const;
    virtual void setCounter(int counter) { m_counter = counter; }
    virtual int counter() const { return m_counter; }
    virtual bool isFinished() const { return false; }

protected:
    quint8 storedResult() const { return IProcessState::result(); }

    int m_counter = 0;
    int m_state = 0;
    int m_sequence = 0;
};

// Result, state and progress of a group of records; R is a pointer to an
// IProcessState kind. The vector does not own its records.
template <typename R>
class ProcessGroupStateT : public IProcessState, public QVector<R> {
public:
    using IProcessState::IProcessState;

    quint8 result() const override { return groupResult(storedResult(), records()); }
    bool isResult(quint8 value) const override
    {
        if (const quint8 own = storedResult())
            return own == value;
        for (R record : records()) {
            if (record->result() != value)
                return false;
        }
        return true;
    }
    QString resultText() const override;
    int progress() const override;
    QDateTime startTime() const override;
    int elapsedSeconds() const override;
    int state() const override;
    bool isFinished() const override
    {
        for (R record : records()) {
            if (record->isFinished())
                return true;
        }
        return false;
    }
    // Records that have been staged (state above 1).
    virtual int activeCount() const
    {
        int count = 0;
        for (R record : records())
            count += record->state() > 1 ? 1 : 0;
        return count;
    }

    void publishHtml(QTextStream& stream) const override
    {
        for (R record : records())
            record->publishHtml(stream);
    }
    void publishText(QTextStream& stream) const override
    {
        for (R record : records())
            record->publishText(stream);
    }

    const QVector<R>& records() const { return *this; }

    // The group's result from its own byte and its records' results.
    static quint8 groupResult(quint8 own, const QVector<R>& records);
};

namespace ProcessGroup {
// The non-template parts of the group rules.
quint8 combineResults(const QVector<quint8>& results);
int combineStates(const QVector<int>& states, int stored);
}

template <typename R>
quint8 ProcessGroupStateT<R>::groupResult(quint8 own, const QVector<R>& records)
{
    if (own)
        return own;
    QVector<quint8> results;
    results.reserve(records.size());
    for (R record : records)
        results.append(record->result());
    return ProcessGroup::combineResults(results);
}

template <typename R>
int ProcessGroupStateT<R>::state() const
{
    QVector<int> states;
    states.reserve(records().size());
    for (R record : records())
        states.append(record->state());
    return ProcessGroup::combineStates(states, m_state);
}

template <typename R>
int ProcessGroupStateT<R>::progress() const
{
    const int active = activeCount();
    if (active == 0)
        return -1;
    int sum = 0;
    for (R record : records()) {
        if (record->state() > 1)
            sum += record->progress();
    }
    return sum / active;
}

template <typename R>
QDateTime ProcessGroupStateT<R>::startTime() const
{
    QDateTime earliest;
    for (R record : records()) {
        const QDateTime start = record->startTime();
        if (!start.isNull() && (earliest.isNull() || start < earliest))
            earliest = start;
    }
    return earliest;
}

template <typename R>
int ProcessGroupStateT<R>::elapsedSeconds() const
{
    const QDateTime start = startTime();
    if (start.isNull())
        return 0;
    QDateTime latest = start;
    for (R record : records()) {
        const QDateTime recordStart = record->startTime();
        if (recordStart.isNull())
            continue;
        const QDateTime end = recordStart.addSecs(record->elapsedSeconds());
        if (end > latest)
            latest = end;
    }
    return int(start.secsTo(latest));
}

template <typename R>
QString ProcessGroupStateT<R>::resultText() const
{
    if (!m_message.isEmpty())
        return m_message;
    QString part;
    switch (state()) {
    case 2:
        part = tr(" is ready");
        break;
    case 3:
        part = tr(" starting...");
        break;
    case 4:
        part = tr(" is in %1% progress").arg(progress());
        if (!isResult(0x01)) {
            if (isResult(0x04)) part += tr(" with some errors");
            else if (isResult(0x02)) part += tr(" with some warnings");
            else if (isResult(0x08)) part += tr(" and pending to stop");
            else if (isResult(0x40)) part += tr(" and canceled");
        }
        break;
    case 6:
        part = QStringLiteral(" %1").arg(resultPhrase(result()));
        break;
    default:
        part = tr(" not staged");
    }
    return title() + part;
}
