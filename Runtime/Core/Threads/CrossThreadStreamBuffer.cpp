/*
 * Moves records through a byte ring by keeping a private cursor per side and publishing progress
 * as running 32-bit positions. Reservations normally stay inside a cached limit; only when a
 * record passes that limit do the wait functions wrap the cursor, reload the other side's
 * position, and then spin or sleep. SubmitWrite and ReleaseRead publish a position and wake the
 * other side if it announced a sleep. That store-then-check order, matched by
 * announce-then-recheck in the sleeper, prevents a lost wake-up. Growing and read-only streams use
 * the same cursors but never sleep.
 */
#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/TimeBase.h"

namespace
{
// Smallest enlargement of a growing buffer, so that a run of small records shares one
// reallocation.
const uint32_t kDefaultGrowStep = 8192;
// Number of failed checks a waiting side makes before it starts to sleep.
const uint32_t kDefaultMaxSpins = 10000;
// Positions are compared through signed 32-bit differences, so a ring must stay below 2 GiB.
const uint32_t kMaxRingSize = 0x7FFFFFFFu;

// How far a cursor may go in its lap: the other side's published position relative to the lap
// base, clamped to [0, size].
uint32_t ComputeLimit(uint32_t size, uint32_t otherPosition, uint32_t base, uint32_t lead)
{
    // The unsigned subtraction stays correct when positions wrap past 32 bits, and the 64-bit sum
    // cannot overflow. The writer passes the ring size as lead, the reader 0. With size 64 and
    // base 64, a reader at 40 lets the writer go to 64 + (40 - 64) = 40, while a writer at 100
    // lets the reader go to 100 - 64 = 36.
    const int64_t available = (int64_t)lead + (int64_t)(int32_t)(otherPosition - base);
    if (available <= 0)
        return 0;
    return available < (int64_t)size ? (uint32_t)available : size;
}
} // namespace

CrossThreadStreamBuffer::CrossThreadStreamBuffer()
    : m_Mode(kModeReadOnly), m_Buffer(nullptr), m_OwnsBuffer(false), m_Size(0), m_GrowStep(kDefaultGrowStep),
      m_MaxSpins(kDefaultMaxSpins), m_ReaderSemaphore(nullptr), m_WriterSemaphore(nullptr),
      m_ReaderWaiting(0), m_WriterWaiting(0), m_PublishedReadPosition(0), m_PublishedWritePosition(0),
      m_ReadOffset(0), m_ReadLimit(0), m_ReadBase(0), m_ReaderWaitTime(0.0), m_WriteOffset(0),
      m_WriteLimit(0), m_WriteBase(0), m_WriterWaitTime(0.0)
{
}

CrossThreadStreamBuffer::~CrossThreadStreamBuffer()
{
    Release();
}

void CrossThreadStreamBuffer::Release()
{
    // Returns the object to its constructed state, so neither thread may still be using the
    // stream. Memory passed to CreateOverMemory is left to its owner.
    if (m_Buffer != nullptr && m_OwnsBuffer)
        VEXEL_FREE(kMemUtility, m_Buffer);
    VexelDelete(m_ReaderSemaphore, kMemUtility);
    VexelDelete(m_WriterSemaphore, kMemUtility);
    m_ReaderSemaphore = nullptr;
    m_WriterSemaphore = nullptr;

    m_Mode = kModeReadOnly;
    m_Buffer = nullptr;
    m_OwnsBuffer = false;
    m_Size = 0;
    m_GrowStep = kDefaultGrowStep;
    m_MaxSpins = kDefaultMaxSpins;
    m_ReaderWaiting.store(0);
    m_WriterWaiting.store(0);
    m_ReaderWaitTime = 0.0;
    m_WriterWaitTime = 0.0;
    m_PublishedReadPosition.store(0);
    m_PublishedWritePosition.store(0);
    m_ReadOffset = m_ReadLimit = m_ReadBase = 0;
    m_WriteOffset = m_WriteLimit = m_WriteBase = 0;
}

