/*
 * Skins vertices on the GPU by running them through a vertex shader and capturing the results in a
 * vertex buffer with transform feedback. A pose buffer stores its bone matrices in plain uniforms,
 * a uniform buffer or a float texture, depending on bone count and device limits. SkinOnGPUGLES
 * checks a request, finds or builds the matching program and queues a job, and Flush draws the
 * queue with rasterization off. Programs and queue live in one shared static state. Bones must be
 * stored before a job is queued, and queued jobs hold plain pointers to their buffers.
 */
#include "Runtime/GfxDevice/GLES/GLESSkinning.h"

#include <map>
#include <string>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESBuffers.h"
#include "Runtime/GfxDevice/GLES/GLESVertexAttributes.h"
#include "Runtime/GfxDevice/GLES/GLESVertexDeclaration.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// The channel bits are positions in the engine's channel mask: position, normal and tangent
// together give 1 + 2 + 128 = 131.
constexpr uint32_t kChannelPosition = 1u << 0;
constexpr uint32_t kChannelNormal = 1u << 1;
constexpr uint32_t kChannelTangent = 1u << 7;
// Three rows of four floats. The fourth row of a bone matrix is constant and is added again in the
// shader.
constexpr uint32_t kFloatsPerBone = 12;
// Far beyond any skeleton; keeps the float counts and GL sizes well inside 32 bits.
constexpr int32_t kMaxSkinBones = 1 << 16;
// Engine texture format 20: four 32-bit floats a texel.
constexpr int32_t kBoneTextureFormat = 20;

GLESApi& Api()
{
    return *GetCurrentGLESApi();
}

// Keeps the bones in CPU memory and sends them as an array of vec4 uniforms at each draw. Uniform
// values belong to the program, so pose buffers sharing a program must each upload again in Bind.
class UniformTFMethod final : public TFMethod
{
public:
    UniformTFMethod() : TFMethod(kTFMethodUniform) {}
    float* BeginUpdate(uint32_t floatCount) override
    {
        m_Values.resize(floatCount);
        return m_Values.data();
    }
    void EndUpdate() override {}
    void Bind(int32_t location) override
    {
        // The count is in vec4 units: 8 bones are 96 floats and therefore 24 vectors.
        if (location >= 0 && !m_Values.empty())
            Api().glUniform4fv(location, (GLsizei)(m_Values.size() / 4), m_Values.data());
    }
    void AfterDraw() override {}
    // Has to agree with ChooseTFMethodKind, as Update asks here whether an existing method can
    // stay when the capacity changes.
    bool CanHold(uint32_t boneCount) const override
    {
        const int32_t limit = (GetGraphicsCaps().gles.maxVertexUniformComponents / 4 - 10) / 3;
        return (int64_t)boneCount < (int64_t)limit;
    }

private:
    std::vector<float> m_Values;
};

