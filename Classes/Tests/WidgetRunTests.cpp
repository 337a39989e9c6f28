// The widget kinds through the player: the game's scene with WidgetShowcase beside it, which holds the
// game on a test screen and opens kinds 0 to 37 in turn (Tests/Scripts/WidgetScripts.cpp). The same run
// without opening anything gives the picture behind the widgets, so each kind's capture is checked
// against it: something drawn while the kind is open, nothing left once every layer is closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace WidgetRunTesting
{
namespace
{
constexpr int kKinds = 38;
constexpr int kCaptureEvery = 45;
// Kind k opens on frame 50 + 90 k, closes 45 frames later and is counted on frame 139 + 90 k.
constexpr int kFrames = 3510;

struct ShowcaseRun
{
    std::string failure, output;
    // captures[n] is frame (n + 1) * 45.
    std::vector<Picture> captures;

    const std::vector<uint8_t>& At(int frame) const
    {
        return captures[(size_t)(frame / kCaptureEvery - 1)].rgb;
    }

    void Execute(bool showKinds) { Execute(showKinds, "", kFrames, {}); }

    // `extraScene` goes after the showcase's objects (its fields, or the promotion showcase's objects);
    // `options` after the run's own.
    void Execute(bool showKinds, const std::string& extraScene, int frames,
                 const std::vector<std::string>& options)
    {
        TempFolder temp;
        TestSceneRun::Scene scene;
        scene.objects = TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) +
                                               "/../Tests/Fixtures/WidgetShowcase/scene.txt") +
                        "showKinds = " + (showKinds ? "true" : "false") + "\n" + extraScene;
        scene.codeManagerLines =
            "m_Scripts[0] = &120\n" + std::string(extraScene.find("CodeScript 100") == std::string::npos
                                                      ? ""
                                                      : "m_Scripts[1] = &100\n");
        scene.keepGameScene = true;
        if (!TestSceneRun::Build(temp.Path(), scene, failure))
            return;
        const std::string folder = temp.Join("captures");
        std::vector<std::string> arguments = {
            "-frames",        std::to_string(frames),       "-window", "320x180", "-capture", folder,
            "-capture-every", std::to_string(kCaptureEvery)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), arguments);
        output = TestSceneRun::Output(run);
        if (run.status != 0)
        {
            failure = "the test player failed";
            return;
        }
        if (frames == kFrames)
            TestSceneRun::ReadCaptures(folder, kCaptureEvery, kFrames, kCaptureEvery, 320, 180, captures,
                                       failure);
    }
};

int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int count = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
            ++count;
    return count;
}
} // namespace

TEST(WidgetRun, EachKindDrawsWhileOpenAndNothingIsLeftOnceClosedTheSameEveryRun)
{
    ShowcaseRun shown, again, empty;
    shown.Execute(true);
    ASSERT_TRUE(shown.failure.empty()) << shown.failure << "\n" << shown.output;
    again.Execute(true);
    ASSERT_TRUE(again.failure.empty()) << again.failure << "\n" << again.output;
    empty.Execute(false);
    ASSERT_TRUE(empty.failure.empty()) << empty.failure << "\n" << empty.output;
    EXPECT_EQ(shown.output.find("Exception"), std::string::npos) << shown.output;

    for (size_t i = 0; i < shown.captures.size(); ++i)
        EXPECT_EQ(shown.captures[i].rgb, again.captures[i].rgb)
            << "two runs differ on frame " << (i + 1) * kCaptureEvery;
    EXPECT_EQ(DifferingPixels(shown.At(45), empty.At(45)), 0) << "before the first kind";
    for (int kind = 0; kind < kKinds; ++kind)
    {
        EXPECT_NE(shown.output.find("script: kind " + std::to_string(kind) + " opened in slot "),
                  std::string::npos)
            << kind;
        EXPECT_EQ(shown.output.find("script: kind " + std::to_string(kind) + " opened in slot -1"),
                  std::string::npos)
            << kind;
        // 40 frames after the opening, then 40 frames after every layer closed.
        const int open = 90 * kind + 90;
        EXPECT_GE(DifferingPixels(shown.At(open), empty.At(open)), 20) << "kind " << kind << " draws nothing";
        EXPECT_EQ(DifferingPixels(shown.At(open + 45), empty.At(open + 45)), 0)
            << "kind " << kind << " left pixels after closing";
        EXPECT_NE(shown.output.find("script: open widgets after kind " + std::to_string(kind) + ": 0\n"),
                  std::string::npos)
            << kind;
    }
}

// Random taps, drags and keys over 20,000 frames of the test screen, the promotion overlay shown for
// 300 frames of every 600 above it: every kind opens and closes about five times, and nothing raises.
TEST(WidgetRun, RandomInputOverTheTestScreenAndTheOverlayRaisesNoManagedException)
{
    const std::string fixtures = std::string(BuildPaths::kAssetsDir) + "/../Tests/Fixtures/";
    ShowcaseRun run;
    run.Execute(true, TestSceneRun::ReadFile(fixtures + "PromoOverlayGame/scene.txt"), 20000,
                {"-input", fixtures + "PromoOverlayGame/input.txt"});
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    EXPECT_EQ(run.output.find("Exception"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("script: the overlay holds the game's input"), std::string::npos);
    EXPECT_NE(run.output.find("script: kind 37 closed"), std::string::npos);
    // Rounds of all 38 kinds take 3,420 frames: kind 0 opens five times in 20,000.
    size_t opened = 0;
    for (size_t at = run.output.find("script: kind 0 opened in slot"); at != std::string::npos;
         at = run.output.find("script: kind 0 opened in slot", at + 1))
        ++opened;
    EXPECT_EQ(opened, 6u);
}

// The game's popup openers queue their popups: the currency popup shows at once and closes itself after
// 2.5 s; the achievement popup waits those 2.5 s hidden, then shows for its own 3.5 s. The frame counts
// the queue's delay down to 0.
TEST(WidgetRun, QueuedPopupsShowOneAfterAnotherAndCloseThemselves)
{
    ShowcaseRun run;
    run.Execute(false, "queuePopups = true\n", 470, {});
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    const char* const lines[] = {
        "script: popups queued in slots 0 and 1, delay 6.00\n",
        "script: after 60 frames: currency active 1.00, achievement active 0.00, delay 5.00\n",
        "script: after 140 frames: currency active 1.00, achievement active 0.00, delay 3.67\n",
        "script: after 190 frames: currency gone 0.00, achievement active 1.00, delay 2.83\n",
        "script: after 330 frames: currency gone 0.00, achievement active 1.00, delay 0.50\n",
        "script: after 400 frames: currency gone 0.00, achievement gone 0.00, delay 0.00\n"};
    for (const char* line : lines)
        EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
}
} // namespace WidgetRunTesting
