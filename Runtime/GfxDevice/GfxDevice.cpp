/*
 * Supplies the behaviour that concrete devices inherit, along with process-wide id counters, the
 * plug-in event handler and the resource re-creation hooks. The constructor builds the helpers
 * that need no concrete device; the dynamic VBO and the default vertex buffers come from virtual
 * factories and are made on first use. Most operations then forward to a helper or change the
 * shared state. Teardown has an order: a concrete device releases what needs its own overrides
 * first, then the base destructor ends the geometry jobs before deleting the helpers they use.
 */
#include "Runtime/GfxDevice/GfxDevice.h"

#include <atomic>
#include <cmath>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/GfxDevice/DynamicVBO.h"
#include "Runtime/GfxDevice/GeometryJobs.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ImmediateMode.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// Shared by all devices in the process, so ids drawn from two devices do not collide.
std::atomic<int32_t> gTextureIdCounter{10};
std::atomic<int32_t> gComputeBufferIdCounter{0};
PluginRenderEventHandler gPluginRenderEventHandler = nullptr;

// The list is a ring, and an empty one is a sentinel linked to itself. Every linked element thus
// has two neighbours, which is why InsertAfter and RemoveFromList need no test for the ends.
ListElement* NewListSentinel()
{
    ListElement* sentinel = VexelNew<ListElement>(kMemGfxDevice);
    sentinel->m_Next = sentinel;
    sentinel->m_Prev = sentinel;
    return sentinel;
}

void DeleteListSentinel(ListElement*& sentinel)
{
    // Buffers still linked are the concrete device's to delete; they only lose their list.
    ListElement* node = sentinel->m_Next;
    while (node != sentinel)
    {
        // Read before the links are cleared, or the walk would lose its way.
        ListElement* next = node->m_Next;
        // A null link marks the buffer as unlisted, so a later unregister does nothing instead of
        // writing into the freed sentinel.
        node->m_Next = nullptr;
        node->m_Prev = nullptr;
        node = next;
    }
    sentinel->m_Next = nullptr;
    sentinel->m_Prev = nullptr;
    VexelDelete(sentinel, kMemGfxDevice);
    sentinel = nullptr;
}

// Puts the element at the front of the list. An element has one pair of links and so can be in one
// list only; unlinking it first makes a repeated registration a move and keeps the old neighbours
// intact.
void RegisterInList(ListElement& sentinel, ListElement* element)
{
    if (element == nullptr || element == &sentinel)
        return;
    element->RemoveFromList();
    element->InsertAfter(sentinel);
}
} // namespace

GfxDevice::GfxDevice()
    : m_BuiltinParamValues(GetBuiltinShaderParamValues()), m_InsideFrame(false), m_IsRecording(false),
      m_IsThreadable(false), m_ActiveRenderTexture{},
      m_ActiveCubeFace(-1), m_DefaultVertexBuffers{nullptr, nullptr}, m_GlobalDepthBias(0.0f),
      m_GlobalSlopeDepthBias(0.0f), m_StencilRefBits(0), m_InvertProjectionMatrix(false),
      m_WorldWindingFlip(false), m_ForceCullMode(-1), m_Renderer(kGfxRendererNull), m_DeviceTag(0),
      m_DeviceTagExtra(0), m_BackBufferColor(nullptr), m_BackBufferDepth(nullptr), m_Immediate(nullptr),
      m_GeometryJobs(nullptr), m_DynamicVBO(nullptr), m_IndexBufferList(nullptr), m_VertexBufferList(nullptr)
{
    ResetBuiltinShaderParamValues(m_BuiltinParamValues);
    m_Stats.Init();
    m_SavedStats.Init();
    m_GeometryJobs = VexelNew<GeometryJobTasks>(kMemGfxDevice);
    m_Stats.Reset();
    m_SavedStats.Reset();
    // Stages without a program share the empty set, so a reader gets a set rather than null.
    for (const BuiltinMatrixParamSlots*& slots : m_BuiltinMatrixSlots)
        slots = &m_EmptyBuiltinMatrixSlots;
    m_Immediate = VexelNew<ImmediateModeCollector>(kMemGfxDevice, *this);
    m_IndexBufferList = NewListSentinel();
    m_VertexBufferList = NewListSentinel();
}

