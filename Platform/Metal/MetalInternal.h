#pragma once
// The layer's own records behind the objects of Metal.h: texture storage and its GL copy, pipeline
// programs, recorded passes and the queue thread.
#include <array>
#include <deque>
#include <new>
#include <thread>
#include <type_traits>

#include "Platform/Metal/Metal.h"
#include "Platform/Metal/MetalShaderCompiler.h"

namespace mtl
{
// Every range the layer checks or copies (first + count, offset + length, index ranges, buffer slices,
// texture regions) ends at start + count x size, computed here in 64 bits. False when that end cannot
// be held: a wrapped end would pass any check against a length.
inline bool RangeEnd(uint64_t start, uint64_t count, uint64_t size, uint64_t& end)
{
    uint64_t bytes = 0;
    return !__builtin_mul_overflow(count, size, &bytes) && !__builtin_add_overflow(start, bytes, &end);
}

// Whether [start, start + count x size) lies within [0, limit).
inline bool RangeWithin(uint64_t start, uint64_t count, uint64_t size, uint64_t limit)
{
    uint64_t end = 0;
    return RangeEnd(start, count, size, end) && end <= limit;
}

// Where a texture's current contents are.
enum class TextureTruth
{
    // The memory was written and the GL texture is behind (or not made yet).
    kMemory,
    // Both agree.
    kBoth,
    // A pass or blit wrote the GL texture; the memory is read back on demand.
    kGL,
};

struct Texture::Internal
{
    std::mutex mutex;
    // Storage per slice and level: index slice * levels + level. Empty for multisample and
    // depth/stencil textures, which live only on the GL side.
    std::vector<std::vector<uint8_t>> storage;
    // Memory the texture was made over (one level, rows externalRowBytes apart), in place of storage;
    // its owner's release. The memory is the truth the caller sees: GPU work that reads the texture
    // takes it in afresh (once per command buffer), and what GPU work writes goes back into it before
    // the command buffer completes.
    uint8_t* external = nullptr;
    size_t externalSize = 0;
    size_t externalRowBytes = 0;
    std::function<void()> releaseExternal;
    // The execution (Device::Executor::execution) in which the GL copy last agreed with the memory.
    uint64_t memorySeen = 0;
    bool HasMemory() const { return external != nullptr || !storage.empty(); }
    uint8_t* LevelData(size_t index) { return external != nullptr ? external : storage[index].data(); }
    size_t LevelSize(size_t index) const
    {
        return external != nullptr ? externalSize : storage[index].size();
    }
    TextureTruth truth = TextureTruth::kMemory;
    uint32_t glTexture = 0;
    uint32_t glRenderbuffer = 0;
    uint32_t glTarget = 0;
};

struct RenderPipelineState::Internal
{
    Device::Executor* executor = nullptr;
    uint32_t program = 0;
    Ref<Function> vertexFunction;
    Ref<Function> fragmentFunction;
    struct Attribute
    {
        bool used = false;
        uint64_t format = 0, offset = 0, bufferIndex = 0;
        int32_t base = kShaderFloat;
    };
    Attribute attributes[31];
    // The attributes the vertex function reads, checked once at creation: what a draw checks of each
    // fetched vertex.
    struct UsedAttribute
    {
        uint32_t index = 0, bufferIndex = 0;
        uint64_t offset = 0, bytes = 0;
    };
    std::vector<UsedAttribute> usedAttributes;
    struct Layout
    {
        uint64_t stride = 0, stepFunction = VertexStepFunctionPerVertex, stepRate = 1;
    };
    Layout layouts[31];
    uint64_t colorFormats[kMaxColorAttachments] = {};
    uint64_t writeMask[kMaxColorAttachments] = {};
    RenderPipelineColorAttachmentDescriptor blend;
    uint64_t depthFormat = 0, stencilFormat = 0, sampleCount = 1;
    // GL uniform locations per stage (0 vertex, 1 fragment) and buffer, member by member.
    std::vector<std::vector<int32_t>> uniformLocations[2];
    // Per stage, per reflected texture sampled with a file-scope sampler: that sampler as a GL sampler
    // object made for the texture's use (0 for textures with a [[sampler(n)]]).
    std::vector<uint32_t> constexprSamplers[2];
};

// What a pass reads of its descriptor, copied when its encoder is made.
struct PassAttachment
{
    Ref<Texture> texture;
    uint64_t level = 0, slice = 0, depthPlane = 0;
    uint64_t loadAction = LoadActionDontCare, storeAction = StoreActionDontCare;
    Ref<Texture> resolveTexture;
    ClearColor clearColor;
    double clearDepth = 1.0;
    uint32_t clearStencil = 0;
};

struct RenderCommand
{
    enum Kind
    {
        kPipeline,
        kDepthStencil,
        kStencilReference,
        kCull,
        kWinding,
        kDepthBias,
        kFill,
        kViewport,
        kScissor,
        kBuffer,
        kTexture,
        kSampler,
        kDraw,
    } kind;
    bool indexed = false;
    // Not counted here: the pass holds a reference to every object its commands name (Keep).
    Object* object = nullptr;
    // Stage (0 vertex, 1 fragment), index, offset; draws: type, first, count, index type; viewports and
    // depth biases: a is their index in the pass's values.
    uint64_t a = 0, b = 0, c = 0, d = 0;
    // Draws: index offset, smallest and largest index fetched.
    uint64_t e = 0, minIndex = 0, maxIndex = 0;
};

static_assert(sizeof(RenderCommand) == CommandBuffer::kCommandRecordBytes);
static_assert(std::is_trivially_copyable_v<RenderCommand> && std::is_trivially_destructible_v<RenderCommand>);

// A pass's commands. Appended call after call: with room left an append is the command's stores and a
// count, the growth apart (a vector's append is a call of its own).
class CommandList
{
public:
    CommandList() = default;
    CommandList(CommandList&& other) noexcept { Take(other); }
    CommandList& operator=(CommandList&& other) noexcept
    {
        if (this != &other)
        {
            ::operator delete(m_Data);
            Take(other);
        }
        return *this;
    }
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;
    ~CommandList() { ::operator delete(m_Data); }

