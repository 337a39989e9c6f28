// Lights, light culling, the per-renderer light lists and the per-object light choice, on lights
// made in a fresh object system.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Runtime/Camera/CameraCullResults.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/RenderLoops/LightSetup.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/Core/Geometry/Intersection.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/Light.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/Cubemap.h"
#include "Tests/Support/LogCapture.h"

namespace LightCullingTesting
{
namespace
{
using CameraTests::CameraFixture;

// Adds lights to the camera fixture. The helpers build a light in the scene, a camera with a
// simple known frustum, and a renderer record, so that tests can work out expected distances by
// hand.
class LightFixture : public CameraFixture
{
protected:
    // Extends the base fixture's registrations instead of replacing them. MakeLight creates its
    // component by the name "Light", so Light has to be registered before a test body runs.
    void RegisterExtraClassCallbacks() override
    {
        CameraFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        RenderSettings::RegisterClassCallbacksEntry();
        Light::RegisterClassCallbacksEntry();
    }

    // The light comes back enabled and on an active object, so it is counted among the scene's
    // lights at once. Its GameObject owns it: tests destroy the object, not the light.
    static Light* MakeLight(int32_t type, const Vector3f& position = Vector3f(0.0f, 0.0f, 0.0f))
    {
        GameObject* go = CreateGameObjectWithComponents("Light", "Transform", "Light", nullptr);
        EXPECT_NE(go, nullptr);
        Light* light = go->QueryComponent<Light>();
        go->GetTransform()->SetWorldPosition(position);
        light->SetType(type);
        return light;
    }

    // A camera at the origin looking down +z, 90 degrees, near 1, far 100.
    static LightCullCamera MakeCamera()
    {
        LightCullCamera camera;
        camera.position = Vector3f(0.0f, 0.0f, 0.0f);
        camera.forward = Vector3f(0.0f, 0.0f, 1.0f);
        camera.nearClip = 1.0f;
        camera.farClip = 100.0f;
        camera.shadowDistance = 50.0f;
        // Planes facing inwards: x <= z, -x <= z, y <= z, -y <= z, z >= 1, z <= 100.
        const float s = 1.0f / std::sqrt(2.0f);
        // Dividing by sqrt(2) gives unit normals, so a plane yields true distances. The point (13,
        // 0, 10) gives (10 - 13) / sqrt(2), about 2.12 outside the first plane.
        // OffScreenFadeAndDrop builds on this.
        camera.planes[0] = Plane(-s, 0.0f, s, 0.0f);
        camera.planes[1] = Plane(s, 0.0f, s, 0.0f);
        camera.planes[2] = Plane(0.0f, -s, s, 0.0f);
        camera.planes[3] = Plane(0.0f, s, s, 0.0f);
        camera.planes[4] = Plane(0.0f, 0.0f, 1.0f, -1.0f);
        camera.planes[5] = Plane(0.0f, 0.0f, -1.0f, 100.0f);
        camera.planeCount = 6;
        Matrix4x4f projection;
        projection.SetPerspective(90.0f, 1.0f, 1.0f, 100.0f);
        Matrix4x4f view;
        // The camera looks along +z while the projection looks along -z, so the view flips z: a
        // point at z = 10 becomes -10, in front of the projection.
        view.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        camera.worldToClip = projection * view;
        return camera;
    }

