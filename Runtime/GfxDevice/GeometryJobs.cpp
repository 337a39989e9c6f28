/*
 * Hands device memory to worker jobs and gives it back to the device once they are done. Both
 * scheduling functions note what they mapped in m_Records, found by the index bits of a job
 * handle, and Commit reads it back from there. Schedule gives a request its own record and fence,
 * while ScheduleDynamicVBO puts a whole group and its shared chunk under one request's handle. The
 * memory stays mapped until End or EndAll commits it, so one of them has to run before the device
 * uses the data.
 */
#include "Runtime/GfxDevice/GeometryJobs.h"

#include <algorithm>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Jobs/JobSubmitBatch.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"

GeometryJobTasks::GeometryJobTasks()
    : m_Records(kMemGfxDevice), m_Handles(kMemDynamicArray), m_Chunk{}, m_ChunkHandle(0)
{
}

// Waits but commits nothing, since there is no device here to end a buffer write on; GfxDevice's
// destructor runs EndAll first for that.
GeometryJobTasks::~GeometryJobTasks()
{
    // Whatever is still scheduled must finish before its output records go away.
    for (Record& record : m_Records)
        WaitForJobCompletion(record.fence);
}

// Makes sure the handle's index has a record: index 5 in an empty table grows it to 6. Growth can
// move the table, so take a Record reference after this call, not before.
bool GeometryJobTasks::PrepareRecord(uint32_t handle)
{
    // Checked before the table grows: a stale or made-up handle would index (or enlarge) it at will.
    if (!IsJobHandleLive(handle))
    {
        ErrorString(
            FormatString("Geometry job handle %u is not live; the job is not scheduled", handle).c_str());
        return false;
    }
    const size_t index = handle & HandlePool::kIndexMask;
    if (index >= m_Records.size())
        m_Records.resize_initialized(index + 1, Record{});
    return true;
}

void GeometryJobTasks::Schedule(GfxDevice& device, GeometryJobFunction function,
                                const GeometryJobInstruction* instructions, uint32_t count,
                                const GeometryJobBufferMap* buffers)
{
    if (function == nullptr || (instructions == nullptr && count != 0))
        return;
    JobSubmitBatch batch(0, 64);
    // Lets indices below 128 join the table without a reallocation during the loop.
    m_Records.reserve(kReserveRecords);
    for (uint32_t i = 0; i < count; ++i)
    {
        const GeometryJobInstruction& instruction = instructions[i];
        if (instruction.output == nullptr || !PrepareRecord(instruction.handle))
            continue;
        Record& record = m_Records[instruction.handle & HandlePool::kIndexMask];
        GeometryJobOutput& output = *instruction.output;
        // The job is submitted even when nothing gets mapped, so it must find null pointers and
        // zero counts rather than values from an earlier use.
        output = GeometryJobOutput{};
        VertexBuffer* vertexBuffer = instruction.vertexBuffer;
        IndexBuffer* indexBuffer = instruction.indexBuffer;
        if (buffers != nullptr)
        {
            // A null buffer is not passed to the translation, and a null translation keeps the
            // buffer as it is. The record later stores the translated buffer, so Commit ends the
            // write on the object it was begun on.
            vertexBuffer = vertexBuffer != nullptr && buffers->vertex != nullptr
                               ? buffers->vertex(vertexBuffer)
                               : vertexBuffer;
            indexBuffer = indexBuffer != nullptr && buffers->index != nullptr ? buffers->index(indexBuffer)
                                                                              : indexBuffer;
        }
        if (vertexBuffer != nullptr)
        {
            void* mapped =
                device.BeginVertexBufferWrite(vertexBuffer, instruction.vertexOffset, instruction.vertexSize);
            // Recorded only when the mapping worked; otherwise Commit would end a write that never
            // began.
            if (mapped != nullptr)
            {
                record.vertexBuffer = vertexBuffer;
                record.vertexBytes = instruction.vertexSize;
            }
            output.vertexData = mapped;
            output.vertexCount = mapped != nullptr ? instruction.vertexCount : 0;
        }
        if (indexBuffer != nullptr)
        {
            void* mapped =
                device.BeginIndexBufferWrite(indexBuffer, instruction.indexOffset, instruction.indexSize);
            if (mapped != nullptr)
            {
                record.indexBuffer = indexBuffer;
                record.indexBytes = instruction.indexSize;
            }
            output.indexData = mapped;
            output.indexCount = mapped != nullptr ? instruction.indexCount : 0;
        }
        // The job gets the address of the caller's output, which therefore has to stay alive until
        // the fence is done.
        batch.SubmitJob(record.fence, function, &output, instruction.dependency);
    }
    batch.Flush();
}

