/*
 * Implements a graphics device without a GPU, so tests can check what the engine asks of it. Most
 * calls become a text entry in m_Log, built by Entry and the Put overloads through REC; many then
 * continue into the GfxDevice base. Buffers, matrices, render targets and draws are also kept as
 * plain data for reading back. RecordingDynamicVBO, made by CreateDynamicVBO, reports its calls
 * and chunk draws to the same device. Switches such as m_FailBufferCreation, m_FailBufferWrites
 * and m_ValidState let a test play out failures.
 */
#include "Tests/Support/RecordingGfxDevice.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// Without this overload a bool would go through the general template and print as 1 or 0.
void Put(std::ostringstream& out, bool value)
{
    out << (value ? "true" : "false");
}
// Strings are quoted, and null prints as an empty pair of quotes, so a null label and an empty one
// look alike in the log.
void Put(std::ostringstream& out, const char* value)
{
    out << '"' << (value != nullptr ? value : "") << '"';
}
// Addresses differ between runs, so a pointer shows only whether it was set. That keeps entries
// comparable with fixed text.
template <class T> void Put(std::ostringstream& out, T* value)
{
    if (value == nullptr)
        out << "null";
    else
        out << "ptr";
}
// Takes the remaining types with the stream's default format: floats get up to six significant
// digits, so 1.0f prints as 1 and 0.5f as 0.5.
template <class T> void Put(std::ostringstream& out, const T& value)
{
    out << value;
}
// Fields are separated by spaces, not commas, so a rectangle still reads as one argument: {0 0 64
// 64}.
void Put(std::ostringstream& out, const RectInt& rect)
{
    out << '{' << rect.x << ' ' << rect.y << ' ' << rect.width << ' ' << rect.height << '}';
}

// Entry("SetStencilRef", 3) gives SetStencilRef(3), while a name alone gets no parentheses.
// CountCallsNamed relies on both forms.
template <class... Args> std::string Entry(const char* name, const Args&... args)
{
    std::ostringstream out;
    out << name;
    if constexpr (sizeof...(Args) > 0)
    {
        out << '(';
        // The fold over the comma operator handles the arguments from left to right; the flag
        // leaves out the separator before the first.
        bool first = true;
        ((out << (first ? "" : ", "), Put(out, args), first = false), ...);
        out << ')';
    }
    return out.str();
}

// Maps [offset, offset + size) of a buffer's bytes; size 0 maps the rest. Null when outside.
void* MapBytes(std::vector<uint8_t>& bytes, int64_t offset, int64_t size)
{
    // An offset equal to the size gets past this check; with a size above 0 it is then turned away
    // below, as no bytes remain.
    if (offset < 0 || size < 0 || offset > (int64_t)bytes.size())
        return nullptr;
    if (size == 0)
        size = (int64_t)bytes.size() - offset;
    // Compares with what is left after the offset instead of adding offset and size, which could
    // overflow. In a 100-byte buffer, offset 60 with size 0 maps 40 bytes, and with size 41 gives
    // null.
    if (size > (int64_t)bytes.size() - offset || bytes.empty())
        return nullptr;
    return bytes.data() + offset;
}
} // namespace

// The arguments are evaluated only while recording, so they must have no side effects the device
// needs. The do/while makes the macro a single statement, which the unbraced if/else in Clear
// depends on.
#define REC(...)                                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        if (m_RecordCalls)                                                                                   \
            m_Log->push_back(Entry(__VA_ARGS__));                                                            \
    } while (0)

// Hands out ordinary zeroed memory as a chunk to be filled, or refuses when the test asked for
// failure. The expected order is GetChunk, writing, ReleaseChunk, DrawChunk, all before EndOfFrame
// frees the memory.
bool RecordingDynamicVBO::GetChunk(uint32_t stride, uint32_t maxVertices, uint32_t maxIndices,
                                   int32_t topology, DynamicVBOChunk* chunk)
{
    m_Device.Record(Entry("DynamicVBO::GetChunk", stride, maxVertices, maxIndices, topology));
    if (chunk == nullptr)
        return false;
    // A positive m_ChunksLeft counts down to 0, where requests are refused; a negative one never
    // runs out. With 2 left, the third request fails.
    const bool allowed = !m_FailChunks && m_ChunksLeft != 0;
    if (!allowed)
    {
        // Null pointers mark the chunk as unusable, so a later DrawChunk on it returns early.
        chunk->vertexData = nullptr;
        chunk->indexData = nullptr;
        return false;
    }
    if (m_ChunksLeft > 0)
        --m_ChunksLeft;
    // A chunk that already has an info keeps it, and the assignment below wipes what its last use
    // left there.
    if (chunk->info == nullptr)
        chunk->info = AllocateChunkInfo();
    DynamicVBOChunkInfo& info = *chunk->info;
    info = DynamicVBOChunkInfo{};
    info.stride = stride;
    info.maxVertices = maxVertices;
    // Four vertices make a quad and a quad takes six indices, so 10 vertices give 2 quads and 12
    // indices. The caller's maxIndices is ignored in that case.
    info.maxIndices = topology == kPrimitiveQuads ? maxVertices / 4 * 6 : maxIndices;
    info.topology = topology;
    const size_t vertexBytes = (size_t)stride * maxVertices;
    const size_t indexBytes = (size_t)info.maxIndices * sizeof(uint16_t);
    // One block holds the vertices, the padding and the indices. The extra 16 bytes cover the at
    // most 15 lost by aligning the index part.
    m_Blocks.emplace_back(new uint8_t[vertexBytes + indexBytes + 16]());
    uint8_t* block = m_Blocks.back().get();
    chunk->vertexData = block;
    // Rounds the index start up to a multiple of 16: 3 vertices of 20 bytes end at 60, so the
    // indices begin at 64.
    chunk->indexData = (uint16_t*)(void*)(block + ((vertexBytes + 15) & ~(size_t)15));
    if (topology == kPrimitiveQuads)
    {
        // Quad indices are written here, not by the caller, as two triangles sharing a diagonal:
        // quad 1 becomes 4, 5, 6 and 4, 6, 7.
        for (uint32_t q = 0; q < maxVertices / 4; ++q)
        {
            const uint16_t v = (uint16_t)(q * 4);
            const uint16_t quad[6] = {v, (uint16_t)(v + 1), (uint16_t)(v + 2),
                                      v, (uint16_t)(v + 2), (uint16_t)(v + 3)};
            std::memcpy(chunk->indexData + q * 6, quad, sizeof(quad));
        }
    }
    return true;
}

// Notes how much of the chunk was really filled. DrawChunk uses these counts when its own count
// arguments are 0.
void RecordingDynamicVBO::ReleaseChunk(DynamicVBOChunk& chunk, uint32_t actualVertices,
                                       uint32_t actualIndices)
{
    m_Device.Record(Entry("DynamicVBO::ReleaseChunk", actualVertices, actualIndices));
    if (chunk.info == nullptr)
        return;
    chunk.info->actualVertices = actualVertices;
    // For quads the count follows from the vertices and actualIndices is ignored: 8 vertices give
    // 12 indices.
    chunk.info->actualIndices =
        chunk.info->topology == kPrimitiveQuads ? actualVertices / 4 * 6 : actualIndices;
}

