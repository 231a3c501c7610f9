/*
 * Runs one job on its own thread and passes its progress, questions and finds to the root object's
 * signals. The body first prepares the work to learn its total, then takes steps until the total,
 * a stop or a failed step ends them, and finally finishes, reporting each change of state. The
 * senders hand events over through Deliver, which keeps the time listeners take out of the time
 * figures; those that need an answer also go through CallOnRootThread, which holds the job until
 * the root's thread has run the signal. A stop is a nonzero code kept under a mutex, so other
 * threads may set it at any moment.
 */
#include "CProcess.h"

#include "CVolume.h"
#include "Core/cKernelRoot.h"
#include "Platform/CPlatformFile.h"

#include <QMetaObject>
#include <QSemaphore>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

// Shared by all jobs; while it is empty, Now uses the system's time.
CProcess::Clock g_clock;

// An estimate this long or longer is not worth showing.
const quint64 kMaxEstimateMs = 4294967295000ull;

using u128 = unsigned __int128;

// The lowest answer bit the listener may choose, the one a silent listener gives.
int LowestBit(int bits)
{
    // For 12 (binary 1100) this gives 4; for 0 it gives 0, so a notice without choices starts with
    // answer 0.
    return bits & -bits;
}

} // namespace

CProcess::CProcess(cKernelRoot* root, int processKind, cStorage* target) : m_root(root)
{
    m_progress.process = this;
    m_progress.processKind = processKind;
    m_progress.target = target;
    m_progress.remainingSeconds = -1;
}

// Leaves the parent's list first, then takes over its own children, waits for each one's thread to
// end and deletes it. The list is swapped out so that no lock is held during those waits.
CProcess::~CProcess()
{
    if (CProcess* parent = m_group.parent) {
        QMutexLocker lock(&parent->m_group.mutex);
        parent->m_group.children.removeAll(this);
    }
    QList<CProcess*> children;
    {
        QMutexLocker lock(&m_group.mutex);
        children.swap(m_group.children);
    }
    for (CProcess* child : children) {
        // With its parent cleared, the child's destructor does not come back to lock and search
        // this object's list.
        child->m_group.parent = nullptr;
        child->wait();
        delete child;
    }
}

void CProcess::SetTarget(cStorage* target)
{
    m_progress.target = target;
}

void CProcess::Stop(int reason)
{
    QMutexLocker lock(&m_mutex);
    // Zero means "not stopped", hence the 1 added: reason 0 is stored as 1 and reason 255 as 256.
    // A later call replaces the earlier code.
    m_progress.stopCode = (reason & 0xFF) + 1;
}

bool CProcess::IsStopped()
{
    QMutexLocker lock(&m_mutex);
    return m_progress.stopCode != 0;
}

int CProcess::GetStopCode()
{
    QMutexLocker lock(&m_mutex);
    return m_progress.stopCode;
}

// The mutex belongs to the parent, so it holds off the siblings of one group from each other.
// Calls must come in pairs, on the same thread; a job without a parent locks nothing.
void CProcess::LockGroup(bool lock)
{
    CProcess* parent = m_group.parent;
    if (!parent)
        return;
    if (lock)
        parent->m_group.groupMutex.lock();
    else
        parent->m_group.groupMutex.unlock();
}

void CProcess::SetClock(Clock clock)
{
    g_clock = std::move(clock);
}

qint64 CProcess::Now()
{
    return g_clock ? g_clock() : QDateTime::currentMSecsSinceEpoch();
}

// ---- Thread body ----