    // The world and local boxes have equal extents, which holds only without rotation or scale. A
    // test that changes worldMatrix must set worldBounds itself if the two are to agree.
    static VisibleRenderer MakeNode(const Vector3f& center, const Vector3f& extent)
    {
        VisibleRenderer node;
        node.worldMatrix.SetTranslate(center);
        node.worldBounds = AABB(center, extent);
        node.localBounds = AABB(Vector3f(0.0f, 0.0f, 0.0f), extent);
        // 0xFFFF means no lightmap; tests set 0 to make a renderer lightmapped.
        node.lightmapIndex = 0xFFFF;
        return node;
    }
};

TEST_F(LightFixture, ValidForRenderingTable)
{
    struct Case
    {
        int32_t type;
        float range, angle;
        bool lightmapped;
        int32_t lightmapping;
        bool valid;
    };
    // A spot light needs both angle and range above a small threshold, so 0.0005 fails for either.
    // A point light only needs a range above zero, so 1e-8 passes. A lightmapped light still
    // renders with mode 1 but not with mode 2. An area light is refused even with a good range,
    // and a directional light ignores range and angle.
    const Case cases[] = {
        {kLightSpot, 10.0f, 0.0005f, false, 4, false},   {kLightSpot, 0.0005f, 30.0f, false, 4, false},
        {kLightSpot, 10.0f, 30.0f, false, 4, true},      {kLightPoint, 0.0f, 30.0f, false, 4, false},
        {kLightPoint, 1e-8f, 30.0f, false, 4, true},     {kLightPoint, 10.0f, 30.0f, true, 2, false},
        {kLightPoint, 10.0f, 30.0f, true, 1, true},      {kLightArea, 10.0f, 30.0f, false, 4, false},
        {kLightDirectional, 0.0f, 0.0f, false, 4, true},
    };
    Light* light = MakeLight(kLightPoint);
    for (const Case& c : cases)
    {
        light->SetType(c.type);
        light->SetRange(c.range);
        light->SetSpotAngle(c.angle);
        // Written directly to the fields, since the table needs exact combinations of the two.
        light->m_ActuallyLightmapped = c.lightmapped;
        light->m_Lightmapping = c.lightmapping;
        EXPECT_EQ(c.valid, light->IsValidForRendering(0xFFFFFFFFu))
            << c.type << " " << c.range << " " << c.angle;
    }
    light->SetType(kLightPoint);
    light->SetRange(1.0f);
    light->m_ActuallyLightmapped = false;
    // The light's mask is 8. A camera mask of 16 shares no bit with it, so the light is refused
    // although its range is good; a camera mask of 8 matches.
    light->SetCullingMask(1u << 3);
    EXPECT_FALSE(light->IsValidForRendering(1u << 4));
    EXPECT_TRUE(light->IsValidForRendering(1u << 3));
}

TEST_F(LightFixture, AttenuationFadesToZeroAtTheRange)
{
    EXPECT_FLOAT_EQ(1.0f, ComputeLightAttenuation(0.0f));
    // The curve here is 1 / (1 + 25 x): 25 * 0.64 = 16, giving 1/17.
    EXPECT_FLOAT_EQ(1.0f / 17.0f, ComputeLightAttenuation(0.64f));
    // The plain curve would still give 1/26 at x = 1. The fade must bring it to exactly zero, or
    // lit objects would show an edge at the light's range.
    EXPECT_FLOAT_EQ(0.0f, ComputeLightAttenuation(1.0f));
    EXPECT_FLOAT_EQ(0.0f, ComputeLightAttenuation(2.0f));
}

TEST_F(LightFixture, ListedExactlyWhileEnabledAndActive)
{
    Light* light = MakeLight(kLightPoint);
    EXPECT_TRUE(light->IsListed());
    EXPECT_EQ(1, CountSceneLights());
    light->SetEnabled(false);
    EXPECT_FALSE(light->IsListed());
    light->SetEnabled(true);
    // The object is already active, so this second activation must not list the light twice.
    light->GetGameObject()->Activate();
    EXPECT_EQ(1, CountSceneLights());
    // Destroying the object takes the light with it, and the light must leave the scene's list on
    // the way. The light pointer is dead after this line.
    DestroyObjectChecked(light->GetGameObject(), true);
    EXPECT_EQ(0, CountSceneLights());
}

TEST_F(LightFixture, SpotAngleOf180OrMoreKeepsTheDerivedValuesFinite)
{
    Light* light = MakeLight(kLightSpot);
    // The half angle is what matters: at 180 it is 90 degrees, where the cotangent reaches zero,
    // and at 200 it is 100 degrees, where it would be about -0.18. The derived values must stay
    // positive and finite there.
    for (float angle : {179.0f, 180.0f, 200.0f, 1000.0f})
    {
        light->SetSpotAngle(angle);
        // The stored angle is returned as set; only the values derived from it are limited.
        EXPECT_EQ(angle, light->GetSpotAngle());
        EXPECT_GT(light->GetSpotCotangent(), 0.0f) << angle;
        EXPECT_TRUE(std::isfinite(light->GetSpotBoundsScale())) << angle;
        Matrix4x4f matrix;
        ASSERT_TRUE(light->ComputeLightMatrix(matrix));
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(std::isfinite(matrix.m_Data[i])) << angle;
    }
    // The sphere encloses the cone's far corners.
    light->SetSpotAngle(90.0f);
    // At 90 degrees the half angle is 45 and its tangent is 1, so a far corner lies at (r, r, r)
    // for range r, a distance of sqrt(3) * r.
    EXPECT_NEAR(std::sqrt(3.0f), light->GetSpotBoundsScale(), 1e-5f);
}

// Lights with textures that can be their cookies.
class CookieFixture : public LightFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        LightFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                               &Texture::CleanupClass);
        RegisterClassCallbacks(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Cubemap, &Cubemap::RegisterClass, nullptr, nullptr, nullptr);
    }

    // T must be a registered class with a kClassID, and a Texture2D or derived from it, as the
    // cookie table below stores the results as Texture2D pointers.
    template <class T> static T* MakeTexture(const char* name)
    {
        T* texture = static_cast<T*>(ProduceObject(T::kClassID, 0, kMemTexture, kCreateObjectDefault));
        texture->SetName(name);
        // Four bytes a texel; the cube map makes its six faces of this size.
        EXPECT_TRUE(texture->InitTexture(4, 4, 4, 0, 1, 1, 0));
        return texture;
    }
};

// A cube map on a spot or directional light and a 2D texture on a point light are no cookie, with one
// warning naming the light however often the cookie is looked at; the right kind is used.
TEST_F(CookieFixture, CookieOfTheWrongDimensionIsNoCookieWithOneWarning)
{
    Cubemap* cube = MakeTexture<Cubemap>("Cube");
    Texture2D* flat = MakeTexture<Texture2D>("Flat");
    const struct
    {
        int32_t type;
        Texture2D* cookie;
        // The text expected after the light's name, or null where the cookie must be accepted.
        const char* warning;
    } cases[] = {
        {kLightSpot, cube,
         "its cookie is a cube texture, which a spot light cannot use; the light has no cookie"},
        {kLightDirectional, cube,
         "its cookie is a cube texture, which a directional light cannot use; the light has no cookie"},
        {kLightPoint, flat,
         "its cookie is a 2D texture, which a point light cannot use; the light has no cookie"},
        {kLightSpot, flat, nullptr},
        {kLightDirectional, flat, nullptr},
        {kLightPoint, cube, nullptr},
    };
    for (const auto& c : cases)
    {
        Light* light = MakeLight(c.type);
        // The warning is expected to start with "Light Lamp: ", so the name must be set before the
        // cookie is.
        light->GetGameObject()->SetName("Lamp");
        LogCapture log;
        // Both this call and the next one may look at the cookie, which is what gives a repeated
        // warning its chance to appear.
        light->SetCookieID(c.cookie->GetInstanceID());
        light->PrecomputeCookieAndKeyword();
        if (c.warning == nullptr)
        {
            EXPECT_TRUE(light->HasCookie()) << c.type;
            EXPECT_EQ(c.cookie->GetInstanceID(), light->GetCookieTextureID()) << c.type;
            EXPECT_FALSE(log.Contains("cannot use")) << log.Text();
            continue;
        }
        EXPECT_FALSE(light->HasCookie()) << c.type;
        // Only a difference is required: a refused cookie must not leave its texture bound,
        // whatever is reported in its place.
        EXPECT_NE(c.cookie->GetInstanceID(), light->GetCookieTextureID()) << c.type;
        const std::string text = log.Text();
        const size_t at = text.find(std::string("Light Lamp: ") + c.warning);
        EXPECT_NE(std::string::npos, at) << text;
        // Looks for a second "cannot use" beginning one character past the first. If there is no
        // first, npos + 1 wraps to 0 and the search finds nothing, so only a repeat fails here.
        EXPECT_EQ(std::string::npos, text.find("cannot use", text.find("cannot use") + 1))
            << "warned twice: " << text;
    }
}

