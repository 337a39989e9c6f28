// The sky end to end: the test data builder writes a scene whose render settings name a sky material,
// the test player draws three frames headless at 64 x 64 and the capture is read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Runtime/Lighting/Tests/SkyTestScenes.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace SkyboxRunTesting
{
using SkyTestScenes::AddShader;
using SkyTestScenes::FlareCamera;
using SkyTestScenes::FlareLight;
using SkyTestScenes::GradientSky;
using SkyTestScenes::kFaceRGB;
using SkyTestScenes::kLookForward;
using SkyTestScenes::kLookLeft;
using SkyTestScenes::kLookRight;
using SkyTestScenes::kLookUp;
using SkyTestScenes::MaterialObject;
using SkyTestScenes::OpaqueColorShader;
using SkyTestScenes::SetSkyboxMaterial;
using SkyTestScenes::SixFlatSky;
using SkyTestScenes::SkyCamera;
using SkyTestScenes::SunSky;
using SkyTestScenes::TransparentColorShader;

// Has to agree with the "64x64" window argument in Play, which rejects a capture of another size.
constexpr int kSize = 64;
// Local ID of the sky material. It must not clash with the IDs of the scene objects, such as the
// camera from 60, the lamp from 70, the flare 81 and its texture 85.
constexpr int kSkyMaterial = 90;

// Describes one run for Play. The defaults suit a sky test; a caller changes single fields after
// Sky has filled in the first four.
struct SkyScene
{
    std::string shaderFile;
    std::string shaderText;
    // The sky material's shader name; empty leaves the render settings without a sky.
    std::string skyShader;
    // Scene text for the camera, lights and quads. Play appends the sky material to it, so the
    // material does not belong in here.
    std::string objects;
    std::vector<std::string> extraOptions;
    // The sky material takes no shader.
    bool bareMaterial = false;
    // Both the number of frames played and the number of the capture that is read, so the picture
    // checked is that of the last frame.
    int frames = 3;
    std::vector<std::pair<std::string, std::string>> moreShaders;
};

// An empty failure means that the run ended normally, gave a 64 x 64 picture and printed none of
// the known fault texts. Tests assert that first, because the picture may be empty otherwise.
struct Result
{
    std::string failure;
    std::string output;
    Picture picture;
};

SkyScene Sky(const std::string& file, const std::string& text, const std::string& shader,
             const std::string& objects)
{
    SkyScene sky;
    sky.shaderFile = file;
    sky.shaderText = text;
    sky.skyShader = shader;
    sky.objects = objects;
    return sky;
}

// Builds the scene into a temporary folder, plays it and loads the last capture. A failed build or
// a nonzero exit status returns early; the remaining checks record their failure and still return
// the output.
Result Play(const SkyScene& sky)
{
    Result result;
    TempFolder temp;
    TestSceneRun::Scene scene;
    // A bare material has no shader name but still counts as a sky, so the render settings point
    // at it and the player meets a material without a shader.
    const bool hasSky = !sky.skyShader.empty() || sky.bareMaterial;
    scene.objects = sky.objects;
    if (sky.bareMaterial)
        scene.objects += "\nobject Material " + std::to_string(kSkyMaterial) + "\nm_Name = \"Bare\"\n";
    else if (hasSky)
        scene.objects += MaterialObject(kSkyMaterial, sky.skyShader);
    // Runs on the copied assets during Build. Returning false reports that an edit did not
    // succeed, and the && skips the render settings when the shader file could not be written.
    scene.editAssets = [&sky, hasSky](const std::string& assets)
    {
        for (const auto& [file, text] : sky.moreShaders)
            if (!AddShader(assets, file, text))
                return false;
        return AddShader(assets, sky.shaderFile, sky.shaderText) &&
               (!hasSky || SetSkyboxMaterial(assets, kSkyMaterial));
    };
    if (!TestSceneRun::Build(temp.Path(), scene, result.failure))
        return result;
    const std::string captures = temp.Join("captures");
    std::vector<std::string> arguments = {
        "-frames", std::to_string(sky.frames), "-window", "64x64", "-capture", captures, "-gl-debug"};
    arguments.insert(arguments.end(), sky.extraOptions.begin(), sky.extraOptions.end());
    const TestSceneRun::Run run = TestSceneRun::Play(temp.Path(), arguments);
    result.output = TestSceneRun::Output(run);
    if (run.status != 0)
    {
        result.failure = "the test player failed:\n" + result.output;
        return result;
    }
    // The size is looked at after ReadPNG has succeeded, as || stops at the first true operand.
    if (!ReadPNG(TestSceneRun::CapturePath(captures, sky.frames), result.picture) ||
        result.picture.width != kSize || result.picture.height != kSize)
        result.failure = "no 64 x 64 capture";
    // A run can exit with status 0 and still have printed an error, so the output is searched too.
    // A match replaces a missing-capture message, since the reported error is the more useful of
    // the two.
    for (const char* fault : {"OpenGLES error", "OpenGL ES error", "Assertion failed"})
        if (result.output.find(fault) != std::string::npos)
            result.failure = std::string("the run reported \"") + fault + "\":\n" + result.output;
    return result;
}

namespace
{
// Every pixel more than `margin` from the border has the colour.
::testing::AssertionResult Fills(const Picture& picture, const int rgb[3], int margin, int tolerance = 1)
{
    // Stops at the first channel that is off and names it. A margin of 1 checks pixels 1 to 62 in
    // both directions, and a margin of 0 covers the whole frame.
    for (int y = margin; y < kSize - margin; ++y)
        for (int x = margin; x < kSize - margin; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::abs(picture.At(x, y)[c] - rgb[c]) > tolerance)
                    return ::testing::AssertionFailure()
                           << "pixel " << x << ", " << y << " channel " << c << " is "
                           << (int)picture.At(x, y)[c] << ", not " << rgb[c];
    return ::testing::AssertionSuccess();
}

TEST(SkyboxRun, SixFlatFacesFillTheFrameByDirection)
{
    struct Case
    {
        const char* rotation;
        int face;
    };
    // Pass order decides which cube face gets which colour: ahead (+z) is pass 0, red; +x is pass
    // 2, blue; -x is pass 3, yellow; up is pass 4, magenta. The backward and downward faces are
    // not looked at.
    const Case cases[] = {{kLookForward, 0}, {kLookRight, 2}, {kLookLeft, 3}, {kLookUp, 4}};
    for (const Case& c : cases)
    {
        SkyScene sky = Sky("TestSixFlatSky.shader", SixFlatSky(), "Test/SixFlatSky", SkyCamera(c.rotation));
        const Result result = Play(sky);
        ASSERT_EQ("", result.failure) << "face " << c.face;
        // A 90-degree view of a square frame takes in exactly one cube face, so its edges run
        // along the border. The margin of 1 keeps border pixels, which may touch a neighbouring
        // face, out of the check.
        EXPECT_TRUE(Fills(result.picture, kFaceRGB[c.face], 1)) << "face " << c.face;
    }
}

TEST(SkyboxRun, OrthographicCamerasDrawTheSkyAndOtherClearFlagsDoNot)
{
    SkyScene ortho =
        Sky("TestSixFlatSky.shader", SixFlatSky(), "Test/SixFlatSky",
            SkyCamera(kLookForward, "m_ClearFlags = 1\northographic = true\northographic size = 5\n"));
    // An orthographic camera has no viewing angle to fill with a cube face, yet the forward face
    // is still expected to cover the frame.
    const Result drawn = Play(ortho);
    ASSERT_EQ("", drawn.failure);
    EXPECT_TRUE(Fills(drawn.picture, kFaceRGB[0], 1));

    // The copy keeps the shader and the sky material, so the grey frame shows that clear flag 2
    // alone keeps a present sky from being drawn. The new camera text also drops the orthographic
    // fields.
    SkyScene solid = ortho;
    solid.objects = SkyCamera(kLookForward, "m_ClearFlags = 2\n");
    const Result cleared = Play(solid);
    ASSERT_EQ("", cleared.failure);
    // The background of 0.5 is 127.5 in 8 bits, so either rounding passes with the tolerance of 1.
    // No face edges are involved, hence the margin of 0.
    const int grey[3] = {128, 128, 128};
    EXPECT_TRUE(Fills(cleared.picture, grey, 0, 1));
}

TEST(SkyboxRun, GradientSphereIsBrighterAtTheTop)
{
    // A shader with one pass is drawn in a single go rather than face by face, and its colour
    // follows the height of the view direction.
    SkyScene sky = Sky("TestGradientSky.shader", GradientSky(), "Test/GradientSky", SkyCamera(kLookForward));
    const Result result = Play(sky);
    ASSERT_EQ("", result.failure);
    // The picture's first row is its top.
    for (int x : {4, 32, 60})
    {
        // In the middle column, row 2 looks up steeply enough for a grey of about 214 and row 61
        // mirrors it at about 41. Towards the sides the gap shrinks to about 145, still clear of
        // the required 100.
        EXPECT_GT(result.picture.At(x, 2)[0], result.picture.At(x, 61)[0] + 100) << x;
        // Row 32 lies just below the horizon, where the direction's height is almost 0 and the
        // grey is close to half of 255.
        EXPECT_NEAR(result.picture.At(x, 32)[0], 128, 8) << x;
    }
}

TEST(SkyboxRun, OpaqueQuadsCoverTheSkyAndTransparentOnesBlendWithIt)
{
    // At distance 1 a 90-degree view is 2 units wide, so 1 unit is 32 pixels. The quad centres at
    // x = -0.5 and 0.5 therefore fall on pixels 16 and 48, and column 32 runs between them.
    SkyScene sky =
        Sky("TestSixFlatSky.shader", SixFlatSky(), "Test/SixFlatSky",
            SkyCamera(kLookForward) +
                TestSceneRun::QuadObject(200, "Opaque",
                                         "m_LocalPosition.x = -0.5\nm_LocalPosition.z = 1\n"
                                         "m_LocalScale.x = 0.8\nm_LocalScale.y = 0.8\n",
                                         "shader = \"Test/OpaqueColor\"\nproperty _Color = (0, 0, 1, 1)\n") +
                TestSceneRun::QuadObject(300, "Glass",
                                         "m_LocalPosition.x = 0.5\nm_LocalPosition.z = 1\n"
                                         "m_LocalScale.x = 0.8\nm_LocalScale.y = 0.8\n",
                                         "shader = \"Test/TransparentColor\"\n"
                                         "property _Color = (0, 1, 0, 0.25)\n"));
    // The quads refer to these shaders by the names inside the shader text; the file names merely
    // have to differ from each other and from the sky's file.
    sky.moreShaders = {{"TestOpaqueColor.shader", OpaqueColorShader()},
                       {"TestTransparentColor.shader", TransparentColorShader()}};
    const Result result = Play(sky);
    ASSERT_EQ("", result.failure);
    // The left quad: blue over the red face; the right one: 0.25 green over red.
    const uint8_t* opaque = result.picture.At(16, 32);
    EXPECT_EQ(opaque[0], 0);
    EXPECT_EQ(opaque[2], 255);
    // Blending with alpha 0.25 leaves 0.75 x 255 = 191 of the sky's red and adds 0.25 x 255 = 64
    // of green. Were the sky drawn over the transparent quad or after it, these values would not
    // come out.
    const uint8_t* glass = result.picture.At(48, 32);
    EXPECT_NEAR(glass[0], 191, 1);
    EXPECT_NEAR(glass[1], 64, 1);
    EXPECT_EQ(glass[2], 0);
    // Outside both, the sky.
    EXPECT_EQ(result.picture.At(32, 4)[0], 255);
}

TEST(SkyboxRun, TheSkySeesTheSunsColourAroundItsDirection)
{
    // The light shines towards -z: the sky sees it straight ahead.
    const std::string light = SceneText::Object(
        70, "Sun",
        {SceneText::Transform(71, "m_LocalRotation.y = 1\nm_LocalRotation.w = 0\n"),
         {108, "Light", 72,
          "m_Type = 1\nm_Intensity = 1\nm_Color.r = 1\nm_Color.g = 0.5\nm_Color.b = 0.25\n"}});
    SkyScene lit = Sky("TestSunSky.shader", SunSky(), "Test/SunSky", SkyCamera(kLookForward) + light);
    const Result sun = Play(lit);
    ASSERT_EQ("", sun.failure);
    // The light colour (1, 0.5, 0.25) becomes about 255, 128 and 64. The shader paints it where
    // the cosine to the light direction exceeds 0.95.
    const uint8_t* centre = sun.picture.At(32, 32);
    EXPECT_NEAR(centre[0], 255, 2);
    EXPECT_NEAR(centre[1], 128, 2);
    EXPECT_NEAR(centre[2], 64, 2);
    // The corner pixel looks about 53 degrees away from the centre, a cosine near 0.61, so it lies
    // well outside the sun's disc.
    EXPECT_EQ(sun.picture.At(2, 2)[0], 0);

    SkyScene dark = lit;
    // Same sky without the lamp. The frame must be black to the last pixel, so no light colour may
    // be left for the shader to pick up.
    dark.objects = SkyCamera(kLookForward);
    const Result none = Play(dark);
    ASSERT_EQ("", none.failure);
    const int black[3] = {0, 0, 0};
    EXPECT_TRUE(Fills(none.picture, black, 0, 0));
}

TEST(SkyboxRun, BadSkyMaterialsLeaveTheClearColour)
{
    // The camera's background of 0.5, which is what remains when the sky draws nothing.
    const int grey[3] = {128, 128, 128};
    // A sky whose passes are all grab passes draws nothing.
    const std::string grab = "Shader \"Test/GrabSky\" {\nSubShader {\n  GrabPass { }\n}\nFallback Off\n}\n";
    SkyScene grabbing = Sky("TestGrabSky.shader", grab, "Test/GrabSky", SkyCamera(kLookForward));
    const Result grabbed = Play(grabbing);
    ASSERT_EQ("", grabbed.failure);
    EXPECT_TRUE(Fills(grabbed.picture, grey, 0, 1));

    // A material without a shader.
    SkyScene shaderless = Sky("TestSixFlatSky.shader", SixFlatSky(), "", SkyCamera(kLookForward));
    // The empty shader name would normally mean no sky at all. This flag makes Play write a
    // material named "Bare" without a shader line and still assign it in the render settings.
    shaderless.bareMaterial = true;
    const Result bare = Play(shaderless);
    ASSERT_EQ("", bare.failure);
    EXPECT_TRUE(Fills(bare.picture, grey, 0, 1));
    // The quoted name has to match the m_Name that Play gives the bare material. A grey frame
    // alone would not tell this case from a scene without a sky, so the warning is checked too.
    EXPECT_NE(bare.output.find("The skybox material 'Bare' has no shader"), std::string::npos) << bare.output;
}
} // namespace
} // namespace SkyboxRunTesting

