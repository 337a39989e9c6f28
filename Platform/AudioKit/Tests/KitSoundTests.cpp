// Opening sounds: formats by content, header checks, the three ways of holding frames, non-blocking opens.
#include "Platform/AudioKit/Tests/KitFixture.h"

namespace AudioKit::KitSoundTesting
{
namespace
{
// Writes the low byte first, whatever the host's byte order: 4000000 is 0x003D0900 and is stored
// as 00 09 3D 00. There is no bounds check, so the caller must have at + 4 bytes in the vector.
void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + (size_t)i] = (uint8_t)(value >> (8 * i));
}
void PutLE16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)(value >> 8);
}

// The defaults give 800 mono 16-bit frames, so 1600 bytes of sample data. The header patches below
// use fixed offsets: format tag at 20, channels at 22, rate at 24, byte rate at 28, block align at
// 32, bits at 34 and data size at 40. They hold only while EncodeWav writes the format chunk first
// and the data chunk right after it.
std::vector<uint8_t> SineWav(int rate = 8000, int channels = 1, uint64_t frames = 800)
{
    GeneratedSound sound;
    GenerateSound("sine", 440.0, 0.5f, rate, channels, frames, sound);
    return EncodeWav(sound, 16);
}
} // namespace

using KitSoundTests = KitFixture;

