#pragma once
// Geometry jobs: worker jobs write vertices and indices straight into device buffers the device
// mapped for them (or into one dynamic-VBO chunk), and the device's thread commits the buffers once
// the job is done. Job handles come from the device's handle pool: 24-bit index, 8-bit generation.
#include <cstdint>

#include "Runtime/Core/Allocator/HandlePool.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobTypes.h"
#include "Runtime/GfxDevice/DynamicVBO.h"

class GfxDevice;
class IndexBuffer;
class VertexBuffer;

// Where a job writes, filled by the device before the job runs.
struct GeometryJobOutput
{
    void* vertexData = nullptr;
    void* indexData = nullptr;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
};

// One request, filled by the caller.
struct GeometryJobInstruction
{
    uint32_t handle = 0;
    GeometryJobOutput* output = nullptr;
    JobHandle dependency;
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    VertexBuffer* vertexBuffer = nullptr;
    int64_t vertexOffset = 0;
    int64_t vertexSize = 0;
    IndexBuffer* indexBuffer = nullptr;
    int64_t indexOffset = 0;
    int64_t indexSize = 0;
};

typedef void (*GeometryJobFunction)(void* output);

// The device buffers a job record names, as the device that maps them knows them: a device driven by
// the device client receives the client's buffer objects and maps their real buffers.
struct GeometryJobBufferMap
{
    VertexBuffer* (*vertex)(VertexBuffer* buffer) = nullptr;
    IndexBuffer* (*index)(IndexBuffer* buffer) = nullptr;
};

class GeometryJobTasks
{
public:
    static constexpr uint32_t kReserveRecords = 128;

    GeometryJobTasks();
    ~GeometryJobTasks();
    GeometryJobTasks(const GeometryJobTasks&) = delete;
    GeometryJobTasks& operator=(const GeometryJobTasks&) = delete;

    // A handle for one job; 0 (logged) when none is left.
    uint32_t CreateJobHandle() { return m_Handles.Allocate(); }
    bool IsJobHandleLive(uint32_t handle) const
    {
        return m_HandlesIssuedElsewhere ? (handle & HandlePool::kIndexMask) != 0 : m_Handles.IsValid(handle);
    }
    // Gives a live handle back without ending its job (the device client, whose jobs end elsewhere).
    bool FreeJobHandle(uint32_t handle) { return m_Handles.Free(handle); }
    // The table of a real device behind the device client: the client issues and checks the handles, and
    // the jobs are kept by the handles' indices.
    void SetHandlesIssuedElsewhere(bool elsewhere) { m_HandlesIssuedElsewhere = elsewhere; }

    void Schedule(GfxDevice& device, GeometryJobFunction function, const GeometryJobInstruction* instructions,
                  uint32_t count, const GeometryJobBufferMap* buffers = nullptr);
    void ScheduleDynamicVBO(GfxDevice& device, GeometryJobFunction function,
                            const GeometryJobInstruction* instructions, uint32_t count, int32_t topology,
                            DynamicVBOChunk* chunk);
    // Waits for the job and commits its buffers; a handle that is not live is refused (logged).
    void End(GfxDevice& device, uint32_t handle);
    // Ends every job and frees every handle.
    void EndAll(GfxDevice& device);

    size_t GetRecordCount() const { return m_Records.size(); }

private:
    struct Record
    {
        VertexBuffer* vertexBuffer = nullptr;
        IndexBuffer* indexBuffer = nullptr;
        int64_t vertexBytes = 0;
        int64_t indexBytes = 0;
        JobHandle fence;
        uint32_t chunkVertices = 0;
        uint32_t chunkIndices = 0;
    };
    void Commit(GfxDevice& device, Record& record);
    bool PrepareRecord(uint32_t handle);

    dynamic_array<Record> m_Records;
    HandlePool m_Handles;
    DynamicVBOChunk m_Chunk;
    uint32_t m_ChunkHandle;
    bool m_HandlesIssuedElsewhere = false;
};
