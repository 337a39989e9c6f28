#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/StackAllocator.h"
#include "Runtime/Core/Allocator/TLSAllocator.h"
#include "Runtime/Core/Allocator/TempAllocCursor.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace TempAllocCursorTesting
{
namespace
{
StackAllocator* ThreadStack()
{
    auto* tls = static_cast<TLSAllocator<StackAllocator>*>(MemoryManager::Get().GetThreadTempAllocator());
    return tls->GetCurrentAllocator();
}

// Runs `body` on a thread of its own with a fresh 64 KiB stack, so that every figure starts at 0.
void OnFreshStack(const std::function<void(StackAllocator&)>& body)
{
    std::thread worker(
        [&]
        {
            MemoryManager::Get().ThreadInitialize();
            body(*ThreadStack());
            MemoryManager::Get().ThreadCleanup();
        });
    worker.join();
}

std::string OwnerName(const void* block)
{
    BaseAllocator* owner = MemoryManager::Get().GetAllocatorContaining(block);
    return owner != nullptr ? owner->GetName() : "none";
}

int64_t OffsetIn(const StackAllocator& stack, const void* block)
{
    const char* buffer = static_cast<const char*>(stack.GetBuffer());
    const char* p = static_cast<const char*>(block);
    return p >= buffer && p < buffer + stack.GetBufferSize() ? p - buffer : -1;
}

struct Figures
{
    uint64_t used, peak, overhead, overflow;
    int32_t count;
    int64_t top;
    bool operator==(const Figures&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Figures& f)
{
    return out << "{used " << f.used << ", peak " << f.peak << ", overhead " << f.overhead << ", overflow "
               << f.overflow << ", count " << f.count << ", top " << f.top << "}";
}
Figures FiguresOf(const StackAllocator& stack)
{
    return {stack.GetUsedBytes(),       stack.GetPeakBytes(),
            stack.GetOverheadBytes(),   stack.GetOverflowBytes(),
            stack.GetAllocationCount(), stack.GetTop() != nullptr ? OffsetIn(stack, stack.GetTop()) : -1};
}

enum class Op
{
    Allocate,     // a: size, b: alignment; the block takes the next slot
    Release,      // a: slot, through the path under test
    ReleaseLabel, // a: slot, through FreeWithLabel in both runs
    Open,         // the cursor opens here (everything before goes through the label)
};
struct Step
{
    Op op;
    uint64_t a = 0;
    int32_t b = 0;
};

struct ScriptRun
{
    std::vector<int64_t> offsets; // of each allocation, -1 outside the buffer
    Figures afterScope, afterAll;
    uint64_t grownTo;
    size_t refusals; // second releases reported
};

// The script through the label's entry points, or with the cursor open from its Open step to the
// end; what is still live after that is released through the label, then frame maintenance runs.
ScriptRun RunScript(const std::vector<Step>& steps, bool cursor)
{
    ScriptRun run{};
    OnFreshStack(
        [&](StackAllocator& stack)
        {
            LogCapture log;
            std::vector<void*> slots;
            {
                std::optional<TempAllocCursor> scope;
                for (const Step& step : steps)
                {
                    switch (step.op)
                    {
                    case Op::Open:
                        if (cursor)
                            scope.emplace();
                        break;
                    case Op::Allocate:
                        slots.push_back(scope ? scope->Allocate(step.a, step.b)
                                              : AllocateWithLabel(step.a, step.b, kMemTempAlloc));
                        run.offsets.push_back(OffsetIn(stack, slots.back()));
                        break;
                    case Op::Release:
                        scope ? scope->Release(slots[step.a]) : FreeWithLabel(slots[step.a], kMemTempAlloc);
                        break;
                    case Op::ReleaseLabel:
                        FreeWithLabel(slots[step.a], kMemTempAlloc);
                        break;
                    }
                }
            }
            run.afterScope = FiguresOf(stack);
            // Whatever is live goes now, newest first; a second release of the others is refused.
            for (size_t i = slots.size(); i-- > 0;)
                FreeWithLabel(slots[i], kMemTempAlloc);
            run.afterAll = FiguresOf(stack);
            run.refusals = CountOccurrences(log.Text(), "is not live");
            MemoryManager::Get().ThreadTempAllocatorFrameMaintenance();
            run.grownTo = stack.GetBufferSize();
        });
    return run;
}
} // namespace

// Through the cursor a scope's blocks take the places the entry points would give them, with the
// same headers, and the stack ends with the same top and figures: releases in any order, releases of
// blocks older than the scope, second releases, spills of blocks that do not fit.
TEST(TempAllocCursor, ServesAsTheEntryPointsWould)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"last in, first out",
         {{Op::Open},
          {Op::Allocate, 100, 16},
          {Op::Allocate, 1, 1},
          {Op::Allocate, 300, 8},
          {Op::Allocate, 16, 16},
          {Op::Release, 3},
          {Op::Release, 2},
          {Op::Release, 1},
          {Op::Release, 0}}},
        {"middle first, then the top pops both",
         {{Op::Open},
          {Op::Allocate, 100, 16},
          {Op::Allocate, 200, 16},
          {Op::Allocate, 50, 16},
          {Op::Release, 1},
          {Op::Release, 2},
          {Op::Allocate, 40, 16},
          {Op::Release, 3},
          {Op::Release, 0}}},
        {"blocks older than the scope",
         {{Op::Allocate, 300, 16},
          {Op::Allocate, 20, 16},
          {Op::Open},
          {Op::Allocate, 64, 16},
          {Op::Release, 2},
          {Op::Release, 1},
          {Op::Release, 0},
          {Op::Allocate, 8, 16}}},
        {"second releases change nothing",
         {{Op::Open},
          {Op::Allocate, 10, 16},
          {Op::Allocate, 20, 16},
          {Op::Release, 1},
          {Op::Release, 1},
          {Op::Allocate, 30, 16},
          {Op::Release, 0},
          {Op::Release, 0},
          {Op::Release, 2}}},
        {"live at the end of the scope",
         {{Op::Open},
          {Op::Allocate, 500, 16},
          {Op::Allocate, 70, 4},
          {Op::Allocate, 1000, 16},
          {Op::Release, 1}}},
        {"a block that does not fit spills and the stack grows for it",
         {{Op::Open},
          {Op::Allocate, 1000, 16},
          {Op::Allocate, 70000, 16},
          {Op::Allocate, 200, 16},
          {Op::Release, 1},
          {Op::Release, 2},
          {Op::Release, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ScriptRun label = RunScript(c.steps, false);
        const ScriptRun scoped = RunScript(c.steps, true);
        EXPECT_EQ(label.offsets, scoped.offsets);
        EXPECT_EQ(label.afterScope, scoped.afterScope);
        EXPECT_EQ(label.afterAll, scoped.afterAll);
        EXPECT_EQ(label.grownTo, scoped.grownTo);
        EXPECT_EQ(label.refusals, scoped.refusals);
        EXPECT_EQ(0u, scoped.afterAll.used);
        EXPECT_EQ(0, scoped.afterAll.count);
    }
}

TEST(TempAllocCursor, BlocksCarryTheStackHeader)
{
    OnFreshStack(
        [](StackAllocator& stack)
        {
            TempAllocCursor cursor;
            char* a = static_cast<char*>(cursor.Allocate(100));
            char* b = static_cast<char*>(cursor.Allocate(7));
            EXPECT_EQ(a, static_cast<const char*>(stack.GetBuffer()) + 16);
            EXPECT_EQ(b - a, 128);
            // {previous top; size << 1 | released}, as the stack reads it.
            void* previous;
            uint32_t sizeWord;
            memcpy(&previous, b - 16, sizeof(previous));
            memcpy(&sizeWord, b - 8, sizeof(sizeWord));
            EXPECT_EQ(previous, a);
            EXPECT_EQ(sizeWord, 7u << 1);
            EXPECT_EQ(stack.GetPtrSize(b), 7u);
            memcpy(&previous, a - 16, sizeof(previous));
            EXPECT_EQ(previous, nullptr);
            cursor.Release(b);
            memcpy(&sizeWord, b - 8, sizeof(sizeWord));
            EXPECT_EQ(sizeWord, (7u << 1) | 1u);
            cursor.Release(a);
        });
}

// The figures wait for the end of the scope, and come out exact, also below zero in the meantime.
TEST(TempAllocCursor, FiguresArePublishedWhenTheScopeEnds)
{
    OnFreshStack(
        [](StackAllocator& stack)
        {
            void* older = AllocateWithLabel(300, 16, kMemTempAlloc);
            void* oldest = older;
            older = AllocateWithLabel(200, 16, kMemTempAlloc);
            const Figures before = FiguresOf(stack);
            {
                TempAllocCursor cursor;
                void* block = cursor.Allocate(100);
                EXPECT_EQ(cursor.GetPendingUsedBytes(), 100);
                EXPECT_EQ(cursor.GetPendingAllocationCount(), 1);
                cursor.Release(block);
                cursor.Release(older);
                EXPECT_EQ(cursor.GetPendingUsedBytes(), -200);
                EXPECT_EQ(cursor.GetPendingAllocationCount(), -1);
                cursor.Release(oldest);
                EXPECT_EQ(cursor.GetPendingUsedBytes(), -500);
                EXPECT_EQ(cursor.GetPendingAllocationCount(), -2);
                // The stack has not seen any of it yet.
                EXPECT_EQ(stack.GetUsedBytes(), before.used);
                EXPECT_EQ(stack.GetAllocationCount(), before.count);
                void* a = cursor.Allocate(1000);
                void* b = cursor.Allocate(1000);
                cursor.Release(b);
                cursor.Release(a);
            }
            EXPECT_EQ(stack.GetUsedBytes(), 0u);
            EXPECT_EQ(stack.GetAllocationCount(), 0);
            EXPECT_EQ(stack.GetTop(), nullptr);
            // 2000 bytes were live at once in the scope; 500 before it.
            EXPECT_EQ(stack.GetPeakBytes(), 2000u);
        });
}

// While a cursor is open the stack is its own: other temporary requests of the thread spill, and a
// block released through the label is only marked, popped by the cursor in passing. After the
// scope the stack serves in place again, from the cursor's top.
TEST(TempAllocCursor, OtherRequestsWhileOpenSpillAndReleasesOnlyMark)
{
    OnFreshStack(
        [](StackAllocator& stack)
        {
            char* kept;
            {
                TempAllocCursor cursor;
                kept = static_cast<char*>(cursor.Allocate(64));
                void* a = cursor.Allocate(100);
                void* b = cursor.Allocate(100);
                void* other = AllocateWithLabel(40, 16, kMemTempAlloc);
                EXPECT_EQ(OwnerName(other), "ALLOC_TEMP_JOB");
                EXPECT_EQ(OffsetIn(stack, other), -1);
                // Alignment above 16 and size 0 are served through the entry points as well.
                void* wide = cursor.Allocate(10, 64);
                void* empty = cursor.Allocate(0);
                EXPECT_EQ(OffsetIn(stack, wide), -1);
                EXPECT_EQ(OffsetIn(stack, empty), -1);
                {
                    TempAllocCursor nested;
                    void* inner = nested.Allocate(10);
                    EXPECT_EQ(OwnerName(inner), "ALLOC_TEMP_JOB");
                    nested.Release(inner);
                }
                cursor.Release(empty);
                cursor.Release(wide);
                FreeWithLabel(other, kMemTempAlloc);
                // b's release through the label marks it; a second one is refused.
                FreeWithLabel(b, kMemTempAlloc);
                FreeWithLabel(b, kMemTempAlloc);
                cursor.Release(b);
                cursor.Release(a);
            }
            EXPECT_EQ(stack.GetTop(), kept);
            EXPECT_EQ(stack.GetUsedBytes(), 64u);
            EXPECT_EQ(stack.GetAllocationCount(), 1);
            EXPECT_EQ(stack.GetOverflowBytes(), 0u);
            void* after = AllocateWithLabel(10, 16, kMemTempAlloc);
            EXPECT_EQ(static_cast<char*>(after), kept + 64 + 16);
            FreeWithLabel(after, kMemTempAlloc);
            FreeWithLabel(kept, kMemTempAlloc);
            // What spilled because the cursor held the stack is no reason to grow it.
            const uint64_t size = stack.GetBufferSize();
            MemoryManager::Get().ThreadTempAllocatorFrameMaintenance();
            EXPECT_EQ(stack.GetBufferSize(), size);
        });
}

TEST(TempAllocCursor, WithoutAStackServesAsTheEntryPoints)
{
    std::string owner;
    std::thread worker(
        [&]
        {
            TempAllocCursor cursor;
            void* block = cursor.Allocate(200);
            owner = OwnerName(block);
            cursor.Release(block);
            cursor.Release(nullptr);
        });
    worker.join();
    EXPECT_EQ(owner, "ALLOC_DEFAULT");
}
} // namespace TempAllocCursorTesting
