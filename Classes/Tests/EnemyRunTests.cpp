// The enemies end to end: the game's assets with the EnemyProbe scene (Tests/Fixtures/EnemyScene) beside
// the game's scene, built by the test data builder and run headless by the test player. The probe runs the
// play frame's common tail and the play render pass; its lines say where each enemy is, where the main
// camera puts it on the screen, and what each kill left. The captures are looked at there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace EnemyRunTesting
{
namespace
{
struct Hsv
{
    float h, s, v;
};

Hsv ToHsv(int r8, int g8, int b8)
{
    const float r = (float)r8 / 255.0f, g = (float)g8 / 255.0f, b = (float)b8 / 255.0f;
    const float high = std::max({r, g, b}), low = std::min({r, g, b});
    const float d = high - low;
    float h = 0.0f;
    if (d > 0.0f)
    {
        if (high == r)
            h = std::fmod((g - b) / d + 6.0f, 6.0f);
        else if (high == g)
            h = (b - r) / d + 2.0f;
        else
            h = (r - g) / d + 4.0f;
    }
    return {h / 6.0f, high > 0.0f ? d / high : 0.0f, high};
}

// Distance of two hues on the colour circle (0..0.5).
float HueDistance(float a, float b)
{
    const float d = std::fabs(std::fmod(a - b, 1.0f));
    return std::min(d, 1.0f - d);
}

// Pixels within `radius` of a screen point (pixels from the bottom left) that are lit with the hue.
struct Window
{
    int lit = 0;
    int ofHue = 0;
};

Window Look(const Picture& picture, float sx, float sy, int radius, float hue)
{
    Window w;
    const int cx = (int)std::lround(sx);
    const int cy = picture.height - 1 - (int)std::lround(sy);
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
        {
            const uint8_t* p = picture.At(x, y);
            if (p == nullptr)
                continue;
            const Hsv c = ToHsv(p[0], p[1], p[2]);
            if (c.v < 0.25f)
                continue;
            w.lit += 1;
            if (c.s > 0.3f && HueDistance(c.h, hue) < 0.1f)
                w.ofHue += 1;
        }
    return w;
}

struct SceneRun
{
    std::unique_ptr<TempFolder> root;
    TestSceneRun::Run run;
    // The probe's lines without "script: [f<frame>] ", with their frame.
    std::vector<std::pair<int, std::string>> lines;
    std::string captures;
};

// The game's scene kept, the probe's scene beside it; 66 frames with a capture every 6 (frames 60 and 66
// are the probe's).
SceneRun RunEnemyScene()
{
    SceneRun scene;
    scene.root = std::make_unique<TempFolder>();
    const std::string root = scene.root->Path();
    scene.captures = scene.root->Join("captures");
    TestSceneRun::Scene objects;
    objects.objects = TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) +
                                             "/../Tests/Fixtures/EnemyScene/scene.txt");
    objects.keepGameScene = true;
    std::string log;
    if (!TestSceneRun::Build(root, objects, log))
    {
        scene.run.err = log;
        return scene;
    }
    scene.run = TestSceneRun::Play(root, {"-frames", "66", "-capture", scene.captures, "-capture-every", "6",
                                          "-persistent", scene.root->Join("persistent")});
    for (const std::string& line : scene.run.scriptLines)
    {
        int frame = 0, used = 0;
        if (sscanf(line.c_str(), "[f%d] %n", &frame, &used) == 1 && used > 0)
            scene.lines.emplace_back(frame, line.substr((size_t)used));
    }
    return scene;
}

// What the kind table gives each kind: score and pickups dropped.
constexpr int kScores[19] = {150,  200,  300,  200,  250,  500,  300, 300, 2000, 1200,
                             1200, 2500, 1500, 1500, 2000, 1500, 200, 500, 500};
constexpr int kDrops[19] = {1, 1, 1, 1, 1, 1, 1, 1, 4, 3, 3, 4, 3, 4, 4, 3, 1, 0, 0};
// The probe's cells for kinds 0..16.
constexpr int kCells[17][2] = {{2, 1}, {2, 3}, {2, 5}, {2, 7}, {5, 1}, {5, 3}, {5, 5}, {5, 11}, {3, 9},
                               {0, 0}, {0, 3}, {0, 6}, {0, 9}, {3, 0}, {3, 3}, {3, 6}, {5, 7}};