namespace HaloRunTesting
{
namespace
{
using SkyboxRunTesting::Play;
using SkyboxRunTesting::Sky;
using SkyTestScenes::AddShader;
using SkyTestScenes::FlareCamera;
using SkyTestScenes::FlareLight;
using SkyTestScenes::GradientSky;
using SkyTestScenes::kFaceRGB;
using SkyTestScenes::kLookForward;
using SkyTestScenes::kLookLeft;
using SkyTestScenes::kLookRight;
using SkyTestScenes::kLookUp;
using SkyTestScenes::MaterialObject;
using SkyTestScenes::OpaqueColorShader;
using SkyTestScenes::SetSkyboxMaterial;
using SkyTestScenes::SixFlatSky;
using SkyTestScenes::SkyCamera;
using SkyTestScenes::SunSky;
using SkyTestScenes::TransparentColorShader;

// A point light of colour (1, 0.5, 0.25) at z on a layer, range 2: its halo has size 1.
std::string HaloLight(float z, const std::string& fields, int layer = 0)
{
    // The light is the last object in the text, so the lines in fields attach to it and not to the
    // transform. The object header is written out in full because the layer is a parameter.
    return "\nobject GameObject 70\nm_Name = \"Lamp\"\nm_Layer = " + std::to_string(layer) +
           "\nm_IsActive = true\nm_Component[0].first = 4\nm_Component[0].second = &71\n"
           "m_Component[1].first = 108\nm_Component[1].second = &72\n\nobject Transform 71\nm_GameObject = "
           "&70\n"
           "m_LocalPosition.z = " +
           std::to_string(z) +
           "\n\nobject Light 72\nm_GameObject = &70\nm_Type = 2\nm_Range = 2\nm_Intensity = 1\nm_Color.r = "
           "1\n"
           "m_Color.g = 0.5\nm_Color.b = 0.25\n" +
           fields;
}

std::string DarkCamera(const std::string& mask = "0xFFFFFFFF")
{
    // The black background means that whatever shows up in the picture was added by the halo. The
    // mask is inserted as text, so it can be given in hexadecimal.
    return SceneText::Object(
        60, "Camera",
        {SceneText::Transform(61),
         SceneText::Camera(
             62,
             "m_ClearFlags = 2\nm_BackGroundColor.r = 0\nm_BackGroundColor.g = 0\nm_BackGroundColor.b = 0\n"
             "m_BackGroundColor.a = 1\nnear clip plane = 0.3\n"
             "far clip plane = 100\nfield of view = 90\nm_CullingMask.m_Bits = " +
                 mask + "\n")});
}

SkyboxRunTesting::Result PlayHalo(const std::string& objects)
{
    // No sky: the shader file is only a place holder.
    return Play(Sky("TestGradientSky.shader", GradientSky(), "", objects));
}

// The halo colour: the light's colour x intensity x the halo strength 0.5 taken to gamma (0.7354).
const int kHalo[3] = {188, 94, 47};

// The expected colour is 0.7354 x 255 = 188 for the full red channel, with half and a quarter of
// that for green and blue: 94 and 47.
TEST(HaloRun, APointLightsHaloBrightensItsPositionInsideItsRing)
{
    // Distance 3 is more than twice the halo's size of 1, so the near fade tested below does not
    // dim it.
    const auto result = PlayHalo(DarkCamera() + HaloLight(3.0f, "m_DrawHalo = true\n"));
    ASSERT_EQ("", result.failure);
    const uint8_t* centre = result.picture.At(32, 32);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(centre[c], kHalo[c], 3) << c;
    // The ring's radius is a third of the half-width: about 11 pixels.
    for (int x : {32 - 14, 32 + 14})
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(result.picture.At(x, 32)[c], 0) << x;
    // The same distance below the centre, which shows that the ring ends vertically as well as
    // sideways.
    EXPECT_EQ(result.picture.At(32, 32 + 14)[0], 0);
    // Inside the ring the falloff dims it.
    EXPECT_GT(result.picture.At(32 + 6, 32)[0], 0);
    EXPECT_LT(result.picture.At(32 + 6, 32)[0], centre[0]);
}

TEST(HaloRun, AHaloWithinTwiceItsSizeFades)
{
    const auto result = PlayHalo(DarkCamera() + HaloLight(1.5f, "m_DrawHalo = true\n"));
    ASSERT_EQ("", result.failure);
    const uint8_t* centre = result.picture.At(32, 32);
    // At distance 1.5 the halo keeps 129/256 of its colour, roughly half. In whole numbers that
    // makes 188, 94 and 47 into 94, 47 and 23.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(centre[c], (kHalo[c] * 129) >> 8, 3) << c;
}

TEST(HaloRun, NoHaloWithoutDrawHaloOrOnALayerTheCameraCulls)
{
    // The first scene has a visible lamp with its halo turned off. The second turns the halo on
    // but puts the lamp on layer 8, and the mask 0xFFFFFEFF has just bit 8 cleared.
    for (const auto& objects : {DarkCamera() + HaloLight(3.0f, "m_DrawHalo = false\n"),
                                DarkCamera("0xFFFFFEFF") + HaloLight(3.0f, "m_DrawHalo = true\n", 8)})
    {
        const auto result = PlayHalo(objects);
        ASSERT_EQ("", result.failure);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(result.picture.At(32, 32)[c], 0);
    }
}
} // namespace
} // namespace HaloRunTesting

