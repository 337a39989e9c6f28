// One wrong call per validation check: its message, and the call does nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Metal/Metal.h"
#include "Platform/Metal/MetalInternal.h"

namespace mtl::MetalValidationTesting
{
// The test shader fixes the numbers the messages quote. Globals is a 64-byte float4x4 followed by
// a 16-byte float4, so both functions read 80 bytes from buffer 0. A vertex is a float4 and a
// float2, 16 + 8 = 24 bytes. The fragment function needs texture 0 and sampler 0, so unsetting
// either one makes a draw wrong.
const char kSource[] = "#include <metal_stdlib>\n"
                       "using namespace metal;\n"
                       "struct VIn { float4 pos [[attribute(0)]]; float2 uv [[attribute(1)]]; };\n"
                       "struct V2F { float4 pos [[position]]; float2 uv; };\n"
                       "struct Globals { float4x4 mvp; float4 tint; };\n"
                       "struct FOut { half4 c [[color(0)]]; };\n"
                       "vertex V2F vs(VIn input [[stage_in]], constant Globals& g [[buffer(0)]])\n"
                       "{\n"
                       "    V2F out = { g.mvp * input.pos, input.uv };\n"
                       "    return out;\n"
                       "}\n"
                       "fragment FOut fs(V2F input [[stage_in]], constant Globals& g [[buffer(0)]],\n"
                       "                 texture2d<half> tex [[texture(0)]], sampler s [[sampler(0)]])\n"
                       "{\n"
                       "    FOut out = { tex.sample(s, input.uv) * half4(g.tint) };\n"
                       "    return out;\n"
                       "}\n";

// Collects validation messages while it lives. The handler it installs holds a pointer to this
// object, so an instance must not be copied or moved, and the destructor takes the handler away
// before that pointer goes stale. The tests declare it after the Scene or inside the loop, so it
// ends before the scene does.
struct Messages
{
    // In order of arrival. Tests clear it between steps so that a later check sees only what the
    // later calls reported.
    std::vector<std::string> seen;
    Messages()
    {
        SetValidationHandler([this](const std::string& m) { seen.push_back(m); });
    }
    ~Messages() { SetValidationHandler(nullptr); }
    // Matches any part of any message, so a case can give just the piece it cares about and leave
    // out the method name or the numbers that follow.
    bool Has(const std::string& part) const
    {
        for (const std::string& m : seen)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// A device with a pipeline, its resources and a pass ready to draw, recorded into one command buffer.
struct Scene
{
    // Members are initialised in declaration order and the queue is made from the device, so the
    // device has to stay first.
    Ref<Device> device = CreateSystemDefaultDevice();
    Ref<CommandQueue> queue = device->newCommandQueue();
    // target is the 8 x 8 colour attachment drawn into; sampled is the 4 x 4 texture the fragment
    // function reads.
    Ref<Texture> target, sampled;
    Ref<RenderPipelineState> pipeline;
    // Buffer index 1 gets vertices, index 0 of both stages gets constants, and indices serves only
    // the indexed draws.
    Ref<Buffer> vertices, constants, indices;
    Ref<SamplerState> sampler;
    Ref<RenderPassDescriptor> pass;

    Scene()
    {
        // The descriptor is a temporary that lives to the end of the full expression, long enough
        // for the raw pointer passed here. One level only: cases that ask for level 1 or 2 of
        // these textures rely on it.
        target = device->newTextureWithDescriptor(
            TextureDescriptor::texture2DDescriptorWithPixelFormat(PixelFormatRGBA8Unorm, 8, 8, false).get());
        // 4 x 4 texels of 4 bytes: a full row is 16 bytes and the whole level 64, the sizes the
        // region cases are built around.
        sampled = device->newTextureWithDescriptor(
            TextureDescriptor::texture2DDescriptorWithPixelFormat(PixelFormatRGBA8Unorm, 4, 4, false).get());
        pipeline = MakePipeline(false);
        // Exactly four vertices of 24 bytes, 96 in all. Vertex 3 is the last one that fits, and
        // the range cases count on that; a larger buffer would make some of their calls valid.
        vertices = device->newBufferWithLength(24 * 4, 0);
        // Larger than the 80 bytes the functions read, which leaves room to move the offset: from
        // 128 the 80 bytes still fit, from 192 only 64 remain and from 240 only 16.
        constants = device->newBufferWithLength(256, 0);
        // Two triangles that share the edge 0-2 and make up a quad. Six 16-bit indices are 12
        // bytes, and the largest, 3, is the last vertex of the vertex buffer.
        const uint16_t i[] = {0, 1, 2, 2, 3, 0};
        indices = device->newBufferWithBytes(i, sizeof(i), 0);
        Ref<SamplerDescriptor> s = Ref<SamplerDescriptor>::Adopt(new SamplerDescriptor());
        sampler = device->newSamplerStateWithDescriptor(s.get());
        pass = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
        // Load action, store action and clear colour stay at their defaults here. A test that
        // reads pixels back sets clear and store itself before it opens an encoder.
        pass->colorAttachments.objectAtIndexedSubscript(0)->setTexture(target.get());
    }

    // The pipeline of the scene's functions; with separateCoordinates the second attribute comes from
    // vertex buffer 2 instead of following the first in buffer 1. A stride other than 24 spaces the
    // vertices of buffer 1 so.
    Ref<RenderPipelineState> MakePipeline(bool separateCoordinates, uint64_t stride = 24)
    {
        // The library is compiled anew on each call and depends on nothing but the device, so a
        // test can ask for a second pipeline at any time.
        Ref<Library> library = device->newLibraryWithSource(kSource, nullptr, nullptr);
        Ref<RenderPipelineDescriptor> d =
            Ref<RenderPipelineDescriptor>::Adopt(new RenderPipelineDescriptor());
        d->setVertexFunction(library->newFunctionWithName("vs").get());
        d->setFragmentFunction(library->newFunctionWithName("fs").get());
        // Has to equal the format of the scene's target, or the draws would be refused; the case
        // that renders to a BGRA8 texture breaks just this match.
        d->colorAttachments.objectAtIndexedSubscript(0)->setPixelFormat(PixelFormatRGBA8Unorm);
        Ref<VertexDescriptor> v = Ref<VertexDescriptor>::Adopt(new VertexDescriptor());
        // Vertex streams from index 1: index 0 is the constants, as the engine lays them out.
        v->attributes.objectAtIndexedSubscript(0)->setFormat(VertexFormatFloat4);
        // The buffer index ties the attribute to the layout of the same index, so the stride for
        // this attribute is the one set on layout 1 below.
        v->attributes.objectAtIndexedSubscript(0)->setBufferIndex(1);
        v->attributes.objectAtIndexedSubscript(1)->setFormat(VertexFormatFloat2);
        // With the default of 24 the vertices lie back to back. The wrapping test passes 2^61 so
        // that an index times the stride no longer fits 64 bits.
        v->layouts.objectAtIndexedSubscript(1)->setStride(stride);
        if (separateCoordinates)
        {
            // Ready binds nothing at index 2, so a draw with this pipeline is refused until a
            // buffer is set there. The stride of 8 is one float2.
            v->attributes.objectAtIndexedSubscript(1)->setBufferIndex(2);
            v->layouts.objectAtIndexedSubscript(2)->setStride(8);
        }
        else
        {
            // The float2 starts right after the 16 bytes of the float4, inside the same 24-byte
            // vertex.
            v->attributes.objectAtIndexedSubscript(1)->setOffset(16);
            v->attributes.objectAtIndexedSubscript(1)->setBufferIndex(1);
        }
        d->setVertexDescriptor(v.get());
        // A refused descriptor gives a null Ref. No error object is asked for, so callers check
        // the result before they use it.
        return device->newRenderPipelineStateWithDescriptor(d.get(), nullptr);
    }

    // A ready encoder: everything the draw needs is bound.
    Ref<RenderCommandEncoder> Ready(Ref<CommandBuffer>& cb)
    {
        // The command buffer goes back through the reference because the caller has to commit or
        // inspect it. The encoder is returned open: the caller must end it before a commit, which
        // is refused while an encoder is open.
        cb = queue->commandBuffer();
        // The pass is used as it stands now, so changes to its load action, store action or clear
        // colour belong before the call to Ready.
        Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass.get());
        e->setRenderPipelineState(pipeline.get());
        // The arguments are buffer, offset, index. Index 1 matches the vertex descriptor, where
        // both attributes of the default pipeline read buffer 1.
        e->setVertexBuffer(vertices.get(), 0, 1);
        // Both stages declare Globals at buffer 0, and each stage has its own bindings, so the
        // same buffer is set twice.
        e->setVertexBuffer(constants.get(), 0, 0);
        e->setFragmentBuffer(constants.get(), 0, 0);
        e->setFragmentTexture(sampled.get(), 0);
        // The sixth and last command. The recorded counts test expects exactly six from this
        // method, so adding or dropping a call here changes its numbers.
        e->setFragmentSamplerState(sampler.get(), 0);
        return e;
    }
};

// Runs a table of calls against one shared scene, with a fresh message list for each. Where the
// effect of a refusal can be seen, the case itself checks it: a null result, an unchanged texture
// or an unchanged status. The loop then checks the message.
TEST(MetalValidation, EachWrongCallGivesItsMessageAndDoesNothing)
{
    // The call makes its own command buffer and encoder where it needs them, so no open encoder
    // carries over into the next case. The message is a part of the expected text, not the whole.
    struct Case
    {
        const char* name;
        std::function<void(Scene&)> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"buffer of no length", [](Scene& s) { EXPECT_FALSE(s.device->newBufferWithLength(0, 0)); },
         "newBufferWithLength:options:: length 0"},
        {"buffer from no bytes", [](Scene& s) { EXPECT_FALSE(s.device->newBufferWithBytes(nullptr, 4, 0)); },
         "newBufferWithBytes:length:options:: bytes is null"},
        {"invalid pixel format",
         [](Scene& s)
         {
             Ref<TextureDescriptor> d = TextureDescriptor::texture2DDescriptorWithPixelFormat(0, 4, 4, false);
             EXPECT_FALSE(s.device->newTextureWithDescriptor(d.get()));
         },
         "newTextureWithDescriptor:: pixel format 0 is not valid"},
        {"too many levels",
         [](Scene& s)
         {
             // 70 is the number of PixelFormatRGBA8Unorm, a valid format, so the level count set
             // next is the only thing wrong.
             Ref<TextureDescriptor> d =
                 TextureDescriptor::texture2DDescriptorWithPixelFormat(70, 4, 4, false);
             // A 4 x 4 texture halves to 2 x 2 and 1 x 1, which makes 3 levels; 4 is the first
             // count too many.
             d->setMipmapLevelCount(4);
             EXPECT_FALSE(s.device->newTextureWithDescriptor(d.get()));
         },
         "mipmapLevelCount 4 is outside 1 to 3"},
        {"region outside the level",
         [](Scene& s)
         {
             // Columns and rows 2 to 5 of a texture that ends at 3. The stride of 16 is right for
             // a width of 4, so only the region is at fault. The first byte is 1, which would show
             // up at texel (2, 2) if the write went through.
             uint8_t bytes[64] = {1};
             s.sampled->replaceRegion(Region::Make2D(2, 2, 4, 4), 0, bytes, 16);
             // Filled with 9 so that a read that did nothing fails the check too. The expected 0
             // is the texture's content before any write, so no earlier case may write to the
             // sampled texture.
             uint8_t back[4] = {9, 9, 9, 9};
             s.sampled->getBytes(back, 4, Region::Make2D(2, 2, 1, 1), 0);
             EXPECT_EQ(0, back[0]) << "the refused write changed the texture";
         },
         "is outside level 0 of 4 x 4"},
        {"row stride below the row",
         [](Scene& s)
         {
             // Four texels of 4 bytes make a row of 16 bytes; a stride of 8 would let the rows
             // overlap.
             uint8_t bytes[64] = {};
             s.sampled->replaceRegion(Region::Make2D(0, 0, 4, 4), 0, bytes, 8);
         },
         "bytesPerRow 8 is below the row's 16 bytes"},
        {"level beyond the texture",
         [](Scene& s)
         {
             // The texture was made without mipmaps, so level 0 is its only level.
             uint8_t bytes[4] = {};
             s.sampled->getBytes(bytes, 4, Region::Make2D(0, 0, 1, 1), 1);
         },
         "mipmap level 1 is not below the level count 1"},
        {"slice beyond the texture",
         [](Scene& s)
         {
             // The longer overload takes the slice after the level, and the bytes per image last.
             // One texel is 4 bytes both per row and per image, so only slice 1 is wrong on a
             // texture with a single slice.
             uint8_t bytes[64] = {};
             s.sampled->replaceRegion(Region::Make2D(0, 0, 1, 1), 0, 1, bytes, 4, 4);
         },
         "slice 1 is not below the slice count 1"},
        {"second encoder while one is open",
         [](Scene& s)
         {
             // The first encoder is still open, so asking for another gives null. Once the first
             // has ended, the command buffer would take a new one.
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             Ref<RenderCommandEncoder> a = cb->renderCommandEncoderWithDescriptor(s.pass.get());
             EXPECT_FALSE(cb->renderCommandEncoderWithDescriptor(s.pass.get()));
             a->endEncoding();
         },
         "another encoder of the command buffer has not ended"},
        {"call after endEncoding",
         [](Scene& s)
         {
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             Ref<RenderCommandEncoder> a = cb->renderCommandEncoderWithDescriptor(s.pass.get());
             a->endEncoding();
             a->setCullMode(CullModeBack);
         },
         "setCullMode:: the encoder has ended"},
        {"encoding after commit",
         [](Scene& s)
         {
             // An empty command buffer may be committed. After that it takes no more encoders, and
             // the wait lets it finish before the next case starts.
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             cb->commit();
             EXPECT_FALSE(cb->blitCommandEncoder());
             cb->waitUntilCompleted();
         },
         "blitCommandEncoder: the command buffer is already committed"},
        {"commit with an open encoder",
         [](Scene& s)
         {
             // The refused commit must leave the status at not enqueued, which shows that the
             // command buffer was not handed to the queue. The encoder is ended only afterwards,
             // since the open encoder is what the case is about.
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             Ref<BlitCommandEncoder> b = cb->blitCommandEncoder();
             cb->commit();
             EXPECT_EQ((uint64_t)CommandBufferStatusNotEnqueued, cb->status());
             b->endEncoding();
         },
         "commit: an encoder of the command buffer has not ended"},
        {"draw without a pipeline",
         [](Scene& s)
         {
             // Builds the encoder by hand because Ready would set a pipeline.
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(s.pass.get());
             e->drawPrimitives(PrimitiveTypeTriangle, 0, 3);
             e->endEncoding();
         },
         "drawPrimitives:vertexStart:vertexCount:: no render pipeline state is set"},
        {"pipeline format against the pass",
         [](Scene& s)
         {
             // The pipeline writes RGBA8Unorm, number 70, while this pass has a BGRA8Unorm
             // attachment, number 80. The size is the same, so the format alone differs.
             Ref<Texture> other = s.device->newTextureWithDescriptor(
                 TextureDescriptor::texture2DDescriptorWithPixelFormat(PixelFormatBGRA8Unorm, 8, 8, false)
                     .get());
             Ref<RenderPassDescriptor> p = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
             p->colorAttachments.objectAtIndexedSubscript(0)->setTexture(other.get());
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(p.get());
             e->setRenderPipelineState(s.pipeline.get());
             e->drawPrimitives(PrimitiveTypeTriangle, 0, 3);
             e->endEncoding();
         },
         "colour attachment 0 pixel format 70 does not match the pass's 80"},
        {"vertex fetched beyond its buffer",
         [](Scene& s)
         {
             // Vertices 2, 3 and 4 are fetched. Vertex 4 starts at 4 x 24 = 96 and its 16-byte
             // position ends at 112, beyond the 96 bytes of the buffer.
             Ref<CommandBuffer> cb;
             Ref<RenderCommandEncoder> e = s.Ready(cb);
             e->drawPrimitives(PrimitiveTypeTriangle, 2, 3);
             e->endEncoding();
         },
         "vertex 4 of attribute 0 ends at byte 112, beyond vertex buffer 1 of 96 bytes"},
        {"index beyond the vertices",
         [](Scene& s)
         {
             // Here the count is fine but an index is not: vertex 7 would end at 7 x 24 + 16 =
             // 184. Catching this takes a look at the index values, not just at the range of the
             // index buffer.
             const uint16_t bad[] = {0, 1, 7};
             Ref<Buffer> ib = s.device->newBufferWithBytes(bad, sizeof(bad), 0);
             Ref<CommandBuffer> cb;
             Ref<RenderCommandEncoder> e = s.Ready(cb);
             e->drawIndexedPrimitives(PrimitiveTypeTriangle, 3, IndexTypeUInt16, ib.get(), 0);
             e->endEncoding();
         },
         "vertex 7 of attribute 0"},
        {"indices beyond the index buffer",
         [](Scene& s)
         {
             // Six 16-bit indices from byte 4 end at 4 + 12 = 16, past the 12 bytes of the buffer.
             Ref<CommandBuffer> cb;
             Ref<RenderCommandEncoder> e = s.Ready(cb);
             e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, s.indices.get(), 4);
             e->endEncoding();
         },
         "6 indices from offset 4 read beyond the index buffer of 12 bytes"},
        {"misaligned index offset",
         [](Scene& s)
         {
             // Three indices from byte 1 would end at byte 7, well inside the buffer, so only the
             // alignment to the 2-byte index size is wrong.
             Ref<CommandBuffer> cb;
             Ref<RenderCommandEncoder> e = s.Ready(cb);
             e->drawIndexedPrimitives(PrimitiveTypeTriangle, 3, IndexTypeUInt16, s.indices.get(), 1);
             e->endEncoding();
         },
         "index buffer offset 1 is not a multiple of 2"},
        {"constant buffer too short from its offset",
         [](Scene& s)
         {
             // Offset 240 lies inside the 256 bytes and setting it is allowed. The draw is what
             // knows how much the function reads: 16 bytes remain and it needs 80.
             Ref<CommandBuffer> cb;
             Ref<RenderCommandEncoder> e = s.Ready(cb);
             e->setFragmentBuffer(s.constants.get(), 240, 0);
             e->drawPrimitives(PrimitiveTypeTriangle, 0, 3);
             e->endEncoding();
         },
         "fragment buffer 0 holds 16 bytes from its offset; the function reads 80"},
        {"texture the function samples not set",
         [](Scene& s)
         {
             // Null is a valid argument that clears the slot Ready had filled; the message comes
             // from the draw that needs the texture.
             Ref<CommandBuffer> cb;
             Ref<RenderCommandEncoder> e = s.Ready(cb);
             e->setFragmentTexture(nullptr, 0);
             e->drawPrimitives(PrimitiveTypeTriangle, 0, 3);
             e->endEncoding();
         },
         "fragment texture 0 used by the function is not set"},
        {"sampler the function uses not set",
         [](Scene& s)
         {
             Ref<CommandBuffer> cb;
             Ref<RenderCommandEncoder> e = s.Ready(cb);
             e->setFragmentSamplerState(nullptr, 0);
             e->drawPrimitives(PrimitiveTypeTriangle, 0, 3);
             e->endEncoding();
         },
         "fragment sampler 0 used by the function is not set"},
        {"attribute missing from the vertex descriptor",
         [](Scene& s)
         {
             // The vertex descriptor is left empty, so attribute 0 has no format to fetch by and
             // no pipeline is made.
             Ref<Library> library = s.device->newLibraryWithSource(kSource, nullptr, nullptr);
             Ref<RenderPipelineDescriptor> d =
                 Ref<RenderPipelineDescriptor>::Adopt(new RenderPipelineDescriptor());
             d->setVertexFunction(library->newFunctionWithName("vs").get());
             d->setVertexDescriptor(Ref<VertexDescriptor>::Adopt(new VertexDescriptor()).get());
             EXPECT_FALSE(s.device->newRenderPipelineStateWithDescriptor(d.get(), nullptr));
         },
         "vertex attribute 0 read by the vertex function has no valid format"},
        {"scissor outside the pass",
         [](Scene& s)
         {
             // 4 + 8 = 12 passes the 8-pixel edge in both directions, although origin and size
             // would each fit alone.
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(s.pass.get());
             e->setScissorRect({4, 4, 8, 8});
             e->endEncoding();
         },
         "setScissorRect:: (4, 4, 8 x 8) is outside the 8 x 8 pass"},
        {"attachment level beyond its texture",
         [](Scene& s)
         {
             // The attachment's texture is valid but has a single level, so the pass cannot start
             // and the encoder comes back null.
             Ref<RenderPassDescriptor> p = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
             p->colorAttachments.objectAtIndexedSubscript(0)->setTexture(s.target.get());
             p->colorAttachments.objectAtIndexedSubscript(0)->setLevel(2);
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             EXPECT_FALSE(cb->renderCommandEncoderWithDescriptor(p.get()));
         },
         "colour attachment 0 level 2 or slice 0 is outside its texture"},
        {"blit region outside the source",
         [](Scene& s)
         {
             // The region ends at 2 + 4 = 6 in the 4 x 4 source. The 8 x 8 destination has room
             // for it, so the source side alone is wrong.
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             Ref<BlitCommandEncoder> b = cb->blitCommandEncoder();
             b->copyFromTexture(s.sampled.get(), 0, 0, {2, 2, 0}, {4, 4, 1}, s.target.get(), 0, 0, {0, 0, 0});
             b->endEncoding();
         },
         "the region is outside the source or the destination"},
        {"buffer copy beyond the destination",
         [](Scene& s)
         {
             // The other way round from the texture copy: the 256-byte source has the 8 bytes,
             // while the 12-byte destination would need 8 + 8 = 16.
             Ref<CommandBuffer> cb = s.queue->commandBuffer();
             Ref<BlitCommandEncoder> b = cb->blitCommandEncoder();
             b->copyFromBuffer(s.constants.get(), 0, s.indices.get(), 8, 8);
             b->endEncoding();
         },
         "8 bytes do not fit the source or the destination"},
    };
    // One scene serves the whole table, so a case must not leave a lasting change in its textures,
    // buffers or pass.
    Scene scene;
    // Without a pipeline the cases would fail for the wrong reason, so the test stops here
    // instead.
    ASSERT_TRUE(scene.pipeline);
    for (const Case& c : cases)
    {
        // A new list per case: a message from an earlier call cannot satisfy a later case.
        Messages messages;
        c.call(scene);
        // On failure the first message that did arrive is printed, which mostly tells at once
        // whether another check was reached first.
        EXPECT_TRUE(messages.Has(c.message))
            << c.name << ": " << (messages.seen.empty() ? "no message" : messages.seen[0]);
        for (const std::string& m : messages.seen)
            EXPECT_EQ(0u, m.find("Metal validation: ")) << m;
    }
}

