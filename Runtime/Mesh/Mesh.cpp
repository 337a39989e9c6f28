/*
 * Holds a mesh's vertices, 16-bit indices, submeshes and skin, edits them, and turns them into
 * device buffers and draw calls. The CPU data sits in a reference-counted payload that edits copy
 * first while someone else holds it. The setters mark vertices or indices dirty and notify the
 * mesh's users. Dirty data is uploaded either by UploadMeshData after loading or by GetDrawBuffers
 * at the next draw, which also gathers the streams; GetSubMeshForDraw then gives the index range
 * to draw. The SSE2 helpers at the top serve the index checks and the bounds, with slower passes
 * to fall back on for non-finite positions.
 */
#include "Runtime/Mesh/Mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "Runtime/Core/Allocator/HandlePool.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/Matrix3x3.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Misc/RuntimeStatic.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Mesh/SkinMeshInfo.h"
#include "Runtime/Mesh/VertexFormat.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/GameObject/GameObjectMessages.h"
#include "Runtime/Objects/Messages/BuiltinMessages.h"

namespace
{
Object* ProduceMesh(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<Mesh>(label, label);
}

// The process-wide pool the meshes take their handle indices from, made in the start-up pass.
struct MeshHandlePool : HandlePool
{
    MeshHandlePool() : HandlePool(kMemDynamicArray) {}
};
constinit RuntimeStatic<MeshHandlePool> gMeshHandlePool(kMemResource);
// The variable exists for its initialiser, which registers the pool during static initialisation,
// ahead of the start-up pass that creates it.
[[maybe_unused]] void* gMeshHandlePoolRegistration =
    (gMeshHandlePool.Initialize("", "", kRuntimeStaticCreateInStartupPass, 0), nullptr);

// Null until SetCurrentCameraViewMatrixFunction installs one; DrawMeshWithMatrix then keeps the
// device's own view matrix.
CurrentCameraViewMatrixFunction gCurrentCameraViewMatrix = nullptr;

const char* kOutOfBoundsFormat =
    "Mesh.%s is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";

// The setters' copy of a packed array of Size-byte elements into a channel of the given stride. Four
// elements a turn: the loop's own steps would otherwise cost as much as the 8- to 16-byte moves.
template <size_t Size> void CopyIntoChannel(uint8_t* out, uint32_t stride, const void* from, uint32_t count)
{
    const uint8_t* in = static_cast<const uint8_t*>(from);
#pragma GCC unroll 4
    for (uint32_t v = 0; v < count; ++v, out += stride, in += Size)
        std::memcpy(out, in, Size);
}

// Index passes over eight indices at a time: unsigned 16-bit values are compared as signed ones with
// the top bit flipped (SSE2 has only the signed 16-bit minimum and maximum).
const __m128i kSignFlip16 = _mm_set1_epi16((short)0x8000);
// Subtracting 32768 in 32 bits gives the same value as flipping the top bit in 16: 40000 becomes
// 7232 either way.
const __m128i kBias32 = _mm_set1_epi32(32768);

// Eight 32-bit indices below 65536 as eight flipped 16-bit values; larger ones saturate.
inline __m128i FlippedIndices(const uint32_t* in)
{
    const __m128i a = _mm_loadu_si128((const __m128i*)in);
    const __m128i b = _mm_loadu_si128((const __m128i*)(in + 4));
    // The signed pack keeps the order of the eight values. An index of 70000 becomes 37232,
    // saturates at 32767 and would read back as 65535, so callers must rule out wide indices by
    // other means.
    return _mm_packs_epi32(_mm_sub_epi32(a, kBias32), _mm_sub_epi32(b, kBias32));
}

// The smallest or the largest lane, back in the unsigned range.
template <bool Largest> uint32_t HorizontalExtreme16(__m128i flipped)
{
    alignas(16) int16_t lanes[8];
    _mm_store_si128((__m128i*)lanes, flipped);
    int32_t result = lanes[0];
    for (int32_t lane : lanes)
        result = Largest ? std::max(result, lane) : std::min(result, lane);
    // Undoes the flip: -32768 becomes 0 and 32767 becomes 65535.
    return (uint32_t)(result + 32768);
}

// The smallest and the largest of count (> 0) 16-bit indices.
void IndexRange16(const uint16_t* in, uint32_t count, uint32_t& lowest, uint32_t& highest)
{
    // Each starts at the far end of the flipped range. With fewer than eight indices the vector
    // loop does not run, and these come out as 65535 and 0, which the first index of the scalar
    // loop replaces.
    __m128i low = _mm_set1_epi16(0x7FFF), high = _mm_set1_epi16((short)0x8000);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128((const __m128i*)(in + i)), kSignFlip16);
        low = _mm_min_epi16(low, v);
        high = _mm_max_epi16(high, v);
    }
    lowest = HorizontalExtreme16<false>(low);
    highest = HorizontalExtreme16<true>(high);
    for (; i < count; ++i)
    {
        lowest = std::min<uint32_t>(lowest, in[i]);
        highest = std::max<uint32_t>(highest, in[i]);
    }
}

// The smallest and the largest of count (> 0) 32-bit indices; false when one needs more than 16 bits
// (a negative one included), and the range is then unset.
bool IndexRange32(const uint32_t* in, uint32_t count, uint32_t& lowest, uint32_t& highest)
{
    __m128i low = _mm_set1_epi16(0x7FFF), high = _mm_set1_epi16((short)0x8000), bits = _mm_setzero_si128();
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        // Collects the bits of every index, because the packing below saturates and hides a wide
        // one. A single index of 65536 or more, or a negative one, leaves a bit set in the upper
        // half.
        bits = _mm_or_si128(bits, _mm_or_si128(_mm_loadu_si128((const __m128i*)(in + i)),
                                               _mm_loadu_si128((const __m128i*)(in + i + 4))));
        const __m128i v = FlippedIndices(in + i);
        low = _mm_min_epi16(low, v);
        high = _mm_max_epi16(high, v);
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128((__m128i*)lanes, bits);
    uint32_t wide = lanes[0] | lanes[1] | lanes[2] | lanes[3];
    lowest = HorizontalExtreme16<false>(low);
    highest = HorizontalExtreme16<true>(high);
    for (; i < count; ++i)
    {
        wide |= in[i];
        lowest = std::min(lowest, in[i]);
        highest = std::max(highest, in[i]);
    }
    // With a bit in the upper half, the vector lanes may have saturated, so the two outputs must
    // not be used.
    return (wide >> 16) == 0;
}

// Narrows 32-bit indices that all fit 16 bits.
void NarrowIndices(const uint32_t* in, uint32_t count, uint16_t* out)
{
    uint32_t i = 0;
    // FlippedIndices leaves the top bit inverted, so it is flipped back before storing.
    for (; i + 8 <= count; i += 8)
        _mm_storeu_si128((__m128i*)(out + i), _mm_xor_si128(FlippedIndices(in + i), kSignFlip16));
    for (; i < count; ++i)
        out[i] = (uint16_t)in[i];
}

// Whether count 32-bit indices that all fit 16 bits equal the stored 16-bit ones.
bool NarrowedIndicesEqual(const uint32_t* in, uint32_t count, const uint16_t* stored)
{
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m128i narrowed = _mm_xor_si128(FlippedIndices(in + i), kSignFlip16);
        const __m128i same = _mm_cmpeq_epi16(narrowed, _mm_loadu_si128((const __m128i*)(stored + i)));
        // The mask has two bits per 16-bit lane, so eight equal indices give 0xFFFF.
        if (_mm_movemask_epi8(same) != 0xFFFF)
            return false;
    }
    for (; i < count; ++i)
        if (stored[i] != (uint16_t)in[i])
            return false;
    return true;
}

// A position loaded exactly (12 bytes) into the first three lanes; the fourth is 0.
inline __m128 LoadPosition(const uint8_t* p)
{
    // Loads x and y as eight bytes and z as four. A plain 16-byte load would reach past the last
    // vertex of a tightly packed buffer.
    const __m128 xy = _mm_castsi128_ps(_mm_loadl_epi64((const __m128i*)p));
    return _mm_movelh_ps(xy, _mm_load_ss((const float*)(p + 8)));
}

// True when a coordinate of the loaded position is NaN or infinite (x - x is then not zero).
inline bool IsNonFinite(__m128 position)
{
    // The comparison is also true for NaN, which is what infinity minus infinity gives. The fourth
    // lane is 0 and does not count.
    return _mm_movemask_ps(_mm_cmpneq_ps(_mm_sub_ps(position, position), _mm_setzero_ps())) != 0;
}

// The bounds of the indexed positions in index order (indices past the vertices and positions with
// a NaN or infinite coordinate skipped): each step keeps the running value when it is strictly
// lower (higher), else takes the new one.
void IndexedBoundsInOrder(const uint8_t* base, uint32_t stride, uint32_t vertexCount, const uint16_t* indices,
                          uint32_t indexCount, float lowOut[4], float highOut[4])
{
    // If no position qualifies, low stays above high, which RecalculateSubMeshBounds takes as an
    // empty box.
    __m128 low = _mm_set1_ps(FLT_MAX), high = _mm_set1_ps(-FLT_MAX);
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        if (indices[i] >= vertexCount)
            continue;
        const __m128 position = LoadPosition(base + (size_t)indices[i] * stride);
        if (IsNonFinite(position))
            continue;
        low = _mm_min_ps(low, position);
        high = _mm_max_ps(high, position);
    }
    _mm_storeu_ps(lowOut, low);
    _mm_storeu_ps(highOut, high);
}

// The last indexed position whose coordinate axis is zero (of either sign); one exists.
float LastZeroCoordinate(const uint8_t* base, uint32_t stride, uint32_t vertexCount, const uint16_t* indices,
                         uint32_t indexCount, int32_t axis)
{
    // Walks backwards, so the first hit is the last zero in index order. The comparison holds for
    // -0 as well as +0, and the stored value is returned with its own sign.
    for (uint32_t i = indexCount; i-- > 0;)
    {
        if (indices[i] >= vertexCount)
            continue;
        float value;
        std::memcpy(&value, base + (size_t)indices[i] * stride + sizeof(float) * axis, sizeof(float));
        if (value == 0.0f)
            return value;
    }
    return 0.0f;
}

