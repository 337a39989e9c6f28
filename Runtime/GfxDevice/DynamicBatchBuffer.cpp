/*
 * Gathers many small meshes or sprites into one chunk of the dynamic vertex buffer and draws them
 * together. BeginDynamicBatching reserves the chunk at its maximum size; each append checks its
 * input and the room left, writes rebased indices and vertices at the cursors and advances the
 * counts; EndDynamicBatching releases the chunk with the counts used, draws it and updates the
 * statistics. If the begin fails, no batch is open and the later appends and the end return at
 * once. The state is one file-scope record, so one batch can be open at a time, whichever device
 * began it.
 */
#include "Runtime/GfxDevice/DynamicBatchBuffer.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/TimeBase.h"
#include "Runtime/GfxDevice/BatchVertexData.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/SpriteBatchGeometry.h"

namespace
{
struct DynamicBatchState
{
    bool open = false;
    uint64_t startTicks = 0;
    VertexChannelBindings channels;
    uint32_t channelMask = 0;
    uint32_t maxVertices = 0;
    // Counts indices as they are written, so for quads it is the limit after their expansion to
    // triangles.
    uint32_t maxIndices = 0;
    int32_t topology = 0;
    uint32_t stride = 0;
    VertexDeclaration* declaration = nullptr;
    // Also the number the next mesh's first vertex gets, and so the base for rebasing its indices.
    uint32_t vertices = 0;
    uint32_t indices = 0;
    uint32_t meshes = 0;
    DynamicVBOChunk chunk;
    // Both cursors point just past what has been appended, and must advance in step with the
    // counts above.
    uint8_t* vertexWrite = nullptr;
    uint16_t* indexWrite = nullptr;
    // The vertex copies of the layout last batched.
    BatchVertexCopyPlan plan;
};

DynamicBatchState gBatch;

// Indices the mesh appends, joins and parity included.
uint64_t IndicesToAppend(uint32_t indexCount)
{
    // Each whole quad grows from four indices to six and a remainder is dropped: 10 indices make
    // 12. The 64-bit product cannot wrap before HasRoom sees it.
    if (gBatch.topology == kPrimitiveQuads)
        return (uint64_t)(indexCount / 4) * 6;
    if (gBatch.topology == kPrimitiveTriangleStrip)
    {
        // Must agree with what CopyRebasedIndices writes: a strip of 5 added to a batch that has
        // indices takes 8, two to join, its own five and one for parity.
        uint64_t n = indexCount;
        if (gBatch.indices > 0 && indexCount > 0)
            n += 2;
        if ((indexCount & 1) != 0)
            n += 1;
        return n;
    }
    return indexCount;
}

// Cold and never inlined, which keeps the message formatting out of the append path.
[[gnu::cold, gnu::noinline]] void ReportNoRoom(uint32_t vertexCount, uint64_t indexCount, const char* what)
{
    ErrorString(
        FormatString("%s does not fit the dynamic batch: %u + %u vertices of %u, %u + %llu indices of %u",
                     what, gBatch.vertices, vertexCount, gBatch.maxVertices, gBatch.indices,
                     (unsigned long long)indexCount, gBatch.maxIndices)
            .c_str());
}

inline bool HasRoom(uint32_t vertexCount, uint64_t indexCount, const char* what)
{
    // Added in 64 bits, because a 32-bit sum could wrap and seem to fit.
    if ((uint64_t)gBatch.vertices + vertexCount <= gBatch.maxVertices &&
        (uint64_t)gBatch.indices + indexCount <= gBatch.maxIndices) [[likely]]
        return true;
    ReportNoRoom(vertexCount, indexCount, what);
    return false;
}

// Copies indices adding delta (16-bit arithmetic); strips join the previous mesh and keep their winding.
uint32_t CopyRebasedIndices(uint16_t* out, const uint16_t* in, uint32_t count, int32_t delta, bool strip)
{
    uint32_t written = 0;
    if (count == 0)
        return 0;
    if (strip && gBatch.indices > 0)
    {
        // Repeating the previous mesh's last index and the new mesh's first leaves only triangles
        // without area between the two. Reading out[-1] needs an earlier index in the chunk, which
        // the test on gBatch.indices ensures.
        out[written++] = out[-1];
        out[written++] = (uint16_t)(in[0] + delta);
    }
    for (uint32_t i = 0; i < count; ++i)
        out[written++] = (uint16_t)(in[i] + delta);
    // Winding alternates along a strip, so each mesh has to start at an even position. A first
    // mesh of 5 is padded to 6, and with the two joining indices the next one starts at 8.
    if (strip && (count & 1) != 0)
    {
        out[written] = out[written - 1];
        ++written;
    }
    return written;
}

[[gnu::cold, gnu::noinline]] void ReportVertexRange(const MeshBatchVertexData& vertices, uint32_t firstVertex,
                                                    uint32_t vertexCount)
{
    ErrorString(FormatString("Dynamic batch: vertices %u to %u are outside the mesh's %u", firstVertex,
                             firstVertex + vertexCount, vertices.vertexCount)
                    .c_str());
}

inline bool CheckVertexRange(const MeshBatchVertexData& vertices, uint32_t firstVertex, uint32_t vertexCount)
{
    // A null stream fails here even when no vertices are asked for.
    if (vertices.data != nullptr && (uint64_t)firstVertex + vertexCount <= vertices.vertexCount) [[likely]]
        return true;
    ReportVertexRange(vertices, firstVertex, vertexCount);
    return false;
}

// The copy plan for this mesh's layout: the one kept while meshes of one layout follow each other.
inline const BatchVertexCopyPlan& PlanFor(const MeshBatchVertexData& vertices)
{
    // Each batch starts with an unbuilt plan, so its first mesh builds one. The result refers to
    // shared state and holds until a later call rebuilds it.
    if (!gBatch.plan.Matches(vertices.channels, gBatch.channelMask)) [[unlikely]]
        BuildBatchVertexCopyPlan(vertices.channels, gBatch.channelMask, gBatch.plan);
    return gBatch.plan;
}
} // namespace

