/*
 * Checks what a GameCore holds after construction with different hosts and data sources, and what
 * single calls on it then change: zone sums, particle bursts, the main menu, pausing. Host fields,
 * the wide-screen static and the GameData sources are set before NewCore, because construction is
 * where the core takes them in. Cases sit in local tables, and a row that alters a core gets a new
 * one, so nothing carries over to the next row. The table and text readers, the number format and
 * the camera's field of view are tested without building a core.
 */
#include <cstdint>
#include <limits>
#include <string>

#include "Game/Core/GameServices.h"
#include "Game/Core/WidgetLayer.h"
#include "Game/Play/Play.h"
#include "Game/Tests/GameFixture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GameCoreTesting
{
namespace
{
using Game::GameCore;
using Game::Ref;

// Returns a std::string of its own, so the characters are copied before the converted text goes
// away and a comparison never holds a pointer into it.
std::string Utf8(const Ref<zeptoc::String>& text)
{
    return zeptoc::StringToUtf8(text.Get()).c_str();
}

using GameCoreConstruction = GameFixture;

// The class is read from the host while the core is built, so each row needs its own host and
// core. Rows 7 and -1 expect exactly what class 3 gets: level 2 with a minimum of 1 and 3000
// particles.
TEST_F(GameCoreConstruction, EffectsAndParticleCapacityFollowTheDeviceClass)
{
    struct Case
    {
        int32_t deviceClass;
        int32_t level, levelMin, levelMax, levelDefault, particles;
    };
    // Classes outside 0..2 count as the most capable.
    const Case cases[] = {{0, 0, 0, 1, 0, 1000}, {1, 1, 0, 2, 1, 1200}, {2, 2, 0, 2, 2, 2000},
                          {3, 2, 1, 2, 2, 3000}, {7, 2, 1, 2, 2, 3000}, {-1, 2, 1, 2, 2, 3000}};
    for (const Case& c : cases)
    {
        Ref<GameCore> core = NewCore(NewHost(c.deviceClass));
        EXPECT_EQ(core->effectsLevel, c.level) << c.deviceClass;
        EXPECT_EQ(core->effectsLevelMin, c.levelMin) << c.deviceClass;
        EXPECT_EQ(core->effectsLevelMax, c.levelMax) << c.deviceClass;
        EXPECT_EQ(core->effectsLevelDefault, c.levelDefault) << c.deviceClass;
        EXPECT_EQ(core->particles->capacity, c.particles) << c.deviceClass;
        // The capacity field and the real array length must agree, since code that walks the
        // buffer up to capacity would otherwise run past the array.
        EXPECT_EQ((int32_t)core->particles->particles->GetLength(), c.particles) << c.deviceClass;
    }
}

// The two anchors mirror each other about the middle of a 1280-unit playfield, so left plus right
// is 1280 in each row: 120 + 1160, 180 + 1100, 30 + 1250. With both flags set the narrow pair is
// expected, not the wide one.
TEST_F(GameCoreConstruction, NarrowScreenWinsTheHudAnchors)
{
    struct Case
    {
        bool narrow, wide;
        float left, right;
    };
    const Case cases[] = {{false, false, 120, 1160},
                          {true, false, 180, 1100},
                          {false, true, 30, 1250},
                          {true, true, 180, 1100}};
    for (const Case& c : cases)
    {
        // A static of GameHost, not a field of the new host, so it has to be set before the core
        // is built and stays set after the row is done.
        Game::GameHost::wideScreen = c.wide;
        Ref<GameCore> core = NewCore(NewHost(3, c.narrow));
        EXPECT_EQ(core->safeLeft, c.left) << c.narrow << c.wide;
        EXPECT_EQ(core->safeRight, c.right) << c.narrow << c.wide;
        EXPECT_EQ(core->safeTop, 15.0f);
        EXPECT_EQ(core->safeBottom, 705.0f);
    }
    // Put back for the tests that run later in the same process. The checks above are EXPECTs,
    // which do not leave the function, so this line is reached even when a row fails.
    Game::GameHost::wideScreen = false;
}

TEST_F(GameCoreConstruction, WithoutSavedProgressTheGameStartsFresh)
{
    Ref<Game::GameHost> host = NewHost(3);
    Ref<GameCore> core = NewCore(host);
    EXPECT_EQ(core->currency, 1000);
    EXPECT_FALSE(core->upgradesUnlocked);
    EXPECT_EQ(core->host.Get(), host.Get());
    EXPECT_EQ(core->audio.Get(), host->audio.Get());
    // The 1 comes from the game's tables: with the tables missing, the same field starts at 0, as
    // the test of missing tables expects.
    EXPECT_EQ(core->zoneRecords->At(0)->bestWaveNormal, 1);
    EXPECT_EQ(core->cameraTargetY, 360.0f);
    EXPECT_EQ(core->rowHalfSmall.x, 42.0f);
    EXPECT_EQ(core->rowHalfSmall.y, 42.0f);
    EXPECT_EQ(core->secondListCount, 11);
    EXPECT_EQ(core->state, (int32_t)Game::GameState::Boot);
    EXPECT_TRUE(core->framesHidden);
    EXPECT_TRUE(core->modeFlagA);
    // The audio options reach the audio behaviour.
    EXPECT_EQ(host->audio->effectsVolume, 1.0f);
    EXPECT_TRUE(host->audio->musicEnabled);
    // Owned objects and their fixed capacities.
    EXPECT_EQ(core->ships->count, 1);
    EXPECT_EQ(core->ships->ships->GetLength(), 1u);
    EXPECT_EQ(core->enemies->enemies->GetLength(), 75u);
    EXPECT_EQ(core->shots->shotArray->GetLength(), 200u);
    EXPECT_EQ(core->pickups->pickups->GetLength(), 100u);
    EXPECT_NE(core->formation.Get(), nullptr);
    EXPECT_NE(core->formationMover.Get(), nullptr);
    EXPECT_NE(core->cameraDirector.Get(), nullptr);
    // ASSERT rather than EXPECT, because the loop below indexes three layers and must not run on a
    // shorter array.
    ASSERT_EQ(core->widgetLayers->GetLength(), 3u);
    for (int32_t i = 0; i < 3; i++)
        EXPECT_EQ(core->widgetLayers->At(i)->layerIndex, i);
    EXPECT_EQ(core->atlas->GetLength(), 79u);
    EXPECT_EQ(core->font->GetLength(), 256u);
    EXPECT_EQ(core->starPositions->GetLength(), 64u);
    EXPECT_EQ(core->bucketVertices->GetLength(), 40u);
}

TEST_F(GameCoreConstruction, ColoursAreConvertedAndConstant)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    // Hue 0 at full saturation is pure red at the value's brightness.
    EXPECT_FLOAT_EQ(core->warmColour0.r, 0.1f);
    EXPECT_FLOAT_EQ(core->warmColour0.g, 0.0f);
    EXPECT_FLOAT_EQ(core->warmColour0.b, 0.0f);
    EXPECT_EQ(core->warmColour0.a, 1.0f);
    // Hue 0.16 lies between red and green: red full, green almost so.
    EXPECT_FLOAT_EQ(core->warmColour6.r, 1.0f);
    // Hue 0.16 is 0.96 of the way through the first sixth of the colour circle (0.16 * 6), so
    // green comes out near 0.96 and the bounds 0.9 and 1 leave room for rounding.
    EXPECT_GT(core->warmColour6.g, 0.9f);
    EXPECT_LT(core->warmColour6.g, 1.0f);
    EXPECT_EQ(core->fixedColour36.g, 0.71f);
    EXPECT_EQ(core->fixedColour55.r, 1.0f);
    EXPECT_EQ(core->horizonColour.a, 1.0f);
    EXPECT_EQ(core->paletteColour0.r, 0.0f);
}

TEST_F(GameCoreConstruction, TablesAndTextsComeFromTheGameData)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    // Listed by zone index, and not in rising order: zone 1 starts at wave 101 but zone 2 at 31.
    // Code that looks up a zone by wave cannot take this table as sorted.
    const int32_t starts[6] = {1, 101, 31, 131, 61, 91};
    for (int32_t i = 0; i < 6; i++)
        EXPECT_EQ(core->zoneStartWaves->At(i), starts[i]) << i;
    EXPECT_EQ(GameCore::laneShades->GetLength(), 8u);
    EXPECT_EQ(GameCore::laneShades->At(0), 1.0f);
    EXPECT_EQ(core->rowWidgets->At(16), 16);
    EXPECT_EQ(Utf8(core->difficultyNames->At(1)), "HARD");
    EXPECT_EQ(Utf8(core->zoneLine1->At(5)), "THE CORE: WHERE THE SWARM IS BORN.");
    EXPECT_EQ(Utf8(GameCore::leaderboardIds->At(6)), "vexel.extra.stage3");
}

