// Passes, pipelines and draws carried out on the layer's GL context, read back as the device would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Metal/Metal.h"

namespace mtl::MetalRenderTesting
{
const char kBlitSource[] =
    "#include <metal_stdlib>\n"
    "using namespace metal;\n"
    "struct AppData\n"
    "{\n"
    "    float4 in_pos [[attribute(0)]];\n"
    "};\n"
    "struct VProgOutput\n"
    "{\n"
    "    float4 out_pos [[position]];\n"
    "    float2 texcoord;\n"
    "};\n"
    "struct FShaderOutput\n"
    "{\n"
    "    half4 frag_data [[color(0)]];\n"
    "};\n"
    "vertex VProgOutput vprog(AppData input [[stage_in]])\n"
    "{\n"
    "    VProgOutput out = { float4(input.in_pos.xy, 0, 1), input.in_pos.zw };\n"
    "    return out;\n"
    "}\n"
    "constexpr sampler blit_tex_sampler(address::clamp_to_edge, filter::linear);\n"
    "fragment FShaderOutput fshader(VProgOutput input [[stage_in]], texture2d<half> tex [[texture(0)]])\n"
    "{\n"
    "    FShaderOutput out = { tex.sample(blit_tex_sampler, input.texcoord) };\n"
    "    return out;\n"
    "}\n";

struct Fixture
{
    Ref<Device> device = CreateSystemDefaultDevice();
    Ref<CommandQueue> queue = device->newCommandQueue();

    Ref<Texture> MakeTexture(uint64_t format, uint64_t w, uint64_t h)
    {
        Ref<TextureDescriptor> d = TextureDescriptor::texture2DDescriptorWithPixelFormat(format, w, h, false);
        return device->newTextureWithDescriptor(d.get());
    }

    // A pipeline of the source's two functions, fed float4 vertices 16 bytes apart, drawing into the
    // format; null, with the reason reported as a test failure, when the source or the pipeline fails.
    Ref<RenderPipelineState> BlitPipeline(uint64_t format, const char* source = kBlitSource,
                                          const char* vertex = "vprog", const char* fragment = "fshader")
    {
        Ref<Error> error;
        Ref<Library> library = device->newLibraryWithSource(source, nullptr, &error);
        if (!library)
        {
            ADD_FAILURE() << "no library: " << (error ? error->localizedFailureReason() : "");
            return nullptr;
        }
        Ref<RenderPipelineDescriptor> d =
            Ref<RenderPipelineDescriptor>::Adopt(new RenderPipelineDescriptor());
        d->setVertexFunction(library->newFunctionWithName(vertex).get());
        d->setFragmentFunction(library->newFunctionWithName(fragment).get());
        d->colorAttachments.objectAtIndexedSubscript(0)->setPixelFormat(format);
        Ref<VertexDescriptor> v = Ref<VertexDescriptor>::Adopt(new VertexDescriptor());
        v->attributes.objectAtIndexedSubscript(0)->setFormat(VertexFormatFloat4);
        v->layouts.objectAtIndexedSubscript(0)->setStride(16);
        d->setVertexDescriptor(v.get());
        Ref<RenderPipelineState> state = device->newRenderPipelineStateWithDescriptor(d.get(), &error);
        if (!state)
            ADD_FAILURE() << "no pipeline: " << (error ? error->localizedFailureReason() : "");
        return state;
    }

    // The quad over the whole target (position xy, texture coordinates zw) and its two triangles.
    Ref<Buffer> QuadVertices()
    {
        const float quad[] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0};
        return device->newBufferWithBytes(quad, sizeof(quad), 0);
    }
    Ref<Buffer> QuadIndices()
    {
        const uint16_t indices[] = {0, 1, 2, 2, 3, 0};
        return device->newBufferWithBytes(indices, sizeof(indices), 0);
    }