// Stores the bones in a uniform buffer from the buffer manager. BeginUpdate maps it, the caller
// writes straight into the mapping, and EndUpdate must unmap it before a draw reads it.
class UniformBufferTFMethod final : public TFMethod
{
public:
    UniformBufferTFMethod() : TFMethod(kTFMethodUniformBuffer) {}
    ~UniformBufferTFMethod() override { ReleaseBuffer(); }
    float* BeginUpdate(uint32_t floatCount) override
    {
        // Every update hands the old buffer back and acquires one anew instead of writing over
        // data that an earlier draw may still be reading.
        ReleaseBuffer();
        const int64_t bytes = (int64_t)floatCount * 4;
        if (bytes == 0)
            return nullptr;
        m_Buffer = BufferManagerGLES::Get().AcquireBuffer(bytes, 6);
        if (m_Buffer == nullptr || !m_Buffer->EnsureSize(bytes))
            return nullptr;
        // Invalidating the buffer leaves its old contents undefined, so the writer has to fill the
        // whole range, padding bones included.
        void* mapped = m_Buffer->Map(0, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        // A failed mapping is remembered as not mapped, which keeps EndUpdate from unmapping it.
        m_Mapped = mapped != nullptr;
        return static_cast<float*>(mapped);
    }
    void EndUpdate() override
    {
        if (m_Buffer != nullptr && m_Mapped)
            m_Buffer->Unmap();
        m_Mapped = false;
    }
    void Bind(int32_t) override
    {
        // Binding point 0 is the one BuildProgram ties the shader's block to, so the location
        // argument is not needed.
        if (m_Buffer != nullptr)
            Api().BindUniformBuffer(0, m_Buffer->GetGLName());
    }
    void AfterDraw() override
    {
        // Tells the buffer that a draw has used it, which is why this runs after the draw and not
        // in Bind.
        if (m_Buffer != nullptr)
            m_Buffer->RecordUse();
    }
    bool CanHold(uint32_t boneCount) const override
    {
        const GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
        return gles.useUniformBuffersForSkinning && (int64_t)(gles.maxUniformBlockSize / 48) >= (int64_t)boneCount;
    }

private:
    void ReleaseBuffer()
    {
        // Unmaps first, so a buffer is not returned to the manager while still mapped.
        EndUpdate();
        if (m_Buffer != nullptr)
            m_Buffer->Release();
        m_Buffer = nullptr;
    }

    DataBufferGLES* m_Buffer = nullptr;
    bool m_Mapped = false;
};

// Stores each bone as one texture row of three float texels, one texel for each matrix row. Three
// textures are used in turn, and the CPU copy in m_Values is uploaded by EndUpdate.
class TextureTFMethod final : public TFMethod
{
public:
    TextureTFMethod() : TFMethod(kTFMethodTexture) {}
    ~TextureTFMethod() override
    {
        // Without a device (its API is gone) the textures went with its context.
        GLESApi* api = GetCurrentGLESApi();
        if (api == nullptr)
            return;
        for (uint32_t& texture : m_Textures)
            if (texture != 0)
                api->DeleteTexture(texture);
    }
    float* BeginUpdate(uint32_t floatCount) override
    {
        // This is the capacity rounded up by Update, not the caller's bone count. m_Values never
        // shrinks, so this count is what bounds the upload.
        m_BoneCount = (int32_t)(floatCount / kFloatsPerBone);
        if (m_Values.size() < floatCount)
            m_Values.resize(floatCount);
        return m_Values.data();
    }
    void EndUpdate() override
    {
        if (m_BoneCount <= 0)
            return;
        GLESApi& api = Api();
        uint32_t& texture = m_Textures[m_Rotation];
        if (texture == 0 || m_Heights[m_Rotation] < m_BoneCount)
        {
            if (texture != 0)
                api.DeleteTexture(texture);
            texture = api.CreateTextureWithStorage(2, 1, kBoneTextureFormat, false, 3, m_BoneCount, 1, false);
            if (texture == 0 || texture == kGLUnknownName)
            {
                // Clearing both entries makes the next EndUpdate on this slot try again and keeps
                // the destructor from deleting an invalid name.
                texture = 0;
                m_Heights[m_Rotation] = 0;
                return;
            }
            // Float texels are not filterable: point sampling of the one level.
            api.BindTexture(0, texture, 2);
            api.SetTextureSampling(2, 0, 1, 1, false, 0.0f);
            m_Heights[m_Rotation] = m_BoneCount;
        }
        // A row is 3 texels of 16 bytes, so 56 bones upload 56 * 48 = 2688 bytes.
        api.UploadTextureSubImage(texture, 2, 0, kBoneTextureFormat, false, 0, 0, 0, 3, m_BoneCount, 1,
                                  m_BoneCount * 3 * 16, m_Values.data());
    }
    void Bind(int32_t) override
    {
        GLESApi& api = Api();
        // The texture's own point sampling, not a sampler object the device left on unit 0.
        api.BindSampler(0, 0);
        api.BindTexture(0, m_Textures[m_Rotation], 2);
    }
    void AfterDraw() override
    {
        Api().BindTexture(0, 0, 2);
        // Moves on to the next of the three textures, so the next upload does not overwrite the
        // one just drawn from while the GPU may still be reading it.
        m_Rotation = (m_Rotation + 1) % 3;
    }
    bool CanHold(uint32_t boneCount) const override
    {
        // One bone takes one row, so the texture height limit is the bone limit.
        return (int64_t)boneCount <= (int64_t)GetGraphicsCaps().maxTextureSize;
    }

private:
    std::vector<float> m_Values;
    uint32_t m_Textures[3] = {};
    int32_t m_Heights[3] = {};
    int32_t m_Rotation = 0;
    int32_t m_BoneCount = 0;
};

struct TFProgram
{
    uint32_t program = 0;
    uint32_t vertexShader = 0;
    // The index of the uniform block for the uniform-buffer method, otherwise the location of the
    // bones uniform; -1 when the linker dropped it.
    int32_t location = -1;
};

// One queued skinning draw. The program is copied by value, but the buffers are unowned pointers,
// so a job must be erased before any of them is destroyed.
struct TFJob
{
    VertexBuffer* source = nullptr;
    VertexBuffer* weights = nullptr;
    int32_t stride = 0;
    TFProgram program;
    VertexBuffer* destination = nullptr;
    TransformFeedbackSkinPoseBuffer* poseBuffer = nullptr;
    int32_t vertexCount = 0;
    int32_t bonesPerVertex = 0;
    uint32_t channelMask = 0;
};

struct TFState
{
    std::map<uint64_t, TFProgram> programs;
    // Keyed by program name, so jobs sharing a program run one after another and the flush
    // switches programs less often. Jobs with equal keys keep the order in which they were queued.
    std::multimap<uint32_t, TFJob> jobs;
    uint32_t fragmentShader = 0;
};

TFState& State()
{
    static TFState state;
    return state;
}

// A program in OpenGL ES needs a fragment stage to link. This one never affects a result because
// the jobs draw with rasterizer discard enabled.
const char kFragmentSource[] = "#version 300 es\n\nprecision lowp float;\nout vec4 outcol;\nvoid main(void) { "
                               "outcol = vec4(1.0, 1.0, 1.0, 1.0); }\n";

// Packs everything the shader source depends on into separate bit ranges: the mask in bits 0 to
// 15, bones per vertex from bit 16, the method from bit 19 and the capacity from bit 25. Four
// bones per vertex add 4 * 65536 = 262144, which is bit 18 and still below the method. A capacity
// of 128 alone reaches 2 to the power of 32, hence the 64-bit casts before multiplying.
uint64_t ProgramKey(uint32_t channelMask, int32_t bonesPerVertex, TFMethodKind kind, uint32_t capacity)
{
    return (uint64_t)(channelMask & 0xFFFFu) + (uint64_t)bonesPerVertex * 65536u + (uint64_t)kind * 524288u +
           (uint64_t)capacity * 33554432u;
}

// Compiles and links one skinning program and fills the output only on success. The fragment
// shader is compiled once and shared by all programs.
bool BuildProgram(uint32_t channelMask, int32_t bonesPerVertex, TFMethodKind kind, uint32_t capacity,
                  TFProgram& out)
{
    GLESApi& api = Api();
    TFState& state = State();
    if (state.fragmentShader == 0)
    {
        uint32_t shader = api.CreateShader(4, kFragmentSource);
        if (shader == 0 || !api.CheckShader(shader))
        {
            PrintToConsole("ERROR: Unable to compile Transform Feedback fragment shader!\n");
            return false;
        }
        state.fragmentShader = shader;
    }
    const std::string source = BuildTransformFeedbackVertexSource(channelMask, bonesPerVertex, kind, capacity);
    uint32_t vertex = api.CreateShader(0, source.c_str());
    if (vertex == 0 || !api.CheckShader(vertex))
    {
        PrintToConsole("ERROR: Unable to compile Transform Feedback vertex shader!\n");
        return false;
    }
    uint32_t program = api.CreateEmptyProgram();
    api.glAttachShader(program, vertex);
    api.glAttachShader(program, state.fragmentShader);
    const char* varyings[3];
    GLsizei count = 0;
    // The order of the names is the order of the captured data in each output vertex, and it must
    // match the sizes added up in OutputStride.
    varyings[count++] = "out_pos";
    if ((channelMask & kChannelNormal) != 0)
        varyings[count++] = "out_normal";
    if ((channelMask & kChannelTangent) != 0)
        varyings[count++] = "out_tangent";
    // Captured outputs take effect at link time, so they must be declared before LinkProgram.
    api.glTransformFeedbackVaryings(program, count, varyings, GL_INTERLEAVED_ATTRIBS);
    api.LinkProgram(program);
    if (!api.CheckProgram(program))
    {
        PrintToConsole("ERROR: Unable to link Transform Feedback shader!\n");
        api.DeleteShader(vertex);
        return false;
    }
    out.program = program;
    out.vertexShader = vertex;
    if (kind == kTFMethodUniformBuffer)
    {
        // The lookup uses the block name, not the instance name Matrices that the shader body
        // uses.
        const GLuint block = api.glGetUniformBlockIndex(program, "MtxBlock");
        out.location = block == GL_INVALID_INDEX ? -1 : (int32_t)block;
        if (block != GL_INVALID_INDEX)
            api.glUniformBlockBinding(program, block, 0);
    }
    else
    {
        out.location = api.glGetUniformLocation(program, "bones");
        if (kind == kTFMethodTexture)
        {
            // glUniform1i writes to the program in use, so this one is made current first. The
            // sampler reads unit 0, where TextureTFMethod binds its texture, and the value stays
            // with the program.
            api.UseProgram(program, false);
            api.glUniform1i(out.location, 0);
        }
    }
    return true;
}

// Bytes of one captured vertex: 12 for the position, 12 for a normal and 16 for a tangent, so 40
// with all three.
int32_t OutputStride(uint32_t channelMask)
{
    return 12 + ((channelMask & kChannelNormal) != 0 ? 12 : 0) + ((channelMask & kChannelTangent) != 0 ? 16 : 0);
}

void RunJob(GfxDeviceGLES& device, const TFJob& job)
{
    GLESApi& api = device.GetApi();
    DataBufferGLES* destination = static_cast<VertexBufferGLES*>(job.destination)->GetDataBuffer();
    TFMethod* method = job.poseBuffer->GetMethod();
    // The data buffer and method are looked up again at flush time, as either may have changed
    // since the job was queued; a job without them is skipped.
    if (destination == nullptr || method == nullptr)
        return;
    api.BindTransformFeedbackBuffer(0, destination->GetGLName());
    api.UseProgram(job.program.program, false);
    method->Bind(job.program.location);

    const bool normal = (job.channelMask & kChannelNormal) != 0;
    const bool tangent = (job.channelMask & kChannelTangent) != 0;
    // Stream 0 holds the source vertices, tightly packed from the start as position, normal,
    // tangent; stream 1 holds the bone influences.
    VertexChannelsLayout layout;
    VertexChannelBindings bindings;
    layout.channels[kShaderChannelVertex] = ChannelInfo{0, 0, 0, 3};
    bindings.Bind(kShaderChannelVertex, 0);
    if (normal)
    {
        layout.channels[kShaderChannelNormal] = ChannelInfo{0, 12, 0, 3};
        bindings.Bind(kShaderChannelNormal, 2);
    }
    if (tangent)
    {
        // The tangent follows whatever comes before it: offset 24 after a position and a normal,
        // 12 after a position alone.
        layout.channels[kShaderChannelTangent] = ChannelInfo{0, (uint8_t)(normal ? 24 : 12), 0, 4};
        bindings.Bind(kShaderChannelTangent, 4);
    }
    int32_t weightStride = 1;
    switch (job.bonesPerVertex)
    {
    case 4:
        // With several bones a vertex stores its weights first and its indices after them. Four
        // bones take 16 bytes of weights and 16 of indices, hence offset 16 and stride 32; two
        // bones halve both.
        layout.channels[kShaderChannelTexCoord1] = ChannelInfo{1, 16, 4, 4};
        layout.channels[kShaderChannelTexCoord2] = ChannelInfo{1, 0, 0, 4};
        weightStride = 32;
        break;
    case 2:
        layout.channels[kShaderChannelTexCoord1] = ChannelInfo{1, 8, 4, 2};
        layout.channels[kShaderChannelTexCoord2] = ChannelInfo{1, 0, 0, 2};
        weightStride = 16;
        break;
    default:
        // A single bone has full influence, so the stream holds just one 4-byte index per vertex
        // and no weights.
        layout.channels[kShaderChannelTexCoord1] = ChannelInfo{1, 0, 4, 1};
        weightStride = 4;
        break;
    }
    bindings.Bind(kShaderChannelTexCoord1, 5);
    if (job.bonesPerVertex > 1)
        bindings.Bind(kShaderChannelTexCoord2, 6);
    VertexDeclarationGLES declaration(layout);
    VertexStreamSource streams[2];
    streams[0].buffer = job.source;
    streams[0].stride = job.stride;
    streams[1].buffer = job.weights;
    streams[1].stride = weightStride;
    SetupVertexAttributesGLES(device, bindings, &declaration, streams, 0, 2, 0);
    api.DrawTransformFeedback(5, job.vertexCount);
    // Must follow the draw: the texture method unbinds its texture and moves to its next one here.
    method->AfterDraw();
    destination->RecordUse();
    device.GetFrameStats().AddDrawRange(job.vertexCount, job.vertexCount);
}

// Draws the queued jobs and empties the queue. With nothing queued it returns before changing any
// GL state.
void Flush(GfxDeviceGLES& device)
{
    TFState& state = State();
    if (state.jobs.empty())
        return;
    GLESApi& api = device.GetApi();
    // Only the captured vertices matter, so primitives are discarded before rasterization and no
    // render target is written. It must be disabled again below or later draws would produce
    // nothing.
    api.Enable(kGLCapRasterizerDiscard);
    for (const auto& entry : state.jobs)
        RunJob(device, entry.second);
    state.jobs.clear();
    api.Disable(kGLCapRasterizerDiscard);
    // Skipped on devices that report no uniform buffer binding points.
    if (GetGraphicsCaps().gles.maxUniformBufferBindings > 0)
        api.BindUniformBuffer(0, 0);
    // Releases the last destination from the transform feedback binding, since later draws read it
    // as an ordinary vertex buffer and GL does not allow both uses at once.
    api.BindTransformFeedbackBuffer(0, 0);
}
} // namespace

