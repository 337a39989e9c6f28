/*
 * Checks cameras through their public interface, from their matrices and stored values to the
 * manager's lists and the release of a target texture, and ends with the device matrix helpers.
 * The camera tests make cameras through the fixture, change their settings and compare the results
 * with numbers worked out from the 64 x 48 screen; tables of cases feed the parameterised ones.
 * The camera manager, the graphics caps and the current device are shared state, so the order of
 * set-up and tear-down matters.
 */
#include <cmath>

#include "Runtime/Camera/CameraUtility.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

using CameraTests::CameraFixture;
using RendererTests::Messages;

namespace
{
// One row of the matrix test. The first six fields are set on the camera; pixelRect and aspect are
// what it must then report. size is half the view's height and counts for orthographic cameras,
// fov is the full vertical angle in degrees and counts for perspective ones.
struct CameraCase
{
    Rectf viewport;
    bool orthographic;
    float size;
    float fov;
    float nearPlane;
    float farPlane;
    Rectf pixelRect;
    float aspect;
};

class CameraMatrixTests : public CameraFixture, public ::testing::WithParamInterface<CameraCase>
{
};

// A point through a projection matrix and the perspective divide.
Vector3f ProjectToNDC(const Matrix4x4f& m, const Vector3f& p)
{
    // The point is a column vector with w = 1, so each row's fourth element is added as it is.
    // out[3] is 1 for an orthographic matrix and -z for a perspective one, so a perspective point
    // must not lie on the camera plane.
    float out[4];
    for (int r = 0; r < 4; ++r)
        out[r] = m.Get(r, 0) * p.x + m.Get(r, 1) * p.y + m.Get(r, 2) * p.z + m.Get(r, 3);
    return Vector3f(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

TEST_P(CameraMatrixTests, MatricesPixelRectAndAspect)
{
    const CameraCase& c = GetParam();
    Camera* camera = MakeCamera("cam");
    // Off the origin on all three axes, so a translation lost from the view matrix shows up below.
    Place(camera, Vector3f(1.0f, 2.0f, -10.0f));
    camera->SetOrthographic(c.orthographic);
    camera->SetOrthographicSize(c.size);
    camera->SetFieldOfView(c.fov);
    camera->SetNear(c.nearPlane);
    camera->SetFar(c.farPlane);
    camera->SetNormalizedViewportRect(c.viewport);
    EXPECT_EQ(camera->GetPixelRect(), c.pixelRect);
    EXPECT_FLOAT_EQ(camera->GetAspect(), c.aspect);

    // The corners of the view volume, in view space (looking down -z), land on the corners of the
    // clip cube: near at depth -1, far at +1.
    const Matrix4x4f& projection = camera->GetProjectionMatrix();
    // Half the angle gives the half height per unit of depth: 90 degrees gives tan 45 = 1, so at
    // depth 50 the view reaches 50 up and down.
    const float tanHalf = std::tan(c.fov * 0.5f * 3.14159265358979f / 180.0f);
    for (const float depth : {c.nearPlane, c.farPlane})
    {
        // An orthographic volume has the same cross-section at both planes, a perspective one
        // grows with depth. With size 5 and aspect 4:3 the half width is 6.667.
        const float halfHeight = c.orthographic ? c.size : depth * tanHalf;
        const float halfWidth = halfHeight * c.aspect;
        for (const float sx : {-1.0f, 1.0f})
            for (const float sy : {-1.0f, 1.0f})
            {
                const Vector3f ndc =
                    ProjectToNDC(projection, Vector3f(sx * halfWidth, sy * halfHeight, -depth));
                EXPECT_NEAR(ndc.x, sx, 1e-4f) << depth;
                EXPECT_NEAR(ndc.y, sy, 1e-4f) << depth;
                EXPECT_NEAR(ndc.z, depth == c.nearPlane ? -1.0f : 1.0f, 1e-3f) << depth;
            }
    }

    // The view looks down +z of the transform: its position maps to the origin, a point ahead to -z.
    const Matrix4x4f& view = camera->GetWorldToCameraMatrix();
    const Vector3f origin = view.MultiplyPoint3(Vector3f(1.0f, 2.0f, -10.0f));
    EXPECT_NEAR(Magnitude(origin), 0.0f, 1e-5f);
    // Five units in front of the camera's z of -10, hence -5 in view space.
    const Vector3f ahead = view.MultiplyPoint3(Vector3f(1.0f, 2.0f, -5.0f));
    EXPECT_NEAR(ahead.z, -5.0f, 1e-5f);
    // The view is applied to a point first, then the projection, so the projection stands on the
    // left.
    EXPECT_EQ(camera->GetViewProjectionMatrix(), projection * view);

    // Moving the camera marks the view dirty through the transform message.
    Place(camera, Vector3f(0.0f, 0.0f, 0.0f));
    // A stale view would still be the one for (1, 2, -10) and put the world origin about 10.2
    // units away, far outside the tolerance.
    EXPECT_NEAR(Magnitude(camera->GetWorldToCameraMatrix().MultiplyPoint3(Vector3f(0.0f, 0.0f, 0.0f))), 0.0f,
                1e-6f);
}

// The pixel rect is the viewport scaled by 64 x 48 and clipped to the screen. In the fourth row, x
// runs from -32 to 32 and keeps 0 to 32, and y runs from 24 to 72 and keeps 24 to 48, which leaves
// 32 x 24 pixels.
INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraMatrixTests,
    ::testing::Values(
        CameraCase{Rectf(0, 0, 1, 1), false, 5, 60, 0.3f, 1000, Rectf(0, 0, 64, 48), 64.0f / 48.0f},
        CameraCase{Rectf(0, 0, 1, 1), true, 5, 60, 0.3f, 1000, Rectf(0, 0, 64, 48), 64.0f / 48.0f},
        CameraCase{Rectf(0.5f, 0, 0.5f, 1), false, 5, 90, 1, 50, Rectf(32, 0, 32, 48), 32.0f / 48.0f},
        CameraCase{Rectf(-0.5f, 0.5f, 1, 1), true, 2, 60, 0, 10, Rectf(0, 24, 32, 24), 32.0f / 24.0f},
        // Empty height: aspect 1.
        CameraCase{Rectf(0, 0, 1, 0), true, 1, 60, 0.1f, 10, Rectf(0, 0, 64, 0), 1.0f}));

TEST_F(CameraFixture, ExplicitAspectSurvivesViewportChanges)
{
    Camera* camera = MakeCamera("cam");
    camera->SetAspect(2.0f);
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    EXPECT_FLOAT_EQ(camera->GetAspect(), 2.0f);
    // Going back to the automatic aspect uses the viewport set in the meantime: half of 64 is 32,
    // over a height of 48.
    camera->ResetAspect();
    EXPECT_FLOAT_EQ(camera->GetAspect(), 32.0f / 48.0f);
}

// The In fields go through the setters; the Out fields and valid are what the camera must report
// after CheckConsistency.
struct ConsistencyCase
{
    bool orthographic;
    float nearIn, farIn;
    int32_t pathIn;
    float nearOut, farOut;
    int32_t pathOut;
    bool valid;
};

class CameraConsistencyTests : public CameraFixture, public ::testing::WithParamInterface<ConsistencyCase>
{
};

TEST_P(CameraConsistencyTests, RepairsStoredValues)
{
    const ConsistencyCase& c = GetParam();
    Camera* camera = MakeCamera("cam");
    camera->SetOrthographic(c.orthographic);
    camera->SetNear(c.nearIn);
    camera->SetFar(c.farIn);
    camera->SetRenderingPath(c.pathIn);
    camera->CheckConsistency();
    EXPECT_FLOAT_EQ(camera->GetNear(), c.nearOut);
    EXPECT_FLOAT_EQ(camera->GetFar(), c.farOut);
    EXPECT_EQ(camera->GetRenderingPath(), c.pathOut);
    EXPECT_EQ(camera->IsValidToRender(), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Repairs, CameraConsistencyTests,
                         ::testing::Values(ConsistencyCase{false, 0, 0, 7, 0.01f, 0.02f, 3, true},
                                           ConsistencyCase{true, 0, 0, -5, 0, 0.01f, -1, true},
                                           ConsistencyCase{false, 1, 100, 1, 1, 100, 1, true}));

TEST_F(CameraFixture, ZeroHeightViewportIsNotValid)
{
    Camera* camera = MakeCamera("cam");
    camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 0));
    // Captured from here on to show that an invalid camera is skipped quietly.
    LogCapture log;
    EXPECT_FALSE(camera->IsValidToRender());
    CameraCullResults results;
    camera->Cull(results);
    EXPECT_FALSE(results.culled);
    EXPECT_TRUE(log.Lines().empty());
}

// The parameter picks orthographic (true) or perspective (false).
class CameraConversionTests : public CameraFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CameraConversionTests, ScreenToWorldUndoesWorldToScreen)
{
    Camera* camera = MakeCamera("cam");
    camera->SetOrthographic(GetParam());
    // The points lie 20, 23 and 10 units ahead of this position, so none is on or behind the
    // camera plane.
    Place(camera, Vector3f(0.5f, -1.0f, -20.0f));
    const Vector3f points[] = {Vector3f(0, 0, 0), Vector3f(1.5f, -2.0f, 3.0f), Vector3f(-3.0f, 2.5f, -10.0f)};
    for (const Vector3f& p : points)
    {
        bool ok = false;
        const Vector3f screen = camera->WorldToScreenPoint(p, &ok);
        ASSERT_TRUE(ok);
        // The screen point has to carry its depth in z, since x and y alone name only a ray.
        const Vector3f back = camera->ScreenToWorldPoint(screen, &ok);
        ASSERT_TRUE(ok);
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.y, p.y, 1e-3f);
        EXPECT_NEAR(back.z, p.z, 1e-3f);
        const Vector3f viewport = camera->WorldToViewportPoint(p, &ok);
        ASSERT_TRUE(ok);
        const Vector3f again = camera->ViewportToWorldPoint(viewport, &ok);
        EXPECT_NEAR(again.x, p.x, 1e-3f);
        EXPECT_NEAR(again.y, p.y, 1e-3f);
    }
    // The screen centre's ray goes down the view axis.
    const Ray ray = camera->ScreenPointToRay(Vector3f(32.0f, 24.0f, 0.0f));
    EXPECT_NEAR(ray.m_Direction.z, 1.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Projections, CameraConversionTests, ::testing::Bool());

