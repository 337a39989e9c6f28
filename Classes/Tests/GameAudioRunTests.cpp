// The game's audio behaviour in the test player with -audio-out: a scene of a listener and the game's
// audio object (with the game's generated clips) driven by a test script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace
{
// The listener at the scene's origin and the audio object with the game's clips and the driver.
std::string AudioScene(const std::string& gameMainData)
{
    std::string clips;
    std::istringstream lines(gameMainData);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("effectClips[", 0) == 0 || line.rfind("musicClips[", 0) == 0)
            clips += line + "\n";
    namespace st = SceneText;
    return st::Script(40, "GameAudio", "Game", "Game.dll") + st::Script(41, "GameAudioDriver") +
           st::Object(50, "Listener", {st::Transform(51), {81, "AudioListener", 52, ""}}) +
           st::Object(60, "Audio", {st::Transform(61), st::Behaviour(62, 40, clips), st::Behaviour(63, 41)});
}

struct Call
{
    int frame = -1;
    size_t clock = 0;
};

class GameAudioRun : public testing::Test
{
protected:
    static constexpr int kFrames = 260;

    static void SetUpTestSuite()
    {
        s_Failure.clear();
        const std::string scene =
            AudioScene(TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) + "/Data/mainData.txt"));
        std::string log;
        if (!TestSceneRun::Build(
                s_Temp.Path(),
                TestSceneRun::Scene{scene, "m_Scripts[0] = &40\nm_Scripts[1] = &41\n", false, {}}, log))
        {
            s_Failure = log;
            return;
        }
        const std::string out = s_Temp.Join("out.wav");
        const TestSceneRun::Run run =
            TestSceneRun::Play(s_Temp.Path(), {"-frames", std::to_string(kFrames), "-persistent",
                                               s_Temp.Join("persistent"), "-audio-out", out});
        s_Output = run.out + run.err;
        if (run.status != 0)
            s_Failure = "the test player failed";
        else if (!ReadPcmWav(out, s_Wav) || s_Wav.channels != 2)
            s_Failure = "no stereo sound file";
        const std::regex line(R"(script: \[f(\d+)\] GameAudioDriver ([^\n]*) at clock (\d+))");
        for (std::sregex_iterator it(s_Output.begin(), s_Output.end(), line), end; it != end; ++it)
            s_Calls[(*it)[2]] = {std::stoi((*it)[1]), (size_t)std::stoull((*it)[3])};
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_Failure.empty()) << s_Failure << "\n" << s_Output;
        for (const char* what : {"effect 0", "effect 17", "effect 35", "track 6", "muffle", "clear"})
            ASSERT_EQ(s_Calls.count(what), 1u) << what << "\n" << s_Output;
    }

    // Samples per frame, from the clock between two calls.
    static size_t Block()
    {
        const Call& a = s_Calls["effect 0"];
        const Call& b = s_Calls["clear"];
        return (b.clock - a.clock) / (size_t)(b.frame - a.frame);
    }
    static double Rms(int channel, size_t first, size_t count)
    {
        double sum = 0.0;
        const std::vector<float> samples = s_Wav.Channel(channel, first, count);
        for (float s : samples)
            sum += (double)s * s;
        return samples.empty() ? 0.0 : std::sqrt(sum / (double)samples.size());
    }
    // The level of 3 kHz and above over both channels, in decibels.
    static double HighBandDb(size_t first)
    {
        const size_t size = 4096;
        double sum = 0.0;
        for (int c = 0; c < 2; c++)
        {
            const std::vector<double> spectrum = AmplitudeSpectrum(s_Wav.Channel(c, first, size), size);
            for (size_t bin = (size_t)(3000.0 * size / s_Wav.rate); bin < spectrum.size(); bin++)
                sum += spectrum[bin] * spectrum[bin];
        }
        return 10.0 * std::log10(sum > 1e-20 ? sum : 1e-20);
    }

    static inline TempFolder s_Temp;
    static inline std::string s_Failure, s_Output;
    static inline PcmWav s_Wav;
    static inline std::map<std::string, Call> s_Calls;
};

TEST_F(GameAudioRun, EachEffectSoundsOnItsFramePannedByItsPlace)
{
    struct Case
    {
        const char* what;
        int side; // -1 left, 0 middle, 1 right
    };
    const Case cases[] = {{"effect 0", -1}, {"effect 17", 0}, {"effect 35", 1}};
    const size_t block = Block();
    ASSERT_GT(block, 0u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t clock = s_Calls[c.what].clock;
        // Silence up to the call, sound from the block after it.
        EXPECT_LT(Rms(0, clock - block, block) + Rms(1, clock - block, block), 1e-4);
        const double left = Rms(0, clock, 4 * block), right = Rms(1, clock, 4 * block);
        // Far from the listener the effects are quieter, still well above the silence before them.
        EXPECT_GT(left + right, 3e-4);
        const double balance = 20.0 * std::log10(right / left);
        if (c.side < 0)
            EXPECT_LT(balance, -3.0);
        else if (c.side > 0)
            EXPECT_GT(balance, 3.0);
        else
            EXPECT_LT(std::fabs(balance), 1.5);
    }
}

TEST_F(GameAudioRun, MufflingTheMusicTakesItsHighBandDownAndClearingBringsItBack)
{
    const size_t block = Block();
    const size_t start = s_Calls["track 6"].clock, muffle = s_Calls["muffle"].clock,
                 clear = s_Calls["clear"].clock;
    EXPECT_GT(Rms(0, start + 2 * block, 4096), 1e-3); // the music plays
    // Clear before the muffle; fully muffled 20 frames after it; clear 40 frames after the clear.
    const double before = HighBandDb(muffle - 4096);
    const double muffled = HighBandDb(muffle + 25 * block);
    const double after = HighBandDb(clear + 45 * block);
    EXPECT_LT(muffled, before - 12.0);
    EXPECT_GT(after, muffled + 12.0);
}
} // namespace
