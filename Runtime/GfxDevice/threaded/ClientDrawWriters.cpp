// The device client's drawing: buffer draws, geometry jobs, dynamic batching, GPU skinning, immediate
// mode and null geometry, with their statistics.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

namespace
{
// Wrapped as a plain function so that its address can sit in kClientJobBuffers.
VertexBuffer* RealOfClientVertexBuffer(VertexBuffer* buffer)
{
    return RealVertexBuffer(buffer);
}
IndexBuffer* RealOfClientIndexBuffer(IndexBuffer* buffer)
{
    return RealIndexBuffer(buffer);
}
// Job records name the client's buffers; the real device maps their real ones.
const GeometryJobBufferMap kClientJobBuffers = {&RealOfClientVertexBuffer, &RealOfClientIndexBuffer};

// Rounds up to a multiple of 4, the way the totals of a data block are counted: 6 gives (6 + 3) &
// ~3 = 8, and 8 stays 8. Done in 64 bits, so a large size is not cut before the callers compare
// their total with the limit.
uint64_t PaddedSize(uint64_t size)
{
    return (size + 3u) & ~(uint64_t)3u;
}
} // namespace

// Draws either by writing a command that names the client's handles or by swapping in the real
// ones and calling through. Without a real device nothing is drawn or recorded.
void GfxDeviceClient::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams,
                                  int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount,
                                  VertexDeclaration* declaration, const VertexChannelBindings& channels)
{
    if (!HasReal())
        return;
    // The stream limit also guards the fixed realStreams array below; a count of 0 is let through
    // for both.
    if (streamCount < 0 || streamCount > kMaxVertexStreams || rangeCount < 0)
    {
        ErrorString(FormatString("DrawBuffers refused: %d vertex streams (at most %d) and %d ranges",
                                 streamCount, kMaxVertexStreams, rangeCount)
                        .c_str());
        return;
    }
    // Also the direct client's recordings: a draw that went past the list at once would run before the
    // state the list sets, and its replays would draw nothing.
    if (m_Serialize)
    {
        GfxCmdDrawBuffers p;
        p.indexBuffer = indexBuffer;
        p.streamCount = streamCount;
        p.rangeCount = rangeCount;
        p.declaration = declaration;
        p.channels = channels;
        WriteCommand(kGfxCmd_DrawBuffers);
        WriteValue(p);
        // The reader depends on this order: the fixed part with both counts, the streams, then the
        // ranges. The streams hold buffer pointers, hence the 8-byte alignment, and those buffers
        // are still the client's own.
        WriteRecords(streams, (uint32_t)streamCount * (uint32_t)sizeof(VertexStreamSource), 8);
        if (rangeCount > 0)
            WriteBytes(ranges, (uint32_t)rangeCount * (uint32_t)sizeof(DrawBuffersRange));
        SubmitCommands();
        return;
    }
    VertexStreamSource realStreams[kMaxVertexStreams];
    for (int32_t i = 0; i < streamCount; ++i)
    {
        realStreams[i] = streams[i];
        realStreams[i].buffer = RealVertexBuffer(streams[i].buffer);
    }
    Real().DrawBuffers(RealIndexBuffer(indexBuffer), realStreams, streamCount, ranges, rangeCount,
                       RealDeclaration(declaration), channels);
}

// The job records go into the stream; what they point at (the output records and the job's own data) is
// the caller's until the job has been ended on the device's thread (threaded: a CPU fence after the end).
void GfxDeviceClient::ScheduleGeometryJobs(GeometryJobFunction function,
                                           const GeometryJobInstruction* instructions, uint32_t count)
{
    // A count of 0 needs no instructions and is still passed on. The product is formed in 64 bits,
    // so the size check sees the true size before it is narrowed below.
    if (function == nullptr || (instructions == nullptr && count != 0) ||
        !CheckStreamSize((int64_t)count * (int64_t)sizeof(GeometryJobInstruction), "ScheduleGeometryJobs"))
        return;
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_ScheduleGeometryJobs);
        WritePointer(reinterpret_cast<const void*>(function));
        WriteValue<int32_t>((int32_t)count);
        WriteRecords(instructions, count * (uint32_t)sizeof(GeometryJobInstruction), 8);
        SubmitCommands();
        return;
    }
    // The real device's own table, not its slot: the client checked the handles and names its own buffers.
    if (HasReal())
        Real().GetGeometryJobs().Schedule(Real(), function, instructions, count, &kClientJobBuffers);
}