void CProcess::run()
{
    m_timeBase = Now();
    m_progress.position = 0;
    m_progress.total = 0;
    m_progress.unit = 0;
    m_progress.elapsedMs = quint64(Now() - m_timeBase);
    m_progress.remainingSeconds = -1;
    m_progress.state = Starting;
    EmitProgress();

    // A job stopped before this point skips both Prepare and Finish. Once Prepare has run, Finish
    // runs too, even after a stop or with a total of 0; Ended is reported in either case.
    if (!IsStopped()) {
        m_progress.total = Prepare(&m_progress.unit);
        m_progress.elapsedMs = quint64(Now() - m_timeBase);
        m_progress.state = Running;
        EmitProgress();

        if (m_progress.total != 0 && !IsStopped()) {
            m_loopStart = Now();
            m_blockedMs = 0;
            m_estimateCorrection = 0;
            m_lastEventTime = m_loopStart;
            // No real step equals this value: Advance computes a step below a 16-bit count, 65534
            // at most. The first Advance is therefore always reported.
            m_lastStep = 0xFFFF;
            RunSteps();
        }

        m_progress.position = 0;
        m_progress.total = 0;
        m_progress.elapsedMs = quint64(Now() - m_timeBase);
        m_progress.remainingSeconds = 0;
        m_progress.state = WorkFinished;
        EmitProgress();
        Finish();
    }

    m_progress.position = 0;
    m_progress.total = 0;
    m_progress.elapsedMs = quint64(Now() - m_timeBase);
    m_progress.remainingSeconds = 0;
    m_progress.state = Ended;
    EmitProgress();
}

// A stop is honoured between steps only: a step that has begun runs to its end.
void CProcess::RunSteps()
{
    const quint64 total = m_progress.total;
    while (m_progress.position < total) {
        // Being paused is polled every 100 ms, and a stop ends the pause.
        while (m_paused && !IsStopped())
            QThread::msleep(100);
        quint64 advance = 1;
        if (!Step(m_progress.position, &advance))
            break;
        if (IsStopped())
            break;
        // A step that names no advance counts as one unit, or the loop would repeat the same
        // position for ever.
        if (advance == 0)
            advance = 1;
        // Comparing with what is left cannot overflow, unlike adding first. At position 8 of 10 an
        // advance of 2 is accepted, one of 3 ends the loop.
        if (advance > total - m_progress.position)
            break;
        m_progress.position += advance;
        if (!Advance(0))
            break;
    }
}

void CProcess::EmitProgress()
{
    if (!m_root)
        return;
    ProgressEvent event;
    {
        // The stop code may change under us from another thread.
        QMutexLocker lock(&m_mutex);
        event = m_progress;
    }
    // Emitted with the mutex free, so a listener called directly may use Stop or IsStopped.
    emit m_root->kernelProgress(event);
}

// ---- Progress and time estimate ----

bool CProcess::Advance(quint64 extra)
{
    const quint64 total = m_progress.total;
    // Outside the step loop there is no total to measure against.
    if (total == 0)
        return !IsStopped();

    const quint64 saved = m_progress.position;
    quint64 position = saved + extra;
    // Keeps the reported position below the total, also when the sum wraps round.
    if (position < saved || position > total - 1)
        position = total - 1;
    m_progress.position = position;

    const quint16 steps = m_root ? quint16(m_root->GetProgressSteps()) : 100;
    const quint16 minSeconds = m_root ? quint16(m_root->GetProgressMinSeconds()) : 5;
    const quint16 divisor = m_root ? quint16(m_root->GetProgressEstimateDivisor()) : 100;

    const quint16 step = quint16(quint64(u128(steps) * position / total));
    const qint64 now = Now();
    // Events go out when the step changes or minSeconds have passed. With 100 steps and a total of
    // 1000, positions 250 to 259 are all step 25. A clock set back gives a huge unsigned
    // difference and so an event.
    if (step == m_lastStep && quint64(now - m_lastEventTime) < quint64(minSeconds) * 1000) {
        m_progress.position = saved;
        return !IsStopped();
    }
    m_lastStep = step;
    m_lastEventTime = now;
    m_progress.remainingSeconds = -1;

    // No estimate before one part in divisor is done: with divisor 100 and total 5000, position 49
    // gives 0 and position 50 gives 1.
    if (u128(divisor) * position / total != 0) {
        // position is not 0 here, or the quotient above would be.
        const qint64 active = m_estimateCorrection + now - m_blockedMs - m_loopStart;
        if (active >= 0) {
            // Time so far scaled by what is left: 20000 ms for 250 of 1000 gives 20000 * 750 / 250
            // = 60000 ms, shown as 60 s. The product may exceed 64 bits, hence u128.
            const u128 ms = u128(quint64(active)) * (total - position) / position;
            if (ms < kMaxEstimateMs)
                m_progress.remainingSeconds = int(quint64(ms) / 1000);
        }
    }

    m_progress.state = Running;
    Deliver([this] { EmitProgress(); });
    m_progress.position = saved;
    return !IsStopped();
}