TEST_F(GameCoreConstruction, MissingTablesGiveZerosAndMissingTextsTheirRoleName)
{
    // Replaces the sources that SetUp loaded, and has to come before NewCore. The tables text
    // holds only a comment line, so every number list is missing; the texts hold one list, shorter
    // than the core asks for.
    UseTables("# nothing\n", "zoneLine1 = \"ONE\", \"TWO\"\n");
    Ref<GameCore> core = NewCore(NewHost(3));
    EXPECT_EQ(core->zoneStartWaves->GetLength(), 6u);
    EXPECT_EQ(core->zoneStartWaves->At(0), 0);
    EXPECT_EQ(core->zoneRecords->At(0)->bestWaveNormal, 0);
    EXPECT_EQ(Utf8(core->difficultyNames->At(0)), "modeNames[0]");
    // One log line per missing list, not one per text.
    EXPECT_EQ(LogLinesWith("modeNames"), 1);
    EXPECT_EQ(LogLinesWith("zoneStartWaves"), 1);
    // A short list keeps what it has; the rest are role names.
    EXPECT_EQ(Utf8(core->zoneLine1->At(1)), "TWO");
    EXPECT_EQ(Utf8(core->zoneLine1->At(2)), "zoneLine1[2]");
    // A single text falls back to its bare key, without an index.
    EXPECT_EQ(Utf8(Game::GameData::Text("debugLogPrefix")), "debugLogPrefix");
}

