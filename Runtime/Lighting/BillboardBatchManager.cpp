/*
 * Packs billboard assets that share material state into batches of up to four, so that one draw
 * call can show many billboards of different assets. A renderer registers an asset and gets an
 * entry index as its handle; releasing it only marks the entry. Before each camera renders, the
 * manager frees marked entries, brings its copies of the asset data up to date, moves entries
 * between batches where needed and stores the camera's vectors. DrawBatch then works from those
 * copies and vectors, so it has to run after that step.
 */
#include "Runtime/Lighting/BillboardBatchManager.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/FloatConversion.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/GfxDevice/DynamicBatchBuffer.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/GfxDevice/SpriteBatchGeometry.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Mesh/VertexData.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"

using Vexel::Material;

namespace
{
// Owned by InitializeClass and CleanupClass. It is null outside that span, which is why both
// callbacks below test it.
BillboardBatchManager* s_BillboardManager = nullptr;

Object* ProduceBillboardAsset(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<BillboardAsset>(label, label);
}

// The per-batch properties that never split batches.
struct BatchPropertyNames
{
    // The info and size names are per slot, while the coords names are shared by the images of all
    // four slots.
    FastPropertyName info[4], size[4], coords[32];
    BatchPropertyNames()
    {
        char name[32];
        for (int i = 0; i < 4; ++i)
        {
            std::snprintf(name, sizeof(name), "_TreeInfo%d", i);
            info[i].Init(name);
            std::snprintf(name, sizeof(name), "_TreeSize%d", i);
            size[i].Init(name);
        }
        for (int i = 0; i < 32; ++i)
        {
            std::snprintf(name, sizeof(name), "_ImageTexCoords%d", i);
            coords[i].Init(name);
        }
    }
};

const BatchPropertyNames& BatchNames()
{
    static const BatchPropertyNames names;
    return names;
}

Material* ResolveMaterial(int32_t instanceID)
{
    // Gives null both when the ID resolves to nothing and when it names an object that is not a
    // material.
    return dynamic_cast<Material*>(PPtr<Object>(instanceID).Get());
}

void BeforeCameraRender(Camera& camera)
{
    if (s_BillboardManager != nullptr)
        s_BillboardManager->OnBeforeCameraRender(camera);
}

void Cleanup()
{
    if (s_BillboardManager != nullptr)
        s_BillboardManager->RemoveDeadEntries();
}
} // namespace

// ---- The asset ----------------------------------------------------------------------------------

BillboardAsset::BillboardAsset(MemoryLabel label)
    : NamedObject(label), m_Width(1.0f), m_Bottom(0.0f), m_Height(1.0f), m_ImageTexCoords(label),
      m_ImageRotated(label), m_Vertices(label), m_Indices(label)
{
}

IMPLEMENT_OBJECT_TRANSFERS(BillboardAsset)

void BillboardAsset::CheckConsistency()
{
    NamedObject::CheckConsistency();
    auto warn = [this](const char* what)
    { WarningStringObject(FormatString("Billboard %s: %s", GetName(), what).c_str(), GetInstanceID()); };
    // Each group of fields is repaired by itself, so a bad width does not cost the asset its
    // images or its mesh.
    for (float* value : {&m_Width, &m_Bottom, &m_Height})
        if (!IsFinite(*value))
        {
            *value = value == &m_Bottom ? 0.0f : 1.0f;
            warn("a size value is not a finite number and takes its default");
        }
    // The two arrays are parallel: flag k belongs to rectangle k, so neither is usable once their
    // lengths differ.
    if (m_ImageRotated.size() != m_ImageTexCoords.size())
    {
        warn("the image rectangles and rotated flags disagree in number: the images are dropped");
        m_ImageTexCoords.clear();
        m_ImageRotated.clear();
    }
    for (const Vector4f& rect : m_ImageTexCoords)
        if (!IsFinite(rect.x) || !IsFinite(rect.y) || !IsFinite(rect.z) || !IsFinite(rect.w))
        {
            warn("an image rectangle is not finite: the images are dropped");
            m_ImageTexCoords.clear();
            m_ImageRotated.clear();
            // The loop has to end here, because clearing the array invalidates the range it walks.
            break;
        }
    // Indices are later copied two to a 32-bit word, hence the even count. With no vertices, any
    // index at all fails the test below and drops the mesh.
    bool meshOK = (int32_t)m_Vertices.size() <= kMaxVertices && m_Indices.size() % 2 == 0;
    for (uint16_t index : m_Indices)
        meshOK = meshOK && index < m_Vertices.size();
    for (const Vector2f& v : m_Vertices)
        meshOK = meshOK && IsFinite(v.x) && IsFinite(v.y);
    if (!meshOK)
    {
        warn("its mesh has too many vertices, an odd index count, an index past its vertices or a non-finite "
             "vertex: the mesh is dropped");
        m_Vertices.clear();
        m_Indices.clear();
    }
}

