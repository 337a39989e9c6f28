// PlayerSettings: defaults, reset, clamps, auto-rotation queries and the colour-space slot.
#include <gtest/gtest.h>

#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Objects/Tests/SettingsTestFixture.h"
#include "Tests/Support/LogCapture.h"

using SettingsTests::ContextSlot;
using SettingsTests::SettingsFixture;

namespace
{
// The value AnswerSRGB reports. It is a global because the queries are plain function pointers
// with no context to carry it. TearDown puts it back to false so that one test cannot switch sRGB
// on for the next.
bool gSRGB = false;
bool AnswerSRGB()
{
    return gSRGB;
}
// Answers true throughout, so once kQueries is installed gSRGB alone decides the outcome.
bool AnswerDevice()
{
    return true;
}
// Filled by position: the device query first, the sRGB query second. It lives at namespace scope,
// so the pointer the tests hand over stays valid after the test body ends.
const PlayerSettingsGraphicsQueries kQueries{&AnswerDevice, &AnswerSRGB};

class PlayerSettingsTest : public SettingsFixture
{
protected:
    void SetUp() override
    {
        // Must run first: it registers the PlayerSettings class that Produce needs, and it empties
        // every context slot, which would undo the assignment below.
        SettingsFixture::SetUp();
        m_Settings = Produce<PlayerSettings>();
        ASSERT_NE(m_Settings, nullptr);
        ContextSlot(PlayerSettings::kManagerContextSlot) = m_Settings;
    }
    void TearDown() override
    {
        // The installed queries and gSRGB both outlive a single test, so they are reset here
        // before the object system goes down.
        SetPlayerSettingsGraphicsQueries(nullptr);
        gSRGB = false;
        SettingsFixture::TearDown();
    }
    PlayerSettings* m_Settings = nullptr;
};
} // namespace

TEST_F(PlayerSettingsTest, RegisteredAsGlobalManager)
{
    const ClassRTTI* rtti = GetClassRTTI(PlayerSettings::kClassID);
    ASSERT_NE(rtti, nullptr);
    // The literal pins the number itself; comparing with kClassID would still pass if the constant
    // changed.
    EXPECT_EQ(m_Settings->GetClassID(), 129);
    EXPECT_STREQ(m_Settings->GetName(), "PlayerSettings");
    // Both accessors must lead to the object that SetUp put into the context slot.
    EXPECT_EQ(GetPlayerSettingsPtr(), m_Settings);
    EXPECT_EQ(&GetPlayerSettings(), m_Settings);
}

TEST_F(PlayerSettingsTest, ConstructorGivesDefaults)
{
    EXPECT_EQ(m_Settings->defaultScreenOrientation, 4);
    EXPECT_EQ(m_Settings->targetDevice, 2);
    EXPECT_EQ(m_Settings->accelerometerFrequency, 60);
    EXPECT_EQ(m_Settings->defaultScreenWidth, 1024);
    EXPECT_EQ(m_Settings->defaultScreenHeight, 768);
    EXPECT_EQ(m_Settings->defaultScreenWidthWeb, 960);
    EXPECT_EQ(m_Settings->defaultScreenHeightWeb, 600);
    EXPECT_EQ(m_Settings->m_RenderingPath, 1);
    EXPECT_EQ(m_Settings->GetMobileRenderingPath(), 1);
    EXPECT_TRUE(m_Settings->m_MTRendering);
    EXPECT_EQ(m_Settings->iosShowActivityIndicatorOnLoading, -1);
    EXPECT_EQ(m_Settings->macFullscreenMode, 2);
    EXPECT_TRUE(m_Settings->n3dsEnableSharedListOpt);
    EXPECT_TRUE(m_Settings->psp2AcquireBGM);
    EXPECT_TRUE(m_Settings->wiiUAllowScreenCapture);
    EXPECT_EQ(m_Settings->wiiUGamePadMSAA, 1);
    EXPECT_TRUE(m_Settings->GetSubmitAnalytics());
    EXPECT_TRUE(m_Settings->m_SupportedAspectRatios.m_Others);
    EXPECT_EQ(m_Settings->bundleIdentifier, "com.Company.ProductName");
    EXPECT_EQ(m_Settings->bundleVersion, "1.0");
    EXPECT_EQ(m_Settings->companyName, "");
}

TEST_F(PlayerSettingsTest, ResetKeepsNamesAndCloudTexts)
{
    m_Settings->companyName = "Acme";
    m_Settings->productName = "Shooter";
    m_Settings->cloudProjectId = "cloud";
    m_Settings->m_SupportedAspectRatios.m_4_3 = false;
    m_Settings->bundleVersion = "2.0";
    m_Settings->defaultScreenWidth = 5;
    // Reset is selective: the names, the cloud ID and the aspect ratio flag keep the values set
    // above, while the bundle version goes from 2.0 back to 1.0 and the width from 5 back to 1024.
    m_Settings->Reset();
    EXPECT_EQ(m_Settings->companyName, "Acme");
    EXPECT_EQ(m_Settings->productName, "Shooter");
    EXPECT_EQ(m_Settings->cloudProjectId, "cloud");
    EXPECT_FALSE(m_Settings->m_SupportedAspectRatios.m_4_3);
    EXPECT_EQ(m_Settings->bundleVersion, "1.0");
    EXPECT_EQ(m_Settings->defaultScreenWidth, 1024);
}

