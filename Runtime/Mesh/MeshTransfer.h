/*
 * Lays out how a mesh and its records are stored. Mesh::Transfer drives the rest: it names the
 * fields in stored order, and its array fields bring in the Transfer of the record types. Vertex
 * data passes through VertexDataTransfer, which builds a fresh VertexData from the stored layout
 * and swaps it in once layout and size fit. Geometry takes one of two routes, the plain arrays or
 * CompressedMesh; the unused route is still transferred to keep the field order. A refused vertex
 * record or a failed decompression is only remembered, so the remaining fields are still read
 * before the mesh is emptied.
 */
#pragma once
// The stored form of Mesh and its records, for every transfer kind (and the data builder's field
// assigner). Reading checks the stored layout, counts and indices; a mesh whose stored geometry is not
// sound is logged and left empty, so nothing later reads outside its buffers.
#include <cstring>
#include <type_traits>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Mesh/CompressedMesh.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"

// The stored form covers only part of SubMesh: baseVertex, instanceCount and the two triangle list
// fields are not named here, and Mesh::Transfer zeroes them after a read.
template <class TransferFunction> void SubMesh::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(firstByte, "firstByte");
    transfer.Transfer(indexCount, "indexCount");
    if constexpr (TransferFunction::IsReading())
    {
        // Version 1 held a strip flag where version 2 holds the topology, so the flag is read into
        // a local under its old name and mapped: 0 gives kPrimitiveTriangles, any other value
        // kPrimitiveTriangleStrip.
        if (transfer.IsStoredVersion(1))
        {
            uint32_t isTriStrip = 0;
            transfer.Transfer(isTriStrip, "isTriStrip");
            topology = isTriStrip != 0 ? kPrimitiveTriangleStrip : kPrimitiveTriangles;
        }
        else
            transfer.Transfer(topology, "topology");
    }
    else
        transfer.Transfer(topology, "topology");
    transfer.Transfer(firstVertex, "firstVertex");
    transfer.Transfer(vertexCount, "vertexCount");
    transfer.Transfer(localAABB, "localAABB");
}

// The four weights come first and the four bone indices after them, each under its own bracketed
// name instead of as an array, so no element count is stored.
template <class TransferFunction> void BoneInfluence::Transfer(TransferFunction& transfer)
{
    static const char* const kWeights[4] = {"weight[0]", "weight[1]", "weight[2]", "weight[3]"};
    static const char* const kIndices[4] = {"boneIndex[0]", "boneIndex[1]", "boneIndex[2]", "boneIndex[3]"};
    for (int32_t i = 0; i < 4; ++i)
        transfer.Transfer(weight[i], kWeights[i]);
    for (int32_t i = 0; i < 4; ++i)
        transfer.Transfer(boneIndex[i], kIndices[i]);
}

// One delta of a blend shape: index says which mesh vertex the three deltas are added to, so a
// shape can list just the vertices it moves.
template <class TransferFunction> void BlendShapeVertex::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(vertex, "vertex");
    transfer.Transfer(normal, "normal");
    transfer.Transfer(tangent, "tangent");
    transfer.Transfer(index, "index");
}

// firstVertex and vertexCount pick a run in BlendShapeData::vertices: 10 and 5 mean records 10 to
// 14.
template <class TransferFunction> void MeshBlendShape::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(firstVertex, "firstVertex");
    transfer.Transfer(vertexCount, "vertexCount");
    transfer.Transfer(hasNormals, "hasNormals");
    transfer.Transfer(hasTangents, "hasTangents");
    // Brings the stream back to its boundary after the two flags, so the next record starts
    // aligned.
    transfer.Align();
}

// frameIndex and frameCount pick one run that serves both shapes and fullWeights: a channel with 4
// and 2 owns shapes 4 and 5 and the full weights 4 and 5.
template <class TransferFunction> void MeshBlendShapeChannel::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(name, "name");
    transfer.Align();
    transfer.Transfer(nameHash, "nameHash");
    transfer.Transfer(frameIndex, "frameIndex");
    transfer.Transfer(frameCount, "frameCount");
}

