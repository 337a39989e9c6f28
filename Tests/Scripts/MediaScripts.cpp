// The test player's media scripts. Paths and switches come from the environment, which the run tests
// set: VEXEL_MEDIA_URLS (URLs separated by '|'), VEXEL_MEDIA_CAMERA ("generated", "denied" or unset),
// VEXEL_MEDIA_ADKIT ("1" installs the test ad kit), VEXEL_MEDIA_TONES ("1" keeps what the movie sound
// writes and sorts it by pitch). Each script line is "script: <what>". The pictures go into the texture
// ID of the scene's quad "Screen", whose own texture comes back when they stop.
//   MediaClip: m_Case 0 plays the first URL into the quad, counting player frames from the play: a
//     double request at 15, a rewind at 46, a pause and a route change at 50, then the end; 1 loads each
//     URL in turn as a broken clip (one that gets ready plays for a second, and says whether its frames
//     showed); 2 plays a web URL to a texture.
//   MediaMovie: at update m_StartAt plays the first URL full screen (aspect fit over red, cancel on
//     touch when m_CancelOnTouch), then reports where the game goes on.
//   MediaCamera: the default camera (the generated one when asked) into the quad through the engine's
//     camera-capture record.
//   MediaAds: a banner and an interstitial in the player's root view.
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Classes/CameraCaptureController.h"
#include "Classes/MPVideoContext.h"
#include "Classes/PlatformLayer.h"
#include "Classes/TouchInput.h"
#include "Classes/Vexel/CVTextureCache.h"
#include "Classes/VexelADBanner.h"
#include "Classes/VexelAppController.h"
#include "Classes/VideoPlayer.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Host/Host.h"
#include "Platform/Media/MovieAudio.h"
#include "Platform/Metal/Metal.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/String.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/CameraCaptureTexture.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Scripts/TestScripts.h"
#include "Tests/Support/Media/GeneratedCamera.h"
#include "Tests/Support/TestAdKit.h"

namespace TestScripts
{
using VexelEngine::Ref;

// Named: the script files are compiled in batches.
namespace MediaScriptHelpers
{
void MediaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MediaLog(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    printf("script: %s\n", text);
    fflush(stdout);
}

const char* MediaYesNo(bool value)
{
    return value ? "yes" : "no";
}

std::vector<std::string> MediaURLs()
{
    std::vector<std::string> urls;
    const char* value = getenv("VEXEL_MEDIA_URLS");
    std::string rest = value != nullptr ? value : "";
    while (!rest.empty())
    {
        const size_t bar = rest.find('|');
        urls.push_back(rest.substr(0, bar));
        rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
    }
    return urls;
}

bool MediaSwitch(const char* name, const char* value)
{
    const char* set = getenv(name);
    return set != nullptr && std::string(set) == value;
}

// The texture ID of the _MainTex of the scene's "Screen" quad, 0 without one.
int32_t ScreenTextureID()
{
    Ref<VexelEngine::GameObject> found = VexelEngine::GameObject::Find(zeptoc::NewStringFromUtf8("Screen"));
    ::GameObject* owner =
        found ? static_cast<::GameObject*>(static_cast<::Object*>(found->m_CachedPtr)) : nullptr;
    ::Renderer* renderer = owner != nullptr ? owner->QueryComponent<::Renderer>() : nullptr;
    Vexel::Material* material =
        renderer != nullptr
            ? dynamic_cast<Vexel::Material*>(::Object::IDToPointer(renderer->GetMaterialID(0)))
            : nullptr;
    ::Texture* texture = material != nullptr ? material->GetTexture(FastPropertyName("_MainTex")) : nullptr;
    return texture != nullptr ? texture->GetTextureID() : 0;
}

// A texture ID showing native textures for a while; its own texture comes back when they stop.
struct BorrowedTexture
{
    int32_t id = 0;
    intptr_t own = 0;
    intptr_t shown = 0;
    mtl::Object* ownHeld = nullptr;

