#pragma once

#include <QSemaphore>

// Takes a guard without waiting; holds it for the scope when it could. Used
// where a handler must not run again from inside itself.
class GuardTry {
public:
    explicit GuardTry(QSemaphore& guard) : m_guard(guard), m_taken(guard.tryAcquire()) {}
    ~GuardTry()
    {
        if (m_taken)
            m_guard.release();
    }
    GuardTry(const GuardTry&) = delete;
    GuardTry& operator=(const GuardTry&) = delete;
    explicit operator bool() const { return m_taken; }

private:
    QSemaphore& m_guard;
    bool m_taken;
};
