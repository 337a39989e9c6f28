// The program, property, built-in parameter and draw slots of GfxDeviceGLES.
#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESDraw.h"
#include "Runtime/GfxDevice/GLES/GLESVertexAttributes.h"
#include "Runtime/GfxDevice/GLES/GLESVertexDeclaration.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

// Turns the device's program, property and draw requests into GL calls made through m_Api and the
// bound GLSL program. SetShadersThreadable stores the program with its parameter list, and
// property blocks and built-in matrices later work from those two pointers. A draw sets up the
// vertex attributes, applies pending framebuffer state and matrices, and then issues GL draws
// range by range, after testing that indices and vertices lie inside their buffers. A bind must
// come before a property block, which is ignored while no program is bound.
void GfxDeviceGLES::SetShadersThreadable(GpuProgram* const* programs, const GpuProgramParameterList* const* params,
                                         const uint8_t* const* paramsBuffers)
{
    // One GL program holds every stage: the vertex entry stands for the whole program.
    GpuProgram* program = programs != nullptr ? programs[1] : nullptr;
    // The kind the constructor stamped says what the program is, without a type lookup per pass.
    GlslGpuProgramGLES* glsl = program != nullptr && program->GetProgramKind() == kGpuProgramKindGLSLGLES
                                   ? static_cast<GlslGpuProgramGLES*>(program)
                                   : nullptr;
    // A program of another kind, or one without a parameter list for the vertex entry, counts as
    // no program. Both pointers are cleared together, so a later draw or property block cannot
    // fall back on the program bound before.
    if (glsl == nullptr || params == nullptr || params[1] == nullptr)
    {
        m_Program = nullptr;
        m_ProgramParams = nullptr;
        return;
    }
    m_Program = glsl;
    m_ProgramParams = params[1];
    // Makes the program current in GL even when the value buffer is null; with values it also
    // writes the uniforms and binds the textures through this device.
    glsl->ApplyParameters(*params[1], paramsBuffers != nullptr ? paramsBuffers[1] : nullptr, this);
    // A newly bound program has not seen the current matrices.
    m_State.dirty |= kTransformDirtyWorld | kTransformDirtyView | kTransformDirtyProjection;
}

bool GfxDeviceGLES::IsShaderActive(int32_t stage) const
{
    return m_Program != nullptr && m_Program->HasStage(stage);
}

void GfxDeviceGLES::DestroyGpuProgram(GpuProgram* program)
{
    // The base class receives the program next, so the bound pointers are dropped first; otherwise
    // the next draw or IsShaderActive would still reach it through m_Program.
    if (program != nullptr && program == m_Program)
    {
        m_Program = nullptr;
        m_ProgramParams = nullptr;
    }
    GfxDevice::DestroyGpuProgram(program);
}

// Last step before the GL draws, run by both draw methods. It works from m_State.dirty, where
// SetShadersThreadable marks the world, view and projection matrices at each bind.
void GfxDeviceGLES::UpdateBuiltinTransformParams()
{
    // Stands ahead of the program test, so a draw without a program still gets its framebuffer
    // state.
    GetFramebufferState().ApplyPending();
    if (m_Program == nullptr || m_ProgramParams == nullptr)
        return;
    UpdateBuiltinTransformParamsGLES(*m_Program, m_ProgramParams->GetBuiltinMatrixSlots(), m_State.world,
                                     GetViewMatrix(), m_State.projection, m_State.worldView, m_State.dirty);
    if (m_Compute != nullptr)
    {
        // Random write targets need compute shader support, while pending barriers are flushed
        // whenever m_Compute exists, after the targets are bound.
        if (GetGraphicsCaps().hasComputeShaders)
            m_Compute->BindRandomWriteTargets();
        m_Compute->FlushPendingBarriers();
    }
}

