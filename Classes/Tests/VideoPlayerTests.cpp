// The video player into textures on a real OpenGL ES device, on clips our encoder writes: the frame on
// screen at the player's time, the broken clips, rewinds, the end and the route change.
#include <gtest/gtest.h>

// Has to stand before the GLES header, which reads this macro to decide whether it declares the gl
// functions that the tests call directly.
#define GL_GLES_PROTOTYPES 1
#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Classes/CameraCaptureController.h"
#include "Classes/MPVideoContext.h"
#include "Classes/PlatformLayer.h"
#include "Classes/Tests/LoopbackServer.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/Vexel/RenderSurfaceBridge.h"
#include "Classes/Vexel/VideoLayerDrawing.h"
#include "Classes/VexelAppController.h"
#include "Classes/VideoPlayer.h"
#include "Platform/Host/Host.h"
#include "Platform/Media/MediaAsset.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"
#include "Runtime/Textures/CameraCaptureTexture.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/Media/GeneratedCamera.h"
#include "Tests/Support/Media/TestClips.h"
#include "Tests/Support/TempFolder.h"

namespace VideoPlayerTesting
{
namespace
{
// Counts the player's callbacks, so a test can ask for exactly one call and not just for some
// call. Nothing sets the counts back: a test that loads several players through the same delegate
// sees their total.
struct RecordingDelegate : VideoPlayerDelegate
{
    void onPlayerReady() override { ++ready; }
    void onPlayerDidFinishPlayingVideo() override { ++finished; }
    void onPlayerFailed() override { ++failed; }
    int ready = 0, finished = 0, failed = 0;
};

// Brings up the host, the window, the GL context and the graphics device for each test, and writes
// a fresh clip. A machine without video or without OpenGL ES 3 skips the tests.
class VideoPlayerTest : public PlayerLoopTests::PlayerLoopFixture
{
protected:
    // The order matters: the host comes before the window, the window before the API selection,
    // and the device is initialised before the controller hears of it. GoogleTest calls TearDown
    // even when this skips or fails half way, so TearDown has to cope with a fixture that is
    // partly built.
    void SetUp() override
    {
        PlayerLoopFixture::SetUp();
        // Drops what an earlier test may have left in the queue, so that the drains below run the
        // calls of this test.
        HostDiscardDeferredCalls();
        // The route change flag is static and outlives any one player; a test that posted the
        // notification would otherwise leak into the next one.
        VideoPlayer::ResetAudioRouteChangedForTests();
        std::string error;
        m_Clip = m_Folder.Join("bars.mkv");
        // The tests rely on what the default options give: 160 x 90 pixels, about 2 s long, 30
        // frames per second, so frame 15 is due at 0.5 s.
        ASSERT_TRUE(WriteTestClip(m_Clip, TestClipOptions(), error)) << error;
        HostConfig config;
        config.batchmode = true;
        config.windowWidth = 64;
        config.windowHeight = 64;
        if (!HostInitialize(config))
            GTEST_SKIP() << "no offscreen SDL video on this machine";
        GetOSVersionFlags() = OSVersionFlags{true, true, true, true, true, true};
        SetSelectedRenderingAPI(0);
        // Leaves one entry in the list of APIs before selectRenderingAPI is called. The check
        // after that call skips the test unless OpenGL ES 3 came out of it.
        m_BuildSettings->m_GraphicsAPIs.clear();
        m_BuildSettings->m_GraphicsAPIs.push_back(11);
        CreateScreenManager();
        m_Controller.reset(new VexelAppController());
        m_Controller->createWindowAndViews();
        m_Controller->selectRenderingAPI();
        if (GetSelectedRenderingAPI() != apiOpenGLES3)
            GTEST_SKIP() << "no OpenGL ES 3 context on this machine";
        RegisterGfxDeviceGLES();
        ASSERT_TRUE(InitializeGfxDevice());
        m_Controller->callbackGfxInited();
        m_Delegate = std::make_shared<RecordingDelegate>();
    }
    // Takes things down from the user to the used: the player first, then the calls still queued,
    // the displays and the controller, and the graphics device after them. After a skipped set-up
    // the player is null, and the device pointer is tested before use.
    void TearDown() override
    {
        m_Player.reset();
        HostDiscardDeferredCalls();
        DisplayManager::Destroy();
        m_Controller.reset();
        if (GfxDevice* device = GetRealGfxDevicePtr())
        {
            if (ScreenManager* screen = GetScreenManagerPtr())
                DeleteObject(screen->GetLowerResBlitTexture());
            // The blit texture and the blit program go while the device still exists; deleting the
            // device comes last in this block.
            ReleaseBlitProgramGLES();
            VexelDelete(device, kMemGfxDevice);
        }
        SetSelectedRenderingAPI(0);
        // The device is gone: the next test starts with the layer's flags as a new process has them.
        ResetPlatformLayerFlags();
        DeleteScreenManager();
        PlayerLoopFixture::TearDown();
    }

