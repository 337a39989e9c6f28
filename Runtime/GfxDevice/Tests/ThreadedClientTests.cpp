// The threaded device client and its worker: the bytes each operation writes into the command stream,
// the worker reading them back, and the same frame scripts through the threaded and the direct client
// reaching the recording device as direct calls would.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Threads/CrossThreadStreamBuffer.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/Watchdog.h"

namespace
{
// A word the stream leaves unspecified (alignment gaps, padding).
constexpr uint64_t kAny = ~0ull;

std::vector<uint64_t> PointerWords(const void* pointer)
{
    const uint64_t value = (uint64_t)(uintptr_t)pointer;
    return {value & 0xFFFFFFFFu, value >> 32};
}

uint64_t FloatWord(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// A threaded client whose stream nobody reads: what the operations write stays in the ring to be looked at.
class StreamFormatTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        client = VexelNew<GfxDeviceClient>(kMemGfxDevice, true);
        real = VexelNew<RecordingGfxDevice>(kMemGfxDevice);
        client->AttachRealDevice(real);
    }
    void TearDown() override { VexelDelete(client, kMemGfxDevice); }

    // The words one operation writes, starting at a multiple of 8 (so a value at 8 follows a 4-byte gap).
    std::vector<uint32_t> WordsOf(const std::function<void()>& operation)
    {
        CrossThreadStreamBuffer& stream = client->GetCurrentStream();
        if (stream.GetWritePosition() % 8 != 0)
            client->WriteValue<uint32_t>(0);
        const uint32_t start = stream.GetWritePosition();
        operation();
        const uint32_t end = stream.GetWritePosition();
        std::vector<uint32_t> words((end - start) / 4);
        std::memcpy(words.data(), static_cast<const uint8_t*>(stream.GetBuffer()) + start, end - start);
        return words;
    }

    GfxDeviceClient* client = nullptr;
    RecordingGfxDevice* real = nullptr;
};

