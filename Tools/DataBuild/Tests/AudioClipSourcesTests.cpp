// Generated sounds: an AudioClip built from a generator reads back with its format and its bytes in the
// resource file, and sources that cannot make a sound are refused with their line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/AudioAnalysis.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"

namespace fs = std::filesystem;

namespace
{
// Sources go under Assets and output under Out, both in the test's temporary folder, so a test can
// look at the built files directly.
class AudioClipSourcesTest : public ManagedDataBuildTest
{
protected:
    DataBuildResult Build(const std::string& statements)
    {
        fs::create_directories(Assets() / "Data");
        std::ofstream(Assets() / "Data" / "a.txt", std::ios::binary) << "file a.assets\nobject AudioClip 1\n"
                                                                     << statements;
        return BuildDataFolder(Assets().string(), Out().string());
    }
    fs::path Assets() const { return fs::path(m_Temp.Path()) / "Assets"; }
    fs::path Out() const { return fs::path(m_Temp.Path()) / "Out"; }
};

TEST_F(AudioClipSourcesTest, GeneratedClipsReadBackWithTheirFormatAndBytes)
{
    fs::create_directories(Assets() / "Data");
    // Clips 1 and 3 name no resource file and so share the default one, while clip 2 names its
    // own. Clip 1 also leaves out its encoding, which tests the default.
    std::ofstream(Assets() / "Data" / "a.txt", std::ios::binary)
        << "file a.assets\nobject AudioClip 1\nm_Name = \"beep\"\ngenerate = \"sine 1000 0.5\"\nrate = 8000\n"
           "channels = 2\nseconds = 0.5\nm_LoadType = 1\n"
           "object AudioClip 2\ngenerate = \"noise 0.25\"\nencoding = \"vorbis\"\nresource = "
           "\"sfx.resource\"\n"
           "object AudioClip 3\ngenerate = \"silence\"\nseconds = 0.25\nencoding = \"float32\"\n";
    const DataBuildResult result = BuildDataFolder(Assets().string(), Out().string());
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
    LogCapture quiet;
    // Takes the number written after "object AudioClip". The file and that number give an instance
    // ID, through which the built object is loaded back.
    auto load = [this](int64_t localID)
    {
        const int32_t id =
            GetPersistentManager().GetInstanceIDFromPathAndFileID((Out() / "a.assets").c_str(), localID);
        return dynamic_pptr_cast<AudioClip>(GetPersistentManager().LoadObject(id));
    };
    AudioClip* beep = load(1);
    ASSERT_NE(beep, nullptr);
    EXPECT_STREQ(beep->GetName(), "beep");
    EXPECT_EQ(beep->GetFrequency(), 8000);
    EXPECT_EQ(beep->GetChannels(), 2);
    // Without an encoding line the clip is 16-bit with compression format 0.
    EXPECT_EQ(beep->GetBitsPerSample(), 16);
    EXPECT_FLOAT_EQ(beep->GetLength(), 0.5f);
    EXPECT_EQ(beep->GetLoadType(), 1);
    EXPECT_EQ(beep->GetCompressionFormat(), 0);
    const StreamedResource& resource = beep->GetResource();
    // The default resource name is the output file's name with ".resource" added.
    EXPECT_STREQ(resource.m_Source.c_str(), "a.assets.resource");
    EXPECT_EQ(resource.m_Offset, 0u);
    // The bytes are the WAV file itself, at the stated place.
    std::ifstream file(Out() / "a.assets.resource", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Guards the slice written below, which would otherwise read past the end of the buffer. The
    // file may be longer than this clip, since clip 3 is stored in it too.
    ASSERT_GE(bytes.size(), resource.m_Offset + resource.m_Size);
    const fs::path copy = Out() / "beep.wav";
    std::ofstream(copy, std::ios::binary).write(bytes.data() + resource.m_Offset, (long)resource.m_Size);
    PcmWav wav;
    ASSERT_TRUE(ReadPcmWav(copy.string(), wav));
    EXPECT_EQ(wav.rate, 8000);
    // Half a second at 8000 samples per second gives 4000 frames, whatever the number of channels.
    EXPECT_EQ(wav.Frames(), 4000u);
    EXPECT_NEAR(PeakFrequency(wav.Channel(1, 0, 4000), 2048, 8000), 1000.0, 8.0);

    AudioClip* noise = load(2);
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(noise->GetCompressionFormat(), 1);
    // Having its own file, this clip takes no room in a.assets.resource, so clip 3 follows clip 1
    // directly there.
    EXPECT_STREQ(noise->GetResource().m_Source.c_str(), "sfx.resource");
    EXPECT_TRUE(fs::exists(Out() / "sfx.resource"));
    AudioClip* silence = load(3);
    ASSERT_NE(silence, nullptr);
    // Appended after the first clip of the same resource file.
    EXPECT_EQ(silence->GetResource().m_Offset, resource.m_Size);
    EXPECT_EQ(silence->GetBitsPerSample(), 32);
}

TEST_F(AudioClipSourcesTest, SourcesThatCannotMakeASoundAreErrors)
{
    const struct
    {
        const char* statements;
        const char* message;
    } cases[] = {
        {"generate = \"square 440 0.5\"\n", "a.txt:3: generate needs"},
        {"generate = \"sine 440\"\n", "a.txt:3: generate needs"},
        {"generate = \"sine 440 1.5\"\n", "a.txt:3: generate needs"},
        {"generate = sine\n", "a.txt:3: generate needs"},
        {"generate = \"sine 30000 0.5\"\n", "a.txt:3: the sound cannot be generated"},
        {"generate = \"silence\"\nrate = 999\n", "a.txt:4: rate needs"},
        {"generate = \"silence\"\nchannels = 9\n", "a.txt:4: channels needs"},
        {"generate = \"silence\"\nseconds = 0\n", "a.txt:4: seconds needs"},
        {"generate = \"silence\"\nencoding = \"mp3\"\n", "a.txt:4: encoding needs"},
        {"generate = \"silence\"\nresource = \"../up.resource\"\n", "a.txt:4: resource needs"},
        {"generate = \"silence\"\nresource = \"a.assets\"\n", "a.txt:4: resource needs"},
        {"rate = 8000\n", "a.txt:3: rate needs a generate line"},
    };
    // All cases share one temporary folder: a.txt is overwritten each time, and the checks for
    // missing output also depend on no earlier case having left files in Out.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.statements);
        LogCapture quiet;
        const DataBuildResult result = Build(c.statements);
        EXPECT_FALSE(result.succeeded);
        // Stops the whole test, not just this case, because front() on an empty list is undefined.
        ASSERT_FALSE(result.errors.empty());
        // Searches for a part of the message, so the path before a.txt and the rest of the wording
        // may vary.
        EXPECT_NE(result.errors.front().find(c.message), std::string::npos) << result.errors.front();
        EXPECT_FALSE(fs::exists(Out() / "a.assets"));
        EXPECT_FALSE(fs::exists(Out() / "a.assets.resource"));
    }
}
} // namespace
