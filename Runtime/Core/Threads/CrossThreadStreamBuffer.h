#pragma once
// A stream of variable-sized records through a ring of bytes, from exactly one producer thread to
// exactly one consumer thread, without locks. Each side works on its own private cursor and
// publishes its progress with one 32-bit store; a side that finds no room or no data spins, then
// sleeps on a semaphore until the other side publishes. The same type serves single-threaded as a
// growing record buffer (mode 2) and as a reader over memory that already holds a stream (mode 1).
//
// The reader must request exactly the sizes and alignments the writer reserved, record by record:
// both sides derive the same wraps from them.
#include <atomic>
#include <cstdint>
#include <cstring>

class Semaphore;

class CrossThreadStreamBuffer
{
public:
    enum Mode : int32_t
    {
        // Two-thread ring over memory owned by the buffer, with two semaphores.
        kModeThreaded = 0,
        // No semaphores: the constructed state, or a reader over caller memory (never freed).
        kModeReadOnly = 1,
        // Single-threaded growing buffer: a writer short of room enlarges the memory.
        kModeGrowing = 2,
    };

    // The marker that follows every chunk of streaming data.
    static constexpr int32_t kStreamingChunkMarker = 1234;

    CrossThreadStreamBuffer();
    ~CrossThreadStreamBuffer();
    CrossThreadStreamBuffer(const CrossThreadStreamBuffer&) = delete;
    CrossThreadStreamBuffer& operator=(const CrossThreadStreamBuffer&) = delete;

    // Returns false (and logs) on a bad mode or size, or when the memory cannot be obtained.
    bool Create(int32_t mode, uint32_t size);
    void CreateOverMemory(void* data, uint32_t size);
    // Zeroes both cursors; the published positions stay.
    void ResetPositions();

    void* GetBuffer() const { return m_Buffer; }
    // Bytes written so far in mode 2, otherwise the ring size.
    uint32_t GetCurrentSize() const;
    // The largest block a user sends in place; anything larger goes as streaming data.
    uint32_t GetHalfSize() const { return m_Size / 2; }
    int32_t GetMode() const { return m_Mode; }
    // Writer side: bytes produced since creation, published or not.
    uint32_t GetWritePosition() const { return m_WriteBase + m_WriteOffset; }
    // Either side: the bytes the reader has released so far; its reads of them happen before a load
    // that sees the new position.
    uint32_t GetPublishedReadPosition() const
    {
        return m_PublishedReadPosition.load(std::memory_order_acquire);
    }
    double GetReaderWaitTime() const { return m_ReaderWaitTime; }
    double GetWriterWaitTime() const { return m_WriterWaitTime; }
    // Writer side only: the frame statistics count each frame's blocking from 0.
    void ResetWriterWaitTime() { m_WriterWaitTime = 0.0; }
    // Whether the writer has run out of spins and is going to sleep (or sleeps) until the reader
    // releases room; a snapshot, for diagnostics.
    bool IsWriterWaiting() const { return m_WriterWaiting.load(std::memory_order_seq_cst) != 0; }

    // Writer: reserves size bytes at the given alignment (a power of two) and returns where to store
    // them; null (logged) when the record can never fit.
    void* ReserveWrite(uint32_t size, uint32_t alignment)
    {
        uint32_t offset = AlignUp(m_WriteOffset, alignment);
        uint32_t end = offset + size;
        if (end < offset || offset < m_WriteOffset)
            return ReportRecordTooLarge(size, "write");
        if (end > m_WriteLimit && !WaitForWriteSpace(offset, end))
            return nullptr;
        m_WriteOffset = end;
        return m_Buffer + offset;
    }

    // Reader: the mirror image; null (logged) when the data can never arrive.
    const void* ReserveRead(uint32_t size, uint32_t alignment)
    {
        uint32_t offset = AlignUp(m_ReadOffset, alignment);
        uint32_t end = offset + size;
        if (end < offset || offset < m_ReadOffset)
            return ReportRecordTooLarge(size, "read");
        if (end > m_ReadLimit && !WaitForReadData(offset, end))
            return nullptr;
        m_ReadOffset = end;
        return m_Buffer + offset;
    }

    template <class T> bool WriteValue(const T& value, uint32_t alignment = alignof(T))
    {
        void* destination = ReserveWrite(sizeof(T), alignment);
        if (destination == nullptr)
            return false;
        std::memcpy(destination, &value, sizeof(T));
        return true;
    }

    template <class T> bool ReadValue(T& value, uint32_t alignment = alignof(T))
    {
        const void* source = ReserveRead(sizeof(T), alignment);
        if (source == nullptr)
            return false;
        std::memcpy(&value, source, sizeof(T));
        return true;
    }

    // Slow paths of the reservations; offset and end may both move. False when the record cannot
    // be placed (logged).
    bool WaitForWriteSpace(uint32_t& offset, uint32_t& end);
    bool WaitForReadData(uint32_t& offset, uint32_t& end);

    void SubmitWrite();
    void ReleaseRead();
    void WakeConsumer();
    void WakeProducer();

    // A block of any size in chunks, each followed by the marker, published chunk by chunk so that
    // a block larger than the ring passes while both threads work.
    bool WriteStreamingData(const void* data, uint32_t size, uint32_t alignment, uint32_t chunkSize);
    // destination may be null to skip the block.
    bool ReadStreamingData(void* destination, uint32_t size, uint32_t alignment, uint32_t chunkSize);

private:
    static uint32_t AlignUp(uint32_t value, uint32_t alignment)
    {
        const uint32_t mask = alignment > 1 ? alignment - 1 : 0;
        return (value + mask) & ~mask;
    }
    uint8_t* ReportRecordTooLarge(uint32_t size, const char* side) const;
    void Release();
    void SleepOn(Semaphore* semaphore, double& waitTime);

    // Set-up fields, shared read-mostly.
    int32_t m_Mode;
    uint8_t* m_Buffer;
    // Memory from Create is ours in every mode; memory given to CreateOverMemory never is.
    bool m_OwnsBuffer;
    uint32_t m_Size;
    uint32_t m_GrowStep;
    uint32_t m_MaxSpins;
    Semaphore* m_ReaderSemaphore;
    Semaphore* m_WriterSemaphore;
    // 1 while that side is about to sleep or sleeping.
    std::atomic<int32_t> m_ReaderWaiting;
    std::atomic<int32_t> m_WriterWaiting;

    // Bytes consumed since creation; written by the reader only.
    alignas(64) std::atomic<uint32_t> m_PublishedReadPosition;
    // Bytes produced since creation; written by the writer only.
    alignas(64) std::atomic<uint32_t> m_PublishedWritePosition;

    // Reader cursor: offset in the ring, how far it may read, bytes of all earlier laps.
    alignas(64) uint32_t m_ReadOffset;
    uint32_t m_ReadLimit;
    uint32_t m_ReadBase;
    double m_ReaderWaitTime;

    // Writer cursor, same meaning.
    alignas(64) uint32_t m_WriteOffset;
    uint32_t m_WriteLimit;
    uint32_t m_WriteBase;
    double m_WriterWaitTime;
};
