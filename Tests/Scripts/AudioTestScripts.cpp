// The test player's audio scripts: AudioDriver plays sources and positioned one-shots through the
// managed audio classes, Halver filters its own source's samples, StreamSeeker seeks a streamed source
// every frame and NaNWriter puts one NaN into its source's samples. Each call is logged with the mixer
// clock it was made at (read from the engine directly), so a test can find its block in the
// -audio-out file: "script: [f<frame>] <object> <what> at clock <samples>".
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string>

#include "ManagedAPI/Audio/AudioObjects.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
using VexelEngine::Ref;

namespace
{
void Say(VexelEngine::Object* self, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Say(VexelEngine::Object* self, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    TimeManager* time = GetTimeManagerPtr();
    printf("script: [f%d] %s %s\n", time != nullptr ? time->GetFrameCount() : -1,
           zeptoc::StringToUtf8(self->get_name().Get()).c_str(), text);
    fflush(stdout);
}

uint64_t MixerClock()
{
    AudioManager* manager = GetAudioManagerIfExists();
    return manager != nullptr ? manager->GetDSPClock() : 0;
}

bool OneShotObjectExists()
{
    Ref<VexelEngine::GameObject> found =
        VexelEngine::GameObject::Find(zeptoc::NewStringFromUtf8(VexelEngine::kOneShotAudioName));
    return VexelEngine::Object::Exists(found.Get());
}
} // namespace

// On "Filtered", disabled in the scene: halves its source's samples while enabled, and turns itself off
// at its tenth update.
struct Halver : VexelEngine::CodeBehaviour
{
    int32_t m_Updates;

    void OnAudioFilterRead(Ref<zeptoc::TypedArray<float>> samples, int32_t)
    {
        float* data = samples->Data();
        for (uint32_t i = 0; i < samples->GetLength(); ++i)
            data[i] *= 0.5f;
    }

    void Update()
    {
        if (++m_Updates == 10)
        {
            set_enabled(false);
            Say(this, "filter turned off at clock %" PRIu64, MixerClock());
        }
    }
};

// On "Driver": the scene's music source (a second of 440 Hz, then a second of 1760 Hz), a short clip for
// the one-shots, and the filtered source with its filter script.
struct AudioDriver : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::AudioSource> m_Music;
    Ref<VexelEngine::AudioClip> m_Blip;
    Ref<VexelEngine::AudioSource> m_Filtered;
    int32_t m_Updates;
    bool m_OneShotSeen;

    void Start()
    {
        Say(this, "blip length %.4f", m_Blip->get_length());
        // Settings that leave the music as it is, so every call of the source reaches the engine.
        m_Music->set_volume(1.0f);
        m_Music->set_pitch(1.0f);
        m_Music->set_loop(false);
        m_Music->set_spatialBlend(0.0f);
    }

    void Update()
    {
        ++m_Updates;
        const bool oneShot = OneShotObjectExists();
        if (oneShot != m_OneShotSeen)
        {
            m_OneShotSeen = oneShot;
            Say(this, "one-shot object %s", oneShot ? "present" : "gone");
        }
        switch (m_Updates)
        {
        case 5:
            m_Music->Play();
            Say(this, "music plays at clock %" PRIu64 ", playing: %s", MixerClock(),
                m_Music->get_isPlaying() ? "yes" : "no");
            break;
        case 15:
            m_Music->Pause();
            Say(this, "music pauses at clock %" PRIu64, MixerClock());
            break;
        case 20:
            m_Music->Play();
            Say(this, "music resumes at clock %" PRIu64, MixerClock());
            break;
        case 25:
            m_Music->set_time(1.25f);
            Say(this, "music seeks at clock %" PRIu64 ", time %.2f", MixerClock(), m_Music->get_time());
            break;
        case 30:
            m_Music->Stop();
            Say(this, "music stops at clock %" PRIu64 ", playing: %s", MixerClock(),
                m_Music->get_isPlaying() ? "yes" : "no");
            break;
        case 40:
            VexelEngine::AudioSource::PlayOneShotAtPosition(m_Blip.Get(),
                                                            VexelEngine::Vector3{-5.0f, 0.0f, 0.0f}, 1.0f);
            Say(this, "one-shot left at clock %" PRIu64, MixerClock());
            break;
        case 60:
            VexelEngine::AudioSource::PlayOneShotAtPosition(m_Blip.Get(),
                                                            VexelEngine::Vector3{5.0f, 0.0f, 0.0f}, 1.0f);
            Say(this, "one-shot right at clock %" PRIu64, MixerClock());
            break;
        case 80:
            zeptoc::TryCatch(
                zeptoc::GetCoreClasses().nullReferenceException,
                [&]
                {
                    VexelEngine::AudioSource::PlayOneShotAtPosition(nullptr, VexelEngine::Vector3{}, 1.0f);
                    Say(this, "one-shot without clip returned");
                },
                [&](zeptoc::Exception*)
                { Say(this, "one-shot without clip raises NullReferenceException"); });
            break;
        case 85:
            m_Filtered->Play();
            Say(this, "filtered source plays at clock %" PRIu64, MixerClock());
            break;
        case 95:
            m_Filtered->GetComponent<Halver>()->set_enabled(true);
            Say(this, "filter turned on at clock %" PRIu64, MixerClock());
            break;
        default:
            break;
        }
    }
};