// The counterpart to the refusals: the same setup with nothing wrong must pass without a message
// and reach the pixels. It guards against checks that refuse too much.
TEST(MetalValidation, ARightDrawGivesNoMessageAndDraws)
{
    Scene scene;
    Messages messages;
    // With an identity matrix the positions in the vertex buffer are clip-space positions as they
    // stand.
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(scene.constants->contents(), identity, sizeof(identity));
    const float tint[4] = {1, 1, 1, 1};
    // tint follows the 64 bytes of the float4x4 in Globals. White leaves the sampled colour
    // unchanged.
    std::memcpy(static_cast<uint8_t*>(scene.constants->contents()) + 64, tint, sizeof(tint));
    // Four vertices of x, y, z, w, u, v: the corners of clip space, so the quad covers the whole
    // target. All texture coordinates are 0, which is enough because the texture is a single
    // colour.
    const float quad[] = {-1, -1, 0, 1, 0, 0, -1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, -1, 0, 1, 0, 0};
    std::memcpy(scene.vertices->contents(), quad, sizeof(quad));
    const uint8_t green[4 * 16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                                   0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                                   0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255,
                                   0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    scene.sampled->replaceRegion(Region::Make2D(0, 0, 4, 4), 0, green, 16);
    // Set before Ready opens the pass. Clearing gives the target a known start, and storing keeps
    // the result for getBytes after the pass.
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setLoadAction(LoadActionClear);
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setStoreAction(StoreActionStore);
    Ref<CommandBuffer> cb;
    Ref<RenderCommandEncoder> e = scene.Ready(cb);
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, scene.indices.get(), 0);
    e->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    // Checked after the wait, so it covers running the commands as well as recording them.
    // GoogleTest evaluates the streamed part only on failure, so seen[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(messages.seen.empty()) << messages.seen[0];
    uint8_t pixels[8 * 8 * 4];
    scene.target->getBytes(pixels, 32, Region::Make2D(0, 0, 8, 8), 0);
    // Pixel (3, 3) lies at byte (3 x 8 + 3) x 4 = 108; channel 0 is red and channel 1 is green.
    EXPECT_EQ(0, pixels[(3 * 8 + 3) * 4 + 0]);
    EXPECT_EQ(255, pixels[(3 * 8 + 3) * 4 + 1]);
}

