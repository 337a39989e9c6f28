/*
 * Serves allocations from one pool by keeping free blocks in lists by size class, with two levels
 * of bitmaps that find a non-empty list without scanning. An allocation rounds the size up, takes
 * the head of a list whose blocks all fit, cuts off the surplus and marks the rest used. A release
 * marks the block free, merges it with free neighbours and files the result again. Blocks tile the
 * pool in address order, and a size word also carries the free state of its own block and of the
 * one before. A block must leave its list before its size changes.
 */
#include "Runtime/Core/Allocator/tlsf.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr int kSecondLevelLog2 = 5;
constexpr int kSecondLevelCount = 1 << kSecondLevelLog2;
constexpr int kFirstLevelCount = 25;
constexpr int kFirstLevelShift = 8; // sizes below 256 are first-level class 0
constexpr size_t kSmallBlockSize = 1 << kFirstLevelShift;
constexpr size_t kAlignSize = 8;

constexpr size_t kFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
// Block sizes are multiples of 8, so the low bits of the size word are spare and can hold the
// flags.
constexpr size_t kFlagBits = kFreeBit | kPrevFreeBit;

// The user data starts 16 bytes into the header (after prev_phys and size); a used block costs its
// size word only, because prev_phys lives in the last word of the previous block.
constexpr size_t kUserOffset = 16;
constexpr size_t kBlockOverhead = 8;
constexpr size_t kHeaderBytes = 32;
// A free block must hold nextFree, prevFree and, in its last word, the prevPhys of the block after
// it: 8 + 8 + 8 = 24.
constexpr size_t kMinBlockSize = 24;
constexpr uint64_t kMaxBlockSize = (uint64_t)1 << 32; // exclusive: the largest class ends below it

struct BlockHeader
{
    // Valid only while the previous block is free; otherwise these bytes are that block's user
    // data.
    BlockHeader* prevPhys;
    size_t size;
    // Both links overlay the user data, so they mean something only while the block is free.
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

struct Control
{
    // Ends the free lists in both directions, which lets insertion and removal write through
    // neighbours without null checks.
    BlockHeader nullBlock;
    // Bit n is set while slBitmap[n] is non-zero, and bit m of slBitmap[n] while blocks[n][m]
    // holds a block.
    uint32_t flBitmap;
    uint32_t slBitmap[kFirstLevelCount];
    BlockHeader* blocks[kFirstLevelCount][kSecondLevelCount];
};

static_assert(sizeof(BlockHeader) == kHeaderBytes, "block header layout");
static_assert(sizeof(Control) == kTlsfControlBytes, "control structure layout");

// Backs up 8 bytes so that the first size word lands right after the control structure; user data
// then starts at 6528 + 16 = 6544.
constexpr size_t kFirstBlockOffset = kTlsfControlBytes - kBlockOverhead;
// The two extra words are the size words of the first block and of the end sentinel.
constexpr size_t kPoolOverhead = kTlsfControlBytes + 2 * kBlockOverhead;

int FindLowestBit(uint32_t word)
{
    return word ? __builtin_ctz(word) : -1;
}
int FindHighestBit(uint64_t word)
{
    return word ? 63 - __builtin_clzll(word) : -1;
}

size_t BlockSize(const BlockHeader* block)
{
    return block->size & ~kFlagBits;
}
void SetBlockSize(BlockHeader* block, size_t size)
{
    block->size = size | (block->size & kFlagBits);
}
bool IsLast(const BlockHeader* block)
{
    return BlockSize(block) == 0;
}
bool IsFree(const BlockHeader* block)
{
    return (block->size & kFreeBit) != 0;
}
void SetFree(BlockHeader* block)
{
    block->size |= kFreeBit;
}
void SetUsed(BlockHeader* block)
{
    block->size &= ~kFreeBit;
}
bool IsPrevFree(const BlockHeader* block)
{
    return (block->size & kPrevFreeBit) != 0;
}
void SetPrevFree(BlockHeader* block)
{
    block->size |= kPrevFreeBit;
}
void SetPrevUsed(BlockHeader* block)
{
    block->size &= ~kPrevFreeBit;
}

BlockHeader* FromPtr(const void* ptr)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) - kUserOffset);
}
void* ToPtr(const BlockHeader* block)
{
    return const_cast<char*>(reinterpret_cast<const char*>(block)) + kUserOffset;
}
BlockHeader* OffsetToBlock(const void* ptr, ptrdiff_t offset)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) + offset);
}
BlockHeader* BlockNext(const BlockHeader* block)
{
    // The next header begins 8 bytes before this block's user data ends, because its prevPhys is
    // this block's last word.
    return OffsetToBlock(ToPtr(block), (ptrdiff_t)(BlockSize(block) - kBlockOverhead));
}
BlockHeader* BlockPrev(const BlockHeader* block)
{
    return block->prevPhys;
}
BlockHeader* LinkNext(BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    next->prevPhys = block;
    return next;
}
void MarkAsFree(BlockHeader* block)
{
    // This writes into the last word of the block's user area, so the owner must be done with the
    // data.
    BlockHeader* next = LinkNext(block);
    SetPrevFree(next);
    SetFree(block);
}
void MarkAsUsed(BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    SetPrevUsed(next);
    SetUsed(block);
}