TransformFeedbackSkinPoseBuffer::~TransformFeedbackSkinPoseBuffer()
{
    // A queued job must not reach a pose buffer that is gone.
    auto& jobs = State().jobs;
    for (auto it = jobs.begin(); it != jobs.end();)
        it = it->second.poseBuffer == this ? jobs.erase(it) : std::next(it);
    VexelDelete(m_Method, kMemGfxDevice);
}

// Jobs hold plain pointers, so a vertex buffer that goes away before the flush must have its jobs
// removed, whichever of the three roles it plays. The dropped jobs are not drawn, so their
// destinations keep their old contents.
void DropTransformFeedbackJobsUsing(const VertexBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    auto& jobs = State().jobs;
    for (auto it = jobs.begin(); it != jobs.end();)
    {
        const TFJob& job = it->second;
        const bool uses = job.source == buffer || job.weights == buffer || job.destination == buffer;
        it = uses ? jobs.erase(it) : std::next(it);
    }
}

// Tries plain uniforms first, then a uniform buffer, then the texture. For example, 1024 uniform
// components are 256 vectors; less 10 set aside and divided by 3 per bone that gives 82, so a
// capacity of 80 uses uniforms and 88 does not. A 16384-byte block holds 16384 / 48 = 341 bones,
// so 336 fits and 344 falls through to the texture.
TFMethodKind ChooseTFMethodKind(uint32_t capacity)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if ((int64_t)capacity < (int64_t)((caps.gles.maxVertexUniformComponents / 4 - 10) / 3))
        return kTFMethodUniform;
    if (caps.gles.useUniformBuffersForSkinning && (int64_t)(caps.gles.maxUniformBlockSize / 48) >= (int64_t)capacity)
        return kTFMethodUniformBuffer;
    return kTFMethodTexture;
}