// Bounds gathered out of index order hold the in-order values but for the sign of a zero extreme,
// which the in-order pass takes from the last zero indexed: set here as it does.
void ZeroExtremesInIndexOrder(const uint8_t* base, uint32_t stride, uint32_t vertexCount,
                              const uint16_t* indices, uint32_t indexCount, float lowOut[4], float highOut[4])
{
    // The extra walk over the indices is made for an axis whose extreme is zero; other values have
    // just one bit pattern.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        if (lowOut[axis] == 0.0f)
            lowOut[axis] = LastZeroCoordinate(base, stride, vertexCount, indices, indexCount, axis);
        if (highOut[axis] == 0.0f)
            highOut[axis] = LastZeroCoordinate(base, stride, vertexCount, indices, indexCount, axis);
    }
}

// The same bounds as IndexedBoundsInOrder, bit for bit, over four independent runs. With finite
// positions the in-order result is the last coordinate equal to the extreme value, and equal values
// differ in their bits only for zeros of two signs: a zero extreme takes the sign of the last zero.
// False (nothing written) when a coordinate is NaN or infinite: the in-order pass skips those.
bool IndexedBoundsUnordered(const uint8_t* base, uint32_t stride, uint32_t vertexCount,
                            const uint16_t* indices, uint32_t indexCount, float lowOut[4], float highOut[4])
{
    // Named accumulators, so that they stay in registers.
    __m128 low0 = _mm_set1_ps(FLT_MAX), low1 = low0, low2 = low0, low3 = low0;
    __m128 high0 = _mm_set1_ps(-FLT_MAX), high1 = high0, high2 = high0, high3 = high0;
    const __m128 zero = _mm_setzero_ps();
    __m128 unordered = zero;
    // Handles a single index with its own range check, for groups that hold an index past the
    // vertices and for the last one to three indices.
    auto add = [&](__m128& low, __m128& high, uint16_t index)
    {
        if (index >= vertexCount)
            return;
        const __m128 position = LoadPosition(base + (size_t)index * stride);
        low = _mm_min_ps(low, position);
        high = _mm_max_ps(high, position);
        unordered = _mm_or_ps(unordered, _mm_cmpneq_ps(_mm_sub_ps(position, position), zero));
    };
    uint32_t i = 0;
    for (; i + 4 <= indexCount; i += 4)
    {
        const uint16_t a = indices[i], b = indices[i + 1], c = indices[i + 2], d = indices[i + 3];
        // One comparison clears four indices at once, so the usual path has no branch per index.
        if (std::max(std::max(a, b), std::max(c, d)) >= vertexCount)
        {
            add(low0, high0, a);
            add(low1, high1, b);
            add(low2, high2, c);
            add(low3, high3, d);
            continue;
        }
        const __m128 pa = LoadPosition(base + (size_t)a * stride),
                     pb = LoadPosition(base + (size_t)b * stride);
        const __m128 pc = LoadPosition(base + (size_t)c * stride),
                     pd = LoadPosition(base + (size_t)d * stride);
        low0 = _mm_min_ps(low0, pa);
        low1 = _mm_min_ps(low1, pb);
        low2 = _mm_min_ps(low2, pc);
        low3 = _mm_min_ps(low3, pd);
        high0 = _mm_max_ps(high0, pa);
        high1 = _mm_max_ps(high1, pb);
        high2 = _mm_max_ps(high2, pc);
        high3 = _mm_max_ps(high3, pd);
        // x - x is NaN for a NaN or an infinity, and then not equal to zero.
        const __m128 ab =
            _mm_or_ps(_mm_cmpneq_ps(_mm_sub_ps(pa, pa), zero), _mm_cmpneq_ps(_mm_sub_ps(pb, pb), zero));
        const __m128 cd =
            _mm_or_ps(_mm_cmpneq_ps(_mm_sub_ps(pc, pc), zero), _mm_cmpneq_ps(_mm_sub_ps(pd, pd), zero));
        unordered = _mm_or_ps(unordered, _mm_or_ps(ab, cd));
    }
    for (; i < indexCount; ++i)
        add(low0, high0, indices[i]);
    // A NaN could have displaced a running extreme in the minimum and maximum above, so the
    // results are dropped and the caller turns to IndexedBoundsInOrder.
    if (_mm_movemask_ps(unordered) != 0)
        return false;
    // Merging the four runs loses the index order, so the sign of a zero extreme is open until
    // ZeroExtremesInIndexOrder sets it.
    _mm_storeu_ps(lowOut, _mm_min_ps(_mm_min_ps(low0, low1), _mm_min_ps(low2, low3)));
    _mm_storeu_ps(highOut, _mm_max_ps(_mm_max_ps(high0, high1), _mm_max_ps(high2, high3)));
    ZeroExtremesInIndexOrder(base, stride, vertexCount, indices, indexCount, lowOut, highOut);
    return true;
}

// Whether the indices (all below vertexCount, lowest and highest among them) reference every vertex
// from lowest to highest.
bool IndicesCoverRange(const uint16_t* indices, uint32_t count, uint32_t lowest, uint32_t highest)
{
    // One bit for each possible 16-bit index, 8 KB on the stack. Index 130 is bit 2 of word 2.
    uint64_t seen[65536 / 64] = {};
    for (uint32_t i = 0; i < count; ++i)
        seen[indices[i] >> 6] |= uint64_t(1) << (indices[i] & 63);
    // The counter has 32 bits, so the loop also ends when highest is 65535.
    for (uint32_t v = lowest; v <= highest; ++v)
        if ((seen[v >> 6] & (uint64_t(1) << (v & 63))) == 0)
            return false;
    return true;
}

// The same bounds as IndexedBoundsUnordered for indices that reference exactly the vertices first to
// first + count - 1: one pass over those vertices instead of one per index. The extremes are the
// same values; a zero extreme takes its sign from the indices, as there.
bool RangeBoundsUnordered(const uint8_t* base, uint32_t stride, uint32_t vertexCount, uint32_t first,
                          uint32_t count, const uint16_t* indices, uint32_t indexCount, float lowOut[4],
                          float highOut[4])
{
    // Two runs, one for each vertex of a pair; an odd last vertex joins the first run. The caller
    // must make sure that first + count stays within the vertices, as vertexCount is used just for
    // the zero search.
    __m128 low0 = _mm_set1_ps(FLT_MAX), low1 = low0;
    __m128 high0 = _mm_set1_ps(-FLT_MAX), high1 = high0;
    // The bits of x - x stay zero for finite coordinates only.
    __m128 unordered = _mm_setzero_ps();
    const uint8_t* p = base + (size_t)first * stride;
    uint32_t v = 0;
    for (; v + 2 <= count; v += 2, p += 2 * (size_t)stride)
    {
        const __m128 a = LoadPosition(p), b = LoadPosition(p + stride);
        low0 = _mm_min_ps(low0, a);
        low1 = _mm_min_ps(low1, b);
        high0 = _mm_max_ps(high0, a);
        high1 = _mm_max_ps(high1, b);
        unordered = _mm_or_ps(unordered, _mm_or_ps(_mm_sub_ps(a, a), _mm_sub_ps(b, b)));
    }
    if (v < count)
    {
        const __m128 a = LoadPosition(p);
        low0 = _mm_min_ps(low0, a);
        high0 = _mm_max_ps(high0, a);
        unordered = _mm_or_ps(unordered, _mm_sub_ps(a, a));
    }
    if (_mm_movemask_ps(_mm_cmpneq_ps(unordered, _mm_setzero_ps())) != 0)
        return false;
    _mm_storeu_ps(lowOut, _mm_min_ps(low0, low1));
    _mm_storeu_ps(highOut, _mm_max_ps(high0, high1));
    ZeroExtremesInIndexOrder(base, stride, vertexCount, indices, indexCount, lowOut, highOut);
    return true;
}
} // namespace

SharedMeshData::SharedMeshData(MemoryLabel label)
    : ThreadSharedObject(kMemVertexData), m_IndexBuffer(kMemVertexData), m_SubMeshes(kMemGeometry),
      m_BindPose(label), m_Skin(label)
{
}

// The copy gets its own reference count from the base class. Its bone weight caches start empty
// and are filled again on demand.
SharedMeshData::SharedMeshData(const SharedMeshData& source)
    : ThreadSharedObject(kMemVertexData),
      m_VertexData(source.m_VertexData, source.m_VertexData.GetChannelMask()),
      m_IndexBuffer(source.m_IndexBuffer), m_SubMeshes(source.m_SubMeshes), m_BindPose(source.m_BindPose),
      m_Skin(source.m_Skin), m_BoneWeights2Cache(kMemVertexData), m_BoneIndices1Cache(kMemVertexData)
{
}

// Returns the skin in the form for 4, 2 or 1 bones per vertex, and null for another number or
// without a skin. The 4-bone form is the skin itself; the other two are built on the first request
// and kept. The pointer belongs to this object and ends with ClearBoneWeightCaches or a change of
// the skin.
const void* SharedMeshData::GetBoneWeights(int32_t bonesPerVertex)
{
    if (m_Skin.empty())
        return nullptr;
    if (bonesPerVertex == 4)
        return m_Skin.data();
    if (bonesPerVertex == 2)
    {
        // An empty cache means not built yet, so whoever changes the skin has to clear it.
        if (m_BoneWeights2Cache.empty())
        {
            m_BoneWeights2Cache.resize_uninitialized(m_Skin.size() * sizeof(BoneWeights2));
            BoneWeights2* out = (BoneWeights2*)m_BoneWeights2Cache.data();
            for (size_t v = 0; v < m_Skin.size(); ++v)
            {
                const BoneInfluence& in = m_Skin[v];
                // Dropping the third and fourth bone leaves a sum below 1, so the first two are
                // scaled up again: 0.5 and 0.3 become 0.625 and 0.375.
                const float sum = in.weight[0] + in.weight[1];
                // Two zero weights would divide to NaN: the vertex follows its first bone.
                if (sum != 0.0f)
                    out[v] = BoneWeights2{{in.weight[0] / sum, in.weight[1] / sum},
                                          {in.boneIndex[0], in.boneIndex[1]}};
                else
                    out[v] = BoneWeights2{{1.0f, 0.0f}, {in.boneIndex[0], in.boneIndex[1]}};
            }
        }
        return m_BoneWeights2Cache.data();
    }
    if (bonesPerVertex == 1)
    {
        if (m_BoneIndices1Cache.empty())
        {
            m_BoneIndices1Cache.resize_uninitialized(m_Skin.size());
            for (size_t v = 0; v < m_Skin.size(); ++v)
                m_BoneIndices1Cache[v] = m_Skin[v].boneIndex[0];
        }
        return m_BoneIndices1Cache.data();
    }
    return nullptr;
}

// Pointers handed out by GetBoneWeights for one or two bones are dead after this.
void SharedMeshData::ClearBoneWeightCaches()
{
    m_BoneWeights2Cache.clear_dealloc();
    m_BoneIndices1Cache.clear_dealloc();
}

