// The layer's compiler: the subset goes through to GLSL that GL accepts; anything else fails with its
// line.
#include <gtest/gtest.h>

#include "Platform/Metal/Metal.h"
#include "Platform/Metal/MetalShaderCompiler.h"

namespace mtl::MetalShaderCompilerTesting
{
// Both entry structs sit in this shared prefix, and the expected line numbers below count its
// lines: a line added here shifts the numbers in the failure table and the 10 expected of the
// skipped-lines case. Texts that come before the prefix keep their own numbering from 1.
const char kHead[] = "#include <metal_stdlib>\nusing namespace metal;\n"
                     "struct V2F { float4 pos [[position]]; float2 uv; };\n"
                     "struct FOut { half4 c [[color(0)]]; };\n";

TEST(MetalShaderCompiler, TheSubsetCompilesAndLinks)
{
    // The attribute indices 0 and 3 and texture index 2 leave gaps on purpose of the checks below:
    // the reflection and the vertex descriptor must work with the indices written in the source,
    // not with positions in a list. The bodies mix swizzle assignment, a dangling else, a loop
    // with break, brace initialisers and half literals, so one failure here can come from any of
    // these.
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
    // An assertion, since the library is dereferenced next; the streamed reason is evaluated only
    // when the assertion fails, which is when the error is expected to be set.
    ASSERT_TRUE(library) << error->localizedFailureReason();
    Ref<Function> vs = library->newFunctionWithName("vs");
    Ref<Function> fs = library->newFunctionWithName("fs");
    ASSERT_TRUE(vs && fs);
    // An unknown name yields an empty reference, which callers can test, and does not disturb the
    // two functions already fetched.
    EXPECT_FALSE(library->newFunctionWithName("missing"));
    // Metal's layout: a float3 takes 16 bytes, so s sits at 80, h at 88 (8-aligned), and the struct
    // rounds up to its 16-byte alignment.
    const ReflectedBuffer& g = vs->reflection().buffers[0];
    // The count is asserted before members 0 to 4 are indexed, because a shorter list would make
    // those reads run past its end.
    ASSERT_EQ(5u, g.members.size());
    EXPECT_EQ(0u, g.members[0].offset);
    EXPECT_EQ(64u, g.members[1].offset);
    EXPECT_EQ(80u, g.members[2].offset);
    EXPECT_EQ(88u, g.members[3].offset);
    EXPECT_EQ(96u, g.members[4].offset);
    EXPECT_EQ(4, g.members[4].arrayCount);
    // The half4 at 88 takes 8 bytes, so the array starts at 96; its four float4 elements take 64
    // bytes and end at 160. That is already a multiple of 16, so the final rounding adds nothing
    // here.
    EXPECT_EQ(160u, g.size);
    // The function's only texture is entry 0 of the list, while its index field holds the 2 from
    // [[texture(2)]]. The position in the list and the binding index are separate things.
    EXPECT_EQ(2, fs->reflection().textures[0].index);
    EXPECT_EQ(0, fs->reflection().textures[0].constexprSampler);
    Ref<RenderPipelineDescriptor> d = Ref<RenderPipelineDescriptor>::Adopt(new RenderPipelineDescriptor());
    d->setVertexFunction(vs.get());
    d->setFragmentFunction(fs.get());
    d->colorAttachments.objectAtIndexedSubscript(0)->setPixelFormat(PixelFormatRGBA8Unorm);
    Ref<VertexDescriptor> v = Ref<VertexDescriptor>::Adopt(new VertexDescriptor());
    // Attributes 0 and 3 match the two members of VIn. Both are fetched from buffer 1, because
    // vertex data and constant buffers share Metal's buffer indices and the vertex function
    // already uses buffer 0 for G.
    v->attributes.objectAtIndexedSubscript(0)->setFormat(VertexFormatFloat4);
    v->attributes.objectAtIndexedSubscript(0)->setBufferIndex(1);
    v->attributes.objectAtIndexedSubscript(3)->setFormat(VertexFormatFloat2);
    v->attributes.objectAtIndexedSubscript(3)->setBufferIndex(1);
    v->attributes.objectAtIndexedSubscript(3)->setOffset(16);
    // One vertex is a float4 at offset 0 and a float2 at offset 16, so 16 + 8 gives a stride of
    // 24.
    v->layouts.objectAtIndexedSubscript(1)->setStride(24);
    d->setVertexDescriptor(v.get());
    // The two functions meet for the first time here, where the V2F written by vs has to match the
    // one read by fs. The error reference is used again from the library call, and is tested
    // before it is read in case a failure left it empty.
    Ref<RenderPipelineState> state = device->newRenderPipelineStateWithDescriptor(d.get(), &error);
    EXPECT_TRUE(state) << (error ? error->localizedFailureReason() : "");
}

TEST(MetalShaderCompiler, TextOutsideTheSubsetFailsWithItsLine)
{
    struct Case
    {
        const char* body;
        int32_t line;
        // Matched as a part of the reason, so the text around it may change without breaking the
        // case.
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
        // Fresh results for each case, so a line or reason left by one failure cannot satisfy the
        // checks of the next.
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

// The preprocessor: one text with its variants chosen by #define lines, as the shader files write
// them. Branches not taken are not read; every line keeps its number.
TEST(MetalShaderCompiler, ThePreprocessorChoosesTheBranchesOfTheDefinedNames)
{
    // G always has member a, then exactly one of b, c or d, then e when SOFT is defined. The
    // member names and the size therefore show which branches were taken. The text under #if 0
    // would not parse if it were read, and e takes its array length from the value of SOFT.
    const std::string body = "struct G\n{\n    float4 a;\n"
                             "#if defined(POINT) || defined(SPOT)\n    float4 b;\n"
                             "#elif defined(DIRECTIONAL) && !defined(COOKIE)\n    float4x4 c;\n"
                             "#else\n    float d;\n#endif\n"
                             "#ifdef SOFT\n    float4 e[SOFT];\n#endif\n};\n"
                             "fragment FOut fs(V2F input [[stage_in]], constant G& g [[buffer(0)]])\n{\n"
                             "#if 0\n    this is not read\n#endif\n"
                             "    FOut out = { half4(g.a) };\n    return out;\n}\n";
    struct Case
    {
        const char* defines;
        // In declaration order, since the whole list is compared with the reflected one.
        std::vector<std::string> members;
        uint32_t size;
    };
    // The sizes follow from 16 bytes for a: with b it is 32, with c 16 + 64 = 80, and with b and
    // four elements of e 16 + 16 + 64 = 96. With d the end is at 20, which rounds up to 32. SPOT
    // has no value and still counts as defined, and the #undef in the last case brings back the
    // DIRECTIONAL branch.
    const Case cases[] = {
        {"#define POINT 1\n", {"a", "b"}, 32},
        {"#define SPOT\n#define SOFT 4\n", {"a", "b", "e"}, 96},
        {"#define DIRECTIONAL 1\n", {"a", "c"}, 80},
        {"#define DIRECTIONAL 1\n#define COOKIE 1\n", {"a", "d"}, 32},
        {"#define DIRECTIONAL 1\n#define COOKIE 1\n#undef COOKIE\n", {"a", "c"}, 80},
    };
    for (const Case& c : cases)
    {
        std::vector<std::shared_ptr<ShaderReflection>> functions;
        ShaderCompileError error;
        // The defines go ahead of the prefix so that they are in force when the body's
        // conditionals are read. An assertion here ends the whole test, not just this case.
        ASSERT_TRUE(CompileMetalShaderSource(std::string(c.defines) + kHead + body, functions, error))
            << c.defines << error.reason;
        // Only the fragment function is declared, so exactly one entry is expected, and the check
        // guards the functions[0] below.
        ASSERT_EQ(1u, functions.size());
        const ReflectedBuffer& g = functions[0]->buffers.at(0);
        std::vector<std::string> names;
        for (const ReflectedMember& m : g.members)
            names.push_back(m.name);
        EXPECT_EQ(c.members, names) << c.defines;
        EXPECT_EQ(c.size, g.size) << c.defines;
    }
    // A defined name in the text is replaced by its value; a failure after skipped lines keeps its line.
    std::vector<std::shared_ptr<ShaderReflection>> functions;
    ShaderCompileError error;
    // Both branches declare a variable named out, so reading the #else branch as well would
    // declare it twice. SCALE stands as a constructor argument, where only its replacement 0.5 is
    // a known expression.
    const std::string scaled = "#define SCALE 0.5\n" + std::string(kHead) +
                               "fragment FOut fs(V2F input [[stage_in]])\n{\n#if 1\n"
                               "    FOut out = { half4(SCALE) };\n#else\n    FOut out = { half4(0.0) };\n"
                               "#endif\n    return out;\n}\n";
    ASSERT_TRUE(CompileMetalShaderSource(scaled, functions, error)) << error.reason;
    const std::string late = std::string(kHead) + "#ifdef NOTHING\nfoo\n#endif\n"
                                                  "fragment FOut fs(V2F input [[stage_in]])\n{\n"
                                                  "    FOut out = { half4(x) };\n    return out;\n}\n";
    EXPECT_FALSE(CompileMetalShaderSource(late, functions, error));
    EXPECT_EQ(10, error.line) << error.reason;
}

TEST(MetalShaderCompiler, DirectivesOutsideThePreprocessorSubsetFailWithTheirLine)
{
    struct Case
    {
        const char* text;
        int32_t line;
        const char* message;
    };
    const Case cases[] = {
        {"#pragma once\n", 1, "unsupported preprocessor directive '#pragma once'"},
        {"\n#define MUL(a, b) a * b\n", 2, "function-like macros are not supported ('MUL')"},
        {"#if defined(A)\n\n", 1, "unterminated #if"},
        {"#endif\n", 1, "#endif without #if"},
        {"#if 1\n#else\n#elif 1\n#endif\n", 3, "#elif after #else"},
        {"\n\n#if A < 2\n#endif\n", 3, "unsupported #if expression 'A < 2'"},
        {"#if defined()\n#endif\n", 1, "unsupported #if expression"},
        {"#ifdef\n#endif\n", 1, "#ifdef needs a name"},
        {"#include \"local.h\"\n", 1, "unsupported preprocessor directive"},
    };
    for (const Case& c : cases)
    {
        std::vector<std::shared_ptr<ShaderReflection>> functions;
        ShaderCompileError error;
        // The program after the text is valid by itself, so a failure has to come from the
        // directive under test.
        EXPECT_FALSE(CompileMetalShaderSource(std::string(c.text) + kHead +
                                                  "fragment FOut fs(V2F input [[stage_in]])\n{\n"
                                                  "    FOut out = { half4(1.0) };\n    return out;\n}\n",
                                              functions, error))
            << c.message;
        EXPECT_EQ(c.line, error.line) << c.message << " / " << error.reason;
        EXPECT_NE(std::string::npos, error.reason.find(c.message)) << error.reason;
    }
    // Inside a branch not taken, only the conditional directives count.
    std::vector<std::shared_ptr<ShaderReflection>> functions;
    ShaderCompileError error;
    EXPECT_TRUE(CompileMetalShaderSource(std::string("#if 0\n#pragma anything\n#define F(x) x\n#endif\n") +
                                             kHead +
                                             "fragment FOut fs(V2F input [[stage_in]])\n{\n"
                                             "    FOut out = { half4(1.0) };\n    return out;\n}\n",
                                         functions, error))
        << error.reason;
}
// Half values are of medium precision, and a texture of half is sampled through a mediump sampler, as
// an OpenGL ES fragment program's colours and samplers of the default precision are: the GL driver
// computes and filters those at its own (lower) precision, and the same program on both devices must
// read and blend alike. Float values and textures of float keep the highp default.
TEST(MetalShaderCompiler, HalfValuesAndTexturesOfHalfAreOfMediumPrecision)
{
    std::vector<std::shared_ptr<ShaderReflection>> functions;
    ShaderCompileError error;
    // One half and one float texture go through the same expression, each with its own sampler
    // argument, so the output must hold both precisions side by side and neither may spread to the
    // other.
    ASSERT_TRUE(CompileMetalShaderSource(
        std::string(kHead) +
            "fragment FOut fs(V2F input [[stage_in]], texture2d<half> low [[texture(0)]],\n"
            "                 sampler lowSampler [[sampler(0)]], texture2d<float> high [[texture(1)]],\n"
            "                 sampler highSampler [[sampler(1)]])\n{\n"
            "    float2 uv = input.uv;\n"
            "    half4 tint = half4(uv.x, uv.y, 0.5, 1.0);\n"
            "    FOut out = { low.sample(lowSampler, uv) * tint * half4(high.sample(highSampler, uv)) };\n"
            "    return out;\n}\n",
        functions, error))
        << error.reason;
    ASSERT_EQ(1u, functions.size());
    const ShaderReflection& f = *functions[0];
    // The checks below take entry 0 as the half texture and entry 1 as the float one, so both must
    // be present before their names are read.
    ASSERT_EQ(2u, f.textures.size());
    // The uniform names come from the reflection, which keeps the check independent of how they
    // are generated; the rest is matched to the letter, spaces included. The plain literals are
    // wrapped in std::string because a braced list in a range-for needs elements of one type. The
    // tint line covers a half built from float values, which goes through xlt_half besides being
    // declared mediump.
    for (const std::string& expected :
         {"uniform mediump sampler2D " + f.textures[0].uniformName + ";",
          "uniform sampler2D " + f.textures[1].uniformName + ";", std::string("mediump vec4 tint"),
          std::string("xlt_half(vec4(uv.x,uv.y,0.5,1.0))"), std::string("out mediump vec4 xlt_c0;"),
          std::string("mediump vec4 c;")})
        EXPECT_NE(std::string::npos, f.glsl.find(expected)) << expected << "\n" << f.glsl;
    // The opposite check: uv is a float2, so its declaration must carry no mediump qualifier.
    EXPECT_EQ(std::string::npos, f.glsl.find("mediump vec2 uv")) << f.glsl;
}

} // namespace mtl::MetalShaderCompilerTesting