void BillboardAsset::RegisterClass()
{
    // Registers the base class on demand, so the derived class does not depend on which of them is
    // registered first.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "BillboardAsset", (int32_t)sizeof(BillboardAsset),
                      &ProduceBillboardAsset, false);
}

void BillboardAsset::InitializeClass()
{
    if (s_BillboardManager == nullptr)
        s_BillboardManager = new BillboardBatchManager();
}

void BillboardAsset::CleanupClass()
{
    delete s_BillboardManager;
    s_BillboardManager = nullptr;
}

void BillboardAsset::RegisterClassCallbacksEntry()
{
    RegisterClassCallbacks(kClassID, &BillboardAsset::RegisterClass, &BillboardAsset::InitializeClass,
                           nullptr, &BillboardAsset::CleanupClass);
}

// ---- The manager --------------------------------------------------------------------------------

BillboardBatchManager::BillboardBatchManager()
    : m_Entries(kMemRenderer), m_Batches(kMemRenderer), m_CameraProperties(kMemRenderer),
      m_FaceCameraPosition(0)
{
    EngineCallbackRegistry::Get().m_CameraPreRender.Register(&BeforeCameraRender);
    EngineCallbackRegistry::Get().m_EngineCleanup.Register(&Cleanup);
}

BillboardBatchManager::~BillboardBatchManager()
{
    EngineCallbackRegistry::Get().m_CameraPreRender.Unregister(&BeforeCameraRender);
    EngineCallbackRegistry::Get().m_EngineCleanup.Unregister(&Cleanup);
}

// Takes the first free entry, or appends one, and returns its index as the handle. If entry 1 of 0
// to 2 is free, the result is 1. No batch is chosen here; UpdateBatches does that before the next
// camera renders. An asset ID of 0 gives -1, because 0 marks a free entry.
int32_t BillboardBatchManager::AddEntry(int32_t assetID, uint32_t rendererWord)
{
    if (assetID == 0)
        return -1;
    size_t at = m_Entries.size();
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].assetID == 0)
        {
            at = i;
            break;
        }
    if (at == m_Entries.size())
        m_Entries.resize_initialized(at + 1);
    BillboardEntry& entry = m_Entries[at];
    entry = BillboardEntry();
    entry.assetID = assetID;
    // A word of 0 means released, so a caller's 0 is stored as 1 to keep RemoveDeadEntries from
    // freeing the new entry.
    entry.rendererWord = rendererWord != 0 ? rendererWord : 1;
    return (int32_t)at;
}

// Only marks the entry. Leaving the batch and waiting for the fence are left to RemoveDeadEntries,
// and until then the index is not reused. Handles out of range, such as the -1 of a failed
// AddEntry, are ignored.
void BillboardBatchManager::ReleaseEntry(int32_t handle)
{
    if (handle >= 0 && (size_t)handle < m_Entries.size())
        m_Entries[(size_t)handle].rendererWord = 0;
}

// Adds up the images of the copied data, not of the live assets, leaving out the entry given as
// except. Passing -1 leaves out no entry.
int32_t BillboardBatchManager::BatchImageCount(const BillboardBatch& batch, int32_t except) const
{
    int32_t images = 0;
    for (int32_t slot : batch.slots)
        if (slot >= 0 && slot != except)
            images += (int32_t)m_Entries[(size_t)slot].data.ImageCount();
    return images;
}

// Hashes the material with the per-batch properties forced to zero, so that materials differing
// only in those values can share a batch. This writes to the material itself: the zeros stay
// there, and DrawBatch supplies the real values through a property block.
uint32_t BillboardBatchManager::MaterialHash(Material* material)
{
    if (material == nullptr)
        return 0;
    const BatchPropertyNames& names = BatchNames();
    const ColorRGBA zero(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i)
    {
        material->SetColor(names.info[i], zero);
        material->SetColor(names.size[i], zero);
    }
    for (const FastPropertyName& name : names.coords)
        material->SetColor(name, zero);
    return material->ComputeHash();
}

