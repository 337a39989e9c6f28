/*
 * Runs compute work by tracking which shader writes GL has not yet been told to make visible. A
 * write leaves a stamp taken from one shared counter on its buffer or texture, and each barrier
 * kind remembers the counter value of its last issue; a resource newer than that needs a barrier.
 * Binding a resource only marks kinds as pending, and Dispatch flushes them just before it
 * launches the groups, so resources have to be bound before Dispatch is called. CPU uploads and
 * readbacks issue their barrier at once. Programs outside the class reach it through one
 * process-wide pointer.
 */
#include "Runtime/GfxDevice/GLES/GLESCompute.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// Indexed by barrier kind. The order is fixed: the methods below pass literal indices (4 image
// access, 5 command, 8 buffer update, 12 shader storage), so moving an entry silently changes
// which barrier they ask for.
const uint32_t kBarrierBits[kBarrierKindCount] = {
    GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT,   GL_UNIFORM_BARRIER_BIT,
    GL_TEXTURE_FETCH_BARRIER_BIT,       GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT,
    GL_PIXEL_BUFFER_BARRIER_BIT,        GL_TEXTURE_UPDATE_BARRIER_BIT, GL_BUFFER_UPDATE_BARRIER_BIT,
    GL_FRAMEBUFFER_BARRIER_BIT,         GL_TRANSFORM_FEEDBACK_BARRIER_BIT, GL_ATOMIC_COUNTER_BARRIER_BIT,
    GL_SHADER_STORAGE_BARRIER_BIT};

// Not owned; the destructor clears it when it still points at the dying state.
ComputeStateGLES* gCurrentComputeState = nullptr;

// Matches the plain function signature the program code takes as its binder. Buffers bound this
// way are treated as written by the shader, and a counter, if one is given, restarts at zero.
void BindThroughCurrentState(int32_t handle, int32_t binding, int32_t counterBinding, int32_t counterOffset)
{
    if (gCurrentComputeState != nullptr)
        gCurrentComputeState->BindRandomWriteBuffer(handle, binding, counterBinding, counterOffset, true, true);
}

// The logged file and line are those of this function, whichever method called it.
void Warn(const char* message)
{
    ReportLogMessage(message, 0, __FILE__, __LINE__, kLogModeWarning, 0, 0, nullptr);
}
} // namespace

ComputeStateGLES* GetCurrentComputeStateGLES()
{
    return gCurrentComputeState;
}

// Installs or removes the binder together with the pointer, so programs have no binder while no
// state is current.
void SetCurrentComputeStateGLES(ComputeStateGLES* state)
{
    gCurrentComputeState = state;
    // Programs bind their storage-buffer parameters through the current state.
    SetGLESRandomWriteBufferBinder(state != nullptr ? &BindThroughCurrentState : nullptr);
}

// Deletes GL names through m_Api, so the API object must outlive this state.
ComputeStateGLES::~ComputeStateGLES()
{
    for (auto& entry : m_Buffers)
        m_Api.DeleteBuffer(entry.second.buffer);
    for (uint32_t& buffer : m_CounterBuffers)
        m_Api.DeleteBuffer(buffer);
    if (gCurrentComputeState == this)
        SetCurrentComputeStateGLES(nullptr);
}

// A kind outside the table gives 0, a mask that asks for no barrier.
uint32_t ComputeStateGLES::BarrierBit(int32_t kind)
{
    return kind >= 0 && kind < kBarrierKindCount ? kBarrierBits[kind] : 0;
}

// For CPU access, which cannot wait for the next flush. A resource stamped 6 while the kind's last
// barrier is 4 gets a barrier; with the counter at 6 the kind becomes 6 and the counter 7, so a
// second access finds 6 >= 6 and skips it. A stamp of 0, a resource not yet written, needs none.
void ComputeStateGLES::IssueBarrierIfNeeded(uint64_t stamp, int32_t kind)
{
    if (kind < 0 || kind >= kBarrierKindCount || m_BarrierStamps[kind] >= stamp)
        return;
    m_Api.glMemoryBarrier(kBarrierBits[kind]);
    m_BarrierStamps[kind] = m_StampCounter;
    ++m_StampCounter;
    // glMemoryBarrier covers all memory, not one buffer, so the request other resources made for
    // this kind is met too.
    m_PendingBarriers &= ~kBarrierBits[kind];
}

void ComputeStateGLES::AddPendingBarrier(uint64_t stamp, int32_t kind)
{
    if (kind >= 0 && kind < kBarrierKindCount && m_BarrierStamps[kind] < stamp)
        m_PendingBarriers |= kBarrierBits[kind];
}

