/*
 * Plays generated clips through a running audio manager and judges the result from the written WAV
 * as well as from the getters. A test usually makes a clip and a source, starts it, steps time
 * with Frame() and uses Clock() readings taken on the way as sample positions into Output().
 * Scheduling happens in the update inside Frame(), so the order of play, clock reading and frame
 * decides which window is measured. Script bindings are called through a FakeWrapper, and a
 * LogCapture must exist before the call whose message it is to hold.
 */
#include "Runtime/Audio/Tests/AudioTestFixture.h"

#include <cmath>

#include "Runtime/Objects/PlayerLoop/PlayerPause.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The square root of one half, so the powers of both sides add up to that of the voice. A 0.8 tone
// is expected at 0.566 per side.
constexpr double kMidCentre = 0.70710678; // a mono voice in the middle is -3 dB on each side
} // namespace

class AudioSourceTests : public AudioFixture
{
protected:
    void RegisterExtraClasses() override { BuildSettings::RegisterClassCallbacks(); }
};

TEST_F(AudioSourceTests, PlaysItsClipFromTheSchedulingUpdateAtItsVolume)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.8f, kRate, 2.0));
    source->SetVolume(0.5f);
    Frame(2);
    source->Play(0.0);
    EXPECT_TRUE(source->IsPlaying());
    // Read after Play() but before the next frame. The voice starts with the update inside that
    // frame, so the file has to be silent up to this sample.
    const uint64_t scheduled = Clock();
    Frame();
    Frame(20);
    const PcmWav wav = Output();
    ASSERT_EQ(wav.rate, kRate);
    ASSERT_EQ(wav.channels, 2);
    EXPECT_LT(Peak(wav, 0, scheduled), 1e-4);
    const double expected = AmplitudeToDecibels(0.8 * 0.5 * kMidCentre);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR(ToneDb(wav, channel, scheduled + kFrame * 2, 8192, 440.0), expected, 1.0) << channel;
    // 21 frames have run, but the first one carries the start, so about 20 / 60 = 0.333 s have
    // played. The tolerance is a little under two frames.
    EXPECT_NEAR(source->GetTime(), 20.0f / 60.0f, 0.03f);
}

namespace
{
// Gives the first output frame at or after from whose first channel exceeds 1e-4. Samples are
// interleaved, so with two channels frame 5 is read at index 10. When nothing is heard it returns
// the frame count, which cannot match an onset inside the file.
size_t FirstSoundFrame(const PcmWav& wav, size_t from = 0)
{
    for (size_t f = from; f < wav.Frames(); ++f)
        if (std::fabs(wav.samples[f * (size_t)wav.channels]) > 1e-4f)
            return f;
    return wav.Frames();
}
} // namespace

TEST_F(AudioSourceTests, DelayedPlayFromScriptStartsOneSecondAfterItsUpdateToTheSample)
{
    // The onset is compared to the exact sample, which needs a signal above the threshold from its
    // first sample. A sine that begins at zero would be found one frame late.
    GeneratedSound noise;
    ASSERT_TRUE(GenerateSound("noise", 0.0, 0.9f, kRate, 1, kRate, noise));
    AudioSource* source = MakeSource(MakeClip(EncodeWav(noise, 16), kRate, 1, 1.0f));
    Frame(3);
    audiotest::FakeWrapper wrapper(source->GetInstanceID());
    LogCapture log;
    AudioSource_Play(wrapper.Get(), 44100);
    EXPECT_TRUE(log.Contains("Delayed playback via the optional argument of Play is deprecated"));
    Frame();
    // Taken after the frame whose update schedules the voice, because the delay counts from that
    // update and not from the call. The 90 frames that follow cover 1.5 s, so the onset falls
    // inside the file.
    const uint64_t start = Clock() + kRate;
    Frame(90);
    const PcmWav wav = Output();
    // The delay counts 44100 Hz samples whatever the output rate: one second here too.
    EXPECT_EQ(FirstSoundFrame(wav), start);
}