// A directional cookie tile of size 0 is drawn with the default size 10; the stored size stays.
TEST_F(CookieFixture, DirectionalCookieSizeZeroUsesTheDefaultSize)
{
    Light* light = MakeLight(kLightDirectional);
    light->SetCookieID(MakeTexture<Texture2D>("Flat")->GetInstanceID());
    // The matrix at size 10 is the reference that the zero sizes have to reproduce.
    light->m_CookieSize = 10.0f;
    Matrix4x4f expected;
    ASSERT_TRUE(light->ComputeLightMatrix(expected));
    // Negative zero is included because it equals zero in a comparison but divides to minus
    // infinity, so a check on the sign would treat it differently.
    for (float size : {0.0f, -0.0f})
    {
        light->m_CookieSize = size;
        // The default is applied when the matrix is computed, not written back to the field.
        EXPECT_EQ(size, light->GetCookieSize());
        Matrix4x4f matrix;
        ASSERT_TRUE(light->ComputeLightMatrix(matrix));
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(expected.m_Data[i], matrix.m_Data[i]) << i;
    }
}

TEST_F(LightFixture, NonFiniteAndNegativeStoredValuesTakeTheirDefaults)
{
    Light* light = MakeLight(kLightPoint);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fields are set directly, so the bad values reach the written bytes whatever a setter
    // might do with them.
    light->m_Intensity = nan;
    light->m_SpotAngle = std::numeric_limits<float>::infinity();
    light->m_Color.g = nan;
    light->m_ShadowBias = nan;
    light->m_Range = -3.0f;
    // Written from one light and read into another, so the bad values arrive as they would from
    // stored data. Reading must succeed; the repair is expected from CheckConsistency.
    const TransferTest::Bytes bytes = TransferTest::WriteObject(*light);
    Light* loaded = MakeLight(kLightPoint);
    ASSERT_FALSE(TransferTest::ReadObject<SequentialBinaryReader>(*loaded, bytes).failed);
    LogCapture log;
    loaded->CheckConsistency();
    EXPECT_EQ(1.0f, loaded->GetIntensity());
    EXPECT_EQ(30.0f, loaded->GetSpotAngle());
    EXPECT_EQ(1.0f, loaded->GetColor().g);
    EXPECT_EQ(0.05f, loaded->m_ShadowBias);
    EXPECT_EQ(0.0f, loaded->GetRange());
    // The final colour depends on colour and intensity, so a NaN left in either would spread to
    // it.
    EXPECT_TRUE(std::isfinite(loaded->GetFinalColor().r));
    EXPECT_TRUE(log.Contains("its intensity is not a finite number")) << log.Text();
    EXPECT_TRUE(log.Contains("its range -3 is negative")) << log.Text();
    // The negative range became 0, and a point light without range is not rendered, as in the
    // table of ValidForRenderingTable.
    EXPECT_FALSE(loaded->IsValidForRendering(0xFFFFFFFFu));
}

TEST_F(LightFixture, VertexLightDataRowsAndUnknownType)
{
    Light* light = MakeLight(kLightSpot, Vector3f(1.0f, 2.0f, 3.0f));
    light->SetRange(5.0f);
    light->SetSpotAngle(40.0f);
    // Fetching the data also brings it up to date, so the dirty flag is expected to be clear
    // afterwards. The pointer is kept and read again at the end of the test.
    const float* d = light->GetCurrentVertexLightData();
    EXPECT_FALSE(light->IsVertexLightDataDirty());
    // The first row is the position (1, 2, 3) with 1 in the fourth place. The 1 at index 6 is the
    // z of the light's direction, as an unrotated light points along +z. Index 12 holds the range
    // and 14 the full spot angle in degrees.
    EXPECT_EQ(1.0f, d[0]);
    EXPECT_EQ(3.0f, d[2]);
    EXPECT_EQ(1.0f, d[3]);
    EXPECT_EQ(1.0f, d[6]);
    EXPECT_EQ(5.0f, d[12]);
    EXPECT_FLOAT_EQ(1.0f, d[13]);
    EXPECT_EQ(40.0f, d[14]);
    LogCapture log;
    // Set directly to a value outside the known types. The update must log it and leave a usable
    // position row instead of garbage.
    light->m_Type = 7;
    light->UpdateVertexLightData();
    EXPECT_TRUE(log.Contains("Unsupported light type"));
    EXPECT_EQ(1.0f, d[0]);
}

TEST_F(LightFixture, MainLightTiesKeepTheEarlierAndNotImportantNeverWins)
{
    Light* a = MakeLight(kLightDirectional);
    Light* b = MakeLight(kLightDirectional);
    Light* c = MakeLight(kLightDirectional);
    c->SetIntensity(4.0f);
    // This light is four times as bright as the others, so only its render mode can keep it from
    // becoming the main light.
    c->SetRenderMode(kLightRenderNotImportant);
    ActiveLights active(kMemTempAlloc);
    dynamic_array<ShadowedLightCullInfo> shadowed(kMemTempAlloc);
    CullLights(MakeCamera(), active, shadowed);
    ASSERT_EQ(3u, active.size());
    EXPECT_TRUE(active.hasMainLight);
    // The main light is expected at the front. The first two lights are equal, so the one made
    // earlier takes the place; the third is passed over as main light but still stays in the list.
    EXPECT_EQ(a->GetInstanceID(), active.lights[0].lightInstanceID);
    EXPECT_EQ(b->GetInstanceID(), active.lights[1].lightInstanceID);
    EXPECT_EQ(c->GetInstanceID(), active.lights[2].lightInstanceID);
    EXPECT_EQ(3, active.numDirectionalLights);
}