// The fields enter in a fixed order: width, height, bottom, then the rectangles at 16 bytes each
// and the rotated flags. Hashes are comparable only while every caller goes through this one
// function.
uint32_t BillboardBatchManager::DataHash(const BillboardData& data)
{
    uint32_t crc = Crc32Begin();
    crc = Crc32Update(crc, &data.size[0], 4);
    crc = Crc32Update(crc, &data.size[2], 4);
    crc = Crc32Update(crc, &data.size[1], 4);
    if (!data.imageRects.empty())
        crc = Crc32Update(crc, data.imageRects.data(), data.imageRects.size() * 16);
    if (!data.imageRotated.empty())
        crc = Crc32Update(crc, data.imageRotated.data(), data.imageRotated.size());
    return Crc32End(crc);
}

// Draws read this copy rather than the asset, which may change or be destroyed between cameras.
void BillboardBatchManager::CopyData(const BillboardAsset& asset, BillboardData& out)
{
    out.size[0] = asset.m_Width;
    out.size[1] = asset.m_Bottom;
    out.size[2] = asset.m_Height;
    out.imageRects = asset.m_ImageTexCoords;
    out.imageRotated = asset.m_ImageRotated;
    out.vertices = asset.m_Vertices;
    out.indices = asset.m_Indices;
    out.materialID = asset.m_Material.GetInstanceID();
}

// Puts an entry into a batch with the same material hash, a free slot and room for its images, or
// else starts a new batch. The entry must not be in a batch already, or it would fill a second
// slot. On false it stays without a batch, and UpdateBatches tries again before the next camera.
bool BillboardBatchManager::AssignToBatch(int32_t index)
{
    if (index < 0 || (size_t)index >= m_Entries.size() || m_Entries[(size_t)index].assetID == 0)
        return false;
    BillboardEntry& entry = m_Entries[(size_t)index];
    BillboardAsset* asset = dynamic_cast<BillboardAsset*>(PPtr<Object>(entry.assetID).Get());
    if (asset == nullptr)
        return false;
    Material* material = ResolveMaterial(asset->m_Material.GetInstanceID());
    if (material == nullptr)
        return false;
    const int32_t n = asset->GetImageCount();
    if (n == 0)
        return false;
    if (n > BillboardAsset::kMaxImages)
    {
        ErrorStringObject(
            FormatString("Tree has too many billboard images (max %d).", BillboardAsset::kMaxImages).c_str(),
            entry.assetID);
        return false;
    }
    // The copy has to be filled before the entry takes a slot, since BatchImageCount reads the
    // image count from it.
    CopyData(*asset, entry.data);
    const uint32_t hash = MaterialHash(material);
    int32_t chosen = -1;
    for (size_t b = 0; b < m_Batches.size() && chosen < 0; ++b)
    {
        const BillboardBatch& batch = m_Batches[b];
        if (!batch.used || batch.materialHash != hash)
            continue;
        bool freeSlot = false;
        for (int32_t slot : batch.slots)
            freeSlot = freeSlot || slot < 0;
        // Both limits count. A batch with assets of 6 and 4 images has a free slot, yet it takes a
        // third asset of 5 images only if kMaxImages is at least 15.
        if (freeSlot && BatchImageCount(batch, -1) + n <= BillboardAsset::kMaxImages)
            chosen = (int32_t)b;
    }
    if (chosen < 0)
    {
        // An unused record is recycled before the array grows. Records are never erased, because
        // entries refer to their batch by index.
        for (size_t b = 0; b < m_Batches.size() && chosen < 0; ++b)
            if (!m_Batches[b].used)
                chosen = (int32_t)b;
        if (chosen < 0)
        {
            chosen = (int32_t)m_Batches.size();
            m_Batches.push_back(BillboardBatch());
        }
        m_Batches[(size_t)chosen] = BillboardBatch();
        m_Batches[(size_t)chosen].used = true;
        m_Batches[(size_t)chosen].materialHash = hash;
    }
    // The reference is taken only now because the push_back above can move the array.
    BillboardBatch& batch = m_Batches[(size_t)chosen];
    batch.dirty[0] = batch.dirty[1] = true;
    for (int32_t& slot : batch.slots)
        if (slot < 0)
        {
            slot = index;
            break;
        }
    entry.batch = chosen;
    entry.dataHash = DataHash(entry.data);
    return true;
}