TEST_F(AudioSourceTests, PlayWithoutDelayStartsAtItsUpdateWithoutWarning)
{
    GeneratedSound noise;
    ASSERT_TRUE(GenerateSound("noise", 0.0, 0.9f, kRate, 1, kRate / 2, noise));
    AudioSource* source = MakeSource(MakeClip(EncodeWav(noise, 16), kRate, 1, 0.5f));
    Frame(2);
    audiotest::FakeWrapper wrapper(source->GetInstanceID());
    LogCapture log;
    AudioSource_Play(wrapper.Get(), 0);
    EXPECT_FALSE(log.Contains("deprecated"));
    Frame();
    const uint64_t start = Clock();
    Frame(5);
    EXPECT_EQ(FirstSoundFrame(Output()), start);
}

TEST_F(AudioSourceTests, PlayerPauseSilencesAndResumingContinuesWhereItWas)
{
    // The player's own pause, as the platform layer sets it, reaches audio through the module slot.
    Object* settings = ProduceObject(BuildSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    SetManagerInContext(kManagerBuildSettings, static_cast<GameManager*>(settings));
    // The slot now points to a member of the fixture, which dies with the test, so it has to be
    // emptied again below.
    SetIAudio(&m_Module);
    AudioSource* source = MakeSource(MakeSine(440.0, 0.8f, kRate, 4.0));
    source->Play(0.0);
    Frame(30);
    SetPlayerPause(kPlayerPaused);
    const float pausedAt = source->GetTime();
    const uint64_t pauseStart = Clock();
    Frame(30);
    // A player pause freezes the position but leaves IsPlaying() true, whereas
    // AudioSource::Pause() turns it false.
    EXPECT_FLOAT_EQ(source->GetTime(), pausedAt);
    EXPECT_TRUE(source->IsPlaying());
    SetPlayerPause(kPlayerRunning);
    const uint64_t resume = Clock();
    Frame(30);
    // The global slots are cleared before the measuring. Only non-fatal checks stand between
    // setting and clearing them; a failing ASSERT there would return early and leave them filled.
    SetIAudio(nullptr);
    ResetPlayerPause();
    SetManagerInContext(kManagerBuildSettings, nullptr);
    const PcmWav wav = Output();
    // 64 samples are skipped at the start and taken off the length, so the window ends at resume.
    // The subtraction is unsigned and relies on the roughly 24000 samples of the 30 paused frames.
    EXPECT_LT(Peak(wav, pauseStart + 64, resume - pauseStart - 64), 1e-4);
    EXPECT_NEAR(ToneDb(wav, 0, resume + 64, 8192, 440.0), AmplitudeToDecibels(0.8 * kMidCentre), 1.0);
    EXPECT_NEAR(source->GetTime(), pausedAt + 0.5f, 0.03f);
}

TEST_F(AudioSourceTests, ScriptStopAndSeekShowFromTheNextBlock)
{
    // One second of 440 Hz, then one second of 1760 Hz.
    GeneratedSound low, high;
    ASSERT_TRUE(GenerateSound("sine", 440.0, 0.8f, kRate, 1, kRate, low));
    ASSERT_TRUE(GenerateSound("sine", 1760.0, 0.8f, kRate, 1, kRate, high));
    low.samples.insert(low.samples.end(), high.samples.begin(), high.samples.end());
    AudioSource* source = MakeSource(MakeClip(EncodeWav(low, 16), kRate, 1, 2.0f));
    audiotest::FakeWrapper wrapper(source->GetInstanceID());
    AudioSource_Play(wrapper.Get(), 0);
    Frame(6);
    // 1.25 s lies in the 1760 Hz half, so the pitch tells where playback is. The 12 frames that
    // follow last 0.2 s, which keeps the clip from ending before the stop.
    AudioSource_Set_Time(wrapper.Get(), 1.25f);
    const uint64_t seek = Clock();
    Frame(12);
    AudioSource_Stop(wrapper.Get());
    const uint64_t stop = Clock();
    EXPECT_FALSE(AudioSource_Get_IsPlaying(wrapper.Get()));
    Frame(6);
    const PcmWav wav = Output();
    // Six frames give about 4800 samples, enough for the 4096 that end at the seek. Five would
    // give 4000, and the unsigned start of the window would wrap.
    EXPECT_GT(ToneDb(wav, 0, seek - 4096, 4096, 440.0), -15.0);
    EXPECT_LT(ToneDb(wav, 0, seek + 16, 4096, 440.0), -40.0);
    EXPECT_NEAR(ToneDb(wav, 0, seek + 16, 4096, 1760.0), AmplitudeToDecibels(0.8 * kMidCentre), 1.0);
    EXPECT_LT(Peak(wav, stop + 16, 4 * kFrame), 1e-4);
}

TEST_F(AudioSourceTests, LoopingClipAtAnotherRateIsResampledAndKeepsPlaying)
{
    // 1000 Hz over half a second is 500 whole periods in 11025 samples, so the loop point adds no
    // jump that would blur the measured tone.
    AudioSource* source = MakeSource(MakeSine(1000.0, 0.6f, 22050, 0.5));
    source->SetLoop(true);
    source->Play(0.0);
    Frame();
    const uint64_t start = Clock();
    Frame(120);
    const PcmWav wav = Output();
    // Two seconds in, four times round the half-second clip.
    EXPECT_NEAR(ToneDb(wav, 1, start + kRate * 3 / 2, 16384, 1000.0), AmplitudeToDecibels(0.6 * kMidCentre),
                1.0);
    // Played without rate conversion, the 22050 Hz data would sound at 1000 x 48000 / 22050, about
    // 2177 Hz, far outside the 5 Hz allowed.
    EXPECT_NEAR(PeakFrequency(wav.Channel(1, start + kRate, 16384), 16384, kRate), 1000.0, 5.0);
    EXPECT_TRUE(source->IsPlaying());
}

TEST_F(AudioSourceTests, LowPassFilterAtOneKilohertzCutsAnEightKilohertzTone)
{
    AudioSource* filtered = MakeSource(MakeSine(8000.0, 0.8f, kRate, 2.0), "AudioLowPassFilter");
    AudioLowPassFilter* filter = filtered->GetGameObject()->QueryComponent<AudioLowPassFilter>();
    ASSERT_NE(filter, nullptr);
    audiotest::FakeWrapper wrapper(filter->GetInstanceID());
    AudioLowPassFilter_Set_CutoffFrequency(wrapper.Get(), 1000.0f);
    filtered->Play(0.0);
    Frame();
    const uint64_t start = Clock();
    Frame(40);
    const PcmWav wav = Output();
    // The tone lies three octaves above the cutoff. Unfiltered it would measure about -4.9 dB, so
    // it has to end up below about -24.9 dB.
    EXPECT_LT(ToneDb(wav, 0, start + 4096, 16384, 8000.0), AmplitudeToDecibels(0.8 * kMidCentre) - 20.0);
    // Without this lower bound a silent output would pass the check above.
    EXPECT_GT(ToneDb(wav, 0, start + 4096, 16384, 8000.0), -120.0);
}

TEST_F(AudioSourceTests, SettersClampAndRefuseBadValues)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.5f, kRate, 0.5));
    source->SetVolume(1.5f);
    EXPECT_EQ(source->GetVolume(), 1.0f);
    source->SetVolume(0.25f);
    source->SetVolume(std::nanf(""));
    EXPECT_EQ(source->GetVolume(), 0.25f);
    source->SetPriority(-3);
    EXPECT_EQ(source->GetPriority(), 0);
    source->SetPriority(300);
    EXPECT_EQ(source->GetPriority(), 256);
    source->SetDopplerLevel(9.0f);
    EXPECT_EQ(source->GetDopplerLevel(), 5.0f);
    source->SetMinDistance(-1.0f);
    EXPECT_EQ(source->GetMinDistance(), 0.0f);
    source->SetMinDistance(4.0f);
    source->SetMaxDistance(2.0f);
    EXPECT_EQ(source->GetMaxDistance(), 4.0f);
    source->SetSpatialBlend(2.0f);
    EXPECT_EQ(source->GetSpatialBlend(), 1.0f);

    struct PitchCase
    {
        float value;
        const char* warning;
    };
    const PitchCase cases[] = {
        {std::nanf(""), "Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!"},
        {-INFINITY, "Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!"},
        {INFINITY, "Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!"},
    };
    source->SetPitch(1.5f);
    for (const PitchCase& c : cases)
    {
        LogCapture log;
        source->SetPitch(c.value);
        EXPECT_TRUE(log.Contains(c.warning)) << c.value;
        EXPECT_EQ(source->GetPitch(), 1.5f);
    }
    // Backwards only for clips decoded into memory.
    source->SetPitch(-1.0f);
    EXPECT_EQ(source->GetPitch(), -1.0f);
    GeneratedSound sound;
    ASSERT_TRUE(GenerateSound("sine", 440.0, 0.5f, kRate, 1, kRate / 4, sound));
    source->SetAudioClip(
        MakeClip(EncodeOggVorbis(sound, 0.5f), kRate, 1, 0.25f, 1, SampleClip::kCompressedInMemory));
    // The pitch was last set to -1. It goes to 1 first, as otherwise a refused -1 and an accepted
    // one would read the same.
    source->SetPitch(1.0f);
    LogCapture log;
    source->SetPitch(-1.0f);
    EXPECT_TRUE(log.Contains("Attempt to set pitch to a negative value in AudioSource::SetPitch ignored!"));
    EXPECT_EQ(source->GetPitch(), 1.0f);
}

