// The draw read-out: a command buffer's render passes replayed on the CPU, state by state, each draw
// reported with what it was encoded with and the vertices it fetches.
#include <atomic>
#include <cstring>

#include "Platform/Metal/MetalInternal.h"

namespace mtl
{
namespace
{
// Replays the recorded passes of a command buffer on the CPU, with no GL calls. ReadDraws walks
// the commands in order, folds state commands into a running DrawReadout and bindings into a
// ReplayState, and at each draw copies that state and lets ReadDrawInputs add the fetched
// vertices, decoded attributes, constants and textures before the callback sees it. Buffers are
// read as they are at the time of the call, not as they were at encoding. The atomic observer
// pointer is separate from the replay: it is only stored and handed out here.
std::atomic<CommitObserver> gCommitObserver{nullptr};

// One vertex of an attribute in its format; answers its component count.
uint32_t DecodeVertex(uint64_t format, const uint8_t* at, float* out)
{
    switch (format)
    {
    case VertexFormatUChar2:
    case VertexFormatUChar3:
    case VertexFormatUChar4:
    {
        // The bytes become whole floats without scaling, so 200 decodes to 200.0. Scaling belongs
        // to the normalized format below, where the same byte gives about 0.784.
        const uint32_t n = format == VertexFormatUChar2 ? 2 : format == VertexFormatUChar3 ? 3 : 4;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = (float)at[i];
        return n;
    }
    case VertexFormatUChar4Normalized:
        for (uint32_t i = 0; i < 4; ++i)
            out[i] = (float)at[i] / 255.0f;
        return 4;
    case VertexFormatHalf2:
    case VertexFormatHalf3:
    case VertexFormatHalf4:
    {
        const uint32_t n = format == VertexFormatHalf2 ? 2 : format == VertexFormatHalf3 ? 3 : 4;
        for (uint32_t i = 0; i < n; ++i)
        {
            uint16_t h;
            // Copied through a local because a vertex may start at an address that is not aligned
            // for uint16_t.
            std::memcpy(&h, at + i * 2, 2);
            out[i] = HalfToFloat(h);
        }
        return n;
    }
    default:
    {
        // Formats not named above are taken as floats, four of them unless one of the three tests
        // matches. AttributeFormat in the executor makes the same choice, so a format added to one
        // has to be added to the other, or the read-out and the GL draw disagree.
        const uint32_t n = format == VertexFormatFloat    ? 1
                           : format == VertexFormatFloat2 ? 2
                           : format == VertexFormatFloat3 ? 3
                                                          : 4;
        std::memcpy(out, at, n * 4);
        return n;
    }
    }
}

// The first index is the stage, 0 for vertex and 1 for fragment, as the commands carry it. The
// pointers are borrowed from the recorded commands. A slot starts null and keeps its last binding
// until a later command replaces it or the pass ends.
struct ReplayState
{
    Buffer* buffers[2][kMaxBufferArguments] = {};
    uint64_t offsets[2][kMaxBufferArguments] = {};
    Texture* textures[2][kMaxTextureArguments] = {};
    SamplerState* samplers[2][kMaxSamplerArguments] = {};
};

// Fills the fetched vertices, attributes, constants and textures of a draw; false when what the
// draw reads is not bound (the encoder refused such draws, so a recorded one always has it).
bool ReadDrawInputs(const RenderCommand& c, const ReplayState& s, DrawReadout& out)
{
    const RenderPipelineState::Internal& pl = out.pipeline->internal();
    out.blend = &pl.blend;
    out.writeMask = pl.writeMask[0];
    out.primitiveType = c.a;
    // c.c counts the vertices or indices of the draw, and repeats are kept in order: indices 0, 1,
    // 2, 2, 1, 3 give six entries, not four.
    out.fetched.resize(c.c);
    if (c.indexed)
    {
        const Buffer* indices = static_cast<const Buffer*>(c.object);
        const uint8_t* bytes = indices->bytes() + c.e;
        for (uint64_t k = 0; k < c.c; ++k)
        {
            if (c.d == IndexTypeUInt16)
            {
                uint16_t v;
                std::memcpy(&v, bytes + k * 2, 2);
                out.fetched[k] = v;
            }
            else
                std::memcpy(&out.fetched[k], bytes + k * 4, 4);
        }
    }
    else
        for (uint64_t k = 0; k < c.c; ++k)
            out.fetched[k] = (uint32_t)(c.b + k);

    for (const RenderPipelineState::Internal::UsedAttribute& a : pl.usedAttributes)
    {
        Buffer* b = s.buffers[0][a.bufferIndex];
        if (b == nullptr)
            return false;
        const RenderPipelineState::Internal::Layout& l = pl.layouts[a.bufferIndex];
        DrawReadout::Attribute attribute;
        attribute.index = a.index;
        // The function receives its own component count: missing ones are 0, 0, 0, 1.
        attribute.components = 4;
        for (const ReflectedAttribute& reflected : pl.vertexFunction->reflection().attributes)
            if ((uint32_t)reflected.index == a.index)
                attribute.components = (uint32_t)reflected.components;
        const uint8_t* base =
            b->bytes() + s.offsets[0][a.bufferIndex] + a.offset;
        for (uint32_t vertex : out.fetched)
        {
            // A constant layout holds one value for the whole draw, so the step stays 0 and each
            // fetched vertex repeats the same bytes.
            const uint64_t step = l.stepFunction == VertexStepFunctionConstant ? 0 : vertex;
            float v[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            DecodeVertex(pl.attributes[a.index].format, base + step * l.stride, v);
            // Only the function's components are kept. A Float2 vertex read by a four-component
            // input gives x, y, 0, 1; a Float4 vertex read by a two-component input gives x, y.
            attribute.values.insert(attribute.values.end(), v, v + attribute.components);
        }
        out.attributes.push_back(std::move(attribute));
    }

    const Function* functions[2] = {pl.vertexFunction.get(), pl.fragmentFunction.get()};
    std::vector<float> floats;
    std::vector<int32_t> ints;
    for (uint32_t stage = 0; stage < 2; ++stage)
    {
        if (functions[stage] == nullptr)
            continue;
        const ShaderReflection& r = functions[stage]->reflection();
        for (const ReflectedBuffer& cb : r.buffers)
        {
            Buffer* b = s.buffers[stage][cb.index];
            if (b == nullptr)
                return false;
            const uint8_t* block = b->bytes() + s.offsets[stage][cb.index];
            for (const ReflectedMember& member : cb.members)
            {
                const int32_t perElement = member.rows * member.columns;
                floats.assign((size_t)perElement * member.arrayCount, 0.0f);
                ints.assign(floats.size(), 0);
                // Columns are gathered without their padding. For a 3 by 3 float matrix with a
                // column stride of 16, column 2 is read at byte 32 of the element and lands in
                // floats 6 to 8.
                for (int32_t e = 0; e < member.arrayCount; ++e)
                    for (int32_t col = 0; col < member.columns; ++col)
                        ReadScalars(block + member.offset + e * member.size + col * member.columnStride,
                                    member.base, member.rows,
                                    floats.data() + e * perElement + col * member.rows,
                                    ints.data() + e * perElement + col * member.rows);
                DrawReadout::Constant constant;
                constant.stage = stage;
                constant.name = member.name;
                constant.values = floats;
                // ReadScalars fills one of the two arrays, chosen by the base type. The read-out
                // has a single float array, so integers and bools are converted into it here.
                if (member.base != kShaderFloat && member.base != kShaderHalf)
                    for (size_t i = 0; i < ints.size(); ++i)
                        constant.values[i] = (float)ints[i];
                out.constants.push_back(std::move(constant));
            }
        }
        for (const ReflectedTexture& t : r.textures)
        {
            DrawReadout::Resource resource;
            resource.stage = stage;
            resource.name = t.name;
            resource.texture = s.textures[stage][t.index];
            // A negative sampler index means that no sampler argument is paired with the texture;
            // the read-out then shows null.
            resource.sampler = t.samplerIndex >= 0 ? s.samplers[stage][t.samplerIndex] : nullptr;
            out.textures.push_back(std::move(resource));
        }
    }
    return true;
}
} // namespace

CommitObserver GetCommitObserver()
{
    // The acquire pairs with the release in SetCommitObserver, so a thread that sees a new
    // observer also sees what was written before it was set.
    return gCommitObserver.load(std::memory_order_acquire);
}

void SetCommitObserver(CommitObserver observer)
{
    gCommitObserver.store(observer, std::memory_order_release);
}

void ReadDraws(CommandBuffer& buffer, const std::function<void(const DrawReadout&)>& draw)
{
    uint64_t passIndex = 0;
    // Executor::Execute clears these items once the completion handlers have run, so a call made
    // after that reports no draws.
    for (const RecordedItem& item : buffer.recording().items)
    {
        if (item.kind != RecordedItem::kPass)
            continue;
        const RecordedPass& pass = item.pass;
        // The encoder's defaults.
        DrawReadout state;
        // Only passes advance the number, so copies and presents between two passes leave no gap.
        state.pass = passIndex++;
        for (int i = 0; i < kMaxColorAttachments; ++i)
            state.colorTargets[i] = pass.color[i].texture.get();
        state.depthTarget = pass.depth.texture.get();
        state.stencilTarget = pass.stencil.texture.get();
        state.passWidth = pass.width;
        state.passHeight = pass.height;
        state.viewport = {0.0, 0.0, (double)pass.width, (double)pass.height, 0.0, 1.0};
        state.scissor = {0, 0, pass.width, pass.height};
        ReplayState s;
        for (const RenderCommand& c : pass.commands)
        {
            switch (c.kind)
            {
            case RenderCommand::kPipeline:
                state.pipeline = static_cast<RenderPipelineState*>(c.object);
                break;
            case RenderCommand::kDepthStencil:
                state.depthStencil = static_cast<DepthStencilState*>(c.object);
                break;
            case RenderCommand::kStencilReference:
                state.stencilReference = (uint32_t)c.a;
                break;
            case RenderCommand::kCull:
                state.cullMode = c.a;
                break;
            case RenderCommand::kWinding:
                state.winding = c.a;
                break;
            case RenderCommand::kDepthBias:
            {
                const std::array<double, 6>& v = pass.values[c.a];
                state.depthBias = (float)v[0];
                state.slopeScale = (float)v[1];
                state.depthBiasClamp = (float)v[2];
                break;
            }
            case RenderCommand::kFill:
                break;
            case RenderCommand::kViewport:
            {
                const std::array<double, 6>& v = pass.values[c.a];
                state.viewport = {v[0], v[1], v[2], v[3], v[4], v[5]};
                break;
            }
            case RenderCommand::kScissor:
                state.scissor = {c.a, c.b, c.c, c.d};
                break;
            case RenderCommand::kBuffer:
                s.buffers[c.a][c.b] = static_cast<Buffer*>(c.object);
                s.offsets[c.a][c.b] = c.c;
                break;
            case RenderCommand::kTexture:
                s.textures[c.a][c.b] = static_cast<Texture*>(c.object);
                break;
            case RenderCommand::kSampler:
                s.samplers[c.a][c.b] = static_cast<SamplerState*>(c.object);
                break;
            case RenderCommand::kDraw:
            {
                // Without a pipeline there are no layouts to decode vertices with, so the draw is
                // passed over without a report.
                if (state.pipeline == nullptr)
                    break;
                // Each draw fills its own copy. The running state's lists stay empty, so vertices
                // and constants of one draw cannot pile up in the next.
                DrawReadout out = state;
                if (ReadDrawInputs(c, s, out))
                    draw(out);
                break;
            }
            }
        }
    }
}
} // namespace mtl
