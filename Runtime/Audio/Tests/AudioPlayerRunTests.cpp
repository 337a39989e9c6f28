// The player as a process: a data folder built from the game's descriptions plus a sound scene, run
// headless with -audio-out, and the WAV it writes measured.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/OggPatch.h"
#include "Tests/Support/TempFolder.h"
#include "Tools/AudioEncode/AudioEncode.h"

namespace
{
// A file that cannot be opened gives an empty string, not an error, so a missing log simply shows
// as empty output.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
// the player starts.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write((const char*)bytes.data(), (long)bytes.size());
}

// A game object with a transform and a source playing the clip on awake; IDs from first on.
std::string SourceObject(int first, const char* name, int clip, float volume, bool loop)
{
    // Uses three IDs in a row: first for the game object, first + 1 for its transform and first +
    // 2 for its source. Callers must leave room for them: an object starting at 102 takes 102 to
    // 104, so the next one may start at 105. The clip is only referenced by its ID and has to be
    // described elsewhere in the scene.
    std::ostringstream text;
    text << "\nobject GameObject " << first << "\nm_Name = \"" << name << "\"\nm_IsActive = true\n"
         << "m_Component[0].first = 4\nm_Component[0].second = &" << first + 1 << "\n"
         << "m_Component[1].first = 82\nm_Component[1].second = &" << first + 2 << "\n"
         << "\nobject Transform " << first + 1 << "\nm_GameObject = &" << first << "\n"
         << "\nobject AudioSource " << first + 2 << "\nm_GameObject = &" << first << "\nm_audioClip = &"
         << clip << "\nm_Volume = " << volume << "\nLoop = " << (loop ? "true" : "false") << "\n";
    return text.str();
}

// Each test calls Build, writes any clip files of its own into m_Data, and then calls Run. The
// paths are set by Build, so nothing can be written to the data folder before it.
class AudioPlayerRun : public ::testing::Test
{
protected:
    // Copies the game's descriptions, appends the text to the main data and builds the folder.
    void Build(const std::string& extra)
    {
        m_Assets = m_Temp.Join("Assets");
        m_Data = m_Temp.Join("Data");
        // The target must not exist yet: cp -r then makes it the copy itself, while an existing
        // folder would receive the source as a subfolder and the path used below would be wrong.
        ASSERT_EQ(system((std::string("cp -r '") + BuildPaths::kAssetsDir + "' '" + m_Assets + "'").c_str()),
                  0);
        // Appending keeps the game's own objects beside the test's. The temporary stream closes
        // here, so the build tool reads the complete text.
        std::ofstream(m_Assets + "/Data/mainData.txt", std::ios::binary | std::ios::app) << extra;
        const std::string log = m_Temp.Join("build.txt");
        ASSERT_EQ(system((std::string("'") + BuildPaths::kDataBuild + "' '" + m_Assets + "' '" + m_Data +
                          "' > '" + log + "' 2>&1")
                             .c_str()),
                  0)
            << ReadFile(log);
    }

    // Runs the player headless; its output in m_Output.
    int Run(const std::string& wav, int frames)
    {
        // Every run overwrites the same log, so m_Output describes the latest run only.
        const std::string log = m_Temp.Join("player.txt");
        const int status =
            system((std::string("'") + BuildPaths::kPlayer + "' -batchmode -data '" + m_Data + "' -frames " +
                    std::to_string(frames) + " -audio-out '" + wav + "' > '" + log + "' 2>&1")
                       .c_str());
        m_Output = ReadFile(log);
        // A sanitizer build reports its findings in the output; a clean run has none.
        EXPECT_EQ(m_Output.find("Sanitizer"), std::string::npos) << m_Output;
        // These checks are non-fatal because gtest's ASSERT macros need a function returning void;
        // the exit code still reaches the caller.
        EXPECT_EQ(m_Output.find("runtime error"), std::string::npos) << m_Output;
        // An abnormal end gives -1, which no real exit code (0 to 255) can equal, so a comparison
        // with 0 fails for it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempFolder m_Temp;
    std::string m_Assets, m_Data, m_Output;
};

// One over the square root of two, about -3 dB: what each stereo channel gets of a mono clip in
// the centre. Expected amplitudes are multiplied by it.
constexpr double kCentre = 0.70710678;

// Returns a frame, not a sample index. Channels are interleaved, so the index is divided by their
// number: sample 2001 of a stereo file lies in frame 1000. A silent file gives its full frame
// count, which the callers' limits on the start then reject or run past.
size_t FirstSound(const PcmWav& wav)
{
    for (size_t i = 0; i < wav.samples.size(); ++i)
        if (std::fabs(wav.samples[i]) > 1e-3f)
            return i / (size_t)wav.channels;
    return wav.Frames();
}
} // namespace

