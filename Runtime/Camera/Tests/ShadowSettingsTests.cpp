// The shadow vocabulary: availability over build, device and quality; the keyword choice for a
// light; the fade parameters; the culling sphere; the cascade parameters; the capability hook.
#include <cmath>
#include <limits>

#include "Runtime/Camera/Shadows/ShadowSettings.h"
#include "Runtime/Camera/Tests/CameraTestFixture.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
using CameraTests::CameraFixture;

// Sets up build settings, quality settings and device capabilities that permit shadows, plus one
// camera. A test changes a single input through m_Build, GetGraphicsCaps or Level and checks what
// the shadow functions make of it. Those functions read global state, so SetUp fills it and
// TearDown puts it back.
class ShadowSettingsTest : public CameraFixture
{
protected:
    void RegisterExtraClassCallbacks() override
    {
        CameraFixture::RegisterExtraClassCallbacks();
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        BuildSettings::RegisterClassCallbacks();
        QualitySettings::RegisterClassCallbacks();
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        QualitySettings::UserDefaultQuery() = nullptr;
        InitializeManagerContext();
        // The capabilities are global to the process. A full copy is kept, because the tests write
        // to them through the reference.
        m_SavedCaps = GetGraphicsCaps();
        m_Build = static_cast<BuildSettings*>(
            ProduceObject(BuildSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerInContext(BuildSettings::kManagerContextSlot, m_Build);
        m_Quality = static_cast<QualitySettings*>(
            ProduceObject(QualitySettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // Must run before Level is used: Level dereferences the current quality setting without a
        // check, and the assertion below stops the test if there is none.
        m_Quality->CheckConsistency();
        SetManagerInContext(kManagerQualitySettings, m_Quality);
        ASSERT_NE(m_Quality->GetCurrentForTests(), nullptr);
        m_Camera = MakeCamera("Camera", 0.0f, false);

        // A device and build that allow everything; each case takes one thing away.
        m_Build->hasShadows = m_Build->hasSoftShadows = true;
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasRenderTextures = caps.hasRenderToCubemap = caps.hasShadowMaps = true;
        caps.npotSupport = 2;
        caps.softShadowsDisabled = false;
        // Native shadow maps and cascades start switched off; the keyword cases turn them on where
        // they matter.
        caps.hasNativeShadowMaps = false;
        caps.hasShadowCascades = false;
        // 2 permits soft shadows, 1 hard ones only and 0 none.
        Level().shadows = 2;
        Level().shadowDistance = 40.0f;
        // 1 is stable fit, which uses split spheres for directional lights; 0 is close fit.
        Level().shadowProjection = 1;
    }
    // Also called in the middle of a test to start over, so it has to leave things in a state from
    // which SetUp can run again. The two context slots are emptied before the context itself is
    // cleaned up.
    void TearDown() override
    {
        GetGraphicsCaps() = m_SavedCaps;
        SetManagerInContext(kManagerQualitySettings, nullptr);
        SetManagerInContext(BuildSettings::kManagerContextSlot, nullptr);
        CleanupManagerContext();
        QualitySettings::UserDefaultQuery() = nullptr;
        CameraFixture::TearDown();
    }
    // Looks the level up on each call, because SetUp produces a new m_Quality. A reference kept
    // across a TearDown and SetUp pair would refer to the old object.
    QualitySetting& Level() { return *m_Quality->GetCurrentForTests(); }

    GraphicsCaps m_SavedCaps;
    BuildSettings* m_Build = nullptr;
    QualitySettings* m_Quality = nullptr;
    Camera* m_Camera = nullptr;
};

// The shadow bits 5-12 of a keyword set.
uint32_t ShadowBits(const ShaderKeywordSet& keywords)
{
    // The shadow keywords are adjacent and sit in the first word, so one shift and an eight-bit
    // mask isolate them.
    return (uint32_t)(keywords.words[0] >> kKeywordShadowsOff) & 0xFF;
}
// Positions after the shift in ShadowBits, not positions in the keyword set: kOff is the lowest
// shadow bit and kSingle the highest.
constexpr uint32_t kOff = 1 << 0, kDepth = 1 << 1, kScreen = 1 << 2, kCube = 1 << 3, kSoft = 1 << 4,
                   kSplit = 1 << 5, kNative = 1 << 6, kSingle = 1 << 7;

TEST_F(ShadowSettingsTest, AvailabilityFollowsBuildDeviceAndQuality)
{
    // The change is a plain function pointer, which a lambda without captures converts to. The
    // three results are shadows with the distance taken into account, shadows without it, and soft
    // shadows.
    struct Case
    {
        const char* what;
        void (*change)(BuildSettings&, GraphicsCaps&, QualitySetting&);
        bool shadows, shadowsWithoutDistance, soft;
    };
    // Soft availability is answered separately from shadow availability: with no shadow maps on
    // the device shadows are unavailable, yet soft still reports true. A caller that needs both
    // must ask both. A NaN distance has to act like 0, and it compares false with any number, so a
    // test for a positive distance rejects it.
    const Case cases[] = {
        {"everything allowed", [](BuildSettings&, GraphicsCaps&, QualitySetting&) {}, true, true, true},
        {"build without shadows",
         [](BuildSettings& b, GraphicsCaps&, QualitySetting&) { b.hasShadows = false; }, false, false, false},
        {"build without soft shadows",
         [](BuildSettings& b, GraphicsCaps&, QualitySetting&) { b.hasSoftShadows = false; }, true, true,
         false},
        {"no render textures",
         [](BuildSettings&, GraphicsCaps& c, QualitySetting&) { c.hasRenderTextures = false; }, false, false,
         true},
        {"no cube render textures",
         [](BuildSettings&, GraphicsCaps& c, QualitySetting&) { c.hasRenderToCubemap = false; }, false, false,
         true},
        {"no shadow maps", [](BuildSettings&, GraphicsCaps& c, QualitySetting&) { c.hasShadowMaps = false; },
         false, false, true},
        {"no npot", [](BuildSettings&, GraphicsCaps& c, QualitySetting&) { c.npotSupport = 0; }, false, false,
         true},
        {"device disables soft",
         [](BuildSettings&, GraphicsCaps& c, QualitySetting&) { c.softShadowsDisabled = true; }, true, true,
         false},
        {"quality hard only", [](BuildSettings&, GraphicsCaps&, QualitySetting& q) { q.shadows = 1; }, true,
         true, false},
        {"quality off", [](BuildSettings&, GraphicsCaps&, QualitySetting& q) { q.shadows = 0; }, false, false,
         false},
        {"distance 0", [](BuildSettings&, GraphicsCaps&, QualitySetting& q) { q.shadowDistance = 0.0f; },
         false, true, false},
        {"distance NaN",
         [](BuildSettings&, GraphicsCaps&, QualitySetting& q) { q.shadowDistance = std::nanf(""); }, false,
         true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Rebuilds the settings and capabilities, so that a change made by one row does not affect
        // the next. The pair stays balanced with the framework's own SetUp before and TearDown
        // after the test.
        TearDown();
        SetUp();
        c.change(*m_Build, GetGraphicsCaps(), Level());
        EXPECT_EQ(c.shadows, AreShadowsAvailable(true));
        EXPECT_EQ(c.shadowsWithoutDistance, AreShadowsAvailable(false));
        EXPECT_EQ(c.soft, AreSoftShadowsAvailable());
    }
    // Without quality settings nothing is available.
    SetManagerInContext(kManagerQualitySettings, nullptr);
    EXPECT_FALSE(AreShadowsAvailable(false));
    EXPECT_FALSE(AreSoftShadowsAvailable());
    // Fills the slot again, so the fixture is as SetUp left it when the test ends.
    SetManagerInContext(kManagerQualitySettings, m_Quality);
}

TEST_F(ShadowSettingsTest, KeywordsForLightShadowAndDevice)
{
    // Light type 0 is spot, 1 directional and 2 point; shadow type 0 is none, 1 hard and 2 soft.
    // Native, cascades and projection are not arguments of SetShadowKeywords but are read from the
    // device and quality state.
    struct Case
    {
        int32_t lightType, shadowType;
        bool screenSpace, softAllowed, native, cascades;
        int32_t projection;
        uint32_t expected;
    };
    const Case cases[] = {
        // Directional, hard, stable fit: split spheres; depth; native when the device has it.
        {1, 1, false, true, false, false, 1, kSplit | kDepth},
        {1, 1, false, true, true, false, 1, kSplit | kDepth | kNative},
        // Close fit: no split spheres.
        {1, 1, false, true, true, false, 0, kDepth | kNative},
        // Soft only when the type is soft and soft is allowed.
        {1, 2, false, true, false, false, 1, kSplit | kDepth | kSoft},
        {1, 2, false, false, false, false, 1, kSplit | kDepth},
        // Screen space: native only without cascades (the map is sampled directly).
        {1, 1, true, true, true, false, 1, kSplit | kScreen | kNative},
        {1, 1, true, true, true, true, 1, kSplit | kScreen},
        {1, 1, true, true, false, true, 1, kSplit | kScreen},
        // Point: cube, never native; screen space wins over cube.
        {2, 1, false, true, true, false, 1, kCube},
        {2, 2, true, true, false, false, 1, kScreen | kSoft},
        // Spot: depth, no split spheres.
        {0, 2, false, true, true, false, 1, kDepth | kSoft | kNative},
        // Directional without shadows: no split spheres, still one type keyword.
        {1, 0, false, true, false, false, 1, kDepth},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << "light " << c.lightType << " shadow " << c.shadowType << " screen " << c.screenSpace
                     << " soft " << c.softAllowed << " native " << c.native << " cascades " << c.cascades
                     << " projection " << c.projection);
        GetGraphicsCaps().hasNativeShadowMaps = c.native;
        GetGraphicsCaps().hasShadowCascades = c.cascades;
        Level().shadowProjection = c.projection;
        // The single-cascade bit is tried both clear and set, because SetShadowKeywords has to
        // leave it alone: SetCascadeShadowParams decides it.
        for (bool singleCascade : {false, true})
        {
            // Every other shadow bit set before: all are rewritten except the single-cascade one.
            ShaderKeywordSet keywords;
            // Starting with these bits set means that a keyword left out of the expected value
            // must really have been cleared, not just never set.
            for (int32_t k = kKeywordShadowsOff; k < kKeywordShadowsSingleCascade; ++k)
                keywords.Enable(k);
            if (singleCascade)
                keywords.Enable(kKeywordShadowsSingleCascade);
            // A keyword outside the shadow range, which has to survive the rewrite.
            keywords.Enable(kKeywordSpot);
            SetShadowKeywords(keywords, c.lightType, c.shadowType, c.screenSpace, c.softAllowed);
            // For the first row this is 32 + 2 = 34 with the single-cascade bit clear, and 34 +
            // 128 = 162 with it set.
            EXPECT_EQ(c.expected | (singleCascade ? kSingle : 0), ShadowBits(keywords));
            EXPECT_TRUE(keywords.IsEnabled(kKeywordSpot));
        }
    }
}

TEST_F(ShadowSettingsTest, SoftNeverSetWhenQualityAllowsHardOnly)
{
    Level().shadows = 1;
    ShaderKeywordSet keywords;
    // The light asks for soft shadows (type 2), but the quality level makes
    // AreSoftShadowsAvailable return false, and that result has to win.
    SetShadowKeywords(keywords, 1, 2, false, AreSoftShadowsAvailable());
    EXPECT_FALSE(keywords.IsEnabled(kKeywordShadowsSoft));
}

TEST_F(ShadowSettingsTest, NoShadowKeywordsClearEveryShadowBit)
{
    ShaderKeywordSet keywords;
    // Covers the whole shadow range and keywords beyond it, so the test sees both what is cleared
    // and what is kept.
    for (int32_t k = 0; k < 20; ++k)
        keywords.Enable(k);
    SetNoShadowKeywords(keywords);
    // The single-cascade bit goes too, unlike in SetShadowKeywords, which keeps it.
    EXPECT_EQ(kOff, ShadowBits(keywords));
    EXPECT_TRUE(keywords.IsEnabled(kKeywordPointCookie));
    EXPECT_TRUE(keywords.IsEnabled(kKeywordLightmapOff));
}

TEST_F(ShadowSettingsTest, FadeParameters)
{
    // The second component depends on this: in the row that fades, 2.5 equals the far plane over
    // the shadow distance, 100 / 40.
    m_Camera->SetFar(100.0f);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float strength, shadowDistance, fadeDistance;
        Vector4f expected;
    };
    // The components are one minus the strength, the far plane ratio, and the scale and offset of
    // the fade. In the fading row a distance of 22 gives 22 * 0.125 - 2.75 = 0 and a distance of
    // 30 gives 1. Without fading the scale is 0 and the offset 1, so the result is 1 at any finite
    // distance.
    const Case cases[] = {
        // No fading at all: no division by the zero distance.
        {0.25f, 40.0f, 0.0f, {0.75f, inf, 0.0f, 1.0f}},
        {1.0f, 0.0f, 0.0f, {0.0f, inf, 0.0f, 1.0f}},
        {0.5f, 40.0f, -3.0f, {0.5f, inf, 0.0f, 1.0f}},
        // f = 30 - 8 = 22: fades over the last fifth, 1 / 8 per unit.
        {0.5f, 40.0f, 30.0f, {0.5f, 2.5f, 0.125f, -2.75f}},
        // A fade distance with no shadow distance: no band to fade over.
        {0.5f, 0.0f, 5.0f, {0.5f, inf, 0.0f, 1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.strength << " " << c.shadowDistance << " " << c.fadeDistance);
        const Vector4f v = ComputeShadowFadeParams(*m_Camera, c.strength, c.shadowDistance, c.fadeDistance);
        EXPECT_FLOAT_EQ(c.expected.x, v.x);
        // Compared exactly, because EXPECT_FLOAT_EQ would also accept the largest finite floats as
        // equal to infinity.
        EXPECT_EQ(c.expected.y, v.y);
        EXPECT_FLOAT_EQ(c.expected.z, v.z);
        EXPECT_FLOAT_EQ(c.expected.w, v.w);
    }
}

TEST_F(ShadowSettingsTest, CullingSphereByProjectionAndFieldOfView)
{
    Place(m_Camera, Vector3f(1.0f, 2.0f, 3.0f));
    // Beyond the shadow distance of 40, so the far plane does not cap it in the cases below.
    m_Camera->SetFar(100.0f);
    // The factor is the share of the shadow distance by which the sphere's centre moves forward,
    // and by which the fade distance shrinks.
    struct Case
    {
        int32_t projection;
        bool orthographic;
        float fieldOfView;
        float factor;
        float w;
    };
    // A narrower view pushes the centre further ahead. At 90 degrees the factor 0.2 gives a centre
    // at z = 3 + 8 = 11 and a fade distance of 32; at 0 degrees, or orthographic, 0.4 gives 19 and
    // 24. Angles of 180 and above stay at 0 and do not go negative. Close fit keeps the sphere at
    // the camera and sets w to 0.
    const Case cases[] = {
        {1, false, 180.0f, 0.0f, 1.0f}, {1, false, 200.0f, 0.0f, 1.0f}, {1, false, 90.0f, 0.2f, 1.0f},
        {1, false, 0.0f, 0.4f, 1.0f},   {1, true, 90.0f, 0.4f, 1.0f},   {0, false, 60.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.projection << " " << c.orthographic << " " << c.fieldOfView);
        Level().shadowProjection = c.projection;
        m_Camera->SetOrthographic(c.orthographic);
        m_Camera->SetFieldOfView(c.fieldOfView);
        Vector4f sphere;
        float shadowDistance = 0.0f, fadeDistance = 0.0f;
        m_Camera->CalculateShadowCullingSphere(sphere, shadowDistance, fadeDistance);
        EXPECT_EQ(40.0f, shadowDistance);
        EXPECT_FLOAT_EQ((1.0f - c.factor) * 40.0f, fadeDistance);
        // An unrotated camera looks down world +z.
        EXPECT_FLOAT_EQ(1.0f, sphere.x);
        EXPECT_FLOAT_EQ(2.0f, sphere.y);
        EXPECT_FLOAT_EQ(3.0f + c.factor * 40.0f, sphere.z);
        EXPECT_EQ(c.w, sphere.w);
    }
    // The far plane caps the distance.
    m_Camera->SetFar(10.0f);
    // The smaller of the far plane at 10 and the quality distance of 40 wins.
    EXPECT_EQ(10.0f, m_Camera->GetShadowDistance());
}

TEST_F(ShadowSettingsTest, CascadeParametersReachTheDevice)
{
    // Each matrix has its own scale in the first column and its own index in the translation, so
    // the checks below can tell which one reached which slot.
    Matrix4x4f matrices[4];
    const float scales[4] = {1.0f, 2.0f, 4.0f, 8.0f};
    for (int32_t k = 0; k < 4; ++k)
    {
        matrices[k].SetIdentity();
        matrices[k].Get(0, 0) = scales[k];
        matrices[k].Get(1, 3) = (float)k;
    }
    // Four cascades share five boundaries: cascade k runs from splits[k] to splits[k + 1], so the
    // near vector starts at 0.5 and the far vector at 5.
    const float splits[5] = {0.5f, 5.0f, 10.0f, 20.0f, 40.0f};
    const Vector4f spheres[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    struct Case
    {
        int32_t count;
        bool single;
    };
    // The case with four cascades has to stay last, because the values checked after the loop are
    // those left by the final call. A count of 0 is treated like 1 and sets the single-cascade
    // keyword.
    for (const Case c : {Case{1, true}, Case{0, true}, Case{2, false}, Case{4, false}})
    {
        SCOPED_TRACE(c.count);
        // Starts as the opposite of the expected state.
        ShaderKeywordSet keywords;
        if (!c.single)
            keywords.Enable(kKeywordShadowsSingleCascade);
        SetCascadeShadowParams(matrices, c.count, splits, spheres, keywords);
        EXPECT_EQ(c.single, keywords.IsEnabled(kKeywordShadowsSingleCascade));
    }
    float v[4];
    ASSERT_TRUE(GetBuiltinVector("vexel_ShadowCascadeScales", v));
    // Each scale is the first matrix's column length divided by that of the cascade, so lengths 1,
    // 2, 4 and 8 give 1, 0.5, 0.25 and 0.125.
    EXPECT_EQ(1.0f, v[0]);
    // The 0.000001 guard moves the ratios a little.
    EXPECT_NEAR(0.5f, v[1], 1e-5f);
    EXPECT_NEAR(0.25f, v[2], 1e-5f);
    EXPECT_NEAR(0.125f, v[3], 1e-5f);
    ASSERT_TRUE(GetBuiltinVector("_LightSplitsNear", v));
    EXPECT_EQ(0.5f, v[0]);
    EXPECT_EQ(20.0f, v[3]);
    ASSERT_TRUE(GetBuiltinVector("_LightSplitsFar", v));
    EXPECT_EQ(5.0f, v[0]);
    EXPECT_EQ(40.0f, v[3]);
    ASSERT_TRUE(GetBuiltinVector("vexel_ShadowSplitSpheres2", v));
    // The third sphere, {9, 10, 11, 12}, since the name counts from zero.
    EXPECT_EQ(9.0f, v[0]);
    ASSERT_TRUE(GetBuiltinVector("vexel_ShadowSplitSqRadii", v));
    // The fourth component of the spheres arrives as it was given, 4 and 16;
    // SetCascadeShadowParams does not square it.
    EXPECT_EQ(4.0f, v[0]);
    EXPECT_EQ(16.0f, v[3]);
    int32_t index = -1;
    ASSERT_TRUE(FindBuiltinMatrixParam("_World2Shadow2", &index));
    // The translation set to k above identifies matrix 2, and the scale of 4 confirms it.
    EXPECT_EQ(2.0f, GetBuiltinShaderParamValues().matrices[index].Get(1, 3));
    EXPECT_EQ(4.0f, GetBuiltinShaderParamValues().matrices[index].Get(0, 0));

    // A zero first column is guarded: finite scales.
    matrices[1].Get(0, 0) = 0.0f;
    ShaderKeywordSet keywords;
    SetCascadeShadowParams(matrices, 4, splits, spheres, keywords);
    ASSERT_TRUE(GetBuiltinVector("vexel_ShadowCascadeScales", v));
    EXPECT_TRUE(std::isfinite(v[1]));
}

TEST_F(ShadowSettingsTest, ForcedCascadesBringScreenSpaceCollection)
{
    // A local set of capabilities: UpdateRenderPathSupport works on its argument, so the device's
    // own values stay as they are.
    GraphicsCaps caps;
    caps.hasShadowCascades = false;
    caps.hasScreenSpaceShadows = false;
    UpdateRenderPathSupport(caps);
    EXPECT_FALSE(caps.hasScreenSpaceShadows);
    // The hook has to take effect before screen-space support is derived. With cascades off the
    // first call left it false; the second call must see the forced value and turn it on.
    SetGraphicsCapsTestHook([](GraphicsCaps& c) { c.hasShadowCascades = true; });
    UpdateRenderPathSupport(caps);
    // The hook is global, so it is removed before the checks and cannot reach later tests.
    SetGraphicsCapsTestHook(nullptr);
    EXPECT_TRUE(caps.hasShadowCascades);
    EXPECT_TRUE(caps.hasScreenSpaceShadows);
}

// The name table belongs to the process and may already exist, so it is created only when absent.
// Reading the text back through GetName shows that both names ended up in the table, whichever
// came first.
TEST_F(ShadowSettingsTest, PropertyNamesRegistered)
{
    // Names made before the table exists are queued and interned when it is created.
    if (!IsPropertyNameTableCreated())
        InitPropertyNameTable();
    EXPECT_STREQ("_ShadowMapTexture", GetShadowMapTextureName().GetName());
    EXPECT_STREQ("_ShadowProjectionParams", GetShadowProjectionParamsName().GetName());
}
} // namespace
