// The wave formation end to end: the game's assets with a WaveProbe beside the game's scene, built by
// the test data builder and run headless by the test player. The formation reads "WaveLayouts" from
// the built resource container; the probe drives it as play does and prints the enemy pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "Game/Waves/WaveLayoutTable.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace WaveRunTesting
{
namespace
{
using Game::WaveLayouts::EntryOfWave;
using Game::WaveLayouts::IsBigKind;
using Game::WaveLayouts::kMaxSlots;
using Game::WaveLayouts::Layout;
using Game::WaveLayouts::LayoutSlot;
using Game::WaveLayouts::Parse;
using Game::WaveLayouts::Table;

// Changes the first match and leaves any later ones. False means that the text was not found,
// which lets RunProbe give up instead of testing undamaged data.
bool Replace(std::string& text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return false;
    text.replace(at, what.size(), with);
    return true;
}

// Scene text for one active object carrying the probe behaviour. The objects refer to each other
// by number (&902 is the Transform), and the mode is appended as the last field of object 903, so
// it must stay the last object in the text.
std::string ProbeScene(int mode)
{
    return R"(
object CodeScript 900
m_Name = "WaveProbe"
m_ClassName = "WaveProbe"
m_Namespace = "Tests"
m_AssemblyName = "TestScripts.dll"

object GameObject 901
m_Name = "Wave Probe"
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
probeMode = )" +
           std::to_string(mode) + "\n";
}

// The game's scene kept with the probe beside it; `layoutText` given, the built layouts are replaced
// by that text (a table the builder does not check, as a damaged built asset would be).
TestSceneRun::Run RunProbe(int mode, const std::string& layoutText = std::string())
{
    // The build lives in this folder only until the function returns; the tests work on the output
    // carried back in the Run.
    TempFolder root;
    TestSceneRun::Scene scene{ProbeScene(mode), "", true, {}};
    // The callback captures by reference. It is used within this call, while layoutText and scene
    // are both alive.
    if (!layoutText.empty())
        scene.editAssets = [&](const std::string& assets)
        {
            std::string gameData = TestSceneRun::ReadFile(assets + "/Data/gamedata.txt");
            // The key changes along with the path: as a textFile the damaged table goes into the
            // build as plain text.
            if (!Replace(gameData, "waveLayouts = \"Waves/WaveLayouts.txt\"",
                         "textFile = \"Waves/Damaged.txt\""))
                return false;
            std::ofstream(assets + "/Data/gamedata.txt", std::ios::binary | std::ios::trunc) << gameData;
            std::ofstream(assets + "/Waves/Damaged.txt", std::ios::binary | std::ios::trunc) << layoutText;
            return true;
        };
    std::string log;
    if (!TestSceneRun::Build(root.Path(), scene, log))
    {
        TestSceneRun::Run failed;
        // The build log is put where the player's error output would be, so a failed assertion
        // that prints run.err shows why the build failed.
        failed.err = log;
        return failed;
    }
    return TestSceneRun::Play(root.Path(), {"-frames", "4"});
}

// Parses the source table with the game's own Parse, to give the expected values for what the
// probe printed. EXPECT is used because the fatal ASSERT forms need a function returning void;
// after a parse error the table is still returned.
std::unique_ptr<Table> GameTable()
{
    std::unique_ptr<Table> table = std::make_unique<Table>();
    std::string error;
    EXPECT_TRUE(Parse(TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) + "/Waves/WaveLayouts.txt"),
                      "WaveLayouts.txt", *table, error))
        << error;
    return table;
}

// One enemy as the probe printed it. frame counts from 1 and is the number of frame lines seen
// before the enemy's line.
struct Spawned
{
    int frame, kind, row, column, flipped, holds;
    float x, y, cellX, cellY;
};