TEST_F(AudioPlayerRun, SceneSourcesPlayAtTheirLevelsAndTheRunRepeatsExactly)
{
    // The tone is not looped but lasts six seconds, longer than the part measured; the hum lasts
    // half a second and must loop to be heard later. The two sources take the IDs 102 to 104 and
    // 105 to 107.
    Build(
        "\nobject AudioClip 100\nm_Name = \"tone\"\ngenerate = \"sine 440 0.8\"\nrate = 44100\nseconds = 6\n"
        "\nobject AudioClip 101\nm_Name = \"hum\"\ngenerate = \"sine 1000 0.6\"\nrate = 22050\nseconds = "
        "0.5\n" +
        SourceObject(102, "Tone", 100, 0.5f, false) + SourceObject(105, "Hum", 101, 1.0f, true));
    const std::string first = m_Temp.Join("first.wav");
    ASSERT_EQ(Run(first, 90), 0) << m_Output;
    PcmWav wav;
    ASSERT_TRUE(ReadPcmWav(first, wav)) << m_Output;
    ASSERT_EQ(wav.channels, 2);
    ASSERT_GT(wav.rate, 0);
    // The mix starts with the first frames and lasts for the run.
    const size_t start = FirstSound(wav);
    // Sound has to begin within a tenth of a second, for example before frame 4,800 at 48,000 Hz.
    ASSERT_LT(start, (size_t)wav.rate / 10) << m_Output;
    ASSERT_GT(wav.Frames(), start + (size_t)wav.rate);
    const size_t window = 8192;
    // Measures just after the onset, half a second later, when the hum has come to its loop point,
    // and in the last full window of the file.
    for (size_t at : {start + 256, start + (size_t)wav.rate / 2, wav.Frames() - window})
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE(std::to_string(at) + " " + std::to_string(channel));
            const std::vector<float> samples = wav.Channel(channel, at, window);
            // 0.8 * 0.5 * 0.707 is about 0.283, or -11 dB. Comparing decibels makes the tolerance
            // relative: 1 dB allows about 12 percent whatever the level.
            EXPECT_NEAR(AmplitudeToDecibels(ToneAmplitude(samples, 440.0, wav.rate)),
                        AmplitudeToDecibels(0.8 * 0.5 * kCentre), 1.0);
            // The half-second clip loops, resampled from 22,050 Hz.
            EXPECT_NEAR(AmplitudeToDecibels(ToneAmplitude(samples, 1000.0, wav.rate)),
                        AmplitudeToDecibels(0.6 * kCentre), 1.0);
        }
    }
    const std::string second = m_Temp.Join("second.wav");
    ASSERT_EQ(Run(second, 90), 0) << m_Output;
    // Compares whole files byte for byte. EXPECT_TRUE keeps a failure from printing two binary
    // files into the test log.
    EXPECT_TRUE(ReadFile(first) == ReadFile(second));
}