// Four flat arrays that refer to each other by position: a channel leads to its shapes and full
// weights, a shape to its vertices. Reordering one array breaks the records that index it.
template <class TransferFunction> void BlendShapeData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(vertices, "vertices");
    transfer.Transfer(shapes, "shapes");
    transfer.Transfer(channels, "channels");
    transfer.Transfer(fullWeights, "fullWeights");
}

// One stored channel record; the stored offsets are not used (the reader repacks).
struct StoredChannelInfo
{
    uint8_t stream = 0;
    uint8_t offset = 0;
    uint8_t format = 0;
    uint8_t dimension = 0;

    static const char* GetTypeString() { return "ChannelInfo"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(stream, "stream", 1);
        transfer.Transfer(offset, "offset", 1);
        transfer.Transfer(format, "format", 1);
        transfer.Transfer(dimension, "dimension", 1);
    }
};

// The stored form of a VertexData. A read that cannot be used (see ReadChecked) leaves the record empty
// and sets refused.
struct VertexDataTransfer
{
    // Held by reference: a read replaces the target's contents in place, so the target must
    // outlive this record.
    VertexData& data;
    int32_t instanceID = 0;
    bool refused = false;

    static const char* GetTypeString() { return "VertexData"; }

    // Trades the data for an empty one; the old contents go away with the local. The stream is not
    // touched here, so the caller must have dealt with the stored bytes first. Mesh::Transfer
    // looks at refused once all fields are read.
    void Refuse(const char* reason)
    {
        ErrorStringObject(FormatString("Corrupt mesh vertex data: %s", reason).c_str(), instanceID);
        VertexData empty;
        data.Swap(empty);
        refused = true;
    }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        constexpr uint32_t kField = 1;
        uint32_t currentChannels = data.GetChannelMask();
        uint32_t vertexCount = data.GetVertexCount();
        transfer.Transfer(currentChannels, "m_CurrentChannels", kField);
        transfer.Transfer(vertexCount, "m_VertexCount", kField);
        dynamic_array<StoredChannelInfo> channels(kMemTempAlloc);
        // Transfers that do not read describe the full channel list, absent channels included, so
        // an entry's position is its channel number.
        if constexpr (!TransferFunction::IsReading())
        {
            channels.resize_initialized(kShaderChannelCount, StoredChannelInfo{});
            for (int32_t c = 0; c < kShaderChannelCount; ++c)
            {
                const ChannelInfo& info = data.GetChannel(c);
                channels[c] = StoredChannelInfo{info.stream, info.offset, info.format, info.dimension};
            }
        }
        transfer.Transfer(channels, "m_Channels", kField);
        if constexpr (!TransferFunction::IsReading())
        {
            // Without a buffer the size goes out as 0, so it does not promise bytes that cannot
            // follow.
            uint32_t size = data.GetData() != nullptr ? data.GetDataSize() : 0;
            transfer.TransferTypeless(&size, "m_DataSize", kField);
            transfer.TransferTypelessData(size, data.GetData());
        }
        else
            ReadChecked(transfer, currentChannels, vertexCount, channels);
    }

    template <class TransferFunction>
    void ReadChecked(TransferFunction& transfer, uint32_t currentChannels, uint32_t vertexCount,
                     const dynamic_array<StoredChannelInfo>& stored)
    {
        // Channels start with dimension 0, which means absent; the list below fills in what was
        // stored.
        ChannelInfo channels[kShaderChannelCount] = {};
        bool knownCount = true;
        if (stored.empty())
        {
            // Before the channel list: six channels, the tangent in bit 5.
            currentChannels = (currentChannels & 0x1F) | ((currentChannels & 0x20) ? (uint32_t)kChannelMaskTangent : 0u);
        }
        else if (stored.size() == 6 || stored.size() == kShaderChannelCount)
        {
            for (int32_t c = 0; c < kShaderChannelCount; ++c)
            {
                // A six-entry list keeps slots 0 to 4 in place and its entry 5 moves to slot 7.
                // Slots 5 and 6 have no source and stay absent. A full list maps one to one.
                const int32_t from = stored.size() == 6 ? (c < 5 ? c : c == 7 ? 5 : -1) : c;
                if (from < 0)
                    continue;
                const StoredChannelInfo& s = stored[from];
                channels[c] = ChannelInfo{s.stream, s.offset, s.format, s.dimension};
            }
            // In a six-entry list a present color-format channel 2 counts as four components
            // whatever dimension was stored, so a stored 1 becomes 4. The layout size computed
            // below depends on this.
            if (stored.size() == 6 && channels[2].format == kChannelFormatColor && channels[2].dimension != 0)
                channels[2].dimension = 4;
        }
        else
        {
            ErrorStringObject("Unknown shader channel count", instanceID);
            // Only noted for now: the data size and its bytes come next in the stream and have to
            // be passed before returning.
            knownCount = false;
        }
        // Once the size is read, each refusal below first makes the matching data call without a
        // destination, so that size and bytes stay paired and the next field is read from the
        // right place.
        uint32_t size = 0;
        transfer.TransferTypeless(&size, "m_DataSize", 1);
        if (!knownCount)
        {
            // The layout of the bytes is not known: a vertex count without channels would follow.
            transfer.TransferTypelessData(size, nullptr);
            return Refuse("the channel list cannot be read");
        }
        // Tested before a layout is computed, so UpdateStreams works with a bounded vertex count.
        if (vertexCount > kMeshMaxVertexCount)
        {
            transfer.TransferTypelessData(size, nullptr);
            return Refuse("more than 65535 vertices");
        }
        VertexStreamsLayout streams{};
        VertexChannelFormats formats{};
        uint32_t present = 0;
        for (int32_t c = 0; c < kShaderChannelCount; ++c)
        {
            const ChannelInfo& info = channels[c];
            if (info.dimension == 0)
                continue;
            // stream indexes channelMasks right after this, so the test must come first. The
            // values are unsigned, so upper limits suffice. Absent channels were skipped above,
            // and whatever else they stored is not judged.
            if (info.stream >= kVertexStreamCount || info.format >= kChannelFormatCount || info.dimension > 4)
            {
                transfer.TransferTypelessData(size, nullptr);
                return Refuse("a channel's stream, format or dimension is out of range");
            }
            streams.channelMasks[info.stream] |= 1u << c;
            formats.channels[c] = ChannelFormat{info.format, info.dimension};
            present |= 1u << c;
        }
        // Built aside, so a layout that has not passed the size test does not reach data.
        VertexData read;
        // The layout is recomputed from formats and streams instead of taken from the stored
        // offsets. When no channel has a dimension, as with an empty list, the channel mask
        // decides and the default streams and formats apply.
        if (present != 0)
            read.UpdateStreams(vertexCount, present, ~present, streams, formats);
        else
            read.UpdateStreams(vertexCount, currentChannels, ~currentChannels, kVertexStreamsDefault,
                               kVertexChannelsDefault);
        // The stored size may exceed what the layout needs but not fall short: for a need of 2400
        // bytes, 2400 and 2500 pass and 2399 is refused. Without this, vertex reads would run past
        // the buffer.
        if (size < read.GetDataSize())
        {
            transfer.TransferTypelessData(size, nullptr);
            return Refuse("fewer data bytes than the channel layout needs");
        }
        if (size > 0)
        {
            uint8_t* bytes = AllocateVertexDataBuffer(size);
            if (bytes == nullptr)
            {
                transfer.TransferTypelessData(size, nullptr);
                return Refuse("the vertex bytes cannot be allocated");
            }
            transfer.TransferTypelessData(size, bytes);
            // The buffer now belongs to read, which is why nothing here frees it; the swap below
            // moves it on to data.
            read.AdoptBuffer(bytes, size);
        }
        data.Swap(read);
    }
};

