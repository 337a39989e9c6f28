// The Metal device: process-wide Metal objects, frames, render targets and passes, states, buffers,
// draws and read-backs.
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/ClearQuad.h"
#include "Runtime/GfxDevice/DeviceDrawCaps.h"
#include "Runtime/GfxDevice/DrawRecords.h"
#include "Runtime/GfxDevice/GLES/GLESVertexDeclaration.h"
#include "Runtime/GfxDevice/GenericDynamicVBO.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Metal/MetalDrawRecorder.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/RenderTextureDeviceCaps.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"

namespace
{
// State shared by the free functions here and the device. The frame number moves on in
// StartMetalFrame, the command buffer is made by EnsureMetalCommandBuffer and taken away by
// SubmitCurrentMetalCommandBuffer or a read-back, and the Ref members hold their own references.
struct MetalGlobals
{
    mtl::Ref<mtl::Device> device;
    mtl::Ref<mtl::CommandQueue> queue;
    mtl::Ref<mtl::CommandBuffer> commandBuffer;
    std::atomic<uint32_t> frameNumber{0};
    // Stored by the completion handler on the queue thread, read by the ring on the rendering thread.
    std::atomic<int32_t> completedFrame{0};
    // The last command buffer each of the last three frames submitted, by frame number modulo 3: a frame
    // starts once the one three frames back has completed, since dynamic buffers take that frame's copy
    // again.
    mtl::Ref<mtl::CommandBuffer> inFlight[3];
    mtl::ClassObject* classes[kMetalClassCount] = {};
};

// A function-local static is built at its first use, so static initialisers of other source files
// can reach it whatever order they run in.
MetalGlobals& Globals()
{
    static MetalGlobals globals;
    return globals;
}

// Indexed by the same kMTL constants that NewOf is called with, so the order here must follow
// theirs. LoadMetalClasses looks each name up once and stores the class at the same index.
const char* const kMetalClassNames[kMetalClassCount] = {
    "MTLDepthStencilDescriptor",
    "MTLStencilDescriptor",
    "MTLRenderPipelineDescriptor",
    "MTLRenderPipelineColorAttachmentDescriptor",
    "MTLRenderPassDescriptor",
    "MTLRenderPassAttachmentDescriptor",
    "MTLRenderPassColorAttachmentDescriptor",
    "MTLRenderPassDepthAttachmentDescriptor",
    "MTLRenderPassStencilAttachmentDescriptor",
    "MTLSamplerDescriptor",
    "MTLVertexDescriptor",
    "MTLVertexAttributeDescriptor",
    "MTLVertexBufferLayoutDescriptor",
    "MTLTextureDescriptor",
};

// Makes a descriptor from a class found at run time. Null comes back when LoadMetalClasses has not
// found the class, so a device must not be created before that call has succeeded.
template <class T> mtl::Ref<T> NewOf(int32_t index)
{
    mtl::ClassObject* c = GetMetalClass(index);
    if (c == nullptr)
        return nullptr;
    return mtl::As<T>(c->newObject(), kMetalClassNames[index]);
}

// The Metal buffer behind an index or vertex buffer, with its three copies.
template <class Base> struct BufferMetalImpl : Base
{
    int32_t usage = 0;
    int32_t mode = 0;
    int64_t size = 0;
    mtl::Ref<mtl::Buffer> copies[3];
    bool dynamic = false;
    int32_t current = 0;
    int32_t rotationFrame = -1;
};
typedef BufferMetalImpl<IndexBuffer> IndexBufferMetal;
typedef BufferMetalImpl<VertexBuffer> VertexBufferMetal;

// Gives the buffer its storage and, with data, its contents. A dynamic buffer gets the data in all
// three copies, so whichever copy BeginWrite turns to next starts from it. False means a bad size
// or a failed allocation, and the recorded size and usage are then left as they were.
template <class B>
bool UpdateMetalBufferImpl(B& buffer, int32_t usage, int32_t mode, int64_t size, const void* data)
{
    if (size <= 0 || size > (int64_t)1 << 31)
    {
        ErrorString(FormatString("Metal: buffer size %lld is outside 1 to 2147483648 bytes", (long long)size)
                        .c_str());
        return false;
    }
    const bool dynamic = usage != 0;
    const int32_t n = dynamic ? 3 : 1;
    // Storage is reused only if the usage is unchanged, is 1 or 2, and the length matches exactly.
    // Other usages get new storage at every update.
    const bool recreate = usage != buffer.usage || (usage != 1 && usage != 2);
    for (int32_t i = 0; i < n; ++i)
    {
        mtl::Ref<mtl::Buffer>& copy = buffer.copies[i];
        if (copy && (int64_t)copy->length() == size && !recreate)
        {
            if (data != nullptr)
                std::memcpy(copy->contents(), data, (size_t)size);
            continue;
        }
        mtl::Ref<mtl::Buffer> made = data != nullptr
                                         ? Globals().device->newBufferWithBytes(data, (uint64_t)size, 0)
                                         : Globals().device->newBufferWithLength((uint64_t)size, 0);
        if (!made)
        {
            ErrorString("Metal: a buffer could not be made");
            return false;
        }
        copy = made;
    }
    // A buffer that turns from dynamic to static drops its second and third copies, and current
    // goes back to 0 below so that draws find the one that remains.
    for (int32_t i = n; i < 3; ++i)
        buffer.copies[i] = nullptr;
    buffer.size = size;
    buffer.dynamic = dynamic;
    if (!dynamic)
        buffer.current = 0;
    buffer.usage = usage;
    buffer.mode = mode;
    // What callers read back of the buffer (the dynamic VBO sizes its chunks by it).
    buffer.SetBufferDesc(usage, mode, size);
    return true;
}

// Returns memory the CPU can write for the current frame. The range test subtracts instead of
// adding, so large values cannot overflow. A size of 0 passes, and the pointer then serves for the
// rest of the buffer, which is how the immediate mode asks for its whole buffer.
template <class B> void* BeginWrite(B& buffer, int64_t offset, int64_t size)
{
    if (!buffer.copies[0] || offset < 0 || size < 0 || offset > buffer.size || size > buffer.size - offset)
    {
        ErrorString(
            FormatString("Metal: a buffer write of %lld bytes at %lld does not fit the buffer of %lld",
                         (long long)size, (long long)offset, (long long)buffer.size)
                .c_str());
        return nullptr;
    }
    const int32_t frame = (int32_t)GetMetalFrameNumber();
    // The first write in a frame turns to the next copy and later writes in that frame stay on it,
    // so earlier frames still being drawn keep theirs. Nothing is copied over from the previous
    // copy. StartMetalFrame's wait for the frame three back is what makes three copies enough.
    if (buffer.dynamic && buffer.rotationFrame != frame)
    {
        buffer.rotationFrame = frame;
        buffer.current = (buffer.current + 1) % 3;
    }
    return static_cast<uint8_t*>(buffer.copies[buffer.current]->contents()) + offset;
}

// Turns the engine's format and component count into MTLVertexFormat values: format 0 with 3
// components gives 30, three floats. Combinations without an entry give 0, Metal's invalid format.
uint64_t MetalVertexFormat(uint8_t format, uint8_t dimension)
{
    switch (format)
    {
    case 0:
        return dimension >= 1 && dimension <= 4 ? (uint64_t)(27 + dimension) : 0;
    case 1:
        return dimension >= 2 && dimension <= 4 ? (uint64_t)(23 + dimension) : 0;
    case 2:
        return mtl::VertexFormatUChar4Normalized;
    case 3:
        return dimension >= 2 && dimension <= 4 ? (uint64_t)(dimension - 1) : 0;
    default:
        return 0;
    }
}

// Both tables are indexed by the engine's values and hold Metal's. Users clamp the index first, to
// 10 for a blend factor and to 8 for a comparison. Comparison 0, also used when there is no depth
// state, gives 7, which is Metal's always-pass.
const uint64_t kBlendFactors[11] = {0, 1, 6, 2, 7, 4, 3, 8, 9, 10, 5};
const uint64_t kCompare[9] = {7, 0, 1, 2, 3, 4, 5, 6, 7};

uint64_t StencilOp(uint8_t op)
{
    return op < 8 ? op : 0;
}

// The 28 channel bytes of two bindings are equal (a library memcmp would cost more than the compare).
// Loaded straight from both: copies into locals would be read back before their stores retire.
inline bool SameChannels(const void* a, const void* b)
{
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    uint64_t a0, a1, a2, b0, b1, b2;
    uint32_t a3, b3;
    std::memcpy(&a0, x, 8);
    std::memcpy(&a1, x + 8, 8);
    std::memcpy(&a2, x + 16, 8);
    std::memcpy(&a3, x + 24, 4);
    std::memcpy(&b0, y, 8);
    std::memcpy(&b1, y + 8, 8);
    std::memcpy(&b2, y + 16, 8);
    std::memcpy(&b3, y + 24, 4);
    // Differing bits survive the exclusive or, and joining the four results gives zero only if all
    // 8 + 8 + 8 + 4 bytes match, without a branch per part.
    return ((a0 ^ b0) | (a1 ^ b1) | (a2 ^ b2) | (a3 ^ b3)) == 0;
}

// For messages that would otherwise repeat at every draw. The texts are compared whole, so a
// message with a different program name in it is logged again; they are kept until the process
// ends.
void LogOnce(const std::string& message)
{
    static std::vector<std::string> said;
    if (std::find(said.begin(), said.end(), message) != said.end())
        return;
    said.push_back(message);
    ErrorString(message.c_str());
}
} // namespace

// Holds its own copy of the layout. Pipeline keys store the declaration's address, and
// GetPipelineState reads the layout through it when it builds the vertex descriptor.
class VertexDeclarationMetal : public VertexDeclaration
{
public:
    VertexChannelsLayout layout;
};

VertexDeclaration* VertexDeclarationCacheMetal::CreateVertexDeclaration(const VertexChannelsLayout& layout)
{
    VertexDeclarationMetal* d = new VertexDeclarationMetal();
    d->layout = layout;
    return d;
}

void VertexDeclarationCacheMetal::DestroyVertexDeclaration(VertexDeclaration* declaration)
{
    delete static_cast<VertexDeclarationMetal*>(declaration);
}

MetalPlatformHooks& GetMetalPlatformHooks()
{
    static MetalPlatformHooks hooks;
    return hooks;
}

uint32_t GetMetalFrameNumber()
{
    return Globals().frameNumber.load();
}

int32_t GetMetalCompletedFrame()
{
    return Globals().completedFrame.load();
}

mtl::ClassObject* GetMetalClass(int32_t index)
{
    return index >= 0 && index < kMetalClassCount ? Globals().classes[index] : nullptr;
}

// The loop goes on after a miss, so the classes that exist are still stored, and missing receives
// the first name not found. The string must be empty on entry, as its being empty is also the
// result.
bool LoadMetalClasses(std::string& missing)
{
    mtl::Bundle* bundle = mtl::BundleWithPath(mtl::kMetalFrameworkPath);
    for (int32_t i = 0; i < kMetalClassCount; ++i)
    {
        Globals().classes[i] = bundle != nullptr ? bundle->classNamed(kMetalClassNames[i]) : nullptr;
        if (Globals().classes[i] == nullptr && missing.empty())
            missing = kMetalClassNames[i];
    }
    return missing.empty();
}

