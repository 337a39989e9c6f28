// The game's synthesized sounds as the data builder makes them: the same bytes in every build,
// and every clip of the game's data loads with its format, its length and a sound in it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <vorbis/vorbisfile.h>

#include "Assets/Generators/GameSounds.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"

namespace fs = std::filesystem;

namespace
{
// A file that cannot be opened comes back as an empty vector, not as an error.
std::vector<char> Bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A read position over a buffer that it does not own; the buffer must outlive the decoding. The
// position at never passes size.
struct Memory
{
    const char* data;
    size_t size;
    size_t at;
};

// Has the shape of fread, as vorbisfile expects, and returns whole items, not bytes. With 100
// bytes left, a request for 4096 items of size 1 copies 100 and returns 100; the next call returns
// 0, which means the end.
size_t ReadMemory(void* out, size_t size, size_t count, void* source)
{
    Memory& memory = *static_cast<Memory*>(source);
    const size_t bytes = std::min(size * count, memory.size - memory.at);
    memcpy(out, memory.data + memory.at, bytes);
    memory.at += bytes;
    return size > 0 ? bytes / size : 0;
}

// The decoded mono samples of an Ogg Vorbis stream; false when it does not decode.
bool DecodeVorbis(const char* data, size_t size, int& rate, std::vector<float>& samples)
{
    Memory memory = {data, size, 0};
    OggVorbis_File file;
    // Only reading is provided. Without a seek callback vorbisfile treats the stream as unseekable
    // and reads it front to back, and with no close callback the buffer stays the caller's.
    const ov_callbacks callbacks = {&ReadMemory, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0)
        return false;
    // The info belongs to the open file, so the rate and channel count are taken from it before
    // ov_clear.
    const vorbis_info* info = ov_info(&file, -1);
    rate = (int)info->rate;
    const bool mono = info->channels == 1;
    float** channels = nullptr;
    int section = 0;
    // The count is per channel; 0 is the end and a negative value an error, and both stop the
    // loop. A stream that breaks off therefore gives fewer samples, which the caller's length
    // check catches. The samples are copied because the next read reuses the library's buffer.
    for (long read; (read = ov_read_float(&file, &channels, 4096, &section)) > 0;)
        samples.insert(samples.end(), channels[0], channels[0] + read);
    ov_clear(&file);
    return mono;
}

// Root mean square, the measure of loudness used below: {0.5, -0.5} gives sqrt(0.5 / 2) = 0.5. No
// samples count as silence, which avoids dividing by zero.
double Rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (float s : samples)
        sum += (double)s * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / (double)samples.size());
}

class GameSoundsTest : public ManagedDataBuildTest
{
protected:
    // Null when the file has no such ID and also when the object is not an AudioClip.
    AudioClip* Load(const fs::path& file, int64_t localID)
    {
        const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID(file.c_str(), localID);
        return id != 0 ? dynamic_pptr_cast<AudioClip>(GetPersistentManager().LoadObject(id)) : nullptr;
    }
};

TEST_F(GameSoundsTest, EveryBuildMakesTheSameBytes)
{
    const fs::path assets = fs::path(BuildPaths::kSourceDir) / "Assets";
    const fs::path first = fs::path(m_Temp.Path()) / "First", second = fs::path(m_Temp.Path()) / "Second";
    ASSERT_TRUE(BuildDataFolder(assets.string(), first.string()).succeeded);
    ASSERT_TRUE(BuildDataFolder(assets.string(), second.string()).succeeded);
    const std::vector<char> sounds = Bytes(first / "gamedata.assets.resource");
    // Two missing files would compare as equal empty vectors, so the size is checked before the
    // comparison.
    EXPECT_GT(sounds.size(), 100000u);
    EXPECT_TRUE(sounds == Bytes(second / "gamedata.assets.resource"));
}