struct Seen
{
    int frame, slot, kind, row, column, holds, flipped, shielded, onScreen;
    float presence, x, y, cellX, cellY, hue, sx, sy;
};

struct Burst
{
    int frame, slot, kind, near, onScreen;
    float x, y, hue, sx, sy;
};

struct Drop
{
    int frame, kind;
    float x, y;
};

struct Empty
{
    int onScreen;
    float x, y, sx, sy;
};

struct Score
{
    int frame = -1;
    long long score = -1, run = -1;
    int multiplier = 0, live = -1;
};

struct Parsed
{
    int placedFrame = -1;
    long long placingAllocations = -1;
    long long killingAllocations = -1;
    std::vector<Seen> enemies;
    std::vector<std::pair<int, std::string>> kills;
    std::vector<Burst> bursts;
    std::vector<Drop> drops;
    std::vector<Empty> empties;
    std::vector<Score> scores;
};

Parsed Parse(const SceneRun& run)
{
    Parsed p;
    for (const auto& [frame, line] : run.lines)
    {
        Seen s{};
        Burst b{};
        Drop d{};
        Score c{};
        Empty m{};
        int slots = 0;
        long long count = 0;
        if (sscanf(line.c_str(), "probe placed %d slots", &slots) == 1)
            p.placedFrame = frame;
        else if (sscanf(line.c_str(), "allocations placing %lld", &count) == 1)
            p.placingAllocations = count;
        else if (sscanf(line.c_str(), "allocations killing %lld", &count) == 1)
            p.killingAllocations = count;
        else if (sscanf(
                     line.c_str(),
                     "enemy %d kind %d row %d column %d holds %d flipped %d presence %f shielded %d at %f %f "
                     "cell %f %f hue %f screen %d %f %f",
                     &s.slot, &s.kind, &s.row, &s.column, &s.holds, &s.flipped, &s.presence, &s.shielded,
                     &s.x, &s.y, &s.cellX, &s.cellY, &s.hue, &s.onScreen, &s.sx, &s.sy) == 16)
        {
            s.frame = frame;
            p.enemies.push_back(s);
        }
        else if (line.rfind("kill ", 0) == 0)
            p.kills.emplace_back(frame, line);
        else if (sscanf(line.c_str(), "burst %d kind %d near %d at %f %f hue %f screen %d %f %f", &b.slot,
                        &b.kind, &b.near, &b.x, &b.y, &b.hue, &b.onScreen, &b.sx, &b.sy) == 9)
        {
            b.frame = frame;
            p.bursts.push_back(b);
        }
        else if (sscanf(line.c_str(), "pickup kind %d at %f %f", &d.kind, &d.x, &d.y) == 3)
        {
            d.frame = frame;
            p.drops.push_back(d);
        }
        else if (sscanf(line.c_str(), "empty at %f %f screen %d %f %f", &m.x, &m.y, &m.onScreen, &m.sx,
                        &m.sy) == 5)
            p.empties.push_back(m);
        else if (sscanf(line.c_str(), "score %lld run %lld multiplier %d live %d", &c.score, &c.run,
                        &c.multiplier, &c.live) == 4)
        {
            c.frame = frame;
            p.scores.push_back(c);
        }
    }
    return p;
}

std::string CaptureOf(const SceneRun& run, int frame)
{
    char name[32];
    snprintf(name, sizeof(name), "/frame_%05d.png", frame);
    return run.captures + name;
}

class EnemyRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_First = new SceneRun(RunEnemyScene());
        s_Second = new SceneRun(RunEnemyScene());
    }
    static void TearDownTestSuite()
    {
        delete s_First;
        delete s_Second;
        s_First = s_Second = nullptr;
    }
    void SetUp() override
    {
        const TestSceneRun::Run& run = s_First->run;
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.out.find("Exception"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("Exception"), std::string::npos) << run.err;
        parsed = Parse(*s_First);
        ASSERT_EQ(parsed.placedFrame, 1) << run.out << run.err;
    }

    static inline SceneRun* s_First = nullptr;
    static inline SceneRun* s_Second = nullptr;
    Parsed parsed;
};