TEST_F(StreamFormatTest, OperationsWriteTheirIdsAndPayloads)
{
    VertexBuffer* buffer = client->CreateVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    const uint8_t presentRecord[36] = {1, 2, 3};
    struct Case
    {
        const char* name;
        std::function<void()> operation;
        std::vector<uint64_t> expected;
    };
    std::vector<Case> cases = {
        {"unchanged invert flag", [&] { client->SetInvertProjectionMatrix(false); }, {}},
        {"invert flag", [&] { client->SetInvertProjectionMatrix(true); }, {10007, 1}},
        {"texture bindings, count 0", [&] { client->SetTextures(1, 0, nullptr); }, {10026, 1, 0}},
        {"clear",
         [&]
         {
             const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
             client->Clear(7, color, 1.0f, 3);
         },
         {10004, 7, FloatWord(0.25f), FloatWord(0.5f), FloatWord(0.75f), FloatWord(1.0f), FloatWord(1.0f),
          3}},
        {"winding flip: a byte and 3 unspecified", [&] { client->SetWorldWindingFlip(true); }, {10022, kAny}},
        {"viewport",
         [&] {
             client->SetViewport(RectInt{1, 2, 3, 4});
         },
         {10023, 1, 2, 3, 4}},
        {"present without record: 8 bytes", [&] { client->PresentFrame(); }, {10071, 0x01u, 1}},
        {"present with record: 44 bytes",
         [&] { client->PresentFrameSynchronous(presentRecord); },
         {10071, 0x0100u, 2, 0x030201u, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty end-write writes nothing",
         [&]
         {
             client->BeginVertexBufferWrite(buffer, 0, 16);
             client->EndVertexBufferWrite(buffer, 0);
         },
         {}},
        {"render event",
         [&] {
             client->IssueRenderEventCallback(reinterpret_cast<RenderEventCallback>(0x1122334455667788ull),
                                              9);
         },
         {10132, kAny, 0x55667788u, 0x11223344u, 9}},
        {"fence", [&] { client->InsertCPUFence(); }, {10074}},
    };
    // An empty debug label: n = 1 and one word of text.
    {
        std::vector<uint64_t> expected = {10161, kAny};
        for (uint64_t word : PointerWords(buffer))
            expected.push_back(word);
        expected.insert(expected.end(), {1, kAny, 0});
        cases.push_back({"empty debug label", [&] { client->SetDebugLabel4(buffer, ""); }, expected});
    }
    for (const Case& c : cases)
    {
        const std::vector<uint32_t> words = WordsOf(c.operation);
        ASSERT_EQ(words.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < words.size(); ++i)
        {
            if (c.expected[i] != kAny)
            {
                EXPECT_EQ(words[i], (uint32_t)c.expected[i]) << c.name << " word " << i;
            }
        }
    }
    // Every fence inserted counts, also without a worker reading them.
    EXPECT_EQ(client->GetNextCPUFence(), 2u);
}

// A shared block with references to spare, so that an extra release shows in the count.
ThreadSharedObject* NewSharedBlock(int32_t references)
{
    ThreadSharedObject* object = VexelNew<ThreadSharedObject>(kMemGfxThread, kMemGfxThread);
    for (int32_t i = 1; i < references; ++i)
        object->AddRef();
    return object;
}

TEST_F(StreamFormatTest, MeshDataIsGivenBackAtOnceUnlessTheWorkerMayStillReadCallerMemory)
{
    // Nothing left in caller memory: the reference goes at once and nothing is written, so the mesh's
    // next write does not have to copy its data.
    ThreadSharedObject* mesh = NewSharedBlock(2);
    EXPECT_TRUE(WordsOf([&] { client->ReleaseThreadSharedObjectA(mesh); }).empty());
    EXPECT_EQ(mesh->GetRefCount(), 1);

    // A pointer-mode upload the worker has not run yet: the reference waits in the stream.
    VertexBuffer* buffer = client->CreateVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    const uint8_t bytes[16] = {};
    client->UpdateVertexBuffer(buffer, 0, 0, 16, bytes, 1);
    mesh->AddRef();
    std::vector<uint64_t> expected = {10045, kAny};
    for (uint64_t word : PointerWords(mesh))
        expected.push_back(word);
    const std::vector<uint32_t> words = WordsOf([&] { client->ReleaseThreadSharedObjectA(mesh); });
    ASSERT_EQ(words.size(), expected.size());
    for (size_t i = 0; i < words.size(); ++i)
    {
        if (expected[i] != kAny)
        {
            EXPECT_EQ(words[i], (uint32_t)expected[i]) << "word " << i;
        }
    }
    EXPECT_EQ(mesh->GetRefCount(), 2);

    // Texture data keeps going through the stream.
    ThreadSharedObject* texture = NewSharedBlock(2);
    const std::vector<uint32_t> textureWords = WordsOf([&] { client->ReleaseThreadSharedObjectB(texture); });
    ASSERT_FALSE(textureWords.empty());
    EXPECT_EQ(textureWords[0], 10046u);
    EXPECT_EQ(texture->GetRefCount(), 2);
    // Nobody reads this stream: the references the commands hold are given back here.
    mesh->Release();
    texture->Release();
    mesh->Release();
    texture->Release();
}

TEST_F(StreamFormatTest, LargeUploadsStreamInChunks)
{
    // More than half the ring outside a recording: a streamed block of 4096-byte chunks, each followed by
    // the check value.
    const uint32_t size = 4u * 1024u * 1024u + 1u;
    std::vector<uint8_t> data(size, 0x5A);
    const std::vector<uint32_t> words =
        WordsOf([&] { client->UploadTexture2D(40, 2, data.data(), size, 1024, 1024, 4, 1, 0, 0, 0); });
    const size_t fixed = 1 + 10;
    ASSERT_GT(words.size(), fixed + 1);
    EXPECT_EQ(words[0], 10062u);
    EXPECT_EQ(words[3], size);
    EXPECT_EQ(words[fixed], size);
    EXPECT_EQ(words[fixed + 1 + 1024], (uint32_t)CrossThreadStreamBuffer::kStreamingChunkMarker);
    const size_t chunks = size / 4096 + 1;
    EXPECT_EQ(words.size(), fixed + 1 + (chunks - 1) * 1025 + 2);

    // A small one is copied in place, padded to whole words.
    const std::vector<uint32_t> small =
        WordsOf([&] { client->UploadTexture2D(41, 2, data.data(), 5, 1, 1, 4, 1, 0, 0, 0); });
    EXPECT_EQ(small.size(), fixed + 2);
    // Pointer mode sends the address.
    const std::vector<uint32_t> pointer =
        WordsOf([&] { client->UploadTexture2D(42, 2, data.data(), size, 1024, 1024, 4, 1, 1, 0, 0); });
    ASSERT_EQ(pointer.size(), fixed + 1 + 2);
    EXPECT_EQ(pointer[fixed + 1] | ((uint64_t)pointer[fixed + 2] << 32), (uint64_t)(uintptr_t)data.data());
}

// The worker on the calling thread, over a stream in memory.
class WorkerReadTest : public ::testing::Test
{
protected:
    static GfxDevice* MakeDevice(int32_t)
    {
        made = VexelNew<RecordingGfxDevice>(kMemGfxDevice);
        return made;
    }
    void SetUp() override
    {
        RegisterGfxDeviceFactory(11, &MakeDevice);
        worker = GfxDeviceWorker::Create(4, &stream);
        ASSERT_NE(worker->Startup(11), nullptr);
    }
    void TearDown() override
    {
        VexelDelete(worker, kMemGfxThread);
        RegisterGfxDeviceFactory(11, nullptr);
    }
    static RecordingGfxDevice* made;
    CrossThreadStreamBuffer stream;
    GfxDeviceWorker* worker = nullptr;
    std::vector<uint32_t> memory;
};
RecordingGfxDevice* WorkerReadTest::made = nullptr;

TEST_F(WorkerReadTest, UnknownIdsAreReportedAndTheNextWordIsACommand)
{
    for (uint32_t id : {10000u, 10002u, 10164u})
    {
        made->ClearCalls();
        LogCapture log;
        memory = {id, 10025};
        stream.CreateOverMemory(memory.data(), 8);
        worker->RunCommands(stream);
        worker->RunCommands(stream);
        const std::string expected = "Gfx command not handled: " + std::to_string(id) + " (Last command: ";
        EXPECT_TRUE(log.Contains(expected)) << id;
        EXPECT_EQ(made->CountCalls("DisableScissor"), 1) << id;
        EXPECT_EQ(GfxDeviceWorker::GetLastCommand(), 10025);
    }
}

TEST_F(WorkerReadTest, ALentDeviceRefusesCommands)
{
    // 10121 lends the device to the main thread: a device command then is refused, its payload consumed.
    memory = {10121, 10023, 1, 2, 3, 4, 10120, 10025};
    stream.CreateOverMemory(memory.data(), (uint32_t)memory.size() * 4);
    LogCapture log;
    for (int i = 0; i < 4; ++i)
        worker->RunCommands(stream);
    EXPECT_TRUE(log.Contains("Gfx command 10023 refused: the main thread owns the graphics device"));
    EXPECT_EQ(made->CountCallsNamed("SetViewport"), 0);
    EXPECT_EQ(made->CountCalls("DisableScissor"), 1);
    // Two replies were given, one per hand-over.
    worker->WaitForSignal();
    worker->WaitForSignal();
}

// Keeps the upload sizes and a digest of their data, which the call log does not show.
class UploadCheckingDevice : public RecordingGfxDevice
{
public:
    void UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data, int64_t dataSize,
                         int32_t width, int32_t height, int32_t format, int32_t mipCount,
                         uint32_t uploadFlags, int32_t extra, int32_t colorSpace) override
    {
        uint64_t sum = 0;
        for (int64_t i = 0; i < dataSize; ++i)
            sum = sum * 31u + data[i];
        uploadDigests.push_back(sum);
        RecordingGfxDevice::UploadTexture2D(textureID, dimension, data, dataSize, width, height, format,
                                            mipCount, uploadFlags, extra, colorSpace);
    }
    std::vector<uint64_t> uploadDigests;

    // The fragment stage's prepared values of every shader binding, as the device received them.
    void SetShadersThreadable(GpuProgram* const* programs, const GpuProgramParameterList* const* params,
                              const uint8_t* const* values) override
    {
        const int32_t stage = kShaderStageFragment;
        std::vector<uint8_t> bytes;
        if (params[stage] != nullptr && values[stage] != nullptr)
            bytes.assign(values[stage], values[stage] + params[stage]->GetValuesSize());
        shaderValues.push_back(bytes);
        RecordingGfxDevice::SetShadersThreadable(programs, params, values);
    }
    std::vector<std::vector<uint8_t>> shaderValues;
};