// Unlike ScheduleGeometryJobs it refuses a count of 0 and needs a chunk, which the threaded path
// sends as a copy and the direct path passes on by pointer.
void GfxDeviceClient::ScheduleDynamicVBOGeometryJobs(GeometryJobFunction function,
                                                     const GeometryJobInstruction* instructions,
                                                     uint32_t count, int32_t topology, DynamicVBOChunk* chunk)
{
    if (function == nullptr || instructions == nullptr || count == 0 || chunk == nullptr ||
        !CheckStreamSize((int64_t)count * (int64_t)sizeof(GeometryJobInstruction),
                         "ScheduleDynamicVBOGeometryJobs"))
        return;
    if (WritesThreaded())
    {
        // The chunk record for the group comes from the real buffer, which hands them out under its lock.
        DynamicVBO* vbo = HasReal() ? Real().GetDynamicVBOIfCreated() : nullptr;
        // Set before the chunk is copied into the stream, so the caller's chunk and the worker's
        // copy name the same info record. It is null while the real dynamic buffer has not been
        // created.
        chunk->info = vbo != nullptr ? vbo->AllocateChunkInfo() : nullptr;
        WriteCommand(kGfxCmd_ScheduleDynamicVBOGeometryJobs);
        WritePointer(reinterpret_cast<const void*>(function));
        WriteValue<int32_t>((int32_t)count);
        WriteRecords(instructions, count * (uint32_t)sizeof(GeometryJobInstruction), 8);
        WriteValue<int32_t>(topology);
        WriteValue(*chunk);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().GetGeometryJobs().ScheduleDynamicVBO(Real(), function, instructions, count, topology, chunk);
}

void GfxDeviceClient::EndGeometryJob(uint32_t handle)
{
    // The client's pool issued the handle: a stale one ends nothing and writes nothing.
    if (!GetGeometryJobs().IsJobHandleLive(handle))
        return;
    GetGeometryJobs().FreeJobHandle(handle);
    // The liveness test above used the whole handle; the real device's table is addressed by the
    // index bits alone.
    const uint32_t index = handle & HandlePool::kIndexMask;
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_EndGeometryJob);
        WriteValue<uint32_t>(index);
        return;
    }
    if (HasReal())
        Real().GetGeometryJobs().End(Real(), index);
}

void GfxDeviceClient::EndAllGeometryJobs()
{
    // Every handle of the client's pool is free again; its table holds no jobs of its own.
    GetGeometryJobs().EndAll(*this);
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_EndAllGeometryJobs);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().EndAllGeometryJobs();
}

// The test is WritesThreaded, not m_Serialize: a direct client's recording does not take these
// numbers in, they go to the real device at once.
void GfxDeviceClient::AddBatchStats(int32_t primitives, int32_t vertices, int32_t drawCalls)
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_AddBatchStats);
        WriteValue<int32_t>(primitives);
        WriteValue<int32_t>(vertices);
        WriteValue<int32_t>(drawCalls);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().AddBatchStats(primitives, vertices, drawCalls);
}

// Threaded, the batch is made on the worker from copies of the vertices and indices; direct (or while
// this thread owns the device) the base batcher runs here and draws through the client's dynamic vertex
// buffer.
void GfxDeviceClient::BeginDynamicBatching(const VertexChannelBindings& channels, uint32_t channelMask,
                                           uint32_t stride, VertexDeclaration* declaration,
                                           uint32_t maxVertices, uint32_t maxIndices, int32_t topology)
{
    if (!WritesThreaded())
    {
        GfxDevice::BeginDynamicBatching(channels, channelMask, stride, declaration, maxVertices, maxIndices,
                                        topology);
        return;
    }
    // The batch is only opened here, with no submit; EndDynamicBatching submits once the meshes or
    // sprites have been written.
    GfxCmdBeginDynamicBatching p = {};
    p.channels = channels;
    p.channelMask = channelMask;
    p.stride = stride;
    p.declaration = declaration;
    p.maxVertices = maxVertices;
    p.maxIndices = maxIndices;
    p.topology = topology;
    WriteCommand(kGfxCmd_BeginDynamicBatching);
    WriteValue(p);
}

