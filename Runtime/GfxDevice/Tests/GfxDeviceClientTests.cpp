// The graphics device client over the recording device: creation flags, the state mirror, the state
// caches, and every resource kind reaching the real device as its own objects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Keeps the objects the client handed on, which the call log does not show.
class CapturingDevice : public RecordingGfxDevice
{
public:
    void SetBlendState(const DeviceBlendState* state) override
    {
        // The pointer is noted before forwarding to the base class, so the call log and the
        // captured object describe the same call.
        lastBlend = state;
        RecordingGfxDevice::SetBlendState(state);
    }
    void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override
    {
        lastStencil = state;
        RecordingGfxDevice::SetStencilState(state, stencilRef);
    }
    void DeleteVertexBuffer(VertexBuffer* buffer) override
    {
        deletedVertices.push_back(buffer);
        RecordingGfxDevice::DeleteVertexBuffer(buffer);
    }
    void DeleteIndexBuffer(IndexBuffer* buffer) override
    {
        deletedIndices.push_back(buffer);
        RecordingGfxDevice::DeleteIndexBuffer(buffer);
    }
    const DeviceBlendState* lastBlend = nullptr;
    const DeviceStencilState* lastStencil = nullptr;
    // These hold addresses for comparison after the buffers have been deleted, so the entries must
    // not be dereferenced.
    std::vector<const VertexBuffer*> deletedVertices;
    std::vector<const IndexBuffer*> deletedIndices;
};

// The factory is a plain function pointer and cannot carry a fixture, so the device it made last
// is passed out through this global. It does not own the device: deleting the client, or the
// device itself when there is no client, leaves it dangling until the next factory call or reset.
CapturingDevice* gClientRealMade = nullptr;

GfxDevice* MakeClientRealDevice(int32_t renderer)
{
    gClientRealMade = VexelNew<CapturingDevice>(kMemGfxDevice);
    gClientRealMade->SetRenderer(renderer);
    // Tag 7 differs from the 1 that a client without a real device reports, so a test can tell a
    // forwarded answer from the client's own.
    gClientRealMade->SetDeviceTag(7);
    return gClientRealMade;
}

GfxDevice* FailingClientFactory(int32_t)
{
    // Clearing the global keeps a device from an earlier test from passing for one made by this
    // call.
    gClientRealMade = nullptr;
    return nullptr;
}

class GfxDeviceClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The factory must be registered before the client is created, since creation calls it to
        // get the real device.
        RegisterGfxDeviceFactory(11, &MakeClientRealDevice);
        GfxDevice* device = CreateClientGfxDevice(11, 0);
        ASSERT_NE(device, nullptr);
        client = dynamic_cast<GfxDeviceClient*>(device);
        ASSERT_NE(client, nullptr);
        real = gClientRealMade;
        ASSERT_EQ(client->GetRealDevice(), real);
        SetGfxDevice(client);
        // Creation may already have made calls on the real device. Dropping them lets each test
        // count from zero.
        real->ClearCalls();
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        // Deletes the real device as well, so the fixture must not delete it separately. The
        // global device pointer is cleared first so that it does not refer to a destroyed client.
        VexelDelete(client, kMemGfxDevice);
        RegisterGfxDeviceFactory(11, nullptr);
        // The client request and the selected API are process-wide settings, and are put back so
        // that later tests start from the defaults.
        SetGfxClientRequest(-1);
        SetSelectedRenderingAPI(0);
    }

    GfxDeviceClient* client = nullptr;
    CapturingDevice* real = nullptr;
};