UploadCheckingDevice* gModeReal = nullptr;
GfxDevice* MakeModeDevice(int32_t renderer)
{
    gModeReal = VexelNew<UploadCheckingDevice>(kMemGfxDevice);
    gModeReal->SetRenderer(renderer);
    return gModeReal;
}

// The same scripts through the threaded client (worker thread) and the direct one.
class ClientModeTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        RegisterGfxDeviceFactory(11, &MakeModeDevice);
        GfxDevice* device = CreateClientGfxDevice(11, GetParam() ? 1u : 0u);
        client = dynamic_cast<GfxDeviceClient*>(device);
        ASSERT_NE(client, nullptr);
        real = gModeReal;
        SetGfxDevice(client);
        Sync();
        real->ClearCalls();
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        VexelDelete(client, kMemGfxDevice);
        RegisterGfxDeviceFactory(11, nullptr);
    }
    // Everything written so far has run on the worker.
    void Sync()
    {
        if (client->IsThreaded())
            client->WaitOnCPUFence(client->InsertCPUFence());
    }
    // The real device's calls without the hand-over's own.
    std::vector<std::string> DeviceCalls() const
    {
        std::vector<std::string> calls;
        for (const std::string& call : real->Calls())
            if (call != "AcquireThreadOwnership" && call != "ReleaseThreadOwnership")
                calls.push_back(call);
        return calls;
    }

    GfxDeviceClient* client = nullptr;
    UploadCheckingDevice* real = nullptr;
};
INSTANTIATE_TEST_SUITE_P(ThreadedAndDirect, ClientModeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Threaded" : "Direct"; });

TEST_P(ClientModeTest, FrameScriptsReachTheDeviceAsDirectCalls)
{
    EXPECT_EQ(client->IsThreaded(), GetParam());
    GfxBlendState blend{};
    DeviceBlendState* state = client->CreateBlendState(blend);
    EXPECT_EQ(client->CreateBlendState(blend), state);
    client->BeginFrame();
    client->SetBlendState(state);
    client->SetViewport(RectInt{0, 0, 64, 32});
    const float color[4] = {1, 0, 0, 1};
    client->Clear(1, color, 1.0f, 0);

    // A partial write of a buffer lands in the real buffer.
    VertexBuffer* vertices = client->CreateVertexBuffer();
    ASSERT_NE(vertices, nullptr);
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    client->UpdateVertexBuffer(vertices, 1, 0, 16, bytes, 0);
    uint8_t* mapped = static_cast<uint8_t*>(client->BeginVertexBufferWrite(vertices, 4, 4));
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0xAB, 4);
    client->EndVertexBufferWrite(vertices, 4);

    // Render targets: the size check is the client's and the targets are bound anyway.
    RenderSurfaceBase* colorSurface = client->CreateRenderColorSurface(20, 256, 256, 1, 0, 2, 0, 0);
    RenderSurfaceBase* depthSurface = client->CreateRenderDepthSurface(20, 128, 128, 1, 2, 1, 0);
    RenderTargetSetup setup;
    setup.color[0] = colorSurface;
    setup.colorCount = 1;
    setup.depth = depthSurface;
    {
        LogCapture log;
        client->SetRenderTargets(setup);
        EXPECT_TRUE(log.Contains("Dimensions of color surface does not match dimensions of depth surface"));
    }
    EXPECT_EQ(client->GetActiveTargetWidth(), 256);
    client->EndFrame();
    client->PresentFrame();
    Sync();

    const std::vector<std::string> calls = DeviceCalls();
    EXPECT_EQ(real->CountCallsNamed("CreateBlendState"), 1);
    EXPECT_EQ(real->CountCalls("BeginFrame"), 1);
    EXPECT_EQ(real->CountCallsNamed("Clear"), 1);
    EXPECT_EQ(real->CountCallsNamed("SetRenderTargets"), 1);
    EXPECT_EQ(real->CountCalls("EndFrame"), 1);
    VertexBuffer* realVertices = static_cast<ThreadedVertexBuffer*>(vertices)->realBuffer;
    ASSERT_NE(realVertices, nullptr);
    const std::vector<uint8_t>& stored = static_cast<RecordingVertexBuffer*>(realVertices)->bytes;
    ASSERT_EQ(stored.size(), 16u);
    EXPECT_EQ(stored[3], 4);
    EXPECT_EQ(stored[4], 0xAB);
    EXPECT_EQ(stored[7], 0xAB);
    EXPECT_EQ(stored[8], 9);
    EXPECT_EQ(real->GetActiveRenderColorSurface(0), AsClientSurface(colorSurface)->realSurface);
    EXPECT_EQ(real->GetActiveRenderDepthSurface(), AsClientSurface(depthSurface)->realSurface);
    // The order of the frame is the script's.
    std::vector<std::string> order;
    for (const std::string& call : calls)
        if (call == "BeginFrame" || call == "EndFrame" || call.rfind("Clear", 0) == 0 ||
            call.rfind("PresentFrame", 0) == 0)
            order.push_back(call.substr(0, call.find('(')));
    // Direct, the real device's own synchronous present presents through PresentFrame.
    std::vector<std::string> expectedOrder = {"BeginFrame", "Clear", "EndFrame"};
    if (!GetParam())
        expectedOrder.push_back("PresentFrameSynchronous");
    expectedOrder.push_back("PresentFrame");
    EXPECT_EQ(order, expectedOrder);

    client->DeleteVertexBuffer(vertices);
    client->DestroyRenderSurface(colorSurface);
    client->DestroyRenderSurface(depthSurface);
    Sync();
    EXPECT_EQ(real->CountCallsNamed("DestroyRenderSurface"), 2);
}