// Merges what the bindings asked for into a single glMemoryBarrier call. With nothing pending the
// counter stands still.
void ComputeStateGLES::FlushPendingBarriers()
{
    if (m_PendingBarriers == 0)
        return;
    // Kinds outside the mask stay pending. With 0x2200 pending under the dispatch mask 0x382C,
    // 0x2000 (shader storage) is issued and 0x200 (buffer update) waits.
    const uint32_t issued = m_PendingBarriers & m_EnabledBarriers;
    if (issued != 0)
    {
        m_Api.glMemoryBarrier(issued);
        for (int32_t kind = 0; kind < kBarrierKindCount; ++kind)
            if ((issued & kBarrierBits[kind]) != 0)
                m_BarrierStamps[kind] = m_StampCounter;
        m_PendingBarriers &= ~issued;
    }
    // Advances after the kinds were stamped, so a write stamped from now on is newer than the
    // barriers just issued.
    ++m_StampCounter;
    m_EnabledBarriers = kDrawBarriers;
}

bool ComputeStateGLES::CreateBuffer(int32_t id, int64_t count, int32_t stride, uint32_t flags)
{
    if (!m_Api.GetCaps().hasComputeShaders)
        return false;
    // Dividing avoids overflow in the product and keeps the size within 32 bits: at stride 16 up
    // to 134217727 elements pass and 134217728 is refused. Id 0 is reserved for "no buffer".
    if (id == 0 || count <= 0 || stride <= 0 || count > INT32_MAX / stride)
    {
        ErrorString(FormatString("ComputeBuffer %d: %lld elements of %d bytes cannot be created", id, (long long)count,
                                 stride)
                        .c_str());
        return false;
    }
    // Reusing an id replaces its buffer. The old one is already gone if the allocation below
    // fails.
    DestroyBuffer(id);
    ComputeBufferGLES record;
    record.size = count * stride;
    record.count = count;
    record.stride = stride;
    record.flags = flags;
    // Zero-filled, so a shader never reads what the memory held before.
    uint8_t* zeros = static_cast<uint8_t*>(VEXEL_MALLOC(kMemTempAlloc, (size_t)record.size));
    if (zeros == nullptr)
        return false;
    std::memset(zeros, 0, (size_t)record.size);
    record.buffer = m_Api.CreateBuffer(kGLBufferCopyWrite, (GLsizeiptr)record.size, zeros, GL_DYNAMIC_DRAW);
    VEXEL_FREE(kMemTempAlloc, zeros);
    m_Buffers[id] = record;
    return true;
}

void ComputeStateGLES::DestroyBuffer(int32_t id)
{
    auto found = m_Buffers.find(id);
    if (found == m_Buffers.end())
        return;
    m_Api.DeleteBuffer(found->second.buffer);
    m_Buffers.erase(found);
}

// The pointer stays valid until the buffer is destroyed or its id is created again, since map
// nodes do not move.
ComputeBufferGLES* ComputeStateGLES::FindBuffer(int32_t id)
{
    auto found = m_Buffers.find(id);
    return found != m_Buffers.end() ? &found->second : nullptr;
}

bool ComputeStateGLES::SetBufferData(int32_t id, const void* data, int64_t size)
{
    ComputeBufferGLES* record = id != 0 ? FindBuffer(id) : nullptr;
    if (record == nullptr || data == nullptr || size <= 0)
        return false;
    if (size > record->size)
    {
        ErrorString(FormatString("ComputeBuffer %d: %lld bytes do not fit its %lld", id, (long long)size,
                                 (long long)record->size)
                        .c_str());
        return false;
    }
    // A shader may have written the buffer, and this upload has to land after those writes.
    IssueBarrierIfNeeded(record->stamp, 8);
    m_Api.BufferSubData(record->buffer, kGLBufferCopyWrite, 0, (GLsizeiptr)size, data);
    record->stamp = m_StampCounter;
    AddPendingBarrier(m_StampCounter, 8);
    return true;
}

bool ComputeStateGLES::GetBufferData(int32_t id, void* destination, int64_t size)
{
    ComputeBufferGLES* record = id != 0 ? FindBuffer(id) : nullptr;
    if (record == nullptr || destination == nullptr || size <= 0)
        return false;
    // A request larger than the buffer is shortened, not refused; the rest of destination is left
    // untouched.
    size = std::min(size, record->size);
    // Without this barrier the mapping could show the contents from before the last shader write.
    IssueBarrierIfNeeded(record->stamp, 8);
    const void* mapped = m_Api.MapBufferRange(record->buffer, kGLBufferCopyWrite, 0, (GLsizeiptr)size,
                                              GL_MAP_READ_BIT);
    if (mapped == nullptr)
        return false;
    std::memcpy(destination, mapped, (size_t)size);
    m_Api.UnmapBuffer(record->buffer, kGLBufferCopyWrite);
    return true;
}