// Turns a filled chunk into a RecordedChunkDraw on the device and updates the frame statistics.
// The call is reported first, so even a chunk with nothing to draw is passed to Record.
void RecordingDynamicVBO::DrawChunk(const DynamicVBOChunk& chunk, const VertexChannelBindings& channels,
                                    VertexDeclaration* declaration, uint32_t stride, uint32_t firstVertex,
                                    uint32_t vertexCount, uint32_t firstIndex, uint32_t indexCount)
{
    m_Device.Record(Entry("DynamicVBO::DrawChunk", stride, firstVertex, vertexCount, firstIndex, indexCount));
    if (chunk.info == nullptr || chunk.vertexData == nullptr || chunk.info->actualVertices == 0)
        return;
    const DynamicVBOChunkInfo& info = *chunk.info;
    RecordedChunkDraw draw;
    // A 0 in stride, vertexCount or indexCount stands for the chunk's own value, as set by
    // GetChunk or ReleaseChunk.
    draw.stride = stride != 0 ? stride : info.stride;
    draw.vertexCount = vertexCount != 0 ? vertexCount : info.actualVertices;
    draw.indexCount = indexCount != 0 ? indexCount : info.actualIndices;
    // GetChunk has already split quads into indexed triangles, so the draw is described, and its
    // primitives are counted, as triangles.
    draw.topology = info.topology == kPrimitiveQuads ? (int32_t)kPrimitiveTriangles : info.topology;
    draw.declaration = declaration;
    draw.channels = channels;
    // The contents are copied because EndOfFrame frees the chunk's memory while the recorded draw
    // lives on. With recording off, the draw still has its counts but its vectors stay empty.
    if (m_Device.IsRecordingCalls())
    {
        const uint8_t* vertices = chunk.vertexData + (size_t)firstVertex * draw.stride;
        draw.vertices.assign(vertices, vertices + (size_t)draw.vertexCount * draw.stride);
        if (chunk.indexData != nullptr)
            draw.indices.assign(chunk.indexData + firstIndex, chunk.indexData + firstIndex + draw.indexCount);
    }
    GfxDeviceStats& stats = m_Device.GetFrameStats();
    stats.AddDrawCall();
    // Primitives come from the indices when there are some, otherwise from the vertices: 12
    // indices as triangles make 4.
    const uint32_t primitiveSource = draw.indexCount != 0 ? draw.indexCount : draw.vertexCount;
    stats.AddDrawRange(GetPrimitiveCount((int32_t)primitiveSource, draw.topology), (int32_t)draw.vertexCount);
    // Comes last because draw is moved from here and its counts are needed above.
    m_Device.AddChunkDraw(std::move(draw));
}

// Ends the life of the memory behind each chunk handed out so far; vertexData and indexData must
// not be used afterwards. The infos stay in m_Infos, so chunk.info remains usable.
void RecordingDynamicVBO::EndOfFrame()
{
    ++m_FrameEnds;
    m_Blocks.clear();
}

// Each info is allocated on its own, so its address stays the same when m_Infos grows. The lock
// lets several threads ask at once.
DynamicVBOChunkInfo* RecordingDynamicVBO::AllocateChunkInfo()
{
    std::lock_guard<std::mutex> lock(m_InfosMutex);
    m_Infos.emplace_back(new DynamicVBOChunkInfo());
    return m_Infos.back().get();
}

// Starts as a working device: recording is on, the state is valid, failures are off and fences
// count from 1.
RecordingGfxDevice::RecordingGfxDevice()
    : m_Log(&m_Calls), m_RecordCalls(true), m_ValidState(true), m_HandleInvalidStateDefault(true),
      m_RecoveryRestoresValidState(true), m_SRGBWrite(false), m_ReadScreenPixelsResult(true),
      m_Wireframe(false), m_ScissorEnabled(false), m_FailBufferCreation(false), m_FailBufferWrites(false),
      m_FrameStatsResetTiming(1), m_ActiveColorCount(1), m_ActiveColor{}, m_ActiveDepth(nullptr),
      m_NextFence(1)
{
    // These two surfaces are members, not heap objects. The backBuffer mark keeps
    // DestroyRenderSurface and DeallocRenderSurface from deleting them.
    m_OwnBackBufferColor.colorSurface = 1;
    m_OwnBackBufferColor.backBuffer = 1;
    m_OwnBackBufferColor.width = 64;
    m_OwnBackBufferColor.height = 64;
    m_OwnBackBufferDepth.backBuffer = 1;
    m_OwnBackBufferDepth.width = 64;
    m_OwnBackBufferDepth.height = 64;
    m_OwnBackBufferDepth.volumeDepth = 1;
    m_BackBufferColor = &m_OwnBackBufferColor;
    m_BackBufferDepth = &m_OwnBackBufferDepth;
    // The back buffer is bound from the start, so the target getters give a 64 x 64 surface before
    // the first SetRenderTargets.
    m_ActiveColor[0] = m_BackBufferColor;
    m_ActiveDepth = m_BackBufferDepth;
    m_Renderer = kGfxRendererNull;
    m_IsThreadable = true;
}

RecordingGfxDevice::~RecordingGfxDevice()
{
    // As a real device: geometry jobs end and the base's buffers go while this device still exists.
    GfxDevice::EndAllGeometryJobs();
    DestroyImmediateModeData();
    // The dynamic VBO refers back to this device through m_Device, so it is destroyed while the
    // members here still exist.
    DestroyDynamicVBO();
}

// Compares the whole entry, arguments included: SetDeviceTag(3) does not count SetDeviceTag(4).
int32_t RecordingGfxDevice::CountCalls(const std::string& entry) const
{
    return (int32_t)std::count(m_Log->begin(), m_Log->end(), entry);
}

// Matches the name with whatever arguments. The check for the parenthesis keeps longer names out,
// so Clear does not count ClearRandomWriteTargets.
int32_t RecordingGfxDevice::CountCallsNamed(const std::string& name) const
{
    return (int32_t)std::count_if(m_Log->begin(), m_Log->end(),
                                  [&name](const std::string& entry)
                                  {
                                      return entry == name || (entry.size() > name.size() &&
                                                               entry.compare(0, name.size(), name) == 0 &&
                                                               entry[name.size()] == '(');
                                  });
}

// Looks at the dynamic VBO without creating one, and gives 0 while there is none. The cast holds
// because CreateDynamicVBO makes no other type.
int32_t RecordingGfxDevice::GetDynamicVBOFrameEnds() const
{
    const DynamicVBO* vbo = GetDynamicVBOIfCreated();
    return vbo != nullptr ? static_cast<const RecordingDynamicVBO*>(vbo)->GetFrameEnds() : 0;
}

// Adds to the end of the queue, so answers from several calls are used up in the order they were
// given.
void RecordingGfxDevice::QueueHandleInvalidStateAnswers(std::initializer_list<bool> answers)
{
    m_HandleInvalidStateAnswers.insert(m_HandleInvalidStateAnswers.end(), answers.begin(), answers.end());
}

// Null puts the device's own surface back. The active targets are left alone: they still point to
// the former surfaces until SetRenderTargets changes them.
void RecordingGfxDevice::SetBackBufferSurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    m_BackBufferColor = color != nullptr ? color : &m_OwnBackBufferColor;
    m_BackBufferDepth = depth != nullptr ? depth : &m_OwnBackBufferDepth;
}

// Empties only the recorded draws; the call log and the statistics keep their contents.
void RecordingGfxDevice::ClearDraws()
{
    m_Draws.clear();
    m_ChunkDraws.clear();
}

void RecordingGfxDevice::InvalidateState()
{
    // The entry is written before the base runs, so calls the base makes back into this class are
    // listed after it. The other forwarding methods keep the same order.
    REC("InvalidateState");
    GfxDevice::InvalidateState();
}

void RecordingGfxDevice::BeginPluginRendering()
{
    REC("BeginPluginRendering");
    GfxDevice::BeginPluginRendering();
}

void RecordingGfxDevice::EndPluginRendering()
{
    REC("EndPluginRendering");
    GfxDevice::EndPluginRendering();
}

int32_t RecordingGfxDevice::GetDeviceLevel() const
{
    // Read from the shared caps on each call, so a test that changes the caps changes the answer
    // at once.
    return GetGraphicsCaps().gles.apiLevel;
}

void RecordingGfxDevice::SetDeviceTag(int32_t tag)
{
    REC("SetDeviceTag", tag);
    GfxDevice::SetDeviceTag(tag);
}

void RecordingGfxDevice::Clear(uint32_t clearFlags, const float* color, float depth, int32_t stencil)
{
    // The colour has to be checked before its four components are read. Null is logged as the
    // quoted word, so the entry has four arguments instead of seven.
    if (color != nullptr)
        REC("Clear", clearFlags, color[0], color[1], color[2], color[3], depth, stencil);
    else
        REC("Clear", clearFlags, "null", depth, stencil);
}

void RecordingGfxDevice::SetInvertProjectionMatrix(bool enabled)
{
    REC("SetInvertProjectionMatrix", enabled);
    GfxDevice::SetInvertProjectionMatrix(enabled);
}