// Sets extra active time for Advance to add to the measured one: factor 500 at position 1000 after
// 10000 ms gives 5000 ms. Each call replaces the previous correction.
void CProcess::AdjustTimeEstimate(quint64 factor)
{
    const quint64 position = m_progress.position;
    if (position == 0) {
        m_estimateCorrection = 0;
        return;
    }
    const qint64 active = Now() - m_blockedMs - m_loopStart;
    if (active <= 0) {
        m_estimateCorrection = 0;
        return;
    }
    const u128 correction = u128(factor) * quint64(active) / position;
    m_estimateCorrection = correction > u128(INT64_MAX) ? INT64_MAX : qint64(correction);
}

// Time spent handing an event over (a question may wait minutes for the user)
// counts neither as elapsed nor as active time.
template <typename F> void CProcess::Deliver(F&& deliver)
{
    const qint64 t1 = Now();
    const qint64 elapsed = t1 - m_timeBase;
    m_progress.elapsedMs = quint64(elapsed);
    const qint64 d1 = t1 - m_loopStart;
    deliver();
    const qint64 t2 = Now();
    // Moving the base forward hides the delivery: with base 100000 and t1 105000, a delivery of
    // 3000 ms ends at 108000 and the base becomes 103000, so elapsed is still 5000.
    m_timeBase = t2 - elapsed;
    m_blockedMs += (t2 - m_loopStart) - d1;
}

namespace {

// One question's answer: the job spins a moment before it sleeps, as the
// root's thread mostly answers within tens of microseconds, and a sleeping
// job's wake-up cost about as much again on virtual machines (a recovery
// asks once per item).
struct RootAnswer {
    enum { Waiting, Answered, Sleeping };
    std::atomic<int> state{Waiting};
    QSemaphore woken;
    void Finish()
    {
        // Only a sleeping job needs the semaphore. A second call finds Answered and does nothing,
        // so the explicit call and the guard's may both happen.
        if (state.exchange(Answered) == Sleeping)
            woken.release();
    }
};

// Finishes the answer when the queued call is dropped unrun (the root gone),
// as a blocking queued call would.
struct AnswerGuard {
    std::shared_ptr<RootAnswer> answer;
    explicit AnswerGuard(std::shared_ptr<RootAnswer> a) : answer(std::move(a)) {}
    // The moved-from guard is left empty; otherwise destroying a temporary would finish the answer
    // before the call had run.
    AnswerGuard(AnswerGuard&& other) noexcept : answer(std::move(other.answer)) {}
    AnswerGuard(const AnswerGuard&) = delete;
    AnswerGuard& operator=(const AnswerGuard&) = delete;
    AnswerGuard& operator=(AnswerGuard&&) = delete;
    ~AnswerGuard()
    {
        if (answer)
            answer->Finish();
    }
};

} // namespace

// Questions run on the root's thread while the job waits. From the root's own
// thread a queued call would wait for itself, so the call is direct.
template <typename F> void CProcess::CallOnRootThread(F&& call)
{
    if (QThread::currentThread() == m_root->thread()) {
        call();
        return;
    }
    auto answer = std::make_shared<RootAnswer>();
    // The call is captured by reference, which holds because this function does not return before
    // the answer is finished. The answer itself is shared, as the guard may outlive the waiting
    // job's frame.
    QMetaObject::invokeMethod(
        m_root,
        [&call, guard = AnswerGuard(answer)] {
            call();
            guard.answer->Finish();
        },
        Qt::QueuedConnection);
    constexpr auto kSpin = std::chrono::microseconds(200);
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 0; answer->state.load(std::memory_order_acquire) == RootAnswer::Waiting; ++i) {
        // The clock is read on every 64th turn only.
        if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until) {
            int expected = RootAnswer::Waiting;
            // If the answer arrived just now the exchange fails and no release will follow, so the
            // job must not wait for one.
            if (answer->state.compare_exchange_strong(expected, RootAnswer::Sleeping))
                answer->woken.acquire();
            break;
        }
        QThread::yieldCurrentThread();
    }
}

// ---- Event senders ----