    // A zero-filled command at the end.
    [[gnu::always_inline]] RenderCommand& emplace_back()
    {
        if (m_Size == m_Capacity) [[unlikely]]
            Grow(m_Capacity < 64 ? 64 : m_Capacity * 2);
        return *new (m_Data + m_Size++) RenderCommand();
    }
    void push_back(const RenderCommand& c) { emplace_back() = c; }
    void reserve(size_t capacity)
    {
        if (capacity > m_Capacity)
            Grow(capacity);
    }
    void clear() { m_Size = 0; }
    size_t size() const { return m_Size; }
    size_t capacity() const { return m_Capacity; }
    bool empty() const { return m_Size == 0; }
    RenderCommand& operator[](size_t i) { return m_Data[i]; }
    const RenderCommand& operator[](size_t i) const { return m_Data[i]; }
    RenderCommand* begin() { return m_Data; }
    RenderCommand* end() { return m_Data + m_Size; }
    const RenderCommand* begin() const { return m_Data; }
    const RenderCommand* end() const { return m_Data + m_Size; }

private:
    [[gnu::noinline]] void Grow(size_t capacity);
    void Take(CommandList& other)
    {
        m_Data = other.m_Data;
        m_Size = other.m_Size;
        m_Capacity = other.m_Capacity;
        other.m_Data = nullptr;
        other.m_Size = other.m_Capacity = 0;
    }
    RenderCommand* m_Data = nullptr;
    size_t m_Size = 0, m_Capacity = 0;
};

struct RecordedPass
{
    // The command and reference storage comes from the layer's pool (TakePooledStorage) and goes back
    // to it, so a pass records its commands into vectors that have grown already.
    RecordedPass() = default;
    ~RecordedPass();
    void TakePooledStorage();
    RecordedPass(RecordedPass&&) = default;
    RecordedPass& operator=(RecordedPass&&) = default;

    PassAttachment color[kMaxColorAttachments];
    PassAttachment depth;
    PassAttachment stencil;
    uint64_t width = 0, height = 0, sampleCount = 1;
    CommandList commands;
    // The values of viewport and depth-bias commands.
    std::vector<std::array<double, 6>> values;
    // One reference per object the commands name, kept until the pass is dropped after it ran; the
    // last few kept are remembered so that rebinding the same buffer draw after draw keeps it once.
    std::vector<Ref<Object>> kept;
    Object* recent[8] = {};
    uint32_t nextRecent = 0;
    void Keep(Object* object)
    {
        // Draw after draw rebinds the two objects kept last (a constant buffer and an index buffer).
        if (object != nullptr && recent[(nextRecent - 1) & 7] != object &&
            recent[(nextRecent - 2) & 7] != object)
            KeepAgain(object);
    }
    [[gnu::noinline]] void KeepAgain(Object* object)
    {
        for (Object* r : recent)
            if (r == object)
                return;
        kept.emplace_back(object);
        recent[nextRecent++ & 7] = object;
    }
};

struct RecordedItem
{
    enum Kind
    {
        kPass,
        kCopyTexture,
        kCopyBuffer,
        kMipmaps,
        kPresent
    } kind;
    RecordedPass pass;
    Ref<Object> source, destination;
    uint64_t sourceSlice = 0, sourceLevel = 0, destinationSlice = 0, destinationLevel = 0;
    Origin sourceOrigin, destinationOrigin;
    Size size;
    uint64_t sourceOffset = 0, destinationOffset = 0, bytes = 0;
};

struct CommandBuffer::Recording
{
    std::vector<RecordedItem> items;
};
static_assert(sizeof(std::array<double, 6>) == CommandBuffer::kValueRecordBytes);

// The encoder's view of what is bound, for validation as calls arrive.
struct RenderCommandEncoder::State
{
    RenderPipelineState* pipeline = nullptr;
    Buffer* buffers[2][kMaxBufferArguments] = {};
    uint64_t offsets[2][kMaxBufferArguments] = {};
    Texture* textures[2][kMaxTextureArguments] = {};
    SamplerState* samplers[2][kMaxSamplerArguments] = {};
    // The pipeline last found to match the pass's formats and sample count (fixed for the encoder).
    RenderPipelineState* matchedPipeline = nullptr;

