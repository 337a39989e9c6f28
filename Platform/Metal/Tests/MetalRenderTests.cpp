// Passes, pipelines and draws carried out on the layer's GL context, read back as the device would.
#include <gtest/gtest.h>

#include <cstring>

#include "Platform/Metal/Metal.h"

namespace
{
using namespace mtl;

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

    Ref<RenderPipelineState> BlitPipeline(uint64_t format)
    {
        Ref<Error> error;
        Ref<Library> library = device->newLibraryWithSource(kBlitSource, nullptr, &error);
        EXPECT_TRUE(library) << (error ? error->localizedFailureReason() : "");
        Ref<RenderPipelineDescriptor> d =
            Ref<RenderPipelineDescriptor>::Adopt(new RenderPipelineDescriptor());
        d->setVertexFunction(library->newFunctionWithName("vprog").get());
        d->setFragmentFunction(library->newFunctionWithName("fshader").get());
        d->colorAttachments.objectAtIndexedSubscript(0)->setPixelFormat(format);
        Ref<VertexDescriptor> v = Ref<VertexDescriptor>::Adopt(new VertexDescriptor());
        v->attributes.objectAtIndexedSubscript(0)->setFormat(VertexFormatFloat4);
        v->layouts.objectAtIndexedSubscript(0)->setStride(16);
        d->setVertexDescriptor(v.get());
        Ref<RenderPipelineState> state = device->newRenderPipelineStateWithDescriptor(d.get(), &error);
        EXPECT_TRUE(state) << (error ? error->localizedFailureReason() : "");
        return state;
    }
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
    const float quad[] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0};
    const uint16_t indices[] = {0, 1, 2, 2, 3, 0};
    Ref<Buffer> vb = f.device->newBufferWithBytes(quad, sizeof(quad), 0);
    Ref<Buffer> ib = f.device->newBufferWithBytes(indices, sizeof(indices), 0);
    Ref<RenderPassDescriptor> pass = Ref<RenderPassDescriptor>::Adopt(new RenderPassDescriptor());
    pass->colorAttachments.objectAtIndexedSubscript(0)->setTexture(target.get());
    pass->colorAttachments.objectAtIndexedSubscript(0)->setStoreAction(StoreActionStore);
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
} // namespace
