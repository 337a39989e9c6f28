/*
 * Exercises label-tagged allocation from end to end: which allocator serves a label, how a release
 * finds the owner of a block, and what is logged when a request or release cannot be honoured.
 * Many tests share the process-wide manager, which must already be set up when they run, and
 * compare counters before and after, so a test has to give back what it takes. The set-up and
 * teardown test builds its own manager, and the new/delete tests build their own allocator. A
 * worker thread that wants a temporary stack calls ThreadInitialize first and ThreadCleanup last,
 * and the main thread reads its results after join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/HeapBlockHeader.h"
#include "Runtime/Core/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Core/Allocator/ThreadsafeLinearAllocator.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Tests/Support/LogCapture.h"

#if defined(__SANITIZE_ADDRESS__)
// The out-of-memory tests ask for impossible sizes; the sanitizer's allocator must answer null.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif
#if defined(__SANITIZE_THREAD__)
// The same null answer is needed here, because by default this sanitizer ends the process on a
// request that is too large.
extern "C" const char* __tsan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace MemoryManagerTesting
{
namespace
{
// Remembers the last request; serves it from the C library and knows its blocks exactly.
class RecordingAllocator : public BaseAllocator
{
public:
    RecordingAllocator() : BaseAllocator("RECORDING") {}
    // Frees what a test left behind; blocks already released are no longer in the set, so nothing
    // is freed twice.
    ~RecordingAllocator() override
    {
        for (void* block : m_Blocks)
            free(block);
    }

    void* Allocate(uint64_t size, int32_t align) override
    {
        // Recorded before the failure check, so the size and alignment of a refused request can be
        // read too.
        m_LastSize = size;
        m_LastAlign = align;
        if (m_Fail)
            return nullptr;
        void* block = nullptr;
        // The alignment must be a power of two and a multiple of the pointer size. Otherwise an
        // error code comes back and the caller gets null, as with alignment 48.
        if (posix_memalign(&block, (size_t)align, (size_t)size) != 0)
            return nullptr;
        m_Blocks.insert(block);
        return block;
    }
    void* Reallocate(void* block, uint64_t size, int32_t align) override
    {
        // The new block is taken first, so when that fails the old one is still live and null is
        // returned.
        void* moved = Allocate(size, align);
        if (moved && block)
        {
            // No sizes are kept per block, so just the first byte is carried over, in line with
            // GetPtrSize, which answers 1.
            memcpy(moved, block, 1);
            Deallocate(block);
        }
        return moved;
    }
    void Deallocate(void* block) override
    {
        // erase returns 0 for an address that is not in the set, so a foreign pointer or a second
        // release never reaches free().
        if (m_Blocks.erase(block))
            free(block);
    }
    // Only the exact start of a live block counts, not an address inside it. The cast is needed
    // because the set is keyed by non-const pointers.
    bool Contains(const void* block) const override { return m_Blocks.count(const_cast<void*>(block)) != 0; }
    uint64_t GetPtrSize(const void*) const override { return 1; }

    uint64_t m_LastSize = 0;
    int32_t m_LastAlign = 0;
    // Makes Allocate answer null for requests of ordinary size, to reach the failure path without
    // an impossible one.
    bool m_Fail = false;
    std::set<void*> m_Blocks;
};

// 2^62 = 4611686018427387904 bytes, more than a 64-bit process can map. The out-of-memory test
// expects this number in decimal in the report.
constexpr uint64_t kImpossibleSize = 1ull << 62;

MemoryManager& Manager()
{
    return MemoryManager::Get();
}

// Used bytes of every allocator the manager routes to, for before/after comparisons.
std::vector<uint64_t> UsedBytes(MemoryManager& manager)
{
    std::vector<uint64_t> used;
    for (int32_t i = 0; i < manager.GetAllocatorCount(); ++i)
        used.push_back(manager.GetListedAllocator(i)->GetUsedBytes());
    // The thread and fallback allocators are not in the manager's list, so they are added by hand.
    // The order is fixed, which lets two results be compared element by element.
    used.push_back(manager.GetThreadTempAllocator()->GetUsedBytes());
    used.push_back(manager.GetFallbackAllocator()->GetUsedBytes());
    return used;
}

std::string OwnerName(MemoryManager& manager, const void* block)
{
    BaseAllocator* owner = manager.GetAllocatorContaining(block);
    // A missing owner becomes the text "none", since building a std::string from a null pointer is
    // undefined.
    return owner ? owner->GetName() : "none";
}

struct Route
{
    MemoryLabel label;
    const char* allocator;
    // Cannot be derived from the allocator: kMemTempOverflow is temporary although ALLOC_DEFAULT
    // serves it.
    bool temporary;
    // Label for the second, mismatched release. In most rows it leads to another allocator;
    // kMemString is paired with kMemTempOverflow, which shares ALLOC_DEFAULT but is temporary.
    MemoryLabel wrongLabel;
};

// The kMemTempAlloc row holds only on a thread that has its own stack, as the thread running the
// test must. A thread without one is served by ALLOC_DEFAULT.
const Route kRoutes[] = {
    {kMemDefault, "ALLOC_DEFAULT", false, kMemBaseObject},
    {kMemNewDelete, "IOS new_delete", false, kMemDefault},
    {kMemDynamicGeometry, "ALLOC_GFX", false, kMemDefault},
    {kMemVertexData, "ALLOC_GFX", false, kMemProfiler},
    {kMemImmediateGeometry, "ALLOC_GFX", false, kMemDefault},
    {kMemGeometry, "ALLOC_GFX", false, kMemNewDelete},
    {kMemBatchedGeometry, "ALLOC_GFX", false, kMemDefault},
    {kMemTexture, "ALLOC_GFX", false, kMemTempJobAlloc},
    {kMemParticles, "ALLOC_DEFAULT", false, kMemTexture},
    {kMemBaseObject, "ALLOC_GAMEOBJECT", false, kMemDefault},
    {kMemProfiler, "ALLOC_PROFILER", false, kMemDefault},
    {kMemMemoryProfiler, "ALLOC_PROFILER", false, kMemTempAlloc},
    {kMemMemoryProfilerString, "ALLOC_PROFILER", false, kMemDefault},
    {kMemString, "ALLOC_DEFAULT", false, kMemTempOverflow},
    {kMemTempAlloc, "ALLOC_TEMP_THREAD", true, kMemDefault},
    {kMemTempJobAlloc, "ALLOC_TEMP_JOB", true, kMemDefault},
    {kMemTempOverflow, "ALLOC_DEFAULT", true, kMemBaseObject},
    {kMemSketchUp, "ALLOC_DEFAULT", false, kMemTempJobAlloc},
};
} // namespace

TEST(MemoryManager, AllocatorListAfterSetUp)
{
    const char* expected[] = {"ALLOC_DEFAULT",    "ALLOC_TEMP_JOB", "IOS new_delete",
                              "ALLOC_GAMEOBJECT", "ALLOC_GFX",      "ALLOC_PROFILER"};
    ASSERT_TRUE(Manager().IsActive());
    // Stops the test on a different count, because the loop below indexes exactly six entries. The
    // order of the list is part of what is checked.
    ASSERT_EQ(Manager().GetAllocatorCount(), 6);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(Manager().GetListedAllocator(i)->GetName(), expected[i]);
    EXPECT_STREQ(Manager().GetFallbackAllocator()->GetName(), "ALLOC_FALLBACK");
}

TEST(MemoryManager, LabelRoutingAndReleaseUnderRightAndWrongLabel)
{
    MemoryManager& manager = Manager();
    for (const Route& route : kRoutes)
    {
        SCOPED_TRACE(GetMemoryLabelName(route.label));
        ASSERT_NE(manager.GetAllocator(route.label), nullptr);
        EXPECT_STREQ(manager.GetAllocator(route.label)->GetName(), route.allocator);
        EXPECT_EQ(manager.IsTemporaryLabel(route.label), route.temporary);

        std::vector<uint64_t> baseline = UsedBytes(manager);
        // The first pass releases under the right label and the second under the wrong one. Both
        // must bring every counter back to the baseline, so the bytes have to be taken off the
        // owner and not off the allocator of the release label.
        for (MemoryLabel releaseLabel : {route.label, route.wrongLabel})
        {
            void* block = AllocateWithLabel(100, 16, route.label, 0, "", __LINE__);
            ASSERT_NE(block, nullptr);
            memset(block, 0x5A, 100);
            EXPECT_EQ(OwnerName(manager, block), route.allocator);
            FreeWithLabel(block, releaseLabel);
            EXPECT_EQ(UsedBytes(manager), baseline) << "released under " << GetMemoryLabelName(releaseLabel);
        }
    }
}

TEST(MemoryManager, MisroutedReleaseReachesTheOwner)
{
    MemoryManager& manager = Manager();
    BaseAllocator* gameObjects = manager.GetAllocator(kMemBaseObject);
    int32_t count = gameObjects->GetAllocationCount();
    void* block = AllocateWithLabel(64, 16, kMemBaseObject);
    EXPECT_EQ(gameObjects->GetAllocationCount(), count + 1);
    // The default heap has to refuse a block it does not own and leave it untouched, so that it is
    // still live for the release under the wrong label below.
    EXPECT_FALSE(manager.GetAllocator(kMemDefault)->TryDeallocate(block));
    FreeWithLabel(block, kMemDefault);
    EXPECT_EQ(gameObjects->GetAllocationCount(), count);
}

TEST(MemoryManager, AlignmentAndSizeRules)
{
    RecordingAllocator recorder;
    // The manager now refers to an object on this test's stack, so the label has to be removed
    // before the test returns.
    MemoryLabel label = Manager().AddCustomAllocator(&recorder);
    ASSERT_GE(label, kMemFirstCustomLabel);
    struct Case
    {
        uint64_t size;
        int32_t align;
        uint64_t servedSize;
        int32_t servedAlign;
    };
    // A size of 0 is raised to 1. The alignment is at least 16 and otherwise goes up to the next
    // multiple of 16, not to a power of two: 17 and 24 become 32, 48 stays 48, and -5 becomes 16.
    const Case cases[] = {{0, 16, 1, 16},   {10, 0, 10, 16},  {10, 1, 10, 16},  {10, 8, 10, 16},
                          {10, 16, 10, 16}, {10, 17, 10, 32}, {10, 24, 10, 32}, {10, 32, 10, 32},
                          {10, 48, 10, 48}, {10, 64, 10, 64}, {10, -5, 10, 16}};
    // The recorder answers null for alignment 48, which leads to an out-of-memory report; the
    // capture collects it.
    LogCapture quiet;
    for (const Case& c : cases)
    {
        void* block = AllocateWithLabel(c.size, c.align, label);
        EXPECT_EQ(recorder.m_LastSize, c.servedSize) << "align " << c.align;
        EXPECT_EQ(recorder.m_LastAlign, c.servedAlign) << "align " << c.align;
        if (block != nullptr) // 48 is not a power of two, which posix_memalign refuses
        {
            EXPECT_EQ(Manager().GetAllocatorContaining(block), &recorder);
            FreeWithLabel(block, label);
        }
    }
    // Empty only if each block served above also came back to the recorder.
    EXPECT_TRUE(recorder.m_Blocks.empty());
    EXPECT_TRUE(Manager().RemoveCustomAllocator(label));
    EXPECT_EQ(Manager().GetAllocator(label), nullptr);

    // A size of 0 is served as 1 byte by the heaps as well, and 48 gives a multiple of 48.
    void* one = AllocateWithLabel(0, 16, kMemDefault);
    EXPECT_EQ(Manager().GetAllocator(kMemDefault)->GetPtrSize(one), 1u);
    FreeWithLabel(one, kMemDefault);
    void* odd = AllocateWithLabel(100, 48, kMemDefault);
    EXPECT_EQ((uintptr_t)odd % 48, 0u);
    FreeWithLabel(odd, kMemDefault);
}

TEST(MemoryManager, LabelsThatNameNoAllocatorAreServedAsDefault)
{
    BaseAllocator* defaultAllocator = Manager().GetAllocator(kMemDefault);
    // Three ways to miss: a negative label, a custom slot with nothing registered, and a value far
    // past the first custom label. The second relies on other tests removing the custom allocators
    // they add. GetAllocator answers null for all three, while allocation and release still work
    // through the default heap.
    for (MemoryLabel label : {-1, kMemFirstCustomLabel + 3, kMemFirstCustomLabel + 100000})
    {
        EXPECT_EQ(Manager().GetAllocator(label), nullptr);
        void* block = AllocateWithLabel(32, 16, label);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Manager().GetAllocatorContaining(block), defaultAllocator);
        FreeWithLabel(block, label);
    }
}

TEST(MemoryManager, TempAllocOnAThreadWithoutStackUsesDefault)
{
    MemoryManager& manager = Manager();
    BaseAllocator* defaultAllocator = manager.GetAllocator(kMemDefault);
    std::string owner;
    uint64_t usedBefore = 0, usedDuring = 0, usedAfter = 0;
    // The worker skips ThreadInitialize on purpose, so it has no stack of its own. It writes to
    // the locals without a lock, which is sound because the main thread reads them only after
    // join.
    std::thread worker(
        [&]
        {
            usedBefore = defaultAllocator->GetUsedBytes();
            void* block = AllocateWithLabel(200, 16, kMemTempAlloc);
            owner = OwnerName(manager, block);
            usedDuring = defaultAllocator->GetUsedBytes();
            FreeWithLabel(block, kMemTempAlloc);
            usedAfter = defaultAllocator->GetUsedBytes();
        });
    worker.join();
    EXPECT_EQ(owner, "ALLOC_DEFAULT");
    // Used bytes grow by the requested 200, with no header or padding counted. The exact
    // comparison needs the default heap to be quiet in the meantime.
    EXPECT_EQ(usedDuring, usedBefore + 200);
    EXPECT_EQ(usedAfter, usedBefore);
}

TEST(MemoryManager, WorkerThreadsGetAndReleaseTheirStacks)
{
    MemoryManager& manager = Manager();
    auto* tls = static_cast<TLSAllocator<StackAllocator>*>(manager.GetThreadTempAllocator());
    // Count and baseline are taken before any worker starts, so what a worker's set-up adds must
    // be gone again after its cleanup.
    int32_t listed = tls->GetListedThreadCount();
    std::vector<uint64_t> baseline = UsedBytes(manager);
    std::vector<std::thread> workers;
    // Each int is a memory location of its own, so four threads may write their own entries
    // without a lock. A vector<bool> may pack them together, and the writes would then race.
    std::vector<int> results(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        workers.emplace_back(
            [&, t]
            {
                manager.ThreadInitialize();
                StackAllocator* stack = tls->GetCurrentAllocator();
                // A worker starts with a stack of 64 KiB; the set-up test below expects 1048576
                // bytes for the thread that sets up its manager.
                bool ok = stack != nullptr && stack->GetBufferSize() == 65536;
                for (int i = 0; i < 2000 && ok; ++i)
                {
                    // Sizes run from 16 to 3015: i = 100 and t = 1 give 3701 % 3000 + 16 = 717.
                    // One such block is live on the stack at a time, so the 65536 bytes are never
                    // exceeded and nothing spills.
                    uint64_t size = 16 + (uint64_t)((i * 37 + t) % 3000);
                    char* temp = static_cast<char*>(AllocateWithLabel(size, 16, kMemTempAlloc));
                    char* heap = static_cast<char*>(AllocateWithLabel(size, 16, kMemDefault));
                    // The two blocks get different fill values, so an overlap with each other or
                    // with another thread's blocks can show up in the bytes checked below.
                    memset(temp, t + 1, size);
                    memset(heap, t + 2, size);
                    ok = OwnerName(manager, temp) == "ALLOC_TEMP_THREAD" && temp[size - 1] == t + 1 &&
                         heap[0] == t + 2;
                    FreeWithLabel(heap, kMemDefault);
                    FreeWithLabel(temp, kMemTempAlloc);
                }
                manager.ThreadCleanup();
                ok = ok && tls->GetCurrentAllocator() == nullptr;
                // Without its stack the thread's temporary blocks come from the default label.
                void* late = AllocateWithLabel(100, 16, kMemTempAlloc);
                ok = ok && OwnerName(manager, late) == "ALLOC_DEFAULT";
                FreeWithLabel(late, kMemTempAlloc);
                results[t] = ok ? 1 : 0;
            });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(results[t], 1) << "thread " << t;
    // Back to the old count only if each ThreadCleanup took its stack off the list.
    EXPECT_EQ(tls->GetListedThreadCount(), listed);
    EXPECT_EQ(UsedBytes(manager), baseline);
}

TEST(MemoryManager, ReallocateEdgeCases)
{
    MemoryManager& manager = Manager();
    std::vector<uint64_t> baseline = UsedBytes(manager);

    // A null block allocates; size 0 releases and answers null.
    char* block = static_cast<char*>(ReallocateWithLabel(nullptr, 40, 16, kMemDefault));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(OwnerName(manager, block), "ALLOC_DEFAULT");
    // This already releases the block, so no FreeWithLabel follows; the unchanged counters below
    // prove it.
    EXPECT_EQ(ReallocateWithLabel(block, 0, 16, kMemDefault), nullptr);
    EXPECT_EQ(UsedBytes(manager), baseline);

    // Growing keeps the data.
    block = static_cast<char*>(AllocateWithLabel(40, 16, kMemDefault));
    for (int i = 0; i < 40; ++i)
        block[i] = (char)i;
    // Growing may move the block, so the old pointer is replaced by the result and must not be
    // used again.
    block = static_cast<char*>(ReallocateWithLabel(block, 5000, 16, kMemDefault));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(block[i], (char)i);
    FreeWithLabel(block, kMemDefault);

    // A block of another allocator moves to the label's allocator with its data.
    block = static_cast<char*>(AllocateWithLabel(64, 16, kMemBaseObject));
    memset(block, 0x33, 64);
    // The old block is released by the move, so only the new one is freed here. The final baseline
    // comparison would reveal a block left in the game object heap.
    char* moved = static_cast<char*>(ReallocateWithLabel(block, 128, 16, kMemDefault));
    EXPECT_EQ(OwnerName(manager, moved), "ALLOC_DEFAULT");
    // Byte 63 is the last of the old block, so this holds only if the copy reached its full size.
    // Bytes 64 to 127 are new and have no defined value.
    EXPECT_EQ(moved[63], 0x33);
    FreeWithLabel(moved, kMemDefault);

    // A temporary block grows in place at the top of the stack.
    char* temp = static_cast<char*>(AllocateWithLabel(64, 16, kMemTempAlloc));
    temp[0] = 7;
    // The address can stay the same because no other block lies above this one and 256 bytes still
    // fit.
    EXPECT_EQ(ReallocateWithLabel(temp, 256, 16, kMemTempAlloc), temp);
    FreeWithLabel(temp, kMemTempAlloc);

    // A failing reallocation answers null and keeps the old block.
    block = static_cast<char*>(AllocateWithLabel(32, 16, kMemDefault));
    block[31] = 9;
    {
        LogCapture capture;
        EXPECT_EQ(ReallocateWithLabel(block, kImpossibleSize, 16, kMemDefault,
                                      kAllocateOptionReturnNullIfOutOfMemory),
                  nullptr);
        // Checked before the second attempt, because the same capture goes on collecting and that
        // attempt does log.
        EXPECT_TRUE(capture.Lines().empty());
        EXPECT_EQ(ReallocateWithLabel(block, kImpossibleSize, 16, kMemDefault), nullptr);
        EXPECT_TRUE(capture.Contains("Could not allocate memory: System out of memory!"));
    }
    EXPECT_EQ(block[31], 9);
    // The failed calls did not take the block, so the caller still owns it and has to release it
    // through the old pointer.
    FreeWithLabel(block, kMemDefault);
    EXPECT_EQ(UsedBytes(manager), baseline);
}

TEST(MemoryManager, OutOfMemoryReport)
{
    {
        LogCapture capture;
        EXPECT_EQ(AllocateWithLabel(kImpossibleSize, 16, kMemTexture, kAllocateOptionReturnNullIfOutOfMemory),
                  nullptr);
        EXPECT_TRUE(capture.Lines().empty());
    }
    LogCapture capture;
    // The number is passed to the call as an argument, and the report has to repeat it.
    int32_t line = __LINE__ + 1;
    EXPECT_EQ(AllocateWithLabel(kImpossibleSize, 24, kMemTexture, 0, "Here.cpp", line), nullptr);
    std::string text = capture.Text();
    // Must match the report character for character, spelling included. The request asked for
    // alignment 24, but the report shows 32, the value after rounding up to a multiple of 16.
    std::string expectedStart =
        "Could not allocate memory: System out of memory!\n"
        "Trying to allocate: 4611686018427387904B with 32 alignment. MemoryLabel: Texture\n"
        "Allocation happend at: Line:" +
        std::to_string(line) + " in Here.cpp\nMemory overview\n\n";
    // rfind with position 0 can only match at the very start, so this is a prefix test.
    EXPECT_EQ(text.rfind(expectedStart, 0), 0u) << text;
    // Every listed allocator needs an entry in the overview; the order of the entries is not
    // checked.
    for (int32_t i = 0; i < Manager().GetAllocatorCount(); ++i)
    {
        BaseAllocator* allocator = Manager().GetListedAllocator(i);
        std::string entry = std::string("[ ") + allocator->GetName() + " ] used: ";
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
    }
    EXPECT_NE(text.find(" | peak: "), std::string::npos);
    EXPECT_NE(text.find("B \n"), std::string::npos);
    // Printed once to the console, then reported as an error through the sink.
    bool plain = false, error = false;
    for (const CapturedConsoleLine& captured : capture.Lines())
    {
        plain = plain || (captured.kind == kConsolePlain && captured.text.rfind(expectedStart, 0) == 0);
        error = error || (captured.kind == kConsoleError &&
                          captured.text.find("MemoryLabel: Texture") != std::string::npos);
    }
    EXPECT_TRUE(plain);
    EXPECT_TRUE(error);

    // Drops the texture report, so that the check below can only be met by the one for the custom
    // label.
    capture.Clear();
    RecordingAllocator recorder;
    recorder.m_Fail = true;
    MemoryLabel label = Manager().AddCustomAllocator(&recorder);
    EXPECT_EQ(AllocateWithLabel(10, 16, label), nullptr);
    // The report gives custom labels the shared name "Custom". The newline in the search text
    // makes sure that nothing follows the name.
    EXPECT_TRUE(capture.Contains("MemoryLabel: Custom\n"));
    Manager().RemoveCustomAllocator(label);
}

// A manager of the test's own, to see the state before set-up and after teardown.
TEST(MemoryManager, FallbackBeforeSetUpAndOwnerSearchAfter)
{
    auto manager = std::make_unique<MemoryManager>();
    EXPECT_FALSE(manager->IsActive());
    BaseAllocator* fallback = manager->GetFallbackAllocator();
    // Until set-up the manager answers the fallback heap for a label, so allocation already works.
    EXPECT_EQ(manager->GetAllocator(kMemNewDelete), fallback);

    // Both blocks are kept across set-up, to be released later by a manager that by then routes
    // their labels elsewhere.
    char* early = static_cast<char*>(manager->Allocate(100, 16, kMemNewDelete));
    char* earlyTemp = static_cast<char*>(manager->Allocate(50, 16, kMemTempAlloc));
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(manager->GetAllocatorContaining(early), fallback);
    EXPECT_EQ(manager->GetAllocatorContaining(earlyTemp), fallback);
    early = static_cast<char*>(manager->Reallocate(early, 300, 16, kMemNewDelete));
    EXPECT_EQ(manager->GetAllocatorContaining(early), fallback);

    {
        LogCapture capture;
        // The first call on an inactive manager sets it up. The shared manager already has a TLS
        // allocator, so creating a second one logs this error, but set-up still completes.
        manager->ThreadInitialize();
        EXPECT_TRUE(capture.Contains(
            "Only one instance of the TLS allocator is allowed because of TLS implementation"));
    }
    ASSERT_TRUE(manager->IsActive());
    EXPECT_STREQ(manager->GetAllocator(kMemNewDelete)->GetName(), "IOS new_delete");
    auto* tls = static_cast<TLSAllocator<StackAllocator>*>(manager->GetThreadTempAllocator());
    ASSERT_NE(tls->GetCurrentAllocator(), nullptr);
    EXPECT_EQ(tls->GetCurrentAllocator()->GetBufferSize(), 1048576u);

    // Released under the right label after set-up: found by the owner search in the fallback heap.
    manager->Deallocate(early, kMemNewDelete);
    manager->Deallocate(earlyTemp, kMemTempAlloc);
    EXPECT_EQ(fallback->GetUsedBytes(), 0u);
    EXPECT_EQ(fallback->GetAllocationCount(), 0);

    // The default heap holds the main thread's stack allocator object and nothing else.
    EXPECT_EQ(manager->GetAllocator(kMemDefault)->GetUsedBytes(), sizeof(StackAllocator));
    void* temp = manager->Allocate(100, 16, kMemTempAlloc);
    EXPECT_EQ(manager->GetAllocatorContaining(temp), manager->GetThreadTempAllocator());
    manager->Deallocate(temp, kMemTempAlloc);
    // This size goes to the job allocator's overflow heap, yet the owner search still has to name
    // the job allocator, which is the one able to take it back.
    void* overflow = manager->Allocate(300000, 16, kMemTempJobAlloc);
    EXPECT_STREQ(manager->GetAllocatorContaining(overflow)->GetName(), "ALLOC_TEMP_JOB");
    manager->Deallocate(overflow, kMemTempJobAlloc);
    EXPECT_EQ(manager->GetAllocator(kMemDefault)->GetUsedBytes(), sizeof(StackAllocator));

    // Teardown: everything goes back to the fallback; a block of a destroyed heap is ignored, and its
    // memory stays valid. The C-library block is freed by hand afterwards; the page block's segment
    // is kept by the heap.
    char* orphan = static_cast<char*>(manager->Allocate(4096, 16, kMemDefault));
    // Read before the teardown. free() needs the address the C library returned, not the block
    // address handed to the caller.
    void* orphanRaw = HeapBlockHeader::GetRaw(orphan);
    char* orphanInPage = static_cast<char*>(manager->Allocate(100, 16, kMemDefault));
    // On the thread that set the manager up this tears down the whole manager, while on a worker
    // thread it gives up only that thread's stack.
    manager->ThreadCleanup();
    EXPECT_FALSE(manager->IsActive());
    EXPECT_EQ(manager->GetAllocatorCount(), 0);
    EXPECT_EQ(manager->GetThreadTempAllocator(), nullptr);
    EXPECT_EQ(manager->GetAllocator(kMemDefault), fallback);
    // Labels lead to the fallback heap again, but that heap must not claim blocks that it did not
    // hand out.
    EXPECT_EQ(manager->GetAllocatorContaining(orphan), nullptr);
    EXPECT_EQ(manager->GetAllocatorContaining(orphanInPage), nullptr);
    orphanInPage[99] = 1; // still the program's memory
    // Has to do nothing: if it passed the block on to free(), the free() of the raw address below
    // would release the same memory twice.
    manager->Deallocate(orphan, kMemDefault);
    manager->Deallocate(orphanInPage, kMemDefault);
    free(orphanRaw);

    // A torn-down manager keeps serving requests, now from the fallback heap.
    void* late = manager->Allocate(10, 16, kMemTexture);
    EXPECT_EQ(manager->GetAllocatorContaining(late), fallback);
    manager->Deallocate(late, kMemTexture);
    EXPECT_EQ(fallback->GetAllocationCount(), 0);

    // No second set-up.
    manager->ThreadInitialize();
    EXPECT_FALSE(manager->IsActive());
}

TEST(MemoryManager, FrameMaintenanceGrowsTheStackThatSpilled)
{
    MemoryManager& manager = Manager();
    bool ok = false;
    uint64_t grown = 0;
    std::thread worker(
        [&]
        {
            manager.ThreadInitialize();
            auto* tls = static_cast<TLSAllocator<StackAllocator>*>(manager.GetThreadTempAllocator());
            // 70000 bytes do not fit in the worker's 65536-byte stack, so the block spills to the
            // job allocator. That spill is what the frame maintenance below reacts to.
            void* big = AllocateWithLabel(70000, 16, kMemTempAlloc);
            ok = OwnerName(manager, big) == "ALLOC_TEMP_JOB";
            FreeWithLabel(big, kMemTempAlloc);
            manager.ThreadTempAllocatorFrameMaintenance();
            // Read on the worker, because GetCurrentAllocator answers for the calling thread. The
            // expected 262144 is four times the starting size.
            grown = tls->GetCurrentAllocator()->GetBufferSize();

            // Resizing is refused while blocks are live, done once the stack is empty.
            void* live = AllocateWithLabel(10, 16, kMemTempAlloc);
            {
                LogCapture capture;
                // The live block sits in the buffer that a resize would replace, so the request is
                // refused with a log line. After the release, 262144 * 2 = 524288 is accepted.
                manager.SetThreadTempAllocatorSize(4096);
                ok = ok && capture.Contains("SetThreadTempAllocatorSize");
            }
            FreeWithLabel(live, kMemTempAlloc);
            manager.SetThreadTempAllocatorSize(262144 * 2);
            ok = ok && tls->GetCurrentAllocator()->GetBufferSize() == 262144 * 2;
            manager.ThreadCleanup();
        });
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(grown, 262144u);
}

// A second release of a block that its allocator already took back is refused with an error and
// changes nothing: the job allocator's live count, the spilling stack's overflow counter.
TEST(MemoryManager, SecondReleaseOfJobAndSpilledTemporaryBlocksIsRefused)
{
    MemoryManager& manager = Manager();
    auto* jobs = static_cast<ThreadsafeLinearAllocator*>(manager.GetAllocator(kMemTempJobAlloc));
    // Keeps the live count of the job allocator's block above zero. With only these two live it
    // goes from 2 to 1, and a wrongly accepted second release would show up as 0.
    void* keep = AllocateWithLabel(100, 16, kMemTempJobAlloc);
    void* twice = AllocateWithLabel(100, 16, kMemTempJobAlloc);
    // Read before the releases, so that the later checks look at the same block of the allocator.
    int32_t index = jobs->GetCurrentBlock();
    int32_t live = jobs->GetBlockLive(index);
    FreeWithLabel(twice, kMemTempJobAlloc);
    EXPECT_EQ(jobs->GetBlockLive(index), live - 1);
    {
        LogCapture capture;
        FreeWithLabel(twice, kMemTempJobAlloc);
        EXPECT_TRUE(capture.Contains("FreeWithLabel: block")) << capture.Text();
        EXPECT_TRUE(capture.Contains("ALLOC_TEMP_JOB"));
    }
    EXPECT_EQ(jobs->GetBlockLive(index), live - 1);
    FreeWithLabel(keep, kMemTempJobAlloc);

    bool refused = false;
    // Starts at a value other than the expected 0, so the test cannot pass unless the worker has
    // filled it in.
    uint64_t overflowAfter = 1;
    std::thread worker(
        [&]
        {
            manager.ThreadInitialize();
            auto* tls = static_cast<TLSAllocator<StackAllocator>*>(manager.GetThreadTempAllocator());
            // Larger than the 65536-byte stack, so it adds to the overflow counter. The first
            // release brings that back to 0, and subtracting 70000 again would leave some other
            // value.
            void* spilled = AllocateWithLabel(70000, 16, kMemTempAlloc);
            FreeWithLabel(spilled, kMemTempAlloc);
            {
                LogCapture capture;
                FreeWithLabel(spilled, kMemTempAlloc);
                refused = capture.Contains("is not live");
            }
            overflowAfter = tls->GetCurrentAllocator()->GetOverflowBytes();
            manager.ThreadCleanup();
        });
    worker.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(overflowAfter, 0u);
}

// Pointers that no allocator may release here are reported and left alone, never handed to free():
// static memory, a block released twice that the job allocator had sent to the overflow heap, and a
// temporary block of another thread (which stays valid for its owner).
TEST(MemoryManager, PointersNobodyCanReleaseAreLeftAlone)
{
    MemoryManager& manager = Manager();
    static char staticBuffer[256];
    {
        LogCapture capture;
        // The offset keeps the bytes just in front of the pointer inside the buffer, so looking
        // there for a block header stays within valid memory.
        FreeWithLabel(staticBuffer + 32, kMemDefault);
        EXPECT_TRUE(capture.Contains("belongs to no allocator")) << capture.Text();
        capture.Clear();
        // A block without an owner is neither copied nor released, so the caller gets null and the
        // pointer keeps its meaning.
        EXPECT_EQ(ReallocateWithLabel(staticBuffer + 32, 100, 16, kMemDefault), nullptr);
        EXPECT_TRUE(capture.Contains("ReallocateWithLabel: block")) << capture.Text();
        capture.Clear();
        void* big = AllocateWithLabel(300000, 16, kMemTempJobAlloc);
        FreeWithLabel(big, kMemTempJobAlloc);
        // After the first release the overflow heap no longer knows this address, so no owner is
        // found. A small job block differs: in the test above its second release is still reported
        // with the name ALLOC_TEMP_JOB.
        FreeWithLabel(big, kMemTempJobAlloc);
        EXPECT_TRUE(capture.Contains("belongs to no allocator")) << capture.Text();
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Handshake guarded by the mutex: 0 at the start, 1 once the worker's block is ready, 2 once
    // the main thread has finished its attempts on it.
    int step = 0;
    char* theirs = nullptr;
    bool stillTheirs = false;
    std::thread worker(
        [&]
        {
            manager.ThreadInitialize();
            theirs = static_cast<char*>(AllocateWithLabel(100, 16, kMemTempAlloc));
            memset(theirs, 0x42, 100);
            auto* tls = static_cast<TLSAllocator<StackAllocator>*>(manager.GetThreadTempAllocator());
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Set under the lock after theirs has been written, so the main thread sees the
                // pointer and the filled bytes once it reads step 1.
                step = 1;
                changed.notify_all();
                // Waiting gives up the mutex, which lets the main thread in. The predicate covers
                // spurious wake-ups. The worker has to stay here with its stack intact while the
                // other thread tries to release the block.
                changed.wait(lock, [&] { return step == 2; });
            }
            // The block must still be on top with its last byte unchanged. The release below then
            // has to empty the stack, which shows that the foreign attempts removed nothing.
            stillTheirs = tls->GetCurrentAllocator()->GetTop() == theirs && theirs[99] == 0x42;
            FreeWithLabel(theirs, kMemTempAlloc);
            stillTheirs = stillTheirs && tls->GetCurrentAllocator()->IsEmpty();
            manager.ThreadCleanup();
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return step == 1; });
        // The search does find the stack of another thread, so the refusals below are about who
        // may release and not about an unknown address. The checks here do not end the test:
        // returning before step 2 would leave the worker waiting and destroy a thread that is not
        // joined.
        EXPECT_EQ(OwnerName(manager, theirs), "ALLOC_TEMP_THREAD");
        LogCapture capture;
        for (MemoryLabel label : {kMemTempAlloc, kMemDefault})
            FreeWithLabel(theirs, label);
        EXPECT_EQ(ReallocateWithLabel(theirs, 500, 16, kMemDefault), nullptr);
        // Two releases, under the right and the wrong label, and one reallocation make three
        // refusals.
        EXPECT_EQ(CountOccurrences(capture.Text(), "ALLOC_TEMP_THREAD is not live"), 3u) << capture.Text();
        step = 2;
        changed.notify_all();
    }
    worker.join();
    EXPECT_TRUE(stillTheirs);
}

// With option bit 0 the temporary labels' overflow path fails silently as well.
TEST(MemoryManager, ReturnNullIfOutOfMemoryReachesTheTemporaryOverflowPath)
{
    const uint64_t tooLarge = 1ull << 61; // passes the job allocator's size check, fails in the heap
    for (MemoryLabel label : {kMemTempAlloc, kMemTempJobAlloc})
    {
        SCOPED_TRACE(GetMemoryLabelName(label));
        {
            LogCapture capture;
            // The option has to be handed on to the overflow heap as well; a step that dropped it
            // would print a report and fail the next check.
            EXPECT_EQ(AllocateWithLabel(tooLarge, 16, label, kAllocateOptionReturnNullIfOutOfMemory), nullptr);
            EXPECT_TRUE(capture.Lines().empty()) << capture.Text();
        }
        LogCapture capture;
        EXPECT_EQ(AllocateWithLabel(tooLarge, 16, label), nullptr);
        EXPECT_TRUE(capture.Contains("Could not allocate memory: System out of memory!"));
    }
}

// The new/delete label's ownership record is shared by every thread without a process-wide lock.
TEST(MemoryManager, NewDeleteLabelOwnershipFromManyThreads)
{
    IphoneNewLabelAllocator allocator;
    std::vector<std::thread> workers;
    // Threads count failures here and the main thread checks once after join. It is atomic because
    // all four may add to it.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
    {
        workers.emplace_back(
            [&, t]
            {
                std::vector<char*> blocks;
                for (int round = 0; round < 200; ++round)
                {
                    for (int i = 0; i < 16; ++i)
                    {
                        // Sizes run from 16 to 873: i = 14 and t = 3 give 857 + 16. All are below
                        // 2040, a size that the next test still expects to come from a page.
                        char* block = static_cast<char*>(allocator.Allocate(16 + (uint64_t)(i * 61 + t) % 900, 16));
                        block[0] = (char)t;
                        blocks.push_back(block);
                    }
                    for (char* block : blocks)
                    {
                        // Ownership is exact: an address 16 bytes further on is not a block. The
                        // first byte holds the thread's number, so a block handed to two threads
                        // at once can be noticed.
                        if (!allocator.Contains(block) || allocator.Contains(block + 16) || block[0] != (char)t)
                            failures++;
                        if (!allocator.TryDeallocate(block) || allocator.TryDeallocate(block + 16))
                            failures++;
                    }
                    blocks.clear();
                }
            });
    }
    for (std::thread& worker : workers)
        worker.join();
    // The three totals cover 4 * 200 * 16 = 12800 allocations and as many releases; a lost counter
    // update would leave a remainder.
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(allocator.GetUsedBytes(), 0u);
    EXPECT_EQ(allocator.GetAllocationCount(), 0);
}

// Small new/delete blocks come from thread-owned pages, the others from the C library; both kinds
// answer ownership and sizes exactly, move between each other, and leave the counters at 0.
TEST(MemoryManager, NewDeleteLabelPageAndSystemBlocks)
{
    IphoneNewLabelAllocator allocator;
    struct Case
    {
        uint64_t size;
        int32_t align;
        bool exactSize; // page blocks report the requested size, system blocks the usable size
    };
    std::vector<std::pair<char*, Case>> blocks;
    // 2040 and 2041 lie on either side of the page size limit. 100 bytes at alignment 64 shows
    // that alignment alone can send a small block to the C library.
    for (Case c : {Case{1, 16, true}, Case{700, 16, true}, Case{2040, 8, true}, Case{2041, 16, false},
                   Case{100, 64, false}, Case{100000, 16, false}})
    {
        char* block = static_cast<char*>(allocator.Allocate(c.size, c.align));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ((uintptr_t)block % (uintptr_t)c.align, 0u);
        EXPECT_TRUE(allocator.Contains(block));
        EXPECT_FALSE(allocator.Contains(block + 16));
        if (c.exactSize)
            EXPECT_EQ(allocator.GetPtrSize(block), c.size);
        else
            EXPECT_GE(allocator.GetPtrSize(block), c.size);
        memset(block, 0x3D, (size_t)c.size);
        blocks.push_back({block, c});
    }
    // A page block moved to the C library and back keeps its bytes.
    char* moved = static_cast<char*>(allocator.Reallocate(blocks[1].first, 9000, 16));
    ASSERT_NE(moved, nullptr);
    // The old address is only looked up here, not read, since the memory behind it is already
    // released.
    EXPECT_FALSE(allocator.Contains(blocks[1].first));
    moved = static_cast<char*>(allocator.Reallocate(moved, 500, 16));
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(allocator.GetPtrSize(moved), 500u);
    // Only 500 of the original 700 bytes survive, as the second step shrinks the block.
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(moved[i], 0x3D) << i;
    // The stored pointer is stale after the moves, and the releases below need the current one.
    blocks[1].first = moved;
    // Released on another thread; a second release is refused.
    std::thread([&]
                {
                    for (auto& entry : blocks)
                        if (!allocator.TryDeallocate(entry.first))
                            ADD_FAILURE() << entry.second.size;
                })
        .join();
    // This allocator has served no request since the releases, so none of these addresses can have
    // been handed out again and a stale pointer must be refused.
    for (auto& entry : blocks)
    {
        EXPECT_FALSE(allocator.Contains(entry.first));
        EXPECT_FALSE(allocator.TryDeallocate(entry.first));
    }
    EXPECT_EQ(allocator.GetUsedBytes(), 0u);
    EXPECT_EQ(allocator.GetPeakBytes(), 0u);
    EXPECT_EQ(allocator.GetAllocationCount(), 0);
}
} // namespace MemoryManagerTesting

// The leak report names a label while one of its blocks is live, small (pages) or large (allocator),
// moved by a reallocation or not, and nothing once they are released; temporary blocks are not counted.
TEST(MemoryLeakReport, ListsTheLabelsOfBlocksStillLiveSinceTheSnapshot)
{
    // Switched on before the first block is taken, so that all four are counted, and off again at
    // the end for the tests that follow.
    SetMemoryLabelAccounting(true);
    MemoryLabelSnapshot before;
    // The report lists only what was added after this point, so blocks already live elsewhere do
    // not appear.
    TakeMemoryLabelSnapshot(before);
    void* small = VEXEL_MALLOC(kMemDirector, 24);
    void* large = VEXEL_MALLOC(kMemTerrain, 1 << 20);
    // Growing from 16 to 262144 bytes must carry the count along: the block counts once under its
    // label, neither lost nor doubled.
    void* moved = VEXEL_REALLOC(kMemTerrain, VEXEL_MALLOC(kMemTerrain, 16), 1 << 18);
    void* temporary = VEXEL_MALLOC(kMemTempAlloc, 64);
    char report[4096] = "";
    AppendMemoryLeakReport(report, sizeof(report), before);
    // The numbers in brackets are label values: 76 has the one small block, 55 has the large and
    // the moved one, and 97, the temporary label, must be absent.
    EXPECT_NE(std::strstr(report, "(76): 1 blocks not released"), nullptr) << report;
    EXPECT_NE(std::strstr(report, "(55): 2 blocks not released"), nullptr) << report;
    EXPECT_EQ(std::strstr(report, "(97):"), nullptr) << report;
    VEXEL_FREE(kMemDirector, small);
    VEXEL_FREE(kMemTerrain, large);
    VEXEL_FREE(kMemTerrain, moved);
    VEXEL_FREE(kMemTempAlloc, temporary);
    // The report is appended to the text already in the buffer, so without this reset the entries
    // of the first report would still be found.
    report[0] = '\0';
    AppendMemoryLeakReport(report, sizeof(report), before);
    EXPECT_EQ(std::strstr(report, "(76):"), nullptr) << report;
    EXPECT_EQ(std::strstr(report, "(55):"), nullptr) << report;
    SetMemoryLabelAccounting(false);
}
