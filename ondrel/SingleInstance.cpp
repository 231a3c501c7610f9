#include "SingleInstance.h"

#include "platform/ProcessInfo.h"

#include <QSystemSemaphore>

#include <cstring>

namespace {

const char* const kInstanceGuid = "6f3a2c1e-9b47-4d8e-a5c0-71e2b9d4f038";

// What the block holds: a magic, the owner's pid and the owner's start time in
// clock ticks since boot, which tells a reused pid from the owner.
struct OwnerRecord {
    quint32 magic;
    qint32 pid;
    quint64 startTicks;
};
constexpr quint32 kOwnerMagic = 0x4f4e4452;

}

QString SingleInstance::defaultKey()
{
    const QString key = qEnvironmentVariable("ONDREL_INSTANCE_KEY");
    if (!key.isEmpty())
        return key;
    QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty())
        display = qEnvironmentVariable("WAYLAND_DISPLAY");
    return QStringLiteral("%1-%2-%3")
        .arg(QString::fromLatin1(kInstanceGuid))
        .arg(Platform::processInfo().userId())
        .arg(display);
}

SingleInstance::SingleInstance(const QString& key) : m_key(key), m_memory(key) {}

SingleInstance::~SingleInstance()
{
    release();
}

SingleInstance::Result SingleInstance::acquire()
{
    if (m_memory.isAttached())
        return Result::Acquired;
    // Two starts at once must not both find a stale block and both reclaim it.
    QSystemSemaphore guard(m_key + QStringLiteral("-guard"), 1, QSystemSemaphore::Open);
    const bool guarded = guard.acquire();
    Result result = Result::Failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_memory.create(blockSize, QSharedMemory::ReadWrite)) {
            writeOwner();
            result = Result::Acquired;
            break;
        }
        if (m_memory.error() != QSharedMemory::AlreadyExists) {
            m_error = m_memory.errorString();
            result = Result::Failed;
            break;
        }
        if (!m_memory.attach(QSharedMemory::ReadWrite)) {
            // Exists but cannot be reached: another user's or a live owner's.
            m_error = m_memory.errorString();
            result = Result::AlreadyRunning;
            break;
        }
        if (ownerIsAlive()) {
            m_memory.detach();
            result = Result::AlreadyRunning;
            break;
        }
        // The owner is gone; the crashed process's attachment went with it,
        // so detaching the last attachment removes the block.
        if (attempt == 0) {
            m_memory.detach();
            continue;
        }
        // Still there (someone else attached it): take it over in place.
        writeOwner();
        result = Result::Acquired;
    }
    if (guarded)
        guard.release();
    return result;
}

void SingleInstance::release()
{
    if (!m_memory.isAttached())
        return;
    if (m_memory.lock()) {
        std::memset(m_memory.data(), 0, sizeof(OwnerRecord));
        m_memory.unlock();
    }
    m_memory.detach();
}

bool SingleInstance::ownerIsAlive()
{
    OwnerRecord owner{};
    if (!m_memory.lock())
        return true;
    std::memcpy(&owner, m_memory.constData(), sizeof owner);
    m_memory.unlock();
    // A block without a record is being set up by a starting owner, or was
    // left by one that crashed before writing; only a live record counts.
    if (owner.magic != kOwnerMagic)
        return false;
    const Platform::IProcessInfo& processes = Platform::processInfo();
    if (!processes.processExists(owner.pid))
        return false;
    const quint64 ticks = processes.processStartTicks(owner.pid);
    return ticks == 0 || owner.startTicks == 0 || ticks == owner.startTicks;
}

void SingleInstance::writeOwner()
{
    const Platform::IProcessInfo& processes = Platform::processInfo();
    const qint64 self = processes.currentProcessId();
    OwnerRecord owner{kOwnerMagic, qint32(self), processes.processStartTicks(self)};
    if (m_memory.lock()) {
        std::memset(m_memory.data(), 0, blockSize);
        std::memcpy(m_memory.data(), &owner, sizeof owner);
        m_memory.unlock();
    }
}