// Follows the creation flags through three outcomes: the bare real device, a client with nothing
// behind it, and a direct client that owns its real device. Each device is deleted before the next
// is made, because ownership differs between the cases.
TEST(GfxDeviceClientCreation, FlagsChooseTheDevice)
{
    RegisterGfxDeviceFactory(11, &MakeClientRealDevice);
    // 4: the real device itself.
    GfxDevice* device = CreateClientGfxDevice(11, 4);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device, gClientRealMade);
    EXPECT_EQ(dynamic_cast<GfxDeviceClient*>(device), nullptr);
    VexelDelete(device, kMemGfxDevice);

    // 8: a client without a real device.
    device = CreateClientGfxDevice(11, 8);
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetRealDevice(), nullptr);
    EXPECT_TRUE(client->IsValidState());
    EXPECT_EQ(client->GetRenderer(), 0);
    EXPECT_EQ(client->GetDeviceTag(), 1);
    EXPECT_EQ(client->GetDeviceHandle(), nullptr);
    // With no real device to create a buffer on, the client returns null instead of a wrapper
    // around nothing.
    EXPECT_EQ(client->CreateVertexBuffer(), nullptr);
    VexelDelete(device, kMemGfxDevice);

    // 0: a direct client in front of the real device, which it registers.
    device = CreateClientGfxDevice(11, 0);
    client = dynamic_cast<GfxDeviceClient*>(device);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetRealDevice(), gClientRealMade);
    EXPECT_EQ(GetRealGfxDevicePtr(), gClientRealMade);
    EXPECT_EQ(client->GetRenderer(), 11);
    EXPECT_EQ(client->GetDeviceTag(), 7);
    EXPECT_FALSE(client->IsThreaded());
    EXPECT_EQ(client->GetDeviceLevel(), gClientRealMade->GetDeviceLevel());
    VexelDelete(device, kMemGfxDevice);
    // The client's destruction took the real device with it.
    EXPECT_EQ(GetRealGfxDevicePtr(), nullptr);
    RegisterGfxDeviceFactory(11, nullptr);
}

TEST(GfxDeviceClientCreation, RefusedFlagsMakeNothing)
{
    RegisterGfxDeviceFactory(11, &MakeClientRealDevice);
    struct Case
    {
        uint32_t flags;
        const char* message;
    };
    const Case cases[] = {
        {1 | 8, "needs its worker on its own thread"},
        {1 | 16, "needs its worker on its own thread"},
    };
    for (const Case& c : cases)
    {
        // Reset for each case, so that a null afterwards proves the flags were refused before the
        // factory was called and no real device had to be undone.
        gClientRealMade = nullptr;
        LogCapture log;
        EXPECT_EQ(CreateClientGfxDevice(11, c.flags), nullptr) << c.flags;
        EXPECT_TRUE(log.Contains(c.message)) << c.flags;
        EXPECT_EQ(gClientRealMade, nullptr) << c.flags;
    }
    // A real device that cannot be made: no client, direct or threaded, and no worker thread is left.
    RegisterGfxDeviceFactory(11, &FailingClientFactory);
    // Flag 0 asks for a direct client and flag 1 for a threaded one. Both have to give up when the
    // factory returns null, and the threaded path must not leave its client registered either.
    EXPECT_EQ(CreateClientGfxDevice(11, 0), nullptr);
    EXPECT_EQ(CreateClientGfxDevice(11, 1), nullptr);
    EXPECT_EQ(GetThreadedGfxDeviceClient(), nullptr);
    RegisterGfxDeviceFactory(11, nullptr);
}