Mesh::Mesh(MemoryLabel label) : NamedObject(label)
{
    m_SharedData = VexelNew<SharedMeshData>(kMemVertexData, label);
    // A new mesh has one empty submesh, so indices can be set for submesh 0 without a call to
    // SetSubMeshCount.
    m_SharedData->m_SubMeshes.push_back(SubMesh{});
}

Mesh::~Mesh()
{
    // After CleanupBeforeDestroy this finds nothing left to do: the payload pointer is null and
    // Release has cleared the collision shapes.
    m_CollisionData.Release();
    if (m_SharedData != nullptr)
        m_SharedData->Release();
}

// Both pointers are cleared even when there is no physics module to give the shapes back to, so a
// second call does nothing.
void MeshCollisionData::Release()
{
    IPhysics* physics = GetIPhysics();
    if (m_TriangleMesh != nullptr && physics != nullptr)
        physics->ReleaseTriangleMesh(m_TriangleMesh);
    m_TriangleMesh = nullptr;
    if (m_ConvexMesh != nullptr && physics != nullptr)
        physics->ReleaseConvexMesh(m_ConvexMesh);
    m_ConvexMesh = nullptr;
}

// Marks the cooked shapes as out of date and leaves them in place. Without a cooked shape there is
// nothing to mark.
void MeshCollisionData::Invalidate()
{
    if (m_TriangleMesh != nullptr || m_ConvexMesh != nullptr)
        m_NeedsRecook = 1;
}

void Mesh::RegisterClass()
{
    // The base class has to be registered before a class that names it as its parent.
    if (GetClassRTTI(NamedObject::kClassID) == nullptr)
        NamedObject::RegisterClass();
    RegisterClassRTTI(kClassID, NamedObject::kClassID, "Mesh", (int32_t)sizeof(Mesh), &ProduceMesh, false);
}

// Users are told first, while the mesh still has its payload, and are unlinked after that. The
// device buffers, the payload and the handle index follow. From here on m_SharedData is null, so
// methods that read the payload must not be called.
void Mesh::CleanupBeforeDestroy()
{
    SendMessageToObjectUsers(kOnDidModifyMeshDelete);
    m_ObjectUsers.UnlinkAll();
    m_MeshUsers.Notify(kMeshUserUnload);
    m_MeshUsers.UnlinkAll();
    m_CollisionData.Release();
    ReleaseDeviceBuffers();
    // With the device buffers gone, both kinds of data count as not uploaded.
    m_DirtyFlags |= kMeshVerticesDirty | kMeshIndicesDirty;
    if (m_SharedData != nullptr)
        m_SharedData->Release();
    m_SharedData = nullptr;
    // Index 0 stands for none, so a mesh that did not get one in PostLoadAwake returns nothing to
    // the pool.
    if (m_HandleIndex != 0)
    {
        if (HandlePool* pool = gMeshHandlePool.Get())
            pool->FreeIndex((uint32_t)m_HandleIndex);
        m_HandleIndex = 0;
    }
    NamedObject::CleanupBeforeDestroy();
}

// Gives the mesh a payload of its own before a change, copying it when another holder, such as
// another mesh or the device, has a reference. References and pointers into the old payload do not
// follow, so they must be taken after this call.
void Mesh::UnshareMeshData()
{
    if (m_SharedData->GetRefCount() == 1)
        return;
    SharedMeshData* copy = VexelNew<SharedMeshData>(kMemVertexData, *m_SharedData);
    m_SharedData->Release();
    m_SharedData = copy;
}

// The caller owns the added reference and must release it. While it is held, UnshareMeshData makes
// the mesh copy its data instead of changing what the holder reads.
SharedMeshData* Mesh::AcquireSharedMeshData()
{
    m_SharedData->AddRef();
    return m_SharedData;
}

void Mesh::SendMessageToObjectUsers(const MessageIdentifier& message)
{
    MessageData data;
    data.SetData(this, ClassID::Mesh);
    // The successor is read before the delivery: a receiver may unregister itself.
    for (MeshUserNode* node = m_ObjectUsers.First(); node != nullptr;)
    {
        MeshUserNode* next = node->next;
        SendMessageToObject((Object*)node->user, message, data);
        node = next;
    }
}

void Mesh::BoundsChanged()
{
    SendMessageToObjectUsers(kOnDidModifyMeshBounds);
    m_MeshUsers.Notify(kMeshUserChanged);
}

// Marks what the next upload must send and tells the object users. With no channels and no index
// change it just sends the message, as SetIndices does for repeated indices. Cooked collision
// shapes depend on positions and indices, so other channels leave them valid.
void Mesh::SetVerticesDirty(uint32_t vertexChannels, bool indicesChanged)
{
    if (vertexChannels != 0)
        m_DirtyFlags |= kMeshVerticesDirty;
    if (indicesChanged)
        m_DirtyFlags |= kMeshIndicesDirty;
    if ((vertexChannels & kChannelMaskVertex) != 0 || indicesChanged)
        m_CollisionData.Invalidate();
    SendMessageToObjectUsers(kOnDidModifyMesh);
}

void Mesh::ResetDerivedData()
{
    // -1 makes CheckBoneIndices scan the skin again.
    m_MaxBoneIndex = -1;
    // A shared payload is never changed in place, so only a private one can hold stale caches.
    if (m_SharedData != nullptr && m_SharedData->GetRefCount() == 1)
        m_SharedData->ClearBoneWeightCaches();
}

// m_MaxBoneIndex caches the scan: -1 is not scanned, -2 is a skin with a negative index, and
// otherwise it is the largest index. A largest index of 3 passes for 4 bones or more. An empty
// skin counts as 0 and so still needs one bone.
bool Mesh::CheckBoneIndices(int32_t boneCount)
{
    if (m_MaxBoneIndex == -1)
    {
        // Set before the scan, so that the early return on a negative index leaves the failure on
        // record and later calls do not scan again.
        m_MaxBoneIndex = -2;
        int32_t largest = 0;
        for (const BoneInfluence& influence : m_SharedData->m_Skin)
            for (int32_t k = 0; k < 4; ++k)
            {
                if (influence.boneIndex[k] < 0)
                    return false;
                largest = std::max(largest, influence.boneIndex[k]);
            }
        m_MaxBoneIndex = largest;
    }
    return m_MaxBoneIndex >= 0 && m_MaxBoneIndex < boneCount;
}

// Returns null without a skin or without an index buffer. There is one buffer for each of the
// three forms, created and filled on its first use.
VertexBuffer* Mesh::GetSkinBuffer(int32_t bonesPerVertex)
{
    const void* weights = GetBoneWeights(bonesPerVertex);
    if (weights == nullptr)
        return nullptr;
    MeshDrawBuffers buffers;
    // Called for its side effect of uploading pending changes; the index buffer it reports shows
    // whether the mesh can be drawn.
    GetDrawBuffers(buffers, GetChannelMask(), nullptr);
    if (buffers.indexBuffer == nullptr)
        return nullptr;
    const int32_t slot = bonesPerVertex == 4 ? 0 : bonesPerVertex == 2 ? 1 : 2;
    if (m_SkinBuffers[slot] != nullptr)
        return m_SkinBuffers[slot];
    GfxDevice& device = GetGfxDevice();
    m_SkinBuffers[slot] = device.CreateVertexBuffer();
    if (m_SkinBuffers[slot] != nullptr)
    {
        // Bytes per vertex, which must match the layouts GetBoneWeights returns: four weights and
        // four indices, two of each, or a single index.
        const int64_t bytes = bonesPerVertex == 4 ? 32 : bonesPerVertex == 2 ? 16 : 4;
        device.UpdateVertexBuffer(m_SkinBuffers[slot], 0, 0, bytes * (int64_t)m_SharedData->m_Skin.size(),
                                  weights, 0);
    }
    return m_SkinBuffers[slot];
}

VertexStreamsLayout Mesh::ChooseStreamsLayout() const
{
    // Skinning and blend shapes rewrite stream 0, which then holds exactly what they write.
    if (!m_SharedData->m_Skin.empty() || !m_Shapes.channels.empty())
        return kVertexStreamsSplit;
    // Keeps the present split, but stream 0 accepts every channel the other three do not hold, so
    // a newly added channel has a place to go.
    VertexStreamsLayout layout = m_SharedData->m_VertexData.GetStreamsLayout();
    layout.channelMasks[0] =
        kChannelMaskAll & ~(layout.channelMasks[1] | layout.channelMasks[2] | layout.channelMasks[3]);
    return layout;
}

// channels is the full set wanted afterwards; formatChannels names those that take their format
// from channelsLayout even if already present. With position and normal present and position and
// uv wanted, uv is added and the normal removed.
void Mesh::ResizeVertices(uint32_t vertexCount, uint32_t channels, uint32_t formatChannels,
                          const VertexChannelFormats& channelsLayout)
{
    VertexData& vertices = m_SharedData->m_VertexData;
    const uint32_t present = vertices.GetChannelMask();
    // Same count, same channels and nothing to reformat: returning here avoids copying a shared
    // payload for no change.
    if (vertexCount == vertices.GetVertexCount() && channels == present && formatChannels == 0)
        return;
    UnshareMeshData();
    // Taken anew, because the payload may have been replaced by the line above.
    VertexData& data = m_SharedData->m_VertexData;
    data.Resize(vertexCount, formatChannels | (channels & ~present), present & ~channels,
                ChooseStreamsLayout(), channelsLayout);
    // The skin holds one entry per vertex and must keep the vertices' count; the cached bone data
    // is then stale.
    if (!m_SharedData->m_Skin.empty())
    {
        m_SharedData->m_Skin.resize_initialized(vertexCount, BoneInfluence{});
        ResetDerivedData();
    }
    m_DirtyFlags |= kMeshVerticesDirty;
}

// Changes the payload in place, so the caller must have called UnshareMeshData first. A channel
// that already has the format and dimension is left alone, which spares repeated setter calls a
// new layout.
void Mesh::SetChannelFormat(int32_t channel, uint8_t format, uint8_t dimension)
{
    VertexData& data = m_SharedData->m_VertexData;
    const ChannelInfo& info = data.GetChannel(channel);
    if (data.HasChannel(channel) && info.format == format && info.dimension == dimension)
        return;
    VertexChannelFormats layout{};
    layout.channels[channel] = ChannelFormat{format, dimension};
    data.Resize(data.GetVertexCount(), 1u << channel, 0, ChooseStreamsLayout(), layout);
}

