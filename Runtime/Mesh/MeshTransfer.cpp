/*
 * Converts and checks mesh data read from a file. Index bytes are swapped to the machine's order,
 * separate vertex arrays are packed into the shared vertex data, and baked collision bytes are
 * turned into physics meshes that the mesh then owns. CheckStoredGeometry tests that indices,
 * bones and blend-shape ranges stay inside their arrays, and ResetToEmpty puts a mesh back to one
 * empty submesh. The check reads indices as native 16-bit values, so any byte swap has to come
 * before it.
 */
#include "Runtime/Mesh/MeshTransfer.h"

#include <algorithm>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

IMPLEMENT_OBJECT_TRANSFERS(Mesh)

bool IsReadingSwapped(uint32_t flags)
{
    return (flags & kTransferSwapEndian) != 0;
}

// Swaps each 16-bit pair in place, so a second call would undo the first. An odd last byte is left
// alone: 01 02 03 04 05 becomes 02 01 04 03 05.
void Mesh::ByteSwapIndices()
{
    dynamic_array<uint8_t>& bytes = GetWritableSharedData().m_IndexBuffer;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

void HandOverBakedCollision(Mesh& mesh, const dynamic_array<uint8_t>& convex, const dynamic_array<uint8_t>& triangle)
{
    // Returning here keeps baked meshes set earlier; going on would replace them with nulls.
    if (convex.empty() && triangle.empty())
        return;
    IPhysics* physics = GetIPhysics();
    if (physics == nullptr)
    {
        WarningString(FormatString("Baked collision data of mesh '%s' skipped: there is no physics module",
                                   mesh.GetName())
                          .c_str());
        return;
    }
    // The bytes come from a file: the module checks them and gives null for bytes it refuses.
    void* convexMesh = convex.empty() ? nullptr : physics->CreateCookedMesh(true, convex.data(), (uint32_t)convex.size());
    void* triangleMesh =
        triangle.empty() ? nullptr : physics->CreateCookedMesh(false, triangle.data(), (uint32_t)triangle.size());
    // One refused mesh does not stop the other: its slot becomes null and the good one is still
    // handed over.
    if ((!convex.empty() && convexMesh == nullptr) || (!triangle.empty() && triangleMesh == nullptr))
        ErrorStringObject(FormatString("Baked collision data of mesh '%s' is damaged and was not used", mesh.GetName())
                              .c_str(),
                          mesh.GetInstanceID());
    mesh.SetBakedCollisionMeshes(convexMesh, triangleMesh);
}

// The baked meshes are the collision data's own: one owner releases them.
void Mesh::SetBakedCollisionMeshes(void* convex, void* triangle)
{
    // A mesh is released only when a different pointer replaces it, so passing the current pointer
    // again does not leave the slot pointing at a released mesh.
    MeshCollisionData& collision = m_CollisionData;
    if (IPhysics* physics = GetIPhysics())
    {
        if (collision.m_ConvexMesh != nullptr && collision.m_ConvexMesh != convex)
            physics->ReleaseConvexMesh(collision.m_ConvexMesh);
        if (collision.m_TriangleMesh != nullptr && collision.m_TriangleMesh != triangle)
            physics->ReleaseTriangleMesh(collision.m_TriangleMesh);
    }
    collision.m_ConvexMesh = convex;
    collision.m_TriangleMesh = triangle;
}

void ApplyLegacyMeshChannels(Mesh& mesh, const LegacyMeshChannels& legacy)
{
    // Positions decide the vertex count and the other arrays are fitted to it. With 100 positions,
    // 120 normals are cut to 100; 80 normals are all copied, and the last 20 vertices keep what
    // ResizeVertices left there.
    const uint32_t count = (uint32_t)legacy.vertices.size();
    if (count > kMeshMaxVertexCount)
    {
        ErrorStringObject("Corrupt mesh vertex data: more than 65535 vertices", mesh.GetInstanceID());
        mesh.GetWritableSharedData().m_VertexData.Deallocate();
        VertexData empty;
        mesh.GetWritableSharedData().m_VertexData.Swap(empty);
        return;
    }
    uint32_t channels = 0;
    channels |= legacy.vertices.empty() ? 0u : (uint32_t)kChannelMaskVertex;
    channels |= legacy.normals.empty() ? 0u : (uint32_t)kChannelMaskNormal;
    channels |= legacy.colors.empty() ? 0u : (uint32_t)kChannelMaskColor;
    channels |= legacy.uv.empty() ? 0u : (1u << 3);
    channels |= legacy.uv1.empty() ? 0u : (1u << 4);
    channels |= legacy.tangents.empty() ? 0u : (uint32_t)kChannelMaskTangent;
    // The arrays are copied as the default layout holds them: every converted channel takes it.
    mesh.ResizeVertices(count, channels, channels, kVertexChannelsDefault);
    VertexData& data = mesh.GetWritableSharedData().m_VertexData;
    if (data.GetData() == nullptr)
        return;
    // The source is tightly packed while the target steps by the stride: with a stride of 24,
    // 12-byte positions land at bytes 0, 24 and 48 from the channel's start.
    const auto copy = [&](int32_t channel, const void* source, size_t elementSize, size_t elements)
    {
        if (!data.HasChannel(channel))
            return;
        const uint32_t n = (uint32_t)std::min<size_t>(count, elements);
        uint8_t* out = data.GetChannelPointer(channel);
        const uint32_t stride = data.GetChannelStride(channel);
        for (uint32_t v = 0; v < n; ++v, out += stride)
            std::memcpy(out, (const uint8_t*)source + (size_t)v * elementSize, elementSize);
    };
    copy(0, legacy.vertices.data(), sizeof(Vector3f), legacy.vertices.size());
    copy(1, legacy.normals.data(), sizeof(Vector3f), legacy.normals.size());
    copy(2, legacy.colors.data(), sizeof(PackedColorRGBA), legacy.colors.size());
    copy(3, legacy.uv.data(), sizeof(Vector2f), legacy.uv.size());
    copy(4, legacy.uv1.data(), sizeof(Vector2f), legacy.uv1.size());
    copy(7, legacy.tangents.data(), sizeof(Vector4f), legacy.tangents.size());
}

// The first fault found ends the later loops through their conditions, so a single message is
// reported. The mesh itself is not changed on failure.
bool Mesh::CheckStoredGeometry() const
{
    const SharedMeshData& shared = *m_SharedData;
    const uint32_t vertexCount = shared.m_VertexData.GetVertexCount();
    const dynamic_array<uint8_t>& bytes = shared.m_IndexBuffer;
    const char* fault = nullptr;
    if (bytes.size() % 2 != 0)
        fault = "its index buffer has an odd number of bytes";
    for (size_t s = 0; s < shared.m_SubMeshes.size() && fault == nullptr; ++s)
    {
        const SubMesh& subMesh = shared.m_SubMeshes[s];
        // The end is computed in 64 bits: a start of 4294967290 with 10 indices ends at
        // 4294967310, which in 32 bits would wrap to 14 and pass.
        if ((subMesh.firstByte & 1) != 0)
            fault = "a submesh starts at an odd byte";
        else if ((uint64_t)subMesh.firstByte + (uint64_t)subMesh.indexCount * 2 > bytes.size())
            fault = "a submesh reaches past the index buffer";
        else if (subMesh.topology < 0 || subMesh.topology >= kPrimitiveTopologyCount)
            fault = "a submesh has an unknown topology";
    }
    const uint16_t* indices = (const uint16_t*)bytes.data();
    // The whole buffer is tested, including parts no submesh uses. With 4 vertices, index 3 passes
    // and 4 fails; with no vertices, any index fails.
    for (size_t i = 0; i < bytes.size() / 2 && fault == nullptr; ++i)
        if (indices[i] >= vertexCount)
            fault = "an index is at or past the vertex count";
    if (fault == nullptr && !shared.m_Skin.empty() && shared.m_Skin.size() != vertexCount)
        fault = "its skin does not have one entry per vertex";
    const int32_t boneCount = (int32_t)shared.m_BindPose.size();
    for (size_t v = 0; v < shared.m_Skin.size() && fault == nullptr; ++v)
        for (int32_t k = 0; k < 4; ++k)
        {
            const int32_t bone = shared.m_Skin[v].boneIndex[k];
            // An unused slot may name bone 0 of a mesh without bind poses.
            if (bone < 0 || (bone >= boneCount && !(bone == 0 && shared.m_Skin[v].weight[k] == 0.0f)))
                fault = "a bone index is past the bone count";
        }
    const BlendShapeData& shapes = m_Shapes;
    for (size_t i = 0; i < shapes.vertices.size() && fault == nullptr; ++i)
        if (shapes.vertices[i].index >= vertexCount)
            fault = "a blend-shape vertex index is past the vertex count";
    for (size_t i = 0; i < shapes.shapes.size() && fault == nullptr; ++i)
        if ((uint64_t)shapes.shapes[i].firstVertex + shapes.shapes[i].vertexCount > shapes.vertices.size())
            fault = "a blend shape's range is outside its vertices";
    for (size_t i = 0; i < shapes.channels.size() && fault == nullptr; ++i)
    {
        const MeshBlendShapeChannel& channel = shapes.channels[i];
        // A channel with start 2 and count 3 ends at 5, so both the shapes and the full weights
        // need at least 5 entries.
        const int64_t end = (int64_t)channel.frameIndex + channel.frameCount;
        if (channel.frameIndex < 0 || channel.frameCount < 0 || end > (int64_t)shapes.shapes.size() ||
            end > (int64_t)shapes.fullWeights.size())
            fault = "a blend-shape channel's frames are outside the shapes";
    }
    if (fault == nullptr)
        return true;
    ErrorStringObject(FormatString("Mesh '%s' is not loaded: %s.", GetName(), fault).c_str(), GetInstanceID());
    return false;
}

void Mesh::ResetToEmpty()
{
    // Drops this mesh's reference rather than clearing the data in place, so another holder of the
    // shared data still sees it whole.
    m_SharedData->Release();
    m_SharedData = VexelNew<SharedMeshData>(kMemVertexData, GetMemoryLabel());
    m_SharedData->m_SubMeshes.push_back(SubMesh{});
    m_Shapes = BlendShapeData();
    m_LocalAABB = AABB();
    m_DirtyFlags |= kMeshVerticesDirty | kMeshIndicesDirty;
}
