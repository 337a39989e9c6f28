/*
 * Exercises dynamic_array through its growth, ownership and memory labels, and touches the
 * labelled containers and OwnedBlock at the end. The tests read capacity, data pointer, ownership
 * flag and label next to the elements, because a wrong reallocation can still leave the elements
 * looking right. Stack arrays and labelled blocks are wrapped with assign_external to tell
 * borrowed storage from owned storage, and std::string elements catch growth or shifting that
 * treats objects as plain bytes. The last test feeds impossible counts into the growing calls and
 * expects the array to stay unchanged and usable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/OwnedBlock.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Copies into a std::vector so that one EXPECT_EQ compares both length and elements, and prints
// both sides on failure.
template <class T> std::vector<T> ToVector(const dynamic_array<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}
} // namespace

TEST(DynamicArray, DefaultLabelIsDynamicArray)
{
    dynamic_array<int> a;
    EXPECT_EQ(a.get_memory_label(), kMemDynamicArray);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_TRUE(a.empty());
    dynamic_array<int> b(kMemFile);
    EXPECT_EQ(b.get_memory_label(), kMemFile);
}

TEST(DynamicArray, PushBackSlotDoublesFromOne)
{
    dynamic_array<int> a(kMemFile);
    // Capacity changes only when the array is full: the first append takes it from 0 to 1, then
    // elements 1, 2, 4 and 8 find it full and double it to 2, 4, 8 and 16.
    const size_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int i = 0; i < 9; ++i)
    {
        a.push_back_slot() = i;
        EXPECT_EQ(a.capacity(), expected[i]) << "after element " << i;
    }
    EXPECT_EQ(ToVector(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(a.get_memory_label(), kMemFile);
}

TEST(DynamicArray, WrappedStorageIsCopiedOnGrowthAndNeverFreed)
{
    int external[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    {
        dynamic_array<int> a(kMemFont);
        // The wrapped range counts as completely filled, size 10 and capacity 10, so the very next
        // append has to reallocate.
        a.assign_external(external, external + 10);
        EXPECT_FALSE(a.owns_data());
        EXPECT_EQ(a.capacity(), 10u);
        EXPECT_EQ(a.data(), external);

        a.push_back_slot() = 10;
        EXPECT_TRUE(a.owns_data());
        // Doubling starts from the wrapped capacity, 10 to 20. The new block is owned and uses the
        // label given at construction, since the wrapped memory brought none with it.
        EXPECT_EQ(a.capacity(), 20u);
        EXPECT_EQ(a.get_memory_label(), kMemFont);
        EXPECT_NE(a.data(), external);
        EXPECT_EQ(ToVector(a), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
    // Freeing stack memory would have aborted; the contents are as they were.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(external[i], i);
}

TEST(DynamicArray, ClearDeallocOnWrappedStorage)
{
    int external[4] = {1, 2, 3, 4};
    dynamic_array<int> a;
    a.assign_external(external, external + 4);
    // For borrowed storage this only lets go of the pointer. The array returns to the state of a
    // new one, which counts as owning although its data is null.
    a.clear_dealloc();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_TRUE(a.owns_data());
    EXPECT_EQ(external[3], 4);
}

TEST(DynamicArray, WrappedStorageReserveAndShrinkLeaveItAlone)
{
    int external[4] = {1, 2, 3, 4};
    dynamic_array<int> a;
    a.assign_external(external, external + 4);
    // Size already equals capacity and 3 is below the 4 slots present, so neither call has a
    // reason to leave the wrapped memory.
    a.shrink_to_fit();
    a.reserve(3);
    EXPECT_EQ(a.data(), external);
    // Six slots do not fit in four, so the elements move to an owned block. reserve takes the
    // number as given: 6, not the doubled 8.
    a.reserve(6);
    EXPECT_TRUE(a.owns_data());
    EXPECT_EQ(a.capacity(), 6u);
    EXPECT_EQ(ToVector(a), (std::vector<int>{1, 2, 3, 4}));
}

TEST(DynamicArray, AdoptedStorageIsFreedWithTheArraysLabel)
{
    // The block has to come from the same label as the array below, because the array will release
    // it under its own label once it owns it.
    int* block = static_cast<int*>(AllocateWithLabel(3 * sizeof(int), alignof(int), kMemFile));
    block[0] = 7;
    dynamic_array<int> a(kMemFile);
    a.assign_external(block, block + 3);
    EXPECT_FALSE(a.owns_data());
    // Wrapping alone leaves the array a borrower. This call hands the block over, so the test must
    // not free it from here on.
    a.set_owns_data(true);
    EXPECT_TRUE(a.owns_data());
    EXPECT_EQ(a.capacity(), 3u);
    a.push_back(8); // grows in place of the adopted block
    EXPECT_EQ(a[0], 7);
    EXPECT_EQ(a.capacity(), 6u);
}

TEST(DynamicArray, AssignKeepsLargeEnoughStorage)
{
    dynamic_array<int> a;
    a.reserve(8);
    // Remembered to show that assign wrote into the existing block: five elements fit in the eight
    // reserved slots, so no reallocation is due.
    int* storage = a.data();
    const int five[] = {5, 4, 3, 2, 1};
    a.assign(five, five + 5);
    EXPECT_EQ(a.data(), storage);
    EXPECT_EQ(a.capacity(), 8u);
    EXPECT_EQ(ToVector(a), (std::vector<int>{5, 4, 3, 2, 1}));

    // A larger range is reserved exactly.
    const int nine[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    a.assign(nine, nine + 9);
    EXPECT_EQ(a.capacity(), 9u);
    EXPECT_EQ(a.size(), 9u);
}

TEST(DynamicArray, AssignFromItself)
{
    dynamic_array<std::string> a({"a", "b", "c", "d"}, kMemString);
    // The source lies inside the destination. An assign that destroyed the old elements before
    // reading them would copy from dead strings.
    a.assign(a.begin() + 1, a.end());
    EXPECT_EQ(ToVector(a), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(DynamicArray, ResizeInitializedGrowth)
{
    struct Case
    {
        size_t startCapacity;
        size_t newSize;
        bool grow;
        size_t expectedCapacity;
    };
    // When the new size exceeds the capacity, growing takes the larger of twice the capacity and
    // the new size: 4 to 5 gives max(8, 5) = 8, 4 to 9 gives max(8, 9) = 9, and 0 to 3 gives 3.
    // Without it the new size is taken exactly, 5. A size of 3 fits in 4 slots and changes
    // nothing.
    const Case cases[] = {
        {4, 5, true, 8}, {4, 5, false, 5}, {4, 9, true, 9}, {4, 3, true, 4}, {0, 3, true, 3},
    };
    for (const Case& c : cases)
    {
        dynamic_array<int> a;
        a.reserve(c.startCapacity);
        // The array is still empty here, so every element checked below must come from the fill
        // value 7.
        a.resize_initialized(c.newSize, 7, c.grow);
        EXPECT_EQ(a.capacity(), c.expectedCapacity) << c.startCapacity << " -> " << c.newSize;
        EXPECT_EQ(a.size(), c.newSize);
        for (int v : a)
            EXPECT_EQ(v, 7);
    }
}

TEST(DynamicArray, ResizeShrinksAndKeepsStorage)
{
    dynamic_array<int> a(6, 1, kMemDynamicArray);
    // Lowering the size drops elements but keeps the block; only shrink_to_fit gives capacity
    // back, here 6 to 2.
    a.resize_uninitialized(2);
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a.capacity(), 6u);
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), 2u);
    EXPECT_EQ(ToVector(a), (std::vector<int>{1, 1}));
    a.clear();
    // With no elements left, shrinking releases the block altogether and leaves a null pointer
    // instead of a zero-sized allocation.
    a.shrink_to_fit();
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(a.data(), nullptr);
}

TEST(DynamicArray, InsertGrowsToMaxOfDoubleAndNewSize)
{
    dynamic_array<int> a({1, 2, 3, 4}, kMemDynamicArray);
    ASSERT_EQ(a.capacity(), 4u);
    const int one[] = {9};
    // Five elements are needed and twice the capacity is 8, so doubling wins.
    a.insert(a.begin() + 1, one, one + 1);
    EXPECT_EQ(a.capacity(), 8u);
    EXPECT_EQ(ToVector(a), (std::vector<int>{1, 9, 2, 3, 4}));

    const int many[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    // Now 5 + 12 = 17 elements are needed while doubling gives only 16, so the needed size wins.
    a.insert(a.end(), many, many + 12);
    EXPECT_EQ(a.capacity(), 17u);
    EXPECT_EQ(a.size(), 17u);
    EXPECT_EQ(a.back(), 21);
}

TEST(DynamicArray, InsertPositionsAndSelfRanges)
{
    dynamic_array<std::string> a({"a", "b", "c"}, kMemString);
    a.insert(a.begin(), std::string("x"));
    a.insert(a.end(), std::string("y"));
    EXPECT_EQ(ToVector(a), (std::vector<std::string>{"x", "a", "b", "c", "y"}));
    // A range from the array itself, with a reallocation on the way.
    a.shrink_to_fit();
    // The array is x, a, b, c, y and full. The source x, a, b straddles the insertion point at
    // index 2, so opening the gap moves b away from where the source iterators point; the expected
    // result needs the values as they were before the call.
    a.insert(a.begin() + 2, a.begin(), a.begin() + 3);
    EXPECT_EQ(ToVector(a), (std::vector<std::string>{"x", "a", "x", "a", "b", "b", "c", "y"}));
    // One element of the array pushed back while the storage has to grow.
    a.shrink_to_fit();
    // The argument is a reference into the block about to be replaced, so its value must be taken
    // before that block goes away.
    a.push_back(a[0]);
    EXPECT_EQ(a.back(), "x");
}

TEST(DynamicArray, Erase)
{
    dynamic_array<std::string> a({"a", "b", "c", "d", "e"}, kMemString);
    // erase returns the position of the element that closed the gap: c after removing b, then e
    // after removing c and d.
    auto it = a.erase(a.begin() + 1);
    EXPECT_EQ(*it, "c");
    it = a.erase(a.begin() + 1, a.begin() + 3);
    EXPECT_EQ(*it, "e");
    EXPECT_EQ(ToVector(a), (std::vector<std::string>{"a", "e"}));
    a.erase(a.begin(), a.end());
    EXPECT_TRUE(a.empty());
}

TEST(DynamicArray, ClassElementsSurviveReallocation)
{
    // Short strings point into themselves; moving their bytes would leave them dangling.
    dynamic_array<std::string> a(kMemString);
    // Nothing is reserved, so fifty appends go through repeated growth with live strings in the
    // array.
    for (int i = 0; i < 50; ++i)
        a.emplace_back(std::to_string(i));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(a[i], std::to_string(i));
    // Changing the label of a filled array must carry the elements along; the last one is checked
    // as a sample.
    a.set_memory_label(kMemTempAlloc);
    EXPECT_EQ(a.get_memory_label(), kMemTempAlloc);
    EXPECT_EQ(a[49], "49");
}

TEST(DynamicArray, CopyAndMove)
{
    dynamic_array<int> a({1, 2, 3}, kMemFile);
    // Copy construction takes over the source's label, while the copy assignment to other below
    // keeps the label the target already had.
    dynamic_array<int> copy(a);
    EXPECT_EQ(copy.get_memory_label(), kMemFile);
    EXPECT_NE(copy.data(), a.data());
    EXPECT_EQ(ToVector(copy), ToVector(a));

    dynamic_array<int> other(kMemFont);
    other = a;
    EXPECT_EQ(other.get_memory_label(), kMemFont);
    EXPECT_EQ(ToVector(other), (std::vector<int>{1, 2, 3}));

    int* storage = a.data();
    // Moving hands over the block itself, so the pointer is unchanged and the source ends up empty
    // with null data.
    dynamic_array<int> moved(std::move(a));
    EXPECT_EQ(moved.data(), storage);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.data(), nullptr);

    // Unlike copy assignment, this replaces the target's label, kMemFont, with kMemFile: the block
    // changes hands and must later be released under the label it was allocated with.
    other = std::move(moved);
    EXPECT_EQ(other.data(), storage);
    EXPECT_EQ(other.get_memory_label(), kMemFile);

    // A copy of wrapped storage owns its own block.
    int external[2] = {4, 5};
    dynamic_array<int> wrapped;
    wrapped.assign_external(external, external + 2);
    // Borrowing is not inherited: the source does not own its memory, yet the copy does, so it may
    // outlive the external array.
    dynamic_array<int> owned(wrapped);
    EXPECT_TRUE(owned.owns_data());
    EXPECT_NE(owned.data(), external);
}

TEST(LabelledContainers, AllocateThroughTheirLabel)
{
    core::vector<int, kMemFile> v = {1, 2, 3};
    core::map<int, core::string, kMemManager> m;
    m[1] = "one";
    core::deque<int> d(3, 1);
    // Three vector elements, one map entry and three deque elements make 7.
    EXPECT_EQ(v.size() + m.size() + d.size(), 7u);

    OwnedBlock<char> block;
    char* p = block.allocate(16);
    ASSERT_NE(p, nullptr);
    // Index 15 is the last of the 16 bytes, so the write touches the far end of the request.
    p[15] = 'x';
    EXPECT_EQ(block.get(), p);
}

namespace
{
// A random-access range of `count` copies of one value, without storage: for counts that cannot fit.
struct RepeatIterator
{
    using iterator_category = std::random_access_iterator_tag;
    using value_type = int64_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const int64_t*;
    using reference = const int64_t&;

    // The position is the only state, so a pair of iterators can describe 2^62 elements without
    // any memory behind them.
    std::ptrdiff_t at;
    const int64_t& operator*() const { return value; }
    RepeatIterator& operator++()
    {
        ++at;
        return *this;
    }
    // Lets a container learn the length by one subtraction instead of stepping through the range.
    difference_type operator-(const RepeatIterator& other) const { return at - other.at; }
    bool operator==(const RepeatIterator& other) const { return at == other.at; }
    bool operator!=(const RepeatIterator& other) const { return at != other.at; }
    // Shared by all positions and implicitly inline as a static constexpr member, so operator* can
    // return a reference to it.
    static constexpr int64_t value = 7;
};
} // namespace

// A growth whose byte size overflows, or whose allocation fails, is reported and leaves the array as
// it was: capacity, storage and elements, so a later push_back still writes inside the block.
TEST(DynamicArray, GrowthThatCannotBeHadChangesNothing)
{
    // Read at run time, so the compiler does not reason about loops over these counts.
    static volatile int shift = 62;
    // The product is 2^65, which is 0 modulo 2^64, so an unchecked multiplication would look like
    // a tiny request that succeeds.
    const size_t overflowing = (size_t)1 << shift;        // 2^62 elements of 8 bytes: the byte size wraps
    // The shift is 58 here, and 2^58 elements of 8 bytes still fit in size_t, so this count gets
    // past an overflow check and fails in the allocation itself.
    const size_t unobtainable = (size_t)1 << (shift - 4); // 2^61 bytes: no allocator has them
    struct Case
    {
        const char* name;
        std::function<bool(dynamic_array<int64_t>&)> grow;
    };
    // Each lambda turns its call's own way of reporting into true for "grew". The resizing and
    // reserving calls return a bool, and insert signals failure by returning end().
    const Case cases[] = {
        {"reserve overflowing", [&](dynamic_array<int64_t>& a) { return a.reserve(overflowing); }},
        {"reserve unobtainable", [&](dynamic_array<int64_t>& a) { return a.reserve(unobtainable); }},
        {"resize_initialized", [&](dynamic_array<int64_t>& a) { return a.resize_initialized(overflowing, 1); }},
        {"resize_uninitialized", [&](dynamic_array<int64_t>& a) { return a.resize_uninitialized(unobtainable); }},
        {"resize growing", [&](dynamic_array<int64_t>& a) { return a.resize_initialized(unobtainable, 1, true); }},
        {"insert", [&](dynamic_array<int64_t>& a)
         { return a.insert(a.begin() + 1, RepeatIterator{0}, RepeatIterator{(std::ptrdiff_t)overflowing}) != a.end(); }},
        {"insert unobtainable", [&](dynamic_array<int64_t>& a)
         { return a.insert(a.begin(), RepeatIterator{0}, RepeatIterator{(std::ptrdiff_t)unobtainable}) != a.end(); }},
        {"assign", [&](dynamic_array<int64_t>& a)
         {
             // The outcome is read from the size: anything other than the original 3 elements
             // counts as a change.
             a.assign(RepeatIterator{0}, RepeatIterator{(std::ptrdiff_t)overflowing});
             return a.size() != 3;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<int64_t> a(kMemFile);
        for (int64_t i = 1; i <= 3; ++i)
            a.push_back(i);
        const int64_t* storage = a.data();
        size_t capacity = a.capacity();
        // Opened after the setup pushes, so the message found below comes from the failed growth.
        LogCapture capture;
        EXPECT_FALSE(c.grow(a));
        EXPECT_TRUE(capture.Contains("dynamic_array:")) << capture.Text();
        EXPECT_EQ(a.data(), storage);
        EXPECT_EQ(a.capacity(), capacity);
        EXPECT_EQ(ToVector(a), (std::vector<int64_t>{1, 2, 3}));
        // Runs well past the present capacity, so the array must also be able to grow normally
        // after the refusal.
        for (int64_t i = 4; i <= 40; ++i)
            a.push_back(i);
        EXPECT_EQ(a.size(), 40u);
        EXPECT_EQ(a[39], 40);
    }
}