TEST_F(AudioSourceTests, ScriptValuesThatArePoisonAreIgnoredWithAWarning)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.5f, kRate, 4.0));
    GameObject* go = source->GetGameObject();
    AddComponentByName(go, "AudioLowPassFilter", nullptr);
    AudioLowPassFilter* filter = go->QueryComponent<AudioLowPassFilter>();
    audiotest::FakeWrapper sourceWrapper(source->GetInstanceID()), filterWrapper(filter->GetInstanceID());
    source->SetVolume(0.5f);
    source->SetSpatialBlend(0.25f);
    source->SetTime(1.0f);
    filter->SetCutoffFrequency(5000.0f);
    // The cutoff is read from the first key of a curve. The value found here is compared with the
    // one after the refused calls, so its scale does not matter.
    const float level = filter->GetCurve().GetKey(0).value;
    struct Case
    {
        void (*call)(ScriptingObjectPtr, float);
        bool filter;
        const char* property;
    };
    const Case cases[] = {{&AudioSource_Set_Volume, false, "volume"},
                          {&AudioSource_Set_SpatialBlend, false, "spatialBlend"},
                          {&AudioSource_Set_Time, false, "time"},
                          {&AudioSource_Set_Pitch, false, "pitch"},
                          {&AudioLowPassFilter_Set_CutoffFrequency, true, "cutoffFrequency"}};
    for (const Case& c : cases)
    {
        for (float value : {std::nanf(""), INFINITY, -INFINITY})
        {
            LogCapture log;
            c.call(c.filter ? filterWrapper.Get() : sourceWrapper.Get(), value);
            const std::string kind = std::isnan(value) ? "NaN" : "infinite";
            EXPECT_TRUE(log.Contains("Attempt to set " + std::string(c.property) + " to " + kind +
                                     " value from script ignored!"))
                << c.property << " " << value;
        }
    }
    EXPECT_EQ(source->GetVolume(), 0.5f);
    EXPECT_EQ(source->GetSpatialBlend(), 0.25f);
    EXPECT_EQ(source->GetPitch(), 1.0f);
    EXPECT_FLOAT_EQ(source->GetTime(), 1.0f);
    EXPECT_EQ(filter->GetCurve().GetKey(0).value, level);
    // A negative time is the start.
    AudioSource_Set_Time(sourceWrapper.Get(), -2.0f);
    EXPECT_EQ(source->GetTime(), 0.0f);
}

