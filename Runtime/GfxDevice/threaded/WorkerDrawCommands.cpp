// The worker's handlers for drawing: buffer draws, the dynamic vertex buffer, geometry jobs, dynamic
// batching from the copies the client sent, GPU skinning, immediate mode, null geometry and the drawing
// statistics.
#include <cstring>

#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/threaded/GfxCommandPayloads.h"
#include "Runtime/GfxDevice/threaded/ThreadedResources.h"
#include "Runtime/GfxDevice/threaded/WorkerCommands.h"

// Named after the file: the library compiles its files in batches.
namespace WorkerDrawHandlers
{
// A plain function around the inline helper, so that its address can go into the job buffer map
// below. Null stays null.
VertexBuffer* RealOfVertexWrapper(VertexBuffer* buffer)
{
    return RealVertexBuffer(buffer);
}
// The index buffer counterpart, for the map's second entry.
IndexBuffer* RealOfIndexWrapper(IndexBuffer* buffer)
{
    return RealIndexBuffer(buffer);
}
// Job records name the client's buffers; the real device maps their real ones.
const GeometryJobBufferMap kWrapperJobBuffers = {&RealOfVertexWrapper, &RealOfIndexWrapper};

// Rounds a byte size up to whole words: 5 and 8 both give 8, and 0 stays 0. It must agree with the
// padding of each data part, since the block's total is the sum of the padded parts.
uint32_t Padded(uint32_t size)
{
    return (size + 3u) & ~3u;
}

// The payload is a fixed record, then the stream sources, then the ranges. The client's wrappers
// are swapped for the real buffers and declaration before the device sees them.
void DrawBuffers(GfxWorkerCommand& c)
{
    const GfxCmdDrawBuffers p = c.Read<GfxCmdDrawBuffers>();
    VertexStreamSource streams[kGfxMaxVertexStreams];
    const int32_t streamCount =
        p.streamCount < 0 ? 0 : (p.streamCount > kGfxMaxVertexStreams ? kGfxMaxVertexStreams : p.streamCount);
    if (p.streamCount > 0)
    {
        // Reads the whole array as sent, although only the first kGfxMaxVertexStreams entries are
        // kept; otherwise the ranges after it would be read from the wrong place. The 8-byte
        // alignment must match the writer's.
        const VertexStreamSource* source = static_cast<const VertexStreamSource*>(
            c.ReadArray((uint32_t)p.streamCount * (uint32_t)sizeof(VertexStreamSource), 8));
        for (int32_t i = 0; i < streamCount; ++i)
        {
            // Each source is copied before its buffer is replaced, which leaves the record in the
            // stream unchanged.
            streams[i] = source[i];
            streams[i].buffer = RealVertexBuffer(source[i].buffer);
        }
    }
    // The ranges need no translation, so they are used in place. A count of 0 or less reads
    // nothing and gives null.
    const DrawBuffersRange* ranges = static_cast<const DrawBuffersRange*>(
        c.ReadArray(p.rangeCount > 0 ? (uint32_t)p.rangeCount * (uint32_t)sizeof(DrawBuffersRange) : 0, 4));
    if (c.run)
        c.device.DrawBuffers(RealIndexBuffer(p.indexBuffer), streams, streamCount, ranges, p.rangeCount,
                             RealDeclaration(p.declaration), p.channels);
}

// Replays a chunk the client filled: requests one of the same size from the real buffer, streams
// the vertices and then the indices into it, and releases it. For 100 vertices of stride 32 and
// 150 indices that is 3200 bytes, then 300. The chunk and its drawable flag are kept by the worker
// for the draw commands that follow.
void DynamicVBOChunkData(GfxWorkerCommand& c)
{
    const GfxCmdDynamicVBOChunk p = c.Read<GfxCmdDynamicVBOChunk>();
    DynamicVBO* vbo = c.run ? c.device.GetDynamicVBO() : nullptr;
    DynamicVBOChunk& chunk = c.VBOChunk();
    // The worker's own chunk record: the real buffer keeps its chunk-info for it between requests.
    const bool got =
        vbo != nullptr && vbo->GetChunk(p.stride, p.vertexCount, p.indexCount, p.topology, &chunk);
    if (!got)
    {
        // The record is reused from chunk to chunk, so old pointers must be cleared or the reads
        // below would write into memory of an earlier chunk. A null destination makes those reads
        // only consume the data.
        chunk.vertexData = nullptr;
        chunk.indexData = nullptr;
    }
    // A chunk the real buffer refused still has its data consumed, so the stream stays in step.
    if (p.vertexCount > 0)
        c.stream.ReadStreamingData(chunk.vertexData, p.vertexCount * p.stride, kGfxStreamAlignment,
                                   kGfxStreamChunkSize);
    if (p.indexCount > 0)
        c.stream.ReadStreamingData(got ? chunk.indexData : nullptr, p.indexCount * 2u, kGfxStreamAlignment,
                                   kGfxStreamChunkSize);
    // Comes after both copies, because releasing ends the right to write into the chunk. The
    // counts equal those requested, as the client sent only what it had filled.
    if (got)
        vbo->ReleaseChunk(chunk, p.vertexCount, p.indexCount);
    // Set for every chunk, so a refused one also cancels the drawable state of the chunk before
    // it.
    c.VBOChunkDrawable() = got;
}

// Draws from the last chunk received, so it must follow its chunk command in the stream; several
// draws may share one chunk. Nothing is drawn if that chunk was refused or the device is lent.
void DynamicVBODrawChunk(GfxWorkerCommand& c)
{
    const GfxCmdDynamicVBODraw p = c.Read<GfxCmdDynamicVBODraw>();
    DynamicVBO* vbo = c.run && c.VBOChunkDrawable() ? c.device.GetDynamicVBO() : nullptr;
    if (vbo != nullptr)
        vbo->DrawChunk(c.VBOChunk(), p.channels, RealDeclaration(p.declaration), p.stride, p.firstVertex,
                       p.vertexCount, p.firstIndex, p.indexCount);
}

// Carries no payload; the real device ends the frame for its own dynamic buffer.
void EndDynamicVBOFrame(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.EndDynamicVBOFrame();
}

// Geometry jobs go to the real device's table itself: the client issued and checked the handles.
void EndAllGeometryJobs(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.GetGeometryJobs().EndAll(c.device);
}

// The index is the one the client issued, used unchanged in the real device's table.
void EndGeometryJob(GfxWorkerCommand& c)
{
    const uint32_t index = (uint32_t)c.ReadInt();
    if (c.run)
        c.device.GetGeometryJobs().End(c.device, index);
}

// The payload is the job function, a count and that many instruction records. The records still
// hold client buffers, so the map goes along and the real device looks up the real ones itself.
void ScheduleGeometryJobs(GfxWorkerCommand& c)
{
    GeometryJobFunction function = c.ReadPointer<void(void*)>();
    const int32_t count = c.ReadInt();
    // A negative count is treated as 0, which also keeps the byte size below from wrapping; the
    // record pointer is then null.
    const uint32_t n = count > 0 ? (uint32_t)count : 0;
    const GeometryJobInstruction* records = static_cast<const GeometryJobInstruction*>(
        c.ReadArray(n * (uint32_t)sizeof(GeometryJobInstruction), 8));
    if (c.run)
        c.device.GetGeometryJobs().Schedule(c.device, function, records, n, &kWrapperJobBuffers);
}

// Like the plain schedule, with a topology and a chunk after the records. No buffer map is passed
// here.
void ScheduleDynamicVBOGeometryJobs(GfxWorkerCommand& c)
{
    GeometryJobFunction function = c.ReadPointer<void(void*)>();
    const int32_t count = c.ReadInt();
    const uint32_t n = count > 0 ? (uint32_t)count : 0;
    const GeometryJobInstruction* records = static_cast<const GeometryJobInstruction*>(
        c.ReadArray(n * (uint32_t)sizeof(GeometryJobInstruction), 8));
    const int32_t topology = c.ReadInt();
    // Copied out of the stream, so the pointer given to the device refers to a local object that
    // lives only for this call.
    DynamicVBOChunk chunk = c.Read<DynamicVBOChunk>();
    if (c.run)
        c.device.GetGeometryJobs().ScheduleDynamicVBO(c.device, function, records, n, topology, &chunk);
}

// Opens a batch on the real device; the batch commands after it add geometry until the end
// command. The record is used in place, which is fine as nothing is published before the call.
void BeginDynamicBatching(GfxWorkerCommand& c)
{
    const GfxCmdBeginDynamicBatching& p = c.Read<GfxCmdBeginDynamicBatching>();
    if (c.run)
        c.device.BeginDynamicBatching(p.channels, p.channelMask, p.stride, RealDeclaration(p.declaration),
                                      (uint32_t)p.maxVertices, (uint32_t)p.maxIndices, p.topology);
}

// 10039 and 10041: the copied vertices, then the copied indices, as one data block.
void ReadBatchCopies(GfxWorkerCommand& c, MeshBatchVertexData& vertices, uint32_t vertexCount,
                     uint32_t indexCount, const uint16_t*& indices)
{
    // The sizes come from the counts and the stride in the record. For 3 vertices of stride 12 and
    // 3 indices the parts are 36 and 6 bytes, so the block is 36 + 8 = 44. The parts must be taken
    // in the order they were written, vertices first.
    const uint32_t vertexBytes = vertexCount * vertices.stride;
    c.BeginDataBlock(Padded(vertexBytes) + Padded(indexCount * 2u));
    vertices.data = static_cast<const uint8_t*>(c.ReadDataPart(vertexBytes));
    indices = static_cast<const uint16_t*>(c.ReadDataPart(indexCount * 2u));
}

// Works on a copy of the vertex description, whose data pointer is replaced by the address of the
// copied bytes. The mesh is left out of the batch when its vertices could not be held; an empty
// mesh is still passed on.
void DynamicBatchMesh(GfxWorkerCommand& c)
{
    const GfxCmdDynamicBatchMesh p = c.Read<GfxCmdDynamicBatchMesh>();
    MeshBatchVertexData vertices = p.vertices;
    const uint16_t* indices = nullptr;
    ReadBatchCopies(c, vertices, p.vertexCount, p.indexCount, indices);
    if (c.run && (vertices.data != nullptr || p.vertexCount == 0))
        c.device.DynamicBatchMesh(p.matrix, vertices, p.firstVertex, p.vertexCount, indices, p.indexCount,
                                  p.transformFlags);
}

// Same reading steps as for a whole mesh, but the device call takes no first vertex.
void DynamicBatchMeshSubset(GfxWorkerCommand& c)
{
    const GfxCmdDynamicBatchMeshSubset p = c.Read<GfxCmdDynamicBatchMeshSubset>();
    MeshBatchVertexData vertices = p.vertices;
    const uint16_t* indices = nullptr;
    ReadBatchCopies(c, vertices, p.vertexCount, p.indexCount, indices);
    if (c.run && (vertices.data != nullptr || p.vertexCount == 0))
        c.device.DynamicBatchMeshSubset(p.matrix, vertices, p.vertexCount, indices, p.indexCount,
                                        p.transformFlags);
}

// One block holds all the parts: the shape records, the extra words, then for each shape its
// vertices followed by its indices. The reads below must keep exactly that order, as nothing in
// the block marks where a part begins.
void DynamicBatchSprite(GfxWorkerCommand& c)
{
    const GfxCmdDynamicBatchSprite p = c.Read<GfxCmdDynamicBatchSprite>();
    const int32_t shapeCount =
        p.shapeCount < 0 ? 0 : (p.shapeCount > kGfxMaxSpriteShapes ? kGfxMaxSpriteShapes : p.shapeCount);
    c.BeginDataBlock(p.blockSize);
    const SpriteShapeRecord* sent = static_cast<const SpriteShapeRecord*>(
        c.ReadDataPart((uint32_t)shapeCount * (uint32_t)sizeof(SpriteShapeRecord)));
    const uint32_t* words = static_cast<const uint32_t*>(c.ReadDataPart(p.wordCount * 4u));
    // The shapes point at their copied geometry.
    SpriteShapeRecord shapes[kGfxMaxSpriteShapes];
    // Stays true only while every part checked so far is present. One missing part drops the whole
    // sprite batch, so the device never gets a shape with vertices but no data.
    bool complete = sent != nullptr || shapeCount == 0;
    for (int32_t i = 0; i < shapeCount && sent != nullptr; ++i)
    {
        // The record's own pointers are the client's, so both are overwritten with addresses
        // inside the block. Those remain valid until the command ends, which covers the device
        // call.
        shapes[i] = sent[i];
        // A vertex takes two words, so 4 vertices are 32 bytes.
        shapes[i].vertexWords =
            static_cast<const uint32_t*>(c.ReadDataPart((uint32_t)shapes[i].vertexCount * 8u));
        // Indices are packed two to a word: 6 indices make 3 words, or 12 bytes.
        shapes[i].indexWords =
            static_cast<const uint32_t*>(c.ReadDataPart((uint32_t)(shapes[i].indexCount / 2u) * 4u));
        complete = complete && (shapes[i].vertexWords != nullptr || shapes[i].vertexCount == 0);
    }
    if (c.run && complete && (words != nullptr || p.wordCount == 0))
        c.device.DynamicBatchSprite(shapes, shapeCount, words, p.wordCount, p.vertexCount, p.indexCount);
}

// Closes the batch opened by the begin command; the transform type is sent only now, at the end.
void EndDynamicBatching(GfxWorkerCommand& c)
{
    const uint32_t transformType = (uint32_t)c.ReadInt();
    if (c.run)
        c.device.EndDynamicBatching(transformType);
}

// The three numbers are passed on in the order they were sent. The third is named d because c is
// the command.
void AddBatchStats(GfxWorkerCommand& c)
{
    const int32_t a = c.ReadInt();
    const int32_t b = c.ReadInt();
    const int32_t d = c.ReadInt();
    if (c.run)
        c.device.AddBatchStats(a, b, d);
}

// The same three-word layout as the plain batch statistics, counted separately by the device.
void AddDynamicBatchStats(GfxWorkerCommand& c)
{
    const int32_t a = c.ReadInt();
    const int32_t b = c.ReadInt();
    const int32_t d = c.ReadInt();
    if (c.run)
        c.device.AddDynamicBatchStats(a, b, d);
}

// Sent through the stream so that the count changes in order with the draws around it.
void IncrementSetPassCount(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.IncrementSetPassCount();
}

// Four client wrappers are translated here: the source stream, the weights, the pose buffer and
// the destination. The pose buffer can come out null, when the real device has no GPU skinning.
void SkinOnGPU(GfxWorkerCommand& c)
{
    const GfxCmdSkinOnGPU& p = c.Read<GfxCmdSkinOnGPU>();
    // A local copy, so that the buffer can be replaced without writing to the stream.
    VertexStreamSource source = p.source;
    source.buffer = RealVertexBuffer(p.source.buffer);
    if (c.run)
        c.device.SkinOnGPU(source, RealVertexBuffer(p.weights), RealPoseBuffer(p.poseBuffer),
                           RealVertexBuffer(p.destination), p.vertexCount, p.programA, p.programB,
                           p.lastThisFrame != 0);
}

// The writer puts each coordinate as a value of its own, and the reader takes them the same way.
struct ImmediateXYZ
{
    // Members are initialised in the order they are declared, so the three reads happen as x, y,
    // z.
    explicit ImmediateXYZ(GfxWorkerCommand& c) : x(c.ReadFloat()), y(c.ReadFloat()), z(c.ReadFloat()) {}
    // This declaration order is the read order; rearranging the members would swap coordinates
    // without any error.
    float x, y, z;
};

// The coordinates are read before the run check, so that a lent device does not leave them in the
// stream.
void ImmediateVertex(GfxWorkerCommand& c)
{
    const ImmediateXYZ v(c);
    if (c.run)
        c.device.ImmediateVertex(v.x, v.y, v.z);
}

void ImmediateNormal(GfxWorkerCommand& c)
{
    const ImmediateXYZ v(c);
    if (c.run)
        c.device.ImmediateNormal(v.x, v.y, v.z);
}

// Reads the first three channels through the coordinate reader, then alpha as a fourth float.
void ImmediateColor(GfxWorkerCommand& c)
{
    const ImmediateXYZ rgb(c);
    const float a = c.ReadFloat();
    if (c.run)
        c.device.ImmediateColor(rgb.x, rgb.y, rgb.z, a);
}

// No unit is sent; the device applies the coordinate to all of them.
void ImmediateTexCoordAll(GfxWorkerCommand& c)
{
    const ImmediateXYZ v(c);
    if (c.run)
        c.device.ImmediateTexCoordAll(v.x, v.y, v.z);
}

// The unit comes before the coordinates, which is why it is read before the coordinate struct is
// built.
void ImmediateTexCoord(GfxWorkerCommand& c)
{
    const int32_t unit = c.ReadInt();
    const ImmediateXYZ v(c);
    if (c.run)
        c.device.ImmediateTexCoord(unit, v.x, v.y, v.z);
}

void ImmediateBegin(GfxWorkerCommand& c)
{
    const GfxCmdImmediateBegin& p = c.Read<GfxCmdImmediateBegin>();
    // The bindings are in the stream only when the flag is set. Reading them regardless would
    // consume the start of the next command; null tells the device that none were given.
    const VertexChannelBindings* channels = p.hasChannels != 0 ? &c.Read<VertexChannelBindings>() : nullptr;
    if (c.run)
        c.device.ImmediateBegin(p.topology, channels);
}

// Ends the primitive begun by the begin command, after the vertices queued in between.
void ImmediateEnd(GfxWorkerCommand& c)
{
    if (c.run)
        c.device.ImmediateEnd();
}

// Draws without any vertex buffer, so the payload is just the topology and two counts.
void DrawNullGeometry(GfxWorkerCommand& c)
{
    const int32_t topology = c.ReadInt();
    const int32_t vertexCount = c.ReadInt();
    const int32_t instanceCount = c.ReadInt();
    if (c.run)
        c.device.DrawNullGeometry(topology, vertexCount, instanceCount);
}

// Here the counts come from a buffer: the payload names it by id and gives a byte offset into it.
void DrawNullGeometryIndirect(GfxWorkerCommand& c)
{
    const int32_t topology = c.ReadInt();
    const int32_t bufferID = c.ReadInt();
    const int32_t byteOffset = c.ReadInt();
    if (c.run)
        c.device.DrawNullGeometryIndirect(topology, bufferID, byteOffset);
}
} // namespace WorkerDrawHandlers