void RecordingGfxDevice::BlendBarrier()
{
    REC("BlendBarrier");
}

// Returns a StateObject disguised as the engine's opaque state type. m_States owns it, so callers
// have nothing to free, and equal descriptions still get separate objects.
DeviceBlendState* RecordingGfxDevice::CreateBlendState(const GfxBlendState& blend)
{
    REC("CreateBlendState");
    // The first field tells the kinds apart: 0 blend, 1 depth, 2 stencil, 3 raster. The
    // description is kept for blend alone, because DrawBuffers stores it with the draw.
    m_States.emplace_back(new StateObject{0, blend});
    return (DeviceBlendState*)(void*)m_States.back().get();
}

// The description is dropped and does not appear in the entry either, so a test sees that a depth
// state was made but not what it holds. The stencil and raster versions work alike.
DeviceDepthState* RecordingGfxDevice::CreateDepthState(const GfxDepthState&)
{
    REC("CreateDepthState");
    m_States.emplace_back(new StateObject{1, {}});
    return (DeviceDepthState*)(void*)m_States.back().get();
}

DeviceStencilState* RecordingGfxDevice::CreateStencilState(const GfxStencilState&)
{
    REC("CreateStencilState");
    m_States.emplace_back(new StateObject{2, {}});
    return (DeviceStencilState*)(void*)m_States.back().get();
}

DeviceRasterState* RecordingGfxDevice::CreateRasterState(const GfxRasterState&)
{
    REC("CreateRasterState");
    m_States.emplace_back(new StateObject{3, {}});
    return (DeviceRasterState*)(void*)m_States.back().get();
}

void RecordingGfxDevice::SetBlendState(const DeviceBlendState* state)
{
    REC("SetBlendState", state);
    // Undoes the cast of CreateBlendState, so the pointer must come from that method. Null selects
    // a default GfxBlendState.
    m_CurrentBlend = state != nullptr ? reinterpret_cast<const StateObject*>(state)->blend : GfxBlendState();
}

void RecordingGfxDevice::SetRasterState(const DeviceRasterState* state)
{
    // A state prints as ptr or null, so the log shows that one was bound, not which. The same goes
    // for the depth and stencil setters.
    REC("SetRasterState", state);
}

void RecordingGfxDevice::SetDepthState(const DeviceDepthState* state)
{
    REC("SetDepthState", state);
}

void RecordingGfxDevice::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    REC("SetStencilState", state, stencilRef);
}

void RecordingGfxDevice::SetStencilRefBits(int32_t bits)
{
    REC("SetStencilRefBits", bits);
    GfxDevice::SetStencilRefBits(bits);
}

void RecordingGfxDevice::SetSRGBWrite(bool enabled)
{
    REC("SetSRGBWrite", enabled);
    m_SRGBWrite = enabled;
}

bool RecordingGfxDevice::GetSRGBWrite()
{
    // Even the query is logged, unlike GetWireframe, so it has to be counted when a test compares
    // the whole log.
    REC("GetSRGBWrite");
    return m_SRGBWrite;
}

void RecordingGfxDevice::SetInvertFrontFace(bool invert)
{
    REC("SetInvertFrontFace", invert);
    m_InvertFrontFace = invert;
}

void RecordingGfxDevice::SetForceCullMode(int32_t mode)
{
    REC("SetForceCullMode", mode);
    m_ForceCullMode = mode;
}

void RecordingGfxDevice::SetWireframe(bool wireframe)
{
    REC("SetWireframe", wireframe);
    m_Wireframe = wireframe;
}

bool RecordingGfxDevice::GetWireframe() const
{
    return m_Wireframe;
}

// The entry has the type but not the matrix. Storing m_World is the work of SetWorldMatrix, not of
// this method.
void RecordingGfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType)
{
    REC("SetWorldMatrixAndType", transformType);
    GfxDevice::SetWorldMatrixAndType(matrix, transformType);
}

void RecordingGfxDevice::SetWorldMatrix(const Matrix4x4f& matrix)
{
    // Matrix values stay out of the log; a test reads them back through the getters.
    REC("SetWorldMatrix");
    m_World = matrix;
}

void RecordingGfxDevice::SetViewMatrix(const Matrix4x4f& matrix)
{
    REC("SetViewMatrix");
    m_View = matrix;
}

void RecordingGfxDevice::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    REC("SetProjectionMatrix");
    // Two forms are kept: the matrix as given, and one converted to the depth range the caps ask
    // for. The shader parameter gets the converted one, so GetProjectionMatrix and the value
    // shaders see can differ.
    m_Projection = matrix;
    m_DeviceProjection = matrix;
    CalculateDeviceProjectionMatrix(m_DeviceProjection, GetGraphicsCaps().usesOpenGLConventions, false);
    m_BuiltinParamValues.matrices[kShaderMatProj] = m_DeviceProjection;
}

const Matrix4x4f& RecordingGfxDevice::GetWorldViewMatrix() const
{
    // Worked out on each request, starting from the view and multiplying the world in. The
    // reference points to a member that the next call overwrites, so copy the result to keep it.
    m_WorldView = m_View;
    m_WorldView *= m_World;
    return m_WorldView;
}

const Matrix4x4f& RecordingGfxDevice::GetWorldMatrix() const
{
    return m_World;
}

const Matrix4x4f& RecordingGfxDevice::GetViewMatrix() const
{
    return m_View;
}

const Matrix4x4f& RecordingGfxDevice::GetProjectionMatrix() const
{
    return m_Projection;
}

const Matrix4x4f& RecordingGfxDevice::GetDeviceProjectionMatrix() const
{
    return m_DeviceProjection;
}

void RecordingGfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesGLDepthRange,
                                                         bool invertY) const
{
    // Only forwards and leaves no entry, which keeps SetProjectionMatrix at a single line in the
    // log unless the base logs more.
    GfxDevice::CalculateDeviceProjectionMatrix(matrix, usesGLDepthRange, invertY);
}

void RecordingGfxDevice::SetLODFade(float value)
{
    REC("SetLODFade", value);
    GfxDevice::SetLODFade(value);
}

void RecordingGfxDevice::SetWorldWindingFlip(bool flip)
{
    REC("SetWorldWindingFlip", flip);
    m_WorldWindingFlip = flip;
}

void RecordingGfxDevice::SetViewport(const RectInt& rect)
{
    REC("SetViewport", rect);
    m_Viewport = rect;
}

RectInt RecordingGfxDevice::GetViewport() const
{
    return m_Viewport;
}

void RecordingGfxDevice::SetScissorRect(const RectInt& rect)
{
    REC("SetScissorRect", rect);
    m_Scissor = rect;
    // Setting a rectangle also switches the scissor on; there is no separate call to enable it.
    m_ScissorEnabled = true;
}

void RecordingGfxDevice::DisableScissor()
{
    REC("DisableScissor");
    // The rectangle itself is kept, so GetScissorRect still returns the last one set. Check
    // IsScissorEnabled before relying on it.
    m_ScissorEnabled = false;
}

bool RecordingGfxDevice::IsScissorEnabled() const
{
    return m_ScissorEnabled;
}

RectInt RecordingGfxDevice::GetScissorRect() const
{
    return m_Scissor;
}

void RecordingGfxDevice::SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures)
{
    // The number of bindings varies, so the entry is put together by hand instead of by REC and
    // needs the recording check itself.
    if (!m_RecordCalls)
        return;
    std::ostringstream out;
    out << "SetTextures(" << stage << ", " << count;
    // Each binding prints as unit, sampler and texture: SetTextures(0, 1, {0 0 12}). With a null
    // array only the stage and the count appear.
    for (int32_t i = 0; textures != nullptr && i < count; ++i)
        out << ", {" << textures[i].textureUnit << ' ' << textures[i].samplerUnit << ' '
            << textures[i].textureID << '}';
    out << ')';
    m_Log->push_back(out.str());
}

void RecordingGfxDevice::SetTextureParams(int32_t textureID, int32_t dimension, int32_t filterMode,
                                          int32_t wrapMode, int32_t anisoLevel, float mipBias,
                                          bool hasMipMaps, int32_t extra)
{
    REC("SetTextureParams", textureID, dimension, filterMode, wrapMode, anisoLevel, mipBias, hasMipMaps,
        extra);
}