// Stores a new pose, picking or replacing the storage method when needed. Returns false when the
// arguments are invalid or the method provides no memory for a pose that has bones.
bool TransformFeedbackSkinPoseBuffer::Update(const Matrix4x4f* bones, int32_t boneCount)
{
    if (boneCount < 0 || boneCount > kMaxSkinBones || (boneCount > 0 && bones == nullptr))
    {
        ErrorString(FormatString("GPU skinning: %d bone matrices cannot be stored", boneCount).c_str());
        return false;
    }
    // Rounds up to a multiple of 8, so 50 bones become 56. The capacity is compiled into the
    // shader, and rounding lets skeletons of similar size share a program.
    const uint32_t capacity = ((uint32_t)boneCount + 7u) & ~7u;
    // A method that can still hold the new capacity is kept, even where ChooseTFMethodKind would
    // now pick another. This avoids replacing storage whenever the bone count varies.
    if (capacity != m_BoneCapacity && m_Method != nullptr && !m_Method->CanHold(capacity))
    {
        VexelDelete(m_Method, kMemGfxDevice);
        m_Method = nullptr;
    }
    m_BoneCapacity = capacity;
    if (m_Method == nullptr)
    {
        switch (ChooseTFMethodKind(capacity))
        {
        case kTFMethodUniform: m_Method = VexelNew<UniformTFMethod>(kMemGfxDevice); break;
        case kTFMethodUniformBuffer: m_Method = VexelNew<UniformBufferTFMethod>(kMemGfxDevice); break;
        default: m_Method = VexelNew<TextureTFMethod>(kMemGfxDevice); break;
        }
    }
    float* out = m_Method->BeginUpdate(capacity * kFloatsPerBone);
    if (out == nullptr)
    {
        // EndUpdate runs on this path too, so each BeginUpdate is paired. Null is no failure for
        // an empty pose, which needs no memory.
        m_Method->EndUpdate();
        return capacity == 0;
    }
    // The memory may be a buffer mapping opened for writing only, so these loops store into it and
    // never read it back.
    for (int32_t i = 0; i < boneCount; ++i)
    {
        const float* m = bones[i].GetPtr();
        float* bone = out + (size_t)i * kFloatsPerBone;
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 4; ++column)
                bone[row * 4 + column] = m[row + 4 * column];
    }
    // The rounding-up bones are never read; they are zeroed so that no stale bytes go to the GPU.
    for (size_t i = (size_t)boneCount * kFloatsPerBone; i < (size_t)capacity * kFloatsPerBone; ++i)
        out[i] = 0.0f;
    m_Method->EndUpdate();
    return true;
}

