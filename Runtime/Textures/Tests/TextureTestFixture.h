/*
 * Gives texture tests a device to record into and puts shared global state back afterwards. SetUp
 * rebuilds the object system, points the global device at the fixture's own, registers the classes
 * and saves the graphics caps; TearDown undoes this in an order that lets textures be deleted
 * while the id registry and the device still exist. In between, tests produce textures through the
 * helpers and look at what the device gathered. A derived fixture that overrides SetUp has to call
 * this one before it changes the caps.
 */
#pragma once
// A fresh object system with the texture classes registered and a recording device that also keeps
// the bytes of every 2D upload.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"
#include "Tests/Support/RecordingGfxDevice.h"

struct RecordedTextureUpload
{
    int32_t textureID, width, height, format, mipCount;
    uint32_t flags;
    // An owned copy, so it can still be compared after the texture has changed or released its
    // pixels.
    std::vector<uint8_t> bytes;
};

class TextureRecordingDevice : public RecordingGfxDevice
{
public:
    void UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t* data, int64_t dataSize,
                         int32_t width, int32_t height, int32_t format, int32_t mipCount,
                         uint32_t uploadFlags, int32_t extra, int32_t colorSpace) override
    {
        RecordingGfxDevice::UploadTexture2D(textureID, dimension, data, dataSize, width, height, format,
                                            mipCount, uploadFlags, extra, colorSpace);
        // The braces fill the struct by position and its first five members are all int32_t, so
        // reordering them there would still compile and would swap values.
        uploads.push_back({textureID, width, height, format, mipCount, uploadFlags,
                           std::vector<uint8_t>(data, data + dataSize)});
    }
    std::vector<RecordedTextureUpload> uploads;
};

class TextureFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CleanupObjectSystem();
        InitializeObjectSystem();
        // The device must be in place before a texture is produced, because the Texture
        // constructor asks it for an id.
        SetGfxDevice(&m_Device);
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                               &Texture::CleanupClass);
        RegisterClassCallbacks(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::RenderTexture, &RenderTexture::RegisterClass,
                               &RenderTexture::InitializeClass, nullptr, &RenderTexture::CleanupClass);
        RegisterClassCallbacks(ClassID::Cubemap, &Cubemap::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Texture3D, &Texture3D::RegisterClass, nullptr, nullptr, nullptr);
        m_SavedCaps = GetGraphicsCaps();
        InitializeClasses();
        CallClassInitCallbacks();
        GetTextureDeviceLimits() = TextureDeviceLimits();
    }
    void TearDown() override
    {
        // Deleting comes first so that textures can take their ids out of the registry, which
        // Texture::CleanupClass deletes later.
        DeleteAllLiveObjects();
        CleanupClasses();
        CleanupObjectSystem();
        InitializeObjectSystem();
        Texture::SetMasterTextureLimit(0, false);
        // Forced, because a test may have called SetAnisoLimits directly. The mode could then
        // still be 1, and an unforced call would return before setting the limits back to 1 and
        // 16. The call searches the live objects, so it comes after the object system is
        // initialized again.
        Texture::SetGlobalAnisoFilteringMode(1, true);
        GetTextureDeviceLimits() = TextureDeviceLimits();
        GetGraphicsCaps() = m_SavedCaps;
        GetRenderTextureDeviceCaps() = RenderTextureDeviceCaps();
        ClearLogOnceSet();
        // The device is a member of this fixture, so the global pointer has to be cleared before
        // the fixture is destroyed.
        SetGfxDevice(nullptr);
    }
    Texture2D* MakeTexture()
    {
        return static_cast<Texture2D*>(
            ProduceObject(ClassID::Texture2D, 0, kMemTexture, kCreateObjectDefault));
    }
    // A texture from code with level 0 filled by value(x, y, channel).
    template <class Fill>
    Texture2D* MakeFilled(int32_t width, int32_t height, TextureFormat format, int32_t flags, Fill value)
    {
        Texture2D* texture = MakeTexture();
        // EXPECT instead of ASSERT, since the ASSERT macros need a function that returns void.
        EXPECT_TRUE(texture->InitTexture(width, height, format, flags, 1, -1, 0));
        ImageView view;
        if (texture->GetWritableImage(view, 0, 0))
        {
            const int32_t bpp = GetBytesFromTextureFormat(format);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    for (int32_t c = 0; c < bpp; ++c)
                        view.GetRowPtr(y)[x * bpp + c] = value(x, y, c);
        }
        return texture;
    }
    size_t CountCalls(const std::string& prefix) const
    {
        size_t count = 0;
        // A search from position 0 can match nowhere but at the start, so this is a prefix test
        // that ignores the arguments of a call.
        for (const std::string& call : m_Device.Calls())
            count += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    TextureRecordingDevice m_Device;
    GraphicsCaps m_SavedCaps;
};