TEST_F(AudioSourceTests, TimeWithoutAChannelAndWithAClipOfFrequencyZero)
{
    // Nothing is played here, so the source answers without a channel. The position counts samples
    // at the clip's rate: 2.0 s x 44100 = 88200.
    AudioSource* source = MakeSource(MakeSine(440.0, 0.5f, 44100, 3.0));
    source->SetTime(2.0f);
    EXPECT_EQ(source->GetSamplePosition(), 88200u);
    EXPECT_FLOAT_EQ(source->GetTime(), 2.0f);
    AudioClip* silent = MakeSine(440.0, 0.5f, 44100, 0.5);
    // Overwriting the format after loading leaves a clip that declares 0 Hz. Both directions of
    // the conversion must then give 0; a 0 / 0 would be NaN and fail the comparison.
    silent->SetFormat(0, 1, 16, 0.5f);
    source->SetAudioClip(silent);
    source->SetTime(1.0f);
    EXPECT_EQ(source->GetSamplePosition(), 0u);
    EXPECT_EQ(source->GetTime(), 0.0f);
}

TEST_F(AudioSourceTests, PlayOnAPausedSourceResumesTheSameChannel)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.5f, kRate, 2.0));
    source->Play(0.0);
    Frame(3);
    // Kept for comparison: the same address after the second Play() shows that the paused channel
    // went on and was not replaced.
    SoundChannelInstance* channel = source->GetChannel().Get();
    ASSERT_NE(channel, nullptr);
    source->Pause();
    EXPECT_FALSE(source->IsPlaying());
    Frame(3);
    source->Play(0.0);
    EXPECT_EQ(source->GetChannel().Get(), channel);
    EXPECT_TRUE(source->IsPlaying());
}

