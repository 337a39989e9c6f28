/*
 * Holds what textures of different kinds share: sampler settings, a device id, a map from id to
 * texture, and the global anisotropy mode and master limit. A setter stores its value and calls
 * ApplySettings, which hands the settings to the device; a global change stores its value and then
 * walks the live textures to reapply or reload them. Ids can be registered between InitializeClass
 * and CleanupClass; outside that span lookups find nothing.
 */
#include "Runtime/Textures/Texture.h"

#include <algorithm>
#include <map>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"

namespace
{
int32_t gUserMinAniso = 1;
int32_t gUserMaxAniso = 16;
// Mode 0 holds the level at 1, mode 2 raises it to at least kForceEnableMinAniso, and other values
// allow 1 to kMaxAniso.
int32_t gAnisoFilteringMode = 1;
constexpr int32_t kForceEnableMinAniso = 9;
constexpr int32_t kMaxAniso = 16;
int32_t gMasterTextureLimit = 0;
TextureDeviceLimits gDeviceLimits;

// Created at class initialisation; main thread only.
std::map<uint32_t, Texture*>* gTextureIDRegistry = nullptr;

// Gathers the objects before the first action runs. The action is a plain function pointer, so a
// lambda passed here cannot capture and receives its state through user.
void ForEachLiveTexture(bool sorted, void (*action)(Texture& texture, void* user), void* user)
{
    dynamic_array<Object*> objects(kMemTempAlloc);
    FindObjectsOfType(Texture::kClassID, objects, sorted);
    for (Object* object : objects)
        if (Texture* texture = dynamic_pptr_cast<Texture>(object))
            action(*texture, user);
}
} // namespace

// A reference, so that a caller can replace the limits as a whole.
TextureDeviceLimits& GetTextureDeviceLimits()
{
    return gDeviceLimits;
}

void GLTextureSettings::CheckConsistency()
{
    m_FilterMode = std::clamp(m_FilterMode, 0, 2);
    m_WrapMode = std::clamp(m_WrapMode, 0, 1);
}

// Leaves m_Aniso as stored and bounds the result. Filter mode 0 or a level of 0 opts out, even
// when a minimum is forced. With limits 9 and 16, a level of 1 gives 9, 12 stays 12 and 40 gives
// 16.
int32_t GLTextureSettings::GetAppliedAnisoLevel() const
{
    if (m_FilterMode == 0 || m_Aniso == 0)
        return 1;
    if (m_Aniso < gUserMinAniso)
        return gUserMinAniso;
    return std::min(m_Aniso, gUserMaxAniso);
}

void GLTextureSettings::Apply(int32_t textureID, int32_t dimension, bool hasMipMap, bool sRGB) const
{
    if (!IsGfxDevicePresent())
        return;
    GetGfxDeviceUnchecked().SetTextureParams(textureID, dimension, m_FilterMode, m_WrapMode,
                                             GetAppliedAnisoLevel(), m_MipBias, hasMipMap, sRGB ? 1 : 0);
}

void GLTextureSettings::SetAnisoLimits(int32_t minAniso, int32_t maxAniso)
{
    // Stored before the checks, which log but do not refuse. Textures pick up the new limits when
    // their settings are next applied.
    gUserMinAniso = minAniso;
    gUserMaxAniso = maxAniso;
    if (minAniso <= 0)
        ErrorString("gUserMinAniso < 1");
    if (maxAniso > 16)
        ErrorString("gUserMaxAniso > 16");
}

void GLTextureSettings::GetAnisoLimits(int32_t& minAniso, int32_t& maxAniso)
{
    minAniso = gUserMinAniso;
    maxAniso = gUserMaxAniso;
}

Texture::Texture(MemoryLabel label)
    : NamedObject(label), m_TextureID(0), m_SharedData(nullptr), m_LightmapFormat(0), m_ColorSpace(0),
      m_TexelSizeX(1.0f), m_TexelSizeY(1.0f), m_MipCount(1)
{
    // Without a device the id stays 0. Creating an id does not enter it in the registry; that
    // takes a call to RegisterTextureID.
    if (GetRealGfxDevicePtr() != nullptr)
        m_TextureID = (uint32_t)GetRealGfxDeviceUnchecked().CreateTextureID();
}

Texture::~Texture() = default;

void Texture::CleanupBeforeDestroy()
{
    // The id is the registry key, so the entry has to go before the id is cleared. Otherwise the
    // map would keep a pointer to a destroyed texture.
    UnregisterTextureID(m_TextureID);
    m_TextureID = 0;
    NamedObject::CleanupBeforeDestroy();
}

void Texture::CheckConsistency()
{
    NamedObject::CheckConsistency();
    m_TextureSettings.CheckConsistency();
}

void Texture::Reset()
{
    NamedObject::Reset();
    m_LightmapFormat = 0;
    m_ColorSpace = 0;
}

bool Texture::GetSRGBForDevice() const
{
    // The stored flag counts in active color space 1 alone; otherwise the device is told false.
    return GetActiveColorSpace() == 1 ? m_ColorSpace != 0 : false;
}

