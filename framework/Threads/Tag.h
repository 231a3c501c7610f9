#pragma once

// One unit of the application's own background work (chiefly populating a
// node): progress counters, a title, a status message, a one-byte result and
// a stop request. The thread that runs it (Threads::Tagged) announces its
// stages to the user-interface thread.

#include "ApplicationLog.h"
#include "IProcessResult.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaType>
#include <QMutex>

#include <atomic>
#include <memory>

class GenericError;

namespace Threads {

class Tagged;

class Tag : public IProcessResult, public ILoggable {
    Q_DECLARE_TR_FUNCTIONS(Threads::Tag)
public:
    enum : int { Running = 0, StopRequested = 3 };

    explicit Tag(Tagged* owner = nullptr);
    // A copy takes the result, owner, counters, title and message, and shares
    // the stop request: a receiver that holds a copy can stop the worker. It
    // has its own mutex, no log entry and an invalid start time. Copying
    // does not lock: only the worker changes the counters and texts.
    Tag(const Tag& other);
    Tag& operator=(const Tag& other);
    ~Tag() override = default;

    // Under the mutex: empties the message, stamps the start time, puts the
    // position back to the start.
    virtual void start();
    // Completes with the error's result and text when they differ; the error
    // is shown on the user-interface thread, quietly for cancels and quiet ends.
    virtual void setError(const GenericError& error);
    // Under the mutex: the message (or "title phrase."), position to the end,
    // result merged.
    virtual void complete(quint8 result, const QString& message);

    // One more done; announces progress. Worker only, without the mutex.
    void step();
    void notifyProgress();
    void notifyStaged();
    // Under the mutex: a new range, position at its start; announces progress.
    void resetProgress(int startPosition, int total);

    // 0 while the work may go on, 3 once a stop has been requested.
    int state() const { return m_state->load(); }
    bool isStopRequested() const { return state() == StopRequested; }
    // Any holder of the tag or of a copy may ask; nothing takes it back.
    void requestStop() const { m_state->store(StopRequested); }

    Tagged* owner() const { return m_owner; }
    QDateTime startTime() const { return m_startTime; }
    int total() const { return m_total; }
    int startPosition() const { return m_startPosition; }
    int current() const { return m_current; }
    QString title() const
    {
        QMutexLocker lock(&m_mutex);
        return m_title;
    }
    void setTitle(const QString& title);
    QString message() const { return m_message; }
    // Under the mutex: the status line of the stage that follows.
    void setMessage(const QString& message);

    // A copy of the same kind, for announcing a stage.
    virtual Tag* clone() const { return new Tag(*this); }

protected:
    mutable QMutex m_mutex;

private:
    void copyFrom(const Tag& other);

    Tagged* m_owner;
    std::shared_ptr<std::atomic<int>> m_state;
    QDateTime m_startTime;
    int m_total = 100;
    int m_startPosition = 0;
    int m_current = 0;
    QString m_title;
    QString m_message;
};

}

Q_DECLARE_METATYPE(Threads::Tag)