uintptr_t AlignUpPtr(uintptr_t value, size_t align)
{
    return (value + align - 1) / align * align;
}
size_t AlignUpSize(size_t value, size_t align)
{
    return (value + align - 1) / align * align;
}
size_t AlignDownSize(size_t value, size_t align)
{
    return value / align * align;
}

// 0 means "cannot be served": the search then fails.
size_t AdjustRequestSize(size_t size)
{
    if (size == 0 || (uint64_t)size > kMaxBlockSize)
        return 0;
    size_t adjusted = AlignUpSize(size, kAlignSize);
    return adjusted < kMinBlockSize ? kMinBlockSize : adjusted;
}

// Below 256 the classes are 8 bytes apart; from there on each power of two is cut into 32 equal
// steps. For 300 the highest bit is 8, so sl = (300 >> 3) ^ 32 = 5 and fl = 1, the class of sizes
// 296 to 303.
void MappingInsert(size_t size, int* fl, int* sl)
{
    if (size < kSmallBlockSize)
    {
        *fl = 0;
        *sl = (int)(size / (kSmallBlockSize / kSecondLevelCount));
    }
    else
    {
        int m = FindHighestBit(size);
        *sl = (int)(size >> (m - kSecondLevelLog2)) ^ (1 << kSecondLevelLog2);
        *fl = m - (kFirstLevelShift - 1);
    }
}

// Rounds up so that any block of the resulting class fits and the list head can be taken
// unchecked. 300 becomes 307, which maps to sl 6, sizes 304 to 311; the class of 300 itself could
// hold a block of only 296.
void MappingSearch(size_t size, int* fl, int* sl)
{
    // Below 32 the shift count would be negative, and the classes there are 8 bytes wide anyway.
    if (size >= 32)
        size += ((size_t)1 << (FindHighestBit(size) - kSecondLevelLog2)) - 1;
    MappingInsert(size, fl, sl);
}

BlockHeader* SearchSuitableBlock(Control* control, int* fli, int* sli)
{
    int fl = *fli;
    int sl = *sli;
    // Rounding up can push a size near 4 GiB into class 25, past the end of the tables.
    if (fl >= kFirstLevelCount)
        return nullptr;
    uint32_t slMap = control->slBitmap[fl] & (~0u << sl);
    if (!slMap)
    {
        // Any block in a higher row is large enough, so the lowest non-empty row gives the closest
        // fit. The test on fl keeps the shift count below 32.
        uint32_t flMap = fl + 1 < 32 ? control->flBitmap & (~0u << (fl + 1)) : 0;
        if (!flMap)
            return nullptr;
        fl = FindLowestBit(flMap);
        *fli = fl;
        slMap = control->slBitmap[fl];
    }
    sl = FindLowestBit(slMap);
    *sli = sl;
    return control->blocks[fl][sl];
}

void RemoveFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* prev = block->prevFree;
    BlockHeader* next = block->nextFree;
    next->prevFree = prev;
    prev->nextFree = next;
    // The table knows only the list head, so removing a later block leaves table and bitmaps
    // alone.
    if (control->blocks[fl][sl] == block)
    {
        control->blocks[fl][sl] = next;
        if (next == &control->nullBlock)
        {
            control->slBitmap[fl] &= ~(1u << sl);
            if (!control->slBitmap[fl])
                control->flBitmap &= ~(1u << fl);
        }
    }
}

