#pragma once

// Storage for the small objects a volume keeps by the hundred thousand: entries
// and their names. Blocks of one size share 2 MiB slabs that ask the system for
// huge pages (all but a size's first, which a few entries do not fill), so
// listing a folder of a million files costs a handful of page faults instead of
// one per 4 KiB, and no heap header per block. A slab whose
// blocks are all released goes back to the system (one empty slab per size is
// kept). Thread-safe. Under AddressSanitizer every block comes from the heap,
// so that use after release is still caught.

#include <cstddef>

namespace EntryPool {

// Blocks above this size come from the ordinary heap.
constexpr std::size_t LargestPooled = 512;
constexpr std::size_t SlabBytes = std::size_t(2) << 20;

// A block of at least size bytes, 16-byte aligned; throws std::bad_alloc.
void* Allocate(std::size_t size);
// size must be the size the block was allocated with; null is ignored.
void Release(void* block, std::size_t size);
// Bytes of slabs held from the system now.
std::size_t HeldBytes();

// Room for an array of at least bytes (16-byte aligned), *granted gets its
// real size: arrays up to 256 KiB come from the pool (above the small blocks
// in power-of-two sizes), large ones (a child list of a big folder) from huge
// pages, the rest from the heap. Throws std::bad_alloc.
void* AllocateArray(std::size_t bytes, std::size_t* granted);
// granted: the size AllocateArray gave; null is ignored.
void ReleaseArray(void* block, std::size_t granted);
// The size AllocateArray grants for bytes.
std::size_t ArrayGrant(std::size_t bytes);

// For the big vectors a scan fills with one record per file: their pages come
// in 2 MiB at a time instead of one fault per 4 KiB.
template <typename T> struct ArrayAllocator {
    using value_type = T;
    ArrayAllocator() = default;
    template <typename U> ArrayAllocator(const ArrayAllocator<U>&) {}
    T* allocate(std::size_t n)
    {
        std::size_t granted = 0;
        return static_cast<T*>(AllocateArray(n * sizeof(T), &granted));
    }
    void deallocate(T* block, std::size_t n) { ReleaseArray(block, ArrayGrant(n * sizeof(T))); }
    template <typename U> bool operator==(const ArrayAllocator<U>&) const { return true; }
    template <typename U> bool operator!=(const ArrayAllocator<U>&) const { return false; }
};

} // namespace EntryPool
