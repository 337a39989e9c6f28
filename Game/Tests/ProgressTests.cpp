/*
 * Checks how the game's progress goes into its save file and comes back out. A test builds a core
 * over a file, changes or damages something, saves, and then either splits the raw file into
 * records or builds a second core and looks at what it loaded. Building a core stands for a
 * process start, so SaveStore's static state is reset first and only the file at m_File carries
 * values over. Warnings are judged through the shared log, which is emptied just before a core is
 * built, so a count covers the latest start alone.
 */
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "Game/Flow/CameraRig.h"
#include "Game/Flow/SaveStore.h"
#include "Game/Tests/GameFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ProgressTesting
{
namespace
{
using Game::GameCore;
using Game::Ref;
using Game::SaveStore;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    // A missing or empty file inserts no characters, which sets the stream's fail bit; str() still
    // gives an empty string, so callers see "" in both cases.
    bytes << in.rdbuf();
    return bytes.str();
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

struct Record
{
    std::string value, tag;
};

// The save file's records by key, as the game writes them ("~~" between records, "||" between fields).
std::map<std::string, Record> Records(const std::string& text, size_t* count)
{
    // Works on text the game wrote, where a record has both "||" separators. For
    // "a||1||I~~b||2||L" the first record ends at 7, a is 1 and b is 4, so the value is one
    // character from 3 and the tag starts at 6; the next record starts at 9.
    std::map<std::string, Record> records;
    *count = 0;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find("~~", at);
        // The last record has no "~~" after it, so it runs to the end of the text; at then passes
        // the size and the loop ends.
        if (end == std::string::npos)
            end = text.size();
        const std::string record = text.substr(at, end - at);
        const size_t a = record.find("||");
        const size_t b = record.find("||", a + 2);
        // A repeated key overwrites the earlier record, while the count below still rises, so a
        // count above the map's size reveals duplicates.
        records[record.substr(0, a)] = {record.substr(a + 2, b - a - 2), record.substr(b + 2)};
        ++*count;
        at = end + 2;
    }
    return records;
}

class ProgressTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        m_File = TestPersistentFolder::s_Path + "/progress.sav";
    }
    void TearDown() override
    {
        // The store is static and would otherwise take this test's state into the next one.
        SaveStore::ResetForTesting();
        GameFixture::TearDown();
    }
    // A core as a new process builds it, over the given file text (or the file as it is).
    Ref<GameCore> StartWith(const std::string* file, int32_t deviceClass = 3)
    {
        // The reset comes before the file is written and the core is built, so the new core has to
        // take its values from disk and not from what an earlier core left in memory.
        SaveStore::ResetForTesting();
        // Null leaves the disk as it is: no file on a first start, or the one an earlier core just
        // saved. The temporary stream closes at the end of the statement, so the text is on disk
        // before the core reads it.
        if (file != nullptr)
            std::ofstream(m_File, std::ios::binary | std::ios::trunc) << *file;
        s_Log.clear();
        return NewCore(NewHost(deviceClass));
    }
    std::string m_File;
};

TEST_F(ProgressTest, AFirstStartWritesEveryDefaultOnce)
{
    Ref<GameCore> core = StartWith(nullptr);
    EXPECT_EQ(core->currency, 1000);
    for (int32_t s = 0; s < 3; s++)
        EXPECT_TRUE(core->extraStageLocked->At(s));
    EXPECT_EQ(core->playPromptDelay, 1800);
    EXPECT_TRUE(core->soundOn);
    EXPECT_TRUE(core->musicOn);
    EXPECT_EQ(core->cameraZoom, 2);
    EXPECT_EQ(core->controlSetupRow1, 1);
    EXPECT_TRUE(core->controlSetupRow2);
    EXPECT_EQ(core->controlSetupRow5, 1);
    EXPECT_EQ(LogLinesWith("Saved progress"), 0);
    // Loading defaults alone creates no file; the first one appears with SaveProgress.
    EXPECT_FALSE(Exists(m_File));

    core->SaveProgress();
    size_t count = 0;
    std::map<std::string, Record> records = Records(ReadAll(m_File), &count);
    // 144 records, every key different.
    EXPECT_EQ(count, 144u);
    EXPECT_EQ(records.size(), 144u);
    const std::pair<const char*, Record> expected[] = {
        {"zoneWave0", {"1", "I"}},     {"zoneWave1", {"0", "I"}},    {"zoneBestHard5", {"0", "L"}},
        {"currency", {"1000", "L"}},   {"extraLocked2", {"T", "B"}}, {"promptDelay", {"1800", "I"}},
        {"playTime", {"0", "I"}},      {"itemOwned9", {"F", "B"}},   {"achProgress18", {"0", "L"}},
        {"seenKindC18", {"F", "B"}},   {"seenSet11", {"F", "B"}},    {"cameraZoom", {"2", "I"}},
        {"soundOn", {"T", "B"}},       {"musicOn", {"T", "B"}},      {"effectsLevel", {"2", "I"}},
        {"controlScheme", {"0", "I"}}, {"setupRowC", {"T", "B"}},    {"setupRowF", {"1", "I"}}};
    for (const auto& [key, record] : expected)
    {
        // The assertion has to come before the lookups, because operator[] would add an empty
        // record for a missing key.
        ASSERT_EQ(records.count(key), 1u) << key;
        EXPECT_EQ(records[key].value, record.value) << key;
        EXPECT_EQ(records[key].tag, record.tag) << key;
    }
}