TEST_P(ClientModeTest, UploadsOfAnySizeArriveIntact)
{
    // Copy mode up to 20 MiB (through the ring in chunks when threaded), and pointer mode.
    std::vector<uint8_t> big(20u * 1024u * 1024u);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (uint8_t)(i * 7u + (i >> 12));
    uint64_t digest = 0;
    for (uint8_t byte : big)
        digest = digest * 31u + byte;
    client->UploadTexture2D(50, 2, big.data(), (int64_t)big.size(), 2048, 2560, 4, 1, 0, 0, 0);
    client->UploadTexture2D(51, 2, big.data(), 1000, 10, 25, 4, 1, 0, 0, 0);
    client->UploadTexture2D(52, 2, big.data(), (int64_t)big.size(), 2048, 2560, 4, 1, 1, 0, 0);
    Sync();
    uint64_t smallDigest = 0;
    for (size_t i = 0; i < 1000; ++i)
        smallDigest = smallDigest * 31u + big[i];
    const std::vector<uint64_t> expected = {digest, smallDigest, digest};
    EXPECT_EQ(real->uploadDigests, expected);
}

TEST_P(ClientModeTest, ReadBacksAnswerWhatTheDeviceAnswers)
{
    std::vector<uint8_t> out(16, 9);
    real->SetReadScreenPixelsResult(true);
    EXPECT_TRUE(client->ReadScreenPixelsRGBA32(0, 0, 2, 2, out.data()));
    EXPECT_EQ(out[0], 0);
    real->SetReadScreenPixelsResult(false);
    EXPECT_FALSE(client->ReadScreenPixelsRGBA32(0, 0, 2, 2, out.data()));
}

TEST_P(ClientModeTest, OwnershipNestsAndGoesStraightToTheDevice)
{
    client->AcquireThreadOwnership();
    client->AcquireThreadOwnership();
    EXPECT_TRUE(client->OwnsRealDevice());
    EXPECT_FALSE(client->IsSerializing());
    // While the main thread owns the device the operations reach it at once, on this thread.
    client->SetViewport(RectInt{0, 0, 8, 8});
    EXPECT_EQ(real->CountCallsNamed("SetViewport"), 1);
    client->ReleaseThreadOwnership();
    EXPECT_TRUE(client->OwnsRealDevice());
    client->ReleaseThreadOwnership();
    EXPECT_EQ(client->IsSerializing(), GetParam());
    Sync();
    // One hand-over each way, and only when threaded.
    EXPECT_EQ(real->CountCalls("AcquireThreadOwnership"), GetParam() ? 2 : 0);
    EXPECT_EQ(real->CountCalls("ReleaseThreadOwnership"), GetParam() ? 2 : 0);
}

TEST_P(ClientModeTest, FencesAreCountedAndCheckedWhenThreaded)
{
    const uint32_t next = client->GetNextCPUFence();
    const uint32_t fence = client->InsertCPUFence();
    EXPECT_EQ(fence, next);
    EXPECT_EQ(fence, GetParam() ? fence : 0u);
    EXPECT_EQ(client->GetNextCPUFence(), GetParam() ? fence + 1 : 0u);
    client->WaitOnCPUFence(fence);
    LogCapture log;
    client->WaitOnCPUFence(fence + 1);
    EXPECT_EQ(log.Contains("CPU fence is invalid or very old!"), GetParam());
}

// A render event that keeps the worker busy until the test lets it go.
std::atomic<bool> gWorkerHeld{false};
std::atomic<bool> gReleaseWorker{false};
void HoldWorker(int32_t)
{
    gWorkerHeld.store(true);
    while (!gReleaseWorker.load())
        std::this_thread::yield();
}