// Virtual calls from here reach the base versions, whose buffer operations do nothing. The default
// vertex buffers are not deleted here; the concrete device does that through
// DestroyImmediateModeData while its DeleteVertexBuffer still works.
GfxDevice::~GfxDevice()
{
    // Never left behind as the current or real device.
    ForgetGfxDevice(this);
    // Not through the virtual table: the concrete device is already gone.
    m_GeometryJobs->EndAll(*this);
    // Follows EndAll, which may still release a chunk to this VBO.
    VexelDelete(m_DynamicVBO, kMemGfxDevice);
    m_DynamicVBO = nullptr;
    VexelDelete(m_Immediate, kMemGfxDevice);
    m_Immediate = nullptr;
    DeleteListSentinel(m_IndexBufferList);
    DeleteListSentinel(m_VertexBufferList);
    VexelDelete(m_GeometryJobs, kMemGfxDevice);
    m_GeometryJobs = nullptr;
}

// Whatever the old collector had gathered is lost, so call this outside an ImmediateBegin and
// ImmediateEnd pair.
void GfxDevice::ResetImmediateModeCollector()
{
    VexelDelete(m_Immediate, kMemGfxDevice);
    m_Immediate = VexelNew<ImmediateModeCollector>(kMemGfxDevice, *this);
}

// Afterwards the Immediate calls do nothing until ResetImmediateModeCollector makes a new
// collector. The default buffers are set to null as well, so GetDefaultVertexBuffer creates them
// anew when asked.
void GfxDevice::DestroyImmediateModeData()
{
    VexelDelete(m_Immediate, kMemGfxDevice);
    m_Immediate = nullptr;
    for (VertexBuffer*& buffer : m_DefaultVertexBuffers)
    {
        if (buffer != nullptr)
        {
            DeleteVertexBuffer(buffer);
            buffer = nullptr;
        }
    }
}

// End outstanding geometry jobs first, as they may still be writing into a chunk of this VBO. The
// next GetDynamicVBO call makes a new one.
void GfxDevice::DestroyDynamicVBO()
{
    VexelDelete(m_DynamicVBO, kMemGfxDevice);
    m_DynamicVBO = nullptr;
}

// Puts the cached values back to their defaults without going through the setters. The collector
// may already be gone during teardown, hence the test.
void GfxDevice::InvalidateState()
{
    m_WorldWindingFlip = false;
    m_ForceCullMode = -1;
    if (m_Immediate != nullptr)
        m_Immediate->ResetCurrentAttributes();
}

void GfxDevice::BeginPluginRendering()
{
    InvalidateState();
}

// Plug-in code can change native state without the device seeing it, so values cached before the
// call no longer count.
void GfxDevice::EndPluginRendering()
{
    InvalidateState();
}

void GfxDevice::SetInvertProjectionMatrix(bool enabled)
{
    // The matrix is negated in place, so a second call with the same value would undo the flip
    // without this return.
    if (enabled == m_InvertProjectionMatrix)
        return;
    m_InvertProjectionMatrix = enabled;
    m_BuiltinParamValues.vectors[kShaderVecProjectionParams].x = enabled ? -1.0f : 1.0f;
    Matrix4x4f& projection = m_BuiltinParamValues.matrices[kShaderMatProj];
    projection.Get(1, 1) = -projection.Get(1, 1);
    projection.Get(1, 3) = -projection.Get(1, 3);
}

void GfxDevice::SetWorldMatrixAndType(const Matrix4x4f& matrix, uint32_t transformType)
{
    SetWorldMatrix(matrix);
    // An odd number of negative scale axes mirrors the mesh and reverses the winding of its
    // triangles.
    SetWorldWindingFlip((transformType & kTransformOddNegativeScale) != 0);
}

// Turns a projection with GL conventions into the device's own, in place. With a GL depth range
// the matrix stays as it is and invertY is not looked at. Otherwise a point with z 0 and w 2 comes
// out with z 1, the middle of the new range.
void GfxDevice::CalculateDeviceProjectionMatrix(Matrix4x4f& matrix, bool usesGLDepthRange, bool invertY) const
{
    if (usesGLDepthRange)
        return;
    if (invertY)
    {
        for (int c = 0; c < 4; ++c)
            matrix.Get(1, c) = -matrix.Get(1, c);
    }
    // Clip depth -w..w becomes 0..w.
    for (int c = 0; c < 4; ++c)
        matrix.Get(2, c) = 0.5f * matrix.Get(2, c) + 0.5f * matrix.Get(3, c);
}

