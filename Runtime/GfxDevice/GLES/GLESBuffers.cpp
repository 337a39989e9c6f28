/*
 * Lends pooled GL buffers to vertex and index buffers, so that new data need not be written into
 * storage the GPU may still be reading. A draw buffer acquires a record from the pool, and the
 * record gets GL storage only once it is needed. After release the record waits in a pending list
 * until its last use is four frames old, then moves to a free list sorted by size, one list per
 * usage. OnFrameEnd drives that move and the deletion of idle buffers, and the age tests rest on
 * RecordUse being called when a buffer is used.
 */
#include "Runtime/GfxDevice/GLES/GLESBuffers.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"

namespace
{
// Created by the first Get and null again after Destroy. Release compares against it to learn
// whether a buffer's pool still exists.
BufferManagerGLES* s_Manager = nullptr;

// Indexed by pooled usage, not engine usage. Through the mappers, vertex buffers use entries 0 to
// 2 and index buffers 3 and 4: an index buffer of engine usage 0 becomes pooled usage 3 and gets
// GL_STATIC_DRAW.
const GLenum kUsageHints[kDataBufferUsageCount] = {GL_STATIC_DRAW,  GL_DYNAMIC_DRAW, GL_STREAM_COPY,
                                                   GL_STATIC_DRAW,  GL_DYNAMIC_DRAW, GL_STATIC_DRAW,
                                                   GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW};

// Looked up on each call rather than stored, because a buffer can outlive the device; the
// destructor and Unmap rely on null to skip their GL calls.
GLESApi* Api()
{
    return GetCurrentGLESApi();
}

// Takes 64 bits so that an oversized request is seen before it is narrowed to int32_t. The largest
// size let through is 1073741823, whose double, 2147483646, still fits.
bool CheckSize(int64_t size, const char* what)
{
    if (size >= 0 && size <= kMaxDataBufferSize)
        return true;
    ErrorString(FormatString("OpenGL ES: %s of %lld bytes refused (at most %lld)", what,
                             static_cast<long long>(size), static_cast<long long>(kMaxDataBufferSize))
                    .c_str());
    return false;
}
} // namespace

// DataBufferGLES

DataBufferGLES::DataBufferGLES(BufferManagerGLES& manager, int32_t size, uint32_t usage)
    : m_Manager(manager), m_Size(size), m_Usage(usage)
{
    // The size given here is only a promise until AllocateStorage runs: m_GLName stays 0 and
    // m_Allocated false. An unknown usage still gives a usable hint, but m_Usage keeps the bad
    // value, which is why the pool tests it before indexing its free lists.
    if (usage < kDataBufferUsageCount)
        m_GLUsage = kUsageHints[usage];
    else
    {
        ErrorString(FormatString("ERROR: Invalid DataBufferGLES usage: %d", static_cast<int32_t>(usage)).c_str());
        m_GLUsage = GL_DYNAMIC_DRAW;
    }
}

DataBufferGLES::~DataBufferGLES()
{
    if (m_GLName != 0)
        if (GLESApi* api = Api())
            api->DeleteBuffer(m_GLName);
}

// Usages 0 and 1 go to the array target and 3 and 4 to the element array target when typed targets
// are wanted. Otherwise data goes through copy-write, a binding that draws don't read, so an
// upload leaves the vertex and index bindings alone. Without copy buffers, 3 and 4 still use the
// element array target and everything else the array target.
int32_t DataBufferGLES::GetTargetIndex() const
{
    const GLESApi* api = Api();
    const bool typed = api != nullptr && api->GetCaps().gles.bindBuffersToTypedTargets;
    const bool copyBuffers = api != nullptr && api->GetCaps().gles.hasCopyBuffer;
    const int32_t copyTarget = copyBuffers ? kGLBufferCopyWrite : kGLBufferArray;
    switch (m_Usage)
    {
    case 0:
    case 1:
        return typed ? kGLBufferArray : copyTarget;
    case 3:
    case 4:
        return typed || !copyBuffers ? kGLBufferElementArray : copyTarget;
    default:
        return copyTarget;
    }
}

void DataBufferGLES::Release()
{
    // A buffer let go after its pool was destroyed (the device went first) is deleted at once; its
    // pool is only compared, never read.
    if (BufferManagerGLES::GetIfCreated() != &m_Manager)
    {
        VexelDelete(this, kMemGfxDevice);
        return;
    }
    m_Manager.ReleaseBuffer(this);
}