// Like SetChannelFormat this works in place, so the caller unshares first. A channel that is not
// there is not an error.
void Mesh::RemoveChannel(int32_t channel)
{
    VertexData& data = m_SharedData->m_VertexData;
    if (!data.HasChannel(channel))
        return;
    data.Resize(data.GetVertexCount(), 0, 1u << channel, ChooseStreamsLayout(), kVertexChannelsDefault);
}

// Checks the input before changing anything, then resizes the vertices if the count differs and
// copies the positions into their channel. The bounds are recalculated when the count changes;
// positions set with the same count leave them as they are.
void Mesh::SetVertices(const Vector3f* vertices, uint32_t count)
{
    if (count > kMeshMaxVertexCount)
    {
        ErrorStringObject("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.",
                          GetInstanceID());
        return;
    }
    if (count > 0 && vertices == nullptr)
    {
        ErrorStringObject("Mesh.vertices is NULL.", GetInstanceID());
        return;
    }
    const uint32_t oldCount = GetVertexCount();
    // A smaller count is refused while an index still refers to a vertex that would go: with 50
    // new vertices an index of 50 is already too large.
    if (count < oldCount)
    {
        const dynamic_array<uint8_t>& indexBytes = m_SharedData->m_IndexBuffer;
        const uint16_t* indices = (const uint16_t*)indexBytes.data();
        const size_t indexCount = indexBytes.size() / 2;
        for (size_t i = 0; i < indexCount; ++i)
        {
            if (indices[i] >= count)
            {
                ErrorStringObject(
                    "Mesh.vertices is too small. The supplied vertex array has less vertices than "
                    "are referenced by the triangles array.",
                    GetInstanceID());
                return;
            }
        }
    }
    UnshareMeshData();
    VertexData& data = m_SharedData->m_VertexData;
    if (count != oldCount)
    {
        // The channels other than position have no values yet for the added vertices, so that tail
        // gets defaults. Positions are left out because they are copied below.
        const uint32_t others = data.GetChannelMask() & ~kChannelMaskVertex;
        ResizeVertices(count, data.GetChannelMask() | kChannelMaskVertex, 0, kVertexChannelsDefault);
        if (oldCount > 0 && count > oldCount && others != 0)
            m_SharedData->m_VertexData.FillChannelDefaults(oldCount, count - oldCount, others);
    }
    VertexData& current = m_SharedData->m_VertexData;
    const ChannelInfo& position = current.GetChannel(0);
    // The copy below writes three floats per vertex, so positions held in another format or
    // dimension are brought to the default one first.
    if (!current.HasChannel(0) || position.format != kChannelFormatFloat || position.dimension != 3)
        current.Resize(current.GetVertexCount(), kChannelMaskVertex, 0, ChooseStreamsLayout(),
                       kVertexChannelsDefault);
    if (current.GetData() != nullptr)
    {
        const uint32_t stride = current.GetChannelStride(0);
        uint8_t* out = current.GetChannelPointer(0);
        const uint32_t n = std::min(count, current.GetVertexCount());
        // A stride of 12 bytes means that positions lie next to each other, and one copy does for
        // all.
        if (stride == sizeof(Vector3f))
            std::memcpy(out, vertices, (size_t)n * sizeof(Vector3f));
        else
            CopyIntoChannel<sizeof(Vector3f)>(out, stride, vertices, n);
    }
    SetVerticesDirty(kChannelMaskVertex, false);
    if (count != oldCount)
    {
        RecalculateBounds();
        BoundsChanged();
    }
}

// uvIndex 0 to 3 maps to channels 3 to 6; other arguments outside their range are ignored without
// a message. Null or empty input removes the channel, and a count that differs from the vertex
// count is refused.
void Mesh::SetUvWithDimension(int32_t uvIndex, const float* values, int32_t dimension, uint32_t count)
{
    if (uvIndex < 0 || uvIndex > 3 || dimension < 1 || dimension > 4)
        return;
    const int32_t channel = 3 + uvIndex;
    if (values == nullptr || count == 0)
    {
        UnshareMeshData();
        RemoveChannel(channel);
        SetVerticesDirty(1u << channel, false);
        return;
    }
    if (count != GetVertexCount())
    {
        ErrorString(FormatString(kOutOfBoundsFormat, uvIndex == 1 ? "uv2" : "uv").c_str());
        return;
    }
    // Unsharing comes before SetChannelFormat, which changes the payload in place, and the data
    // reference is taken after both.
    UnshareMeshData();
    SetChannelFormat(channel, kChannelFormatFloat, (uint8_t)dimension);
    VertexData& data = m_SharedData->m_VertexData;
    if (data.GetData() != nullptr)
    {
        const uint32_t stride = data.GetChannelStride(channel);
        const size_t bytes = sizeof(float) * dimension;
        uint8_t* out = data.GetChannelPointer(channel);
        // The game's two-component coordinates get a fixed-size copy the compiler inlines.
        if (dimension == 2)
            CopyIntoChannel<sizeof(float) * 2>(out, stride, values, count);
        else
            for (uint32_t v = 0; v < count; ++v, out += stride)
                std::memcpy(out, values + (size_t)v * dimension, bytes);
    }
    SetVerticesDirty(1u << channel, false);
}

// Stores four floats per vertex whatever the channel held before, or removes the channel when
// there is no input.
void Mesh::SetColors(const float* rgba, uint32_t count)
{
    if (rgba == nullptr || count == 0)
    {
        UnshareMeshData();
        RemoveChannel(2);
        m_DirtyFlags = (uint8_t)((m_DirtyFlags | kMeshVerticesDirty) & ~kMeshColorsInDeviceOrder);
        SendMessageToObjectUsers(kOnDidModifyMesh);
        return;
    }
    if (count != GetVertexCount())
    {
        ErrorString(FormatString(kOutOfBoundsFormat, "colors").c_str());
        return;
    }
    UnshareMeshData();
    SetChannelFormat(2, kChannelFormatFloat, 4);
    // The channel now holds floats, so the flag, which concerns colour bytes, no longer applies.
    m_DirtyFlags &= (uint8_t)~kMeshColorsInDeviceOrder;
    VertexData& data = m_SharedData->m_VertexData;
    if (data.GetData() != nullptr)
    {
        CopyIntoChannel<sizeof(float) * 4>(data.GetChannelPointer(2), data.GetChannelStride(2), rgba, count);
    }
    m_DirtyFlags |= kMeshVerticesDirty;
    SendMessageToObjectUsers(kOnDidModifyMesh);
}

// Follows the same steps as SetColors with three floats per vertex. Neither touches the collision
// shapes, which do not depend on these channels.
void Mesh::SetNormals(const float* xyz, uint32_t count)
{
    if (xyz == nullptr || count == 0)
    {
        UnshareMeshData();
        RemoveChannel(1);
        m_DirtyFlags |= kMeshVerticesDirty;
        SendMessageToObjectUsers(kOnDidModifyMesh);
        return;
    }
    if (count != GetVertexCount())
    {
        ErrorString(FormatString(kOutOfBoundsFormat, "normals").c_str());
        return;
    }
    UnshareMeshData();
    SetChannelFormat(1, kChannelFormatFloat, 3);
    VertexData& data = m_SharedData->m_VertexData;
    if (data.GetData() != nullptr)
    {
        CopyIntoChannel<sizeof(float) * 3>(data.GetChannelPointer(1), data.GetChannelStride(1), xyz, count);
    }
    m_DirtyFlags |= kMeshVerticesDirty;
    SendMessageToObjectUsers(kOnDidModifyMesh);
}

