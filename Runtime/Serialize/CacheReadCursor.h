#pragma once
// Reads a byte range of a read cache. The cursor keeps a pointer range into the one block it has
// locked, so a primitive read is a comparison and a copy; only a read that leaves the block calls
// into the slow path. A cache whose content is one array in memory (GetContiguousContent) lets every
// byte be read while any block is locked: there the cursor keeps the block it locked first and its
// range spans the whole bound range, so sequential reads never cross a block. The array must then not
// change while the cursor is bound to it; reads stop at its length as it was at binding.
//
// Failure is sticky for one binding: a read outside the bound range or the content marks the
// cursor out of bounds, a block or direct read that fails marks it failed. Either way every later
// read that reaches the slow path delivers zeros, and the caller must check HasFailed before it
// uses what it read.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Serialize/CacheReaderBase.h"

// A resource image as the read cursor sees it: the image's bytes in memory. The serialized file
// owns these records and hands the cursor references to them.
struct CacheResourceImage
{
    uint8_t* m_Data;
    uint64_t m_Size;
};

class CacheReadCursor
{
public:
    enum
    {
        kResourceImageCount = 3
    };
    static constexpr size_t kFastReadLimit = (size_t)1 << 62;

    CacheReadCursor();

    // Binds the cursor to [start, start + size) of the cache and locks the block holding start.
    void InitRead(CacheReaderBase& cache, uint64_t start, uint64_t size);
    // Releases the block; answers the position reached (checked against the bound range).
    uint64_t EndRead();

    void Seek(uint64_t position);
    uint64_t GetPosition() const
    {
        if (m_Block < 0)
            return m_DetachedPosition;
        return (uint64_t)(m_Current - m_BlockStart) + m_BlockPosition;
    }
    // Bytes left before the end of the bound range, for checking counts before allocating.
    uint64_t GetRemainingBytes() const
    {
        const uint64_t position = GetPosition();
        return position < m_EndPosition ? m_EndPosition - position : 0;
    }

    void Read(void* destination, size_t size)
    {
        // The range is taken into locals before the copy and the position stored once after it: the
        // destination may alias the cursor, and reading the position back after the copy would put
        // a store and a load of it on every read's path.
        const uint8_t* current = m_Current;
        // One comparison: addresses lie far below 2^62, so current + size cannot wrap for any size
        // under it (a constant size folds that test away); larger sizes take the slow path.
        if (size < kFastReadLimit && (uintptr_t)current + size <= (uintptr_t)m_BlockEnd)
        {
            // An empty container may hand over a null pointer with its zero size.
            if (size != 0)
                memcpy(destination, current, size);
            m_Current = current + size;
            return;
        }
        ReadSlow(destination, size);
    }
    // The read range in the caller's locals, for a run of small reads: each is a comparison and a copy
    // in registers, and the cursor's position is written back only around a block crossing and when
    // the caller closes the range. While a range is open, the cursor is read only through it (and the
    // reads below); CloseRange hands the position back before any other call.
    struct ReadRange
    {
        const uint8_t* current;
        const uint8_t* end;
    };
    ReadRange OpenRange() const { return ReadRange{m_Current, m_BlockEnd}; }
    void CloseRange(ReadRange range) { m_Current = range.current; }
    void Read(ReadRange& range, void* destination, size_t size)
    {
        // As Read above: one comparison, the copy, the new position in a register.
        if (size < kFastReadLimit && (uintptr_t)range.current + size <= (uintptr_t)range.end)
        {
            if (size != 0)
                memcpy(destination, range.current, size);
            range.current += size;
            return;
        }
        range = ReadSlowFrom(range.current, destination, size);
    }
    template <size_t N> void ReadFixed(ReadRange& range, void* destination)
    {
        if (range.current + N <= range.end)
        {
            memcpy(destination, range.current, N);
            range.current += N;
            return;
        }
        range = ReadFixedAcrossFrom(range.current, destination, N);
    }
    template <class T> void ReadValue(ReadRange& range, T& value) { ReadFixed<sizeof(T)>(range, &value); }

    // Fixed-width reads in stored byte order; the swapped reader reverses afterwards.
    void Read8(void* destination) { ReadFixed<1>(destination); }
    void Read16(void* destination) { ReadFixed<2>(destination); }
    void Read32(void* destination) { ReadFixed<4>(destination); }
    void Read64(void* destination) { ReadFixed<8>(destination); }
    template <class T> void ReadValue(T& value) { ReadFixed<sizeof(T)>(&value); }

    // Reads at an absolute position and leaves the cursor after the value (the matching reader).
    void ReadAt8(void* destination, uint64_t position) { ReadAtFixed<1>(destination, position); }
    void ReadAt16(void* destination, uint64_t position) { ReadAtFixed<2>(destination, position); }
    void ReadAt32(void* destination, uint64_t position) { ReadAtFixed<4>(destination, position); }
    void ReadAt64(void* destination, uint64_t position) { ReadAtFixed<8>(destination, position); }

    // The slow path for at most one block at the current position.
    void ReadAcrossBlocks(void* destination, size_t size);

