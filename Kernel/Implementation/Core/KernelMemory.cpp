/*
 * Forwards small-block requests to EntryPool, so releases must repeat the allocation size.
 */
#include "KernelMemory.h"

#include "EntryPool.h"

namespace KernelMemory {

void* AllocateSmall(std::size_t size) { return EntryPool::Allocate(size); }

void ReleaseSmall(void* block, std::size_t size) { EntryPool::Release(block, size); }

} // namespace KernelMemory