void RecordingGfxDevice::SetShaderProperties(const ShaderPropertyBlock&)
{
    // The block's contents are not logged, only that properties were set.
    REC("SetShaderProperties");
}

GpuProgram* RecordingGfxDevice::CreateGpuProgram(const char* source, GpuProgramOutput& output)
{
    // The source text is left out of the entry; the program itself comes from the base.
    REC("CreateGpuProgram");
    return GfxDevice::CreateGpuProgram(source, output);
}

bool RecordingGfxDevice::IsShaderActive(int32_t stage) const
{
    (void)stage;
    // No stage is ever reported as active, and the query leaves no entry.
    return false;
}

void RecordingGfxDevice::DestroySubProgram(ShaderDesc::SubProgram* subProgram)
{
    // Logs only; the subprogram is not freed here.
    REC("DestroySubProgram", subProgram);
}

void RecordingGfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    REC("DestroyGpuProgram", program);
    GfxDevice::DestroyGpuProgram(program);
}

void RecordingGfxDevice::RegisterConstantBuffer(int32_t nameID, int32_t size)
{
    REC("RegisterConstantBuffer", nameID, size);
}

IndexBuffer* RecordingGfxDevice::CreateIndexBuffer()
{
    REC("CreateIndexBuffer");
    // Checked after logging, so a creation that fails on purpose still counts as a call.
    if (m_FailBufferCreation)
        return nullptr;
    RecordingIndexBuffer* buffer = VexelNew<RecordingIndexBuffer>(kMemGfxDevice);
    // Must be matched by UnregisterIndexBuffer in DeleteIndexBuffer, or the base would keep a
    // pointer to a deleted buffer.
    RegisterIndexBuffer(buffer);
    return buffer;
}

// Replaces the whole content and size of the buffer. The entry says whether data was given but not
// what it was; the bytes can be read from the buffer itself.
void RecordingGfxDevice::UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode,
                                           int64_t size, const void* data, uint32_t flags)
{
    REC("UpdateIndexBuffer", buffer, usage, updateMode, size, data != nullptr, flags);
    if (buffer == nullptr || size < 0)
        return;
    RecordingIndexBuffer& recorded = *static_cast<RecordingIndexBuffer*>(buffer);
    // Zeroed first, so an update without data leaves a buffer of the asked size full of zeros:
    // size 8 and null give eight zero bytes.
    recorded.bytes.assign((size_t)size, 0);
    if (data != nullptr)
        std::memcpy(recorded.bytes.data(), data, (size_t)size);
    recorded.SetBufferDesc(usage, updateMode, size);
}

// Gives a pointer straight into the stored bytes, so writes take effect at once. The pointer holds
// until the next UpdateIndexBuffer or DeleteIndexBuffer.
void* RecordingGfxDevice::BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size)
{
    REC("BeginIndexBufferWrite", buffer, offset, size);
    if (buffer == nullptr || m_FailBufferWrites)
        return nullptr;
    // Null also for a range outside the buffer, including a buffer that has not been given a size
    // yet.
    return MapBytes(static_cast<RecordingIndexBuffer*>(buffer)->bytes, offset, size);
}

void RecordingGfxDevice::EndIndexBufferWrite(IndexBuffer* buffer, int64_t bytesWritten)
{
    REC("EndIndexBufferWrite", buffer, bytesWritten);
    if (buffer == nullptr)
        return;
    // Nothing needs to be copied back. The byte count and the number of finished writes are kept
    // so a test can check that each Begin had its End.
    static_cast<RecordingIndexBuffer*>(buffer)->lastWriteBytes = bytesWritten;
    ++static_cast<RecordingIndexBuffer*>(buffer)->writesEnded;
}

void RecordingGfxDevice::DeleteIndexBuffer(IndexBuffer* buffer)
{
    REC("DeleteIndexBuffer", buffer);
    if (buffer == nullptr)
        return;
    // Taken off the base's list before the memory goes; deletion uses the same memory label as the
    // creation.
    UnregisterIndexBuffer(buffer);
    VexelDelete(static_cast<RecordingIndexBuffer*>(buffer), kMemGfxDevice);
}

// The vertex buffer methods follow the index buffer ones step for step, with the same failure
// switches, so a change to one set usually belongs in the other too.
VertexBuffer* RecordingGfxDevice::CreateVertexBuffer()
{
    REC("CreateVertexBuffer");
    if (m_FailBufferCreation)
        return nullptr;
    RecordingVertexBuffer* buffer = VexelNew<RecordingVertexBuffer>(kMemGfxDevice);
    RegisterVertexBuffer(buffer);
    return buffer;
}

void RecordingGfxDevice::UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode,
                                            int64_t size, const void* data, uint32_t flags)
{
    REC("UpdateVertexBuffer", buffer, usage, updateMode, size, data != nullptr, flags);
    if (buffer == nullptr || size < 0)
        return;
    RecordingVertexBuffer& recorded = *static_cast<RecordingVertexBuffer*>(buffer);
    // As with index buffers, the old content is dropped and missing data reads as zeros.
    recorded.bytes.assign((size_t)size, 0);
    if (data != nullptr)
        std::memcpy(recorded.bytes.data(), data, (size_t)size);
    recorded.SetBufferDesc(usage, updateMode, size);
}

void* RecordingGfxDevice::BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size)
{
    REC("BeginVertexBufferWrite", buffer, offset, size);
    if (buffer == nullptr || m_FailBufferWrites)
        return nullptr;
    // A size of 0 maps everything from the offset to the end, as in MapBytes.
    return MapBytes(static_cast<RecordingVertexBuffer*>(buffer)->bytes, offset, size);
}

void RecordingGfxDevice::EndVertexBufferWrite(VertexBuffer* buffer, int64_t bytesWritten)
{
    REC("EndVertexBufferWrite", buffer, bytesWritten);
    if (buffer == nullptr)
        return;
    static_cast<RecordingVertexBuffer*>(buffer)->lastWriteBytes = bytesWritten;
    // Counts ends, not begins, and also counts an end whose begin returned null.
    ++static_cast<RecordingVertexBuffer*>(buffer)->writesEnded;
}

void RecordingGfxDevice::DeleteVertexBuffer(VertexBuffer* buffer)
{
    REC("DeleteVertexBuffer", buffer);
    if (buffer == nullptr)
        return;
    // The base's list must let go of the buffer before it is deleted.
    UnregisterVertexBuffer(buffer);
    VexelDelete(static_cast<RecordingVertexBuffer*>(buffer), kMemGfxDevice);
}

VertexDeclaration* RecordingGfxDevice::GetVertexDeclaration(const VertexChannelsLayout&)
{
    REC("GetVertexDeclaration");
    // No declaration is ever built, so code that passes this result on to a draw records a null
    // declaration.
    return nullptr;
}

// Stores the draw with copies of its streams and ranges, so the record outlives the caller's
// arrays. The draw is kept and counted even when call recording is off.
void RecordingGfxDevice::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams,
                                     int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount,
                                     VertexDeclaration* declaration, const VertexChannelBindings& channels)
{
    REC("DrawBuffers", indexBuffer, streamCount, rangeCount);
    // Called for each draw, so an UpdateBuiltinTransformParams entry follows each DrawBuffers
    // entry in the log.
    UpdateBuiltinTransformParams();
    RecordedDraw draw;
    draw.indexBuffer = indexBuffer;
    if (streams != nullptr && streamCount > 0)
        draw.streams.assign(streams, streams + streamCount);
    if (ranges != nullptr && rangeCount > 0)
        draw.ranges.assign(ranges, ranges + rangeCount);
    draw.declaration = declaration;
    draw.channels = channels;
    // A copy of the blend state at this moment; a later SetBlendState does not change draws
    // already recorded.
    draw.blend = m_CurrentBlend;
    // One draw call however many ranges it has, while each range adds its own primitives and
    // vertices. Triangle ranges of 6 and 12 indices make one call with 2 + 4 primitives.
    m_Stats.AddDrawCall();
    for (const DrawBuffersRange& range : draw.ranges)
    {
        // Without an index buffer the primitives are counted from the vertices.
        const int32_t count = indexBuffer != nullptr ? range.indexCount : range.vertexCount;
        m_Stats.AddDrawRange(GetPrimitiveCount(count, range.topology), range.vertexCount);
    }
    m_Draws.push_back(std::move(draw));
}