// Replaces one submesh's range in the index buffer the submeshes share. The arguments, the largest
// index and the stored range are checked before any index is written, so false leaves the indices
// as they were. Indices come in 16 or 32 bits, as the flag says, and are stored in 16.
bool Mesh::SetIndices(const void* indices, uint32_t count, int32_t subMesh, int32_t topology, uint32_t flags)
{
    UnshareMeshData();
    if (indices == nullptr && count != 0)
    {
        ErrorStringObject("failed setting triangles. triangles is NULL", GetInstanceID());
        return false;
    }
    if (subMesh < 0 || subMesh >= GetSubMeshCount())
    {
        ErrorStringObject("Failed setting triangles. Submesh index is out of bounds.", GetInstanceID());
        return false;
    }
    if (topology < 0 || topology >= kPrimitiveTopologyCount)
    {
        ErrorStringObject("Failed setting triangles. The topology is not known.", GetInstanceID());
        return false;
    }
    if (topology == kPrimitiveTriangles && count % 3 != 0)
    {
        ErrorStringObject(
            "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.",
            GetInstanceID());
        return false;
    }
    const uint32_t vertexCount = GetVertexCount();
    const bool narrow = (flags & kIndices16Bit) != 0;
    // The index range in one pass; it gives the submesh's vertex range too when every index fits 16
    // bits. A negative index reads as a huge one.
    uint32_t largest = 0, lowest = 0;
    bool rangeKnown = false;
    // When IndexRange32 reports an index beyond 16 bits its range is unusable, so the plain loop
    // finds the largest once more for the check below.
    if (count > 0)
    {
        if (narrow)
        {
            IndexRange16((const uint16_t*)indices, count, lowest, largest);
            rangeKnown = true;
        }
        else if (IndexRange32((const uint32_t*)indices, count, lowest, largest))
            rangeKnown = true;
        else
            for (uint32_t i = 0; i < count; ++i)
                largest = std::max(largest, ((const uint32_t*)indices)[i]);
    }
    if (count > 0)
    {
        // Valid indices run from 0 to vertexCount - 1, so with 4 vertices the largest may be 3.
        if (largest >= vertexCount)
        {
            char buffer[10240];
            std::snprintf(buffer, sizeof(buffer),
                          "Failed setting triangles. Some indices are referencing out of bounds vertices. "
                          "IndexCount: %d, VertexCount: %d",
                          (int)count, (int)vertexCount);
            ErrorStringObject(buffer, GetInstanceID());
            return false;
        }
    }
    dynamic_array<uint8_t>& bytes = m_SharedData->m_IndexBuffer;
    dynamic_array<SubMesh>& subMeshes = m_SharedData->m_SubMeshes;
    // The submesh array does not change size in this method, so the reference stays good while the
    // index bytes are moved.
    SubMesh& target = subMeshes[subMesh];
    // The stored range is moved and resized below; one outside the index bytes (freed by a
    // non-readable upload, or damaged) would move memory outside the buffer.
    if (!SubMeshRangeValid(target))
    {
        ErrorStringObject(
            "Failed setting triangles. The submesh's index range lies outside the mesh's index buffer.",
            GetInstanceID());
        return false;
    }
    // The same indices again (a script re-setting its triangles each frame): the stored bytes and so
    // the device's index buffer stay as they are; the bounds still follow the current vertices.
    if (rangeKnown && count == target.indexCount && topology == target.topology)
    {
        const uint16_t* stored = (const uint16_t*)(bytes.data() + target.firstByte);
        // The narrow comparison is only sound for 32-bit input known to fit 16 bits, which
        // rangeKnown has made sure of.
        if (narrow ? std::memcmp(stored, indices, (size_t)count * 2) == 0
                   : NarrowedIndicesEqual((const uint32_t*)indices, count, stored))
        {
            target.firstVertex = lowest;
            // Both ends count: indices from 4 to 9 give a first vertex of 4 and a count of 6.
            target.vertexCount = largest - lowest + 1;
            NoteRepeatedIndices(subMesh);
            RecalculateSubMeshBounds(subMesh);
            BoundsChanged();
            // Sends the message without marking anything dirty, so no upload follows.
            SetVerticesDirty(0, false);
            return true;
        }
    }
    // The ranges of later submeshes lie behind this one and have to move by the difference. If
    // submesh 0 grows from 6 to 9 indices, everything from byte 12 on moves up by 6 bytes.
    const size_t rangeEnd = (size_t)target.firstByte + (size_t)target.indexCount * 2;
    const size_t newBytes = (size_t)count * 2;
    const size_t oldBytes = (size_t)target.indexCount * 2;
    if (newBytes > oldBytes)
    {
        const size_t grow = newBytes - oldBytes;
        const size_t oldSize = bytes.size();
        bytes.resize_initialized(oldSize + grow, 0);
        // The buffer may have been reallocated by the resize, so the pointers are taken after it.
        // Source and target can overlap, which memmove allows.
        std::memmove(bytes.data() + rangeEnd + grow, bytes.data() + rangeEnd, oldSize - rangeEnd);
    }
    else if (newBytes < oldBytes)
        bytes.erase(bytes.begin() + target.firstByte + newBytes, bytes.begin() + rangeEnd);
    target.indexCount = count;
    target.topology = topology;
    // Each start follows from the one before, which relies on the ranges lying in submesh order
    // without gaps.
    for (size_t s = (size_t)subMesh + 1; s < subMeshes.size(); ++s)
        subMeshes[s].firstByte = subMeshes[s - 1].firstByte + subMeshes[s - 1].indexCount * 2;
    // Worked out after the resize, since an earlier pointer could refer to freed memory.
    uint16_t* out = (uint16_t*)(bytes.data() + target.firstByte);
    if (narrow)
        std::memcpy(out, indices, newBytes);
    else if (rangeKnown)
        NarrowIndices((const uint32_t*)indices, count, out);
    else
        for (uint32_t i = 0; i < count; ++i)
            out[i] = (uint16_t)((const uint32_t*)indices)[i];
    // The stored indices are the checked ones, so their range is known already.
    if (rangeKnown && GetSubMeshIndexData(subMesh) != nullptr && SubMeshRangeValid(target))
    {
        target.firstVertex = lowest;
        target.vertexCount = largest - lowest + 1;
    }
    else
        RecalculateSubMeshVertexRange(subMesh);
    // Needs the new indices in place, and the range fields updated above complete the submesh
    // before users are told.
    RecalculateSubMeshBounds(subMesh);
    BoundsChanged();
    SetVerticesDirty(0, true);
    return true;
}

// Sets the mesh's own box and leaves those of the submeshes alone. A later RecalculateBounds
// replaces it.
void Mesh::SetBounds(const AABB& bounds)
{
    m_LocalAABB = bounds;
    BoundsChanged();
}

// Leaves one empty submesh, as in a new mesh, and no indices, vertices or skin. With
// keepVertexLayout the channels and their formats stay for the next vertices.
void Mesh::Clear(bool keepVertexLayout)
{
    UnshareMeshData();
    // Read before the vertices go, because the call at the end has to name the channels that
    // changed.
    const uint32_t channels = GetChannelMask();
    m_SharedData->m_SubMeshes.clear();
    m_SharedData->m_SubMeshes.push_back(SubMesh{});
    m_SharedData->m_IndexBuffer.clear();
    if (GetVertexCount() > 0)
    {
        if (keepVertexLayout)
        {
            VertexData& data = m_SharedData->m_VertexData;
            data.Resize(0, 0, 0, data.GetStreamsLayout(), data.GetChannelsLayout());
        }
        else
        {
            VertexData empty;
            // The old storage moves into the local object and is freed with it at the end of the
            // block.
            m_SharedData->m_VertexData.Swap(empty);
        }
        m_DirtyFlags |= kMeshVerticesDirty;
    }
    m_SharedData->m_Skin.clear_dealloc();
    m_DirtyFlags &= (uint8_t)~kMeshColorsInDeviceOrder;
    ResetDerivedData();
    SetVerticesDirty(channels, true);
}

namespace
{
// The vector's direction, or zero for one too short to have one.
Vector3f NormalizedOrZero(const Vector3f& v)
{
    // The limit keeps vectors near zero length from being divided by almost nothing.
    const float length = Magnitude(v);
    return length > 1e-5f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}

// Callers copy raw floats from the channel, so both the format and the number of components have
// to fit.
bool IsFloatChannel(const VertexData& data, int32_t channel, uint8_t minimumDimension)
{
    return data.HasChannel(channel) && data.GetChannel(channel).format == kChannelFormatFloat &&
           data.GetChannel(channel).dimension >= minimumDimension;
}
} // namespace

// Takes over the source's vertices with positions, normals and tangents transformed, together with
// its indices, submeshes and skin. Colours and texture coordinates are copied unchanged.
void Mesh::CopyTransformed(const Mesh& source, const Matrix4x4f& matrix)
{
    UnshareMeshData();
    // A mesh copied onto itself reads from a copy of its own vertices.
    const bool samePayload = source.m_SharedData == m_SharedData;
    VertexData ownCopy;
    if (samePayload)
    {
        VertexData copy(source.GetVertexData(), source.GetChannelMask());
        ownCopy.Swap(copy);
    }
    const VertexData& from = samePayload ? ownCopy : source.GetVertexData();
    const uint32_t channels = from.GetChannelMask();
    const uint32_t count = from.GetVertexCount();
    VertexData& to = m_SharedData->m_VertexData;
    // Adds every channel of the source and removes all others, with the source's streams and
    // formats.
    to.Resize(count, channels, ~channels, from.GetStreamsLayout(), from.GetChannelsLayout());
    if (to.GetData() != nullptr && from.GetData() != nullptr)
    {
        auto transform = [&](int32_t channel, uint8_t dimension, auto map)
        {
            // map needs three floats, so a channel in another format or with fewer components is
            // copied as it stands, without the transform.
            if (!IsFloatChannel(from, channel, dimension))
            {
                CopyVertexDataChannels(count, 1u << channel, from, to);
                return;
            }
            const uint8_t* in = from.GetChannelPointer(channel);
            uint8_t* out = to.GetChannelPointer(channel);
            const uint32_t inStride = from.GetChannelStride(channel),
                           outStride = to.GetChannelStride(channel);
            for (uint32_t v = 0; v < count; ++v, in += inStride, out += outStride)
            {
                Vector3f value;
                std::memcpy(&value, in, sizeof(value));
                value = map(value);
                std::memcpy(out, &value, sizeof(value));
            }
        };
        if ((channels & kChannelMaskVertex) != 0)
            transform(0, 3, [&matrix](const Vector3f& p) { return matrix.MultiplyPoint3(p); });
        if ((channels & kChannelMaskNormal) != 0)
        {
            // Normals need the inverse transpose to stay at right angles to the surface. With x
            // scaled by 2, the normal (1, 1, 0) becomes (0.5, 1, 0) before normalising, still
            // perpendicular to the surface direction (1, -1, 0), which becomes (2, -1, 0).
            Matrix3x3f normalMatrix(matrix);
            normalMatrix.InvertTranspose();
            transform(1, 3,
                      [&normalMatrix](const Vector3f& n)
                      { return NormalizedOrZero(normalMatrix.MultiplyVector3(n)); });
        }
        if ((channels & kChannelMaskTangent) != 0)
        {
            // The tangent's w (its handedness) lies past the three floats written and stays as copied.
            CopyVertexDataChannels(count, kChannelMaskTangent, from, to);
            // Tangents lie in the surface and so turn and stretch with it by the plain matrix.
            const Matrix3x3f tangentMatrix(matrix);
            transform(7, 4,
                      [&tangentMatrix](const Vector3f& t)
                      { return NormalizedOrZero(tangentMatrix.MultiplyVector3(t)); });
        }
        // The mask covers channels 2 to 6, the colours and the four texture coordinate sets.
        CopyVertexDataChannels(count, channels & 0x7Cu, from, to);
    }
    if (!samePayload)
    {
        m_SharedData->m_IndexBuffer = source.m_SharedData->m_IndexBuffer;
        m_SharedData->m_SubMeshes = source.m_SharedData->m_SubMeshes;
        m_SharedData->m_Skin = source.m_SharedData->m_Skin;
    }
    // The colours were copied along with their byte order, so the flag describing it comes from
    // the source too.
    m_DirtyFlags = (uint8_t)((m_DirtyFlags & ~kMeshColorsInDeviceOrder) |
                             (source.m_DirtyFlags & kMeshColorsInDeviceOrder));
    m_LocalAABB = source.m_LocalAABB;
    m_CollisionData.Invalidate();
    SetVerticesDirty(channels, true);
    ResetDerivedData();
}

// The script-facing setters refuse a mesh that is no longer readable, because UploadMeshData may
// have freed its CPU data.
void Mesh::ScriptSetVertices(const Vector3f* vertices, uint32_t count)
{
    if (!m_IsReadable)
        return ErrorString(FormatString("Not allowed to access vertices on mesh '%s'", GetName()).c_str());
    SetVertices(vertices, count);
}

void Mesh::ScriptSetUv(const float* uvs, uint32_t count)
{
    if (!m_IsReadable)
        return ErrorString(FormatString("Not allowed to access uv on mesh '%s'", GetName()).c_str());
    SetUv(0, uvs, count);
}

void Mesh::ScriptSetColors(const float* rgba, uint32_t count)
{
    if (!m_IsReadable)
        return ErrorString(FormatString("Not allowed to access colors on mesh '%s'", GetName()).c_str());
    SetColors(rgba, count);
}