    // What the draws found of the bindings, so that a draw checks again only what was bound since. All
    // of it is about checkedPipeline; another pipeline starts it afresh.
    RenderPipelineState* checkedPipeline = nullptr;
    // The vertex buffers its attributes read (bit per buffer index); when streamsKnown, whether each
    // is bound and aligned with its attribute's first vertex inside it (streamsFit), and the highest
    // vertex every attribute can fetch inside its buffer.
    uint32_t streamBuffers = 0;
    bool streamsKnown = false;
    bool streamsFit = false;
    uint64_t streamsLastVertex = 0;
    // Whether the functions' buffers, textures and samplers passed, and what was bound since (bit per
    // index and stage).
    bool resourcesPassed = false;
    uint32_t boundBuffers[2] = {};
    uint32_t boundTextures[2] = {};
    uint32_t boundSamplers[2] = {};
    // The bytes the functions read from each constant buffer index, from the check that passed (0 for
    // an index they do not read): a new offset into the same buffer that still holds them needs no
    // check at the draw.
    uint64_t bufferReads[2][kMaxBufferArguments] = {};
};

struct PassState;

struct Device::Executor
{
    explicit Executor(Device* device);
    ~Executor();
    bool Start(std::string& name);
    // Runs the call on the queue thread, in order with committed command buffers.
    void Post(std::function<void()> call);
    // The same, waiting for it; on the queue thread itself it runs at once.
    void Sync(const std::function<void()>& call);
    bool OnQueueThread() const { return std::this_thread::get_id() == thread.get_id(); }
    // Waits until the queue thread has run what is queued and let go of it (its captures released,
    // the job's storage freed): it then waits for work and touches nothing until the next post. Sync
    // alone returns while the queue thread still frees the job that signalled it.
    void Drain();
    // Runs what is queued, then ends the queue thread (process exit: before the GL driver goes).
    // Later posts are dropped and later waits return at once.
    void Stop();

    // Queue thread only.
    void Execute(CommandBuffer* buffer);
    void ExecutePass(RecordedPass& pass);
    void Draw(const RecordedPass& pass, PassState& state, const RenderCommand& command);
    void EnsureTexture(Texture* texture);
    void UploadIfNeeded(Texture* texture);
    void ReadBack(Texture* texture);
    // GPU work wrote the texture: its memory is behind until the command buffer completes.
    void MarkWritten(Texture* texture);
    bool CompileProgram(RenderPipelineState::Internal& pipeline, std::string& log);
    void DeleteTextureObjects(uint32_t texture, uint32_t renderbuffer);

    Device* device;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    // Whether the queue thread holds a job (running it or letting go of it); under mutex.
    bool busy = false;
    // Notified when the queue has run dry and the last job is let go of.
    std::condition_variable idle;
    bool quit = false;
    std::atomic<bool> stopped{false};
    bool depthRemap = false;
    void* display = nullptr;
    void* context = nullptr;
    // GL objects of the queue thread.
    uint32_t framebuffer = 0, readFramebuffer = 0, vertexArray = 0;
    uint32_t streamBuffers[32] = {};
    uint32_t indexBuffer = 0;
    uint32_t noiseProgram = 0;
    uint32_t noiseSeed = 1;
    // Counts command buffers run; textures over memory written by the current one, for the write-back.
    uint64_t execution = 0;
    std::vector<Texture*> writtenOverMemory;
};
// Queue thread: deletes the pipeline's GL objects.
void DeleteGLProgram(RenderPipelineState::Internal* pipeline);
// How a texture is read: what its GL sampler object must say.
enum SamplerUse
{
    kSamplerPlain = 0,
    // A depth texture read with sample: unfiltered, no comparison.
    kSamplerDepth = 1,
    // sample_compare: a shadow sampler with the compare function.
    kSamplerCompare = 2,
};
// Queue thread: deletes GL sampler objects (0 entries skipped).
void DeleteGLSamplers(const uint32_t* samplers, int32_t count);
int32_t VertexFormatByteSize(uint64_t format);
float HalfToFloat(uint16_t h);
// The observer SetCommitObserver installed (null: none).
CommitObserver GetCommitObserver();
// Reads n scalars of a constant-buffer member element (ShaderBaseType base) into floats or integers.
void ReadScalars(const uint8_t* at, int32_t base, int32_t count, float* floats, int32_t* ints);
} // namespace mtl