// The counts cover every pass of the command buffer and leave out refused calls.
TEST(MetalValidation, RecordedCountsAddUpThePassesAndSkipRefusedCalls)
{
    Scene scene;
    Messages messages;
    Ref<CommandBuffer> cb;
    Ref<RenderCommandEncoder> e = scene.Ready(cb);
    // The six set calls in Ready. Opening the pass adds no command of its own, and the counts can
    // be read while the encoder is still open.
    EXPECT_EQ(6u, cb->recordedCounts().commands);
    e->setViewport(Viewport{0, 0, 8, 8, 0, 1});
    e->setDepthBias(1, 0, 0);
    // No cull mode has the number 7, so the call is refused and must not show up in the count.
    e->setCullMode(7);
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, scene.indices.get(), 0);
    e->endEncoding();
    // A blit encoder that records nothing, placed between the two passes; the total below shows
    // that it adds nothing.
    Ref<BlitCommandEncoder> blit = cb->blitCommandEncoder();
    blit->endEncoding();
    // The count has to carry on from the first pass rather than start again: this pass adds two
    // commands, the pipeline and a viewport.
    Ref<RenderCommandEncoder> second = cb->renderCommandEncoderWithDescriptor(scene.pass.get());
    second->setRenderPipelineState(scene.pipeline.get());
    second->setViewport(Viewport{0, 0, 4, 4, 0, 1});
    second->endEncoding();
    const CommandBuffer::RecordedCounts counts = cb->recordedCounts();
    // Six from Ready, then viewport, depth bias and draw make 9; the second pass adds pipeline and
    // viewport for 11. The refused cull mode is not among them.
    EXPECT_EQ(11u, counts.commands);
    // Of all the recorded calls, the two viewports and the depth bias are the three that count as
    // values; bindings, pipelines and draws do not.
    EXPECT_EQ(3u, counts.values);
    EXPECT_TRUE(messages.Has("cull mode 7 is unknown"));
    cb->commit();
    cb->waitUntilCompleted();
}

