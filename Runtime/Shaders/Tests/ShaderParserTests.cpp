/*
 * Runs shader source text through ParseShaderSource and checks the tree it builds, the errors it
 * reports and the lines they carry. Parsed owns the tree and the error list of one parse; Parse
 * fills it, Pass reaches a pass inside it, and Messages prints the errors when an assertion fails.
 * Tests that read the tree assert first that it is not null, because a syntax error leaves none.
 * Errors in meaning, such as a number out of range, are reported but keep the tree. Several tests
 * also require ParserStateDepth to be 0 afterwards, for failed parses as well as good ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Tests/Support/ShaderTestSources.h"

namespace ShaderDesc::ShaderParserTesting
{
namespace
{
// Owns the tree, which the destructor deletes; after a failed parse the pointer it hands on is
// null. Fill it through a reference as Parse does: a copy would hold the same pointer, and both
// destructors would delete the same tree.
struct Parsed
{
    ShaderErrors errors;
    ParserShader* shader = nullptr;
    ~Parsed() { VexelDelete(shader, kMemShader); }
    // The cast is unchecked and a subshader's list also holds grab and use passes, so the index
    // must be that of a normal pass. Neither index is range checked here; assert the sizes first
    // where they are in doubt.
    const ParserPass& Pass(size_t subShader, size_t pass) const
    {
        return *static_cast<const ParserPass*>(shader->subShaders[subShader]->passes[pass]);
    }
};

// Use a Parsed for one parse only: a second call would overwrite the pointer and lose the first
// tree. The default renderer keeps the subprograms of every platform, so tests that don't care
// about the API see all of them.
void Parse(Parsed& parsed, const std::string& text, int32_t renderer = kGfxRendererNull)
{
    // The length is passed along with the pointer, so a NUL inside the text reaches the parser
    // instead of ending the input. The NUL rows in ErrorMessagesAndLines depend on this.
    parsed.shader = ParseShaderSource(text.data(), text.size(), renderer, parsed.errors);
}

std::string Messages(const ShaderErrors& errors)
{
    std::string text;
    // One line per entry, such as "error 2: Shader program had errors". The range test searches
    // this text for part of a message, so a change of format must keep the message itself in one
    // piece.
    for (const ShaderError& e : errors.GetErrors())
        text += std::string(e.warning ? "warning " : "error ") + std::to_string(e.line) + ": " + e.message.c_str() +
                "\n";
    return text;
}

std::string InPass(const std::string& commands)
{
    return "Shader \"t\" { SubShader { Pass { " + commands + " } } }";
}

// Interning gives the same number for the same name, so an expected property can be compared by ID
// with what the parser stored.
int32_t Id(const char* name)
{
    return InternPropertyName(name);
}
} // namespace

TEST(ShaderParser, EmptyShaderHasItsNameOnly)
{
    Parsed parsed;
    Parse(parsed, "Shader \"My/Shader\" { }");
    ASSERT_NE(nullptr, parsed.shader) << Messages(parsed.errors);
    EXPECT_EQ("My/Shader", parsed.shader->name);
    // The name can still be asked for after the parse has returned, not just while it runs.
    EXPECT_STREQ("My/Shader", GetCurrentShaderName());
    EXPECT_TRUE(parsed.shader->properties.empty());
    EXPECT_TRUE(parsed.shader->subShaders.empty());
    EXPECT_TRUE(parsed.errors.GetErrors().empty());
    EXPECT_EQ(0, ParserStateDepth());
}

TEST(ShaderParser, EmptyPassHasTheInitialState)
{
    Parsed parsed;
    // The text begins with the UTF-8 byte order mark, which the parser has to pass over before the
    // first word. The last hex escape ends at the S because S is no hex digit; a following letter
    // from A to F would be read as part of it.
    Parse(parsed, "\xEF\xBB\xBFShader \"t\" { Properties { } SubShader { Pass { } } }");
    ASSERT_NE(nullptr, parsed.shader) << Messages(parsed.errors);
    ASSERT_EQ(1u, parsed.shader->subShaders.size());
    ASSERT_EQ(1u, parsed.shader->subShaders[0]->passes.size());
    const ParserPass& pass = parsed.Pass(0, 0);
    EXPECT_EQ(kParserPassNormal, pass.kind);
    const ParserState& s = pass.state;
    // These are the values a pass gets with no commands at all. Depth test 4 is also what "ZTest
    // On" gives, cull mode 2 is neither Off (0) nor Front (1), and mask 15 has all four bits set,
    // where "ColorMask RB" gives 10.
    EXPECT_EQ(ParserValue(4), s.zTest);
    EXPECT_EQ(ParserValue(1), s.zWrite);
    EXPECT_EQ(ParserValue(2), s.cullMode);
    EXPECT_EQ(ParserValue(15), s.colorMask);
    EXPECT_EQ(1.1f, s.color.a.value);
    // Index 2 is the entry that CompBack writes, as RenderStateCommands shows; PassFront writes
    // index 1.
    EXPECT_EQ(ParserValue(8), s.stencil[2].comp);
    EXPECT_EQ(ParserValue(255), s.stencilReadMask);
    // Fog values start out bound to built-in properties, not to plain numbers, so the property ID
    // is part of the expected default.
    EXPECT_EQ(ParserValue(0, Id("vexel_FogStart")), s.fogStart);
    EXPECT_EQ(Id("vexel_FogColor"), s.fogColor.propertyID);
    EXPECT_EQ(-1, s.fogMode);
    // A pass without a GpuProgramID keeps -1; the shader with every construct sets 12345 instead.
    EXPECT_EQ(-1, s.gpuProgramID);
    EXPECT_EQ(ParserState().channels, s.channels);
    EXPECT_TRUE(pass.tags.empty());
    // Without a Program block each slot stays null, so code that walks the slots must test them
    // before use.
    for (ParserSubProgramList* slot : pass.programs)
        EXPECT_EQ(nullptr, slot);
}

TEST(ShaderParser, RenderStateCommands)
{
    // Each row checks one field, so a command may appear twice to check two. One Blend pair also
    // sets the alpha factors: "SrcAlpha OneMinusSrcAlpha" gives dstBlendAlpha 10, while "SrcAlpha
    // One, Zero DstColor" gives the alpha its own 2. A later "Blend Off" replaces the earlier
    // pair, leaving dstBlend 0 and srcBlendAlpha 1.
    struct Case
    {
        const char* commands;
        // A pointer to member lets one loop check different fields, but only direct members of
        // type ParserValue. Array elements and plain integers need checks of their own, as below
        // the loop.
        ParserValue ParserState::*field;
        // A property in square brackets is expected as the number 0 together with the interned ID,
        // so "Cull [_CullProp]" differs from "Cull Off", which is a plain 0.
        ParserValue expected;
    } cases[] = {
        {"ZTest Off", &ParserState::zTest, ParserValue(0)},
        {"ZTest On", &ParserState::zTest, ParserValue(4)},
        {"ZTest Greater", &ParserState::zTest, ParserValue(5)},
        {"ZTest [_ZTestProp]", &ParserState::zTest, ParserValue(0, Id("_ZTestProp"))},
        {"Cull [_CullProp]", &ParserState::cullMode, ParserValue(0, Id("_CullProp"))},
        {"Cull Off", &ParserState::cullMode, ParserValue(0)},
        {"Cull Front", &ParserState::cullMode, ParserValue(1)},
        {"Blend SrcAlpha OneMinusSrcAlpha", &ParserState::srcBlend, ParserValue(5)},
        {"Blend SrcAlpha OneMinusSrcAlpha", &ParserState::dstBlendAlpha, ParserValue(10)},
        {"Blend SrcAlpha One, Zero DstColor", &ParserState::dstBlendAlpha, ParserValue(2)},
        {"Blend SrcAlpha One Blend Off", &ParserState::dstBlend, ParserValue(0)},
        {"Blend SrcAlpha One Blend Off", &ParserState::srcBlendAlpha, ParserValue(1)},
        {"BlendOp Max", &ParserState::blendOpAlpha, ParserValue(4)},
        {"BlendOp Max, HSLLuminosity", &ParserState::blendOpAlpha, ParserValue(35)},
        {"ColorMask RB", &ParserState::colorMask, ParserValue(10)},
        {"ColorMask Off", &ParserState::colorMask, ParserValue(0)},
        {"ZWrite Off", &ParserState::zWrite, ParserValue(0)},
        {"AlphaToMask On", &ParserState::alphaToMask, ParserValue(1)},
        {"Offset 1, [_Units]", &ParserState::offsetUnits, ParserValue(0, Id("_Units"))},
        {"AlphaTest Greater [_Cut]", &ParserState::alphaTestReference, ParserValue(0, Id("_Cut"))},
        {"Stencil { Ref 3 CompBack Equal }", &ParserState::stencilRef, ParserValue(3)},
        {"Fog { Range 1, 2 }", &ParserState::fogEnd, ParserValue(2)},
        {"Material { Shininess 0.5 }", &ParserState::shininess, ParserValue(0.5f)},
    };
    for (const Case& c : cases)
    {
        Parsed parsed;
        Parse(parsed, InPass(c.commands));
        ASSERT_NE(nullptr, parsed.shader) << c.commands << "\n" << Messages(parsed.errors);
        // Member access binds tighter than the pointer-to-member operator, so this reads the
        // state's field chosen by c.field and needs no parentheses.
        EXPECT_EQ(c.expected, parsed.Pass(0, 0).state.*c.field) << c.commands;
    }
    // Two command groups follow each other without a separator, and both must take effect.
    // alphaTestFunction is compared as a plain number, unlike the ParserValue fields in the table.
    Parsed alpha;
    Parse(alpha, InPass("AlphaTest Greater 0.5 Stencil { CompBack Equal PassFront Replace }"));
    ASSERT_NE(nullptr, alpha.shader);
    EXPECT_EQ(5, alpha.Pass(0, 0).state.alphaTestFunction);
    EXPECT_EQ(ParserValue(3), alpha.Pass(0, 0).state.stencil[2].comp);
    EXPECT_EQ(ParserValue(2), alpha.Pass(0, 0).state.stencil[1].pass);
}

TEST(ShaderParser, StateInheritanceAndTags)
{
    Parsed parsed;
    // The Category holds two subshaders and a third stands outside it. ZWrite Off should reach the
    // first two and stop there, and "Cull Front" sits between the two passes of the first
    // subshader.
    Parse(parsed, "Shader \"t\" { Category { ZWrite Off SubShader { Tags { \"Queue\" = \"Geometry\" } LOD 300 "
                  "Pass { Tags { \"Queue\" = \"Overlay\" \"A\" = \"1\" \"A\" = \"2\" } } Cull Front Pass { } } "
                  "SubShader { Pass { } } } SubShader { Pass { } } }");
    ASSERT_NE(nullptr, parsed.shader) << Messages(parsed.errors);
    // A Category leaves no level of its own in the tree: its subshaders join the one outside in a
    // single list, in text order.
    ASSERT_EQ(3u, parsed.shader->subShaders.size());
    EXPECT_EQ(ParserValue(0), parsed.Pass(0, 0).state.zWrite);
    EXPECT_EQ(ParserValue(0), parsed.Pass(1, 0).state.zWrite);
    // Leaving the Category restores the earlier state, so this pass is back at the initial value
    // 1.
    EXPECT_EQ(ParserValue(1), parsed.Pass(2, 0).state.zWrite);
    // A command between passes applies to the later pass only.
    EXPECT_EQ(ParserValue(2), parsed.Pass(0, 0).state.cullMode);
    EXPECT_EQ(ParserValue(1), parsed.Pass(0, 1).state.cullMode);
    const ParserSubShader& sub = *parsed.shader->subShaders[0];
    EXPECT_EQ(300, sub.lod);
    // The subshader's LOD is copied into the pass, so a pass can be asked for it directly.
    EXPECT_EQ(300, parsed.Pass(0, 0).lod);
    // The text writes "Queue" and the lookup uses "queue", so both spellings have to give the same
    // tag ID.
    int32_t queue = GetShaderTagID("queue");
    EXPECT_EQ(GetShaderTagID("Geometry"), sub.tags.at(queue));
    // Where both define a tag, the subshader wins: the pass asked for Overlay and still ends up
    // with Geometry.
    EXPECT_EQ(GetShaderTagID("Geometry"), parsed.Pass(0, 0).tags.at(queue));
    // A tag repeated within one block keeps its last value, here "2" and not "1".
    EXPECT_EQ(GetShaderTagID("2"), parsed.Pass(0, 0).tags.at(GetShaderTagID("A")));
    EXPECT_EQ(0u, parsed.Pass(0, 1).tags.count(GetShaderTagID("A")));
}

TEST(ShaderParser, PropertiesWithAttributesAndDefaults)
{
    Parsed parsed;
    // One property of each kind that is checked below. The two-dimensional texture has a block in
    // braces after its default; leaving it out is a syntax error, which ErrorMessagesAndLines
    // covers.
    Parse(parsed, "Shader \"t\" { Properties {"
                  " [HideInInspector] [MyAttr] _F (\"F\", Float) = 2"
                  " _C (\"C\", Color) = (1, 0, 0)"
                  " _R (\"R\", Range(-1, 3)) = 0.5"
                  " [Gamma] [hdr] _V (\"V\", Vector) = (1, 2, 3, 4)"
                  " _T (\"T\", 2D) = \"white\" { TexGen EyeLinear }"
                  " } }");
    ASSERT_NE(nullptr, parsed.shader) << Messages(parsed.errors);
    const auto& p = parsed.shader->properties;
    ASSERT_EQ(5u, p.size());
    // A known attribute becomes a flag and is left out of the attribute list; an unknown one such
    // as MyAttr is kept there as text. That is why the list has one entry for two attributes.
    EXPECT_EQ(kPropAttrHideInInspector, p[0].flags);
    ASSERT_EQ(1u, p[0].attributes.size());
    EXPECT_EQ("MyAttr", p[0].attributes[0]);
    EXPECT_EQ(2.0f, p[0].defaults[0]);
    EXPECT_EQ(kParserPropColor, p[1].type);
    EXPECT_EQ(1.0f, p[1].defaults[0]);
    // The colour was written with three numbers, so its fourth is filled in as 1.
    EXPECT_EQ(1.0f, p[1].defaults[3]);
    EXPECT_EQ(kParserPropRange, p[2].type);
    EXPECT_EQ(0.5f, p[2].defaults[0]);
    // A range keeps its start value in the first place and its limits after it: Range(-1, 3) = 0.5
    // is stored as 0.5, -1, 3.
    EXPECT_EQ(-1.0f, p[2].defaults[1]);
    EXPECT_EQ(3.0f, p[2].defaults[2]);
    // The text has "[hdr]" in lower case, so attribute names are matched without regard to case
    // here.
    EXPECT_EQ(kPropAttrGamma | kPropAttrHDR, p[3].flags);
    EXPECT_EQ("T", p[4].description);
    EXPECT_EQ(2, p[4].textureDimension);
    EXPECT_EQ("white", p[4].defaultTexture);
    // TexGen is accepted and reported as a warning, so the property is still stored and HasErrors
    // stays false.
    EXPECT_TRUE(parsed.errors.Contains("Fixed function TexGen used; it doesn't do anything now"));
    EXPECT_FALSE(parsed.errors.HasErrors());
}

TEST(ShaderParser, TextureStageCombinerWords)
{
    Parsed parsed;
    Parse(parsed, InPass("SetTexture [_A] { combine texture * previous double } "
                         "SetTexture [_B] { combine previous, texture } SetTexture [_C]"));
    ASSERT_NE(nullptr, parsed.shader) << Messages(parsed.errors);
    const auto& stages = parsed.Pass(0, 0).textureStages;
    ASSERT_EQ(3u, stages.size());
    EXPECT_EQ(0x02010100u, stages[0].colorCombiner);
    // Without a comma the one expression serves for both words, so colour and alpha are equal
    // here. In the next stage the part after the comma goes to alpha alone, and the two words
    // differ.
    EXPECT_EQ(0x02010100u, stages[0].alphaCombiner);
    EXPECT_EQ(0x01000000u, stages[1].colorCombiner);
    EXPECT_EQ(0x01050004u, stages[1].alphaCombiner);
    // A SetTexture without a block still makes a stage, with its property and a default combiner.
    EXPECT_EQ(Id("_C"), stages[2].textureProperty);
    EXPECT_EQ(0x01010000u, stages[2].colorCombiner);
}

TEST(ShaderParser, ProgramsWithSubProgramsAndParameters)
{
    Parsed parsed;
    // The counts and indices below describe this shared source text, which
    // SubProgramsOfOtherAPIsAreDropped parses as well. A construct added to the text means new
    // numbers in both tests.
    Parse(parsed, kShaderWithEveryConstruct);
    ASSERT_NE(nullptr, parsed.shader) << Messages(parsed.errors);
    EXPECT_FALSE(parsed.errors.HasErrors()) << Messages(parsed.errors);
    const ParserShader& shader = *parsed.shader;
    EXPECT_EQ("Tests/Every Construct", shader.name);
    EXPECT_EQ(13u, shader.properties.size());
    ASSERT_EQ(2u, shader.subShaders.size());
    EXPECT_EQ(5u, shader.subShaders[0]->passes.size());
    EXPECT_EQ("Legacy Shaders/Diffuse", shader.fallbackName);
    // A fallback name and the Off flag can be set together; neither clears the other.
    EXPECT_TRUE(shader.fallbackOff);
    EXPECT_EQ(2u, shader.dependencies.size());
    EXPECT_EQ("MyEditor", shader.customEditorName);
    EXPECT_TRUE(parsed.errors.Contains("A warning from the text"));

    const ParserPass& pass = parsed.Pass(0, 0);
    EXPECT_EQ("BASE", pass.name);
    EXPECT_EQ(12345, pass.state.gpuProgramID);
    // The slot is chosen by program type: "vp" goes to 1 and "fp" to 2. A type that the pass
    // doesn't use leaves its slot null.
    ASSERT_NE(nullptr, pass.programs[1]);
    ASSERT_NE(nullptr, pass.programs[2]);
    EXPECT_EQ(nullptr, pass.programs[3]);
    // The null renderer keeps every platform's subprogram.
    ASSERT_EQ(4u, pass.programs[1]->size());
    const ParserSubProgram& vp = *(*pass.programs[1])[0];
    EXPECT_EQ(3, vp.keywords.Count());
    EXPECT_TRUE(vp.keywords.IsEnabled(1));
    EXPECT_EQ(0, vp.channels.source[0]);
    EXPECT_EQ(2, vp.channels.source[1]);
    EXPECT_EQ(3, vp.channels.source[4]);
    ASSERT_EQ(4u, vp.matrixParams.size());
    EXPECT_EQ(3, vp.matrixParams[1].rowCount);
    EXPECT_EQ(kParamHalf, vp.matrixParams[3].baseType);
    ASSERT_EQ(11u, vp.vectorParams.size());
    EXPECT_EQ(4, vp.vectorParams[0].dimension);
    EXPECT_EQ(3, vp.vectorParams[1].dimension);
    EXPECT_EQ(1, vp.vectorParams[2].dimension);
    EXPECT_EQ(kParamShort, vp.vectorParams[10].baseType);
    ASSERT_EQ(1u, vp.constantBuffers.size());
    EXPECT_EQ(352, vp.constantBuffers[0].size);
    EXPECT_EQ(1u, vp.constantBuffers[0].matrixParams.size());
    EXPECT_EQ(1u, vp.constantBuffers[0].vectorParams.size());
    EXPECT_EQ(1u, vp.constantBufferBindings.size());
    EXPECT_EQ(1u, vp.bufferParams.size());
    EXPECT_NE(std::string::npos, std::string(vp.programText.c_str()).find("gl_Position"));

    const ParserSubProgram& fp = *(*pass.programs[2])[0];
    ASSERT_EQ(4u, fp.textureParams.size());
    // The sampler index is stored apart from the texture unit, so each is checked by itself.
    EXPECT_EQ(1, fp.textureParams[1].samplerIndex);
    EXPECT_EQ(4, fp.textureParams[1].dimension);
    EXPECT_EQ(2, fp.textureParams[2].unit);
    EXPECT_EQ(2, fp.textureParams[2].samplerIndex);
    EXPECT_EQ(4, fp.textureParams[3].samplerIndex);

    EXPECT_EQ(9u, pass.textureStages.size());
    EXPECT_TRUE(pass.textureStages[5].usesLightmapMatrix);
    EXPECT_EQ(kParserPassGrab, shader.subShaders[0]->passes[1]->kind);
    // The list stores different kinds of pass through a common base, and this cast trusts the
    // order in the source text. If passes are added or moved there, the indices here have to
    // follow.
    const auto& grab = *static_cast<const ParserGrabPass*>(shader.subShaders[0]->passes[2]);
    EXPECT_EQ("GRAB", grab.name);
    EXPECT_EQ("_GrabTexture", grab.textureName);
    const auto& use = *static_cast<const ParserUsePass*>(shader.subShaders[0]->passes[3]);
    EXPECT_EQ("Other/Shader/BASE", use.name);
    // The first pass takes ZWrite from the property _ZWrite, and that binding doesn't show in the
    // last pass.
    EXPECT_EQ(ParserValue(1), parsed.Pass(0, 4).state.zWrite);
    EXPECT_EQ(ParserValue(0, Id("_ZWrite")), pass.state.zWrite);
}

TEST(ShaderParser, SubProgramsOfOtherAPIsAreDropped)
{
    // The capabilities are shared by the whole process, so the tag set here would affect later
    // tests if it stayed.
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    gles.shaderRequirementTags[0] = "gles ";
    gles.shaderRequirementTagCount = 1;
    Parsed parsed;
    Parse(parsed, kShaderWithEveryConstruct, kGfxRendererOpenGLES20);
    // Restored before the assertion below, because a failing ASSERT returns from the test at once
    // and would skip the cleanup.
    gles.shaderRequirementTags[0].clear();
    gles.shaderRequirementTagCount = 0;
    ASSERT_NE(nullptr, parsed.shader) << Messages(parsed.errors);
    // "gles " and the unnamed one stay; "gles3 " and "d3d11 " are read and dropped.
    EXPECT_EQ(2u, parsed.Pass(0, 0).programs[1]->size());
    // The trailing space belongs to the name. These four calls run with the tag list empty again.
    // A null name is not counted as another API's, which fits the unnamed subprogram being kept
    // above.
    EXPECT_TRUE(IsProgramBlockForOtherAPI(kGfxRendererD3D11, "gles "));
    EXPECT_FALSE(IsProgramBlockForOtherAPI(kGfxRendererD3D11, "d3d11 "));
    EXPECT_FALSE(IsProgramBlockForOtherAPI(kGfxRendererMetal, "gles "));
    EXPECT_FALSE(IsProgramBlockForOtherAPI(kGfxRendererOpenGLES3x, nullptr));
}

TEST(ShaderParser, FallbackForms)
{
    Parsed off, named;
    Parse(off, "Shader \"t\" { Fallback Off }");
    // The number after the name is accepted and does not become part of the name.
    Parse(named, "Shader \"t\" { Fallback \"Diffuse\", 2 }");
    ASSERT_NE(nullptr, off.shader);
    ASSERT_NE(nullptr, named.shader);
    EXPECT_TRUE(off.shader->fallbackOff);
    EXPECT_EQ("Diffuse", named.shader->fallbackName);
    EXPECT_FALSE(named.shader->fallbackOff);
}

// Each error case: its message and line, and whether the tree survives.
TEST(ShaderParser, ErrorMessagesAndLines)
{
    struct Case
    {
        // A std::string and not a character pointer, since two rows hold a NUL that would end a C
        // string early.
        std::string text;
        const char* message;
        int32_t line;
        // False for syntax and lexical errors, which leave no tree; true where the text is well
        // formed and only its meaning is refused.
        bool parses;
    } cases[] = {
        {"Shader \"t\" {\n SubShader { Pass { }\n", "Parse error: syntax error", 3, false},
        {"Shader \"t\" { SubShader {\n Pass { ZTest Sometimes } } }", "Parse error: syntax error", 2, false},
        {"Shader \"t\" { Properties { _T (\"T\", 2D) = \"white\"\n _C (\"C\", Color) = (1,1,1,1) } }",
         "Parse error: syntax error", 2, false},
        {InPass("\n Program \"xp\" { SubProgram { \"text\" } }"), "Shader program had errors", 2, true},
        {InPass("Program \"vp\" { }\n Program \"vp\" { }"), "Shader program of type 'vp' already exists", 2,
         true},
        {InPass("BindChannels {\n Bind \"normal\", color Bind \"vertex\", vertex }"),
         "Invalid channel binding (1 to 1)", 2, true},
        {InPass("\n\nBindChannels { Bind \"nosuchchannel\", ATTR3 }"), "Invalid channel binding (-1 to 15)",
         3, true},
        {InPass("Program \"vp\" {\n SubProgram { Bind \"nosuchchannel\" ATTR3 } }"),
         "Invalid channel binding (-1 to 15)", 2, true},
        // A NUL inside a quoted text is refused at its own line, not cut off silently.
        {InPass("Program \"vp\" { SubProgram { \"ab\n\ncd" + std::string(1, '\0') + "ef\" } }"),
         "Parse error: NUL character in quoted text", 3, false},
        {"Shader \"a" + std::string(1, '\0') + "b\" { }", "Parse error: NUL character in quoted text", 1,
         false},
        {InPass("SetTexture [_A] { combine texture +- previous }"),
         "Support for SetTexture combiner +- has been removed", 1, true},
        {InPass("SetTexture [_A] { Matrix [_M] }"),
         "Fixed function texture matrix '_M' used; they don't do anything now", 1, true},
        {"Shader \"t\" { Properties {\n _T (\"T\", 2D) = \"\" { Matrix [_Mat] } } }",
         "Fixed function texture matrix '_Mat' used; they don't do anything now", 2, true},
        {"Shader \"t\" { Properties { _T (\"T\", Cube) = \"\" { TexGen ObjectLinear } } }",
         "Fixed function TexGen used; it doesn't do anything now", 1, true},
        {InPass("SetTexture [_A] { combine texture * previous +- primary }"),
         "Support for SetTexture combiner *+- has been removed", 1, true},
        {InPass("SetTexture [_A] { combine texture * previous - primary }"),
         "Support for SetTexture combiner *- has been removed", 1, true},
        {InPass("SetTexture [_A] { combine texture dot3 previous }"),
         "Support for SetTexture combiner dot3 has been removed", 1, true},
        {InPass("SetTexture [_A] { combine texture dot3rgba previous }"),
         "Support for SetTexture combiner dot3rgba has been removed", 1, true},
        {"Shader \"t\" {\n#ERROR stop here\n}", "stop here", 2, true},
        {"Shader \"t\" { /* open", "Parse error: Block comment not closed (EOF in comment)", 1, false},
    };
    for (const Case& c : cases)
    {
        Parsed parsed;
        Parse(parsed, c.text);
        EXPECT_TRUE(parsed.errors.Contains(c.message, c.line)) << c.text << "\n" << Messages(parsed.errors);
        EXPECT_EQ(c.parses, parsed.shader != nullptr) << c.text;
        // The state stack must be empty even when the parse stopped in the middle of nested
        // blocks.
        EXPECT_EQ(0, ParserStateDepth());
    }
    // The program of an unknown type reaches no slot; a repeated type keeps the later list.
    Parsed unknown;
    Parse(unknown, InPass("Program \"xp\" { SubProgram { \"text\" } }"));
    ASSERT_NE(nullptr, unknown.shader);
    for (ParserSubProgramList* slot : unknown.Pass(0, 0).programs)
        EXPECT_EQ(nullptr, slot);
    Parsed twice;
    Parse(twice, InPass("Program \"vp\" { } Program \"vp\" { SubProgram { \"later\" } }"));
    ASSERT_NE(nullptr, twice.shader);
    // The first "vp" block is empty and the second has one subprogram, so a size of 1 and the text
    // "later" show which list was kept.
    ASSERT_NE(nullptr, twice.Pass(0, 0).programs[1]);
    ASSERT_EQ(1u, twice.Pass(0, 0).programs[1]->size());
    EXPECT_EQ("later", (*twice.Pass(0, 0).programs[1])[0]->programText);
    EXPECT_TRUE(twice.errors.HasErrors());
    // Warnings alone do not make a shader fail.
    Parsed warned;
    Parse(warned, InPass("SetTexture [_A] { combine texture dot3 previous }"));
    EXPECT_FALSE(warned.errors.HasErrors());
}

TEST(ShaderParser, NumbersConvertedToIntegersAreRangeChecked)
{
    // Several rows sit just past a limit: texture unit 32 when 0 to 31 are valid, and vector
    // dimension 5 or 0 on either side of 1 to 4. The LOD and GpuProgramID rows hold numbers that
    // don't fit in 32 bits, such as -3000000000, below the minimum of -2147483648.
    struct Case
    {
        std::string commands;
        // An empty message marks the one row that must fail to parse instead of reporting a range
        // error.
        const char* message;
    } cases[] = {
        {"LOD 100000000000000000000", "LOD out of range"},
        {"GpuProgramID -3000000000", "GpuProgramID out of range"},
        {"Program \"vp\" { SubProgram { Vector 1 [_V] 5 } }", "Vector dimension out of range"},
        {"Program \"vp\" { SubProgram { Vector 1 [_V] 0 } }", "Vector dimension out of range"},
        {"Program \"vp\" { SubProgram { Matrix 1 [_M] 7 } }", "Matrix row count out of range"},
        {"Program \"vp\" { SubProgram { Float -1 [_F] } }", "Parameter index out of range"},
        {"Program \"vp\" { SubProgram { Float 1e99 [_F] } }", ""},
        {"Program \"fp\" { SubProgram { SetTexture 32 [_T] 2D } }", "Texture unit out of range"},
        {"Program \"fp\" { SubProgram { SetTexture 0 [_T] 2D 40 } }", "Texture sampler index out of range"},
        {"Program \"fp\" { SubProgram { ConstBuffer \"cb\" 65536 } }", "Constant buffer size out of range"},
        {"Program \"fp\" { SubProgram { BindCB \"cb\" -1 } }", "Constant buffer index out of range"},
        {"Program \"fp\" { SubProgram { SetBuffer 99999999999 [_B] } }", "Buffer index out of range"},
    };
    for (const Case& c : cases)
    {
        Parsed parsed;
        Parse(parsed, InPass(c.commands));
        if (c.message[0] == '\0')
        {
            // "1e99" is the number 1 and the identifier "e99": a syntax error, not a conversion.
            EXPECT_EQ(nullptr, parsed.shader);
            continue;
        }
        ASSERT_NE(nullptr, parsed.shader) << c.commands;
        EXPECT_TRUE(parsed.errors.HasErrors()) << c.commands;
        // Matches the message anywhere in the printed errors, so the line is not checked here.
        EXPECT_NE(std::string::npos, Messages(parsed.errors).find(c.message)) << Messages(parsed.errors);
    }
    // More texture parameters than units.
    std::string many;
    // No unit is written, so the parser hands them out in order: _T0 to _T31 take 0 to 31, and
    // _T32 would need 32. That last one is reported and left out, which gives the 32 entries
    // expected below.
    for (int i = 0; i < 33; ++i)
        many += "SetTexture [_T" + std::to_string(i) + "] 2D ";
    Parsed parsed;
    Parse(parsed, InPass("Program \"fp\" { SubProgram { " + many + " } }"));
    ASSERT_NE(nullptr, parsed.shader);
    EXPECT_NE(std::string::npos, Messages(parsed.errors).find("Texture unit out of range"));
    EXPECT_EQ(32u, (*parsed.Pass(0, 0).programs[2])[0]->textureParams.size());
}

TEST(ShaderParser, DeepNestingExhaustsTheStackCleanly)
{
    // Every ( of a colour waits on the stack; 20,000 of them pass the 10,000-entry limit.
    std::string text = "Shader \"t\" { SubShader { Pass { Color ";
    text += std::string(20000, '(');
    Parsed parsed;
    Parse(parsed, text);
    EXPECT_EQ(nullptr, parsed.shader);
    // Either message will do: what matters is that the parse ends with an error and no tree.
    EXPECT_TRUE(parsed.errors.Contains("Parse error: syntax error") ||
                parsed.errors.Contains("Parse error: memory exhausted"))
        << Messages(parsed.errors);

    std::string nested = "Shader \"t\" {";
    // The word and its brace make 12,000 tokens over 6000 levels, more than the 10,000 entries the
    // stack allows. A lower count could end in a plain syntax error and miss the case.
    for (int i = 0; i < 6000; ++i)
        nested += " Category {";
    Parsed deep;
    Parse(deep, nested);
    EXPECT_EQ(nullptr, deep.shader);
    EXPECT_TRUE(deep.errors.Contains("Parse error: memory exhausted")) << Messages(deep.errors);
    // A Category passes state down to its contents, so thousands of open levels must be undone
    // when the parse gives up.
    EXPECT_EQ(0, ParserStateDepth());
}

TEST(ShaderParser, ProgramBlockOutsideAPassReachesNoPass)
{
    Parsed parsed;
    Parse(parsed, "Shader \"t\" { SubShader { Program \"vp\" { SubProgram { \"x\" } } Pass { } } }");
    ASSERT_NE(nullptr, parsed.shader);
    // The block is accepted by the grammar, but unlike state commands such as Cull it isn't handed
    // down to the passes that follow.
    EXPECT_EQ(nullptr, parsed.Pass(0, 0).programs[1]);
}
} // namespace ShaderDesc::ShaderParserTesting
