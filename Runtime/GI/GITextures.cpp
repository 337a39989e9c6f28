/*
 * Ties the GI kit's output and environment buffers to engine textures. The kit writes into CPU
 * pixels and flags each output it changed; CommitOutputs turns those flags into dirty slots on the
 * shared atlas record, and the table's CommitTextures then uploads the marked textures, so the two
 * must run in that order for a result to show. Atlas records are kept alive by a user count, and
 * textures are held by instance ID so that one destroyed elsewhere is noticed and not
 * dereferenced. The environment cube map follows an ownership chain instead: texture, updater,
 * cube.
 */
#include "Runtime/GI/GITextures.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Textures/Cubemap.h"

namespace
{
constexpr int32_t kGIHideFlags = 61;

int32_t SlotOfOutput(int32_t outputIndex)
{
    return outputIndex == 1 ? 1 : 0;
}
} // namespace

AtlasedSystem::AtlasedSystem(const GIKit::RadSystemCore* core, const GIKit::InputWorkspace* input,
                             const GIKit::VisibilityData* visibility)
    : GIKit::CpuSystem(core, input, visibility)
{
}

AtlasedSystem::~AtlasedSystem()
{
    // Every output with data stands for one user of the record, so a system with outputs 0 and 1
    // gives back two. The record is written here, which is why the table must not delete it before
    // its systems are gone.
    for (int32_t i = 0; i < 5; ++i)
    {
        if (m_Record != nullptr && m_Data[i] != nullptr)
            m_Record->users.fetch_sub(1);
        m_Data[i] = nullptr;
        m_Pitch[i] = 0;
        m_OutputUpdated[i] = 0;
    }
}

void AtlasedSystem::AllocateOutput(int32_t i)
{
    if (i < 0 || i > 4)
        return;
    // Cleared first, so an acquire that fails leaves the output absent: null data and pitch 0.
    m_Pitch[i] = 0;
    m_Data[i] = nullptr;
    if (!HasEnlightenRuntimeManager() || m_Core == nullptr)
        return;
    AtlasTextureRecord* record = nullptr;
    int32_t pitch = 0;
    uint8_t* data = GetEnlightenRuntimeManager().AcquireAtlasOutput(*m_Core, i, record, pitch);
    if (data == nullptr)
        return;
    m_Record = record;
    m_Data[i] = data;
    m_Pitch[i] = pitch;
}

// Null means either an index outside 0 to 4 or an output that holds no memory.
uint8_t* AtlasedSystem::GetOutputData(int32_t i)
{
    return i >= 0 && i < 5 ? m_Data[i] : nullptr;
}

int32_t AtlasedSystem::GetOutputPitch(int32_t i)
{
    return i >= 0 && i < 5 ? m_Pitch[i] : 0;
}

void AtlasedSystem::SetOutputUpdated(int32_t i, bool flag)
{
    if (i >= 0 && i < 5)
        m_OutputUpdated[i] = flag ? 1 : 0;
}

// Hands the per-output flags over to the record and clears them, so one update is passed on once.
// Several systems can mark the same slot; the texture is still uploaded once per CommitTextures.
void AtlasedSystem::CommitOutputs()
{
    for (int32_t i = 0; i < 5; ++i)
        if (m_OutputUpdated[i] != 0)
        {
            m_OutputUpdated[i] = 0;
            if (m_Record != nullptr)
                m_Record->dirty[SlotOfOutput(i)] = 1;
        }
}

Texture2D* FindLiveGITexture(int32_t instanceID)
{
    if (instanceID == 0)
        return nullptr;
    // A destroyed texture or an object of another class gives null, so callers can keep an ID
    // longer than the texture lives.
    return dynamic_cast<Texture2D*>(Object::IDToPointer(instanceID));
}