mtl::CommandBuffer* GetCurrentMetalCommandBuffer()
{
    return Globals().commandBuffer.get();
}

// Call before encoding; it does nothing if a command buffer is already there. A queue supplied by
// the platform hook replaces the stored one at every call, while the device's own queue is made
// once, when there is no other.
void EnsureMetalCommandBuffer()
{
    MetalGlobals& g = Globals();
    if (GetMetalPlatformHooks().commandQueue != nullptr)
        if (mtl::CommandQueue* queue = GetMetalPlatformHooks().commandQueue())
            g.queue = queue;
    if (!g.queue && g.device)
        g.queue = g.device->newCommandQueue();
    if (!g.commandBuffer && g.queue)
        g.commandBuffer = g.queue->commandBuffer();
}

// Detaches the current command buffer and returns it uncommitted: the caller commits it. The
// completion handler is added here because Metal takes handlers only before the commit. Returns
// null when nothing was being recorded.
mtl::Ref<mtl::CommandBuffer> SubmitCurrentMetalCommandBuffer()
{
    MetalGlobals& g = Globals();
    mtl::Ref<mtl::CommandBuffer> buffer = g.commandBuffer;
    g.commandBuffer = nullptr;
    if (buffer)
    {
        const int32_t frame = (int32_t)g.frameNumber.load();
        buffer->addCompletedHandler([frame](mtl::CommandBuffer*) { Globals().completedFrame.store(frame); });
        // A later buffer of the same frame replaces the earlier one in the slot, so waiting on the
        // slot waits for the last of that frame.
        g.inFlight[(uint32_t)frame % 3] = buffer;
    }
    return buffer;
}

// A null source is compiled as empty text. An error does not have to mean failure, since Metal
// also reports warnings this way: the text and the source are printed, and whatever library came
// back is returned.
mtl::Ref<mtl::Library> CompileMetalLibrary(const char* source)
{
    MetalGlobals& g = Globals();
    if (!g.device)
        return nullptr;
    mtl::Ref<mtl::Error> error;
    mtl::Ref<mtl::Library> library =
        g.device->newLibraryWithSource(source != nullptr ? source : "", nullptr, &error);
    if (error)
    {
        PrintToConsole("%s\n%s\n\n",
                       error->localizedDescription().empty() ? "<unknown>"
                                                             : error->localizedDescription().c_str(),
                       error->localizedFailureReason().c_str());
        PrintLinesToConsole(source != nullptr ? source : "", -1);
    }
    return library;
}

// ---- constant ring ----

void MetalConstantBufferRing::NextBuffer()
{
    m_Current = (m_Current + 1) % 4;
    const int32_t frame = (int32_t)GetMetalFrameNumber();
    // A buffer is written again only once the GPU has finished the frame that last used it. With
    // frame 7 completed, one used in frame 7 is reused, while one used in frame 8 is replaced by a
    // new buffer.
    if (m_Buffers[m_Current] == nullptr || m_FrameUsed[m_Current] > GetMetalCompletedFrame())
    {
        mtl::Ref<mtl::Buffer> made = Globals().device->newBufferWithLength(kBufferSize, 0);
        if (m_Buffers[m_Current] != nullptr)
            m_Buffers[m_Current]->release();
        // detach hands the reference over to the plain pointer, which is why this class releases
        // its buffers by hand, here and in Clear.
        m_Buffers[m_Current] = made.detach();
        if (m_Buffers[m_Current] != nullptr)
            m_Buffers[m_Current]->setLabel(FormatString("ConstBuffer_%i", frame).c_str());
    }
    m_FrameUsed[m_Current] = frame;
    m_Data =
        m_Buffers[m_Current] != nullptr ? static_cast<uint8_t*>(m_Buffers[m_Current]->contents()) : nullptr;
    m_WriteOffset = 0;
    m_Sealed = false;
    ++m_BufferSerial;
    BlockStartsAnew();
}

// Always moves to another buffer, even if the current one has room, so that one buffer never holds
// two frames' constants and its frame stamp stays correct. No stage has room until ReserveStage is
// called.
void MetalConstantBufferRing::BeginFrame()
{
    ++m_LayoutSerial;
    NextBuffer();
    std::fill(m_StageOffsets, m_StageOffsets + 6, 0);
    std::fill(m_StageSizes, m_StageSizes + 6, 0);
    m_RoomStages = 0;
    m_BlockSize = 0;
}

void MetalConstantBufferRing::EndBlock()
{
    ++m_LayoutSerial;
    m_Sealed = false;
    BlockStartsAnew();
    // The next block starts right behind this one. The offset must be advanced before the block
    // size is cleared on the next line.
    m_WriteOffset += m_BlockSize;
    m_BlockSize = 0;
    std::fill(m_StageOffsets, m_StageOffsets + 6, 0);
    std::fill(m_StageSizes, m_StageSizes + 6, 0);
    m_RoomStages = 0;
}

// A block is laid out by calling this for each stage in turn and then FinishLayout. Reserving 100
// bytes for stage 1 and 60 for stage 2 gives the offsets 0 and 100 and a block of 160. Zero bytes
// takes away the stage's bit in m_RoomStages.
void MetalConstantBufferRing::ReserveStage(int32_t stage, int32_t bytes)
{
    // Sizes come from the shader file: a block that would not fit one ring buffer leaves the stage
    // without room (its values are then skipped as not fitting).
    if (stage < 0 || stage > 5 || bytes < 0 || bytes > kBufferSize - m_BlockSize)
        return;
    ++m_LayoutSerial;
    m_StageOffsets[stage] = m_BlockSize;
    m_StageSizes[stage] = bytes;
    m_RoomStages = bytes > 0 ? m_RoomStages | 1u << stage : m_RoomStages & ~(1u << stage);
    m_BlockSize += bytes;
}

void MetalConstantBufferRing::FinishLayout()
{
    // Rounded up to a multiple of 64, so the block of 160 becomes 192 and the next one starts on a
    // 64-byte boundary. If the block does not fit behind the write offset, it starts at offset 0
    // of the next buffer; NextBuffer leaves the stage offsets and the block size alone.
    m_BlockSize = (m_BlockSize + 63) / 64 * 64;
    if (m_WriteOffset + m_BlockSize > kBufferSize)
        NextBuffer();
}

// Used when a block already has values: old is its byte offset in the present buffer, and the
// whole block is copied to the start of the next one. The source address has to be taken before
// NextBuffer changes m_Data.
void MetalConstantBufferRing::CarryIntoNextBuffer(int32_t old)
{
    // The block carries on in the next buffer; the old one stays alive for the copy.
    mtl::Ref<mtl::Buffer> held(m_Buffers[m_Current]);
    const uint8_t* from = m_Data + old;
    NextBuffer();
    if (m_Data != nullptr)
        std::memcpy(m_Data, from, (size_t)m_BlockSize);
}

// Constants go to buffer index 0 of either stage. That is why vertex streams are bound from index
// 1 on and the default stream at 5. A stage other than 1 is bound as the fragment stage, with the
// offset of stage 2.
void MetalConstantBufferRing::BindStage(int32_t stage, mtl::RenderCommandEncoder* encoder)
{
    if (encoder == nullptr || GetCurrentBuffer() == nullptr)
        return;
    if (stage == 1)
        encoder->setVertexBuffer(GetCurrentBuffer(), (uint64_t)(m_WriteOffset + m_StageOffsets[1]), 0);
    else
        encoder->setFragmentBuffer(GetCurrentBuffer(), (uint64_t)(m_WriteOffset + m_StageOffsets[2]), 0);
}

// Releases the buffers and puts the ring back to its initial state, keeping the stage versions.
// The pointers are released by hand first because the assignment at the end merely overwrites
// them.
void MetalConstantBufferRing::Clear()
{
    for (mtl::Buffer*& b : m_Buffers)
    {
        if (b != nullptr)
            b->release();
        b = nullptr;
    }
    // The serials go on counting: what was remembered before names nothing after.
    MetalConstantBufferRing cleared;
    cleared.m_BufferSerial = m_BufferSerial + 1;
    cleared.m_LayoutSerial = m_LayoutSerial + 1;
    std::copy(m_StageVersions, m_StageVersions + 6, cleared.m_StageVersions);
    cleared.BlockStartsAnew();
    *this = cleared;
}

// ---- frame start ----

void StartMetalFrame(const RenderSurfaceBase* color, const RenderSurfaceBase* depth)
{
    MetalGlobals& g = Globals();
    // fetch_add returns the old number, so one is added to get this frame's. Frame 7 uses slot 7 %
    // 3 = 1, which holds the last buffer of frame 4; moving it out empties the slot for this
    // frame.
    const uint32_t frame = g.frameNumber.fetch_add(1, std::memory_order_seq_cst) + 1;
    // At most three frames in flight. A buffer never committed is not waited for.
    if (mtl::Ref<mtl::CommandBuffer> old = std::move(g.inFlight[frame % 3]))
        if (old->status() != mtl::CommandBufferStatusNotEnqueued)
            old->waitUntilCompleted();
    EnsureMetalCommandBuffer();
    GfxDeviceMetal* device = dynamic_cast<GfxDeviceMetal*>(GetRealGfxDevicePtr());
    if (device == nullptr || color == nullptr || depth == nullptr)
        return;
    device->SetBackBufferColorSurface(*color);
    device->SetBackBufferDepthSurface(*depth);
    // The frame's display surfaces are attached: the device's own frame start has nothing left to do.
    device->SetLastFrameSeen((int32_t)g.frameNumber.load());
    RenderSurfaceBase* backColor = device->GetBackBufferColorSurface();
    RenderSurfaceBase* backDepth = device->GetBackBufferDepthSurface();
    backColor->loadAction = 1;
    backDepth->loadAction = 1;
    RenderTargetSetup setup;
    setup.color[0] = backColor;
    setup.colorCount = 1;
    setup.depth = backDepth;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    setup.colorLoadAction[0] = backColor->loadAction;
    setup.colorStoreAction[0] = backColor->storeAction;
    setup.depthLoadAction = backDepth->loadAction;
    setup.depthStoreAction = backDepth->storeAction;
    // The actions have been copied into the setup, so they are cleared on the surfaces: they count
    // for this frame's first pass and do not leak into a later one.
    backColor->loadAction = backColor->storeAction = 0;
    backDepth->loadAction = backDepth->storeAction = 0;
    device->SetRenderTargets(setup);
    // Comes after the frame number has gone up, because the ring stamps its buffer with that
    // number to know when it may be written again.
    device->GetConstantRing().BeginFrame();
}

// ---- device ----

namespace
{
std::atomic<GfxDeviceMetal*> gAliveMetalDevice{nullptr};
} // namespace

GfxDeviceMetal* GfxDeviceMetal::Alive()
{
    return gAliveMetalDevice.load(std::memory_order_relaxed);
}

