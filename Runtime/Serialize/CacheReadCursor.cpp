#include "Runtime/Serialize/CacheReadCursor.h"

#include <climits>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
// Where the pointers rest while no block is locked: an empty range, so every read but a read of
// nothing goes to the slow path. Room for the widest fixed read keeps the fast-path comparison
// inside the array.
const uint8_t kDetachedBytes[16] = {};

uint64_t MinU64(uint64_t a, uint64_t b)
{
    return a < b ? a : b;
}

void ZeroFill(uint8_t* out, size_t size)
{
    if (size > 0)
        memset(out, 0, size);
}
} // namespace

inline bool CacheReadCursor::LockBlock(uint64_t index, uint64_t position)
{
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    const bool indexFits = index <= (uint64_t)INT32_MAX;
    const bool locked = indexFits && m_Cache->LockCacheBlock((int32_t)index, begin, end);
    return AdoptBlock(index, position, locked, begin, end);
}

inline bool CacheReadCursor::AdoptBlock(uint64_t index, uint64_t position, bool locked, const uint8_t* begin,
                                        const uint8_t* end)
{
    const bool indexFits = index <= (uint64_t)INT32_MAX;
    if (!locked || begin == nullptr || end < begin)
    {
        if (indexFits)
            m_Cache->UnlockCacheBlock((int32_t)index);
        ReportReadFailure(position, 0);
        Detach(position);
        return false;
    }
    m_Block = (int32_t)index;
    const uint64_t blockPosition = index * (uint64_t)m_BlockSize;
    // Content that is one array: the range spans the bound range (lowered to the array's length at
    // binding), and this block's lock covers all of it.
    const uint8_t* whole = m_Cache->GetContiguousContent();
    if (whole != nullptr && begin == whole + blockPosition && position >= blockPosition &&
        position <= m_StepLimit)
    {
        m_WholeArray = whole;
        m_BlockStart = whole;
        m_BlockEnd = whole + m_StepLimit;
        m_BlockPosition = 0;
        m_Current = begin;
        m_StepRoom = 0;
        return true;
    }
    m_BlockStart = begin;
    m_BlockEnd = end;
    m_BlockPosition = blockPosition;
    // Not even the fast path may serve bytes past the bound range.
    const uint64_t available = (uint64_t)(end - begin);
    if (m_EndPosition < blockPosition + available)
        m_BlockEnd = begin + (m_EndPosition > blockPosition ? m_EndPosition - blockPosition : 0);
    m_Current = begin;
    // A whole block whose successor starts inside the bound range and the content: from its end a
    // read shorter than a block (a whole one goes past the cache) and within both may step there.
    const uint64_t blockSize = (uint64_t)m_BlockSize;
    const uint64_t nextPosition = blockPosition + blockSize;
    m_StepRoom = available == blockSize && index < (uint64_t)INT32_MAX && nextPosition >= m_StartPosition &&
                         nextPosition <= m_StepLimit
                     ? (size_t)MinU64(m_StepLimit - nextPosition, blockSize - 1)
                     : 0;
    return true;
}

CacheReadCursor::CacheReadCursor()
    : m_Current(kDetachedBytes), m_BlockStart(kDetachedBytes), m_BlockEnd(kDetachedBytes), m_BlockPosition(0),
      m_Cache(nullptr), m_Block(-1), m_BlockSize(0), m_WholeArray(nullptr), m_StartPosition(0),
      m_EndPosition(0), m_StepLimit(0), m_StepRoom(0), m_OutOfBounds(false), m_ReadFailed(false),
      m_ActiveResourceImage(nullptr), m_ResourceImages{nullptr, nullptr, nullptr}, m_DetachedPosition(0)
{
}