// A list is taken whole or not at all: the count must match exactly, so both two and four numbers
// fail where three are asked for. 1e999 is too large for a float and is refused like inf. A
// commented line does not count as the key, and a carriage return at the end is tolerated.
TEST_F(GameFixture, TableReaderTakesOnlyWholeFiniteLists)
{
    struct Case
    {
        const char* line;
        bool ok;
        float first;
    };
    const Case cases[] = {
        {"t = 1, 2.5, -3", true, 1.0f},  {"t=4,5,6", true, 4.0f},          {"t = 1, 2", false, 0.0f},
        {"t = 1, 2, 3, 4", false, 0.0f}, {"t = 1, x, 3", false, 0.0f},     {"t = 1, nan, 3", false, 0.0f},
        {"t = 1, inf, 3", false, 0.0f},  {"t = 1, 1e999, 3", false, 0.0f}, {"t = 1,, 3", false, 0.0f},
        {"# t = 1, 2, 3", false, 0.0f},  {"other = 1, 2, 3", false, 0.0f}, {"t = 7, 8, 9\r", true, 7.0f},
    };
    for (const Case& c : cases)
    {
        // The line put in front makes the reader search past another key instead of finding its
        // own at the very start.
        UseTables(std::string("x = 0\n") + c.line + "\n", "");
        // Filled with -1, which no row expects, so a reader that leaves the array untouched on
        // failure is told apart from one that clears it.
        float values[3] = {-1.0f, -1.0f, -1.0f};
        EXPECT_EQ(Game::GameData::ReadFloats("t", values, 3), c.ok) << c.line;
        EXPECT_EQ(values[0], c.first) << c.line;
        if (!c.ok)
        {
            // Together with the first value this shows that a failed read leaves no partial
            // result: "1, x, 3" has a good number at each end, yet both must read 0.
            EXPECT_EQ(values[2], 0.0f) << c.line;
        }
    }
}

