/*
 * Runs the pooled GL buffers against a live device and checks both the bytes GL ends up holding
 * and how many driver calls were made to get them there. The fixture swaps four entry points in
 * the API's function table for wrappers that count and then forward to the saved originals. The
 * early tests drive the pool and its buffers directly, setting the frame counter by hand instead
 * of rendering; the later ones reach the same pool through the device and through vertex and index
 * buffer objects. Counters and saved pointers are globals, so they are set up anew for each test.
 */
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Calls made since the last reset. Assigning a fresh BufferCalls() zeroes all the counters, which
// tests do just before the stretch they want to measure.
struct BufferCalls
{
    int32_t bufferData = 0, bufferSubData = 0, deleteBuffers = 0, mapRange = 0;
};
BufferCalls g_BufferCalls;
// The real driver functions. They live at namespace scope because GL entry points are plain
// function pointers and the wrappers have no object to take them from.
PFNGLBUFFERDATAPROC g_BufferData;
PFNGLBUFFERSUBDATAPROC g_BufferSubData;
PFNGLDELETEBUFFERSPROC g_DeleteBuffers;
PFNGLMAPBUFFERRANGEPROC g_MapRange;

// The signature and GL_APIENTRY must match the GL prototype exactly, since the wrapper's address
// is stored in the same pointer the driver function came from.
void GL_APIENTRY CountBufferData(GLenum t, GLsizeiptr s, const void* d, GLenum u)
{
    ++g_BufferCalls.bufferData;
    g_BufferData(t, s, d, u);
}
void GL_APIENTRY CountBufferSubData(GLenum t, GLintptr o, GLsizeiptr s, const void* d)
{
    ++g_BufferCalls.bufferSubData;
    g_BufferSubData(t, o, s, d);
}
void GL_APIENTRY CountDeleteBuffers(GLsizei n, const GLuint* b)
{
    // Counts calls, not names: deleting three buffers in one call adds 1.
    ++g_BufferCalls.deleteBuffers;
    g_DeleteBuffers(n, b);
}
void* GL_APIENTRY CountMapRange(GLenum t, GLintptr o, GLsizeiptr l, GLbitfield a)
{
    ++g_BufferCalls.mapRange;
    return g_MapRange(t, o, l, a);
}

// A fresh pool per test, and counted buffer entry points.
class GLESBufferTest : public GLESDeviceTest
{
protected:
    void SetUp() override
    {
        GLESDeviceTest::SetUp();
        // Without a usable device there is nothing to hook, so the function table is left
        // untouched.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Drops what an earlier test left in the pool before the hooks go in, so those deletions
        // are not counted.
        BufferManagerGLES::Destroy();
        pool = &BufferManagerGLES::Get();
        g_BufferCalls = BufferCalls();
        // The original is saved before the wrapper is stored. The other way round the wrapper
        // would be saved as its own original and call itself without end.
        g_BufferData = api->glBufferData, api->glBufferData = &CountBufferData;
        g_BufferSubData = api->glBufferSubData, api->glBufferSubData = &CountBufferSubData;
        g_DeleteBuffers = api->glDeleteBuffers, api->glDeleteBuffers = &CountDeleteBuffers;
        g_MapRange = api->glMapBufferRange, api->glMapBufferRange = &CountMapRange;
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        // The driver's functions go back before the pool is destroyed, so its clean-up no longer
        // passes through the wrappers.
        api->glBufferData = g_BufferData;
        api->glBufferSubData = g_BufferSubData;
        api->glDeleteBuffers = g_DeleteBuffers;
        api->glMapBufferRange = g_MapRange;
        // Tests switch this capability in the global record; left changed, it would choose the
        // write path of later tests.
        GetGraphicsCaps().gles.hasMapBufferForWrites = savedMapForWrites;
        BufferManagerGLES::Destroy();
    }
    // The bytes GL holds for a buffer.
    std::vector<uint8_t> ReadBack(const DataBufferGLES& buffer, int32_t size)
    {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // Maps the GL buffer for reading, so the result comes from GL and not from a copy kept on
        // the CPU side. If mapping fails, the expectation fails and the caller gets zeroes.
        const void* mapped =
            api->MapBufferRange(buffer.GetGLName(), buffer.GetTargetIndex(), 0, size, GL_MAP_READ_BIT);
        EXPECT_NE(mapped, nullptr);
        if (mapped != nullptr)
            std::memcpy(bytes.data(), mapped, bytes.size());
        api->UnmapBuffer(buffer.GetGLName(), buffer.GetTargetIndex());
        return bytes;
    }

