// Streams sought without pause, samples that are not finite, and Ogg files whose last page lies about
// their length.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <thread>

#include "Platform/AudioKit/Tests/KitFixture.h"
#include "Tests/Support/OggPatch.h"

namespace AudioKit::KitEdgeTesting
{
namespace kitedge
{
// Ends the process when the test has not finished in time: a deadlock must fail, not hang.
class Watchdog
{
public:
    explicit Watchdog(int seconds)
        : m_Thread(
              [this, seconds]
              {
                  std::unique_lock<std::mutex> lock(m_Mutex);
                  if (!m_Done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_Finished; }))
                  {
                      std::fprintf(stderr, "watchdog: the test did not finish in %d s\n", seconds);
                      std::_Exit(3);
                  }
              })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Finished = true;
        }
        m_Done.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Finished = false;
    std::thread m_Thread;
};

// Writes NaN into the first sample of its first block, then passes everything through.
Result PoisonOnce(DSPState* state, float* in, float* out, uint32_t length, int channels, int)
{
    void* data = nullptr;
    state->instance->getUserData(&data);
    bool& done = *static_cast<bool*>(data);
    std::memcpy(out, in, sizeof(float) * length * (uint32_t)channels);
    if (!done)
    {
        out[0] = std::numeric_limits<float>::quiet_NaN();
        done = true;
    }
    return kOK;
}
} // namespace kitedge

using KitEdgeTests = KitFixture;

TEST_F(KitEdgeTests, StreamSoughtEveryFrameForTenThousandFramesNeverDeadlocks)
{
    kitedge::Watchdog watchdog(120);
    Sound* sound = Open(WriteSine("long.wav", 440.0, 0.5f, kRate, 1, (uint64_t)kRate * 20),
                        kModeCreateStream | kModeLoopNormal);
    ASSERT_NE(sound, nullptr);
    Channel* channel = Play(sound);
    ASSERT_NE(channel, nullptr);
    uint32_t position = 0;
    for (int frame = 0; frame < 10000; ++frame)
    {
        position = (position + 7919u * 13u) % ((uint32_t)kRate * 20);
        ASSERT_EQ(channel->setPosition(position, kTimeUnitPCM), kOK);
        Advance(kFrame);
    }
    // The stream still plays on from the last seek (the mix of the whole run is too long to read back).
    uint32_t before = 0, after = 0;
    ASSERT_EQ(channel->getPosition(&before, kTimeUnitPCM), kOK);
    Advance(kFrame * 6);
    ASSERT_EQ(channel->getPosition(&after, kTimeUnitPCM), kOK);
    EXPECT_NEAR((double)after - (double)before, kFrame * 6, 256.0);
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), kOK);
    EXPECT_TRUE(playing);
    sound->release();
}