// The global device must be set before the ring's first BeginFrame, which allocates from it. The
// draw caps must be set before the immediate mode collector is reset, because a collector reads
// them when it is constructed.
GfxDeviceMetal::GfxDeviceMetal(mtl::Device* device) : m_Device(device)
{
    gAliveMetalDevice.store(this, std::memory_order_relaxed);
    Globals().device = device;
    m_IsThreadable = true;
    m_BackBufferColorRecord.samples = 1;
    m_BackBufferColorRecord.colorSurface = 1;
    m_BackBufferColorRecord.backBuffer = 1;
    m_BackBufferDepthRecord.samples = 1;
    m_BackBufferDepthRecord.backBuffer = 1;
    m_BackBufferColor = &m_BackBufferColorRecord;
    m_BackBufferDepth = &m_BackBufferDepthRecord;
    m_Ring.BeginFrame();
    InvalidateState();
    ResetFrameStats();
    m_Renderer = kGfxRendererMetal;
    m_GlobalDepthBias = 0;
    m_GlobalSlopeDepthBias = 0;
    m_WorldWindingFlip = false;
    // Four floats of 1 are the value of a vertex input that the mesh does not supply.
    // GetPipelineState describes this buffer as one constant 16-byte element at index 5, and
    // DrawBuffers binds it there.
    const float ones[4] = {1, 1, 1, 1};
    m_DefaultStream = device->newBufferWithBytes(ones, sizeof(ones), 0);
    CreateTextureIdMap();
    InstallMetalCompressedDecoder();
    // Vertex attributes are Metal attribute indices: slots 12 and up. Immediate mode writes into the
    // dynamic VBO's chunks: its own buffer, rewritten for every batch, would show every draw of a
    // command buffer the last batch's vertices (the GPU reads it only when the buffer runs).
    GetDeviceDrawCaps().useHighAttributeSlots = true;
    GetDeviceDrawCaps().immediateModeUsesDynamicVBO = true;
    ResetImmediateModeCollector();
    if (IsDrawRecordingEnabled())
        InstallMetalDrawRecorder();
}

// Finds the key a pipeline was built from and returns its 16 channel bytes for slots 12 to 27.
// This is a linear search over the cache. Null matches nothing, although failed pipelines are
// stored as null.
bool GfxDeviceMetal::GetPipelineChannels(const mtl::RenderPipelineState* pipeline, int8_t channels[16]) const
{
    for (const auto& entry : m_Pipelines)
        if (entry.second == pipeline && pipeline != nullptr)
        {
            std::memcpy(channels, entry.first.channels + 12, 16);
            return true;
        }
    return false;
}

GfxDeviceMetal::~GfxDeviceMetal()
{
    GfxDeviceMetal* self = this;
    // Clears the pointer only if it still names this device, so that a newer device created before
    // this one went away stays registered.
    gAliveMetalDevice.compare_exchange_strong(self, nullptr);
    mtl::SetCommitObserver(nullptr);
    GetDeviceDrawCaps().useHighAttributeSlots = false;
    GetDeviceDrawCaps().immediateModeUsesDynamicVBO = false;
    DestroyDynamicVBO();
    DestroyImmediateModeData();
    // The encoder has to be ended before the pending command buffer is committed further down;
    // Metal does not accept a commit with an encoder still open.
    EndRenderPass();
    m_Declarations.Clear();
    m_Ring.Clear();
    for (auto& entry : m_Samplers)
        if (entry.second != nullptr)
            entry.second->release();
    for (auto& entry : m_Pipelines)
        if (entry.second != nullptr)
            entry.second->release();
    for (auto& entry : m_DepthStencils)
        if (entry.second != nullptr)
            entry.second->release();
    for (mtl::Texture** t : {&m_BackBufferColorRecord.texture, &m_BackBufferColorRecord.secondTexture,
                             &m_BackBufferDepthRecord.texture, &m_BackBufferDepthRecord.secondTexture})
        if (*t != nullptr)
        {
            (*t)->release();
            *t = nullptr;
        }
    // What was recorded but not sent is committed and waited for, so the GPU has finished with
    // this device's last work before the in-flight list is emptied and the device forgotten.
    if (mtl::Ref<mtl::CommandBuffer> pending = SubmitCurrentMetalCommandBuffer())
    {
        pending->commit();
        pending->waitUntilCompleted();
    }
    for (mtl::Ref<mtl::CommandBuffer>& buffer : Globals().inFlight)
        buffer = nullptr;
    ForgetGfxDevice(this);
}

// Forgets what was sent to the encoder, not what the caller has set. A new encoder starts without
// any of this state, so the next draw must send it again. The offset -1 equals no real offset of
// zero or more, which forces the streams to be bound.
void GfxDeviceMetal::InvalidateState()
{
    m_KeyDirty = kKeyAll;
    m_ConstantBindings[0] = m_ConstantBindings[1] = ConstantBinding();
    m_RasterDirty = true;
    m_DepthStencilDirty = true;
    m_TexturesDirty = true;
    for (int i = 0; i < 4; ++i)
    {
        m_BoundBuffers[i] = nullptr;
        m_BoundOffsets[i] = -1;
    }
    m_BoundPipeline = nullptr;
    // The stencil reference is the caller's, kept as the state pointers are: the depth-stencil state
    // marked dirty above sets it on the next draw of the new encoder.
}

DynamicVBO* GfxDeviceMetal::CreateDynamicVBO()
{
    return VexelNew<GenericDynamicVBO>(kMemGfxDevice, *this, 2, 4194304u, 65536u);
}

// ---- render targets and passes ----

RenderSurfaceBase* GfxDeviceMetal::GetActiveRenderColorSurface(int32_t index) const
{
    return index >= 0 && index < kMaxSupportedRenderTargets ? m_Setup.color[index] : nullptr;
}

// Stores the targets and leaves the pass unopened until the first draw or clear, so that a clear
// can become the pass's load action. Load and store actions take no part in the comparison: with
// the same surfaces, count, level and face the call returns early and the earlier actions stay.
void GfxDeviceMetal::SetRenderTargets(const RenderTargetSetup& setup)
{
    bool same = setup.colorCount == m_Setup.colorCount && setup.depth == m_Setup.depth &&
                setup.mipLevel == m_Setup.mipLevel && setup.cubemapFace == m_Setup.cubemapFace &&
                setup.reserved == m_Setup.reserved;
    for (int i = 0; i < kMaxSupportedRenderTargets && same; ++i)
        same = setup.color[i] == m_Setup.color[i];
    if (same)
        return;
    m_Stats.AddRenderTargetChange();
    InvalidateState();
    // Must run before m_Setup is replaced, since it closes the encoder of the old targets and
    // builds the mipmaps of the old colour surface.
    EndRenderPass();
    m_Setup = setup;
    m_KeyDirty |= kKeyTargets;
    m_PassState = 0;
    m_RefusedAfterPresent = false;
    const RenderSurfaceBase* c0 = setup.color[0];
    m_HadColorTarget = m_HadColorTarget || c0 != nullptr;
    // The viewport and scissor start as the whole target at its mip level: a surface 256 wide at
    // level 2 gives 64.
    const int32_t w = c0 != nullptr ? c0->width >> setup.mipLevel : 0;
    const int32_t h = c0 != nullptr ? c0->height >> setup.mipLevel : 0;
    m_ViewportInUse = m_ScissorInUse = RectInt{0, 0, w, h};
    m_ActiveCubeFace = setup.cubemapFace;
    // The back buffer is passed on as null, so only real render textures are reported as active.
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        SetActiveRenderTexture(i, setup.color[i] != nullptr && !setup.color[i]->backBuffer ? setup.color[i]
                                                                                           : nullptr);
}

// Metal allows one open encoder per command buffer, so this has to come before a blit encoder is
// made or the buffer is committed. It leaves m_PassState alone; callers set it.
void GfxDeviceMetal::DropEncoder()
{
    if (m_Encoder)
    {
        m_Encoder->endEncoding();
        m_Encoder = nullptr;
    }
}

// m_PassState is 0 when targets are set but no pass is open, 1 while an encoder is open and 2 once
// the pass is over. Mipmaps are made after the encoder has ended, and only for colour surface 0
// and only if both of its flags are set.
void GfxDeviceMetal::EndRenderPass()
{
    if (m_PassState == 1)
        DropEncoder();
    RenderSurfaceMetal* c0 = static_cast<RenderSurfaceMetal*>(m_Setup.color[0]);
    if (c0 != nullptr && c0->texture != nullptr && (c0->flags & kMetalSurfaceMipmaps) != 0 &&
        (c0->flags & kMetalSurfaceGenerateMips) != 0 && GetCurrentMetalCommandBuffer() != nullptr)
    {
        if (mtl::Ref<mtl::BlitCommandEncoder> blit = GetCurrentMetalCommandBuffer()->blitCommandEncoder())
        {
            blit->generateMipmapsForTexture(c0->texture);
            blit->endEncoding();
        }
    }
    if (m_PassState == 1 || m_PassState == 0)
    {
        m_PassState = 2;
        // With these cleared, the next SetRenderTargets sees a change even for the same surfaces,
        // and a draw before then is refused by BeginRenderPass.
        m_Setup.color[0] = nullptr;
        m_Setup.depth = nullptr;
    }
}