    // A pass that draws into the target's colour 0 and stores it.
    static Ref<RenderPassDescriptor> StorePass(Texture* target)
    {
        Ref<RenderPassDescriptor> pass = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
        pass->colorAttachments.objectAtIndexedSubscript(0)->setTexture(target);
        pass->colorAttachments.objectAtIndexedSubscript(0)->setStoreAction(StoreActionStore);
        return pass;
    }

    // One command buffer that samples the source over the whole RGBA8 target and completes; the
    // target's pixels (RGBA rows from the top).
    std::vector<uint8_t> Sample(Texture* source, uint64_t w, uint64_t h)
    {
        if (!blit)
            blit = BlitPipeline(PixelFormatRGBA8Unorm);
        Ref<Texture> target = MakeTexture(PixelFormatRGBA8Unorm, w, h);
        Ref<Buffer> vb = QuadVertices();
        Ref<Buffer> ib = QuadIndices();
        Ref<RenderPassDescriptor> pass = StorePass(target.get());
        Ref<CommandBuffer> cb = queue->commandBuffer();
        Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass.get());
        e->setRenderPipelineState(blit.get());
        e->setVertexBuffer(vb.get(), 0, 0);
        e->setFragmentTexture(source, 0);
        e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, ib.get(), 0);
        e->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        std::vector<uint8_t> pixels(w * h * 4);
        target->getBytes(pixels.data(), w * 4, Region::Make2D(0, 0, w, h), 0);
        return pixels;
    }

    // One command buffer whose pass clears the texture to the colour.
    void Clear(Texture* texture, ClearColor color)
    {
        Ref<RenderPassDescriptor> pass = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
        RenderPassColorAttachmentDescriptor* c = pass->colorAttachments.objectAtIndexedSubscript(0);
        c->setTexture(texture);
        c->setLoadAction(LoadActionClear);
        c->setStoreAction(StoreActionStore);
        c->setClearColor(color);
        Ref<CommandBuffer> cb = queue->commandBuffer();
        cb->renderCommandEncoderWithDescriptor(pass.get())->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
    }
    Ref<RenderPipelineState> blit;
};

TEST(MetalRender, ClearLoadStoreAndReadBack)
{
    Fixture f;
    Ref<Texture> target = f.MakeTexture(PixelFormatBGRA8Unorm, 8, 4);
    Ref<RenderPassDescriptor> pass = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
    RenderPassColorAttachmentDescriptor* c = pass->colorAttachments.objectAtIndexedSubscript(0);
    c->setTexture(target.get());
    c->setLoadAction(LoadActionClear);
    c->setStoreAction(StoreActionStore);
    c->setClearColor({1.0, 0.5, 0.0, 1.0});
    Ref<CommandBuffer> cb = f.queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass.get());
    ASSERT_TRUE(e);
    e->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ((uint64_t)CommandBufferStatusCompleted, cb->status());
    uint8_t pixels[8 * 4 * 4];
    target->getBytes(pixels, 32, Region::Make2D(0, 0, 8, 4), 0);
    // BGRA in memory.
    EXPECT_EQ(0, pixels[0]);
    EXPECT_NEAR(128, pixels[1], 1);
    EXPECT_EQ(255, pixels[2]);
    EXPECT_EQ(255, pixels[3]);
}