void CacheReadCursor::InitRead(CacheReaderBase& cache, uint64_t start, uint64_t size)
{
    if (m_Block >= 0 && m_Cache != nullptr)
        m_Cache->UnlockCacheBlock(m_Block);
    m_Cache = &cache;
    m_BlockSize = cache.GetCacheSize();
    m_StartPosition = start;
    m_EndPosition = size > UINT64_MAX - start ? UINT64_MAX : start + size;
    m_StepLimit = MinU64(m_EndPosition, cache.GetFileLength());
    m_OutOfBounds = false;
    m_ReadFailed = false;
    m_ActiveResourceImage = nullptr;
    Detach(start);

    if (m_BlockSize <= 0)
    {
        ErrorString(FormatString("The cache of '%s' has no usable block size (%d)", cache.GetPathName(),
                                 (int)m_BlockSize)
                        .c_str());
        m_ReadFailed = true;
        return;
    }
    // A start outside the content locks nothing: the bounds check refuses it.
    CheckBounds(start, 0);
    if (m_OutOfBounds)
        return;
    if (!LockBlock(start / (uint64_t)m_BlockSize, start))
        return;
    Seek(start);
}

uint64_t CacheReadCursor::EndRead()
{
    const uint64_t position = GetPosition();
    if (m_Cache != nullptr)
        CheckBounds(position, 0);
    if (m_Block >= 0)
        m_Cache->UnlockCacheBlock(m_Block);
    Detach(position);
    return position;
}

void CacheReadCursor::Detach(uint64_t position)
{
    m_Block = -1;
    m_StepRoom = 0;
    m_Current = kDetachedBytes;
    m_BlockStart = kDetachedBytes;
    m_BlockEnd = kDetachedBytes;
    m_BlockPosition = 0;
    m_WholeArray = nullptr;
    m_DetachedPosition = position;
}

void CacheReadCursor::CheckBounds(uint64_t position, uint64_t length)
{
    if (m_OutOfBounds || m_ReadFailed)
        return;
    const uint64_t fileLength = m_Cache->GetFileLength();
    const bool pastFile = length > fileLength || position > fileLength - length;
    const bool pastEnd = length > m_EndPosition || position > m_EndPosition - length;
    const bool beforeStart = position < m_StartPosition;
    const bool violated[3] = {pastFile, pastEnd, beforeStart};
    for (bool condition : violated)
    {
        if (!condition)
            continue;
        core::string message = core::string("The file '") + m_Cache->GetPathName() +
                               "' is corrupted! Remove it and launch vexel again!\n[Position out of bounds!]";
        VEXEL_LOG_MODE(kLogModeGraveError, message.c_str(), 0);
        m_OutOfBounds = true;
    }
}

void CacheReadCursor::ReportReadFailure(uint64_t position, uint64_t size)
{
    if (m_ReadFailed)
        return;
    m_ReadFailed = true;
    VEXEL_LOG_MODE(
        kLogModeGraveError,
        FormatString("The file '%s' could not be read!\n[Read of %llu bytes at position %llu failed!]",
                     m_Cache->GetPathName(), (unsigned long long)size, (unsigned long long)position)
            .c_str(),
        0);
}

void CacheReadCursor::Seek(uint64_t position)
{
    if (m_Cache == nullptr)
        return;
    CheckBounds(position, 0);
    if (HasFailed())
        return;
    if (m_WholeArray != nullptr && position <= m_StepLimit)
    {
        m_Current = m_WholeArray + position;
        return;
    }
    const uint64_t index = position / (uint64_t)m_BlockSize;
    if (m_Block < 0 || index != (uint64_t)m_Block)
    {
        if (m_Block >= 0)
            m_Cache->UnlockCacheBlock(m_Block);
        Detach(position);
        if (!LockBlock(index, position))
            return;
    }
    m_Current = m_BlockStart + (position - m_BlockPosition);
}

void CacheReadCursor::ReadAcrossBlocks(void* destination, size_t size)
{
    ReadAcrossBlocksAt(destination, GetPosition(), size);
}