// Opens an encoder on the stored targets, with the clear expressed as load actions. On an early
// return m_Encoder stays as it was and m_PassState does not become 1, which is what callers test.
void GfxDeviceMetal::BeginRenderPass(uint32_t clearFlags, const float* color, int32_t stencil, float depth)
{
    RenderSurfaceMetal* c0 = static_cast<RenderSurfaceMetal*>(m_Setup.color[0]);
    if (c0 == nullptr)
    {
        // After present nothing draws until the next frame start sets the targets again.
        if (!m_RefusedAfterPresent && m_HadColorTarget)
            ErrorString(
                "Metal: a draw or clear without a render target (after PresentFrame, before the next frame) "
                "is refused");
        m_RefusedAfterPresent = true;
        return;
    }
    m_KeyDirty |= kKeyTargets;
    EnsureMetalCommandBuffer();
    mtl::CommandBuffer* commandBuffer = GetCurrentMetalCommandBuffer();
    if (commandBuffer == nullptr)
        return;
    // A setup without a cube face carries -1, which becomes slice 0. The slice is used only for
    // cube textures; other types take slice 0.
    const uint64_t slice = (uint64_t)std::clamp(m_Setup.cubemapFace, 0, 5);
    mtl::Ref<mtl::RenderPassDescriptor> pass = NewOf<mtl::RenderPassDescriptor>(kMTLRenderPassDescriptor);
    if (!pass)
        return;
    for (int32_t i = 0; i < m_Setup.colorCount && i < kMaxSupportedRenderTargets; ++i)
    {
        RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(m_Setup.color[i]);
        if (s == nullptr || s->texture == nullptr)
            continue;
        mtl::Ref<mtl::RenderPassColorAttachmentDescriptor> a =
            NewOf<mtl::RenderPassColorAttachmentDescriptor>(kMTLRenderPassColorAttachmentDescriptor);
        a->setTexture(s->texture);
        a->setSlice(s->texture->textureType() == mtl::TextureTypeCube ? slice : 0);
        if (color != nullptr)
            a->setClearColor({color[0], color[1], color[2], color[3]});
        a->setLevel((uint64_t)m_Setup.mipLevel);
        // A requested clear comes first. Without one, load action 2 lets Metal drop the old
        // contents, and other values load them.
        a->setLoadAction((clearFlags & kGfxClearColor) != 0 ? mtl::LoadActionClear
                         : m_Setup.colorLoadAction[i] == 2  ? mtl::LoadActionDontCare
                                                            : mtl::LoadActionLoad);
        a->setStoreAction(m_Setup.colorStoreAction[i] == 1 ? mtl::StoreActionDontCare
                                                           : mtl::StoreActionStore);
        // For a multisampled colour surface, secondTexture is the single-sample texture that the
        // result is resolved into. This replaces the store action chosen above, even a don't-care.
        if (s->samples > 1)
        {
            a->setStoreAction(mtl::StoreActionMultisampleResolve);
            a->setResolveTexture(s->secondTexture);
        }
        pass->colorAttachments.setObject(a.get(), (uint64_t)i);
    }
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(m_Setup.depth);
    if (d != nullptr && d->texture != nullptr)
    {
        mtl::Ref<mtl::RenderPassDepthAttachmentDescriptor> a =
            NewOf<mtl::RenderPassDepthAttachmentDescriptor>(kMTLRenderPassDepthAttachmentDescriptor);
        a->setTexture(d->texture);
        a->setClearDepth(depth);
        a->setLoadAction((clearFlags & kGfxClearDepth) != 0 ? mtl::LoadActionClear
                         : m_Setup.depthLoadAction == 2     ? mtl::LoadActionDontCare
                                                            : mtl::LoadActionLoad);
        // Multisampled depth is never stored: no resolve texture is set for it, so it is of use
        // within the pass only.
        a->setStoreAction(m_Setup.depthStoreAction == 1 || d->samples >= 2 ? mtl::StoreActionDontCare
                                                                           : mtl::StoreActionStore);
        pass->setDepthAttachment(a.get());
    }
    // On a depth surface secondTexture is the stencil texture, not a resolve target as on colour
    // surfaces. It follows the depth's load and store actions, but has its own clear flag.
    if (d != nullptr && d->secondTexture != nullptr)
    {
        mtl::Ref<mtl::RenderPassStencilAttachmentDescriptor> a =
            NewOf<mtl::RenderPassStencilAttachmentDescriptor>(kMTLRenderPassStencilAttachmentDescriptor);
        a->setTexture(d->secondTexture);
        a->setClearStencil((uint32_t)stencil);
        a->setLoadAction((clearFlags & kGfxClearStencil) != 0 ? mtl::LoadActionClear
                         : m_Setup.depthLoadAction == 2       ? mtl::LoadActionDontCare
                                                              : mtl::LoadActionLoad);
        a->setStoreAction(m_Setup.depthStoreAction == 1 || d->samples >= 2 ? mtl::StoreActionDontCare
                                                                           : mtl::StoreActionStore);
        pass->setStencilAttachment(a.get());
    }
    m_Encoder = commandBuffer->renderCommandEncoderWithDescriptor(pass.get());
    if (!m_Encoder)
        return;
    // The state goes to 1 first, then everything is marked dirty because the new encoder has no
    // pipeline, buffers or textures, and the viewport and scissor are sent at once as draws do not
    // send them.
    m_PassState = 1;
    InvalidateState();
    ApplyViewportAndScissor();
}

// Opens the pass without clearing, so the targets' contents follow the setup's load actions. If a
// pass is already open it does nothing.
void GfxDeviceMetal::EnsureRenderPass()
{
    if (m_PassState != 1)
        BeginRenderPass(0, nullptr, 0, 1.0f);
}

// Needs an open encoder. The setters therefore call it only during a pass, and BeginRenderPass
// calls it for rectangles set before.
void GfxDeviceMetal::ApplyViewportAndScissor()
{
    if (!m_Encoder)
        return;
    // The layer refuses rectangles outside the target: they are clipped to it here.
    const RenderSurfaceBase* c0 = m_Setup.color[0];
    const int32_t w = c0 != nullptr ? std::max(1, c0->width >> m_Setup.mipLevel) : 1;
    const int32_t h = c0 != nullptr ? std::max(1, c0->height >> m_Setup.mipLevel) : 1;
    mtl::Viewport v;
    v.originX = m_ViewportInUse.x;
    v.originY = m_ViewportInUse.y;
    v.width = std::max(1, m_ViewportInUse.width);
    v.height = std::max(1, m_ViewportInUse.height);
    m_Encoder->setViewport(v);
    // The far edges are clamped from x0 and y0 upwards, so the size cannot become negative. On a
    // target 100 wide, x 80 with width 50 becomes 80 to 100, a width of 20.
    const int32_t x0 = std::clamp(m_ScissorInUse.x, 0, w), y0 = std::clamp(m_ScissorInUse.y, 0, h);
    const int32_t x1 = std::clamp(m_ScissorInUse.x + m_ScissorInUse.width, x0, w);
    const int32_t y1 = std::clamp(m_ScissorInUse.y + m_ScissorInUse.height, y0, h);
    m_Encoder->setScissorRect({(uint64_t)x0, (uint64_t)y0, (uint64_t)(x1 - x0), (uint64_t)(y1 - y0)});
}

// Before the first draw the clear costs no draw at all: it starts the pass as a load action and
// covers the whole target. Once the pass is open, a quad is drawn instead. Without a colour
// surface the call still goes to BeginRenderPass, which refuses and reports it.
void GfxDeviceMetal::Clear(uint32_t clearFlags, const float* color, float depth, int32_t stencil)
{
    if (m_PassState == 0)
    {
        BeginRenderPass(clearFlags, color, stencil, depth);
        return;
    }
    if (m_Setup.color[0] == nullptr)
    {
        BeginRenderPass(clearFlags, color, stencil, depth);
        return;
    }
    GfxClearWithQuad(clearFlags, color, GetGlobalShaderStatePtr());
}

void GfxDeviceMetal::SetViewport(const RectInt& rect)
{
    m_Viewport = rect;
    const RenderSurfaceBase* c0 = m_Setup.color[0];
    // Callers count y from the bottom, while Metal's rows start at the top, so the rectangle is
    // flipped for the back buffer. Render textures are drawn with a flipped projection and take it
    // as it is. m_Viewport keeps the caller's own rectangle.
    m_ViewportInUse = c0 != nullptr && c0->backBuffer ? FlipRectVertically(rect, c0->height) : rect;
    if (m_PassState == 1)
        ApplyViewportAndScissor();
}

void GfxDeviceMetal::SetScissorRect(const RectInt& rect)
{
    m_Scissor = rect;
    const RenderSurfaceBase* c0 = m_Setup.color[0];
    m_ScissorInUse = c0 != nullptr && c0->backBuffer ? FlipRectVertically(rect, c0->height) : rect;
    if (m_PassState == 1)
        ApplyViewportAndScissor();
}

void GfxDeviceMetal::DisableScissor()
{
    const RenderSurfaceBase* c0 = m_Setup.color[0];
    // The full size of level 0 is stored; for a smaller mip level, ApplyViewportAndScissor cuts it
    // down to the target.
    m_ScissorInUse = RectInt{0, 0, c0 != nullptr ? c0->width : 0, c0 != nullptr ? c0->height : 0};
    if (m_PassState == 1)
        ApplyViewportAndScissor();
}

// Only marks the surface. Once a target setup carries the 2 over, BeginRenderPass turns it into a
// don't-care load.
void GfxDeviceMetal::DiscardContents(RenderSurfaceBase* surface)
{
    if (surface != nullptr)
        surface->loadAction = 2;
}

// Fetches the display surfaces once per frame number. If StartMetalFrame has already attached
// them, it has recorded the number too, and just the command buffer is made sure of here. Hooks
// that are not set are skipped.
void GfxDeviceMetal::BeginFrame()
{
    const int32_t frame = (int32_t)GetMetalFrameNumber();
    if (frame != m_LastFrameSeen)
    {
        if (GetMetalPlatformHooks().startDisplayFrameRendering != nullptr)
            GetMetalPlatformHooks().startDisplayFrameRendering();
        if (GetMetalPlatformHooks().mainColorSurface != nullptr)
            if (const RenderSurfaceBase* c = GetMetalPlatformHooks().mainColorSurface())
                SetBackBufferColorSurface(*c);
        if (GetMetalPlatformHooks().mainDepthSurface != nullptr)
            if (const RenderSurfaceBase* d = GetMetalPlatformHooks().mainDepthSurface())
                SetBackBufferDepthSurface(*d);
        m_LastFrameSeen = frame;
    }
    m_InsideFrame = true;
    EnsureMetalCommandBuffer();
}

void GfxDeviceMetal::EndFrame()
{
    m_InsideFrame = false;
}

// The pass must be closed before the platform hook presents. Closing it also removes colour
// surface 0 and the depth surface, so draws after this are refused until render targets are set
// again.
void GfxDeviceMetal::PresentFrame()
{
    EndRenderPass();
    if (GetMetalPlatformHooks().present != nullptr)
        GetMetalPlatformHooks().present(&m_Stats);
    InvalidateState();
}

// ---- states ----

DeviceBlendState* GfxDeviceMetal::CreateBlendState(const GfxBlendState& state)
{
    auto it = m_BlendStates.emplace(state, state).first;
    return reinterpret_cast<DeviceBlendState*>(const_cast<GfxBlendState*>(&it->second));
}
DeviceDepthState* GfxDeviceMetal::CreateDepthState(const GfxDepthState& state)
{
    auto it = m_DepthStates.emplace(state, state).first;
    return reinterpret_cast<DeviceDepthState*>(const_cast<GfxDepthState*>(&it->second));
}
DeviceStencilState* GfxDeviceMetal::CreateStencilState(const GfxStencilState& state)
{
    auto it = m_StencilStates.emplace(state, state).first;
    return reinterpret_cast<DeviceStencilState*>(const_cast<GfxStencilState*>(&it->second));
}
DeviceRasterState* GfxDeviceMetal::CreateRasterState(const GfxRasterState& state)
{
    auto it = m_RasterStates.emplace(state, state).first;
    return reinterpret_cast<DeviceRasterState*>(const_cast<GfxRasterState*>(&it->second));
}

// The setters mark work and send nothing: the next draw rebuilds the marked part of the key or
// state. Setting the same pointer again costs nothing.
void GfxDeviceMetal::SetBlendState(const DeviceBlendState* state)
{
    const GfxBlendState* s = reinterpret_cast<const GfxBlendState*>(state);
    if (s != m_BlendState)
        m_KeyDirty |= kKeyBlend;
    m_BlendState = s;
}
void GfxDeviceMetal::SetRasterState(const DeviceRasterState* state)
{
    const GfxRasterState* s = reinterpret_cast<const GfxRasterState*>(state);
    if (s != m_RasterState)
        m_RasterDirty = true;
    m_RasterState = s;
}
void GfxDeviceMetal::SetDepthState(const DeviceDepthState* state)
{
    const GfxDepthState* s = reinterpret_cast<const GfxDepthState*>(state);
    if (s != m_DepthState)
    {
        m_DepthStencilDirty = true;
        // Its depth-write flag is part of the pipeline key.
        m_KeyDirty |= kKeyDepthWrite;
    }
    m_DepthState = s;
}
void GfxDeviceMetal::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    const GfxStencilState* s = reinterpret_cast<const GfxStencilState*>(state);
    // A new reference value alone is enough, because ApplyEncoderState sends the reference
    // together with the depth-stencil object.
    if (s != m_StencilState || stencilRef != m_StencilRef)
        m_DepthStencilDirty = true;
    m_StencilState = s;
    m_StencilRef = stencilRef;
}
void GfxDeviceMetal::SetInvertFrontFace(bool invert)
{
    if (invert != m_InvertFrontFace)
        m_RasterDirty = true;
    m_InvertFrontFace = invert;
}
void GfxDeviceMetal::SetForceCullMode(int32_t mode)
{
    if (mode != m_ForceCullMode)
        m_RasterDirty = true;
    m_ForceCullMode = mode;
}
void GfxDeviceMetal::SetWireframe(bool wireframe)
{
    if (wireframe != m_Wireframe)
        m_RasterDirty = true;
    m_Wireframe = wireframe;
}
void GfxDeviceMetal::SetWorldWindingFlip(bool flip)
{
    if (flip != m_WorldWindingFlip)
        m_RasterDirty = true;
    m_WorldWindingFlip = flip;
}