TEST_F(AudioSourceTests, SettingTheSameClipKeepsPlayingAndAnotherStops)
{
    AudioClip* first = MakeSine(440.0, 0.5f, kRate, 2.0);
    AudioSource* source = MakeSource(first);
    audiotest::FakeWrapper wrapper(source->GetInstanceID()), clipWrapper(first->GetInstanceID());
    source->Play(0.0);
    Frame(2);
    AudioSource_Set_Clip(wrapper.Get(), clipWrapper.Get());
    EXPECT_TRUE(source->IsPlaying());
    AudioSource_Set_Clip(wrapper.Get(), nullptr);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(source->GetAudioClip(), nullptr);
}

TEST_F(AudioSourceTests, PlayingADisabledSourceWarnsAndDoesNothing)
{
    AudioSource* source = MakeSource(MakeSine(440.0, 0.5f, kRate, 1.0));
    source->SetEnabled(false);
    LogCapture log;
    source->Play(0.0);
    EXPECT_TRUE(log.Contains("Can not play a disabled audio source"));
    EXPECT_FALSE(source->IsPlaying());
}

namespace
{
// Builds a 16-bit WAV with a rate and channel count of the caller's choice. The sine is generated
// as 44100 Hz mono and relabelled afterwards, so odd values never reach GenerateSound(). resize()
// fills the rest with 0.25: nine channels and 100 frames need 900 samples, of which the first 100
// are the sine.
std::vector<uint8_t> Wav16(int rate, int channels, uint64_t frames)
{
    GeneratedSound sound;
    EXPECT_TRUE(GenerateSound("sine", 440.0, 0.5f, 44100, 1, frames, sound));
    sound.rate = rate;
    sound.channels = channels;
    sound.samples.resize((size_t)frames * (size_t)channels, 0.25f);
    return EncodeWav(sound, 16);
}

// Little-endian, as WAV stores numbers: 0x7FFFFFF0 becomes F0 FF FF 7F. The four bytes must
// already exist in the vector.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (size_t)i] = (uint8_t)(value >> (8 * i));
}

void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)(value >> 8);
}
} // namespace