// Stores the raw fade in x and the fade rounded down to sixteenths in y: 0.3 gives floor(4.8) = 4
// and so 0.25. A value of 1 would give step 16, so it is held at the last step, 15/16 = 0.9375.
void GfxDevice::SetLODFade(float value)
{
    const float steps = std::floor(16.0f * value);
    const float quantised = steps > 15.0f ? 0.9375f : steps / 16.0f;
    m_BuiltinParamValues.vectors[kShaderVecLODFade] = Vector4f(value, quantised, 0.0f, 0.0f);
}

GpuProgram* GfxDevice::CreateGpuProgram(const char* source, GpuProgramOutput& output)
{
    return CreateGpuProgramFromSource(source, output);
}

void GfxDevice::DestroyGpuProgram(GpuProgram* program)
{
    VexelDelete(program, kMemShader);
}

void GfxDevice::AddBatchStats(int32_t primitives, int32_t vertices, int32_t drawCalls)
{
    m_Stats.AddBatch(primitives, vertices, drawCalls);
}

void GfxDevice::AddDynamicBatchStats(int32_t primitives, int32_t vertices, int32_t meshes)
{
    m_Stats.AddDynamicBatch(primitives, vertices, meshes);
}

void GfxDevice::IncrementSetPassCount()
{
    m_Stats.AddSetPass();
}

// In the base the three variants act alike: they call Release at once on the calling thread and
// ignore null.
void GfxDevice::ReleaseThreadSharedObjectA(ThreadSharedObject* object)
{
    if (object != nullptr)
        object->Release();
}

void GfxDevice::ReleaseThreadSharedObjectB(ThreadSharedObject* object)
{
    if (object != nullptr)
        object->Release();
}

void GfxDevice::ReleaseThreadSharedObjectC(ThreadSharedObject* object)
{
    if (object != nullptr)
        object->Release();
}

int32_t GfxDevice::GetActiveTargetWidth() const
{
    const RenderSurfaceBase* surface = GetActiveRenderColorSurface(0);
    return surface != nullptr ? surface->width : 0;
}

int32_t GfxDevice::GetActiveTargetHeight() const
{
    const RenderSurfaceBase* surface = GetActiveRenderColorSurface(0);
    return surface != nullptr ? surface->height : 0;
}

// Copies the description into the existing surface object, so pointers from
// GetBackBufferColorSurface keep their target. The base constructor leaves that object null; the
// concrete device provides it.
void GfxDevice::SetBackBufferColorSurface(const RenderSurfaceBase& desc)
{
    CopyRenderSurfaceDesc(m_BackBufferColor, &desc);
}

void GfxDevice::SetBackBufferDepthSurface(const RenderSurfaceBase& desc)
{
    CopyRenderSurfaceDesc(m_BackBufferDepth, &desc);
}

// Tests only the upper limit, per side; format and flags play no part in the base.
bool GfxDevice::IsRenderTargetSizeSupported(int32_t width, int32_t height, int32_t, uint32_t) const
{
    const int32_t maxSize = GetGraphicsCaps().maxRenderTextureSize;
    return width <= maxSize && height <= maxSize;
}

int32_t GfxDevice::CreateTextureID()
{
    return gTextureIdCounter.fetch_add(1, std::memory_order_seq_cst) + 1;
}

void GfxDevice::RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t)
{
    TextureIdMap* map = TextureIdMap::Get();
    if (map == nullptr)
    {
        ErrorString("RegisterNativeTexture: the texture id map does not exist yet");
        return;
    }
    map->Update(textureID, nativeTexture);
}

// Removes only the id's mapping; the base does not destroy the native texture. A missing map is
// ignored here, whereas RegisterNativeTexture logs it.
void GfxDevice::DeleteTexture(int32_t textureID)
{
    if (TextureIdMap* map = TextureIdMap::Get())
        map->Remove(textureID);
}

uint64_t GfxDevice::SynchronousQuery(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return ((uint64_t)1 << 32) | 1u;
}

void GfxDevice::PresentFrameSynchronous(const void*)
{
    PresentFrame();
}

void GfxDevice::EndDynamicVBOFrame()
{
    if (DynamicVBO* vbo = GetDynamicVBO())
        vbo->EndOfFrame();
}

// The base has no recovery work to do and so reports the device as usable.
bool GfxDevice::HandleInvalidState()
{
    return true;
}

void GfxDevice::DrawImmediateShape(int32_t shape, float x, float y, float z, float size)
{
    DrawImmediateShapeThrough(*this, shape, x, y, z, size);
}

