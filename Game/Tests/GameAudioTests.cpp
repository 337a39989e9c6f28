#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Core/GameData.h"
#include "Game/Flow/GameAudio.h"
#include "Game/Tests/ManagedRuntimeFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GameAudioTesting
{
namespace
{
using Game::GameAudio;

// The game's audio behaviour outside a scene: no engine object behind it, so no clip and no
// source exist and only the guards and the arithmetic run.
class GameAudioTest : public ManagedFixture
{
protected:
    void SetUp() override
    {
        ManagedFixture::SetUp();
        m_Audio = zeptoc::StaticRefCast<GameAudio>(zeptoc::NewObject(zeptoc::ClassOf<GameAudio>::s_Class));
        m_Audio->Construct();
    }
    void TearDown() override
    {
        m_Audio = nullptr;
        ManagedFixture::TearDown();
    }

    zeptoc::Ref<GameAudio> m_Audio;
};

TEST_F(GameAudioTest, ConstructionAndEffectVolumes)
{
    EXPECT_EQ(m_Audio->effectClips->GetLength(), 41u);
    EXPECT_EQ(m_Audio->musicClips->GetLength(), 9u);
    EXPECT_EQ(m_Audio->trackTitles->GetLength(), 9u);
    EXPECT_EQ(m_Audio->effectsVolume, 1.0f);
    EXPECT_TRUE(m_Audio->musicEnabled);
    EXPECT_EQ(m_Audio->currentTrack, -1);
    m_Audio->SetUpEffectVolumes();
    const struct
    {
        int32_t index;
        float volume;
    } cases[] = {{0, 0.5f * 1.75f},  {7, 0.45f * 1.75f}, {17, 0.35f * 1.75f}, {18, 0.3f * 1.75f},
                 {30, 0.2f * 1.75f}, {40, 0.6f * 1.75f}, {2, 0.4f * 1.75f}};
    for (const auto& c : cases)
        EXPECT_EQ(m_Audio->effectVolumes->Data()[c.index], c.volume) << c.index;
}

// Tables read from damaged data can be empty or short; set-up makes them the length it indexes.
TEST_F(GameAudioTest, StoredTablesOfAnotherLengthAreFittedAtSetUp)
{
    const zeptoc::CoreClasses& core = zeptoc::GetCoreClasses();
    m_Audio->effectVolumes =
        zeptoc::StaticRefCast<zeptoc::TypedArray<float>>(zeptoc::NewArray(core.single, 0));
    m_Audio->effectClips = zeptoc::StaticRefCast<zeptoc::TypedArray<GameAudio::Clip>>(
        zeptoc::NewArray(zeptoc::ClassOf<VexelEngine::AudioClip>::s_Class, 2));
    m_Audio->emptyClipLogged =
        zeptoc::StaticRefCast<zeptoc::TypedArray<bool>>(zeptoc::NewArray(core.boolean, 60));
    m_Audio->emptyClipLogged->Data()[3] = true;
    m_Audio->SetUpEffectVolumes();
    ASSERT_EQ(m_Audio->effectVolumes->GetLength(), 41u);
    ASSERT_EQ(m_Audio->effectClips->GetLength(), 41u);
    ASSERT_EQ(m_Audio->emptyClipLogged->GetLength(), 50u);
    EXPECT_TRUE(m_Audio->emptyClipLogged->Data()[3]);
    EXPECT_EQ(m_Audio->effectVolumes->Data()[40], 0.6f * 1.75f);
    // The last effect plays nothing (no clip), without reading past a table.
    m_Audio->PlayEffect(40);
    EXPECT_EQ(m_Audio->lastEffect, 40);
}

TEST_F(GameAudioTest, ScenePointsPanWithThePlayfield)
{
    const struct
    {
        float x, y, sx, sy;
    } cases[] = {{640, 360, 0, 0}, {0, 0, -512, -252}, {1280, 720, 512, 252}, {740, 460, 80, 70}};
    for (const auto& c : cases)
    {
        const VexelEngine::Vector3 p = m_Audio->ScenePoint(c.x, c.y);
        EXPECT_EQ(p.x, c.sx) << c.x;
        EXPECT_EQ(p.y, c.sy) << c.y;
        EXPECT_EQ(p.z, 0.0f);
    }
}

TEST_F(GameAudioTest, MuffleRisesFastFallsSlowAndClampsAtZero)
{
    float muffle = 0.0f;
    int32_t calls = 0;
    while (muffle != 0.75f && calls < 100)
        muffle = GameAudio::MuffleStep(muffle, 0.75f), ++calls;
    EXPECT_EQ(calls, 15);
    // 30 steps of 0.025 bring it back; in 32-bit floats a rounding residue below 1e-6 is left
    // for one more step.
    for (calls = 0; calls < 30; ++calls)
        muffle = GameAudio::MuffleStep(muffle, 0.0f);
    EXPECT_LT(muffle, 1e-6f);
    EXPECT_EQ(GameAudio::MuffleStep(muffle, 0.0f), 0.0f);
    EXPECT_EQ(GameAudio::MuffleStep(0.01f, -1.0f), 0.0f);
    EXPECT_EQ(GameAudio::MuffleStep(0.5f, 0.49f), 0.49f);
    const struct
    {
        bool up;
        float muffle, pitch, cutoff, resonance;
    } cases[] = {{false, 0.0f, 1.0f, 22000.0f, 1.0f},
                 {true, 0.0f, 1.0594631f, 22000.0f, 1.0f},
                 {false, 0.5f, 0.75f, 10000.0f, 1.5f},
                 {true, 0.75f, 1.0594631f - 0.375f, 4000.0f, 1.75f}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(GameAudio::MufflePitch(c.up, c.muffle), c.pitch);
        EXPECT_EQ(GameAudio::MuffleCutoff(c.muffle), c.cutoff);
        EXPECT_EQ(GameAudio::MuffleResonance(c.muffle), c.resonance);
    }
    EXPECT_EQ(GameAudio::LowPassCutoff(2.0f), 22000.0f);
    EXPECT_EQ(GameAudio::LowPassResonance(2.0f), 1.0f);
    EXPECT_EQ(GameAudio::LowPassCutoff(0.0f), 1000.0f);
    EXPECT_EQ(GameAudio::LowPassResonance(0.0f), 2.0f);
}

TEST_F(GameAudioTest, IndicesOutsideTheTablesAndEmptyClipsPlayNothing)
{
    m_Audio->SetUpEffectVolumes();
    for (int32_t index : {-1, 41, 1000})
    {
        m_Audio->PlayEffect(index);
        m_Audio->PlayEffectAt(index, 10, 10);
        m_Audio->PlayEffectPitched(index, 10, 10, 0.5f);
    }
    EXPECT_TRUE(s_Log.empty());
    // An effect the scene gave no clip: one line for it, however often it is asked for.
    for (int32_t i = 0; i < 3; ++i)
    {
        m_Audio->PlayEffect(5);
        m_Audio->PlayEffectAt(5, 100, 100);
    }
    m_Audio->PlayEffect(6);
    ASSERT_EQ(s_Log.size(), 2u);
    EXPECT_EQ(s_Log[0], std::make_pair(1, std::string("GameAudio: no clip for effect 5")));
    // Tracks outside the table: nothing plays, the volume is untouched, the title is the fallback.
    Game::GameData::SetSources(zeptoc::NewStringFromUtf8(""),
                               zeptoc::NewStringFromUtf8("trackTitleFallback = \"UNKNOWN TRACK\"\n"));
    for (int32_t track : {-1, 9, 100})
    {
        m_Audio->currentTrack = track;
        m_Audio->PlayMusic(false);
        m_Audio->SetMusicVolume(0.5f);
        EXPECT_EQ(std::string(zeptoc::StringToUtf8(m_Audio->GetTrackTitle(track).Get()).c_str()),
                  "UNKNOWN TRACK");
    }
    m_Audio->SelectTrack(3, false); // no source outside a scene: kept, nothing played
    EXPECT_EQ(m_Audio->currentTrack, 3);
    m_Audio->SetTrackTitle(3, zeptoc::NewStringFromUtf8("DEEP FIELD"));
    EXPECT_EQ(std::string(zeptoc::StringToUtf8(m_Audio->GetTrackTitle(3).Get()).c_str()), "DEEP FIELD");
}

TEST_F(GameAudioTest, SeekDipsTheVolumeAndPitchCallsRecoverIt)
{
    m_Audio->SeekMusicForward(0.3f); // no source: nothing moves
    EXPECT_EQ(m_Audio->volumeFactor, 1.0f);
    m_Audio->volumeFactor = 0.45f;
    int32_t calls = 0;
    while (m_Audio->volumeFactor < 1.0f && calls < 100)
        m_Audio->SetMusicPitch(1.0f), ++calls;
    EXPECT_EQ(calls, 11);
}
} // namespace
} // namespace GameAudioTesting
