#pragma once
// Every GL buffer the OpenGL ES device makes is a DataBufferGLES from one process-wide pool. A buffer
// let go returns to the pool and is offered again only when the GPU can no longer be reading it (four
// frames after its last use); buffers that stay unused are deleted, large ones sooner. A buffer whose
// last use came before the last finish of the GPU's work is not in use either, so a held buffer is
// kept rather than traded after a finish. Vertex and
// index buffers (DrawBufferGLES) borrow pooled buffers. Used only on the thread that owns the GL
// context.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxBuffer.h"

class BufferManagerGLES;

constexpr int32_t kDataBufferUsageCount = 9;
// Sizes are compared doubled in 32 bits, so larger buffers are refused.
constexpr int64_t kMaxDataBufferSize = INT32_MAX / 2;
// The GPU may read a buffer for this many frames after its last use.
constexpr uint32_t kDataBufferInUseFrames = 4;

class DataBufferGLES
{
public:
    DataBufferGLES(BufferManagerGLES& manager, int32_t size, uint32_t usage);
    ~DataBufferGLES();
    DataBufferGLES(const DataBufferGLES&) = delete;
    DataBufferGLES& operator=(const DataBufferGLES&) = delete;

    // Hands the buffer back to its pool; the caller must not touch it afterwards.
    void Release();
    bool IsInUse() const;
    void RecordUse();

    // Storage of size bytes with the given contents (undefined when data is null). False (logged) for
    // a size beyond the limit.
    bool AllocateStorage(int64_t size, const void* data);
    // Grows the storage (contents lost) when there is none or it is smaller.
    bool EnsureSize(int64_t size);
    // Writes size bytes at offset. A range outside the buffer is refused (logged) before any GL call.
    bool Upload(int64_t offset, int64_t size, const void* data);
    // Null (logged) for a range outside the buffer.
    void* Map(int64_t offset, int64_t size, uint32_t access);
    void FlushMappedRange(int64_t offset, int64_t size);
    void Unmap();
    bool CopyFrom(DataBufferGLES& source, int64_t sourceOffset, int64_t destinationOffset, int64_t size);

    uint32_t GetGLName() const { return m_GLName; }
    int32_t GetSize() const { return m_Size; }
    uint32_t GetUsage() const { return m_Usage; }
    uint32_t GetGLUsage() const { return m_GLUsage; }
    bool IsAllocated() const { return m_Allocated; }
    uint32_t GetLastUseFrame() const { return m_LastUseFrame; }
    // The GL layer's target index for this buffer's data calls.
    int32_t GetTargetIndex() const;

private:
    friend class BufferManagerGLES;
    // A range [offset, offset + size) inside the buffer's size.
    bool CheckRange(int64_t offset, int64_t size, const char* what) const;

    BufferManagerGLES& m_Manager;
    uint32_t m_GLName = 0;
    int32_t m_Size = 0;
    uint32_t m_Usage = 0;
    uint32_t m_GLUsage = 0;
    bool m_Allocated = false;
    uint32_t m_LastUseFrame = 0;
    // The pool's use count at the last use; 0 before any.
    uint64_t m_LastUseSerial = 0;
};

class BufferManagerGLES
{
public:
    static BufferManagerGLES& Get();
    // Deletes every pooled buffer; the next Get makes a new pool.
    static void Destroy();
    // Null when no pool exists.
    static BufferManagerGLES* GetIfCreated();

    BufferManagerGLES() = default;
    ~BufferManagerGLES();
    BufferManagerGLES(const BufferManagerGLES&) = delete;
    BufferManagerGLES& operator=(const BufferManagerGLES&) = delete;

    // A free buffer of the usage whose size is at least size and below twice it, else a new record
    // without storage. Null (logged) for a negative size, one above kMaxDataBufferSize, or a usage
    // beyond 0-8.
    DataBufferGLES* AcquireBuffer(int64_t size, uint32_t usage);
    void OnFrameEnd();
    // The GPU has completed every command issued so far (after glFinish): no buffer used before now
    // is in use.
    void OnGPUFinished();
    // The GL context is gone: the pooled records are freed without GL calls.
    void ForgetAllBuffers();

