// A 640x360 MPEG-4 clip (our encoder's, 2 s at 30 fps) into OpenGL ES textures through the video
// player's curFrameTexture, one player frame (1/30 s of the virtual clock) a request, against a plain
// libavformat/libavcodec decode with libswscale straight to RGBA and a texture upload of each frame into the
// same context. Both sides play the whole clip each round and run interleaved in one process; goal at most
// 1.15x.
#include <benchmark/benchmark.h>

#define GL_GLES_PROTOTYPES 1
#include <GLES3/gl3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "Bench/BenchRatio.h"
#include "Classes/PlatformLayer.h"
#include "Classes/Vexel/CVTextureCache.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/VexelAppController.h"
#include "Classes/VideoPlayer.h"
#include "Platform/Host/Host.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLESRegistration.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Tests/Support/Media/TestClips.h"

namespace
{
constexpr int kWidth = 640, kHeight = 360, kFrames = 60;

struct Setup
{
    std::string clip;
    std::unique_ptr<VexelAppController> controller;
    std::shared_ptr<VideoPlayer> player;
    GLuint baselineTexture = 0;
    bool ready = false;
};

Setup& Bench()
{
    static Setup setup;
    return setup;
}

bool Start()
{
    Setup& s = Bench();
    char folder[] = "/tmp/vexel-videobench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    s.clip = std::string(folder) + "/clip.mov";
    TestClipOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.frames = kFrames;
    options.lossless = false;
    std::string error;
    if (!WriteTestClip(s.clip, options, error))
    {
        fprintf(stderr, "cannot write the clip: %s\n", error.c_str());
        return false;
    }
    HostConfig config;
    config.batchmode = true;
    config.windowWidth = 64;
    config.windowHeight = 64;
    if (!HostInitialize(config))
    {
        fprintf(stderr, "no offscreen SDL video\n");
        return false;
    }
    HostUseVirtualClock();
    GetOSVersionFlags() = OSVersionFlags{true, true, true, true, true, true};
    CreateScreenManager();
    s.controller.reset(new VexelAppController());
    s.controller->createWindowAndViews();
    s.controller->selectRenderingAPI();
    const int32_t api = GetSelectedRenderingAPI();
    if (api != apiOpenGLES2 && api != apiOpenGLES3)
    {
        fprintf(stderr, "no OpenGL ES context\n");
        return false;
    }
    RegisterGfxDeviceGLES();
    if (!InitializeGfxDevice())
        return false;
    s.controller->callbackGfxInited();
    s.player = VideoPlayer::Create();
    if (!s.player->loadVideo("file://" + s.clip))
        return false;
    for (int i = 0; i < 10000 && !s.player->readyToPlay(); ++i)
    {
        HostDrainDeferredCalls();
        usleep(1000);
    }
    if (!s.player->readyToPlay() || !s.player->playToTexture())
        return false;
    ScopedEAGLContext scope(GetMainDisplayGLContext());
    glGenTextures(1, &s.baselineTexture);
    glBindTexture(GL_TEXTURE_2D, s.baselineTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    s.ready = true;
    return true;
}

// The engine: the whole clip from its start, one request a player frame.
int PlayClipThroughThePlayer()
{
    Setup& s = Bench();
    // The last round played to the end, which stops the player.
    s.player->rewind();
    s.player->resume();
    const int32_t before = GetCVTextureCacheUploadCount();
    for (int frame = 0; frame < kFrames; ++frame)
    {
        benchmark::DoNotOptimize(s.player->curFrameTexture());
        // A microsecond past each frame's time: the player's time is in microseconds, and a request a
        // hair before a frame's time would show the one before.
        HostAdvanceVirtualClock(1000000000ull / 30ull + 1000ull);
    }
    const int textures = GetCVTextureCacheUploadCount() - before;
    ScopedEAGLContext scope(GetMainDisplayGLContext());
    glFinish();
    // The end's notification and the like.
    HostDrainDeferredCalls();
    return textures;
}

// The baseline: open, decode every frame, scale to BGRA and upload it.
int PlayClipDirectly()
{
    Setup& s = Bench();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, s.clip.c_str(), nullptr, nullptr) < 0)
        return 0;
    avformat_find_stream_info(format, nullptr);
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    std::vector<uint8_t> rgba((size_t)kWidth * kHeight * 4);
    int textures = 0;
    ScopedEAGLContext scope(GetMainDisplayGLContext());
    glBindTexture(GL_TEXTURE_2D, s.baselineTexture);
    auto drain = [&]()
    {
        while (avcodec_receive_frame(decoder, frame) == 0)
        {
            scale =
                sws_getCachedContext(scale, frame->width, frame->height, (AVPixelFormat)frame->format, kWidth,
                                     kHeight, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
            uint8_t* planes[1] = {rgba.data()};
            const int strides[1] = {kWidth * 4};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            ++textures;
        }
    };
    while (av_read_frame(format, packet) >= 0)
    {
        if (packet->stream_index == stream)
        {
            avcodec_send_packet(decoder, packet);
            drain();
        }
        av_packet_unref(packet);
    }
    avcodec_send_packet(decoder, nullptr);
    drain();
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
    if (glGetError() != GL_NO_ERROR)
        textures = 0;
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return textures;
}

void VideoIntoTextures(benchmark::State& state)
{
    if (!Bench().ready && !Start())
    {
        state.SkipWithError("no video set-up on this machine");
        return;
    }
    double engine = 0, direct = 0;
    int64_t engineTextures = 0, directTextures = 0;
    for (auto _ : state)
    {
        auto at = std::chrono::steady_clock::now();
        engineTextures += PlayClipThroughThePlayer();
        engine += std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
        at = std::chrono::steady_clock::now();
        directTextures += PlayClipDirectly();
        direct += std::chrono::duration<double>(std::chrono::steady_clock::now() - at).count();
    }
    // Both sides must have made a texture of every frame, or the ratio compares different work.
    state.counters["engine_frames"] = (double)engineTextures / (double)state.iterations();
    state.counters["direct_frames"] = (double)directTextures / (double)state.iterations();
    if (engineTextures != directTextures)
    {
        fprintf(stderr, "engine %lld direct %lld over %lld rounds\n", (long long)engineTextures,
                (long long)directTextures, (long long)state.iterations());
        state.SkipWithError("the two sides made different numbers of textures");
        return;
    }
    if (direct > 0)
        RecordBenchRatio("curFrameTexture vs libavcodec + libswscale + upload", engine / direct,
                         BenchRatioGoal{1.15, true});
}
BENCHMARK(VideoIntoTextures)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintBenchRatios();
    std::_Exit(0);
}