namespace FlareRunTesting
{
namespace
{
using SkyTestScenes::AddShader;
using SkyTestScenes::FlareCamera;
using SkyTestScenes::FlareLight;
using SkyTestScenes::GradientSky;
using SkyTestScenes::kFaceRGB;
using SkyTestScenes::kLookForward;
using SkyTestScenes::kLookLeft;
using SkyTestScenes::kLookRight;
using SkyTestScenes::kLookUp;
using SkyTestScenes::MaterialObject;
using SkyTestScenes::OpaqueColorShader;
using SkyTestScenes::SetSkyboxMaterial;
using SkyTestScenes::SixFlatSky;
using SkyTestScenes::SkyCamera;
using SkyTestScenes::SunSky;
using SkyTestScenes::TransparentColorShader;

SkyboxRunTesting::Result PlayFlare(const std::string& objects)
{
    SkyboxRunTesting::SkyScene scene =
        SkyboxRunTesting::Sky("TestGradientSky.shader", GradientSky(), "", objects);
    // Runs longer than the default of 3, and the picture checked is therefore that of frame 25.
    scene.frames = 25;
    return SkyboxRunTesting::Play(scene);
}

TEST(FlareRun, AThreeElementFlareBrightensSourceMidpointAndCentre)
{
    // The light at (4, 0, 5) appears at 4/5 of the half-width, which is pixel 32 + 25.6 = 57.6.
    // The samples at 57, 45 and 32 each lie within a pixel of an element's centre, and 51 and 38
    // fall in the gaps, at least 6 pixels from one.
    const auto result = PlayFlare(FlareCamera(true) + FlareLight());
    ASSERT_EQ("", result.failure);
    for (int x : {57, 45, 32})
        for (int c = 0; c < 3; ++c)
            EXPECT_GE(result.picture.At(x, 32)[c], 200) << x << " channel " << c;
    // Between the elements and away from the line.
    for (int x : {51, 38})
        EXPECT_LE(result.picture.At(x, 32)[0], 10) << x;
    // This pixel is 22 rows above the flare line, far beyond an element's radius of about 3, so it
    // has to be exactly black.
    EXPECT_EQ(result.picture.At(32, 10)[0], 0);
}

TEST(FlareRun, NoFlareLayerNoFlare)
{
    // The scene differs from the one above in nothing but the missing camera component, so the
    // same three pixels turning black shows that the flare depends on it and that the lamp itself
    // draws nothing there.
    const auto result = PlayFlare(FlareCamera(false) + FlareLight());
    ASSERT_EQ("", result.failure);
    for (int x : {57, 45, 32})
        EXPECT_EQ(result.picture.At(x, 32)[0], 0) << x;
}
} // namespace
} // namespace FlareRunTesting