// Binds the drawing ids to their handlers. Each handler must read exactly what the writer of its
// id puts into the stream; when a payload changes, both sides have to change together.
void AddWorkerDrawCommands(GfxCommandTable& table)
{
    using namespace WorkerDrawHandlers;
    SetHandler(table, kGfxCmd_DrawBuffers, &DrawBuffers);
    SetHandler(table, kGfxCmd_DynamicVBOChunkData, &DynamicVBOChunkData);
    SetHandler(table, kGfxCmd_DynamicVBODrawChunk, &DynamicVBODrawChunk);
    SetHandler(table, kGfxCmd_EndDynamicVBOFrame, &EndDynamicVBOFrame);
    SetHandler(table, kGfxCmd_EndAllGeometryJobs, &EndAllGeometryJobs);
    SetHandler(table, kGfxCmd_EndGeometryJob, &EndGeometryJob);
    SetHandler(table, kGfxCmd_ScheduleGeometryJobs, &ScheduleGeometryJobs);
    SetHandler(table, kGfxCmd_ScheduleDynamicVBOGeometryJobs, &ScheduleDynamicVBOGeometryJobs);
    SetHandler(table, kGfxCmd_BeginDynamicBatching, &BeginDynamicBatching);
    SetHandler(table, kGfxCmd_DynamicBatchMesh, &DynamicBatchMesh);
    SetHandler(table, kGfxCmd_DynamicBatchMeshSubset, &DynamicBatchMeshSubset);
    SetHandler(table, kGfxCmd_DynamicBatchSprite, &DynamicBatchSprite);
    SetHandler(table, kGfxCmd_EndDynamicBatching, &EndDynamicBatching);
    SetHandler(table, kGfxCmd_AddBatchStats, &AddBatchStats);
    SetHandler(table, kGfxCmd_AddDynamicBatchStats, &AddDynamicBatchStats);
    SetHandler(table, kGfxCmd_IncrementSetPassCount, &IncrementSetPassCount);
    SetHandler(table, kGfxCmd_SkinOnGPU, &SkinOnGPU);
    SetHandler(table, kGfxCmd_ImmediateVertex, &ImmediateVertex);
    SetHandler(table, kGfxCmd_ImmediateNormal, &ImmediateNormal);
    SetHandler(table, kGfxCmd_ImmediateColor, &ImmediateColor);
    SetHandler(table, kGfxCmd_ImmediateTexCoordAll, &ImmediateTexCoordAll);
    SetHandler(table, kGfxCmd_ImmediateTexCoord, &ImmediateTexCoord);
    SetHandler(table, kGfxCmd_ImmediateBegin, &ImmediateBegin);
    SetHandler(table, kGfxCmd_ImmediateEnd, &ImmediateEnd);
    SetHandler(table, kGfxCmd_DrawNullGeometry, &DrawNullGeometry);
    SetHandler(table, kGfxCmd_DrawNullGeometryIndirect, &DrawNullGeometryIndirect);
}