bool DataBufferGLES::IsInUse() const
{
    // After a finish, a buffer is free if its last use was counted no later than the finish. With
    // three uses before the finish the mark is 3; a buffer used again afterwards gets serial 4 and
    // falls back to the frame test.
    if (m_Manager.m_Finished && m_LastUseSerial <= m_Manager.m_FinishedUseSerial)
        return false;
    // Unsigned subtraction keeps the age right when the frame counter wraps: a last use at
    // 0xFFFFFFFF seen from frame 2 is 3 frames old, so still in use.
    return m_Manager.m_FrameCounter - m_LastUseFrame < kDataBufferInUseFrames;
}

void DataBufferGLES::RecordUse()
{
    m_LastUseFrame = m_Manager.m_FrameCounter;
    m_LastUseSerial = ++m_Manager.m_UseSerial;
}

bool DataBufferGLES::CheckRange(int64_t offset, int64_t size, const char* what) const
{
    // Compares size with what is left after offset instead of adding the two, so huge values
    // cannot overflow. In a 100-byte buffer, offset 60 with size 40 passes and size 41 fails;
    // offset 100 with size 0 passes.
    if (offset >= 0 && size >= 0 && offset <= m_Size && size <= m_Size - offset)
        return true;
    ErrorString(FormatString("OpenGL ES: %s of %lld bytes at offset %lld is outside the %d-byte buffer", what,
                             static_cast<long long>(size), static_cast<long long>(offset), m_Size)
                    .c_str());
    return false;
}

bool DataBufferGLES::AllocateStorage(int64_t size, const void* data)
{
    GLESApi* api = Api();
    if (api == nullptr || !CheckSize(size, "buffer storage"))
        return false;
    const int32_t target = GetTargetIndex();
    // The GL name is made once and kept; later calls give the same name new storage, so it stays
    // valid for whoever holds it.
    if (m_GLName == 0)
        m_GLName = api->CreateBuffer(target, static_cast<GLsizeiptr>(size), data, m_GLUsage);
    else
        api->BufferData(m_GLName, target, static_cast<GLsizeiptr>(size), data, m_GLUsage);
    // Updated only after the early return, so a refused size leaves the old size and storage in
    // place.
    m_Size = static_cast<int32_t>(size);
    m_Allocated = true;
    return true;
}

bool DataBufferGLES::EnsureSize(int64_t size)
{
    if (!m_Allocated || size > m_Size)
        return AllocateStorage(size, nullptr);
    return true;
}

bool DataBufferGLES::Upload(int64_t offset, int64_t size, const void* data)
{
    // A first upload that fills the buffer creates the storage and sends the data in one call. A
    // partial one needs storage of the full promised size first, and the bytes it doesn't cover
    // stay undefined.
    if (!m_Allocated)
    {
        if (offset == 0 && size == m_Size)
            return AllocateStorage(size, data);
        if (!AllocateStorage(m_Size, nullptr))
            return false;
    }
    if (!CheckRange(offset, size, "buffer upload"))
        return false;
    // New contents for the whole buffer re-specify it: the driver may then give it fresh storage
    // instead of waiting for earlier draws, and it does not take a static buffer for one that is
    // patched over and over.
    if (data != nullptr && offset == 0 && size == m_Size && size > 0)
        return AllocateStorage(size, data);
    if (data != nullptr && size > 0)
        Api()->BufferSubData(m_GLName, GetTargetIndex(), static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(size),
                             data);
    return true;
}

void* DataBufferGLES::Map(int64_t offset, int64_t size, uint32_t access)
{
    if (!m_Allocated && !AllocateStorage(m_Size, nullptr))
        return nullptr;
    // The range check comes first so that a bad range is logged, while an empty one inside the
    // buffer returns null quietly; GL does not accept a mapping of zero length.
    if (!CheckRange(offset, size, "buffer map") || size == 0)
        return nullptr;
    return Api()->MapBufferRange(m_GLName, GetTargetIndex(), static_cast<GLintptr>(offset),
                                 static_cast<GLsizeiptr>(size), access);
}

void DataBufferGLES::FlushMappedRange(int64_t offset, int64_t size)
{
    GLESApi* api = Api();
    if (api == nullptr || !api->GetCaps().gles.hasMapBufferRange || size == 0)
        return;
    // The check is against the whole buffer while the offset counts from the start of the mapping,
    // so the caller must stay within the mapped length. EndWrite does so by limiting its count to
    // m_WriteSize.
    if (!CheckRange(offset, size, "buffer flush"))
        return;
    api->FlushMappedBufferRange(m_GLName, GetTargetIndex(), static_cast<GLintptr>(offset),
                                static_cast<GLsizeiptr>(size));
}