    BorrowedTexture() = default;
    BorrowedTexture(const BorrowedTexture&) = delete;
    BorrowedTexture& operator=(const BorrowedTexture&) = delete;
    ~BorrowedTexture()
    {
        // A device gone first took its textures with it.
        if (ownHeld != nullptr && IsGfxDevicePresent())
            ownHeld->release();
    }

    void Take(int32_t textureID)
    {
        id = textureID;
        own = id != 0 && IsGfxDevicePresent() ? GetGfxDevice().GetNativeTexturePointer(id) : 0;
        shown = own;
        // A Metal texture record holds a counted texture, which a registered one replaces: the ID's own
        // texture is held here to come back.
        if (own != 0 && GetSelectedRenderingAPI() == apiMetal && ownHeld == nullptr)
        {
            ownHeld = reinterpret_cast<mtl::Object*>(own);
            ownHeld->retain();
        }
    }
    void Show(intptr_t native)
    {
        const intptr_t wanted = native != 0 ? native : own;
        if (id == 0 || wanted == shown || !IsGfxDevicePresent())
            return;
        GetGfxDevice().RegisterNativeTexture(id, wanted, 2);
        shown = wanted;
    }
};

struct ClipEvents : VideoPlayerDelegate
{
    void onPlayerReady() override
    {
        ++ready;
        MediaLog("clip ready");
    }
    void onPlayerDidFinishPlayingVideo() override
    {
        ++finished;
        MediaLog("clip finished (onPlayerDidFinishPlayingVideo)");
    }
    void onPlayerFailed() override
    {
        ++failed;
        MediaLog("clip failed");
    }
    int ready = 0, finished = 0, failed = 0;
};

// Keeps the left channel's pitch in blocks of 10 ms: frames in blocks near 440 Hz, near 880 Hz, and
// the rest.
struct ToneSink : MovieAudioSink
{
    void write(const float* frames, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
        {
            const float left = frames[2 * i];
            if ((left >= 0) != (previous >= 0))
                ++crossings;
            previous = left;
            if (++inBlock == kBlock)
            {
                // Two crossings a cycle; a block is a hundredth of a second.
                const double hertz = crossings * 50.0;
                if (hertz > 380 && hertz < 500)
                    low += kBlock;
                else if (hertz > 800 && hertz < 960)
                    high += kBlock;
                else
                    other += kBlock;
                inBlock = 0;
                crossings = 0;
            }
        }
        total += count;
    }
    static constexpr int kBlock = 441;
    float previous = 0;
    int inBlock = 0, crossings = 0;
    uint64_t low = 0, high = 0, other = 0, total = 0;
};

std::shared_ptr<ToneSink>& Tones()
{
    static std::shared_ptr<ToneSink> sink;
    return sink;
}

std::shared_ptr<MovieAudioSink> MakeToneSink()
{
    Tones() = std::make_shared<ToneSink>();
    return Tones();
}

struct MediaClip : VexelEngine::CodeBehaviour
{
    int32_t m_Case;
    // Native state lives outside the managed object: the object's fields are zeroed, not constructed.
    struct State
    {
        std::shared_ptr<VideoPlayer> player;
        std::shared_ptr<ClipEvents> events;
        BorrowedTexture texture;
        std::vector<std::string> urls;
        size_t next = 0;
        std::chrono::steady_clock::time_point loadedAt;
        bool playing = false;
        int since = 0;
        int shown = 0;
    };
    State* m_State;

    void Start()
    {
        m_State = new State();
        State& s = *m_State;
        s.texture.Take(ScreenTextureID());
        s.urls = MediaURLs();
        if (s.urls.empty())
        {
            MediaLog("MediaClip has no url");
            return;
        }
        LoadNext();
    }

