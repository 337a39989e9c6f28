// The shader-variant generator: one program written once becomes a SubProgram per API and keyword
// set; Metal header lines are read from the Metal source; malformed sources are refused with their
// line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Assets/Generators/ShaderVariants.h"

namespace ShaderVariantsTests
{
// Expands a source that is expected to be valid and returns the text. ASSERT macros need a
// function returning void, so this uses EXPECT: after a failure it still returns whatever text
// there is, and the caller's comparison runs as well.
std::string Expanded(const std::string& source)
{
    ShaderVariants::Expansion out;
    std::vector<ShaderVariants::SourceError> errors;
    // The error list is tested for emptiness before its first entry is read, so a failure without
    // a message does not index an empty vector.
    EXPECT_TRUE(ShaderVariants::Expand(source, out, errors)) << (errors.empty() ? "" : errors[0].message);
    return out.text;
}

// The first error, as "line: message".
std::string FirstError(const std::string& source)
{
    // Success, or a failure that lists no error, comes back as "expanded". Real results start with
    // a line number, so that word cannot match an expected error by accident.
    ShaderVariants::Expansion out;
    std::vector<ShaderVariants::SourceError> errors;
    if (ShaderVariants::Expand(source, out, errors) || errors.empty())
        return "expanded";
    // A refused source must leave no partial text behind, which is checked here for each refused
    // case.
    EXPECT_TRUE(out.text.empty());
    return std::to_string(errors[0].line) + ": " + errors[0].message;
}
} // namespace ShaderVariantsTests

// Compares the complete output of a small source, so indentation, blank spaces and the order of
// lines all count. SubPrograms follow the order of the @variant lines and, within one line, the
// order of its APIs: gles with SPOT, gles3 with SPOT, then gles3 without keywords.
TEST(ShaderVariants, OneProgramBecomesASubProgramPerApiAndKeywordSet)
{
    // LIT is true only for gles3 with SPOT, so "c *= 2.0;" must appear in the second SubProgram
    // alone, although it comes from a block pulled in by @use. "// three" depends on the API only
    // and appears in both gles3 ones. The fp program has no @glsl section at all.
    const std::string source = "Pass {\n"
                               "@let LIT SPOT && !gles\n"
                               "@block Tint\n"
                               "@if LIT\n"
                               "  c *= 2.0;\n"
                               "@endif\n"
                               "@endblock\n"
                               "@program vp\n"
                               "@variant gles gles3 : SPOT\n"
                               "@variant gles3 :\n"
                               "@glsl\n"
                               "Bind \"vertex\" Vertex\n"
                               "@vertex\n"
                               "attribute vec4 v;\n"
                               "varying mediump vec4 c;\n"
                               "void main() { gl_Position = v; c = v; }\n"
                               "@fragment\n"
                               "uniform sampler2D t;\n"
                               "varying mediump vec4 c;\n"
                               "void main() {\n"
                               "@use Tint\n"
                               "@if gles3\n"
                               "  // three\n"
                               "@endif\n"
                               "  gl_FragColor = texture2D(t, c.xy) * c;\n"
                               "}\n"
                               "@endprogram\n"
                               "@program fp\n"
                               "@variant gles : SPOT\n"
                               "@endprogram\n"
                               "}\n";
    // For gles3, attribute becomes in, varying becomes out in the vertex part and in in the
    // fragment part, texture2D becomes texture, and gl_FragColor becomes a declared output. The
    // gles text keeps the old spellings. Each keyword gives a Keywords entry and a #define; the
    // variant without keywords has neither. The precision line is written for fragment parts only,
    // as GLSL ES has no default float precision there. Without program text, fp shrinks to
    // "!!GLES".
    const std::string expected = "Pass {\n"
                                 "    Program \"vp\" {\n"
                                 "     SubProgram \"gles \" {\n"
                                 "      Keywords { \"SPOT\" }\n"
                                 "      Bind \"vertex\" Vertex\n"
                                 "      \"!!GLES\n"
                                 "#ifdef VERTEX\n"
                                 "#define SPOT 1\n"
                                 "attribute vec4 v;\n"
                                 "varying mediump vec4 c;\n"
                                 "void main() { gl_Position = v; c = v; }\n"
                                 "#endif\n"
                                 "#ifdef FRAGMENT\n"
                                 "precision mediump float;\n"
                                 "#define SPOT 1\n"
                                 "uniform sampler2D t;\n"
                                 "varying mediump vec4 c;\n"
                                 "void main() {\n"
                                 "  gl_FragColor = texture2D(t, c.xy) * c;\n"
                                 "}\n"
                                 "#endif\n"
                                 "\"\n"
                                 "     }\n"
                                 "     SubProgram \"gles3 \" {\n"
                                 "      Keywords { \"SPOT\" }\n"
                                 "      Bind \"vertex\" Vertex\n"
                                 "      \"!!GLES3\n"
                                 "#ifdef VERTEX\n"
                                 "#version 300 es\n"
                                 "#define SPOT 1\n"
                                 "in vec4 v;\n"
                                 "out mediump vec4 c;\n"
                                 "void main() { gl_Position = v; c = v; }\n"
                                 "#endif\n"
                                 "#ifdef FRAGMENT\n"
                                 "#version 300 es\n"
                                 "precision mediump float;\n"
                                 "#define SPOT 1\n"
                                 "out mediump vec4 _glesFragData;\n"
                                 "uniform sampler2D t;\n"
                                 "in mediump vec4 c;\n"
                                 "void main() {\n"
                                 "  c *= 2.0;\n"
                                 "  // three\n"
                                 "  _glesFragData = texture(t, c.xy) * c;\n"
                                 "}\n"
                                 "#endif\n"
                                 "\"\n"
                                 "     }\n"
                                 "     SubProgram \"gles3 \" {\n"
                                 "      Bind \"vertex\" Vertex\n"
                                 "      \"!!GLES3\n"
                                 "#ifdef VERTEX\n"
                                 "#version 300 es\n"
                                 "in vec4 v;\n"
                                 "out mediump vec4 c;\n"
                                 "void main() { gl_Position = v; c = v; }\n"
                                 "#endif\n"
                                 "#ifdef FRAGMENT\n"
                                 "#version 300 es\n"
                                 "precision mediump float;\n"
                                 "out mediump vec4 _glesFragData;\n"
                                 "uniform sampler2D t;\n"
                                 "in mediump vec4 c;\n"
                                 "void main() {\n"
                                 "  // three\n"
                                 "  _glesFragData = texture(t, c.xy) * c;\n"
                                 "}\n"
                                 "#endif\n"
                                 "\"\n"
                                 "     }\n"
                                 "    }\n"
                                 "    Program \"fp\" {\n"
                                 "     SubProgram \"gles \" {\n"
                                 "      Keywords { \"SPOT\" }\n"
                                 "      \"!!GLES\"\n"
                                 "     }\n"
                                 "    }\n"
                                 "}\n";
    EXPECT_EQ(expected, ShaderVariantsTests::Expanded(source));
}