    BufferManagerGLES* pool = nullptr;
    // Also tells the tests of both write paths whether the device can map at all; they skip the
    // mapped pass when this is false.
    const bool savedMapForWrites = GetGraphicsCaps().gles.hasMapBufferForWrites;
};

// The last use is at frame 20, so the buffer stays pending at 21, 22 and 23 and becomes free at
// 24, when 24 - 20 reaches 4.
TEST_F(GLESBufferTest, ABufferIsReusedOnlyFourFramesAfterItsLastUse)
{
    pool->SetFrameCounter(20);
    DataBufferGLES* buffer = pool->AcquireBuffer(256, 1);
    buffer->RecordUse();
    buffer->Release();
    EXPECT_EQ(pool->GetPendingCount(), 1u);
    for (int32_t frame = 21; frame < 24; ++frame)
    {
        pool->OnFrameEnd();
        EXPECT_EQ(pool->GetFreeCount(1), 0u) << "frame " << frame;
    }
    pool->OnFrameEnd();
    EXPECT_EQ(pool->GetFrameCounter(), 24u);
    EXPECT_EQ(pool->GetPendingCount(), 0u);
    EXPECT_EQ(pool->GetFreeCount(1), 1u);
    // 200 bytes are served by the 256-byte buffer because 256 is below 2 * 200.
    EXPECT_EQ(pool->AcquireBuffer(200, 1), buffer);
    buffer->Release();

    // Never used by the GPU, released while the counter is below 4: pending first, then free.
    BufferManagerGLES::Destroy();
    pool = &BufferManagerGLES::Get();
    DataBufferGLES* fresh = pool->AcquireBuffer(64, 0);
    pool->SetFrameCounter(2);
    fresh->Release();
    EXPECT_EQ(pool->GetPendingCount(), 1u);
    // Two frame ends take the counter from 2 to 4, the first value at which a buffer with no
    // recorded use is old enough.
    pool->OnFrameEnd();
    pool->OnFrameEnd();
    EXPECT_EQ(pool->GetFreeCount(0), 1u);
}

TEST_F(GLESBufferTest, RequestsTakeTheSmallestFreeBufferBelowTwiceTheirSize)
{
    // Far enough from frame 0 that a buffer with no recorded use is free as soon as it is
    // released, so this test needs no frame ends.
    pool->SetFrameCounter(100);
    auto freeBuffer = [&](int32_t size, uint32_t usage) {
        DataBufferGLES* buffer = pool->AcquireBuffer(size, usage);
        buffer->Release();
        return buffer;
    };
    DataBufferGLES* b1999 = freeBuffer(1999, 1);
    DataBufferGLES* b2000 = freeBuffer(2000, 2);
    // The limit is strict: 1999 is below 2 * 1000 and is taken, while 2000 is not, so the second
    // request gets a new buffer of exactly 1000 bytes.
    EXPECT_EQ(pool->AcquireBuffer(1000, 1), b1999);
    DataBufferGLES* other = pool->AcquireBuffer(1000, 2);
    EXPECT_NE(other, b2000);
    EXPECT_EQ(other->GetSize(), 1000);
    b1999->Release();
    other->Release();

    freeBuffer(1500, 6);
    DataBufferGLES* b1200 = freeBuffer(1200, 6);
    EXPECT_EQ(pool->AcquireBuffer(1000, 6), b1200);
    b1200->Release();

    // Index usages never share.
    DataBufferGLES* index4 = freeBuffer(512, 4);
    // A free buffer of exactly the right size exists, but under usage 4, so the request for usage
    // 3 must not get it.
    DataBufferGLES* index3 = pool->AcquireBuffer(512, 3);
    EXPECT_NE(index3, index4);
    index3->Release();
}

