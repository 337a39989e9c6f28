// Command buffers and their encoders: calls are checked as they arrive (a wrong call is reported and
// does nothing) and recorded for the queue thread.
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "Platform/Metal/MetalInternal.h"

namespace mtl
{
namespace
{
std::string Num(uint64_t v)
{
    return std::to_string(v);
}

const char* StageName(int stage)
{
    return stage == 0 ? "vertex" : "fragment";
}
} // namespace

Ref<CommandBuffer> CommandQueue::commandBuffer()
{
    return Ref<CommandBuffer>::Adopt(new CommandBuffer(m_Device, this));
}

CommandBuffer::CommandBuffer(Device* device, CommandQueue* queue)
    : Object("MTLCommandBuffer"), m_Device(device), m_Queue(queue), m_Recording(new Recording())
{
}

CommandBuffer::~CommandBuffer() = default;

// Sums over render passes only, so blit copies, mipmap work and presents add nothing. A value here
// is one six-number entry of the pass's side array, not one number: a pass with one pipeline, one
// viewport and one draw counts 3 commands and 1 value.
CommandBuffer::RecordedCounts CommandBuffer::recordedCounts() const
{
    RecordedCounts counts;
    for (const RecordedItem& item : m_Recording->items)
        if (item.kind == RecordedItem::kPass)
        {
            counts.commands += item.pass.commands.size();
            counts.values += item.pass.values.size();
        }
    return counts;
}

// Gate for both encoder factories. The committed test comes first, so a committed buffer gets that
// message whatever the encoder flag says. m_EncoderOpen allows one encoder at a time, which keeps
// a pass's commands and a blit's items from being interleaved in the recording.
bool CommandBuffer::CanEncode(const char* call) const
{
    if (m_Status.load() != CommandBufferStatusNotEnqueued)
    {
        ReportValidation(call, "the command buffer is already committed");
        return false;
    }
    if (m_EncoderOpen)
    {
        ReportValidation(call, "another encoder of the command buffer has not ended (endEncoding)");
        return false;
    }
    return true;
}

// Builds the whole item in a local and appends it only after the last check, so a refused
// descriptor leaves the recording and m_EncoderOpen as they were and the caller may try again with
// another descriptor.
Ref<RenderCommandEncoder> CommandBuffer::renderCommandEncoderWithDescriptor(const RenderPassDescriptor* pass)
{
    const char* call = "renderCommandEncoderWithDescriptor:";
    if (!CanEncode(call))
        return nullptr;
    if (pass == nullptr)
    {
        ReportValidation(call, "descriptor is nil");
        return nullptr;
    }
    RecordedItem item;
    item.kind = RecordedItem::kPass;
    RecordedPass& p = item.pass;
    // Set by the first attachment that has a texture. That attachment fixes the pass's size and
    // sample count, and later ones must agree with it. If still false after the last attachment,
    // there was none to take a size from.
    bool sized = false;
    // Checks common to colour, depth and stencil, then a copy of the shared fields into the
    // recorded attachment. A missing attachment or texture counts as success and leaves out
    // untouched. The clear values differ in type, so each caller stores its own afterwards.
    auto take = [&](const RenderPassAttachmentDescriptor* a, PassAttachment& out,
                    const std::string& what) -> bool
    {
        if (a == nullptr || !a->texture)
            return true;
        Texture* t = a->texture.get();
        // The level is tested before levelDepth is asked about it, and the depth plane matters for
        // 3D textures only, so another texture type may carry any value there.
        if (a->level >= t->mipmapLevelCount() || a->slice >= t->sliceCount() ||
            (t->textureType() == TextureType3D && a->depthPlane >= t->levelDepth(a->level)))
        {
            ReportValidation(call, what + " level " + Num(a->level) + " or slice " + Num(a->slice) +
                                       " is outside its texture");
            return false;
        }
        if (a->loadAction > LoadActionClear || a->storeAction > StoreActionMultisampleResolve)
        {
            ReportValidation(call, what + " has an unknown load or store action");
            return false;
        }
        // The pass takes the size of the chosen mip level, not of the texture. Level 1 of a 1024 x
        // 1024 texture is 512 x 512 and so goes together with level 0 of a 512 x 512 one.
        const uint64_t w = t->levelWidth(a->level), h = t->levelHeight(a->level);
        if (!sized)
        {
            p.width = w;
            p.height = h;
            p.sampleCount = t->sampleCount();
            sized = true;
        }
        else if (w != p.width || h != p.height || t->sampleCount() != p.sampleCount)
        {
            ReportValidation(call, what + " is " + Num(w) + " x " + Num(h) + " with " +
                                       Num(t->sampleCount()) +
                                       " samples, unlike the pass's other attachments (" + Num(p.width) +
                                       " x " + Num(p.height) + ", " + Num(p.sampleCount) + ")");
            return false;
        }
        // A resolve needs more than one sample in the source and exactly one in the target.
        // Formats must be equal, and the sizes compared are those of the whole textures, not of
        // the chosen level.
        if (a->storeAction == StoreActionMultisampleResolve)
        {
            Texture* r = a->resolveTexture.get();
            if (t->sampleCount() < 2 || r == nullptr || r->sampleCount() != 1 ||
                r->pixelFormat() != t->pixelFormat() || r->width() != t->width() ||
                r->height() != t->height())
            {
                ReportValidation(call,
                                 what + " resolves without a multisample texture and a single-sample resolve "
                                        "texture of its format and size");
                return false;
            }
        }
        else if (t->sampleCount() > 1 && a->resolveTexture)
        {
            ReportValidation(call, what + " has a resolve texture but its store action does not resolve");
            return false;
        }
        out.texture = a->texture;
        out.level = a->level;
        out.slice = a->slice;
        out.depthPlane = a->depthPlane;
        out.loadAction = a->loadAction;
        out.storeAction = a->storeAction;
        out.resolveTexture = a->resolveTexture;
        return true;
    };
    // Slots keep their index, so gaps are allowed: with textures in slots 0 and 2, color[1] stays
    // without one, and MatchPass later requires the pipeline to have format 0 there as well.
    for (int i = 0; i < kMaxColorAttachments; ++i)
    {
        const RenderPassColorAttachmentDescriptor* a = pass->colorAttachments.peek(i);
        if (a == nullptr || !a->texture)
            continue;
        const PixelFormatInfo* info = GetPixelFormatInfo(a->texture->pixelFormat());
        if (!info->renderable || info->depth || info->stencil)
        {
            ReportValidation(call, "colour attachment " + Num(i) + " pixel format " +
                                       Num(a->texture->pixelFormat()) + " is not colour-renderable");
            return nullptr;
        }
        if (!take(a, p.color[i], "colour attachment " + Num(i)))
            return nullptr;
        p.color[i].clearColor = a->clearColor;
    }
    if (pass->depthAttachment && pass->depthAttachment->texture)
    {
        if (pass->depthAttachment->texture->pixelFormat() != PixelFormatDepth32Float)
        {
            ReportValidation(call, "the depth attachment's pixel format is not a depth format");
            return nullptr;
        }
        if (!take(pass->depthAttachment.get(), p.depth, "the depth attachment"))
            return nullptr;
        p.depth.clearDepth = pass->depthAttachment->clearDepth;
        // Written as a negated range test so that a NaN is refused too: each comparison with NaN
        // is false, while a plain test for below 0 or above 1 would let it through.
        if (!(p.depth.clearDepth >= 0.0 && p.depth.clearDepth <= 1.0))
        {
            ReportValidation(call, "clearDepth is outside 0 to 1");
            return nullptr;
        }
    }
    if (pass->stencilAttachment && pass->stencilAttachment->texture)
    {
        if (pass->stencilAttachment->texture->pixelFormat() != PixelFormatStencil8)
        {
            ReportValidation(call, "the stencil attachment's pixel format is not a stencil format");
            return nullptr;
        }
        if (!take(pass->stencilAttachment.get(), p.stencil, "the stencil attachment"))
            return nullptr;
        p.stencil.clearStencil = pass->stencilAttachment->clearStencil;
    }
    if (!sized)
    {
        ReportValidation(call, "the pass has no attachment with a texture");
        return nullptr;
    }
    // Storage is taken from the pool only once the pass is certain to be recorded, so a refused
    // descriptor never touches the pool's lock here. Asking for room for 256 commands up front
    // spares a fresh list its first few reallocations.
    item.pass.TakePooledStorage();
    item.pass.commands.reserve(256);
    m_Recording->items.push_back(std::move(item));
    m_EncoderOpen = true;
    // The encoder gets the index of its pass rather than a pointer. presentDrawable may append an
    // item while the encoder is open, which can move the items in memory but does not change the
    // index of the last pass.
    return Ref<RenderCommandEncoder>::Adopt(new RenderCommandEncoder(this, m_Recording->items.size() - 1));
}

Ref<BlitCommandEncoder> CommandBuffer::blitCommandEncoder()
{
    if (!CanEncode("blitCommandEncoder"))
        return nullptr;
    // No item is recorded yet: each blit call appends one of its own, so an encoder that is opened
    // and ended without a call leaves no trace in the recording.
    m_EncoderOpen = true;
    return Ref<BlitCommandEncoder>::Adopt(new BlitCommandEncoder(this));
}

// Checks the status but not m_EncoderOpen, so a present may be recorded while an encoder is open.
// It then follows an open render pass in the list, and commands encoded later still go into that
// earlier pass.
void CommandBuffer::presentDrawable(Drawable* drawable)
{
    const char* call = "presentDrawable:";
    if (drawable == nullptr)
    {
        ReportValidation(call, "drawable is nil");
        return;
    }
    if (m_Status.load() != CommandBufferStatusNotEnqueued)
    {
        ReportValidation(call, "the command buffer is already committed");
        return;
    }
    RecordedItem item;
    item.kind = RecordedItem::kPresent;
    // The drawable travels in the general source field. commit casts it back to Drawable on the
    // strength of kind alone, so a kPresent item must never hold another type of object.
    item.source = drawable;
    m_Recording->items.push_back(std::move(item));
}

void CommandBuffer::addCompletedHandler(std::function<void(CommandBuffer*)> handler)
{
    // Handlers are accepted only before the commit, so the list is not added to once the work has
    // been handed to the queue thread.
    if (m_Status.load() != CommandBufferStatusNotEnqueued)
    {
        ReportValidation("addCompletedHandler:", "the command buffer is already committed");
        return;
    }
    m_Completed.push_back(std::move(handler));
}

// Hands the recording over once. The order matters: observer, then drawables, then status, then
// post. A refused commit returns before the first of these, so after ending the open encoder the
// caller can commit again.
void CommandBuffer::commit()
{
    if (m_Status.load() != CommandBufferStatusNotEnqueued)
    {
        ReportValidation("commit", "the command buffer is already committed");
        return;
    }
    if (m_EncoderOpen)
    {
        ReportValidation("commit", "an encoder of the command buffer has not ended (endEncoding)");
        return;
    }
    // The observer runs on the committing thread while the status is still not enqueued, so it
    // sees the finished recording before the queue thread has been given it.
    if (CommitObserver observer = GetCommitObserver())
        observer(*this);
    for (const RecordedItem& item : m_Recording->items)
        if (item.kind == RecordedItem::kPresent)
        {
            // Each layer hears of its drawable here, in recording order and on the committing
            // thread, before the work that presents it can start.
            Drawable* drawable = static_cast<Drawable*>(item.source.get());
            drawable->layer()->DrawableScheduled(drawable);
        }
    // Stored before the post: the queue thread may run the buffer at once, and a store made
    // afterwards could overwrite a later status with this one.
    m_Status.store(CommandBufferStatusCommitted);
    // The posted function holds its own reference, so the caller may drop the buffer straight
    // after the commit and it still lives until the queue thread has run it.
    Ref<CommandBuffer> self(this);
    Device::Executor* executor = &m_Device->executor();
    executor->Post([executor, self] { executor->Execute(self.get()); });
}

// Blocks until m_HandlersDone is set, which is a later point than a change of status: the caller
// may rely on the completion handlers having run. Without a commit that flag would have nothing to
// set it, so the call is refused instead of hanging.
void CommandBuffer::waitUntilCompleted()
{
    if (m_Status.load() == CommandBufferStatusNotEnqueued)
    {
        ReportValidation("waitUntilCompleted", "the command buffer was not committed");
        return;
    }
    // A completion handler that waits on the queue thread would block the very thread its wait
    // depends on, and a stopped executor may never finish the work. In both cases the call returns
    // without the work being known to be complete.
    if (m_Device->executor().OnQueueThread() || m_Device->executor().stopped.load())
        return;
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The flag is tested under the lock before sleeping and after each wake, so a buffer that
    // finished earlier returns at once and a spurious wake goes back to sleep.
    m_Done.wait(lock, [this] { return m_HandlersDone; });
}

// ---- render encoder ----

RenderCommandEncoder::RenderCommandEncoder(CommandBuffer* buffer, size_t passIndex)
    : Object("MTLRenderCommandEncoder"), m_Buffer(buffer), m_Pass(passIndex), m_State(new State())
{
    // m_Buffer is a plain pointer, so the reference is taken by hand and given back in the
    // destructor. The encoder can thus outlive the caller's own reference to the command buffer.
    m_Buffer->retain();
}

RenderCommandEncoder::~RenderCommandEncoder()
{
    // An encoder dropped without endEncoding is reported, yet the flag is cleared so that the
    // command buffer can still be encoded to and committed. What was recorded so far stays in it.
    // The flag is written before release, as that may destroy the buffer.
    if (!m_Ended)
    {
        ReportValidation("dealloc", "a render command encoder was released without endEncoding");
        m_Buffer->m_EncoderOpen = false;
    }
    m_Buffer->release();
}

// Always returns false, so that a caller can report and refuse in a single expression.
bool RenderCommandEncoder::RefuseEnded(const char* call) const
{
    ReportValidation(call, "the encoder has ended (endEncoding)");
    return false;
}

namespace
{
RenderCommand Command(RenderCommand::Kind kind)
{
    RenderCommand c;
    c.kind = kind;
    return c;
}
} // namespace

namespace
{
// Emptied vectors waiting for reuse, under one lock because passes may be made and dropped on
// different threads. The two stacks are independent: a new pass may take its command list from one
// old pass and its reference list from another, or find only one of them.
struct PassStoragePool
{
    std::mutex mutex;
    std::vector<CommandList> commands;
    std::vector<std::vector<Ref<Object>>> kept;
};

// Never destroyed: passes may still be dropped while the process exits.
PassStoragePool& StoragePool()
{
    static PassStoragePool* pool = new PassStoragePool();
    return *pool;
}

// A few passes' worth, each at most this many commands.
constexpr size_t kPooledVectors = 16;
// Counts entries, not bytes, and applies to both kinds of vector. A list that grew to 70000
// commands exceeds 65536 and is freed instead of pooled, so one huge pass does not hold on to its
// memory for good.
constexpr size_t kPooledCapacity = 1 << 16;
} // namespace

// Moves the commands as raw bytes, which is allowed only while RenderCommand stays trivially
// copyable; that is why a command names its object by plain pointer and the pass's kept list owns
// the reference. The capacity must be at least m_Size. The new block is allocated first, so a
// failed allocation leaves the list intact.
void CommandList::Grow(size_t capacity)
{
    RenderCommand* data = static_cast<RenderCommand*>(::operator new(capacity * sizeof(RenderCommand)));
    // An empty list may have no block yet, and memcpy from a null pointer is undefined even for
    // zero bytes.
    if (m_Size > 0)
        std::memcpy(static_cast<void*>(data), m_Data, m_Size * sizeof(RenderCommand));
    ::operator delete(m_Data);
    m_Data = data;
    m_Capacity = capacity;
}

// Must be called on a pass that has recorded nothing, since the assignments replace both lists. An
// empty pool is no error: the pass then simply starts with its own empty vectors.
void RecordedPass::TakePooledStorage()
{
    PassStoragePool& pool = StoragePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (!pool.commands.empty())
    {
        commands = std::move(pool.commands.back());
        pool.commands.pop_back();
    }
    if (!pool.kept.empty())
    {
        kept = std::move(pool.kept.back());
        pool.kept.pop_back();
    }
}

// Clearing happens before the lock is taken, because dropping the last reference to an object runs
// its destructor, and that work should neither hold up other threads nor run with the pool locked.
RecordedPass::~RecordedPass()
{
    // References go now; the emptied vectors keep their capacity for the next pass.
    kept.clear();
    commands.clear();
    PassStoragePool& pool = StoragePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    // A capacity of 0 is what a pass that was never filled leaves behind, such as that of a
    // refused descriptor. Pooling it would use up one of the 16 places for nothing.
    if (commands.capacity() > 0 && commands.capacity() <= kPooledCapacity &&
        pool.commands.size() < kPooledVectors)
        pool.commands.push_back(std::move(commands));
    if (kept.capacity() > 0 && kept.capacity() <= kPooledCapacity && pool.kept.size() < kPooledVectors)
        pool.kept.push_back(std::move(kept));
}

// Finds the pass anew by index at each use, because the item list can grow between two encoder
// calls. A reference taken from it may be held within one call, but must not be stored in the
// encoder.
#define MTL_PASS() (m_Buffer->recording().items[m_Pass].pass)

// Accepts a pipeline without comparing it with the pass: the first draw does that, so a mismatched
// pipeline that is replaced before any draw is never reported. The caches in m_State are left
// alone as well, so setting the same pipeline again costs no new checks.
void RenderCommandEncoder::setRenderPipelineState(RenderPipelineState* state)
{
    const char* call = "setRenderPipelineState:";
    if (!Open(call))
        return;
    if (state == nullptr)
    {
        ReportValidation(call, "pipeline state is nil");
        return;
    }
    RenderCommand c = Command(RenderCommand::kPipeline);
    c.object = state;
    // The command holds a plain pointer, so the pass must keep the reference until the queue
    // thread is done with it. The same pairing of Keep and command recurs wherever an object is
    // bound.
    MTL_PASS().Keep(state);
    MTL_PASS().commands.push_back(c);
    m_State->pipeline = state;
}

// Nothing is noted in m_State, unlike for the pipeline, because no check made at a draw depends on
// the depth-stencil state.
void RenderCommandEncoder::setDepthStencilState(DepthStencilState* state)
{
    const char* call = "setDepthStencilState:";
    if (!Open(call))
        return;
    if (state == nullptr)
    {
        ReportValidation(call, "depth-stencil state is nil");
        return;
    }
    RenderCommand c = Command(RenderCommand::kDepthStencil);
    c.object = state;
    MTL_PASS().Keep(state);
    MTL_PASS().commands.push_back(c);
}

void RenderCommandEncoder::setStencilReferenceValue(uint32_t value)
{
    if (!Open("setStencilReferenceValue:"))
        return;
    RenderCommand c = Command(RenderCommand::kStencilReference);
    c.a = value;
    MTL_PASS().commands.push_back(c);
}

// An unknown mode is refused before anything is recorded, so the mode set earlier stays in force.
// Winding and fill mode follow the same pattern.
void RenderCommandEncoder::setCullMode(uint64_t mode)
{
    if (!Open("setCullMode:"))
        return;
    if (mode > CullModeBack)
    {
        ReportValidation("setCullMode:", "cull mode " + Num(mode) + " is unknown");
        return;
    }
    RenderCommand c = Command(RenderCommand::kCull);
    c.a = mode;
    MTL_PASS().commands.push_back(c);
}

void RenderCommandEncoder::setFrontFacingWinding(uint64_t winding)
{
    if (!Open("setFrontFacingWinding:"))
        return;
    if (winding > WindingCounterClockwise)
    {
        ReportValidation("setFrontFacingWinding:", "winding " + Num(winding) + " is unknown");
        return;
    }
    RenderCommand c = Command(RenderCommand::kWinding);
    c.a = winding;
    MTL_PASS().commands.push_back(c);
}

void RenderCommandEncoder::setDepthBias(float bias, float slopeScale, float clamp)
{
    const char* call = "setDepthBias:slopeScale:clamp:";
    if (!Open(call))
        return;
    // A number equal to itself is any number but NaN, so this refuses NaN only; an infinite value
    // passes.
    if (!(bias == bias) || !(slopeScale == slopeScale) || !(clamp == clamp))
    {
        ReportValidation(call, "a bias is not a number");
        return;
    }
    RecordedPass& pass = MTL_PASS();
    RenderCommand c = Command(RenderCommand::kDepthBias);
    // Doubles do not fit the command's integer fields, so they go into the pass's side array and
    // the command carries their index. It is read before the push: with two entries already there,
    // this one gets index 2. Depth bias uses three of the six places and fills the rest with zero.
    c.a = pass.values.size();
    pass.values.push_back({bias, slopeScale, clamp, 0.0, 0.0, 0.0});
    pass.commands.push_back(c);
}

void RenderCommandEncoder::setTriangleFillMode(uint64_t mode)
{
    if (!Open("setTriangleFillMode:"))
        return;
    if (mode > TriangleFillModeLines)
    {
        ReportValidation("setTriangleFillMode:", "fill mode " + Num(mode) + " is unknown");
        return;
    }
    RenderCommand c = Command(RenderCommand::kFill);
    c.a = mode;
    MTL_PASS().commands.push_back(c);
}

void RenderCommandEncoder::setViewport(const Viewport& v)
{
    const char* call = "setViewport:";
    if (!Open(call))
        return;
    // The same order as the recorded entry, so whoever reads the side array finds origin, size and
    // then depth range.
    const double values[] = {v.originX, v.originY, v.width, v.height, v.znear, v.zfar};
    // The bound of 1e9 in both directions turns infinities away as well as absurdly large numbers,
    // and the self-comparison catches NaN. With those gone, the plain comparisons below can be
    // relied on.
    for (double value : values)
        if (!(value == value) || value > 1e9 || value < -1e9)
        {
            ReportValidation(call, "a viewport value is not finite");
            return;
        }
    // Origins may be negative, but the size may not be zero or negative. znear and zfar are each
    // held to 0 to 1 without being compared with each other, so a reversed range of 1 to 0 is
    // accepted.
    if (v.width <= 0 || v.height <= 0 || v.znear < 0 || v.znear > 1 || v.zfar < 0 || v.zfar > 1)
    {
        ReportValidation(call, "the viewport has no area or its depth range is outside 0 to 1");
        return;
    }
    RecordedPass& pass = MTL_PASS();
    RenderCommand c = Command(RenderCommand::kViewport);
    c.a = pass.values.size();
    pass.values.push_back({values[0], values[1], values[2], values[3], values[4], values[5]});
    pass.commands.push_back(c);
}

void RenderCommandEncoder::setScissorRect(const ScissorRect& r)
{
    const char* call = "setScissorRect:";
    if (!Open(call))
        return;
    const RecordedPass& p = MTL_PASS();
    // The limits are the size of the attachments' mip level. In a pass 1920 wide, x 1900 with
    // width 20 ends at 1920 and is accepted, while width 21 is refused. The rectangle is not
    // clipped to fit.
    if (!RangeWithin(r.x, r.width, 1, p.width) || !RangeWithin(r.y, r.height, 1, p.height))
    {
        ReportValidation(call, "(" + Num(r.x) + ", " + Num(r.y) + ", " + Num(r.width) + " x " +
                                   Num(r.height) + ") is outside the " + Num(p.width) + " x " +
                                   Num(p.height) + " pass");
        return;
    }
    RenderCommand c = Command(RenderCommand::kScissor);
    c.a = r.x;
    c.b = r.y;
    c.c = r.width;
    c.d = r.height;
    MTL_PASS().commands.push_back(c);
}

namespace
{
// Shared by both stages, with 0 for vertex and 1 for fragment. A null buffer is accepted and
// empties the slot; a draw whose function needs that slot is then refused. Alignment and the size
// the function reads are also left to the draw, as the pipeline may still change.
void SetBuffer(RenderCommandEncoder::State& state, RecordedPass& pass, const char* call, int stage,
               Buffer* buffer, uint64_t offset, uint64_t index)
{
    if (index >= (uint64_t)kMaxBufferArguments)
    {
        ReportValidation(call, "index " + Num(index) + " is not below " + Num(kMaxBufferArguments));
        return;
    }
    // The offset must lie strictly inside: in a buffer of 256 bytes, 255 passes and 256 does not.
    // Later code subtracts the offset from the length and relies on this so as not to wrap.
    if (buffer != nullptr && !RangeWithin(offset, 1, 1, buffer->length()))
    {
        ReportValidation(call, "offset " + Num(offset) + " is not inside the buffer of " +
                                   Num(buffer->length()) + " bytes");
        return;
    }
    pass.Keep(buffer);
    RenderCommand& c = pass.commands.emplace_back();
    c.kind = RenderCommand::kBuffer;
    c.object = buffer;
    c.a = (uint64_t)stage;
    c.b = index;
    c.c = offset;
    // The shadow state mirrors what the commands bind, so that a draw can be checked on this
    // thread. Its pointers own nothing; they stay valid because the pass has kept each object.
    state.buffers[stage][index] = buffer;
    state.offsets[stage][index] = offset;
    // One bit per slot tells CheckResources what to look at again. The mask has 32 bits, so
    // kMaxBufferArguments must not exceed 32.
    state.boundBuffers[stage] |= 1u << index;
    // The measured vertex range depends only on the slots the pipeline's attributes fetch from.
    // Rebinding another slot, such as one with constants, leaves the measurement valid.
    if (stage == 0 && (state.streamBuffers & (1u << index)) != 0)
        state.streamsKnown = false;
}

// Kept out of line so that the message building does not swell the inlined fast path. It repeats
// the caller's tests in order to find which one failed, and the index comes first because the
// later tests read the arrays with it.
[[gnu::noinline]] void RefuseOffset(const char* call, const RenderCommandEncoder::State& state, int stage,
                                    uint64_t offset, uint64_t index)
{
    if (index >= (uint64_t)kMaxBufferArguments)
        ReportValidation(call, "index " + Num(index) + " is not below " + Num(kMaxBufferArguments));
    else if (state.buffers[stage][index] == nullptr)
        ReportValidation(call, "no buffer is set at index " + Num(index));
    else
        ReportValidation(call, "offset " + Num(offset) + " is not inside the buffer of " +
                                   Num(state.buffers[stage][index]->length()) + " bytes");
}

// Only the offset changes: the buffer stays (kept by the pass when it was set), so the command names
// it again without the reference bookkeeping of a new binding.
[[gnu::always_inline]] inline void SetBufferOffset(RenderCommandEncoder::State& state, RecordedPass& pass,
                                                   const char* call, int stage, uint64_t offset,
                                                   uint64_t index)
{
    // An index out of range and an empty slot both become null here, so the arrays are not read
    // past their end and a single test covers both.
    Buffer* buffer = index < (uint64_t)kMaxBufferArguments ? state.buffers[stage][index] : nullptr;
    // offset + 1 <= length, which cannot wrap as offset < length.
    if (buffer == nullptr || offset >= buffer->length())
    {
        RefuseOffset(call, state, stage, offset, index);
        return;
    }
    RenderCommand& c = pass.commands.emplace_back();
    c.kind = RenderCommand::kBuffer;
    c.object = buffer;
    c.a = (uint64_t)stage;
    c.b = index;
    c.c = offset;
    state.offsets[stage][index] = offset;
    // The functions' reads that passed still fit from the new offset (offset + reads <= length, which
    // cannot wrap): nothing to check again.
    const uint64_t reads = state.bufferReads[stage][index];
    // With 256 bytes read from a buffer of 1024, offset 512 leaves 512 and needs no new check,
    // while offset 800 leaves 224 and marks the slot, so the next draw reports it. Zero reads
    // means no recorded size, so the slot is marked. A pipeline set since the last draw does no
    // harm, as its first draw checks everything.
    if (!state.resourcesPassed || reads == 0 || offset % 4 != 0 || reads > buffer->length() - offset)
        state.boundBuffers[stage] |= 1u << index;
    if (stage == 0 && (state.streamBuffers & (1u << index)) != 0)
        state.streamsKnown = false;
}
} // namespace

void RenderCommandEncoder::setVertexBufferOffset(uint64_t offset, uint64_t index)
{
    if (Open("setVertexBufferOffset:atIndex:"))
        SetBufferOffset(*m_State, MTL_PASS(), "setVertexBufferOffset:atIndex:", 0, offset, index);
}

void RenderCommandEncoder::setFragmentBufferOffset(uint64_t offset, uint64_t index)
{
    if (Open("setFragmentBufferOffset:atIndex:"))
        SetBufferOffset(*m_State, MTL_PASS(), "setFragmentBufferOffset:atIndex:", 1, offset, index);
}

void RenderCommandEncoder::setVertexBuffer(Buffer* buffer, uint64_t offset, uint64_t index)
{
    if (Open("setVertexBuffer:offset:atIndex:"))
        SetBuffer(*m_State, MTL_PASS(), "setVertexBuffer:offset:atIndex:", 0, buffer, offset, index);
}

void RenderCommandEncoder::setFragmentBuffer(Buffer* buffer, uint64_t offset, uint64_t index)
{
    if (Open("setFragmentBuffer:offset:atIndex:"))
        SetBuffer(*m_State, MTL_PASS(), "setFragmentBuffer:offset:atIndex:", 1, buffer, offset, index);
}

namespace
{
// A null texture empties the slot. Only what holds for any pipeline is checked here; the type, the
// sample count and whether it is a depth texture depend on the function and wait for the draw.
void SetTexture(RenderCommandEncoder::State& state, RecordedPass& pass, const char* call, int stage,
                Texture* texture, uint64_t index)
{
    if (index >= (uint64_t)kMaxTextureArguments)
    {
        ReportValidation(call, "index " + Num(index) + " is not below " + Num(kMaxTextureArguments));
        return;
    }
    if (texture != nullptr && texture->framebufferOnly())
    {
        ReportValidation(call, "a framebuffer-only texture is not sampled");
        return;
    }
    pass.Keep(texture);
    RenderCommand& c = pass.commands.emplace_back();
    c.kind = RenderCommand::kTexture;
    c.object = texture;
    c.a = (uint64_t)stage;
    c.b = index;
    state.textures[stage][index] = texture;
    state.boundTextures[stage] |= 1u << index;
}

void SetSampler(RenderCommandEncoder::State& state, RecordedPass& pass, const char* call, int stage,
                SamplerState* sampler, uint64_t index)
{
    if (index >= (uint64_t)kMaxSamplerArguments)
    {
        ReportValidation(call, "index " + Num(index) + " is not below " + Num(kMaxSamplerArguments));
        return;
    }
    pass.Keep(sampler);
    RenderCommand& c = pass.commands.emplace_back();
    c.kind = RenderCommand::kSampler;
    c.object = sampler;
    c.a = (uint64_t)stage;
    c.b = index;
    state.samplers[stage][index] = sampler;
    state.boundSamplers[stage] |= 1u << index;
}
} // namespace

void RenderCommandEncoder::setVertexTexture(Texture* texture, uint64_t index)
{
    if (Open("setVertexTexture:atIndex:"))
        SetTexture(*m_State, MTL_PASS(), "setVertexTexture:atIndex:", 0, texture, index);
}
void RenderCommandEncoder::setFragmentTexture(Texture* texture, uint64_t index)
{
    if (Open("setFragmentTexture:atIndex:"))
        SetTexture(*m_State, MTL_PASS(), "setFragmentTexture:atIndex:", 1, texture, index);
}
void RenderCommandEncoder::setVertexSamplerState(SamplerState* sampler, uint64_t index)
{
    if (Open("setVertexSamplerState:atIndex:"))
        SetSampler(*m_State, MTL_PASS(), "setVertexSamplerState:atIndex:", 0, sampler, index);
}
void RenderCommandEncoder::setFragmentSamplerState(SamplerState* sampler, uint64_t index)
{
    if (Open("setFragmentSamplerState:atIndex:"))
        SetSampler(*m_State, MTL_PASS(), "setFragmentSamplerState:atIndex:", 1, sampler, index);
}

namespace
{
// How far the pipeline's attributes can fetch in the bound vertex buffers: for a draw whose largest
// vertex is at most streamsLastVertex, CheckAttributes would find nothing.
void MeasureStreams(RenderCommandEncoder::State& state, const RenderPipelineState::Internal& pl)
{
    state.streamsKnown = true;
    state.streamsFit = true;
    // The same ceiling that CheckAttributes puts on a vertex number. It stands as the answer when
    // no attribute advances per vertex, since then no buffer length limits the draw.
    state.streamsLastVertex = (uint64_t)1 << 32;
    state.streamBuffers = 0;
    for (const RenderPipelineState::Internal::UsedAttribute& a : pl.usedAttributes)
    {
        // Noted before the buffer is tested, so that a slot that is empty or too small is watched
        // too: binding something better there must trigger a new measurement.
        state.streamBuffers |= 1u << a.bufferIndex;
        const Buffer* b = state.buffers[0][a.bufferIndex];
        uint64_t start = 0, firstEnd = 0;
        if (b == nullptr || !RangeEnd(state.offsets[0][a.bufferIndex], 1, a.offset, start) ||
            start % 4 != 0 || !RangeEnd(start, 1, a.bytes, firstEnd) || firstEnd > b->length())
        {
            // Goes on with the remaining attributes instead of stopping, because their slots still
            // have to be entered in streamBuffers.
            state.streamsFit = false;
            continue;
        }
        const RenderPipelineState::Internal::Layout& l = pl.layouts[a.bufferIndex];
        // A buffer of 1000 bytes with stride 32 and a 12-byte attribute at offset 12 gives
        // firstEnd 24 and (1000 - 24) / 32 = 30: vertex 30 ends at byte 984, vertex 31 would end
        // at 1016. A constant step or a zero stride reads the same bytes for each vertex and sets
        // no limit. The smallest limit over the attributes wins.
        if (l.stepFunction != VertexStepFunctionConstant && l.stride != 0)
            state.streamsLastVertex = std::min(state.streamsLastVertex, (b->length() - firstEnd) / l.stride);
    }
}

// Every attribute of every fetched vertex lies inside its buffer; the first that does not is reported.
bool CheckAttributes(const char* call, const RenderCommandEncoder::State& state,
                     const RenderPipelineState::Internal& pl, uint64_t maxVertex)
{
    for (const RenderPipelineState::Internal::UsedAttribute& a : pl.usedAttributes)
    {
        const uint32_t i = a.index;
        Buffer* b = state.buffers[0][a.bufferIndex];
        if (b == nullptr)
        {
            ReportValidation(call, "vertex attribute " + Num(i) + " reads vertex buffer " +
                                       Num(a.bufferIndex) + ", which is not set");
            return false;
        }
        const RenderPipelineState::Internal::Layout& l = pl.layouts[a.bufferIndex];
        // A constant attribute is fetched from vertex 0 however many vertices are drawn.
        const uint64_t last = l.stepFunction == VertexStepFunctionConstant ? 0 : maxVertex;
        uint64_t start = 0, vertexStart = 0, end = 0;
        // Three steps, each stopping on 64-bit overflow: the attribute's start, the start for the
        // last vertex, and its end. For offset 12, stride 32, 12 bytes and vertex 31 they give 12,
        // 1004 and 1016, which is past a buffer of 1000 bytes. Checking the last vertex is enough,
        // as earlier ones end sooner.
        const bool held = RangeEnd(state.offsets[0][a.bufferIndex], 1, a.offset, start) &&
                          RangeEnd(start, last, l.stride, vertexStart) &&
                          RangeEnd(vertexStart, 1, a.bytes, end);
        if (!held)
        {
            ReportValidation(call,
                             "vertex " + Num(last) + " of attribute " + Num(i) +
                                 " ends past the last byte a 64-bit offset reaches, beyond vertex buffer " +
                                 Num(a.bufferIndex) + " of " + Num(b->length()) + " bytes");
            return false;
        }
        // The limit on the vertex number matters for a zero stride, where the end stays small
        // however large the number is.
        if (end > b->length() || last > (uint64_t)1 << 32)
        {
            ReportValidation(call, "vertex " + Num(last) + " of attribute " + Num(i) + " ends at byte " +
                                       Num(end) + ", beyond vertex buffer " + Num(a.bufferIndex) + " of " +
                                       Num(b->length()) + " bytes");
            return false;
        }
        // MeasureStreams also clears streamsFit for a misaligned start, so such a draw always
        // reaches this test instead of passing on the quick comparison.
        if (start % 4 != 0)
        {
            ReportValidation(call, "vertex attribute " + Num(i) + " is not 4-byte aligned in its buffer");
            return false;
        }
    }
    return true;
}

// Constant buffers, textures and samplers the functions use. Once they passed, only what was bound
// since is looked at again: what stayed bound still passes (buffers and textures do not change their
// sizes or types), so the first failure found is the one a check of everything would report.
bool CheckResources(const char* call, RenderCommandEncoder::State& state,
                    const RenderPipelineState::Internal& pl)
{
    const bool all = !state.resourcesPassed;
    // The sizes belong to the functions checked before. One left over from another pipeline would
    // let SetBufferOffset skip a check that the new functions need.
    if (all)
        std::memset(state.bufferReads, 0, sizeof(state.bufferReads));
    const Function* functions[2] = {pl.vertexFunction.get(), pl.fragmentFunction.get()};
    for (int stage = 0; stage < 2; ++stage)
    {
        // A pipeline may come without one of its functions, and that stage then has nothing to
        // satisfy.
        if (functions[stage] == nullptr)
            continue;
        if (!all &&
            (state.boundBuffers[stage] | state.boundTextures[stage] | state.boundSamplers[stage]) == 0)
            continue;
        const ShaderReflection& r = functions[stage]->reflection();
        for (const ReflectedBuffer& cb : r.buffers)
        {
            if (!all && (state.boundBuffers[stage] & (1u << cb.index)) == 0)
                continue;
            Buffer* b = state.buffers[stage][cb.index];
            if (b == nullptr)
            {
                ReportValidation(call, std::string(StageName(stage)) + " buffer " + Num(cb.index) +
                                           " used by the function is not set");
                return false;
            }
            const uint64_t offset = state.offsets[stage][cb.index];
            if (offset % 4 != 0)
            {
                ReportValidation(call, std::string(StageName(stage)) + " buffer " + Num(cb.index) +
                                           " offset " + Num(offset) + " is not 4-byte aligned");
                return false;
            }
            if (!RangeWithin(offset, cb.size, 1, b->length()))
            {
                // The subtraction cannot wrap, since an offset was accepted only when it lay below
                // the buffer's length.
                ReportValidation(call, std::string(StageName(stage)) + " buffer " + Num(cb.index) +
                                           " holds " + Num(b->length() - offset) +
                                           " bytes from its offset; the function reads " + Num(cb.size));
                return false;
            }
            // Recorded only once the buffer has passed, so a nonzero entry means that this many
            // bytes did fit. SetBufferOffset relies on it to skip later checks.
            state.bufferReads[stage][cb.index] = cb.size;
        }
        for (const ReflectedTexture& t : r.textures)
        {
            // A texture is looked at again when its own slot or its sampler's slot changed,
            // because the sampler is checked as part of the texture that uses it. A negative
            // samplerIndex means there is none.
            if (!all && (state.boundTextures[stage] & (1u << t.index)) == 0 &&
                (t.samplerIndex < 0 || (state.boundSamplers[stage] & (1u << t.samplerIndex)) == 0))
                continue;
            Texture* texture = state.textures[stage][t.index];
            if (texture == nullptr)
            {
                ReportValidation(call, std::string(StageName(stage)) + " texture " + Num(t.index) +
                                           " used by the function is not set");
                return false;
            }
            // A 2D array texture counts as a plain 2D one here, so a function that samples type 2D
            // accepts both. The message below still names the texture's real type.
            const uint64_t type =
                texture->textureType() == TextureType2DArray ? TextureType2D : texture->textureType();
            if (type != t.type || texture->sampleCount() > 1)
            {
                ReportValidation(call, std::string(StageName(stage)) + " texture " + Num(t.index) +
                                           " is of type " + Num(texture->textureType()) +
                                           ", the function samples type " + Num(t.type));
                return false;
            }
            const PixelFormatInfo* info = GetPixelFormatInfo(texture->pixelFormat());
            // Depth must agree in both directions: a function parameter for depth refuses a colour
            // texture, and one for colour refuses depth and stencil.
            if (t.depth && !info->depth)
            {
                ReportValidation(call, std::string(StageName(stage)) + " texture " + Num(t.index) +
                                           " is not a depth texture; the function takes a depth2d");
                return false;
            }
            if (!t.depth && (info->depth || info->stencil))
            {
                ReportValidation(call, std::string(StageName(stage)) + " texture " + Num(t.index) +
                                           " is a depth or stencil texture");
                return false;
            }
            if (t.samplerIndex >= 0 && state.samplers[stage][t.samplerIndex] == nullptr)
            {
                ReportValidation(call, std::string(StageName(stage)) + " sampler " + Num(t.samplerIndex) +
                                           " used by the function is not set");
                return false;
            }
        }
    }
    // Reached only when everything passed. A failure returns earlier with the marks still set, so
    // the next draw looks again and reports again. Marks of slots the functions do not use are
    // cleared too; nothing is lost, because another pipeline starts with a full check.
    state.resourcesPassed = true;
    for (int stage = 0; stage < 2; ++stage)
        state.boundBuffers[stage] = state.boundTextures[stage] = state.boundSamplers[stage] = 0;
    return true;
}

// The lowest and highest of count indices of type T at bytes.
template <typename T>
void ScanIndicesOf(const uint8_t* bytes, uint64_t count, uint64_t& lowest, uint64_t& highest)
{
    // The limits start crossed over, so the first index replaces both. With a count of 0 they
    // would stay crossed, but Draw returns before scanning for an empty draw.
    T low = std::numeric_limits<T>::max(), high = 0;
    for (uint64_t k = 0; k < count; ++k)
    {
        T v;
        // Copied rather than read through a T pointer, which would need the bytes to be aligned
        // for T.
        std::memcpy(&v, bytes + k * sizeof(T), sizeof(T));
        low = std::min(low, v);
        high = std::max(high, v);
    }
    lowest = low;
    highest = high;
}

// The lowest and highest of count indices of size bytes (2 or 4) at bytes.
void ScanIndices(const uint8_t* bytes, uint64_t count, uint64_t size, uint64_t& lowest, uint64_t& highest)
{
    if (size == 2)
        ScanIndicesOf<uint16_t>(bytes, count, lowest, highest);
    else
        ScanIndicesOf<uint32_t>(bytes, count, lowest, highest);
}

// The largest index of the whole buffer, when known for its contents as they are. Draws of unchanged
// contents look through their own indices until they have looked through half the buffer's; then the
// whole buffer is looked through once, and its largest index stands for every later draw of it (a
// draw whose vertex buffers hold that many vertices fetches none beyond them). A buffer written draw
// after draw is thus never looked through more than about twice its draws' own indices.
bool LargestIndex(Buffer& buffer, uint64_t size, uint64_t drawnBytes, uint64_t& largest)
{
    // The record lives in the buffer itself, so what one encoder learned about the contents serves
    // later draws in other passes too.
    Buffer::IndexScan& scan = buffer.indexScan();
    const uint64_t writes = buffer.writes();
    // A changed write count means the contents may differ, so both the known maxima and the bytes
    // counted towards the full scan start again from nothing.
    if (scan.writes != writes)
        scan = Buffer::IndexScan{writes, 0, {0, 0}, 0};
    // Bit 1 stands for 2-byte and bit 2 for 4-byte indices, and bit - 1 gives the place 0 or 1 in
    // largest. The same bytes read at the other width have another maximum, so the two are known
    // separately.
    const uint32_t bit = size == 2 ? 1u : 2u;
    if ((scan.known & bit) == 0)
    {
        scan.drawnBytes += drawnBytes;
        // For a buffer of 12000 bytes drawn 1500 at a time, the first three draws reach 4500 and
        // scan their own indices; the fourth reaches 6000, half the buffer, and pays for the full
        // scan.
        if (scan.drawnBytes < buffer.length() / 2)
            return false;
        uint64_t lowest = 0, highest = 0;
        // Starts at byte 0, which lines up with each draw because Draw accepts only offsets that
        // are multiples of the index size. It also covers parts no draw uses, so the result may be
        // larger than any index drawn, but never smaller.
        ScanIndices(buffer.bytes(), buffer.length() / size, size, lowest, highest);
        scan.largest[bit - 1] = (uint32_t)highest;
        scan.known |= bit;
    }
    largest = scan.largest[bit - 1];
    return true;
}

// The cold half of Draw's index test, kept out of line. The tests follow the order of Draw's
// condition, and the zero size is caught before the remainder, which would divide by it.
[[gnu::noinline]] void RefuseIndexed(const char* call, const Buffer* indexBuffer, uint64_t size, uint64_t indexType,
                                     uint64_t count, uint64_t indexOffset)
{
    if (indexBuffer == nullptr)
        ReportValidation(call, "index buffer is nil");
    else if (size == 0)
        ReportValidation(call, "index type " + Num(indexType) + " is unknown");
    else if (indexOffset % size != 0)
        ReportValidation(call, "index buffer offset " + Num(indexOffset) + " is not a multiple of " + Num(size));
    else
        ReportValidation(call, Num(count) + " indices from offset " + Num(indexOffset) +
                                   " read beyond the index buffer of " + Num(indexBuffer->length()) + " bytes");
}
} // namespace

// Formats must be equal in each slot, with 0 for a slot without a texture. A pipeline that writes
// a colour the pass lacks is therefore refused, and so is one that ignores a colour the pass has.
bool RenderCommandEncoder::MatchPass(const char* call, const RenderPipelineState* pipeline) const
{
    const RecordedPass& pass = MTL_PASS();
    const RenderPipelineState::Internal& pl = pipeline->internal();
    for (int i = 0; i < kMaxColorAttachments; ++i)
    {
        const uint64_t passFormat = pass.color[i].texture ? pass.color[i].texture->pixelFormat() : 0;
        if (passFormat != pl.colorFormats[i])
        {
            ReportValidation(call, "the pipeline's colour attachment " + Num(i) + " pixel format " +
                                       Num(pl.colorFormats[i]) + " does not match the pass's " + Num(passFormat));
            return false;
        }
    }
    const uint64_t passDepth = pass.depth.texture ? pass.depth.texture->pixelFormat() : 0;
    const uint64_t passStencil = pass.stencil.texture ? pass.stencil.texture->pixelFormat() : 0;
    if (passDepth != pl.depthFormat || passStencil != pl.stencilFormat)
    {
        ReportValidation(call, "the pipeline's depth / stencil pixel formats " + Num(pl.depthFormat) + " / " +
                                   Num(pl.stencilFormat) + " do not match the pass's " + Num(passDepth) + " / " +
                                   Num(passStencil));
        return false;
    }
    if (pl.sampleCount != pass.sampleCount)
    {
        ReportValidation(call, "the pipeline's sample count " + Num(pl.sampleCount) + " does not match the pass's " +
                                   Num(pass.sampleCount));
        return false;
    }
    return true;
}

// Both draw calls in one, made for each of them with its constants.
[[gnu::always_inline]] inline void RenderCommandEncoder::Draw(const char* call, uint64_t type, uint64_t first,
                                                              uint64_t count, bool indexed, uint64_t indexType,
                                                              Buffer* indexBuffer, uint64_t indexOffset)
{
    // The checks run from cheap to costly and nothing is recorded until all have passed, so a
    // refused draw leaves the command list unchanged. The caches it filled on the way stay valid
    // for the next draw.
    if (!Open(call))
        return;
    if (type > PrimitiveTypeTriangleStrip)
    {
        ReportValidation(call, "primitive type " + Num(type) + " is unknown");
        return;
    }
    RenderCommandEncoder::State& state = *m_State;
    RenderPipelineState* pipeline = state.pipeline;
    if (pipeline == nullptr)
    {
        ReportValidation(call, "no render pipeline state is set");
        return;
    }
    // The pass's formats are fixed for the encoder: a pipeline found to match them is not checked again.
    if (pipeline != state.matchedPipeline)
    {
        if (!MatchPass(call, pipeline))
            return;
        // Comparing pointers is enough, because the pass keeps each pipeline that was set and its
        // address cannot be reused meanwhile. Only the latest match is remembered, so switching
        // between two pipelines compares formats at each switch.
        state.matchedPipeline = pipeline;
    }
    // An empty draw is no error and records nothing. It returns here because the steps below need
    // at least one vertex, but after the pipeline checks, so a missing or mismatched pipeline is
    // still reported.
    if (count == 0)
        return;
    // The vertices the draw fetches.
    uint64_t minVertex = first, maxVertex = 0;
    if (!RangeEnd(first, count, 1, maxVertex))
    {
        ReportValidation(call, Num(count) + " vertices from vertex " + Num(first) +
                                   " run past the last vertex a 64-bit index reaches");
        return;
    }
    // RangeEnd gave the position after the last vertex: from vertex 100, 3 vertices give 103, so
    // the last is 102. The count is at least 1 here, so this cannot go below zero.
    maxVertex -= 1;
    const RenderPipelineState::Internal& pl = pipeline->internal();
    if (pipeline != state.checkedPipeline)
    {
        // The measurement and the resource results hold for one pipeline only. It may be noted
        // before the checks have passed, as both results are cleared along with it and are set
        // again only by the functions that establish them.
        state.checkedPipeline = pipeline;
        state.streamsKnown = false;
        state.resourcesPassed = false;
    }
    if (!state.streamsKnown)
        MeasureStreams(state, pl);
    if (indexed)
    {
        // An unknown index type becomes size 0, which the condition below tests before it takes a
        // remainder by it.
        const uint64_t size = indexType == IndexTypeUInt32 ? 4 : indexType == IndexTypeUInt16 ? 2 : 0;
        if (indexBuffer == nullptr || size == 0 || indexOffset % size != 0 ||
            !RangeWithin(indexOffset, count, size, indexBuffer->length()))
        {
            RefuseIndexed(call, indexBuffer, size, indexType, count, indexOffset);
            return;
        }
        // The largest index of the buffer's contents fetches nothing beyond the vertex buffers: every
        // index of the draw passes (a range that holds them is recorded). Else the draw's own.
        uint64_t largest = 0;
        // streamsFit comes first: when an attribute already fails, the maximum of the whole buffer
        // would be no help and is not worked out. The product cannot overflow, since the range
        // test above found those bytes inside the buffer.
        if (state.streamsFit && LargestIndex(*indexBuffer, size, count * size, largest) &&
            largest <= state.streamsLastVertex)
        {
            // The recorded range is a bound, not the exact extent. A draw of indices 40 to 90 in a
            // buffer whose largest is 500 records 0 to 500 if the streams reach vertex 700. If
            // they reach only 300, its own indices are scanned and 40 to 90 is recorded.
            minVertex = 0;
            maxVertex = largest;
        }
        else
            ScanIndices(indexBuffer->bytes() + indexOffset, count, size, minVertex, maxVertex);
    }
    // The bound buffers hold every fetched vertex: nothing to say. Else the attributes are gone through
    // one by one for the first that does not fit.
    if (!(state.streamsFit && maxVertex <= state.streamsLastVertex) &&
        !CheckAttributes(call, state, pl, maxVertex))
        return;
    // What was bound since the resources last passed is looked at again.
    if ((!state.resourcesPassed || (state.boundBuffers[0] | state.boundTextures[0] | state.boundSamplers[0] |
                                    state.boundBuffers[1] | state.boundTextures[1] | state.boundSamplers[1]) != 0) &&
        !CheckResources(call, state, pl))
        return;
    RecordedPass& recorded = MTL_PASS();
    // The index buffer is bound by the draw itself and not by an earlier call, so this is where
    // the pass has to take its reference.
    recorded.Keep(indexBuffer);
    // Filled where it is stored: a command built aside and copied in would be read back from the
    // stack before its stores retire.
    RenderCommand& c = recorded.commands.emplace_back();
    c.kind = RenderCommand::kDraw;
    c.a = type;
    c.b = first;
    c.c = count;
    c.d = indexType;
    c.indexed = indexed;
    c.object = indexBuffer;
    c.e = indexOffset;
    c.minIndex = minVertex;
    c.maxIndex = maxVertex;
}

void RenderCommandEncoder::drawPrimitives(uint64_t type, uint64_t vertexStart, uint64_t vertexCount)
{
    // With no indices, the vertex range follows from the start and count alone, and the index
    // fields are recorded as zero and null.
    Draw("drawPrimitives:vertexStart:vertexCount:", type, vertexStart, vertexCount, false, 0, nullptr, 0);
}

void RenderCommandEncoder::drawIndexedPrimitives(uint64_t type, uint64_t indexCount, uint64_t indexType,
                                                 Buffer* indexBuffer, uint64_t indexBufferOffset)
{
    // The first vertex is passed as 0 because the scan of the indices supplies the range instead.
    Draw("drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:", type, 0, indexCount,
         true, indexType, indexBuffer, indexBufferOffset);
}

void RenderCommandEncoder::endEncoding()
{
    if (!Open("endEncoding"))
        return;
    // Once set, each later call on this encoder is refused, a second endEncoding included, and the
    // destructor stays silent. Clearing the buffer's flag is what allows the next encoder or the
    // commit.
    m_Ended = true;
    m_Buffer->m_EncoderOpen = false;
}

#undef MTL_PASS

// ---- blit encoder ----

BlitCommandEncoder::BlitCommandEncoder(CommandBuffer* buffer)
    : Object("MTLBlitCommandEncoder"), m_Buffer(buffer)
{
    m_Buffer->retain();
}

// As with the render encoder, the missing end is reported and the command buffer unlocked all the
// same. Copies already recorded stay, and the reference is given up last because the flag belongs
// to the buffer.
BlitCommandEncoder::~BlitCommandEncoder()
{
    if (!m_Ended)
    {
        ReportValidation("dealloc", "a blit command encoder was released without endEncoding");
        m_Buffer->m_EncoderOpen = false;
    }
    m_Buffer->release();
}

bool BlitCommandEncoder::Open(const char* call) const
{
    if (m_Ended)
    {
        ReportValidation(call, "the encoder has ended (endEncoding)");
        return false;
    }
    return true;
}

void BlitCommandEncoder::copyFromTexture(Texture* source, uint64_t sourceSlice, uint64_t sourceLevel,
                                         Origin sourceOrigin, Size sourceSize, Texture* destination,
                                         uint64_t destinationSlice, uint64_t destinationLevel,
                                         Origin destinationOrigin)
{
    const char* call = "copyFromTexture:sourceSlice:sourceLevel:sourceOrigin:sourceSize:toTexture:"
                       "destinationSlice:destinationLevel:destinationOrigin:";
    if (!Open(call))
        return;
    if (source == nullptr || destination == nullptr)
    {
        ReportValidation(call, "a texture is nil");
        return;
    }
    if (source->pixelFormat() != destination->pixelFormat() ||
        source->sampleCount() != destination->sampleCount())
    {
        ReportValidation(call, "source and destination differ in pixel format or sample count");
        return;
    }
    // The formats were found equal above, so looking at the source alone covers both textures. The
    // same goes for the sample count.
    if (source->sampleCount() > 1 || GetPixelFormatInfo(source->pixelFormat())->blockWidth > 1 ||
        GetPixelFormatInfo(source->pixelFormat())->depth ||
        GetPixelFormatInfo(source->pixelFormat())->stencil)
    {
        ReportValidation(call, "multisample, compressed, depth and stencil textures are not copied here");
        return;
    }
    // The level is tested before its size is asked for, and an empty region is refused. The
    // destination is tested with the source's size, since a copy does not scale: a 64-wide region
    // at x 200 fits a level 264 wide but not one 256 wide.
    auto inside = [](Texture* t, uint64_t slice, uint64_t level, Origin o, Size s)
    {
        return level < t->mipmapLevelCount() && slice < t->sliceCount() && s.width > 0 && s.height > 0 &&
               s.depth > 0 && RangeWithin(o.x, s.width, 1, t->levelWidth(level)) &&
               RangeWithin(o.y, s.height, 1, t->levelHeight(level)) &&
               RangeWithin(o.z, s.depth, 1, t->levelDepth(level));
    };
    if (!inside(source, sourceSlice, sourceLevel, sourceOrigin, sourceSize) ||
        !inside(destination, destinationSlice, destinationLevel, destinationOrigin, sourceSize))
    {
        ReportValidation(call, "the region is outside the source or the destination");
        return;
    }
    // Each copy is an item of its own next to the passes, so it runs in the order in which it was
    // encoded. The item's source and destination hold the textures until the recording is dropped.
    RecordedItem item;
    item.kind = RecordedItem::kCopyTexture;
    item.source = source;
    item.destination = destination;
    item.sourceSlice = sourceSlice;
    item.sourceLevel = sourceLevel;
    item.sourceOrigin = sourceOrigin;
    item.size = sourceSize;
    item.destinationSlice = destinationSlice;
    item.destinationLevel = destinationLevel;
    item.destinationOrigin = destinationOrigin;
    m_Buffer->recording().items.push_back(std::move(item));
}

void BlitCommandEncoder::copyFromBuffer(Buffer* source, uint64_t sourceOffset, Buffer* destination,
                                        uint64_t destinationOffset, uint64_t size)
{
    const char* call = "copyFromBuffer:sourceOffset:toBuffer:destinationOffset:size:";
    if (!Open(call))
        return;
    if (source == nullptr || destination == nullptr)
    {
        ReportValidation(call, "a buffer is nil");
        return;
    }
    // Both ranges are tested on their own: 256 bytes from offset 768 fit a buffer of 1024, while
    // the same size from 800 would end at 1056 and is refused.
    if (!RangeWithin(sourceOffset, size, 1, source->length()) ||
        !RangeWithin(destinationOffset, size, 1, destination->length()))
    {
        ReportValidation(call,
                         Num(size) + " bytes do not fit the source or the destination at their offsets");
        return;
    }
    RecordedItem item;
    item.kind = RecordedItem::kCopyBuffer;
    item.source = source;
    item.destination = destination;
    item.sourceOffset = sourceOffset;
    item.destinationOffset = destinationOffset;
    item.bytes = size;
    m_Buffer->recording().items.push_back(std::move(item));
}

void BlitCommandEncoder::generateMipmapsForTexture(Texture* texture)
{
    const char* call = "generateMipmapsForTexture:";
    if (!Open(call))
        return;
    if (texture == nullptr)
    {
        ReportValidation(call, "texture is nil");
        return;
    }
    const PixelFormatInfo* info = GetPixelFormatInfo(texture->pixelFormat());
    // Any one of these refuses the texture as a whole, so the item recorded below always names a
    // single-sample, uncompressed colour texture that is not 3D.
    if (texture->sampleCount() > 1 || info->blockWidth > 1 || info->depth || info->stencil ||
        texture->textureType() == TextureType3D)
    {
        ReportValidation(call, "mipmaps are generated for 2D and cube colour textures only");
        return;
    }
    RecordedItem item;
    item.kind = RecordedItem::kMipmaps;
    // Only the destination is set, since the texture is both read and written; code that walks the
    // items must not expect a source for this kind.
    item.destination = texture;
    m_Buffer->recording().items.push_back(std::move(item));
}

void BlitCommandEncoder::endEncoding()
{
    if (!Open("endEncoding"))
        return;
    // Does the same for the blit encoder as for the render one: it must come before the next
    // encoder is made or the buffer is committed, as both are refused while the flag is set.
    m_Ended = true;
    m_Buffer->m_EncoderOpen = false;
}
} // namespace mtl