TEST_F(LightFixture, OffScreenFadeAndDrop)
{
    // Radius 2; the view's left plane x = z. At z = 10 a centre at x = 10 + d * sqrt(2) lies d outside.
    const float s = std::sqrt(2.0f);
    // The centre is 3 outside the plane and the radius is 2, leaving a gap of 1. The fade is 1 -
    // 1/2 = 0.5.
    Light* near = MakeLight(kLightPoint, Vector3f(10.0f + 3.0f * s, 0.0f, 10.0f));
    near->SetRange(2.0f);
    // The centre is 4 outside, so the gap of 2 equals the range. The fade would be 0, and the
    // light is dropped from the list.
    Light* far = MakeLight(kLightPoint, Vector3f(10.0f + 4.0f * s, 0.0f, 10.0f));
    far->SetRange(2.0f);
    Light* inside = MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, 10.0f));
    inside->SetRange(2.0f);
    ActiveLights active(kMemTempAlloc);
    dynamic_array<ShadowedLightCullInfo> shadowed(kMemTempAlloc);
    CullLights(MakeCamera(), active, shadowed);
    ASSERT_EQ(2u, active.size());
    // The light inside the view was made last but comes first, because on-screen lights are placed
    // ahead of off-screen ones.
    EXPECT_EQ(inside->GetInstanceID(), active.lights[0].lightInstanceID);
    EXPECT_TRUE(active.lights[0].isOnScreen);
    EXPECT_GT(active.lights[0].screenRect[2], 0.0f);
    EXPECT_EQ(near->GetInstanceID(), active.lights[1].lightInstanceID);
    EXPECT_TRUE(active.lights[1].isOffscreen);
    EXPECT_NEAR(0.5f, active.lights[1].fade, 1e-4f);
    EXPECT_EQ(1, active.numOnScreenPointLights);
    EXPECT_EQ(1, active.numOffScreenPointLights);
}

TEST_F(LightFixture, SpotPastTheFarPlaneIsNotOnScreen)
{
    // Its sphere reaches into the view; its cone points away, beyond the far plane.
    Light* spot = MakeLight(kLightSpot, Vector3f(0.0f, 0.0f, 105.0f));
    // The sphere covers z from 85 to 125 and so crosses the far plane at 100, while the cone
    // starts at 105 and opens towards +z. A test of the sphere alone would call this light
    // visible.
    spot->SetRange(20.0f);
    spot->SetSpotAngle(30.0f);
    ActiveLights active(kMemTempAlloc);
    dynamic_array<ShadowedLightCullInfo> shadowed(kMemTempAlloc);
    CullLights(MakeCamera(), active, shadowed);
    // The light stays in the list, as its sphere does touch the view, but it is given an empty
    // screen rectangle.
    ASSERT_EQ(1u, active.size());
    EXPECT_FALSE(active.lights[0].isOnScreen);
    EXPECT_EQ(0.0f, active.lights[0].screenRect[2]);
    EXPECT_EQ(0.0f, active.lights[0].screenRect[3]);
}

