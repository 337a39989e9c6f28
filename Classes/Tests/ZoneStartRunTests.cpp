// Each zone's first wave through the front end: the game's data with a PlayWatch beside the game's
// scene (it only reads), built by the test data builder and run headless by the test player. Taps go
// through the main menu, the zone select, the checkpoint select and the zone intro into play; the
// watch prints what the enemy pool takes in, which is checked against the layout table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Game/Waves/WaveLayoutTable.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace ZoneStartRunTesting
{
namespace
{
using Game::WaveLayouts::EntryOfWave;
using Game::WaveLayouts::IsBigKind;
using Game::WaveLayouts::Layout;
using Game::WaveLayouts::Parse;
using Game::WaveLayouts::Table;

const char* const kWatchScene = R"(
object CodeScript 900
m_Name = "PlayWatch"
m_ClassName = "PlayWatch"
m_Namespace = "Tests"
m_AssemblyName = "TestScripts.dll"

object GameObject 901
m_Name = "Play Watch"
m_IsActive = true
m_Component[0].first = 4
m_Component[0].second = &902
m_Component[1].first = 114
m_Component[1].second = &903

object Transform 902
m_GameObject = &901

object CodeBehaviour 903
m_GameObject = &901
m_Script = &900
)";

// The window is a quarter of the playfield.
constexpr int32_t kScale = 4;

// A tap at a playfield point, in window pixels.
void Tap(std::ostringstream& input, int32_t frame, int32_t x, int32_t y)
{
    input << frame << " mouse-down " << x / kScale << " " << y / kScale << "\n"
          << frame + 1 << " mouse-up " << x / kScale << " " << y / kScale << "\n";
}

// A returning player who has reached every zone's first wave and plays with automatic upgrades, so
// nothing halts the start.
const char* const kSeededSave = "zoneWave0||30||I~~zoneWave1||101||I~~zoneWave2||31||I~~zoneWave3||131||I~~"
                                "zoneWave4||61||I~~zoneWave5||91||I~~autoUpgrade||T||B";

struct Spawned
{
    int index, kind, row, column, flipped, holds;
    float x, y, cellX, cellY;
};

TEST(ZoneStartRunTests, EachZonesFirstWaveSpawnsItsLayoutAtItsCells)
{
    TempFolder root;
    std::string log;
    ASSERT_TRUE(TestSceneRun::Build(root.Path(), {kWatchScene, "", true, {}}, log)) << log;
    std::unique_ptr<Table> table = std::make_unique<Table>();
    std::string error;
    ASSERT_TRUE(Parse(TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) + "/Waves/WaveLayouts.txt"),
                      "WaveLayouts.txt", *table, error))
        << error;

    struct Case
    {
        int32_t zone, firstWave;
        int32_t entryX, entryY; // the zone's entry on the zone select's normal page
    };
    const Case cases[] = {{0, 1, 280, 257},   {1, 101, 640, 257}, {2, 31, 1000, 257},
                          {3, 131, 280, 473}, {4, 61, 640, 473},  {5, 91, 1000, 473}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE("zone " + std::to_string(c.zone) + ", wave " + std::to_string(c.firstWave));
        const std::string persistent = root.Join("zone" + std::to_string(c.zone));
        ASSERT_EQ(system(("mkdir -p " + TestSceneRun::Quoted(persistent)).c_str()), 0);
        std::ofstream(persistent + "/progress.sav", std::ios::binary) << kSeededSave;
        // Main menu's play, the zone, the checkpoint select's start (checkpoint 0), the zone intro.
        std::ostringstream input;
        Tap(input, 40, 640, 290);
        Tap(input, 100, c.entryX, c.entryY);
        Tap(input, 160, 640, 580);
        Tap(input, 220, 640, 400);
        const std::string inputPath = root.Join("zone" + std::to_string(c.zone) + ".input");
        std::ofstream(inputPath) << input.str();
        const TestSceneRun::Run run =
            TestSceneRun::Play(root.Path(), {"-frames", "600", "-window", "320x180", "-persistent",
                                             persistent, "-input", inputPath});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string all = run.out + run.err;
        EXPECT_EQ(all.find("Exception"), std::string::npos) << all;
        EXPECT_EQ(all.find("Save file:"), std::string::npos) << all;
        EXPECT_EQ(all.find("Saved progress:"), std::string::npos) << all;

        // The first wave the game runs, its enemies up to the formation's end.
        int wave = 0, hard = -1, slots = -1, doneWave = 0, live = -1;
        std::vector<Spawned> enemies;
        for (const std::string& line : run.scriptLines)
        {
            Spawned s{};
            if (wave == 0 && sscanf(line.c_str(), "wave %d hard %d slots %d", &wave, &hard, &slots) == 3)
                continue;
            if (wave != 0 && doneWave == 0 &&
                sscanf(line.c_str(),
                       "enemy %d kind %d row %d column %d flipped %d at %f %f cell %f %f holds %d", &s.index,
                       &s.kind, &s.row, &s.column, &s.flipped, &s.x, &s.y, &s.cellX, &s.cellY,
                       &s.holds) == 10)
                enemies.push_back(s);
            else if (wave != 0 && doneWave == 0)
                sscanf(line.c_str(), "wave %d formation done, %d live", &doneWave, &live);
        }
        ASSERT_EQ(wave, c.firstWave) << run.out;
        EXPECT_EQ(hard, 0);
        ASSERT_EQ(doneWave, c.firstWave) << "the formation did not finish spawning\n" << run.out;

        // The layout's cells of normal mode, each taken by one enemy of its kind and side.
        const Layout& layout = table->entries[EntryOfWave(c.firstWave)];
        std::map<std::pair<int, int>, std::pair<int, int>> expected;
        for (int32_t i = 0; i < layout.slotCount; ++i)
            if (!layout.slots[i].hardOnly)
                expected[{layout.slots[i].row, layout.slots[i].column}] = {layout.slots[i].kind,
                                                                           layout.slots[i].flipped ? 1 : 0};
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(slots, (int)expected.size());
        std::map<std::pair<int, int>, std::pair<int, int>> spawned;
        for (const Spawned& s : enemies)
        {
            SCOPED_TRACE("cell " + std::to_string(s.row) + ", " + std::to_string(s.column));
            EXPECT_TRUE(
                spawned.emplace(std::make_pair(s.row, s.column), std::make_pair(s.kind, s.flipped)).second)
                << "the cell was taken twice";
            // At the cell's place, a big kind half a cell further on, and the formation's cell names it.
            const float offset = IsBigKind(s.kind) ? 29.0f : 0.0f;
            EXPECT_EQ(s.x, s.cellX + offset);
            EXPECT_EQ(s.y, s.cellY + offset);
            EXPECT_EQ(s.holds, s.index);
        }
        EXPECT_EQ(spawned, expected);
    }
}
} // namespace
} // namespace ZoneStartRunTesting