TEST(MetalRender, BlitSourceDrawsTextureRowsFromTheTop)
{
    Fixture f;
    Ref<Texture> source = f.MakeTexture(PixelFormatRGBA8Unorm, 2, 2);
    // Row 0 red, row 1 blue.
    const uint8_t texels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255};
    source->replaceRegion(Region::Make2D(0, 0, 2, 2), 0, texels, 8);
    Ref<Texture> target = f.MakeTexture(PixelFormatRGBA8Unorm, 4, 4);
    Ref<RenderPipelineState> pipeline = f.BlitPipeline(PixelFormatRGBA8Unorm);
    ASSERT_TRUE(pipeline);
    Ref<Buffer> vb = f.QuadVertices();
    Ref<Buffer> ib = f.QuadIndices();
    Ref<RenderPassDescriptor> pass = f.StorePass(target.get());
    Ref<CommandBuffer> cb = f.queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass.get());
    e->setRenderPipelineState(pipeline.get());
    e->setVertexBuffer(vb.get(), 0, 0);
    e->setFragmentTexture(source.get(), 0);
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, ib.get(), 0);
    e->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    uint8_t pixels[4 * 4 * 4];
    target->getBytes(pixels, 16, Region::Make2D(0, 0, 4, 4), 0);
    EXPECT_EQ(255, pixels[0]);
    EXPECT_EQ(0, pixels[2]);
    EXPECT_EQ(0, pixels[3 * 16 + 0]);
    EXPECT_EQ(255, pixels[3 * 16 + 2]);
}
// A texture over the caller's memory: sampling reads that memory, a pass stores into it, and the
// owner's release runs when the texture goes. Made wrong, it is nil with the validation message.
TEST(MetalRender, ATextureOverMemoryReadsAndWritesThatMemory)
{
    Fixture f;
    std::vector<std::string> messages;
    SetValidationHandler([&messages](const std::string& m) { messages.push_back(m); });
    // BGRA rows: row 0 blue, row 1 green.
    std::vector<uint8_t> memory = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    int released = 0;
    Ref<TextureDescriptor> d =
        TextureDescriptor::texture2DDescriptorWithPixelFormat(PixelFormatBGRA8Unorm, 2, 2, false);
    {
        Ref<Texture> over =
            f.device->newTextureWithDescriptor(d.get(), memory.data(), 8, [&released] { ++released; });
        ASSERT_TRUE(over);
        Ref<Texture> target = f.MakeTexture(PixelFormatRGBA8Unorm, 4, 4);
        Ref<RenderPipelineState> pipeline = f.BlitPipeline(PixelFormatRGBA8Unorm);
        Ref<Buffer> vb = f.QuadVertices();
        Ref<Buffer> ib = f.QuadIndices();
        Ref<RenderPassDescriptor> pass = f.StorePass(target.get());
        // The second pass clears the texture over the memory to red.
        Ref<RenderPassDescriptor> clear = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
        clear->colorAttachments.objectAtIndexedSubscript(0)->setTexture(over.get());
        clear->colorAttachments.objectAtIndexedSubscript(0)->setLoadAction(LoadActionClear);
        clear->colorAttachments.objectAtIndexedSubscript(0)->setStoreAction(StoreActionStore);
        clear->colorAttachments.objectAtIndexedSubscript(0)->setClearColor({1.0, 0.0, 0.0, 1.0});
        Ref<CommandBuffer> cb = f.queue->commandBuffer();
        Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass.get());
        e->setRenderPipelineState(pipeline.get());
        e->setVertexBuffer(vb.get(), 0, 0);
        e->setFragmentTexture(over.get(), 0);
        e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, ib.get(), 0);
        e->endEncoding();
        Ref<RenderCommandEncoder> c = cb->renderCommandEncoderWithDescriptor(clear.get());
        c->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        uint8_t pixels[4 * 4 * 4];
        target->getBytes(pixels, 16, Region::Make2D(0, 0, 4, 4), 0);
        // Top row blue, bottom row green (RGBA).
        EXPECT_EQ(255, pixels[2]);
        EXPECT_EQ(0, pixels[1]);
        EXPECT_EQ(255, pixels[3 * 16 + 1]);
        EXPECT_EQ(0, pixels[3 * 16 + 2]);
        // The clear is read back into the caller's memory.
        uint8_t red[2 * 2 * 4];
        over->getBytes(red, 8, Region::Make2D(0, 0, 2, 2), 0);
        for (size_t i = 0; i < memory.size(); i += 4)
        {
            EXPECT_EQ(0, memory[i]) << i;
            EXPECT_EQ(255, memory[i + 2]) << i;
        }
        EXPECT_EQ(0, released);
    }
    EXPECT_EQ(1, released);
    EXPECT_TRUE(messages.empty()) << messages[0];

    struct Case
    {
        const char* what;
        uint64_t format, levels, bytesPerRow;
        const char* message;
    };
    const Case cases[] = {
        {"rows shorter than the texture's", PixelFormatBGRA8Unorm, 1, 4,
         "bytesPerRow 4 is below the surface's row of 8 bytes"},
        {"two levels", PixelFormatBGRA8Unorm, 2, 8, "one 2D level of a plain colour format"},
        {"a depth format", PixelFormatDepth32Float, 1, 8, "one 2D level of a plain colour format"},
    };
    for (const Case& c : cases)
    {
        messages.clear();
        Ref<TextureDescriptor> bad =
            TextureDescriptor::texture2DDescriptorWithPixelFormat(c.format, 2, 2, false);
        bad->setMipmapLevelCount(c.levels);
        int calls = 0;
        EXPECT_FALSE(f.device->newTextureWithDescriptor(bad.get(), memory.data(), c.bytesPerRow,
                                                        [&calls] { ++calls; }))
            << c.what;
        ASSERT_EQ(1u, messages.size()) << c.what;
        EXPECT_NE(std::string::npos, messages[0].find(c.message)) << messages[0];
        EXPECT_NE(std::string::npos, messages[0].find("newTextureWithDescriptor:iosurface:plane:"))
            << messages[0];
        // Nothing was made, so nothing is given back: the caller keeps its memory.
        EXPECT_EQ(0, calls) << c.what;
    }
    SetValidationHandler(nullptr);
}

