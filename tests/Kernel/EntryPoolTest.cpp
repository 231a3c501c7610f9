#include "Core/EntryPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Block {
    char* at;
    std::size_t size;
};

// Every block is aligned, and filling each leaves all the others intact.
void ExpectSeparateAlignedBlocks(const std::vector<Block>& blocks)
{
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i].at) % 16, 0u) << "size " << blocks[i].size;
        std::memset(blocks[i].at, int(i & 0x7F), blocks[i].size);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        for (std::size_t b = 0; b < blocks[i].size; ++b)
            ASSERT_EQ(blocks[i].at[b], char(i & 0x7F)) << "block " << i << " size " << blocks[i].size;
}

// Whether the mapping that holds at is advised for huge pages ("hg" among
// its flags in /proc/self/smaps).
bool AdvisedHuge(const void* at)
{
    const auto address = reinterpret_cast<std::uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from <= address && address < to;
            continue;
        }
        if (inside && line.compare(0, 8, "VmFlags:") == 0)
            return line.find(" hg") != std::string::npos;
    }
    return false;
}

} // namespace

TEST(EntryPool, BlocksOfEverySizeAreAlignedAndApart)
{
    std::vector<Block> blocks;
    for (std::size_t size : {std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(17), std::size_t(144),
                             EntryPool::LargestPooled, EntryPool::LargestPooled + 1, std::size_t(4096)})
        for (int copy = 0; copy < 40; ++copy)
            blocks.push_back({static_cast<char*>(EntryPool::Allocate(size)), size});
    ExpectSeparateAlignedBlocks(blocks);
    // Released blocks are handed out again, still apart from the live ones.
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        EntryPool::Release(blocks[i].at, blocks[i].size);
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        blocks[i].at = static_cast<char*>(EntryPool::Allocate(blocks[i].size));
    ExpectSeparateAlignedBlocks(blocks);
    for (const Block& block : blocks)
        EntryPool::Release(block.at, block.size);
    EntryPool::Release(nullptr, 16);
}

// Arrays from the pool, the heap and huge pages: at least the size asked,
// aligned, apart.
TEST(EntryPool, ArraysOfEverySizeAreAlignedAndApart)
{
    std::vector<Block> blocks;
    std::vector<std::size_t> granted;
    for (std::size_t size : {std::size_t(0), std::size_t(8), EntryPool::LargestPooled, EntryPool::LargestPooled + 1,
                             std::size_t(100000), std::size_t(512) << 10, std::size_t(3) << 20}) {
        std::size_t got = 0;
        blocks.push_back({static_cast<char*>(EntryPool::AllocateArray(size, &got)), got});
        granted.push_back(got);
        EXPECT_GE(got, size);
    }
    ExpectSeparateAlignedBlocks(blocks);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EntryPool::ReleaseArray(blocks[i].at, granted[i]);
    EntryPool::ReleaseArray(nullptr, 16);
}

TEST(EntryPool, EmptySlabsGoBackToTheSystem)
{
    const std::size_t before = EntryPool::HeldBytes();
    const std::size_t size = EntryPool::LargestPooled - 8;
    const std::size_t perSlab = EntryPool::SlabBytes / EntryPool::LargestPooled;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < 3 * perSlab; ++i)
        blocks.push_back(EntryPool::Allocate(size));
    if (EntryPool::HeldBytes() == before) {
        for (void* block : blocks)
            EntryPool::Release(block, size);
        GTEST_SKIP() << "blocks come from the heap in this build (address sanitizer)";
    }
    EXPECT_GE(EntryPool::HeldBytes(), before + 3 * EntryPool::SlabBytes);
    for (void* block : blocks)
        EntryPool::Release(block, size);
    // One empty slab stays for the next block of this size.
    EXPECT_LE(EntryPool::HeldBytes(), before + EntryPool::SlabBytes);
}