// Generates the vertex shader for one combination of channels, influences, storage method and
// capacity. Each argument that changes the text must also be part of ProgramKey, or a cached
// program would be used for the wrong case.
std::string BuildTransformFeedbackVertexSource(uint32_t channelMask, int32_t bonesPerVertex, TFMethodKind kind,
                                               uint32_t boneCapacity)
{
    const bool normal = (channelMask & kChannelNormal) != 0;
    const bool tangent = (channelMask & kChannelTangent) != 0;
    std::string s = "#version 300 es\n\nconst int max_bone_count = " + std::to_string(boneCapacity) +
                    ";\nconst highp float max_bone_count_inv = 1.0 / float(max_bone_count); \nconst highp float "
                    "half_texel = 0.5 * max_bone_count_inv; \nlayout(location=0) in vec3 in_vertex;\n";
    if (normal)
        s += "layout(location=2) in vec3 in_normal;\n";
    if (tangent)
        s += "layout(location=3) in vec4 in_tangent;\n";
    // The indices are declared as integers, and a single influence has no weight input at all.
    if (bonesPerVertex == 2)
        s += "layout(location=4) in ivec2 in_boneIndices;\nlayout(location=5) in vec2  in_boneWeights;\n";
    else if (bonesPerVertex == 4)
        s += "layout(location=4) in ivec4 in_boneIndices;\nlayout(location=5) in vec4  in_boneWeights;\n";
    else
        s += "layout(location=4) in int in_boneIndices;\n";
    s += "out vec3 out_pos;\n";
    if (normal)
        s += "out vec3 out_normal;\n";
    if (tangent)
        s += "out vec4 out_tangent;\n";
    s += "\n";
    if (kind == kTFMethodUniformBuffer)
        s += "uniform MtxBlock { vec4 bones[max_bone_count*3]; } Matrices;\n";
    else if (kind == kTFMethodTexture)
        // A vertex-stage sampler defaults to low precision, which would round the bones to half floats.
        s += "uniform highp sampler2D bones;\n";
    else
        s += "uniform vec4 bones[max_bone_count*3];\n";
    // GET_MATRIX hides the storage method from the shader body. It passes the three stored rows to
    // mat4 as columns, which gives the transposed bone matrix, with the constant fourth row added.
    // For the texture, 0.166, 0.5 and 0.833 are the centres of the three texels in a row.
    s += "#define GET_MATRIX(idx) ";
    if (kind == kTFMethodUniformBuffer)
        s += "mat4( Matrices.bones[int(idx)*3 + 0], Matrices.bones[int(idx)*3 + 1], Matrices.bones[int(idx)*3 + 2]";
    else if (kind == kTFMethodTexture)
        s += "mat4(textureLod(bones, vec2(0.166, (float(idx) * max_bone_count_inv) + half_texel), 0.0), "
             "textureLod(bones, vec2(0.5, (float(idx) * max_bone_count_inv) + half_texel), 0.0), "
             "textureLod(bones, vec2(0.833, (float(idx) * max_bone_count_inv) + half_texel), 0.0) ";
    else
        s += "mat4( bones[int(idx)*3 + 0], bones[int(idx)*3 + 1], bones[int(idx)*3 + 2]";
    s += ", vec4(0.0, 0.0, 0.0, 1.0))\n\nvoid main(void)\n{\n\tvec4 inpos = vec4(in_vertex.xyz, 1.0);\n";
    if (bonesPerVertex == 2 || bonesPerVertex == 4)
    {
        // The first influence is always applied, while the others are fetched only when their
        // weight is above zero, which saves reads for vertices with fewer bones.
        s += " mat4 localToWorldMatrix = GET_MATRIX(in_boneIndices.x) * in_boneWeights[0];\n"
             "\tif(in_boneWeights[1] > 0.0)\n"
             "\t\tlocalToWorldMatrix += GET_MATRIX(in_boneIndices.y) * in_boneWeights[1] ;\n ";
        if (bonesPerVertex == 4)
            s += "\tif(in_boneWeights[2] > 0.0)\n"
                 "\t\tlocalToWorldMatrix += GET_MATRIX(in_boneIndices.z) * in_boneWeights[2] ;\n "
                 "\tif(in_boneWeights[3] > 0.0)\n"
                 "\t\tlocalToWorldMatrix += GET_MATRIX(in_boneIndices.w) * in_boneWeights[3] ;\n ";
    }
    else
    {
        s += " mat4 localToWorldMatrix = GET_MATRIX(in_boneIndices);\n";
    }
    // The vector stands on the left because the matrix is transposed: each component is the dot
    // product with one stored row.
    s += "\tout_pos = (inpos * localToWorldMatrix).xyz;\n\tgl_Position = vec4(out_pos.xyz, 1.0);\n";
    // Directions use w = 0, which leaves out the translation. The fourth component of the product
    // is then 0 as well, so normalizing the vec4 normalizes the xyz part.
    if (normal)
        s += "\tout_normal = normalize( ( vec4(in_normal.xyz, 0.0) * localToWorldMatrix)).xyz;\n";
    // The tangent's w is passed through unchanged, outside the matrix and the normalization.
    if (tangent)
        s += "\tout_tangent = vec4( normalize( ( vec4(in_tangent.xyz, 0.0) * localToWorldMatrix)).xyz, "
             "in_tangent.w);\n";
    s += "}\n";
    return s;
}