int CProcess::SendActionEvent(int code, cStorage* object, quint64 position, int count, const QString& text,
                              int error, bool notice, int allowed)
{
    if (IsStopped())
        return Abort;
    // A notice offers no choice, except that a CoreError keeps Abort and so stops the job below.
    if (notice)
        allowed = code == CoreError ? Abort : 0;
    int answer = LowestBit(allowed);

    if (m_root) {
        ActionEvent event;
        event.process = this;
        event.code = code;
        event.object = object;
        event.position = position;
        event.count = count;
        event.text = text;
        event.error = error;
        event.allowed = allowed;
        event.answer = &answer;
        Deliver([&] { CallOnRootThread([&] { emit m_root->kernelAction(event); }); });
    }

    // An abort stops the whole job, but a code already set by Stop is kept.
    if (answer == Abort) {
        QMutexLocker lock(&m_mutex);
        if (m_progress.stopCode == 0)
            m_progress.stopCode = 1;
    }
    return notice ? int(Ignore) : answer;
}

QString CProcess::RequestString(int kind, const QString& text)
{
    // The listener edits this string through the event's pointer; untouched, the given text is
    // returned.
    QString answer = text;
    if (!m_root)
        return answer;
    StringEvent event;
    event.process = this;
    event.kind = kind;
    event.text = &answer;
    Deliver([&] { CallOnRootThread([&] { emit m_root->kernelString(event); }); });
    return answer;
}

QString CProcess::SendRecoverEntryEvent(CEntry* entry, const QString& folder, const QString& name)
{
    // Without a listener the name stands: no wait for the root's thread per item.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&cRoot::kernelRecoverEntry);
    if (!m_root || !m_root->IsListened(signal))
        return name;
    RecoverEntryEvent event;
    event.process = this;
    event.entry = entry;
    event.folder = folder;
    event.name = name;
    Deliver([&] { CallOnRootThread([&] { emit m_root->kernelRecoverEntry(event); }); });
    return event.name;
}

// Emitted from the job's own thread, with no wait for the root's. The text falls back to the path
// of the volume's file; with neither a text nor a file nothing is sent.
void CProcess::SendVolumeLockingEvent(CVolume* volume, int state, const QString& text)
{
    if (!m_root || !volume)
        return;
    CPlatformFile* file = volume->GetPlatformFile();
    if (!file && text.isEmpty())
        return;
    VolumeLockingEvent event;
    event.process = this;
    event.volume = volume;
    event.state = state;
    event.text = (!text.isEmpty() || !file) ? text : file->GetPath();
    Deliver([&] { emit m_root->kernelVolumeLocking(event); });
}

void CProcess::SendCreateImageEvent(const CreateImageEvent& event)
{
    if (!m_root)
        return;
    // The copy lets the event name this job while the caller's stays as it was.
    CreateImageEvent own = event;
    own.process = this;
    Deliver([&] { emit m_root->kernelCreateImage(own); });
}

void CProcess::SendCheckImageEvent(const CheckImageEvent& event)
{
    if (!m_root)
        return;
    CheckImageEvent own = event;
    own.process = this;
    Deliver([&] { emit m_root->kernelCheckImage(own); });
}

void CProcess::SendScanVolumeEvent(const ScanVolumeEvent& event)
{
    if (!m_root)
        return;
    ScanVolumeEvent own = event;
    own.process = this;
    Deliver([&] { emit m_root->kernelScanVolume(own); });
}

void CProcess::SendScanDeviceEvent(cScanner* scanner, quint64 position, CVolume* volume, int typeIndex, quint64 size,
                                   const QString& name, const QDateTime& created, int detail, CEntry* entry)
{
    if (!m_root)
        return;
    ScanDeviceEvent event;
    event.process = this;
    event.scanner = scanner;
    event.position = position;
    event.volume = volume;
    event.entry = entry;
    event.typeIndex = typeIndex;
    event.size = size;
    event.name = name;
    event.created = created;
    event.detail = detail;
    Deliver([&] { emit m_root->kernelScanDevice(event); });
}

void CProcess::SendResizeVolumeEvent(cStorage* object, int phase)
{
    if (!m_root)
        return;
    ResizeVolumeEvent event;
    event.process = this;
    event.object = object;
    event.phase = phase;
    Deliver([&] { emit m_root->kernelResizeVolume(event); });
}