    // Turns the loop until the player is ready or the load has failed (the asset loads on a thread).
    bool Load(const std::string& url)
    {
        m_Player = VideoPlayer::Create();
        m_Player->delegate = m_Delegate;
        // A refused URL returns here without waiting, since no load was started that could answer.
        if (!m_Player->loadVideo(url))
            return false;
        // Waits at least 1 ms a turn for up to 5000 turns, so a load that never answers costs some
        // seconds and does not hang the run.
        for (int i = 0; i < 5000 && !m_Player->readyToPlay(); ++i)
        {
            // The answer of the loading thread reaches the player through the deferred calls;
            // without this drain readyToPlay would stay false however long the loop ran.
            HostDrainDeferredCalls();
            if (!m_Player->readyToPlay())
                usleep(1000);
            // The search covers everything logged since the last Clear. A test that loads again
            // after a failure must clear the log first, or the loop stops on the old error.
            if (m_Log.Contains("Error"))
                break;
        }
        // A failure settles within the same turns; give the item's status one more turn.
        HostDrainDeferredCalls();
        return m_Player->readyToPlay();
    }

    // Reads the texture back through a temporary framebuffer and decodes the number that the test
    // clip paints into each frame. Texture 0 gives -2, which no expected frame number equals, so a
    // missing texture cannot pass for frame 0.
    static int FrameOf(intptr_t texture)
    {
        if (texture == 0)
            return -2;
        ScopedEAGLContext scope(GetMainDisplayGLContext());
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, (GLuint)texture, 0);
        EXPECT_EQ((GLenum)GL_FRAMEBUFFER_COMPLETE, glCheckFramebufferStatus(GL_FRAMEBUFFER));
        // The size is fixed to the default clip: 160 * 90 * 4 = 57600 bytes. A row takes 640
        // bytes, a multiple of 4, so the default GL pack alignment adds no padding and 160 * 4 is
        // the true stride.
        std::vector<uint8_t> pixels(160 * 90 * 4);
        glReadPixels(0, 0, 160, 90, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
        return ReadTestClipFrameNumber(pixels.data(), 160, 90, 160 * 4);
    }

    std::string FileURL(const std::string& path) const { return "file://" + path; }

