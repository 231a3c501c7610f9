#include "EntryPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define ENTRY_POOL_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ENTRY_POOL_HEAP_ONLY 1
#endif
#endif

namespace EntryPool {
namespace {

constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = LargestPooled / kGrain;

struct Slot {
    Slot* next;
};

// Lies at the start of its slab; blocks follow it.
struct Slab {
    Slab* prev;
    Slab* next;
    Slot* free;
    char* unused; // first byte never handed out
    char* end;    // blocks end here
    char* filled; // small pages up to here are in
    std::size_t live;
    bool hasRoom;
};

constexpr std::size_t kHeaderBytes = (sizeof(Slab) + 63) & ~std::size_t(63);

// Held for a few pointer moves (a slab's mapping now and then): a mutex's
// two calls and two atomic operations a block showed in a listing's profile,
// one atomic exchange does. A waiter yields after a short spin, in case the
// holder is mapping a slab.
class SpinLock {
public:
    void lock()
    {
        for (int spins = 0; m_held.exchange(true, std::memory_order_acquire); ++spins)
            while (m_held.load(std::memory_order_relaxed)) {
                if (spins++ >= 64)
                    std::this_thread::yield();
#if defined(__x86_64__)
                __builtin_ia32_pause();
#endif
            }
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_held{false};
};

struct SizeClass {
    SpinLock lock;
    Slab* withRoom = nullptr; // slabs with at least one free block
    std::size_t slabs = 0;
};

SizeClass g_classes[kClasses];
std::atomic<std::size_t> g_held{0};

// A size's first slab hands out only this much: the 4 KiB pages of a whole
// 2 MiB slab cost hundreds of page faults, more than one huge page; sixteen
// of them cost about what one huge page does.
constexpr std::size_t kSmallSlabBytes = std::size_t(64) << 10;
// Its pages are brought in this much at a time ahead of the blocks handed
// out: one call for four pages costs less than the fault of one (a virtual
// machine's page faults showed in a listing's profile).
constexpr std::size_t kFillBytes = std::size_t(16) << 10;

void Fill(char* from, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    // Older kernels refuse it: the pages then come in by faults.
    madvise(from, size, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)size;
#endif
}

void Link(SizeClass& c, Slab* slab)
{
    slab->prev = nullptr;
    slab->next = c.withRoom;
    if (c.withRoom)
        c.withRoom->prev = slab;
    c.withRoom = slab;
    slab->hasRoom = true;
}

void Unlink(SizeClass& c, Slab* slab)
{
    if (slab->prev)
        slab->prev->next = slab->next;
    else
        c.withRoom = slab->next;
    if (slab->next)
        slab->next->prev = slab->prev;
    slab->prev = slab->next = nullptr;
    slab->hasRoom = false;
}

// size bytes (a multiple of SlabBytes) aligned to SlabBytes, advised for
// huge pages when huge; null when the system refuses.
void* MapAligned(std::size_t size, bool huge)
{
    const std::size_t span = size + SlabBytes;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + SlabBytes - 1) & ~std::uintptr_t(SlabBytes - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    if (start + span > aligned + size)
        munmap(reinterpret_cast<void*>(aligned + size), start + span - aligned - size);
#ifdef MADV_HUGEPAGE
    if (huge)
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#else
    (void)huge;
#endif
    return reinterpret_cast<void*>(aligned);
}

// A slab aligned to its own size, so a block finds its slab by masking. A
// class's first slab takes 4 KiB pages and hands out only its first 64 KiB:
// a volume that holds a few entries of a size (every mount does) then faults
// in a few pages, not a whole 2 MiB page the system must find and clear, and a
// big folder spills early into the slabs after it, which take huge pages.
Slab* MapSlab(bool huge, std::size_t used = kSmallSlabBytes)
{
    auto* slab = static_cast<Slab*>(MapAligned(SlabBytes, huge));
    if (!slab)
        return nullptr;
    slab->prev = slab->next = nullptr;
    slab->free = nullptr;
    slab->unused = reinterpret_cast<char*>(slab) + kHeaderBytes;
    slab->end = reinterpret_cast<char*>(slab) + (huge ? SlabBytes : used);
    // The header's page is in; a huge page is in whole.
    slab->filled = huge ? slab->end : reinterpret_cast<char*>(slab) + std::min<std::size_t>(4096, SlabBytes);
    slab->live = 0;
    slab->hasRoom = false;
    g_held += SlabBytes;
    return slab;
}

// A block of the class; firstUsed: how much of the class's first slab (small
// pages) is handed out.
void* Take(SizeClass& c, std::size_t blockBytes, std::size_t firstUsed)
{
    std::lock_guard<SpinLock> guard(c.lock);
    Slab* slab = c.withRoom;
    if (!slab) {
        slab = MapSlab(c.slabs != 0, firstUsed);
        if (!slab)
            throw std::bad_alloc();
        ++c.slabs;
        Link(c, slab);
    }
    void* block;
    if (slab->free) {
        block = slab->free;
        slab->free = slab->free->next;
    } else {
        block = slab->unused;
        slab->unused += blockBytes;
        if (slab->unused > slab->filled) {
            const std::size_t want = (std::size_t(slab->unused - slab->filled) + kFillBytes - 1) / kFillBytes * kFillBytes;
            const std::size_t size = std::min(want, std::size_t(slab->end - slab->filled + 4095) & ~std::size_t(4095));
            Fill(slab->filled, size);
            slab->filled += size;
        }
    }
    ++slab->live;
    if (!slab->free && slab->unused + blockBytes > slab->end)
        Unlink(c, slab);
    return block;
}

void Give(SizeClass& c, void* block)
{
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(SlabBytes - 1));
    std::lock_guard<SpinLock> guard(c.lock);
    auto* slot = static_cast<Slot*>(block);
    slot->next = slab->free;
    slab->free = slot;
    --slab->live;
    if (!slab->hasRoom)
        Link(c, slab);
    // Keep one slab per size so that a lone block coming and going does not map and unmap.
    if (slab->live == 0 && c.slabs > 1) {
        Unlink(c, slab);
        --c.slabs;
        munmap(slab, SlabBytes);
        g_held -= SlabBytes;
    }
}

// Arrays above the small blocks and up to this size come from slabs too, one
// class per power of two: from the heap, a program that let go of many
// folders' child lists gave memory back to the system once per list.
constexpr std::size_t kLargestPooledArray = std::size_t(256) << 10;
constexpr int kArrayClasses = 9;   // 1 KiB .. 256 KiB
SizeClass g_arrayClasses[kArrayClasses];

int ArrayClass(std::size_t granted)
{
    int index = 0;
    while ((std::size_t(1024) << index) < granted)
        ++index;
    return index;
}

} // namespace

void* Allocate(std::size_t size)
{
#ifndef ENTRY_POOL_HEAP_ONLY
    if (size <= LargestPooled) {
        const std::size_t index = size ? (size - 1) / kGrain : 0;
        return Take(g_classes[index], (index + 1) * kGrain, kSmallSlabBytes);
    }
#endif
    return ::operator new(size);
}

void Release(void* block, std::size_t size)
{
    if (!block)
        return;
#ifndef ENTRY_POOL_HEAP_ONLY
    if (size <= LargestPooled) {
        Give(g_classes[size ? (size - 1) / kGrain : 0], block);
        return;
    }
#endif
    ::operator delete(block);
}

std::size_t HeldBytes() { return g_held; }

namespace {
// From here on an array is worth its own huge pages: the faults of 4 KiB pages
// cost more than the unused part of a 2 MiB page.
constexpr std::size_t kHugeArrayBytes = std::size_t(512) << 10;
} // namespace

std::size_t ArrayGrant(std::size_t bytes)
{
#ifndef ENTRY_POOL_HEAP_ONLY
    if (bytes <= LargestPooled)
        return bytes ? (bytes + kGrain - 1) / kGrain * kGrain : kGrain;
    if (bytes <= kLargestPooledArray)
        return std::size_t(1024) << ArrayClass(bytes);
    if (bytes >= kHugeArrayBytes)
        return (bytes + SlabBytes - 1) & ~(SlabBytes - 1);
#endif
    return bytes;
}

void* AllocateArray(std::size_t bytes, std::size_t* granted)
{
#ifndef ENTRY_POOL_HEAP_ONLY
    if (bytes <= LargestPooled) {
        *granted = ArrayGrant(bytes);
        return Allocate(*granted);
    }
    if (bytes <= kLargestPooledArray) {
        *granted = ArrayGrant(bytes);
        // A class's first slab (small pages) hands out 64 KiB, or one array of a larger size.
        return Take(g_arrayClasses[ArrayClass(*granted)], *granted,
                    (*granted > kSmallSlabBytes ? *granted : kSmallSlabBytes) + kHeaderBytes);
    }
    if (bytes >= kHugeArrayBytes) {
        const std::size_t size = ArrayGrant(bytes);
        void* array = MapAligned(size, true);
        if (!array)
            throw std::bad_alloc();
        *granted = size;
        return array;
    }
#endif
    *granted = bytes;
    return ::operator new(bytes);
}

void ReleaseArray(void* block, std::size_t granted)
{
    if (!block)
        return;
#ifndef ENTRY_POOL_HEAP_ONLY
    if (granted <= LargestPooled) {
        Release(block, granted);
        return;
    }
    if (granted <= kLargestPooledArray) {
        Give(g_arrayClasses[ArrayClass(granted)], block);
        return;
    }
    if (granted >= kHugeArrayBytes) {
        munmap(block, granted);
        return;
    }
#endif
    ::operator delete(block);
}

} // namespace EntryPool