// The memory is the texture's contents both ways: a CPU write after the texture was sampled is what
// the next command buffer samples, and a pass's write is in the memory once its command buffer
// completed, with nothing read back by hand.
TEST(MetalRender, ATextureOverMemoryShowsWhatTheMemoryHoldsWhenTheWorkRuns)
{
    Fixture f;
    // BGRA, all blue.
    std::vector<uint8_t> memory(2 * 2 * 4);
    for (size_t i = 0; i < memory.size(); i += 4)
    {
        memory[i] = 255;
        memory[i + 3] = 255;
    }
    Ref<TextureDescriptor> d =
        TextureDescriptor::texture2DDescriptorWithPixelFormat(PixelFormatBGRA8Unorm, 2, 2, false);
    Ref<Texture> over = f.device->newTextureWithDescriptor(d.get(), memory.data(), 8, [] {});
    ASSERT_TRUE(over);
    std::vector<uint8_t> pixels = f.Sample(over.get(), 2, 2);
    EXPECT_EQ(255, pixels[2]);
    EXPECT_EQ(0, pixels[1]);
    // The caller writes green straight into the memory.
    for (size_t i = 0; i < memory.size(); i += 4)
    {
        memory[i] = 0;
        memory[i + 1] = 255;
    }
    pixels = f.Sample(over.get(), 2, 2);
    EXPECT_EQ(0, pixels[2]);
    EXPECT_EQ(255, pixels[1]);
    // A pass clears it to red: the memory holds red when the command buffer completed.
    f.Clear(over.get(), {1.0, 0.0, 0.0, 1.0});
    for (size_t i = 0; i < memory.size(); i += 4)
    {
        EXPECT_EQ(0, memory[i]) << i;
        EXPECT_EQ(0, memory[i + 1]) << i;
        EXPECT_EQ(255, memory[i + 2]) << i;
    }
    // And what the caller writes over that is sampled again.
    memory[0] = 255;
    memory[2] = 0;
    pixels = f.Sample(over.get(), 2, 2);
    EXPECT_EQ(255, pixels[2]) << "top left";
    EXPECT_EQ(0, pixels[0]) << "top left";
    EXPECT_EQ(255, pixels[4]) << "top right stays red";
}