// A zero-size pixel rect used to divide by zero and hand back NaN as success.
TEST_F(CameraFixture, ConversionsFailOnAnEmptyPixelRect)
{
    Camera* camera = MakeCamera("cam");
    Place(camera, Vector3f(0, 0, -10));
    camera->SetNormalizedViewportRect(Rectf(0, 0, 0, 1));
    // Starts as true, so a conversion that left the flag alone would be caught.
    bool ok = true;
    Vector3f out = camera->ScreenToWorldPoint(Vector3f(1, 1, 5), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, Vector3f(0, 0, 0));
    out = camera->WorldToScreenPoint(Vector3f(0, 0, 0), &ok);
    EXPECT_FALSE(ok);
    out = camera->WorldToViewportPoint(Vector3f(0, 0, 0), &ok);
    EXPECT_FALSE(ok);
    // There is no flag to report failure here: the fallback is a ray from the camera's position
    // along its forward axis.
    const Ray ray = camera->ScreenPointToRay(Vector3f(1, 1, 0));
    EXPECT_EQ(ray.m_Origin, Vector3f(0, 0, -10));
    EXPECT_EQ(ray.m_Direction, Vector3f(0, 0, 1));
    // A point on the camera plane has w = 0.
    camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    // The same z as the camera, three units to the side: in front of nothing, so the divide has no
    // answer.
    out = camera->WorldToScreenPoint(Vector3f(3, 0, -10), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, Vector3f(0, 0, 0));
}