// Writes the indices with firstVertex subtracted, as the last part of a DynamicBatchMesh block.
// With firstVertex 100 the indices 100, 103, 101 go out as 0, 3, 1. Each index must be at least
// firstVertex, as the result is cut to 16 bits. A streamed block takes them from a temporary list;
// otherwise they are built straight in reserved stream memory.
void GfxDeviceClient::WriteRebasedIndices(const uint16_t* indices, uint32_t count, uint32_t firstVertex)
{
    const uint32_t bytes = count * 2u;
    if (m_StreamedBlock)
    {
        // Every part of a streamed block is a block of its own, an empty one too.
        if (count == 0)
        {
            m_Stream->WriteStreamingData(nullptr, 0, kGfxStreamAlignment, kGfxStreamChunkSize);
            return;
        }
        dynamic_array<uint16_t> rebased(kMemTempAlloc);
        rebased.resize_uninitialized(count);
        for (uint32_t i = 0; i < count; ++i)
            rebased[i] = (uint16_t)(indices[i] - firstVertex);
        m_Stream->WriteStreamingData(rebased.data(), bytes, kGfxStreamAlignment, kGfxStreamChunkSize);
        return;
    }
    if (count == 0)
        return;
    // An odd count leaves half a word over: 3 indices take 6 bytes, 8 are reserved, and out[3] is
    // set to 0 below so that no stale bytes enter the stream.
    const uint32_t padded = (bytes + 3u) & ~3u;
    uint16_t* out = static_cast<uint16_t*>(m_Stream->ReserveWrite(padded, 4));
    if (out == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = (uint16_t)(indices[i] - firstVertex);
    if (padded != bytes)
        out[count] = 0;
}

// Threaded, sends one mesh as a fixed record plus a data block. With firstVertex 100, vertexCount
// 4, stride 32 and 6 indices, it copies 128 bytes from offset 3200 and 12 bytes of indices, a
// total of 140.
void GfxDeviceClient::DynamicBatchMesh(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                       uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                       uint32_t indexCount, uint32_t transformFlags)
{
    if (!WritesThreaded())
    {
        GfxDevice::DynamicBatchMesh(matrix, vertices, firstVertex, vertexCount, indices, indexCount,
                                    transformFlags);
        return;
    }
    // The copies are made here, so the range must lie in the caller's data.
    const uint64_t vertexBytes = (uint64_t)vertexCount * vertices.stride;
    const uint64_t total = PaddedSize(vertexBytes) + PaddedSize((uint64_t)indexCount * 2u);
    // The sum is made in 64 bits, so a huge firstVertex cannot wrap round to a small end and pass.
    // The upper bound on the total makes the narrowing casts below exact. Nothing has been written
    // yet, so a refusal leaves the stream as it was.
    if (vertices.data == nullptr || (uint64_t)firstVertex + vertexCount > vertices.vertexCount ||
        (indices == nullptr && indexCount != 0) || total > 0x7FFFFFFFu)
    {
        ErrorString(FormatString("DynamicBatchMesh refused: vertices %u + %u of %u, %u indices", firstVertex,
                                 vertexCount, vertices.vertexCount, indexCount)
                        .c_str());
        return;
    }
    // The worker batches the copied range as vertices 0 on: the indices are rebased here (16-bit, as the
    // batcher adds its own base).
    GfxCmdDynamicBatchMesh p = {};
    p.matrix = matrix;
    p.vertices = vertices;
    // The caller's pointer is dropped because the vertices travel in the block that follows, and
    // the count is cut to the range that is copied.
    p.vertices.data = nullptr;
    p.vertices.vertexCount = vertexCount;
    p.firstVertex = 0;
    p.vertexCount = vertexCount;
    p.indexCount = indexCount;
    p.transformFlags = transformFlags;
    WriteCommand(kGfxCmd_DynamicBatchMesh);
    WriteValue(p);
    // The parts follow in a fixed order, vertices then indices. WriteRebasedIndices chooses its
    // path by m_StreamedBlock, so it has to run while the block is open.
    BeginDataBlock((uint32_t)total);
    WriteDataPart(vertices.data + (size_t)firstVertex * vertices.stride, (uint32_t)vertexBytes);
    WriteRebasedIndices(indices, indexCount, firstVertex);
    EndDataBlock();
}

void GfxDeviceClient::EndDynamicBatching(uint32_t transformType)
{
    if (!WritesThreaded())
    {
        GfxDevice::EndDynamicBatching(transformType);
        return;
    }
    // This submit also covers the batch's earlier commands that are still waiting in the stream.
    WriteCommand(kGfxCmd_EndDynamicBatching);
    WriteValue<uint32_t>(transformType);
    SubmitCommands();
}

void GfxDeviceClient::DynamicBatchSprite(const SpriteShapeRecord* shapes, int32_t shapeCount,
                                         const uint32_t* words, uint32_t wordCount, uint32_t vertexCount,
                                         uint32_t indexCount)
{
    if (!WritesThreaded())
    {
        GfxDevice::DynamicBatchSprite(shapes, shapeCount, words, wordCount, vertexCount, indexCount);
        return;
    }
    // The shapes' geometry is copied with the records: an instance selects a shape by 8 bits.
    bool valid = shapeCount >= 0 && shapeCount <= kGfxMaxSpriteShapes &&
                 (shapes != nullptr || shapeCount == 0) && (words != nullptr || wordCount == 0);
    // Starts with the shape records and the 4-byte instance words; the loop adds each shape's
    // geometry. A negative shapeCount gives a meaningless total here, but valid is already false,
    // so the loop and the writes are skipped.
    uint64_t total = PaddedSize((uint64_t)shapeCount * sizeof(SpriteShapeRecord)) + (uint64_t)wordCount * 4u;
    for (int32_t i = 0; valid && i < shapeCount; ++i)
    {
        const SpriteShapeRecord& shape = shapes[i];
        // The count limits keep the 32-bit products below from wrapping: 0x0FFFFFFF * 8 is
        // 0x7FFFFFF8. indexWords may be null below 2 indices, because indices are copied in whole
        // words of two and 1 / 2 gives no word.
        valid = shape.vertexCount <= 0x0FFFFFFFu && shape.indexCount <= 0x0FFFFFFFu &&
                (shape.vertexWords != nullptr || shape.vertexCount == 0) &&
                (shape.indexWords != nullptr || shape.indexCount < 2);
        // 8 bytes per vertex and 4 per pair of indices: 4 vertices and 6 indices add 32 + 12 = 44.
        // The writes below must use the same rounding, or the block would not match its announced
        // size.
        total += shape.vertexCount * 8u + shape.indexCount / 2u * 4u;
        valid = valid && total <= 0x7FFFFFFFu;
    }
    if (!valid)
    {
        ErrorString(FormatString("DynamicBatchSprite refused: %d shapes (at most %d), %u instance words",
                                 shapeCount, kGfxMaxSpriteShapes, wordCount)
                        .c_str());
        return;
    }
    const GfxCmdDynamicBatchSprite p = {shapeCount, wordCount, vertexCount, indexCount, (uint32_t)total};
    WriteCommand(kGfxCmd_DynamicBatchSprite);
    WriteValue(p);
    BeginDataBlock((uint32_t)total);
    // The records go first, with the caller's pointers still in them. The geometry comes after the
    // instance words, shape by shape and vertices before indices, so its place follows from the
    // counts alone.
    WriteDataPart(shapes, (uint32_t)shapeCount * (uint32_t)sizeof(SpriteShapeRecord));
    WriteDataPart(words, wordCount * 4u);
    for (int32_t i = 0; i < shapeCount; ++i)
    {
        WriteDataPart(shapes[i].vertexWords, (uint32_t)shapes[i].vertexCount * 8u);
        WriteDataPart(shapes[i].indexWords, (uint32_t)(shapes[i].indexCount / 2u) * 4u);
    }
    // Nothing is published here, as the command's mark says; a streamed block published its chunks.
}

// Takes the vertices from the start of the data, so unlike in DynamicBatchMesh the indices are
// copied as they are, without rebasing. For 3 vertices of stride 12 and 5 indices the total is 36
// bytes plus 10 padded to 12, so 48.
void GfxDeviceClient::DynamicBatchMeshSubset(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                             uint32_t vertexCount, const uint16_t* indices,
                                             uint32_t indexCount, uint32_t transformFlags)
{
    if (!WritesThreaded())
    {
        GfxDevice::DynamicBatchMeshSubset(matrix, vertices, vertexCount, indices, indexCount, transformFlags);
        return;
    }
    const uint64_t vertexBytes = (uint64_t)vertexCount * vertices.stride;
    const uint64_t indexBytes = (uint64_t)indexCount * 2u;
    const uint64_t total = PaddedSize(vertexBytes) + PaddedSize(indexBytes);
    if (vertices.data == nullptr || vertexCount > vertices.vertexCount ||
        (indices == nullptr && indexCount != 0) || total > 0x7FFFFFFFu)
    {
        ErrorString(FormatString("DynamicBatchMeshSubset refused: %u vertices of %u, %u indices", vertexCount,
                                 vertices.vertexCount, indexCount)
                        .c_str());
        return;
    }
    GfxCmdDynamicBatchMeshSubset p = {};
    p.matrix = matrix;
    p.vertices = vertices;
    p.vertices.data = nullptr;
    p.vertices.vertexCount = vertexCount;
    p.vertexCount = vertexCount;
    p.indexCount = indexCount;
    p.transformFlags = transformFlags;
    WriteCommand(kGfxCmd_DynamicBatchMeshSubset);
    WriteValue(p);
    BeginDataBlock((uint32_t)total);
    WriteDataPart(vertices.data, (uint32_t)vertexBytes);
    WriteDataPart(indices, (uint32_t)indexBytes);
    EndDataBlock();
}

void GfxDeviceClient::AddDynamicBatchStats(int32_t primitives, int32_t vertices, int32_t meshes)
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_AddDynamicBatchStats);
        WriteValue<int32_t>(primitives);
        WriteValue<int32_t>(vertices);
        WriteValue<int32_t>(meshes);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().AddDynamicBatchStats(primitives, vertices, meshes);
}

