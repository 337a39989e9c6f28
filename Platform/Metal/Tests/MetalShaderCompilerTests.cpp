// The layer's compiler: the subset goes through to GLSL that GL accepts; anything else fails with its
// line.
#include <gtest/gtest.h>

#include "Platform/Metal/Metal.h"
#include "Platform/Metal/MetalShaderCompiler.h"

namespace mtl::MetalShaderCompilerTesting
{
const char kHead[] = "#include <metal_stdlib>\nusing namespace metal;\n"
                     "struct V2F { float4 pos [[position]]; float2 uv; };\n"
                     "struct FOut { half4 c [[color(0)]]; };\n";

TEST(MetalShaderCompiler, TheSubsetCompilesAndLinks)
{
    const std::string source = std::string(kHead) +
                               "struct VIn { float4 pos [[attribute(0)]]; float2 uv [[attribute(3)]]; };\n"
                               "struct G { float4x4 m; float3 v; float s; half4 h; float4 a[4]; };\n"
                               "constexpr sampler lin(address::repeat, filter::linear, mip_filter::none);\n"
                               "vertex V2F vs(VIn input [[stage_in]], constant G& g [[buffer(0)]])\n"
                               "{\n"
                               "    float4 p = g.m * input.pos;\n"
                               "    if (g.s > 0.5) { p.xy = p.yx; } else p.z = saturate(p.z);\n"
                               "    for (int i = 0; i < 4; i++) { if (i > 2) break; p += g.a[i]; }\n"
                               "    V2F out = { p, fmod(input.uv, float2(1.0)) };\n"
                               "    return out;\n"
                               "}\n"
                               "fragment FOut fs(V2F input [[stage_in]], texture2d<half> t [[texture(2)]])\n"
                               "{\n"
                               "    half4 c = t.sample(lin, input.uv, level(0.0));\n"
                               "    if (c.a < 0.1h) discard_fragment();\n"
                               "    FOut out = { half4(mix(c.rgb, half3(1.0), 0.5h), c.a) };\n"
                               "    return out;\n"
                               "}\n";
    Ref<Device> device = CreateSystemDefaultDevice();
    Ref<Error> error;
    Ref<Library> library = device->newLibraryWithSource(source, nullptr, &error);
    ASSERT_TRUE(library) << error->localizedFailureReason();
    Ref<Function> vs = library->newFunctionWithName("vs");
    Ref<Function> fs = library->newFunctionWithName("fs");
    ASSERT_TRUE(vs && fs);
    EXPECT_FALSE(library->newFunctionWithName("missing"));
    // Metal's layout: a float3 takes 16 bytes, so s sits at 80, h at 88 (8-aligned), and the struct
    // rounds up to its 16-byte alignment.
    const ReflectedBuffer& g = vs->reflection().buffers[0];
    ASSERT_EQ(5u, g.members.size());
    EXPECT_EQ(0u, g.members[0].offset);
    EXPECT_EQ(64u, g.members[1].offset);
    EXPECT_EQ(80u, g.members[2].offset);
    EXPECT_EQ(88u, g.members[3].offset);
    EXPECT_EQ(96u, g.members[4].offset);
    EXPECT_EQ(4, g.members[4].arrayCount);
    EXPECT_EQ(160u, g.size);
    EXPECT_EQ(2, fs->reflection().textures[0].index);
    EXPECT_EQ(0, fs->reflection().textures[0].constexprSampler);
    Ref<RenderPipelineDescriptor> d = Ref<RenderPipelineDescriptor>::Adopt(new RenderPipelineDescriptor());
    d->setVertexFunction(vs.get());
    d->setFragmentFunction(fs.get());
    d->colorAttachments.objectAtIndexedSubscript(0)->setPixelFormat(PixelFormatRGBA8Unorm);
    Ref<VertexDescriptor> v = Ref<VertexDescriptor>::Adopt(new VertexDescriptor());
    v->attributes.objectAtIndexedSubscript(0)->setFormat(VertexFormatFloat4);
    v->attributes.objectAtIndexedSubscript(0)->setBufferIndex(1);
    v->attributes.objectAtIndexedSubscript(3)->setFormat(VertexFormatFloat2);
    v->attributes.objectAtIndexedSubscript(3)->setBufferIndex(1);
    v->attributes.objectAtIndexedSubscript(3)->setOffset(16);
    v->layouts.objectAtIndexedSubscript(1)->setStride(24);
    d->setVertexDescriptor(v.get());
    Ref<RenderPipelineState> state = device->newRenderPipelineStateWithDescriptor(d.get(), &error);
    EXPECT_TRUE(state) << (error ? error->localizedFailureReason() : "");
}

TEST(MetalShaderCompiler, TextOutsideTheSubsetFailsWithItsLine)
{
    struct Case
    {
        const char* body;
        int32_t line;
        const char* message;
    };
    // The head is 4 lines; the function starts at line 5.
    const Case cases[] = {
        {"fragment FOut f(V2F input [[stage_in]])\n{\n    int i = 0;\n    while (i < 2) { ++i; }\n"
         "    FOut o = { half4(0) };\n    return o;\n}\n",
         8, "unsupported construct 'while'"},
        {"fragment FOut f(V2F input [[stage_in]])\n{\n    FOut o = { atan2(input.uv.x, input.uv.y) };\n    "
         "return o;\n}\n",
         7, "use of undeclared function 'atan2'"},
        {"fragment FOut f(V2F input [[stage_in]])\n{\n    FOut o = { half4(x) };\n    return o;\n}\n", 7,
         "use of undeclared identifier 'x'"},
        {"fragment FOut f(V2F input [[stage_in]], device float* p [[buffer(0)]])\n{\n    return FOut();\n}\n",
         5, "unsupported address space 'device'"},
        {"kernel void k() {}\n", 5, "unsupported declaration starting with 'kernel'"},
        {"vertex FOut v() { FOut o; return o; }\n", 5,
         "a vertex function must return a struct with a [[position]] member"},
        {"fragment FOut f(V2F input [[stage_in]])\n{\n    FOut o = { half4(0) };\n    return o;\n", 6,
         "unterminated function body"},
        // Shadow maps: a comparison needs a depth texture and a sampler with a compare function; GL
        // cannot read one depth texture both ways.
        {"constexpr sampler c(compare_func::less_equal);\n"
         "fragment FOut f(V2F input [[stage_in]], texture2d<float> t [[texture(0)]])\n{\n"
         "    FOut o = { half4(t.sample_compare(c, input.uv, 0.5)) };\n    return o;\n}\n",
         8, "sample_compare needs a depth2d texture"},
        {"constexpr sampler c(filter::linear);\n"
         "fragment FOut f(V2F input [[stage_in]], depth2d<float> t [[texture(0)]])\n{\n"
         "    FOut o = { half4(t.sample_compare(c, input.uv, 0.5)) };\n    return o;\n}\n",
         8, "sample_compare needs a sampler with a compare_func"},
        {"constexpr sampler c(compare_func::less);\n"
         "fragment FOut f(V2F input [[stage_in]], depth2d<float> t [[texture(0)]])\n{\n"
         "    float a = t.sample_compare(c, input.uv, 0.5);\n"
         "    FOut o = { half4(a + t.sample(c, input.uv)) };\n    return o;\n}\n",
         9, "is both sampled and compared"},
        {"fragment FOut f(V2F input [[stage_in]], depth2d<half> t [[texture(0)]])\n{\n    return "
         "FOut();\n}\n",
         5, "depth textures of float only"},
        {"constexpr sampler c(compare_func::lequal);\n", 5, "unsupported compare function 'lequal'"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::shared_ptr<ShaderReflection>> functions;
        ShaderCompileError error;
        EXPECT_FALSE(CompileMetalShaderSource(std::string(kHead) + c.body, functions, error)) << c.message;
        EXPECT_EQ(c.line, error.line) << c.message << " / " << error.reason;
        EXPECT_NE(std::string::npos, error.reason.find(c.message)) << error.reason;
        EXPECT_NE(std::string::npos, error.reason.find("program_source:" + std::to_string(c.line) + ":"))
            << error.reason;
        EXPECT_FALSE(error.description.empty());
    }
    std::vector<std::shared_ptr<ShaderReflection>> functions;
    ShaderCompileError error;
    EXPECT_FALSE(CompileMetalShaderSource("#import <Foundation/Foundation.h>\n", functions, error));
    EXPECT_EQ(1, error.line);
}
} // namespace mtl::MetalShaderCompilerTesting