// Like the other Immediate calls, does nothing once the collector has been destroyed.
void GfxDevice::ImmediateVertex(float x, float y, float z)
{
    if (m_Immediate != nullptr)
        m_Immediate->Vertex(x, y, z);
}

void GfxDevice::ImmediateNormal(float x, float y, float z)
{
    if (m_Immediate != nullptr)
        m_Immediate->Normal(x, y, z);
}

void GfxDevice::ImmediateColor(float r, float g, float b, float a)
{
    if (m_Immediate != nullptr)
        m_Immediate->Color(r, g, b, a);
}

void GfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
    if (m_Immediate != nullptr)
        m_Immediate->TexCoordAll(x, y, z);
}

void GfxDevice::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
    if (m_Immediate != nullptr)
        m_Immediate->TexCoord(unit, x, y, z);
}

void GfxDevice::ImmediateBegin(int32_t topology, const VertexChannelBindings* channels)
{
    if (m_Immediate != nullptr)
        m_Immediate->Begin(topology, channels);
}

void GfxDevice::ImmediateEnd()
{
    if (m_Immediate != nullptr)
        m_Immediate->End();
}

void GfxDevice::ResetFrameStats()
{
    m_Stats.Reset();
}

void GfxDevice::BeginFrameStats()
{
    m_Stats.BeginFrame();
}

void GfxDevice::EndFrameStats()
{
    m_Stats.EndFrame();
}

// There is a single saved copy: a second save overwrites the first, so save and restore pairs do
// not nest.
void GfxDevice::SaveFrameStats()
{
    GfxDeviceStats::CopyCounters(m_SavedStats, m_Stats);
    GfxDeviceStats::CopyTimes(m_SavedStats, m_Stats);
}

// Without an earlier save this brings back the statistics as the constructor reset them.
void GfxDevice::RestoreFrameStats()
{
    GfxDeviceStats::CopyCounters(m_Stats, m_SavedStats);
    GfxDeviceStats::CopyTimes(m_Stats, m_SavedStats);
}

void GfxDevice::SetGlobalDepthBias(float bias, float slopeBias)
{
    m_GlobalDepthBias = bias;
    m_GlobalSlopeDepthBias = slopeBias;
}

void GfxDevice::IssuePluginRenderEvent(int32_t eventID)
{
    if (gPluginRenderEventHandler != nullptr)
        gPluginRenderEventHandler(eventID);
}

// State is invalidated on both sides of the callback, even when the callback is null.
void GfxDevice::IssueRenderEventCallback(RenderEventCallback callback, int32_t eventID)
{
    BeginPluginRendering();
    if (callback != nullptr)
        callback(eventID);
    EndPluginRendering();
}

int32_t GfxDevice::CreateComputeBufferID()
{
    return gComputeBufferIdCounter.fetch_add(1, std::memory_order_seq_cst) + 1;
}

// A failed creation is not remembered, so the next call tries again.
DynamicVBO* GfxDevice::GetDynamicVBO()
{
    if (m_DynamicVBO == nullptr)
        m_DynamicVBO = CreateDynamicVBO();
    return m_DynamicVBO;
}

// Grows the buffer on demand and never shrinks it. A request for 100 vertices fills 128 of them,
// 1024 bytes, and later requests up to 128 reuse it; 129 refills the same buffer object with 256.
// This relies on UpdateVertexBuffer storing the new size, since GetBufferSize decides whether to
// refill.
VertexBuffer* GfxDevice::GetDefaultVertexBuffer(int32_t kind, int32_t vertexCount)
{
    if (kind != 0 && kind != 1)
    {
        ErrorString(FormatString("GetDefaultVertexBuffer: unknown kind %d", kind).c_str());
        return nullptr;
    }
    // A reference, so that a buffer created below lands in the member array.
    VertexBuffer*& buffer = m_DefaultVertexBuffers[kind];
    if (buffer == nullptr)
        buffer = CreateVertexBuffer();
    if (buffer == nullptr)
        return nullptr;
    // Counts below 1 become 1. The 64-bit type leaves room for rounding a large count up to the
    // next power of two.
    int64_t n = vertexCount > 1 ? vertexCount : 1;
    if (buffer->GetBufferSize() < n * 8)
    {
        int64_t rounded = 1;
        while (rounded < n)
            rounded *= 2;
        n = rounded;
        dynamic_array<uint32_t> words(kMemTempAlloc);
        // Two 32-bit words make one 8-byte vertex; the loop below writes every word.
        words.resize_uninitialized((size_t)n * 2);
        const uint32_t first = kind == 1 ? 0x00FF0000u : 0xFFFFFFFFu;
        const uint32_t second = kind == 1 ? 0x000000FFu : 0u;
        for (int64_t i = 0; i < n; ++i)
        {
            words[(size_t)i * 2] = first;
            words[(size_t)i * 2 + 1] = second;
        }
        UpdateVertexBuffer(buffer, kGfxBufferStatic, 1, n * 8, words.data(), 0);
    }
    return buffer;
}