void ComputeStateGLES::SetRandomWriteTargetTexture(int32_t slot, int32_t textureID)
{
    // The unsigned cast turns a negative slot into a huge value, so one comparison rejects both
    // ends.
    if ((uint32_t)slot >= (uint32_t)kRandomWriteSlotCount)
    {
        Warn("Random write target index out of bounds");
        return;
    }
    m_HighestRandomWriteSlot = std::max(m_HighestRandomWriteSlot, slot);
    m_RandomWriteTextures[slot] = textureID;
    // A slot holds a texture or a buffer, not both; the later call wins.
    m_RandomWriteBuffers[slot] = 0;
}

void ComputeStateGLES::SetRandomWriteTargetBuffer(int32_t slot, int32_t bufferID)
{
    if ((uint32_t)slot >= (uint32_t)kRandomWriteSlotCount)
    {
        Warn("Random write target index out of bounds");
        return;
    }
    m_HighestRandomWriteSlot = std::max(m_HighestRandomWriteSlot, slot);
    m_RandomWriteBuffers[slot] = bufferID;
    m_RandomWriteTextures[slot] = 0;
}

void ComputeStateGLES::ClearRandomWriteTargets()
{
    // Slots above the highest one used are still zero, so the loop stops there. With no targets
    // set the bound is -1 and the body does not run.
    for (int32_t slot = 0; slot <= m_HighestRandomWriteSlot; ++slot)
        m_RandomWriteTextures[slot] = m_RandomWriteBuffers[slot] = 0;
    m_HighestRandomWriteSlot = -1;
}

// Creates the buffer on first use. The caller must have checked that binding is within the table.
uint32_t ComputeStateGLES::AtomicCounterBuffer(int32_t binding)
{
    if (m_CounterBuffers[binding] == 0)
    {
        const uint8_t zeros[kAtomicCounterBufferBytes] = {};
        m_CounterBuffers[binding] =
            m_Api.CreateBuffer(kGLBufferCopyWrite, kAtomicCounterBufferBytes, zeros, GL_DYNAMIC_DRAW);
    }
    return m_CounterBuffers[binding];
}

void ComputeStateGLES::BindRandomWriteBuffer(int32_t id, int32_t binding, int32_t counterBinding,
                                             int32_t counterOffset, bool resetCounter, bool markWritten)
{
    ComputeBufferGLES* record = id != 0 ? FindBuffer(id) : nullptr;
    if (record == nullptr)
        return;
    if (binding < 0 || binding >= kGLMaxShaderStorageBindings)
    {
        ErrorString(FormatString("ComputeBuffer %d: storage binding %d is beyond the %d the device tracks", id, binding,
                                 kGLMaxShaderStorageBindings)
                        .c_str());
        return;
    }
    m_Api.BindShaderStorageBuffer(binding, record->buffer);
    // Has to come before the stamp is renewed below: this compares the previous write with the
    // last storage barrier, not the write about to happen.
    AddPendingBarrier(record->stamp, 12);
    if ((record->flags & 0x100) != 0)
        AddPendingBarrier(record->stamp, 5);
    // One ahead of the counter because the flush for this very work is still to come. With the
    // counter at 5 the buffer gets 6; the flush stamps its kinds 5 and moves the counter to 6, so
    // the next use sees 5 < 6 and asks for a barrier.
    if (markWritten)
        record->stamp = m_StampCounter + 1;
    // Negative values mean the buffer has no counter; the storage binding above stands.
    if (counterBinding < 0 || counterOffset < 0)
        return;
    // A counter takes 4 bytes, so the last offset accepted is 1020 of the 1024.
    if (counterBinding >= kAtomicCounterBufferCount || counterOffset > kAtomicCounterBufferBytes - 4)
    {
        ErrorString(FormatString("ComputeBuffer %d: counter %d at %d is beyond the counter buffers", id, counterBinding,
                                 counterOffset)
                        .c_str());
        return;
    }
    record->counterBinding = counterBinding;
    record->counterOffset = counterOffset;
    const uint32_t counters = AtomicCounterBuffer(counterBinding);
    if (resetCounter)
    {
        const uint32_t zero = 0;
        // Clears just this counter's 4 bytes; other counters sharing the buffer keep their values.
        m_Api.BufferSubData(counters, kGLBufferCopyWrite, counterOffset, sizeof(zero), &zero);
    }
    m_Api.BindAtomicCounterBuffer(counterBinding, counters);
}