TEST(GfxDeviceClientCreation, StartUpTakesThePlayersChoice)
{
    RegisterGfxDeviceFactory(11, &MakeClientRealDevice);
    // With API 3 selected, start-up reaches the factory registered under 11. The failing factory
    // further down relies on the same route.
    SetSelectedRenderingAPI(3);
    struct Case
    {
        int32_t request;
        bool made;
        bool client;
        uint32_t flags;
    };
    // Without a request the start-up's own flags always hold 4 (the device itself).
    const Case cases[] = {{-1, true, false, 4}, {0, true, true, 0}, {1, true, true, 1}};
    for (const Case& c : cases)
    {
        SetGfxClientRequest(c.request);
        LogCapture log;
        EXPECT_EQ(InitializeGfxDevice(), c.made) << c.request;
        // Start-up may set other bits of its own here, so just the bit for the bare device is
        // tested. An explicit request has to arrive unchanged and is compared exactly.
        if (c.request < 0)
            EXPECT_NE(GetLastGfxDeviceCreationFlags() & c.flags, 0u);
        else
            EXPECT_EQ(GetLastGfxDeviceCreationFlags(), c.flags) << c.request;
        // The pointer is taken before the global is cleared, because clearing it does not delete
        // the device and the test must still do so.
        GfxDevice* device = GetGfxDevicePtr();
        EXPECT_EQ(dynamic_cast<GfxDeviceClient*>(device) != nullptr, c.client) << c.request;
        SetGfxDevice(nullptr);
        VexelDelete(device, kMemGfxDevice);
    }
    SetGfxClientRequest(-1);
    RegisterGfxDeviceFactory(11, &FailingClientFactory);
    SetGfxClientRequest(0);
    EXPECT_FALSE(InitializeGfxDevice());
    EXPECT_EQ(GetGfxDevicePtr(), nullptr);
    SetGfxClientRequest(-1);
    RegisterGfxDeviceFactory(11, nullptr);
    SetSelectedRenderingAPI(0);
}

TEST_F(GfxDeviceClientTest, StateObjectsAreMadeOncePerDescriptor)
{
    GfxBlendState a{};
    GfxBlendState b{};
    // The two descriptors differ in this field alone. They must still get separate state objects,
    // so the cache key has to cover the reserved field too.
    b.reserved = 1;
    DeviceBlendState* first = client->CreateBlendState(a);
    EXPECT_EQ(client->CreateBlendState(a), first);
    DeviceBlendState* second = client->CreateBlendState(b);
    EXPECT_NE(second, first);
    // Three requests with two distinct descriptors reach the real device twice. The repeated one
    // is answered from the cache.
    EXPECT_EQ(real->CountCalls("CreateBlendState"), 2);
    GfxDepthState depth{};
    GfxStencilState stencil{};
    GfxRasterState raster{};
    for (int i = 0; i < 2; ++i)
    {
        client->CreateDepthState(depth);
        client->CreateStencilState(stencil);
        client->CreateRasterState(raster);
    }
    EXPECT_EQ(real->CountCalls("CreateDepthState"), 1);
    EXPECT_EQ(real->CountCalls("CreateStencilState"), 1);
    EXPECT_EQ(real->CountCalls("CreateRasterState"), 1);

    // The set operations pass the real state.
    const DeviceBlendState* realState = reinterpret_cast<ClientDeviceBlendState*>(first)->realState;
    real->ClearCalls();
    client->SetBlendState(first);
    EXPECT_EQ(real->CountCallsNamed("SetBlendState"), 1);
    ASSERT_NE(realState, nullptr);
    EXPECT_EQ(real->lastBlend, realState);
    // The same descriptor was used in the loop above, so this returns the cached wrapper and makes
    // no new state.
    DeviceStencilState* stencilState = client->CreateStencilState(stencil);
    client->SetStencilState(stencilState, 3);
    EXPECT_EQ(real->lastStencil, reinterpret_cast<ClientDeviceStencilState*>(stencilState)->realState);
}