void GfxDevice::RegisterIndexBuffer(IndexBuffer* buffer)
{
    RegisterInList(*m_IndexBufferList, buffer);
}

// Needs no list, as the buffer's own links show its place, and a repeated call does nothing. Call
// it before deleting a buffer: the buffer's destructor does not unlink it, and its neighbours
// would keep pointing at freed memory.
void GfxDevice::UnregisterIndexBuffer(IndexBuffer* buffer)
{
    if (buffer != nullptr)
        buffer->RemoveFromList();
}

void GfxDevice::RegisterVertexBuffer(VertexBuffer* buffer)
{
    RegisterInList(*m_VertexBufferList, buffer);
}

void GfxDevice::UnregisterVertexBuffer(VertexBuffer* buffer)
{
    if (buffer != nullptr)
        buffer->RemoveFromList();
}

// Only records the pointer for indices 0 to 7; nothing is bound here.
void GfxDevice::SetActiveRenderTexture(int32_t index, RenderSurfaceBase* texture)
{
    if (index < 0 || index >= 8)
    {
        ErrorString(FormatString("SetActiveRenderTexture: index %d is outside 0-7", index).c_str());
        return;
    }
    m_ActiveRenderTexture[index] = texture;
}

// A stage out of range gets the empty set, so callers need no null test for it.
const BuiltinMatrixParamSlots* GfxDevice::GetStageBuiltinMatrixSlots(int32_t stage) const
{
    if (stage < 0 || stage >= kShaderStageCount)
        return &m_EmptyBuiltinMatrixSlots;
    return m_BuiltinMatrixSlots[stage];
}

void GfxThreadableDevice::SetShadersMainThread(ShaderDesc::SubProgram* const*,
                                               const ShaderDesc::PropertySheet*,
                                               const ShaderDesc::PropertySheet*)
{
    ErrorString("Don't call SetShadersMainThread on threadable device! Use GraphicsHelper instead");
}

// In a target 100 high, y 10 with height 30 becomes y 60 with height 30. What would land above row
// 0 is cut off: y 90 with height 20 becomes y 0 with height 10. The x position and the width stay
// as they are.
RectInt FlipRectVertically(const RectInt& rect, int32_t targetHeight)
{
    RectInt result = rect;
    int32_t y = targetHeight - rect.y - rect.height;
    if (y < 0)
        y = 0;
    const int32_t top = targetHeight - rect.y;
    // Reached when the rectangle starts beyond the target or has a negative height. With target
    // height 100 and y 120, top is -20, y follows it, and the height comes out as 0.
    if (y > top)
        y = top;
    result.y = y;
    int32_t height = top - y;
    if (height > rect.height)
        height = rect.height;
    result.height = height > 0 ? height : 0;
    return result;
}

// Replaces the previous handler, and null removes it. The pointer is a plain variable without
// synchronisation, so install it before another thread can issue events.
void SetPluginRenderEventHandler(PluginRenderEventHandler handler)
{
    gPluginRenderEventHandler = handler;
}

// A function-local static exists from the first call on, so code that installs its part during
// start-up does not depend on initialisation order.
GraphicsResourceRecreators& GetGraphicsResourceRecreators()
{
    static GraphicsResourceRecreators recreators;
    return recreators;
}

// Flags combine, and a part with no installed function is skipped: flags 5 uploads the textures
// again, then releases the render textures, and leaves the shaders alone.
void RecreateGraphicsResources(uint32_t flags)
{
    const GraphicsResourceRecreators& recreators = GetGraphicsResourceRecreators();
    if ((flags & kRecreateTextures) != 0 && recreators.reuploadAllTextures != nullptr)
        recreators.reuploadAllTextures();
    if ((flags & kRecreateShaders) != 0 && recreators.reloadAllShaderPrograms != nullptr)
        recreators.reloadAllShaderPrograms();
    if ((flags & kRecreateRenderTextures) != 0 && recreators.releaseAllRenderTextures != nullptr)
        recreators.releaseAllRenderTextures();
}
