/*
 * Runs batches of positioned vectored reads through a per-thread io_uring, using raw system calls
 * and shared memory mappings. ReadInRing fetches the calling thread's ring, splits the batch into
 * chunks that fit it, and blocks until each chunk has completed. Within a chunk, entries are
 * filled, published by moving the tail, submitted, and matched back to their requests as
 * completions arrive. A process-wide flag stops threads that have not yet tried from asking a
 * system that refused. A false return means the batch was not carried through by the ring.
 */
#include "LinuxReadRing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Platform {

namespace {

// Set once the system has refused to make a ring at all.
std::atomic<bool> g_refused{false};

// Owns the ring descriptor and its two mappings. Open must succeed before Read, which dereferences
// the mapped pointers without checking them. There is no locking, so one thread at a time may use
// it.
class Ring {
public:
    static constexpr unsigned kEntries = 32;

    ~Ring()
    {
        // Members are set only after their step succeeds, so this also cleans up after an Open
        // that stopped halfway.
        if (m_sqes)
            munmap(m_sqes, m_sqesLength);
        if (m_rings)
            munmap(m_rings, m_ringsLength);
        if (m_fd >= 0)
            close(m_fd);
    }

    bool Open()
    {
        io_uring_params params{};
        m_fd = int(syscall(__NR_io_uring_setup, kEntries, &params));
        if (m_fd < 0) {
            // These errors count as a refusal for the whole process. Others, such as running out
            // of descriptors, only fail this attempt.
            if (errno == ENOSYS || errno == EPERM || errno == EACCES || errno == EINVAL)
                g_refused = true;
            return false;
        }
        // Older kernels map the submission and completion rings apart; one
        // mapping large enough for both serves every kernel that offers it.
        if (!(params.features & IORING_FEAT_SINGLE_MMAP))
            return false;
        // The shared mapping must reach the end of whichever ring extends further, as the kernel
        // gives both sets of offsets from the same base.
        m_ringsLength = std::max<size_t>(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                                         params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
        void* rings = mmap(nullptr, m_ringsLength, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd,
                           IORING_OFF_SQ_RING);
        if (rings == MAP_FAILED)
            return false;
        m_rings = static_cast<char*>(rings);
        m_sqesLength = params.sq_entries * sizeof(io_uring_sqe);
        void* sqes = mmap(nullptr, m_sqesLength, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd,
                          IORING_OFF_SQES);
        if (sqes == MAP_FAILED)
            return false;
        m_sqes = static_cast<io_uring_sqe*>(sqes);
        m_sqHead = reinterpret_cast<unsigned*>(m_rings + params.sq_off.head);
        m_sqTail = reinterpret_cast<unsigned*>(m_rings + params.sq_off.tail);
        m_sqMask = *reinterpret_cast<unsigned*>(m_rings + params.sq_off.ring_mask);
        m_sqArray = reinterpret_cast<unsigned*>(m_rings + params.sq_off.array);
        m_cqHead = reinterpret_cast<unsigned*>(m_rings + params.cq_off.head);
        m_cqTail = reinterpret_cast<unsigned*>(m_rings + params.cq_off.tail);
        m_cqMask = *reinterpret_cast<unsigned*>(m_rings + params.cq_off.ring_mask);
        m_cqes = reinterpret_cast<io_uring_cqe*>(m_rings + params.cq_off.cqes);
        m_entries = params.sq_entries;
        return true;
    }

    // At most m_entries reads; false with nothing read.
    bool Read(RingRead* reads, unsigned count)
    {
        const unsigned tail = *m_sqTail;
        if (m_broken || count > m_entries || tail != __atomic_load_n(m_sqHead, __ATOMIC_ACQUIRE))
            return false;
        for (unsigned i = 0; i < count; ++i) {
            // The tail runs on freely and only the mask brings it into the array: with 32 entries
            // the mask is 31, so tail 30 and i 3 give 33 & 31 = slot 1.
            const unsigned index = (tail + i) & m_sqMask;
            io_uring_sqe* entry = &m_sqes[index];
            std::memset(entry, 0, sizeof *entry);
            entry->opcode = IORING_OP_READV;
            entry->fd = reads[i].fd;
            entry->addr = reinterpret_cast<quint64>(reads[i].vectors);
            entry->len = unsigned(reads[i].count);
            entry->off = reads[i].offset;
            // Completions may arrive in any order; this index leads each one back to its request.
            entry->user_data = i;
            m_sqArray[index] = index;
        }
        // The release store makes the filled entries visible before the new tail that announces
        // them.
        __atomic_store_n(m_sqTail, tail + count, __ATOMIC_RELEASE);

        unsigned submitted = 0;
        unsigned completed = 0;
        while (completed < count) {
            // Asks only for what the kernel has not yet taken: if it took 20 of 32, the next call
            // submits 12. Once all are in, it submits 0 and just waits for at least one
            // completion.
            const long entered = syscall(__NR_io_uring_enter, m_fd, count - submitted, 1u, IORING_ENTER_GETEVENTS,
                                         nullptr, 0);
            if (entered < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EBUSY)
                    continue;
                if (submitted == 0 && completed == 0) {
                    // Nothing went in: take the entries back and stop using the ring.
                    __atomic_store_n(m_sqTail, tail, __ATOMIC_RELEASE);
                    m_broken = true;
                    return false;
                }
                // Reads in flight still write into the caller's buffers: wait for them.
                continue;
            }
            submitted += unsigned(entered);
            unsigned head = *m_cqHead;
            const unsigned end = __atomic_load_n(m_cqTail, __ATOMIC_ACQUIRE);
            for (; head != end; ++head) {
                const io_uring_cqe& done = m_cqes[head & m_cqMask];
                if (done.user_data < count) {
                    // Holds the byte count, which may be short, or a negative errno. A failed read
                    // therefore still counts as completed and Read still returns true.
                    reads[done.user_data].result = done.res;
                    ++completed;
                }
            }
            // Gives the slots back to the kernel, so it must follow the last use of the entries
            // read above.
            __atomic_store_n(m_cqHead, head, __ATOMIC_RELEASE);
        }
        return true;
    }

private:
    int m_fd = -1;
    char* m_rings = nullptr;
    size_t m_ringsLength = 0;
    io_uring_sqe* m_sqes = nullptr;
    size_t m_sqesLength = 0;
    unsigned* m_sqHead = nullptr;
    unsigned* m_sqTail = nullptr;
    unsigned m_sqMask = 0;
    unsigned* m_sqArray = nullptr;
    unsigned* m_cqHead = nullptr;
    unsigned* m_cqTail = nullptr;
    unsigned m_cqMask = 0;
    io_uring_cqe* m_cqes = nullptr;
    unsigned m_entries = 0;
    bool m_broken = false;
};

// One ring per thread, made at the thread's first batch; a ring that could
// not be made is not tried again on that thread.
Ring* ThisThreadsRing()
{
    thread_local std::unique_ptr<Ring> ring;
    thread_local bool tried = false;
    // Marking the attempt before Open makes a failure final for this thread. A thread that already
    // has a ring keeps it even if the flag is set later.
    if (!tried && !g_refused) {
        tried = true;
        auto made = std::make_unique<Ring>();
        if (made->Open())
            ring = std::move(made);
    }
    return ring.get();
}

} // namespace

bool ReadInRing(RingRead* reads, int count)
{
    if (count <= 0)
        return true;
    Ring* ring = ThisThreadsRing();
    if (!ring)
        return false;
    // A count of 70 goes out as chunks of 32, 32 and 6, each finished before the next starts.
    for (int from = 0; from < count; from += int(Ring::kEntries)) {
        const unsigned chunk = unsigned(std::min<int>(count - from, int(Ring::kEntries)));
        if (!ring->Read(reads + from, chunk))
            return false;
    }
    return true;
}

} // namespace Platform