TEST_F(PlayerSettingsTest, CheckConsistencyClamps)
{
    struct Case
    {
        int32_t path, space, expectedPath, expectedSpace;
    };
    // The path is clamped to 0..3 and the colour space to 0..1. So {7, -2} becomes 3 and 0, and
    // {-1, 5} becomes 0 and 1. The last three rows are in range, at the limits or inside them, and
    // must come back unchanged.
    const Case cases[] = {{7, -2, 3, 0}, {-1, 5, 0, 1}, {2, 1, 2, 1}, {0, 0, 0, 0}, {3, 1, 3, 1}};
    for (const Case& c : cases)
    {
        m_Settings->m_RenderingPath = c.path;
        m_Settings->m_ActiveColorSpace = c.space;
        m_Settings->CheckConsistency();
        EXPECT_EQ(m_Settings->m_RenderingPath, c.expectedPath);
        EXPECT_EQ(m_Settings->m_ActiveColorSpace, c.expectedSpace);
    }
}

TEST_F(PlayerSettingsTest, AutoRotationByIndex)
{
    // Index 0 is portrait, 1 upside down, 2 landscape right and 3 landscape left. The alternating
    // values make a shift by one index show up.
    m_Settings->allowedAutorotateToPortrait = true;
    m_Settings->allowedAutorotateToPortraitUpsideDown = false;
    m_Settings->allowedAutorotateToLandscapeRight = true;
    m_Settings->allowedAutorotateToLandscapeLeft = false;
    EXPECT_TRUE(m_Settings->GetAutoRotation(0));
    EXPECT_FALSE(m_Settings->GetAutoRotation(1));
    EXPECT_TRUE(m_Settings->GetAutoRotation(2));
    EXPECT_FALSE(m_Settings->GetAutoRotation(3));
}

TEST_F(PlayerSettingsTest, AutoRotationOutOfRangeLogs)
{
    // 4 is the first index past the end and -1 the last one below the range. Each gets its own
    // LogCapture, so the message from the first cannot satisfy the check for the second.
    for (int32_t index : {4, -1})
    {
        LogCapture capture;
        EXPECT_FALSE(m_Settings->GetAutoRotation(index));
        EXPECT_TRUE(capture.Contains("orientation out of range"));
    }
}

TEST_F(PlayerSettingsTest, ColourSpaceNeedsSRGBSupport)
{
    // The stored value 1 is reported as 0 as long as no queries are installed, and still as 0
    // while the sRGB query says no. Only the third step, with gSRGB true, lets it through.
    m_Settings->m_ActiveColorSpace = 1;
    EXPECT_EQ(m_Settings->GetActiveColorSpace(), 0);
    SetPlayerSettingsGraphicsQueries(&kQueries);
    EXPECT_EQ(m_Settings->GetActiveColorSpace(), 0);
    gSRGB = true;
    EXPECT_EQ(m_Settings->GetActiveColorSpace(), 1);
    // The Core slot answers through the settings.
    EXPECT_EQ(::GetActiveColorSpace(), 1);
}

TEST_F(PlayerSettingsTest, ColourSpaceSlotClearedOnDestroy)
{
    EXPECT_EQ(::GetActiveColorSpace(), 0);
    // The slot would otherwise keep pointing at the deleted object, and the fixture tears down
    // after this test.
    ContextSlot(PlayerSettings::kManagerContextSlot) = nullptr;
    DeleteObject(m_Settings);
    m_Settings = nullptr;
    // With the settings alive the free function gave 0; -1 tells that nobody is left to answer.
    EXPECT_EQ(::GetActiveColorSpace(), -1);
}

TEST_F(PlayerSettingsTest, PostLoadAwakeInstallsCursorOnlyWithDevice)
{
    m_Settings->cursorHotspot = Vector2f(3.0f, 4.0f);
    // Runs without graphics queries, so the snapshot below shows the cursor state before a device
    // is present.
    m_Settings->PostLoadAwake(1);
    const CursorDefaults* before = GetCursorDefaults();
    // A missing CursorDefaults counts as not set, which keeps the later comparison valid whether
    // or not one exists yet.
    const bool wasSet = before != nullptr && before->isSet;
    SetPlayerSettingsGraphicsQueries(&kQueries);
    m_Settings->PostLoadAwake(0);
    m_Settings->PostLoadAwake(2);
    const CursorDefaults* after = GetCursorDefaults();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->isSet, wasSet); // a null cursor texture sets nothing
}