// The draws recorded in the command buffer's first pass.
size_t RecordedDraws(CommandBuffer* cb)
{
    // Works while the encoder is still open, since its pass is listed as soon as it is opened.
    // at(0) throws if nothing has been recorded, so call it only for a command buffer with a
    // render pass. Indexed and plain draws are counted alike.
    size_t n = 0;
    for (const RenderCommand& c : cb->recording().items.at(0).pass.commands)
        n += c.kind == RenderCommand::kDraw ? 1 : 0;
    return n;
}

// Ranges whose end 64 bits cannot hold (first + count, offset + length, index x stride, region origin +
// size, rows x bytes per row): each is refused with its message, nothing is recorded, and the command
// buffer run afterwards leaves the target as it was cleared (nothing drawn from wrapped ranges).
TEST(MetalValidation, WrappingRangesAreRefusedAndNothingIsRecorded)
{
    // Chosen so that unchecked 64-bit arithmetic would land on a small, valid-looking number. For
    // example 2^63 + 1 indices of 2 bytes come to 2^64 + 2 bytes, which wraps to 2 and would seem
    // to fit the 12-byte index buffer.
    constexpr uint64_t kHalf = (uint64_t)1 << 63;
    // The largest 64-bit value, 2^64 - 1. kMax - 1 as an index offset is even, so it passes the
    // alignment check, and adding the 6 bytes of three indices would wrap to 4.
    constexpr uint64_t kMax = ~(uint64_t)0;
    using Render = std::function<void(Scene&, RenderCommandEncoder*)>;
    using Blit = std::function<void(Scene&, BlitCommandEncoder*)>;
    using RegionCall = std::function<void(Scene&)>;
    // Exactly one of render, blit and region is set and the other two are null; the loop picks the
    // setup by whichever it finds. A row with none set would call an empty function.
    struct Case
    {
        const char* name;
        Render render;
        Blit blit;
        RegionCall region;
        const char* message;
    };
    // The strips wrap in the vertex count: 2^63 + (2^63 + 4) would come out as 4. The triangle
    // draw from 2^63 has a count that fits, but 2^63 x 24 is a multiple of 2^64, so its byte
    // offset would wrap to 0. The two need separate checks, hence their different messages.
    const std::vector<Case> cases = {
        {"strip from 2^63 with 2^63 + 4 vertices",
         [](Scene&, RenderCommandEncoder* e)
         { e->drawPrimitives(PrimitiveTypeTriangleStrip, kHalf, kHalf + 4); },
         nullptr, nullptr,
         "9223372036854775812 vertices from vertex 9223372036854775808 run past the last vertex"},
        {"strip of 4 from the last vertex index",
         [](Scene&, RenderCommandEncoder* e) { e->drawPrimitives(PrimitiveTypeTriangleStrip, kMax, 4); },
         nullptr, nullptr, "4 vertices from vertex 18446744073709551615 run past the last vertex"},
        {"vertices whose bytes pass 2^64",
         [](Scene&, RenderCommandEncoder* e) { e->drawPrimitives(PrimitiveTypeTriangle, kHalf, 3); }, nullptr,
         nullptr, "ends past the last byte a 64-bit offset reaches"},
        {"indexed draw with a base vertex whose index times the stride wraps",
         [](Scene& s, RenderCommandEncoder* e)
         {
             // 8 x 2^61 is 2^64: vertex 8 of a 2^61-byte stride would start where vertex 0 does.
             Ref<RenderPipelineState> wide = s.MakePipeline(false, (uint64_t)1 << 61);
             // A failed ASSERT returns from this lambda only; the loop carries on and then reports
             // the missing message.
             ASSERT_TRUE(wide);
             e->setRenderPipelineState(wide.get());
             // 32-bit indices. Index 8 is the one that wraps; index 0 on either side of it is in
             // range.
             const uint32_t indices[] = {0, 8, 0};
             Ref<Buffer> ib = s.device->newBufferWithBytes(indices, sizeof(indices), 0);
             // This and the pipeline above are valid calls and are recorded, which is why the loop
             // allows up to two new commands beyond those from Ready.
             e->setVertexBuffer(s.vertices.get(), 24, 1);
             e->drawIndexedPrimitives(PrimitiveTypeTriangle, 3, IndexTypeUInt32, ib.get(), 0);
         },
         nullptr, nullptr, "vertex 8 of attribute 0 ends past the last byte a 64-bit offset reaches"},
        {"index count whose bytes wrap",
         [](Scene& s, RenderCommandEncoder* e)
         { e->drawIndexedPrimitives(PrimitiveTypeTriangle, kHalf + 1, IndexTypeUInt16, s.indices.get(), 0); },
         nullptr, nullptr, "read beyond the index buffer of 12 bytes"},
        {"index offset near 2^64",
         [](Scene& s, RenderCommandEncoder* e)
         { e->drawIndexedPrimitives(PrimitiveTypeTriangle, 3, IndexTypeUInt16, s.indices.get(), kMax - 1); },
         nullptr, nullptr,
         "3 indices from offset 18446744073709551614 read beyond the index buffer of 12 bytes"},
        {"vertex buffer offset near 2^64",
         [](Scene& s, RenderCommandEncoder* e) { e->setVertexBuffer(s.vertices.get(), kMax - 7, 1); },
         nullptr, nullptr, "offset 18446744073709551608 is not inside the buffer of 96 bytes"},
        {"constant buffer offset near 2^64",
         [](Scene& s, RenderCommandEncoder* e) { e->setFragmentBuffer(s.constants.get(), kMax - 15, 0); },
         nullptr, nullptr, "offset 18446744073709551600 is not inside the buffer of 256 bytes"},
        {"scissor whose width wraps",
         [](Scene&, RenderCommandEncoder* e) {
             // 4 + (2^64 - 2) wraps to 2, which would look like a right edge inside the 8-pixel
             // pass.
             e->setScissorRect({4, 0, kMax - 1, 8});
         },
         nullptr, nullptr, "is outside the 8 x 8 pass"},
        {"buffer copy from an offset near 2^64", nullptr,
         [](Scene& s, BlitCommandEncoder* b)
         { b->copyFromBuffer(s.constants.get(), kMax - 3, s.vertices.get(), 0, 8); },
         nullptr, "8 bytes do not fit the source or the destination"},
        {"buffer copy whose size wraps", nullptr,
         [](Scene& s, BlitCommandEncoder* b)
         { b->copyFromBuffer(s.constants.get(), 8, s.vertices.get(), 0, kMax - 3); },
         nullptr, "bytes do not fit the source or the destination"},
        {"texture copy from an origin near 2^64", nullptr,
         [](Scene& s, BlitCommandEncoder* b) {
             // The origin 2^64 - 2 plus a width of 4 would wrap to 2, inside the 4-texel source.
             b->copyFromTexture(s.sampled.get(), 0, 0, {kMax - 1, 0, 0}, {4, 4, 1}, s.target.get(), 0, 0,
                                {0, 0, 0});
         },
         nullptr, "the region is outside the source or the destination"},
        {"texture copy whose width wraps", nullptr,
         [](Scene& s, BlitCommandEncoder* b) {
             // Here the origin is small and the width is huge: 2 + (2^64 - 2) would wrap to
             // exactly 0.
             b->copyFromTexture(s.sampled.get(), 0, 0, {2, 0, 0}, {kMax - 1, 4, 1}, s.target.get(), 0, 0,
                                {0, 0, 0});
         },
         nullptr, "the region is outside the source or the destination"},
        {"replaced region whose width wraps", nullptr, nullptr,
         [](Scene& s)
         {
             // The same sum as in the texture copy, now on the direct write path, which has its
             // own region check.
             uint8_t bytes[64] = {1};
             s.sampled->replaceRegion(Region::Make2D(2, 0, kMax - 1, 1), 0, bytes, 16);
         },
         "is outside level 0 of 4 x 4"},
        {"replaced rows whose stride wraps", nullptr, nullptr,
         [](Scene& s)
         {
             // Three rows are needed: the third starts at 2 x 2^63 = 2^64, which wraps to 0. With
             // two rows the last would start at 2^63 and still fit in 64 bits.
             uint8_t bytes[64] = {1};
             s.sampled->replaceRegion(Region::Make2D(0, 0, 4, 3), 0, bytes, kHalf);
         },
         "run past the last byte a 64-bit offset reaches"},
        {"read rows whose stride wraps", nullptr, nullptr,
         [](Scene& s)
         {
             // The texture holds 99 in every byte, so a 7 that is still in place shows that the
             // refused read did not touch the caller's memory.
             uint8_t bytes[64] = {7};
             s.sampled->getBytes(bytes, kHalf, Region::Make2D(0, 0, 4, 3), 0);
             EXPECT_EQ(7, bytes[0]) << "the refused read wrote";
         },
         "run past the last byte a 64-bit offset reaches"},
    };
    Scene scene;
    ASSERT_TRUE(scene.pipeline);
    // The draws' quad would cover the target in the sampled texture's grey: the target keeps its blue
    // clear when nothing is drawn.
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Identity matrix, white tint and a quad over the whole target: if a refused draw ran after
    // all, it would leave a visible mark.
    std::memcpy(scene.constants->contents(), identity, sizeof(identity));
    const float tint[4] = {1, 1, 1, 1};
    std::memcpy(static_cast<uint8_t*>(scene.constants->contents()) + 64, tint, sizeof(tint));
    const float quad[] = {-1, -1, 0, 1, 0, 0, -1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, -1, 0, 1, 0, 0};
    std::memcpy(scene.vertices->contents(), quad, sizeof(quad));
    uint8_t grey[4 * 16];
    // 99 in all four channels, which differs from both the 0 and the 255 of the clear colour.
    std::memset(grey, 99, sizeof(grey));
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setLoadAction(LoadActionClear);
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setStoreAction(StoreActionStore);
    // Blue is channel 2, so a cleared pixel has 255 there and a drawn one would have 99.
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setClearColor({0.0, 0.0, 1.0, 1.0});
    for (const Case& c : cases)
    {
        // Adds the case name to each failure in this round, including those raised inside the
        // lambdas.
        SCOPED_TRACE(c.name);
        // Refilled every round, so a region case is compared against a known content even if an
        // earlier case failed and changed it.
        scene.sampled->replaceRegion(Region::Make2D(0, 0, 4, 4), 0, grey, 16);
        Messages messages;
        Ref<CommandBuffer> cb;
        if (c.render)
        {
            Ref<RenderCommandEncoder> e = scene.Ready(cb);
            // Read after Ready, so the difference below holds just what the case itself recorded.
            const CommandBuffer::RecordedCounts before = cb->recordedCounts();
            c.render(scene, e.get());
            const CommandBuffer::RecordedCounts after = cb->recordedCounts();
            // The wrong call alone: what the case bound before it is recorded, the call itself not.
            EXPECT_EQ(0u, RecordedDraws(cb.get()));
            // At most the pipeline and the vertex buffer of the wide-stride case; in the other
            // render cases the wrong call is the only one.
            EXPECT_LE(after.commands - before.commands, 2u);
            e->endEncoding();
        }
        else if (c.blit)
        {
            cb = scene.queue->commandBuffer();
            Ref<BlitCommandEncoder> b = cb->blitCommandEncoder();
            c.blit(scene, b.get());
            b->endEncoding();
            // A blit encoder whose only copy was refused leaves no item at all in the recording.
            EXPECT_TRUE(cb->recording().items.empty());
        }
        else
        {
            c.region(scene);
            uint8_t back[4 * 16] = {};
            // A right read after the wrong call. It gives no message of its own, which the count
            // of exactly one below depends on.
            scene.sampled->getBytes(back, 16, Region::Make2D(0, 0, 4, 4), 0);
            EXPECT_EQ(0, std::memcmp(back, grey, sizeof(grey))) << "the refused write changed the texture";
        }
        EXPECT_TRUE(messages.Has(c.message)) << (messages.seen.empty() ? "no message" : messages.seen[0]);
        // One wrong call gives one message: the first failed check ends the call, so follow-up
        // complaints do not pile up.
        EXPECT_EQ(1u, messages.seen.size());
        // Region cases work on the texture directly and leave the command buffer null.
        if (cb)
        {
            cb->commit();
            cb->waitUntilCompleted();
            uint8_t pixels[8 * 8 * 4];
            scene.target->getBytes(pixels, 32, Region::Make2D(0, 0, 8, 8), 0);
            // Only the render cases have a pass that clears the target, so only they are compared.
            // Every pixel must still have the blue of the clear.
            for (int p = 0; p < 64 && c.render; ++p)
                ASSERT_EQ(255, pixels[p * 4 + 2]) << "pixel " << p << " was drawn";
        }
    }
}