void Texture::ApplySettings()
{
    m_TextureSettings.Apply((int32_t)m_TextureID, GetDimension(), HasMipMap(), GetSRGBForDevice());
}

void Texture::SetFilterMode(int32_t mode)
{
    // Saves a device call when nothing changes. The value is stored before ApplySettings because
    // that reads the member, and the setters below work the same way.
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
}

void Texture::SetWrapMode(int32_t mode)
{
    if (m_TextureSettings.m_WrapMode == mode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
}

void Texture::SetMipMapBias(float bias)
{
    if (m_TextureSettings.m_MipBias == bias)
        return;
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
}

void Texture::SetUsageMode(int32_t mode)
{
    if (m_LightmapFormat == mode)
        return;
    m_LightmapFormat = mode;
    ApplySettings();
}

void Texture::SetColorSpaceFlag(int32_t flag)
{
    if (m_ColorSpace == flag)
        return;
    m_ColorSpace = flag;
    ApplySettings();
}

void Texture::SetGlobalAnisoFilteringMode(int32_t mode, bool forceApply)
{
    // Force matters when SetAnisoLimits was called directly: the mode is unchanged then, but the
    // limits still have to be set again.
    if (mode == gAnisoFilteringMode && !forceApply)
        return;
    gAnisoFilteringMode = mode;
    if (mode == 0)
        GLTextureSettings::SetAnisoLimits(1, 1);
    else if (mode == 2)
        GLTextureSettings::SetAnisoLimits(kForceEnableMinAniso, kMaxAniso);
    else
        GLTextureSettings::SetAnisoLimits(1, kMaxAniso);
    // Runs after the limits are set, since applying the settings reads them.
    ForEachLiveTexture(
        false, [](Texture& texture, void*) { texture.ApplySettings(); }, nullptr);
}

int32_t Texture::GetGlobalAnisoFilteringMode()
{
    return gAnisoFilteringMode;
}

void Texture::SetMasterTextureLimit(int32_t limit, bool reloadTextures)
{
    // A call that stores a limit without reloading makes a later call with the same limit return
    // here, even if that one asks for a reload. ReloadAll does not depend on the limit having
    // changed.
    if (limit == gMasterTextureLimit)
        return;
    gMasterTextureLimit = limit;
    if (!reloadTextures)
        return;
    ForEachLiveTexture(
        false,
        [](Texture& texture, void*)
        {
            // Skipped here and left to the ProceduralMaterial::ReloadAll call below.
            if (texture.GetCachedClassID() == ClassID::ProceduralTexture)
                return;
            texture.UnloadFromGfxDevice(false);
            texture.UploadToGfxDevice();
        },
        nullptr);
    ProceduralMaterial::ReloadAll(true, true);
}

int32_t Texture::GetMasterTextureLimit()
{
    return gMasterTextureLimit;
}

void Texture::ReloadAll(bool unload, bool load, bool forceUnloadAll)
{
    struct Options
    {
        // Can live on the stack because the walk over the textures ends before this function
        // returns.
        bool unload, load, force;
    } options = {unload, load, forceUnloadAll};
    ForEachLiveTexture(
        true,
        [](Texture& texture, void* user)
        {
            const Options& o = *(const Options*)user;
            if (texture.GetCachedClassID() == ClassID::ProceduralTexture)
                return;
            // Unloading comes first, so that with both options set a texture is dropped and then
            // uploaded anew.
            if (o.unload)
                texture.UnloadFromGfxDevice(o.force);
            if (o.load)
                texture.UploadToGfxDevice();
        },
        &options);
    ProceduralMaterial::ReloadAll(unload, load);
}

void Texture::RegisterTextureID(uint32_t textureID, Texture* texture)
{
    // emplace keeps an existing entry, so moving an id to another texture takes an unregister
    // first. The map does not own the textures.
    if (gTextureIDRegistry != nullptr)
        gTextureIDRegistry->emplace(textureID, texture);
}

bool Texture::UnregisterTextureID(uint32_t textureID)
{
    // True if an entry was removed; an unknown id or an absent registry gives false, so a repeated
    // call does no harm.
    return gTextureIDRegistry != nullptr && gTextureIDRegistry->erase(textureID) != 0;
}

Texture* Texture::FindTextureByID(uint32_t textureID)
{
    if (gTextureIDRegistry == nullptr)
        return nullptr;
    const auto it = gTextureIDRegistry->find(textureID);
    return it != gTextureIDRegistry->end() ? it->second : nullptr;
}

void Texture::RegisterClass()
{
    // The base is named as parent below, so it is registered first if that has not happened yet.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "Texture", (int32_t)sizeof(Texture), nullptr, true);
}

void Texture::InitializeClass()
{
    // A repeated call keeps the existing map and its entries.
    if (gTextureIDRegistry == nullptr)
        gTextureIDRegistry = new std::map<uint32_t, Texture*>();
}

void Texture::CleanupClass()
{
    ResetBuiltinTextures();
    // Frees the map but not the textures it points to. Clearing the pointer afterwards makes later
    // lookups return null and lets InitializeClass build a new map.
    delete gTextureIDRegistry;
    gTextureIDRegistry = nullptr;
}