TEST_F(AudioSourceTests, BadClipsGiveAClearErrorAndASilentSource)
{
    GeneratedSound sine;
    ASSERT_TRUE(GenerateSound("sine", 440.0, 0.5f, 44100, 1, 44100, sine));
    const std::vector<uint8_t> ogg = EncodeOggVorbis(sine, 0.5f);
    // The offsets patched below fit the plain 44-byte header: format chunk size at 16, sample rate
    // at 24, byte rate at 28, block align at 32, data size at 40.
    const std::vector<uint8_t> wav = Wav16(44100, 1, 44100);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t declaredSize; // 0: the bytes' own size
    };
    std::vector<Case> cases;
    cases.push_back({"truncated WAV", std::vector<uint8_t>(wav.begin(), wav.begin() + 40), 0});
    cases.push_back(
        {"truncated Ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + (long)ogg.size() / 3), 0});
    {
        std::vector<uint8_t> bytes = wav;
        PutU32(bytes, 40, 0x7FFFFFF0u); // a data chunk far larger than the file
        cases.push_back({"WAV data size beyond the file", bytes, 0});
    }
    {
        std::vector<uint8_t> bytes = wav;
        PutU32(bytes, 16, 0xFFFFFF00u); // a format chunk larger than the file
        cases.push_back({"WAV format size beyond the file", bytes, 0});
    }
    cases.push_back({"no samples", Wav16(44100, 1, 0), 0});
    cases.push_back({"nine channels", Wav16(44100, 9, 100), 0});
    {
        std::vector<uint8_t> bytes = Wav16(44100, 1, 100);
        PutU32(bytes, 24, 1); // 1 Hz
        PutU32(bytes, 28, 2); // its byte rate
        PutU16(bytes, 32, 2); // block align
        cases.push_back({"one hertz", bytes, 0});
    }
    // The bytes are valid here and only the range is wrong. MakeClip() passes the true size, so
    // the loop has to change the resource and load again.
    cases.push_back({"range beyond the file", wav, wav.size() * 2});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Opened before the clip is made, because the error may come from loading as well as from
        // Play().
        LogCapture log;
        AudioClip* clip = MakeClip(c.bytes, 44100, 1, 1.0f);
        if (c.declaredSize != 0)
        {
            StreamedResource resource = clip->GetResource();
            resource.m_Size = c.declaredSize;
            clip->SetResource(resource);
            clip->LoadSound();
        }
        AudioSource* source = MakeSource(clip);
        source->Play(0.0);
        const uint64_t start = Clock();
        Frame(10);
        EXPECT_TRUE(log.Contains("Cannot create FMOD::Sound instance for resource")) << log.Text();
        EXPECT_FALSE(source->IsPlaying());
        EXPECT_LT(Peak(Output(), start, 9 * kFrame), 1e-4);
        // Removes this round's source, so that later rounds and the good clip are measured alone
        // in the shared output.
        DestroyGameObjectHierarchy(source->GetGameObject());
    }
    // The run goes on: a good clip still plays.
    AudioSource* good = MakeSource(MakeSine(440.0, 0.8f, kRate, 1.0));
    good->Play(0.0);
    Frame();
    const uint64_t start = Clock();
    Frame(20);
    EXPECT_NEAR(ToneDb(Output(), 0, start + 64, 8192, 440.0), AmplitudeToDecibels(0.8 * kMidCentre), 1.0);
}