// @layout writes what the device needs from a Metal program: the vertex attributes it binds, the
// constant buffer's members at their offsets (floats packed, arrays one line per element, the size
// rounded to 16), and each texture with its dimension and its sampler.
TEST(ShaderVariants, MetalHeaderLinesAreReadFromTheSource)
{
    // The source holds traps for the reader: a semicolon inside a comment, an array member, a
    // member under @if, a struct whose [[position]] field is no vertex attribute, and textures
    // whose slots differ from their samplers' slots.
    const std::string source =
        "@program vp\n"
        "@variant metal : SPOT\n"
        "@metal\n"
        "@layout\n"
        "@text\n"
        "#include <metal_stdlib>\n"
        "using namespace metal;\n"
        "struct VGlobals\n{\n"
        "    float4x4 m;\n"
        "    float a; // a comment; not a member\n"
        "    float b;\n"
        "    float4 v[2];\n"
        "@if SPOT\n"
        "    float c;\n"
        "@endif\n"
        "};\n"
        "struct Input\n{\n"
        "    float4 vertex [[attribute(0)]];\n"
        "    float4 texcoord1 [[attribute(4)]];\n"
        "};\n"
        "struct Output\n{\n    float4 position [[position]];\n};\n"
        "vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(1)]],\n"
        "    texturecube<half> cube [[texture(2)]], sampler cubeSampler [[sampler(0)]],\n"
        "    depth2d<float> map [[texture(0)]], sampler mapSampler [[sampler(3)]])\n"
        "{\n    Output out = { input.vertex };\n    return out;\n}\n"
        "@endprogram\n";
    const std::string text = ShaderVariantsTests::Expanded(source);
    // The offsets follow from the types: the 64-byte matrix puts a at 64 and b at 68, which ends
    // at 72. A float4 needs 16-byte alignment, so v0 starts at 80 and v1 at 96, and c follows at
    // 112. The end, 116, rounds up to 128. Textures keep parameter order, not slot order: cube has
    // texture slot 2 and sampler slot 0, map has 0 and 3, each sampler being found by the
    // texture's name plus "Sampler".
    const std::string header = "      Bind \"vertex\" ATTR0\n"
                               "      Bind \"texcoord1\" ATTR4\n"
                               "      ConstBuffer \"VGlobals\" 128\n"
                               "      Matrix 0 [m]\n"
                               "      Vector 64 [a] 1\n"
                               "      Vector 68 [b] 1\n"
                               "      Vector 80 [v0]\n"
                               "      Vector 96 [v1]\n"
                               "      Vector 112 [c] 1\n"
                               "      BindCB \"VGlobals\" 1\n"
                               "      SetTexture 2 [cube] CUBE 0\n"
                               "      SetTexture 0 [map] 2D 3\n"
                               "      \"metal_vs\n";
    // Searching with the Keywords line in front and the opening of the program text at the end
    // pins the header's place: nothing may stand between these parts. The presence of c also shows
    // that @if was resolved for SPOT before the struct was measured.
    EXPECT_NE(std::string::npos, text.find("      Keywords { \"SPOT\" }\n" + header)) << text;
}