TEST_F(ProgressTest, SavedValuesComeBackInTheNextProcess)
{
    Ref<GameCore> core = StartWith(nullptr);
    core->zoneRecords->At(2)->bestWaveNormal = 45;
    // Below a million, so loading it unlocks no achievement that would pay out and change the rest.
    core->zoneRecords->At(4)->bestScoreHard = 987654;
    // The values set here are chosen to differ from the defaults, such as 4321 against 1000 or a
    // zoom of 0 against 2, so one that was not loaded shows up.
    core->currency = 4321;
    core->extraStageLocked->At(1) = false;
    core->extraBestWave->At(2) = 17;
    // Saved as a whole number with the fraction cut off, so 59.9 comes back as 59.0 and not 60.
    core->playTime = 59.9f;
    core->unlockStore->owned->At(7) = true;
    core->achievements->progress->At(18) = 99;
    core->achievements->setOf12->At(11) = true;
    core->cameraZoom = 0;
    core->soundOn = false;
    core->controlScheme = 2;
    core->effectsLevel = 1;
    core->SaveProgress();

    Ref<GameCore> next = StartWith(nullptr);
    EXPECT_EQ(next->zoneRecords->At(2)->bestWaveNormal, 45);
    EXPECT_EQ(next->zoneRecords->At(4)->bestScoreHard, 987654);
    EXPECT_EQ(next->currency, 4321);
    EXPECT_FALSE(next->extraStageLocked->At(1));
    // Neighbours of the changed elements keep their defaults, which shows that the index in the
    // key is honoured.
    EXPECT_TRUE(next->extraStageLocked->At(0));
    EXPECT_EQ(next->extraBestWave->At(2), 17);
    EXPECT_EQ(next->playTime, 59.0f);
    EXPECT_TRUE(next->unlockStore->owned->At(7));
    EXPECT_EQ(next->achievements->progress->At(18), 99);
    EXPECT_TRUE(next->achievements->setOf12->At(11));
    EXPECT_FALSE(next->achievements->setOf12->At(5));
    EXPECT_EQ(next->cameraZoom, 0);
    EXPECT_FALSE(next->soundOn);
    // Loading also applies the options to the audio: sound off silences the effects, and the music
    // keeps its own switch.
    EXPECT_EQ(next->audio->effectsVolume, 0.0f);
    EXPECT_TRUE(next->audio->musicEnabled);
    EXPECT_EQ(next->controlScheme, 2);
    EXPECT_EQ(next->effectsLevel, 1);
    // The camera option reaches the rig as it loads.
    EXPECT_EQ(Game::CameraRig::motionY, 0.0f);
    EXPECT_EQ(Game::CameraRig::menuMotion, 0.0f);
    EXPECT_EQ(LogLinesWith("Saved progress"), 0);
    EXPECT_EQ(LogLinesWith("Save file"), 0);
}