void ComputeStateGLES::BindRandomWriteTexture(int32_t textureID, int32_t unit)
{
    if (textureID == 0 || !m_Api.GetCaps().hasComputeShaders)
        return;
    TextureGLES* record = FindTextureGLES(textureID);
    if (record == nullptr || record->name == 0 || record->renderTextureFormat < 0 ||
        record->renderTextureFormat >= kRenderTextureFormatCount)
        return;
    // Queried once and kept; -1 means not asked yet.
    if (m_MaxImageUnits < 0)
        m_MaxImageUnits = std::max(m_Api.GetInteger(GL_MAX_IMAGE_UNITS), 0);
    if (unit < 0 || unit >= m_MaxImageUnits)
    {
        ErrorString(FormatString("Random write texture %d: image unit %d is outside the device's %d image units",
                                 textureID, unit, m_MaxImageUnits)
                        .c_str());
        return;
    }
    const int32_t format = record->renderTextureFormat;
    if (!m_Api.GetCaps().randomWriteFormatSupported[format])
    {
        Warn("Bad render texture format for random writes: Not supported as GL image unit format.");
        return;
    }
    // Same order as for buffers: the earlier write is checked first, then the texture is stamped
    // one ahead of the counter.
    AddPendingBarrier(record->writeStamp, 4);
    record->writeStamp = m_StampCounter + 1;
    // GL_TRUE binds the whole level with all its layers, so the layer argument of 0 has no effect.
    m_Api.glBindImageTexture((GLuint)unit, record->name, 0, GL_TRUE, 0, GL_WRITE_ONLY,
                             m_Api.GetTranslation().RenderTextureFormat(format));
}

// The slot number serves as image unit or storage binding. Buffers pass -1 as counter binding, so
// no counter is touched.
void ComputeStateGLES::BindRandomWriteTargets()
{
    for (int32_t slot = 0; slot <= m_HighestRandomWriteSlot; ++slot)
        if (m_RandomWriteTextures[slot] != 0)
            BindRandomWriteTexture(m_RandomWriteTextures[slot], slot);
        else if (m_RandomWriteBuffers[slot] != 0)
            BindRandomWriteBuffer(m_RandomWriteBuffers[slot], slot, -1, 0, true, true);
}

// A compile failure returns null, while a link failure returns a holder whose name Dispatch
// refuses. The caller releases the holder with DestroyProgram.
ComputeProgram* ComputeStateGLES::CreateProgram(const char* source, int64_t length)
{
    if (!m_Api.GetCaps().hasComputeShaders || source == nullptr || length <= 0)
        return nullptr;
    // The code need not be terminated: the compiler gets its own terminated copy.
    core::string text(source, (size_t)length);
    uint32_t shader = m_Api.CreateShader(5, text.c_str());
    if (shader == 0 || !m_Api.CheckShader(shader))
    {
        m_Api.DeleteShader(shader);
        return nullptr;
    }
    ComputeProgram* program = VexelNew<ComputeProgram>(kMemGfxDevice);
    program->program = m_Api.CreateComputeProgram(shader);
    // GL defers deleting a shader that is still attached to a program, so the name can be released
    // before the link result is read.
    m_Api.DeleteShader(shader);
    if (!m_Api.CheckProgram(program->program))
    {
        VEXEL_LOG_MODE(kLogModeError, "ERROR: Unable to link compute shader!", 0);
        m_Api.DeleteProgram(program->program);
        program->program = kGLUnknownName;
    }
    return program;
}

void ComputeStateGLES::DestroyProgram(ComputeProgram* program)
{
    if (program == nullptr)
        return;
    m_Api.DeleteProgram(program->program);
    VexelDelete(program, kMemGfxDevice);
}

void ComputeStateGLES::Dispatch(ComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    if (program == nullptr || program->program == 0 || program->program == kGLUnknownName)
        return;
    // Where the query entry point is absent the limits become 0, and any dispatch with a positive
    // count is refused.
    if (m_MaxGroupCounts[0] < 0)
        for (GLuint axis = 0; axis < 3; ++axis)
        {
            GLint count = 0;
            if (m_Api.glGetIntegeri_v != nullptr)
                m_Api.glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, axis, &count);
            m_MaxGroupCounts[axis] = count;
        }
    if (x < 0 || y < 0 || z < 0 || x > m_MaxGroupCounts[0] || y > m_MaxGroupCounts[1] ||
        z > m_MaxGroupCounts[2])
    {
        ErrorString(
            FormatString("Compute dispatch of %d x %d x %d thread groups refused: the device takes at most "
                         "%d x %d x %d",
                         x, y, z, m_MaxGroupCounts[0], m_MaxGroupCounts[1], m_MaxGroupCounts[2])
                .c_str());
        return;
    }
    // No group at all is no work.
    if (x == 0 || y == 0 || z == 0)
        return;
    m_Api.UseProgram(program->program, false);
    // Set right before the flush, so that only kinds a dispatch can depend on are issued; the
    // barrier must precede glDispatchCompute for the groups to see earlier writes.
    m_EnabledBarriers = kDispatchBarriers;
    FlushPendingBarriers();
    m_Api.glDispatchCompute((GLuint)x, (GLuint)y, (GLuint)z);
}