void RecordingGfxDevice::ScheduleGeometryJobs(GeometryJobFunction function,
                                              const GeometryJobInstruction* instructions, uint32_t count)
{
    REC("ScheduleGeometryJobs", count);
    GfxDevice::ScheduleGeometryJobs(function, instructions, count);
}

void RecordingGfxDevice::ScheduleDynamicVBOGeometryJobs(GeometryJobFunction function,
                                                        const GeometryJobInstruction* instructions,
                                                        uint32_t count, int32_t topology,
                                                        DynamicVBOChunk* chunk)
{
    // The function, the instructions and the chunk are left out of the entry; only the two numbers
    // can be checked from the log.
    REC("ScheduleDynamicVBOGeometryJobs", count, topology);
    GfxDevice::ScheduleDynamicVBOGeometryJobs(function, instructions, count, topology, chunk);
}

void RecordingGfxDevice::EndGeometryJob(uint32_t handle)
{
    REC("EndGeometryJob", handle);
    GfxDevice::EndGeometryJob(handle);
}

void RecordingGfxDevice::EndAllGeometryJobs()
{
    REC("EndAllGeometryJobs");
    GfxDevice::EndAllGeometryJobs();
}

void RecordingGfxDevice::AddBatchStats(int32_t primitives, int32_t vertices, int32_t drawCalls)
{
    REC("AddBatchStats", primitives, vertices, drawCalls);
    GfxDevice::AddBatchStats(primitives, vertices, drawCalls);
}

void RecordingGfxDevice::BeginDynamicBatching(const VertexChannelBindings& channels, uint32_t channelMask,
                                              uint32_t stride, VertexDeclaration* declaration,
                                              uint32_t maxVertices, uint32_t maxIndices, int32_t topology)
{
    // The channel bindings and the declaration are not part of the entry. The batching itself is
    // the base's work, as for the other dynamic batch methods.
    REC("BeginDynamicBatching", channelMask, stride, maxVertices, maxIndices, topology);
    GfxDevice::BeginDynamicBatching(channels, channelMask, stride, declaration, maxVertices, maxIndices,
                                    topology);
}

void RecordingGfxDevice::DynamicBatchMesh(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                          uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                          uint32_t indexCount, uint32_t transformFlags)
{
    REC("DynamicBatchMesh", firstVertex, vertexCount, indexCount, transformFlags);
    GfxDevice::DynamicBatchMesh(matrix, vertices, firstVertex, vertexCount, indices, indexCount,
                                transformFlags);
}

void RecordingGfxDevice::EndDynamicBatching(uint32_t transformType)
{
    REC("EndDynamicBatching", transformType);
    GfxDevice::EndDynamicBatching(transformType);
}

void RecordingGfxDevice::DynamicBatchSprite(const SpriteShapeRecord* shapes, int32_t shapeCount,
                                            const uint32_t* words, uint32_t wordCount, uint32_t vertexCount,
                                            uint32_t indexCount)
{
    REC("DynamicBatchSprite", shapeCount, wordCount, vertexCount, indexCount);
    GfxDevice::DynamicBatchSprite(shapes, shapeCount, words, wordCount, vertexCount, indexCount);
}

void RecordingGfxDevice::DynamicBatchMeshSubset(const Matrix4x4f& matrix, const MeshBatchVertexData& vertices,
                                                uint32_t vertexCount, const uint16_t* indices,
                                                uint32_t indexCount, uint32_t transformFlags)
{
    REC("DynamicBatchMeshSubset", vertexCount, indexCount, transformFlags);
    GfxDevice::DynamicBatchMeshSubset(matrix, vertices, vertexCount, indices, indexCount, transformFlags);
}

void RecordingGfxDevice::AddDynamicBatchStats(int32_t primitives, int32_t vertices, int32_t meshes)
{
    REC("AddDynamicBatchStats", primitives, vertices, meshes);
    GfxDevice::AddDynamicBatchStats(primitives, vertices, meshes);
}

void RecordingGfxDevice::IncrementSetPassCount()
{
    REC("IncrementSetPassCount");
    GfxDevice::IncrementSetPassCount();
}

void RecordingGfxDevice::ReleaseThreadSharedObjectA(ThreadSharedObject* object)
{
    REC("ReleaseThreadSharedObjectA", object);
    GfxDevice::ReleaseThreadSharedObjectA(object);
}

void RecordingGfxDevice::ReleaseThreadSharedObjectB(ThreadSharedObject* object)
{
    REC("ReleaseThreadSharedObjectB", object);
    GfxDevice::ReleaseThreadSharedObjectB(object);
}

void RecordingGfxDevice::ReleaseThreadSharedObjectC(ThreadSharedObject* object)
{
    REC("ReleaseThreadSharedObjectC", object);
    GfxDevice::ReleaseThreadSharedObjectC(object);
}

GPUSkinPoseBuffer* RecordingGfxDevice::CreateGPUSkinPoseBuffer()
{
    REC("CreateGPUSkinPoseBuffer");
    // Callers get no pose buffer, so there is nothing for DeleteGPUSkinPoseBuffer to free and it
    // only logs.
    return nullptr;
}

void RecordingGfxDevice::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer)
{
    REC("DeleteGPUSkinPoseBuffer", poseBuffer);
}

void RecordingGfxDevice::UpdateGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f*,
                                                 int32_t boneCount)
{
    REC("UpdateGPUSkinPoseBuffer", poseBuffer, boneCount);
}

void RecordingGfxDevice::SkinOnGPU(const VertexStreamSource&, VertexBuffer* weights,
                                   GPUSkinPoseBuffer* poseBuffer, VertexBuffer* destination,
                                   int32_t vertexCount, int32_t programA, int32_t programB,
                                   bool lastThisFrame)
{
    // No skinning takes place: the destination buffer keeps the bytes it had.
    REC("SkinOnGPU", weights, poseBuffer, destination, vertexCount, programA, programB, lastThisFrame);
}

// Remembers the surfaces by pointer without owning them, so they must stay alive while bound.
void RecordingGfxDevice::SetRenderTargets(const RenderTargetSetup& setup)
{
    REC("SetRenderTargets", setup.colorCount, setup.mipLevel, setup.cubemapFace);
    // The entry shows the count as asked, the device keeps it within 0 and the maximum: a count of
    // -1 is logged as -1 and stored as 0.
    const int32_t count = std::clamp(setup.colorCount, 0, (int32_t)kMaxSupportedRenderTargets);
    // Copies all slots, not just the counted ones, so nothing remains from the previous setup.
    for (int32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        m_ActiveColor[i] = setup.color[i];
    m_ActiveDepth = setup.depth;
    m_ActiveColorCount = count;
    m_ActiveCubeFace = setup.cubemapFace;
    m_Stats.AddRenderTargetChange();
}

// Makes a description with no pixels behind it. Dimension and format appear only in the entry, not
// in the surface. The caller gives it back through DestroyRenderSurface.
RenderSurfaceBase* RecordingGfxDevice::CreateRenderColorSurface(int32_t textureID, int32_t width,
                                                                int32_t height, int32_t samples,
                                                                int32_t depth, int32_t dimension,
                                                                int32_t format, uint32_t createFlags)
{
    REC("CreateRenderColorSurface", textureID, width, height, samples, depth, dimension, format, createFlags);
    RenderSurfaceBase* surface = VexelNew<RenderSurfaceBase>(kMemGfxDevice);
    surface->textureID = textureID;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    surface->volumeDepth = depth;
    surface->flags = (int32_t)createFlags;
    surface->colorSurface = 1;
    return surface;
}

RenderSurfaceBase* RecordingGfxDevice::CreateRenderDepthSurface(int32_t textureID, int32_t width,
                                                                int32_t height, int32_t samples,
                                                                int32_t dimension, int32_t depthFormat,
                                                                uint32_t createFlags)
{
    REC("CreateRenderDepthSurface", textureID, width, height, samples, dimension, depthFormat, createFlags);
    RenderSurfaceBase* surface = VexelNew<RenderSurfaceBase>(kMemGfxDevice);
    surface->textureID = textureID;
    surface->width = width;
    surface->height = height;
    surface->samples = samples;
    // A depth surface has one slice, so there is no depth argument to take it from, and
    // colorSurface is left at its default.
    surface->volumeDepth = 1;
    surface->flags = (int32_t)createFlags;
    return surface;
}

void RecordingGfxDevice::DestroyRenderSurface(RenderSurfaceBase* surface)
{
    REC("DestroyRenderSurface", surface);
    // Back buffer surfaces are logged but kept, since the device's own are members. Bound targets
    // are not cleared here, so bind others before destroying a surface in use.
    if (surface != nullptr && surface->backBuffer == 0)
        VexelDelete(surface, kMemGfxDevice);
}

void RecordingGfxDevice::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    REC("ResolveColorSurface", source, destination);
}