TEST_F(EnemyRunTest, EveryKindStandsAtItsCellAndShowsThereThroughTheMainCamera)
{
    ASSERT_EQ(parsed.enemies.size(), 19u);
    Picture picture;
    ASSERT_TRUE(ReadPNG(CaptureOf(*s_First, 60), picture));
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);
    bool seenKind[19] = {};
    for (const Seen& e : parsed.enemies)
    {
        SCOPED_TRACE("kind " + std::to_string(e.kind) + " in slot " + std::to_string(e.slot));
        EXPECT_EQ(e.frame, 60);
        ASSERT_GE(e.kind, 0);
        ASSERT_LT(e.kind, 19);
        EXPECT_FALSE(seenKind[e.kind]);
        seenKind[e.kind] = true;
        EXPECT_EQ(e.presence, 1.0f);
        EXPECT_EQ(e.flipped, 0);
        EXPECT_EQ(e.shielded, 0);
        if (e.kind <= 16)
        {
            EXPECT_EQ(e.row, kCells[e.kind][0]);
            EXPECT_EQ(e.column, kCells[e.kind][1]);
            EXPECT_EQ(e.holds, e.slot);
            // A big enemy stands at the centre of its 2 x 2 cells.
            const float offset = e.kind >= 8 && e.kind <= 15 ? 29.0f : 0.0f;
            EXPECT_EQ(e.x, e.cellX + offset);
            EXPECT_EQ(e.y, e.cellY + offset);
        }
        else
        {
            // Through the drift: from the top corners while the ship flies below, kind 17 from the left.
            EXPECT_EQ(e.row, -1);
            EXPECT_EQ(e.column, -1);
            EXPECT_EQ(e.y, 135.0f);
            if (e.kind == 17)
                EXPECT_TRUE(e.x > 0.0f && e.x < 640.0f) << e.x;
            else
                EXPECT_TRUE(e.x > 640.0f && e.x < 1280.0f) << e.x;
        }
        ASSERT_EQ(e.onScreen, 1);
        const Window w = Look(picture, e.sx, e.sy, 8, e.hue);
        // The sprite covers the window around its centre; its own tint shows in at least a sixth of it.
        EXPECT_GE(w.lit, 250) << "at " << e.sx << ", " << e.sy;
        EXPECT_GE(w.ofHue, 50) << "lit " << w.lit << " at " << e.sx << ", " << e.sy;
    }
    // Away from the enemies the playfield is dark: at most a star.
    ASSERT_EQ(parsed.empties.size(), 3u);
    for (const Empty& m : parsed.empties)
    {
        ASSERT_EQ(m.onScreen, 1);
        EXPECT_LE(Look(picture, m.sx, m.sy, 8, 0.0f).lit, 10) << m.x << ", " << m.y;
    }
}