void Mesh::ScriptSetTriangles(const int32_t* indices, uint32_t count)
{
    if (!m_IsReadable)
        return ErrorString(FormatString("Not allowed to access triangles on mesh '%s'", GetName()).c_str());
    // Leaves exactly one submesh: further ones are dropped with their indices, and one is added if
    // there was none, so index 0 below is valid.
    SetSubMeshCount(1, true);
    SetTriangles(indices, count, 0, kPrimitiveTriangles);
}

// Wraps the caller's array as a vertex data view with one float channel, so that the channel copy
// also converts from other stored formats. The array needs room for GetVertexCount() positions.
// The view does not own that memory and lets go of it before it is destroyed.
void Mesh::GetVertices(Vector3f* out) const
{
    VertexData view;
    view.InitExternalChannel(out, GetVertexCount(), 0, kChannelFormatFloat, 3);
    CopyVertexDataChannels(GetVertexCount(), kChannelMaskVertex, GetVertexData(), view);
    view.ReleaseExternal();
}

void Mesh::GetNormals(Vector3f* out) const
{
    VertexData view;
    view.InitExternalChannel(out, GetVertexCount(), kShaderChannelNormal, kChannelFormatFloat, 3);
    CopyVertexDataChannels(GetVertexCount(), kChannelMaskNormal, GetVertexData(), view);
    view.ReleaseExternal();
}

// Gives four floats per vertex, also when the channel is stored as bytes; the array is the
// caller's, as in GetVertices.
void Mesh::GetColors(float* out) const
{
    VertexData view;
    view.InitExternalChannel(out, GetVertexCount(), 2, kChannelFormatFloat, 4);
    CopyVertexDataChannels(GetVertexCount(), kChannelMaskColor, GetVertexData(), view);
    view.ReleaseExternal();
}

// Arguments outside their range return without writing to out. The dimension asked for may differ
// from the stored one, as the view has its own.
void Mesh::GetUvs(int32_t uvIndex, float* out, int32_t dimension) const
{
    if (uvIndex < 0 || uvIndex > 3 || dimension < 1 || dimension > 4)
        return;
    VertexData view;
    view.InitExternalChannel(out, GetVertexCount(), 3 + uvIndex, kChannelFormatFloat, (uint8_t)dimension);
    CopyVertexDataChannels(GetVertexCount(), 1u << (3 + uvIndex), GetVertexData(), view);
    view.ReleaseExternal();
}

namespace
{
// The box is kept as centre and half size: 0 to 4 on an axis gives centre 2 and extent 2.
AABB BoundsOf(const Vector3f& minimum, const Vector3f& maximum)
{
    return AABB((maximum + minimum) * 0.5f, (maximum - minimum) * 0.5f);
}
} // namespace

// Derives the mesh's box from every vertex, indexed or not, and then each submesh's box from its
// own indices. Without float positions of three components the mesh's box is the empty default.
void Mesh::RecalculateBounds()
{
    const VertexData& data = GetVertexData();
    const uint32_t count = data.GetVertexCount();
    if (count == 0 || data.GetData() == nullptr || !data.HasChannel(0) ||
        data.GetChannel(0).format != kChannelFormatFloat || data.GetChannel(0).dimension < 3)
        m_LocalAABB = AABB();
    else
    {
        Vector3f minimum(FLT_MAX, FLT_MAX, FLT_MAX), maximum(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        // Positions with a NaN or infinite coordinate are left out: they would poison every axis.
        auto add = [&minimum, &maximum](const Vector3f& position)
        {
            if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z))
                return;
            minimum = Vector3f(std::min(minimum.x, position.x), std::min(minimum.y, position.y),
                               std::min(minimum.z, position.z));
            maximum = Vector3f(std::max(maximum.x, position.x), std::max(maximum.y, position.y),
                               std::max(maximum.z, position.z));
        };
        const uint8_t* base = data.GetChannelPointer(0);
        const uint32_t stride = data.GetChannelStride(0);
        auto positionOf = [base, stride](uint32_t v)
        {
            Vector3f position;
            // The copy avoids reading the bytes as floats through a cast pointer.
            std::memcpy(&position, base + (size_t)v * stride, sizeof(position));
            return position;
        };
        for (uint32_t v = 0; v < count; ++v)
            add(positionOf(v));
        // Blend-shape targets: the vertex each one names, moved by its offset.
        for (const BlendShapeVertex& target : m_Shapes.vertices)
            if (target.index < count)
                add(positionOf(target.index) + target.vertex);
        // The start values are crossed, so a minimum still above the maximum means that no
        // position was finite, and the box is then the default one.
        m_LocalAABB = minimum.x <= maximum.x ? BoundsOf(minimum, maximum) : AABB();
    }
    for (int32_t s = 0; s < GetSubMeshCount(); ++s)
        RecalculateSubMeshBounds(s);
}

// Tries the fastest pass that applies: over the vertex range for indices known to cover it, then
// over the indices in four runs, then one by one in index order. The first two give up on a NaN or
// infinite coordinate. All three give the same bounds for finite positions.
void Mesh::RecalculateSubMeshBounds(int32_t index)
{
    SubMesh& subMesh = m_SharedData->m_SubMeshes[index];
    const VertexData& data = GetVertexData();
    const uint16_t* indices = GetSubMeshIndexData(index);
    if (subMesh.indexCount == 0 || indices == nullptr || data.GetData() == nullptr || !data.HasChannel(0) ||
        data.GetChannel(0).format != kChannelFormatFloat || !SubMeshRangeValid(subMesh))
    {
        subMesh.localAABB = AABB();
        return;
    }
    const uint8_t* base = data.GetChannelPointer(0);
    const uint32_t stride = data.GetChannelStride(0);
    const uint32_t vertexCount = data.GetVertexCount();
    float lowOut[4], highOut[4];
    // The record made by NoteRepeatedIndices is used when the indices themselves match, so it need
    // not be cleared when they change. The vertex count is tested as well, because the range pass
    // reads every vertex up to m_RepeatedHighest without a check.
    const bool repeated = m_RepeatedIndicesCoverRange && m_RepeatedIndices.size() == subMesh.indexCount &&
                          m_RepeatedHighest < vertexCount &&
                          std::memcmp(m_RepeatedIndices.data(), indices, (size_t)subMesh.indexCount * 2) == 0;
    const bool fromRange = repeated && RangeBoundsUnordered(base, stride, vertexCount, m_RepeatedLowest,
                                                            m_RepeatedHighest - m_RepeatedLowest + 1, indices,
                                                            subMesh.indexCount, lowOut, highOut);
    if (!fromRange &&
        !IndexedBoundsUnordered(base, stride, vertexCount, indices, subMesh.indexCount, lowOut, highOut))
        IndexedBoundsInOrder(base, stride, vertexCount, indices, subMesh.indexCount, lowOut, highOut);
    const Vector3f minimum(lowOut[0], lowOut[1], lowOut[2]), maximum(highOut[0], highOut[1], highOut[2]);
    subMesh.localAABB = minimum.x <= maximum.x ? BoundsOf(minimum, maximum) : AABB();
}

// Keeps a copy of indices that were set a second time and whether they use every vertex between
// their lowest and highest. If they do, RecalculateSubMeshBounds can visit each vertex once. There
// is one such record per mesh, so a submesh with other indices replaces it.
void Mesh::NoteRepeatedIndices(int32_t subMesh)
{
    const SubMesh& target = m_SharedData->m_SubMeshes[subMesh];
    const uint16_t* indices = GetSubMeshIndexData(subMesh);
    if (indices == nullptr || target.indexCount == 0 || !SubMeshRangeValid(target))
        return;
    if (m_RepeatedIndices.size() == target.indexCount &&
        std::memcmp(m_RepeatedIndices.data(), indices, (size_t)target.indexCount * 2) == 0)
        return;
    // The first repeat of new indices: one pass decides whether they cover their range.
    m_RepeatedIndicesCoverRange = false;
    m_RepeatedIndices.assign(indices, indices + target.indexCount);
    IndexRange16(indices, target.indexCount, m_RepeatedLowest, m_RepeatedHighest);
    m_RepeatedIndicesCoverRange =
        IndicesCoverRange(indices, target.indexCount, m_RepeatedLowest, m_RepeatedHighest);
}

// The end is worked out in 64 bits: an index count of 0x80000000 times 2 would wrap to 0 in 32
// bits and pass. An odd start is refused, since the bytes are read as 16-bit values.
bool Mesh::SubMeshRangeValid(const SubMesh& subMesh) const
{
    const uint64_t end = (uint64_t)subMesh.firstByte + (uint64_t)subMesh.indexCount * 2;
    return (subMesh.firstByte & 1) == 0 && end <= m_SharedData->m_IndexBuffer.size();
}

// The slower way to the range, for when SetIndices has not already found it. A submesh without
// valid indices gets a vertex count of 0, which DrawMeshBuffersSubset skips.
void Mesh::RecalculateSubMeshVertexRange(int32_t index)
{
    UnshareMeshData();
    SubMesh& subMesh = m_SharedData->m_SubMeshes[index];
    const uint16_t* indices = GetSubMeshIndexData(index);
    if (subMesh.indexCount == 0 || indices == nullptr || !SubMeshRangeValid(subMesh))
    {
        subMesh.firstVertex = 0;
        subMesh.vertexCount = 0;
        return;
    }
    // Starts at the far ends of the 16-bit range, so the first index replaces both.
    uint32_t lowest = 0xFFFF, highest = 0;
    for (uint32_t i = 0; i < subMesh.indexCount; ++i)
    {
        lowest = std::min<uint32_t>(lowest, indices[i]);
        highest = std::max<uint32_t>(highest, indices[i]);
    }
    subMesh.firstVertex = lowest;
    subMesh.vertexCount = highest - lowest + 1;
}

// Dropped submeshes take their indices with them, and added ones start empty. A count of 0 or less
// leaves no submesh at all, unlike Clear.
void Mesh::SetSubMeshCount(int32_t count, bool recalculateBounds)
{
    UnshareMeshData();
    dynamic_array<SubMesh>& subMeshes = m_SharedData->m_SubMeshes;
    const int32_t current = (int32_t)subMeshes.size();
    if (count <= 0)
    {
        m_SharedData->m_IndexBuffer.clear();
        subMeshes.clear();
        return;
    }
    if (count < current)
    {
        // Cuts the bytes where the first dropped submesh begins. The minimum keeps a start beyond
        // the end, as after the index bytes were freed, from growing the buffer.
        m_SharedData->m_IndexBuffer.resize_uninitialized(
            std::min<size_t>(subMeshes[count].firstByte, m_SharedData->m_IndexBuffer.size()));
        subMeshes.resize_uninitialized(count);
    }
    else if (count > current)
    {
        for (int32_t i = current; i < count; ++i)
        {
            SubMesh added;
            // An empty range at the end keeps the ranges in order and without gaps, as SetIndices
            // needs.
            added.firstByte = (uint32_t)m_SharedData->m_IndexBuffer.size();
            subMeshes.push_back(added);
        }
        if (recalculateBounds)
        {
            RecalculateBounds();
            BoundsChanged();
        }
    }
}