// Turns the probe's output back into cases and compares each enemy with the layout slot of its
// cell: kind, mirroring, position and the frame in which it appeared.
TEST(WaveRunTests, FirstWavesOfTheZonesSpawnTheirLayoutsCellByCell)
{
    const TestSceneRun::Run run = RunProbe(1);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    ASSERT_FALSE(run.scriptLines.empty()) << run.out << run.err;
    EXPECT_EQ(run.scriptLines.front(), "layouts loaded, wave 137 names 48 slots");
    EXPECT_EQ(run.scriptLines.back(), "probe done");
    EXPECT_EQ(run.out.find("Exception"), std::string::npos) << run.out;
    const std::unique_ptr<Table> table = GameTable();

    // Per case, the enemies by their pool index and the frame times.
    struct Case
    {
        int wave, hard, slots;
        std::vector<float> dt;
        std::vector<Spawned> enemies;
    };
    std::vector<Case> cases;
    for (const std::string& line : run.scriptLines)
    {
        Case c{};
        Spawned s{};
        float dt = 0.0f;
        int frame = 0, index = 0;
        // The number of fields sscanf converts tells the kinds of line apart. A wave line opens a
        // case, and the frame and enemy lines after it belong to that case; before the first wave
        // line they are ignored.
        if (sscanf(line.c_str(), "wave %d hard %d slots %d", &c.wave, &c.hard, &c.slots) == 3)
            cases.push_back(c);
        else if (!cases.empty() && sscanf(line.c_str(), "frame %d dt %f", &frame, &dt) == 2)
            cases.back().dt.push_back(dt);
        else if (!cases.empty() &&
                 sscanf(line.c_str(),
                        "enemy %d kind %d row %d column %d flipped %d at %f %f cell %f %f holds %d", &index,
                        &s.kind, &s.row, &s.column, &s.flipped, &s.x, &s.y, &s.cellX, &s.cellY,
                        &s.holds) == 10)
        {
            // An enemy printed after the second frame line gets 2, so the order of the probe's
            // lines carries the timing.
            s.frame = (int)cases.back().dt.size();
            EXPECT_EQ(s.holds, index) << line;
            cases.back().enemies.push_back(s);
        }
    }
    ASSERT_EQ(cases.size(), 6u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE("wave " + std::to_string(c.wave) + (c.hard ? " hard" : " normal"));
        const Layout& layout = table->entries[EntryOfWave(c.wave)];
        std::map<std::pair<int, int>, const LayoutSlot*> placed;
        // Slots marked hardOnly are expected only in hard cases. The map is keyed by row and
        // column, which is how an enemy is matched to its slot.
        for (int i = 0; i < layout.slotCount; ++i)
            if (c.hard || !layout.slots[i].hardOnly)
                placed[{layout.slots[i].row, layout.slots[i].column}] = &layout.slots[i];
        EXPECT_EQ(c.slots, (int)placed.size());
        ASSERT_EQ(c.enemies.size(), placed.size());
        // Elapsed time of each frame as the slots add it; the start waits 0.5 s on these checkpoint waves.
        std::vector<float> elapsed;
        float sum = 0.0f;
        // Summed one by one in float, so the rounding follows the same course as a running sum in
        // the game; a total in double could land on the other side of a threshold.
        for (float dt : c.dt)
            elapsed.push_back(sum += dt);
        for (const Spawned& s : c.enemies)
        {
            SCOPED_TRACE("cell " + std::to_string(s.row) + ", " + std::to_string(s.column));
            const auto found = placed.find({s.row, s.column});
            ASSERT_NE(found, placed.end());
            EXPECT_EQ(s.kind, found->second->kind);
            EXPECT_EQ(s.flipped, found->second->flipped ? 1 : 0);
            // Odd waves: pattern 4, the cell's step is its distance from the nearer edge.
            const int step = std::min(s.column, 11 - s.column);
            // Finds the first frame whose elapsed time is past the slot's delay. Columns 2 and 9
            // both have step 2 and wait for more than 0.7 s; a time exactly on the limit does not
            // count.
            int expectedFrame = 0;
            while (expectedFrame < (int)elapsed.size() &&
                   !(elapsed[expectedFrame] > 0.5f + (float)step * 0.1f))
                ++expectedFrame;
            // expectedFrame is an index from 0, while the frames of the enemies count from 1.
            EXPECT_EQ(s.frame, expectedFrame + 1);
            // Big kinds stand 29 units from the cell's own position on both axes, others right on
            // it.
            const float offset = IsBigKind(s.kind) ? 29.0f : 0.0f;
            EXPECT_EQ(s.x, s.cellX + offset);
            EXPECT_EQ(s.y, s.cellY + offset);
            // A matched cell is removed, so a second enemy on it would not be found. Together with
            // the equal counts this makes the match one to one.
            placed.erase(found);
        }
    }
}

