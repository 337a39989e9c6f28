/*
 * Ties engine texture ids to GL textures through heap-allocated records whose addresses the
 * texture-id map stores as integers. Binding, sub-image uploads and queries only look a record up,
 * while sampling parameters and full uploads also make the record and its GL texture when absent.
 * The size and level count that a full upload or a render surface leaves in the record are what
 * later sub-image uploads are checked against. When an id is dropped, its map entry goes before
 * the record is freed, so no lookup can return a dead pointer.
 */
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"

#include <algorithm>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESTextureUpload.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/TextureIdMap.h"

namespace
{
// Callers replace a target outside 2 to 4 with 2, so a record's target is one of these three.
bool IsTextureTarget(int32_t target)
{
    return target == 2 || target == 3 || target == 4;
}
} // namespace

TextureGLES* FindTextureGLES(int32_t textureID)
{
    TextureIdMap* map = TextureIdMap::Get();
    // The map holds plain integers, so an id without an entry must come back as 0 for this cast to
    // give null.
    return map != nullptr ? reinterpret_cast<TextureGLES*>(map->Find(textureID)) : nullptr;
}

TextureGLES* GetOrCreateTextureGLES(int32_t textureID)
{
    TextureIdMap* map = TextureIdMap::Get();
    // The map reserves these two key values for itself, so no record can be filed under them.
    if (map == nullptr || textureID == TextureIdMap::kEmptyKey || textureID == TextureIdMap::kDeletedKey)
        return nullptr;
    if (TextureGLES* record = reinterpret_cast<TextureGLES*>(map->Find(textureID)))
        return record;
    TextureGLES* record = VexelNew<TextureGLES>(kMemGfxDevice);
    // If the map does not take the entry, nothing else would ever reach the record, so it is freed
    // here under the memory label it was allocated with.
    if (!map->Update(textureID, reinterpret_cast<intptr_t>(record)))
    {
        VexelDelete(record, kMemGfxDevice);
        return nullptr;
    }
    return record;
}

TextureGLES* GetOrCreateTextureObjectGLES(GLESApi& api, int32_t textureID, int32_t target)
{
    TextureGLES* record = GetOrCreateTextureGLES(textureID);
    if (record == nullptr)
        return nullptr;
    // A name of 0 means the record has no GL texture yet. The target is chosen together with the
    // name and kept afterwards: a texture made with target 2 stays 2 even if a later call passes
    // 4.
    if (record->name == 0)
    {
        record->target = IsTextureTarget(target) ? target : 2;
        record->name = api.CreateTexture(record->target);
    }
    return record;
}

void SetTexturesGLES(GLESApi& api, int32_t count, const GfxTextureBinding* bindings)
{
    if (bindings == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const GfxTextureBinding& binding = bindings[i];
        // Looks up without creating, so binding an unknown id leaves the map as it was.
        const TextureGLES* record = FindTextureGLES(binding.textureID);
        // BindTexture refuses (and logs) units beyond the cache's table.
        api.BindTexture(binding.textureUnit, record != nullptr ? record->name : 0,
                        record != nullptr ? record->target : 2);
        // Called for each binding, with 0 when the texture is not a comparison depth surface, so
        // that the unit's note follows what is bound now.
        api.NoteCompareDepthTexture(binding.textureUnit,
                                    record != nullptr && record->compareDepth ? record->name : 0);
    }
}

void SetTextureParamsGLES(GLESApi& api, int32_t textureID, int32_t target, int32_t filter, int32_t wrap,
                          int32_t anisotropy, bool hasMipmaps, float mipBias)
{
    TextureGLES* record = GetOrCreateTextureObjectGLES(api, textureID, target);
    if (record == nullptr)
        return;
    // GL sets sampling parameters on the bound texture, so it is bound to unit 0 first; the
    // texture that was there is not put back.
    api.BindTexture(0, record->name, record->target);
    // Trilinear needs a mip chain; without one it is bilinear.
    if (filter == 2 && !hasMipmaps)
        filter = 1;
    api.SetTextureSampling(record->target, filter, wrap, anisotropy, hasMipmaps, mipBias);
}