bool CrossThreadStreamBuffer::Create(int32_t mode, uint32_t size)
{
    if (mode != kModeThreaded && mode != kModeReadOnly && mode != kModeGrowing)
    {
        ErrorString(FormatString("CrossThreadStreamBuffer: unknown mode %d", mode).c_str());
        return false;
    }
    if (size > kMaxRingSize)
    {
        ErrorString(FormatString("CrossThreadStreamBuffer: size %u is too large", size).c_str());
        return false;
    }

    // Allocated before Release, so a failed Create leaves the existing stream as it was.
    uint8_t* memory = nullptr;
    if (size != 0)
    {
        memory = static_cast<uint8_t*>(VEXEL_MALLOC_ALIGNED(kMemUtility, size, 64));
        if (memory == nullptr)
        {
            ErrorString(FormatString("CrossThreadStreamBuffer: could not allocate %u bytes", size).c_str());
            return false;
        }
    }
    // A second Create replaces the first stream entirely.
    Release();

    m_Mode = mode;
    m_Buffer = memory;
    m_OwnsBuffer = memory != nullptr;
    m_Size = size;
    // An empty ring is writable for its whole first lap without looking at the reader. The read
    // limit stays 0, so the first read of any bytes goes through WaitForReadData.
    m_WriteLimit = size;
    if (mode == kModeThreaded)
    {
        m_ReaderSemaphore = VexelNew<Semaphore>(kMemUtility);
        m_WriterSemaphore = VexelNew<Semaphore>(kMemUtility);
    }
    return true;
}

void CrossThreadStreamBuffer::CreateOverMemory(void* data, uint32_t size)
{
    Release();
    m_Mode = kModeReadOnly;
    m_Buffer = static_cast<uint8_t*>(data);
    m_Size = size;
    m_ReadLimit = size;
    // The whole block counts as already written. WaitForReadData can therefore work out the same
    // limit again after ResetPositions has set it to 0.
    m_PublishedWritePosition.store(size);
}

void CrossThreadStreamBuffer::ResetPositions()
{
    m_ReadOffset = m_ReadLimit = m_ReadBase = 0;
    m_WriteOffset = m_WriteBase = 0;
    m_WriteLimit = m_Size;
}

uint32_t CrossThreadStreamBuffer::GetCurrentSize() const
{
    // Only the threaded path advances m_WriteBase, so in this mode the sum is simply the write
    // offset.
    if (m_Mode == kModeGrowing)
        return m_WriteBase + m_WriteOffset;
    return m_Size;
}

uint8_t* CrossThreadStreamBuffer::ReportRecordTooLarge(uint32_t size, const char* side) const
{
    ErrorString(FormatString("CrossThreadStreamBuffer: a %s of %u bytes does not fit in a buffer of %u bytes",
                             side, size, m_Size)
                    .c_str());
    // The null return lets the reservations pass this result straight on; callers that return bool
    // compare it with nullptr to get false.
    return nullptr;
}

// Publishes everything reserved so far, including any skipped tail, so all reserved bytes must be
// filled in before this call.
void CrossThreadStreamBuffer::SubmitWrite()
{
    // Sequentially consistent: pairs with the reader announcing its sleep before re-reading this.
    m_PublishedWritePosition.store(m_WriteBase + m_WriteOffset, std::memory_order_seq_cst);
    WakeConsumer();
}

// From here on the writer may overwrite the released bytes, so pointers from earlier ReserveRead
// calls must no longer be used.
void CrossThreadStreamBuffer::ReleaseRead()
{
    m_PublishedReadPosition.store(m_ReadBase + m_ReadOffset, std::memory_order_seq_cst);
    WakeProducer();
}

void CrossThreadStreamBuffer::WakeConsumer()
{
    // Only a side that announced itself is signalled, exactly once per announcement.
    int32_t expected = 1;
    // The plain load spares the common case an atomic exchange. The exchange from 1 to 0 has one
    // winner even when the writer and the reader itself both call this, so one sleep never gets
    // two signals.
    if (m_ReaderWaiting.load(std::memory_order_seq_cst) == 1 &&
        m_ReaderWaiting.compare_exchange_strong(expected, 0, std::memory_order_seq_cst) && m_ReaderSemaphore)
        m_ReaderSemaphore->Signal();
}

void CrossThreadStreamBuffer::WakeProducer()
{
    int32_t expected = 1;
    if (m_WriterWaiting.load(std::memory_order_seq_cst) == 1 &&
        m_WriterWaiting.compare_exchange_strong(expected, 0, std::memory_order_seq_cst) && m_WriterSemaphore)
        m_WriterSemaphore->Signal();
}

void CrossThreadStreamBuffer::SleepOn(Semaphore* semaphore, double& waitTime)
{
    const uint64_t start = GetTimeBaseTicks();
    semaphore->WaitForSignal();
    const uint64_t ticks = GetTimeBaseTicks() - start;
    // Adds seconds to the calling side's own total: 2,500,000 ns adds 0.0025.
    waitTime += (float)((double)TicksToNanoseconds(ticks) * 1e-9);
}