// The cases sit on both sides of each limit: 12000 bytes survive 56 idle frames but not 57, an
// empty buffer 58 but not 59, and 300000 bytes 8 but not 9.
TEST_F(GLESBufferTest, IdleBuffersAreCollectedSoonerTheLargerTheyAre)
{
    struct Case
    {
        int32_t size;
        uint32_t idle;
        bool kept;
    } cases[] = {{12000, 57, false}, {12000, 56, true}, {0, 58, true}, {0, 59, false}, {300000, 9, false},
                 {300000, 8, true}};
    for (const Case& c : cases)
    {
        // A new pool per case, so the free count can only come from this case's buffer.
        BufferManagerGLES::Destroy();
        pool = &BufferManagerGLES::Get();
        // Last used at 1000 - idle; the collection runs as the counter reaches 1000.
        pool->SetFrameCounter(1000 - c.idle);
        DataBufferGLES* buffer = pool->AcquireBuffer(c.size, 7);
        buffer->RecordUse();
        // One frame short of 1000, so the single OnFrameEnd below lands on it. With idle 57 the
        // last use is at 943. Even the shortest idle time, 8, is past the four-frame reuse delay,
        // so a missing buffer was collected and is not merely pending.
        pool->SetFrameCounter(1000 - 1);
        buffer->Release();
        pool->OnFrameEnd();
        EXPECT_EQ(pool->GetFreeCount(7), c.kept ? 1u : 0u) << c.size << " bytes idle " << c.idle;
    }
}

TEST_F(GLESBufferTest, AFullUploadWithoutStorageIsOneStorageCall)
{
    DataBufferGLES* buffer = pool->AcquireBuffer(16, 0);
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Acquiring made no storage, so the data can travel with the glBufferData call that creates
    // it, and no glBufferSubData is needed.
    ASSERT_TRUE(buffer->Upload(0, 16, bytes));
    EXPECT_EQ(g_BufferCalls.bufferData, 1);
    EXPECT_EQ(g_BufferCalls.bufferSubData, 0);
    EXPECT_TRUE(buffer->IsAllocated());
    const uint8_t patch[4] = {90, 91, 92, 93};
    // A partial write into existing storage must leave the rest alone. Bytes 4 to 7 become 90 to
    // 93, while their neighbours 3 and 8 keep the values 4 and 9.
    ASSERT_TRUE(buffer->Upload(4, 4, patch));
    EXPECT_EQ(g_BufferCalls.bufferSubData, 1);
    const std::vector<uint8_t> held = ReadBack(*buffer, 16);
    EXPECT_EQ(held[3], 4);
    EXPECT_EQ(held[4], 90);
    EXPECT_EQ(held[7], 93);
    EXPECT_EQ(held[8], 9);
    // New contents for the whole buffer re-specify it; no contents send nothing and keep the old.
    const uint8_t whole[16] = {31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46};
    ASSERT_TRUE(buffer->Upload(0, 16, whole));
    EXPECT_EQ(g_BufferCalls.bufferData, 2);
    EXPECT_EQ(g_BufferCalls.bufferSubData, 1);
    ASSERT_TRUE(buffer->Upload(0, 16, nullptr));
    // The sum is still the 2 + 1 from before, so the upload without data reached neither function.
    EXPECT_EQ(g_BufferCalls.bufferData + g_BufferCalls.bufferSubData, 3);
    EXPECT_EQ(buffer->GetSize(), 16);
    const std::vector<uint8_t> replaced = ReadBack(*buffer, 16);
    EXPECT_EQ(std::memcmp(replaced.data(), whole, 16), 0);
    buffer->Release();
}