TEST_P(ClientModeTest, FenceNumbersCarryOnAcrossTheSignedWrap)
{
    if (!GetParam())
        GTEST_SKIP() << "the direct client has no fences";
    Watchdog watchdog(60.0);
    client->SetCPUFenceCounterForTests(2147483647u);
    EXPECT_EQ(client->GetNextCPUFence(), 2147483648u);

    gWorkerHeld = false;
    gReleaseWorker = false;
    client->IssueRenderEventCallback(&HoldWorker, 1);
    const uint32_t fence = client->InsertCPUFence();
    EXPECT_EQ(fence, 2147483648u);
    ASSERT_TRUE(WaitUntil([] { return gWorkerHeld.load(); }));
    // The fence past the wrap is not passed while the worker is held: the wait lasts until it is let go.
    std::atomic<bool> released{false};
    std::thread releaser(
        [&released]
        {
            Thread::SleepSeconds(0.02);
            released = true;
            gReleaseWorker = true;
        });
    client->WaitOnCPUFence(fence);
    EXPECT_TRUE(released.load());
    releaser.join();

    LogCapture log;
    // Fences from before the wrap count as passed; the one after the last inserted is refused.
    client->WaitOnCPUFence(2147483600u);
    client->WaitOnCPUFence(fence);
    EXPECT_FALSE(log.Contains("CPU fence"));
    client->WaitOnCPUFence(fence + 1);
    EXPECT_TRUE(log.Contains("CPU fence is invalid or very old!"));
    const uint32_t next = client->InsertCPUFence();
    EXPECT_EQ(next, 2147483649u);
    client->WaitOnCPUFence(next);
}

// A clock that moves only when the test moves it. It notes when the main thread reads it while the
// ring's writer is going to sleep: that read is the start of the blocked time.
std::atomic<uint64_t> gVirtualTicks{0};
std::atomic<const CrossThreadStreamBuffer*> gWatchedStream{nullptr};
std::atomic<bool> gBlockStartRead{false};
ThreadId gTestThread;
uint64_t VirtualTicks()
{
    const CrossThreadStreamBuffer* stream = gWatchedStream.load();
    if (stream != nullptr && pthread_equal(CurrentThreadId(), gTestThread) && stream->IsWriterWaiting())
        gBlockStartRead = true;
    return gVirtualTicks.load();
}

TEST_P(ClientModeTest, FrameStatisticsLeaveOutTheTimeBlockedOnAFullRing)
{
    Watchdog watchdog(120.0);
    constexpr uint64_t kMillisecond = 1000000;
    GetMonotonicTimeSeconds();
    gVirtualTicks = GetTimeBaseTicks() + 1000 * kMillisecond;
    gTestThread = CurrentThreadId();
    gBlockStartRead = false;
    gWorkerHeld = false;
    gReleaseWorker = false;
    SetTimeBaseTickSource(&VirtualTicks);
    real->SetRecordCalls(false);

    client->ResetFrameStats();
    client->BeginFrameStats();
    const float before = client->GetFrameStats().GetFrameTime();
    std::thread unblocker;
    if (GetParam())
    {
        // The worker is held while the main thread writes more than the ring holds: it blocks for 3 ms
        // of the clock, then the worker is let go.
        client->IssueRenderEventCallback(&HoldWorker, 2);
        gWatchedStream = &client->GetCurrentStream();
        unblocker = std::thread(
            []
            {
                if (WaitUntil([] { return gBlockStartRead.load(); }, 60.0))
                    gVirtualTicks += 3 * kMillisecond;
                gReleaseWorker = true;
            });
    }
    const int32_t count = 9 * 1024 * 1024 / 20;
    for (int32_t i = 0; i < count; ++i)
        client->SetViewport(RectInt{i, 0, 1, 1});
    if (unblocker.joinable())
        unblocker.join();
    else
        gVirtualTicks += 3 * kMillisecond;
    gWatchedStream = nullptr;
    gVirtualTicks += 5 * kMillisecond;
    client->EndFrameStats();
    const float frame = client->GetFrameStats().GetFrameTime() - before;
    SetTimeBaseTickSource(nullptr);
    Sync();
    real->SetRecordCalls(true);

    EXPECT_EQ(gBlockStartRead.load(), GetParam());
    // 8 ms passed on the clock; the threaded client spent 3 of them waiting for room, the direct one worked.
    EXPECT_NEAR(frame, GetParam() ? 0.005f : 0.008f, 1e-5f);
    EXPECT_EQ(real->GetViewport().x, count - 1);
}

TEST_P(ClientModeTest, DynamicVertexBufferEdgeCases)
{
    DynamicVBO* vbo = client->GetDynamicVBO();
    ASSERT_NE(vbo, nullptr);
    DynamicVBOChunk chunk;
    ASSERT_TRUE(vbo->GetChunk(8, 4, 6, 0, &chunk));
    std::memset(chunk.vertexData, 0x11, 32);
    for (int i = 0; i < 6; ++i)
        chunk.indexData[i] = (uint16_t)i;
    vbo->ReleaseChunk(chunk, 4, 6);
    // Counts of 0 draw what was released.
    vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
    Sync();
    ASSERT_EQ(real->ChunkDraws().size(), 1u);
    EXPECT_EQ(real->ChunkDraws()[0].vertexCount, 4u);
    EXPECT_EQ(real->ChunkDraws()[0].indexCount, 6u);
    EXPECT_EQ(real->ChunkDraws()[0].vertices[31], 0x11);
    EXPECT_EQ(real->ChunkDraws()[0].indices[5], 5);

    // More than asked for: an error, nothing drawn.
    ASSERT_TRUE(vbo->GetChunk(8, 4, 6, 0, &chunk));
    {
        LogCapture log;
        vbo->ReleaseChunk(chunk, 5, 6);
        EXPECT_TRUE(log.Contains("released with 5 vertices and 6 indices"));
    }
    vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
    // A stride x count that wraps 32 bits is refused.
    {
        LogCapture log;
        EXPECT_FALSE(vbo->GetChunk(65536, 65537, 0, 0, &chunk));
        EXPECT_TRUE(log.Contains("chunk refused"));
    }
    Sync();
    EXPECT_EQ(real->ChunkDraws().size(), 1u);

    if (GetParam())
    {
        // Released with 0 vertices, or with indices asked for and none written: nothing is sent, and the
        // draws after it send nothing either (direct, the real buffer decides).
        const uint32_t before = client->GetCurrentStream().GetWritePosition();
        ASSERT_TRUE(vbo->GetChunk(8, 4, 0, 0, &chunk));
        vbo->ReleaseChunk(chunk, 0, 0);
        vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
        ASSERT_TRUE(vbo->GetChunk(8, 4, 6, 0, &chunk));
        vbo->ReleaseChunk(chunk, 4, 0);
        vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
        EXPECT_EQ(client->GetCurrentStream().GetWritePosition(), before);

        // The worker's real buffer refuses a chunk: its data is consumed and the commands after it run.
        real->GetRecordingDynamicVBO()->SetFailChunks(true);
        ASSERT_TRUE(vbo->GetChunk(8, 2, 0, 0, &chunk));
        vbo->ReleaseChunk(chunk, 2, 0);
        vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
        client->SetViewport(RectInt{1, 1, 2, 2});
        Sync();
        real->GetRecordingDynamicVBO()->SetFailChunks(false);
        EXPECT_EQ(real->ChunkDraws().size(), 1u);
        EXPECT_EQ(real->CountCallsNamed("SetViewport"), 1);
        ASSERT_TRUE(vbo->GetChunk(4, 3, 0, 0, &chunk));
        std::memset(chunk.vertexData, 0x22, 12);
        vbo->ReleaseChunk(chunk, 3, 0);
        vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
        Sync();
        ASSERT_EQ(real->ChunkDraws().size(), 2u);
        EXPECT_EQ(real->ChunkDraws()[1].vertices[11], 0x22);
    }
}

