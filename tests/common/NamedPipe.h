#pragma once

// A named pipe made by a test where a file is expected, with a watchman: a
// program left blocked on it (opening it to read or to write, or reading it)
// is let go after a while, so that a program that waits on the pipe fails
// its test instead of hanging it.

#include "TestUtil.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TestUtil {

class NamedPipe {
public:
    explicit NamedPipe(const QString& path, int patienceMs = 10000) : m_path(path)
    {
        made = mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        if (!made)
            return;
        const int patience = Scaled(patienceMs);
        m_watchman = std::thread([this, patience] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
            while (!m_done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Past its patience, a reader held on the pipe is let go with an
            // empty pipe; then a read end stays open, which lets a writer held
            // in its open go on, and takes what it writes.
            const QByteArray name = QFile::encodeName(m_path);
            m_releasing = !m_done;
            if (!m_done) {
                const int fd = open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    m_waitedOn = true;
                    close(fd);
                }
            }
            const int reader = m_done ? -1 : open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            while (!m_done) {
                // Bytes, or none yet from a writer that holds the pipe open.
                char bytes[4096];
                const ssize_t got = reader >= 0 ? read(reader, bytes, sizeof bytes) : 0;
                if (got > 0 || (got < 0 && errno == EAGAIN))
                    m_waitedOn = true;
                const int fd = open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (reader >= 0)
                close(reader);
        });
    }
    ~NamedPipe()
    {
        m_done = true;
        if (m_watchman.joinable())
            m_watchman.join();
    }
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // Whether the pipe still stands as made: nothing replaced it with a file.
    bool StillAPipe() const
    {
        struct stat info {};
        return lstat(QFile::encodeName(m_path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    // Whether something of the program was held on the pipe past the
    // patience: opening it or reading it. Once the watchman has begun to let
    // go, it is given a moment to see the writer it let go.
    bool WaitedOn() const
    {
        if (m_releasing)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return m_waitedOn;
    }

    bool made = false;

private:
    std::atomic<bool> m_waitedOn{false};
    std::atomic<bool> m_releasing{false};
    QString m_path;
    std::atomic<bool> m_done{false};
    std::thread m_watchman;
};

} // namespace TestUtil