// Every damaged or foreign header is refused with 25, and nothing is played from it.
TEST_F(KitSoundTests, RefusesHeadersThatDisagreeWithTheirBytes)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    std::vector<uint8_t> wav = SineWav();
    // Drops 50 frames while the header still declares all 1600 bytes.
    cases.push_back({"truncated body", std::vector<uint8_t>(wav.begin(), wav.end() - 100)});
    // Thirty bytes end inside the format chunk, before block align and bits per sample.
    cases.push_back({"truncated header", std::vector<uint8_t>(wav.begin(), wav.begin() + 30)});
    std::vector<uint8_t> bigData = wav;
    PutLE32(bigData, 40, 4000000);
    cases.push_back({"data size past the file", bigData});
    std::vector<uint8_t> nine = wav;
    // Block align (9 x 2 = 18) and byte rate are changed with the channel count, so these fields
    // agree with each other and the count itself has to be refused.
    PutLE16(nine, 22, 9);
    PutLE16(nine, 32, 18);
    PutLE32(nine, 28, 8000 * 18);
    cases.push_back({"nine channels", nine});
    std::vector<uint8_t> oneHertz = wav;
    // The byte rate follows the rate (1 x 2 = 2), which leaves the rate as the odd value.
    PutLE32(oneHertz, 24, 1);
    PutLE32(oneHertz, 28, 2);
    cases.push_back({"a rate of 1 Hz", oneHertz});
    std::vector<uint8_t> badAlign = wav;
    // One channel of 16 bits needs a block align of 2.
    PutLE16(badAlign, 32, 3);
    cases.push_back({"block align against channels and bits", badAlign});
    std::vector<uint8_t> badBits = wav;
    PutLE16(badBits, 34, 12);
    cases.push_back({"12 bits", badBits});
    // The header is well formed here; only the sample data is missing.
    std::vector<uint8_t> empty = SineWav(8000, 1, 0);
    cases.push_back({"no frames", empty});
    std::vector<uint8_t> compressedTag = wav;
    PutLE16(compressedTag, 20, 2);
    cases.push_back({"a compressed WAV", compressedTag});
    GeneratedSound sound;
    GenerateSound("sine", 440.0, 0.5f, 22050, 1, 22050, sound);
    const std::vector<uint8_t> ogg = EncodeOggVorbis(sound, 0.4f);
    // The first half still starts like a genuine Ogg file, so recognising the opening bytes is not
    // enough to accept it.
    cases.push_back({"truncated Ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + (long)ogg.size() / 2)});
    // The first Ogg page, with the 30-byte Vorbis identification header, takes 27 + 1 + 30 = 58
    // bytes, so this cut comes before the comment and setup headers.
    cases.push_back({"Ogg headers only", std::vector<uint8_t>(ogg.begin(), ogg.begin() + 60)});
    std::vector<uint8_t> tracker(2048, 0);
    std::memcpy(tracker.data(), "IMPM", 4);
    cases.push_back({"a tracker module", tracker});
    for (const Case& c : cases)
        for (Mode holding : {kModeCreateSample, kModeCreateCompressedSample, kModeCreateStream})
        {
            // Every case gets the same neutral name, so the extension cannot hint at the format.
            const std::string path = WriteFile("bad.bin", c.bytes);
            Sound* opened = nullptr;
            EXPECT_EQ(m_System->createSound(path.c_str(), holding | kModeLoopOff, nullptr, &opened), kErrFormat)
                << c.name << " held as " << holding;
            EXPECT_EQ(opened, nullptr);
        }
}

TEST_F(KitSoundTests, RangeInsideTheFileAndSampleBankRequests)
{
    // The WAV sits between filler bytes, so it opens only if reading starts at fileOffset; byte 0
    // of the file is no header.
    std::vector<uint8_t> file(100, 0xAB);
    const std::vector<uint8_t> wav = SineWav();
    file.insert(file.end(), wav.begin(), wav.end());
    file.insert(file.end(), 50, 0xCD);
    const std::string path = WriteFile("resource.bin", file);
    CreateSoundExInfo info{};
    info.cbsize = sizeof(info);
    info.fileOffset = 100;
    info.length = (uint32_t)wav.size();
    Sound* sound = Open(path, kModeCreateSample, &info);
    ASSERT_NE(sound, nullptr);
    uint32_t frames = 0;
    EXPECT_EQ(sound->getLength(&frames, kTimeUnitPCM), kOK);
    EXPECT_EQ(frames, 800u);
    sound->release();

    struct Range
    {
        uint32_t offset, length;
        int suggested;
        Result expected;
    };
    // The sample bank row repeats the range that opened above, so the requested type alone causes
    // the refusal. In the last row the missing 10 bytes do exist in the file just after the range,
    // so a reader that ignores length would wrongly succeed.
    const Range ranges[] = {
        {100, (uint32_t)file.size(), 0, kErrFormat},     // runs past the end of the file
        {(uint32_t)file.size() + 1, 10, 0, kErrFormat},  // starts past it
        {100, (uint32_t)wav.size(), kSoundTypeSampleBank, kErrFormat},
        {100, (uint32_t)wav.size() - 10, 0, kErrFormat}, // the WAV inside is cut
    };
    for (const Range& r : ranges)
    {
        CreateSoundExInfo bad{};
        bad.cbsize = sizeof(bad);
        bad.fileOffset = r.offset;
        bad.length = r.length;
        bad.suggestedSoundType = r.suggested;
        Sound* refused = nullptr;
        EXPECT_EQ(m_System->createSound(path.c_str(), kModeCreateSample, &bad, &refused), r.expected)
            << r.offset << "+" << r.length;
        EXPECT_EQ(refused, nullptr);
    }
    Sound* missing = nullptr;
    EXPECT_EQ(m_System->createSound(m_Folder.Join("none.wav").c_str(), kModeCreateSample, nullptr, &missing),
              kErrFileNotFound);
}

// Each sample width and both containers decode to the same tone, in all three holdings.
TEST_F(KitSoundTests, FormatsAndHoldingsPlayTheSameTone)
{
    GeneratedSound sound;
    ASSERT_TRUE(GenerateSound("sine", 1000.0, 0.5f, kRate, 1, kRate / 2, sound));
    struct Format
    {
        const char* name;
        std::vector<uint8_t> bytes;
        // Allowed error in the measured amplitude; wider for 8-bit, whose step is about 1/128, and
        // for lossy Vorbis.
        double tolerance;
    };
    const Format formats[] = {
        {"8-bit", EncodeWav(sound, 8), 0.02},       {"16-bit", EncodeWav(sound, 16), 0.005},
        {"24-bit", EncodeWav(sound, 24), 0.005},    {"32-bit", EncodeWav(sound, 32), 0.005},
        {"float", EncodeWav(sound, 32, true), 0.005}, {"Ogg Vorbis", EncodeOggVorbis(sound, 0.8f), 0.02},
    };
    for (const Format& format : formats)
        for (Mode holding : {kModeCreateSample, kModeCreateCompressedSample, kModeCreateStream})
        {
            // Output is measured from frame 0, so each case needs a fresh run without the previous
            // tone in front.
            Stop();
            ASSERT_TRUE(Start());
            Sound* opened = Open(WriteFile("tone.bin", format.bytes), holding | kModeLoopOff);
            ASSERT_NE(opened, nullptr);
            int type = kSoundTypeUnknown;
            EXPECT_EQ(opened->getFormat(&type, nullptr, nullptr, nullptr), kOK);
            EXPECT_EQ(type, std::string(format.name) == "Ogg Vorbis" ? kSoundTypeOggVorbis : kSoundTypeWav)
                << format.name << " " << holding;
            Channel* channel = Play(opened);
            ASSERT_NE(channel, nullptr);
            // Only channel 0 is measured, and it is expected to carry the full 0.5 amplitude.
            channel->setPan(-1.0f);
            // A quarter second is half the tone's length, so the unlooped sound cannot end inside
            // the measured span, which holds 250 whole cycles of 1000 Hz.
            Advance(kRate / 4);
            const PcmWav out = Output();
            ASSERT_GE(out.Frames(), (size_t)kRate / 4) << format.name;
            const std::vector<float> left = out.Channel(0, 0, kRate / 4);
            EXPECT_NEAR(ToneAmplitude(left, 1000.0, kRate), 0.5, format.tolerance) << format.name << " " << holding;
            opened->release();
        }
}

TEST_F(KitSoundTests, NonBlockingOpenReportsLoadingThenReadyOrError)
{
    const std::string good = WriteFile("good.wav", SineWav());
    // Sixty-four bytes of 7 match no header. A non-blocking open still returns a sound for them,
    // and the failure shows up later in its open state.
    const std::string bad = WriteFile("bad.wav", std::vector<uint8_t>(64, 7));
    Sound* ready = Open(good, kModeCreateSample | kModeNonBlocking);
    Sound* broken = Open(bad, kModeCreateSample | kModeNonBlocking);
    ASSERT_NE(ready, nullptr);
    ASSERT_NE(broken, nullptr);
    int readyState = kOpenStateLoading, brokenState = kOpenStateLoading;
    // Polls until both sounds have left the loading state. The 2000 tries of at least 1 ms each
    // keep a stuck load from hanging the test.
    for (int i = 0; i < 2000 && (readyState == kOpenStateLoading || brokenState == kOpenStateLoading); ++i)
    {
        ready->getOpenState(&readyState, nullptr, nullptr);
        broken->getOpenState(&brokenState, nullptr, nullptr);
        usleep(1000);
    }
    EXPECT_EQ(readyState, kOpenStateReady);
    EXPECT_EQ(brokenState, kOpenStateError);
    Channel* channel = nullptr;
    // Playing a sound whose open failed reports not ready, not the format error.
    EXPECT_EQ(m_System->playSound(-1, broken, false, &channel), kErrNotReady);
    int subSounds = -1;
    EXPECT_EQ(ready->getNumSubSounds(&subSounds), kOK);
    EXPECT_EQ(subSounds, 0);
    float frequency = 0;
    ready->getDefaults(&frequency, nullptr, nullptr, nullptr);
    EXPECT_EQ(frequency, 8000.0f);
    ready->release();
    broken->release();
}

// The kit's own blocks go through the memory callbacks, by type, and all come back.
TEST_F(KitSoundTests, MemoryGoesThroughTheCallbacksByType)
{
    Sound* sample = Open(WriteFile("a.wav", SineWav()), kModeCreateSample);
    Sound* stream = Open(WriteFile("b.wav", SineWav()), kModeCreateStream);
    {
        // The lock must end with this block, because the releases and Stop below change the
        // counters it guards.
        std::lock_guard<std::mutex> lock(kittest::gMemory.mutex);
        EXPECT_GT(kittest::gMemory.liveByType[kMemorySampleData], 0);
        EXPECT_GT(kittest::gMemory.liveByType[kMemoryStreamFile], 0);
        EXPECT_GT(kittest::gMemory.liveByType[kMemoryDSPBuffer], 0);
    }
    sample->release();
    stream->release();
    // The system has to stop before the final count, since its own blocks, such as DSP buffers,
    // outlive the two sounds.
    Stop();
    std::lock_guard<std::mutex> lock(kittest::gMemory.mutex);
    for (const auto& [type, live] : kittest::gMemory.liveByType)
        EXPECT_EQ(live, 0) << "memory type " << type;
    kittest::gMemory.liveByType.clear();
}
} // namespace AudioKit::KitSoundTesting
