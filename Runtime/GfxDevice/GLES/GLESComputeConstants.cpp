// Uniform buffers and value uniforms of compute programs.
#include <algorithm>
#include <climits>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESBuffers.h"
#include "Runtime/GfxDevice/GLES/GLESCompute.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// Manages the uniform buffers of compute programs and sets their loose uniforms, textures, storage
// buffers and images. Creation takes buffers from the shared pool through AcquireConstantBuffer,
// which yields null on failure, and wraps each in a holder that remembers its size. Updates go
// through those holders: new data is uploaded first, then the buffer is bound, and a buffer still
// in use is swapped for another from the pool. Destruction releases the buffer and then the
// holder. Loose uniforms take another path, written straight into the program object by name.
DataBufferGLES* AcquireConstantBuffer(int32_t size)
{
    DataBufferGLES* buffer = BufferManagerGLES::Get().AcquireBuffer(size, 6);
    if (buffer != nullptr && !buffer->EnsureSize(size))
    {
        // A buffer that cannot reach the size goes back at once, so callers test only for null and
        // own nothing after a failure.
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

// The entry points for one to four components share this signature, which lets UpdateConstants
// choose among them from a table.
typedef PFNGLPROGRAMUNIFORM1FVPROC FloatSetter;
typedef PFNGLPROGRAMUNIFORMMATRIX2FVPROC MatrixSetter;
typedef PFNGLPROGRAMUNIFORM1IVPROC IntSetter;
typedef PFNGLPROGRAMUNIFORM1UIVPROC UnsignedSetter;
} // namespace

// Each of the count slots gets either a new holder or null. One failed buffer does not stop the
// rest, so callers must check slot by slot.
void ComputeStateGLES::CreateConstantBuffers(int32_t count, const uint32_t* sizes, ComputeConstantBuffer** outBuffers)
{
    if (count <= 0 || outBuffers == nullptr)
        return;
    const bool compute = m_Api.GetCaps().hasComputeShaders;
    for (int32_t i = 0; i < count; ++i)
    {
        // Written first, so that every continue below leaves a defined null in the slot.
        outBuffers[i] = nullptr;
        if (!compute || sizes == nullptr)
            continue;
        // Compared as unsigned before the casts below: 0x80000000 would turn negative as int32_t
        // and pass a signed upper limit.
        if (sizes[i] == 0 || sizes[i] > (uint32_t)kMaxDataBufferSize)
        {
            ErrorString(FormatString("ComputeShader: a constant buffer of %u bytes cannot be created", sizes[i]).c_str());
            continue;
        }
        DataBufferGLES* buffer = AcquireConstantBuffer((int32_t)sizes[i]);
        if (buffer == nullptr)
            continue;
        ComputeConstantBuffer* holder = VexelNew<ComputeConstantBuffer>(kMemGfxDevice);
        holder->buffer = buffer;
        // The requested size is kept because UpdateConstantBuffers uses it twice, as the upper
        // limit of an upload and as the size of a replacement buffer.
        holder->size = (int32_t)sizes[i];
        outBuffers[i] = holder;
    }
}

// Null entries are skipped and freed ones set to null, so passing the same array again does
// nothing.
void ComputeStateGLES::DestroyConstantBuffers(int32_t count, ComputeConstantBuffer** buffers)
{
    if (count <= 0 || buffers == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        if (buffers[i] == nullptr)
            continue;
        // Released before the holder is deleted, since the pointer to the buffer is read from the
        // holder.
        if (buffers[i]->buffer != nullptr)
            buffers[i]->buffer->Release();
        VexelDelete(buffers[i], kMemGfxDevice);
        buffers[i] = nullptr;
    }
}

// Uploads the entries whose dirty bit is set, then binds clean and dirty ones alike. With count 3
// and dirtyMask 5 (binary 101), buffers 0 and 2 receive data and all three are bound. An entry
// that fails a check is skipped without stopping the others.
void ComputeStateGLES::UpdateConstantBuffers(int32_t count, ComputeConstantBuffer** buffers, uint32_t dirtyMask,
                                             int64_t dataSize, const uint8_t* data, const int32_t* sizes,
                                             const int32_t* offsets, const int32_t* bindPoints)
{
    if (count <= 0 || buffers == nullptr || bindPoints == nullptr)
        return;
    // The smaller of the device's limit and the backend's own constant applies, so a binding has
    // to satisfy both.
    const int32_t bindingLimit =
        std::min(m_Api.GetCaps().gles.maxUniformBufferBindings, (int32_t)kGLMaxUniformBufferBindings);
    for (int32_t i = 0; i < count; ++i)
    {
        ComputeConstantBuffer* holder = buffers[i];
        const int32_t binding = bindPoints[i];
        if (holder == nullptr || holder->buffer == nullptr || binding < 0)
            continue;
        if (binding >= bindingLimit)
        {
            ErrorString(FormatString("ComputeShader: constant buffer binding %d is beyond the device's %d", binding,
                                     bindingLimit)
                            .c_str());
            continue;
        }
        // The index is tested before the shift, because shifting by the width of the type or more
        // is undefined. Entries past the mask's bits count as clean and are only bound.
        const bool dirty = i < kComputeConstantBufferDirtyBits && (dirtyMask & (1u << i)) != 0;
        if (dirty)
        {
            // A missing array yields -1, which the range test below refuses. With 64 bytes of
            // data, size 32 at offset 48 would end at 80 and is refused too. A refused update also
            // skips the bind.
            const int64_t size = sizes != nullptr ? sizes[i] : -1;
            const int64_t offset = offsets != nullptr ? offsets[i] : -1;
            // Compared in 64 bits: offset and size are 32-bit, so their sum cannot overflow.
            if (data == nullptr || size < 0 || offset < 0 || offset + size > dataSize || size > holder->size)
            {
                ErrorString(FormatString("ComputeShader: constant buffer %d update of %lld bytes at %lld does not fit "
                                         "the %lld bytes of data or its %d-byte buffer",
                                         i, (long long)size, (long long)offset, (long long)dataSize, holder->size)
                                .c_str());
                continue;
            }
            if (holder->buffer->IsInUse())
            {
                // Replaced instead of waited on; the old one returns to the pool once the GPU is done.
                DataBufferGLES* fresh = AcquireConstantBuffer(holder->size);
                if (fresh == nullptr)
                    continue;
                // The old buffer is given up only once the new one is in hand, so a failed acquire
                // leaves the holder with a valid buffer.
                holder->buffer->Release();
                holder->buffer = fresh;
            }
            if (!holder->buffer->Upload(0, size, data + offset))
                continue;
        }
        // Runs for clean buffers as well, because they are bound for the program just like freshly
        // written ones.
        holder->buffer->RecordUse();
        m_Api.BindUniformBuffer(binding, holder->buffer->GetGLName());
    }
}

// Checks the shape and amount of data, then picks the GL setter by type, columns and rows. A float
// uniform of 3 rows, 1 column and array size 2 expects 6 elements, or 24 bytes. More than that is
// cut with a warning; less is an error and sets nothing.
void ComputeStateGLES::UpdateConstants(const ComputeConstantsUpdateGLES& update)
{
    const ComputeProgram* program = update.program;
    const ComputeUniformGLES* uniform = update.uniform;
    if (program == nullptr || program->program == 0 || program->program == kGLUnknownName || uniform == nullptr ||
        uniform->location < 0)
        return;
    // Rows and columns index the setter tables below, so they must lie in 1 to 4 here. Null data
    // passes only with size 0, and then fails the element count, which is at least 1.
    if (uniform->rows < 1 || uniform->rows > 4 || uniform->columns < 1 || uniform->columns > 4 ||
        uniform->arraySize < 1 || update.size < 0 || (update.data == nullptr && update.size != 0))
    {
        ErrorString(FormatString("ComputeShader: uniform %d of %d x %d x %d values with %lld bytes cannot be set",
                                 uniform->nameID, uniform->rows, uniform->columns, uniform->arraySize,
                                 (long long)update.size)
                        .c_str());
        return;
    }
    // Elements are four bytes wide and a trailing partial one is dropped: 14 bytes count as 3.
    const int64_t elements = update.size / 4;
    // Widened before multiplying, so a large array size cannot overflow 32 bits.
    const int64_t expected = (int64_t)uniform->rows * uniform->columns * uniform->arraySize;
    if (elements > expected)
        ReportLogMessage(FormatString("ComputeShader: Trying to set uniform with %lld elements whereas only %lld were "
                                      "expected. The excess data is being discarded.",
                                      (long long)elements, (long long)expected)
                             .c_str(),
                         0, __FILE__, __LINE__, kLogModeWarning, 0, 0, nullptr);
    else if (elements < expected)
    {
        ErrorString(FormatString("ComputeShader: Trying to set uniform with %lld elements whereas %lld were expected. "
                                 "Could not set uniform.",
                                 (long long)elements, (long long)expected)
                        .c_str());
        return;
    }
    // The count passed to GL is the array size, so GL reads exactly the expected elements.
    const GLuint name = program->program;
    const GLint location = uniform->location;
    const GLsizei count = uniform->arraySize;
    // Zero-based table index: 3 rows give 2, which selects the three-component setter.
    const int32_t row = uniform->rows - 1;
    if (uniform->type == 0)
    {
        const GLfloat* values = static_cast<const GLfloat*>(update.data);
        // Vectors must be handled first, since the matrix table starts at two columns and columns
        // - 2 would be negative here.
        if (uniform->columns == 1)
        {
            const FloatSetter setters[4] = {m_Api.glProgramUniform1fv, m_Api.glProgramUniform2fv,
                                            m_Api.glProgramUniform3fv, m_Api.glProgramUniform4fv};
            if (setters[row] != nullptr)
                setters[row](name, location, count, values);
            return;
        }
        // Several columns and one row has no setter: nothing is set.
        const MatrixSetter setters[3][4] = {
            {nullptr, m_Api.glProgramUniformMatrix2fv, m_Api.glProgramUniformMatrix2x3fv,
             m_Api.glProgramUniformMatrix2x4fv},
            {nullptr, m_Api.glProgramUniformMatrix3x2fv, m_Api.glProgramUniformMatrix3fv,
             m_Api.glProgramUniformMatrix3x4fv},
            {nullptr, m_Api.glProgramUniformMatrix4x2fv, m_Api.glProgramUniformMatrix4x3fv,
             m_Api.glProgramUniformMatrix4fv}};
        // Columns come first, as in GL's names: 3 columns and 2 rows read setters[1][1], the 3x2
        // setter.
        const MatrixSetter setter = setters[uniform->columns - 2][row];
        // GL_FALSE means no transpose, so the data must already be laid out column by column.
        if (setter != nullptr)
            setter(name, location, count, GL_FALSE, values);
    }
    else if (uniform->type == 1)
    {
        // GL has no integer matrix setters, so the row count alone decides.
        const IntSetter setters[4] = {m_Api.glProgramUniform1iv, m_Api.glProgramUniform2iv, m_Api.glProgramUniform3iv,
                                      m_Api.glProgramUniform4iv};
        if (setters[row] != nullptr)
            setters[row](name, location, count, static_cast<const GLint*>(update.data));
    }
    else
    {
        // Every type other than 0 and 1 ends up here and is sent as unsigned.
        const UnsignedSetter setters[4] = {m_Api.glProgramUniform1uiv, m_Api.glProgramUniform2uiv,
                                           m_Api.glProgramUniform3uiv, m_Api.glProgramUniform4uiv};
        if (setters[row] != nullptr)
            setters[row](name, location, count, static_cast<const GLuint*>(update.data));
    }
}

// Binds textures, then buffers, then random-write targets. A null list, or one without entries, is
// passed over and leaves its bindings alone.
void ComputeStateGLES::SetResources(const ComputeTextureListGLES* textures, const ComputeBufferListGLES* buffers,
                                    const ComputeRandomWriteListGLES* randomWrites)
{
    if (textures != nullptr && textures->entries != nullptr)
        for (int32_t i = 0; i < textures->count; ++i)
        {
            // An ID of 0 or one without a record is skipped, leaving the unit as it was. The low
            // 16 bits of unitAndSampler hold the unit, so 0x00020005 binds unit 5.
            const ComputeTextureBindingGLES& entry = textures->entries[i];
            const TextureGLES* record = entry.textureID != 0 ? FindTextureGLES(entry.textureID) : nullptr;
            if (record == nullptr)
                continue;
            AddPendingBarrier(record->writeStamp, 3);
            // BindTexture refuses (and logs) units beyond the cache's table.
            m_Api.BindTexture((int32_t)(entry.unitAndSampler & 0xFFFFu), record->name, record->target);
        }
    if (buffers != nullptr && buffers->entries != nullptr)
        for (int32_t i = 0; i < buffers->count; ++i)
        {
            const ComputeBufferBindingGLES& entry = buffers->entries[i];
            BindRandomWriteBuffer(entry.bufferID, entry.binding, entry.counterBinding, entry.counterOffset, false,
                                  false);
        }
    if (randomWrites != nullptr && randomWrites->entries != nullptr)
        for (int32_t i = 0; i < randomWrites->count; ++i)
        {
            const ComputeRandomWriteBindingGLES& entry = randomWrites->entries[i];
            // One flag bit separates images, looked up by textureID, from buffers, looked up by
            // bufferID. It is masked off to get the image unit. A buffer binding is capped at
            // INT32_MAX so that the cast cannot turn it negative.
            if ((entry.binding & kComputeImageBindingBit) != 0)
            {
                // The unit is checked against the device's image units by BindRandomWriteTexture.
                BindRandomWriteTexture(entry.textureID, (int32_t)(entry.binding & ~kComputeImageBindingBit));
                continue;
            }
            // The binding's range is checked by BindRandomWriteBuffer.
            BindRandomWriteBuffer(entry.bufferID, (int32_t)std::min(entry.binding, (uint32_t)INT32_MAX),
                                  entry.counterBinding, entry.counterOffset, false, true);
        }
}
