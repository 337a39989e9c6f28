// Culling groups through the test player: the camera's CullingWatcher script makes its groups through
// the test-only internal call and moves four spheres between frames 1 and 2; the events it prints
// are the engine's report of visibility and distance bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace
{
const std::string kCamera = SceneText::Object(
    60, "Camera",
    {SceneText::Transform(61, "m_LocalPosition.z = -2\n"),
     SceneText::Camera(62,
                       "m_ClearFlags = 2\nnear clip plane = 0.1\nfar clip plane = 100\nfield of view = 90\n"
                       "m_CullingMask.m_Bits = 0xFFFFFFFF\n"),
     SceneText::Behaviour(63, 45)});

std::vector<std::string> Events(const TestSceneRun::Run& run, const std::string& group)
{
    std::vector<std::string> lines;
    for (const std::string& line : run.scriptLines)
        if (line.find("] " + group + " ") != std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST(CullingGroupRun, ScriptsHearGainsFirstLossesSecondAndBandChangesOnce)
{
    TempFolder temp;
    TestSceneRun::Scene scene;
    scene.objects = kCamera + SceneText::Script(45, "CullingWatcher");
    scene.codeManagerLines = "m_Scripts[0] = &45\n";
    std::string failure;
    ASSERT_TRUE(TestSceneRun::Build(temp.Path(), scene, failure)) << failure;
    // For a debugger: CULLING_GROUP_KEEP=<folder> copies the built data there.
    if (const char* keep = std::getenv("CULLING_GROUP_KEEP"))
    {
        ASSERT_EQ(0, std::system(("cp -r " + TestSceneRun::Quoted(temp.Join("Data")) + " " +
                                  TestSceneRun::Quoted(keep))
                                     .c_str()));
    }
    const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), {"-frames", "3", "-window", "64x64"});
    const std::string output = TestSceneRun::Output(run);
    ASSERT_EQ(0, run.status) << output;

    // Visible is 128; bands at 3 and 6 from the camera. Frame 1: spheres 0 and 1 come into view in
    // the first call, the unseen 2 and 3 report their bands in the second. Frame 2: sphere 2 comes
    // into view and sphere 1 changes band in view (first call), sphere 0 leaves (second call).
    const std::vector<std::string> expected = {
        "[f1] Watched sphere 0 0 -> 128",   "[f1] Watched sphere 1 0 -> 128",
        "[f1] Watched sphere 2 0 -> 2",     "[f1] Watched sphere 3 0 -> 2",
        "[f2] Watched sphere 1 128 -> 129", "[f2] Watched sphere 2 2 -> 128",
        "[f2] Watched sphere 0 128 -> 2",
    };
    EXPECT_EQ(expected, Events(run, "Watched")) << output;
    EXPECT_TRUE(Events(run, "Other").empty()) << output;
    EXPECT_NE(std::string::npos, output.find("script: 128 bands refused")) << output;
    EXPECT_NE(std::string::npos,
              output.find("CullingGroup: 128 distance bands are refused; a group holds at most 127"))
        << output;

    // The disposer's first event disposes it; the rest of that batch and the groups after it still
    // arrive, and it is never heard from again.
    const std::vector<std::string> disposer = Events(run, "Disposer");
    ASSERT_GE(disposer.size(), 2u) << output;
    EXPECT_EQ("[f1] Disposer sphere 0 0 -> 128", disposer[0]);
    EXPECT_EQ("[f1] Disposer disposed itself", disposer[1]);
    for (const std::string& line : disposer)
        EXPECT_EQ(0u, line.rfind("[f1]", 0)) << line;
    // The forgotten group is never disposed: its finaliser says so, and the run ends cleanly.
    EXPECT_EQ(std::vector<std::string>{"[f1] Forgotten sphere 0 0 -> 128"}, Events(run, "Forgotten"))
        << output;
    EXPECT_NE(std::string::npos,
              output.find("Culling group was not disposed. You have to call Dispose explicitly "
                          "from the main thread. This will likely result in a crash."))
        << output;
}
} // namespace
