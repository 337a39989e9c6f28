// The sound layer's own cases, through the running audio manager's SoundManager and the kit's
// channels: what a channel that starts later replays, a waiting channel's position, a stream's
// second instance, the flush of disposed sounds and the main-thread check.
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <unistd.h>

#include "Runtime/Audio/AudioResult.h"
#include "Runtime/Audio/Tests/AudioTestFixture.h"
#include "Runtime/Audio/sound/SoundManager.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class SoundLayerTests : public AudioFixture
{
protected:
    SoundManager& Manager() { return *m_Manager->GetSoundManager(); }

    // A one-second 440 Hz tone at 48 kHz in a file of the test folder.
    StreamedResource ToneResource()
    {
        GeneratedSound sound;
        EXPECT_TRUE(GenerateSound("sine", 440.0, 0.5f, kRate, 1, kRate, sound));
        const std::vector<uint8_t> bytes = EncodeWav(sound, 16);
        const std::string path = WriteFile("tone" + std::to_string(m_ClipCount++) + ".wav", bytes);
        return StreamedResource(path.c_str(), 0, bytes.size());
    }

    // A sample opened without blocking: it stays loading until a manager update sees it ready.
    SoundHandle OpenLater()
    {
        return Manager().GetHandle(ToneResource(), -1,
                                   AudioKit::kModeCreateSample | AudioKit::kModeNonBlocking, 0, 0, false);
    }

    // Frames until the channel has its kit channel (bounded: the kit's loader runs on its own thread).
    bool FramesUntilStarted(const SoundChannel& channel)
    {
        for (int i = 0; i < 500; ++i)
        {
            Frame();
            if (!channel.IsValid() || channel->GetFMODChannel() != nullptr)
                return channel.IsValid();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};
} // namespace

// Every parameter set while the channel waits reaches the kit once it starts, with its last value.
TEST_F(SoundLayerTests, AChannelThatStartsLaterReceivesTheLastValueOfEachParameter)
{
    SoundHandle handle = OpenLater();
    ASSERT_FALSE(handle.IsNull());
    ASSERT_EQ(handle->GetLoadState(), SoundHandle::kLoadingBase);
    SoundChannel channel = handle.CreateChannel(true);
    ASSERT_TRUE(channel.IsValid());
    ASSERT_EQ(channel->GetFMODChannel(), nullptr);

    const AudioKit::Vector first{1, 2, 3}, position{4, 5, 6}, velocity{0, 0, 7};
    channel->set3DAttributes(&first, nullptr);
    channel->set3DAttributes(&position, &velocity);
    channel->setPan(0.75f);
    channel->setPan(-0.5f);
    channel->setMute(true);
    channel->setPriority(12);
    channel->set3DDopplerLevel(2.0f);
    channel->set3DMinMaxDistance(2.0f, 30.0f);
    channel->set3DPanLevel(0.25f);
    channel->set3DSpread(90.0f);
    channel->setDelay(AudioKit::kDelayDSPClockStart, 0, 4800);
    bool playing = true;
    EXPECT_EQ(channel->isPlaying(&playing), AudioKit::kOK);
    EXPECT_FALSE(playing);
    EXPECT_NE(channel->GetParameters().dirtyMain & 0x8000, 0);

    LogCapture log;
    ASSERT_TRUE(FramesUntilStarted(channel));
    EXPECT_EQ(log.Text(), "");
    AudioKit::Channel* kit = channel->GetFMODChannel();
    float pan = 0, doppler = 0, minDist = 0, maxDist = 0, panLevel = 0, spread = 0;
    bool mute = false;
    int priority = 0;
    AudioKit::Vector gotPosition{}, gotVelocity{};
    uint32_t hi = 1, lo = 0;
    kit->getPan(&pan);
    kit->getMute(&mute);
    kit->getPriority(&priority);
    kit->get3DAttributes(&gotPosition, &gotVelocity);
    kit->get3DDopplerLevel(&doppler);
    kit->get3DMinMaxDistance(&minDist, &maxDist);
    kit->get3DPanLevel(&panLevel);
    kit->get3DSpread(&spread);
    kit->getDelay(AudioKit::kDelayDSPClockStart, &hi, &lo);
    EXPECT_EQ(pan, -0.5f);
    EXPECT_TRUE(mute);
    EXPECT_EQ(priority, 12);
    EXPECT_EQ(gotPosition.x, 4.0f);
    EXPECT_EQ(gotPosition.z, 6.0f);
    EXPECT_EQ(gotVelocity.z, 7.0f);
    EXPECT_EQ(doppler, 2.0f);
    EXPECT_EQ(minDist, 2.0f);
    EXPECT_EQ(maxDist, 30.0f);
    EXPECT_EQ(panLevel, 0.25f);
    EXPECT_EQ(spread, 90.0f);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 4800u);
    // Replayed once: nothing is left to apply.
    EXPECT_EQ(channel->GetParameters().dirtyMain, 0);
    EXPECT_EQ(channel->GetParameters().dirty3D, 0);
    channel->Stop();
}