void InsertFreeBlock(Control* control, BlockHeader* block, int fl, int sl)
{
    BlockHeader* current = control->blocks[fl][sl];
    block->nextFree = current;
    block->prevFree = &control->nullBlock;
    current->prevFree = block;
    control->blocks[fl][sl] = block;
    control->flBitmap |= (1u << fl);
    control->slBitmap[fl] |= (1u << sl);
}

void BlockRemove(Control* control, BlockHeader* block)
{
    int fl, sl;
    MappingInsert(BlockSize(block), &fl, &sl);
    RemoveFreeBlock(control, block, fl, sl);
}

void BlockInsert(Control* control, BlockHeader* block)
{
    int fl, sl;
    MappingInsert(BlockSize(block), &fl, &sl);
    InsertFreeBlock(control, block, fl, sl);
}

bool CanSplit(const BlockHeader* block, size_t size)
{
    // The rest loses 8 bytes to its own size word, so 32 bytes beyond size leave it the minimum of
    // 24.
    return BlockSize(block) >= kHeaderBytes + size;
}

// Cutting 40 bytes from a block of 128 leaves 128 - 48 = 80 for the rest. The rest comes back
// marked free but in no list and with its previous-free flag clear; the callers settle that flag
// and the listing.
BlockHeader* Split(BlockHeader* block, size_t size)
{
    BlockHeader* remaining = OffsetToBlock(ToPtr(block), (ptrdiff_t)(size - kBlockOverhead));
    size_t remainSize = BlockSize(block) - (size + kBlockOverhead);
    remaining->size = remainSize;
    SetBlockSize(block, size);
    MarkAsFree(remaining);
    return remaining;
}

BlockHeader* Absorb(BlockHeader* prev, BlockHeader* block)
{
    // Adding a multiple of 8 leaves the flags of prev untouched; the extra 8 bytes reclaim the
    // size word of the swallowed block.
    prev->size += BlockSize(block) + kBlockOverhead;
    LinkNext(prev);
    return prev;
}

BlockHeader* MergePrev(Control* control, BlockHeader* block)
{
    if (IsPrevFree(block))
    {
        BlockHeader* prev = BlockPrev(block);
        // Unlink first: Absorb changes the size from which the list is found.
        BlockRemove(control, prev);
        block = Absorb(prev, block);
    }
    return block;
}

BlockHeader* MergeNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = BlockNext(block);
    if (IsFree(next))
    {
        BlockRemove(control, next);
        block = Absorb(block, next);
    }
    return block;
}

void TrimFree(Control* control, BlockHeader* block, size_t size)
{
    if (CanSplit(block, size))
    {
        BlockHeader* remaining = Split(block, size);
        LinkNext(block);
        // The front part still counts as free here; MarkAsUsed in PrepareUsed clears this flag
        // again.
        SetPrevFree(remaining);
        BlockInsert(control, remaining);
    }
}

void TrimUsed(Control* control, BlockHeader* block, size_t size)
{
    if (CanSplit(block, size))
    {
        BlockHeader* remaining = Split(block, size);
        SetPrevUsed(remaining);
        // The block behind a shrinking one may be free, and two free neighbours must not stay
        // separate.
        remaining = MergeNext(control, remaining);
        BlockInsert(control, remaining);
    }
}

BlockHeader* TrimFreeLeading(Control* control, BlockHeader* block, size_t size)
{
    BlockHeader* remaining = block;
    if (CanSplit(block, size))
    {
        // The front keeps size - 8 bytes and the next size word takes 8, so the rest's user data
        // starts exactly size bytes further on. For a gap of 48 the front block has 40 bytes.
        remaining = Split(block, size - kBlockOverhead);
        SetPrevFree(remaining);
        LinkNext(block);
        BlockInsert(control, block);
    }
    return remaining;
}

BlockHeader* LocateFree(Control* control, size_t size)
{
    if (size == 0)
        return nullptr;
    int fl = 0, sl = 0;
    MappingSearch(size, &fl, &sl);
    BlockHeader* block = SearchSuitableBlock(control, &fl, &sl);
    if (block == nullptr || block == &control->nullBlock)
        return nullptr;
    // The search has moved fl and sl to the list the block came from, which may lie above the
    // class asked for.
    RemoveFreeBlock(control, block, fl, sl);
    return block;
}