// Version 5 and older kept one array per channel.
struct LegacyMeshChannels
{
    dynamic_array<Vector3f> vertices{kMemTempAlloc};
    dynamic_array<Vector2f> uv{kMemTempAlloc};
    dynamic_array<Vector2f> uv1{kMemTempAlloc};
    dynamic_array<Vector4f> tangents{kMemTempAlloc};
    dynamic_array<Vector3f> normals{kMemTempAlloc};
    dynamic_array<PackedColorRGBA> colors{kMemTempAlloc};
};
void ApplyLegacyMeshChannels(Mesh& mesh, const LegacyMeshChannels& legacy);
// The baked collision arrays of a read mesh: handed to the physics module when there is one.
void HandOverBakedCollision(Mesh& mesh, const dynamic_array<uint8_t>& convex, const dynamic_array<uint8_t>& triangle);
bool IsReadingSwapped(uint32_t flags);

// The order of the calls is the order of the stored fields, so moving one changes the format.
// Reading runs in two phases: first every field is transferred, then the result is checked and
// derived state reset, because the check needs indices, submeshes and vertices together.
template <class TransferFunction> void Mesh::Transfer(TransferFunction& transfer)
{
    constexpr uint32_t kField = 1;
    constexpr bool kReading = TransferFunction::IsReading();
    NamedObject::Transfer(transfer);
    transfer.SetVersion(8);
    // The mesh holds no object references.
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapper>)
        return;
    else
    {
        // Must come before the reference below is taken: the reads write through that reference,
        // and other holders of the shared data must not see their mesh change.
        UnshareMeshData();
        SharedMeshData& shared = *m_SharedData;
        transfer.Transfer(shared.m_SubMeshes, "m_SubMeshes", kField);
        transfer.Transfer(m_Shapes, "m_Shapes", kField);
        transfer.Transfer(shared.m_BindPose, "m_BindPose", kField);
        transfer.Transfer(m_BoneNameHashes, "m_BoneNameHashes", kField);
        transfer.Transfer(m_RootBoneNameHash, "m_RootBoneNameHash", kField);
        transfer.Transfer(m_MeshCompression, "m_MeshCompression", kField);
        transfer.Transfer(m_IsReadable, "m_IsReadable", kField);
        transfer.Transfer(m_KeepVertices, "m_KeepVertices", kField);
        transfer.Transfer(m_KeepIndices, "m_KeepIndices", kField);
        transfer.Align();

        // Index and vertex data travel as raw bytes, so a reader that swaps field by field cannot
        // put their multi-byte values right. This flag says that the mesh must do it afterwards.
        bool swapped = false;
        if constexpr (std::is_same_v<TransferFunction, SwappedBinaryReader>)
            swapped = true;
        else if constexpr (kReading)
            swapped = IsReadingSwapped(transfer.GetFlags());
        // Depends on m_MeshCompression, so it must follow that field's transfer. A clone carries
        // the plain arrays even when compression is set, which spares it a lossy round trip
        // through CompressedMesh.
        const bool uncompressed = m_MeshCompression == 0 || (transfer.GetFlags() & kTransferCloningObject) != 0;

        // For a compressed mesh these stand in for the plain arrays: writing stores them empty,
        // and reading drops whatever they receive. The fields keep their place either way.
        dynamic_array<uint8_t> discardedIndices(kMemTempAlloc);
        dynamic_array<BoneInfluence> discardedSkin(kMemTempAlloc);
        VertexData discardedVertices;
        dynamic_array<uint8_t>& indexBuffer = uncompressed ? shared.m_IndexBuffer : discardedIndices;
        transfer.Transfer(indexBuffer, "m_IndexBuffer", kField);
        transfer.Align();
        // Skipped for a compressed mesh, whose plain indices went to the discarded array and not
        // to the buffer this works on.
        if (kReading && swapped && uncompressed)
            ByteSwapIndices();
        transfer.Transfer(uncompressed ? shared.m_Skin : discardedSkin, "m_Skin", kField);
        VertexDataTransfer vertexData{uncompressed ? shared.m_VertexData : discardedVertices, GetInstanceID()};
        bool legacy = false;
        // Only the type tree reader matches fields by the stored version, so only it can meet the
        // old arrays. Version 5 takes this route and version 6 reads m_VertexData.
        if constexpr (std::is_same_v<TransferFunction, TypeTreeMatchingReader>)
            legacy = uncompressed && transfer.IsStoredVersionAtMost(5);
        if (legacy)
        {
            LegacyMeshChannels channels;
            transfer.Transfer(channels.vertices, "m_Vertices");
            transfer.Transfer(channels.uv, "m_UV");
            transfer.Transfer(channels.uv1, "m_UV1");
            transfer.Transfer(channels.tangents, "m_Tangents");
            transfer.Transfer(channels.normals, "m_Normals");
            transfer.Transfer(channels.colors, "m_Colors");
            ApplyLegacyMeshChannels(*this, channels);
        }
        else
        {
            transfer.Transfer(vertexData, "m_VertexData", kField);
            // Comes after the read because the bytes can be swapped only once their channel layout
            // is known. A refused record is empty and has nothing to swap.
            if (kReading && swapped && uncompressed && !vertexData.refused)
                shared.m_VertexData.SwapEndianness();
        }
        transfer.Align();

        CompressedMesh compressed;
        if constexpr (TransferFunction::IsWriting())
        {
            // Filled only for a real write of a compressed mesh; otherwise the record is
            // transferred in its empty state, which also lets the type tree be described without
            // geometry.
            if (!uncompressed)
                compressed.Compress(*this, m_MeshCompression);
        }
        transfer.Transfer(compressed, "m_CompressedMesh", kField);
        bool corruptCompressed = false;
        if constexpr (kReading)
        {
            // DidReadLastField speaks of the transfer just made, so no other field may come
            // between. If the stored mesh lacks this field there is nothing to decompress, and the
            // later geometry check decides.
            if (!uncompressed && transfer.DidReadLastField())
                corruptCompressed = !compressed.Decompress(*this);
        }
        transfer.Transfer(m_LocalAABB, "m_LocalAABB", kField);
        transfer.Transfer(m_MeshUsageFlags, "m_MeshUsageFlags", kField);
        // Temporary on both sides: a write stores them empty, and a read passes them on through
        // HandOverBakedCollision before they go out of scope.
        dynamic_array<uint8_t> bakedConvex(kMemTempAlloc), bakedTriangle(kMemTempAlloc);
        transfer.Transfer(bakedConvex, "m_BakedConvexCollisionMesh", kField);
        transfer.Align();
        transfer.Transfer(bakedTriangle, "m_BakedTriangleCollisionMesh", kField);
        transfer.Align();
        if constexpr (kReading)
        {
            HandOverBakedCollision(*this, bakedConvex, bakedTriangle);
            // Fields only memory holds start from zero whatever the array held before.
            for (SubMesh& subMesh : m_SharedData->m_SubMeshes)
            {
                subMesh.baseVertex = 0;
                subMesh.instanceCount = 0;
                subMesh.triangleListFirstByte = 0;
                subMesh.triangleListIndexCount = 0;
            }
            // Runs after byte swapping and decompression, so the check sees final values. The
            // earlier failures come first in the condition, so geometry already known to be bad is
            // not examined again.
            if (vertexData.refused || corruptCompressed || !CheckStoredGeometry())
                ResetToEmpty();
            // Done for a sound mesh and an emptied one alike: what was derived from the previous
            // geometry is stale, and both dirty flags mark vertices and indices as changed.
            ResetDerivedData();
            m_DirtyFlags |= kMeshVerticesDirty | kMeshIndicesDirty;
        }
    }
}