// A comma inside quotes belongs to the text, and a backslash before a quote keeps that quote as a
// character. One bad entry discards the good ones too: in the row with the unclosed B, even A is
// replaced by n[0].
TEST_F(GameFixture, TextReaderHandlesQuotesAndBrokenLists)
{
    struct Case
    {
        const char* line;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"n = \"A\", \"B\"", "A", "B"},
        {"n = \"A, B\", \"C\"", "A, B", "C"},
        {"n = \"SAY \\\"HI\\\"\", \"\"", "SAY \"HI\"", ""},
        // A list that does not parse shows role names instead of half of it.
        {"n = \"A\", \"B", "n[0]", "n[1]"},
        {"n = \"A\" junk, \"B\"", "n[0]", "n[1]"},
        {"n = A, B", "n[0]", "n[1]"},
    };
    for (const Case& c : cases)
    {
        UseTables("", std::string(c.line) + "\n");
        Game::ArrayRef<Ref<zeptoc::String>> texts = Game::GameData::TextList("n", 2);
        EXPECT_EQ(Utf8(texts->At(0)), c.first) << c.line;
        EXPECT_EQ(Utf8(texts->At(1)), c.second) << c.line;
    }
}

// Achievement 15 takes the larger of the two sums, not their total: 5000 and 7000 give 7000, not
// 12000. Each row needs a new core, as progress left by an earlier row could hide a smaller
// result.
TEST_F(GameCoreConstruction, ZoneSumsRaiseAchievementFifteenToTheLarger)
{
    struct Case
    {
        int64_t normal, hard, progress;
    };
    const Case cases[] = {{5000, 7000, 7000}, {7000, 5000, 7000}, {0, 0, 0}};
    for (const Case& c : cases)
    {
        Ref<GameCore> core = NewCore(NewHost(3));
        // The normal score is split over zones 0 and 5, so 5000 is stored as 4000 and 1000 and
        // only a sum over both gives the expected value. In the last row -1000 and 1000 cancel to
        // 0.
        core->zoneRecords->At(0)->bestScoreNormal = c.normal - 1000;
        core->zoneRecords->At(5)->bestScoreNormal = 1000;
        core->zoneRecords->At(2)->bestScoreHard = c.hard;
        core->SumZoneRecords();
        EXPECT_EQ(core->zoneSumNormal, c.normal);
        EXPECT_EQ(core->zoneSumHard, c.hard);
        EXPECT_EQ(core->achievements->progress->At(15), c.progress) << c.normal << " " << c.hard;
    }
}

TEST_F(GameCoreConstruction, BestScoresAreReportedOnSevenBoards)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    // The counter is static and may already hold calls from earlier tests, so only the difference
    // is checked.
    const int32_t before = Game::GameServices::reportCalls;
    core->ReportBestScores();
    EXPECT_EQ(Game::GameServices::reportCalls - before, 7);
}

TEST_F(GameCoreConstruction, MissingHostStopsConstruction)
{
    Ref<GameCore> core = Game::NewInstance<GameCore>();
    // Only Construct is inside the check: creating the instance must succeed, and the exception
    // has to come from the null host.
    EXPECT_THROW(core->Construct(nullptr), zeptoc::ManagedException);
}