// Writes the command word alone and leaves the submit to a later call, so counting a pass costs no
// submit of its own.
void GfxDeviceClient::IncrementSetPassCount()
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_IncrementSetPassCount);
        return;
    }
    if (HasReal())
        Real().IncrementSetPassCount();
}

// The buffers are client handles: the command carries them unchanged, while the direct call swaps
// each for its real one, working on a copy of source because that is const.
void GfxDeviceClient::SkinOnGPU(const VertexStreamSource& source, VertexBuffer* weights,
                                GPUSkinPoseBuffer* poseBuffer, VertexBuffer* destination, int32_t vertexCount,
                                int32_t programA, int32_t programB, bool lastThisFrame)
{
    if (WritesThreaded())
    {
        GfxCmdSkinOnGPU p = {};
        p.source = source;
        p.weights = weights;
        p.poseBuffer = poseBuffer;
        p.destination = destination;
        p.vertexCount = vertexCount;
        p.programA = programA;
        p.programB = programB;
        p.lastThisFrame = lastThisFrame ? 1 : 0;
        WriteCommand(kGfxCmd_SkinOnGPU);
        WriteValue(p);
        SubmitCommands();
        return;
    }
    if (!HasReal())
        return;
    VertexStreamSource realSource = source;
    realSource.buffer = RealVertexBuffer(source.buffer);
    Real().SkinOnGPU(realSource, RealVertexBuffer(weights), RealPoseBuffer(poseBuffer),
                     RealVertexBuffer(destination), vertexCount, programA, programB, lastThisFrame);
}