// Checks one malformed source per row against the complete first error, line number included, so
// rewording a message in the generator means changing its row here.
TEST(ShaderVariants, AMalformedSourceIsRefusedWithItsLine)
{
    const std::string program = "@program fp\n@variant gles : A\n";
    struct Case
    {
        // A std::string, not a character pointer, because many rows are joined from the prefix and
        // their own text at run time.
        std::string source;
        std::string error;
    };
    const Case cases[] = {
        {program + "@glsl\n@fragment\n@if B\nx\n@endif\n@endprogram\n",
         "5: 'B' is neither an API, a keyword of a @variant nor an earlier @let"},
        {program + "@glsl\n@fragment\n@if A\nx\n@endprogram\n", "5: @if without @endif"},
        {program + "@glsl\n@fragment\n@if A &&\n@endif\n@endprogram\n", "5: the condition ends early"},
        {program + "@glsl\n@fragment\n@use Missing\n@endprogram\n", "5: @use of an unknown block 'Missing'"},
        {"@block L\n@use L\n@endblock\n" + program + "@endprogram\n", "2: block 'L' uses itself"},
        {program + "@glsl\n@fragment\nx = \"y\";\n@endprogram\n", "5: a quote inside program text"},
        {"@program fp\n@variant metal : A\n@endprogram\n",
         "2: a metal variant, but the program has no @metal section"},
        {"@program fp\n@variant vulkan : A\n@endprogram\n", "2: unknown API 'vulkan' (gles, gles3 or metal)"},
        {program + "@variant gles : A\n@endprogram\n",
         "3: the gles variant with these keywords is listed twice"},
        {program + "@glsl\n@fragment\nx\n", "1: @program without @endprogram"},
        {"@program fp\n@variant metal :\n@metal\n@layout\n@text\nfragment void xlatMtlMain(float3 p "
         "[[stage_in]], "
         "texture2d<half> t [[texture(0)]])\n{\n}\n@endprogram\n",
         "4: @layout for the metal variant of line 2: texture t has no sampler named tSampler"},
        {"@frobnicate\n", "1: @frobnicate is not expected outside a program or block"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed source tells which row
    // failed.
    for (const Case& c : cases)
        EXPECT_EQ(c.error, ShaderVariantsTests::FirstError(c.source)) << c.source;
}

// Each output line carries the number of the source line it came from, so that a problem found in
// the expanded text can be traced to what was written by hand.
TEST(ShaderVariants, ExpandedLinesMapBackToTheSource)
{
    ShaderVariants::Expansion out;
    std::vector<ShaderVariants::SourceError> errors;
    ASSERT_TRUE(ShaderVariants::Expand("a\n@// dropped\n@program fp\n@variant gles :\n@glsl\n@fragment\n"
                                       "x\n@endprogram\nb\n",
                                       out, errors));
    // a; Program; SubProgram; "!!GLES; #ifdef; precision; x; #endif; "; }; }; b
    const std::vector<int32_t> expected = {1, 3, 4, 4, 4, 4, 7, 4, 4, 4, 8, 9};
    EXPECT_EQ(expected, out.sourceLines);
    EXPECT_EQ(7, ShaderVariants::SourceLineOf(out, 7));
    // The output has only twelve lines, so 100 lies past the end, and the answer is the last
    // line's source, 9.
    EXPECT_EQ(9, ShaderVariants::SourceLineOf(out, 100));
}