    // Gathers the log over the whole test until Clear is called; Load and the tests look for error
    // lines in it.
    LogCapture m_Log;
    TempFolder m_Folder;
    std::string m_Clip;
    std::unique_ptr<VexelAppController> m_Controller;
    // Held by the fixture so that the counts can still be read after a test has replaced its
    // player.
    std::shared_ptr<RecordingDelegate> m_Delegate;
    std::shared_ptr<VideoPlayer> m_Player;
};
} // namespace

// Drives the player by the test clock alone, so the frame number expected at each step can be
// worked out from the time.
TEST_F(VideoPlayerTest, FramesOnScreenAtThePlayersTimeRewindAndEnd)
{
    ASSERT_TRUE(Load(FileURL(m_Clip)));
    EXPECT_EQ(1, m_Delegate->ready);
    EXPECT_NEAR(2.0f, m_Player->durationSeconds(), 0.05f);
    double w = 0, h = 0;
    m_Player->videoSize(w, h);
    EXPECT_EQ(160, w);
    EXPECT_EQ(90, h);
    ASSERT_TRUE(m_Player->playToTexture());
    EXPECT_TRUE(m_Player->isPlaying());
    // One 60 Hz frame at a time, as the frame drive asks.
    std::vector<int> seen;
    intptr_t last = 0;
    for (int frame = 1; frame <= 90; ++frame)
    {
        // The clock moves before the texture is asked for, so at step n the player stands at n /
        // 60 s. At 30 frames per second steps 30, 60 and 90 are 0.5, 1.0 and 1.5 s, which gives
        // frames 15, 30 and 45.
        PlayerLoopTests::AdvanceSeconds(1.0 / 60.0);
        const intptr_t texture = m_Player->curFrameTexture();
        if (frame == 30 || frame == 60 || frame == 90)
        {
            seen.push_back(FrameOf(texture));
            // A second request at the same time samples nothing new.
            EXPECT_EQ(texture, m_Player->curFrameTexture());
            EXPECT_EQ(seen.back(), FrameOf(m_Player->curFrameTexture()));
        }
        last = texture;
    }
    EXPECT_EQ((std::vector<int>{15, 30, 45}), seen);
    EXPECT_NE(0, last);

    // After a rewind the next frame is frame 0, not the old frame until the time catches up.
    m_Player->rewind();
    // One step after the rewind the time is 1/60 s, still short of the 1/30 s at which frame 1
    // begins.
    PlayerLoopTests::AdvanceSeconds(1.0 / 60.0);
    EXPECT_EQ(0, FrameOf(m_Player->curFrameTexture()));
    // The seek and one step give 1 + 1/60 s, or 30.5 frame lengths, so frame 30 is on screen.
    m_Player->seekTo(1.0f);
    PlayerLoopTests::AdvanceSeconds(1.0 / 60.0);
    EXPECT_EQ(30, FrameOf(m_Player->curFrameTexture()));

    // Play to the end: the delegate hears of it once, and the texture state goes.
    for (int frame = 0; frame < 70; ++frame)
    {
        // Seventy steps add about 1.17 s to the 1.02 s reached after the seek, which passes the
        // end of the 2 s clip.
        PlayerLoopTests::AdvanceSeconds(1.0 / 60.0);
        m_Player->curFrameTexture();
        HostDrainDeferredCalls();
    }
    EXPECT_EQ(1, m_Delegate->finished);
    EXPECT_FALSE(m_Player->isPlaying());
    EXPECT_EQ(0, m_Player->curFrameTexture());
}

// A paused player stays paused while frames are asked for, until the route change notification
// arrives; after that the next step and frame request find it playing.
TEST_F(VideoPlayerTest, ARouteChangeSetsAStoppedPlayerGoingAgain)
{
    ASSERT_TRUE(Load(FileURL(m_Clip)));
    ASSERT_TRUE(m_Player->playToTexture());
    PlayerLoopTests::AdvanceSeconds(0.1);
    m_Player->curFrameTexture();
    m_Player->pause();
    EXPECT_FALSE(m_Player->isPlaying());
    // The same step and request as after the notification, but without it. This shows that asking
    // for a frame does not by itself undo a pause.
    PlayerLoopTests::AdvanceSeconds(0.1);
    m_Player->curFrameTexture();
    EXPECT_FALSE(m_Player->isPlaying()) << "no route change yet";
    HostPostNotification(kHostAudioRouteChangeNotification, nullptr);
    EXPECT_TRUE(VideoPlayer::AudioRouteChanged());
    PlayerLoopTests::AdvanceSeconds(0.1);
    m_Player->curFrameTexture();
    EXPECT_TRUE(m_Player->isPlaying());
    // The rate is read from the underlying player as well, so isPlaying cannot be true while
    // playback stands still.
    EXPECT_EQ(1.0f, m_Player->player()->rate());
}

// A player without a loaded clip refuses to play or set the volume and hands out texture 0, and a
// URL of an unsupported kind is turned down by loadVideo itself.
TEST_F(VideoPlayerTest, NothingPlaysBeforeReadyAndBadURLsAreRefused)
{
    m_Player = VideoPlayer::Create();
    EXPECT_FALSE(m_Player->playToTexture());
    EXPECT_FALSE(m_Player->setAudioVolume(0.5f));
    EXPECT_EQ(0, m_Player->curFrameTexture());
    // This is decided from the URL alone, before any load: a file URL qualifies for a texture and
    // an http URL does not.
    EXPECT_TRUE(VideoPlayer::CanPlayToTexture(FileURL(m_Clip)));
    EXPECT_FALSE(VideoPlayer::CanPlayToTexture("http://127.0.0.1/a.mkv"));
    // These URLs are refused by the return value of loadVideo. That differs from a file URL whose
    // file is bad: there loadVideo returns true and the failure arrives later.
    for (const char* url :
         {"concat:/tmp/a.mkv|/tmp/b.mkv", "subfile:,,start,0,end,0,,:/etc/passwd", "pipe:0"})
    {
        // Cleared per URL, so that each one has to print its own error line.
        m_Log.Clear();
        EXPECT_FALSE(m_Player->loadVideo(url)) << url;
        EXPECT_TRUE(m_Log.Contains("[loadVideo]Error: unsupported url")) << url;
    }
    EXPECT_FALSE(m_Player->readyToPlay());
}

// Files that cannot be played must fail with a log line and leave a player that gives no texture.
// Whether the truncated copy loads is left open, so it is handled apart from the table.
TEST_F(VideoPlayerTest, BrokenClipsPrintTheirErrorAndLeaveThePlayerUnready)
{
    const std::string truncated = m_Folder.Join("truncated.mkv"), empty = m_Folder.Join("empty.mkv"),
                      garbage = m_Folder.Join("garbage.mkv"), huge = m_Folder.Join("huge.mkv");
    ASSERT_TRUE(WriteTruncatedCopy(m_Clip, truncated));
    ASSERT_TRUE(WriteEmptyFile(empty));
    ASSERT_TRUE(WriteGarbageFile(garbage));
    TestClipOptions hugeOptions;
    // Just the width claimed by the clip is changed. The height stays 90, hence the "100000 x 90"
    // in the expected line.
    hugeOptions.claimedWidth = 100000;
    std::string error;
    ASSERT_TRUE(WriteTestClip(huge, hugeOptions, error)) << error;
    const struct
    {
        std::string path;
        const char* line;
    } cases[] = {{empty, "[prepareAsset]Error: "},
                 {garbage, "[prepareAsset]Error: "},
                 {huge, "video frame size 100000 x 90 is not decoded"},
                 {m_Folder.Join("missing.mkv"), "[prepareAsset]Error: "}};
    for (const auto& c : cases)
    {
        m_Log.Clear();
        // Load makes a new player for every case, so nothing carries over from the one before
        // except the delegate and its counts.
        EXPECT_FALSE(Load(FileURL(c.path))) << c.path;
        EXPECT_TRUE(m_Log.Contains(c.line)) << c.path << "\n" << m_Log.Text();
        EXPECT_FALSE(m_Player->playToTexture());
        EXPECT_EQ(0, m_Player->curFrameTexture());
        // The delegate is shared by all cases, so zero here means that no case so far has reported
        // ready. The truncated clip has to come after this loop because it may report ready.
        EXPECT_EQ(0, m_Delegate->ready);
    }
    // A cut-off clip plays what it holds, then ends without a hang.
    m_Log.Clear();
    if (Load(FileURL(truncated)))
    {
        ASSERT_TRUE(m_Player->playToTexture());
        // 150 steps are 2.5 s, more than the 2 s of the whole clip, so even a copy holding nearly
        // everything has ended by then.
        for (int frame = 0; frame < 150; ++frame)
        {
            PlayerLoopTests::AdvanceSeconds(1.0 / 60.0);
            m_Player->curFrameTexture();
            HostDrainDeferredCalls();
        }
        EXPECT_EQ(0, m_Player->curFrameTexture());
    }
}

// A clip URL naming a named pipe (with no writer: its open would wait for one for good) or a device is
// no clip: its load fails at once with its error line, and the virtual clock's wait for the load's answer
// ends as soon as the answer is queued.
TEST_F(VideoPlayerTest, ASpecialFileFailsItsLoadAtOnce)
{
    // No process opens the other end of this pipe, so an ordinary open for reading would block.
    const std::string pipe = m_Folder.Join("pipe.mkv");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    int failed = 0;
    for (const std::string& path : {pipe, std::string("/dev/zero")})
    {
        SCOPED_TRACE(path);
        m_Player = VideoPlayer::Create();
        m_Player->delegate = m_Delegate;
        // The URL has an accepted form, so the load starts and returns true; that the path is not
        // a regular file comes out as the deferred failure counted below.
        ASSERT_TRUE(m_Player->loadVideo(FileURL(path)));
        // The wait ends when the answer is queued, not when it is delivered. The drain that
        // follows is what calls the delegate.
        EXPECT_TRUE(HostWaitForVirtualClockWork());
        HostDrainDeferredCalls();
        // The delegate keeps its count over both paths, so the expected total grows with them: 1
        // after the pipe, 2 after the device.
        EXPECT_EQ(++failed, m_Delegate->failed);
        EXPECT_FALSE(m_Player->readyToPlay());
    }
    // The log is not cleared between the paths, so two occurrences mean one line for each.
    EXPECT_EQ(2u, CountOccurrences(m_Log.Text(), "[prepareAsset]Error: ")) << m_Log.Text();
    EXPECT_EQ(2u, CountOccurrences(m_Log.Text(), "not a regular file")) << m_Log.Text();
}

// A clip served over http becomes ready and plays, but gives no texture; a view can still show it.
TEST_F(VideoPlayerTest, AWebURLPlaysButNotToATexture)
{
    std::string bytes;
    {
        FILE* f = fopen(m_Clip.c_str(), "rb");
        ASSERT_NE(nullptr, f);
        char buffer[4096];
        size_t n = 0;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
            bytes.append(buffer, n);
        fclose(f);
    }
    // The handler keeps a reference to bytes and copies from it for every request. bytes is
    // declared first and so outlives the server, which C++ destroys before it.
    LoopbackServer server(
        [&bytes](httplib::Server& s)
        {
            s.Get("/bars.mkv", [&bytes](const httplib::Request&, httplib::Response& response)
                  { response.set_content(bytes, "video/x-matroska"); });
        });
    ASSERT_TRUE(server.IsListening());
    ASSERT_TRUE(Load(server.Url("/bars.mkv"))) << m_Log.Text();
    m_Log.Clear();
    // True although no frames can be read: the return value does not say that a texture will come.
    // The log line and the texture 0 below tell the two cases apart.
    EXPECT_TRUE(m_Player->playToTexture());
    EXPECT_TRUE(m_Log.Contains("[prepareReader]Error: non-file url. no video to texture.\n")) << m_Log.Text();
    PlayerLoopTests::AdvanceSeconds(0.5);
    EXPECT_EQ(0, m_Player->curFrameTexture());
    // The same player plays to a view.
    VideoPlayerView view;
    EXPECT_TRUE(m_Player->playToView(&view));
    EXPECT_EQ(m_Player->player(), view.player());
}
// The generated camera's frames reach the engine's record as textures of the main context.
TEST_F(VideoPlayerTest, CameraFramesReachTheCaptureTextureRecord)
{
    auto camera = std::make_shared<GeneratedCamera>();
    CameraCaptureController controller;
    CameraCaptureTexture record;
    record.textureID = 4321;
    controller.userData = &record;
    // Asks for 800 x 600, while the generated camera ends up giving 640 x 480. The controller must
    // report the size in use and not the one requested, as checked below.
    ASSERT_TRUE(controller.initCapture(camera, 800, 600, 30));
    controller.start();
    ASSERT_TRUE(controller.isRunning());
    // Frames arrive through the deferred calls, so the loop drains until the controller has marked
    // the record with frameState 1.
    for (int i = 0; i < 5000 && record.frameState == 0; ++i)
    {
        HostDrainDeferredCalls();
        usleep(1000);
    }
    ASSERT_EQ(1, record.frameState);
    EXPECT_NE(0, record.nativeTexture);
    EXPECT_EQ(640u, controller.width());
    EXPECT_EQ(480u, controller.height());
    EXPECT_EQ(30.0, camera->streamedRate());
    {
        // The upper half shows the frame's number; a later frame has a larger one.
        ScopedEAGLContext scope(GetMainDisplayGLContext());
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               (GLuint)record.nativeTexture, 0);
        // Room for one row of 640 RGBA pixels. The number can be decoded from a single row, so the
        // whole frame need not be read.
        std::vector<uint8_t> pixels(640 * 4);
        // GL rows go bottom up: row 479 is the top row of the frame.
        glReadPixels(0, 479, 640, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
        const int number = ReadTestClipFrameNumber(pixels.data(), 640, 1, 640 * 4);
        EXPECT_GE(number, 0);
        // The camera is still running and may have made more frames since this one was uploaded.
        // The number is therefore checked against a bound and not for equality.
        EXPECT_LT(number, camera->framesMade());
    }
    controller.stop();
    EXPECT_FALSE(camera->isStreaming());
    // What was still queued goes nowhere.
    record.frameState = 0;
    // 50 ms is longer than one frame at 30 per second (about 33 ms), so a camera that had not
    // stopped would have had time to deliver another frame.
    usleep(50000);
    HostDrainDeferredCalls();
    EXPECT_EQ(0, record.frameState);
}
namespace
{
// Reads one pixel of the surface's framebuffer, with y counted from the bottom as GL does. The
// result has red in the top byte and alpha in the lowest, so opaque red is 0xFF0000FF.
uint32_t ScreenPixel(VexelDisplaySurfaceGLES* surface, int x, int y)
{
    ScopedEAGLContext scope(GetMainDisplayGLContext());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, surface->systemFB);
    uint8_t px[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The bytes are widened before the shift: a plain uint8_t is promoted to int, where 255 << 24
    // does not fit.
    return (uint32_t)px[0] << 24 | (uint32_t)px[1] << 16 | (uint32_t)px[2] << 8 | px[3];
}
} // namespace

TEST(VideoLayerPlacementTest, ModesPlaceTheFrame)
{
    // A 160 x 90 frame in a 64 x 64 area. Mode 1 fits it: scale 0.4 gives 64 x 36, with (64 - 36)
    // / 2 = 14 free on either side. Mode 2 fills: scale 64 / 90 gives a width of about 114, so 25
    // hang over left and right. Mode 3 stretches to the area. Mode 0 keeps the size, centred: (64
    // - 160) / 2 = -48 and (64 - 90) / 2 = -13.
    const struct
    {
        int32_t mode, x0, y0, x1, y1;
    } cases[] = {{1, 0, 14, 64, 50}, {2, -25, 0, 89, 64}, {3, 0, 0, 64, 64}, {0, -48, -13, 112, 77}};
    for (const auto& c : cases)
    {
        const VideoLayerRect r = VideoLayerPlacement(c.mode, 160, 90, 64, 64);
        EXPECT_EQ(c.x0, r.x0) << c.mode;
        EXPECT_EQ(c.y0, r.y0) << c.mode;
        EXPECT_EQ(c.x1, r.x1) << c.mode;
        EXPECT_EQ(c.y1, r.y1) << c.mode;
    }
}

TEST_F(VideoPlayerTest, FullScreenMoviePausesShowsAspectFitAndResumes)
{
    // Starts from a running engine, so that the pause seen after InitAndPlay is the movie's doing.
    IOSPlayerSetPaused(false);
    std::shared_ptr<MPVideoContext> movie =
        MPVideoContext::InitAndPlay(FileURL(m_Clip), MovieColor{1, 0, 0, 1}, 0, 1, true);
    EXPECT_TRUE(IOSPlayerIsPaused());
    EXPECT_EQ(movie, GetCurrentMovieContext());
    // Gives up the test's own reference; the movie has to live on as the current context without
    // it.
    movie.reset();
    for (int i = 0; i < 5000; ++i)
    {
        HostDrainDeferredCalls();
        std::shared_ptr<MPVideoContext> current = GetCurrentMovieContext();
        if (current != nullptr && current->moviePlayer() != nullptr && current->moviePlayer()->isPlaying())
            break;
        usleep(1000);
    }
    std::shared_ptr<MPVideoContext> current = GetCurrentMovieContext();
    ASSERT_NE(nullptr, current);
    ASSERT_NE(nullptr, current->movieHolderView());
    EXPECT_EQ(m_Controller->rootView(), current->movieHolderView()->superview);
    ASSERT_TRUE(current->moviePlayer()->isPlaying());
    EXPECT_TRUE(HasVideoLayers());

    // Half a second in, the screen buffer shows the frame fitted across, red above and below.
    PlayerLoopTests::AdvanceSeconds(0.5);
    VexelDisplaySurfaceGLES* surface = DisplayManager::Instance().mainDisplay()->surfaceGLES();
    DrawVideoLayersGLES(surface);
    // The fitted picture covers rows 14 to 50 of the 64, so rows 5 and 58 lie in the background,
    // which is the red passed to InitAndPlay.
    EXPECT_EQ(0xFF0000FFu, ScreenPixel(surface, 32, 5));
    EXPECT_EQ(0xFF0000FFu, ScreenPixel(surface, 32, 58));
    EXPECT_NE(0xFF0000FFu, ScreenPixel(surface, 2, 32)) << "frame 15 lights bar 0 (white)";
    EXPECT_EQ(0xFFFFFFFFu, ScreenPixel(surface, 2, 32));

    // The end of the movie finishes it and the game goes on.
    for (int frame = 0; frame < 120 && GetCurrentMovieContext() != nullptr; ++frame)
    {
        // The loop allows 120 steps, or 2 s, for the 1.5 s of the clip that are left, and stops as
        // soon as the movie is no longer current.
        PlayerLoopTests::AdvanceSeconds(1.0 / 60.0);
        DrawVideoLayersGLES(surface);
        HostDrainDeferredCalls();
    }
    EXPECT_EQ(nullptr, GetCurrentMovieContext());
    EXPECT_FALSE(IOSPlayerIsPaused());
    // current still holds the finished context, which is why its cleared view can be looked at.
    EXPECT_EQ(nullptr, current->movieHolderView());
    EXPECT_TRUE(m_Controller->rootView()->subviews.end() ==
                std::find(m_Controller->rootView()->subviews.begin(),
                          m_Controller->rootView()->subviews.end(), (VexelViewBase*)nullptr));
    // finish twice: nothing left to stop, the engine stays running.
    current->finish();
    EXPECT_FALSE(IOSPlayerIsPaused());
    HostDrainDeferredCalls();
}

// The two rounds differ in the cancelOnTouch argument: with it a touch ends the movie, without it
// StopFullScreenMovie has to.
TEST_F(VideoPlayerTest, FullScreenMovieEndsOnATouchOrTheStopEntry)
{
    for (const bool byTouch : {true, false})
    {
        IOSPlayerSetPaused(false);
        MPVideoContext::InitAndPlay(FileURL(m_Clip), MovieColor{0, 0, 1, 1}, 0, 1, byTouch);
        // The holder view is put up by a deferred call, so it does not exist until this drain.
        HostDrainDeferredCalls();
        std::shared_ptr<MPVideoContext> current = GetCurrentMovieContext();
        ASSERT_NE(nullptr, current);
        ASSERT_NE(nullptr, current->movieHolderView());
        EXPECT_TRUE(IOSPlayerIsPaused());
        if (byTouch)
        {
            current->movieHolderView()->touchesBegan();
            current->movieHolderView()->touchesEnded();
        }
        else
        {
            // Without cancelOnTouch a touch does nothing; the resign-active entry ends it.
            current->movieHolderView()->touchesEnded();
            EXPECT_EQ(current, GetCurrentMovieContext());
            StopFullScreenMovie();
        }
        // There is no drain between the touch or stop call and these checks: the movie must be
        // gone and the engine running when that call returns.
        EXPECT_EQ(nullptr, GetCurrentMovieContext());
        EXPECT_FALSE(IOSPlayerIsPaused());
        EXPECT_EQ(nullptr, current->movieHolderView());
        HostDrainDeferredCalls();
        // Without a current movie the stop entry does nothing.
        StopFullScreenMovie();
    }
}

TEST_F(VideoPlayerTest, FullScreenMovieOfAMissingOrBrokenFileResumesAtOnce)
{
    const std::string garbage = m_Folder.Join("garbage.mov");
    ASSERT_TRUE(WriteGarbageFile(garbage));
    for (const std::string& url :
         {FileURL(m_Folder.Join("missing.mov")), FileURL(garbage), std::string("pipe:0")})
    {
        IOSPlayerSetPaused(false);
        m_Log.Clear();
        MPVideoContext::InitAndPlay(url, MovieColor{}, 0, 1, false);
        // The pause comes first even for a URL that cannot play. The failure is handled in the
        // deferred calls, which have not run yet, and resumes the engine there.
        EXPECT_TRUE(IOSPlayerIsPaused()) << url;
        for (int i = 0; i < 5000 && GetCurrentMovieContext() != nullptr; ++i)
        {
            HostDrainDeferredCalls();
            usleep(1000);
        }
        EXPECT_EQ(nullptr, GetCurrentMovieContext()) << url;
        EXPECT_FALSE(IOSPlayerIsPaused()) << url;
        EXPECT_TRUE(m_Log.Contains("Error")) << url;
    }
    HostDrainDeferredCalls();
}
} // namespace VideoPlayerTesting