// Takes the entry out of its slot. If other entries remain, the batch is marked dirty; if it was
// the last one, the batch's own materials are destroyed and the record is reset in place, which
// keeps the indices of the other batches valid.
void BillboardBatchManager::RemoveFromBatch(int32_t index)
{
    if (index < 0 || (size_t)index >= m_Entries.size())
        return;
    BillboardEntry& entry = m_Entries[(size_t)index];
    if (entry.batch >= 0 && (size_t)entry.batch < m_Batches.size())
    {
        BillboardBatch& batch = m_Batches[(size_t)entry.batch];
        bool others = false;
        for (int32_t& slot : batch.slots)
        {
            if (slot == index)
                slot = -1;
            else if (slot >= 0)
                others = true;
        }
        if (others)
            batch.dirty[0] = batch.dirty[1] = true;
        else
        {
            for (int32_t id : batch.materials)
                if (Object* material = Object::IDToPointer(id))
                    DestroyObjectChecked(material, false);
            batch = BillboardBatch();
        }
    }
    entry.dataHash = 0;
    // A negative batch is what makes UpdateBatches look for a new one.
    entry.batch = -1;
}

void BillboardBatchManager::RemoveDeadEntries()
{
    GfxDevice* device = GetGfxDevicePtr();
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        BillboardEntry& entry = m_Entries[i];
        // Skips entries that are already free and those still held by a renderer.
        if (entry.assetID == 0 || entry.rendererWord != 0)
            continue;
        RemoveFromBatch((int32_t)i);
        // The wait comes before the reset below, which drops the copied data. A fence of 0 means
        // there is nothing to wait for.
        if (entry.fence != 0 && device != nullptr)
            device->WaitOnCPUFence(entry.fence);
        entry = BillboardEntry();
    }
}

// Checks each entry in a fixed order: has a batch, asset still exists, same material hash, images
// still fit, same data. A step that moves the entry ends its turn, as AssignToBatch has then
// already refreshed its copy and hash.
void BillboardBatchManager::UpdateBatches()
{
    QualitySettings* quality = GetQualitySettingsPtr();
    const uint8_t face = quality != nullptr && quality->GetCurrent().billboardsFaceCameraPosition ? 1 : 0;
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        BillboardEntry& entry = m_Entries[i];
        if (entry.assetID == 0)
            continue;
        if (entry.batch < 0 && !AssignToBatch((int32_t)i))
            continue;
        BillboardAsset* asset = dynamic_cast<BillboardAsset*>(PPtr<Object>(entry.assetID).Get());
        // The asset was destroyed while batched. The entry gives up its slot but keeps its handle
        // until the renderer releases it.
        if (asset == nullptr)
        {
            RemoveFromBatch((int32_t)i);
            continue;
        }
        BillboardBatch& batch = m_Batches[(size_t)entry.batch];
        const uint32_t hash = MaterialHash(ResolveMaterial(asset->m_Material.GetInstanceID()));
        int32_t others = 0;
        for (int32_t slot : batch.slots)
            others += slot >= 0 && slot != (int32_t)i ? 1 : 0;
        if (hash != batch.materialHash || face != m_FaceCameraPosition)
        {
            // An entry that shares its batch must leave, since the others may still match the old
            // hash; one that is alone keeps the batch and rehashes it. If A and B share a batch
            // and A's material changes, A moves out and B stays where it is.
            if (others > 0)
            {
                RemoveFromBatch((int32_t)i);
                AssignToBatch((int32_t)i);
                // AssignToBatch may grow m_Batches, which leaves the batch reference above
                // dangling, so nothing below may run after it.
                continue;
            }
            batch.materialHash = hash;
            batch.dirty[0] = batch.dirty[1] = true;
        }
        // The entry's old count is left out of the sum. If the others hold 10 images and this one
        // grows from 4 to 6, the test is on 16, not 20.
        if ((uint64_t)asset->GetImageCount() != entry.data.ImageCount() &&
            BatchImageCount(batch, (int32_t)i) + asset->GetImageCount() > BillboardAsset::kMaxImages)
        {
            RemoveFromBatch((int32_t)i);
            AssignToBatch((int32_t)i);
            continue;
        }
        BillboardData fresh;
        CopyData(*asset, fresh);
        const uint32_t dataHash = DataHash(fresh);
        if (dataHash != entry.dataHash)
        {
            batch.dirty[0] = batch.dirty[1] = true;
            entry.dataHash = dataHash;
            // The copy may still be in use until the fence passes, so it is overwritten only after
            // the wait. The fence is then cleared to avoid waiting on it twice.
            if (entry.fence != 0)
                if (GfxDevice* device = GetGfxDevicePtr())
                    device->WaitOnCPUFence(entry.fence);
            entry.fence = 0;
            CopyData(*asset, entry.data);
        }
    }
    // Stored only after the loop, so that every entry in it sees the changed setting and not just
    // the first.
    m_FaceCameraPosition = face;
}

