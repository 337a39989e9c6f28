#pragma once
// Tree billboards: the billboard asset (class 226: size values, one image rectangle and rotated flag
// per view angle, a small mesh and a material) and the batch manager that groups registered
// billboards into batches of one material and at most four assets with at most 32 images, and sets
// the camera-facing vectors the billboard shaders read before each camera renders. No billboard
// renderer exists: entries are made by their users (tests here). Main thread only.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

class Camera;
namespace Vexel
{
class Material;
}

struct BillboardMaterialTarget
{
    static constexpr int32_t kClassID = ClassID::Material;
};

class BillboardAsset : public NamedObject
{
public:
    static constexpr int32_t kClassID = 226;
    static constexpr int32_t kMaxImages = 32;
    static constexpr int32_t kMaxVertices = 1024;

    explicit BillboardAsset(MemoryLabel label);
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        NamedObject::Transfer(transfer);
        transfer.Transfer(m_Width, "m_Width", 0);
        transfer.Transfer(m_Bottom, "m_Bottom", 0);
        transfer.Transfer(m_Height, "m_Height", 0);
        transfer.Transfer(m_ImageTexCoords, "m_ImageTexCoords", 0);
        transfer.Transfer(m_ImageRotated, "m_ImageRotated", 0);
        transfer.Align();
        transfer.Transfer(m_Vertices, "m_Vertices", 0);
        transfer.Transfer(m_Indices, "m_Indices", 0);
        transfer.Align();
        transfer.Transfer(m_Material, "m_Material", 0);
    }
    // Stored data is outside input: non-finite sizes take 1, disagreeing image counts, more than
    // 1024 vertices, an odd index count or an index past the vertex count drop the images or the
    // mesh, each with a warning.
    void CheckConsistency() override;
    static void RegisterClass();
    static void InitializeClass();
    static void CleanupClass();
    static void RegisterClassCallbacksEntry();

    int32_t GetImageCount() const { return (int32_t)m_ImageTexCoords.size(); }

    float m_Width;
    float m_Bottom;
    float m_Height;
    dynamic_array<Vector4f> m_ImageTexCoords;
    dynamic_array<uint8_t> m_ImageRotated;
    dynamic_array<Vector2f> m_Vertices;
    dynamic_array<uint16_t> m_Indices;
    PPtr<BillboardMaterialTarget> m_Material;
};

// The copy of an asset's data an entry keeps while the GPU may read it.
struct BillboardData
{
    float size[3] = {0.0f, 0.0f, 0.0f};
    dynamic_array<Vector4f> imageRects{kMemRenderer};
    dynamic_array<uint8_t> imageRotated{kMemRenderer};
    dynamic_array<Vector2f> vertices{kMemRenderer};
    dynamic_array<uint16_t> indices{kMemRenderer};
    int32_t materialID = 0;
    uint64_t ImageCount() const { return imageRects.size(); }
};

struct BillboardEntry
{
    int32_t assetID = 0;
    // Non-zero while the owning renderer exists.
    uint32_t rendererWord = 0;
    BillboardData data;
    uint32_t fence = 0;
    uint32_t dataHash = 0;
    int32_t batch = -1;
};

struct BillboardBatch
{
    uint32_t materialHash = 0;
    int32_t materials[2] = {0, 0};
    bool dirty[2] = {true, true};
    int32_t slots[4] = {-1, -1, -1, -1};
    bool used = false;
};

// One billboard to draw (32 bytes): where it stands, a word whose top byte picks one of its batch's
// four asset slots, and four values the billboard shader reads.
struct BillboardInstance
{
    float position[3];
    uint32_t word;
    float values[4];
};
static_assert(sizeof(BillboardInstance) == 32, "billboard instances are 32 bytes");

struct SpriteShapeRecord;

// The batch's assets as the sprite batcher's shapes, slot by slot (an empty slot has no geometry):
// vertices two floats each, indices in pairs.
void MakeBillboardShapes(const BillboardData* const assets[4], SpriteShapeRecord shapes[4]);

// The geometry of the instances (instanceBytes / 32 of them; nothing below 8 bytes): per instance the
// asset's indices with the running base vertex added, then per instance and asset vertex a 40-byte
// vertex (position, word, the asset vertex, the four values). Returns the instance count; *indexEnd
// is where the index writing stopped. Callers check the instances' slots and make room first.
uint32_t WriteBillboardGeometry(uint8_t* vertexOut, uint16_t* indexOut, uint32_t baseVertex,
                                const BillboardData* const assets[4], const uint8_t* instances,
                                uint32_t instanceBytes, uint16_t** indexEnd);

class BillboardBatchManager
{
public:
    BillboardBatchManager();
    ~BillboardBatchManager();

    // An entry for the asset with its renderer word; -1 for no asset.
    int32_t AddEntry(int32_t assetID, uint32_t rendererWord);
    // The renderer is gone: the entry goes at the next clean-up or camera. Handles outside are ignored.
    void ReleaseEntry(int32_t handle);

    bool AssignToBatch(int32_t entry);
    void RemoveFromBatch(int32_t entry);
    static uint32_t MaterialHash(Vexel::Material* material);
    static uint32_t DataHash(const BillboardData& data);
    void RemoveDeadEntries();
    void UpdateBatches();
    void SetCameraVectors(const Camera& camera);
    void OnBeforeCameraRender(Camera& camera);
    // Draws the instances of one batch in one call with pass 0 of its first asset's material, the
    // per-batch values and the camera vectors in a property block over it. The vertex channels: position
    // (float3), colour (the word's bytes), first coordinates (the asset vertex), second coordinates
    // (the four values). Per-batch values: "_TreeInfo<slot>" (first image, image count, 0, 0),
    // "_TreeSize<slot>" (the three size values, 0), "_ImageTexCoords<n>" (rectangle x, y, width,
    // height; the height negated for a rotated image), images numbered through the slots in order.
    // False (logged) for a batch outside the table or unused, an instance of an empty slot, or
    // geometry too large for one draw; nothing is drawn then.
    bool DrawBatch(int32_t batch, const BillboardInstance* instances, uint32_t count);

    const dynamic_array<BillboardEntry>& GetEntries() const { return m_Entries; }
    const dynamic_array<BillboardBatch>& GetBatches() const { return m_Batches; }
    const ShaderPropertyBlock& GetCameraProperties() const { return m_CameraProperties; }

private:
    int32_t BatchImageCount(const BillboardBatch& batch, int32_t except) const;
    static void CopyData(const BillboardAsset& asset, BillboardData& out);

    dynamic_array<BillboardEntry> m_Entries;
    dynamic_array<BillboardBatch> m_Batches;
    ShaderPropertyBlock m_CameraProperties;
    uint8_t m_FaceCameraPosition;
};

// Made by the billboard class's start-up and destroyed by its clean-up; null outside.
BillboardBatchManager* GetBillboardBatchManager();