// The replay runs in its fixed order whatever order the setters ran in, and sends the stored values
// unclamped: each value below is one the kit refuses, so the refusals show the order.
TEST_F(SoundLayerTests, TheReplayRunsInItsFixedOrderWithTheStoredValues)
{
    SoundHandle handle = OpenLater();
    SoundChannel channel = handle.CreateChannel(true);
    ASSERT_TRUE(channel.IsValid());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AudioKit::Vector bad{nan, 0, 0};
    channel->set3DSpread(400.0f);
    channel->set3DPanLevel(2.0f);
    channel->set3DMinMaxDistance(-1.0f, 5.0f);
    channel->set3DDopplerLevel(9.0f);
    channel->set3DAttributes(&bad, nullptr);
    channel->setPan(nan);
    channel->setPriority(-5);

    LogCapture log;
    ASSERT_TRUE(FramesUntilStarted(channel));
    const std::string text = log.Text();
    const char* order[] = {"channel->setPriority(priority)",
                           "channel->setPan(pan)",
                           "channel->set3DAttributes(&pos, &vel)",
                           "channel->set3DDopplerLevel(dopplerlevel)",
                           "channel->set3DMinMaxDistance(minDist, maxDist)",
                           "channel->set3DPanLevel(panlevel)",
                           "channel->set3DSpread(spread)"};
    size_t previous = 0;
    for (const char* call : order)
    {
        SCOPED_TRACE(call);
        const size_t at = text.find(std::string("Error executing ") + call);
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_GE(at, previous);
        EXPECT_EQ(CountOccurrences(text, call), 1u);
        previous = at;
    }
    // The same minimum distance on the playing channel is clamped before it goes to the kit.
    log.Clear();
    EXPECT_EQ(channel->set3DMinMaxDistance(-1.0f, 5.0f), AudioKit::kOK);
    float minDist = -2, maxDist = 0;
    channel->GetFMODChannel()->get3DMinMaxDistance(&minDist, &maxDist);
    EXPECT_EQ(minDist, 0.0f);
    EXPECT_EQ(maxDist, 5.0f);
    EXPECT_EQ(log.Text(), "");
    channel->Stop();
}

// A waiting channel answers its buffered millisecond position and only the last kind of position set
// is replayed.
TEST_F(SoundLayerTests, AWaitingChannelKeepsTheLastPositionItWasGiven)
{
    struct Case
    {
        const char* name;
        bool pcmLast;
        uint32_t expectedMs;
    };
    for (const Case& c :
         {Case{"milliseconds after samples", false, 250}, Case{"samples after milliseconds", true, 100}})
    {
        SCOPED_TRACE(c.name);
        SoundHandle handle = OpenLater();
        SoundChannel channel = handle.CreateChannel(true);
        ASSERT_TRUE(channel.IsValid());
        uint32_t ms = 1;
        EXPECT_EQ(channel->GetPositionMS(&ms), AudioKit::kOK);
        EXPECT_EQ(ms, 0u);
        if (c.pcmLast)
        {
            channel->SetPositionMS(250);
            channel->SetPositionPCM(4800);
        }
        else
        {
            channel->SetPositionPCM(4800);
            channel->SetPositionMS(250);
        }
        channel->GetPositionMS(&ms);
        // The buffered millisecond value, whichever kind came last.
        EXPECT_EQ(ms, 250u);
        bool playing = true;
        channel->isPlaying(&playing);
        EXPECT_FALSE(playing);
        ASSERT_TRUE(FramesUntilStarted(channel));
        channel->GetPositionMS(&ms);
        EXPECT_EQ(ms, c.expectedMs);
        channel->Stop();
        Frame();
    }
}