void* PrepareUsed(Control* control, BlockHeader* block, size_t size)
{
    TrimFree(control, block, size);
    MarkAsUsed(block);
    return ToPtr(block);
}

BlockHeader* FirstBlock(Control* control)
{
    return OffsetToBlock(control, (ptrdiff_t)kFirstBlockOffset);
}

void PrintWalker(void* ptr, size_t size, bool used, void*)
{
    // Pool sizes stay below 4 GiB, so the cast to unsigned int loses nothing.
    printf("\t%p %s size: %x (%p)\n", ptr, used ? "used" : "free", (unsigned int)size, (void*)FromPtr(ptr));
}
} // namespace

tlsf_t tlsf_create(void* memory, size_t bytes)
{
    if (memory == nullptr || ((uintptr_t)memory % kAlignSize) != 0)
        return nullptr;
    // Too little memory gives 0 instead of wrapping around; 6576 bytes give 6576 - 6552 = 24, the
    // smallest pool accepted.
    size_t poolBytes = bytes > kPoolOverhead ? AlignDownSize(bytes - kPoolOverhead, kAlignSize) : 0;
    if (poolBytes < kMinBlockSize || (uint64_t)poolBytes >= kMaxBlockSize)
    {
        printf("tlsf_create: Pool size must be at least %d bytes.\n", (int)kTlsfMinimumBytes);
        return nullptr;
    }
    Control* control = static_cast<Control*>(memory);
    control->nullBlock.prevPhys = nullptr;
    control->nullBlock.size = 0;
    control->nullBlock.nextFree = &control->nullBlock;
    control->nullBlock.prevFree = &control->nullBlock;
    control->flBitmap = 0;
    for (int i = 0; i < kFirstLevelCount; ++i)
    {
        control->slBitmap[i] = 0;
        for (int j = 0; j < kSecondLevelCount; ++j)
            control->blocks[i][j] = &control->nullBlock;
    }

    // The first block's prev_phys word overlaps the control structure's last word; it is never read
    // because the previous-free bit stays clear.
    BlockHeader* block = FirstBlock(control);
    block->size = poolBytes;
    SetFree(block);
    SetPrevUsed(block);
    BlockInsert(control, block);

    // A used block of size 0 closes the pool: it stops the walks, and MergeNext never absorbs it.
    BlockHeader* sentinel = LinkNext(block);
    sentinel->size = 0;
    SetUsed(sentinel);
    SetPrevFree(sentinel);
    return control;
}

void tlsf_dispose(tlsf_t) {}

void* tlsf_allocate_aligned(tlsf_t tlsf, size_t align, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    size_t adjust = AdjustRequestSize(size);
    if (adjust == 0)
        return nullptr;
    if (align <= kAlignSize)
    {
        BlockHeader* block = LocateFree(control, adjust);
        return block ? PrepareUsed(control, block, adjust) : nullptr;
    }

    // Leaves room for the worst gap before the aligned address. With align 64 and adjust 104 this
    // is 200, rounded to 256; if the user pointer lies 16 bytes short of a boundary, the gap grows
    // to 16 + 64 = 80 and 176 bytes remain.
    size_t withGap = AlignUpSize(adjust + align + kHeaderBytes, align);
    if (withGap < kMinBlockSize)
        withGap = kMinBlockSize;
    BlockHeader* block = LocateFree(control, withGap);
    if (block == nullptr)
        return nullptr;

    uintptr_t ptr = (uintptr_t)ToPtr(block);
    uintptr_t aligned = AlignUpPtr(ptr, align);
    size_t gap = aligned - ptr;
    if (gap != 0 && gap < kHeaderBytes)
    {
        // Too small to hold a free block of its own: move on to the next aligned address.
        size_t remain = kHeaderBytes - gap;
        size_t offset = remain > align ? remain : align;
        aligned = AlignUpPtr(aligned + offset, align);
        gap = aligned - ptr;
    }
    if (gap != 0)
    {
        if (!CanSplit(block, gap))
        {
            // Never hand out a block that misses the alignment asked for.
            BlockInsert(control, block);
            return nullptr;
        }
        block = TrimFreeLeading(control, block, gap);
    }
    return PrepareUsed(control, block, adjust);
}