void RecordingGfxDevice::ResolveSurfaceIntoTexture(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    REC("ResolveSurfaceIntoTexture", color, depth);
}

void RecordingGfxDevice::DiscardContents(RenderSurfaceBase* surface)
{
    REC("DiscardContents", surface);
}

void RecordingGfxDevice::ResetActiveSurfaceActions()
{
    REC("ResetActiveSurfaceActions");
}

void RecordingGfxDevice::ResetSurfaceActions(RenderSurfaceBase* surface)
{
    REC("ResetSurfaceActions", surface);
}

RenderSurfaceBase* RecordingGfxDevice::GetActiveRenderColorSurface(int32_t index) const
{
    // Any slot in range is returned, even one at or above GetActiveRenderTargetCount; outside the
    // range the answer is null.
    return index >= 0 && index < kMaxSupportedRenderTargets ? m_ActiveColor[index] : nullptr;
}

RenderSurfaceBase* RecordingGfxDevice::GetActiveRenderDepthSurface() const
{
    return m_ActiveDepth;
}

int32_t RecordingGfxDevice::GetActiveRenderTargetCount() const
{
    return m_ActiveColorCount;
}

int32_t RecordingGfxDevice::GetActiveTargetWidth() const
{
    return GfxDevice::GetActiveTargetWidth();
}

int32_t RecordingGfxDevice::GetActiveTargetHeight() const
{
    return GfxDevice::GetActiveTargetHeight();
}

RenderSurfaceBase* RecordingGfxDevice::GetBackBufferColorSurface()
{
    return GfxDevice::GetBackBufferColorSurface();
}

RenderSurfaceBase* RecordingGfxDevice::GetBackBufferDepthSurface()
{
    return GfxDevice::GetBackBufferDepthSurface();
}

void RecordingGfxDevice::SetBackBufferColorSurface(const RenderSurfaceBase& desc)
{
    // Just the size is logged, which is enough to follow a resize; the full description goes to
    // the base.
    REC("SetBackBufferColorSurface", desc.width, desc.height);
    GfxDevice::SetBackBufferColorSurface(desc);
}

void RecordingGfxDevice::SetBackBufferDepthSurface(const RenderSurfaceBase& desc)
{
    REC("SetBackBufferDepthSurface", desc.width, desc.height);
    GfxDevice::SetBackBufferDepthSurface(desc);
}

RenderSurfaceBase* RecordingGfxDevice::AllocRenderSurface(bool color)
{
    REC("AllocRenderSurface", color);
    // The surface comes without a size or texture; CopyRenderSurfaceDesc can fill it in.
    // DeallocRenderSurface releases it.
    RenderSurfaceBase* surface = VexelNew<RenderSurfaceBase>(kMemGfxDevice);
    surface->colorSurface = color ? 1 : 0;
    return surface;
}

void RecordingGfxDevice::CopyRenderSurfaceDesc(RenderSurfaceBase* destination,
                                               const RenderSurfaceBase* source)
{
    REC("CopyRenderSurfaceDesc", destination, source);
    if (destination == nullptr || source == nullptr)
        return;
    // The mark describes the object, not its content, so the destination keeps its own. Were it
    // copied from a back buffer, DeallocRenderSurface would skip a heap surface and leak it.
    const uint8_t backBuffer = destination->backBuffer;
    *destination = *source;
    destination->backBuffer = backBuffer;
}

void RecordingGfxDevice::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    REC("DeallocRenderSurface", surface);
    // Keeps to the same rule as DestroyRenderSurface: what is marked as back buffer is not
    // deleted.
    if (surface != nullptr && surface->backBuffer == 0)
        VexelDelete(surface, kMemGfxDevice);
}

bool RecordingGfxDevice::IsRenderTargetSizeSupported(int32_t width, int32_t height, int32_t format,
                                                     uint32_t flags) const
{
    return GfxDevice::IsRenderTargetSizeSupported(width, height, format, flags);
}

void RecordingGfxDevice::SetSurfaceHint(RenderSurfaceBase* surface, int32_t hintA, int32_t hintB)
{
    REC("SetSurfaceHint", surface, hintA, hintB);
}

int32_t RecordingGfxDevice::CreateTextureID()
{
    // Any thread: nothing is recorded, the log is not locked.
    return GfxDevice::CreateTextureID();
}

void RecordingGfxDevice::NotifyTextureCreated(int32_t textureID)
{
    REC("NotifyTextureCreated", textureID);
}

void RecordingGfxDevice::RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t dimension)
{
    // The handle is an integer here, so its value appears in the entry, whereas real pointers show
    // only as ptr or null.
    REC("RegisterNativeTexture", textureID, (long long)nativeTexture, dimension);
    GfxDevice::RegisterNativeTexture(textureID, nativeTexture, dimension);
}

void RecordingGfxDevice::DeleteTexture(int32_t textureID)
{
    REC("DeleteTexture", textureID);
    GfxDevice::DeleteTexture(textureID);
}

// The pixel pointer is unused, so the entry describes the upload by size, format and mip count and
// no texture content is kept. The other upload methods treat their data the same way.
void RecordingGfxDevice::UploadTexture2D(int32_t textureID, int32_t dimension, const uint8_t*,
                                         int64_t dataSize, int32_t width, int32_t height, int32_t format,
                                         int32_t mipCount, uint32_t uploadFlags, int32_t extra,
                                         int32_t colorSpace)
{
    REC("UploadTexture2D", textureID, dimension, dataSize, width, height, format, mipCount, uploadFlags,
        extra, colorSpace);
}

void RecordingGfxDevice::UploadTextureSubData2D(int32_t textureID, const uint8_t*, int64_t dataSize,
                                                int32_t mipLevel, int32_t x, int32_t y, int32_t width,
                                                int32_t height, int32_t format, int32_t colorSpace)
{
    REC("UploadTextureSubData2D", textureID, dataSize, mipLevel, x, y, width, height, format, colorSpace);
}

void RecordingGfxDevice::UploadTextureCube(int32_t textureID, const uint8_t*, int64_t dataSize,
                                           int64_t faceDataSize, int32_t size, int32_t format,
                                           int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace)
{
    REC("UploadTextureCube", textureID, dataSize, faceDataSize, size, format, mipCount, uploadFlags,
        colorSpace);
}

void RecordingGfxDevice::UploadTexture3D(int32_t textureID, const uint8_t*, int64_t dataSize, int32_t width,
                                         int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                         uint32_t uploadFlags)
{
    REC("UploadTexture3D", textureID, dataSize, width, height, depth, format, mipCount, uploadFlags);
}

void RecordingGfxDevice::UnregisterNativeTexture(int32_t textureID)
{
    REC("UnregisterNativeTexture", textureID);
    // The qualified call goes straight to the base, so unregistering does not add a DeleteTexture
    // entry of this class.
    GfxDevice::DeleteTexture(textureID);
}

uint64_t RecordingGfxDevice::SynchronousQuery(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                                              int32_t f)
{
    REC("SynchronousQuery", a, b, c, d, e, f);
    return GfxDevice::SynchronousQuery(a, b, c, d, e, f);
}

void RecordingGfxDevice::UploadTextureRegion(int32_t textureID, int32_t a, int32_t b, int32_t c, const void*,
                                             int64_t dataSize, int32_t d)
{
    REC("UploadTextureRegion", textureID, a, b, c, dataSize, d);
}