TEST_F(GfxDeviceClientTest, MirrorAnswersWithoutTheRealDevice)
{
    EXPECT_FALSE(client->IsScissorEnabled());
    client->SetScissorRect(RectInt{1, 2, 3, 4});
    // Setting a rectangle also turns the scissor on. There is no separate enable call, and
    // DisableScissor is what turns it off again.
    EXPECT_TRUE(client->IsScissorEnabled());
    EXPECT_EQ(client->GetScissorRect().width, 3);
    client->DisableScissor();
    EXPECT_FALSE(client->IsScissorEnabled());

    client->SetViewport(RectInt{5, 6, 70, 80});
    real->ClearCalls();
    EXPECT_EQ(client->GetViewport().height, 80);
    client->SetSRGBWrite(true);
    EXPECT_TRUE(client->GetSRGBWrite());
    EXPECT_EQ(real->CountCalls("GetSRGBWrite"), 0);

    // An unchanged invert flag reaches nothing.
    real->ClearCalls();
    // The flag starts out false, so this is a repeat and is filtered by the client. The change to
    // true that follows is forwarded once.
    client->SetInvertProjectionMatrix(false);
    EXPECT_TRUE(real->Calls().empty());
    client->SetInvertProjectionMatrix(true);
    EXPECT_EQ(real->CountCallsNamed("SetInvertProjectionMatrix"), 1);
    EXPECT_TRUE(real->GetInvertProjectionMatrix());
    EXPECT_TRUE(client->GetInvertProjectionMatrix());

    // The view resets the world: world-view is the view alone.
    Matrix4x4f world;
    // Puts 9 in the x translation of the world and, below, 4 in the y translation of the view.
    // Different cells show which matrix contributed: a world that survived SetViewMatrix would
    // leave 9 at (0, 3) of the product.
    world.Get(0, 3) = 9.0f;
    client->SetWorldMatrix(world);
    Matrix4x4f view;
    view.Get(1, 3) = 4.0f;
    // Order matters to callers: the world has to be set after the view, because setting the view
    // throws the earlier world away.
    client->SetViewMatrix(view);
    const Matrix4x4f& worldView = client->GetWorldViewMatrix();
    EXPECT_EQ(worldView.Get(1, 3), 4.0f);
    EXPECT_EQ(worldView.Get(0, 3), 0.0f);
    EXPECT_EQ(client->GetWorldMatrix().Get(0, 3), 0.0f);
}

TEST_F(GfxDeviceClientTest, BuffersAndDrawsReachTheRealDeviceAsItsOwn)
{
    VertexBuffer* vertices = client->CreateVertexBuffer();
    IndexBuffer* indices = client->CreateIndexBuffer();
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    // The real buffers are fetched up front, since the wrappers that hold them are gone by the
    // time the deletions are checked.
    VertexBuffer* realVertices = static_cast<ThreadedVertexBuffer*>(vertices)->realBuffer;
    IndexBuffer* realIndices = static_cast<ThreadedIndexBuffer*>(indices)->realBuffer;
    ASSERT_NE(realVertices, nullptr);
    const uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    client->UpdateVertexBuffer(vertices, 1, 0, 16, bytes, 0);
    // The size is asked of the client's wrapper, which has to follow the update just as the real
    // buffer does.
    EXPECT_EQ(vertices->GetBufferSize(), 16);
    EXPECT_EQ(static_cast<RecordingVertexBuffer*>(realVertices)->bytes,
              std::vector<uint8_t>(bytes, bytes + 16));

    // A partial write lands in the real buffer's memory.
    uint8_t* mapped = static_cast<uint8_t*>(client->BeginVertexBufferWrite(vertices, 4, 4));
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0xAB, 4);
    client->EndVertexBufferWrite(vertices, 4);
    const std::vector<uint8_t>& stored = static_cast<RecordingVertexBuffer*>(realVertices)->bytes;
    EXPECT_EQ(stored[3], 4);
    EXPECT_EQ(stored[4], 0xAB);
    EXPECT_EQ(stored[7], 0xAB);
    EXPECT_EQ(stored[8], 9);

    VertexChannelsLayout layout{};
    layout.channels[0].dimension = 3;
    VertexDeclaration* declaration = client->GetVertexDeclaration(layout);
    // An equal layout gives back the same declaration, and the real device is asked for it once.
    EXPECT_EQ(client->GetVertexDeclaration(layout), declaration);
    EXPECT_EQ(real->CountCalls("GetVertexDeclaration"), 1);

    VertexStreamSource stream;
    stream.buffer = vertices;
    stream.stride = 8;
    DrawBuffersRange range;
    range.indexCount = 3;
    real->ClearDraws();
    client->DrawBuffers(indices, &stream, 1, &range, 1, declaration, VertexChannelBindings());
    ASSERT_EQ(real->Draws().size(), 1u);
    // The client was given its own wrappers, and the recorded draw must hold the buffers inside
    // them. The stream's stride passes through unchanged while its buffer is swapped.
    EXPECT_EQ(real->Draws()[0].indexBuffer, realIndices);
    ASSERT_EQ(real->Draws()[0].streams.size(), 1u);
    EXPECT_EQ(real->Draws()[0].streams[0].buffer, realVertices);
    EXPECT_EQ(real->Draws()[0].streams[0].stride, 8);

    // More streams than any device takes: refused, nothing drawn.
    VertexStreamSource many[9];
    LogCapture log;
    client->DrawBuffers(nullptr, many, 9, &range, 1, declaration, VertexChannelBindings());
    EXPECT_TRUE(log.Contains("9 vertex streams"));
    // The draws were not cleared after the first one, so a count of 1 means that the refused call
    // added nothing.
    EXPECT_EQ(real->Draws().size(), 1u);

    real->ClearCalls();
    client->DeleteVertexBuffer(vertices);
    client->DeleteIndexBuffer(indices);
    EXPECT_EQ(real->deletedVertices, std::vector<const VertexBuffer*>{realVertices});
    EXPECT_EQ(real->deletedIndices, std::vector<const IndexBuffer*>{realIndices});
}