// Derives upright billboard axes from the camera's z axis f. The tangent (-f.z, 0, f.x) is
// horizontal and perpendicular to f, and the normal is f flattened onto the ground plane. For f =
// (0, 0, 1) the tangent is (-1, 0, 0), the normal (0, 0, 1) and the angle atan2(1, 0), about
// 1.571.
void BillboardBatchManager::SetCameraVectors(const Camera& camera)
{
    static const FastPropertyName kTangent("_BillboardTangent");
    static const FastPropertyName kNormal("_BillboardNormal");
    static const FastPropertyName kAngle("_CameraXZAngle");
    const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
    const Vector3f f(cameraToWorld.Get(0, 2), cameraToWorld.Get(1, 2), cameraToWorld.Get(2, 2));
    Vector3f t(-f.z, 0.0f, f.x);
    // When the camera looks almost straight up or down, f has no usable horizontal part and
    // normalizing would divide by nearly zero, so the camera's x axis stands in.
    if (SqrMagnitude(t) <= 0.000001f)
        t = Vector3f(cameraToWorld.Get(0, 0), cameraToWorld.Get(1, 0), cameraToWorld.Get(2, 0));
    t = Normalize(t);
    const float tangent[4] = {t.x, t.y, t.z, 0.0f};
    const float normal[4] = {t.z, 0.0f, -t.x, 0.0f};
    float angle = std::atan2(-t.x, t.z);
    // Brings the angle from atan2's range of -pi to pi into 0 to 2 pi. For f = (0, 0, -1) it is
    // -1.571, which becomes about 4.712.
    if (angle < 0.0f)
        angle += 6.2831855f;
    // atan2 of -0 and a negative number gives pi exactly; a value rounding up to 2 pi wraps to 0.
    if (angle >= 6.2831855f)
        angle = 0.0f;
    m_CameraProperties.SetVectorComponent(kTangent, 4, 0, tangent[0]);
    m_CameraProperties.SetVectorComponent(kTangent, 4, 1, tangent[1]);
    m_CameraProperties.SetVectorComponent(kTangent, 4, 2, tangent[2]);
    m_CameraProperties.SetVectorComponent(kTangent, 4, 3, tangent[3]);
    m_CameraProperties.SetVectorComponent(kNormal, 4, 0, normal[0]);
    m_CameraProperties.SetVectorComponent(kNormal, 4, 1, normal[1]);
    m_CameraProperties.SetVectorComponent(kNormal, 4, 2, normal[2]);
    m_CameraProperties.SetVectorComponent(kNormal, 4, 3, normal[3]);
    m_CameraProperties.SetFloat(kAngle, angle);
}

// Dead entries go first so that their slots are free when UpdateBatches looks for room. The
// property sheet holds the vectors of one camera at a time, and its hash is updated after the last
// value is set.
void BillboardBatchManager::OnBeforeCameraRender(Camera& camera)
{
    RemoveDeadEntries();
    UpdateBatches();
    m_CameraProperties.Clear();
    SetCameraVectors(camera);
    m_CameraProperties.UpdateHash();
}

// ---- Drawing ------------------------------------------------------------------------------------

void MakeBillboardShapes(const BillboardData* const assets[4], SpriteShapeRecord shapes[4])
{
    // The records only point into the assets' arrays, so the data must outlive them unchanged. A
    // null asset leaves an empty record, which keeps the slot numbers aligned.
    for (int32_t slot = 0; slot < 4; ++slot)
    {
        shapes[slot] = SpriteShapeRecord();
        const BillboardData* data = assets[slot];
        if (data == nullptr)
            continue;
        // A vertex is two floats, an index pair one word: the batcher copies them as words.
        shapes[slot].vertexWords = reinterpret_cast<const uint32_t*>(data->vertices.data());
        shapes[slot].vertexCount = data->vertices.size();
        shapes[slot].indexWords = reinterpret_cast<const uint32_t*>(data->indices.data());
        // Counts single 16-bit indices although a word holds two: 6 indices take 3 words.
        shapes[slot].indexCount = data->indices.size();
    }
}