// Arrays between the small blocks and the huge ones (the child lists of
// ordinary folders) come from slabs of their own size too, whose empty ones
// go back: from the heap, freeing many lists gave memory back to the system
// once per list.
TEST(EntryPool, MiddleSizedArraysComeFromSlabsThatGoBack)
{
    {
        // Under the address sanitizer every block comes from the heap.
        const std::size_t held = EntryPool::HeldBytes();
        std::vector<void*> small;
        while (EntryPool::HeldBytes() == held && small.size() < 2 * EntryPool::SlabBytes / EntryPool::LargestPooled)
            small.push_back(EntryPool::Allocate(EntryPool::LargestPooled));
        const bool pooled = EntryPool::HeldBytes() != held;
        for (void* block : small)
            EntryPool::Release(block, EntryPool::LargestPooled);
        if (!pooled)
            GTEST_SKIP() << "blocks come from the heap in this build (address sanitizer)";
    }
    for (const std::size_t size : {EntryPool::LargestPooled + 1, std::size_t(8000), std::size_t(256) << 10}) {
        SCOPED_TRACE(size);
        const std::size_t before = EntryPool::HeldBytes();
        const std::size_t wanted = before + 3 * EntryPool::SlabBytes;
        const std::size_t most = 4 * EntryPool::SlabBytes / size + 8;
        std::vector<Block> blocks;
        while (EntryPool::HeldBytes() < wanted && blocks.size() < most) {
            std::size_t got = 0;
            char* at = static_cast<char*>(EntryPool::AllocateArray(size, &got));
            EXPECT_EQ(got, EntryPool::ArrayGrant(size));
            blocks.push_back({at, got});
        }
        EXPECT_GE(EntryPool::HeldBytes(), wanted);
        ExpectSeparateAlignedBlocks(blocks);
        for (const Block& block : blocks)
            EntryPool::ReleaseArray(block.at, block.size);
        EXPECT_LE(EntryPool::HeldBytes(), before + EntryPool::SlabBytes);
    }
}

// A size's first slab takes small pages, so a mount that holds a few entries
// faults in a few pages, not a 2 MiB page to find and clear; it hands out only
// its first 64 KiB, so that a big folder soon goes on in the next slab, which
// takes huge pages. Run in a fresh process, where the pool is empty.
TEST(EntryPool, OnlySlabsAfterASizesFirstAskForHugePages)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::size_t size = 200;
            std::vector<void*> blocks{EntryPool::Allocate(size)};
            if (EntryPool::HeldBytes() == 0)
                std::exit(0);   // blocks come from the heap (address sanitizer)
            if (AdvisedHuge(blocks.front()))
                std::exit(1);
            const auto slabOf = [](void* block) {
                return reinterpret_cast<std::uintptr_t>(block) & ~std::uintptr_t(EntryPool::SlabBytes - 1);
            };
            while (slabOf(blocks.back()) == slabOf(blocks.front()))
                blocks.push_back(EntryPool::Allocate(size));
            const std::uintptr_t lastInFirst = reinterpret_cast<std::uintptr_t>(blocks[blocks.size() - 2]);
            if (lastInFirst + size - slabOf(blocks.front()) > (std::size_t(64) << 10))
                std::exit(3);
            std::exit(AdvisedHuge(blocks.back()) ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// A vector on the array allocator keeps its values while it grows through
// pooled, heap and huge-page arrays, each given back at the size it got.
TEST(EntryPool, VectorsGrowThroughEveryKindOfArray)
{
    for (std::size_t count : {std::size_t(1), std::size_t(60), std::size_t(5000), std::size_t(300000)}) {
        std::vector<std::uint64_t, EntryPool::ArrayAllocator<std::uint64_t>> values;
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(i * 2654435761u);
        bool intact = values.size() == count;
        for (std::size_t i = 0; i < values.size(); ++i)
            intact = intact && values[i] == i * 2654435761u;
        EXPECT_TRUE(intact) << count;
    }
}

TEST(EntryPool, ThreadsShareThePool)
{
    auto churn = [](int seed) {
        std::vector<Block> mine;
        for (int round = 0; round < 2000; ++round) {
            const std::size_t size = std::size_t(16 + (seed * 37 + round) % 200);
            mine.push_back({static_cast<char*>(EntryPool::Allocate(size)), size});
            std::memset(mine.back().at, seed, size);
            if (round % 3 == 2) {
                EntryPool::Release(mine.front().at, mine.front().size);
                mine.erase(mine.begin());
            }
        }
        bool intact = true;
        for (const Block& block : mine) {
            for (std::size_t b = 0; b < block.size; ++b)
                intact = intact && block.at[b] == char(seed);
            EntryPool::Release(block.at, block.size);
        }
        return intact;
    };
    std::vector<std::thread> threads;
    bool intact[4] = {};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { intact[t] = churn(t + 1); });
    for (std::thread& thread : threads)
        thread.join();
    for (bool each : intact)
        EXPECT_TRUE(each);
}
