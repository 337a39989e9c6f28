// The managed audio classes end to end: the test player runs the audio scripts' scene headless with
// -audio-out, and the WAV it writes is measured around the mixer clock each script call logged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"
#include "Tools/AudioEncode/AudioEncode.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace AudioScriptRunTesting
{
namespace
{
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A script's logged call: its frame and the mixer clock it was made at.
struct Call
{
    int frame = -1;
    uint64_t clock = 0;
    std::string line;
};

constexpr double kCentre = 0.70710678;
constexpr int kFrames = 115;

class AudioScriptRun : public ::testing::Test
{
protected:
    // Builds the scene once and runs it; every test reads the same run.
    static void SetUpTestSuite()
    {
        s_Run = new Run();
        s_Run->Execute();
    }
    static void TearDownTestSuite()
    {
        delete s_Run;
        s_Run = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_Run->m_Failure.empty()) << s_Run->m_Failure << "\n" << s_Run->m_Output;
        ASSERT_GT(s_Run->m_Wav.rate, 0);
        ASSERT_EQ(s_Run->m_Wav.channels, 2);
    }

    struct Run
    {
        void Execute()
        {
            // A second of 440 Hz, then a second of 1760 Hz, so that a seek shows as a change of tone.
            GeneratedSound music, high;
            GenerateSound("sine", 440.0, 0.8f, 44100, 1, 44100, music);
            GenerateSound("sine", 1760.0, 0.8f, 44100, 1, 44100, high);
            music.samples.insert(music.samples.end(), high.samples.begin(), high.samples.end());
            const std::vector<uint8_t> wav = EncodeWav(music, 16);
            const TestSceneRun::Scene scene{
                Replace(TestSceneRun::ReadFile(std::string(BuildPaths::kSourceDir) +
                                               "/Tests/Fixtures/AudioScripts/scene.txt"),
                        "@MUSIC_SIZE@", std::to_string(wav.size())),
                "m_Scripts[0] = &40\nm_Scripts[1] = &41\n",
                false,
                {}};
            if (!TestSceneRun::Build(m_Temp.Path(), scene, m_Failure))
                return;
            std::ofstream(m_Temp.Join("Data") + "/music.wav", std::ios::binary | std::ios::trunc)
                << std::string(wav.begin(), wav.end());

            const std::string out = m_Temp.Join("out.wav");
            const TestSceneRun::Run run =
                TestSceneRun::Play(m_Temp.Path(), {"-frames", std::to_string(kFrames), "-audio-out", out});
            m_Output = TestSceneRun::Output(run);
            if (run.status != 0)
                m_Failure = "the test player failed";
            else if (!ReadPcmWav(out, m_Wav))
                m_Failure = "no sound file";

            const std::regex line(R"(script: \[f(\d+)\] (\w+) ([^\n]*))");
            const std::regex clock(R"((.*) at clock (\d+))");
            for (std::sregex_iterator it(m_Output.begin(), m_Output.end(), line), end; it != end; ++it)
            {
                Call call;
                call.frame = std::stoi((*it)[1]);
                call.line = (*it)[3];
                std::smatch at;
                std::string what = call.line;
                if (std::regex_search(call.line, at, clock))
                {
                    what = at[1];
                    call.clock = std::stoull(at[2]);
                }
                m_Lines.push_back(call);
                if (!m_Calls.count(what))
                    m_Calls[what] = call;
            }
            // The mixer clock advances by one frame's samples per frame.
            auto first = m_Calls.find("music plays"), second = m_Calls.find("music pauses");
            if (first != m_Calls.end() && second != m_Calls.end() &&
                second->second.frame > first->second.frame)
                m_Block = (size_t)((second->second.clock - first->second.clock) /
                                   (uint64_t)(second->second.frame - first->second.frame));
            if (m_Failure.empty() && m_Block == 0)
                m_Failure = "the music calls are missing";
        }

        TempFolder m_Temp;
        std::string m_Failure, m_Output;
        PcmWav m_Wav;
        size_t m_Block = 0;
        std::vector<Call> m_Lines;
        // By the text before " at clock"; the first call of each.
        std::map<std::string, Call> m_Calls;
    };

    // The logged call; a missing one fails the test.
    const Call& At(const std::string& what)
    {
        static const Call none;
        auto it = s_Run->m_Calls.find(what);
        EXPECT_TRUE(it != s_Run->m_Calls.end()) << "no call \"" << what << "\"\n" << s_Run->m_Output;
        return it != s_Run->m_Calls.end() ? it->second : none;
    }

    const PcmWav& Wav() { return s_Run->m_Wav; }
    size_t Block() { return s_Run->m_Block; }

    double ToneDb(int channel, size_t first, size_t count, double frequency)
    {
        return AmplitudeToDecibels(
            ToneAmplitude(Wav().Channel(channel, first, count), frequency, Wav().rate));
    }

    double Peak(size_t first, size_t count)
    {
        double peak = 0.0;
        for (int c = 0; c < Wav().channels; ++c)
            for (float s : Wav().Channel(c, first, count))
                peak = std::max(peak, (double)std::fabs(s));
        return peak;
    }

    static Run* s_Run;
};

AudioScriptRun::Run* AudioScriptRun::s_Run = nullptr;

TEST_F(AudioScriptRun, EveryCallOfTheMusicSourceShowsFromTheNextBlock)
{
    const double full = AmplitudeToDecibels(0.8 * kCentre);
    const Call play = At("music plays"), pause = At("music pauses"), resume = At("music resumes");
    const Call seek = At("music seeks"), stop = At("music stops"), left = At("one-shot left");
    ASSERT_GT(play.clock, Block());
    EXPECT_NE(play.line.find("playing: yes"), std::string::npos);
    EXPECT_NE(seek.line.find("time 1.25"), std::string::npos);
    EXPECT_NE(stop.line.find("playing: no"), std::string::npos);
    const size_t window = 2048;

    // Silent up to the play call's clock, the tone from just after it.
    EXPECT_LT(Peak(play.clock - Block(), Block()), 1e-4);
    EXPECT_GT(Peak(play.clock, 64), 1e-2);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_NEAR(ToneDb(channel, play.clock + 64, window, 440.0), full, 1.0) << channel;
    // Pause and resume.
    EXPECT_NEAR(ToneDb(0, pause.clock - window, window, 440.0), full, 1.0);
    EXPECT_LT(Peak(pause.clock + 16, resume.clock - pause.clock - 16), 1e-4);
    EXPECT_GT(Peak(resume.clock, 64), 1e-2);
    EXPECT_NEAR(ToneDb(0, resume.clock + 64, window, 440.0), full, 1.0);
    // The seek to 1.25 s moves into the second tone at its block.
    EXPECT_NEAR(ToneDb(0, seek.clock - window, window, 440.0), full, 1.0);
    EXPECT_LT(ToneDb(0, seek.clock - window, window, 1760.0), full - 30.0);
    EXPECT_NEAR(ToneDb(0, seek.clock + 64, window, 1760.0), full, 1.0);
    EXPECT_LT(ToneDb(0, seek.clock + 64, window, 440.0), full - 30.0);
    // Stopped: nothing until the first one-shot.
    EXPECT_NEAR(ToneDb(0, stop.clock - window, window, 1760.0), full, 1.0);
    EXPECT_LT(Peak(stop.clock + 16, left.clock - stop.clock - 16), 1e-4);
}

TEST_F(AudioScriptRun, OneShotsMixInOnTheirFrameOnTheirSideAndTheirObjectsGoAfterTheClip)
{
    const Call left = At("one-shot left"), right = At("one-shot right");
    const size_t clipFrames = (size_t)Wav().rate / 4;
    struct Case
    {
        const char* name;
        Call call;
        int louder, quieter;
    };
    const Case cases[] = {{"left", left, 0, 1}, {"right", right, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_LT(Peak(c.call.clock - Block(), Block()), 1e-4);
        EXPECT_GT(Peak(c.call.clock, 64), 1e-3);
        const double louder = ToneDb(c.louder, c.call.clock + 64, 4096, 880.0);
        const double quieter = ToneDb(c.quieter, c.call.clock + 64, 4096, 880.0);
        EXPECT_GT(louder, -40.0);
        EXPECT_GT(louder - quieter, 6.0);
        // The clip has ended before the next event.
        EXPECT_LT(Peak(c.call.clock + clipFrames + 512, Block()), 1e-4);
    }
    // Each one-shot's object shows from the frame after the call and is gone one clip length on.
    const double frameSeconds = (double)Block() / Wav().rate;
    std::vector<int> present, gone;
    for (const Call& line : s_Run->m_Lines)
    {
        if (line.line == "one-shot object present")
            present.push_back(line.frame);
        if (line.line == "one-shot object gone")
            gone.push_back(line.frame);
    }
    ASSERT_EQ(present.size(), 2u) << s_Run->m_Output;
    ASSERT_EQ(gone.size(), 2u) << s_Run->m_Output;
    const int calls[] = {left.frame, right.frame};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(present[(size_t)i], calls[i] + 1);
        const double lived = (gone[(size_t)i] - calls[i]) * frameSeconds;
        EXPECT_GE(lived, 0.25);
        EXPECT_LT(lived, 0.25 + 2.0 * frameSeconds);
    }
}

TEST_F(AudioScriptRun, AOneShotWithoutClipRaisesAndLeavesNoObjectBehind)
{
    const Call raised = At("one-shot without clip raises NullReferenceException");
    EXPECT_EQ(s_Run->m_Calls.count("one-shot without clip returned"), 0u);
    // The object would be found from the next frame on, and never go.
    for (const Call& line : s_Run->m_Lines)
        EXPECT_FALSE(line.frame >= raised.frame && line.line == "one-shot object present") << line.frame;
}

TEST_F(AudioScriptRun, AScriptFilterShapesItsSourceWhileItsBehaviourIsEnabled)
{
    const Call play = At("filtered source plays"), on = At("filter turned on"), off = At("filter turned off");
    const size_t window = 4096;
    ASSERT_GT(on.clock, play.clock + window);
    ASSERT_GT(off.clock, on.clock + window + Block());
    const double full = AmplitudeToDecibels(0.8 * kCentre), half = AmplitudeToDecibels(0.4 * kCentre);
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE(channel);
        // Made by the source's play while its behaviour is disabled, the filter stays bypassed.
        EXPECT_NEAR(ToneDb(channel, on.clock - window, window, 3000.0), full, 1.0);
        // Enabling runs the script from the next block.
        EXPECT_NEAR(ToneDb(channel, on.clock, window, 3000.0), half, 1.0);
        // Disabling bypasses it again. The block before the call may already pass unfiltered: the
        // mix of a frame can be made after that frame's scripts ran.
        EXPECT_NEAR(ToneDb(channel, off.clock - Block() - window, window, 3000.0), half, 1.0);
        EXPECT_NEAR(ToneDb(channel, off.clock, window, 3000.0), full, 1.0);
    }
}

TEST_F(AudioScriptRun, TheRunHasNoScriptErrorsOrSanitizerReports)
{
    const std::string& output = s_Run->m_Output;
    EXPECT_EQ(output.find("MissingMethodException"), std::string::npos) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
    // The clip's length comes through its wrapper.
    At("blip length 0.2500");
}
} // namespace
} // namespace AudioScriptRunTesting
