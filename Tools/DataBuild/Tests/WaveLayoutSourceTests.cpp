// The wave layout table through the data builder: a valid table is stored byte for byte, a table the
// game's reader refuses stops the build with the reader's file and line and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Game/Tests/WaveLayoutFixture.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"

namespace
{
namespace fs = std::filesystem;

// Binary mode keeps each newline as one byte, which the byte-for-byte comparison needs. The
// temporary stream closes at the end of its statement, so the text is written out before a build
// reads it.
void WriteLayoutText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class WaveLayoutSourceTest : public ManagedDataBuildTest
{
protected:
    void SetUp() override
    {
        ManagedDataBuildTest::SetUp();
        m_Assets = fs::path(m_Temp.Path()) / "Assets";
        m_Out = fs::path(m_Temp.Path()) / "Out";
        // The path after waveLayouts has to name the same file as Table(), where the tests write
        // the table.
        WriteLayoutText(m_Assets / "Data" / "w.txt",
                        "file w.assets\nobject TextAsset 1\nm_Name = \"WaveLayouts\"\n"
                        "waveLayouts = \"Waves/WaveLayouts.txt\"\n");
    }
    fs::path Table() const { return m_Assets / "Waves" / "WaveLayouts.txt"; }

    fs::path m_Assets;
    fs::path m_Out;
};

TEST_F(WaveLayoutSourceTest, AValidTableIsStoredByteForByte)
{
    const std::string table = WaveLayoutFixture::SmallTable();
    WriteLayoutText(Table(), table);
    LogCapture quiet;
    ASSERT_TRUE(BuildDataFolder(m_Assets.string(), m_Out.string()).succeeded);
    // Local ID 1 is the one the description gives its object.
    const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID((m_Out / "w.assets").c_str(), 1);
    TextAsset* asset = dynamic_pptr_cast<TextAsset>(GetPersistentManager().LoadObject(id));
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->GetName(), "WaveLayouts");
    // The string is built with the explicit size, so the comparison covers the whole stored text
    // and does not stop at a zero byte.
    EXPECT_EQ(std::string(asset->GetScriptText().c_str(), asset->GetScriptText().size()), table);
}

// The first build, with the valid table, puts a w.assets in place. Each case then spoils one line,
// and the failed build must leave that file with the same bytes.
TEST_F(WaveLayoutSourceTest, OneBadLineStopsTheBuildWithItsFileAndLineAndKeepsTheOutput)
{
    WriteLayoutText(Table(), WaveLayoutFixture::SmallTable());
    {
        LogCapture quiet;
        ASSERT_TRUE(BuildDataFolder(m_Assets.string(), m_Out.string()).succeeded);
    }
    const std::string built = ReadBytes(m_Out / "w.assets");
    const struct
    {
        int line;
        const char* text;
        const char* message;
    } cases[] = {
        {1, "1 1.0 1.5 100000 41 r0 0o:2-3,8-9", "1: the cells name 4 slots, not 41"},
        {5, "4 1.0 1.5 000000 0", "5: wave 4 is given twice"},
        {7, "7 1.0 1.5 000000 1 r5 12:4", "7: big kind 12 at (5, 4) reaches outside the grid"},
        {9, "9 1.0 1.5 0000x0 0", "9: bad flags '0000x0' (six digits 0 or 1)"},
        {40, "40 1.0 1.5 000000 2 r1 3:4; r0 3:5", "40: row 0 is out of order"},
        {191, "# S1 left out", "200: S1 is missing"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each case starts again from the valid table, so its one error cannot come from the case
        // before.
        WriteLayoutText(Table(),
                        WaveLayoutFixture::WithLine(WaveLayoutFixture::SmallTable(), c.line, c.text));
        LogCapture quiet;
        const DataBuildResult result = BuildDataFolder(m_Assets.string(), m_Out.string());
        EXPECT_FALSE(result.succeeded);
        ASSERT_EQ(result.errors.size(), 1u);
        // The whole message is compared, so the table's full path and the reader's line are
        // checked along with the wording.
        EXPECT_EQ(result.errors.front(), Table().string() + ":" + c.message);
        EXPECT_EQ(ReadBytes(m_Out / "w.assets"), built);
    }
}

// No successful build comes first here, so w.assets must not exist after a failure. The table
// itself is valid and in place, which leaves the statement as the only cause.
TEST_F(WaveLayoutSourceTest, TheStatementTakesOnePathInsideTheAssets)
{
    WriteLayoutText(Table(), WaveLayoutFixture::SmallTable());
    // The last case gives two sources for one text. Its error is expected on the line of
    // waveLayouts, not on the m_Script line after it.
    const struct
    {
        const char* statements;
        const char* message;
    } cases[] = {
        {"waveLayouts = \"../WaveLayouts.txt\"",
         "w.txt:4: waveLayouts is a quoted path inside the Assets folder"},
        {"waveLayouts = \"Waves/none.txt\"", "w.txt:4: cannot read 'Waves/none.txt'"},
        {"waveLayouts = \"Waves/WaveLayouts.txt\"\nm_Script = \"x\"", "w.txt:4: a text asset takes one of"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.statements);
        WriteLayoutText(m_Assets / "Data" / "w.txt",
                        std::string("file w.assets\nobject TextAsset 1\nm_Name = \"WaveLayouts\"\n") +
                            c.statements + "\n");
        LogCapture quiet;
        const DataBuildResult result = BuildDataFolder(m_Assets.string(), m_Out.string());
        EXPECT_FALSE(result.succeeded);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_NE(result.errors.front().find(c.message), std::string::npos) << result.errors.front();
        EXPECT_FALSE(fs::exists(m_Out / "w.assets"));
    }
}
} // namespace