// A texture over the top left of a wider surface: its rows are the surface's. Sampling, a pass,
// replaceRegion and getBytes all keep to the texture's part of each row.
TEST(MetalRender, ATextureOverPartOfASurfaceKeepsToItsRegion)
{
    Fixture f;
    std::vector<std::string> messages;
    SetValidationHandler([&messages](const std::string& m) { messages.push_back(m); });
    // A 3 x 3 BGRA surface: texel (x, y) has blue 10 * x + y, green 77.
    const uint64_t rowBytes = 3 * 4;
    std::vector<uint8_t> memory(rowBytes * 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            uint8_t* p = &memory[(size_t)y * rowBytes + (size_t)x * 4];
            p[0] = (uint8_t)(10 * x + y);
            p[1] = 77;
            p[2] = 0;
            p[3] = 255;
        }
    Ref<TextureDescriptor> d =
        TextureDescriptor::texture2DDescriptorWithPixelFormat(PixelFormatBGRA8Unorm, 2, 2, false);
    Ref<Texture> over = f.device->newTextureWithDescriptor(d.get(), memory.data(), rowBytes, [] {});
    ASSERT_TRUE(over);
    // Sampled texel for texel onto a 2 x 2 target (RGBA): blue is the third byte.
    std::vector<uint8_t> pixels = f.Sample(over.get(), 2, 2);
    EXPECT_EQ(0, pixels[0 * 4 + 2]);
    EXPECT_EQ(10, pixels[1 * 4 + 2]);
    EXPECT_EQ(1, pixels[2 * 4 + 2]);
    EXPECT_EQ(11, pixels[3 * 4 + 2]);
    // getBytes reads the region's texels from the surface's rows.
    uint8_t texel[4] = {};
    over->getBytes(texel, 4, Region::Make2D(1, 1, 1, 1), 0);
    EXPECT_EQ(11, texel[0]);
    // replaceRegion writes there too.
    const uint8_t white[4] = {255, 255, 255, 255};
    over->replaceRegion(Region::Make2D(0, 1, 1, 1), 0, white, 4);
    EXPECT_EQ(255, memory[rowBytes + 1]);
    // A pass writes the 2 x 2 region and leaves the third column and row of the surface as they were.
    f.Clear(over.get(), {1.0, 0.0, 0.0, 1.0});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
        {
            const uint8_t* p = &memory[(size_t)y * rowBytes + (size_t)x * 4];
            if (x < 2 && y < 2)
            {
                EXPECT_EQ(0, p[0]) << x << ", " << y;
                EXPECT_EQ(255, p[2]) << x << ", " << y;
            }
            else
            {
                EXPECT_EQ(10 * x + y, p[0]) << x << ", " << y;
                EXPECT_EQ(77, p[1]) << x << ", " << y;
            }
        }
    EXPECT_TRUE(messages.empty()) << messages[0];
    SetValidationHandler(nullptr);
}