TEST_F(GfxDeviceClientTest, RenderTargetsCheckTheirSizesAndBindTheRealSurfaces)
{
    RenderSurfaceBase* color = client->CreateRenderColorSurface(20, 256, 256, 1, 0, 2, 0, 0);
    // The depth surface is 128 x 128 against a 256 x 256 color surface on purpose, to set off the
    // size check.
    RenderSurfaceBase* depth = client->CreateRenderDepthSurface(20, 128, 128, 1, 2, 1, 0);
    ASSERT_NE(AsClientSurface(color)->realSurface, nullptr);
    RenderTargetSetup setup;
    setup.color[0] = color;
    setup.colorCount = 1;
    setup.depth = depth;
    {
        LogCapture log;
        client->SetRenderTargets(setup);
        EXPECT_TRUE(log.Contains("Dimensions of color surface does not match dimensions of depth surface"));
    }
    // The mismatch is reported but does not stop the call: both real surfaces are bound all the
    // same. The client keeps its own handles for its getters, while the real device sees the inner
    // surfaces.
    EXPECT_EQ(real->GetActiveRenderColorSurface(0), AsClientSurface(color)->realSurface);
    EXPECT_EQ(real->GetActiveRenderDepthSurface(), AsClientSurface(depth)->realSurface);
    EXPECT_EQ(client->GetActiveRenderColorSurface(0), color);
    EXPECT_EQ(client->GetActiveTargetWidth(), 256);

    // The back buffer is not checked, and stands for the real device's back buffer.
    setup.color[0] = client->GetBackBufferColorSurface();
    {
        LogCapture log;
        client->SetRenderTargets(setup);
        EXPECT_FALSE(log.Contains("Dimensions of color surface"));
    }
    EXPECT_EQ(real->GetActiveRenderColorSurface(0), real->GetBackBufferColorSurface());

    // A destroyed surface leaves the mirror; an empty handle does nothing.
    real->ClearCalls();
    // The surface is still bound as the depth target here. The mirror has to forget it, or the
    // getter would hand out a destroyed surface.
    client->DestroyRenderSurface(depth);
    EXPECT_EQ(client->GetActiveRenderDepthSurface(), nullptr);
    EXPECT_EQ(real->CountCallsNamed("DestroyRenderSurface"), 1);
    client->DestroyRenderSurface(nullptr);
    client->DiscardContents(nullptr);
    // The single call is the destruction of the depth surface. Neither null handle was passed on.
    EXPECT_EQ(real->Calls().size(), 1u);
    client->DestroyRenderSurface(color);
}

