// The renderer's animation bindings through the player: the test player installs a recording animation
// module before start-up, the renderer class registers its two bindings with it, and a test script
// drives them as an animation would. The colour written through "material._Color.r/g/b" recolours the
// drawn quad but not another quad of the same material; "m_Materials.Array.data[0]" swaps a quad's
// material. Without the module nothing registers and the quads keep their colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace AnimationBindingRunTesting
{
namespace
{
// Must agree with the "64x64" window argument in Play, because the capture's width is checked
// against it.
constexpr int kSize = 64;
// Serves both as the number of frames to run and as the number of the capture that is read, so the
// picture is that of the last frame.
constexpr int kFrames = 3;

// An ortho camera 2 units high looking along +z, and the animator script's object.
std::string Scene()
{
    // Behaviour 72 refers to script 46, which Play adds to the same scene under that id.
    return SceneText::OrthographicCamera(60, "0", "0", "0", "1") +
           SceneText::Object(70, "Animator", {SceneText::Transform(71), SceneText::Behaviour(72, 46)});
}

// Transform lines for a quad centred at height 0, which is why one pixel row is enough to check
// all three. The text ends in a line break because the next object is appended straight after it.
std::string Place(float x)
{
    return "m_LocalPosition.x = " + std::to_string(x) + "\nm_LocalScale.x = 0.5\nm_LocalScale.y = 0.5\n";
}

// A quad of an existing material (objects id to id + 5).
std::string SharedQuad(int id, const std::string& name, const std::string& transform, int material)
{
    const std::string go = std::to_string(id);
    // Builds a reference to a sibling object: for id 220, ref(3) is "&223", the renderer. Offset 4
    // is not used.
    auto ref = [id](int offset) { return "&" + std::to_string(id + offset); };
    return "\nobject GameObject " + go + "\nm_Name = \"" + name +
           "\"\nm_IsActive = true\nm_Component[0].first = 4\nm_Component[0].second = " + ref(1) +
           "\nm_Component[1].first = 33\nm_Component[1].second = " + ref(2) +
           "\nm_Component[2].first = 23\nm_Component[2].second = " + ref(3) + "\n\nobject Transform " +
           std::to_string(id + 1) + "\nm_GameObject = &" + go + "\n" + transform + "\nobject MeshFilter " +
           std::to_string(id + 2) + "\nm_GameObject = &" + go + "\nm_Mesh = " + ref(5) +
           "\n\nobject MeshRenderer " + std::to_string(id + 3) + "\nm_GameObject = &" + go +
           "\nm_Materials[0] = &" + std::to_string(material) + "\n\nobject Mesh " + std::to_string(id + 5) +
           "\nm_Name = \"" + name + "\"\ngenerate = \"plane 1\"\n";
}

// An empty failure means that the run succeeded and the picture is valid. After a failed run the
// output and script lines are still filled in; after a failed build only failure is.
struct Result
{
    std::string failure;
    std::string output;
    std::vector<std::string> scriptLines;
    Picture picture;
};

// Builds the scene, plays it and reads back the last frame. Both tests use the same scene, so the
// module is the only difference between their results.
Result Play(bool withModule)
{
    Result result;
    TempFolder temp;
    TestSceneRun::Scene scene;
    const std::string blue = "shader = \"Test/OpaqueColor\"\nproperty _Color = (0, 0, 1, 1)\n";
    // The shared quad takes material 206, from the id range of the animated quad at 200. One
    // material on two renderers is what shows whether a curve changes just its own renderer. Green
    // material 95 is on no quad at the start, so green in the picture can come only from the swap.
    scene.objects = Scene() + SceneText::Script(46, "MaterialAnimator") +
                    TestSceneRun::QuadObject(200, "Animated", Place(-0.6f), blue) +
                    SharedQuad(220, "Shared", Place(0.0f), 206) +
                    TestSceneRun::QuadObject(300, "Swapped", Place(0.6f), blue) +
                    SkyTestScenes::MaterialObject(95, "Test/OpaqueColor", "property _Color = (0, 1, 0, 1)\n");
    scene.codeManagerLines = "m_Scripts[0] = &46\n";
    scene.editAssets = [](const std::string& assets) {
        return SkyTestScenes::AddShader(assets, "TestOpaqueColor.shader", SkyTestScenes::OpaqueColorShader());
    };
    if (!TestSceneRun::Build(temp.Path(), scene, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    std::vector<std::pair<std::string, std::string>> environment;
    // The variable is left out altogether when no module is wanted, rather than set to "0".
    if (withModule)
        environment.push_back({"VEXEL_TEST_ANIMATION_MODULE", "1"});
    const TestSceneRun::Run run = TestSceneRun::Play(
        temp.Path(),
        {"-frames", std::to_string(kFrames), "-window", "64x64", "-capture", captures, "-gl-debug"},
        environment);
    result.output = TestSceneRun::Output(run);
    // Copied before the exit status is checked, so that a failing run can still be diagnosed.
    result.scriptLines = run.scriptLines;
    if (run.status != 0)
    {
        result.failure = "the test player failed:\n" + result.output;
        return result;
    }
    if (!ReadPNG(TestSceneRun::CapturePath(captures, kFrames), result.picture) ||
        result.picture.width != kSize)
        result.failure = "no 64 x 64 capture";
    // A run can exit with 0 and draw the right picture while the log holds a graphics error or a
    // failed assertion, so the output is searched as well. A match replaces an earlier failure
    // text.
    for (const char* fault : {"OpenGLES error", "OpenGL ES error", "Assertion failed"})
        if (result.output.find(fault) != std::string::npos)
            result.failure = std::string("the run reported \"") + fault + "\":\n" + result.output;
    return result;
}

::testing::AssertionResult Is(const Picture& picture, int x, int r, int g, int b)
{
    const uint8_t* p = picture.At(x, kSize / 2);
    // One step of tolerance per channel absorbs rounding: 0.5 x 255 is 127.5 and may be stored as
    // 127 or 128.
    if (std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << " is " << (int)p[0] << " " << (int)p[1] << " "
                                         << (int)p[2] << ", not " << r << " " << g << " " << b;
}
} // namespace

TEST(AnimationBindingRun, CurvesRecolourTheDrawnQuadAndSwapItsMaterialButLeaveTheSharedOne)
{
    const Result result = Play(true);
    // Stops here on a failure, since the pixel checks below need a picture that was really read.
    ASSERT_EQ("", result.failure);
    // Compares the whole list, so an extra, missing or reordered line fails too. The values read
    // back, 1.00 0.50 0.25, are the ones expected as 255, 128, 64 at pixel 13.
    EXPECT_EQ(result.scriptLines,
              (std::vector<std::string>{
                  "animation module registers (25, 21)", "animation module registers (25, 22)",
                  "bound 100002 100002 100002, read 1.00 0.50 0.25; slot bound 21, holds the "
                  "new material: yes"}))
        << result.output;
    // Quads at x = -0.6, 0 and 0.6 of -1 to 1: pixels 13, 32 and 51.
    EXPECT_TRUE(Is(result.picture, 13, 255, 128, 64)) << "the animated quad";
    // Still the blue of the common material: had the curve written to the material itself, this
    // quad would have changed colour with its neighbour.
    EXPECT_TRUE(Is(result.picture, 32, 0, 0, 255)) << "the quad sharing its material";
    EXPECT_TRUE(Is(result.picture, 51, 0, 255, 0)) << "the swapped quad";
}

// The counterpart of the test above: it shows that the colours there come from the bindings and
// not from the scene.
TEST(AnimationBindingRun, WithoutAnAnimationModuleNothingRegisters)
{
    const Result result = Play(false);
    ASSERT_EQ("", result.failure);
    // The script's single line says that it gave up, which also proves that it ran; an empty list
    // would not tell the two apart.
    EXPECT_EQ(result.scriptLines,
              (std::vector<std::string>{"MaterialAnimator misses its bindings, renderers or material"}))
        << result.output;
    // Both quads that the curves would have changed keep the blue they were built with.
    EXPECT_TRUE(Is(result.picture, 13, 0, 0, 255));
    EXPECT_TRUE(Is(result.picture, 51, 0, 0, 255));
}
} // namespace AnimationBindingRunTesting
