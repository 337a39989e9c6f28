/*
 * Checks a buffer that carries records from one writer to one reader, as a ring between two
 * threads, as memory that grows, or over a finished recording. A writer reserves room, fills it
 * and submits; a reader reserves the same size and alignment, uses the bytes and releases them.
 * The early tests drive both sides from one thread and check exact offsets, so they must never ask
 * for more than is already there or free. The later ones run a real reader thread and compare
 * checksums or whole blocks. Results the reader thread leaves in plain fields are read only after
 * Join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Watchdog.h"

namespace
{
// Plain CRC-32 (reflected, polynomial 0xEDB88320), independent of the engine's own.
class Crc32
{
public:
    // Each table entry is the effect of shifting one byte value through the polynomial bit by bit,
    // so Add can handle a whole byte with one lookup.
    Crc32()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            m_Table[i] = c;
        }
    }
    // The running value stays in the object, so feeding the data in pieces gives the same result
    // as feeding it at once.
    void Add(const void* data, uint32_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < size; ++i)
            m_Value = m_Table[(m_Value ^ bytes[i]) & 0xFF] ^ (m_Value >> 8);
    }
    uint32_t Value() const { return m_Value ^ 0xFFFFFFFFu; }

private:
    uint32_t m_Table[256];
    uint32_t m_Value = 0xFFFFFFFFu;
};

// A xorshift step. The state must not be 0, since 0 would only ever produce 0; the seeds used
// below are fixed and non-zero, so every run sees the same sequence.
uint32_t NextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The copy reads four bytes at any offset without needing the address to be aligned for an
// int32_t.
int32_t ReadInt32At(const void* buffer, uint32_t offset)
{
    int32_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(buffer) + offset, 4);
    return value;
}

// ---------------------------------------------------------------------------------------------

TEST(CrossThreadStreamBuffer, ARecordThatPassesTheRingEndStartsTheNextLapOnBothSides)
{
    CrossThreadStreamBuffer buffer;
    ASSERT_TRUE(buffer.Create(CrossThreadStreamBuffer::kModeThreaded, 64));
    uint8_t* ring = static_cast<uint8_t*>(buffer.GetBuffer());

    // Moves both sides to offset 60, which leaves 4 bytes before the end of the ring.
    ASSERT_EQ(buffer.ReserveWrite(60, 4), ring);
    buffer.SubmitWrite();
    ASSERT_EQ(buffer.ReserveRead(60, 4), ring);
    buffer.ReleaseRead();

    // 60 + 8 = 68 passes the end at 64, so the record starts at offset 0 and the last 4 bytes stay
    // unused.
    uint8_t* record = static_cast<uint8_t*>(buffer.ReserveWrite(8, 4));
    EXPECT_EQ(record, ring);
    std::memcpy(record, "vexel-8b", 8);
    buffer.SubmitWrite();
    // The reader works out the same jump from its own request, which is why both sides must use
    // equal sizes and alignments.
    const void* read = buffer.ReserveRead(8, 4);
    EXPECT_EQ(read, ring);
    EXPECT_EQ(std::memcmp(read, "vexel-8b", 8), 0);
    buffer.ReleaseRead();
}

// Shared with the writer thread. The flag is atomic because the test polls it while that thread is
// still running.
struct BlockedWriter
{
    CrossThreadStreamBuffer* buffer;
    std::atomic<bool> done{false};
};

void* WriteEightMore(void* data)
{
    BlockedWriter* writer = static_cast<BlockedWriter*>(data);
    // The ring is full when this thread starts, so the call returns only after the reader has
    // released room.
    writer->buffer->WriteValue<uint64_t>(0x1122334455667788ull);
    writer->buffer->SubmitWrite();
    writer->done = true;
    return nullptr;
}

TEST(CrossThreadStreamBuffer, AWriterShortOfRoomWaitsUntilTheReaderReleases)
{
    Watchdog watchdog(60.0);
    CrossThreadStreamBuffer buffer;
    ASSERT_TRUE(buffer.Create(CrossThreadStreamBuffer::kModeThreaded, 64));
    // Eight values of 8 bytes fill the 64-byte ring exactly.
    for (uint64_t i = 0; i < 8; ++i)
        ASSERT_TRUE(buffer.WriteValue<uint64_t>(i));
    buffer.SubmitWrite();

    BlockedWriter writer;
    writer.buffer = &buffer;
    Thread thread;
    ASSERT_TRUE(thread.Start(&WriteEightMore, &writer));
    // Until it has spun out and goes to sleep on the semaphore, however long the machine takes.
    ASSERT_TRUE(WaitUntil([&] { return buffer.IsWriterWaiting(); }, 30.0));
    // The writer is asleep inside WriteValue, so it cannot have reached the line that sets the
    // flag.
    EXPECT_FALSE(writer.done.load());

    uint64_t value = 0;
    ASSERT_TRUE(buffer.ReadValue(value));
    EXPECT_EQ(value, 0u);
    // Reading alone frees nothing. The release hands back 8 bytes, just what the waiting value
    // needs.
    buffer.ReleaseRead();
    EXPECT_TRUE(WaitUntil([&] { return writer.done.load(); }));
    thread.Join(false);
    // Read after Join, when the writer thread can no longer change it.
    EXPECT_GT(buffer.GetWriterWaitTime(), 0.0);

    // The seven older values come first; the late one, written into the place of value 0, follows
    // them.
    for (uint64_t i = 1; i < 8; ++i)
    {
        ASSERT_TRUE(buffer.ReadValue(value));
        EXPECT_EQ(value, i);
    }
    ASSERT_TRUE(buffer.ReadValue(value));
    EXPECT_EQ(value, 0x1122334455667788ull);
}

TEST(CrossThreadStreamBuffer, AGrowingBufferGrowsByTheStepOrByWhatTheRecordNeeds)
{
    struct Case
    {
        uint32_t initialSize;
        uint32_t alreadyWritten;
        uint32_t recordSize;
        uint32_t alignment;
        uint32_t minimumSize; // the record must fit completely
        uint32_t expectedHalfSize;
    };
    // Growth adds 8192 bytes when that is enough: 10 + 8192 = 8202. A larger record adds its own
    // size: 10 + 10000 = 10010. In the last case 10 bytes are in use and the start moves up to 16,
    // so the end is 16 + 10000 = 10016.
    const Case cases[] = {
        {10, 0, 100, 1, 100, 8202 / 2},
        {10, 0, 10000, 1, 10000, 10010 / 2},
        // The aligned start lies past the old end: the buffer must still reach the record's end.
        {10, 10, 10000, 16, 10016, 10016 / 2},
    };
    for (const Case& c : cases)
    {
        CrossThreadStreamBuffer buffer;
        ASSERT_TRUE(buffer.Create(CrossThreadStreamBuffer::kModeGrowing, c.initialSize));
        if (c.alreadyWritten != 0)
        {
            ASSERT_NE(buffer.ReserveWrite(c.alreadyWritten, 1), nullptr);
        }
        uint8_t* record = static_cast<uint8_t*>(buffer.ReserveWrite(c.recordSize, c.alignment));
        ASSERT_NE(record, nullptr);
        // Fetched only after ReserveWrite, which may have replaced the memory while growing, so
        // that both pointers refer to the same block.
        uint8_t* start = static_cast<uint8_t*>(buffer.GetBuffer());
        EXPECT_EQ((uintptr_t)(record - start) % c.alignment, 0u);
        // The size is kept as a half, which loses the last byte of an odd size; the + 1 allows for
        // it.
        EXPECT_LE((uint32_t)(record - start) + c.recordSize, buffer.GetHalfSize() * 2 + 1);
        EXPECT_GE(buffer.GetHalfSize() * 2 + 1, c.minimumSize);
        EXPECT_EQ(buffer.GetHalfSize(), c.expectedHalfSize) << c.recordSize;
        // Touches every reserved byte, so a buffer that ends too early shows up under a memory
        // checker.
        std::memset(record, 0xAB, c.recordSize);
        EXPECT_EQ(buffer.GetCurrentSize(), (uint32_t)(record - start) + c.recordSize);
    }
}

TEST(CrossThreadStreamBuffer, StreamingDataIsTheSizeThenMarkedChunks)
{
    std::vector<uint8_t> block(10000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = (uint8_t)(i * 7 + 3);

    CrossThreadStreamBuffer writer;
    ASSERT_TRUE(writer.Create(CrossThreadStreamBuffer::kModeGrowing, 0));
    ASSERT_TRUE(writer.WriteStreamingData(block.data(), 10000, 4, 4096));
    const uint8_t* memory = static_cast<const uint8_t*>(writer.GetBuffer());
    // 10000 bytes in chunks of 4096 are 4096 + 4096 + 1808. With the size word in front and a
    // marker after each chunk that is 10016 bytes, with markers at 4100, 8200 and 10012.
    ASSERT_EQ(writer.GetCurrentSize(), 4u + 4096 + 4 + 4096 + 4 + 1808 + 4);
    EXPECT_EQ(ReadInt32At(memory, 0), 10000);
    EXPECT_EQ(std::memcmp(memory + 4, block.data(), 4096), 0);
    EXPECT_EQ(ReadInt32At(memory, 4100), 1234);
    EXPECT_EQ(std::memcmp(memory + 4104, block.data() + 4096, 4096), 0);
    EXPECT_EQ(ReadInt32At(memory, 8200), 1234);
    EXPECT_EQ(std::memcmp(memory + 8204, block.data() + 8192, 1808), 0);
    EXPECT_EQ(ReadInt32At(memory, 10012), 1234);

    // Replayed over the recorded memory, the block comes back whole.
    CrossThreadStreamBuffer reader;
    // The reader works directly on the writer's memory, so the writer has to outlive it.
    reader.CreateOverMemory(writer.GetBuffer(), writer.GetCurrentSize());
    std::vector<uint8_t> back(10000);
    // Size, alignment and chunk length must equal those of the write, because the chunk borders
    // are worked out from them.
    ASSERT_TRUE(reader.ReadStreamingData(back.data(), 10000, 4, 4096));
    EXPECT_EQ(back, block);
}

TEST(CrossThreadStreamBuffer, AlignedStreamingChunksStartAlignedAndPadToTheAlignment)
{
    std::vector<uint8_t> block(1000, 0x5A);
    CrossThreadStreamBuffer writer;
    ASSERT_TRUE(writer.Create(CrossThreadStreamBuffer::kModeGrowing, 0));
    ASSERT_TRUE(writer.WriteStreamingData(block.data(), 1000, 16, 300));
    // size 4, then per chunk: start raised to 16, 300 (or 100) padded to 304 (or 112), marker 4.
    // 4 -> 16 +304 = 320 +4 = 324 -> 336 +304 = 640 +4 = 644 -> 656 +304 = 960 +4 = 964 -> 976 +112 = 1088 +4
    EXPECT_EQ(writer.GetCurrentSize(), 1092u);
    const uint8_t* memory = static_cast<const uint8_t*>(writer.GetBuffer());
    EXPECT_EQ(ReadInt32At(memory, 320), 1234);
    EXPECT_EQ(ReadInt32At(memory, 1088), 1234);

    CrossThreadStreamBuffer reader;
    reader.CreateOverMemory(writer.GetBuffer(), writer.GetCurrentSize());
    std::vector<uint8_t> back(1000);
    ASSERT_TRUE(reader.ReadStreamingData(back.data(), 1000, 16, 300));
    EXPECT_EQ(back, block);
    // Skipping (no destination) consumes the same bytes.
    reader.CreateOverMemory(writer.GetBuffer(), writer.GetCurrentSize());
    EXPECT_TRUE(reader.ReadStreamingData(nullptr, 1000, 16, 300));
    LogCapture log;
    // Not even one byte is left, so skipping moved the read position to the very end of the 1092
    // bytes.
    EXPECT_EQ(reader.ReserveRead(1, 1), nullptr);
}

// The bytes that pad a chunk are written as zeros, whatever the ring held there before, so a stream's
// bytes depend only on what was sent.
TEST(CrossThreadStreamBuffer, AStreamingChunksPaddingIsZeroOverOldBytes)
{
    CrossThreadStreamBuffer buffer;
    ASSERT_TRUE(buffer.Create(CrossThreadStreamBuffer::kModeThreaded, 64));
    uint8_t* ring = static_cast<uint8_t*>(buffer.GetBuffer());
    uint8_t* old = static_cast<uint8_t*>(buffer.ReserveWrite(60, 4));
    ASSERT_EQ(old, ring);
    // Leaves 0xFF in the first 60 bytes, so bytes 6 and 7 can be zero later only if the padding
    // was really written.
    std::memset(old, 0xFF, 60);
    buffer.SubmitWrite();
    ASSERT_NE(buffer.ReserveRead(60, 4), nullptr);
    buffer.ReleaseRead();

    // The size takes the lap's last word; the six bytes start the next lap, padded to 8.
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(buffer.WriteStreamingData(six, 6, 4, 16));
    EXPECT_EQ(ReadInt32At(ring, 60), 6);
    EXPECT_EQ(std::memcmp(ring, six, 6), 0);
    EXPECT_EQ(ring[6], 0);
    EXPECT_EQ(ring[7], 0);
}

TEST(CrossThreadStreamBuffer, AReaderOverMemoryReadsAllOfItAndIsRefusedBeyond)
{
    uint8_t memory[100];
    for (int i = 0; i < 100; ++i)
        memory[i] = (uint8_t)i;
    CrossThreadStreamBuffer reader;
    reader.CreateOverMemory(memory, 100);
    // 25 words of 4 bytes use up all 100. Each pointer lies in the caller's array, so nothing is
    // copied.
    for (int i = 0; i < 25; ++i)
    {
        const uint8_t* word = static_cast<const uint8_t*>(reader.ReserveRead(4, 4));
        ASSERT_EQ(word, memory + i * 4);
    }
    LogCapture log;
    EXPECT_EQ(reader.ReserveRead(4, 4), nullptr);
    EXPECT_TRUE(log.Contains("does not fit")) << log.Text();
}

TEST(CrossThreadStreamBuffer, RecordsThatCanNeverFitAreRefusedInsteadOfWaitingForEver)
{
    LogCapture log;
    CrossThreadStreamBuffer ring;
    ASSERT_TRUE(ring.Create(CrossThreadStreamBuffer::kModeThreaded, 64));
    EXPECT_EQ(ring.ReserveWrite(65, 1), nullptr);
    // 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so a check that trusts such a sum would take this for
    // a tiny record.
    EXPECT_EQ(ring.ReserveWrite(0xFFFFFFF0u, 16), nullptr);
    EXPECT_EQ(ring.ReserveRead(65, 1), nullptr);
    EXPECT_TRUE(log.Contains("does not fit")) << log.Text();

    // After a refusal the ring still carries records.
    ASSERT_TRUE(ring.WriteValue<uint32_t>(42));
    ring.SubmitWrite();
    uint32_t value = 0;
    ASSERT_TRUE(ring.ReadValue(value));
    EXPECT_EQ(value, 42u);

    CrossThreadStreamBuffer fixed;
    ASSERT_TRUE(fixed.Create(CrossThreadStreamBuffer::kModeReadOnly, 16));
    // This mode does not grow: 16 bytes fill it, and one more is refused.
    EXPECT_NE(fixed.ReserveWrite(16, 1), nullptr);
    EXPECT_EQ(fixed.ReserveWrite(1, 1), nullptr);

    CrossThreadStreamBuffer bad;
    EXPECT_FALSE(bad.Create(7, 16));
}

// ---------------------------------------------------------------------------------------------
// Two threads.

struct RecordReader
{
    CrossThreadStreamBuffer* buffer;
    uint32_t crc = 0;
    uint32_t records = 0;
    bool failed = false;
};

// Header: payload size in the low 16 bits, log2 of the payload alignment in bits 16-17; ~0 ends.
void* ReadRecords(void* data)
{
    RecordReader* reader = static_cast<RecordReader*>(data);
    Crc32 crc;
    for (;;)
    {
        uint32_t header = 0;
        if (!reader->buffer->ReadValue(header, 4))
        {
            reader->failed = true;
            break;
        }
        if (header == 0xFFFFFFFFu)
            break;
        const uint32_t size = header & 0xFFFF;
        // The two bits give 0 to 3, hence alignments of 1, 2, 4 or 8.
        const uint32_t alignment = 1u << ((header >> 16) & 3);
        const void* payload = reader->buffer->ReserveRead(size, alignment);
        if (payload == nullptr)
        {
            reader->failed = true;
            break;
        }
        crc.Add(payload, size);
        reader->buffer->ReleaseRead();
        ++reader->records;
    }
    // Gives back the end mark, which leaves the loop before the release inside it.
    reader->buffer->ReleaseRead();
    reader->crc = crc.Value();
    return nullptr;
}

TEST(CrossThreadStreamBuffer, AMillionRecordsOfRandomSizesCrossTheRingIntact)
{
    Watchdog watchdog(60.0);
    const uint32_t kRecords = 1000000;
    CrossThreadStreamBuffer buffer;
    // The ring is far smaller than the whole stream, so the records go round it many times and
    // each side may have to wait for the other.
    ASSERT_TRUE(buffer.Create(CrossThreadStreamBuffer::kModeThreaded, 64 * 1024));
    RecordReader reader;
    reader.buffer = &buffer;
    Thread thread;
    ASSERT_TRUE(thread.Start(&ReadRecords, &reader));

    Crc32 crc;
    uint32_t random = 0x9E3779B9u;
    bool writeFailed = false;
    for (uint32_t i = 0; i < kRecords && !writeFailed; ++i)
    {
        const uint32_t r = NextRandom(random);
        // Mostly small records, now and then one of up to 4 KiB.
        const uint32_t size = (r & 0xFF) == 0 ? (r >> 16) & 0xFFF : (r >> 16) & 0x7F;
        const uint32_t alignmentLog2 = (r >> 8) & 3;
        // Size 100 with alignment 8 is sent as 100 | 3 << 16 = 0x30064. A header never exceeds
        // 0x30FFF, so it cannot be mistaken for the end mark. The SubmitWrite after the payload
        // covers both parts.
        writeFailed = !buffer.WriteValue<uint32_t>(size | alignmentLog2 << 16, 4);
        uint8_t* payload = static_cast<uint8_t*>(buffer.ReserveWrite(size, 1u << alignmentLog2));
        if (payload == nullptr)
            break;
        uint32_t fill = r;
        for (uint32_t b = 0; b < size; ++b)
        {
            fill = fill * 1664525u + 1013904223u;
            // Takes the top byte, because the low bits of such a generator repeat after short
            // periods.
            payload[b] = (uint8_t)(fill >> 24);
        }
        crc.Add(payload, size);
        buffer.SubmitWrite();
    }
    // Sent however the loop ended; without it the reader would wait for another header and Join
    // would not return.
    buffer.WriteValue<uint32_t>(0xFFFFFFFFu, 4);
    buffer.SubmitWrite();
    thread.Join(false);

    EXPECT_FALSE(writeFailed);
    EXPECT_FALSE(reader.failed);
    EXPECT_EQ(reader.records, kRecords);
    EXPECT_EQ(reader.crc, crc.Value());
}

struct BlockReader
{
    CrossThreadStreamBuffer* buffer;
    std::vector<uint8_t>* destination;
    bool ok = false;
};

void* ReadOneBlock(void* data)
{
    BlockReader* reader = static_cast<BlockReader*>(data);
    uint32_t size = 0;
    // The size is compared with the destination before any data is read, so the block cannot run
    // past the vector.
    reader->ok = reader->buffer->ReadValue(size, 4) && size == reader->destination->size();
    reader->buffer->ReleaseRead();
    reader->ok = reader->ok && reader->buffer->ReadStreamingData(reader->destination->data(), size, 4, 4096);
    return nullptr;
}

TEST(CrossThreadStreamBuffer, AStreamingBlockLargerThanTheRingPassesWhileBothThreadsWork)
{
    Watchdog watchdog(60.0);
    std::vector<uint8_t> block(1 << 20);
    uint32_t random = 12345;
    for (uint8_t& b : block)
        b = (uint8_t)NextRandom(random);
    std::vector<uint8_t> received(block.size());

    CrossThreadStreamBuffer buffer;
    ASSERT_TRUE(buffer.Create(CrossThreadStreamBuffer::kModeThreaded, 64 * 1024));
    BlockReader reader;
    reader.buffer = &buffer;
    reader.destination = &received;
    Thread thread;
    // The reader has to be running before the block is written. 1 MiB is 16 times the ring, so
    // with nobody releasing room the writer would wait for ever.
    ASSERT_TRUE(thread.Start(&ReadOneBlock, &reader));
    ASSERT_TRUE(buffer.WriteValue<uint32_t>((uint32_t)block.size(), 4));
    buffer.SubmitWrite();
    // No SubmitWrite follows, yet the reader must receive the whole block before Join can return:
    // the call publishes its chunks itself as it goes.
    EXPECT_TRUE(buffer.WriteStreamingData(block.data(), (uint32_t)block.size(), 4, 4096));
    thread.Join(false);
    EXPECT_TRUE(reader.ok);
    EXPECT_TRUE(received == block);
}
} // namespace