uint32_t WriteBillboardGeometry(uint8_t* vertexOut, uint16_t* indexOut, uint32_t baseVertex,
                                const BillboardData* const assets[4], const uint8_t* instances,
                                uint32_t instanceBytes, uint16_t** indexEnd)
{
    // Set before the early return, so the caller gets a valid end pointer even when nothing is
    // written.
    if (indexEnd != nullptr)
        *indexEnd = indexOut;
    if (instanceBytes < 8 || instances == nullptr)
        return 0;
    SpriteShapeRecord shapes[4];
    MakeBillboardShapes(assets, shapes);
    // Integer division drops an incomplete instance at the end of the buffer.
    const uint32_t count = instanceBytes / (uint32_t)sizeof(BillboardInstance);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(instances);
    const uint32_t written =
        WriteSpriteBatchGeometry(vertexOut, indexOut, baseVertex, shapes, 4, words, count * kSpriteInstanceWords);
    if (indexEnd != nullptr)
    {
        uint64_t indices = 0;
        // The top byte of an instance's fourth word is its slot and must be below 4, as it indexes
        // shapes directly. Two instances of a slot with 6 indices move the end pointer 12 indices
        // on.
        for (uint32_t i = 0; i < count; ++i)
            indices += shapes[words[i * kSpriteInstanceWords + 3] >> 24].indexCount;
        *indexEnd = indexOut + indices;
    }
    return written;
}