void tlsf_release(tlsf_t tlsf, void* ptr)
{
    if (ptr == nullptr)
        return;
    Control* control = static_cast<Control*>(tlsf);
    BlockHeader* block = FromPtr(ptr);
    // The following block learns here that its neighbour is free; the merges below only update
    // back links.
    MarkAsFree(block);
    block = MergePrev(control, block);
    block = MergeNext(control, block);
    BlockInsert(control, block);
}

void* tlsf_resize(tlsf_t tlsf, void* ptr, size_t align, size_t size)
{
    Control* control = static_cast<Control*>(tlsf);
    if (ptr != nullptr && size == 0)
    {
        tlsf_release(tlsf, ptr);
        return nullptr;
    }
    if (ptr == nullptr)
        return tlsf_allocate_aligned(tlsf, align, size);

    BlockHeader* block = FromPtr(ptr);
    BlockHeader* next = BlockNext(block);
    size_t current = BlockSize(block);
    size_t combined = current + BlockSize(next) + kBlockOverhead;
    size_t adjust = AdjustRequestSize(size);
    // A request that is too large fails and leaves the old block untouched.
    if (adjust == 0)
        return nullptr;
    bool misaligned = align > 0 && ((uintptr_t)ptr % align) != 0;
    if (misaligned || (adjust > current && (!IsFree(next) || adjust > combined)))
    {
        void* moved = tlsf_allocate_aligned(tlsf, align, size);
        if (moved == nullptr)
            return nullptr;
        // Copy before the release, which writes list links over the old user data.
        memcpy(moved, ptr, current < size ? current : size);
        tlsf_release(tlsf, ptr);
        return moved;
    }
    if (adjust > current)
    {
        // With 64 bytes here and a free block of 96 behind, combined is 64 + 96 + 8 = 168; a
        // request for 120 absorbs the neighbour, and TrimUsed then gives 40 back.
        MergeNext(control, block);
        // The block after the absorbed one still carries the previous-free flag, which this
        // clears.
        MarkAsUsed(block);
    }
    TrimUsed(control, block, adjust);
    return ptr;
}

// Reports the rounded size, which can exceed the request: a block asked for with 10 bytes has at
// least 24.
size_t tlsf_block_bytes(const void* ptr)
{
    if (ptr == nullptr)
        return 0;
    return BlockSize(FromPtr(ptr));
}

void tlsf_walk_blocks(tlsf_t tlsf, tlsf_walker walker, void* user)
{
    if (walker == nullptr)
        walker = &PrintWalker;
    BlockHeader* block = FirstBlock(static_cast<Control*>(tlsf));
    while (block != nullptr && !IsLast(block))
    {
        walker(ToPtr(block), BlockSize(block), !IsFree(block), user);
        // The step follows the callback, so a walker that allocates or releases would change the
        // chain under the walk.
        block = BlockNext(block);
    }
}

// Returns 0 for a consistent heap and otherwise a negative tally of broken rules. The first pass
// follows the blocks in address order, the second checks the bitmaps and lists against each other.
int tlsf_verify(tlsf_t tlsf)
{
    Control* control = static_cast<Control*>(tlsf);
    int status = 0;

    bool prevFree = false;
    for (BlockHeader* block = FirstBlock(control);; block = BlockNext(block))
    {
        if (IsPrevFree(block) != prevFree)
            --status;
        if (IsLast(block))
            break;
        prevFree = IsFree(block);
    }

    for (int i = 0; i < kFirstLevelCount; ++i)
    {
        for (int j = 0; j < kSecondLevelCount; ++j)
        {
            bool flSet = (control->flBitmap & (1u << i)) != 0;
            bool slSet = (control->slBitmap[i] & (1u << j)) != 0;
            BlockHeader* block = control->blocks[i][j];
            if (!flSet && control->slBitmap[i] != 0)
                --status;
            if (!slSet && block != &control->nullBlock)
                --status;
            if (slSet && block == &control->nullBlock)
                --status;
            for (; block != &control->nullBlock; block = block->nextFree)
            {
                if (!IsFree(block))
                    --status;
                // Neighbouring free blocks are merged on release, so a listed block never follows
                // another free one.
                if (IsPrevFree(block))
                    --status;
                if (!IsPrevFree(BlockNext(block)))
                    --status;
                if (BlockSize(block) < kMinBlockSize)
                    --status;
                int fl, sl;
                MappingInsert(BlockSize(block), &fl, &sl);
                if (fl != i || sl != j)
                    --status;
            }
        }
    }
    return status;
}