// Must be called while a program is being destroyed or replaced. It releases the pipelines built
// with it as vertex or fragment program; erase returns the next entry, so the loop advances by
// hand only for those kept.
void GfxDeviceMetal::ForgetPipelinesOf(const void* program)
{
    // Keyed by the program's address: a program made later at the same address must not find them.
    for (auto it = m_Pipelines.begin(); it != m_Pipelines.end();)
    {
        if (it->first.vertexProgram != program && it->first.fragmentProgram != program)
        {
            ++it;
            continue;
        }
        if (it->second == m_BoundPipeline)
            m_BoundPipeline = nullptr;
        if (it->second != nullptr)
            it->second->release();
        it = m_Pipelines.erase(it);
    }
    // Both shortcuts may still name a pipeline released above. Clearing them and marking the whole
    // key dirty makes the next draw go through the map again.
    m_HasLastPipeline = false;
    m_DrawPipeline = nullptr;
    m_KeyDirty = kKeyAll;
}

// Looks at the last key, then in the map, and builds a pipeline only if both fail. A failed build
// is stored as null as well, so the same key is neither compiled nor reported here again;
// DrawBuffers skips draws that get null.
mtl::RenderPipelineState* GfxDeviceMetal::GetPipelineState(const MetalPipelineKey& key)
{
    // A byte compare, padding included, which is why UpdatePipelineKey clears the whole key before
    // a full rebuild.
    if (m_HasLastPipeline && std::memcmp(&key, &m_LastPipelineKey, sizeof(key)) == 0)
        return m_LastPipeline;
    auto found = m_Pipelines.find(key);
    if (found != m_Pipelines.end())
    {
        m_LastPipelineKey = key;
        m_LastPipeline = found->second;
        m_HasLastPipeline = true;
        return found->second;
    }
    mtl::RenderPipelineState* result = nullptr;
    mtl::Ref<mtl::RenderPipelineDescriptor> desc =
        NewOf<mtl::RenderPipelineDescriptor>(kMTLRenderPipelineDescriptor);
    const GpuProgramMetal* vp = static_cast<const GpuProgramMetal*>(key.vertexProgram);
    const GpuProgramMetal* fp = static_cast<const GpuProgramMetal*>(key.fragmentProgram);
    if (desc && vp != nullptr && vp->GetFunction() != nullptr)
    {
        desc->setDepthAttachmentPixelFormat(key.depthFormat);
        desc->setStencilAttachmentPixelFormat(key.stencilFormat);
        desc->setSampleCount(key.sampleCount);
        const GfxBlendState* blend = static_cast<const GfxBlendState*>(key.blendState);
        for (int32_t i = 0; i < m_Setup.colorCount && i < 8; ++i)
        {
            mtl::Ref<mtl::RenderPipelineColorAttachmentDescriptor> a =
                NewOf<mtl::RenderPipelineColorAttachmentDescriptor>(
                    kMTLRenderPipelineColorAttachmentDescriptor);
            a->setPixelFormat(key.colorFormats[i]);
            if (blend != nullptr && key.colorFormats[i] != 0)
            {
                // Factors one and zero with operation 0 and all four channels written mean the
                // source simply replaces the target. Blending is then switched off and the
                // descriptor's defaults, which write all channels, are kept.
                const bool identity = blend->srcColor == 1 && blend->srcAlpha == 1 && blend->dstColor == 0 &&
                                      blend->dstAlpha == 0 && blend->colorOp == 0 && blend->alphaOp == 0 &&
                                      blend->colorWriteMask == 15;
                a->setBlendingEnabled(!identity);
                if (!identity)
                {
                    a->setRgbBlendOperation(blend->colorOp < 5 ? blend->colorOp : 0);
                    a->setAlphaBlendOperation(blend->alphaOp < 5 ? blend->alphaOp : 0);
                    // The clamp keeps an out-of-range factor inside the table of 11 entries, as
                    // operations above 4 fall back to 0 on the lines before.
                    a->setSourceRGBBlendFactor(kBlendFactors[std::min<uint8_t>(blend->srcColor, 10)]);
                    a->setSourceAlphaBlendFactor(kBlendFactors[std::min<uint8_t>(blend->srcAlpha, 10)]);
                    a->setDestinationRGBBlendFactor(kBlendFactors[std::min<uint8_t>(blend->dstColor, 10)]);
                    a->setDestinationAlphaBlendFactor(kBlendFactors[std::min<uint8_t>(blend->dstAlpha, 10)]);
                    a->setWriteMask(blend->colorWriteMask);
                }
            }
            desc->colorAttachments.setObject(a.get(), (uint64_t)i);
        }
        desc->setVertexFunction(vp->GetFunction());
        if (fp != nullptr)
        {
            desc->setFragmentFunction(fp->GetFunction());
            if (!fp->GetLabel().empty())
                desc->setLabel(fp->GetLabel());
        }
        mtl::Ref<mtl::VertexDescriptor> vd = NewOf<mtl::VertexDescriptor>(kMTLVertexDescriptor);
        const VertexDeclarationMetal* decl = static_cast<const VertexDeclarationMetal*>(key.declaration);
        bool used[5] = {};
        // Engine slots 12 to 27 are Metal attributes 0 to 15: slot 14, for instance, is tested as
        // bit 14 and becomes attribute 2.
        for (int32_t i = 0; i < 16; ++i)
        {
            if ((key.slotMask & (1u << (12 + i))) == 0)
                continue;
            const int32_t channel = key.channels[12 + i];
            // The input when the mesh lacks the channel: stream 4, offset 0, four floats. That is
            // the constant buffer of ones, which ends up at buffer index 5 like the other streams'
            // number plus one.
            ChannelInfo info{4, 0, 0, 4};
            if (channel >= 0 && channel < kShaderChannelCount && decl != nullptr &&
                decl->layout.channels[channel].dimension != 0)
                info = decl->layout.channels[channel];
            mtl::Ref<mtl::VertexAttributeDescriptor> a =
                NewOf<mtl::VertexAttributeDescriptor>(kMTLVertexAttributeDescriptor);
            a->setFormat(MetalVertexFormat(info.format, info.dimension));
            a->setOffset(info.offset);
            a->setBufferIndex((uint64_t)info.stream + 1);
            vd->attributes.setObject(a.get(), (uint64_t)i);
            if (info.stream < 5)
                used[info.stream] = true;
        }
        // Only streams that an attribute reads get a layout. Stream s sits at buffer index s + 1,
        // as index 0 holds the constants; BindStreams uses the same numbering and the two must
        // agree.
        for (int32_t s = 0; s < 4; ++s)
            if (key.strides[s] != 0 && used[s])
            {
                mtl::Ref<mtl::VertexBufferLayoutDescriptor> l =
                    NewOf<mtl::VertexBufferLayoutDescriptor>(kMTLVertexBufferLayoutDescriptor);
                l->setStride(key.strides[s]);
                l->setStepFunction(1);
                l->setStepRate(1);
                vd->layouts.setObject(l.get(), (uint64_t)s + 1);
            }
        if (used[4])
        {
            mtl::Ref<mtl::VertexBufferLayoutDescriptor> l =
                NewOf<mtl::VertexBufferLayoutDescriptor>(kMTLVertexBufferLayoutDescriptor);
            // Sixteen bytes are the four floats of m_DefaultStream. Step function 0 is Metal's
            // constant one, which requires a step rate of 0: every vertex reads the same element.
            l->setStride(16);
            l->setStepFunction(0);
            l->setStepRate(0);
            vd->layouts.setObject(l.get(), 5);
        }
        desc->setVertexDescriptor(vd.get());
        mtl::Ref<mtl::Error> error;
        mtl::Ref<mtl::RenderPipelineState> state =
            m_Device->newRenderPipelineStateWithDescriptor(desc.get(), &error);
        if (error)
            PrintToConsole("Metal: Error creating pipeline state: %s\n%s\n",
                           error->localizedDescription().c_str(), error->localizedFailureReason().c_str());
        result = state.detach();
    }
    m_Pipelines[key] = result;
    m_LastPipelineKey = key;
    m_LastPipeline = result;
    m_HasLastPipeline = true;
    return result;
}

// Cached like the pipelines, with failures kept as null. The message is therefore logged once per
// key, while each later draw with that key is still skipped by ApplyEncoderState.
mtl::DepthStencilState* GfxDeviceMetal::GetDepthStencilState(const MetalDepthStencilKey& key)
{
    auto found = m_DepthStencils.find(key);
    if (found != m_DepthStencils.end())
        return found->second;
    const GfxDepthState* depth = static_cast<const GfxDepthState*>(key.depthState);
    const GfxStencilState* stencil = static_cast<const GfxStencilState*>(key.stencilState);
    mtl::Ref<mtl::StencilDescriptor> front, back;
    auto make = [](uint8_t compare, uint8_t pass, uint8_t fail, uint8_t zfail, const GfxStencilState& s)
    {
        mtl::Ref<mtl::StencilDescriptor> d = NewOf<mtl::StencilDescriptor>(kMTLStencilDescriptor);
        if (d)
        {
            d->setStencilCompareFunction(kCompare[std::min<uint8_t>(compare, 8)]);
            d->setStencilFailureOperation(StencilOp(fail));
            d->setDepthFailureOperation(StencilOp(zfail));
            d->setDepthStencilPassOperation(StencilOp(pass));
            d->setReadMask(s.readMask);
            d->setWriteMask(s.writeMask);
        }
        return d;
    };
    if (stencil != nullptr)
    {
        // A face whose comparison is 0 gets no descriptor, and null leaves Metal's default of no
        // stencil test for that face.
        if (stencil->frontCompare != 0)
            front = make(stencil->frontCompare, stencil->frontPass, stencil->frontFail,
                         stencil->frontDepthFail, *stencil);
        if (stencil->backCompare != 0)
            back = make(stencil->backCompare, stencil->backPass, stencil->backFail, stencil->backDepthFail,
                        *stencil);
    }
    mtl::Ref<mtl::DepthStencilDescriptor> desc =
        NewOf<mtl::DepthStencilDescriptor>(kMTLDepthStencilDescriptor);
    mtl::DepthStencilState* result = nullptr;
    if (desc)
    {
        desc->setDepthCompareFunction(kCompare[depth != nullptr ? std::min<uint8_t>(depth->compare, 8) : 0]);
        desc->setDepthWriteEnabled(depth != nullptr && depth->write != 0);
        // With an inverted projection the front and back descriptions change places, except when
        // the systemVersion81 hook is set.
        if (GetMetalPlatformHooks().systemVersion81 || key.flipped == 0)
        {
            desc->setFrontFaceStencil(front.get());
            desc->setBackFaceStencil(back.get());
        }
        else
        {
            desc->setFrontFaceStencil(back.get());
            desc->setBackFaceStencil(front.get());
        }
        desc->setLabel(FormatString("DepthState_#%i", (int)m_DepthStencils.size()).c_str());
        result = m_Device->newDepthStencilStateWithDescriptor(desc.get()).detach();
    }
    if (result == nullptr)
        ErrorString("Metal: a depth-stencil state could not be made; draws needing it are skipped");
    m_DepthStencils[key] = result;
    return result;
}