// A vertex submits at once, while the normal, colour and texture coordinate calls only write.
// Their values come before the vertex in the stream, so this submit takes them along in the right
// order.
void GfxDeviceClient::ImmediateVertex(float x, float y, float z)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ImmediateVertex);
        WriteValue<float>(x);
        WriteValue<float>(y);
        WriteValue<float>(z);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().ImmediateVertex(x, y, z);
}

void GfxDeviceClient::ImmediateNormal(float x, float y, float z)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ImmediateNormal);
        WriteValue<float>(x);
        WriteValue<float>(y);
        WriteValue<float>(z);
        return;
    }
    if (HasReal())
        Real().ImmediateNormal(x, y, z);
}

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ImmediateColor);
        WriteValue<float>(r);
        WriteValue<float>(g);
        WriteValue<float>(b);
        WriteValue<float>(a);
        return;
    }
    if (HasReal())
        Real().ImmediateColor(r, g, b, a);
}

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ImmediateTexCoordAll);
        WriteValue<float>(x);
        WriteValue<float>(y);
        WriteValue<float>(z);
        return;
    }
    if (HasReal())
        Real().ImmediateTexCoordAll(x, y, z);
}

// The unit is written ahead of the coordinates; ImmediateTexCoordAll has a command of its own
// without one.
void GfxDeviceClient::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ImmediateTexCoord);
        WriteValue<int32_t>(unit);
        WriteValue<float>(x);
        WriteValue<float>(y);
        WriteValue<float>(z);
        return;
    }
    if (HasReal())
        Real().ImmediateTexCoord(unit, x, y, z);
}