TEST_F(AudioSourceTests, RolloffAttenuationByModeAndScale)
{
    struct Case
    {
        int mode;
        float minDistance;
        float maxDistance;
        float rolloffScale;
        float expected;
    };
    const Case cases[] = {
        {0, 1.0f, 500.0f, 1.0f, 0.25f},       // 1 / 4 at four units
        {0, 1.0f, 500.0f, 2.0f, 1.0f / 7.0f}, // the distance becomes 1 + 2 x 3
        {0, 8.0f, 500.0f, 1.0f, 1.0f},        // inside the minimum distance
        {1, 0.0f, 8.0f, 1.0f, 0.5f},          // linear: halfway
        {1, 5.0f, 5.0f, 1.0f, 1.0f},          // no range: full
        {2, 1.0f, 8.0f, 1.0f, 0.5f},          // the default curve from 1 to 0 at half its range
        {7, 1.0f, 8.0f, 1.0f, 1.0f},          // an unknown mode
    };
    // With the source at x = 4 the distance is 4 in each row. The values for mode 0 follow min /
    // (min + scale x (distance - min)), so 1 / (1 + 2 x 3) = 1 / 7 in the second row. Mode 1 falls
    // evenly between the distances: (8 - 4) / 8 = 0.5.
    MakeListener(Vector3f(0, 0, 0));
    AudioSource* source = MakeSource(nullptr);
    source->GetGameObject()->GetTransform()->SetWorldPosition(Vector3f(4, 0, 0));
    for (const Case& c : cases)
    {
        m_Manager->SetRolloffScale(c.rolloffScale);
        source->SetRolloffMode(c.mode);
        // The minimum goes to 0 first because SetMaxDistance() raises a value below the current
        // minimum. A row thus does not depend on the minimum left by the one before.
        source->SetMinDistance(0.0f);
        source->SetMaxDistance(c.maxDistance);
        source->SetMinDistance(c.minDistance);
        EXPECT_NEAR(source->GetRolloffAttenuation(), c.expected, 1e-5f) << c.mode << " " << c.rolloffScale;
    }
}

TEST_F(AudioSourceTests, SpatialSourceIsAttenuatedAndPannedTowardsItsSide)
{
    MakeListener(Vector3f(0, 0, 0));
    AudioSource* left = MakeSource(MakeSine(440.0, 0.8f, kRate, 2.0));
    AudioSource* right = MakeSource(MakeSine(660.0, 0.8f, kRate, 2.0));
    left->GetGameObject()->GetTransform()->SetWorldPosition(Vector3f(-4, 0, 0));
    right->GetGameObject()->GetTransform()->SetWorldPosition(Vector3f(4, 0, 0));
    for (AudioSource* source : {left, right})
    {
        source->SetSpatialBlend(1.0f);
        source->Play(0.0);
    }
    Frame();
    const uint64_t start = Clock();
    Frame(30);
    const PcmWav wav = Output();
    EXPECT_GT(ToneDb(wav, 0, start + 64, 8192, 440.0), ToneDb(wav, 1, start + 64, 8192, 440.0) + 6.0);
    EXPECT_GT(ToneDb(wav, 1, start + 64, 8192, 660.0), ToneDb(wav, 0, start + 64, 8192, 660.0) + 6.0);
    // A quarter of the level at four units (rolloff from one unit).
    EXPECT_LT(ToneDb(wav, 0, start + 64, 8192, 440.0), AmplitudeToDecibels(0.8) - 11.0);
}

TEST_F(AudioSourceTests, ShutdownReleasesEachKindOfObjectOnce)
{
    MakeListener(Vector3f(0, 0, 0));
    AudioClip* clip = MakeSine(440.0, 0.5f, kRate, 1.0);
    AudioSource* source = MakeSource(clip, "AudioLowPassFilter");
    source->Play(0.0);
    Frame(2);
    ASSERT_NE(source->GetDryGroup(), nullptr);
    ASSERT_FALSE(clip->GetSoundHandle().IsNull());
    // The game object outlives the manager, so its getters can still be asked. Clock() and
    // Output() need the manager and must not be called from here on. TearDown() calls StopAudio()
    // again, finds no manager and deletes nothing twice.
    StopAudio();
    EXPECT_EQ(source->GetDryGroup(), nullptr);
    EXPECT_EQ(source->GetWetGroup(), nullptr);
    EXPECT_TRUE(clip->GetSoundHandle().IsNull());
    EXPECT_EQ(source->GetGameObject()->QueryComponent<AudioLowPassFilter>()->GetDSP(), nullptr);
}