// Reached when a record ends past the cached limit, which may merely be out of date. On success
// the caller stores through the updated offset and takes end as its new cursor.
bool CrossThreadStreamBuffer::WaitForWriteSpace(uint32_t& offset, uint32_t& end)
{
    if (m_Mode == kModeGrowing)
    {
        uint32_t grow = end - offset > m_GrowStep ? end - offset : m_GrowStep;
        // An aligned record may start past the old end; the buffer must reach its end.
        if (m_Size + grow < end)
            grow = end - m_Size;
        // m_Size never exceeds kMaxRingSize in this mode, so the subtraction cannot wrap. As an
        // example of the step above, size 10 with 10000 bytes at aligned offset 16 ends at 10016,
        // so grow rises from 10000 to 10006.
        if (grow > kMaxRingSize - m_Size)
        {
            ReportRecordTooLarge(end - offset, "write");
            return false;
        }
        const uint32_t newSize = m_Size + grow;
        void* memory = VEXEL_REALLOC(kMemUtility, m_Buffer, newSize);
        if (memory == nullptr)
        {
            ErrorString(FormatString("CrossThreadStreamBuffer: could not grow to %u bytes", newSize).c_str());
            return false;
        }
        // The block may have moved, so in this mode a pointer from ReserveWrite is good only until
        // a later reservation grows the buffer.
        m_Buffer = static_cast<uint8_t*>(memory);
        m_OwnsBuffer = true;
        m_Size = newSize;
        m_WriteLimit = newSize;
        return true;
    }

    if (m_Mode != kModeThreaded)
    {
        // No other thread and no semaphore: the writer must stay within the memory.
        if (end <= m_Size)
        {
            // Restores the limit after CreateOverMemory, which leaves it at 0, so later writes
            // that fit skip this function.
            m_WriteLimit = m_Size;
            return true;
        }
        return ReportRecordTooLarge(end - offset, "write") != nullptr;
    }

    // Everything written before this record, which the reader may be waiting for while this side waits
    // for room: published before any wait, or both sides would wait for ever.
    const uint32_t produced = m_WriteBase + m_WriteOffset;
    // With size 64 and offset 56, a 16-byte record would end at 72. It is placed at 0 to 16 of the
    // next lap, the base rises by 64 and 8 bytes stay unused.
    if (end > m_Size)
    {
        // The record goes to the start of the next lap; the tail of this one is skipped.
        end -= offset;
        offset = 0;
        m_WriteOffset = 0;
        m_WriteBase += m_Size;
        // A record larger than the ring would wait for ever.
        if (end > m_Size)
            return ReportRecordTooLarge(end, "write") != nullptr;
    }

    uint32_t readPosition = m_PublishedReadPosition.load(std::memory_order_seq_cst);
    m_WriteLimit = ComputeLimit(m_Size, readPosition, m_WriteBase, m_Size);
    uint32_t spins = 0;
    // Only this side changes the written position while the stream runs, so a relaxed load is
    // enough to see whether anything is still unpublished.
    if (end > m_WriteLimit && m_PublishedWritePosition.load(std::memory_order_relaxed) != produced)
    {
        m_PublishedWritePosition.store(produced, std::memory_order_seq_cst);
        WakeConsumer();
    }
    while (end > m_WriteLimit)
    {
        // The count is not reset after a sleep, so once the spins are used up each further failed
        // check sleeps at once.
        if (spins < m_MaxSpins)
        {
            ++spins;
        }
        else
        {
            // Announced before the position is read again. In the sequentially consistent order,
            // either the reader sees the announcement and signals, or this side sees the new
            // position and signals itself.
            m_WriterWaiting.fetch_add(1, std::memory_order_seq_cst);
            // The reader may have released since we last looked; then the wake-up is owed to this
            // very wait and the sleep returns at once.
            if (m_PublishedReadPosition.load(std::memory_order_seq_cst) != readPosition)
                WakeProducer();
            WakeConsumer();
            SleepOn(m_WriterSemaphore, m_WriterWaitTime);
        }
        // A wake-up means only that the reader moved, perhaps not far enough, so the limit is
        // worked out again and tested by the loop.
        readPosition = m_PublishedReadPosition.load(std::memory_order_seq_cst);
        m_WriteLimit = ComputeLimit(m_Size, readPosition, m_WriteBase, m_Size);
    }
    return true;
}

