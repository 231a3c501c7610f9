#pragma once

// A worker thread that runs tags and announces their stages. The signals are
// emitted on the thread the object lives in (the user-interface thread), from
// copies of the tag posted there: the worker never waits for a receiver.
// Progress is coalesced: while one progress announcement is on its way, the
// next is skipped, so a population of many children costs the user interface
// no more than it can show. A receiver stops the work with requestStop() on
// the tag it was given.
//
// Every such thread is joined before the program exits (stopAndJoinAll runs
// when the application quits), and deleting one stops and joins it.

#include "Threads/Tag.h"

#include <QThread>

#include <atomic>

namespace Threads {

class Tagged : public QThread {
    Q_OBJECT
public:
    explicit Tagged(QObject* parent = nullptr);
    ~Tagged() override;

    // Asks every tag of the thread to stop.
    virtual void requestStop() = 0;
    // Announce a stage of the tag; called by the tag on the worker.
    virtual void tagStaged(Tag* tag);
    virtual void tagProgress(Tag* tag);

    // Waits for the thread's end; on the user-interface thread the events
    // still run meanwhile, so that work which hands something to that thread
    // cannot wait for the waiter.
    void join();
    // Stops every thread of this kind that still exists and joins it.
    static void stopAndJoinAll();

signals:
    void staged(const Threads::Tag& tag);
    void started(const Threads::Tag& tag);
    void progress(const Threads::Tag& tag);
    void completed(const Threads::Tag& tag);

protected:
    // Posts one announcement of the tag as it is now.
    void announce(void (Tagged::*signal)(const Threads::Tag&), const Tag& tag);

private:
    std::atomic<bool> m_progressPending{false};
};

// "%1 hours%2 min%3 sec" parts for the non-zero hours, minutes and seconds,
// without separators; empty under one second.
QString formatElapsedTime(const QTime& time);

}