TEST_F(GameSoundsTest, EachClipLoadsWithItsLengthAndASound)
{
    const fs::path assets = fs::path(BuildPaths::kSourceDir) / "Assets";
    const fs::path out = fs::path(m_Temp.Path()) / "Out";
    ASSERT_TRUE(BuildDataFolder(assets.string(), out.string()).succeeded);
    const std::vector<char> resource = Bytes(out / "gamedata.assets.resource");
    LogCapture quiet;
    // Holds the samples of the effects only, for the pairwise comparison after the loop.
    std::vector<std::vector<float>> effects;
    // Effects come first, then tracks, with index starting over: the first i past the effects is
    // track 0 with local ID 200. Effects count up from 100, so more than 100 of them would run
    // into the music's IDs.
    for (int i = 0; i < GameSounds::kEffectCount + GameSounds::kTrackCount; ++i)
    {
        const bool music = i >= GameSounds::kEffectCount;
        const int index = music ? i - GameSounds::kEffectCount : i;
        AudioClip* clip = Load(out / "gamedata.assets", music ? 200 + index : 100 + index);
        ASSERT_NE(clip, nullptr) << i;
        EXPECT_EQ(clip->GetFrequency(), GameSounds::kRate) << i;
        EXPECT_EQ(clip->GetChannels(), 1) << i;
        // Music is expected with format 1 and is decoded as Vorbis below; effects have format 0
        // and are read as WAV.
        EXPECT_EQ(clip->GetCompressionFormat(), music ? 1 : 0) << i;
        const float length = clip->GetLength();
        if (music)
        {
            EXPECT_GE(length, 8.0f) << i;
            EXPECT_LE(length, 16.0f) << i;
        }
        else
        {
            EXPECT_GE(length, 0.05f) << i;
            EXPECT_LE(length, 1.5f) << i;
        }
        const StreamedResource& place = clip->GetResource();
        // Stops the test before a bad offset or size leads the reads below outside the resource
        // bytes.
        ASSERT_LE(place.m_Offset + place.m_Size, resource.size()) << i;
        std::vector<float> samples;
        int rate = 0;
        if (music)
            ASSERT_TRUE(DecodeVorbis(resource.data() + place.m_Offset, place.m_Size, rate, samples)) << i;
        else
        {
            // ReadPcmWav takes a path, so the clip's slice of the resource goes through a file
            // that each effect overwrites. The stream is closed again before the file is read.
            const fs::path copy = out / "effect.wav";
            std::ofstream(copy, std::ios::binary).write(resource.data() + place.m_Offset, (long)place.m_Size);
            PcmWav wav;
            ASSERT_TRUE(ReadPcmWav(copy.string(), wav)) << i;
            ASSERT_EQ(wav.channels, 1) << i;
            rate = wav.rate;
            samples = wav.Channel(0, 0, wav.Frames());
            effects.push_back(samples);
        }
        EXPECT_EQ(rate, GameSounds::kRate) << i;
        // Rounds to the nearest sample, because a float length can land just under the true value
        // and truncating would then lose one.
        EXPECT_EQ(samples.size(), (size_t)std::llround((double)length * GameSounds::kRate)) << i;
        // Loud enough to hear, never clipped.
        EXPECT_GT(Rms(samples), music ? 0.05 : 0.02) << i;
        // Taken from absolute values so that negative swings count. Vorbis decodes to floats that
        // may go beyond 1, so the format alone does not guarantee this limit.
        float peak = 0.0f;
        for (float s : samples)
            peak = std::max(peak, std::fabs(s));
        EXPECT_LE(peak, 1.0f) << i;
    }
    // No two effects are the same sound.
    for (size_t a = 0; a < effects.size(); ++a)
        for (size_t b = a + 1; b < effects.size(); ++b)
            EXPECT_FALSE(effects[a] == effects[b]) << a << " and " << b;
}

// Covers refused numbers, a word in place of the number, an extra and a missing argument, and a
// second statement set beside generate. Only failure with some error is asked for, not its
// wording.
TEST_F(GameSoundsTest, BadGameSoundSourcesAreErrors)
{
    const char* const bad[] = {
        "generate = \"effect 41\"",
        "generate = \"effect -1\"",
        "generate = \"music 9\"",
        "generate = \"effect x\"",
        "generate = \"effect 1 2\"",
        "generate = \"music\"",
        "generate = \"effect 3\"\nrate = 44100",
        "generate = \"music 2\"\nseconds = 3",
    };
    const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
    fs::create_directories(assets / "Data");
    for (const char* statements : bad)
    {
        // Each round overwrites a.txt, so a build sees just one bad source and its failure belongs
        // to that case.
        std::ofstream(assets / "Data" / "a.txt", std::ios::binary) << "file a.assets\nobject AudioClip 1\n"
                                                                   << statements << "\n";
        const DataBuildResult result =
            BuildDataFolder(assets.string(), (fs::path(m_Temp.Path()) / "Out").string());
        EXPECT_FALSE(result.succeeded) << statements;
        EXPECT_FALSE(result.errors.empty()) << statements;
    }
}
} // namespace