// Null when the submesh does not exist or starts at or after the end of the bytes, which includes
// an empty submesh at the end. Just the start is checked; SubMeshRangeValid covers the whole
// range.
const uint16_t* Mesh::GetSubMeshIndexData(int32_t index) const
{
    const dynamic_array<uint8_t>& bytes = m_SharedData->m_IndexBuffer;
    if (index < 0 || index >= GetSubMeshCount() || bytes.empty() ||
        m_SharedData->m_SubMeshes[index].firstByte >= bytes.size())
        return nullptr;
    return (const uint16_t*)(bytes.data() + m_SharedData->m_SubMeshes[index].firstByte);
}

// Device side.

void Mesh::ReleaseDeviceBuffers()
{
    // The device may already be gone at shutdown. The pointers are cleared even then, so that no
    // later call uses them.
    GfxDevice* device = GetGfxDevicePtr();
    if (m_DeviceIndexBuffer != nullptr && device != nullptr)
        device->DeleteIndexBuffer(m_DeviceIndexBuffer);
    m_DeviceIndexBuffer = nullptr;
    for (VertexStreamSource& stream : m_DeviceStreams)
    {
        if (stream.buffer != nullptr && device != nullptr)
            device->DeleteVertexBuffer(stream.buffer);
        stream = VertexStreamSource{};
    }
    for (VertexBuffer*& buffer : m_SkinBuffers)
    {
        if (buffer != nullptr && device != nullptr)
            device->DeleteVertexBuffer(buffer);
        buffer = nullptr;
    }
    // Without a vertex format GetDrawBuffers reports that there is nothing to draw, until an
    // upload sets it again.
    m_VertexFormat = nullptr;
}

// Adds triangle versions of strips and quads behind the indices passed in, which the caller has
// filled with a copy of the whole index buffer. The original ranges therefore stay valid, and each
// submesh notes where its list lies for GetSubMeshForDraw.
void Mesh::AppendTriangleLists(dynamic_array<uint16_t>& indices)
{
    dynamic_array<SubMesh>& subMeshes = m_SharedData->m_SubMeshes;
    for (SubMesh& subMesh : subMeshes)
    {
        if (!SubMeshRangeValid(subMesh))
            continue;
        const size_t first = subMesh.firstByte / 2;
        const size_t start = indices.size();
        if (subMesh.topology == kPrimitiveTriangleStrip && subMesh.indexCount > 2)
        {
            for (uint32_t l = 0; l + 2 < subMesh.indexCount; ++l)
            {
                const uint16_t a = indices[first + l], b = indices[first + l + 1], c = indices[first + l + 2];
                // Strips repeat an index to join pieces, which gives triangles without area; these
                // are left out.
                if (a == b || b == c || a == c)
                    continue;
                // Every second triangle of a strip has the opposite winding, so its first two
                // corners are swapped: the strip 0 1 2 3 gives 0 1 2 and 2 1 3.
                const uint16_t tri[3] = {(l & 1) ? b : a, (l & 1) ? a : b, c};
                for (uint16_t i : tri)
                    indices.push_back(i);
            }
        }
        else if (subMesh.topology == kPrimitiveQuads && subMesh.indexCount > 3)
        {
            for (uint32_t q = 0; q + 3 < subMesh.indexCount; q += 4)
            {
                const uint16_t* i = &indices[first + q];
                // The quad 0 1 2 3 becomes 0 1 2 and 0 2 3. The corners are copied out first,
                // because push_back may reallocate the array that i points into.
                const uint16_t tris[6] = {i[0], i[1], i[2], i[0], i[2], i[3]};
                for (uint16_t v : tris)
                    indices.push_back(v);
            }
        }
        else
            continue;
        subMesh.triangleListFirstByte = (uint32_t)(start * 2);
        subMesh.triangleListIndexCount = (uint32_t)(indices.size() - start);
    }
}

// Sends the dirty parts of the payload to the device, creating buffers where they are missing and
// deleting those whose data is gone. Calling it after the CPU data was freed would thus drop the
// device's copy, so callers check for that.
void Mesh::UploadBuffers()
{
    GfxDevice& device = GetGfxDevice();
    const int32_t usage = (m_DirtyFlags & kMeshDynamicUsage) ? 1 : 0;
    const int32_t mode = (m_DirtyFlags & kMeshBufferMode) ? 1 : 0;
    // The extra reference keeps the bytes alive and unchanged for the device, which gets to
    // release it through the call near the end.
    SharedMeshData* shared = AcquireSharedMeshData();
    if (m_DirtyFlags & kMeshVerticesDirty)
    {
        const VertexData& data = shared->m_VertexData;
        for (int32_t s = 0; s < kVertexStreamCount; ++s)
        {
            const StreamInfo& stream = data.GetStream(s);
            VertexStreamSource& target = m_DeviceStreams[s];
            // A stream without channels or bytes takes the other branch and loses its buffer, so
            // that no old stream is drawn.
            if (stream.channelMask != 0 && data.GetVertexCount() > 0 && data.GetData() != nullptr)
            {
                if (target.buffer == nullptr)
                    target.buffer = device.CreateVertexBuffer();
                if (target.buffer != nullptr)
                {
                    device.UpdateVertexBuffer(target.buffer, usage, mode,
                                              (int64_t)stream.stride * data.GetVertexCount(),
                                              data.GetData() + stream.offset, 0);
                    device.SetDebugLabel4(target.buffer, GetName());
                }
                target.stride = stream.stride;
            }
            else
            {
                if (target.buffer != nullptr)
                    device.DeleteVertexBuffer(target.buffer);
                target = VertexStreamSource{};
            }
        }
        // The format follows the channels as placed in their streams, so it has to be fetched
        // again with each vertex upload.
        m_VertexFormat = GetMeshVertexFormatManager().GetVertexFormat(data.GetPlacedChannels());
    }
    if (m_DirtyFlags & kMeshIndicesDirty)
    {
        const dynamic_array<uint8_t>& bytes = shared->m_IndexBuffer;
        // Fewer than two bytes hold no index.
        if (bytes.size() < 2)
        {
            if (m_DeviceIndexBuffer != nullptr)
                device.DeleteIndexBuffer(m_DeviceIndexBuffer);
            m_DeviceIndexBuffer = nullptr;
        }
        else
        {
            if (m_DeviceIndexBuffer == nullptr)
                m_DeviceIndexBuffer = device.CreateIndexBuffer();
            // The copy with triangle lists is made when a submesh has strips or quads; otherwise
            // the stored bytes go up directly.
            bool needsLists = false;
            for (const SubMesh& subMesh : shared->m_SubMeshes)
                needsLists |=
                    subMesh.topology == kPrimitiveQuads || subMesh.topology == kPrimitiveTriangleStrip;
            if (m_DeviceIndexBuffer != nullptr)
            {
                if (needsLists)
                {
                    dynamic_array<uint16_t> indices(kMemTempAlloc);
                    indices.assign((const uint16_t*)bytes.data(),
                                   (const uint16_t*)bytes.data() + bytes.size() / 2);
                    AppendTriangleLists(indices);
                    device.UpdateIndexBuffer(m_DeviceIndexBuffer, usage, mode, (int64_t)indices.size() * 2,
                                             indices.data(), 0);
                }
                else
                    device.UpdateIndexBuffer(m_DeviceIndexBuffer, usage, mode,
                                             (int64_t)(bytes.size() & ~(size_t)1), bytes.data(), 0);
                device.SetDebugLabel3(m_DeviceIndexBuffer, GetName());
            }
        }
    }
    device.ReleaseThreadSharedObjectA(shared);
    // Clears the two dirty flags and keeps the others, such as the usage and the mode read above.
    m_DirtyFlags &= (uint8_t) ~(kMeshVerticesDirty | kMeshIndicesDirty);
}

// Brings the mesh to the device and, when it is no longer to be readable, frees the CPU copy. A
// skinned mesh keeps its copy in any case.
void Mesh::UploadMeshData(bool markNoLongerReadable)
{
    if (markNoLongerReadable)
        m_IsReadable = false;
    ResetDerivedData();
    // Without a device (tools, headless loads) the buffers are made at the first draw instead, and
    // the vertices keep their stored formats.
    if (GetGfxDevicePtr() == nullptr)
        return;
    // Has to come before the upload, as it may change channel formats and mark the vertices dirty.
    FormatVerticesForDevice();
    if (m_DirtyFlags & (kMeshVerticesDirty | kMeshIndicesDirty))
        UploadBuffers();
    if (m_IsReadable || !m_SharedData->m_Skin.empty())
        return;
    // Freeing must not touch a payload that others still read, so the mesh first gets its own.
    UnshareMeshData();
    if (!m_KeepVertices)
        m_SharedData->m_VertexData.Deallocate();
    if (!m_KeepIndices)
        m_SharedData->m_IndexBuffer.clear_dealloc();
}

void Mesh::PostLoadAwake(int32_t awakeMode)
{
    NamedObject::PostLoadAwake(awakeMode);
    // A mesh loaded as not readable is uploaded and freed at once, while a readable one keeps its
    // data.
    UploadMeshData(!m_IsReadable);
    // Made in the start-up pass; a mesh woken before it (tools, tests) makes it.
    if (m_HandleIndex == 0)
        if (HandlePool* pool = gMeshHandlePool.GetOrCreate())
            m_HandleIndex = (int32_t)pool->AllocateIndex();
}

// Widens half-float channels to full floats on a device that does not take half floats as vertex
// data. The changed channels are collected in a mask and converted by one resize.
void Mesh::FormatVerticesForDevice()
{
    const VertexData& data = GetVertexData();
    const GraphicsCaps& caps = GetGraphicsCaps();
    VertexChannelFormats layout = data.GetChannelsLayout();
    uint32_t changed = 0;
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
        // Every device here takes signed-byte attributes; only half floats may be missing.
        if (!data.HasChannel(channel) || layout.channels[channel].format != kChannelFormatFloat16 ||
            caps.hasHalfFloatVertices)
            continue;
        layout.channels[channel].format = kChannelFormatFloat;
        // Normals go to three components whatever number they were stored with.
        if (channel == 1)
            layout.channels[channel].dimension = 3;
        changed |= 1u << channel;
    }
    if (changed != 0)
    {
        UnshareMeshData();
        m_SharedData->m_VertexData.Resize(data.GetVertexCount(), changed, 0, ChooseStreamsLayout(), layout);
        m_DirtyFlags |= kMeshVerticesDirty;
    }
    ConvertColorsToDeviceOrder(true);
}