// Checks a skinning request, queues it and optionally flushes the queue. A refused request or a
// failed program build still flushes when asked, so that jobs queued earlier are drawn.
void SkinOnGPUGLES(GfxDeviceGLES& device, const VertexStreamSource& source, VertexBuffer* weights,
                   GPUSkinPoseBuffer* poseBuffer, VertexBuffer* destination, int32_t vertexCount,
                   int32_t bonesPerVertex, uint32_t channelMask, bool flushNow)
{
    auto* pose = static_cast<TransformFeedbackSkinPoseBuffer*>(poseBuffer);
    const int32_t minimumStride = OutputStride(channelMask);
    DataBufferGLES* target =
        destination != nullptr ? static_cast<VertexBufferGLES*>(destination)->GetDataBuffer() : nullptr;
    DataBufferGLES* input = source.buffer != nullptr ? static_cast<VertexBufferGLES*>(source.buffer)->GetDataBuffer()
                                                     : nullptr;
    DataBufferGLES* influences = weights != nullptr ? static_cast<VertexBufferGLES*>(weights)->GetDataBuffer() : nullptr;
    const int32_t weightStride = bonesPerVertex == 4 ? 32 : bonesPerVertex == 2 ? 16 : 4;
    // Keeps the first problem found. The later checks rely on the earlier ones: sizes are compared
    // only once the buffers are known to exist and the influence count is valid.
    const char* problem = nullptr;
    if (pose == nullptr || pose->GetMethod() == nullptr || pose->GetBoneCapacity() == 0)
        problem = "a pose buffer without bones";
    else if (bonesPerVertex != 1 && bonesPerVertex != 2 && bonesPerVertex != 4)
        problem = "bones per vertex other than 1, 2 or 4";
    else if ((channelMask & kChannelPosition) == 0 || (channelMask & ~(kChannelPosition | kChannelNormal | kChannelTangent)) != 0)
        problem = "channels other than position, normal and tangent";
    else if (vertexCount <= 0 || input == nullptr || influences == nullptr || target == nullptr)
        problem = "missing vertices";
    else if (source.stride < minimumStride ||
             (int64_t)source.stride * vertexCount > input->GetSize() ||
             (int64_t)weightStride * vertexCount > influences->GetSize() ||
             (int64_t)minimumStride * vertexCount > target->GetSize())
        problem = "buffers smaller than the vertex count needs";
    if (problem != nullptr)
    {
        ErrorString(FormatString("GPU skinning of %d vertices refused: %s", vertexCount, problem).c_str());
        if (flushNow)
            Flush(device);
        return;
    }

    // Uses the kind of the method the pose really has, since Update may have kept one that
    // ChooseTFMethodKind would not pick now.
    const TFMethodKind kind = pose->GetMethod()->GetKind();
    const uint64_t key = ProgramKey(channelMask, bonesPerVertex, kind, pose->GetBoneCapacity());
    TFState& state = State();
    auto found = state.programs.find(key);
    // Programs are built on first use, which can stall that call. A failed build is not cached, so
    // the next request for the same combination tries again.
    if (found == state.programs.end())
    {
        TFProgram built;
        if (!BuildProgram(channelMask, bonesPerVertex, kind, pose->GetBoneCapacity(), built))
        {
            if (flushNow)
                Flush(device);
            return;
        }
        found = state.programs.emplace(key, built).first;
    }
    TFJob job;
    job.source = source.buffer;
    job.weights = weights;
    job.stride = source.stride;
    job.program = found->second;
    job.destination = destination;
    // The pose is held by pointer, so the draw uses the bones stored at flush time, not a copy
    // taken here.
    job.poseBuffer = pose;
    job.vertexCount = vertexCount;
    job.bonesPerVertex = bonesPerVertex;
    job.channelMask = channelMask;
    state.jobs.emplace(job.program.program, job);
    if (flushNow)
        Flush(device);
}