// Packs all requests into one chunk: collect the usable ones, order them, lay out their offsets,
// get the chunk, then submit one batch. The fence and the chunk sizes belong to the first request
// in the final order, so ending that handle ends the group.
void GeometryJobTasks::ScheduleDynamicVBO(GfxDevice& device, GeometryJobFunction function,
                                          const GeometryJobInstruction* instructions, uint32_t count,
                                          int32_t topology, DynamicVBOChunk* chunk)
{
    if (function == nullptr || instructions == nullptr || count == 0 || chunk == nullptr)
        return;
    m_Records.reserve(kReserveRecords);
    DynamicVBO* vbo = device.GetDynamicVBO();
    if (vbo == nullptr)
        return;
    if (chunk->info == nullptr)
        chunk->info = vbo->AllocateChunkInfo();

    // Pointers are sorted instead of the requests, which leaves the caller's array untouched.
    dynamic_array<const GeometryJobInstruction*> order(kMemTempAlloc);
    order.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        if (instructions[i].output == nullptr || !IsJobHandleLive(instructions[i].handle))
        {
            ErrorString(FormatString("Geometry job handle %u is not live; the job is not scheduled",
                                     instructions[i].handle)
                            .c_str());
            continue;
        }
        order.push_back(&instructions[i]);
    }
    if (order.empty())
        return;
    if (order.size() <= 127)
    {
        // Equal counts keep the caller's order. Whichever request ends up first lends its stride
        // and handle to the whole group; groups of 128 or more are not reordered.
        std::stable_sort(order.begin(), order.end(),
                         [](const GeometryJobInstruction* a, const GeometryJobInstruction* b)
                         { return a->output->vertexCount > b->output->vertexCount; });
    }

    // Each request's vertices start at a multiple of its own stride.
    dynamic_array<uint64_t> offsets(kMemTempAlloc);
    offsets.resize_uninitialized(order.size());
    uint64_t vertexBytes = 0;
    uint64_t indexTotal = 0;
    for (size_t i = 0; i < order.size(); ++i)
    {
        // A stride of 0 counts as 1, which keeps the divisions below valid.
        const uint32_t stride = order[i]->stride != 0 ? order[i]->stride : 1;
        // Three vertices of stride 32 end at byte 96; a next request of stride 20 then starts at
        // 100, and its two vertices end at 140.
        vertexBytes = (vertexBytes + stride - 1) / stride * stride;
        offsets[i] = vertexBytes;
        vertexBytes += (uint64_t)order[i]->vertexCount * stride;
        indexTotal += order[i]->indexCount;
    }
    const uint32_t firstStride = order[0]->stride != 0 ? order[0]->stride : 1;
    // The chunk is measured in vertices of the first stride, rounded up: 140 bytes at stride 32
    // ask for 5.
    const uint64_t vertexTotal = (vertexBytes + firstStride - 1) / firstStride;
    // The sums are 64-bit so that this test sees the true totals before they are narrowed for
    // GetChunk.
    if (vertexTotal > 0xFFFFFFFFull || indexTotal > 0xFFFFFFFFull)
    {
        ErrorString("Geometry jobs ask for more dynamic buffer space than a chunk can hold");
        return;
    }
    const uint32_t firstHandle = order[0]->handle;
    // The result can be ignored: only live handles got into the order.
    PrepareRecord(firstHandle);
    if (vertexTotal != 0 || indexTotal != 0)
    {
        if (!vbo->GetChunk(firstStride, (uint32_t)vertexTotal, (uint32_t)indexTotal, topology, chunk))
        {
            ErrorString("Geometry jobs could not get a dynamic buffer chunk");
            return;
        }
        // One chunk is remembered at a time, so end a group before scheduling the next one that
        // needs a chunk.
        m_Chunk = *chunk;
        m_ChunkHandle = firstHandle;
        Record& first = m_Records[firstHandle & HandlePool::kIndexMask];
        // Nonzero sizes also steer Commit into its chunk branch.
        first.chunkVertices = (uint32_t)vertexTotal;
        first.chunkIndices = (uint32_t)indexTotal;
    }
    dynamic_array<JobBatchEntry> jobs(kMemTempAlloc);
    jobs.reserve(order.size());
    uint64_t indicesSoFar = 0;
    for (size_t i = 0; i < order.size(); ++i)
    {
        GeometryJobOutput& output = *order[i]->output;
        output.vertexData = order[i]->vertexCount != 0 && chunk->vertexData != nullptr
                                ? chunk->vertexData + offsets[i]
                                : nullptr;
        // Counted in indices, not bytes: after requests of 6 and 12 indices, the third starts at
        // 18.
        output.indexData = order[i]->indexCount != 0 && chunk->indexData != nullptr
                               ? chunk->indexData + indicesSoFar
                               : nullptr;
        output.vertexCount = order[i]->vertexCount;
        output.indexCount = order[i]->indexCount;
        indicesSoFar += order[i]->indexCount;
        jobs.push_back(JobBatchEntry{function, &output});
    }
    Record& first = m_Records[firstHandle & HandlePool::kIndexMask];
    SubmitJobBatch(first.fence, jobs.data(), (int32_t)jobs.size());
}