// The channels are optional. The record's second field tells the reader whether a
// VertexChannelBindings follows: 1 with channels, 0 when the pointer is null and nothing more
// belongs to the command.
void GfxDeviceClient::ImmediateBegin(int32_t topology, const VertexChannelBindings* channels)
{
    if (m_Serialize)
    {
        const GfxCmdImmediateBegin p = {topology, channels != nullptr ? 1 : 0};
        WriteCommand(kGfxCmd_ImmediateBegin);
        WriteValue(p);
        if (channels != nullptr)
            WriteValue(*channels);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().ImmediateBegin(topology, channels);
}

void GfxDeviceClient::ImmediateEnd()
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_ImmediateEnd);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().ImmediateEnd();
}

// Written whenever m_Serialize is set, so the draw keeps its place after the state commands before
// it. Unlike DrawBuffers it does not submit; the command waits for a later call that does.
void GfxDeviceClient::DrawNullGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DrawNullGeometry);
        WriteValue<int32_t>(topology);
        WriteValue<int32_t>(vertexCount);
        WriteValue<int32_t>(instanceCount);
        return;
    }
    if (HasReal())
        Real().DrawNullGeometry(topology, vertexCount, instanceCount);
}

// The buffer is named by id, so the direct path has no client handle to translate.
void GfxDeviceClient::DrawNullGeometryIndirect(int32_t topology, int32_t bufferID, int32_t byteOffset)
{
    if (m_Serialize)
    {
        WriteCommand(kGfxCmd_DrawNullGeometryIndirect);
        WriteValue<int32_t>(topology);
        WriteValue<int32_t>(bufferID);
        WriteValue<int32_t>(byteOffset);
        return;
    }
    if (HasReal())
        Real().DrawNullGeometryIndirect(topology, bufferID, byteOffset);
}

// Submits at once, so the end of the frame is not held back until later commands are submitted.
void GfxDeviceClient::EndDynamicVBOFrame()
{
    if (WritesThreaded())
    {
        WriteCommand(kGfxCmd_EndDynamicVBOFrame);
        SubmitCommands();
        return;
    }
    if (HasReal())
        Real().EndDynamicVBOFrame();
}