// A draw checks again only what was bound since the last one: after a right draw, each wrong binding
// (or a draw fetching further) still gives its message and draws nothing, and the right binding back
// draws again without one.
TEST(MetalValidation, AfterARightDrawEachWrongBindingIsStillCaught)
{
    // wrong makes the bad binding and also the draw that must be refused. right only restores the
    // binding, and the loop does the draw that follows it.
    struct Case
    {
        const char* name;
        std::function<void(Scene&, RenderCommandEncoder*)> wrong;
        std::function<void(Scene&, RenderCommandEncoder*)> right;
        const char* message;
    };
    // Vertices 0 to 2 end at byte 72 of 96, so this draw is valid with the bindings from Ready.
    // The cases capture it by reference, so it has to be declared before the table and outlive it.
    auto draw3 = [](RenderCommandEncoder* e) { e->drawPrimitives(PrimitiveTypeTriangle, 0, 3); };
    const std::vector<Case> cases = {
        {"vertex buffer moved so the last vertex ends past it",
         [&](Scene& s, RenderCommandEncoder* e)
         {
             // Vertex 3 from offset 48 ends at 48 + 72 + 16 = 136. Four vertices make only one
             // whole triangle, yet the range check covers all the vertices asked for.
             e->setVertexBuffer(s.vertices.get(), 48, 1);
             e->drawPrimitives(PrimitiveTypeTriangle, 0, 4);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setVertexBuffer(s.vertices.get(), 0, 1); },
         "vertex 3 of attribute 0 ends at byte 136, beyond vertex buffer 1 of 96 bytes"},
        {"vertex buffer unbound",
         [&](Scene&, RenderCommandEncoder* e)
         {
             e->setVertexBuffer(nullptr, 0, 1);
             draw3(e);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setVertexBuffer(s.vertices.get(), 0, 1); },
         "vertex attribute 0 reads vertex buffer 1, which is not set"},
        {"vertex buffer at an unaligned offset",
         [&](Scene& s, RenderCommandEncoder* e)
         {
             // From offset 2 the three vertices still end inside the buffer, so only the alignment
             // is wrong.
             e->setVertexBuffer(s.vertices.get(), 2, 1);
             draw3(e);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setVertexBuffer(s.vertices.get(), 0, 1); },
         "vertex attribute 0 is not 4-byte aligned in its buffer"},
        {"a draw fetching further with the same bindings",
         [](Scene&, RenderCommandEncoder* e) { e->drawPrimitives(PrimitiveTypeTriangle, 2, 3); },
         [](Scene&, RenderCommandEncoder*) {}, "vertex 4 of attribute 0 ends at byte 112"},
        {"fragment constants moved to the buffer's end",
         [&](Scene& s, RenderCommandEncoder* e)
         {
             // The offset is valid for the buffer but leaves 16 of the 80 bytes. The size has to
             // be checked again though the buffer is the same one as before.
             e->setFragmentBuffer(s.constants.get(), 240, 0);
             draw3(e);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setFragmentBuffer(s.constants.get(), 0, 0); },
         "fragment buffer 0 holds 16 bytes from its offset; the function reads 80"},
        {"vertex constants at an unaligned offset",
         [&](Scene& s, RenderCommandEncoder* e)
         {
             // 254 bytes remain from offset 2, more than enough, which leaves the alignment as the
             // only complaint.
             e->setVertexBuffer(s.constants.get(), 2, 0);
             draw3(e);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setVertexBuffer(s.constants.get(), 0, 0); },
         "vertex buffer 0 offset 2 is not 4-byte aligned"},
        {"texture unbound",
         [&](Scene&, RenderCommandEncoder* e)
         {
             e->setFragmentTexture(nullptr, 0);
             draw3(e);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setFragmentTexture(s.sampled.get(), 0); },
         "fragment texture 0 used by the function is not set"},
        {"a cube texture where a 2D one is sampled",
         [&](Scene& s, RenderCommandEncoder* e)
         {
             Ref<TextureDescriptor> d =
                 TextureDescriptor::texture2DDescriptorWithPixelFormat(PixelFormatRGBA8Unorm, 4, 4, false);
             // Only the type differs from the scene's texture; format and size stay the same. The
             // message gives the types as numbers, 5 for the cube and 2 for 2D.
             d->setTextureType(TextureTypeCube);
             Ref<Texture> cube = s.device->newTextureWithDescriptor(d.get());
             e->setFragmentTexture(cube.get(), 0);
             draw3(e);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setFragmentTexture(s.sampled.get(), 0); },
         "fragment texture 0 is of type 5, the function samples type 2"},
        {"sampler unbound",
         [&](Scene&, RenderCommandEncoder* e)
         {
             e->setFragmentSamplerState(nullptr, 0);
             draw3(e);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setFragmentSamplerState(s.sampler.get(), 0); },
         "fragment sampler 0 used by the function is not set"},
        {"another pipeline reading a buffer the first did not",
         [&](Scene& s, RenderCommandEncoder* e)
         {
             // No binding changes here, only the pipeline. It takes attribute 1 from buffer 2, so
             // what the first pipeline had checked does not cover this draw.
             Ref<RenderPipelineState> other = s.MakePipeline(true);
             ASSERT_TRUE(other);
             e->setRenderPipelineState(other.get());
             draw3(e);
         },
         [](Scene& s, RenderCommandEncoder* e) { e->setRenderPipelineState(s.pipeline.get()); },
         "vertex attribute 1 reads vertex buffer 2, which is not set"},
    };
    Scene scene;
    ASSERT_TRUE(scene.pipeline);
    for (const Case& c : cases)
    {
        Messages messages;
        Ref<CommandBuffer> cb;
        Ref<RenderCommandEncoder> e = scene.Ready(cb);
        // This right draw has to come first: it puts the encoder in the state where the bindings
        // already count as checked, which is what the wrong binding must undo.
        draw3(e.get());
        ASSERT_TRUE(messages.seen.empty()) << c.name << ": " << messages.seen[0];
        ASSERT_EQ(1u, RecordedDraws(cb.get())) << c.name;
        c.wrong(scene, e.get());
        EXPECT_TRUE(messages.Has(c.message))
            << c.name << ": " << (messages.seen.empty() ? "no message" : messages.seen[0]);
        // Still the one draw from before; the refused one left nothing in the recording.
        EXPECT_EQ(1u, RecordedDraws(cb.get())) << c.name << ": the wrong draw was recorded";
        // Emptied so that the check after the restored binding sees only new messages.
        messages.seen.clear();
        c.right(scene, e.get());
        // Restoring the binding must be enough on its own; an earlier refusal must not block later
        // draws of the same encoder.
        draw3(e.get());
        EXPECT_TRUE(messages.seen.empty()) << c.name << ": " << messages.seen[0];
        EXPECT_EQ(2u, RecordedDraws(cb.get())) << c.name;
        // The command buffer is never committed. This test looks only at messages and recorded
        // draws, so the buffers need no contents.
        e->endEncoding();
    }
}

