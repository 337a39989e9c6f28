#pragma once
// The geometry asset: interleaved vertex channels, 16-bit indices and submeshes in a reference-counted
// payload that other holders may read while the main thread edits (copy on write), mirrored into device
// buffers at the next draw.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Geometry/AABB.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/GfxDevice/GfxPrimitiveType.h"
#include "Runtime/Mesh/MeshDrawContract.h"
#include "Runtime/Mesh/MeshUserList.h"
#include "Runtime/Mesh/VertexData.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Messages/MessageIdentifier.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"

class VertexFormat;
struct VertexChannelBindings;

// Submesh topologies are the device's primitive types.
typedef GfxPrimitiveType PrimitiveTopology;
constexpr int32_t kPrimitiveTopologyCount = kPrimitiveTypeCount;

struct SubMesh
{
    int32_t topology = 0;
    uint32_t firstByte = 0;
    uint32_t indexCount = 0;
    uint32_t baseVertex = 0;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    uint32_t instanceCount = 0;
    uint32_t triangleListFirstByte = 0;
    uint32_t triangleListIndexCount = 0;
    AABB localAABB;

    static const char* GetTypeString() { return "SubMesh"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BoneInfluence
{
    float weight[4];
    int32_t boneIndex[4];

    static const char* GetTypeString() { return "BoneInfluence"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// Blend shapes: frames of per-vertex offsets (a shape), grouped into named channels of frames.
struct BlendShapeVertex
{
    Vector3f vertex;
    Vector3f normal;
    Vector3f tangent;
    uint32_t index = 0;

    static const char* GetTypeString() { return "BlendShapeVertex"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct MeshBlendShape
{
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    bool hasNormals = false;
    bool hasTangents = false;

    static const char* GetTypeString() { return "MeshBlendShape"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct MeshBlendShapeChannel
{
    SharedString name;
    uint32_t nameHash = 0;
    int32_t frameIndex = 0;
    int32_t frameCount = 0;

    static const char* GetTypeString() { return "MeshBlendShapeChannel"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BlendShapeData
{
    dynamic_array<BlendShapeVertex> vertices{kMemGeometry};
    dynamic_array<MeshBlendShape> shapes{kMemGeometry};
    std::vector<MeshBlendShapeChannel> channels;
    dynamic_array<float> fullWeights{kMemGeometry};

    bool IsEmpty() const
    {
        return vertices.empty() && shapes.empty() && channels.empty() && fullWeights.empty();
    }
    static const char* GetTypeString() { return "BlendShapeData"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BoneWeights2;

// Collision meshes the physics module cooked from the mesh (its own handles).
struct MeshCollisionData
{
    void* m_ConvexMesh = nullptr;
    void* m_TriangleMesh = nullptr;
    uint8_t m_NeedsRecook = 0;

    // Hands both cooked meshes back to the physics module and forgets them.
    void Release();
    // The geometry changed under a cooked mesh: it is to be cooked again.
    void Invalidate();
};

// A mesh's vertex layout and bytes for the batching code; points into the payload, so it stays valid
// while the caller holds a payload reference.
struct VertexBufferData
{
    ChannelInfo channels[kShaderChannelCount]{};
    StreamInfo streams[kVertexStreamCount]{};
    const uint8_t* buffer = nullptr;
    uint32_t bufferSize = 0;
    uint32_t vertexCount = 0;
};

class SharedMeshData : public ThreadSharedObject
{
public:
    explicit SharedMeshData(MemoryLabel label);
    // The caches are not copied: a copy is made to be changed.
    SharedMeshData(const SharedMeshData& source);

    // The skin as the skinning loops read it for 1, 2 or 4 bones per vertex (the two- and one-bone
    // forms built on first use); null for an empty skin or another count. Main thread.
    const void* GetBoneWeights(int32_t bonesPerVertex);
    void ClearBoneWeightCaches();

    VertexData m_VertexData;
    dynamic_array<uint8_t> m_IndexBuffer;
    dynamic_array<SubMesh> m_SubMeshes;
    dynamic_array<Matrix4x4f> m_BindPose;
    dynamic_array<BoneInfluence> m_Skin;
    dynamic_array<uint8_t> m_BoneWeights2Cache;
    dynamic_array<int32_t> m_BoneIndices1Cache;
};

enum MeshDirtyFlags : uint8_t
{
    kMeshVerticesDirty = 1 << 0,
    kMeshIndicesDirty = 1 << 1,
    kMeshDynamicUsage = 1 << 2,
    kMeshBufferMode = 1 << 3,
    kMeshColorsInDeviceOrder = 1 << 4,
};

// Meshes are limited to what a 16-bit index reaches.
constexpr uint32_t kMeshMaxVertexCount = 65535;

class Mesh : public NamedObject, public BatchDrawableMesh
{
public:
    static constexpr int32_t kClassID = ClassID::Mesh;

    explicit Mesh(MemoryLabel label);
    ~Mesh() override;
    int32_t GetClassID() const override { return kClassID; }
    void CleanupBeforeDestroy() override;
    void PostLoadAwake(int32_t awakeMode) override;

    static void RegisterClass();
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Scripting entry points; each checks its input, logs and leaves the geometry unchanged on a refusal.
    void SetVertices(const Vector3f* vertices, uint32_t count);
    void SetUv(int32_t uvIndex, const float* uvs, uint32_t count)
    {
        SetUvWithDimension(uvIndex, uvs, 2, count);
    }
    void SetUvWithDimension(int32_t uvIndex, const float* values, int32_t dimension, uint32_t count);
    void SetColors(const float* rgba, uint32_t count);
    // Three floats per vertex; null or 0 removes the channel.
    void SetNormals(const float* xyz, uint32_t count);
    bool SetTriangles(const int32_t* indices, uint32_t count, int32_t subMesh, int32_t topology)
    {
        return SetIndices(indices, count, subMesh, topology, kIndicesInvalidateCollision);
    }
    static constexpr uint32_t kIndices16Bit = 1u << 0;
    static constexpr uint32_t kIndicesInvalidateCollision = 1u << 2;
    bool SetIndices(const void* indices, uint32_t count, int32_t subMesh, int32_t topology, uint32_t flags);
    void SetBounds(const AABB& bounds);
    void Clear(bool keepVertexLayout);
    // This mesh becomes the source's vertices (in its layout) under the matrix: positions by the whole
    // matrix, normals by its inverse transpose and tangents by its upper 3x3, both normalised;
    // indices, submeshes and skin copied, the bounds copied untransformed (the caller sets them).
    void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix);

    // The managed bindings: the readable test, then the setter.
    void ScriptSetVertices(const Vector3f* vertices, uint32_t count);
    void ScriptSetUv(const float* uvs, uint32_t count);
    void ScriptSetColors(const float* rgba, uint32_t count);
    void ScriptSetTriangles(const int32_t* indices, uint32_t count);

    void GetVertices(Vector3f* out) const;
    // Left as it is when the mesh has no normals.
    void GetNormals(Vector3f* out) const;
    void GetColors(float* out) const;
    void GetUvs(int32_t uvIndex, float* out, int32_t dimension) const;

    void UnshareMeshData();
    // The payload made private first: the caller may change it.
    SharedMeshData& GetWritableSharedData()
    {
        UnshareMeshData();
        return *m_SharedData;
    }
    void ByteSwapIndices();
    // Every bone index of the skin is at least 0 and below boneCount (cached until the skin changes).
    bool CheckBoneIndices(int32_t boneCount);
    const void* GetBoneWeights(int32_t bonesPerVertex)
    {
        return m_SharedData->GetBoneWeights(bonesPerVertex);
    }
    // The skin's device copy for device skinning, made once; null without a skin or device buffers.
    VertexBuffer* GetSkinBuffer(int32_t bonesPerVertex);
    uint8_t GetMeshCompression() const { return m_MeshCompression; }
    void SetMeshCompression(uint8_t level) { m_MeshCompression = level > 3 ? 3 : level; }
    const BlendShapeData& GetBlendShapes() const { return m_Shapes; }
    BlendShapeData& GetWritableBlendShapes() { return m_Shapes; }
    int32_t GetMeshUsageFlags() const { return m_MeshUsageFlags; }
    // The component whose private copy this mesh is (0: none).
    int32_t GetInstanceOwnerID() const { return m_InstanceOwnerID; }
    void SetInstanceOwnerID(int32_t id) { m_InstanceOwnerID = id; }
    SharedMeshData* AcquireSharedMeshData() override;
    const SharedMeshData& GetSharedData() const { return *m_SharedData; }
    uint32_t GetVertexCount() const { return m_SharedData->m_VertexData.GetVertexCount(); }
    uint32_t GetChannelMask() const { return m_SharedData->m_VertexData.GetChannelMask(); }
    const VertexData& GetVertexData() const { return m_SharedData->m_VertexData; }

    void SetVerticesDirty(uint32_t vertexChannels, bool indicesChanged);
    void ResetDerivedData();
    VertexStreamsLayout ChooseStreamsLayout() const;
    void ResizeVertices(uint32_t vertexCount, uint32_t channels, uint32_t formatChannels,
                        const VertexChannelFormats& channelsLayout);
    void SetChannelFormat(int32_t channel, uint8_t format, uint8_t dimension);
    void RemoveChannel(int32_t channel);

    void RecalculateBounds();
    void RecalculateSubMeshBounds(int32_t index);
    void RecalculateSubMeshVertexRange(int32_t index);
    int32_t GetSubMeshCount() const override { return (int32_t)m_SharedData->m_SubMeshes.size(); }
    void SetSubMeshCount(int32_t count, bool recalculateBounds);
    const SubMesh& GetSubMesh(int32_t index) const { return m_SharedData->m_SubMeshes[index]; }
    const uint16_t* GetSubMeshIndexData(int32_t index) const;
    const AABB& GetLocalAABB() const { return m_LocalAABB; }
    uint8_t GetDirtyFlags() const { return m_DirtyFlags; }

    // The physics module's kit meshes made from the baked collision bytes; null when there are none.
    void* GetBakedConvexCollisionMesh() const { return m_CollisionData.m_ConvexMesh; }
    void* GetBakedTriangleCollisionMesh() const { return m_CollisionData.m_TriangleMesh; }
    void SetBakedCollisionMeshes(void* convex, void* triangle);

    bool IsReadable() const { return m_IsReadable; }
    void SetReadable(bool readable) { m_IsReadable = readable; }
    void SetKeepVertices(bool keep) { m_KeepVertices = keep; }
    void SetKeepIndices(bool keep) { m_KeepIndices = keep; }

    // Objects that receive "OnDidModifyMesh", "OnDidModifyMeshBounds" and "OnDidModifyMeshDelete"; the
    // node's user is the receiving Object.
    void AddObjectUser(MeshUserNode& node) { m_ObjectUsers.Register(node); }
    void RemoveObjectUser(MeshUserNode& node) { m_ObjectUsers.Unlink(node); }
    MeshUserList& GetMeshUsers() { return m_MeshUsers; }

    // The index from the process-wide mesh handle pool, taken when the mesh wakes (0: none).
    int32_t GetHandleIndex() const { return m_HandleIndex; }
    const MeshCollisionData& GetCollisionData() const { return m_CollisionData; }
    MeshCollisionData& GetWritableCollisionData() { return m_CollisionData; }

    // Device side.
    void UploadMeshData(bool markNoLongerReadable);
    // Channels the device cannot read (half floats without device support) become floats.
    void FormatVerticesForDevice();
    void UploadBuffers();
    void ReleaseDeviceBuffers();
    void GetVertexBufferData(VertexBufferData& out) const;
    // Fills the buffers for the requested channels; false when there is nothing to draw.
    bool GetDrawBuffers(MeshDrawBuffers& out, uint32_t channelMask, const Mesh* extraStreamsMesh);
    bool GetDrawBuffers(uint32_t channelMask, MeshDrawBuffers& out) override
    {
        return GetDrawBuffers(out, channelMask, nullptr);
    }
    DrawBuffersRange GetSubMeshForDraw(int32_t subMesh, bool tessellation) const override;
    const MeshBatchVertexData* GetBatchVertexData() const override;
    const uint16_t* GetSubMeshIndices(int32_t subMesh) const override { return GetSubMeshIndexData(subMesh); }
    IndexBuffer* GetDeviceIndexBuffer() const { return m_DeviceIndexBuffer; }
    VertexBuffer* GetDeviceStream(int32_t stream) const { return m_DeviceStreams[stream].buffer; }

private:
    void SendMessageToObjectUsers(const MessageIdentifier& message);
    void BoundsChanged();
    bool SubMeshRangeValid(const SubMesh& subMesh) const;
    void AppendTriangleLists(dynamic_array<uint16_t>& indices);
    void ConvertColorsToDeviceOrder(bool convert);
    // After a read: the stored geometry is sound (logged with the reason when it is not).
    bool CheckStoredGeometry() const;
    void ResetToEmpty();
    // Notes the submesh's stored indices as the ones set again each frame (see m_RepeatedIndices).
    void NoteRepeatedIndices(int32_t subMesh);

    IndexBuffer* m_DeviceIndexBuffer = nullptr;
    VertexStreamSource m_DeviceStreams[kVertexStreamCount];
    VertexBuffer* m_SkinBuffers[3] = {nullptr, nullptr, nullptr};
    SharedMeshData* m_SharedData = nullptr;
    VertexFormat* m_VertexFormat = nullptr;
    uint8_t m_MeshCompression = 0;
    bool m_IsReadable = true;
    bool m_KeepVertices = false;
    bool m_KeepIndices = false;
    uint8_t m_DirtyFlags = kMeshVerticesDirty | kMeshIndicesDirty;
    AABB m_LocalAABB;
    int32_t m_MaxBoneIndex = -1;
    BlendShapeData m_Shapes;
    dynamic_array<uint32_t> m_BoneNameHashes{kMemGeometry};
    uint32_t m_RootBoneNameHash = 0;
    MeshCollisionData m_CollisionData;
    int32_t m_MeshUsageFlags = 0;
    int32_t m_HandleIndex = 0;
    int32_t m_InstanceOwnerID = 0;
    MeshUserList m_ObjectUsers;
    MeshUserList m_MeshUsers;
    mutable MeshBatchVertexData m_BatchVertexData;
    // A copy of the indices a script set again unchanged, their lowest and highest, and whether they
    // reference every vertex between: while a submesh holds exactly these, its bounds come from one pass
    // over that range instead of one per index. Compared with the stored indices at each use, so no
    // other writer can leave it stale.
    dynamic_array<uint16_t> m_RepeatedIndices{kMemGeometry};
    uint32_t m_RepeatedLowest = 0, m_RepeatedHighest = 0;
    bool m_RepeatedIndicesCoverRange = false;
};

// One device draw of a submesh; an index past the last submesh draws the last one.
void DrawMeshSubset(const VertexChannelBindings& bindings, Mesh& mesh, int32_t subMeshIndex,
                    int32_t callerInstanceID, const Mesh* extraStreamsMesh);
void DrawMeshBuffersSubset(const MeshDrawBuffers& buffers, const Mesh& mesh,
                           const VertexChannelBindings& bindings, int32_t subMeshIndex);

// The current camera's world-to-camera matrix (false without a current camera). The camera registry
// lies above the meshes, so it installs this when it is created; null removes it.
typedef bool (*CurrentCameraViewMatrixFunction)(Matrix4x4f& worldToCamera);
void SetCurrentCameraViewMatrixFunction(CurrentCameraViewMatrixFunction function);
// Draws the submesh (every submesh for -1) with the matrix as the world matrix and the current
// camera's view, then puts the device's view and world matrices back.
void DrawMeshWithMatrix(const VertexChannelBindings& bindings, Mesh& mesh, const Matrix4x4f& matrix,
                        int32_t subMeshIndex, uint32_t transformType);
void DrawMeshWithMatrixAndDefaultType(const VertexChannelBindings& bindings, Mesh& mesh,
                                      const Matrix4x4f& matrix, int32_t subMeshIndex);
// Submesh 0 with the current matrices (the immediate-mode GUI's draw); the mask is what the caller's
// bindings already carry.
void DrawMeshImmediate(const VertexChannelBindings& bindings, Mesh& mesh, uint32_t channelMask);
// Draws without vertex buffers (the shader makes the vertices); refused with a message when the device
// lacks instancing for 2 or more instances, or instancing and compute for the indirect form.
void DrawProceduralInstanced(int32_t topology, int32_t vertexCount, int32_t instanceCount);
void DrawProceduralIndirect(int32_t topology, int32_t argumentsBufferID, int32_t argumentsOffset);