// Waits in every branch, then returns whatever the record holds and clears it, so committing the
// same record again only waits.
void GeometryJobTasks::Commit(GfxDevice& device, Record& record)
{
    if (record.vertexBuffer != nullptr || record.indexBuffer != nullptr)
    {
        // The job may still be writing to the mapped memory, so the wait has to come before the
        // write is ended.
        WaitForJobCompletion(record.fence);
        if (record.vertexBuffer != nullptr)
            device.EndVertexBufferWrite(record.vertexBuffer, record.vertexBytes);
        if (record.indexBuffer != nullptr)
            device.EndIndexBufferWrite(record.indexBuffer, record.indexBytes);
        record.vertexBuffer = nullptr;
        record.indexBuffer = nullptr;
        record.vertexBytes = 0;
        record.indexBytes = 0;
    }
    else if (record.chunkVertices != 0 || record.chunkIndices != 0)
    {
        WaitForJobCompletion(record.fence);
        if (m_Chunk.info != nullptr || m_Chunk.vertexData != nullptr)
        {
            // Must not create a VBO: EndAll also runs from the base destructor, where the concrete
            // device's factory is gone.
            if (DynamicVBO* vbo = device.GetDynamicVBOIfCreated())
                vbo->ReleaseChunk(m_Chunk, record.chunkVertices, record.chunkIndices);
            m_Chunk = DynamicVBOChunk{};
            m_ChunkHandle = 0;
        }
        record.chunkVertices = 0;
        record.chunkIndices = 0;
    }
    else
    {
        // Nothing was mapped, yet the job may still be using its output record.
        WaitForJobCompletion(record.fence);
    }
}

void GeometryJobTasks::End(GfxDevice& device, uint32_t handle)
{
    if (!IsJobHandleLive(handle))
    {
        ErrorString(FormatString("EndGeometryJob: job handle %u is not live", handle).c_str());
        return;
    }
    // Handles issued elsewhere are not in this pool, so their issuer frees them.
    if (!m_HandlesIssuedElsewhere)
        m_Handles.Free(handle);
    const size_t index = handle & HandlePool::kIndexMask;
    // A live handle that was never scheduled may have no record; there is nothing to commit then.
    if (index < m_Records.size())
        Commit(device, m_Records[index]);
}

void GeometryJobTasks::EndAll(GfxDevice& device)
{
    for (Record& record : m_Records)
        Commit(device, record);
    // Comes after the commits, so no index is handed out again while its old job is running.
    m_Handles.RebuildFreeList();
}