TEST_F(EnemyRunTest, EachKillBurstsWhereItStoodAndPaysAndDropsAsTheTablesGive)
{
    ASSERT_EQ(parsed.enemies.size(), 19u);
    ASSERT_EQ(parsed.kills.size(), 19u);
    // The generators go first, so the rest meet no shield.
    for (const auto& [frame, line] : parsed.kills)
    {
        int slot = 0, kind = 0, took = 0, active = 0;
        ASSERT_EQ(sscanf(line.c_str(), "kill %d kind %d took %d active %d", &slot, &kind, &took, &active), 4);
        EXPECT_EQ(frame, kind == 7 || kind == 8 ? 61 : 62) << line;
        EXPECT_EQ(took, 1) << line;
        EXPECT_EQ(active, 0) << line;
    }

    ASSERT_EQ(parsed.scores.size(), 2u);
    EXPECT_EQ(parsed.scores[0].score, 0);
    const Score& after = parsed.scores[1];
    long long expected = 0;
    for (int score : kScores)
        expected += score;
    EXPECT_EQ(after.multiplier, 2);
    EXPECT_EQ(after.score, expected * after.multiplier);
    EXPECT_EQ(after.run, expected * after.multiplier);
    EXPECT_EQ(after.live, 0);

    Picture picture;
    ASSERT_TRUE(ReadPNG(CaptureOf(*s_First, 66), picture));
    ASSERT_EQ(parsed.bursts.size(), 19u);
    std::vector<Drop> drops = parsed.drops;
    for (const Drop& d : drops)
        EXPECT_EQ(d.frame, 62);
    const Burst* firstFlyer = nullptr;
    for (const Burst& b : parsed.bursts)
    {
        SCOPED_TRACE("kind " + std::to_string(b.kind) + " in slot " + std::to_string(b.slot));
        EXPECT_EQ(b.frame, 66);
        const auto enemy = std::find_if(parsed.enemies.begin(), parsed.enemies.end(),
                                        [&b](const Seen& e) { return e.slot == b.slot; });
        ASSERT_NE(enemy, parsed.enemies.end());
        EXPECT_EQ(enemy->kind, b.kind);
        if (b.kind <= 16)
        {
            EXPECT_EQ(b.x, enemy->x);
            EXPECT_EQ(b.y, enemy->y);
        }
        // The still flashes of the kill are there in the buffer and on the screen, in the enemy's hues:
        // each flash takes a new hue within 0.1 of the kind's own every frame, without the sprite's slow
        // wobble, so they are looked for around the hue the kill had.
        EXPECT_GE(b.near, 3);
        EXPECT_LT(HueDistance(b.hue, enemy->hue), 0.1f) << b.hue << " vs " << enemy->hue;
        ASSERT_EQ(b.onScreen, 1);
        const Window w = Look(picture, b.sx, b.sy, 6, b.hue);
        EXPECT_GE(w.lit, 160) << "at " << b.sx << ", " << b.sy;
        EXPECT_GE(w.ofHue, 120) << "lit " << w.lit << " at " << b.sx << ", " << b.sy << " hue " << b.hue;

        // Its drops: one at its centre, or n evenly on a circle of radius 10 around it.
        std::vector<float> angles;
        for (auto d = drops.begin(); d != drops.end();)
        {
            const float dx = d->x - b.x, dy = d->y - b.y;
            const float distance = std::sqrt(dx * dx + dy * dy);
            if (d->kind == 0 && distance < 10.5f)
            {
                EXPECT_NEAR(distance, kDrops[b.kind] == 1 ? 0.0f : 10.0f, 1e-3f);
                angles.push_back(std::atan2(dy, dx));
                d = drops.erase(d);
            }
            else
                ++d;
        }
        ASSERT_EQ((int)angles.size(), kDrops[b.kind]);
        std::sort(angles.begin(), angles.end());
        for (size_t i = 1; i < angles.size(); ++i)
            EXPECT_NEAR(angles[i] - angles[i - 1], 6.2831855f / (float)angles.size(), 1e-3f);
        if (b.kind >= 17 && (firstFlyer == nullptr || b.slot < firstFlyer->slot))
            firstFlyer = &b;
    }
    // The first free flyer killed inside the ship's range leaves one power-up; the second finds it there.
    ASSERT_NE(firstFlyer, nullptr);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_GE(drops[0].kind, 1);
    EXPECT_LE(drops[0].kind, 3);
    EXPECT_EQ(drops[0].x, firstFlyer->x);
    EXPECT_EQ(drops[0].y, firstFlyer->y);
}

// The first spawn of each kind, the drift's entries, the attacks and the kills with their sounds: the
// one-shot sounds play on voices made at set-up, so none of it allocates.
TEST_F(EnemyRunTest, FirstSpawnsAttacksAndKillsAllocateNothing)
{
    EXPECT_EQ(parsed.placingAllocations, 0);
    EXPECT_EQ(parsed.killingAllocations, 0);
}

TEST_F(EnemyRunTest, TwoRunsPrintAndCaptureTheSame)
{
    ASSERT_EQ(s_Second->run.status, 0) << s_Second->run.out << s_Second->run.err;
    EXPECT_EQ(s_First->lines, s_Second->lines);
    for (int frame : {60, 66})
    {
        Picture first, second;
        ASSERT_TRUE(ReadPNG(CaptureOf(*s_First, frame), first));
        ASSERT_TRUE(ReadPNG(CaptureOf(*s_Second, frame), second));
        EXPECT_TRUE(first.rgb == second.rgb) << "frame " << frame;
    }
}
} // namespace
} // namespace EnemyRunTesting
