/*
 * Exercises the pool that lends out temporary render textures: which requests get a released
 * texture back, which are refused, how long free textures last, and how the pool copes with
 * textures destroyed or released wrongly. The fixture switches on the render texture capabilities
 * and makes a new pool for each test, so texture numbers and counts start afresh. Requests go
 * through the helper Get, and the pool's work is judged from its two counts, the recorded device
 * calls, the log and instance IDs. Those IDs tell whether a texture still exists after its pointer
 * may no longer be followed.
 */
#include <gtest/gtest.h>

#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class TempBufferPoolTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, and its tear-down last, so the capability changes made here
        // are undone with the rest of its state.
        TextureFixture::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasRenderTextures = true;
        caps.maxRenderTextureSize = 2048;
        // With every format supported, a null answer in these tests comes from the request's own
        // sizes and flags.
        for (bool& supported : caps.renderTextureFormatSupported)
            supported = true;
        caps.npotRenderTextureSupport = 2;
        caps.hasRenderToCubemap = true;
        TempBufferPool::Create();
        m_Pool = GetTempBufferPool();
    }
    void TearDown() override
    {
        // Must come before Shutdown, after which m_Pool no longer points to a live pool.
        m_Pool->DestroyAllBuffers();
        TempBufferPool::Shutdown();
        TextureFixture::TearDown();
    }
    // The defaults form one base request, so a test names only what it changes and two calls with
    // equal arguments make identical requests. The fourth argument passed on stays 0 and is not
    // varied here.
    RenderTexture* Get(int32_t width = 256, int32_t height = 256, int32_t depth = 0, uint32_t flags = 0,
                       int32_t readWrite = 1, int32_t antiAliasing = 1)
    {
        return m_Pool->GetTempBuffer(width, height, depth, 0, flags, readWrite, antiAliasing);
    }
    TempBufferPool* m_Pool = nullptr;
};

TEST_F(TempBufferPoolTest, ReleasedTexturesGoToTheNextIdenticalRequest)
{
    RenderTexture* first = Get();
    RenderTexture* second = Get();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    EXPECT_STREQ("TempBuffer 1 256x256", first->GetName());
    EXPECT_STREQ("TempBuffer 2 256x256", second->GetName());
    EXPECT_TRUE(first->IsCreated());
    EXPECT_EQ(61, first->GetHideFlags());
    m_Pool->ReleaseTempBuffer(first);
    // Altered while the texture lies free, to show that the next request gets default settings and
    // not what the last user left.
    first->GetSettings().m_WrapMode = 0;
    first->GetSettings().m_FilterMode = 2;
    // Counted before the reuse: an unchanged count proves that no new colour surface was made for
    // it.
    const int32_t surfacesBefore = m_Device.CountCallsNamed("CreateRenderColorSurface");
    EXPECT_EQ(first, Get());
    EXPECT_EQ(surfacesBefore, m_Device.CountCallsNamed("CreateRenderColorSurface"));
    EXPECT_EQ(1, first->GetSettings().m_WrapMode);
    EXPECT_EQ(1, first->GetSettings().m_FilterMode);
    EXPECT_EQ(0, first->GetSettings().m_Aniso);
    EXPECT_EQ(2, m_Pool->GetInUseCount());

    // requests that differ in one parameter do not match
    m_Pool->ReleaseTempBuffer(first);
    struct Request
    {
        int32_t depth;
        uint32_t flags;
        int32_t readWrite, antiAliasing;
    };
    // The base request is {0, 0, 1, 1}; each row changes one field of it. The texture in first is
    // free all the while, so a match on too few fields would hand it out here.
    const Request others[] = {{0, 0, 2, 1}, {0, 0, 1, 2}, {1, 0, 1, 1}, {0, 4, 1, 1}};
    GetGraphicsCaps().hasSRGBReadWrite = true;
    for (const Request& request : others)
    {
        RenderTexture* other =
            Get(256, 256, request.depth, request.flags, request.readWrite, request.antiAliasing);
        ASSERT_NE(nullptr, other);
        EXPECT_NE(first, other) << request.depth << " " << request.flags << " " << request.antiAliasing;
    }
    // Still free after the four near misses, so the exact request finds it.
    EXPECT_EQ(first, Get());
}

