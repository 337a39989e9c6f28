#include "Runtime/Textures/LowerResBlitTexture.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Objects/Screen/ScreenManager.h"

LowerResBlitTexture::LowerResBlitTexture(MemoryLabel label) : Texture(label), m_Width(0), m_Height(0) {}

namespace
{
// The owner created the device texture under this ID; the device must not keep its record. The
// device unregisters it (the GLES device frees the record it made for the native texture); with no
// device only the map entry is left to remove.
void RemoveDeviceRecord(uint32_t textureID)
{
    if (textureID == 0)
        return;
    if (GfxDevice* device = GetRealGfxDevicePtr())
        device->UnregisterNativeTexture((int32_t)textureID);
    else if (TextureIdMap* map = TextureIdMap::Get())
        map->Remove((int32_t)textureID);
}
} // namespace

LowerResBlitTexture::~LowerResBlitTexture()
{
    RemoveDeviceRecord(m_TextureID);
}

void LowerResBlitTexture::CleanupBeforeDestroy()
{
    // Before the base clears the ID.
    RemoveDeviceRecord(m_TextureID);
    Texture::CleanupBeforeDestroy();
}

// Defined here rather than beside the rest of the screen manager: the texture classes link above
// the object library.
LowerResBlitTexture* ScreenManager::GetLowerResBlitTexture()
{
    // Looked up by ID, so a texture destroyed behind the manager's back is made again rather than
    // handed out freed.
    if (Object* existing = Object::IDToPointer(m_LowerResBlitTextureID))
        return static_cast<LowerResBlitTexture*>(existing);
    LowerResBlitTexture* texture = VexelNew<LowerResBlitTexture>(kMemDefault, kMemDefault);
    Object::AllocateAndRegisterInstanceID(texture);
    texture->Reset();
    texture->PostLoadAwake(kDidLoadFromCode);
    texture->SetHideFlags(kHideFlagsEngineInternal);
    m_LowerResBlitTextureID = texture->GetInstanceID();
    return texture;
}
