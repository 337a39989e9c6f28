// The sound layer on the real-time clock, as a windowed run has it: the kit mixes whenever a block is
// due, also between two calls of one source update.
#include <chrono>

#include "Runtime/Audio/Tests/AudioTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace AudioRealTimeTesting
{
class AudioRealTimeTest : public AudioFixture
{
protected:
    bool RealTimeClock() const override { return true; }
};

// A voice that runs out in the mix after the source's update checked it still plays: the source's
// later calls on it (3D attributes, pan level, spread, pan, reverb, volume) went to a handle the kit had
// already dropped, and each logged "Error executing ...".
TEST_F(AudioRealTimeTest, AVoiceEndingDuringTheSourcesUpdateLogsNoKitError)
{
    // 4 ms: a voice ends in about every block of the mix.
    AudioClip* clip = MakeSine(440.0, 0.5f, kRate, 0.004);
    AudioSource* source = MakeSource(clip);
    LogCapture log;
    int ended = 0;
    for (int play = 0; play < 150; ++play)
    {
        source->Play(0.0);
        const auto start = std::chrono::steady_clock::now();
        while (source->IsPlaying() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
            m_Module.Update();
        ended += source->IsPlaying() ? 0 : 1;
    }
    EXPECT_EQ(150, ended);
    EXPECT_EQ(0u, CountOccurrences(log.Text(), "Error executing")) << log.Text().substr(0, 2000);
}
} // namespace AudioRealTimeTesting