    void LoadNext()
    {
        State& s = *m_State;
        s.player = VideoPlayer::Create();
        s.events = std::make_shared<ClipEvents>();
        s.player->delegate = s.events;
        s.loadedAt = std::chrono::steady_clock::now();
        s.playing = false;
        const std::string& url = s.urls[s.next];
        const bool loading = s.player->loadVideo(url);
        MediaLog("load %zu %s", s.next, MediaYesNo(loading));
        // Before the asset is ready nothing plays.
        MediaLog("playToTexture before ready %s", s.player->playToTexture() ? "YES" : "NO");
    }

    void Update()
    {
        if (m_State == nullptr || m_State->player == nullptr)
            return;
        if (m_Case == 1)
            UpdateBroken();
        else
            UpdatePlaying();
    }

    void UpdateBroken()
    {
        State& s = *m_State;
        if (s.playing)
        {
            // A clip that got ready plays for a second: its frames reach the quad's texture.
            const intptr_t texture = s.player->curFrameTexture();
            s.texture.Show(texture);
            s.shown += texture != 0 ? 1 : 0;
            if (++s.since < 30)
                return;
            s.texture.Show(0);
            MediaLog("broken %zu shows frames %s", s.next, MediaYesNo(s.shown > 0));
            NextBroken();
            return;
        }
        const bool settled = s.events->failed > 0 || s.events->ready > 0;
        // A load that neither fails nor gets ready within 20 s counts as a hang.
        if (!settled && std::chrono::steady_clock::now() - s.loadedAt < std::chrono::seconds(20))
            return;
        const intptr_t texture = s.player->curFrameTexture();
        const bool ready = s.player->readyToPlay();
        const bool plays = s.player->playToTexture();
        MediaLog("broken %zu settled %s ready %s playToTexture %s texture %s", s.next, MediaYesNo(settled),
                 MediaYesNo(ready), plays ? "YES" : "NO", texture != 0 ? "some" : "0");
        if (plays)
        {
            s.playing = true;
            s.since = 0;
            s.shown = 0;
            return;
        }
        NextBroken();
    }

    void NextBroken()
    {
        State& s = *m_State;
        if (++s.next < s.urls.size())
            LoadNext();
        else
        {
            s.player.reset();
            MediaLog("broken clips done");
        }
    }

    void UpdatePlaying()
    {
        State& s = *m_State;
        if (!s.playing)
        {
            if (!s.player->readyToPlay())
                return;
            s.playing = s.player->playToTexture();
            s.since = 0;
            MediaLog("playing %s", MediaYesNo(s.playing));
            if (!s.playing)
                return;
        }
        else
            ++s.since;
        if (s.events->finished > 0)
        {
            // The clip is over: no more frames are asked for and the quad gets its own texture back.
            s.texture.Show(0);
            return;
        }
        if (s.since == 46)
        {
            s.player->rewind();
            MediaLog("rewound");
        }
        if (s.since == 50)
        {
            s.player->pause();
            HostPostNotification(kHostAudioRouteChangeNotification, nullptr);
            MediaLog("paused for the route change, rate %g", s.player->player()->rate());
        }
        const int32_t before = GetCVTextureCacheUploadCount();
        const intptr_t texture = s.player->curFrameTexture();
        if (s.since == 15)
        {
            const int32_t once = GetCVTextureCacheUploadCount();
            const intptr_t again = s.player->curFrameTexture();
            MediaLog(
                "two requests at one time sample once %s",
                MediaYesNo(once == before + 1 && GetCVTextureCacheUploadCount() == once && again == texture));
        }
        if (s.since == 50)
            MediaLog("rate after the route change %g", s.player->player()->rate());
        if (m_Case == 2 && s.since == 5)
            MediaLog("web texture %s", texture != 0 ? "some" : "0");
        s.texture.Show(texture);
    }