TEST(CameraUtility, RoundRectToPixels)
{
    // The edges are rounded and the size is their difference. x runs from 0.5 to 10.7, so 1 to 11
    // and width 10; y runs from 0.49 to 10.69, so 0 to 11 and height 11. Rounding the sizes
    // themselves would give 10 for both.
    RectInt r = RoundRectToPixels(Rectf(0.5f, 0.49f, 10.2f, 10.2f));
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 10);
    EXPECT_EQ(r.height, 11);
    // From -0.6 to 0.4 the edges round to -1 and 0, so the width stays 1.
    r = RoundRectToPixels(Rectf(-0.6f, 0, 1, 1));
    EXPECT_EQ(r.x, -1);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.width, 1);
    EXPECT_EQ(r.height, 1);
}

TEST_F(CameraFixture, CamerasAreWalkedOffscreenFirstThenByDepth)
{
    Camera* a = MakeCamera("a", 0.0f);
    Camera* b = MakeCamera("b", -1.0f);
    Camera* c = MakeCamera("c", 0.0f);
    Camera* d = MakeCamera("d", 2.0f);
    Camera* off = MakeCamera("off", 5.0f);
    // The ID alone makes the camera an off-screen one; the test creates no texture for it.
    off->SetTargetTexture(4242);
    (void)a, (void)b, (void)c, (void)d;
    // Drops whatever creating the cameras logged, so the list holds the two render calls and
    // nothing else.
    Messages().clear();
    PlayerRenderOffscreenCameras();
    PlayerRenderCameras(false);
    // off leads despite its depth of 5. Then come b at -1, a and c, which tie at 0 and keep the
    // order they were made in, and d at 2.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"OnPreCull off", "OnPreCull b", "OnPreCull a",
                                                    "OnPreCull c", "OnPreCull d"}));
    // Disabled cameras leave the lists; the current camera falls back to the first on-screen one.
    GetCameraManager().SetCurrentCamera(b);
    b->SetEnabled(false);
    EXPECT_EQ(GetCameraManager().GetCurrentCamera(), a);
    // Left are a, c, d and off: the count covers both lists.
    EXPECT_EQ(GetCameraManager().GetAllCamerasCount(), 4);
}