// The sequential crossing, cheaply: the cursor stands at the end of a whole block and a read shorter
// than a block (a whole block goes past the cache) starts the next one, inside the bound range and the
// content. The general path would check the same bounds, unlock this block, lock the next and copy
// from it; this does only the move and answers where the read's bytes lie, with the cursor already
// past them. Null leaves the read to the general path: either nothing moved, or the cursor holds the
// next block at the same position (a next block shorter than the content says, which the general
// path then reads from as it would have), or the lock failed and was reported as the general path
// would, which then zero-fills. The bounds were worked out when the block was locked (m_StepRoom), with
// the content's length taken at binding; the block the cache hands over is checked for the read's
// bytes all the same. One call to the cache.
[[gnu::always_inline]] inline const uint8_t* CacheReadCursor::StepIntoNextBlock(size_t size)
{
    if (m_Current != m_BlockEnd || size > m_StepRoom || HasFailed())
        return nullptr;
    const uint64_t next = (uint64_t)m_Block + 1;
    const CacheBlockRange range = m_Cache->LockNextCacheBlock(m_Block);
    if (!AdoptBlock(next, next * (uint64_t)m_BlockSize, true, range.begin, range.end) ||
        size > (size_t)(m_BlockEnd - m_BlockStart))
        return nullptr;
    m_Current = m_BlockStart + size;
    return m_BlockStart;
}

void CacheReadCursor::ReadWholeArrayAt(void* destination, uint64_t position, size_t size)
{
    // The fast paths serve every read inside the bound range and the array; the slow path comes here
    // mostly for a read that leaves one of them, which the bounds check reports (an array that
    // changed under the cursor is a failed read). ReadAcrossBlocks may still ask for bytes inside.
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (!HasFailed() && position >= m_StartPosition && position <= m_StepLimit &&
        size <= m_StepLimit - position)
    {
        if (size != 0)
            memcpy(out, m_WholeArray + position, size);
        m_Current = m_WholeArray + position + size;
        return;
    }
    CheckBounds(position, size);
    if (!HasFailed())
        ReportReadFailure(position, size);
    ZeroFill(out, size);
}

void CacheReadCursor::ReadAcrossBlocksAt(void* destination, uint64_t position, size_t size)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (m_WholeArray != nullptr)
    {
        ReadWholeArrayAt(out, position, size);
        return;
    }
    if (m_Cache == nullptr || HasFailed() || size > (size_t)m_BlockSize)
    {
        ZeroFill(out, size);
        return;
    }
    CheckBounds(position, size);
    if (HasFailed())
    {
        ZeroFill(out, size);
        return;
    }
    Seek(position);
    if (HasFailed())
    {
        ZeroFill(out, size);
        return;
    }

    const uint64_t offset = position - (uint64_t)m_Block * (uint64_t)m_BlockSize;
    const uint64_t readable = (uint64_t)(m_BlockEnd - m_BlockStart);
    const size_t first = (size_t)MinU64(size, readable > offset ? readable - offset : 0);
    memcpy(out, m_BlockStart + offset, first);
    if (first == size)
    {
        m_Current = m_BlockStart + offset + size;
        return;
    }

    // The rest starts the next block; a cache whose blocks leave a gap is treated as unreadable.
    Seek(position + size);
    const uint64_t nextBlockPosition = (uint64_t)m_Block * (uint64_t)m_BlockSize;
    const size_t rest = size - first;
    if (HasFailed() || nextBlockPosition != position + first || (uint64_t)(m_BlockEnd - m_BlockStart) < rest)
    {
        if (!HasFailed())
        {
            ReportReadFailure(position, size);
            m_Cache->UnlockCacheBlock(m_Block);
            Detach(position);
        }
        ZeroFill(out, size);
        return;
    }
    memcpy(out + first, m_BlockStart, rest);
}

void CacheReadCursor::ReadFixedAcross(void* destination, size_t size)
{
    if (const uint8_t* bytes = StepIntoNextBlock(size))
    {
        // Widths 1, 2, 4 and 8 only: a fixed-size copy each.
        switch (size)
        {
        case 1:
            memcpy(destination, bytes, 1);
            return;
        case 2:
            memcpy(destination, bytes, 2);
            return;
        case 4:
            memcpy(destination, bytes, 4);
            return;
        default:
            memcpy(destination, bytes, 8);
            return;
        }
    }
    ReadAcrossBlocksAt(destination, GetPosition(), size);
}