    void Skip(uint64_t count)
    {
        if (m_Current <= m_BlockEnd && count <= (uint64_t)(m_BlockEnd - m_Current))
        {
            m_Current += count;
            return;
        }
        const uint64_t position = GetPosition();
        Seek(count > UINT64_MAX - position ? UINT64_MAX : position + count);
    }
    // Pads to a multiple of 4 counted from the block start (block sizes are multiples of 4).
    void Align() { m_Current = m_BlockStart + (((size_t)(m_Current - m_BlockStart) + 3) & ~(size_t)3); }

    bool IsOutOfBounds() const { return m_OutOfBounds; }
    bool HasReadError() const { return m_ReadFailed; }
    bool HasFailed() const { return m_OutOfBounds || m_ReadFailed; }

    CacheReaderBase* GetCache() const { return m_Cache; }
    // The block the cursor holds locked (for a whole-array cursor the one it locked when bound), -1
    // when none.
    int32_t GetBlockIndex() const { return m_Block; }
    int32_t GetBlockSize() const { return m_BlockSize; }
    uint64_t GetStartPosition() const { return m_StartPosition; }
    uint64_t GetEndPosition() const { return m_EndPosition; }

    // The serialized file's three resource images; any may be null.
    void SetResourceImages(CacheResourceImage* first, CacheResourceImage* second, CacheResourceImage* third);
    CacheResourceImage* GetResourceImage(int32_t index) const;
    // The image the next array is taken from; null when none.
    void SetActiveResourceImage(CacheResourceImage* image) { m_ActiveResourceImage = image; }
    CacheResourceImage* GetActiveResourceImage() const { return m_ActiveResourceImage; }
    // Address of [offset, offset + size) in the active image; null (with an error) without an image
    // or when the range does not lie inside it.
    uint8_t* ResolveResourceImageData(uint64_t offset, uint64_t size) const;

private:
    template <size_t N> void ReadFixed(void* destination)
    {
        ReadRange range = OpenRange();
        ReadFixed<N>(range, destination);
        CloseRange(range);
    }

    template <size_t N> void ReadAtFixed(void* destination, uint64_t position)
    {
        if (m_Block >= 0 && position >= m_StartPosition)
        {
            const uint64_t blockPosition = m_BlockPosition;
            const uint64_t readable = (uint64_t)(m_BlockEnd - m_BlockStart);
            if (position >= blockPosition && position - blockPosition <= readable &&
                N <= readable - (position - blockPosition))
            {
                const uint8_t* at = m_BlockStart + (position - blockPosition);
                memcpy(destination, at, N);
                m_Current = at + N;
                return;
            }
        }
        ReadAcrossBlocksAt(destination, position, N);
    }

    void ReadSlow(void* destination, size_t size);
    // The crossings of a range's reads: the position comes in, the new range goes out by value (two
    // registers), so the caller's range never lives in memory.
    ReadRange ReadSlowFrom(const uint8_t* current, void* destination, size_t size);
    ReadRange ReadFixedAcrossFrom(const uint8_t* current, void* destination, size_t size);
    // The crossing of a fixed-width read: one call, so the inline path stays a compare and a copy.
    void ReadFixedAcross(void* destination, size_t size);
    // The sequential crossing: where the read's bytes lie in the next block, or null for the general
    // path (see the definition).
    const uint8_t* StepIntoNextBlock(size_t size);
    // A whole-array cursor's slow path: the read at position, or the failure of one that leaves the
    // bound range or the array.
    void ReadWholeArrayAt(void* destination, uint64_t position, size_t size);
    void ReadAcrossBlocksAt(void* destination, uint64_t position, size_t size);
    // Logs and flags each violated bound, once per binding.
    void CheckBounds(uint64_t position, uint64_t length);
    bool LockBlock(uint64_t index, uint64_t position);
    // Takes over the block a lock answered (or reports the failed lock and detaches).
    bool AdoptBlock(uint64_t index, uint64_t position, bool locked, const uint8_t* begin, const uint8_t* end);
    void ReportReadFailure(uint64_t position, uint64_t size);
    // No block locked: the pointers rest on an empty range and the position is kept apart.
    void Detach(uint64_t position);

    const uint8_t* m_Current;
    // The start of the readable range and its absolute position: the locked block's start, or for a
    // whole-array cursor the array's start at position 0.
    const uint8_t* m_BlockStart;
    const uint8_t* m_BlockEnd;
    uint64_t m_BlockPosition;
    CacheReaderBase* m_Cache;
    int32_t m_Block;
    int32_t m_BlockSize;
    // The array a whole-array cursor reads, null otherwise.
    const uint8_t* m_WholeArray;
    uint64_t m_StartPosition;
    uint64_t m_EndPosition;
    // The end position, lowered to the content's length when the cursor was bound: where a sequential
    // crossing may go without asking the cache. A length that changed since then only sends the read
    // to the general path, which asks.
    uint64_t m_StepLimit;
    // The longest read that may step from the locked block's end into the next block (see
    // StepIntoNextBlock); 0 when none may.
    size_t m_StepRoom;
    bool m_OutOfBounds;
    bool m_ReadFailed;
    CacheResourceImage* m_ActiveResourceImage;
    CacheResourceImage* m_ResourceImages[kResourceImageCount];
    uint64_t m_DetachedPosition;
};