// A texture cache's reuse: a texture over memory is pointed at other memory of its size once nothing
// but its owner holds it; the release of the memory it had runs then, and it samples the new memory.
TEST(MetalRender, ATextureOverMemoryTakesOtherMemoryOnlyWhenNothingElseHoldsIt)
{
    Fixture f;
    std::vector<std::string> messages;
    SetValidationHandler([&messages](const std::string& m) { messages.push_back(m); });
    std::vector<uint8_t> blue(2 * 2 * 4, 0), green(2 * 2 * 4, 0);
    for (size_t i = 0; i < blue.size(); i += 4)
    {
        blue[i] = blue[i + 3] = 255;
        green[i + 1] = green[i + 3] = 255;
    }
    int blueReleased = 0, greenReleased = 0;
    Ref<TextureDescriptor> d =
        TextureDescriptor::texture2DDescriptorWithPixelFormat(PixelFormatBGRA8Unorm, 2, 2, false);
    Ref<Texture> over =
        f.device->newTextureWithDescriptor(d.get(), blue.data(), 8, [&blueReleased] { ++blueReleased; });
    ASSERT_TRUE(over);
    EXPECT_EQ(255, f.Sample(over.get(), 2, 2)[2]);
    {
        // Another holder (a binding, a command buffer not yet run): refused, the memory stays.
        Ref<Texture> held = over;
        EXPECT_FALSE(over->replaceMemory(green.data(), 8, [&greenReleased] { ++greenReleased; }));
        ASSERT_EQ(1u, messages.size());
        EXPECT_NE(std::string::npos,
                  messages[0].find("replaceMemory:bytesPerRow:: the texture is still held"));
    }
    EXPECT_EQ(0, blueReleased);
    EXPECT_FALSE(over->replaceMemory(green.data(), 4, [] {}));
    EXPECT_NE(std::string::npos, messages.back().find("bytesPerRow 4 is below the surface's row of 8 bytes"));
    Ref<Texture> plain = f.MakeTexture(PixelFormatBGRA8Unorm, 2, 2);
    EXPECT_FALSE(plain->replaceMemory(green.data(), 8, [] {}));
    EXPECT_NE(std::string::npos, messages.back().find("not made over a surface's memory"));
    messages.clear();
    ASSERT_TRUE(over->replaceMemory(green.data(), 8, [&greenReleased] { ++greenReleased; }));
    EXPECT_EQ(1, blueReleased);
    const std::vector<uint8_t> pixels = f.Sample(over.get(), 2, 2);
    EXPECT_EQ(0, pixels[2]);
    EXPECT_EQ(255, pixels[1]);
    over = nullptr;
    EXPECT_EQ(1, greenReleased);
    EXPECT_TRUE(messages.empty()) << messages[0];
    SetValidationHandler(nullptr);
}

