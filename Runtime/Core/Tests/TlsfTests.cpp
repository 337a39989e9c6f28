/*
 * Tests a TLSF heap that is built inside memory supplied by the caller, so that memory has to
 * outlive the heap and is freed by the test. Walk turns the heap's block callback into a list,
 * which lets the tests compare exact sizes and neighbours after allocating, releasing and
 * resizing. tlsf_verify returns 0 for a consistent heap and is called after most groups of
 * operations. The random test combines them all and checks both the contents and the sum of the
 * block sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Core/Allocator/tlsf.h"

namespace
{
struct WalkedBlock
{
    void* ptr;
    size_t size;
    bool used;
};

std::vector<WalkedBlock> Walk(tlsf_t heap)
{
    std::vector<WalkedBlock> blocks;
    // The lambda captures nothing, so it can be passed as a plain function pointer. The vector
    // reaches it through the user argument instead.
    tlsf_walk_blocks(
        heap,
        [](void* ptr, size_t size, bool used, void* user) {
            static_cast<std::vector<WalkedBlock>*>(user)->push_back({ptr, size, used});
        },
        &blocks);
    return blocks;
}

// Memory for a heap, freed with the test.
struct HeapMemory
{
    explicit HeapMemory(size_t bytes) : memory(malloc(bytes)), heap(tlsf_create(memory, bytes)) {}
    ~HeapMemory() { free(memory); }
    // Must stay declared before heap: members are initialised in declaration order, and
    // tlsf_create needs the pointer that malloc returned.
    void* memory;
    tlsf_t heap;
};
} // namespace

TEST(Tlsf, CreateNeedsRoomForOneBlock)
{
    void* memory = malloc(1048576);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(memory, 6575), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_create: Pool size must be at least 6576 bytes.\n");

    struct Case
    {
        size_t bytes;
        size_t freeBlock;
    };
    // The heap's own data takes 6552 bytes and the rest is rounded down to a multiple of 8. So
    // 6576 leaves 24, 6583 leaves 31 and gives 24, and 6584 gives 32.
    for (Case c : {Case{6576, 24}, Case{1048576, 1042024}, Case{6583, 24}, Case{6584, 32}})
    {
        tlsf_t heap = tlsf_create(memory, c.bytes);
        ASSERT_NE(heap, nullptr);
        std::vector<WalkedBlock> blocks = Walk(heap);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].size, c.freeBlock) << c.bytes;
        EXPECT_FALSE(blocks[0].used);
        EXPECT_EQ(tlsf_verify(heap), 0);
        tlsf_dispose(heap);
    }
    free(memory);
}

TEST(Tlsf, AllocateAlignedGivesAlignedMinimumBlocks)
{
    HeapMemory m(65536);
    void* small = tlsf_allocate_aligned(m.heap, 16, 1);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ((uintptr_t)small % 16, 0u);
    // One byte was asked for, but 24 is the smallest block the heap hands out.
    EXPECT_EQ(tlsf_block_bytes(small), 24u);
    for (size_t align : {32, 64, 256, 4096})
    {
        void* block = tlsf_allocate_aligned(m.heap, align, 100);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ((uintptr_t)block % align, 0u);
        EXPECT_GE(tlsf_block_bytes(block), 100u);
    }
    // Both a zero size and a request larger than the 64 KiB pool give null, and the verify below
    // shows that neither disturbs the heap.
    EXPECT_EQ(tlsf_allocate_aligned(m.heap, 16, 0), nullptr);
    EXPECT_EQ(tlsf_allocate_aligned(m.heap, 16, 1 << 20), nullptr);
    EXPECT_EQ(tlsf_block_bytes(nullptr), 0u);
    EXPECT_EQ(tlsf_verify(m.heap), 0);
}

TEST(Tlsf, FreeingAdjacentBlocksInAnyOrderMergesThem)
{
    // Must start sorted, because next_permutation stops after the last ordering. From here it goes
    // through all six, each on a new heap.
    std::vector<int> order = {0, 1, 2};
    do
    {
        HeapMemory m(65536);
        void* blocks[3];
        size_t sum = 0;
        for (int i = 0; i < 3; ++i)
        {
            // Sizes of 16k + 8 keep the next block 16-aligned, so no gap block lies between them.
            blocks[i] = tlsf_allocate_aligned(m.heap, 16, 40 + 16 * (size_t)i);
            sum += tlsf_block_bytes(blocks[i]);
        }
        void* guard = tlsf_allocate_aligned(m.heap, 16, 64); // keeps the tail out of the merge
        for (int i : order)
            tlsf_release(m.heap, blocks[i]);
        std::vector<WalkedBlock> walked = Walk(m.heap);
        ASSERT_GE(walked.size(), 2u);
        EXPECT_FALSE(walked[0].used);
        // Merging three blocks frees the two 8-byte headers between them. Sizes 40, 56 and 72 add
        // up to 168, so the merged block has 184 bytes.
        EXPECT_EQ(walked[0].size, sum + 16);
        EXPECT_EQ(walked[1].ptr, guard);
        EXPECT_EQ(tlsf_verify(m.heap), 0);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(Tlsf, ResizeGrowsInPlaceOnlyIntoAFreeNeighbour)
{
    HeapMemory m(65536);
    char* a = static_cast<char*>(tlsf_allocate_aligned(m.heap, 16, 64));
    char* b = static_cast<char*>(tlsf_allocate_aligned(m.heap, 16, 64));
    memset(a, 0x11, 64);
    // a is followed by the used b: it must move, keeping its data.
    char* moved = static_cast<char*>(tlsf_resize(m.heap, a, 16, 200));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, a);
    EXPECT_EQ(moved[63], 0x11);
    tlsf_release(m.heap, moved);
    // b is now followed by free space: it grows where it is, and shrinks there too.
    EXPECT_EQ(tlsf_resize(m.heap, b, 16, 1000), b);
    EXPECT_GE(tlsf_block_bytes(b), 1000u);
    EXPECT_EQ(tlsf_resize(m.heap, b, 16, 100), b);
    // Shows that shrinking gives the tail back instead of keeping the block at its grown size.
    EXPECT_LT(tlsf_block_bytes(b), 200u);
    // A misaligned block moves to meet the new alignment; size 0 releases.
    void* realigned = tlsf_resize(m.heap, b, 4096, 100);
    EXPECT_EQ((uintptr_t)realigned % 4096, 0u);
    // Null is the normal result of a resize to 0, so here it does not mean that memory ran out.
    EXPECT_EQ(tlsf_resize(m.heap, realigned, 16, 0), nullptr);
    EXPECT_EQ(tlsf_verify(m.heap), 0);
}

TEST(Tlsf, RandomOperationsKeepTheHeapConsistent)
{
    const size_t bytes = 1 << 20;
    HeapMemory m(bytes);
    // The size of the single free block in an empty heap of this size: 1048576 less the 6552 bytes
    // of the heap's own data.
    const size_t poolBytes = 1042024;
    struct Live
    {
        unsigned char* ptr;
        size_t size;
        unsigned char pattern;
    };
    std::vector<Live> live;
    // A fixed seed gives the same numbers in every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int step = 0; step < 20000; ++step)
    {
        // 0 to 4 allocates, 5 to 7 releases and 8 or 9 resizes. An empty list forces an
        // allocation, which also keeps the modulo by live.size() below from dividing by zero.
        int action = (int)(random() % 10);
        if (action < 5 || live.empty())
        {
            // About one request in eight may be as large as 20000 bytes, and the others stay
            // within 300. The mix leaves gaps of very different sizes.
            size_t size = 1 + random() % ((random() % 8 == 0) ? 20000 : 300);
            size_t align = (size_t)16 << (random() % 4);
            unsigned char* ptr = static_cast<unsigned char*>(tlsf_allocate_aligned(m.heap, align, size));
            if (ptr == nullptr)
                continue;
            ASSERT_EQ((uintptr_t)ptr % align, 0u);
            ASSERT_GE(tlsf_block_bytes(ptr), size);
            unsigned char pattern = (unsigned char)random();
            memset(ptr, pattern, size);
            live.push_back({ptr, size, pattern});
        }
        else if (action < 8)
        {
            size_t index = random() % live.size();
            ASSERT_EQ(live[index].ptr[live[index].size - 1], live[index].pattern);
            tlsf_release(m.heap, live[index].ptr);
            // Fills the gap with the last entry, so removal needs no shifting. The order of the
            // list does not matter.
            live[index] = live.back();
            live.pop_back();
        }
        else
        {
            Live& entry = live[random() % live.size()];
            size_t size = 1 + random() % 2000;
            unsigned char* ptr = static_cast<unsigned char*>(tlsf_resize(m.heap, entry.ptr, 16, size));
            // The entry keeps its old pointer and size, so later steps still expect the old block
            // to be there with its data.
            if (ptr == nullptr)
                continue;
            // Just the shorter length was carried over: growing from 100 to 500 or shrinking from
            // 500 to 100 both leave 100 bytes to compare.
            size_t kept = std::min(size, entry.size);
            for (size_t i = 0; i < kept; ++i)
                ASSERT_EQ(ptr[i], entry.pattern);
            memset(ptr, entry.pattern, size);
            entry.ptr = ptr;
            entry.size = size;
        }
        if (step % 500 == 0)
        {
            ASSERT_EQ(tlsf_verify(m.heap), 0) << "step " << step;
            size_t total = 0, usedCount = 0;
            for (const WalkedBlock& block : Walk(m.heap))
            {
                // Each block counts with its 8-byte header. Splitting and merging move bytes
                // between blocks and headers, so the sum must stay what it was for one free block,
                // poolBytes + 8.
                total += block.size + 8;
                usedCount += block.used ? 1 : 0;
            }
            ASSERT_EQ(total, poolBytes + 8);
            // Free gaps left for alignment are not marked as used, so the used blocks must match
            // the live list exactly.
            ASSERT_EQ(usedCount, live.size());
        }
    }
    for (const Live& entry : live)
        tlsf_release(m.heap, entry.ptr);
    std::vector<WalkedBlock> walked = Walk(m.heap);
    // With everything released, a single block must remain. A second one would mean that two free
    // neighbours were not merged.
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].size, poolBytes);
    EXPECT_EQ(tlsf_verify(m.heap), 0);
}

TEST(Tlsf, VerifyFindsACorruptedFlag)
{
    HeapMemory m(65536);
    void* a = tlsf_allocate_aligned(m.heap, 16, 64);
    tlsf_allocate_aligned(m.heap, 16, 64);
    EXPECT_EQ(tlsf_verify(m.heap), 0);
    // Set the "previous block is free" bit of the second block although the first is used.
    size_t* sizeWordOfNext = reinterpret_cast<size_t*>(static_cast<char*>(a) + tlsf_block_bytes(a));
    *sizeWordOfNext |= 2;
    EXPECT_LT(tlsf_verify(m.heap), 0);
    *sizeWordOfNext &= ~(size_t)2;
    // With the bit restored the heap passes again, so the failed check came from that bit alone.
    EXPECT_EQ(tlsf_verify(m.heap), 0);
}

TEST(Tlsf, WalkWithoutWalkerPrintsBlocks)
{
    HeapMemory m(8192);
    tlsf_allocate_aligned(m.heap, 16, 64);
    testing::internal::CaptureStdout();
    tlsf_walk_blocks(m.heap, nullptr, nullptr);
    std::string printed = testing::internal::GetCapturedStdout();
    // The size is printed in hexadecimal: 40 is the 64 bytes asked for. A block of decimal 40
    // could not hold the request.
    EXPECT_NE(printed.find(" used size: 40 ("), std::string::npos) << printed;
    EXPECT_NE(printed.find(" free size: "), std::string::npos) << printed;
}