namespace
{
// Vector parameters of a property block: a row of 1 to 4 columns.
bool IsVectorShape(const ShaderPropertyBlock::Entry& entry)
{
    return entry.rows == 1 && entry.columns >= 1 && entry.columns <= 4;
}

bool IsMatrixShape(const ShaderPropertyBlock::Entry& entry)
{
    return entry.rows == 4 && entry.columns == 4;
}

// Bytes one vertex of a stream spans from its start: the end of its last declared channel.
int64_t StreamVertexSpan(const VertexChannelsLayout& layout, int32_t stream)
{
    int64_t span = 0;
    for (const ChannelInfo& info : layout.channels)
    {
        // A dimension of 0 marks a channel that is not declared.
        if (info.dimension == 0 || info.stream != stream)
            continue;
        // Floats and integers take 4 bytes a component, half floats 2, bytes 1; colours are 4 bytes.
        const int64_t componentBytes = info.format == 0 || info.format == 4 ? 4 : info.format == 1 ? 2 : 1;
        const int64_t components = info.format == 2 ? 4 : info.dimension;
        // Channels may come in any offset order, hence the maximum. Three floats at offset 0 end
        // at 12, two half floats at offset 12 end at 16 and a colour at offset 16 ends at 20, so
        // the span is 20. A stream without declared channels gives 0.
        span = std::max(span, (int64_t)info.offset + componentBytes * components);
    }
    return span;
}

// The vertices [first, first + count) must lie inside every stream the declaration reads; GL would
// read past a buffer's end. A range that reads no vertex passes.
bool VertexRangeFits(const VertexChannelsLayout& layout, const VertexStreamSource* streams,
                     int32_t streamCount, int64_t first, int64_t count)
{
    if (count <= 0)
        return true;
    if (first < 0)
    {
        ErrorString(FormatString("OpenGL ES: a draw from vertex %lld refused", (long long)first).c_str());
        return false;
    }
    for (int32_t i = 0; i < streamCount; ++i)
    {
        const VertexStreamSource& stream = streams[i];
        const DataBufferGLES* data = stream.buffer != nullptr
                                         ? static_cast<VertexBufferGLES*>(stream.buffer)->GetDataBuffer()
                                         : nullptr;
        const int64_t span = StreamVertexSpan(layout, i);
        // A stream without data or without declared channels offers nothing to measure and does
        // not block the draw.
        if (data == nullptr || span == 0 || stream.stride < 0)
            continue;
        // The last vertex needs its span, not a whole stride, so a buffer may end right after its
        // last channel. With first 10, count 5, stride 32 and span 28 the end is 14 * 32 + 28 =
        // 476 bytes. The arithmetic is 64-bit so that large ranges do not wrap.
        const int64_t end = (first + count - 1) * (int64_t)stream.stride + span;
        if (end > data->GetSize())
        {
            ErrorString(
                FormatString("OpenGL ES: vertices %lld to %lld are outside the %d-byte vertex buffer of "
                             "stream %d",
                             (long long)first, (long long)(first + count - 1), data->GetSize(), i)
                    .c_str());
            return false;
        }
    }
    return true;
}
} // namespace

