#pragma once
// EnlightenSceneMapping: which renderers form each realtime-GI system, where each system lies in an
// atlas, and which systems belong to terrain chunks. Kept inside the lightmap settings, which append
// the mapping of an additively loaded scene and remove it again when that scene goes, and which check
// the stored indices when they load: a mapping that breaks its invariants is refused and kept empty.
// Main thread only.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Objects/Settings/BuildSettings.h"

class BaseRenderer;

// Which consecutive block of a table one loaded scene brought.
struct SceneRange
{
    int32_t sceneHandle = 0;
    int32_t firstIndex = 0;
    int32_t count = 0;
};

struct EnlightenRendererInformation
{
    PPtr<Object> renderer;
    Vector4f dynamicLightmapSTInSystem = Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    int32_t systemId = 0;
    StoredHash128 instanceHash;

    static const char* GetTypeString() { return "EnlightenRendererInformation"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(renderer, "renderer", 0);
        transfer.Transfer(dynamicLightmapSTInSystem, "dynamicLightmapSTInSystem", 0x200000);
        transfer.Transfer(systemId, "systemId", 0);
        transfer.Transfer(instanceHash, "instanceHash", 0);
    }
};

struct EnlightenSystemInformation
{
    uint32_t rendererIndex = 0;
    uint32_t rendererSize = 0;
    int32_t atlasIndex = 0;
    int32_t atlasOffsetX = 0;
    int32_t atlasOffsetY = 0;
    StoredHash128 inputSystemHash;
    StoredHash128 radiositySystemHash;

    static const char* GetTypeString() { return "EnlightenSystemInformation"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(rendererIndex, "rendererIndex", 0);
        transfer.Transfer(rendererSize, "rendererSize", 0);
        transfer.Transfer(atlasIndex, "atlasIndex", 0);
        transfer.Transfer(atlasOffsetX, "atlasOffsetX", 0);
        transfer.Transfer(atlasOffsetY, "atlasOffsetY", 0);
        transfer.Transfer(inputSystemHash, "inputSystemHash", 0);
        transfer.Transfer(radiositySystemHash, "radiositySystemHash", 0);
    }
};

struct EnlightenSystemAtlasInformation
{
    int32_t atlasSize = 0;
    StoredHash128 atlasHash;
    int32_t firstSystemId = 0;

    static const char* GetTypeString() { return "EnlightenSystemAtlasInformation"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(atlasSize, "atlasSize", 0);
        transfer.Transfer(atlasHash, "atlasHash", 0);
        transfer.Transfer(firstSystemId, "firstSystemId", 0);
    }
};

struct EnlightenTerrainChunksInformation
{
    int32_t firstSystemId = 0;
    int32_t numChunksInX = 1;
    int32_t numChunksInY = 1;

    static const char* GetTypeString() { return "EnlightenTerrainChunksInformation"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(firstSystemId, "firstSystemId", 0);
        transfer.Transfer(numChunksInX, "numChunksInX", 0);
        transfer.Transfer(numChunksInY, "numChunksInY", 0);
    }
};

class EnlightenSceneMapping
{
public:
    struct RendererLookupEntry
    {
        int32_t instanceID;
        int32_t index;
    };

    EnlightenSceneMapping();

    static const char* GetTypeString() { return "EnlightenSceneMapping"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    const EnlightenRendererInformation* FindRenderer(int32_t instanceID) const;
    void RebuildRendererLookup();
    const EnlightenRendererInformation* GetRenderersOfSystem(int32_t systemIndex) const;
    uint32_t GetRendererCountOfSystem(int32_t systemIndex) const;
    Hash128 GetInputSystemHashOfRenderer(int32_t instanceID) const;
    void GetRadiositySystemHashes(dynamic_array<Hash128>& out) const;
    int32_t FindSystemIndex(const Hash128& inputSystemHash) const;
    const EnlightenSystemInformation* FindSystem(const Hash128& inputSystemHash) const;
    const EnlightenSystemAtlasInformation* GetAtlasOfSystem(const EnlightenSystemInformation* system) const;
    const EnlightenSystemAtlasInformation* FindAtlasOfInputSystem(const Hash128& inputSystemHash) const;
    bool FindTerrainChunks(int32_t terrainInstanceID, int32_t& firstSystem, int32_t& numChunksInX,
                           int32_t& numChunksInY) const;
    bool GetTerrainChunkScaleOffset(int32_t terrainInstanceID, const Hash128& inputSystemHash,
                                    Vector4f& out) const;
    bool GetTerrainChunkCounts(const Hash128& inputSystemHash, int32_t& numChunksInX,
                               int32_t& numChunksInY) const;

    int32_t FindSceneRange(int32_t sceneHandle) const;
    void ResetSceneRanges(int32_t sceneHandle);
    // Appends other's records, rebased onto this mapping's counts, as the scene's range. Refused (false,
    // nothing changed) when the sums no longer fit the stored index types.
    bool AppendScene(int32_t sceneHandle, const EnlightenSceneMapping& other);
    // Removes range k's records; returns false when there was no shift to apply (range k was the last,
    // or k is not a range), else the old index of the first atlas after the removed block and the
    // (negative) shift.
    bool RemoveScene(int32_t rangeIndex, int32_t& atlasThreshold, int32_t& atlasShift);

    // Whether every stored index points into the arrays; reason names the first that does not.
    bool CheckInvariants(core::string* reason) const;
    // CheckInvariants, and on a break one error naming owner and the mapping emptied.
    bool RefuseIfBroken(const char* owner);
    void Clear();

    const dynamic_array<EnlightenRendererInformation>& GetRenderers() const { return m_Renderers; }
    const dynamic_array<EnlightenSystemInformation>& GetSystems() const { return m_Systems; }
    const dynamic_array<EnlightenSystemAtlasInformation>& GetSystemAtlases() const { return m_SystemAtlases; }
    const dynamic_array<EnlightenTerrainChunksInformation>& GetTerrainChunks() const
    {
        return m_TerrainChunks;
    }
    const dynamic_array<SceneRange>& GetSceneRanges() const { return m_SystemSceneRanges; }

    dynamic_array<EnlightenRendererInformation> m_Renderers;
    dynamic_array<EnlightenSystemInformation> m_Systems;
    dynamic_array<SceneRange> m_SystemSceneRanges;
    dynamic_array<EnlightenSystemAtlasInformation> m_SystemAtlases;
    dynamic_array<EnlightenTerrainChunksInformation> m_TerrainChunks;

private:
    dynamic_array<RendererLookupEntry> m_RendererLookup;
};

// The renderer's realtime lightmap scale and offset inside its system (undoing a static batch's
// tiling when the renderer is statically batched).
Vector4f GetDynamicLightmapST(const BaseRenderer* renderer, const EnlightenRendererInformation& record);

template <class TransferFunction> void EnlightenSceneMapping::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Renderers, "m_Renderers", 0);
    transfer.Transfer(m_Systems, "m_Systems", 0);
    transfer.Transfer(m_SystemAtlases, "m_SystemAtlases", 0);
    transfer.Transfer(m_TerrainChunks, "m_TerrainChunks", 0);
    if constexpr (TransferFunction::IsReading())
        RebuildRendererLookup();
}
