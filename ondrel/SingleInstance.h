#pragma once

// One running Ondrel per user session: a named shared-memory block of 1024
// bytes that the first process creates and holds until it ends. Its name joins
// the program's fixed id with the user id and the display, so other users and
// other sessions of the same user start their own. On Linux a block outlives a
// crashed owner, so the block records its owner's process id and start time; a
// later start that finds the owner gone (or ended and not yet reaped) takes the
// block over.

#include <QSharedMemory>
#include <QString>

class SingleInstance {
public:
    enum class Result { Acquired, AlreadyRunning, Failed };

    // The block name of this user and display; the environment variable
    // ONDREL_INSTANCE_KEY names another one (tests run side by side).
    static QString defaultKey();

    explicit SingleInstance(const QString& key = defaultKey());
    ~SingleInstance();

    Result acquire();
    // Gives the block up; a later acquire by anyone succeeds.
    void release();
    bool isHeld() const { return m_memory.isAttached(); }
    QString errorText() const { return m_error; }

    static constexpr int blockSize = 1024;

private:
    bool ownerIsAlive();
    void writeOwner();

    QString m_key;
    QSharedMemory m_memory;
    QString m_error;
};