// Overrides parameters of the bound program on top of the values written at bind time. Each entry
// is looked up by name in the bound parameter list; one the program does not have, or whose shape
// does not match, is skipped without a message.
void GfxDeviceGLES::SetShaderProperties(const ShaderPropertyBlock& properties)
{
    if (m_Program == nullptr || m_ProgramParams == nullptr || properties.GetEntries().empty())
        return;
    const dynamic_array<uint32_t>& values = properties.GetValues();
    for (const ShaderPropertyBlock::Entry& entry : properties.GetEntries())
    {
        // The block refuses entries beyond its values; one value word is the least any entry has.
        if (entry.valueIndex < 0 || (size_t)entry.valueIndex >= values.size())
            continue;
        const uint32_t* words = values.data() + entry.valueIndex;
        // Words left from the entry's start to the end of the block. This bounds the reads below,
        // whatever shape and array size the entry claims.
        const size_t available = values.size() - (size_t)entry.valueIndex;
        if (entry.textureDimension != 0)
        {
            const GpuProgramParameterList::TextureParameter* texture =
                m_ProgramParams->FindTextureParam(entry.name, entry.textureDimension);
            if (texture == nullptr)
                continue;
            GfxTextureBinding binding;
            binding.textureUnit = texture->m_Index;
            binding.samplerUnit = texture->m_SamplerIndex;
            // The texture ID sits in the entry's first word, the one word the index test above
            // guarantees.
            binding.textureID = (int32_t)words[0];
            SetTextures(2, 1, &binding);
            continue;
        }
        const GpuProgramParameterList::ValueParameter* param = m_ProgramParams->FindParam(entry.name);
        if (param == nullptr || param->m_Index < 0)
            continue;
        const float* floats = reinterpret_cast<const float*>(words);
        if (param->m_IsMatrix)
        {
            // SetMatrixUniform reads 16 floats, so a matrix cut short by the end of the block is
            // left out.
            if (IsMatrixShape(entry) && available >= 16)
                m_Program->SetMatrixUniform(param->m_Index, floats);
            continue;
        }
        if (!IsVectorShape(entry))
            continue;
        // Array elements of a uniform take consecutive locations; only as many as both sides hold.
        const int32_t arraySize = std::max(param->m_ArraySize, 1);
        const int32_t components = std::min<int32_t>(param->m_ColCount, entry.columns);
        for (int32_t i = 0; i < arraySize && i < std::max(entry.arraySize, 1); ++i)
        {
            // Elements are packed without padding, entry.columns words apart: with 3 columns,
            // element 2 starts at word 6 and needs 9 words. The first element that runs past the
            // values ends the loop; those before it stay written.
            const size_t first = (size_t)i * entry.columns;
            if (first + (size_t)entry.columns > available)
                break;
            float vector[4] = {};
            std::memcpy(vector, floats + first, (size_t)components * sizeof(float));
            m_Program->SetVectorUniform(param->m_Index + i, param->m_Type, components, vector);
        }
    }
}

void GfxDeviceGLES::DestroySubProgram(ShaderDesc::SubProgram* subProgram)
{
    if (subProgram != nullptr)
        VexelDelete(subProgram, kMemShader);
}