bool IsDynamicBatchOpen()
{
    return gBatch.open;
}

void GfxDevice::BeginDynamicBatching(const VertexChannelBindings& channels, uint32_t channelMask,
                                     uint32_t stride, VertexDeclaration* declaration, uint32_t maxVertices,
                                     uint32_t maxIndices, int32_t topology)
{
    // Only the new request is refused; the open batch keeps its contents.
    if (gBatch.open)
    {
        ErrorString("BeginDynamicBatching: a batch is open already");
        return;
    }
    // Clears the counts, cursors and plan of the last batch and leaves open false, so the early
    // return below leaves no batch open.
    gBatch = DynamicBatchState{};
    gBatch.startTicks = GetTimeBaseTicks();
    gBatch.channels = channels;
    gBatch.channelMask = channelMask;
    gBatch.stride = stride;
    gBatch.declaration = declaration;
    gBatch.topology = topology;
    gBatch.maxVertices = maxVertices;
    // A limit of 8 quad indices becomes 12 triangle indices, the unit IndicesToAppend and HasRoom
    // count in.
    gBatch.maxIndices = topology == kPrimitiveQuads ? maxIndices / 4 * 6 : maxIndices;
    // Batched indices are 16-bit.
    if (maxVertices > kDynamicBatchMaxVertexTotal + 1 || stride == 0 || topology < 0 ||
        topology >= kPrimitiveTypeCount)
    {
        ErrorString(
            FormatString("BeginDynamicBatching: %u vertices of stride %u, topology %d cannot be batched",
                         maxVertices, stride, topology)
                .c_str());
        return;
    }
    DynamicVBO* vbo = GetDynamicVBO();
    // The chunk has to be requested as triangles, since that is what the quads are turned into
    // before they reach it.
    const int32_t chunkTopology = topology == kPrimitiveQuads ? (int32_t)kPrimitiveTriangles : topology;
    gBatch.open =
        vbo != nullptr && vbo->GetChunk(stride, maxVertices, gBatch.maxIndices, chunkTopology, &gBatch.chunk);
    gBatch.vertexWrite = gBatch.chunk.vertexData;
    gBatch.indexWrite = gBatch.chunk.indexData;
    // A chunk that cannot be written is released with nothing used. A null pointer is accepted
    // only where the limit is zero, since HasRoom then lets nothing be written through it.
    if (gBatch.open && ((gBatch.vertexWrite == nullptr && maxVertices != 0) ||
                        (gBatch.indexWrite == nullptr && gBatch.maxIndices != 0)))
    {
        vbo->ReleaseChunk(gBatch.chunk, 0, 0);
        gBatch.open = false;
    }
}