TEST_F(CameraFixture, AllCamerasAreOnscreenThenOffscreenAndTheArrayMustHoldThem)
{
    Camera* a = MakeCamera("a", 1.0f);
    Camera* b = MakeCamera("b", -1.0f);
    Camera* off = MakeCamera("off", -5.0f);
    off->SetTargetTexture(4242);
    ASSERT_EQ(GetCameraManager().GetAllCamerasCount(), 3);

    Camera* exact[3] = {};
    EXPECT_TRUE(GetCameraManager().GetAllCameras(exact, 3));
    EXPECT_EQ(exact[0], b);
    EXPECT_EQ(exact[1], a);
    // off has the lowest depth, -5, yet comes last, because depth doesn't order cameras across the
    // two lists.
    EXPECT_EQ(exact[2], off);

    // Entries past the cameras are nulled.
    Camera* sentinel = a;
    // Filled with a real pointer, so an entry that was nulled can be told from one that was never
    // touched.
    Camera* larger[5] = {sentinel, sentinel, sentinel, sentinel, sentinel};
    EXPECT_TRUE(GetCameraManager().GetAllCameras(larger, 5));
    EXPECT_EQ(larger[2], off);
    EXPECT_EQ(larger[3], nullptr);
    EXPECT_EQ(larger[4], nullptr);

    // One entry short: refused, nothing written.
    LogCapture log;
    Camera* shorter[2] = {sentinel, sentinel};
    EXPECT_FALSE(GetCameraManager().GetAllCameras(shorter, 2));
    EXPECT_TRUE(log.Contains("Passed in array to fill with cameras is to small"));
    EXPECT_EQ(shorter[0], sentinel);
    EXPECT_EQ(shorter[1], sentinel);
}

TEST_F(CameraFixture, RenderTexturesSeeTheCurrentCameraRectangle)
{
    Camera* camera = MakeCamera("cam");
    camera->SetNormalizedViewportRect(Rectf(0.25f, 0.0f, 0.5f, 0.5f));
    GetCameraManager().SetCurrentCamera(camera);
    RectInt rect{0, 0, 0, 0};
    ASSERT_TRUE(GetCurrentCameraRect(false, &rect));
    // Across, 0.25 x 64 = 16 and 0.5 x 64 = 32; the height is 0.5 x 48 = 24.
    EXPECT_EQ(16, rect.x);
    EXPECT_EQ(0, rect.y);
    EXPECT_EQ(32, rect.width);
    EXPECT_EQ(24, rect.height);
    // the back-buffer viewport only follows a camera while it renders
    EXPECT_FALSE(GetCurrentCameraRect(true, &rect));
    // Without a manager there is no current camera, and the query must report that by returning
    // false.
    DestroyCameraManager();
    EXPECT_FALSE(GetCurrentCameraRect(false, &rect));
}

// Lets render textures be created without a real graphics device: the caps are made to claim
// support and a recording device takes the calls.
class CameraTargetTest : public CameraFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        // This override replaces the one that registers Camera, so it has to call it.
        CameraFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                               &Texture::CleanupClass);
        RegisterClassCallbacks(ClassID::RenderTexture, &RenderTexture::RegisterClass,
                               &RenderTexture::InitializeClass, nullptr, &RenderTexture::CleanupClass);
    }
    void SetUp() override
    {
        // The copy is taken before the first change, and caps and device are in place before the
        // base set-up runs, so whatever that creates already sees them.
        m_SavedCaps = GetGraphicsCaps();
        GetGraphicsCaps().hasRenderTextures = true;
        GetGraphicsCaps().maxRenderTextureSize = 2048;
        for (bool& supported : GetGraphicsCaps().renderTextureFormatSupported)
            supported = true;
        GetGraphicsCaps().npotRenderTextureSupport = 2;
        SetGfxDevice(&m_Device);
        CameraFixture::SetUp();
    }
    void TearDown() override
    {
        // The base goes down while the recording device is still current. The device is a member
        // of the fixture, so it must be detached before the fixture is destroyed.
        CameraFixture::TearDown();
        SetGfxDevice(nullptr);
        GetGraphicsCaps() = m_SavedCaps;
    }
    RecordingGfxDevice m_Device;
    GraphicsCaps m_SavedCaps;
};