void Mesh::ConvertColorsToDeviceOrder(bool)
{
    // The devices here read colour bytes in their stored order, so no word is ever rewritten and
    // the flag only follows the colour channel's format.
    const VertexData& data = GetVertexData();
    if (!data.HasChannel(2) || data.GetChannel(2).format != kChannelFormatColor)
        m_DirtyFlags &= (uint8_t)~kMeshColorsInDeviceOrder;
}

// Describes the vertices in place: buffer points into the mesh's own storage and is good until
// that changes. Freed vertices give a null buffer of size 0.
void Mesh::GetVertexBufferData(VertexBufferData& out) const
{
    const VertexData& data = GetVertexData();
    out = VertexBufferData{};
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
        out.channels[channel] = data.GetChannel(channel);
    for (int32_t stream = 0; stream < kVertexStreamCount; ++stream)
        out.streams[stream] = data.GetStream(stream);
    out.buffer = data.GetData();
    out.bufferSize = data.GetData() != nullptr ? data.GetDataSize() : 0;
    out.vertexCount = data.GetVertexCount();
}

// Uploads pending changes, then collects the mesh's streams, those of an optional second mesh and
// defaults for channels that are asked for but missing. False means that there is nothing to draw.
bool Mesh::GetDrawBuffers(MeshDrawBuffers& out, uint32_t channelMask, const Mesh* extraStreamsMesh)
{
    // A mesh whose CPU vertices were freed is not uploaded again, since UploadBuffers would find
    // no data and delete the good buffers.
    if ((m_IsReadable || m_KeepVertices) && (m_DirtyFlags & (kMeshVerticesDirty | kMeshIndicesDirty)))
        UploadBuffers();
    out = MeshDrawBuffers{};
    if (m_VertexFormat == nullptr || GetVertexCount() == 0)
        return false;
    out.indexBuffer = m_DeviceIndexBuffer;
    uint32_t available = m_VertexFormat->GetAvailableChannels();
    // Stops at the first stream without a buffer, so the collected ones are numbered without a
    // gap.
    for (const VertexStreamSource& stream : m_DeviceStreams)
    {
        if (stream.buffer == nullptr)
            break;
        out.streams[out.streamCount++] = stream;
    }
    const VertexFormat* second = nullptr;
    if (extraStreamsMesh != nullptr && extraStreamsMesh->m_VertexFormat != nullptr)
    {
        int32_t appended = 0;
        for (const VertexStreamSource& stream : extraStreamsMesh->m_DeviceStreams)
        {
            // The second mesh's streams are added after the first's, as far as the fixed array has
            // room.
            if (stream.buffer == nullptr || out.streamCount >= MeshDrawBuffers::kMaxStreams)
                break;
            out.streams[out.streamCount++] = stream;
            ++appended;
        }
        if (appended > 0)
        {
            available |= extraStreamsMesh->m_VertexFormat->GetAvailableChannels();
            // The second format goes into the declaration only when its streams were in fact
            // added, so that the declaration matches the buffers.
            second = extraStreamsMesh->m_VertexFormat;
        }
    }
    AddDefaultVertexStreams(out, GetVertexCount(), channelMask, available);
    out.declaration = m_VertexFormat->GetVertexDeclaration(channelMask, second);
    out.availableChannels = available;
    // True is possible without an index buffer, so a caller that draws indexed has to test for
    // one, as DrawMeshSubset does.
    return out.indexBuffer != nullptr || out.streamCount > 0;
}

// Does not check the index; DrawMeshBuffersSubset clamps it beforehand.
DrawBuffersRange Mesh::GetSubMeshForDraw(int32_t index, bool tessellation) const
{
    const SubMesh& subMesh = m_SharedData->m_SubMeshes[index];
    DrawBuffersRange range;
    range.topology = subMesh.topology;
    range.firstIndexByte = (int32_t)subMesh.firstByte;
    range.indexCount = (int32_t)subMesh.indexCount;
    range.baseVertex = (int32_t)subMesh.baseVertex;
    range.firstVertex = (int32_t)subMesh.firstVertex;
    range.vertexCount = (int32_t)subMesh.vertexCount;
    range.instanceCount = (int32_t)subMesh.instanceCount;
    // Of the two converted topologies one is replaced by its triangle list: strips with
    // tessellation, quads without. The other keeps its original range.
    const int32_t replaced = tessellation ? kPrimitiveTriangleStrip : kPrimitiveQuads;
    if (subMesh.topology == replaced)
    {
        range.topology = kPrimitiveTriangles;
        range.firstIndexByte = (int32_t)subMesh.triangleListFirstByte;
        range.indexCount = (int32_t)subMesh.triangleListIndexCount;
    }
    return range;
}

// Returns null when the vertices are freed or spread over more than one stream. The result is a
// member that the next call overwrites, and it points into the mesh's storage.
const MeshBatchVertexData* Mesh::GetBatchVertexData() const
{
    const VertexData& data = GetVertexData();
    if (data.GetData() == nullptr)
        return nullptr;
    // Batching reads one interleaved stream.
    for (int32_t s = 1; s < kVertexStreamCount; ++s)
        if (data.GetStream(s).channelMask != 0)
            return nullptr;
    m_BatchVertexData.data = data.GetData();
    m_BatchVertexData.vertexCount = data.GetVertexCount();
    m_BatchVertexData.stride = data.GetStream(0).stride;
    m_BatchVertexData.channelMask = data.GetChannelMask();
    m_BatchVertexData.channels = data.GetPlacedChannels();
    return &m_BatchVertexData;
}

void DrawMeshBuffersSubset(const MeshDrawBuffers& buffers, const Mesh& mesh,
                           const VertexChannelBindings& bindings, int32_t subMeshIndex)
{
    const int32_t count = mesh.GetSubMeshCount();
    if (count == 0)
        return;
    // An index past the end draws the last submesh and a negative one the first.
    subMeshIndex = std::clamp(subMeshIndex, 0, count - 1);
    GfxDevice& device = GetGfxDevice();
    const bool tessellation = device.IsShaderActive(4) || device.IsShaderActive(5);
    const DrawBuffersRange range = mesh.GetSubMeshForDraw(subMeshIndex, tessellation);
    // A submesh without indices has a vertex count of 0 and makes no draw call.
    if (range.vertexCount == 0)
        return;
    device.DrawBuffers(buffers.indexBuffer, buffers.streams, buffers.streamCount, &range, 1,
                       buffers.declaration, bindings);
}

void DrawMeshSubset(const VertexChannelBindings& bindings, Mesh& mesh, int32_t subMeshIndex, int32_t,
                    const Mesh* extraStreamsMesh)
{
    MeshDrawBuffers buffers;
    if (!mesh.GetDrawBuffers(buffers, bindings.m_ChannelMask, extraStreamsMesh))
        return;
    // Success from GetDrawBuffers does not promise an index buffer, and this path needs one.
    if (buffers.indexBuffer != nullptr)
        DrawMeshBuffersSubset(buffers, mesh, bindings, subMeshIndex);
}

void SetCurrentCameraViewMatrixFunction(CurrentCameraViewMatrixFunction function)
{
    gCurrentCameraViewMatrix = function;
}

// Draws with the given world matrix and restores the device's view and world matrices afterwards,
// so the caller's state survives. A submesh index of -1 draws them all in turn.
void DrawMeshWithMatrix(const VertexChannelBindings& bindings, Mesh& mesh, const Matrix4x4f& matrix,
                        int32_t subMeshIndex, uint32_t transformType)
{
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f savedView = device.GetViewMatrix();
    const Matrix4x4f savedWorld = device.GetWorldMatrix();
    Matrix4x4f view;
    // The view is replaced when a function is installed and reports that it has a matrix;
    // otherwise the device's current one serves.
    if (gCurrentCameraViewMatrix != nullptr && gCurrentCameraViewMatrix(view))
        device.SetViewMatrix(view);
    device.SetWorldMatrixAndType(matrix, transformType);
    if (subMeshIndex == -1)
        for (int32_t s = 0; s < mesh.GetSubMeshCount(); ++s)
            DrawMeshSubset(bindings, mesh, s, 0, nullptr);
    else
        DrawMeshSubset(bindings, mesh, subMeshIndex, 0, nullptr);
    device.SetViewMatrix(savedView);
    device.SetWorldMatrix(savedWorld);
}

void DrawMeshWithMatrixAndDefaultType(const VertexChannelBindings& bindings, Mesh& mesh,
                                      const Matrix4x4f& matrix, int32_t subMeshIndex)
{
    DrawMeshWithMatrix(bindings, mesh, matrix, subMeshIndex, 1);
}

// Draws the first submesh with the matrices as they stand on the device.
void DrawMeshImmediate(const VertexChannelBindings& bindings, Mesh& mesh, uint32_t)
{
    DrawMeshSubset(bindings, mesh, 0, 0, nullptr);
}

void DrawProceduralInstanced(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    // A single instance needs no instancing support, so it is allowed on every device.
    if (instanceCount >= 2 && !GetGraphicsCaps().hasInstancing)
    {
        ErrorString("Can't do instanced Graphics.DrawProcedural");
        return;
    }
    // The devices count a null-geometry draw in their statistics themselves.
    GetGfxDevice().DrawNullGeometry(topology, vertexCount, instanceCount);
}

void DrawProceduralIndirect(int32_t topology, int32_t argumentsBufferID, int32_t argumentsOffset)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The arguments come from a GPU buffer, which needs both features; 0 is not a valid buffer ID
    // and is refused below.
    if (!caps.hasInstancing || !caps.hasComputeShaders)
    {
        ErrorString("Can't do indirect Graphics.DrawProcedural");
        return;
    }
    if (argumentsBufferID == 0)
    {
        ErrorString("Graphics.DrawProcedural with invalid buffer");
        return;
    }
    // The counts lie in the GPU's buffer; the statistics count one of each.
    GfxDevice& device = GetGfxDevice();
    device.DrawNullGeometryIndirect(topology, argumentsBufferID, argumentsOffset);
    device.GetFrameStats().AddDrawCall();
    device.GetFrameStats().AddDrawRange(1, 1);
}