void GfxDevice::DynamicBatchMesh(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                 uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                 uint32_t indexCount, uint32_t transformFlags)
{
    (void)transformFlags;
    if (!gBatch.open)
        return;
    // This test and the room test come before the first write, so a refused mesh leaves the chunk
    // and the counts as they were.
    if (!CheckVertexRange(vertices, firstVertex, vertexCount) || (indices == nullptr && indexCount != 0))
        return;
    const uint64_t toAppend = IndicesToAppend(indexCount);
    if (!HasRoom(vertexCount, toAppend, "A mesh"))
        return;

    // Moves the mesh's own numbering to its place in the batch: with 100 vertices batched and
    // firstVertex 40, delta is 60 and index 45 becomes 105. It is negative when firstVertex
    // exceeds the batched count, hence the signed type.
    const int32_t delta = (int32_t)gBatch.vertices - (int32_t)firstVertex;
    uint32_t written = 0;
    if (gBatch.topology == kPrimitiveQuads)
    {
        // Each quad (a, b, c, d) becomes (a, b, c, a, c, d), rebased as it is written.
        uint16_t* out = gBatch.indexWrite;
        for (uint32_t q = 0; q < indexCount / 4; ++q, out += 6)
        {
            // With delta 8, the quad (0, 1, 2, 3) is written as 8, 9, 10, 8, 10, 11.
            const uint16_t* quad = indices + q * 4;
            out[0] = (uint16_t)(quad[0] + delta);
            out[1] = (uint16_t)(quad[1] + delta);
            out[2] = (uint16_t)(quad[2] + delta);
            out[3] = (uint16_t)(quad[0] + delta);
            out[4] = (uint16_t)(quad[2] + delta);
            out[5] = (uint16_t)(quad[3] + delta);
        }
        written = (uint32_t)toAppend;
    }
    else
    {
        written = CopyRebasedIndices(gBatch.indexWrite, indices, indexCount, delta,
                                     gBatch.topology == kPrimitiveTriangleStrip);
    }
    // Applying the matrix here lets meshes with different matrices share one draw. The cursor then
    // moves by the batch's stride, so the stride given at the start must be that of the mask's
    // compact layout.
    TransformVerticesForBatch(gBatch.vertexWrite, matrix, firstVertex, vertexCount, vertices,
                              PlanFor(vertices));
    gBatch.vertexWrite += (size_t)vertexCount * gBatch.stride;
    gBatch.indexWrite += written;
    gBatch.vertices += vertexCount;
    gBatch.indices += written;
    gBatch.meshes += 1;
}

// Takes vertices from the start of the source, so the rebase is simply the count so far. Indices
// are copied one for one, without the quad expansion and strip joins of DynamicBatchMesh.
void GfxDevice::DynamicBatchMeshSubset(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                       uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount,
                                       uint32_t transformFlags)
{
    (void)transformFlags;
    if (!gBatch.open)
        return;
    if (!CheckVertexRange(vertices, 0, vertexCount) || (indices == nullptr && indexCount != 0))
        return;
    if (!HasRoom(vertexCount, indexCount, "A mesh subset"))
        return;
    const uint16_t base = (uint16_t)gBatch.vertices;
    for (uint32_t i = 0; i < indexCount; ++i)
        gBatch.indexWrite[i] = (uint16_t)(indices[i] + base);
    TransformVerticesForBatch(gBatch.vertexWrite, matrix, 0, vertexCount, vertices, PlanFor(vertices));
    gBatch.vertexWrite += (size_t)vertexCount * gBatch.stride;
    gBatch.indexWrite += indexCount;
    gBatch.vertices += vertexCount;
    gBatch.indices += indexCount;
    gBatch.meshes += 1;
}