TEST_F(TempBufferPoolTest, InvalidRequestsAnswerNullSilently)
{
    LogCapture log;
    // In order: a camera-relative size with no camera set, a camera-sized cube, a cube with
    // unequal sides, a cube whose side is no power of two, and an antiAliasing of 3.
    EXPECT_EQ(nullptr, Get(-2, -2));
    EXPECT_EQ(nullptr, Get(0, 0, 0, TempBufferPool::kCube));
    EXPECT_EQ(nullptr, Get(128, 64, 0, TempBufferPool::kCube));
    EXPECT_EQ(nullptr, Get(96, 96, 0, TempBufferPool::kCube));
    EXPECT_EQ(nullptr, Get(64, 64, 0, 0, 1, 3));
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
    // A cube of 64 is granted, so the refusals above are due to their sizes and not to the cube
    // flag.
    RenderTexture* cube = Get(64, 64, 0, TempBufferPool::kCube);
    ASSERT_NE(nullptr, cube);
    EXPECT_EQ(4, cube->GetDimension());
}

// A current camera of 1024 x 768 pixels.
bool FakeCameraRect(bool, RectInt* rect)
{
    *rect = RectInt{0, 0, 1024, 768};
    return true;
}

TEST_F(TempBufferPoolTest, CameraSizedRequestsTakeTheCurrentCameraSize)
{
    SetCurrentCameraRectFunction(&FakeCameraRect);
    struct Case
    {
        // An expected width of 0 stands for a refused request.
        int32_t width, height, expectedWidth, expectedHeight;
    };
    // Zero means the full camera size and -n the size divided by n: -2, -2 gives 1024 / 2 by 768 /
    // 2, and -3 gives 768 / 3 = 256. If one side is camera-relative, a positive other side is
    // ignored, so 300 becomes 768. For -5000, 1024 / 5000 truncates to 0 and the request fails.
    const Case cases[] = {{-2, -2, 512, 384}, {-1, 300, 1024, 768}, {0, -3, 1024, 256}, {-5000, -1, 0, 0}};
    for (const Case& c : cases)
    {
        RenderTexture* texture = Get(c.width, c.height);
        if (c.expectedWidth == 0)
        {
            EXPECT_EQ(nullptr, texture) << c.width;
            continue;
        }
        ASSERT_NE(nullptr, texture) << c.width << " x " << c.height;
        EXPECT_EQ(c.expectedWidth, texture->GetWidth());
        EXPECT_EQ(c.expectedHeight, texture->GetHeight());
    }
    // a camera-sized cube is refused even with a camera
    EXPECT_EQ(nullptr, Get(-1, -1, 0, TempBufferPool::kCube));
    // The function is global state, and the test of invalid requests counts on there being no
    // camera.
    SetCurrentCameraRectFunction(nullptr);
}

TEST_F(TempBufferPoolTest, FreeTexturesLiveFifteenAgeingsAfterTheirRelease)
{
    RenderTexture* kept = Get();
    RenderTexture* dropped = Get(128, 128);
    // Taken while both objects live; later only the IDs may be used to ask whether they still
    // exist.
    const int32_t keptID = kept->GetInstanceID(), droppedID = dropped->GetInstanceID();
    m_Pool->ReleaseTempBuffer(kept);
    m_Pool->ReleaseTempBuffer(dropped);
    // Fifteen ageings with a limit of 15 destroy nothing; the sixteenth, below, does. By then kept
    // has been handed out again, so it is no longer free and survives.
    for (int32_t frame = 0; frame < 15; ++frame)
        m_Pool->AgeBuffers(15);
    EXPECT_NE(nullptr, Object::IDToPointer(droppedID));
    EXPECT_EQ(kept, Get());
    m_Pool->AgeBuffers(15);
    EXPECT_EQ(nullptr, Object::IDToPointer(droppedID));
    EXPECT_EQ(kept, Object::IDToPointer(keptID));
    EXPECT_EQ(0u, m_Pool->GetFreeCount());

    // a scene load ages with 0: every free texture goes at once
    m_Pool->ReleaseTempBuffer(kept);
    m_Pool->AgeBuffers(0);
    EXPECT_EQ(nullptr, Object::IDToPointer(keptID));

    // a texture destroyed elsewhere is skipped
    RenderTexture* gone = Get(32, 32);
    m_Pool->ReleaseTempBuffer(gone);
    DeleteObject(gone);
    RenderTexture* fresh = Get(32, 32);
    ASSERT_NE(nullptr, fresh);
    // The number proves a new texture: kept was 1, dropped 2 and gone 3, and reusing kept took no
    // number.
    EXPECT_STREQ("TempBuffer 4 32x32", fresh->GetName());
}