TEST_F(AudioPlayerRun, BadClipsAreReportedAndTheRunGoesOn)
{
    GeneratedSound sine;
    // 22,050 frames at 44,100 Hz are half a second, which matches the m_Length given to the clips
    // below.
    ASSERT_TRUE(GenerateSound("sine", 440.0, 0.5f, 44100, 1, 22050, sine));
    const std::vector<uint8_t> wav = EncodeWav(sine, 16);
    const std::vector<uint8_t> ogg = EncodeOggVorbis(sine, 0.4f);
    std::vector<uint8_t> nine = EncodeWav(sine, 16);
    nine[22] = 9; // channels
    std::vector<uint8_t> oneHertz = EncodeWav(sine, 16);
    // Bytes 24 to 27 of the header hold the sample rate, lowest byte first, so 1, 0, 0, 0 reads as
    // 1 Hz.
    oneHertz[24] = 1;
    oneHertz[25] = oneHertz[26] = oneHertz[27] = 0;
    std::vector<uint8_t> oversized = EncodeWav(sine, 16);
    // Byte 43 is the highest of the four size bytes: the real 44,100 bytes become a claim of more
    // than two billion.
    oversized[43] = 0x7F; // the data chunk claims far more than the file holds
    GeneratedSound empty;
    ASSERT_TRUE(GenerateSound("silence", 0.0, 0.0f, 44100, 1, 0, empty));
    struct Bad
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Thirty bytes end inside the WAV's format chunk, before any sound data. The empty clip
    // differs from the rest: its header is complete but it holds no frames.
    const Bad bad[] = {
        {"truncated.wav", std::vector<uint8_t>(wav.begin(), wav.begin() + 30)},
        {"truncated.ogg", std::vector<uint8_t>(ogg.begin(), ogg.begin() + (long)ogg.size() / 4)},
        {"nine.wav", nine},
        {"onehertz.wav", oneHertz},
        {"oversized.wav", oversized},
        {"empty.wav", EncodeWav(empty, 16)}};
    std::string scene =
        "\nobject AudioClip 100\nm_Name = \"tone\"\ngenerate = \"sine 440 0.8\"\nseconds = 4\n" +
        SourceObject(101, "Tone", 100, 1.0f, false);
    int id = 200;
    // A clip and its source object use four IDs, 200 to 203 for the first, so steps of ten cannot
    // collide. The descriptions give ordinary values and the true file size, which leaves the
    // file's contents as the cause of a refusal.
    for (const Bad& clip : bad)
    {
        scene += "\nobject AudioClip " + std::to_string(id) + "\nm_Name = \"" + clip.name +
                 "\"\nm_Frequency = 44100\nm_Channels = 1\nm_BitsPerSample = 16\nm_Length = 0.5\n"
                 "m_Resource.m_Source = \"" +
                 clip.name + "\"\nm_Resource.m_Size = " + std::to_string(clip.bytes.size()) + "\n" +
                 SourceObject(id + 1, clip.name, id, 1.0f, true);
        id += 10;
    }
    Build(scene);
    // Comes after Build, which sets m_Data and has the folder made.
    for (const Bad& clip : bad)
        WriteBytes(m_Data + "/" + clip.name, clip.bytes);
    const std::string out = m_Temp.Join("out.wav");
    // The exit code stays 0 although six clips cannot be created.
    ASSERT_EQ(Run(out, 60), 0) << m_Output;
    for (const Bad& clip : bad)
        EXPECT_NE(m_Output.find(std::string("Cannot create FMOD::Sound instance for resource ") + clip.name),
                  std::string::npos)
            << clip.name << "\n"
            << m_Output;
    PcmWav mix;
    ASSERT_TRUE(ReadPcmWav(out, mix));
    // Most of the bad files carry the same 440 Hz sine, so one that played could shift the level
    // measured here.
    const size_t at = FirstSound(mix) + 256;
    // Only the good tone sounds.
    EXPECT_NEAR(AmplitudeToDecibels(ToneAmplitude(mix.Channel(0, at, 8192), 440.0, mix.rate)),
                AmplitudeToDecibels(0.8 * kCentre), 1.0);
}

// A clip decompressed on load is refused when its data does not reach its last page's claim; one kept
// compressed or streamed allocates nothing by the claim and plays to where its data really ends.
TEST_F(AudioPlayerRun, OggClipsWhoseLastPageLiesAboutTheirLengthAreRefusedOnlyWhenDecompressed)
{
    GeneratedSound noise;
    ASSERT_TRUE(GenerateSound("noise", 0.0, 0.5f, 22050, 1, 22050 * 4, noise));
    const std::vector<uint8_t> honest = EncodeOggVorbis(noise, 0.4f);
    // Ten hours more than its pages hold.
    const std::vector<uint8_t> liar = OggPatch::WithLastGranule(honest, 1000000000ull);
    // Without a real change to the bytes both variants would be the same file and the comparison
    // below would prove nothing.
    ASSERT_NE(liar, honest);
    std::string scene =
        "\nobject AudioClip 100\nm_Name = \"tone\"\ngenerate = \"sine 440 0.8\"\nseconds = 4\n" +
        SourceObject(101, "Tone", 100, 1.0f, false);
    // Holds pointers to the two byte vectors above, which outlive it; six files share them.
    std::vector<std::pair<std::string, const std::vector<uint8_t>*>> files;
    int id = 200;
    // Gives six clips, from liar0.ogg to honest2.ogg, each load type once with the false length
    // and once with the true one.
    for (int loadType = 0; loadType < 3; ++loadType)
        for (const bool lying : {true, false})
        {
            const std::string name =
                std::string(lying ? "liar" : "honest") + std::to_string(loadType) + ".ogg";
            const std::vector<uint8_t>& bytes = lying ? liar : honest;
            files.emplace_back(name, &bytes);
            scene +=
                "\nobject AudioClip " + std::to_string(id) + "\nm_Name = \"" + name +
                "\"\nm_Frequency = 22050\nm_Channels = 1\nm_BitsPerSample = 16\nm_Length = 4\nm_LoadType = " +
                std::to_string(loadType) + "\nm_Resource.m_Source = \"" + name +
                "\"\nm_Resource.m_Size = " + std::to_string(bytes.size()) + "\n" +
                SourceObject(id + 1, name.c_str(), id, 0.1f, true);
            id += 10;
        }
    Build(scene);
    for (const auto& [name, bytes] : files)
        WriteBytes(m_Data + "/" + name, *bytes);
    const std::string out = m_Temp.Join("out.wav");
    ASSERT_EQ(Run(out, 60), 0) << m_Output;
    // Comparing two booleans checks both directions: the message must appear for liar0.ogg and
    // must be absent for the other five.
    for (const auto& [name, bytes] : files)
        EXPECT_EQ(m_Output.find("Cannot create FMOD::Sound instance for resource " + name) !=
                      std::string::npos,
                  name == "liar0.ogg")
            << name << "\n"
            << m_Output;
}