// Forgets all programs and queued jobs. Pass false when the GL objects are already gone with their
// context; the names are then dropped without GL calls.
void ReleaseTransformFeedbackPrograms(bool deleteGLObjects)
{
    TFState& state = State();
    GLESApi* api = GetCurrentGLESApi();
    if (api != nullptr && deleteGLObjects)
    {
        api->DeleteShader(state.fragmentShader);
        for (auto& entry : state.programs)
        {
            api->DeleteProgram(entry.second.program);
            api->DeleteShader(entry.second.vertexShader);
        }
    }
    state.fragmentShader = 0;
    state.programs.clear();
    // Queued jobs carry copies of program names that are no longer valid, so they go as well.
    state.jobs.clear();
}

size_t GetTransformFeedbackProgramCount()
{
    return State().programs.size();
}

size_t GetQueuedTransformFeedbackJobCount()
{
    return State().jobs.size();
}

// The device's GPU-skinning slots.
GPUSkinPoseBuffer* GfxDeviceGLES::CreateGPUSkinPoseBuffer()
{
    // Without transform feedback the caller gets null, and the slots below accept it: deletion
    // ignores it, while update and skinning report an error.
    if (!GetGraphicsCaps().hasTransformFeedback)
        return nullptr;
    return VexelNew<TransformFeedbackSkinPoseBuffer>(kMemGfxDevice);
}