int64_t UploadTextureGLES(GLESApi& api, int32_t textureID, int32_t dimension, int32_t format, const void* data,
                          int64_t dataSize, int64_t faceStride, int32_t width, int32_t height, int32_t depth,
                          int32_t mipCount, int32_t colorSpace)
{
    TextureGLES* record = GetOrCreateTextureObjectGLES(api, textureID, dimension);
    if (record == nullptr)
        return 0;
    int32_t levels = 0;
    const int64_t uploaded = UploadTexture(api, record->name, dimension, format, data, dataSize, faceStride,
                                           width, height, depth, mipCount, colorSpace, &levels);
    // A refused upload leaves the old size and level count, which still describe the storage that
    // sub-image uploads are tested against. The count comes from the upload itself, not from the
    // mipCount asked for.
    if (uploaded > 0)
    {
        record->width = width;
        record->height = height;
        record->levels = levels;
    }
    return uploaded;
}

bool UploadTextureSubData2DGLES(GLESApi& api, int32_t textureID, int32_t format, const void* data, int64_t dataSize,
                                int32_t mipLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                                int32_t colorSpace)
{
    TextureGLES* record = FindTextureGLES(textureID);
    if (record == nullptr || record->name == 0 || record->levels == 0)
    {
        ErrorString(
            FormatString("Texture sub-image upload refused: texture %d has no storage", textureID).c_str());
        return false;
    }
    // A texture made outside the device has a size only GL knows.
    if (record->levels > 0)
    {
        if (mipLevel < 0 || mipLevel >= record->levels)
        {
            ErrorString(
                FormatString("Texture sub-image upload refused: texture %d has no mip level %d (it has %d)",
                             textureID, mipLevel, record->levels)
                    .c_str());
            return false;
        }
        // Each level halves the size and stops at 1: a 100x50 texture has 12x6 at level 3 and 1x1
        // at level 6, where 50 >> 6 would give 0.
        const int64_t levelWidth = std::max(record->width >> mipLevel, 1);
        const int64_t levelHeight = std::max(record->height >> mipLevel, 1);
        // The sums are 64-bit because x + width could overflow an int32_t and slip past the
        // comparison as a negative number.
        if (x < 0 || y < 0 || width < 1 || height < 1 || (int64_t)x + width > levelWidth ||
            (int64_t)y + height > levelHeight)
        {
            ErrorString(
                FormatString("Texture sub-image upload refused: %dx%d at %d,%d is outside the %lldx%lld "
                             "level %d of texture %d",
                             width, height, x, y, (long long)levelWidth, (long long)levelHeight, mipLevel,
                             textureID)
                    .c_str());
            return false;
        }
    }
    return UploadTextureSubImage(api, record->name, format, data, dataSize, mipLevel, x, y, width, height,
                                 colorSpace);
}

// Only updates an existing record; an id without one is ignored, so the record must be made before
// its storage is described.
void SetTextureStorageGLES(int32_t textureID, int32_t width, int32_t height, int32_t levels)
{
    if (TextureGLES* record = FindTextureGLES(textureID))
    {
        record->width = width;
        record->height = height;
        record->levels = levels;
    }
}

void RegisterNativeTextureGLES(int32_t textureID, uint32_t name, int32_t target)
{
    if (TextureGLES* record = GetOrCreateTextureGLES(textureID))
    {
        record->name = name;
        record->target = IsTextureTarget(target) ? target : 2;
        // Being neither 0 nor positive, -1 passes the storage test of the sub-image upload and
        // skips its level and rectangle checks.
        record->levels = -1;
    }
}

void UnregisterNativeTextureGLES(int32_t textureID)
{
    TextureIdMap* map = TextureIdMap::Get();
    TextureGLES* record = FindTextureGLES(textureID);
    if (record == nullptr)
        return;
    // A record was found, so the map exists and needs no null test of its own.
    map->Remove(textureID);
    VexelDelete(record, kMemGfxDevice);
}

void DeleteTextureGLES(GLESApi& api, int32_t textureID)
{
    TextureGLES* record = FindTextureGLES(textureID);
    if (record == nullptr)
        return;
    TextureIdMap::Get()->Remove(textureID);
    // DeleteTexture also resets every cached unit that still holds the name.
    uint32_t name = record->name;
    api.DeleteTexture(name);
    VexelDelete(record, kMemGfxDevice);
}

uint32_t GetNativeTexturePointerGLES(int32_t textureID)
{
    const TextureGLES* record = FindTextureGLES(textureID);
    // 0 stands both for an unknown id and for a record whose GL texture has not been created.
    return record != nullptr ? record->name : 0;
}