// Sizes and offsets from callers never reach the driver out of range.
TEST_F(GLESBufferTest, OutOfRangeSizesAndOffsetsAreRefusedBeforeGL)
{
    LogCapture log;
    EXPECT_EQ(pool->AcquireBuffer(kMaxDataBufferSize + 1, 0), nullptr);
    EXPECT_EQ(pool->AcquireBuffer(-1, 0), nullptr);
    EXPECT_EQ(pool->AcquireBuffer(16, 9), nullptr);
    EXPECT_TRUE(log.Contains("ERROR: Invalid DataBufferGLES usage: 9"));
    // The maximum itself is accepted; only one byte more is refused. No storage is made for it
    // here, so the size costs no GL memory.
    DataBufferGLES* largest = pool->AcquireBuffer(kMaxDataBufferSize, 7);
    ASSERT_NE(largest, nullptr);
    largest->Release();

    DataBufferGLES* buffer = pool->AcquireBuffer(16, 1);
    ASSERT_TRUE(buffer->AllocateStorage(16, nullptr));
    // Forgets the storage call just made, so the zero expected below covers the refused requests
    // alone.
    g_BufferCalls = BufferCalls();
    const uint8_t bytes[32] = {};
    // The first two end one byte past the 16 stored. The last two would overflow a signed 64-bit
    // offset + size, so a range check that simply adds them could let them through.
    const int64_t ranges[][2] = {{0, 17}, {16, 1}, {-1, 4}, {4, -1}, {INT64_MAX, 2}, {8, INT64_MAX}};
    for (const auto& r : ranges)
    {
        EXPECT_FALSE(buffer->Upload(r[0], r[1], bytes)) << r[0] << "+" << r[1];
        EXPECT_EQ(buffer->Map(r[0], r[1], GL_MAP_WRITE_BIT), nullptr) << r[0] << "+" << r[1];
    }
    EXPECT_FALSE(buffer->AllocateStorage(kMaxDataBufferSize + 1, nullptr));
    EXPECT_EQ(g_BufferCalls.bufferData + g_BufferCalls.bufferSubData + g_BufferCalls.mapRange, 0);
    EXPECT_EQ(buffer->GetSize(), 16);
    // An empty range at the very end is valid, since 16 + 0 does not pass 16.
    EXPECT_TRUE(buffer->Upload(16, 0, bytes));
    buffer->Release();
}

// The names died with their context. Deleting them later could hit unrelated buffers that a new
// context has given the same names.
TEST_F(GLESBufferTest, ForgettingTheBuffersOfALostContextMakesNoGLCall)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        DataBufferGLES* buffer = pool->AcquireBuffer(64, 1);
        buffer->AllocateStorage(64, nullptr);
        // The use at the current frame keeps each buffer pending, so every pass gets a new one and
        // three are waiting in the end.
        buffer->RecordUse();
        buffer->Release();
    }
    ASSERT_EQ(pool->GetPendingCount(), 3u);
    pool->ForgetAllBuffers();
    EXPECT_EQ(g_BufferCalls.deleteBuffers, 0);
    EXPECT_EQ(pool->GetPendingCount(), 0u);
    // The pool stays usable.
    DataBufferGLES* again = pool->AcquireBuffer(64, 1);
    EXPECT_TRUE(again->Upload(0, 64, nullptr));
    again->Release();
}

// Vertex buffers pooled per usage with their reuse delay, through the device's own slots.
TEST_F(GLESBufferTest, DeviceBuffersAreRecycledThroughThePool)
{
    const std::vector<uint8_t> bytes(96, 7);
    VertexBuffer* first = device->CreateVertexBuffer();
    device->UpdateVertexBuffer(first, 1, 0, 96, bytes.data(), 0);
    DataBufferGLES* held = static_cast<VertexBufferGLES*>(first)->GetDataBuffer();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->GetUsage(), 1u);
    // The GL name is kept for comparison because it shows that the same GL object comes back,
    // whichever wrapper holds it.
    const uint32_t name = held->GetGLName();
    // Stands in for a draw; deleting the vertex buffer then has to send its storage through the
    // reuse delay.
    held->RecordUse();
    device->DeleteVertexBuffer(first);
    EXPECT_EQ(pool->GetPendingCount(), 1u);
    // Here the device's own frame calls advance the pool, and four of them use up the delay.
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        device->BeginFrame();
        device->EndFrame();
    }
    EXPECT_EQ(pool->GetFreeCount(1), 1u);
    VertexBuffer* second = device->CreateVertexBuffer();
    // A 64-byte request may take the 96-byte buffer because 96 is below 128.
    device->UpdateVertexBuffer(second, 1, 0, 64, bytes.data(), 0);
    EXPECT_EQ(static_cast<VertexBufferGLES*>(second)->GetDataBuffer()->GetGLName(), name);
    // Index buffers of usage 0 use the static index pool, not the vertex one.
    IndexBuffer* indices = device->CreateIndexBuffer();
    device->UpdateIndexBuffer(indices, 0, 0, 12, bytes.data(), 0);
    EXPECT_EQ(static_cast<IndexBufferGLES*>(indices)->GetDataBuffer()->GetUsage(), 3u);
    device->DeleteIndexBuffer(indices);
    device->DeleteVertexBuffer(second);
}