TEST_F(GfxDeviceClientTest, UploadsReadBacksAndFramesAreForwarded)
{
    std::vector<uint8_t> pixels(64, 7);
    client->UploadTexture2D(30, 2, pixels.data(), 64, 4, 4, 4, 1, 0, 0, 0);
    // A 2 x 2 region at 4 bytes per pixel needs 16 bytes, well within the 64 bytes of the 4 x 4
    // source.
    client->UploadTextureSubData2D(30, pixels.data(), 16, 0, 0, 0, 2, 2, 4, 0);
    EXPECT_EQ(real->CountCallsNamed("UploadTexture2D"), 1);
    EXPECT_EQ(real->CountCallsNamed("UploadTextureSubData2D"), 1);

    // Filled with 9 so that the 0 read below proves the buffer was written. RGBA32 at 2 x 2 pixels
    // takes exactly these 16 bytes.
    std::vector<uint8_t> out(16, 9);
    real->SetReadScreenPixelsResult(true);
    EXPECT_TRUE(client->ReadScreenPixelsRGBA32(0, 0, 2, 2, out.data()));
    EXPECT_EQ(out[0], 0);
    real->SetReadScreenPixelsResult(false);
    EXPECT_FALSE(client->ReadScreenPixelsRGBA32(0, 0, 2, 2, out.data()));

    client->BeginFrame();
    EXPECT_TRUE(client->IsInsideFrame());
    client->EndFrame();
    // The second end has no open frame to close and is dropped, so the real device sees one begin
    // and one end.
    client->EndFrame();
    EXPECT_EQ(real->CountCalls("BeginFrame"), 1);
    EXPECT_EQ(real->CountCalls("EndFrame"), 1);
    client->PresentFrame();
    EXPECT_EQ(real->CountCallsNamed("PresentFrameSynchronous"), 1);
    // Fences are the threaded client's; the direct one has none.
    EXPECT_EQ(client->InsertCPUFence(), 0u);
    EXPECT_EQ(client->GetNextCPUFence(), 0u);
}

TEST_F(GfxDeviceClientTest, DeviceLossIsRepairedBetweenFrames)
{
    // While the device is valid the client reports success and does not ask the real device for a
    // repair.
    EXPECT_TRUE(client->HandleInvalidState());
    EXPECT_EQ(real->CountCalls("HandleInvalidState"), 0);

    real->SetValidState(false);
    // The answers are used in order: the first repair works and the second fails.
    real->QueueHandleInvalidStateAnswers({true, false});
    client->BeginFrame();
    real->ClearCalls();
    EXPECT_TRUE(client->HandleInvalidState());
    EXPECT_TRUE(client->IsInsideFrame());
    // The open frame has to be closed before the repair and a new one begun after it, so the
    // caller is still inside a frame when the call returns. The log is compared whole because the
    // order is the point.
    const std::vector<std::string> expected = {"IsValidState", "EndFrame", "HandleInvalidState",
                                               "BeginFrame"};
    EXPECT_EQ(real->Calls(), expected);

    // A repair that fails begins no frame.
    real->SetValidState(false);
    real->ClearCalls();
    EXPECT_FALSE(client->HandleInvalidState());
    EXPECT_FALSE(client->IsInsideFrame());
    EXPECT_EQ(real->CountCalls("BeginFrame"), 0);
}

