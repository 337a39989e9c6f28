// BuildSettings: the defaults of a settings object made from code, and the level file names and
// version number that PostLoadAwake derives.
#include <gtest/gtest.h>

#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Objects/Tests/SettingsTestFixture.h"

using SettingsTests::ContextSlot;
using SettingsTests::SettingsFixture;

namespace
{
// Each test gets its own settings object, made from code and not yet awakened, so a test that
// needs derived values calls PostLoadAwake itself.
class BuildSettingsTest : public SettingsFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp comes first so that the object is produced on top of what the fixture has
        // prepared. A failed assert here keeps the test body from running, so the tests use
        // m_Settings without a null check.
        SettingsFixture::SetUp();
        m_Settings = Produce<BuildSettings>();
        ASSERT_NE(m_Settings, nullptr);
    }
    BuildSettings* m_Settings = nullptr;
};
} // namespace

TEST_F(BuildSettingsTest, MadeFromCodeHasDefaults)
{
    EXPECT_EQ(m_Settings->GetClassID(), 141);
    EXPECT_STREQ(m_Settings->GetName(), "BuildSettings");
    EXPECT_EQ(m_Settings->m_Version, "1.6.0");
    EXPECT_EQ(m_Settings->GetVersionNumber(), VersionStringToNumber("1.6.0"));
    EXPECT_TRUE(m_Settings->hasRenderTexture);
    EXPECT_TRUE(m_Settings->enableDynamicBatching);
    EXPECT_TRUE(m_Settings->hasShadows);
    EXPECT_TRUE(m_Settings->hasSoftShadows);
    EXPECT_TRUE(m_Settings->hasLocalLightShadows);
    EXPECT_TRUE(m_Settings->isDebugBuild);
    EXPECT_TRUE(m_Settings->usesOnMouseEvents);
    EXPECT_FALSE(m_Settings->hasClusterRendering);
    EXPECT_TRUE(m_Settings->scenes.empty());
    EXPECT_TRUE(m_Settings->m_GraphicsAPIs.empty());
    // No awake has run at this point, so no level file name has been derived yet.
    EXPECT_EQ(m_Settings->GetLevelFileNameCount(), 0);
}

TEST_F(BuildSettingsTest, LevelFileNamesFollowBuildIndex)
{
    m_Settings->scenes.push_back(core::string("Assets/Menu.scene"));
    m_Settings->scenes.push_back(core::string("Assets/Play.scene"));
    m_Settings->scenes.push_back(core::string("Assets/Over.scene"));
    m_Settings->PostLoadAwake(0);
    ASSERT_EQ(m_Settings->GetLevelFileNameCount(), 3);
    // The first scene maps to "mainData" and a later index n to "level" followed by n - 1, so
    // index 2 gives "level1".
    EXPECT_STREQ(m_Settings->GetLevelFileName(0), "mainData");
    EXPECT_STREQ(m_Settings->GetLevelFileName(1), "level0");
    EXPECT_STREQ(m_Settings->GetLevelFileName(2), "level1");
    // Both the index equal to the count and a negative one give null.
    EXPECT_EQ(m_Settings->GetLevelFileName(3), nullptr);
    EXPECT_EQ(m_Settings->GetLevelFileName(-1), nullptr);
    // Deriving the file names leaves the scene paths as they were.
    EXPECT_EQ(m_Settings->scenes.size(), 3u);
    EXPECT_EQ(m_Settings->scenes[0], "Assets/Menu.scene");
}

TEST_F(BuildSettingsTest, NoSceneGetsOneEmptyScenePath)
{
    // The scene list is empty here, so the awake itself puts in one empty path, and that entry
    // then gets the file name of index 0.
    m_Settings->PostLoadAwake(0);
    ASSERT_EQ(m_Settings->scenes.size(), 1u);
    EXPECT_EQ(m_Settings->scenes[0], "");
    ASSERT_EQ(m_Settings->GetLevelFileNameCount(), 1);
    EXPECT_STREQ(m_Settings->GetLevelFileName(0), "mainData");
    // A second awake does not add another scene.
    m_Settings->PostLoadAwake(0);
    EXPECT_EQ(m_Settings->scenes.size(), 1u);
    EXPECT_EQ(m_Settings->GetLevelFileNameCount(), 1);
}

TEST_F(BuildSettingsTest, AwakeRecomputesVersionNumber)
{
    m_Settings->m_Version = "2.6.1f3";
    m_Settings->PostLoadAwake(0);
    // The expected number comes from the same converter, so this shows that the awake read the new
    // string, not what the number looks like.
    EXPECT_EQ(m_Settings->GetVersionNumber(), VersionStringToNumber("2.6.1f3"));
}

TEST_F(BuildSettingsTest, ReachedThroughContextSlot)
{
    // Producing a settings object does not make it the current one; the getter gives null until
    // the slot is filled.
    EXPECT_EQ(GetBuildSettings(), nullptr);
    ContextSlot(BuildSettings::kManagerContextSlot) = m_Settings;
    EXPECT_EQ(GetBuildSettings(), m_Settings);
}