TEST_F(GLESBufferTest, UpdatesKeepOrTradeTheHeldBuffer)
{
    VertexBufferGLES buffer;
    const std::vector<uint8_t> bytes(256, 1);
    ASSERT_TRUE(buffer.Update(1, 0, 200, bytes.data()));
    DataBufferGLES* held = buffer.GetDataBuffer();
    // Same usage, smaller, not in use: kept.
    pool->SetFrameCounter(pool->GetFrameCounter() + 10);
    // The holder does not apply the pool's size limit to what it already has: 200 is not below 2 *
    // 100, yet the buffer stays.
    ASSERT_TRUE(buffer.Update(1, 0, 100, bytes.data()));
    EXPECT_EQ(buffer.GetDataBuffer(), held);
    // Larger: another one.
    ASSERT_TRUE(buffer.Update(1, 0, 256, bytes.data()));
    EXPECT_NE(buffer.GetDataBuffer(), held);
    // In use by the GPU: another one even for the same size.
    DataBufferGLES* large = buffer.GetDataBuffer();
    // Recorded at the current frame, so writing into this buffer could disturb a draw that still
    // reads it; the update has to swap it.
    large->RecordUse();
    ASSERT_TRUE(buffer.Update(1, 0, 256, bytes.data()));
    EXPECT_NE(buffer.GetDataBuffer(), large);
    // Usage 0 -> 3: transform-feedback storage, the held buffer dropped.
    VertexBufferGLES skinned;
    ASSERT_TRUE(skinned.Update(0, 0, 64, bytes.data()));
    EXPECT_EQ(skinned.GetMappedUsage(), 0u);
    DataBufferGLES* staticBuffer = skinned.GetDataBuffer();
    // Usage 3 maps to pool usage 2, so even with an equal size the buffer held under usage 0
    // cannot serve.
    ASSERT_TRUE(skinned.Update(3, 0, 64, nullptr));
    EXPECT_EQ(skinned.GetMappedUsage(), 2u);
    EXPECT_NE(skinned.GetDataBuffer(), staticBuffer);
    EXPECT_EQ(skinned.GetDataBuffer()->GetUsage(), 2u);
    LogCapture log;
    EXPECT_FALSE(buffer.Update(1, 0, kMaxDataBufferSize + 1, nullptr));
    EXPECT_FALSE(buffer.Update(1, 0, -4, nullptr));
}

// After the device has finished the GPU's work, the buffer the draws used is idle: an update keeps it
// (the driver sees the same buffer re-specified); a use after the finish trades it as before.
TEST_F(GLESBufferTest, AnUpdateAfterAFinishKeepsTheUsedBuffer)
{
    const std::vector<uint8_t> first(128, 3), second(128, 9);
    VertexBuffer* vertices = device->CreateVertexBuffer();
    device->UpdateVertexBuffer(vertices, 1, 0, 128, first.data(), 0);
    DataBufferGLES* held = static_cast<VertexBufferGLES*>(vertices)->GetDataBuffer();
    ASSERT_NE(held, nullptr);
    held->RecordUse();
    EXPECT_TRUE(held->IsInUse());
    // Clears the in-use state without any frame passing, because the GPU has no work left that
    // could read the buffer.
    device->FinishRendering();
    EXPECT_FALSE(held->IsInUse());
    device->UpdateVertexBuffer(vertices, 1, 0, 128, second.data(), 0);
    ASSERT_EQ(static_cast<VertexBufferGLES*>(vertices)->GetDataBuffer(), held);
    // The same buffer must also hold the new bytes: 9 from the second array, not 3 from the first.
    EXPECT_EQ(ReadBack(*held, 128)[0], 9);
    // The finish covers earlier uses only; one recorded after it counts again, although the frame
    // counter has not moved.
    held->RecordUse();
    EXPECT_TRUE(held->IsInUse());
    device->UpdateVertexBuffer(vertices, 1, 0, 128, first.data(), 0);
    EXPECT_NE(static_cast<VertexBufferGLES*>(vertices)->GetDataBuffer(), held);
    // The traded buffer still waits out its frames before the pool offers it again.
    EXPECT_EQ(pool->GetPendingCount(), 1u);
    EXPECT_EQ(pool->GetFreeCount(1), 0u);
    device->DeleteVertexBuffer(vertices);
}