TEST_P(ClientModeTest, AFullRingOfUnpublishedCommandsDoesNotStall)
{
    // Viewports are not published one by one: 12 MiB of them pass an 8 MiB ring only when each side
    // publishes before it waits.
    Watchdog watchdog(120.0);
    real->SetRecordCalls(false);
    const int32_t count = 12 * 1024 * 1024 / 20;
    for (int32_t i = 0; i < count; ++i)
        client->SetViewport(RectInt{i, 0, 1, 1});
    Sync();
    real->SetRecordCalls(true);
    EXPECT_EQ(real->GetViewport().x, count - 1);
}
TEST_P(ClientModeTest, DisplayListsReplayWhatWasRecorded)
{
    ASSERT_TRUE(client->BeginRecording());
    EXPECT_TRUE(client->IsRecording());
    {
        // One recording at a time: a second is refused and changes nothing.
        LogCapture log;
        EXPECT_FALSE(client->BeginRecording());
        EXPECT_TRUE(log.Contains("already being recorded"));
        EXPECT_EQ(client->GetRecordingDepth(), 1);
    }
    client->SetViewport(RectInt{3, 4, 5, 6});
    client->DisableScissor();
    Sync();
    // Recorded, not yet run.
    EXPECT_EQ(real->CountCallsNamed("SetViewport"), 0);
    ThreadedDisplayList* list = nullptr;
    ASSERT_TRUE(client->EndRecording(&list, nullptr));
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(client->IsRecording());
    EXPECT_EQ(client->IsSerializing(), GetParam());
    // Ending issued it once; each call replays it.
    list->Call(nullptr);
    list->Call(nullptr);
    Sync();
    EXPECT_EQ(real->CountCallsNamed("SetViewport"), 3);
    EXPECT_EQ(real->CountCalls("DisableScissor"), 3);

    // Nested: a list recorded while calling the first replays at depth 2 and comes back to depth 0.
    ASSERT_TRUE(client->BeginRecording());
    list->Call(nullptr);
    client->DisableScissor();
    ThreadedDisplayList* outer = nullptr;
    ASSERT_TRUE(client->EndRecording(&outer, nullptr));
    outer->Call(nullptr);
    Sync();
    EXPECT_EQ(real->CountCallsNamed("SetViewport"), 5);
    EXPECT_EQ(real->CountCalls("DisableScissor"), 7);
    EXPECT_EQ(client->GetWorker()->GetCallDepth(), 0);
    // The replay ended with the lists' ends (threaded, the sync's fence follows them).
    if (!GetParam())
    {
        EXPECT_EQ(GfxDeviceWorker::GetLastCommand(), (int32_t)kGfxCmd_EndDisplayList);
    }

    // The owners let go while a replay is still queued: the replay keeps the lists alive.
    outer->Call(nullptr);
    outer->Release();
    list->Release();
    Sync();
    EXPECT_EQ(real->CountCalls("DisableScissor"), 9);
}

// Where each parameter's value lies in a prepared buffer: values in id order, then textures, then buffers.
std::map<std::string, int32_t> ValueOffsets(const GpuProgramParameterList& params)
{
    std::map<std::string, int32_t> offsets;
    int32_t offset = 0;
    for (const GpuProgramParameterList::ValueParameter& p : params.GetValueParams())
    {
        offsets[FastPropertyName::GetName(p.m_NameIndex)] = offset;
        offset += p.m_IsMatrix ? 68 : 16;
    }
    for (const GpuProgramParameterList::TextureParameter& t : params.GetTextureParams())
    {
        offsets[FastPropertyName::GetName(t.m_NameIndex)] = offset;
        offset += 12;
    }
    for (const GpuProgramParameterList::BufferParameter& b : params.GetBufferParams())
    {
        offsets[FastPropertyName::GetName(b.m_NameIndex)] = offset;
        offset += 4;
    }
    return offsets;
}