void DataBufferGLES::Unmap()
{
    // Without a device the mapping went with its context.
    if (m_GLName != 0)
        if (GLESApi* api = Api())
            api->UnmapBuffer(m_GLName, GetTargetIndex());
}

bool DataBufferGLES::CopyFrom(DataBufferGLES& source, int64_t sourceOffset, int64_t destinationOffset, int64_t size)
{
    if (!m_Allocated && !AllocateStorage(m_Size, nullptr))
        return false;
    // The destination gets storage on demand, but a source without storage holds nothing to copy
    // and makes the call fail without a log entry.
    if (!source.m_Allocated || !source.CheckRange(sourceOffset, size, "buffer copy source") ||
        !CheckRange(destinationOffset, size, "buffer copy destination"))
        return false;
    Api()->CopyBufferSubData(source.m_GLName, m_GLName, static_cast<GLintptr>(sourceOffset),
                             static_cast<GLintptr>(destinationOffset), static_cast<GLsizeiptr>(size));
    return true;
}

// BufferManagerGLES

BufferManagerGLES& BufferManagerGLES::Get()
{
    if (s_Manager == nullptr)
        s_Manager = VexelNew<BufferManagerGLES>(kMemGfxDevice);
    return *s_Manager;
}

BufferManagerGLES* BufferManagerGLES::GetIfCreated()
{
    return s_Manager;
}

void BufferManagerGLES::Destroy()
{
    VexelDelete(s_Manager, kMemGfxDevice);
    s_Manager = nullptr;
}

// Only buffers in the pool's own lists are deleted here. One still lent out belongs to its
// borrower and deletes itself in Release.
BufferManagerGLES::~BufferManagerGLES()
{
    for (DataBufferGLES* buffer : m_PendingRelease)
        DeleteBuffer(buffer);
    m_PendingRelease.clear();
    for (auto& list : m_FreeLists)
    {
        for (auto& entry : list)
            DeleteBuffer(entry.second);
        list.clear();
    }
}

void BufferManagerGLES::DeleteBuffer(DataBufferGLES* buffer)
{
    VexelDelete(buffer, kMemGfxDevice);
}

size_t BufferManagerGLES::GetFreeCount(uint32_t usage) const
{
    return usage < kDataBufferUsageCount ? m_FreeLists[usage].size() : 0;
}

DataBufferGLES* BufferManagerGLES::AcquireBuffer(int64_t size, uint32_t usage)
{
    if (!CheckSize(size, "buffer"))
        return nullptr;
    if (usage >= kDataBufferUsageCount)
    {
        ErrorString(FormatString("ERROR: Invalid DataBufferGLES usage: %d", static_cast<int32_t>(usage)).c_str());
        return nullptr;
    }
    const int32_t wanted = static_cast<int32_t>(size);
    auto& list = m_FreeLists[usage];
    // Finds the smallest free buffer that is large enough, which needs the list sorted by size. A
    // request for 1000 bytes accepts 1000 to 1999; a request for 0 accepts none, since no size is
    // below 0, and gets a new record.
    auto found = std::lower_bound(list.begin(), list.end(), wanted,
                                  [](const FreeEntry& entry, int32_t key) { return entry.first < key; });
    // Below twice the size; wanted is at most INT32_MAX / 2, so the doubling cannot overflow.
    if (found != list.end() && found->first < 2 * wanted)
    {
        DataBufferGLES* buffer = found->second;
        // Taken off the list before it is lent, so no second caller can receive it.
        list.erase(found);
        return buffer;
    }
    return VexelNew<DataBufferGLES>(kMemGfxDevice, *this, wanted, usage);
}

void BufferManagerGLES::AddFree(DataBufferGLES* buffer)
{
    // After the free buffers of the same size: the one freed first is offered first.
    auto& list = m_FreeLists[buffer->m_Usage];
    const auto at = std::upper_bound(list.begin(), list.end(), buffer->m_Size,
                                     [](int32_t key, const FreeEntry& entry) { return key < entry.first; });
    list.insert(at, FreeEntry(buffer->m_Size, buffer));
}

void BufferManagerGLES::ReleaseBuffer(DataBufferGLES* buffer)
{
    // Judged by frames alone. A buffer last used in frame 10 and released in frame 12 goes to the
    // pending list, and the OnFrameEnd that raises the counter to 14 frees it.
    if (m_FrameCounter - buffer->m_LastUseFrame >= kDataBufferInUseFrames && buffer->m_Usage < kDataBufferUsageCount)
        AddFree(buffer);
    else
        m_PendingRelease.push_back(buffer);
}