TEST_F(KitEdgeTests, NonFiniteSamplesEnterAsSilenceAndTheLowPassGoesOn)
{
    struct Case
    {
        const char* name;
        float bad;
        bool poisonFilter;
    };
    const Case cases[] = {{"+inf in the file", std::numeric_limits<float>::infinity(), false},
                          {"-inf in the file", -std::numeric_limits<float>::infinity(), false},
                          {"NaN in the file", std::numeric_limits<float>::quiet_NaN(), false},
                          {"NaN from a unit before the filter", 0.0f, true}};
    for (const Case& c : cases)
        for (Mode holding : {kModeCreateSample, kModeCreateCompressedSample, kModeCreateStream})
        {
            SCOPED_TRACE(std::string(c.name) + " held as " + std::to_string(holding));
            Stop();
            ASSERT_TRUE(Start());
            GeneratedSound tone;
            ASSERT_TRUE(GenerateSound("sine", 440.0, 0.5f, kRate, 1, kRate, tone));
            std::vector<uint8_t> bytes = EncodeWav(tone, 32, true);
            if (!c.poisonFilter)
            {
                // The encoder clamps: the bad value goes into the file's bytes.
                const std::string text(bytes.begin(), bytes.end());
                const size_t data = text.find("data");
                ASSERT_NE(data, std::string::npos);
                std::memcpy(bytes.data() + data + 8 + 100 * sizeof(float), &c.bad, sizeof(float));
            }
            Sound* sound = Open(WriteFile("tone.wav", bytes), holding | kModeLoopNormal);
            ASSERT_NE(sound, nullptr);
            DSP* filter = nullptr;
            ASSERT_EQ(m_System->createDSPByType(kDSPTypeLowPass, &filter), kOK);
            ASSERT_EQ(filter->setParameter(kLowPassCutoff, 5000.0f), kOK);
            ASSERT_EQ(m_Master->addDSP(filter, 0, nullptr), kOK);
            bool poisoned = false;
            DSPDescription poison{};
            std::strncpy(poison.name, "poison", sizeof(poison.name) - 1);
            poison.read = &kitedge::PoisonOnce;
            poison.userData = &poisoned;
            DSP* poisonUnit = nullptr;
            if (c.poisonFilter)
            {
                ASSERT_EQ(m_System->createDSP(&poison, &poisonUnit), kOK);
                poisonUnit->setUserData(&poisoned);
                // Added after the filter: it runs before it.
                ASSERT_EQ(m_Master->addDSP(poisonUnit, 1, nullptr), kOK);
            }
            Channel* channel = Play(sound);
            ASSERT_NE(channel, nullptr);
            Advance(kRate / 2);
            const PcmWav out = Output();
            ASSERT_GE(out.Frames(), (size_t)kRate / 2);
            EXPECT_NEAR(ToneAmplitude(out.Channel(0, kRate / 4, kRate / 8), 440.0, kRate), 0.5 * 0.70710678,
                        0.02);
            for (float v : out.samples)
                ASSERT_TRUE(std::isfinite(v));
            EXPECT_EQ(poisoned, c.poisonFilter);
            sound->release();
        }
}

namespace
{
// The root mean square of both channels over output frames [first, first + count).
double Rms(const PcmWav& wav, size_t first, size_t count)
{
    double sum = 0;
    size_t n = 0;
    for (int c = 0; c < wav.channels; ++c)
        for (float v : wav.Channel(c, first, count))
        {
            sum += (double)v * v;
            ++n;
        }
    return n > 0 ? std::sqrt(sum / (double)n) : 0.0;
}
} // namespace