template <class T> T ValueAt(const std::vector<uint8_t>& bytes, int32_t offset)
{
    T value{};
    if (offset >= 0 && (size_t)offset + sizeof(T) <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

TEST_P(ClientModeTest, DisplayListsPatchTheCallsShaderValuesOfEveryKind)
{
    // A fragment program with a value of each kind. The call's sheet (the second source) and the
    // built-ins are read again on every call; the material's own sheet is frozen in the recording.
    GpuProgramParameterList params;
    params.AddVectorParam(0, 0, 1, "_ListFloat", -1, nullptr);
    params.AddVectorParam(1, 0, 4, "_ListColor", -1, nullptr);
    params.AddMatrixParam(2, 0, "_ListMatrix", 4, 4, -1, nullptr);
    params.AddVectorParam(3, 0, 4, "_ListFrozen", -1, nullptr);
    params.AddVectorParam(4, 0, 4, "_Time", -1, nullptr);
    params.AddTextureParam(2, 3, "_ListTex", 2, nullptr);
    params.AddBufferParam(0, "_ListBuffer", nullptr, 0, 0);
    params.EnsureReady();
    const std::map<std::string, int32_t> at = ValueOffsets(params);
    const FastPropertyName time("_Time");
    ASSERT_TRUE(time.IsBuiltinVector());
    Vector4f& timeValue = GetBuiltinShaderParamValues().vectors[(uint32_t)time.index & ~kBuiltinParamTagMask];
    ShaderDesc::SubProgram fragment("", nullptr);
    fragment.SetParameters(&params);
    ShaderDesc::SubProgram* programs[kShaderStageCount] = {};
    programs[kShaderStageFragment] = &fragment;

    ShaderDesc::PropertySheet material(kMemShader);
    material.SetVector(FastPropertyName("_ListFrozen"), 7, 7, 7, 7);
    ShaderDesc::PropertySheet call(kMemShader);
    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(1, 2, 3));
    auto setCall = [&](float f, float red, float x, int32_t texture, float seconds)
    {
        call.SetFloat(FastPropertyName("_ListFloat"), f);
        call.SetVector(FastPropertyName("_ListColor"), red, 0.5f, 0.25f, 1);
        moved.SetTranslate(Vector3f(x, 2, 3));
        call.SetMatrix(FastPropertyName("_ListMatrix"), moved);
        call.SetTextureByID(FastPropertyName("_ListTex"), texture, 4, 4, 0.25f, 0.25f, 1, 1);
        timeValue = Vector4f(seconds, 0, 0, 0);
    };
    setCall(0.5f, 1.0f, 1.0f, 42, 10.0f);

    ASSERT_TRUE(client->BeginRecording());
    client->SetShadersMainThread(programs, &material, &call);
    ThreadedDisplayList* list = nullptr;
    ASSERT_TRUE(client->EndRecording(&list, &call));
    ASSERT_NE(list, nullptr);
    // Float, colour, matrix, time, texture and buffer are patched; the frozen value is not.
    EXPECT_EQ(list->GetPatchCount(), 6u);

    setCall(0.75f, 0.125f, 9.0f, 43, 20.0f);
    list->Call(&call);
    ShaderDesc::PropertySheet empty(kMemShader);
    list->Call(&empty);
    Sync();

    ASSERT_EQ(real->shaderValues.size(), 3u);
    struct Expected
    {
        float f, red, x, time;
        int32_t texture;
    };
    // Issued once at the end of the recording, then called with new values, then with a sheet lacking
    // them all: 0, zeros, the identity, no texture, no buffer.
    const Expected expected[] = {
        {0.5f, 1.0f, 1.0f, 10.0f, 42}, {0.75f, 0.125f, 9.0f, 20.0f, 43}, {0, 0, 0, 20.0f, 0}};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const std::vector<uint8_t>& values = real->shaderValues[i];
        ASSERT_EQ(values.size(), (size_t)params.GetValuesSize());
        EXPECT_EQ(ValueAt<float>(values, at.at("_ListFloat")), expected[i].f);
        EXPECT_EQ(ValueAt<float>(values, at.at("_ListColor")), expected[i].red);
        EXPECT_EQ(ValueAt<float>(values, at.at("_ListColor") + 4), i < 2 ? 0.5f : 0.0f);
        EXPECT_EQ(ValueAt<int32_t>(values, at.at("_ListMatrix")), 16);
        // Column-major: the translation's x is element 12, after the count word.
        EXPECT_EQ(ValueAt<float>(values, at.at("_ListMatrix") + 4 + 12 * 4), expected[i].x);
        EXPECT_EQ(ValueAt<float>(values, at.at("_ListMatrix") + 4), 1.0f);
        EXPECT_EQ(ValueAt<float>(values, at.at("_ListFrozen")), 7.0f);
        EXPECT_EQ(ValueAt<float>(values, at.at("_Time")), expected[i].time);
        EXPECT_EQ(ValueAt<int32_t>(values, at.at("_ListTex")), i < 2 ? 2 : 0);
        EXPECT_EQ(ValueAt<int32_t>(values, at.at("_ListTex") + 4), i < 2 ? 3 : 0);
        EXPECT_EQ(ValueAt<int32_t>(values, at.at("_ListTex") + 8), expected[i].texture);
        EXPECT_EQ(ValueAt<int32_t>(values, at.at("_ListBuffer")), 0);
    }
    list->Release();
    Sync();
    fragment.SetParameters(nullptr);
    timeValue = Vector4f(0, 0, 0, 0);
}