    void OnDestroy()
    {
        if (m_State == nullptr)
            return;
        m_State->texture.Show(0);
        m_State->player.reset();
        delete m_State;
        m_State = nullptr;
    }
};

struct MediaMovie : VexelEngine::CodeBehaviour
{
    int32_t m_StartAt;
    int32_t m_CancelOnTouch;
    int32_t m_Updates;
    struct State
    {
        std::shared_ptr<MPVideoContext> movie;
        bool reportedEnd = false;
        bool sawTouch = false;
        int endedAt = 0;
    };
    State* m_State;

    void Awake()
    {
        m_State = new State();
        if (MediaSwitch("VEXEL_MEDIA_TONES", "1"))
            SetMovieAudioSinkFactoryForTests(&MakeToneSink);
    }

    void Update()
    {
        if (m_State == nullptr)
            return;
        State& s = *m_State;
        ++m_Updates;
        s.sawTouch = s.sawTouch || GetTouchCount() > 0;
        if (s.endedAt > 0 && m_Updates == s.endedAt + 5)
            MediaLog("touches reached the game %s", MediaYesNo(s.sawTouch));
        if (m_Updates == m_StartAt)
        {
            const std::vector<std::string> urls = MediaURLs();
            MediaLog("movie starts at update %d", m_Updates);
            s.movie = MPVideoContext::InitAndPlay(urls.empty() ? std::string() : urls[0],
                                                  MovieColor{1, 0, 0, 1}, 0, 1, m_CancelOnTouch != 0);
            MediaLog("paused %s", MediaYesNo(IOSPlayerIsPaused()));
            return;
        }
        if (s.movie != nullptr && !s.reportedEnd && GetCurrentMovieContext() == nullptr)
        {
            s.reportedEnd = true;
            s.endedAt = m_Updates;
            MediaLog("game goes on at update %d, paused %s", m_Updates, MediaYesNo(IOSPlayerIsPaused()));
            // A second finish finds nothing left and leaves the game running.
            s.movie->finish();
            MediaLog("finish twice: paused %s, current %s", MediaYesNo(IOSPlayerIsPaused()),
                     MediaYesNo(GetCurrentMovieContext() != nullptr));
            if (std::shared_ptr<ToneSink> tones = Tones())
                MediaLog("tones 440 %llu 880 %llu other %llu total %llu", (unsigned long long)tones->low,
                         (unsigned long long)tones->high, (unsigned long long)tones->other,
                         (unsigned long long)tones->total);
        }
    }

    void OnDestroy()
    {
        delete m_State;
        m_State = nullptr;
    }
};

struct MediaCamera : VexelEngine::CodeBehaviour
{
    int32_t m_Width;
    float m_Rate;
    struct State
    {
        CameraCaptureController controller;
        CameraCaptureTexture record;
        BorrowedTexture texture;
        bool running = false;
        bool delivered = false;
        int updates = 0;
    };
    State* m_State;