// The last page's granule position is only a claim. A sample decodes once into memory that grows with
// what arrives and refuses a claim its data does not reach; a stream and a compressed sample allocate
// nothing by it and find the real end as they play, where a loop turns.
TEST_F(KitEdgeTests, OggWhoseLastPageLiesAboutItsLengthAllocatesNothingByTheClaim)
{
    GeneratedSound tone;
    // Long enough for several pages of audio: the last one's granule position is the length's claim.
    ASSERT_TRUE(GenerateSound("noise", 0.0, 0.5f, 22050, 1, 22050 * 4, tone));
    const std::vector<uint8_t> ogg = EncodeOggVorbis(tone, 0.4f);
    const uint32_t real = 22050u * 4;
    for (Mode holding : {kModeCreateSample, kModeCreateCompressedSample, kModeCreateStream})
    {
        SCOPED_TRACE(holding);
        // The honest file opens with its real length.
        Sound* honest = Open(WriteFile("honest.ogg", ogg), holding);
        ASSERT_NE(honest, nullptr);
        uint32_t frames = 0;
        EXPECT_EQ(honest->getLength(&frames, kTimeUnitPCM), kOK);
        EXPECT_EQ(frames, real);
        honest->release();
        for (uint64_t claim : {1000000000ull, 22050ull * 5})
        {
            SCOPED_TRACE(claim);
            {
                std::lock_guard<std::mutex> lock(kittest::gMemory.mutex);
                kittest::gMemory.largest = 0;
            }
            const std::string path = WriteFile("liar.ogg", OggPatch::WithLastGranule(ogg, claim));
            Sound* liar = nullptr;
            const Result opened = m_System->createSound(path.c_str(), holding, nullptr, &liar);
            {
                std::lock_guard<std::mutex> lock(kittest::gMemory.mutex);
                EXPECT_LT(kittest::gMemory.largest, 1u << 24);
            }
            if (holding == kModeCreateSample)
            {
                EXPECT_EQ(opened, kErrFormat);
                EXPECT_EQ(liar, nullptr);
                continue;
            }
            ASSERT_EQ(opened, kOK);
            ASSERT_NE(liar, nullptr);
            // Looping: the sound goes on past the real end (4 s), from its start.
            Channel* looping = Play(liar);
            ASSERT_NE(looping, nullptr);
            EXPECT_EQ(looping->setMode(kModeLoopNormal), kOK);
            const size_t start = (size_t)Clock();
            for (int frame = 0; frame < 330; ++frame)
                Advance(kFrame);
            // The real end: the claim no longer trims the last packet's padding, so one block at most
            // more than the honest file.
            EXPECT_EQ(liar->getLength(&frames, kTimeUnitPCM), kOK);
            EXPECT_GE(frames, real);
            EXPECT_LE(frames, real + 2048);
            uint32_t position = 0;
            EXPECT_EQ(looping->getPosition(&position, kTimeUnitPCM), kOK);
            // 5.5 s in: 1.5 s into the second time round.
            EXPECT_NEAR((double)position, 22050.0 * 1.5, 22050.0 * 0.05);
            EXPECT_EQ(looping->stop(), kOK);
            // Once: it ends at the real end, well before the claim.
            Channel* once = Play(liar);
            ASSERT_NE(once, nullptr);
            const size_t second = (size_t)Clock();
            for (int frame = 0; frame < 270; ++frame)
                Advance(kFrame);
            bool playing = true;
            EXPECT_NE(once->isPlaying(&playing), kOK);
            const PcmWav wav = Output();
            for (double at : {0.5, 2.0, 3.8, 4.2, 5.0})
                EXPECT_GT(Rms(wav, start + (size_t)(at * kRate), kRate / 10), 0.05) << "looping, at " << at;
            EXPECT_GT(Rms(wav, second + (size_t)(3.8 * kRate), kRate / 10), 0.05);
            EXPECT_EQ(Rms(wav, second + (size_t)(4.05 * kRate), kRate / 2), 0.0);
            liar->release();
        }
    }
}

// A stream opens by its headers and its last page: its time to open does not grow with its length. A
// sample reads its file once.
TEST_F(KitEdgeTests, AStreamOpensWithoutDecodingItsFileAndASampleDecodesItOnce)
{
    GeneratedSound sound;
    ASSERT_TRUE(GenerateSound("noise", 0.0, 0.5f, 44100, 2, 44100ull * 60, sound));
    const std::vector<uint8_t> ogg = EncodeOggVorbis(sound, 0.4f);
    ASSERT_GT(ogg.size(), 600000u);
    const std::string path = WriteFile("long.ogg", ogg);
    kittest::gBytesRead = 0;
    Sound* stream = Open(path, kModeCreateStream);
    ASSERT_NE(stream, nullptr);
    const uint64_t read = kittest::gBytesRead.load();
    // The headers and the last 64 KiB (the end of the stream, its length's claim), never the body.
    EXPECT_LT(read, ogg.size() / 4);
    uint32_t frames = 0;
    EXPECT_EQ(stream->getLength(&frames, kTimeUnitPCM), kOK);
    EXPECT_EQ(frames, 44100u * 60);
    stream->release();
    kittest::gBytesRead = 0;
    Sound* sample = Open(path, kModeCreateSample);
    ASSERT_NE(sample, nullptr);
    EXPECT_LT(kittest::gBytesRead.load(), ogg.size() + ogg.size() / 4);
    EXPECT_EQ(sample->getLength(&frames, kTimeUnitPCM), kOK);
    EXPECT_EQ(frames, 44100u * 60);
    sample->release();
}
} // namespace AudioKit::KitEdgeTesting