TEST_F(CameraTargetTest, ReleasingACameraTargetClearsTheCameraTarget)
{
    RenderTexture* texture = static_cast<RenderTexture*>(
        ProduceObject(ClassID::RenderTexture, 0, kMemTexture, kCreateObjectDefault));
    texture->PostLoadAwake(4);
    texture->SetWidth(32);
    texture->SetHeight(32);
    ASSERT_TRUE(texture->Create());
    // Never set as a camera's target: it shows that releasing an unrelated texture leaves the
    // camera alone.
    RenderTexture* other = static_cast<RenderTexture*>(
        ProduceObject(ClassID::RenderTexture, 0, kMemTexture, kCreateObjectDefault));
    other->PostLoadAwake(4);
    ASSERT_TRUE(other->Create());
    Camera* camera = MakeCamera("cam");
    camera->SetTargetTexture(texture->GetInstanceID());
    // Setting the target has moved the camera to the off-screen list.
    ASSERT_EQ(1u, GetCameraManager().GetOffscreenCameras().size());

    LogCapture log;
    other->Release();
    EXPECT_TRUE(camera->HasTargetTexture());
    // Clearing the target also takes the camera off the off-screen list, which the size check
    // below relies on.
    texture->Release();
    EXPECT_FALSE(camera->HasTargetTexture());
    EXPECT_EQ(0u, GetCameraManager().GetOffscreenCameras().size());
    // Exactly one message for two releases, so other's release didn't log it.
    EXPECT_EQ(1u, CountOccurrences(log.Text(), "Releasing render texture that is set as Camera.targetTexture!"));
}
} // namespace

#include "Runtime/Camera/DeviceMatrixHelpers.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
TEST(DeviceMatrixHelpers, SavedMatricesComeBackAndTheClipPlanesFollow)
{
    RecordingGfxDevice device;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(Matrix4x4f());
    {
        // Saves the device's matrices when constructed and puts them back at the closing brace, so
        // everything set inside this scope is temporary.
        DeviceMatrixState saved(device);
        SetOrthoProjectionForRect(Rectf(0, 0, 64, 48), device, true, false);
        // The rectangle's corners are the corners of the clip square; the view is the identity.
        const Matrix4x4f& ortho = device.GetProjectionMatrix();
        for (const float x : {0.0f, 64.0f})
            for (const float y : {0.0f, 48.0f})
            {
                // Scale and offset are enough, as w is 1: for x = 64 the result is 2 / 64 x 64 - 1
                // = 1.
                EXPECT_NEAR(ortho.Get(0, 0) * x + ortho.Get(0, 3), x == 0.0f ? -1.0f : 1.0f, 1e-6f);
                EXPECT_NEAR(ortho.Get(1, 1) * y + ortho.Get(1, 3), y == 0.0f ? -1.0f : 1.0f, 1e-6f);
            }
        EXPECT_EQ(ortho.Get(3, 3), 1.0f);
        EXPECT_EQ(device.GetViewMatrix(), Matrix4x4f());
    }
    EXPECT_EQ(device.GetProjectionMatrix(), projection);
    // Near plane of a camera at the origin looking down -z: normal (0, 0, -1), one unit away.
    float nearPlane[4];
    // Read after the restore, so the plane must come from the perspective matrix again and not
    // from the orthographic one.
    ASSERT_TRUE(GetBuiltinVector("vexel_CameraWorldClipPlanes4", nearPlane));
    EXPECT_NEAR(nearPlane[2], -1.0f, 1e-5f);
    // A point is inside when normal . p + w is positive: z = -1 gives 0, on the plane, and z = -5
    // gives 4.
    EXPECT_NEAR(nearPlane[3], -1.0f, 1e-4f);

    MatrixStack stack;
    // The stack is spoiled with a zero matrix and a depth of 5, so Reset has something to undo; it
    // must leave a single identity matrix.
    stack.matrices[0].SetZero();
    stack.depth = 5;
    stack.Reset();
    EXPECT_EQ(stack.depth, 1);
    EXPECT_EQ(stack.matrices[0], Matrix4x4f());
}
} // namespace