TEST_F(ProgressTest, DamagedOrEditedFilesLoadWithDefaultsOrClampsAndOneWarning)
{
    Ref<GameCore> first = StartWith(nullptr);
    // 777 is neither the default nor a value in any case below, so 777 means the saved record
    // survived and 1000 means the default took over.
    first->currency = 777;
    first->SaveProgress();
    const std::string good = ReadAll(m_File);

    struct Case
    {
        const char* name;
        std::string tail; // records added after the good ones; later duplicates win
        // The allowed effects levels depend on this: class 0 brings 2 down to 1, class 3 raises 0
        // to 1, and class 1 raises -4 to 0.
        int32_t deviceClass;
        // The space after the number in these texts keeps a count of 1 apart from 10 or 12.
        const char* warning; // the one warning expected, or null
        void (*check)(GameCore&);
    };
    // A record that cannot be read is dropped and the saved one stands: no fields, an empty key,
    // four fields, "12x" as a number, or the tag Q. A readable record replaces the saved one even
    // if its value is then corrected or refused.
    const Case cases[] = {
        {"scheme 5", "~~controlScheme||5||I", 3, "Saved progress: 1 ",
         [](GameCore& c) { EXPECT_EQ(c.controlScheme, 0); }},
        {"zoom 7 and rows", "~~cameraZoom||7||I~~setupRowA||-1||I~~setupRowF||3||I", 3, "Saved progress: 3 ",
         [](GameCore& c)
         {
             EXPECT_EQ(c.cameraZoom, 2);
             EXPECT_EQ(c.controlSetupRow0, 0);
             EXPECT_EQ(c.controlSetupRow5, 1);
             EXPECT_EQ(Game::CameraRig::motionY, 1.5f);
         }},
        {"negatives", "~~currency||-50||L~~bestTotalHard||-1||L~~playTime||-9||I~~achProgress3||-2||L", 3,
         "Saved progress: 4 ",
         [](GameCore& c)
         {
             // Negative amounts become 0, not the default, which for currency would be 1000.
             EXPECT_EQ(c.currency, 0);
             EXPECT_EQ(c.bestTotalHard, 0);
             EXPECT_EQ(c.playTime, 0.0f);
             EXPECT_EQ(c.achievements->progress->At(3), 0);
         }},
        {"waves outside their zone", "~~zoneWave2||500||I~~zoneWaveHard1||7||I~~zoneWave3||0||I", 3,
         "Saved progress: 2 ",
         [](GameCore& c)
         {
             // 500 comes down to 60 and a hard wave of 7 goes up to 101, while a wave of 0 is
             // accepted as it is; hence two corrections for three records.
             EXPECT_EQ(c.zoneRecords->At(2)->bestWaveNormal, 60);
             EXPECT_EQ(c.zoneRecords->At(1)->bestWaveHard, 101);
             EXPECT_EQ(c.zoneRecords->At(3)->bestWaveNormal, 0);
         }},
        {"effects above the device", "~~effectsLevel||2||I", 0, "Saved progress: 1 ",
         [](GameCore& c) { EXPECT_EQ(c.effectsLevel, 1); }},
        {"garbage lines", "~~hello~~||||~~a||b||c||d~~currency||12x||L", 3, "Save file: dropped 4 ",
         [](GameCore& c) { EXPECT_EQ(c.currency, 777); }},
        {"unknown tag", "~~currency||5||Q", 3, "Save file: dropped 1 ",
         [](GameCore& c) { EXPECT_EQ(c.currency, 777); }},
        // The later record replaces the saved one; of the wrong kind, it gives way to the default.
        {"another kind", "~~currency||5||I", 3, "Saved progress: currency held a value of another kind",
         [](GameCore& c) { EXPECT_EQ(c.currency, 1000); }},
        {"two of another kind", "~~currency||T||B~~soundOn||3||I", 3,
         "Saved progress: currency, soundOn held a value of another kind",
         [](GameCore& c)
         {
             EXPECT_EQ(c.currency, 1000);
             EXPECT_TRUE(c.soundOn);
         }},
        {"effects below the device", "~~effectsLevel||0||I", 3, "Saved progress: 1 ",
         [](GameCore& c) { EXPECT_EQ(c.effectsLevel, 1); }},
        {"effects far below", "~~effectsLevel||-4||I", 1, "Saved progress: 1 ",
         [](GameCore& c) { EXPECT_EQ(c.effectsLevel, 0); }},
        {"play time at the int limit", "~~playTime||2147483647||I", 3, nullptr,
         [](GameCore& c) { EXPECT_EQ(c.playTime, 2147483648.0f); }},
        {"duplicates", "~~currency||5||L~~currency||9||L~~soundOn||F||B", 3, nullptr,
         [](GameCore& c)
         {
             // The key occurs three times, as 777, 5 and 9, and the last one wins without a
             // warning.
             EXPECT_EQ(c.currency, 9);
             EXPECT_FALSE(c.soundOn);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = good + c.tail;
        Ref<GameCore> core = StartWith(&file, c.deviceClass);
        c.check(*core);
        // Untouched values load as saved.
        EXPECT_EQ(core->zoneRecords->At(0)->bestWaveNormal, 1);
        EXPECT_EQ(core->playPromptDelay, 1800);
        int32_t warnings = 0;
        // Counts lines that begin with either prefix, so a second warning of the other sort fails
        // the case too.
        for (const std::string& line : s_Log)
            warnings += line.rfind("Saved progress", 0) == 0 || line.rfind("Save file", 0) == 0;
        EXPECT_EQ(warnings, c.warning != nullptr ? 1 : 0);
        if (c.warning != nullptr)
        {
            EXPECT_EQ(LogLinesWith(c.warning), 1);
        }
    }

    // Keys the game does not know are kept and written back.
    const std::string withExtra = good + "~~futureOption||3||I";
    Ref<GameCore> core = StartWith(&withExtra);
    core->SaveProgress();
    size_t count = 0;
    std::map<std::string, Record> records = Records(ReadAll(m_File), &count);
    // The 144 known records plus the unknown one.
    EXPECT_EQ(count, 145u);
    EXPECT_EQ(records["futureOption"].value, "3");
}

TEST_F(ProgressTest, APlayTimeAtTheTopOfTheIntRangeSavesAtTheTopNotNegative)
{
    struct Case
    {
        float playTime;
        const char* saved;
    };
    // Near the top of the range floats lie 128 apart: 2147483520 is the last one below 2^31 and is
    // saved unchanged. From 2^31 up the value no longer fits an int32_t and is saved as
    // 2147483647, infinity included; NaN is saved as 0.
    const Case cases[] = {{59.9f, "59"},
                          {2147483520.0f, "2147483520"},
                          {2147483648.0f, "2147483647"},
                          {1e12f, "2147483647"},
                          {std::numeric_limits<float>::infinity(), "2147483647"},
                          {std::numeric_limits<float>::quiet_NaN(), "0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.saved);
        Ref<GameCore> core = StartWith(nullptr);
        core->playTime = c.playTime;
        core->SaveProgress();
        size_t count = 0;
        std::map<std::string, Record> records = Records(ReadAll(m_File), &count);
        EXPECT_EQ(records["playTime"].value, c.saved);
        // Without this the next pass would start from this pass's save and not from a first start.
        std::remove(m_File.c_str());
    }
    // Loaded back, the top of the range saves as itself again.
    const std::string top = "playTime||2147483647||I";
    // 2147483647 has no exact float and loads as 2147483648.0, one above the limit, so the save
    // has to bring it back down for the value to stay stable.
    Ref<GameCore> core = StartWith(&top);
    core->SaveProgress();
    size_t count = 0;
    EXPECT_EQ(Records(ReadAll(m_File), &count)["playTime"].value, "2147483647");
}

TEST_F(ProgressTest, AnAbortedSaveKeepsTheOldFile)
{
    Ref<GameCore> core = StartWith(nullptr);
    core->SaveProgress();
    const std::string before = ReadAll(m_File);
    // Makes the new save differ from the old file; otherwise an overwritten file would look like a
    // kept one.
    core->currency = 5;
    for (int64_t bytes : {(int64_t)0, (int64_t)1, (int64_t)100, (int64_t)before.size() - 1})
    {
        SaveStore::SetWriteFaultForTesting(bytes);
        core->SaveProgress();
        // After a failed save the old bytes are intact and no temporary file is left beside them.
        EXPECT_EQ(ReadAll(m_File), before) << bytes;
        EXPECT_FALSE(Exists(m_File + ".tmp")) << bytes;
    }
    // -1 lifts the fault, and the same core can then save, so the failed attempts left nothing
    // that blocks it.
    SaveStore::SetWriteFaultForTesting(-1);
    core->SaveProgress();
    EXPECT_NE(ReadAll(m_File), before);
}
} // namespace

// A zone best over a million unlocks its achievement while the loaded core is still being built,
// before the widget layers exist: the reward is paid and no popup is opened.
TEST_F(ProgressTest, AnUnlockWhileLoadingPaysWithoutAPopup)
{
    Ref<GameCore> core = StartWith(nullptr);
    // Also too large for 32 bits, so a score narrowed on its way through the file would come back
    // different.
    core->zoneRecords->At(4)->bestScoreHard = 123456789012;
    core->currency = 4321;
    core->SaveProgress();

    Ref<GameCore> next = StartWith(nullptr);
    EXPECT_EQ(next->zoneRecords->At(4)->bestScoreHard, 123456789012);
    EXPECT_TRUE(next->achievements->unlocked->At(15));
    // 4321 was the saved amount, so anything above it is the reward; the test does not fix its
    // size.
    EXPECT_GT(next->currency, 4321);
}
} // namespace ProgressTesting