int32_t RecordingGfxDevice::GetFrameStatsResetTiming() const
{
    if (m_RecordCalls)
        m_Log->push_back("GetFrameStatsResetTiming");
    return m_FrameStatsResetTiming;
}

void RecordingGfxDevice::BeginFrame()
{
    REC("BeginFrame");
    // Only a flag: the device does not check that BeginFrame and EndFrame come in pairs.
    m_InsideFrame = true;
}

void RecordingGfxDevice::EndFrame()
{
    REC("EndFrame");
    m_InsideFrame = false;
}

void RecordingGfxDevice::PresentFrame()
{
    REC("PresentFrame");
}

void RecordingGfxDevice::PresentFrameSynchronous(const void* presentRecord)
{
    REC("PresentFrameSynchronous");
    GfxDevice::PresentFrameSynchronous(presentRecord);
}

void RecordingGfxDevice::EndDynamicVBOFrame()
{
    REC("EndDynamicVBOFrame");
    GfxDevice::EndDynamicVBOFrame();
}

bool RecordingGfxDevice::IsValidState()
{
    REC("IsValidState");
    // Stays false once a test has set it so, until HandleInvalidState restores it or the test
    // does.
    return m_ValidState;
}

// Plays the recovery after a lost device. Queued answers are used first, one per call, then the
// default. With false, false, true queued, two attempts fail and the third succeeds.
bool RecordingGfxDevice::HandleInvalidState()
{
    REC("HandleInvalidState");
    bool answer = m_HandleInvalidStateDefault;
    if (!m_HandleInvalidStateAnswers.empty())
    {
        answer = m_HandleInvalidStateAnswers.front();
        m_HandleInvalidStateAnswers.pop_front();
    }
    // The second switch allows a recovery that reports success while IsValidState still answers
    // false, for testing callers that check again.
    if (answer && m_RecoveryRestoresValidState)
        m_ValidState = true;
    return answer;
}

void RecordingGfxDevice::ReservedA()
{
    REC("ReservedA");
}

void RecordingGfxDevice::FinishRendering()
{
    REC("FinishRendering");
}

uint32_t RecordingGfxDevice::InsertCPUFence()
{
    REC("InsertCPUFence");
    // Returns the current number and then moves on, so the first fence is 1 and the second 2.
    return m_NextFence++;
}

uint32_t RecordingGfxDevice::GetNextCPUFence()
{
    // The number the next InsertCPUFence will return; asking does not use it up and leaves no
    // entry.
    return m_NextFence;
}

void RecordingGfxDevice::WaitOnCPUFence(uint32_t fence)
{
    // Returns at once, as there is no other side to wait for; the log shows which fence was asked
    // for.
    REC("WaitOnCPUFence", fence);
}

void RecordingGfxDevice::AcquireThreadOwnership()
{
    REC("AcquireThreadOwnership");
}

void RecordingGfxDevice::ReleaseThreadOwnership()
{
    REC("ReleaseThreadOwnership");
}

void RecordingGfxDevice::DrawImmediateShape(int32_t shape, float x, float y, float z, float size)
{
    // The immediate mode calls are logged with their values and then built up by the base, so a
    // test can check both the calls and the geometry that results.
    REC("DrawImmediateShape", shape, x, y, z, size);
    GfxDevice::DrawImmediateShape(shape, x, y, z, size);
}

void RecordingGfxDevice::ImmediateVertex(float x, float y, float z)
{
    REC("ImmediateVertex", x, y, z);
    GfxDevice::ImmediateVertex(x, y, z);
}

void RecordingGfxDevice::ImmediateNormal(float x, float y, float z)
{
    REC("ImmediateNormal", x, y, z);
    GfxDevice::ImmediateNormal(x, y, z);
}

void RecordingGfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    REC("ImmediateColor", r, g, b, a);
    GfxDevice::ImmediateColor(r, g, b, a);
}

void RecordingGfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    REC("ImmediateTexCoordAll", x, y, z);
    GfxDevice::ImmediateTexCoordAll(x, y, z);
}

void RecordingGfxDevice::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
    REC("ImmediateTexCoord", unit, x, y, z);
    GfxDevice::ImmediateTexCoord(unit, x, y, z);
}

void RecordingGfxDevice::ImmediateBegin(int32_t topology, const VertexChannelBindings* channels)
{
    // The bindings print as ptr or null, which tells whether the caller gave any.
    REC("ImmediateBegin", topology, channels);
    GfxDevice::ImmediateBegin(topology, channels);
}

void RecordingGfxDevice::ImmediateEnd()
{
    REC("ImmediateEnd");
    GfxDevice::ImmediateEnd();
}

bool RecordingGfxDevice::ReadScreenPixelsRGBA32(int32_t, int32_t, int32_t width, int32_t height,
                                                uint8_t* pixels)
{
    REC("ReadScreenPixelsRGBA32");
    // On the planned failure the caller's buffer is left untouched.
    if (!m_ReadScreenPixelsResult)
        return false;
    // A successful read gives a screen of zeros, four bytes a pixel: 64 x 64 clears 16384 bytes.
    // The position does not matter and is not in the entry.
    if (pixels != nullptr && width > 0 && height > 0)
        std::memset(pixels, 0, (size_t)width * (size_t)height * 4);
    return true;
}

bool RecordingGfxDevice::ReadScreenPixelsIntoImage(ImageReference&, int32_t x, int32_t y, int32_t width,
                                                   int32_t height, int32_t destX, int32_t destY)
{
    REC("ReadScreenPixelsIntoImage", x, y, width, height, destX, destY);
    // The image is not written to, even when the result is true; only the arguments and the answer
    // can be tested.
    return m_ReadScreenPixelsResult;
}

void RecordingGfxDevice::CopyScreenIntoTexture(RenderSurfaceBase* destination,
                                               RenderSurfaceBase* destinationDepth, int32_t x, int32_t y,
                                               int32_t width, int32_t height)
{
    REC("CopyScreenIntoTexture", destination, destinationDepth, x, y, width, height);
}

void RecordingGfxDevice::UpdateBuiltinTransformParams()
{
    // Computes nothing here; the entry lets a test see that DrawBuffers asked for it.
    REC("UpdateBuiltinTransformParams");
}

void RecordingGfxDevice::ReservedB()
{
    REC("ReservedB");
}

void RecordingGfxDevice::RefreshBackBuffer(uint64_t contextKey)
{
    REC("RefreshBackBuffer", contextKey);
}

void RecordingGfxDevice::ResetFrameStats()
{
    REC("ResetFrameStats");
    GfxDevice::ResetFrameStats();
}

void RecordingGfxDevice::BeginFrameStats()
{
    REC("BeginFrameStats");
    GfxDevice::BeginFrameStats();
}

void RecordingGfxDevice::EndFrameStats()
{
    REC("EndFrameStats");
    GfxDevice::EndFrameStats();
}

void RecordingGfxDevice::SaveFrameStats()
{
    REC("SaveFrameStats");
    GfxDevice::SaveFrameStats();
}

void RecordingGfxDevice::RestoreFrameStats()
{
    REC("RestoreFrameStats");
    GfxDevice::RestoreFrameStats();
}

void RecordingGfxDevice::SynchronizeFrameStats()
{
    REC("SynchronizeFrameStats");
}

void RecordingGfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    REC("SetGlobalDepthBias", bias, slopeBias);
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
}

void RecordingGfxDevice::SetDebugLabel1(int32_t textureID, const char* label)
{
    // The label is quoted, as in SetDebugLabel1(5, "Atlas"), and is not stored. The other label
    // methods take different objects but log in the same way.
    REC("SetDebugLabel1", textureID, label);
}

void RecordingGfxDevice::SetDebugLabel2(RenderSurfaceBase* surface, const char* label)
{
    REC("SetDebugLabel2", surface, label);
}

void RecordingGfxDevice::SetDebugLabel3(IndexBuffer* buffer, const char* label)
{
    REC("SetDebugLabel3", buffer, label);
}

void RecordingGfxDevice::SetDebugLabel4(VertexBuffer* buffer, const char* label)
{
    REC("SetDebugLabel4", buffer, label);
}