bool CrossThreadStreamBuffer::WaitForReadData(uint32_t& offset, uint32_t& end)
{
    if (m_Mode != kModeThreaded)
    {
        // A reader without a writer thread must stay within the published data.
        m_ReadLimit =
            ComputeLimit(m_Size, m_PublishedWritePosition.load(std::memory_order_seq_cst), m_ReadBase, 0);
        if (end <= m_ReadLimit)
            return true;
        return ReportRecordTooLarge(end - offset, "read") != nullptr;
    }

    // The same test as on the writer's side, so equal sizes and alignments make both skip the same
    // tail bytes.
    if (end > m_Size)
    {
        end -= offset;
        offset = 0;
        m_ReadOffset = 0;
        m_ReadBase += m_Size;
        if (end > m_Size)
            return ReportRecordTooLarge(end, "read") != nullptr;
    }

    uint32_t writePosition = m_PublishedWritePosition.load(std::memory_order_seq_cst);
    m_ReadLimit = ComputeLimit(m_Size, writePosition, m_ReadBase, 0);
    uint32_t spins = 0;
    // Waiting here does not release bytes already read: the caller may still hold pointers to
    // them, and only ReleaseRead gives that room back to the writer.
    while (end > m_ReadLimit)
    {
        if (spins < m_MaxSpins)
        {
            ++spins;
        }
        else
        {
            // Mirrors the writer's announcement: the flag goes up first, then the position is
            // checked once more, so data published in between still ends the sleep.
            m_ReaderWaiting.fetch_add(1, std::memory_order_seq_cst);
            if (m_PublishedWritePosition.load(std::memory_order_seq_cst) != writePosition)
                WakeConsumer();
            WakeProducer();
            SleepOn(m_ReaderSemaphore, m_ReaderWaitTime);
        }
        writePosition = m_PublishedWritePosition.load(std::memory_order_seq_cst);
        m_ReadLimit = ComputeLimit(m_Size, writePosition, m_ReadBase, 0);
    }
    return true;
}

bool CrossThreadStreamBuffer::WriteStreamingData(const void* data, uint32_t size, uint32_t alignment,
                                                 uint32_t chunkSize)
{
    if (chunkSize == 0 && size != 0)
    {
        ErrorString("CrossThreadStreamBuffer: streaming data needs a chunk size above 0");
        return false;
    }
    if (!WriteValue<int32_t>((int32_t)size, 4))
        return false;

    // Padding to at least 4 puts the marker directly after the block. Ten bytes in chunks of 4 at
    // alignment 4 take 4 for the size word plus three times 4 + 4, or 28 bytes before any wrap.
    const uint32_t step = alignment > 4 ? alignment : 4;
    const uint32_t blockAlignment = alignment > 4 ? alignment : 1;
    const uint8_t* source = static_cast<const uint8_t*>(data);
    for (uint32_t sent = 0; sent < size; sent += chunkSize)
    {
        const uint32_t remaining = size - sent;
        const uint32_t length = remaining < chunkSize ? remaining : chunkSize;
        const uint32_t padded = AlignUp(length, step);
        // A failure here does not take back the size word or the chunks already published.
        uint8_t* block = static_cast<uint8_t*>(ReserveWrite(padded, blockAlignment));
        if (block == nullptr)
            return false;
        std::memcpy(block, source + sent, length);
        // The padding is written too, so the stream's bytes depend only on what was sent.
        if (padded != length)
            std::memset(block + length, 0, padded - length);
        if (!WriteValue<int32_t>(kStreamingChunkMarker, 4))
            return false;
        SubmitWrite();
        // Leaving before the increment matters for huge sizes, where sent + chunkSize could wrap
        // past 32 bits and restart the loop.
        if (remaining <= chunkSize)
            break;
    }
    // Needed for size 0, where the loop never runs and the size word is still unpublished.
    SubmitWrite();
    return true;
}

bool CrossThreadStreamBuffer::ReadStreamingData(void* destination, uint32_t size, uint32_t alignment,
                                                uint32_t chunkSize)
{
    if (chunkSize == 0 && size != 0)
    {
        ErrorString("CrossThreadStreamBuffer: streaming data needs a chunk size above 0");
        return false;
    }
    // The size word is skipped: the reader knows the size from its own record header.
    if (ReserveRead(4, 4) == nullptr)
        return false;

    const uint32_t step = alignment > 4 ? alignment : 4;
    const uint32_t blockAlignment = alignment > 4 ? alignment : 1;
    uint8_t* target = static_cast<uint8_t*>(destination);
    for (uint32_t sent = 0; sent < size; sent += chunkSize)
    {
        const uint32_t remaining = size - sent;
        const uint32_t length = remaining < chunkSize ? remaining : chunkSize;
        // Uses the writer's padded length and alignment, not the bare length, or the two cursors
        // would drift apart.
        const void* block = ReserveRead(AlignUp(length, step), blockAlignment);
        if (block == nullptr)
            return false;
        if (target != nullptr)
            std::memcpy(target + sent, block, length);
        // Steps over the marker, which takes up room in the stream just as the block does.
        if (ReserveRead(4, 4) == nullptr)
            return false;
        // Released only after the copy, since the writer may reuse the room immediately.
        ReleaseRead();
        if (remaining <= chunkSize)
            break;
    }
    // For size 0 only the size word was consumed, and it stays unreleased until the caller's next
    // ReleaseRead.
    return true;
}