TEST_F(LightFixture, LightListsSortByImportanceAndTestTheRotatedBox)
{
    // The three lights share position and range, so distance cannot affect the order and intensity
    // alone decides: 7, 3, and the default 1 of the mixed light.
    Light* strong = MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, 10.0f));
    strong->SetRange(10.0f);
    strong->SetIntensity(7.0f);
    Light* weak = MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, 10.0f));
    weak->SetRange(10.0f);
    weak->SetIntensity(3.0f);
    // A mixed light: never a candidate of a lightmapped renderer.
    Light* mixed = MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, 10.0f));
    mixed->SetRange(10.0f);
    mixed->m_ActuallyLightmapped = true;
    mixed->m_Lightmapping = 1;
    ActiveLights active(kMemTempAlloc);
    dynamic_array<ShadowedLightCullInfo> shadowed(kMemTempAlloc);
    CullLights(MakeCamera(), active, shadowed);
    ASSERT_EQ(3u, active.size());

    dynamic_array<VisibleRenderer> visible(kMemTempAlloc);
    visible.push_back(MakeNode(Vector3f(0.0f, 0.0f, 10.0f), Vector3f(0.5f, 0.5f, 0.5f)));
    VisibleRenderer lightmapped = MakeNode(Vector3f(0.0f, 0.0f, 10.0f), Vector3f(0.5f, 0.5f, 0.5f));
    lightmapped.lightmapIndex = 0;
    visible.push_back(lightmapped);
    dynamic_array<LightCandidate> serial(kMemTempAlloc), parallel(kMemTempJobAlloc);
    dynamic_array<int32_t> serialOffsets(kMemTempAlloc), parallelOffsets(kMemTempJobAlloc);
    // The one-by-one version serves as the reference for the job version below, given the same
    // path and probe flags.
    BuildRendererLightListsSerial(1, 0, visible, active, serial, serialOffsets);
    JobHandle fence;
    ScheduleRendererLightLists(fence, 1, 0, visible, active, nullptr, parallel, parallelOffsets);
    // The job's output arrays may be read only after this wait.
    WaitForJobCompletion(fence);
    // There is one offset more than there are renderers: the candidates of renderer i run from
    // offsets[i] up to but not including offsets[i + 1]. Here the offsets are 0, 3, 5.
    ASSERT_EQ(3u, parallelOffsets.size());
    ASSERT_EQ(serialOffsets.size(), parallelOffsets.size());
    for (size_t i = 0; i < serialOffsets.size(); ++i)
        EXPECT_EQ(serialOffsets[i], parallelOffsets[i]);
    // Renderer 0: strong (7), weak (3) and mixed (1) in importance order; renderer 1 leaves the mixed
    // light out.
    ASSERT_EQ(3, parallelOffsets[1] - parallelOffsets[0]);
    // A candidate holds an index into active.lights, not a light ID, so it has meaning only
    // together with the same ActiveLights.
    EXPECT_EQ(strong->GetInstanceID(), active.lights[(size_t)parallel[0].activeLightIndex].lightInstanceID);
    EXPECT_EQ(weak->GetInstanceID(), active.lights[(size_t)parallel[1].activeLightIndex].lightInstanceID);
    EXPECT_EQ(mixed->GetInstanceID(), active.lights[(size_t)parallel[2].activeLightIndex].lightInstanceID);
    EXPECT_GT(parallel[0].importance, parallel[1].importance);
    EXPECT_GT(parallel[1].importance, parallel[2].importance);
    ASSERT_EQ(2, parallelOffsets[2] - parallelOffsets[1]);
    for (int32_t i = parallelOffsets[1]; i < parallelOffsets[2]; ++i)
        EXPECT_NE(mixed->GetInstanceID(),
                  active.lights[(size_t)parallel[i].activeLightIndex].lightInstanceID);

    // A probe-lit renderer leaves the mixed light out only where the scene's probes light it, and
    // on path 0 never; a renderer with a realtime lightmap is not probe-lit.
    struct ProbeCase
    {
        int32_t path;
        int32_t usage;
        uint32_t probeFlags;
        // Candidates expected out of the three lights: 2 when the mixed light is left out, 3 when
        // it is kept.
        int32_t expected;
        uint16_t dynamicIndex = 0xFFFF;
    };
    // On path 1, usage 1 depends on flag bit 3 and usage 2 on bit 4. The wrong bit, or usage 0
    // with both bits set (0x18), keeps all three lights. The last two rows have the right bit but
    // a realtime lightmap index, 0 or 5, and so keep all three as well.
    const ProbeCase probeCases[] = {
        {1, 1, 1u << 3, 2}, {1, 1, 0, 3},       {0, 1, 1u << 3, 3},       {1, 2, 1u << 4, 2},
        {1, 2, 1u << 3, 3}, {1, 0, 0x18, 3},    {1, 1, 1u << 3, 3, 0},    {1, 2, 1u << 4, 3, 5},
    };
    for (const ProbeCase& c : probeCases)
    {
        SCOPED_TRACE(testing::Message() << "path " << c.path << " usage " << c.usage << " flags "
                                        << c.probeFlags << " dynamic lightmap " << c.dynamicIndex);
        dynamic_array<VisibleRenderer> probeLit(kMemTempAlloc);
        probeLit.push_back(MakeNode(Vector3f(0.0f, 0.0f, 10.0f), Vector3f(0.5f, 0.5f, 0.5f)));
        probeLit[0].lightProbeUsage = c.usage;
        probeLit[0].lightmapIndexDynamic = c.dynamicIndex;
        JobHandle probeFence;
        // The output arrays are reused from the previous case, so each build has to replace their
        // content and not append to it.
        ScheduleRendererLightLists(probeFence, c.path, c.probeFlags, probeLit, active, nullptr, parallel,
                                   parallelOffsets);
        WaitForJobCompletion(probeFence);
        ASSERT_EQ(2u, parallelOffsets.size());
        EXPECT_EQ(c.expected, parallelOffsets[1] - parallelOffsets[0]);
        BuildRendererLightListsSerial(c.path, c.probeFlags, probeLit, active, serial, serialOffsets);
        EXPECT_EQ(c.expected, serialOffsets[1] - serialOffsets[0]);
    }
}