    uint32_t GetFrameCounter() const { return m_FrameCounter; }
    size_t GetPendingCount() const { return m_PendingRelease.size(); }
    size_t GetFreeCount(uint32_t usage) const;
    // For tests of the frame arithmetic.
    void SetFrameCounter(uint32_t frame) { m_FrameCounter = frame; }

private:
    friend class DataBufferGLES;
    void ReleaseBuffer(DataBufferGLES* buffer);
    void DeleteBuffer(DataBufferGLES* buffer);
    void AddFree(DataBufferGLES* buffer);

    // Free buffers by size, in the order they were freed among equal sizes. Sorted arrays rather than
    // trees: buffers change lists every frame, and an array keeps its memory.
    typedef std::pair<int32_t, DataBufferGLES*> FreeEntry;
    uint32_t m_FrameCounter = 0;
    // Uses recorded so far, and their count at the last finish; no finish yet while m_Finished is false.
    uint64_t m_UseSerial = 0;
    uint64_t m_FinishedUseSerial = 0;
    bool m_Finished = false;
    std::vector<DataBufferGLES*> m_PendingRelease;
    std::vector<FreeEntry> m_FreeLists[kDataBufferUsageCount];
};

// Engine buffer usage to pooled-buffer usage.
struct IndexBufferUsageMapperGLES
{
    static uint32_t Map(int32_t usage) { return usage == 0 ? 3u : 4u; }
    static constexpr uint32_t kInitialUsage = 3;
};
struct VertexBufferUsageMapperGLES
{
    static uint32_t Map(int32_t usage) { return usage == 0 ? 0u : usage == 3 ? 2u : 1u; }
    static constexpr uint32_t kInitialUsage = 0;
};

// A vertex or index buffer of the device: it borrows a pooled buffer and trades it for another when
// it needs a different size or the GPU may still be reading it.
template <class Base, class Mapper>
class DrawBufferGLES : public Base
{
public:
    DrawBufferGLES();
    ~DrawBufferGLES() override;

    // Stores the description and uploads size bytes. False (logged) for a size outside 0 to
    // kMaxDataBufferSize.
    bool Update(int32_t usage, int32_t mode, int64_t size, const void* data);
    // A writable pointer to size bytes at offset (size 0: the rest of the buffer); null (logged) when
    // the range leaves the stored size or a write is already open.
    void* BeginWrite(int64_t offset, int64_t size);
    // Sends the bytesWritten bytes written since BeginWrite; more than BeginWrite allowed is refused.
    void EndWrite(int64_t bytesWritten);

    DataBufferGLES* GetDataBuffer() const { return m_DataBuffer; }
    uint32_t GetMappedUsage() const { return m_MappedUsage; }
    bool IsMapped() const { return m_Mapped; }
    const dynamic_array<uint8_t>& GetShadowCopy() const { return m_Shadow; }

private:
    bool EnsureBuffer(int64_t size);
    void ReleaseDataBuffer();

    DataBufferGLES* m_DataBuffer = nullptr;
    uint32_t m_MappedUsage = Mapper::kInitialUsage;
    dynamic_array<uint8_t> m_Shadow;
    bool m_Mapped = false;
    bool m_Writing = false;
    int64_t m_WriteOffset = 0;
    int64_t m_WriteSize = 0;
};

typedef DrawBufferGLES<IndexBuffer, IndexBufferUsageMapperGLES> IndexBufferGLES;
typedef DrawBufferGLES<VertexBuffer, VertexBufferUsageMapperGLES> VertexBufferGLES;
extern template class DrawBufferGLES<IndexBuffer, IndexBufferUsageMapperGLES>;
extern template class DrawBufferGLES<VertexBuffer, VertexBufferUsageMapperGLES>;
