/*
 * Checks how quality and render settings load from older stored layouts, repair out-of-range
 * values and pass results on to the LOD group manager, the built-in shader vectors and the shader
 * keywords. The loading tests store a struct that mimics an old layout along with its type tree,
 * then read those bytes into a freshly reset object and compare fields. The other tests set fields
 * on a live object, call an apply or repair step and read the outcome back. The user default query
 * and colour space query are global, so they must return to null after use.
 */
#include <cmath>

#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Lighting/GlobalShaderState.h"
#include "Runtime/Lighting/LODGroupManager.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Lighting/Tests/RendererTestFixture.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Serialize/Tests/TransferTestSupport.h"

using RendererTests::RendererFixture;

namespace
{
class SettingsTests : public RendererFixture
{
protected:
    // The three manager classes are registered ahead of the two settings classes, which the tests
    // then produce by class ID through Make.
    void RegisterExtraClassCallbacks() override
    {
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::LevelGameManager, &LevelGameManager::RegisterClass, nullptr, nullptr,
                               nullptr);
        QualitySettings::RegisterClassCallbacks();
        RenderSettings::RegisterClassCallbacksEntry();
    }
    void SetUp() override
    {
        RendererFixture::SetUp();
        // No stored user default of this machine may leak in.
        QualitySettings::UserDefaultQuery() = nullptr;
        // The manager has to exist before a test calls PostLoadAwake, because that call hands the
        // current level's LOD bias to it.
        CreateLODGroupManager();
    }
    // Undoes SetUp in reverse order. The query is cleared here as well because a test may have
    // installed its own, which would otherwise still answer in the next test.
    void TearDown() override
    {
        QualitySettings::UserDefaultQuery() = nullptr;
        DestroyLODGroupManager();
        RendererFixture::TearDown();
    }
    // The cast relies on T::kClassID naming the class that was registered for T. The object comes
    // back without Reset having been called, so a test that wants the built-in defaults must call
    // Reset itself.
    template <class T> T* Make()
    {
        return static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
};

// Older stored layouts, written the way files of those versions hold them.
struct OldQualityLevel
{
    core::string name;
    int32_t pixelLightCount = 0;
    float shadowDistance = 0.0f;
    bool syncToVBL = false;
    static const char* GetTypeString() { return "QualitySetting"; }
    // The sync setting is stored as a bool here, while the current level holds a count, so reading
    // this layout exercises a type conversion as well as missing fields. The Align after that
    // single byte pads the stream before whatever follows.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(name, "name");
        transfer.Transfer(pixelLightCount, "pixelLightCount");
        transfer.Transfer(shadowDistance, "shadowDistance");
        transfer.Transfer(syncToVBL, "syncToVBL");
        transfer.Align();
    }
};

// Gives each index its own values so that a mixed-up order shows: i = 3 yields "Level3", 13
// lights, a distance of 103 and sync on, while i = 2 yields "Level2", 12, 102 and sync off.
OldQualityLevel MakeOldLevel(int i)
{
    return OldQualityLevel{core::string("Level") + std::to_string(i).c_str(), 10 + i, 100.0f + (float)i, i % 2 == 1};
}

// Version 4 layout: the levels are a list, followed by one default index per platform. The mobile
// default of 1 differs from the other three defaults and from the current index of 4, so a test
// that sees 1 knows which field was taken.
struct OldQualitySettingsWithPlatformDefaults
{
    int32_t current = 4;
    std::vector<OldQualityLevel> levels;
    int32_t standalone = 5, webPlayer = 5, mobile = 1, editor = 4;
    int32_t stripped = 3;
    static const char* GetTypeString() { return "QualitySettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(4);
        transfer.Transfer(current, "m_CurrentQuality");
        transfer.Transfer(levels, "m_QualitySettings");
        transfer.Transfer(standalone, "m_DefaultStandaloneQuality");
        transfer.Transfer(webPlayer, "m_DefaultWebPlayerQuality");
        transfer.Transfer(mobile, "m_DefaultMobileQuality");
        transfer.Transfer(editor, "m_EditorQuality");
        transfer.Transfer(stripped, "m_StrippedMaximumLODLevel");
    }
};