TEST_F(AudioPlayerRun, AnInfiniteSampleInAClipLeavesItsVoiceBehindALowPassSounding)
{
    GeneratedSound tone;
    ASSERT_TRUE(GenerateSound("sine", 440.0, 0.8f, 44100, 1, 44100 * 2, tone));
    std::vector<uint8_t> bytes = EncodeWav(tone, 32, true);
    // The encoder clamps: the infinity goes into the file's bytes.
    const std::string text(bytes.begin(), bytes.end());
    // Searches for the chunk's tag, so the header may have any length. The 8 added below skips the
    // tag and its four-byte size, and sample 1000 lies about 23 ms into the clip.
    const size_t data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    const float infinity = std::numeric_limits<float>::infinity();
    std::memcpy(bytes.data() + data + 8 + 1000 * sizeof(float), &infinity, sizeof(float));
    // The filter sits on the same game object as the source, as its third component, so the spiked
    // voice passes through it.
    Build("\nobject AudioClip 100\nm_Name = \"spiked\"\nm_Frequency = 44100\nm_Channels = 1\n"
          "m_BitsPerSample = 32\nm_Length = 2\nm_Resource.m_Source = \"spiked.wav\"\nm_Resource.m_Size = " +
          std::to_string(bytes.size()) +
          "\n"
          "\nobject GameObject 102\nm_Name = \"Spiked\"\nm_IsActive = true\n"
          "m_Component[0].first = 4\nm_Component[0].second = &103\n"
          "m_Component[1].first = 82\nm_Component[1].second = &104\n"
          "m_Component[2].first = 169\nm_Component[2].second = &105\n"
          "\nobject Transform 103\nm_GameObject = &102\n"
          "\nobject AudioSource 104\nm_GameObject = &102\nm_audioClip = &100\nLoop = true\n"
          "\nobject AudioLowPassFilter 105\nm_GameObject = &102\n");
    WriteBytes(m_Data + "/spiked.wav", bytes);
    const std::string out = m_Temp.Join("out.wav");
    ASSERT_EQ(Run(out, 180), 0) << m_Output;
    PcmWav mix;
    ASSERT_TRUE(ReadPcmWav(out, mix));
    const size_t start = FirstSound(mix);
    // The later window begins about two seconds in, where the two-second clip starts over and the
    // infinity comes by again. If it stayed in the filter's state, the tone would be lost in these
    // windows.
    ASSERT_GT(mix.Frames(), start + (size_t)mix.rate * 2);
    // Past the spike, and past the clip's first loop.
    for (size_t at : {start + (size_t)mix.rate / 2, start + (size_t)mix.rate * 2})
        for (int channel = 0; channel < 2; ++channel)
        {
            SCOPED_TRACE(std::to_string(at) + " " + std::to_string(channel));
            EXPECT_NEAR(AmplitudeToDecibels(ToneAmplitude(mix.Channel(channel, at, 8192), 440.0, mix.rate)),
                        AmplitudeToDecibels(0.8 * kCentre), 1.0);
        }
}