void GfxDeviceGLES::DeleteGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer)
{
    // Destroying the pose buffer also removes its queued jobs, so a pose deleted before the flush
    // is simply not drawn.
    if (poseBuffer != nullptr)
        VexelDelete(static_cast<TransformFeedbackSkinPoseBuffer*>(poseBuffer), kMemGfxDevice);
}

void GfxDeviceGLES::UpdateGPUSkinPoseBuffer(GPUSkinPoseBuffer* poseBuffer, const Matrix4x4f* bones, int32_t boneCount)
{
    if (poseBuffer == nullptr)
    {
        ErrorString("GPU skinning: bone update without a pose buffer");
        return;
    }
    static_cast<TransformFeedbackSkinPoseBuffer*>(poseBuffer)->Update(bones, boneCount);
}

void GfxDeviceGLES::SkinOnGPU(const VertexStreamSource& source, VertexBuffer* weights, GPUSkinPoseBuffer* poseBuffer,
                              VertexBuffer* destination, int32_t vertexCount, int32_t programA, int32_t programB,
                              bool lastThisFrame)
{
    // Here programA carries the number of bones per vertex and programB the channel mask. The last
    // request of the frame triggers the flush, so earlier ones stay queued until it arrives.
    SkinOnGPUGLES(*this, source, weights, poseBuffer, destination, vertexCount, programA, (uint32_t)programB,
                  lastThisFrame);
}