Texture2D* CreateGITexture(int32_t width, int32_t height, int32_t kind, const char* name)
{
    Texture2D* texture = CreateTexture2DFromCode(4, kMemBaseObject);
    if (texture == nullptr)
        return nullptr;
    texture->SetHideFlags(kGIHideFlags);
    if (!texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1, 1, 0))
    {
        // The object already exists here, so a failed init has to delete it before returning null.
        DeleteObject(texture);
        return nullptr;
    }
    texture->SetName(name);
    if (kind == 3)
    {
        texture->SetUsageMode(2);
        texture->SetColorSpaceFlagNoApply(0);
    }
    else
    {
        texture->SetUsageMode(0);
        texture->SetColorSpaceFlagNoApply(1);
    }
    texture->SetIsReadable(true);
    // Unsharing comes before the pixels are touched, and the zero fill before the upload, so the
    // GPU copy starts from zeros as well.
    texture->UnshareTextureData();
    if (SharedTextureData* data = texture->GetSharedData())
        if (uint8_t* pixels = data->GetLevelData(0, 0))
            std::memset(pixels, 0, (size_t)width * (size_t)height * 4);
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

bool ReleaseAtlasTextures(AtlasTextureRecord& record)
{
    if (record.users.load() >= 1)
    {
        ErrorString("Attempting to release atlas texture that is in use. Cannot release texture.");
        return false;
    }
    for (int32_t& id : record.textures)
    {
        if (Texture2D* texture = FindLiveGITexture(id))
            DeleteObject(texture);
        // With the ID at 0, a second call finds nothing to delete in this slot.
        id = 0;
    }
    return true;
}

GIAtlasTable::~GIAtlasTable()
{
    ReleaseAll();
}

AtlasTextureRecord* GIAtlasTable::Acquire(const Hash128& atlasHash)
{
    auto it = m_Records.find(atlasHash);
    if (it != m_Records.end())
    {
        it->second->users.fetch_add(1);
        return it->second;
    }
    // A new record starts with users at 1, which already counts this caller; adding one here would
    // keep it from ever reaching 0.
    AtlasTextureRecord* record = VexelNew<AtlasTextureRecord>(kMemGI);
    m_Records[atlasHash] = record;
    return record;
}

AtlasTextureRecord* GIAtlasTable::Find(const Hash128& atlasHash) const
{
    auto it = m_Records.find(atlasHash);
    return it != m_Records.end() ? it->second : nullptr;
}

void GIAtlasTable::CommitTextures()
{
    for (auto& entry : m_Records)
        for (int32_t s = 0; s < 3; ++s)
            if (entry.second->dirty[s] != 0)
            {
                // Cleared before the lookup, so a slot whose texture is gone is not tried again on
                // every commit.
                entry.second->dirty[s] = 0;
                if (Texture2D* texture = FindLiveGITexture(entry.second->textures[s]))
                    texture->UpdateImageDataDontTouchMipmap();
            }
}

void GIAtlasTable::ReleaseUnused()
{
    for (auto it = m_Records.begin(); it != m_Records.end();)
    {
        // The count is tested first because ReleaseAtlasTextures logs an error for a record in
        // use. erase returns the next entry, so only the other branch advances the iterator.
        if (it->second->users.load() <= 0 && ReleaseAtlasTextures(*it->second))
        {
            VexelDelete(it->second, kMemGI);
            it = m_Records.erase(it);
            m_Changed = true;
        }
        else
            ++it;
    }
}

void GIAtlasTable::ReleaseAll()
{
    for (auto& entry : m_Records)
    {
        // Every system was disposed of before; a count left over would only be a leak report.
        entry.second->users.store(0);
        ReleaseAtlasTextures(*entry.second);
        VexelDelete(entry.second, kMemGI);
    }
    // Tested before the clear, while the map still tells whether anything was released.
    if (!m_Records.empty())
        m_Changed = true;
    m_Records.clear();
}

bool GIAtlasTable::TakeChanged()
{
    const bool changed = m_Changed;
    m_Changed = false;
    return changed;
}