void BufferManagerGLES::OnFrameEnd()
{
    ++m_FrameCounter;
    for (size_t i = 0; i < m_PendingRelease.size();)
    {
        DataBufferGLES* buffer = m_PendingRelease[i];
        if (m_FrameCounter - buffer->m_LastUseFrame >= kDataBufferInUseFrames &&
            buffer->m_Usage < kDataBufferUsageCount)
        {
            AddFree(buffer);
            // The last entry fills the gap and i stays put, so the moved entry is looked at next.
            // The order of the pending list is not kept.
            m_PendingRelease[i] = m_PendingRelease.back();
            m_PendingRelease.pop_back();
        }
        else
            ++i;
    }
    // Idle buffers are weighed only on every tenth frame, so one may outstay its limit by up to
    // nine frames.
    if (m_FrameCounter % 10 != 0)
        return;
    for (auto& list : m_FreeLists)
    {
        for (auto it = list.begin(); it != list.end();)
        {
            DataBufferGLES* buffer = it->second;
            const float age = static_cast<float>(m_FrameCounter - buffer->m_LastUseFrame);
            // Large buffers count as older, by at most 50 frames. At 600000 bytes the bonus is
            // capped at 50, so the buffer goes at age 9; at 30000 bytes it is about 5, so age 54;
            // a tiny one lasts about 59 frames.
            const float sizeBonus = std::min(static_cast<float>(buffer->m_Size) * 0.00016666666f, 50.0f);
            if (age + sizeBonus >= 59.0f)
            {
                it = list.erase(it);
                DeleteBuffer(buffer);
            }
            else
                ++it;
        }
    }
}

void BufferManagerGLES::OnGPUFinished()
{
    // A copy of the running count, so uses recorded later compare as newer than the finish.
    m_FinishedUseSerial = m_UseSerial;
    m_Finished = true;
}

void BufferManagerGLES::ForgetAllBuffers()
{
    for (DataBufferGLES* buffer : m_PendingRelease)
    {
        // With the name cleared, the destructor skips its GL call; the old name means nothing in a
        // new context and could there belong to another buffer.
        buffer->m_GLName = 0;
        DeleteBuffer(buffer);
    }
    m_PendingRelease.clear();
    for (auto& list : m_FreeLists)
    {
        for (auto& entry : list)
        {
            entry.second->m_GLName = 0;
            DeleteBuffer(entry.second);
        }
        list.clear();
    }
}

// DrawBufferGLES

template <class Base, class Mapper>
DrawBufferGLES<Base, Mapper>::DrawBufferGLES() : m_Shadow(kMemDynamicArray)
{
}

template <class Base, class Mapper>
DrawBufferGLES<Base, Mapper>::~DrawBufferGLES()
{
    ReleaseDataBuffer();
    m_Shadow.clear_dealloc();
}

template <class Base, class Mapper>
void DrawBufferGLES<Base, Mapper>::ReleaseDataBuffer()
{
    if (m_DataBuffer == nullptr)
        return;
    // Unmapped before it is handed back, so the next borrower does not receive a buffer that is
    // still mapped.
    if (m_Mapped)
    {
        m_DataBuffer->Unmap();
        m_Mapped = false;
    }
    m_DataBuffer->Release();
    m_DataBuffer = nullptr;
}

template <class Base, class Mapper>
bool DrawBufferGLES<Base, Mapper>::EnsureBuffer(int64_t size)
{
    if (m_DataBuffer != nullptr)
    {
        // A held buffer is kept when it is large enough and idle, however much larger it is; the
        // limit of twice the size applies only to buffers taken from the pool.
        if (m_DataBuffer->GetSize() < size || m_DataBuffer->IsInUse())
            ReleaseDataBuffer();
        else
            return m_MappedUsage != 2 || m_DataBuffer->EnsureSize(size);
    }
    m_DataBuffer = BufferManagerGLES::Get().AcquireBuffer(size, m_MappedUsage);
    if (m_DataBuffer == nullptr)
        return false;
    // Pooled usage 2 gets its storage here; the other usages leave it to the Upload or Map that
    // follows.
    return m_MappedUsage != 2 || m_DataBuffer->EnsureSize(size);
}