// An offset alone moves the buffer already set at the index: the draw reads from there. Without a buffer
// at the index, or past the buffer's end, the call gives its message and records nothing.
TEST(MetalValidation, AnOffsetAloneMovesTheBufferAlreadySet)
{
    Scene scene;
    Messages messages;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    // Two Globals blocks share the buffer: one at 0 with a black tint and one at 128 with a white
    // tint. The tint sits 64 bytes into its block, at 64 and 192. A draw that ignored the moved
    // offset would come out black.
    uint8_t* constants = static_cast<uint8_t*>(scene.constants->contents());
    std::memcpy(constants, identity, sizeof(identity));
    std::memcpy(constants + 64, black, sizeof(black));
    std::memcpy(constants + 128, identity, sizeof(identity));
    std::memcpy(constants + 192, white, sizeof(white));
    const float quad[] = {-1, -1, 0, 1, 0, 0, -1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, -1, 0, 1, 0, 0};
    std::memcpy(scene.vertices->contents(), quad, sizeof(quad));
    uint8_t green[4 * 16];
    for (int i = 0; i < 16; ++i)
    {
        green[i * 4 + 0] = 0;
        green[i * 4 + 1] = 255;
        green[i * 4 + 2] = 0;
        green[i * 4 + 3] = 255;
    }
    scene.sampled->replaceRegion(Region::Make2D(0, 0, 4, 4), 0, green, 16);
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setLoadAction(LoadActionClear);
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setStoreAction(StoreActionStore);
    Ref<CommandBuffer> cb;
    Ref<RenderCommandEncoder> e = scene.Ready(cb);
    const uint64_t before = cb->recordedCounts().commands;
    // Ready sets fragment buffer 0 only, so at index 3 there is no buffer to move.
    e->setFragmentBufferOffset(0, 3);
    EXPECT_TRUE(messages.Has("no buffer is set at index 3"));
    // An offset equal to the length is already outside: the last one allowed is below 256.
    e->setVertexBufferOffset(256, 0);
    EXPECT_TRUE(messages.Has("offset 256 is not inside the buffer of 256 bytes"));
    // Metal has 31 buffer slots per stage, 0 to 30, so 31 is the first index out of range.
    e->setVertexBufferOffset(0, 31);
    EXPECT_TRUE(messages.Has("index 31 is not below"));
    // One message for each of the three wrong calls, and the command count below shows that none
    // was recorded.
    EXPECT_EQ(3u, messages.seen.size());
    EXPECT_EQ(before, cb->recordedCounts().commands);
    messages.seen.clear();
    // Both stages move to the second block; each accepted call counts as one command.
    e->setVertexBufferOffset(128, 0);
    e->setFragmentBufferOffset(128, 0);
    EXPECT_EQ(before + 2, cb->recordedCounts().commands);
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, scene.indices.get(), 0);
    // Moved on so far that the function's 80 bytes no longer fit: the next draw says so and is not
    // recorded; moved back, it draws.
    e->setFragmentBufferOffset(192, 0);
    // Taken after the move to 192, which is itself valid and recorded, so the comparison below
    // covers the refused draw alone.
    const uint64_t drawn = cb->recordedCounts().commands;
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, scene.indices.get(), 0);
    EXPECT_TRUE(messages.Has("fragment buffer 0 holds 64 bytes from its offset; the function reads 80"))
        << (messages.seen.empty() ? "no message" : messages.seen[0]);
    EXPECT_EQ(drawn, cb->recordedCounts().commands);
    messages.seen.clear();
    e->setFragmentBufferOffset(128, 0);
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, scene.indices.get(), 0);
    // One for the offset moved back and one for the draw.
    EXPECT_EQ(drawn + 2, cb->recordedCounts().commands);
    e->endEncoding();
    std::vector<float> tints;
    // Reads the recorded draws back before the commit. Each match overwrites tints, so the value
    // compared below is that of the last draw holding such a constant.
    ReadDraws(*cb,
              [&](const DrawReadout& draw)
              {
                  for (const DrawReadout::Constant& c : draw.constants)
                      if (c.stage == 1 && c.name == "tint")
                          tints = c.values;
              });
    EXPECT_EQ(std::vector<float>(white, white + 4), tints);
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_TRUE(messages.seen.empty()) << messages.seen[0];
    uint8_t pixels[8 * 8 * 4];
    scene.target->getBytes(pixels, 32, Region::Make2D(0, 0, 8, 8), 0);
    // White times green gives 255 here. With the black tint of the first block it would be 0, so
    // this shows that the run, and not only the recording, used the moved offset.
    EXPECT_EQ(255, pixels[(3 * 8 + 3) * 4 + 1]);
}