// Validates everything, counts the geometry, writes it into a dynamic buffer chunk and draws it
// with the batch's material. It returns true when there is nothing to draw and false when the
// input is bad or a needed resource is unavailable.
bool BillboardBatchManager::DrawBatch(int32_t index, const BillboardInstance* instances, uint32_t count)
{
    if (index < 0 || (size_t)index >= m_Batches.size() || !m_Batches[(size_t)index].used)
    {
        ErrorString(FormatString("Billboard batch %d does not exist", index).c_str());
        return false;
    }
    if (count == 0)
        return true;
    if (instances == nullptr || count > kDynamicBatchMaxVertexTotal)
        return false;
    const BillboardBatch& batch = m_Batches[(size_t)index];
    // These point into m_Entries, so no entry may be added while they are in use.
    const BillboardData* assets[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int32_t slot = 0; slot < 4; ++slot)
        if (batch.slots[slot] >= 0)
            assets[slot] = &m_Entries[(size_t)batch.slots[slot]].data;
    // One bad instance rejects the whole batch before any buffer space is taken. The slot is the
    // top byte of the word: 0x03000005 selects slot 3.
    for (uint32_t i = 0; i < count; ++i)
    {
        const BillboardInstance& instance = instances[i];
        const uint32_t slot = instance.word >> 24;
        bool finite = true;
        for (float value : instance.position)
            finite = finite && IsFinite(value);
        for (float value : instance.values)
            finite = finite && IsFinite(value);
        if (slot >= 4 || assets[slot] == nullptr || !finite)
        {
            ErrorString(FormatString("Billboard %u of batch %d %s", i, index,
                                     finite ? "selects a slot that holds no asset" : "is not at a finite place")
                            .c_str());
            return false;
        }
    }
    SpriteShapeRecord shapes[4];
    MakeBillboardShapes(assets, shapes);
    const uint32_t* words = reinterpret_cast<const uint32_t*>(instances);
    uint32_t vertices = 0, indices = 0;
    if (!CountSpriteBatchGeometry(shapes, 4, words, count * kSpriteInstanceWords, &vertices, &indices))
        return false;
    // Indices are 16-bit.
    if (vertices > kDynamicBatchMaxVertexTotal + 1u)
    {
        ErrorString(FormatString("Billboard batch %d: %u vertices do not fit one draw", index, vertices).c_str());
        return false;
    }
    // This follows the checks, so bad instances are reported even when no device is present.
    if (vertices == 0 || indices == 0 || !IsGfxDevicePresent())
        return true;
    const BillboardData* first = nullptr;
    // The entries of a batch were grouped by equal material hash, so the material of the first
    // occupied slot serves for all.
    for (const BillboardData* data : assets)
        if (first == nullptr)
            first = data;
    Material* material = first != nullptr ? ResolveMaterial(first->materialID) : nullptr;
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (shader == nullptr)
        return false;

    // The per-batch values over the material's zeroed ones, and the camera's vectors.
    const BatchPropertyNames& names = BatchNames();
    ShaderPropertyBlock block(kMemTempAlloc);
    // Runs on across the slots, giving each a start and a count in the shared coords list. With 3
    // images in slot 0 and 2 in slot 1, the info values begin (0, 3) and (3, 2), and the
    // rectangles fill coords 0 to 4.
    int32_t image = 0;
    for (int32_t slot = 0; slot < 4; ++slot)
    {
        const BillboardData* data = assets[slot];
        const int32_t images = data != nullptr ? (int32_t)data->ImageCount() : 0;
        const float info[4] = {(float)image, (float)images, 0.0f, 0.0f};
        const float size[4] = {data != nullptr ? data->size[0] : 0.0f, data != nullptr ? data->size[1] : 0.0f,
                               data != nullptr ? data->size[2] : 0.0f, 0.0f};
        block.AddVector(names.info[slot], info);
        block.AddVector(names.size[slot], size);
        for (int32_t k = 0; k < images && image < BillboardAsset::kMaxImages; ++k, ++image)
        {
            const Vector4f& rect = data->imageRects[(size_t)k];
            const bool rotated = (size_t)k < data->imageRotated.size() && data->imageRotated[(size_t)k] != 0;
            // The rotated flag travels as the sign of w: a height of 0.25 is sent as -0.25 for a
            // rotated image.
            const float coords[4] = {rect.x, rect.y, rect.z, rotated ? -rect.w : rect.w};
            block.AddVector(names.coords[image], coords);
        }
    }

    GfxDevice& device = GetGfxDevice();
    DynamicVBO* vbo = device.GetDynamicVBO();
    DynamicVBOChunk chunk;
    if (vbo == nullptr || !vbo->GetChunk(kSpriteVertexBytes, vertices, indices, kPrimitiveTriangles, &chunk))
        return false;
    if (chunk.vertexData == nullptr || chunk.indexData == nullptr)
    {
        // A chunk that was obtained is handed back even when it cannot be written, with zero
        // counts because nothing was filled in.
        vbo->ReleaseChunk(chunk, 0, 0);
        return false;
    }
    WriteBillboardGeometry(chunk.vertexData, chunk.indexData, 0, assets, reinterpret_cast<const uint8_t*>(instances),
                           count * (uint32_t)sizeof(BillboardInstance), nullptr);
    // Writing ends here, with the counts actually used; the chunk is drawn further down.
    vbo->ReleaseChunk(chunk, vertices, indices);
    const ShaderDesc::VertexChannels* channels =
        material->SetPass(0, GetGlobalShaderStatePtr(), shader->GetActiveSubShaderIndex());
    if (channels == nullptr)
        return false;
    // The block's hash is updated once all its values are in, and both property sets follow
    // SetPass, which applies the material with its zeroed per-batch values.
    block.UpdateHash();
    device.SetShaderProperties(m_CameraProperties);
    device.SetShaderProperties(block);
    device.SetWorldMatrix(Matrix4x4f());
    // Must match the vertex that WriteSpriteBatchGeometry writes. The position takes 12 bytes, the
    // color 4, the first texture coordinate 8 and the second 16, which gives offsets 0, 12, 16 and
    // 24 and 40 bytes in all.
    VertexChannelsLayout layout;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, kChannelFormatFloat, 3};
    layout.channels[kShaderChannelColor] = ChannelInfo{0, 12, kChannelFormatColor, 4};
    layout.channels[kShaderChannelTexCoord0] = ChannelInfo{0, 16, kChannelFormatFloat, 2};
    layout.channels[kShaderChannelTexCoord1] = ChannelInfo{0, 24, kChannelFormatFloat, 4};
    vbo->DrawChunk(chunk, ToDeviceChannels(*channels), device.GetVertexDeclaration(layout));
    return true;
}

BillboardBatchManager* GetBillboardBatchManager()
{
    // Null before InitializeClass has run and after CleanupClass, so callers need to check.
    return s_BillboardManager;
}