void RecordingGfxDevice::SetDebugLabel5(GpuProgram* program, const char* label)
{
    REC("SetDebugLabel5", program, label);
}

void RecordingGfxDevice::ReloadDeviceResources()
{
    REC("ReloadDeviceResources");
}

void RecordingGfxDevice::FlushCommandStream()
{
    REC("FlushCommandStream");
}

int32_t RecordingGfxDevice::GetDefaultRenderTextureFormat() const
{
    return GfxDevice::GetDefaultRenderTextureFormat();
}

int32_t RecordingGfxDevice::GetDefaultLinearRenderTextureFormat() const
{
    return GfxDevice::GetDefaultLinearRenderTextureFormat();
}

void* RecordingGfxDevice::GetNativeDevicePointer()
{
    // There is no native device behind this one, and the query leaves no entry.
    return nullptr;
}

intptr_t RecordingGfxDevice::GetNativeTexturePointer(int32_t textureID)
{
    REC("GetNativeTexturePointer", textureID);
    // Zero for each texture, including one given to RegisterNativeTexture.
    return 0;
}

void RecordingGfxDevice::IssuePluginRenderEvent(int32_t eventID)
{
    REC("IssuePluginRenderEvent", eventID);
    GfxDevice::IssuePluginRenderEvent(eventID);
}

void RecordingGfxDevice::IssueRenderEventCallback(RenderEventCallback callback, int32_t eventID)
{
    // The callback is left out of the entry, so events can be told apart only by their number.
    REC("IssueRenderEventCallback", eventID);
    GfxDevice::IssueRenderEventCallback(callback, eventID);
}

int32_t RecordingGfxDevice::CreateComputeBufferID()
{
    // Leaves no entry, just like CreateTextureID, so new numbers do not show in the log.
    return GfxDevice::CreateComputeBufferID();
}

void RecordingGfxDevice::ReservedC()
{
    REC("ReservedC");
}

void RecordingGfxDevice::SetComputeBufferData(int32_t bufferID, const void*, int64_t size)
{
    // The data is not kept, so GetComputeBufferData has nothing to return later and leaves the
    // caller's memory as it was.
    REC("SetComputeBufferData", bufferID, size);
}

void RecordingGfxDevice::GetComputeBufferData(int32_t bufferID, void*, int64_t size)
{
    REC("GetComputeBufferData", bufferID, size);
}

void RecordingGfxDevice::CopyComputeBufferCount(int32_t sourceID, int32_t destinationID,
                                                int32_t destinationOffset)
{
    REC("CopyComputeBufferCount", sourceID, destinationID, destinationOffset);
}

void RecordingGfxDevice::SetRandomWriteTargetTexture(int32_t index, int32_t textureID)
{
    REC("SetRandomWriteTargetTexture", index, textureID);
}

void RecordingGfxDevice::SetRandomWriteTargetBuffer(int32_t index, int32_t bufferID)
{
    REC("SetRandomWriteTargetBuffer", index, bufferID);
}

void RecordingGfxDevice::ClearRandomWriteTargets()
{
    REC("ClearRandomWriteTargets");
}

bool RecordingGfxDevice::HasRandomWriteTargets() const
{
    // Stays false even after a SetRandomWriteTarget call, because the targets are logged but not
    // stored.
    return false;
}

ComputeProgram* RecordingGfxDevice::CreateComputeProgram(const uint8_t*, int64_t codeSize)
{
    REC("CreateComputeProgram", codeSize);
    // No program is made from the code, so a caller that goes on with this result logs null in the
    // calls that take a program.
    return nullptr;
}

void RecordingGfxDevice::DestroyComputeProgram(ComputeProgram* program)
{
    REC("DestroyComputeProgram", program);
}

void RecordingGfxDevice::ResolveComputeProgramResources(ComputeProgram* program, void*, void*, void*,
                                                        bool update)
{
    REC("ResolveComputeProgramResources", program, update);
}

void RecordingGfxDevice::CreateComputeConstantBuffers(int32_t count, const uint32_t*, ComputeConstantBuffer**)
{
    // The output array is unnamed and not filled in, so callers must not expect buffers in it.
    REC("CreateComputeConstantBuffers", count);
}

void RecordingGfxDevice::DestroyComputeConstantBuffers(int32_t count, ComputeConstantBuffer**)
{
    REC("DestroyComputeConstantBuffers", count);
}

void RecordingGfxDevice::CreateComputeBuffer(int32_t bufferID, int64_t count, int32_t stride, uint32_t flags)
{
    REC("CreateComputeBuffer", bufferID, count, stride, flags);
}

void RecordingGfxDevice::DestroyComputeBuffer(int32_t bufferID)
{
    REC("DestroyComputeBuffer", bufferID);
}

void RecordingGfxDevice::UpdateComputeConstants(const void*)
{
    REC("UpdateComputeConstants");
}

void RecordingGfxDevice::UpdateComputeConstantBuffers(int32_t count, ComputeConstantBuffer**,
                                                      uint32_t dirtyMask, int64_t dataSize, const uint8_t*,
                                                      const int32_t*, const int32_t*, const int32_t*)
{
    REC("UpdateComputeConstantBuffers", count, dirtyMask, dataSize);
}

void RecordingGfxDevice::UpdateComputeResources(const void*, const void*, const void*, const void*)
{
    REC("UpdateComputeResources");
}

void RecordingGfxDevice::ReservedD(void**)
{
    REC("ReservedD");
}

void RecordingGfxDevice::DispatchComputeProgram(ComputeProgram* program, int32_t x, int32_t y, int32_t z)
{
    // The group counts are logged and no work is run, so buffers and textures stay unchanged.
    REC("DispatchComputeProgram", program, x, y, z);
}

void RecordingGfxDevice::DrawNullGeometry(int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    REC("DrawNullGeometry", topology, vertexCount, instanceCount);
    // Vertices times instances: 6 vertices in 10 instances count as 60, used for both figures of
    // the range. Nothing is added to m_Draws.
    const int32_t n = vertexCount * instanceCount;
    m_Stats.AddDrawCall();
    m_Stats.AddDrawRange(n, n);
}

void RecordingGfxDevice::DrawNullGeometryIndirect(int32_t topology, int32_t bufferID, int32_t byteOffset)
{
    // The counts of an indirect draw sit in a buffer this device does not hold, so the statistics
    // are not touched.
    REC("DrawNullGeometryIndirect", topology, bufferID, byteOffset);
}

void RecordingGfxDevice::SetStereoTarget(int32_t eye)
{
    REC("SetStereoTarget", eye);
}

void RecordingGfxDevice::DisplayExtensionEventA(int32_t value)
{
    REC("DisplayExtensionEventA", value);
}

void RecordingGfxDevice::DisplayExtensionEventB(int32_t value)
{
    REC("DisplayExtensionEventB", value);
}

void RecordingGfxDevice::DisplayExtensionEventC(int32_t value)
{
    REC("DisplayExtensionEventC", value);
}

bool RecordingGfxDevice::ReservedE()
{
    // Answers true and leaves no entry. ReservedF answers false just as silently, while ReservedG
    // logs its argument first.
    return true;
}

void* RecordingGfxDevice::GetDeviceHandle()
{
    return nullptr;
}

bool RecordingGfxDevice::ReservedF()
{
    return false;
}

bool RecordingGfxDevice::ReservedG(int32_t value)
{
    REC("ReservedG", value);
    return false;
}

DynamicVBO* RecordingGfxDevice::CreateDynamicVBO()
{
    REC("CreateDynamicVBO");
    // The VBO gets a reference to this device, which is how its calls and draws reach the same
    // records. The destructor relies on this when it destroys the VBO early.
    return VexelNew<RecordingDynamicVBO>(kMemGfxDevice, *this);
}

void RecordingGfxDevice::SetRenderThreadActive(bool active)
{
    REC("SetRenderThreadActive", active);
}

void RecordingGfxDevice::SetShadersThreadable(GpuProgram* const*, const GpuProgramParameterList* const*,
                                              const uint8_t* const*)
{
    // The three arrays are not read, so their lengths and contents do not matter here.
    REC("SetShadersThreadable");
}