// Conditions for the whole call are checked first, and a failure there ends it. Each range is then
// checked on its own, and a failure there skips just that range.
void GfxDeviceGLES::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams, int32_t streamCount,
                                const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration,
                                const VertexChannelBindings& channels)
{
    if (declaration == nullptr)
        return;
    if (ranges == nullptr || rangeCount <= 0 || streamCount < 0 || (streamCount > 0 && streams == nullptr))
    {
        // Zero ranges is an empty draw and returns quietly; other bad counts or missing arrays are
        // logged.
        if (rangeCount != 0)
            ErrorString(FormatString("OpenGL ES: a draw of %d ranges over %d streams without their records",
                                     rangeCount, streamCount)
                            .c_str());
        return;
    }
    DataBufferGLES* indices = nullptr;
    if (indexBuffer != nullptr)
    {
        indices = static_cast<IndexBufferGLES*>(indexBuffer)->GetDataBuffer();
        if (indices == nullptr)
        {
            ErrorString("OpenGL ES: an indexed draw from an index buffer that holds no data");
            return;
        }
    }

    // The attributes are set up once for the whole call, so they get the largest vertex count of
    // its ranges.
    int32_t maxVertexCount = 0;
    for (int32_t i = 0; i < rangeCount; ++i)
        maxVertexCount = std::max(maxVertexCount, ranges[i].vertexCount);
    // Without base-vertex draws the attribute pointers carry range 0's base vertex instead.
    const bool baseVertexDraws = GetGraphicsCaps().gles.hasDrawBaseVertex;
    const int32_t baseVertex = ranges[0].baseVertex;
    const int32_t pointerOffset = baseVertexDraws ? 0 : baseVertex;
    // The offset moves the attribute pointers forward from the start of the vertex data, so it
    // cannot be negative. With base-vertex draws it is 0 and this test passes.
    if (pointerOffset < 0)
    {
        ErrorString(FormatString("OpenGL ES: a negative base vertex %d", baseVertex).c_str());
        return;
    }
    SetupVertexAttributesGLES(*this, channels, declaration, streams, pointerOffset, streamCount, maxVertexCount);
    UpdateBuiltinTransformParams();
    const VertexChannelsLayout& layout = static_cast<const VertexDeclarationGLES*>(declaration)->GetLayout();

    GfxDeviceStats& stats = GetFrameStats();
    bool counted = false;
    for (int32_t i = 0; i < rangeCount; ++i)
    {
        const DrawBuffersRange& range = ranges[i];
        // A mismatch is logged once, but the range is still sent to GL.
        if (m_Program != nullptr && m_Program->HasStage(kGlslSlotGeometry) &&
            m_Program->GetGeometryInputTopology() != range.topology)
            ReportLogMessageOnce(
                "The given primitive topology does not match with the topology expected by the geometry shader",
                kLogModeErrorWithLocation, 0);
        const int32_t instances = range.instanceCount;
        int32_t n = 0;
        if (indices != nullptr)
        {
            // The index range must lie in the buffer: GL would read past it.
            const int64_t end = (int64_t)range.firstIndexByte + (int64_t)range.indexCount * 2;
            // Indices take 2 bytes each: 6 indices from byte 12 end at byte 24, so a 24-byte
            // buffer passes and a shorter one does not.
            if (range.firstIndexByte < 0 || range.indexCount < 0 || end > indices->GetSize())
            {
                ErrorString(FormatString("OpenGL ES: %d indices at byte %d are outside the %d-byte index buffer",
                                         range.indexCount, range.firstIndexByte, indices->GetSize())
                                .c_str());
                continue;
            }
            // The indices reach the range's vertices from its base vertex on.
            const int64_t base = baseVertexDraws ? (int64_t)range.baseVertex : (int64_t)pointerOffset;
            if (!VertexRangeFits(layout, streams, streamCount, base + range.firstVertex, range.vertexCount))
                continue;
            m_Api.BindElementArrayBuffer(indices->GetGLName());
            m_Api.DrawElements(range.topology, (uintptr_t)range.firstIndexByte, range.indexCount,
                               baseVertexDraws ? baseVertex : 0, instances);
            n = range.indexCount;
        }
        else
        {
            if (range.firstVertex < 0 || range.vertexCount < 0)
            {
                ErrorString(FormatString("OpenGL ES: a draw of %d vertices from %d", range.vertexCount,
                                         range.firstVertex)
                                .c_str());
                continue;
            }
            if (!VertexRangeFits(layout, streams, streamCount, (int64_t)pointerOffset + range.firstVertex,
                                 range.vertexCount))
                continue;
            m_Api.DrawArrays(range.topology, range.firstVertex, range.vertexCount, instances);
            n = range.vertexCount;
        }
        stats.AddDrawRange(GetPrimitiveCountGLES(range.topology, n), range.vertexCount);
        // Several ranges count as one draw call, taken at the first range sent to GL. A call whose
        // ranges were all refused counts none.
        if (!counted)
        {
            stats.AddDrawCall();
            counted = true;
        }
    }
    if (indices != nullptr)
        indices->RecordUse();
    for (int32_t i = 0; i < streamCount; ++i)
        if (streams[i].buffer != nullptr)
            if (DataBufferGLES* data = static_cast<VertexBufferGLES*>(streams[i].buffer)->GetDataBuffer())
                data->RecordUse();
}

// Draws without a declaration or streams, so no attributes are set up here and the vertex shader
// has to make its own positions, for example from gl_VertexID. A count of 0 still goes to GL and
// counts as a draw call.
void GfxDeviceGLES::DrawNullGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    if (vertexCount < 0)
        return;
    UpdateBuiltinTransformParams();
    m_Api.DrawArrays(topology, 0, vertexCount, instanceCount);
    GetFrameStats().AddDrawRange(GetPrimitiveCountGLES(topology, vertexCount), vertexCount);
    GetFrameStats().AddDrawCall();
}
