// The game's audio behaviour driven by a test script: effects 0, 17 and 35 at the left, the middle
// and the right of the playfield, then track 6, muffled, then cleared. Each step is logged with the mixer
// clock it was made at: "script: [f<frame>] GameAudioDriver <what> at clock <samples>".
#include <cinttypes>
#include <cstdio>

#include "Game/Flow/GameAudio.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace GameAudioScripts
{
using VexelEngine::Ref;

namespace
{
void Say(const char* what)
{
    AudioManager* manager = GetAudioManagerIfExists();
    TimeManager* time = GetTimeManagerPtr();
    printf("script: [f%d] GameAudioDriver %s at clock %" PRIu64 "\n",
           time != nullptr ? time->GetFrameCount() : -1, what,
           manager != nullptr ? (uint64_t)manager->GetDSPClock() : (uint64_t)0);
    fflush(stdout);
}
} // namespace

// Frames of the driver's own count.
struct GameAudioDriver : VexelEngine::CodeBehaviour
{
    static constexpr int32_t kEffects[3] = {0, 17, 35};
    static constexpr float kPlaces[3] = {80.0f, 640.0f, 1200.0f};
    static constexpr int32_t kFirstEffect = 20;
    static constexpr int32_t kEffectGap = 20;
    // The music starts after the effects, so each effect is heard alone.
    static constexpr int32_t kMusicFrom = 80;
    static constexpr int32_t kMuffleFrom = 110;
    static constexpr int32_t kClearFrom = 170;

    Ref<Game::GameAudio> m_Audio;
    int32_t m_Updates;

    void Start()
    {
        m_Audio = get_gameObject()->GetComponent<Game::GameAudio>();
        m_Audio->Initialise();
    }

    void Update()
    {
        const int32_t frame = ++m_Updates;
        for (int32_t i = 0; i < 3; i++)
        {
            if (frame != kFirstEffect + kEffectGap * i)
                continue;
            m_Audio->PlayEffectAt(kEffects[i], kPlaces[i], 360.0f);
            char line[64];
            snprintf(line, sizeof line, "effect %d", kEffects[i]);
            Say(line);
        }
        if (frame == kMusicFrom)
        {
            m_Audio->SelectTrack(6, false);
            Say("track 6");
        }
        if (frame >= kMuffleFrom)
            m_Audio->SetMusicMuffle(false, frame < kClearFrom ? 1.0f : 0.0f);
        if (frame == kMuffleFrom)
            Say("muffle");
        if (frame == kClearFrom)
            Say("clear");
    }
};

} // namespace GameAudioScripts

void RegisterGameAudioTestScriptClasses(zeptoc::Image* image)
{
    using namespace GameAudioScripts;
    zeptoc::ClassBuilder<GameAudioDriver, VexelEngine::CodeBehaviour>(image, "Tests", "GameAudioDriver")
        .Method<&GameAudioDriver::Start>("Start")
        .Method<&GameAudioDriver::Update>("Update");
}
} // namespace TestScripts
