// A streamed engine clip sought by a script every frame, and a script filter that writes a NaN before a
// low-pass: the test player runs the scene headless with -audio-out, under a time limit, and the WAV
// it writes is measured.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace AudioStreamRun
{
constexpr int kFrames = 10000;
// A deadlocked player is killed after this many seconds, and the run fails.
constexpr int kLimitSeconds = 300;

TEST(AudioStreamRun, StreamSoughtEveryFrameAndANaNBeforeALowPassLeaveTheMixSounding)
{
    TempFolder temp;
    const TestSceneRun::Scene scene{TestSceneRun::ReadFile(std::string(BuildPaths::kSourceDir) +
                                                           "/Tests/Fixtures/AudioStreamScripts/scene.txt"),
                                    "m_Scripts[0] = &40\nm_Scripts[1] = &41\n",
                                    false,
                                    {}};
    std::string log;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, log)) << log;
    const std::string wav = temp.Join("out.wav");
    const std::string command = "timeout -s KILL " + std::to_string(kLimitSeconds) + " " +
                                TestSceneRun::Quoted(BuildPaths::kTestPlayer) +
                                " -batchmode -window 16x16 -data " + TestSceneRun::Quoted(temp.Join("Data")) +
                                " -persistent " + TestSceneRun::Quoted(temp.Path()) + " -frames " +
                                std::to_string(kFrames) + " -audio-out " + TestSceneRun::Quoted(wav) + " > " +
                                TestSceneRun::Quoted(temp.Join("out.txt")) + " 2>&1";
    const int status = system(command.c_str());
    const std::string output = TestSceneRun::ReadFile(temp.Join("out.txt"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the player did not finish its frames (status " << status << ")\n"
        << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    EXPECT_NE(output.find("Seeker sought " + std::to_string(kFrames) + " times"), std::string::npos)
        << output;
    PcmWav mix;
    ASSERT_TRUE(ReadPcmWav(wav, mix));
    ASSERT_EQ(mix.channels, 2);
    ASSERT_GT(mix.Frames(), (size_t)mix.rate * 100);
    // The poisoned tone goes on at its level behind the low-pass, to the end of the run.
    const size_t window = 8192;
    for (size_t at : {(size_t)mix.rate, mix.Frames() / 2, mix.Frames() - window})
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE(std::to_string(at) + " " + std::to_string(channel));
            EXPECT_NEAR(
                AmplitudeToDecibels(ToneAmplitude(mix.Channel(channel, at, window), 1000.0, mix.rate)),
                AmplitudeToDecibels(0.8 * 0.70710678), 1.0);
        }
    for (float v : mix.samples)
        ASSERT_TRUE(std::isfinite(v));
}
} // namespace AudioStreamRun
