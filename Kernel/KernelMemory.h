#pragma once

// Storage for small objects a program keeps by the hundred thousand (the rows
// of a found-files tree): the blocks share huge-page slabs with the kernel's
// own entries, so building such a tree costs a handful of page faults instead
// of one per 4 KiB. Thread-safe: a block may be released by another thread.

#include <cstddef>

namespace KernelMemory {

// A block of at least size bytes, 16-byte aligned; throws std::bad_alloc.
// Large blocks come from the ordinary heap.
void* AllocateSmall(std::size_t size);
// size must be the size the block was allocated with; null is ignored.
void ReleaseSmall(void* block, std::size_t size);

} // namespace KernelMemory
