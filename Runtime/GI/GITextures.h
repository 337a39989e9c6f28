#pragma once
// The GI output textures: systems of one atlas share its RGBM and directionality textures, written
// by the kit straight into their CPU images and uploaded once per frame where a system marked them;
// and the cube map the kit keeps its environment in. A record lives while any system uses it and is
// released at the end of the next update after its last user went. Main thread, except the atomic
// user counts.
#include <atomic>
#include <cstdint>
#include <map>

#include "Platform/GIKit/GIKit.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/GI/GIKeySet.h"

class Texture2D;
class Cubemap;

struct AtlasTextureRecord
{
    int32_t textures[3] = {0, 0, 0};
    uint8_t dirty[3] = {0, 0, 0};
    std::atomic<int32_t> users{1};
};

class AtlasedSystem : public GIKit::CpuSystem
{
public:
    AtlasedSystem(const GIKit::RadSystemCore* core, const GIKit::InputWorkspace* input,
                  const GIKit::VisibilityData* visibility);
    ~AtlasedSystem() override;
    void AllocateOutput(int32_t outputIndex) override;
    uint8_t* GetOutputData(int32_t outputIndex) override;
    int32_t GetOutputPitch(int32_t outputIndex) override;
    void SetOutputUpdated(int32_t outputIndex, bool flag) override;
    void CommitOutputs() override;
    AtlasTextureRecord* GetRecord() const { return m_Record; }

private:
    AtlasTextureRecord* m_Record = nullptr;
    uint8_t* m_Data[5] = {};
    int32_t m_Pitch[5] = {};
};

// kind 3: RGBM (lightmap format 2, sampled without sRGB conversion); kind 4: directionality.
Texture2D* CreateGITexture(int32_t width, int32_t height, int32_t kind, const char* name);
Texture2D* FindLiveGITexture(int32_t instanceID);

class GIAtlasTable
{
public:
    ~GIAtlasTable();
    // The record of the atlas, created with one user, or the existing one with one user more.
    AtlasTextureRecord* Acquire(const Hash128& atlasHash);
    AtlasTextureRecord* Find(const Hash128& atlasHash) const;
    // Dirty textures re-uploaded (main thread).
    void CommitTextures();
    // Records without users released with their textures.
    void ReleaseUnused();
    // Shut-down: every record goes; the systems must be disposed of first.
    void ReleaseAll();
    // Whether textures were created or destroyed since the last call.
    bool TakeChanged();
    void NoteChanged() { m_Changed = true; }
    size_t Size() const { return m_Records.size(); }

private:
    struct Less
    {
        bool operator()(const Hash128& a, const Hash128& b) const { return Hash128Less(a, b); }
    };
    std::map<Hash128, AtlasTextureRecord*, Less> m_Records;
    bool m_Changed = false;
};
// False (error, nothing destroyed) while the record has users.
bool ReleaseAtlasTextures(AtlasTextureRecord& record);

class VexelGPUCubeMapTextureUpdater : public GIKit::IGpuTextureUpdater
{
public:
    VexelGPUCubeMapTextureUpdater(Cubemap& cubemap, int32_t identifier);
    ~VexelGPUCubeMapTextureUpdater() override;
    void Release() override;
    void* GetFaceData(int32_t face) override;
    int32_t GetRowPitch() const override { return m_RowPitch; }
    int32_t GetMipCount() const override { return m_MipCount; }
    void Commit() override;
    bool HasIdentifier(int32_t identifier) const override { return identifier == m_Identifier; }
    int32_t GetCubemapInstanceID() const { return m_Cubemap; }

private:
    int32_t m_Cubemap;
    uint8_t* m_Faces[6] = {};
    int32_t m_RowPitch = 0;
    int32_t m_MipCount = 1;
    int32_t m_Identifier;
};

class VexelGPUTexture : public GIKit::IGpuTexture
{
public:
    explicit VexelGPUTexture(VexelGPUCubeMapTextureUpdater* updater) : m_Updater(updater) {}
    ~VexelGPUTexture() override;
    void Release() override;
    GIKit::IGpuTextureUpdater* GetUpdater() override { return m_Updater; }

private:
    VexelGPUCubeMapTextureUpdater* m_Updater;
};

class VexelGPUTextureAllocator : public GIKit::IGpuTextureAllocator
{
public:
    ~VexelGPUTextureAllocator() override {}
    GIKit::IGpuTexture* CreateCubeMapTexture(int32_t faceSize, int32_t identifier) override;
};

// "Vexel GI cubemap": square power-of-two faces, RGBA32, zero-filled and uploaded; null otherwise.
Cubemap* CreateGICubemap(int32_t faceSize, bool mipmaps);