// ---- buffers and draws ----

IndexBuffer* GfxDeviceMetal::CreateIndexBuffer()
{
    IndexBufferMetal* buffer = new IndexBufferMetal();
    RegisterIndexBuffer(buffer);
    return buffer;
}

VertexBuffer* GfxDeviceMetal::CreateVertexBuffer()
{
    VertexBufferMetal* buffer = new VertexBufferMetal();
    RegisterVertexBuffer(buffer);
    return buffer;
}

void GfxDeviceMetal::UpdateIndexBuffer(IndexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                                       const void* data, uint32_t)
{
    if (buffer == nullptr)
        return;
    // Counted as an upload only if it succeeded and brought data; a call that just reserves
    // storage, as the immediate mode makes for its vertex buffer, is not counted.
    if (UpdateMetalBufferImpl(*static_cast<IndexBufferMetal*>(buffer), usage, updateMode, size, data) &&
        data != nullptr)
    {
        ++m_Stats.GetIndexUploads().count;
        m_Stats.GetIndexUploads().bytes += (int32_t)size;
    }
}

void GfxDeviceMetal::UpdateVertexBuffer(VertexBuffer* buffer, int32_t usage, int32_t updateMode, int64_t size,
                                        const void* data, uint32_t)
{
    if (buffer == nullptr)
        return;
    if (UpdateMetalBufferImpl(*static_cast<VertexBufferMetal*>(buffer), usage, updateMode, size, data) &&
        data != nullptr)
    {
        ++m_Stats.GetVertexUploads().count;
        m_Stats.GetVertexUploads().bytes += (int32_t)size;
    }
}

void* GfxDeviceMetal::BeginIndexBufferWrite(IndexBuffer* buffer, int64_t offset, int64_t size)
{
    if (buffer == nullptr)
        return nullptr;
    IndexBufferMetal& b = *static_cast<IndexBufferMetal*>(buffer);
    ++m_Stats.GetIndexUploads().count;
    // The statistics count the whole buffer, whatever range is asked for.
    m_Stats.GetIndexUploads().bytes += (int32_t)b.size;
    return BeginWrite(b, offset, size);
}

void* GfxDeviceMetal::BeginVertexBufferWrite(VertexBuffer* buffer, int64_t offset, int64_t size)
{
    if (buffer == nullptr)
        return nullptr;
    VertexBufferMetal& b = *static_cast<VertexBufferMetal*>(buffer);
    ++m_Stats.GetVertexUploads().count;
    m_Stats.GetVertexUploads().bytes += (int32_t)b.size;
    return BeginWrite(b, offset, size);
}

// Unregistered while the object still exists, then deleted as its real type, whose references
// release the Metal copies. Null is ignored.
void GfxDeviceMetal::DeleteIndexBuffer(IndexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnregisterIndexBuffer(buffer);
    delete static_cast<IndexBufferMetal*>(buffer);
}

void GfxDeviceMetal::DeleteVertexBuffer(VertexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    UnregisterVertexBuffer(buffer);
    delete static_cast<VertexBufferMetal*>(buffer);
}

VertexDeclaration* GfxDeviceMetal::GetVertexDeclaration(const VertexChannelsLayout& layout)
{
    return m_Declarations.GetVertexDeclaration(layout);
}

// Draws the ranges with the current programs and states. The steps depend on each other: find the
// pipeline, bring the constants up to date, take the encoder, send what has changed, then bind
// streams and draw for each range. Whenever a step has nothing to work with, the draw is dropped
// and the caller is not told.
void GfxDeviceMetal::DrawBuffers(IndexBuffer* indexBuffer, const VertexStreamSource* streams,
                                 int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount,
                                 VertexDeclaration* declaration, const VertexChannelBindings& channels)
{
    if (declaration == nullptr || ranges == nullptr || rangeCount <= 0)
        return;
    if (streamCount < 0 || streamCount > 4)
    {
        RefuseStreamCount(streamCount);
        return;
    }
    if (m_Programs[1] == nullptr || m_Programs[2] == nullptr)
        return;
    // Without colour surface 0 (after present, or before the first frame) the draw is refused where its
    // pass would begin; a pipeline for no attachments is not made for it.
    if (m_Setup.color[0] == nullptr)
    {
        EnsureRenderPass();
        return;
    }
    // The device's part of the key is as the last draw's unless a setter marked it; the draw's own part
    // is compared in place (building it to compare would cost as much as the draw's own work).
    const VertexDeclarationMetal* decl = static_cast<const VertexDeclarationMetal*>(declaration);
    const DrawInputs& last = m_LastDrawInputs;
    static_assert(sizeof(last.channels) <= sizeof(channels.m_Channels));
    // Exclusive or leaves bits only where two values differ, so the combined value is zero exactly
    // when the inputs match the last draw's. Strides past streamCount need no look, because the
    // count itself is compared.
    uint64_t differ = ((uintptr_t)last.declaration ^ (uintptr_t)decl) |
                      (last.slotMask ^ channels.m_SlotMask) | (last.channelMask ^ channels.m_ChannelMask) |
                      (uint32_t)(last.streamCount ^ streamCount) |
                      (SameChannels(last.channels, channels.m_Channels) ? 0u : 1u);
    for (int32_t s = 0; s < streamCount; ++s)
        differ |= (uint32_t)(last.strides[s] ^ streams[s].stride);
    // The second half catches setters that marked the key although the draw's own inputs are the
    // same. When both are zero, the pipeline of the last draw is used without a lookup.
    if ((differ | m_KeyDirty) != 0)
        PipelineForDraw(decl, streams, streamCount, channels, differ != 0);
    mtl::RenderPipelineState* pipeline = m_DrawPipeline;
    if (pipeline == nullptr)
    {
        ReportNoPipeline();
        return;
    }
    // The qualified name calls this class's version directly. The encoder is read after it, not
    // before, and if none is open the draw ends here.
    GfxDeviceMetal::UpdateBuiltinTransformParams();
    mtl::RenderCommandEncoder* encoder = m_Encoder.get();
    if (encoder == nullptr)
        return;
    // Sends nothing when the encoder already has it all. A dirty raster state without a state
    // object is no reason to go in, since there would be nothing to send.
    if (pipeline != m_BoundPipeline || m_DepthStencilDirty || (m_RasterDirty && m_RasterState != nullptr) ||
        m_TexturesDirty)
        if (!ApplyEncoderState(encoder, pipeline))
            return;
    const bool needsDefaultStream = m_LastDrawKey.needsDefaultStream != 0;
    const IndexBufferMetal* ib = static_cast<const IndexBufferMetal*>(indexBuffer);
    mtl::Buffer* indices = ib != nullptr ? ib->copies[ib->current].get() : nullptr;
    // A value no ordinary range uses, so the first range always looks at its streams. Later ranges
    // do so only when their base vertex changes.
    int32_t previousBase = INT32_MIN;
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        if (range.baseVertex != previousBase && streamCount > 0)
        {
            previousBase = range.baseVertex;
            // One stream bound as it is already (draw after draw of one mesh): nothing to send.
            const VertexBufferMetal* vb = static_cast<const VertexBufferMetal*>(streams[0].buffer);
            // The base vertex is applied as a byte offset of the stream rather than passed to the
            // draw: stride 88 and base vertex 10 bind at byte 880.
            if (streamCount != 1 || vb == nullptr || vb->copies[vb->current].get() != m_BoundBuffers[0] ||
                (int64_t)streams[0].stride * range.baseVertex != m_BoundOffsets[0])
                BindStreams(encoder, streams, streamCount, range.baseVertex);
        }
        if (needsDefaultStream)
            encoder->setVertexBuffer(m_DefaultStream.get(), 0, 5);
        // Triangles, strips, quads (as triangles), lines, line strips, points.
        static constexpr uint64_t kTypes[6] = {mtl::PrimitiveTypeTriangle,  mtl::PrimitiveTypeTriangleStrip,
                                               mtl::PrimitiveTypeTriangle,  mtl::PrimitiveTypeLine,
                                               mtl::PrimitiveTypeLineStrip, mtl::PrimitiveTypePoint};
        // A topology outside 0 to 5 is drawn as triangles and adds no primitives to the
        // statistics. Negative counts and offsets are raised to 0 before the unsigned casts, where
        // they would become huge.
        const bool known = range.topology >= 0 && range.topology < 6;
        const uint64_t type = known ? kTypes[range.topology] : mtl::PrimitiveTypeTriangle;
        int32_t n;
        if (indexBuffer != nullptr)
        {
            n = range.indexCount;
            encoder->drawIndexedPrimitives(type, (uint64_t)std::max(0, range.indexCount), mtl::IndexTypeUInt16,
                                           indices, (uint64_t)std::max(0, range.firstIndexByte));
        }
        else
        {
            n = range.vertexCount;
            encoder->drawPrimitives(type, (uint64_t)std::max(0, range.firstVertex),
                                    (uint64_t)std::max(0, range.vertexCount));
        }
        int32_t primitives = 0;
        switch (range.topology)
        {
        case 0:
            primitives = n / 3;
            break;
        case 1:
            // The first triangle of a strip takes three vertices and each further one a single
            // vertex: 10 give 8, and 1 gives 0 instead of -1.
            primitives = std::max(0, n - 2);
            break;
        case 2:
            primitives = n / 4 * 2;
            break;
        case 3:
            primitives = n / 2;
            break;
        case 4:
            primitives = std::max(0, n - 1);
            break;
        case 5:
            primitives = n;
            break;
        default:
            break;
        }
        m_Stats.AddDrawCall();
        m_Stats.AddDrawRange(primitives, range.vertexCount);
        // One call counts as one batch however many ranges it draws.
        if (r == 0)
            m_Stats.AddBatch(0, 0, 0);
    }
}

void GfxDeviceMetal::RefuseStreamCount(int32_t streamCount)
{
    ErrorString(FormatString("Metal: a draw with %d vertex streams is refused (at most 4)", streamCount).c_str());
}

// Reads the fragment program's label, so both programs must be set; DrawBuffers has tested that
// before it comes here. LogOnce keeps it to one message per label.
void GfxDeviceMetal::ReportNoPipeline()
{
    LogOnce(std::string(FormatString("Metal: draws with the program pair '%s' have no pipeline state and are skipped",
                                     m_Programs[2]->GetLabel().c_str())
                            .c_str()));
}