void GfxDevice::DynamicBatchSprite(const SpriteShapeRecord* shapes, int32_t shapeCount, const uint32_t* words,
                                   uint32_t wordCount, uint32_t vertexCount, uint32_t indexCount)
{
    if (!gBatch.open)
        return;
    if (words == nullptr && wordCount != 0)
        return;
    uint32_t producedVertices = 0;
    uint32_t producedIndices = 0;
    // A dry run over the same words: the geometry they make is known before the writer touches the
    // chunk.
    if (!CountSpriteBatchGeometry(shapes, shapeCount, words, wordCount, &producedVertices, &producedIndices))
        return;
    // The caller's counts drive the room check and the cursor steps, so they must equal what the
    // writer will produce; the stride must also be the sprite vertex size.
    if (producedVertices != vertexCount || producedIndices != indexCount ||
        gBatch.stride != kSpriteVertexBytes)
    {
        ErrorString(
            FormatString("DynamicBatchSprite: the instances make %u vertices and %u indices of %u bytes, "
                         "not the %u and %u of %u bytes given",
                         producedVertices, producedIndices, kSpriteVertexBytes, vertexCount, indexCount,
                         gBatch.stride)
                .c_str());
        return;
    }
    if (!HasRoom(vertexCount, indexCount, "A sprite batch"))
        return;
    // The vertices so far are the base for the new indices. The returned instance count goes into
    // meshes, so one call can add several.
    const uint32_t instances = WriteSpriteBatchGeometry(
        gBatch.vertexWrite, gBatch.indexWrite, gBatch.vertices, shapes, shapeCount, words, wordCount);
    gBatch.vertexWrite += (size_t)vertexCount * gBatch.stride;
    gBatch.indexWrite += indexCount;
    gBatch.vertices += vertexCount;
    gBatch.indices += indexCount;
    gBatch.meshes += instances;
}

void GfxDevice::EndDynamicBatching(uint32_t transformType)
{
    if (!gBatch.open)
        return;
    DynamicVBO* vbo = GetDynamicVBO();
    // The chunk was reserved at its maximum, so the counts really written are passed on before it
    // is drawn.
    vbo->ReleaseChunk(gBatch.chunk, gBatch.vertices, gBatch.indices);
    // Mesh vertices already carry their own matrices, so the draw gets a default-constructed one;
    // it has to be set before DrawChunk.
    SetWorldMatrixAndType(Matrix4x4f(), transformType);
    vbo->DrawChunk(gBatch.chunk, gBatch.channels, gBatch.declaration);
    gBatch.chunk = DynamicVBOChunk{};
    // Quads were written as triangles, six indices per quad.
    const int32_t countTopology =
        gBatch.topology == kPrimitiveQuads ? (int32_t)kPrimitiveTriangles : gBatch.topology;
    // A batch of two quads holds 12 indices and so counts as 4 triangles.
    const int32_t primitives = GetPrimitiveCount((int32_t)gBatch.indices, countTopology);
    // The time runs from BeginDynamicBatching, so it includes whatever the caller did between the
    // appends as well as the draw.
    m_Stats.AddDynamicBatchTicks((int64_t)(GetTimeBaseTicks() - gBatch.startTicks));
    m_Stats.AddDynamicBatch(primitives, (int32_t)gBatch.vertices, (int32_t)gBatch.meshes);
    // Cleared last, so IsDynamicBatchOpen still answers true while the chunk is drawn.
    gBatch.open = false;
}

void GfxDevice::ScheduleGeometryJobs(GeometryJobFunction function, const GeometryJobInstruction* instructions,
                                     uint32_t count)
{
    // The scheduler receives this device with each call; m_GeometryJobs must exist before any of
    // these four methods is used.
    m_GeometryJobs->Schedule(*this, function, instructions, count);
}

void GfxDevice::ScheduleDynamicVBOGeometryJobs(GeometryJobFunction function,
                                               const GeometryJobInstruction* instructions, uint32_t count,
                                               int32_t topology, DynamicVBOChunk* chunk)
{
    m_GeometryJobs->ScheduleDynamicVBO(*this, function, instructions, count, topology, chunk);
}

void GfxDevice::EndGeometryJob(uint32_t handle)
{
    m_GeometryJobs->End(*this, handle);
}

void GfxDevice::EndAllGeometryJobs()
{
    m_GeometryJobs->EndAll(*this);
}