    void Start()
    {
        m_State = new State();
        State& s = *m_State;
        if (MediaSwitch("VEXEL_MEDIA_CAMERA", "generated"))
            AVSetDefaultVideoDeviceForTests(std::make_shared<GeneratedCamera>());
        else if (MediaSwitch("VEXEL_MEDIA_CAMERA", "denied"))
            AVSetDefaultVideoDeviceForTests(std::make_shared<GeneratedCamera>(false));
        MediaLog("authorisation camera %d microphone %d other %d", GetCameraAuthorization(1),
                 GetCameraAuthorization(2), GetCameraAuthorization(3));
        std::shared_ptr<AVCaptureDevice> device = AVCaptureDefaultVideoDevice();
        s.texture.Take(ScreenTextureID());
        s.record.textureID = s.texture.id;
        s.record.nativeTexture = s.texture.own;
        s.controller.userData = &s.record;
        const bool configured = s.controller.initCapture(device, m_Width, 0, m_Rate);
        MediaLog("initCapture %s", configured ? "YES" : "NO");
        if (!configured)
            return;
        for (int32_t width : {800, 1000, 960})
            MediaLog("width %d picks %d", width, s.controller.pickPresetFromWidth(width, 0));
        AVCaptureDeviceFormat format;
        if (device->activeFormat(format))
            MediaLog("streams %dx%d", format.width, format.height);
        for (float rate : {17.0f, 22.0f, 26.0f, 40.0f, 5.0f})
        {
            AVFrameRateRange range;
            if (s.controller.pickFrameRateRange(rate, range))
                MediaLog("rate %g picks %g-%g", rate, range.minFrameRate, range.maxFrameRate);
            else
                MediaLog("rate %g picks none", rate);
        }
        s.controller.start();
        s.running = s.controller.isRunning();
    }
    void Update()
    {
        if (m_State == nullptr || !m_State->running)
            return;
        State& s = *m_State;
        ++s.updates;
        if (!s.delivered && s.record.frameState == 1)
        {
            s.delivered = true;
            MediaLog("camera frames yes, last %llux%llu", (unsigned long long)s.controller.width(),
                     (unsigned long long)s.controller.height());
        }
        // The camera streams in real time and headless frames run as fast as they can: each frame
        // leaves it a little time.
        usleep(10000);
    }

    void OnDestroy()
    {
        if (m_State == nullptr)
            return;
        State& s = *m_State;
        s.controller.stop();
        // The record's texture is gone with the controller's sampling: the quad's own comes back.
        if (s.texture.id != 0)
            UpdateCameraCaptureTexture(s.texture.own, &s.record);
        delete m_State;
        m_State = nullptr;
    }
};

struct MediaAds : VexelEngine::CodeBehaviour
{
    struct State
    {
        std::unique_ptr<TestAdKit> kit;
        std::unique_ptr<VexelADBanner> banner;
        std::shared_ptr<VexelInterstitialAd> interstitial;
        int updates = 0;
        size_t loads = 0;
        int failedAt = 0, failures = 0;
    };
    State* m_State;

    void Start()
    {
        m_State = new State();
        State& s = *m_State;
        if (MediaSwitch("VEXEL_MEDIA_ADKIT", "1"))
            s.kit.reset(new TestAdKit());
        VexelAppController* app = VexelAppController::Shared();
        VexelViewBase* root = app != nullptr ? app->rootView() : nullptr;
        if (root == nullptr)
        {
            MediaLog("MediaAds finds no root view");
            return;
        }
        s.banner.reset(new VexelADBanner(root, 1, 0));
        s.interstitial = VexelInterstitialAd::Create(app->rootViewController(), true);
        MediaLog("banner view %s, interstitial %s", MediaYesNo(s.banner->view() != nullptr),
                 MediaYesNo(s.interstitial->interstitial() != nullptr));
        s.banner->showBanner(true);
        ReportBanner("shown");
    }

    void ReportBanner(const char* when)
    {
        const AdBannerView* view = m_State->banner->view();
        if (view == nullptr)
        {
            MediaLog("banner %s: no view, visible %s", when, MediaYesNo(m_State->banner->adVisible()));
            return;
        }
        MediaLog("banner %s: centre (%g, %g) size %gx%g in %gx%g", when, view->centerX, view->centerY,
                 view->boundsWidth, view->boundsHeight, view->superview->boundsWidth,
                 view->superview->boundsHeight);
    }

    void ReportEvents(const char* when)
    {
        const PendingAdEvents events = IOSPlayerPeekPendingAdEvents();
        MediaLog("events %s: loaded %s failed %s clicked %s interstitial %s", when,
                 MediaYesNo(events.bannerLoaded), MediaYesNo(events.bannerFailed),
                 MediaYesNo(events.bannerClicked), MediaYesNo(events.interstitialLoaded));
    }