// A stream plays on one channel per instance: a second play opens a second instance of the same
// resource for the handle, and the first goes once its channel has ended.
TEST_F(SoundLayerTests, AStreamPlayedTwiceOpensASecondInstanceAndTheFirstGoesWhenItEnds)
{
    SoundHandle handle = Manager().GetHandle(ToneResource(), -1, AudioKit::kModeCreateStream,
                                             SoundHandle::kOneChannelPerInstance, 0, false);
    ASSERT_FALSE(handle.IsNull());
    ASSERT_EQ(handle->GetLoadState(), SoundHandle::kLoaded);
    SoundHandle::Instance* first = handle.GetInstance();
    const size_t loadedBefore = Manager().GetLoadedCount();

    SoundChannel one = handle.CreateChannel(false);
    ASSERT_TRUE(one.IsValid());
    ASSERT_NE(one->GetFMODChannel(), nullptr);
    EXPECT_EQ(handle.GetInstance(), first);
    SoundChannel two = handle.CreateChannel(false);
    ASSERT_TRUE(two.IsValid());
    ASSERT_NE(two->GetFMODChannel(), nullptr);
    EXPECT_NE(handle.GetInstance(), first);
    EXPECT_EQ(two->GetSoundInstance(), handle.GetInstance());
    EXPECT_EQ(one->GetSoundInstance(), first);
    EXPECT_EQ(Manager().GetLoadedCount(), loadedBefore + 1);
    Frame(3);
    bool playing = false;
    two->isPlaying(&playing);
    EXPECT_TRUE(playing);

    // Only the first channel holds the first instance: its end disposes it, the next update frees it.
    one->Stop();
    EXPECT_FALSE(one.IsValid());
    EXPECT_EQ(Manager().GetDisposedCount(), 1u);
    Frame();
    EXPECT_EQ(Manager().GetDisposedCount(), 0u);
    EXPECT_EQ(Manager().GetLoadedCount(), loadedBefore);
    two->isPlaying(&playing);
    EXPECT_TRUE(playing);
    two->Stop();
}

// A sound unloaded while its open is still under way stays in the dispose list until the open
// resolves; the flush waits for that and then frees it.
TEST_F(SoundLayerTests, FlushingWaitsForADisposedSoundThatIsStillLoading)
{
    SoundHandle handle = OpenLater();
    SoundHandle::Instance* instance = handle.GetInstance();
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(handle->GetLoadState(), SoundHandle::kLoadingBase);
    const size_t loading = Manager().GetLoadingCount();
    Manager().DynamicUnload(instance);
    // Every handle sees nothing from now on.
    EXPECT_TRUE(handle.IsNull());
    EXPECT_EQ(Manager().GetDisposedCount(), 1u);
    EXPECT_EQ(Manager().GetLoadingCount(), loading - 1);

    Manager().FlushDisposedSounds();
    EXPECT_EQ(Manager().GetDisposedCount(), 0u);
    EXPECT_EQ(Manager().GetLoadingCount(), loading - 1);
    // A flush with nothing disposed returns at once.
    Manager().FlushDisposedSounds();
}

// From another thread every operation logs its signature; with the stop switched off for tests it
// goes no further than the message and the count.
TEST_F(SoundLayerTests, ACallFromAnotherThreadNamesTheOperation)
{
    SoundHandle handle = OpenLater();
    SetMainThreadCheckStopsForTests(false);
    const int32_t before = GetMainThreadCheckFailuresForTests();
    LogCapture log;
    std::thread worker([] { (void)GetSoundManager(); });
    worker.join();
    SetMainThreadCheckStopsForTests(true);
    EXPECT_TRUE(log.Contains("Function SoundManager *GetSoundManager() may only be called from main thread!"))
        << log.Text();
    EXPECT_EQ(GetMainThreadCheckFailuresForTests(), before + 1);
    // On the main thread the check says nothing.
    log.Clear();
    (void)GetSoundManager();
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(GetMainThreadCheckFailuresForTests(), before + 1);
}

TEST_F(SoundLayerTests, ACallFromAnotherThreadStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SoundHandle handle = OpenLater();
    EXPECT_DEATH(
        {
            // The log writes to standard output; the death test reads standard error.
            dup2(2, 1);
            std::thread worker([&handle] { (void)handle.CreateChannel(true); });
            worker.join();
        },
        "Function SoundChannel SoundHandle::CreateChannel\\(bool\\) may only be called from main thread!");
}