TEST_F(LightFixture, JobListsTestingFourLightsAtATimeMatchTheOneByOneReference)
{
    // Runs whose lengths are not multiples of four, lights on a coarse grid so that boxes and spheres
    // often just touch, masks and mixed lights that filter some lanes out.
    std::mt19937 random(71);
    // Returns a multiple of step between -steps and +steps: grid(0.5, 14) gives -7 to 7 in halves.
    // The remainder is cast to int before the subtraction, as unsigned arithmetic would wrap for
    // values below steps.
    auto grid = [&random](float step, int steps)
    { return step * (float)((int)(random() % (2 * steps + 1)) - steps); };
    ActiveLights active(kMemTempAlloc);
    // The runs follow the layout that the counts below describe: directional, on-screen spot,
    // on-screen point, off-screen spot, off-screen point. They start at indices 0, 2, 7, 10 and
    // 16, so groups of four rarely line up with a run.
    const int32_t runs[5] = {2, 5, 3, 6, 1};
    const int32_t types[5] = {kLightDirectional, kLightSpot, kLightPoint, kLightSpot, kLightPoint};
    for (int32_t run = 0; run < 5; ++run)
        for (int32_t i = 0; i < runs[run]; ++i)
        {
            ActiveLight& light = active.lights.emplace_back();
            light.type = types[run];
            light.position = Vector3f(grid(1.0f, 6), grid(1.0f, 6), grid(1.0f, 6));
            light.range = 1.0f + (float)(random() % 6);
            light.luminance = 0.5f + (float)(random() % 4);
            // 0x5 allows layers 0 and 2 and refuses layer 1; the renderers below use layers 0 to
            // 2.
            light.cullingMask = random() % 4 == 0 ? 0x5u : 0xFFFFFFFFu;
            // Marks about one light in five as mixed, to be refused by the lightmapped renderers
            // below.
            light.bakeKind = random() % 5 == 0 ? 1 : 0;
            light.renderMode = (int32_t)(random() % 3);
            // Half angles of 0.25, 0.5, 0.75 or 1 radian.
            light.spotCotangent = 1.0f / std::tan(0.25f + 0.25f * (float)(random() % 4));
            Matrix4x4f toLocal;
            // A turn of 45 degrees about y. The on-screen spots in run 1 stay unrotated, so both
            // aligned and turned cones are tested.
            toLocal.SetTR(Vector3f(0.0f, 0.0f, 0.0f), Quaternionf(0.0f, 0.38268343f, 0.0f, 0.92387953f));
            Matrix4x4f move;
            move.SetTranslate(Vector3f(-light.position.x, -light.position.y, -light.position.z));
            light.worldToLocal = run == 1 ? move : toLocal * move;
            // Range divided by the cotangent is the cone's half width at its far end.
            const float side = light.range / light.spotCotangent;
            light.bounds = AABB(light.position, Vector3f(side, side, light.range));
            light.isOffscreen = run >= 3;
        }
    // The counts tell the list builder where each run begins and ends. They must match what was
    // pushed above, or lights would be tested as the wrong kind.
    active.numDirectionalLights = runs[0];
    active.numOnScreenSpotLights = runs[1];
    active.numOnScreenPointLights = runs[2];
    active.numOffScreenSpotLights = runs[3];
    active.numOffScreenPointLights = runs[4];

    dynamic_array<VisibleRenderer> visible(kMemTempJobAlloc);
    for (int32_t i = 0; i < 600; ++i)
    {
        // Extents go from 0 to 1.75 in quarters, so boxes that are flat or shrunk to a point are
        // included.
        VisibleRenderer node = MakeNode(Vector3f(grid(0.5f, 14), grid(0.5f, 14), grid(0.5f, 14)),
                                        Vector3f(0.25f * (float)(random() % 8), 0.25f * (float)(random() % 8),
                                                 0.25f * (float)(random() % 8)));
        if (i % 3 == 0)
        {
            // Rotated and stretched: the oriented-box test decides what the world box lets through.
            node.worldMatrix.SetTRS(node.worldBounds.GetCenter(),
                                    Quaternionf(0.0f, 0.0f, 0.38268343f, 0.92387953f),
                                    Vector3f(1.0f, 2.0f, 0.5f));
            // The matrix now has unequal scale, and this field has to say so along with it.
            node.transformType = (int32_t)kTransformKindNonUniformScale;
        }
        node.layer = (int32_t)(random() % 3);
        // About one renderer in four is lightmapped and must therefore refuse the mixed lights.
        node.lightmapIndex = random() % 4 == 0 ? 0 : 0xFFFF;
        visible.push_back(node);
    }
    dynamic_array<LightCandidate> serial(kMemTempAlloc), parallel(kMemTempJobAlloc);
    dynamic_array<int32_t> serialOffsets(kMemTempAlloc), parallelOffsets(kMemTempJobAlloc);
    BuildRendererLightListsSerial(1, 0, visible, active, serial, serialOffsets);
    std::vector<bool> serialOffscreen;
    // Both versions write hasOffscreenLights into the same renderer records, so the reference
    // results are saved before the job version overwrites them.
    for (const VisibleRenderer& node : visible)
        serialOffscreen.push_back(node.hasOffscreenLights);
    // With worker threads present, the lists can be built in parallel and then joined in renderer
    // order. The scheduler is taken down only after the fence has been waited for.
    CreateJobScheduler(2);
    JobHandle fence;
    ScheduleRendererLightLists(fence, 1, 0, visible, active, nullptr, parallel, parallelOffsets);
    WaitForJobCompletion(fence);
    DestroyJobScheduler();

    ASSERT_EQ(serialOffsets.size(), parallelOffsets.size());
    ASSERT_EQ(serial.size(), parallel.size());
    for (size_t i = 0; i < serialOffsets.size(); ++i)
        ASSERT_EQ(serialOffsets[i], parallelOffsets[i]) << "renderer " << i;
    for (size_t i = 0; i < serial.size(); ++i)
    {
        ASSERT_EQ(serial[i].activeLightIndex, parallel[i].activeLightIndex) << "candidate " << i;
        // Compared exactly, without tolerance: the four-lane path has to arrive at the same
        // floating-point values as the single one, since the importance decides the order of
        // lights.
        ASSERT_EQ(serial[i].importance, parallel[i].importance) << "candidate " << i;
    }
    size_t withOffscreen = 0, localCandidates = 0;
    for (size_t i = 0; i < visible.size(); ++i)
    {
        EXPECT_EQ(serialOffscreen[i], visible[i].hasOffscreenLights) << "renderer " << i;
        withOffscreen += visible[i].hasOffscreenLights ? 1 : 0;
    }
    // Indices 0 and 1 are the directional lights; from runs[0] on, a light had to pass a box test
    // to be listed.
    for (const LightCandidate& c : serial)
        localCandidates += c.activeLightIndex >= runs[0] ? 1 : 0;
    // Enough of every outcome for the comparison to mean something.
    EXPECT_GT(withOffscreen, 30u);
    EXPECT_LT(withOffscreen, 570u);
    EXPECT_GT(localCandidates, 300u);
}

