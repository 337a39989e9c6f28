/*
 * Checks how the throwing and nothrow allocation functions behave when a request cannot be met,
 * when the new handler runs, and which allocator owns the blocks handed out. The new handler and
 * its counter are process-wide state, so the test using them resets both. With
 * VEXEL_REPLACE_NEW_DELETE defined, the last test repeats the checks through the language's own
 * new and delete.
 */
#include <gtest/gtest.h>

#include <new>

#include "Runtime/Core/Allocator/BaseAllocator.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/NewDelete.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// 2^62 bytes still fits a 64-bit size_t, so the request fails for lack of memory and not through
// wrap-around.
constexpr size_t kImpossibleNewSize = (size_t)1 << 62;
int gHandlerCalls = 0;
void CountingNewHandler()
{
    ++gHandlerCalls;
    // An installed handler means "try again", so one that frees nothing must remove itself. The
    // retry then finds no handler and throws, which gives exactly one call.
    std::set_new_handler(nullptr);
}
} // namespace

TEST(MemoryNewDelete, ThrowingFormsThrowAndNothrowFormsReturnNull)
{
    LogCapture capture;
    EXPECT_THROW(VexelOperatorNew(kImpossibleNewSize), std::bad_alloc);
    EXPECT_TRUE(capture.Contains("MemoryLabel: NewDelete"));
    EXPECT_TRUE(capture.Contains("in Overloaded New\n"));
    EXPECT_THROW(VexelOperatorNewArray(kImpossibleNewSize), std::bad_alloc);
    EXPECT_TRUE(capture.Contains("in Overloaded New[]\n"));
    EXPECT_THROW(VexelOperatorNewAligned(kImpossibleNewSize, std::align_val_t(64)), std::bad_alloc);
    EXPECT_EQ(VexelOperatorNewNothrow(kImpossibleNewSize), nullptr);
    EXPECT_EQ(VexelOperatorNewArrayNothrow(kImpossibleNewSize), nullptr);
    EXPECT_EQ(VexelOperatorNewAlignedNothrow(kImpossibleNewSize, std::align_val_t(64)), nullptr);
    EXPECT_EQ(VexelOperatorNewArrayAlignedNothrow(kImpossibleNewSize, std::align_val_t(64)), nullptr);
}

TEST(MemoryNewDelete, NewHandlerGetsItsChanceBeforeTheThrow)
{
    LogCapture capture;
    gHandlerCalls = 0;
    std::set_new_handler(&CountingNewHandler);
    EXPECT_THROW(VexelOperatorNew(kImpossibleNewSize), std::bad_alloc);
    EXPECT_EQ(gHandlerCalls, 1);
    std::set_new_handler(nullptr);
}

TEST(MemoryNewDelete, BlocksComeFromTheNewDeleteLabel)
{
    // Zero-byte requests must still give distinct, non-null blocks, as the C++ standard demands of
    // operator new.
    void* zero = VexelOperatorNew(0);
    void* other = VexelOperatorNew(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_NE(zero, other);
    void* aligned = VexelOperatorNewAligned(100, std::align_val_t(256));
    EXPECT_EQ((uintptr_t)aligned % 256, 0u);
    for (void* block : {zero, other, aligned})
    {
        EXPECT_STREQ(MemoryManager::Get().GetAllocatorContaining(block)->GetName(), "IOS new_delete");
        VexelOperatorDelete(block);
        EXPECT_EQ(MemoryManager::Get().GetAllocatorContaining(block), nullptr);
    }
    VexelOperatorDelete(nullptr);
}

#if defined(VEXEL_REPLACE_NEW_DELETE)
TEST(MemoryNewDelete, GlobalOperatorsAreReplaced)
{
    LogCapture capture;
    // Reading the size through a volatile keeps the compiler from judging the constant request at
    // compile time.
    volatile size_t impossible = kImpossibleNewSize;
    EXPECT_THROW((void)::operator new(impossible), std::bad_alloc);
    EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](impossible, std::align_val_t(32), std::nothrow), nullptr);

    int* value = new int(5);
    EXPECT_STREQ(MemoryManager::Get().GetAllocatorContaining(value)->GetName(), "IOS new_delete");
    delete value;
    struct alignas(128) Wide
    {
        char bytes[128];
    };
    Wide* wide = new Wide[3];
    EXPECT_EQ((uintptr_t)wide % 128, 0u);
    delete[] wide;
}
#endif