// Shadow maps: a depth texture compared by sample_compare through a file-scope sampler's compare_func
// and through a sampler state's compareFunction, and read as depth by sample. Four pixels across, the
// reference rising with x past the cleared depth of 0.4.
TEST(MetalRender, DepthTexturesAreComparedAndSampled)
{
    Fixture f;
    std::vector<std::string> messages;
    SetValidationHandler([&messages](const std::string& m) { messages.push_back(m); });
    const char source[] =
        "#include <metal_stdlib>\n"
        "using namespace metal;\n"
        "struct VIn { float4 pos [[attribute(0)]]; };\n"
        "struct V2F { float4 pos [[position]]; float2 uv; };\n"
        "struct FOut { float4 c [[color(0)]]; };\n"
        "constexpr sampler shadow(address::clamp_to_edge, filter::linear, compare_func::less_equal);\n"
        "constexpr sampler point(filter::nearest);\n"
        "vertex V2F vs(VIn input [[stage_in]])\n"
        "{\n"
        "    V2F out = { float4(input.pos.xy, 0.0, 1.0), input.pos.zw };\n"
        "    return out;\n"
        "}\n"
        "fragment FOut fs(V2F input [[stage_in]], depth2d<float> compared [[texture(0)]],\n"
        "                 depth2d<float> plain [[texture(1)]], depth2d<float> viaState [[texture(2)]],\n"
        "                 sampler state [[sampler(0)]])\n"
        "{\n"
        "    float lit = compared.sample_compare(shadow, input.uv, input.uv.x);\n"
        "    float beyond = viaState.sample_compare(state, input.uv, input.uv.x);\n"
        "    FOut out = { float4(lit, plain.sample(point, input.uv), beyond, 1.0) };\n"
        "    return out;\n"
        "}\n";
    Ref<RenderPipelineState> pipeline = f.BlitPipeline(PixelFormatRGBA8Unorm, source, "vs", "fs");
    ASSERT_TRUE(pipeline);

    Ref<Texture> depth = f.MakeTexture(PixelFormatDepth32Float, 4, 1);
    Ref<Texture> colour = f.MakeTexture(PixelFormatRGBA8Unorm, 4, 1);
    Ref<Texture> target = f.MakeTexture(PixelFormatRGBA8Unorm, 4, 1);
    ASSERT_TRUE(depth && colour && target);
    Ref<RenderPassDescriptor> clear = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
    clear->colorAttachments.objectAtIndexedSubscript(0)->setTexture(colour.get());
    Ref<RenderPassDepthAttachmentDescriptor> da =
        Ref<RenderPassDepthAttachmentDescriptor>::Adopt(new RenderPassDepthAttachmentDescriptor());
    da->setTexture(depth.get());
    da->setLoadAction(LoadActionClear);
    da->setStoreAction(StoreActionStore);
    da->setClearDepth(0.4);
    clear->setDepthAttachment(da.get());

    Ref<SamplerDescriptor> sd = Ref<SamplerDescriptor>::Adopt(new SamplerDescriptor());
    sd->setCompareFunction(CompareFunctionGreater);
    Ref<SamplerState> state = f.device->newSamplerStateWithDescriptor(sd.get());
    Ref<Buffer> vb = f.QuadVertices();
    Ref<Buffer> ib = f.QuadIndices();
    Ref<RenderPassDescriptor> pass = f.StorePass(target.get());

    Ref<CommandBuffer> cb = f.queue->commandBuffer();
    cb->renderCommandEncoderWithDescriptor(clear.get())->endEncoding();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass.get());
    e->setRenderPipelineState(pipeline.get());
    e->setVertexBuffer(vb.get(), 0, 0);
    // A colour texture where the function takes a depth texture: refused, nothing drawn.
    e->setFragmentTexture(colour.get(), 0);
    e->setFragmentTexture(depth.get(), 1);
    e->setFragmentTexture(depth.get(), 2);
    e->setFragmentSamplerState(state.get(), 0);
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, ib.get(), 0);
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find("fragment texture 0 is not a depth texture"))
        << messages[0];
    e->setFragmentTexture(depth.get(), 0);
    e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, ib.get(), 0);
    e->endEncoding();
    cb->commit();
    cb->waitUntilCompleted();
    EXPECT_EQ(1u, messages.size()) << messages.back();
    uint8_t pixels[4 * 4];
    target->getBytes(pixels, 16, Region::Make2D(0, 0, 4, 1), 0);
    // References 0.125 and 0.375 are at or before the depth (lit), 0.625 and 0.875 beyond it.
    const int lit[4] = {255, 255, 0, 0};
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(lit[x], pixels[x * 4 + 0]) << x;
        EXPECT_NEAR(102, pixels[x * 4 + 1], 1) << x;
        EXPECT_EQ(255 - lit[x], pixels[x * 4 + 2]) << x;
    }
    SetValidationHandler(nullptr);
}
// A mipmapped cube drawn into face by face and level by level, then sampled along each axis: each
// direction shows its own face.
TEST(MetalRender, ACubeDrawnIntoIsSampledFaceByFace)
{
    Fixture f;
    const char source[] =
        "#include <metal_stdlib>\n"
        "using namespace metal;\n"
        "struct VIn { float4 pos [[attribute(0)]]; };\n"
        "struct V2F { float4 pos [[position]]; float2 uv; };\n"
        "struct FOut { float4 c [[color(0)]]; };\n"
        "struct Globals { float4 direction; };\n"
        "vertex V2F vs(VIn input [[stage_in]])\n"
        "{\n"
        "    V2F out = { float4(input.pos.xy, 0.0, 1.0), input.pos.zw };\n"
        "    return out;\n"
        "}\n"
        "fragment FOut fs(V2F input [[stage_in]], constant Globals& globals [[buffer(0)]],\n"
        "                 texturecube<float> cube [[texture(0)]], sampler s [[sampler(0)]])\n"
        "{\n"
        "    FOut out = { cube.sample(s, globals.direction.xyz) };\n"
        "    return out;\n"
        "}\n";
    Ref<RenderPipelineState> pipeline = f.BlitPipeline(PixelFormatRGBA8Unorm, source, "vs", "fs");
    ASSERT_TRUE(pipeline);

    Ref<TextureDescriptor> cd = Ref<TextureDescriptor>::Adopt(new TextureDescriptor());
    cd->setTextureType(TextureTypeCube);
    cd->setPixelFormat(PixelFormatBGRA8Unorm);
    cd->setWidth(8);
    cd->setHeight(8);
    cd->setMipmapLevelCount(4);
    Ref<Texture> cube = f.device->newTextureWithDescriptor(cd.get());
    ASSERT_TRUE(cube);
    for (uint64_t level = 0; level < 4; ++level)
        for (uint64_t face = 0; face < 6; ++face)
        {
            Ref<RenderPassDescriptor> pass = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
            RenderPassColorAttachmentDescriptor* c = pass->colorAttachments.objectAtIndexedSubscript(0);
            c->setTexture(cube.get());
            c->setSlice(face);
            c->setLevel(level);
            c->setLoadAction(LoadActionClear);
            c->setStoreAction(StoreActionStore);
            c->setClearColor({face * 0.2, level * 0.25, 0.0, 1.0});
            Ref<CommandBuffer> cb = f.queue->commandBuffer();
            cb->renderCommandEncoderWithDescriptor(pass.get())->endEncoding();
            cb->commit();
            cb->waitUntilCompleted();
        }
    Ref<SamplerDescriptor> sd = Ref<SamplerDescriptor>::Adopt(new SamplerDescriptor());
    sd->setMinFilter(SamplerMinMagFilterLinear);
    sd->setMagFilter(SamplerMinMagFilterLinear);
    sd->setMipFilter(SamplerMipFilterNearest);
    Ref<SamplerState> sampler = f.device->newSamplerStateWithDescriptor(sd.get());
    Ref<Buffer> vb = f.QuadVertices();
    Ref<Buffer> ib = f.QuadIndices();
    // A 2D texture sampled through the same unit first.
    Ref<Texture> flat = f.MakeTexture(PixelFormatRGBA8Unorm, 2, 2);
    f.Clear(flat.get(), {0.5, 0.5, 0.5, 1.0});
    f.Sample(flat.get(), 2, 2);
    const float directions[6][4] = {{1, 0, 0, 0},  {-1, 0, 0, 0}, {0, 1, 0, 0},
                                    {0, -1, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
    for (int face = 0; face < 6; ++face)
    {
        Ref<Texture> target = f.MakeTexture(PixelFormatRGBA8Unorm, 2, 2);
        Ref<RenderPassDescriptor> pass = f.StorePass(target.get());
        Ref<CommandBuffer> cb = f.queue->commandBuffer();
        Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass.get());
        e->setRenderPipelineState(pipeline.get());
        e->setVertexBuffer(vb.get(), 0, 0);
        Ref<Buffer> globals = f.device->newBufferWithBytes(directions[face], 16, 0);
        e->setFragmentBuffer(globals.get(), 0, 0);
        e->setFragmentTexture(cube.get(), 0);
        e->setFragmentSamplerState(sampler.get(), 0);
        e->drawIndexedPrimitives(PrimitiveTypeTriangle, 6, IndexTypeUInt16, ib.get(), 0);
        e->endEncoding();
        cb->commit();
        cb->waitUntilCompleted();
        uint8_t pixels[4];
        target->getBytes(pixels, 8, Region::Make2D(0, 0, 1, 1), 0);
        EXPECT_NEAR(face * 51, pixels[0], 1) << face;
        EXPECT_EQ(0, pixels[1]) << face;
    }
}
} // namespace mtl::MetalRenderTesting