TEST_P(ClientModeTest, DrawsGoIntoTheRecordingInBothModes)
{
    // A draw must follow the state the list sets: the direct client records it too instead of
    // drawing at once.
    ASSERT_TRUE(client->BeginRecording());
    client->SetViewport(RectInt{1, 2, 3, 4});
    DrawBuffersRange range = {};
    range.vertexCount = 3;
    client->DrawBuffers(nullptr, nullptr, 0, &range, 1, nullptr, VertexChannelBindings());
    Sync();
    EXPECT_EQ(real->CountCallsNamed("DrawBuffers"), 0);
    ThreadedDisplayList* list = nullptr;
    ASSERT_TRUE(client->EndRecording(&list, nullptr));
    list->Call(nullptr);
    Sync();
    const std::vector<std::string> calls = DeviceCalls();
    std::vector<std::string> names;
    for (const std::string& call : calls)
    {
        const std::string name = call.substr(0, call.find('('));
        if (name == "SetViewport" || name == "DrawBuffers")
            names.push_back(name);
    }
    const std::vector<std::string> expected = {"SetViewport", "DrawBuffers", "SetViewport", "DrawBuffers"};
    EXPECT_EQ(names, expected);
    list->Release();
    Sync();
}

TEST_P(ClientModeTest, AReferenceGivenBackWhileRecordingIsGivenBackOnce)
{
    // Recorded, each call of the list would give it back again.
    ThreadSharedObject* mesh = NewSharedBlock(10);
    ThreadSharedObject* texture = NewSharedBlock(10);
    ThreadSharedObject* job = NewSharedBlock(10);
    ASSERT_TRUE(client->BeginRecording());
    client->SetViewport(RectInt{1, 1, 1, 1});
    client->ReleaseThreadSharedObjectA(mesh);
    client->ReleaseThreadSharedObjectB(texture);
    client->ReleaseThreadSharedObjectC(job);
    ThreadedDisplayList* list = nullptr;
    ASSERT_TRUE(client->EndRecording(&list, nullptr));
    list->Call(nullptr);
    list->Call(nullptr);
    Sync();
    EXPECT_EQ(real->CountCallsNamed("SetViewport"), 3);
    EXPECT_EQ(mesh->GetRefCount(), 9);
    EXPECT_EQ(texture->GetRefCount(), 9);
    EXPECT_EQ(job->GetRefCount(), 9);
    list->Release();
    Sync();
    for (ThreadSharedObject* object : {mesh, texture, job})
        for (int32_t left = object->GetRefCount(); left > 0; --left)
            object->Release();
}

TEST_P(ClientModeTest, MeshDataBehindAPointerModeUploadIsGivenBackOnceTheWorkerIsPastIt)
{
    // The worker may still be reading the caller's bytes: the reference is given back after that, once.
    VertexBuffer* buffer = client->CreateVertexBuffer();
    ASSERT_NE(buffer, nullptr);
    std::vector<uint8_t> bytes(4096, 7);
    ThreadSharedObject* mesh = NewSharedBlock(2);
    client->UpdateVertexBuffer(buffer, 0, 0, (int64_t)bytes.size(), bytes.data(), 1);
    client->ReleaseThreadSharedObjectA(mesh);
    Sync();
    EXPECT_EQ(mesh->GetRefCount(), 1);
    const std::vector<uint8_t>& stored =
        static_cast<RecordingVertexBuffer*>(static_cast<ThreadedVertexBuffer*>(buffer)->realBuffer)->bytes;
    EXPECT_EQ(stored, bytes);
    // Once the worker is past the upload, mesh data goes back at once.
    mesh->AddRef();
    client->ReleaseThreadSharedObjectA(mesh);
    EXPECT_EQ(mesh->GetRefCount(), 1);
    mesh->Release();
    client->DeleteVertexBuffer(buffer);
    Sync();
}

TEST_P(ClientModeTest, AFailedRecordingRunsOnceAndIsNotKept)
{
    ASSERT_TRUE(client->BeginRecording());
    client->SetViewport(RectInt{7, 7, 7, 7});
    // Destroying a sub-program cannot be replayed.
    client->DestroySubProgram(nullptr);
    ThreadedDisplayList* list = reinterpret_cast<ThreadedDisplayList*>(1);
    EXPECT_FALSE(client->EndRecording(&list, nullptr));
    EXPECT_EQ(list, nullptr);
    Sync();
    EXPECT_EQ(real->CountCallsNamed("SetViewport"), 1);
    EXPECT_EQ(real->CountCallsNamed("DestroySubProgram"), 1);
}

TEST_P(ClientModeTest, ReplaysDeeperThanTheWorkerTakesAreRefused)
{
    // Five lists, each calling the one before: the fifth would replay at depth 5 of 4.
    std::vector<ThreadedDisplayList*> lists;
    ASSERT_TRUE(client->BeginRecording());
    client->SetViewport(RectInt{9, 9, 9, 9});
    ThreadedDisplayList* list = nullptr;
    ASSERT_TRUE(client->EndRecording(&list, nullptr));
    lists.push_back(list);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(client->BeginRecording());
        lists.back()->Call(nullptr);
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        lists.push_back(list);
    }
    Sync();
    EXPECT_EQ(real->CountCallsNamed("SetViewport"), 4);
    {
        LogCapture log;
        ASSERT_TRUE(client->BeginRecording());
        lists.back()->Call(nullptr);
        ASSERT_TRUE(client->EndRecording(&list, nullptr));
        lists.push_back(list);
        list->Call(nullptr);
        Sync();
        EXPECT_TRUE(log.Contains("Display list replay refused: deeper than 4 levels"));
    }
    // The two deep replays reached depth 4 and went no further: the innermost list did not run.
    EXPECT_EQ(real->CountCallsNamed("SetViewport"), 4);
    EXPECT_EQ(client->GetWorker()->GetCallDepth(), 0);
    for (ThreadedDisplayList* each : lists)
        each->Release();
    Sync();
}
} // namespace