template <class Base, class Mapper>
bool DrawBufferGLES<Base, Mapper>::Update(int32_t usage, int32_t mode, int64_t size, const void* data)
{
    if (!CheckSize(size, "buffer update"))
        return false;
    if (m_Writing)
    {
        ErrorString("OpenGL ES: a buffer was updated while a write to it was open");
        return false;
    }
    // A record's usage is fixed when it is made, so a changed usage means giving the buffer back
    // and acquiring one from another list. The test has to come before SetBufferDesc stores the
    // new description.
    if (usage != this->m_Usage)
    {
        m_MappedUsage = Mapper::Map(usage);
        ReleaseDataBuffer();
    }
    this->SetBufferDesc(usage, mode, size);
    if (!EnsureBuffer(size))
        return false;
    return m_DataBuffer->Upload(0, size, data);
}

template <class Base, class Mapper>
void* DrawBufferGLES<Base, Mapper>::BeginWrite(int64_t offset, int64_t size)
{
    const int64_t stored = this->m_BufferSize;
    if (m_Writing)
    {
        ErrorString("OpenGL ES: a buffer write was begun while another was open");
        return nullptr;
    }
    // Size 0 asks for the rest: in a 100-byte buffer, offset 40 gives 60 bytes. At offset 100
    // nothing is left, the size stays 0 and the next test refuses it.
    if (size == 0 && offset >= 0 && offset <= stored)
        size = stored - offset;
    if (offset < 0 || size <= 0 || offset > stored || size > stored - offset)
    {
        ErrorString(FormatString("OpenGL ES: a write of %lld bytes at offset %lld is outside the %lld-byte buffer",
                                 static_cast<long long>(size), static_cast<long long>(offset),
                                 static_cast<long long>(stored))
                        .c_str());
        return nullptr;
    }
    const GLESApi* api = GetCurrentGLESApi();
    if (api != nullptr && api->GetCaps().gles.hasMapBufferForWrites)
    {
        void* pointer = nullptr;
        // Invalidating gives up the buffer's old contents, so the driver need not preserve them.
        // With explicit flushing only the bytes EndWrite flushes are sure to arrive. The write
        // counts as open only once mapping has succeeded.
        if (EnsureBuffer(offset + size))
            pointer = m_DataBuffer->Map(offset, size, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT |
                                                          GL_MAP_FLUSH_EXPLICIT_BIT);
        if (pointer == nullptr)
            return nullptr;
        m_Mapped = true;
        m_Writing = true;
        m_WriteOffset = offset;
        m_WriteSize = size;
        return pointer;
    }
    // Sized for the whole buffer, so an offset in the shadow equals the offset in the GL buffer
    // and EndWrite can use m_WriteOffset for both.
    if (!m_Shadow.resize_uninitialized(static_cast<size_t>(stored), true))
    {
        ErrorString("OpenGL ES: out of memory for a buffer write");
        return nullptr;
    }
    m_Writing = true;
    m_WriteOffset = offset;
    m_WriteSize = size;
    return m_Shadow.data() + offset;
}

template <class Base, class Mapper>
void DrawBufferGLES<Base, Mapper>::EndWrite(int64_t bytesWritten)
{
    if (!m_Writing)
    {
        ErrorString("OpenGL ES: a buffer write was ended that was never begun");
        return;
    }
    // Cleared before the count is checked, so a bad count still closes the write; it becomes 0 and
    // a mapped buffer is still unmapped below.
    m_Writing = false;
    if (bytesWritten < 0 || bytesWritten > m_WriteSize)
    {
        ErrorString(FormatString("OpenGL ES: %lld bytes written into a write of %lld bytes; nothing is sent",
                                 static_cast<long long>(bytesWritten), static_cast<long long>(m_WriteSize))
                        .c_str());
        bytesWritten = 0;
    }
    if (m_Mapped)
    {
        // Flush offsets count from the start of the mapped range.
        m_DataBuffer->FlushMappedRange(0, bytesWritten);
        m_DataBuffer->Unmap();
        m_Mapped = false;
        return;
    }
    if (bytesWritten > 0 && EnsureBuffer(m_WriteOffset + bytesWritten))
        m_DataBuffer->Upload(m_WriteOffset, bytesWritten, m_Shadow.data() + m_WriteOffset);
    // Engine usage 0 gives the shadow memory back after each write; other usages keep it for the
    // next one.
    if (this->m_Usage == 0)
        m_Shadow.clear_dealloc();
}

// The member definitions live in this source file, so the header's extern declarations need these
// two instantiations to link; another Base and Mapper pair would need its own line.
template class DrawBufferGLES<IndexBuffer, IndexBufferUsageMapperGLES>;
template class DrawBufferGLES<VertexBuffer, VertexBufferUsageMapperGLES>;