// Sweeps the waves twice in separate builds and runs. The script output must be the same line for
// line, which shows that the spawning is deterministic.
TEST(WaveRunTests, EveryWaveBuildsInTurnWithoutAllocationAndTwoRunsAgree)
{
    const TestSceneRun::Run first = RunProbe(2);
    const TestSceneRun::Run second = RunProbe(2);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.out.find("Exception"), std::string::npos) << first.out;
    EXPECT_EQ(first.err.find("Exception"), std::string::npos) << first.err;
    int sweeps = 0;
    for (const std::string& line : first.scriptLines)
    {
        int wave = 0, hard = 0, slots = 0, live = 0, done = 0;
        // Lines that are not sweep results fail to convert all five fields and are passed over.
        if (sscanf(line.c_str(), "sweep wave %d hard %d slots %d live %d done %d", &wave, &hard, &slots,
                   &live, &done) != 5)
            continue;
        ++sweeps;
        // From an empty pool no slot is refused, and the formation is done within 90 frames.
        EXPECT_GT(slots, 0) << line;
        EXPECT_LE(slots, kMaxSlots) << line;
        EXPECT_EQ(live, slots) << line;
        EXPECT_EQ(done, 1) << line;
    }
    // Without this count the test would pass if no sweep line had been printed at all.
    EXPECT_EQ(sweeps, 380);
    EXPECT_NE(std::find(first.scriptLines.begin(), first.scriptLines.end(), "sweep allocations 0"),
              first.scriptLines.end())
        << first.scriptLines.back() << " / " << first.scriptLines[first.scriptLines.size() - 2];
    EXPECT_EQ(first.scriptLines, second.scriptLines);
}

// A damaged table must not stop the game: the player still exits with 0, one error is logged, and
// every wave of the sweep is empty.
TEST(WaveRunTests, ADamagedBuiltTableLogsOneErrorAndEveryWavePlacesNothing)
{
    const std::string good =
        TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) + "/Waves/WaveLayouts.txt");
    // One table is cut off after a third of its length, the other is not a table at all and holds
    // control characters.
    for (const std::string& damaged :
         {good.substr(0, good.size() / 3), std::string("garbled \x01\x02 table\n")})
    {
        const TestSceneRun::Run run = RunProbe(2, damaged);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_FALSE(run.scriptLines.empty()) << run.out << run.err;
        EXPECT_EQ(run.scriptLines.front(), "layouts missing, wave 137 names 0 slots");
        // Both streams are searched together, so the count does not depend on which one carries
        // the error.
        const std::string all = run.out + run.err;
        int errors = 0;
        for (size_t at = all.find("WaveLayouts:"); at != std::string::npos;
             at = all.find("WaveLayouts:", at + 1))
            ++errors;
        // The whole sweep runs on the missing table, so exactly one hit shows that the error is
        // not repeated wave by wave.
        EXPECT_EQ(errors, 1) << all;
        EXPECT_NE(all.find("every wave places nothing"), std::string::npos);
        int sweeps = 0;
        for (const std::string& line : run.scriptLines)
            if (line.rfind("sweep wave ", 0) == 0)
            {
                ++sweeps;
                // With no slots a formation still has to report done, or play would wait on a wave
                // that can bring no enemies.
                EXPECT_NE(line.find("slots 0 live 0 done 1"), std::string::npos) << line;
            }
        EXPECT_EQ(sweeps, 380);
    }
}
} // namespace
} // namespace WaveRunTesting
