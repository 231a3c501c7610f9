#pragma once

// A named pipe made by a test where a file is expected, with a watchman: a
// reader that the program left blocked on it (in open() or in a read) is let
// go after a while by a writer that opens the pipe and closes it again, so
// that a program that waits on the pipe fails its test instead of hanging it.

#include "TestUtil.h"

#include <QFile>
#include <QString>

#include <atomic>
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
            // Past its patience, every reader on the pipe is let go with an
            // empty pipe, as often as one comes.
            while (!m_done) {
                const int fd = open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    waitedOn = true;
                    close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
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

    bool made = false;
    // A reader stayed on the pipe past the patience: the program waited on it.
    std::atomic<bool> waitedOn{false};

private:
    QString m_path;
    std::atomic<bool> m_done{false};
    std::thread m_watchman;
};

} // namespace TestUtil