// Layout of version 3 and below: six separate fields in place of a list, and no platform defaults.
// The version is a member so that one struct can be stored as version 2 or 3.
struct OldQualitySettingsWithNamedLevels
{
    int32_t version = 3;
    OldQualityLevel levels[6];
    int32_t stripped = 2;
    static const char* GetTypeString() { return "QualitySettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // These are the field names in the stored data, in level order. The name inside a level is
        // separate data: with MakeOldLevel, the field "Fastest" holds a level called "Level0".
        static const char* const kNames[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
        transfer.SetVersion(version);
        for (int i = 0; i < 6; ++i)
            transfer.Transfer(levels[i], kNames[i]);
        transfer.Transfer(stripped, "m_StrippedMaximumLODLevel");
    }
};

// Reads a version 4 layout twice, with six levels and then with two. Six levels get the built-in
// names in place of the stored "Level0" to "Level5", while their other stored values survive.
TEST_F(SettingsTests, QualityWithPlatformDefaultsTakesTheMobileLevelAndTheBuiltInNames)
{
    using namespace TransferTest;
    OldQualitySettingsWithPlatformDefaults old;
    for (int i = 0; i < 6; ++i)
        old.levels.push_back(MakeOldLevel(i));
    TypeTree tree;
    const Bytes bytes = StoreLayout(old, tree, "QualitySettings");
    QualitySettings* quality = Make<QualitySettings>();
    // Reset fills in the built-in levels first, so fields that the stored data lacks have a
    // defined value to keep.
    quality->Reset();
    EXPECT_FALSE(ReadObjectMatching(*quality, bytes, tree).failed);
    ASSERT_EQ(quality->GetLevelCount(), 6);
    EXPECT_EQ(quality->GetCurrentIndex(), 1);
    EXPECT_EQ(quality->GetStrippedMaximumLODLevel(), 3);
    const char* const names[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    for (int i = 0; i < 6; ++i)
    {
        const QualitySetting& level = quality->GetLevel(i);
        EXPECT_STREQ(level.name.c_str(), names[i]);
        EXPECT_EQ(level.pixelLightCount, 10 + i);
        EXPECT_EQ(level.shadowDistance, 100.0f + (float)i);
        // The stored bool becomes the sync count; fields the old level lacks keep their values.
        EXPECT_EQ(level.vSyncCount, i % 2);
        EXPECT_EQ(level.shadowProjection, 1);
    }

    // Any other number of levels keeps the stored names.
    old.levels.resize(2);
    TypeTree shortTree;
    const Bytes shortBytes = StoreLayout(old, shortTree, "QualitySettings");
    // A new object is used so that nothing from the six-level read can stand in for the two-level
    // result.
    QualitySettings* two = Make<QualitySettings>();
    two->Reset();
    EXPECT_FALSE(ReadObjectMatching(*two, shortBytes, shortTree).failed);
    ASSERT_EQ(two->GetLevelCount(), 2);
    EXPECT_STREQ(two->GetLevel(1).name.c_str(), "Level1");
}

// Here the stored names survive even with six levels, unlike in the version 4 test above. Fields
// that the old level lacks are compared with the built-in level at the same index, not with one
// shared default.
TEST_F(SettingsTests, QualityWithNamedLevelsReplacesTheList)
{
    using namespace TransferTest;
    struct Case
    {
        int32_t version;
        int32_t shadowProjection;
    };
    // The two versions differ in the projection they load as: version 3 gives 1 and version 2
    // gives 0. The other expectations are the same for both.
    for (const Case c : {Case{3, 1}, Case{2, 0}})
    {
        OldQualitySettingsWithNamedLevels old;
        old.version = c.version;
        for (int i = 0; i < 6; ++i)
            old.levels[i] = MakeOldLevel(i);
        TypeTree tree;
        const Bytes bytes = StoreLayout(old, tree, "QualitySettings");
        QualitySettings* quality = Make<QualitySettings>();
        quality->Reset();
        EXPECT_FALSE(ReadObjectMatching(*quality, bytes, tree).failed) << c.version;
        ASSERT_EQ(quality->GetLevelCount(), 6);
        // No platform defaults stored: the mobile default.
        EXPECT_EQ(quality->GetCurrentIndex(), 2);
        EXPECT_EQ(quality->GetStrippedMaximumLODLevel(), 2);
        // A separately built default list serves as the reference, so the test follows the
        // built-in table if its cascades or LOD biases change.
        dynamic_array<QualitySetting> defaults(kMemBaseObject);
        BuildDefaultQualityLevels(defaults);
        for (int i = 0; i < 6; ++i)
        {
            const QualitySetting& level = quality->GetLevel(i);
            // Stored fields come from the data, the rest from the built-in level of that place.
            EXPECT_EQ(level.name, MakeOldLevel(i).name);
            EXPECT_EQ(level.pixelLightCount, 10 + i);
            EXPECT_EQ(level.shadowCascades, defaults[(size_t)i].shadowCascades);
            EXPECT_EQ(level.vSyncCount, i % 2);
            EXPECT_EQ(level.lodBias, defaults[(size_t)i].lodBias);
            EXPECT_EQ(level.shadowProjection, c.shadowProjection) << c.version;
        }
    }
}

// Stores render settings as version 1 or later. Version 1 has a single ambient colour; later
// versions store sky and equator colours and a mode. No ground colour is written in either form,
// and the intensity goes under the older name m_AmbientSkyboxAmount.
struct OldRenderSettings
{
    int32_t version = 1;
    ColorRGBA ambient{0.3f, 0.3f, 0.3f, 1.0f};
    ColorRGBA equator{0.1f, 0.2f, 0.3f, 1.0f};
    int32_t mode = 0;
    float ambientIntensity = 0.5f;
    float reflectionIntensity = 0.25f;
    SphericalHarmonicsL2 probe;
    static const char* GetTypeString() { return "RenderSettings"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(version);
        if (version <= 1)
            transfer.Transfer(ambient, "m_Ambient");
        else
        {
            transfer.Transfer(ambient, "m_AmbientSkyColor");
            transfer.Transfer(equator, "m_AmbientEquatorColor");
            transfer.Transfer(mode, "m_AmbientMode");
        }
        transfer.Transfer(ambientIntensity, "m_AmbientSkyboxAmount");
        transfer.Transfer(reflectionIntensity, "m_ReflectionIntensity");
        transfer.Transfer(probe, "m_AmbientProbe");
    }
};

TEST_F(SettingsTests, RenderSettingsFromOlderVersions)
{
    using namespace TransferTest;
    // One row describes the stored version and mode, whether linear colour space is active during
    // the read, and the outcome. The flags tell whether the stored probe reaches the gamma probe
    // and whether the ambient intensity goes through LinearToGamma.
    struct Case
    {
        int32_t version;
        int32_t mode;
        bool linear;
        int32_t expectedMode;
        ColorRGBA sky;
        bool probeCopied;
        bool intensityConverted;
    };
    const ColorRGBA flat(0.3f, 0.3f, 0.3f, 1.0f);
    const ColorRGBA equator(0.1f, 0.2f, 0.3f, 1.0f);
    // Version 1 becomes mode 3 with its one colour in all three slots. Version 4 with mode 3 takes
    // the equator colour as its sky colour; version 5 does not. The probe is copied for versions 1
    // and 2. Ambient intensity is converted in the linear rows for version 2 mode 0 and version 5
    // mode 3, but not for version 5 mode 1 or version 6.
    const Case cases[] = {
        {1, 0, false, 3, flat, true, false},
        {2, 0, true, 0, flat, true, true},
        {4, 3, false, 3, equator, false, false},
        {5, 3, true, 3, flat, false, true},
        {5, 1, true, 1, flat, false, false},
        {6, 0, true, 0, flat, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        if (c.linear)
            SetActiveColorSpaceQuery([] { return (int)kLinearColorSpace; });
        OldRenderSettings old;
        old.version = c.version;
        old.mode = c.mode;
        // The stored probe has 0.75 and the object gets 0.125 before the read, so the final value
        // tells a copied probe from one left alone. Both numbers are exact in binary, which
        // permits the exact comparison below.
        old.probe.sh[0] = 0.75f;
        TypeTree tree;
        const Bytes bytes = StoreLayout(old, tree, "RenderSettings");
        RenderSettings* settings = Make<RenderSettings>();
        settings->Reset();
        settings->m_AmbientProbeInGamma.sh[0] = 0.125f;
        EXPECT_FALSE(ReadObjectMatching(*settings, bytes, tree).failed);
        // Clearing the query right after the read matters because a row without linear sets no
        // query of its own and would inherit the one from the row before.
        SetActiveColorSpaceQuery(nullptr);
        EXPECT_EQ(settings->m_AmbientMode, c.expectedMode);
        EXPECT_EQ(settings->m_AmbientSkyColor, c.sky);
        if (c.version <= 1)
        {
            EXPECT_EQ(settings->m_AmbientEquatorColor, flat);
            EXPECT_EQ(settings->m_AmbientGroundColor, flat);
        }
        EXPECT_EQ(settings->m_AmbientProbeInGamma.sh[0], c.probeCopied ? 0.75f : 0.125f);
        EXPECT_FLOAT_EQ(settings->m_AmbientIntensity, c.intensityConverted ? LinearToGamma(0.5f) : 0.5f);
        // The reflection intensity is converted up to version 5 whatever the colour space, unlike
        // the ambient intensity: the version 1 and 4 rows run without the linear query and still
        // expect LinearToGamma(0.25).
        EXPECT_FLOAT_EQ(settings->m_ReflectionIntensity, c.version <= 5 ? LinearToGamma(0.25f) : 0.25f);
    }
}

// Covers the values Reset produces and the limits Repair applies. Reset selects index 5, the last
// of the six levels, so GetCurrent reads "Fantastic" here.
TEST_F(SettingsTests, QualityDefaultsAndRepairs)
{
    QualitySettings* quality = Make<QualitySettings>();
    quality->Reset();
    ASSERT_EQ(quality->GetLevelCount(), 6);
    const char* const names[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    for (int i = 0; i < 6; ++i)
        EXPECT_STREQ(quality->GetLevel(i).name.c_str(), names[i]);
    EXPECT_EQ(quality->GetCurrentIndex(), 5);
    EXPECT_EQ(quality->GetCurrent().shadowDistance, 150.0f);
    EXPECT_EQ(quality->GetCurrent().particleRaycastBudget, 4096);
    EXPECT_EQ(quality->GetLevel(0).textureQuality, 1);
    EXPECT_EQ(quality->GetLevel(0).shadowCascade2Split, 1.0f / 3.0f);

    struct Case
    {
        int32_t in, out;
    };
    // The sample count drops to the next lower supported value and stops at 8: 3 becomes 2, 5
    // becomes 4 and 100 becomes 8. A count of 1 becomes 0.
    for (const Case c : {Case{1, 0}, Case{3, 2}, Case{5, 4}, Case{100, 8}})
    {
        QualitySetting level;
        level.antiAliasing = c.in;
        level.Repair();
        EXPECT_EQ(level.antiAliasing, c.out) << c.in;
    }
    QualitySetting level;
    level.shadowCascades = 3;
    level.blendWeights = 3;
    level.maximumLODLevel = 9;
    level.textureQuality = 11;
    level.lodBias = -1.0f;
    // NaN compares false with everything, so a plain clamp can let it through. The expected 0
    // shows that Repair handles it explicitly or orders its comparison to catch it.
    level.shadowDistance = std::nanf("");
    level.Repair();
    EXPECT_EQ(level.shadowCascades, 2);
    EXPECT_EQ(level.blendWeights, 2);
    EXPECT_EQ(level.maximumLODLevel, 7);
    EXPECT_EQ(level.textureQuality, 10);
    EXPECT_EQ(level.lodBias, 0.0f);
    EXPECT_EQ(level.shadowDistance, 0.0f);
    // The lower end of the same field: 0 cascades becomes 1, whereas 3 above went down to 2.
    level.shadowCascades = 0;
    level.Repair();
    EXPECT_EQ(level.shadowCascades, 1);
    // The setter limits its input as well, without a separate Repair call.
    quality->SetShadowDistance(-5.0f);
    EXPECT_EQ(quality->GetCurrentShadowDistance(), 0.0f);
}

TEST_F(SettingsTests, EmptyStoredListBecomesGoodAndTheUserDefaultPicksTheLevel)
{
    QualitySettings* quality = Make<QualitySettings>();
    // Reset is deliberately not called before this, so the list is still empty. The consistency
    // check then has to supply one level, and index 0 has to point at it.
    quality->CheckConsistency();
    ASSERT_EQ(quality->GetLevelCount(), 1);
    EXPECT_STREQ(quality->GetCurrent().name.c_str(), "Good");
    EXPECT_EQ(quality->GetCurrentIndex(), 0);

    quality->Reset();
    // The lambda captures nothing and reads these two statics instead, which lets each case below
    // change the answer without installing a new query.
    static int32_t s_Stored = 0;
    static bool s_IsInteger = true;
    QualitySettings::UserDefaultQuery() = [](const char* key, int32_t& value)
    {
        if (std::string(key) != "VexelGraphicsQuality" || !s_IsInteger)
            return false;
        value = s_Stored;
        return true;
    };
    struct Case
    {
        int32_t stored;
        bool integer;
        int32_t expected;
    };
    // A stored 9 is limited to the last index 5 and -3 to 0. With no integer stored, the query
    // returns false and the index 5 from Reset stays. The case storing 1 must remain last, because
    // the LOD bias check after the loop depends on level 1 having been applied.
    for (const Case c : {Case{9, true, 5}, Case{-3, true, 0}, Case{2, false, 5}, Case{1, true, 1}})
    {
        quality->Reset();
        s_Stored = c.stored;
        s_IsInteger = c.integer;
        quality->PostLoadAwake(0);
        EXPECT_EQ(quality->GetCurrentIndex(), c.expected) << c.stored;
    }
    // Level 1 ("Fast") reached the LOD group manager.
    EXPECT_EQ(GetLODGroupManager().GetLODBias(), 0.4f);
}

TEST_F(SettingsTests, RepairedLodBiasOfZeroIsNotDividedBy)
{
    QualitySettings* quality = Make<QualitySettings>();
    quality->Reset();
    // No user default is installed here, so the index stays at 5 and that level's bias of 2
    // reaches the manager.
    quality->PostLoadAwake(0);
    EXPECT_EQ(GetLODGroupManager().GetLODBias(), 2.0f);
    QualitySetting broken = quality->GetCurrent();
    (void)broken;
    // Zero can really arrive, since Repair turns a negative bias into 0. The manager answers both
    // 0 and NaN with a neutral bias of 1, so code dividing by it gets a usable number.
    GetLODGroupManager().SetLODBias(0.0f);
    EXPECT_EQ(GetLODGroupManager().GetLODBias(), 1.0f);
    GetLODGroupManager().SetLODBias(std::nanf(""));
    EXPECT_EQ(GetLODGroupManager().GetLODBias(), 1.0f);
}

std::vector<float> Vector(const char* name)
{
    // Starts from -1 so that a component the lookup leaves unwritten cannot pass for an expected
    // 0. The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    float v[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(GetBuiltinVector(name, v)) << name;
    return {v[0], v[1], v[2], v[3]};
}

bool Keyword(const char* name)
{
    return GetGlobalShaderKeywords().IsEnabled(GetShaderKeywordIndex(name));
}

TEST_F(SettingsTests, FogReachesTheShaderParametersAndKeywords)
{
    RenderSettings* settings = Make<RenderSettings>();
    settings->Reset();
    settings->m_Fog = true;
    settings->m_FogMode = 1;
    settings->m_LinearFogStart = 10.0f;
    // The fog range is only about 0.00005 long, and its reciprocal would be near 20000. For so
    // short a range the last two components are expected to be 0 while the linear keyword is still
    // switched on.
    settings->m_LinearFogEnd = 10.00005f;
    settings->ApplyFog();
    EXPECT_EQ(Vector("vexel_FogParams")[2], 0.0f);
    EXPECT_EQ(Vector("vexel_FogParams")[3], 0.0f);
    EXPECT_TRUE(Keyword("FOG_LINEAR"));

    settings->m_FogMode = 2;
    settings->m_FogDensity = 0.5f;
    // Switching modes must also turn the former keyword off. At density 0.5 and distance 2 the fog
    // factor is 1 - e^-1, about 0.632, so it grows with the amount of fog.
    settings->ApplyFog();
    EXPECT_EQ(Vector("vexel_FogParams"), (std::vector<float>{0.5f * 1.2011224f, 0.5f * 1.442695f, 0, 0}));
    EXPECT_TRUE(Keyword("FOG_EXP"));
    EXPECT_FALSE(Keyword("FOG_LINEAR"));
    EXPECT_FLOAT_EQ(settings->CalculateFogFactor(2.0f), 1.0f - std::exp(-1.0f));

    settings->m_FogMode = 3;
    // Turning fog off takes effect without a call to ApplyFog. Density drops to 0, the start and
    // end move far out, and FOG_EXP from the previous step goes off. The current mode reads 0
    // although m_FogMode still holds 3.
    settings->SetUseFog(false);
    EXPECT_EQ(Vector("vexel_FogStart"), (std::vector<float>{10000, 10000, 10000, 10000}));
    EXPECT_EQ(Vector("vexel_FogEnd"), (std::vector<float>{20000, 20000, 20000, 20000}));
    EXPECT_EQ(Vector("vexel_FogDensity"), (std::vector<float>{0, 0, 0, 0}));
    EXPECT_FALSE(Keyword("FOG_EXP2"));
    EXPECT_FALSE(Keyword("FOG_EXP"));
    EXPECT_EQ(RenderSettings::GetCurrentFogMode(), 0);
}

TEST_F(SettingsTests, AmbientProbeAndRepairs)
{
    RenderSettings* settings = Make<RenderSettings>();
    settings->Reset();
    settings->m_AmbientMode = 3;
    settings->m_AmbientSkyColor = ColorRGBA(0.2f, 0.4f, 0.6f, 1.0f);
    settings->UpdateFinalAmbientProbe();
    // The expected flat probe is built from the same three colour components through AddAmbient,
    // so the coefficients need not be spelled out.
    SphericalHarmonicsL2 expected;
    expected.AddAmbient(0.2f, 0.4f, 0.6f);
    EXPECT_EQ(settings->GetAmbientProbe(), expected);
    // Mode 0 without a skybox material is flat too.
    settings->m_AmbientMode = 0;
    settings->UpdateFinalAmbientProbe();
    EXPECT_EQ(settings->GetAmbientProbe(), expected);
    // With a skybox material it uses the stored probe of the active colour space (gamma here).
    settings->m_SkyboxMaterial.SetInstanceID(77);
    settings->m_AmbientProbeInGamma.sh[0] = 0.25f;
    settings->m_AmbientIntensity = 2.0f;
    settings->UpdateFinalAmbientProbe();
    EXPECT_EQ(settings->GetAmbientProbe().sh[0], 0.5f);

    // The sky vector is the sky colour times the intensity of 2, alpha included, while
    // glstate_lightmodel_ambient keeps the unscaled colour. Doubling a float is exact, so the
    // values can be compared without a tolerance.
    settings->SetupAmbient();
    EXPECT_EQ(Vector("vexel_AmbientSky"), (std::vector<float>{0.4f, 0.8f, 1.2f, 2.0f}));
    EXPECT_EQ(Vector("glstate_lightmodel_ambient"), (std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f}));

    settings->m_ReflectionBounces = 9;
    settings->m_DefaultReflectionResolution = 1;
    settings->m_LinearFogStart = 10.0f;
    settings->m_LinearFogEnd = 5.0f;
    settings->m_FogDensity = 3.0f;
    // Limits four fields in one call: bounces 9 to 5, resolution 1 up to 2 and density 3 to 1. A
    // fog end of 5 lies before the start of 10, so it moves to 0.01 past the start.
    settings->CheckConsistency();
    EXPECT_EQ(settings->m_ReflectionBounces, 5);
    EXPECT_EQ(settings->m_DefaultReflectionResolution, 2);
    EXPECT_FLOAT_EQ(settings->m_LinearFogEnd, 10.01f);
    EXPECT_EQ(settings->m_FogDensity, 1.0f);

    // Checks both pieces of the sRGB curve. 0.5 lies on the power section and gives about 0.214,
    // while 0.001 lies on the straight section, 0.001 x 12.92. Negative input gives 0.
    EXPECT_FLOAT_EQ(GammaToLinear(0.5f), std::pow((0.5f + 0.055f) / 1.055f, 2.4f));
    EXPECT_EQ(LinearToGamma(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(LinearToGamma(0.001f), 0.01292f);
}
} // namespace