TEST_F(LightFixture, RotatedBoxMissingTheSphereIsNoCandidate)
{
    Light* light = MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, 10.0f));
    light->SetRange(1.0f);
    ActiveLights active(kMemTempAlloc);
    dynamic_array<ShadowedLightCullInfo> shadowed(kMemTempAlloc);
    CullLights(MakeCamera(), active, shadowed);
    ASSERT_EQ(1u, active.size());
    // A long thin box along the diagonal, centred 1.6 from the light along x and y: its world box
    // holds the light's sphere, the box itself passes 1.13 from the light.
    const float c = 0.8f * std::sqrt(2.0f);
    VisibleRenderer node = MakeNode(Vector3f(c, -c, 10.0f), Vector3f(3.0f, 0.05f, 0.05f));
    // A turn of 45 degrees about z puts the long axis at right angles to the line from the light
    // to the box centre. The centre is 1.6 away and the half thickness is 0.05, so the nearest
    // point is 1.55 away, beyond the range of 1.
    node.worldMatrix.SetTR(Vector3f(c, -c, 10.0f), Quaternionf(0.0f, 0.0f, 0.38268343f, 0.92387953f));
    // The half size of the turned box is (3 + 0.05) / sqrt(2), about 2.16, rounded up to 2.2. In x
    // this box starts at about -1.07, so the light at 0 lies within it.
    node.worldBounds = AABB(Vector3f(c, -c, 10.0f), Vector3f(2.2f, 2.2f, 0.05f));
    dynamic_array<VisibleRenderer> visible(kMemTempAlloc);
    visible.push_back(node);
    // Has the same world box but no rotation, so its own box really does contain the light's
    // centre. It must get the light, which shows that the first renderer was refused by the
    // oriented test and not by the world box.
    VisibleRenderer straight = MakeNode(Vector3f(c, -c, 10.0f), Vector3f(2.2f, 2.2f, 0.05f));
    visible.push_back(straight);
    dynamic_array<LightCandidate> candidates(kMemTempAlloc);
    dynamic_array<int32_t> offsets(kMemTempAlloc);
    BuildRendererLightListsSerial(1, 0, visible, active, candidates, offsets);
    EXPECT_EQ(0, offsets[1] - offsets[0]);
    EXPECT_EQ(1, offsets[2] - offsets[1]);
}

TEST_F(LightFixture, PixelLightCountTwoWithImportances543)
{
    ActiveLights active(kMemTempAlloc);
    Light* lights[3];
    for (int i = 0; i < 3; ++i)
    {
        lights[i] = MakeLight(kLightPoint, Vector3f((float)i, 0.0f, 10.0f));
        // The active lights are filled by hand, without a cull, so the importances can be chosen
        // freely. The instance IDs belong to real lights because the block builder looks them up.
        ActiveLight& a = active.lights.emplace_back();
        a.lightInstanceID = lights[i]->GetInstanceID();
        a.type = kLightPoint;
        a.range = 10.0f;
        a.cullingMask = 0xFFFFFFFFu;
        a.position = lights[i]->GetWorldPosition();
    }
    active.numOnScreenPointLights = 3;
    // Given in falling order of importance, as the list builder delivers them.
    const LightCandidate candidates[3] = {{0, 5.0f}, {1, 4.0f}, {2, 3.0f}};
    ForwardLightSettings settings;
    settings.pixelLightCount = 2;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const VisibleRenderer node = MakeNode(Vector3f(0.0f, 0.0f, 10.0f), Vector3f(0.5f, 0.5f, 0.5f));
    BuildForwardLightsBlock(buffer, candidates, 3, &active, node, settings);
    // The block is read in place at the start of the buffer, so the buffer is emptied before each
    // rebuild, and this reference must not be used after that.
    const ForwardLightsBlock& block = *reinterpret_cast<const ForwardLightsBlock*>(buffer.data());
    ASSERT_EQ(2, block.pixelLightCount);
    // With room for two pixel lights, lights 0 and 1 are per-pixel. Light 1, the last of them, is
    // also the first vertex light, followed by light 2.
    ASSERT_EQ(2, block.vertexLightCount);
    EXPECT_EQ(&active.lights[0], block.GetPixelLight(0));
    EXPECT_EQ(&active.lights[1], block.GetPixelLight(1));
    // Works out as 1 / 2.001, just under 0.5: how far the last pixel light stands above the first
    // light left out, relative to the strongest. The 0.001 keeps the division valid when all
    // importances are equal.
    EXPECT_FLOAT_EQ((4.0f - 3.0f) / (5.0f - 3.0f + 0.001f), block.lastPixelLightFade);
    EXPECT_EQ(&active.lights[1], block.GetVertexLight(0));
    EXPECT_EQ(&active.lights[2], block.GetVertexLight(1));
    // All three are point lights, so none can be the main light.
    EXPECT_EQ(nullptr, block.mainLight);

    // Lightmapped: the lights neither main nor per-pixel are dropped, not made vertex lights.
    buffer.resize_uninitialized(0);
    settings.flags = kLightBlockLightmapped;
    BuildForwardLightsBlock(buffer, candidates, 3, &active, node, settings);
    const ForwardLightsBlock& mapped = *reinterpret_cast<const ForwardLightsBlock*>(buffer.data());
    EXPECT_EQ(2, mapped.pixelLightCount);
    EXPECT_EQ(0, mapped.vertexLightCount);

    // A light destroyed since the cull is left out.
    buffer.resize_uninitialized(0);
    settings.flags = 0;
    // The record in active.lights remains and only the Light object is gone, so the builder has to
    // notice the dead instance ID itself.
    DestroyObjectChecked(lights[0]->GetGameObject(), true);
    BuildForwardLightsBlock(buffer, candidates, 3, &active, node, settings);
    const ForwardLightsBlock& left = *reinterpret_cast<const ForwardLightsBlock*>(buffer.data());
    // Lights 1 and 2 move up, so the limit of two is still filled.
    EXPECT_EQ(2, left.pixelLightCount);
    EXPECT_EQ(&active.lights[1], left.GetPixelLight(0));
}