Cubemap* CreateGICubemap(int32_t faceSize, bool mipmaps)
{
    // A power of two shares no bit with the number below it: 128 & 127 is 0 and passes, 96 & 95 is
    // 64 and is refused.
    if (faceSize <= 0 || faceSize > 4096 || (faceSize & (faceSize - 1)) != 0)
        return nullptr;
    Cubemap* cube = CreateCubemapFromCode(4, kMemBaseObject);
    if (cube == nullptr)
        return nullptr;
    cube->SetHideFlags(kGIHideFlags);
    if (!cube->InitTexture(faceSize, faceSize, kTexFormatRGBA32, mipmaps ? Texture2D::kInitMipMaps : 0, 6, -1,
                           0))
    {
        DeleteObject(cube);
        return nullptr;
    }
    cube->SetFilterMode(2);
    cube->SetName("Vexel GI cubemap");
    cube->SetUsageMode(2);
    cube->SetColorSpaceFlagNoApply(0);
    cube->SetIsReadable(true);
    cube->UnshareTextureData();
    SharedTextureData* data = cube->GetSharedData();
    if (data == nullptr || data->GetLevelData(0, 0) == nullptr)
    {
        DeleteObject(cube);
        return nullptr;
    }
    for (int32_t face = 0; face < 6; ++face)
        if (uint8_t* pixels = data->GetLevelData(face, 0))
            std::memset(pixels, 0, (size_t)faceSize * (size_t)faceSize * 4);
    cube->UpdateImageDataDontTouchMipmap();
    return cube;
}

// Takes over the cube map, which the destructor deletes. The data is unshared before the face
// pointers are read, because they are kept for later writes and must point at this cube's own
// pixels. Without shared data the pointers stay null.
VexelGPUCubeMapTextureUpdater::VexelGPUCubeMapTextureUpdater(Cubemap& cubemap, int32_t identifier)
    : m_Cubemap(cubemap.GetInstanceID()), m_Identifier(identifier)
{
    cubemap.UnshareTextureData();
    if (SharedTextureData* data = cubemap.GetSharedData())
        for (int32_t face = 0; face < 6; ++face)
            m_Faces[face] = data->GetLevelData(face, 0);
    m_RowPitch = GetRowBytesFromWidthAndFormat(cubemap.GetDataWidth(), cubemap.GetTextureFormat());
    m_MipCount = cubemap.CountMipmaps();
}

VexelGPUCubeMapTextureUpdater::~VexelGPUCubeMapTextureUpdater()
{
    // Looked up by ID because the cube may already have been destroyed elsewhere; a kept pointer
    // would then be deleted twice.
    if (Object* cube = Object::IDToPointer(m_Cubemap))
        DeleteObject(cube);
}

void VexelGPUCubeMapTextureUpdater::Release()
{
    VexelDelete(this, kMemGI);
}

void* VexelGPUCubeMapTextureUpdater::GetFaceData(int32_t face)
{
    // The pointers stay valid only while the cube map lives; a destroyed one gives none.
    if (face < 0 || face > 5 || Object::IDToPointer(m_Cubemap) == nullptr)
        return nullptr;
    return m_Faces[face];
}

void VexelGPUCubeMapTextureUpdater::Commit()
{
    if (Cubemap* cube = dynamic_cast<Cubemap*>(Object::IDToPointer(m_Cubemap)))
        cube->UpdateImageDataDontTouchMipmap();
}

VexelGPUTexture::~VexelGPUTexture()
{
    if (m_Updater != nullptr)
        m_Updater->Release();
    m_Updater = nullptr;
}

// The object deletes itself, so the caller must drop its pointer. The destructor releases the
// updater, and that deletes the cube.
void VexelGPUTexture::Release()
{
    VexelDelete(this, kMemGI);
}

GIKit::IGpuTexture* VexelGPUTextureAllocator::CreateCubeMapTexture(int32_t faceSize, int32_t identifier)
{
    Cubemap* cube = CreateGICubemap(faceSize, true);
    if (cube == nullptr)
    {
        ErrorString("Error allocating texture for dynamic cubemap.");
        return nullptr;
    }
    VexelGPUCubeMapTextureUpdater* updater =
        VexelNew<VexelGPUCubeMapTextureUpdater>(kMemGI, *cube, identifier);
    return VexelNew<VexelGPUTexture>(kMemGI, updater);
}