// Refreshes the key and finds its pipeline. inputsDiffer tells that the draw's own part has
// changed and must be remembered for the next comparison; otherwise only what the setters marked
// is rebuilt.
void GfxDeviceMetal::PipelineForDraw(const VertexDeclarationMetal* decl, const VertexStreamSource* streams,
                                     int32_t streamCount, const VertexChannelBindings& channels, bool inputsDiffer)
{
    uint32_t dirty = m_KeyDirty;
    if (inputsDiffer)
    {
        dirty |= kKeyInputs;
        DrawInputs& inputs = m_LastDrawInputs;
        // Clears the strides of streams this draw does not use, so that nothing of a previous draw
        // is left in the record.
        std::memset(&inputs, 0, sizeof(inputs));
        inputs.declaration = decl;
        inputs.slotMask = channels.m_SlotMask;
        inputs.channelMask = channels.m_ChannelMask;
        std::memcpy(inputs.channels, channels.m_Channels, sizeof(inputs.channels));
        for (int32_t s = 0; s < streamCount; ++s)
            inputs.strides[s] = streams[s].stride;
        inputs.streamCount = streamCount;
    }
    // The marks were copied into dirty at the top, so they can be cleared here; a setter called
    // after this draw marks the key again.
    m_KeyDirty = 0;
    UpdatePipelineKey(m_LastDrawKey, dirty, decl, streams, streamCount, channels);
    m_DrawPipeline = GetPipelineState(m_LastDrawKey);
}

// Sends the changed parts of the state and clears their marks. False means there is no
// depth-stencil object: its mark stays set, so the next draw tries again, and the present one must
// be skipped.
bool GfxDeviceMetal::ApplyEncoderState(mtl::RenderCommandEncoder* encoder, mtl::RenderPipelineState* pipeline)
{
    if (pipeline != m_BoundPipeline)
    {
        encoder->setRenderPipelineState(pipeline);
        m_BoundPipeline = pipeline;
    }
    if (m_DepthStencilDirty)
    {
        MetalDepthStencilKey dsKey;
        // Zeroed as a whole, so bytes between the fields are the same for equal keys.
        std::memset(&dsKey, 0, sizeof(dsKey));
        dsKey.depthState = m_DepthState;
        dsKey.stencilState = m_StencilState;
        dsKey.flipped = m_InvertProjectionMatrix ? 1 : 0;
        mtl::DepthStencilState* ds = GetDepthStencilState(dsKey);
        if (ds == nullptr)
            return false;
        m_DepthStencilDirty = false;
        encoder->setDepthStencilState(ds);
        encoder->setStencilReferenceValue((uint32_t)std::max(0, m_StencilRef));
    }
    if (m_RasterDirty && m_RasterState != nullptr)
    {
        m_RasterDirty = false;
        // A forced cull mode of -1 means none is forced and the raster state's own is used. Then 1
        // culls front faces, 2 back faces, and other values cull nothing.
        const int32_t cull = m_ForceCullMode != -1 ? m_ForceCullMode : m_RasterState->cullMode;
        // Each of the three flags reverses the winding once. With no flip and no inverted front
        // face the inner test is true, so an inverted projection gives counter-clockwise and a
        // normal one clockwise; setting one of the other flags swaps that. Without culling it is
        // left clockwise.
        const bool ccw = ((m_WorldWindingFlip == m_InvertFrontFace) == m_InvertProjectionMatrix) && cull != 0;
        encoder->setCullMode(cull == 1   ? mtl::CullModeFront
                             : cull == 2 ? mtl::CullModeBack
                                         : mtl::CullModeNone);
        encoder->setFrontFacingWinding(ccw ? mtl::WindingCounterClockwise : mtl::WindingClockwise);
        encoder->setDepthBias((float)m_RasterState->depthBias + m_GlobalDepthBias,
                              m_RasterState->slopeScaledDepthBias + m_GlobalSlopeDepthBias, 0.0f);
        encoder->setTriangleFillMode(m_Wireframe ? 1 : 0);
    }
    if (m_TexturesDirty)
    {
        // A new encoder has no textures, so the remembered ones are bound again, for 6 stages of
        // 32 units. Ids of 0 or less mean an empty unit.
        for (int32_t stage = 0; stage < 6; ++stage)
            for (int32_t unit = 0; unit < 32; ++unit)
                if (m_BoundTextures[stage][unit] > 0)
                    BindTexture(stage, unit, unit, m_BoundTextures[stage][unit]);
        m_TexturesDirty = false;
    }
    return true;
}

// Binds the streams at buffer indices 1 to 4, matching the layouts in the pipeline. Streams
// already bound with the same buffer and offset are passed over; a dynamic buffer that has turned
// to another copy differs here by its Metal buffer.
void GfxDeviceMetal::BindStreams(mtl::RenderCommandEncoder* encoder, const VertexStreamSource* streams,
                                 int32_t streamCount, int32_t baseVertex)
{
    for (int32_t s = 0; s < streamCount; ++s)
    {
        const VertexBufferMetal* vb = static_cast<const VertexBufferMetal*>(streams[s].buffer);
        mtl::Buffer* b = vb != nullptr ? vb->copies[vb->current].get() : nullptr;
        const int64_t offset = (int64_t)streams[s].stride * baseVertex;
        if (b != m_BoundBuffers[s] || offset != m_BoundOffsets[s])
        {
            encoder->setVertexBuffer(b, (uint64_t)std::max<int64_t>(0, offset), (uint64_t)s + 1);
            m_BoundBuffers[s] = b;
            m_BoundOffsets[s] = offset;
        }
    }
}

// Rewrites only the groups marked in dirty and keeps the rest from the last draw, so whatever
// changes a field of the key has to mark its group. On a full rebuild the key is zeroed first,
// padding too, because keys are compared as bytes.
void GfxDeviceMetal::UpdatePipelineKey(MetalPipelineKey& key, uint32_t dirty,
                                       const VertexDeclaration* declaration,
                                       const VertexStreamSource* streams, int32_t streamCount,
                                       const VertexChannelBindings& channels)
{
    const VertexDeclarationMetal* decl = static_cast<const VertexDeclarationMetal*>(declaration);
    if (dirty == kKeyAll)
        std::memset(&key, 0, sizeof(key));
    if ((dirty & kKeyPrograms) != 0)
    {
        key.vertexProgram = m_Programs[1];
        key.fragmentProgram = m_Programs[2];
    }
    if ((dirty & kKeyBlend) != 0)
        key.blendState = m_BlendState;
    if ((dirty & kKeyDepthWrite) != 0)
        key.depthWrite = m_DepthState != nullptr ? m_DepthState->write : 0;
    if ((dirty & kKeyInputs) != 0)
    {
        key.declaration = decl;
        key.slotMask = channels.m_SlotMask;
        key.channelMask = channels.m_ChannelMask;
        // An unbound slot is stored as -1, which both the test below and GetPipelineState read as
        // having no channel.
        for (int i = 0; i < 28; ++i)
            key.channels[i] =
                channels.m_Channels[i] == kUnboundAttributeSlot ? -1 : (int8_t)channels.m_Channels[i];
        std::memset(key.strides, 0, sizeof(key.strides));
        for (int32_t s = 0; s < streamCount; ++s)
            key.strides[s] = (uint8_t)std::clamp(streams[s].stride, 0, 255);
        key.needsDefaultStream = 0;
        for (int i = 0; i < 16; ++i)
            if ((key.slotMask & (1u << (12 + i))) != 0)
            {
                const int32_t ch = key.channels[12 + i];
                // Must stay the same test as the one in GetPipelineState that picks the constant
                // stream; otherwise a pipeline would read buffer index 5 without DrawBuffers
                // having bound it.
                if (ch < 0 || ch >= kShaderChannelCount || decl->layout.channels[ch].dimension == 0)
                    key.needsDefaultStream = 1;
            }
    }
    if ((dirty & kKeyTargets) != 0)
    {
        for (int32_t i = 0; i < 8; ++i)
        {
            const RenderSurfaceMetal* c =
                i < m_Setup.colorCount ? static_cast<const RenderSurfaceMetal*>(m_Setup.color[i]) : nullptr;
            // A missing attachment has format 0, Metal's invalid format. Formats go into the key,
            // not the surfaces, so targets with equal formats and sample counts share pipelines.
            key.colorFormats[i] = c != nullptr && c->texture != nullptr ? c->texture->pixelFormat() : 0;
        }
        const RenderSurfaceMetal* depth = static_cast<const RenderSurfaceMetal*>(m_Setup.depth);
        key.depthFormat = depth != nullptr && depth->texture != nullptr ? depth->texture->pixelFormat() : 0;
        key.stencilFormat =
            depth != nullptr && depth->secondTexture != nullptr ? depth->secondTexture->pixelFormat() : 0;
        const RenderSurfaceMetal* c0 = static_cast<const RenderSurfaceMetal*>(m_Setup.color[0]);
        key.sampleCount = c0 != nullptr && c0->texture != nullptr ? (uint32_t)c0->texture->sampleCount() : 1;
        key.stencilPresent = depth != nullptr && depth->texture != nullptr && depth->secondTexture != nullptr;
    }
}

// ---- read-back ----

bool GfxDeviceMetal::ReadRegion(RenderSurfaceMetal* surface, int32_t x, int32_t y, int32_t width,
                                int32_t height, std::vector<uint8_t>& pixels, int32_t& engineFormat,
                                int32_t& rowBytes)
{
    if (surface == nullptr || surface->texture == nullptr)
        return false;
    // Written as width minus the region's width, so that a large x cannot overflow the sum.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > surface->width - width ||
        y > surface->height - height)
    {
        ErrorString(
            FormatString("Metal: the read-back region (%d, %d, %d x %d) is outside the %d x %d surface", x, y,
                         width, height, surface->width, surface->height)
                .c_str());
        return false;
    }
    // The pass will be opened again on the same targets after the read. Action 0 makes it load
    // what has been drawn; a don't-care left from before would let it be lost.
    surface->loadAction = 0;
    m_Setup.colorLoadAction[0] = 0;
    m_Setup.depthLoadAction = 0;
    if (m_Setup.depth != nullptr)
        m_Setup.depth->loadAction = 0;
    DropEncoder();
    // A multisampled surface is read from its resolve texture, which was filled when the encoder
    // ended.
    mtl::Texture* source = surface->secondTexture != nullptr ? surface->secondTexture : surface->texture;
    if (mtl::CommandBuffer* cb = GetCurrentMetalCommandBuffer())
    {
        // The extra reference keeps the buffer alive once the global one is cleared. The wait is
        // needed because getBytes copies what is in the texture at that moment and does not wait
        // for the GPU.
        mtl::Ref<mtl::CommandBuffer> keep(cb);
        Globals().commandBuffer = nullptr;
        keep->commit();
        keep->waitUntilCompleted();
    }
    const uint64_t format = source->pixelFormat();
    // Formats other than the four named are handed back as BGRA32, so a caller must not expect
    // another layout to be recognised.
    engineFormat = format == mtl::PixelFormatRGBA8Unorm || format == mtl::PixelFormatRGBA8Unorm_sRGB
                       ? kTexFormatRGBA32
                   : format == mtl::PixelFormatRGBA16Float ? 17
                   : format == mtl::PixelFormatRGBA32Float ? 20
                                                           : kTexFormatBGRA32;
    rowBytes = width * GetBytesFromTextureFormat(engineFormat);
    pixels.resize((size_t)rowBytes * height);
    // The back buffer's rows start at the top; a render texture is drawn with the projection flipped, so
    // its rows are stored bottom first, as on OpenGL ES.
    const int32_t top = surface->backBuffer ? surface->height - y - height : y;
    source->getBytes(pixels.data(), (uint64_t)rowBytes,
                     mtl::Region::Make2D((uint64_t)x, (uint64_t)top, (uint64_t)width, (uint64_t)height), 0);
    return true;
}