TEST_F(LightFixture, TwelveCandidatesGiveEightVertexLightsInTheirSlots)
{
    ActiveLights active(kMemTempAlloc);
    LightCandidate candidates[12];
    for (int i = 0; i < 12; ++i)
    {
        Light* light = MakeLight(kLightPoint, Vector3f((float)i, 0.0f, 0.0f));
        light->SetRange(2.0f);
        ActiveLight& a = active.lights.emplace_back();
        a.lightInstanceID = light->GetInstanceID();
        a.type = kLightPoint;
        // Importances fall from 12 to 1, so the first eight candidates are also the eight
        // strongest.
        candidates[i] = {i, 12.0f - (float)i};
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    AppendVertexLitLights(buffer, candidates, 12, &active);
    uint32_t count = 0;
    // Copied out as bytes, since the buffer is raw storage with the count at its front.
    std::memcpy(&count, buffer.data(), sizeof(count));
    ASSERT_EQ(8u, count);
    // The count takes up a whole pointer's space, which keeps the light pointers that follow it
    // aligned.
    const ActiveLight* const* lights =
        reinterpret_cast<const ActiveLight* const*>(buffer.data() + sizeof(void*));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(&active.lights[(size_t)i], lights[i]);

    GlobalShaderState context;
    // Only three of the eight lights are passed on, so slot 2 is the last one in use and slot 3
    // must be filled as unused.
    SetupVertexLights(3, lights, context.keywords);
    float v[4];
    ASSERT_TRUE(GetBuiltinVector("vexel_VertexLightParams", v));
    EXPECT_EQ(3.0f, v[0]);
    ASSERT_TRUE(GetBuiltinVector("vexel_LightAtten2", v));
    // For a point light the first value is -1. With range 2, the third is 25 / range squared =
    // 6.25, the factor of the attenuation curve, and the fourth is the range squared, 4.
    EXPECT_EQ(-1.0f, v[0]);
    EXPECT_FLOAT_EQ(25.0f / 4.0f, v[2]);
    EXPECT_EQ(4.0f, v[3]);
    ASSERT_TRUE(GetBuiltinVector("vexel_LightPosition3", v));
    // An unused slot gets the direction (0, 0, 1) with 0 in the fourth place and a black colour,
    // so a shader that still evaluates it adds no light.
    EXPECT_EQ(1.0f, v[2]);
    EXPECT_EQ(0.0f, v[3]);
    ASSERT_TRUE(GetBuiltinVector("vexel_LightColor3", v));
    EXPECT_EQ(0.0f, v[0] + v[1] + v[2] + v[3]);
    // The three lights in use are all point lights, so the spot variant must stay off.
    EXPECT_TRUE(context.keywords.IsEnabled(kKeywordPoint));
    EXPECT_FALSE(context.keywords.IsEnabled(kKeywordSpot));
}

TEST_F(LightFixture, DroppingDestroyedRenderersKeepsTheLightListsInStep)
{
    // Three records; the middle one's object is destroyed before the draw.
    Light* kept0 = MakeLight(kLightPoint);
    Light* gone = MakeLight(kLightPoint);
    Light* kept2 = MakeLight(kLightPoint);
    CameraCullResults results;
    // Lights stand in for renderers here. Dropping a record depends on whether its instance ID
    // still leads to an object, so any object that can be destroyed will do.
    for (Light* owner : {kept0, gone, kept2})
    {
        VisibleRenderer& node = results.visibleRenderers.emplace_back();
        node.instanceID = owner->GetInstanceID();
    }
    // Candidates: renderer 0 has {0}, renderer 1 {1, 2}, renderer 2 {3}.
    for (int32_t i = 0; i < 4; ++i)
        results.lightCandidates.push_back(LightCandidate{i, (float)i});
    // One entry per renderer plus the end: 0, 1, 3, 4. The middle renderer owns candidates 1 and
    // 2.
    for (int32_t offset : {0, 1, 3, 4})
        results.lightOffsets.push_back(offset);
    DestroyObjectChecked(gone->GetGameObject(), true);
    DropDestroyedVisibleRenderers(results);
    ASSERT_EQ(2u, results.visibleRenderers.size());
    ASSERT_EQ(3u, results.lightOffsets.size());
    int32_t count = 0;
    const LightCandidate* first = GetRendererLightCandidates(results, 0, count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(0, first[0].activeLightIndex);
    // The former renderer 2 is now at index 1 and must still get candidate 3. Had only the
    // renderer records been compacted, index 1 would return the two candidates of the destroyed
    // one.
    const LightCandidate* last = GetRendererLightCandidates(results, 1, count);
    ASSERT_EQ(1, count);
    EXPECT_EQ(3, last[0].activeLightIndex);
}

TEST_F(LightFixture, ScissorRectangleRoundsToPixels)
{
    const float rect[4] = {0.25f, 0.5f, 0.5f, 0.25f};
    // The rectangle is x, y, width and height as fractions of the viewport. Left is 10 + 0.25 * 63
    // = 25.75, rounded to 26; bottom is 20 + 0.5 * 47 = 43.5, rounded to 44.
    const RectInt scissor = ComputeLightScissorRect(rect, Rectf(10.0f, 20.0f, 63.0f, 47.0f), 0);
    EXPECT_EQ(26, scissor.x);
    EXPECT_EQ(44, scissor.y);
    // The far edge 57.25 rounds to 57.
    EXPECT_EQ(57 - 26, scissor.width);
    // The edges are rounded, not the size: the far edge 55.25 becomes 55, so the height is 11,
    // while rounding 0.25 * 47 = 11.75 would give 12. Rectangles that share an edge therefore meet
    // without a gap or an overlap.
    EXPECT_EQ(55 - 44, scissor.height);
    // With 1 as the last argument, the result is relative to the viewport, so its origin of 10 is
    // left out: 0.25 * 63 = 15.75 rounds to 16.
    const RectInt local = ComputeLightScissorRect(rect, Rectf(10.0f, 20.0f, 63.0f, 47.0f), 1);
    EXPECT_EQ(16, local.x);
}
} // namespace
} // namespace LightCullingTesting