// The write path, mapped (as on ES 3) and through the shadow copy; both reach GL.
TEST_F(GLESBufferTest, WritesReachGLOnBothPaths)
{
    for (bool mapped : {true, false})
    {
        // The mapped pass runs only where the device had the capability to begin with.
        if (mapped && !savedMapForWrites)
            continue;
        GetGraphicsCaps().gles.hasMapBufferForWrites = mapped;
        // Long after the pool's first frame, so the held buffer is not in use and is kept.
        pool->SetFrameCounter(100);
        IndexBufferGLES buffer;
        ASSERT_TRUE(buffer.Update(1, 0, 64, nullptr));
        const DataBufferGLES* held = buffer.GetDataBuffer();
        // The pointer addresses byte 16 of the buffer, so out[0] lands at 16 and out[7] at 23, on
        // either path.
        uint8_t* out = static_cast<uint8_t*>(buffer.BeginWrite(16, 8));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(buffer.IsMapped(), mapped);
        if (!mapped)
        {
            // The shadow copy spans the whole buffer, even though just 8 bytes are being written.
            EXPECT_EQ(buffer.GetShadowCopy().size(), 64u);
        }
        for (int32_t i = 0; i < 8; ++i)
            out[i] = static_cast<uint8_t>(100 + i);
        buffer.EndWrite(8);
        // The held pointer is used for the read-back, so the write must not have traded the
        // buffer.
        ASSERT_EQ(buffer.GetDataBuffer(), held);
        const std::vector<uint8_t> bytes = ReadBack(*held, 64);
        EXPECT_EQ(bytes[16], 100) << (mapped ? "mapped" : "shadow");
        EXPECT_EQ(bytes[23], 107) << (mapped ? "mapped" : "shadow");
    }
}

TEST_F(GLESBufferTest, TheShadowCopyIsFreedAfterAStaticWriteOnly)
{
    // Forces the shadow path even on devices that can map.
    GetGraphicsCaps().gles.hasMapBufferForWrites = false;
    IndexBufferGLES once;
    ASSERT_TRUE(once.Update(0, 0, 32, nullptr));
    // Size 0: the whole buffer.
    ASSERT_NE(once.BeginWrite(0, 0), nullptr);
    EXPECT_EQ(once.GetShadowCopy().size(), 32u);
    once.EndWrite(32);
    // Capacity is checked because a cleared vector has size 0 but can still own its memory.
    EXPECT_EQ(once.GetShadowCopy().capacity(), 0u);

    VertexBufferGLES often;
    ASSERT_TRUE(often.Update(1, 0, 32, nullptr));
    ASSERT_NE(often.BeginWrite(0, 0), nullptr);
    often.EndWrite(32);
    // Usage 1 expects further writes, so the copy is kept for the next one.
    EXPECT_EQ(often.GetShadowCopy().size(), 32u);
}

// Both paths must apply the same checks, before any mapping: 16 + 17 ends at 33 in a 32-byte
// buffer, and offset 33 is already outside even with size 0.
TEST_F(GLESBufferTest, WritesBeyondTheStoredSizeAreRefused)
{
    for (bool mapped : {true, false})
    {
        if (mapped && !savedMapForWrites)
            continue;
        GetGraphicsCaps().gles.hasMapBufferForWrites = mapped;
        VertexBufferGLES buffer;
        ASSERT_TRUE(buffer.Update(1, 0, 32, nullptr));
        LogCapture log;
        g_BufferCalls = BufferCalls();
        EXPECT_EQ(buffer.BeginWrite(16, 17), nullptr);
        EXPECT_EQ(buffer.BeginWrite(-1, 4), nullptr);
        EXPECT_EQ(buffer.BeginWrite(33, 0), nullptr);
        EXPECT_EQ(buffer.BeginWrite(INT64_MAX, 1), nullptr);
        EXPECT_EQ(g_BufferCalls.mapRange, 0);
        EXPECT_TRUE(log.Contains("outside the 32-byte buffer"));
        // More written than begun sends nothing; a second end is refused.
        ASSERT_NE(buffer.BeginWrite(0, 8), nullptr);
        // Only one write can be open at a time; the first stays open.
        EXPECT_EQ(buffer.BeginWrite(0, 8), nullptr);
        g_BufferCalls = BufferCalls();
        // Nine bytes are more than the eight begun, so nothing is sent, but the write is closed
        // all the same. That is why the next EndWrite finds none open.
        buffer.EndWrite(9);
        EXPECT_EQ(g_BufferCalls.bufferSubData, 0);
        buffer.EndWrite(8);
        EXPECT_TRUE(log.Contains("never begun"));
    }
}
} // namespace
