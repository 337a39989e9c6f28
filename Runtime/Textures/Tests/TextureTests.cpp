/*
 * Checks what the kinds of texture have in common: sampler settings, the global anisotropy mode,
 * the id registry and the master texture limit, plus the blit texture that ScreenManager makes on
 * demand. Several tests note a count of recorded calls or uploads, change one thing and compare
 * the count again, so their numbers depend on how many textures are live. Process-wide settings
 * changed here are put back by the fixture's TearDown.
 */
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Textures/LowerResBlitTexture.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using TextureBase = TextureFixture;

// Needs no fixture, as it works on plain fields. The aniso value of -4 is left alone because its
// range is dealt with later, in GetAppliedAnisoLevel.
TEST(GLTextureSettings, ConsistencyClampsFilterAndWrapOnly)
{
    GLTextureSettings settings;
    settings.m_FilterMode = -3;
    settings.m_WrapMode = 5;
    settings.m_Aniso = -4;
    settings.CheckConsistency();
    EXPECT_EQ(0, settings.m_FilterMode);
    EXPECT_EQ(1, settings.m_WrapMode);
    EXPECT_EQ(-4, settings.m_Aniso);
    settings.m_FilterMode = 7;
    settings.CheckConsistency();
    EXPECT_EQ(2, settings.m_FilterMode);
    settings.Reset();
    EXPECT_EQ(1, settings.m_FilterMode);
    EXPECT_EQ(1, settings.m_Aniso);
    EXPECT_EQ(0.0f, settings.m_MipBias);
    EXPECT_EQ(0, settings.m_WrapMode);
}

TEST_F(TextureBase, AnisotropyFollowsTheGlobalMode)
{
    // Mode 1 bounds the level to 1 to 16, mode 2 to 9 to 16, and mode 0 holds it at 1. So 40
    // becomes 16 in modes 1 and 2, 1 is lifted to 9 in mode 2, and 8 drops to 1 in mode 0. Filter
    // 0 or a level of 0 gives 1 before the bounds are looked at, which is why the last row does
    // not give 16.
    const struct
    {
        int32_t mode, filter, aniso, applied;
    } cases[] = {{1, 0, 16, 1},  {1, 1, 0, 1},   {1, 1, 40, 16}, {1, 1, -4, 1}, {2, 1, 1, 9},
                 {2, 1, 12, 12}, {2, 1, 40, 16}, {0, 1, 8, 1},   {0, 2, 16, 1}, {2, 0, 16, 1}};
    for (const auto& c : cases)
    {
        Texture::SetGlobalAnisoFilteringMode(c.mode, true);
        GLTextureSettings settings;
        settings.m_FilterMode = c.filter;
        settings.m_Aniso = c.aniso;
        EXPECT_EQ(c.applied, settings.GetAppliedAnisoLevel()) << c.mode << " " << c.filter << " " << c.aniso;
    }
    LogCapture log;
    // Limits outside the range are logged and stored all the same, as the values read back below
    // show.
    GLTextureSettings::SetAnisoLimits(0, 17);
    EXPECT_TRUE(log.Contains("gUserMinAniso < 1"));
    EXPECT_TRUE(log.Contains("gUserMaxAniso > 16"));
    int32_t low, high;
    GLTextureSettings::GetAnisoLimits(low, high);
    EXPECT_EQ(0, low);
    EXPECT_EQ(17, high);
}

TEST_F(TextureBase, SettersApplyOnlyOnChangeAndModeChangesReachLiveTextures)
{
    Texture2D* texture = MakeTexture();
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
    // Taken after InitTexture, so calls made while shaping the texture do not matter. The three
    // setters that follow repeat the default values and must not reach the device.
    const size_t before = CountCalls("SetTextureParams");
    texture->SetFilterMode(1);
    texture->SetWrapMode(0);
    texture->SetMipMapBias(0.0f);
    EXPECT_EQ(before, CountCalls("SetTextureParams"));
    texture->SetFilterMode(2);
    texture->SetMipMapBias(0.5f);
    EXPECT_EQ(before + 2, CountCalls("SetTextureParams"));
    // One texture is live, so the new mode adds one call. Giving the same mode again without force
    // adds none.
    Texture::SetGlobalAnisoFilteringMode(2, false);
    EXPECT_EQ(before + 3, CountCalls("SetTextureParams"));
    Texture::SetGlobalAnisoFilteringMode(2, false);
    EXPECT_EQ(before + 3, CountCalls("SetTextureParams"));
}

