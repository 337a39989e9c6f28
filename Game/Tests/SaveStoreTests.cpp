/*
 * Exercises a static key-value save table against real files, from the typed setters through Save
 * to the bytes on disk and back through the getters. The fixture resets the store, hands it the
 * format texts read from the asset table and clears the shared log; NewProcess repeats this in the
 * middle of a test, so saved values read afterwards can only come from disk. Tests that plant a
 * file write it first and call NewProcess next. Damage and failed writes are judged by the log
 * lines, the resulting file and what is left in the table.
 */
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "Game/Flow/SaveStore.h"
#include "Game/Tests/ManagedRuntimeFixture.h"
#include "Platform/Zeptoc/Managed.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Tests/Support/BuildPaths.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace SaveStoreTesting
{
namespace
{
using Game::SaveStore;
using zeptoc::Ref;

Ref<zeptoc::String> U8(const std::string& text)
{
    return zeptoc::NewStringFromUtf8(text.c_str(), text.size());
}

// A missing file reads as an empty string, since nothing is inserted from a stream that failed to
// open; use Exists where the difference matters.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteAll(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The save texts of the game's text table (its "saveFormat" list).
std::vector<std::string> TableTexts()
{
    std::ifstream in(std::string(BuildPaths::kAssetsDir) + "/Tables/GameTexts.txt");
    std::string line;
    std::vector<std::string> texts;
    while (std::getline(in, line))
    {
        if (line.rfind("saveFormat = ", 0) != 0)
            continue;
        // Each round starts at an opening quote and leaves at on the closing one, so the next
        // search begins behind it. A backslash makes the following character literal, so an
        // escaped quote does not end a text. The texts keep their order, as the store's roles
        // index them by position.
        for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', at + 1))
        {
            std::string text;
            for (++at; at < line.size() && line[at] != '"'; ++at)
                text += line[at] == '\\' ? line[++at] : line[at];
            texts.push_back(text);
        }
    }
    return texts;
}

class SaveStoreTest : public ManagedFixture
{
protected:
    void SetUp() override
    {
        ManagedFixture::SetUp();
        NewProcess();
        m_File = s_Persistent + "/progress.sav";
    }
    void TearDown() override
    {
        SaveStore::ResetForTesting();
        ManagedFixture::TearDown();
    }
    // The store as a fresh process finds it.
    void NewProcess()
    {
        // The file on disk is not touched, so the next access finds what was last saved or
        // planted. The log is cleared last, so that tests count only messages from after the
        // restart.
        SaveStore::ResetForTesting();
        std::vector<Ref<zeptoc::String>> texts;
        for (const std::string& text : TableTexts())
            texts.push_back(U8(text));
        SaveStore::SetTexts(texts.data(), (int32_t)texts.size());
        s_Log.clear();
    }

    std::string m_File;
};

TEST_F(SaveStoreTest, TheTextTableHoldsAUsableFormat)
{
    const std::vector<std::string> texts = TableTexts();
    ASSERT_EQ(texts.size(), (size_t)SaveStore::kTextCount);
    EXPECT_EQ(texts[SaveStore::kFileName][0], '/');
    // The two share a text without a clash because one stands in the value field and the other in
    // the tag field, as in a||F||B and j||0.5||F.
    EXPECT_EQ(texts[SaveStore::kFalseText], texts[SaveStore::kFloatTag]);
    EXPECT_NE(texts[SaveStore::kTrueText], texts[SaveStore::kFalseText]);
    const std::string separators[] = {texts[SaveStore::kLineSeparator], texts[SaveStore::kFieldSeparator]};
    for (const std::string& separator : separators)
    {
        ASSERT_FALSE(separator.empty());
        // No escape text, tag or value text may hold a separator, or records would split wrongly.
        for (int32_t role = SaveStore::kEscapedField; role <= SaveStore::kFalseText; ++role)
            EXPECT_EQ(texts[role].find(separator), std::string::npos) << role;
    }
    EXPECT_EQ(texts[SaveStore::kLineSeparator].find(texts[SaveStore::kFieldSeparator]), std::string::npos);
}

TEST_F(SaveStoreTest, ValuesOfEveryKindSurviveARestart)
{
    SaveStore::SetInt(U8("lives").Get(), -7);
    // 2^53 + 1, which a double cannot hold: a detour through floating point would come back as
    // 9007199254740992.
    SaveStore::SetLong(U8("score").Get(), 9007199254740993LL);
    SaveStore::SetFloat(U8("zoom").Get(), 1.25f);
    SaveStore::SetBool(U8("soundOn").Get(), false);
    SaveStore::SetBool(U8("musicOn").Get(), true);
    SaveStore::SetValue(U8("name").Get(), U8("Ace \xC3\xA9").Get());
    // Keys holding the separators are escaped and read back unchanged.
    SaveStore::SetInt(U8("odd||key~~x").Get(), 3);
    ASSERT_TRUE(SaveStore::Save());
    EXPECT_FALSE(Exists(m_File + ".tmp"));

    NewProcess();
    EXPECT_EQ(SaveStore::GetInt(U8("lives").Get()), -7);
    EXPECT_EQ(SaveStore::GetLong(U8("score").Get()), 9007199254740993LL);
    EXPECT_EQ(SaveStore::GetFloat(U8("zoom").Get()), 1.25f);
    // The default is the opposite of the saved value, so a lost entry would show.
    EXPECT_FALSE(SaveStore::GetBoolOr(U8("soundOn").Get(), true));
    EXPECT_TRUE(SaveStore::GetBool(U8("musicOn").Get()));
    EXPECT_EQ(zeptoc::StringToUtf8(SaveStore::GetText(U8("name").Get()).Get()), "Ace \xC3\xA9");
    EXPECT_EQ(SaveStore::GetInt(U8("odd||key~~x").Get()), 3);
    EXPECT_TRUE(s_Log.empty());
}

TEST_F(SaveStoreTest, GetOrDefaultStoresTheDefaultAndPlainGetsAddNothing)
{
    EXPECT_EQ(SaveStore::GetLong(U8("absent").Get()), 0);
    EXPECT_FALSE(SaveStore::HasKey(U8("absent").Get()));
    EXPECT_FALSE(SaveStore::IsModified());
    EXPECT_EQ(SaveStore::GetIntOr(U8("zone").Get(), 4), 4);
    EXPECT_TRUE(SaveStore::HasKey(U8("zone").Get()));
    EXPECT_TRUE(SaveStore::IsModified());
    EXPECT_EQ(SaveStore::GetIntOr(U8("zone").Get(), 9), 4);
    // An entry of another kind gives the default, which then replaces it.
    SaveStore::SetFloat(U8("coins").Get(), 2.5f);
    // A plain getter of the wrong kind returns zero and leaves the float in place; the GetLongOr
    // below overwrites it with 11 as a long.
    EXPECT_EQ(SaveStore::GetLong(U8("coins").Get()), 0);
    EXPECT_EQ(SaveStore::GetFloat(U8("coins").Get()), 2.5f);
    EXPECT_EQ(SaveStore::GetLongOr(U8("coins").Get(), 11), 11);
    EXPECT_EQ(SaveStore::GetLong(U8("coins").Get()), 11);
    EXPECT_EQ(zeptoc::StringToUtf8(SaveStore::GetTextOr(U8("who").Get(), U8("me").Get()).Get()), "me");
    EXPECT_EQ(zeptoc::StringToUtf8(SaveStore::GetText(U8("coins").Get()).Get()), "11");
}

TEST_F(SaveStoreTest, SavesOnlyAfterAChangeAndAgainEachTime)
{
    WriteAll(m_File, "a||1||I");
    NewProcess();
    // Deleting removes the key but does not mark the table as changed, so Save reports success
    // without writing. The deletion reaches the file with the next set, below.
    SaveStore::DeleteKey(U8("a").Get());
    EXPECT_TRUE(SaveStore::Save());
    EXPECT_EQ(ReadAll(m_File), "a||1||I"); // nothing set since loading: nothing written

    SaveStore::SetInt(U8("b").Get(), 2);
    ASSERT_TRUE(SaveStore::Save());
    const std::string first = ReadAll(m_File);
    EXPECT_EQ(first, "b||2||I");
    // Nothing is set between the two saves, so the file can only return if the table still counts
    // as changed after a successful save.
    unlink(m_File.c_str());
    ASSERT_TRUE(SaveStore::Save());
    EXPECT_EQ(ReadAll(m_File), first);
}

TEST_F(SaveStoreTest, DamagedRecordsAreDroppedWithOneWarning)
{
    struct Case
    {
        const char* file;
        // Records the warning must name as dropped; 0 means that no such warning is expected.
        // Empty pieces between separators are not counted.
        int32_t dropped;
        const char* rewritten; // the file a save writes back
    };
    // Numbers out of range are dropped and not clamped: 99999999999 is above the int32 limit of
    // 2147483647, 9223372036854775808 is one above the int64 limit, and 1e39 is above the float
    // limit of about 3.4e38. A rejected record leaves its neighbours intact.
    const Case cases[] = {
        {"", 0, ""},
        {"~~~~", 0, ""},
        {"a||1||I~~", 0, "a||1||I"},
        {"a||1", 1, ""},
        {"garbage~~a||1||I~~more garbage", 2, "a||1||I"},
        {"a||1||Q", 1, ""},
        {"a||||I", 1, ""},
        {"a||x||I~~b||99999999999||I~~c||9223372036854775808||L", 3, ""},
        {"f||NaN||F~~g||Infinity||F~~h||-Infinity||F~~i||1e39||F~~j||0.5||F", 4, "j||0.5||F"},
        {"a||\xFF\xFE||S~~b||\xC3||I~~c||2||I", 2, "c||2||I"},
        // A later duplicate wins; keys the game does not know are kept.
        {"a||1||I~~a||2||I~~unknownKey||x||S", 0, "a||2||I~~unknownKey||x||S"},
        // A bool value text other than the true text reads as false.
        {"a||yes||B", 0, "a||F||B"},
        // A string holding the field separator: the tag is the piece after it.
        {"s||x||y||S", 1, ""},
        {"s||x||S||junk", 0, "s||x||S"},
    };
    for (const Case& c : cases)
    {
        WriteAll(m_File, c.file);
        NewProcess();
        SaveStore::Initialise();
        const int32_t warnings = Lines(1);
        const bool dropWarned =
            !s_Log.empty() &&
            s_Log.back().second.find("dropped " + std::to_string(c.dropped)) != std::string::npos;
        if (c.dropped > 0)
        {
            EXPECT_TRUE(dropWarned) << c.file;
        }
        // Plus the debug warning of a record with extra fields.
        EXPECT_EQ(warnings, (c.dropped > 0 ? 1 : 0) + (std::string(c.file).find("junk") != std::string::npos))
            << c.file;
        // A deletion alone would not make Save write, so a key is set and removed again: the table
        // counts as changed but holds only what was loaded.
        SaveStore::SetInt(U8("x").Get(), 0);
        SaveStore::DeleteKey(U8("x").Get());
        ASSERT_TRUE(SaveStore::Save());
        EXPECT_EQ(ReadAll(m_File), c.rewritten) << c.file;
    }
}

TEST_F(SaveStoreTest, AFileCutAtAnyByteKeepsEveryWholeRecord)
{
    SaveStore::SetInt(U8("controlScheme").Get(), 2);
    SaveStore::SetLong(U8("currency").Get(), 123456789);
    SaveStore::SetBool(U8("soundOn").Get(), true);
    SaveStore::SetFloat(U8("zoom").Get(), 0.75f);
    SaveStore::SetValue(U8("name").Get(), U8("Nova").Get());
    ASSERT_TRUE(SaveStore::Save());
    const std::string whole = ReadAll(m_File);
    // The cut runs up to the full size, so both the empty and the intact file are covered. The tag
    // ends a record, so a cut inside one leaves it without a usable tag.
    for (size_t cut = 0; cut <= whole.size(); ++cut)
    {
        WriteAll(m_File, whole.substr(0, cut));
        NewProcess();
        SaveStore::Initialise();
        EXPECT_LE(Lines(1), 1) << cut;
        // Every record that ends before the cut is there with its value; a cut one is absent.
        size_t end = 0;
        for (const char* key : {"controlScheme", "currency", "soundOn", "zoom", "name"})
        {
            const size_t at = whole.find(key);
            end = whole.find("~~", at);
            if (end == std::string::npos)
                end = whole.size();
            // A cut between the two characters of ~~ counts the record before it as whole, so the
            // loader has to accept a lone ~ behind the last tag.
            const bool whole_ = end <= cut;
            EXPECT_EQ(SaveStore::HasKey(U8(key).Get()), whole_) << key << " cut at " << cut;
        }
        if (SaveStore::HasKey(U8("currency").Get()))
        {
            EXPECT_EQ(SaveStore::GetLong(U8("currency").Get()), 123456789);
        }
        if (SaveStore::HasKey(U8("zoom").Get()))
        {
            EXPECT_EQ(SaveStore::GetFloat(U8("zoom").Get()), 0.75f);
        }
        if (SaveStore::HasKey(U8("name").Get()))
        {
            EXPECT_EQ(zeptoc::StringToUtf8(SaveStore::GetText(U8("name").Get()).Get()), "Nova");
        }
    }
}

TEST_F(SaveStoreTest, AnAbortedSaveLeavesTheOldFileAndNoTemporary)
{
    SaveStore::SetInt(U8("a").Get(), 1);
    SaveStore::SetLong(U8("b").Get(), 2);
    ASSERT_TRUE(SaveStore::Save());
    const std::string old = ReadAll(m_File);
    SaveStore::SetInt(U8("a").Get(), 5);
    SaveStore::SetValue(U8("c").Get(), U8("a longer text than before").Get());
    const std::string text = zeptoc::StringToUtf8(SaveStore::BuildText().Get()).c_str();
    // The fault strikes before the first byte, after one, halfway, one byte short and after the
    // last. Even with the full text written, the save has to fail and leave the old file.
    for (int64_t bytes :
         {(int64_t)0, (int64_t)1, (int64_t)text.size() / 2, (int64_t)text.size() - 1, (int64_t)text.size()})
    {
        s_Log.clear();
        SaveStore::SetWriteFaultForTesting(bytes);
        EXPECT_FALSE(SaveStore::Save()) << bytes;
        EXPECT_EQ(ReadAll(m_File), old) << bytes;
        EXPECT_FALSE(Exists(m_File + ".tmp")) << bytes;
        EXPECT_EQ(Lines(2), 1) << bytes;
    }
    // The next save after the fault writes the whole table.
    SaveStore::SetWriteFaultForTesting(-1);
    ASSERT_TRUE(SaveStore::Save());
    EXPECT_EQ(ReadAll(m_File), text);
}

TEST_F(SaveStoreTest, AnUnwritableFolderFailsWithOneErrorAndKeepsTheTable)
{
    // The folder is not created, so no file can be opened in it. NewProcess follows so that the
    // store starts anew with the changed path.
    s_Persistent = m_Folder.Join("missing-folder");
    NewProcess();
    SaveStore::SetInt(U8("a").Get(), 1);
    EXPECT_FALSE(SaveStore::Save());
    EXPECT_EQ(Lines(2), 1);
    EXPECT_EQ(SaveStore::GetInt(U8("a").Get()), 1);
    EXPECT_TRUE(SaveStore::IsModified());
}
} // namespace
} // namespace SaveStoreTesting