TEST_F(GfxDeviceClientTest, DynamicVertexBufferIsTheRealOne)
{
    DynamicVBO* vbo = client->GetDynamicVBO();
    ASSERT_NE(vbo, nullptr);
    // The client hands out a dynamic buffer of its own in front of the real one, which lets it
    // check requests and releases before passing them on.
    EXPECT_NE(vbo, real->GetDynamicVBO());
    DynamicVBOChunk chunk;
    // Four vertices of stride 8 are 32 bytes, so the fill below covers the vertex memory exactly
    // and byte 31 is the last one written.
    ASSERT_TRUE(vbo->GetChunk(8, 4, 6, 0, &chunk));
    ASSERT_NE(chunk.vertexData, nullptr);
    std::memset(chunk.vertexData, 0x11, 32);
    for (int i = 0; i < 6; ++i)
        chunk.indexData[i] = (uint16_t)i;
    vbo->ReleaseChunk(chunk, 4, 6);
    real->ClearDraws();
    vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
    ASSERT_EQ(real->ChunkDraws().size(), 1u);
    EXPECT_EQ(real->ChunkDraws()[0].vertexCount, 4u);
    EXPECT_EQ(real->ChunkDraws()[0].indexCount, 6u);
    EXPECT_EQ(real->ChunkDraws()[0].vertices[31], 0x11);

    // A release of more than was asked for: an error, and the chunk is not drawn.
    ASSERT_TRUE(vbo->GetChunk(8, 4, 6, 0, &chunk));
    {
        LogCapture log;
        // Five vertices exceed the four requested. The second round goes over on indices instead,
        // 7 against 6, so each limit is tested by itself.
        vbo->ReleaseChunk(chunk, 5, 6);
        EXPECT_TRUE(log.Contains("released with 5 vertices and 6 indices"));
        vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
        ASSERT_TRUE(vbo->GetChunk(8, 4, 6, 0, &chunk));
        vbo->ReleaseChunk(chunk, 4, 7);
        EXPECT_TRUE(log.Contains("released with 4 vertices and 7 indices"));
        vbo->DrawChunk(chunk, VertexChannelBindings(), nullptr);
    }
    // One draw is left from the valid chunk above. Both chunks with a bad release were passed to
    // DrawChunk and added none.
    EXPECT_EQ(real->ChunkDraws().size(), 1u);

    // Stride x vertices past 32 bits: refused before the real buffer is asked.
    real->ClearCalls();
    {
        LogCapture log;
        // 65536 x 65537 is 4295032832, which is 65536 more than 32 bits can count. A wrapped
        // product would look like a modest 65536-byte request and give far too little memory.
        EXPECT_FALSE(vbo->GetChunk(65536, 65537, 0, 0, &chunk));
        EXPECT_TRUE(log.Contains("chunk refused"));
    }
    EXPECT_EQ(real->CountCallsNamed("DynamicVBO::GetChunk"), 0);
    EXPECT_EQ(chunk.vertexData, nullptr);

    // A real buffer that refuses the chunk: the client's request fails too.
    real->GetRecordingDynamicVBO()->SetFailChunks(true);
    EXPECT_FALSE(vbo->GetChunk(8, 4, 6, 0, &chunk));
    real->GetRecordingDynamicVBO()->SetFailChunks(false);
}

TEST_F(GfxDeviceClientTest, RecordingEndsOnlyWhatBegan)
{
    // An end without a recording stores no list.
    LogCapture log;
    // A non-null marker that is never dereferenced. It shows that the failed end overwrites the
    // caller's pointer with null and does not just leave it alone.
    ThreadedDisplayList* list = reinterpret_cast<ThreadedDisplayList*>(1);
    EXPECT_FALSE(client->EndRecording(&list, nullptr));
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(log.Contains("No display list is being recorded"));
    EXPECT_FALSE(client->IsRecording());
}

TEST_F(GfxDeviceClientTest, ComputeHandlesAreBoxedAndLimited)
{
    const uint32_t sizes[2] = {16, 32};
    ComputeConstantBuffer* boxes[2] = {};
    client->CreateComputeConstantBuffers(2, sizes, boxes);
    ASSERT_NE(boxes[0], nullptr);
    // The handle is really a box that keeps the size beside it. Checking the second entry shows
    // that sizes are matched to handles by index.
    EXPECT_EQ(reinterpret_cast<ComputeHandleBox*>(boxes[1])->size, 32);
    client->DestroyComputeConstantBuffers(2, boxes);
    // Destruction also clears the caller's array, so no stale handle is left in it.
    EXPECT_EQ(boxes[0], nullptr);

    std::vector<uint32_t> tooMany(17, 4);
    std::vector<ComputeConstantBuffer*> out(17, nullptr);
    LogCapture log;
    client->CreateComputeConstantBuffers(17, tooMany.data(), out.data());
    EXPECT_TRUE(log.Contains("17 buffers"));
    // The request is over the limit by count, and not even its first entry is filled: the call
    // does not create the buffers up to the limit and stop there.
    EXPECT_EQ(out[0], nullptr);
}
} // namespace