TEST_F(TextureBase, TextureIDRegistry)
{
    Texture2D* first = MakeTexture();
    Texture2D* second = MakeTexture();
    EXPECT_NE(first->GetTextureID(), second->GetTextureID());
    EXPECT_GT(first->GetTextureID(), 0);
    Texture::RegisterTextureID(5000, first);
    // The first entry for an id wins. The second registration is dropped, not queued, so a single
    // unregister leaves the id empty.
    Texture::RegisterTextureID(5000, second);
    EXPECT_EQ(first, Texture::FindTextureByID(5000));
    EXPECT_TRUE(Texture::UnregisterTextureID(5000));
    EXPECT_FALSE(Texture::UnregisterTextureID(5000));
    EXPECT_EQ(nullptr, Texture::FindTextureByID(5000));

    ASSERT_TRUE(first->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, -1, 0));
    first->UploadTexture(false);
    // Read while the texture is alive, because the last lookup needs the id after DeleteObject has
    // destroyed its owner.
    const uint32_t id = (uint32_t)first->GetTextureID();
    EXPECT_EQ(first, Texture::FindTextureByID(id));
    DeleteObject(first);
    EXPECT_EQ(nullptr, Texture::FindTextureByID(id));
}

TEST_F(TextureBase, MasterTextureLimitWithTheStoredValueDoesNothing)
{
    Texture2D* texture = MakeTexture();
    ASSERT_TRUE(texture->InitTexture(16, 16, kTexFormatRGBA32, 1, 1, -1, 0));
    texture->UploadTexture(false);
    const size_t uploads = m_Device.uploads.size();
    // Returns early although a reload is requested, because the limit is unchanged. Going to 1
    // then reloads the one live texture, whose upload shrinks from 16 to 8 wide.
    Texture::SetMasterTextureLimit(0, true);
    EXPECT_EQ(uploads, m_Device.uploads.size());
    Texture::SetMasterTextureLimit(1, true);
    ASSERT_EQ(uploads + 1, m_Device.uploads.size());
    EXPECT_EQ(8, m_Device.uploads.back().width);
}
} // namespace

namespace
{
TEST_F(TextureBase, ScreenManagerMakesItsLowerResBlitTextureOnceAndForgetsItWhenDestroyed)
{
    CreateScreenManager();
    // The fixture does not provide the screen manager or the id map, so this test creates both and
    // removes both at its end.
    CreateTextureIdMap();
    ScreenManager& screen = GetScreenManager();
    LowerResBlitTexture* texture = screen.GetLowerResBlitTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture, screen.GetLowerResBlitTexture());
    EXPECT_EQ(Object::IDToPointer(texture->GetInstanceID()), texture);
    EXPECT_NE(dynamic_pptr_cast<Texture>(texture), nullptr);
    EXPECT_EQ(texture->GetMemoryLabel(), kMemDefault);
    EXPECT_EQ(texture->GetHideFlags(), 61);
    EXPECT_NE(texture->GetTextureID(), 0u);
    EXPECT_EQ(texture->GetDimension(), 2);
    ImageBuffer image(1, 1, (TextureFormat)4);
    EXPECT_FALSE(texture->ExtractImage(image, 0));
    texture->SetDataWidth(320);
    texture->SetDataHeight(180);
    EXPECT_EQ(texture->GetDataWidth(), 320);
    EXPECT_EQ(texture->GetGLHeight(), 180);

    // Destroying it drops its device record; the manager then makes a new one, not the freed one.
    const int32_t textureID = (int32_t)texture->GetTextureID();
    ASSERT_TRUE(TextureIdMap::Get()->Update(textureID, 7));
    // Instance ids are compared instead of pointers, since the new object may be given the address
    // of the freed one.
    const int32_t oldInstanceID = texture->GetInstanceID();
    DeleteObject(texture);
    EXPECT_FALSE(TextureIdMap::Get()->Contains(textureID));
    LowerResBlitTexture* again = screen.GetLowerResBlitTexture();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->GetInstanceID(), oldInstanceID);
    EXPECT_EQ(again, screen.GetLowerResBlitTexture());

    DestroyTextureIdMap();
    DeleteScreenManager();
}
} // namespace