// Makes a new command buffer and marks the pass as not open, while the targets stay in m_Setup.
// The next draw or clear thus opens a new pass on them, unlike after EndRenderPass, which takes
// the targets away.
void GfxDeviceMetal::AfterReadBack()
{
    EnsureMetalCommandBuffer();
    m_PassState = 0;
    InvalidateState();
}

// The caller's memory must hold width * height * 4 bytes, in rows without padding. The read format
// is converted to RGBA32 by the blit, and the back buffer's rows are turned so that the first one
// is the bottom row.
bool GfxDeviceMetal::ReadScreenPixelsRGBA32(int32_t x, int32_t y, int32_t width, int32_t height,
                                            uint8_t* pixels)
{
    if (pixels == nullptr)
        return false;
    std::vector<uint8_t> data;
    int32_t format = 0, rowBytes = 0;
    // As on OpenGL ES, the active target: a render texture when one is set (the GI inputs are read so).
    RenderSurfaceMetal* c0 = static_cast<RenderSurfaceMetal*>(m_Setup.color[0]);
    RenderSurfaceMetal* surface = c0 != nullptr && !c0->backBuffer ? c0 : &m_BackBufferColorRecord;
    if (!ReadRegion(surface, x, y, width, height, data, format, rowBytes))
        return false;
    ImageView sourceView(width, height, rowBytes, format, data.data());
    if (surface->backBuffer)
        sourceView.FlipVertical();
    ImageView dest(width, height, width * 4, kTexFormatRGBA32, pixels);
    dest.Blit(sourceView, 0);
    AfterReadBack();
    return true;
}

bool GfxDeviceMetal::ReadScreenPixelsIntoImage(ImageReference& image, int32_t x, int32_t y, int32_t width,
                                               int32_t height, int32_t destX, int32_t destY)
{
    // The destination is tested before the read, so a bad rectangle costs no wait for the GPU.
    if (destX < 0 || destY < 0 || width <= 0 || height <= 0 || destX > image.GetWidth() - width ||
        destY > image.GetHeight() - height)
    {
        ErrorString("Metal: ReadScreenPixelsIntoImage: the destination is outside the image");
        return false;
    }
    std::vector<uint8_t> data;
    int32_t format = 0, rowBytes = 0;
    RenderSurfaceMetal* surface =
        static_cast<RenderSurfaceMetal*>(m_Setup.color[0] != nullptr ? m_Setup.color[0] : m_BackBufferColor);
    if (!ReadRegion(surface, x, y, width, height, data, format, rowBytes))
        return false;
    ImageView sourceView(width, height, rowBytes, format, data.data());
    if (surface != nullptr && surface->backBuffer)
        sourceView.FlipVertical();
    // A view of the target rectangle inside the image: the blit converts into the image's own
    // format and writes nothing outside it.
    ImageView dest = image.Crop(destX, destY, width, height);
    dest.Blit(sourceView, 0);
    AfterReadBack();
    return true;
}

// Works only while a pass is open and takes the active colour target, resolved if it is
// multisampled. With equal pixel formats the GPU copies it; otherwise the pixels go through the
// CPU, which waits for the GPU. Both ways close the encoder, so AfterReadBack follows.
void GfxDeviceMetal::CopyScreenIntoTexture(RenderSurfaceBase* destination, RenderSurfaceBase*, int32_t x,
                                           int32_t y, int32_t width, int32_t height)
{
    if (!m_Encoder || destination == nullptr)
        return;
    RenderSurfaceMetal* c0 = static_cast<RenderSurfaceMetal*>(m_Setup.color[0]);
    RenderSurfaceMetal* dst = static_cast<RenderSurfaceMetal*>(destination);
    if (c0 == nullptr || dst->texture == nullptr)
        return;
    mtl::Texture* source = c0->secondTexture != nullptr ? c0->secondTexture : c0->texture;
    if (source == nullptr)
        return;
    if (source->pixelFormat() == dst->texture->pixelFormat())
    {
        DropEncoder();
        if (mtl::Ref<mtl::BlitCommandEncoder> blit = GetCurrentMetalCommandBuffer()->blitCommandEncoder())
        {
            blit->copyFromTexture(source, 0, 0, {(uint64_t)x, (uint64_t)y, 0},
                                  {(uint64_t)width, (uint64_t)height, 1}, dst->texture, 0, 0, {0, 0, 0});
            blit->endEncoding();
        }
    }
    else
    {
        std::vector<uint8_t> data;
        int32_t format = 0, rowBytes = 0;
        if (ReadRegion(c0, x, y, width, height, data, format, rowBytes))
        {
            ImageView sourceView(width, height, rowBytes, format, data.data());
            // The converted rows have 8 bytes a pixel, the size of the format 17 that ReadRegion
            // gives for half-float RGBA: 64 by 64 pixels take 32768 bytes.
            std::vector<uint8_t> converted((size_t)width * height * 8);
            ImageView out(width, height, width * 8, 17, converted.data());
            out.Blit(sourceView, 0);
            dst->texture->replaceRegion(mtl::Region::Make2D(0, 0, (uint64_t)width, (uint64_t)height), 0, 0,
                                        converted.data(), (uint64_t)width * 8, (uint64_t)width * 8 * height);
        }
    }
    AfterReadBack();
}

// ---- creation ----

namespace
{
// Gives 1 for 0 and 1, and 1024 for 1000. The limit at 0x80000000 stops the loop before the shift
// would turn p into 0 and never end.
uint32_t RoundUpPowerOfTwo(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Fills the record with fixed values; the device itself is asked only for its name. It runs before
// the device object is made, so the constructor and what it sets up can already read the record.
void FillMetalCaps(GraphicsCaps& caps, mtl::Device* device)
{
    PrintToConsole("Initializing Metal device caps\n");
    caps.rendererString = device->name().c_str();
    caps.vendorString = "Apple";
    caps.driverVersionDetail = caps.versionString = caps.fullVersionString = "Metal";
    caps.shaderCapsLevel = 30;
    caps.defaultVertexChannels = 0;
    // An estimate, a quarter of the physical memory rounded up to a power of two: 1000 MB becomes
    // 1024 and gives 256.
    caps.videoMemoryMB = (float)RoundUpPowerOfTwo((uint32_t)std::max(1, GetPhysicalMemoryMB())) / 4.0f;
    caps.maxAnisotropy = caps.maxTextureUnits = caps.maxTextureImageUnits = caps.maxTextureCoords = 16;
    caps.maxTextureSize = caps.maxCubeMapSize = caps.maxRenderTextureSize = 4096;
    caps.maxMRTs = 4;
    caps.hasAnisoFilter = caps.hasMipLevelBias = caps.hasTextureMaxLevel = caps.hasMultiSample = true;
    caps.hasSeparateAlphaBlend = caps.hasBlendSubtract = caps.hasBlendReverseSubtract = caps.hasBlendMinMax =
        true;
    caps.hasTimerQuery = false;
    caps.hasMipmappedRenderTextures = true;
    for (int f : {14, 15, 16, 17, 18, 19, 20, 30, 31, 32, 33, 41, 42, 43, 44, 45, 46, 47})
        caps.textureFormatSupported[f] = true;
    caps.textureFormatSupported[9] = false;
    for (int f : {0, 1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 14, 15, 16, 17, 18, 19})
        caps.renderTextureFormatSupported[f] = true;
    caps.has3DTextures = true;
    caps.npotSupport = caps.npotRenderTextureSupport = 2;
    caps.hasRenderTextures = caps.hasRenderToCubemap = true;
    caps.hasPackedDepthStencil = caps.hasPackedDepthStencil2 = caps.hasDepthStencilTextures = true;
    caps.hasDepthTextures = caps.hasDepthStencilRenderTextures = caps.hasNativeShadowMaps = true;
    // As on OpenGL ES on these devices: no cascades, so directional shadows sample the map directly
    // rather than through the screen-space collection.
    caps.hasShadowCascades = false;
    // Metal's texture rows start at the top: render textures are drawn with the projection flipped, so
    // that shaders sample them with the coordinates they use on OpenGL ES.
    GetRenderTextureDeviceCaps().textureCoordsBottomUp = false;
    caps.usesDontCareLoads = true;
    // Render textures keep their depth in a texture the passes can sample: the deferred and light
    // pre-pass lights read the camera target's own depth (no copy is made on Metal).
    caps.canSampleDepthBuffer = true;
    GetRenderTextureDeviceCaps().hasSampleableDepth2D = true;
    // Half-float targets blend on Metal: an HDR camera keeps HDR with deferred shading, its lights
    // added into the camera target as on OpenGL ES 3.
    caps.hasHDRDeferred = true;
    caps.hasTransformFeedback = false;
    caps.hasHalfFloatVertices = true;
    caps.isGLES2 = false;
    caps.gles.isDesktopContext = false;
    caps.isOpenGLES = false;
    caps.hasNonES2Features = true;
    caps.hasInstancing = false;
}

GpuProgram* MakeMetalProgram(const char* text, GpuProgramOutput&)
{
    return GpuProgramMetal::Create(text);
}
} // namespace

// Returns null, with no device made, if the platform supplies no Metal device or the framework
// lacks a class. The screen hook runs first, before the size is printed and the device is asked
// for. The classes must be loaded before the device is constructed, since its descriptors are made
// from them.
GfxDevice* CreateGfxDeviceMetal(int32_t)
{
    MetalPlatformHooks& hooks = GetMetalPlatformHooks();
    if (hooks.initMainScreenRendering != nullptr)
        hooks.initMainScreenRendering();
    PrintToConsole("Init: screen size %ux%u\n", (unsigned)hooks.screenWidth, (unsigned)hooks.screenHeight);
    mtl::Device* device = hooks.device != nullptr ? hooks.device() : nullptr;
    if (device == nullptr)
        return nullptr;
    std::string missing;
    if (!LoadMetalClasses(missing))
    {
        ErrorString(
            FormatString("Metal: the framework has no class %s; no Metal device", missing.c_str()).c_str());
        return nullptr;
    }
    FillMetalCaps(GetGraphicsCaps(), device);
    Globals().device = device;
    // Texts beginning "metal_vs" or "metal_fs" become Metal programs while this device is current.
    RegisterGpuProgramFactories(nullptr, &MakeMetalProgram);
    // Released by the device set-up through the engine allocator, as every real device is.
    return VexelNew<GfxDeviceMetal>(kMemGfxDevice, device);
}

void RegisterGfxDeviceMetal()
{
    RegisterGfxDeviceFactory(kGfxRendererMetal, &CreateGfxDeviceMetal);
}