CacheReadCursor::ReadRange CacheReadCursor::ReadSlowFrom(const uint8_t* current, void* destination,
                                                         size_t size)
{
    m_Current = current;
    ReadSlow(destination, size);
    return OpenRange();
}

CacheReadCursor::ReadRange CacheReadCursor::ReadFixedAcrossFrom(const uint8_t* current, void* destination,
                                                                size_t size)
{
    m_Current = current;
    ReadFixedAcross(destination, size);
    return OpenRange();
}

void CacheReadCursor::ReadSlow(void* destination, size_t size)
{
    if (const uint8_t* bytes = StepIntoNextBlock(size))
    {
        if (size != 0)
            memcpy(destination, bytes, size);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (m_Cache == nullptr || HasFailed())
    {
        ZeroFill(out, size);
        return;
    }
    const uint64_t position = GetPosition();
    if (m_WholeArray != nullptr)
    {
        ReadWholeArrayAt(out, position, size);
        return;
    }
    CheckBounds(position, size);
    if (HasFailed())
    {
        ZeroFill(out, size);
        return;
    }

    const uint64_t blockSize = (uint64_t)m_BlockSize;
    size_t done = 0;
    const uint64_t inBlock = position % blockSize;
    if (inBlock != 0)
    {
        done = (size_t)MinU64(size, blockSize - inBlock);
        ReadAcrossBlocksAt(out, position, done);
    }

    // Whole blocks go straight into the destination, past the block cache.
    const uint64_t middle = ((size - done) / blockSize) * blockSize;
    if (middle > 0 && !HasFailed())
    {
        if (!m_Cache->DirectRead(out + done, position + done, middle))
        {
            ReportReadFailure(position + done, middle);
            if (m_Block >= 0)
                m_Cache->UnlockCacheBlock(m_Block);
            Detach(position + done);
        }
        else
        {
            done += (size_t)middle;
        }
    }

    if (HasFailed())
    {
        // Nothing of a failed read is handed on, not even the part that arrived.
        ZeroFill(out, size);
        return;
    }
    if (done < size)
        ReadAcrossBlocksAt(out + done, position + done, size - done);
    else
        Seek(position + done);
    if (HasFailed())
        ZeroFill(out, size);
}

void CacheReadCursor::SetResourceImages(CacheResourceImage* first, CacheResourceImage* second,
                                        CacheResourceImage* third)
{
    m_ResourceImages[0] = first;
    m_ResourceImages[1] = second;
    m_ResourceImages[2] = third;
}

CacheResourceImage* CacheReadCursor::GetResourceImage(int32_t index) const
{
    if (index < 0 || index >= kResourceImageCount)
        return nullptr;
    return m_ResourceImages[index];
}

uint8_t* CacheReadCursor::ResolveResourceImageData(uint64_t offset, uint64_t size) const
{
    const char* path = m_Cache != nullptr ? m_Cache->GetPathName() : "";
    if (m_ActiveResourceImage == nullptr || m_ActiveResourceImage->m_Data == nullptr)
    {
        ErrorString((core::string("Resource image for '") + path + "' couldn't be loaded!").c_str());
        return nullptr;
    }
    // Offsets come from the file: never hand out an address outside the image.
    const uint64_t imageSize = m_ActiveResourceImage->m_Size;
    if (offset > imageSize || size > imageSize - offset)
    {
        ErrorString(
            FormatString("Resource image data for '%s' is out of range (offset %llu, size %llu, image %llu "
                         "bytes)!",
                         path, (unsigned long long)offset, (unsigned long long)size,
                         (unsigned long long)imageSize)
                .c_str());
        return nullptr;
    }
    return m_ActiveResourceImage->m_Data + offset;
}