    void Update()
    {
        if (m_State == nullptr || m_State->banner == nullptr)
            return;
        State& s = *m_State;
        ++s.updates;
        if (s.kit != nullptr && s.failedAt > 0 && s.kit->interstitials.size() > s.loads)
        {
            // The reload came: it is refused again, up to four times.
            s.loads = s.kit->interstitials.size();
            MediaLog("interstitial reloaded after %d frames", s.updates - s.failedAt);
            if (++s.failures < 4)
            {
                s.failedAt = s.updates;
                s.interstitial->interstitialAdDidFail("no fill");
            }
        }
        if (s.updates != 2)
            return;
        ReportEvents("before");
        if (s.kit == nullptr)
            return;
        // The kit loads both ads; an action that leaves the application does not pause, one inside does.
        s.banner->bannerViewDidLoadAd();
        s.interstitial->interstitialAdDidLoad();
        const bool leaving = s.banner->bannerViewActionShouldBegin(true);
        MediaLog("leaving action may begin %s, paused %s", MediaYesNo(leaving),
                 MediaYesNo(IOSPlayerIsPaused()));
        const bool staying = s.banner->bannerViewActionShouldBegin(false);
        MediaLog("action may begin %s, paused %s", MediaYesNo(staying), MediaYesNo(IOSPlayerIsPaused()));
        s.banner->bannerViewActionDidFinish();
        MediaLog("action finished, paused %s", MediaYesNo(IOSPlayerIsPaused()));
        ReportEvents("raised");
        s.banner->bannerViewDidFailToReceiveAd("no fill");
        ReportBanner("after a failure");
        // A failing interstitial waits before each reload, longer each time.
        s.loads = s.kit->interstitials.size();
        s.failedAt = s.updates;
        s.failures = 1;
        s.interstitial->interstitialAdDidFail("no fill");
    }

    void OnDestroy()
    {
        if (m_State == nullptr)
            return;
        // The banner's deferred removal and a pending reload hold their own references; a reload after
        // the kit is gone finds no framework and loads nothing.
        m_State->banner.reset();
        m_State->interstitial.reset();
        m_State->kit.reset();
        delete m_State;
        m_State = nullptr;
    }
};

} // namespace MediaScriptHelpers

void RegisterMediaTestScriptClasses(zeptoc::Image* image)
{
    using namespace MediaScriptHelpers;
    const char* ns = "Tests";
    zeptoc::ClassBuilder<MediaClip, VexelEngine::CodeBehaviour>(image, ns, "MediaClip")
        .Field("m_Case", &MediaClip::m_Case)
        .Method<&MediaClip::Start>("Start")
        .Method<&MediaClip::Update>("Update")
        .Method<&MediaClip::OnDestroy>("OnDestroy");
    zeptoc::ClassBuilder<MediaMovie, VexelEngine::CodeBehaviour>(image, ns, "MediaMovie")
        .Field("m_StartAt", &MediaMovie::m_StartAt)
        .Field("m_CancelOnTouch", &MediaMovie::m_CancelOnTouch)
        .Method<&MediaMovie::Awake>("Awake")
        .Method<&MediaMovie::Update>("Update")
        .Method<&MediaMovie::OnDestroy>("OnDestroy");
    zeptoc::ClassBuilder<MediaCamera, VexelEngine::CodeBehaviour>(image, ns, "MediaCamera")
        .Field("m_Width", &MediaCamera::m_Width)
        .Field("m_Rate", &MediaCamera::m_Rate)
        .Method<&MediaCamera::Start>("Start")
        .Method<&MediaCamera::Update>("Update")
        .Method<&MediaCamera::OnDestroy>("OnDestroy");
    zeptoc::ClassBuilder<MediaAds, VexelEngine::CodeBehaviour>(image, ns, "MediaAds")
        .Method<&MediaAds::Start>("Start")
        .Method<&MediaAds::Update>("Update")
        .Method<&MediaAds::OnDestroy>("OnDestroy");
}
} // namespace TestScripts