namespace VideoPlayerTesting
{
// The application's resign-active handling ends a playing movie through StopFullScreenMovie.
TEST_F(VideoPlayerTest, ResigningActiveEndsTheMovie)
{
    PlatformLayerFlags& flags = GetPlatformLayerFlags();
    // GetPlatformLayerFlags returns a reference to shared state, so a copy is kept and written
    // back at the end.
    const PlatformLayerFlags saved = flags;
    flags.gameUIShown = true;
    IOSPlayerSetPaused(false);
    MPVideoContext::InitAndPlay(FileURL(m_Clip), MovieColor{0, 1, 0, 1}, 0, 1, false);
    HostDrainDeferredCalls();
    std::shared_ptr<MPVideoContext> current = GetCurrentMovieContext();
    ASSERT_NE(nullptr, current);
    ASSERT_NE(nullptr, current->movieHolderView());
    m_Controller->applicationWillResignActive();
    EXPECT_EQ(nullptr, GetCurrentMovieContext());
    EXPECT_EQ(nullptr, current->movieHolderView());
    EXPECT_EQ(nullptr, current->moviePlayer());
    flags = saved;
    IOSPlayerSetPaused(false);
    HostDrainDeferredCalls();
}
} // namespace VideoPlayerTesting

namespace VideoPlayerTesting
{
// Touches that begin on the movie's holder stay with it to their end, also once the movie is gone; a
// touch the game had before the movie stays the game's.
TEST_F(VideoPlayerTest, MovieTouchesStopAtTheHolderView)
{
    IOSPlayerSetPaused(false);
    // Makes a new touch or moves an existing one to another phase. Routing goes by the touch
    // object, so the later phases of one finger must pass the same object again.
    auto touch = [](int32_t phase, const HostTouchRef& same = nullptr)
    {
        HostTouchRef t = same != nullptr ? same : std::make_shared<HostTouch>();
        t->phase = phase;
        return t;
    };
    // Begins before there is a movie and is used again while it plays and after it ends, to show
    // that the touch stays with the game throughout.
    const HostTouchRef early = touch(kHostTouchBegan);
    EXPECT_FALSE(RouteTouchToMovieHolder(early));
    MPVideoContext::InitAndPlay(FileURL(m_Clip), MovieColor{}, 0, 1, true);
    // Before the holder is up nothing covers the game.
    EXPECT_FALSE(RouteTouchToMovieHolder(touch(kHostTouchBegan)));
    HostDrainDeferredCalls();
    ASSERT_NE(nullptr, GetCurrentMovieContext());
    EXPECT_FALSE(RouteTouchToMovieHolder(touch(kHostTouchMoved, early)));
    const HostTouchRef tap = touch(kHostTouchBegan);
    EXPECT_TRUE(RouteTouchToMovieHolder(tap));
    EXPECT_TRUE(RouteTouchToMovieHolder(touch(kHostTouchMoved, tap)));
    EXPECT_NE(nullptr, GetCurrentMovieContext());
    // Its end finishes the movie; a second finger that began on the holder ends there too, after it.
    const HostTouchRef second = touch(kHostTouchBegan);
    EXPECT_TRUE(RouteTouchToMovieHolder(second));
    EXPECT_TRUE(RouteTouchToMovieHolder(touch(kHostTouchEnded, tap)));
    EXPECT_EQ(nullptr, GetCurrentMovieContext());
    EXPECT_FALSE(IOSPlayerIsPaused());
    // The movie is already gone, yet the call returns true: the touch began on the holder, and the
    // game must not receive the end of a touch whose beginning it did not see.
    EXPECT_TRUE(RouteTouchToMovieHolder(touch(kHostTouchCanceled, second)));
    // Ended touches are forgotten: the same object beginning again is the game's.
    EXPECT_FALSE(RouteTouchToMovieHolder(touch(kHostTouchBegan, tap)));
    EXPECT_FALSE(RouteTouchToMovieHolder(touch(kHostTouchEnded, early)));
    HostDrainDeferredCalls();
}
} // namespace VideoPlayerTesting