// The recorder looks at an indexed draw's own indices until the buffer's largest index is known; then
// that index stands for every draw of the buffer's contents as they are. A write through contents() is
// a new content (looked at again), a draw whose own indices fit is drawn though the buffer holds a
// larger index elsewhere, and indices written through an older pointer after the draw was recorded
// are taken as the queue thread finds them: a draw whose vertices no longer fit is not drawn.
TEST(MetalValidation, IndexedDrawsTakeTheIndicesAsTheyAreWhenDrawn)
{
    Scene scene;
    Messages messages;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float tint[4] = {1, 1, 1, 1};
    uint8_t* constants = static_cast<uint8_t*>(scene.constants->contents());
    std::memcpy(constants, identity, sizeof(identity));
    std::memcpy(constants + 64, tint, sizeof(tint));
    const float quad[] = {-1, -1, 0, 1, 0, 0, -1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, -1, 0, 1, 0, 0};
    std::memcpy(scene.vertices->contents(), quad, sizeof(quad));
    uint8_t green[4 * 16];
    for (int i = 0; i < 16; ++i)
    {
        green[i * 4 + 0] = 0;
        green[i * 4 + 1] = 255;
        green[i * 4 + 2] = 0;
        green[i * 4 + 3] = 255;
    }
    scene.sampled->replaceRegion(Region::Make2D(0, 0, 4, 4), 0, green, 16);
    // Ten quads of the four vertices.
    constexpr int kQuads = 10;
    // Sixty indices, 120 bytes. Every quad repeats the same six, so each one alone names vertices
    // 0 to 3.
    std::vector<uint16_t> quads;
    for (int q = 0; q < kQuads; ++q)
        quads.insert(quads.end(), {0, 1, 2, 2, 3, 0});
    Ref<Buffer> indices = scene.device->newBufferWithBytes(quads.data(), quads.size() * 2, 0);
    // In bytes, as the draw call takes it: nine quads of 12 bytes, so 108, where the tenth starts.
    const uint64_t lastQuad = (kQuads - 1) * 12;
    // Stops before the byte number; the message goes on with 9 x 24 + 16 = 232.
    const std::string beyond = "vertex 9 of attribute 0 ends at byte";

    Ref<CommandBuffer> cb;
    Ref<RenderCommandEncoder> e = scene.Ready(cb);
    // Past half the buffer's indices the whole buffer is looked at: its largest index fits and stands
    // for the later draws.
    for (int k = 0; k < 2 * kQuads; ++k)
        e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, indices.get(), 0);
    // Twenty draws of six indices amount to 120 looked at against the 60 the buffer has, so the
    // whole-buffer look has happened by now.
    EXPECT_TRUE(messages.seen.empty()) << messages.seen[0];
    EXPECT_EQ((size_t)(2 * kQuads), RecordedDraws(cb.get()));
    // The last quad names vertex 9, which the vertex buffer lacks, written through contents(): the
    // largest index known before no longer stands. The first quad's draws still fit and are drawn
    // (once the buffer was looked at again, each by its own indices); the last quad's is refused.
    uint16_t* written = static_cast<uint16_t*>(indices->contents());
    // The very last index, which only a draw from lastQuad reads. The pointer is kept, because the
    // end of the test writes through it without calling contents() again.
    written[quads.size() - 1] = 9;
    for (int k = 0; k < 2 * kQuads; ++k)
        e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, indices.get(), 0);
    EXPECT_TRUE(messages.seen.empty()) << messages.seen[0];
    // 20 draws from before and 20 now: a larger index elsewhere in the buffer must not refuse a
    // draw that does not read it.
    EXPECT_EQ((size_t)(4 * kQuads), RecordedDraws(cb.get()));
    // The same buffer at another offset: this draw reads the 9 and must be refused, although forty
    // draws from the buffer were accepted.
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, indices.get(), lastQuad);
    EXPECT_TRUE(messages.Has(beyond)) << (messages.seen.empty() ? "no message" : messages.seen[0]);
    EXPECT_EQ((size_t)(4 * kQuads), RecordedDraws(cb.get()));
    messages.seen.clear();
    // Mended through contents(): drawn.
    static_cast<uint16_t*>(indices->contents())[quads.size() - 1] = 0;
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, indices.get(), lastQuad);
    EXPECT_TRUE(messages.seen.empty()) << messages.seen[0];
    EXPECT_EQ((size_t)(4 * kQuads + 1), RecordedDraws(cb.get()));
    e->endEncoding();
    cb->commit();
    // The queue thread reads the indices when it runs the draws, so the test waits here before it
    // writes to them again.
    cb->waitUntilCompleted();
    messages.seen.clear();

    // Recorded with indices that fit, written beyond the vertices through the older pointer before
    // the queue thread runs it: nothing is drawn (the target keeps its clear colour).
    written[1] = 1;
    // Set only now, since the earlier part looked at recorded draws and not at pixels. Without the
    // clear, the quads drawn before would still be in the target.
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setLoadAction(LoadActionClear);
    scene.pass->colorAttachments.objectAtIndexedSubscript(0)->setStoreAction(StoreActionStore);
    Ref<CommandBuffer> late;
    Ref<RenderCommandEncoder> second = scene.Ready(late);
    second->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, indices.get(), 0);
    second->endEncoding();
    // The draw was accepted when it was recorded, with indices that fit; what follows tests the
    // second look at run time.
    EXPECT_EQ(1u, RecordedDraws(late.get()));
    // Written between recording and commit, so the queue thread is sure to find it. 60000 fits a
    // 16-bit index but lies far beyond the four vertices.
    written[1] = 60000;
    late->commit();
    late->waitUntilCompleted();
    // Leaving the draw out at run time gives no message; only the pixels show it.
    EXPECT_TRUE(messages.seen.empty()) << messages.seen[0];
    uint8_t pixels[8 * 8 * 4];
    scene.target->getBytes(pixels, 32, Region::Make2D(0, 0, 8, 8), 0);
    // Counts the pixels with any green in them. The quad is pure green and the clear colour has
    // none, so zero means that not one pixel was drawn.
    int drawn = 0;
    for (int i = 0; i < 8 * 8; ++i)
        drawn += pixels[i * 4 + 1] != 0 ? 1 : 0;
    EXPECT_EQ(0, drawn);
    // The same draw with its indices as recorded draws the quad.
    written[1] = 1;
    // A new command buffer, as the committed one takes no more encoders. It shows that the draw
    // was left out because of its indices and that buffer and pipeline remain usable.
    Ref<CommandBuffer> again;
    Ref<RenderCommandEncoder> third = scene.Ready(again);
    third->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, indices.get(), 0);
    third->endEncoding();
    again->commit();
    again->waitUntilCompleted();
    scene.target->getBytes(pixels, 32, Region::Make2D(0, 0, 8, 8), 0);
    EXPECT_EQ(255, pixels[(3 * 8 + 3) * 4 + 1]);
}

} // namespace mtl::MetalValidationTesting