// On "Seeker": sets its streamed source's time every frame, 0.37 s further each time, and says so every
// thousand frames.
struct StreamSeeker : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::AudioSource> m_Source;
    int32_t m_Updates;

    // Late, so that the audio update mixes right after the seek.
    void LateUpdate()
    {
        ++m_Updates;
        m_Source->set_time(std::fmod((float)m_Updates * 0.37f, 19.0f));
        if (m_Updates % 1000 == 0)
            Say(this, "sought %d times at clock %" PRIu64, m_Updates, MixerClock());
    }
};

// On "Poisoned": writes one NaN into the first block of its source's samples and leaves the rest alone.
struct NaNWriter : VexelEngine::CodeBehaviour
{
    bool m_Written;

    void OnAudioFilterRead(Ref<zeptoc::TypedArray<float>> samples, int32_t)
    {
        if (m_Written || samples->GetLength() == 0)
            return;
        samples->Data()[0] = std::numeric_limits<float>::quiet_NaN();
        m_Written = true;
    }
};

namespace
{
float TimeScaleStandIn()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeScale() : 1.0f;
}
} // namespace

void RegisterAudioTestStandIns()
{
    // The one-shots read the time scale through the time class's call; until the engine registers it,
    // the test player answers with the time manager's own value. The engine's own one is never replaced.
    if (LookupInternalCall("VexelEngine.Time::get_timeScale()") == nullptr)
        RegisterInternalCall("VexelEngine.Time::get_timeScale", &TimeScaleStandIn);
}

void RegisterAudioTestScriptClasses(zeptoc::Image* image)
{
    const char* ns = "Tests";
    zeptoc::ClassBuilder<Halver, VexelEngine::CodeBehaviour>(image, ns, "Halver")
        .Method<&Halver::OnAudioFilterRead>("OnAudioFilterRead")
        .Method<&Halver::Update>("Update");
    zeptoc::ClassBuilder<StreamSeeker, VexelEngine::CodeBehaviour>(image, ns, "StreamSeeker")
        .Field("m_Source", &StreamSeeker::m_Source)
        .Method<&StreamSeeker::LateUpdate>("LateUpdate");
    zeptoc::ClassBuilder<NaNWriter, VexelEngine::CodeBehaviour>(image, ns, "NaNWriter")
        .Method<&NaNWriter::OnAudioFilterRead>("OnAudioFilterRead");
    zeptoc::ClassBuilder<AudioDriver, VexelEngine::CodeBehaviour>(image, ns, "AudioDriver")
        .Field("m_Music", &AudioDriver::m_Music)
        .Field("m_Blip", &AudioDriver::m_Blip)
        .Field("m_Filtered", &AudioDriver::m_Filtered)
        .Method<&AudioDriver::Start>("Start")
        .Method<&AudioDriver::Update>("Update");
}
} // namespace TestScripts