// For the largest value, dividing by 10^9 leaves 9223372036 as the top group, and the remainder
// 854775807 makes the three groups after it. The smallest value has no positive counterpart in
// int64_t, so a formatter that negates first would overflow on it.
TEST_F(GameFixture, NumbersAreGroupedInThousands)
{
    struct Case
    {
        int64_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {1234567, "1,234,567"},
        // Negative values are not grouped; the top group holds everything above a billion.
        {-1000, "-1000"},
        {-999, "-999"},
        {std::numeric_limits<int64_t>::max(), "9223372036,854,775,807"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(GameCore::FormatNumber(c.value)), c.text) << c.value;
}

// The cursor ends at (start + count) modulo 1000: 995 + 10 gives 5, and 2500 gives 500. A slow
// frame halves the count with integer division, so 7 becomes 3 and 1 becomes nothing. Zero or
// negative counts leave the cursor where it was.
TEST_F(GameCoreConstruction, BurstsWrapAtTheCursorAndHalveOnSlowFrames)
{
    struct Case
    {
        int32_t start, count;
        bool slow;
        int32_t cursor, written;
    };
    // Capacity 1000 (class 0): more than the buffer overwrites the first records of the same burst.
    const Case cases[] = {{0, 10, false, 10, 10}, {995, 10, false, 5, 10}, {0, 2500, false, 500, 1000},
                          {0, 7, true, 3, 3},     {0, 1, true, 0, 0},      {4, 0, false, 4, 0},
                          {4, -3, false, 4, 0}};
    for (const Case& c : cases)
    {
        Ref<GameCore> core = NewCore(NewHost(0));
        Game::ParticleBuffer& buffer = *core->particles;
        buffer.writeCursor = c.start;
        // The flag is set on the core, not passed to EmitBurst; the buffer takes it from the core
        // it belongs to.
        core->slowFrame = c.slow;
        buffer.EmitBurst(21, c.count, Game::Vector2(100, 200), Game::Vector2(0, 0), 0.0f, Game::Vector2(3, 4),
                         Game::Vector2(0, 0), 1, 1, 0, 0, 0, 0, 1, 0, 0);
        EXPECT_EQ(buffer.writeCursor, c.cursor) << c.start << "+" << c.count;
        // Counts the records in use across the whole buffer, so a record overwritten within the
        // burst counts once: 2500 particles leave 1000. This relies on a new buffer having no
        // active records.
        int32_t active = 0;
        for (int32_t i = 0; i < buffer.capacity; i++)
            active += buffer.particles->At(i).active ? 1 : 0;
        EXPECT_EQ(active, c.written) << c.start << "+" << c.count;
    }
}

TEST_F(GameCoreConstruction, MainMenuShowsThePaletteAndTheFrameOnItsFirstFrame)
{
    Ref<GameCore> core = NewCore(NewHost(3));
    core->NewGame();
    EXPECT_EQ(Game::GameServices::platformKind, 1);
    for (int32_t i = 0; i < 64; i++)
    {
        const Game::Vector2 star = core->starPositions->At(i);
        // Only the range is checked, not exact places: 2000 by 500 units around the point (640,
        // 360), wider than the 1280-unit playfield.
        EXPECT_TRUE(star.x >= -360.0f && star.x <= 1640.0f) << star.x;
        EXPECT_TRUE(star.y >= 110.0f && star.y <= 610.0f) << star.y;
    }
    core->UpdateMainMenu();
    EXPECT_FALSE(core->framesHidden);
    // The table's first colour and last colour.
    EXPECT_FLOAT_EQ(core->paletteColour0.b, 0.08f);
    EXPECT_FLOAT_EQ(core->paletteColour6.g, 1.0f);
    // Hidden again by hand, so that the second update shows the frame is revealed on the first
    // menu frame only and not on each one.
    core->framesHidden = true;
    core->UpdateMainMenu();
    EXPECT_TRUE(core->framesHidden);
}

TEST_F(GameCoreConstruction, PauseHoldsOnlyPlayAndQuitSaves)
{
    struct Case
    {
        int32_t state;
        bool held;
    };
    const Case cases[] = {
        {Game::GameState::Play, true}, {Game::GameState::MainMenu, false}, {Game::GameState::Boot, false}};
    for (const Case& c : cases)
    {
        Ref<Game::GameHost> host = NewHost(3);
        // Host and core now refer to each other, as they do in the running game, so HoldAndSave
        // can reach the core through the host.
        host->core = NewCore(host);
        host->core->state = c.state;
        host->HoldAndSave(true);
        EXPECT_EQ(host->core->playHalted, c.held) << c.state;
        // Coming back runs the same and keeps the hold.
        host->HoldAndSave(false);
        EXPECT_EQ(host->core->playHalted, c.held) << c.state;
        host->SaveBeforeQuit();
        host->core->host = nullptr; // break the cycle
    }
}

// The host has no core yet, so both calls must cope with a null one, and neither may create it.
TEST_F(GameFixture, PauseAndQuitBeforeStartSaveNothingAndDoNotFail)
{
    Ref<Game::GameHost> host = NewHost(3);
    EXPECT_NO_THROW(host->HoldAndSave(true));
    EXPECT_NO_THROW(host->SaveBeforeQuit());
    EXPECT_EQ(host->core.Get(), nullptr);
}

TEST(CameraRig, FieldOfViewFollowsTheAspectFactor)
{
    struct Case
    {
        float factor, degrees;
    };
    const Case cases[] = {{1.7777778f, 60.0f}, {1.53f, 64.676f}, {1.5f, 65.320f}, {1.36f, 68.599f}};
    for (const Case& c : cases)
        EXPECT_NEAR(Game::CameraRig::FieldOfViewFor(c.factor), c.degrees, 0.001f) << c.factor;
}
} // namespace
} // namespace GameCoreTesting