// A texture its user destroyed instead of releasing leaves the in-use set at the next ageing; the
// others stay.
TEST_F(TempBufferPoolTest, TexturesDestroyedWithoutAReleaseAreForgotten)
{
    RenderTexture* kept = Get();
    RenderTexture* destroyed = Get(128, 128);
    ASSERT_NE(nullptr, kept);
    ASSERT_NE(nullptr, destroyed);
    DeleteObject(destroyed);
    EXPECT_EQ(2u, m_Pool->GetInUseCount());
    m_Pool->AgeBuffers(15);
    EXPECT_EQ(1u, m_Pool->GetInUseCount());
    m_Pool->ReleaseTempBuffer(kept);
    EXPECT_EQ(0u, m_Pool->GetInUseCount());
    EXPECT_EQ(1u, m_Pool->GetFreeCount());
}

TEST_F(TempBufferPoolTest, ReleasingTwiceOrAForeignTextureLogs)
{
    RenderTexture* texture = Get();
    m_Pool->ReleaseTempBuffer(nullptr);
    {
        // The inner scope ends this capture before the next begins, so the later one holds only
        // what the second release logs.
        LogCapture log;
        m_Pool->ReleaseTempBuffer(texture);
        EXPECT_TRUE(log.Lines().empty());
    }
    LogCapture log;
    m_Pool->ReleaseTempBuffer(texture);
    EXPECT_EQ(1u, CountOccurrences(log.Text(),
                                   "Attempting to release RenderTexture that were not gotten as a temp "
                                   "buffer\n"));
    // Still one entry: a second would let two requests receive the same texture.
    EXPECT_EQ(1u, m_Pool->GetFreeCount());
}

TEST_F(TempBufferPoolTest, NoCreateFlagAndDestroyingEverything)
{
    RenderTexture* uncreated = Get(64, 64, 0, TempBufferPool::kNoCreate);
    ASSERT_NE(nullptr, uncreated);
    EXPECT_FALSE(uncreated->IsCreated());
    RenderTexture* created = Get(32, 32);
    m_Pool->ReleaseTempBuffer(created);
    // Leaves only the calls of the next request to be counted.
    m_Device.ClearCalls();
    // The no-create flag plays no part in matching: a texture made without it answers a request
    // that has it.
    EXPECT_EQ(created, Get(32, 32, 0, TempBufferPool::kNoCreate));
    EXPECT_EQ(2, m_Device.CountCallsNamed("DiscardContents"));

    m_Pool->ReleaseTempBuffer(created);
    const int32_t uncreatedID = uncreated->GetInstanceID(), createdID = created->GetInstanceID();
    // Takes both kinds: uncreated is still in use, created is free.
    m_Pool->DestroyAllBuffers();
    EXPECT_EQ(nullptr, Object::IDToPointer(uncreatedID));
    EXPECT_EQ(nullptr, Object::IDToPointer(createdID));
    EXPECT_EQ(0u, m_Pool->GetFreeCount());
    EXPECT_EQ(0u, m_Pool->GetInUseCount());
}
} // namespace
