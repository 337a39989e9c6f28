/*
 * Builds GLSL programs on a live GLES context, from small texts and from the built-in shader
 * files, and checks the link result, the reflected parameters and vertex channels, the uniform
 * sends and the log. Program and Simple put together a text in the dialect of the current API
 * level; BuiltProgram compiles it and keeps the reflected output beside the program. The tests
 * then compare that output with what GL itself reports for the same program. Some tests change the
 * process-wide graphics caps before they build, so the fixture saves the caps in SetUp and puts
 * them back in TearDown.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "Assets/Generators/ShaderVariants.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLES/GLESProgram.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestFixture.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESTestPrograms.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// GLSL ES takes a text without a version line as version 1.00, so level 1 needs none. The
// directive must precede all other code, which is why Program starts its text with this.
const char* VersionLine(int32_t level)
{
    return level == 1 ? "" : level == 2 ? "#version 300 es\n" : "#version 310 es\n";
}

// One program text in both dialects: ES 2.0 keywords at level 1, ES 3 ones above.
std::string Program(int32_t level, const std::string& shared, const std::string& vertex,
                    const std::string& fragment)
{
    const bool es2 = level == 1;
    std::string text = VersionLine(level);
    // ES 3 replaced attribute and varying by in and out. A varying needs two macros, because it is
    // an output in the vertex stage and an input in the fragment stage.
    text += es2 ? "#define IN attribute\n#define VARYING_OUT varying\n#define VARYING_IN varying\n"
                : "#define IN in\n#define VARYING_OUT out\n#define VARYING_IN in\n";
    // Text outside the stage blocks goes to every stage, so uniforms declared here are visible to
    // both.
    text += shared;
    // The body has to end in a line feed, because #endif follows it directly and must stand on its
    // own line.
    text += "#ifdef VERTEX\n" + vertex + "#endif\n";
    text += "#ifdef FRAGMENT\n";
    // gl_FragColor does not exist in GLSL ES 3, so the macro names a declared output there.
    text += es2 ? "#define FRAG_COLOR gl_FragColor\n" : "out mediump vec4 fragColor;\n#define FRAG_COLOR fragColor\n";
    text += fragment + "#endif\n";
    return text;
}

// Keeps a program together with everything its build reports. The destructor body deletes the
// program before the members go, so output and used outlive it.
struct BuiltProgram
{
    GpuProgramOutput output;
    GlslGpuProgramGLES* program = nullptr;
    UsedPropertyNames used;
    BuiltProgram(const std::string& text, const char* name = "Tests/Program")
    {
        output.m_Name = name;
        // Set before the build, which adds the names it finds to this set.
        output.m_UsedNames = &used;
        program = VexelNew<GlslGpuProgramGLES>(kMemShader, text.c_str(), output);
    }
    ~BuiltProgram() { VexelDelete(program, kMemShader); }
    // Only for builds that produced a parameter list; after an empty text or a failed build the
    // pointer is null. Find checks for that and returns null instead.
    const GpuProgramParameterList& Params() const { return *output.m_Params; }
    // Returns null for an unknown name. cb receives the index of the constant buffer that holds
    // the parameter, or -1 for a plain uniform.
    const GpuProgramParameterList::ValueParameter* Find(const char* name, int32_t* cb = nullptr) const
    {
        return output.m_Params != nullptr ? output.m_Params->FindParam(InternPropertyName(name), cb) : nullptr;
    }
};

// Mesa also reports compile and link failures through the debug callback, which fails the test;
// tests that fail a build on purpose silence it meanwhile.
struct ExpectedBuildFailure
{
    // An instance must be declared ahead of the BuiltProgram it covers, so that debug output is
    // off during the build and comes back at the end of the scope. It is switched on again only if
    // it was on before.
    GLESApi* api;
    bool wasEnabled;
    explicit ExpectedBuildFailure(GLESApi* a) : api(a), wasEnabled(a->glIsEnabled(GL_DEBUG_OUTPUT_KHR) == GL_TRUE)
    {
        if (wasEnabled)
            api->glDisable(GL_DEBUG_OUTPUT_KHR);
    }
    ~ExpectedBuildFailure()
    {
        if (wasEnabled)
            api->glEnable(GL_DEBUG_OUTPUT_KHR);
    }
};

class GLESProgramTest : public GLESApiTest
{
protected:
    void SetUp() override
    {
        GLESApiTest::SetUp();
        // A skip or failure in the base SetUp returns only from there. Leaving here keeps level at
        // 0, by which TearDown knows that no caps were saved.
        if (IsSkipped() || HasFatalFailure())
            return;
        UseCurrentGLESApi(api);
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        // A full copy, taken before any test can change a field. GetGraphicsCaps returns a
        // reference to the shared caps, so a change left in place would reach the tests that
        // follow.
        saved = GetGraphicsCaps();
        level = api->GetLevel();
    }
    void TearDown() override
    {
        if (level != 0)
            GetGraphicsCaps() = saved;
    }

    // Shared declarations, vertex body, fragment body; attributes beyond the position go first in the
    // vertex body's declarations (vertexDecls).
    std::string Simple(const std::string& shared, const std::string& vertexBody, const std::string& fragmentBody,
                       const std::string& vertexDecls = "")
    {
        // GLSL ES gives fragment floats no default precision, hence the explicit statements. The
        // linker may drop uniforms and attributes that do not affect the result, so the tests add
        // theirs into gl_PointSize or the fragment colour to keep them active.
        return Program(level, "precision highp float;\nprecision highp int;\n" + shared,
                       "IN vec4 _glesVertex;\n" + vertexDecls + "void main() {\n" + vertexBody +
                           "gl_Position = _glesVertex;\n}\n",
                       "void main() {\n" + fragmentBody + "}\n");
    }

    GraphicsCaps saved;
    int32_t level = 0;
};

TEST_F(GLESProgramTest, EmptyTextIsASupportedProgramWithoutGLProgram)
{
    // The empty text is what remains of a fragment variant once its marker is cut off, as
    // EveryBuiltinShaderCompilesAndLinks does. It has to count as supported although nothing is
    // compiled.
    BuiltProgram built("");
    EXPECT_TRUE(built.program->IsSupported());
    EXPECT_EQ(built.program->GetGLProgram(), 0u);
    EXPECT_EQ(built.program->GetKind(), kGpuProgramKindGLSLGLES);
    EXPECT_EQ(built.output.m_Params, nullptr);
}

TEST_F(GLESProgramTest, LinksAndListsParametersAndChannels)
{
    // Each uniform and attribute declared here contributes to the output; an unused one could
    // vanish at link time and be missing from the lists checked below.
    std::string patched = Program(level, "precision highp float;\nuniform vec4 vexel_SHAr;\nuniform vec4 _Tint;\n"
                                         "uniform mat4 mvp;\nuniform mat3 rot;\n",
                                  "IN vec4 _glesVertex;\nIN vec4 _glesColor;\nIN vec4 _glesMultiTexCoord0;\n"
                                  "VARYING_OUT vec4 colour;\n"
                                  "void main() { colour = _glesColor * vexel_SHAr + vec4(rot[0], 0.0) + "
                                  "_glesMultiTexCoord0 + _Tint; gl_Position = mvp * _glesVertex; }\n",
                                  "VARYING_IN vec4 colour;\nuniform sampler2D _MainTex;\nuniform samplerCube _Cube;\n"
                                  "void main() { FRAG_COLOR = colour * texture2D(_MainTex, colour.xy) + "
                                  "textureCube(_Cube, colour.xyz); }\n");
    if (level != 1)
    {
        // ES 3 has a single overloaded texture function. The replacement contains neither old
        // name, so each search loop comes to an end.
        for (const char* old : {"texture2D", "textureCube"})
            for (size_t at = patched.find(old); at != std::string::npos; at = patched.find(old))
                patched.replace(at, std::strlen(old), "texture");
    }
    BuiltProgram built(patched);
    ASSERT_TRUE(built.program->IsSupported());
    ASSERT_NE(built.program->GetGLProgram(), 0u);
    EXPECT_TRUE(built.program->HasStage(kGlslSlotVertex));
    EXPECT_TRUE(built.program->HasStage(kGlslSlotFragment));
    EXPECT_FALSE(built.program->HasStage(kGlslSlotGeometry));
    const uint32_t program = built.program->GetGLProgram();

    int32_t cb = 0;
    const auto* sh = built.Find("vexel_SHAr", &cb);
    ASSERT_NE(sh, nullptr);
    // -1 marks a plain uniform that belongs to no constant buffer.
    EXPECT_EQ(cb, -1);
    EXPECT_EQ(sh->m_ColCount, 4);
    EXPECT_EQ(sh->m_Type, 0);
    // For a plain uniform m_Index is the GL location; for a member of a uniform block it is a byte
    // offset instead.
    EXPECT_EQ(sh->m_Index, api->glGetUniformLocation(program, "vexel_SHAr"));
    const auto* mvp = built.Find("mvp");
    ASSERT_NE(mvp, nullptr);
    EXPECT_EQ(mvp->m_IsMatrix, 1);
    EXPECT_EQ(mvp->m_RowCount, 4);
    const auto* rot = built.Find("rot");
    ASSERT_NE(rot, nullptr);
    EXPECT_EQ(rot->m_RowCount, 3);

    const auto& textures = built.Params().GetTextureParams();
    ASSERT_EQ(textures.size(), 2u);
    // GL may report the two samplers in either order, so the loop takes the name from the entry
    // rather than expecting a certain texture on a certain unit.
    for (int32_t unit = 0; unit < 2; ++unit)
    {
        EXPECT_EQ(textures[(size_t)unit].m_Index, unit);
        EXPECT_EQ(textures[(size_t)unit].m_SamplerIndex, -1);
        // Starts at -1 so that a query that writes nothing is not mistaken for unit 0. The value
        // read back shows that the build has already pointed the sampler at its unit.
        GLint bound = -1;
        api->glGetUniformiv(program, api->glGetUniformLocation(program, FastPropertyName::GetName(textures[(size_t)unit].m_NameIndex)), &bound);
        EXPECT_EQ(bound, unit);
    }
    // The second argument tells the sampler kinds apart: 2 for a 2D sampler, 4 for a cube.
    EXPECT_NE(built.Params().FindTextureParam(InternPropertyName("_MainTex"), 2), nullptr);
    EXPECT_NE(built.Params().FindTextureParam(InternPropertyName("_Cube"), 4), nullptr);

    // Attributes at their fixed locations, channels to their slots.
    EXPECT_EQ(api->glGetAttribLocation(program, "_glesVertex"), 0);
    EXPECT_EQ(api->glGetAttribLocation(program, "_glesColor"), 1);
    EXPECT_EQ(api->glGetAttribLocation(program, "_glesMultiTexCoord0"), 3);
    const VertexChannelBindings& channels = *built.output.m_Channels;
    // Slots and GL locations are numbered differently: _glesMultiTexCoord0 is at location 3 but in
    // slot 4. A slot that no attribute feeds reads -1.
    EXPECT_EQ(channels.GetChannelOfSlot(0), kShaderChannelVertex);
    EXPECT_EQ(channels.GetChannelOfSlot(1), kShaderChannelColor);
    EXPECT_EQ(channels.GetChannelOfSlot(4), kShaderChannelTexCoord0);
    EXPECT_EQ(channels.GetChannelOfSlot(2), -1);

    // Non-built-in names reach the pass's used set.
    EXPECT_NE(std::find(built.used.ids.begin(), built.used.ids.end(), InternPropertyName("_Tint")),
              built.used.ids.end());
}

TEST_F(GLESProgramTest, CompileFailurePrintsSourceAndDriverLogWithTheName)
{
    // Comes before the build, as does the log capture, so that both are in effect while the
    // compile error is raised.
    ExpectedBuildFailure quiet(api);
    LogCapture log;
    BuiltProgram built(Simple("", "this is not glsl;\n", "FRAG_COLOR = vec4(1.0);\n"), "Tests/Broken");
    EXPECT_FALSE(built.program->IsSupported());
    EXPECT_EQ(built.program->GetGLProgram(), 0u);
    const std::string text = log.Text();
    const size_t header = text.find("-------- Shader compilation failed\n");
    const size_t source = text.find("this is not glsl;");
    const size_t stage = text.find("-------- failed compiling:\n");
    const size_t error = text.find("-------- GLSL error:\n\n");
    const size_t note = text.find("Note: Creation of internal variant of shader 'Tests/Broken' failed.\n");
    // find returns npos, the largest size_t, for a missing piece, so one comparison alone could
    // pass with its right side absent. The chain header < source < stage < error < note, with note
    // checked against npos, proves that all five were found in this order.
    ASSERT_NE(header, std::string::npos) << text;
    EXPECT_LT(header, source);
    EXPECT_LT(source, stage);
    EXPECT_NE(text.find("vertex shader", stage), std::string::npos);
    EXPECT_LT(stage, error);
    EXPECT_LT(error, note);
    EXPECT_NE(note, std::string::npos) << text;
    EXPECT_EQ(built.output.m_Params, nullptr);
}

TEST_F(GLESProgramTest, LinkFailureIsLoggedAndTheProgramUnsupported)
{
    ExpectedBuildFailure quiet(api);
    LogCapture log;
    // The fragment stage reads a varying the vertex stage never writes.
    const std::string text = Program(level, "precision highp float;\n",
                                     "IN vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n",
                                     "VARYING_IN vec4 missing;\nvoid main() { FRAG_COLOR = missing; }\n");
    // The empty name is what makes the log say '<unknown>' below.
    BuiltProgram built(text, "");
    EXPECT_FALSE(built.program->IsSupported());
    EXPECT_EQ(built.program->GetGLProgram(), 0u);
    // The failed build must not leave a program current in the api's cached state.
    EXPECT_EQ(api->GetCurrentProgram(), 0u);
    EXPECT_TRUE(log.Contains("-------- GLSL link error: ")) << log.Text();
    EXPECT_TRUE(log.Contains("Note: Creation of internal variant of shader '<unknown>' failed.\n"));
}

TEST_F(GLESProgramTest, VectorArraysGetABaseEntryAndOneEntryPerElement)
{
    LogCapture log;
    // The linker may cut an array down to the highest element in use, so the last elements, arr[2]
    // and big[149], are read to keep the full sizes.
    BuiltProgram built(Simple("uniform vec4 arr[3];\nuniform vec4 one[1];\nuniform vec4 big[150];\n",
                              "gl_PointSize = arr[0].x + arr[1].y + arr[2].z + one[0].x + big[149].x + big[0].y;\n",
                              "FRAG_COLOR = vec4(1.0);\n"));
    ASSERT_TRUE(built.program->IsSupported()) << log.Text();
    const uint32_t program = built.program->GetGLProgram();
    const auto* base = built.Find("arr");
    ASSERT_NE(base, nullptr);
    // The base entry can be told from an element by its column count of 0. Elements are named
    // without brackets, so GL's arr[1] is found as arr1.
    EXPECT_EQ(base->m_ColCount, 0);
    for (int32_t i = 0; i < 3; ++i)
    {
        const auto* element = built.Find(("arr" + std::to_string(i)).c_str());
        ASSERT_NE(element, nullptr) << i;
        EXPECT_EQ(element->m_ColCount, 4);
        EXPECT_EQ(element->m_Index, api->glGetUniformLocation(program, ("arr[" + std::to_string(i) + "]").c_str()));
    }
    EXPECT_EQ(built.Find("arr3"), nullptr);
    // A one-element array is its element only.
    EXPECT_NE(built.Find("one0"), nullptr);
    EXPECT_EQ(built.Find("one"), nullptr);
    // Past 99 elements: the error and elements 0 to 98.
    EXPECT_TRUE(log.Contains("GLSL: array sizes larger than 99 not supported")) << log.Text();
    // Indices 0 to 98 are the 99 elements that fit, which makes big99 the first one left out.
    EXPECT_NE(built.Find("big98"), nullptr);
    EXPECT_EQ(built.Find("big99"), nullptr);
}

TEST_F(GLESProgramTest, UniformBlockMembersSitAtTheirOffsets)
{
    if (level < 2)
        GTEST_SKIP() << "uniform blocks need OpenGL ES 3";
    // In std140 a vec4 takes 16 bytes, as does each element of a vec4 array: pad is at 0,
    // vexel_SHAr at 16, list at 32, and the block ends at 64.
    BuiltProgram built(Simple("layout(std140) uniform Globals { vec4 pad; vec4 vexel_SHAr; vec4 list[2]; };\n",
                              "gl_PointSize = pad.x + vexel_SHAr.x + list[1].x;\n", "FRAG_COLOR = vec4(1.0);\n"));
    ASSERT_TRUE(built.program->IsSupported());
    const auto& buffers = built.Params().GetConstantBuffers();
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0].m_NameIndex, InternPropertyName("Globals"));
    EXPECT_EQ(buffers[0].m_Size, 64);
    EXPECT_EQ(buffers[0].m_BindIndex, 0);
    int32_t cb = -1;
    const auto* sh = built.Find("vexel_SHAr", &cb);
    ASSERT_NE(sh, nullptr);
    // The index of the block within the constant buffer list, where a plain uniform would give -1.
    EXPECT_EQ(cb, 0);
    EXPECT_EQ(sh->m_Index, 16);
    const auto* element = built.Find("list1", &cb);
    ASSERT_NE(element, nullptr);
    // The list starts at 32 and its second element lies one 16-byte stride further: 32 + 16 = 48.
    EXPECT_EQ(element->m_Index, 48);
}

TEST_F(GLESProgramTest, UniformCacheSkipsUnchangedValues)
{
    BuiltProgram built(Simple("uniform int k;\nuniform vec4 v;\n", "gl_PointSize = float(k) + v.x;\n",
                              "FRAG_COLOR = vec4(1.0);\n"));
    ASSERT_TRUE(built.program->IsSupported());
    const uint32_t program = built.program->GetGLProgram();
    const GLint k = api->glGetUniformLocation(program, "k");
    ASSERT_GE(k, 0);
    // The location has to lie within the cache, or the repeated send below would reach GL and the
    // test would check nothing.
    ASSERT_LT(k, built.program->GetUniformCacheSlots());
    // glUniform calls act on the current program, so it is bound before any value is sent.
    api->UseProgram(program, false);
    GLint value = 0;
    // Values are passed as floats even for an int uniform; the send converts them to the uniform's
    // type.
    const float three = 3.0f, fourPointNine = 4.9f;

    built.program->SetVectorUniform(k, 1, 1, &three);
    api->glGetUniformiv(program, k, &value);
    EXPECT_EQ(value, 3);
    // Changed behind the cache's back: the same value again is not sent.
    api->glUniform1i(k, 7);
    built.program->SetVectorUniform(k, 1, 1, &three);
    api->glGetUniformiv(program, k, &value);
    EXPECT_EQ(value, 7);
    // A new value is sent, truncated toward zero.
    built.program->SetVectorUniform(k, 1, 1, &fourPointNine);
    api->glGetUniformiv(program, k, &value);
    EXPECT_EQ(value, 4);
}

TEST_F(GLESProgramTest, LocationBeyondTheCacheIsSentUncached)
{
    if (level < 3)
        GTEST_SKIP() << "explicit uniform locations need OpenGL ES 3.1";
    // The int uniform takes location 0 and the sampler a far one. The cache is expected to have
    // one slot, so location 9 lies outside it.
    BuiltProgram built(Simple("layout(location = 0) uniform int k;\nlayout(location = 9) uniform highp sampler2D s;\n",
                              "gl_PointSize = float(k);\n", "FRAG_COLOR = texture(s, vec2(0.0));\n"));
    ASSERT_TRUE(built.program->IsSupported());
    ASSERT_EQ(built.program->GetUniformCacheSlots(), 1);
    const uint32_t program = built.program->GetGLProgram();
    api->UseProgram(program, false);
    const float two = 2.0f;
    GLint unit = -1;
    // Each round ends by setting the uniform to 0 directly through GL. Were the value cached, the
    // second round would skip its send and read 0 instead of 2.
    for (int32_t round = 0; round < 2; ++round)
    {
        built.program->SetVectorUniform(9, 1, 1, &two);
        api->glGetUniformiv(program, 9, &unit);
        EXPECT_EQ(unit, 2);
        api->glUniform1i(9, 0);
    }
}

TEST_F(GLESProgramTest, ApplyParametersSendsTheValueStream)
{
    BuiltProgram built(Simple("uniform vec4 tint;\nuniform mat4 m;\nuniform ivec2 counts;\n",
                              "gl_PointSize = tint.x + m[3].y + float(counts.y);\n", "FRAG_COLOR = vec4(1.0);\n"));
    ASSERT_TRUE(built.program->IsSupported());
    const GpuProgramParameterList& params = built.Params();
    // The stream holds the values back to back in the order of GetValueParams, so the write
    // position must advance by exactly the size of each entry.
    std::vector<uint8_t> values((size_t)params.GetValuesSize());
    uint8_t* at = values.data();
    for (const auto& param : params.GetValueParams())
    {
        // A matrix takes 68 bytes: a 4-byte element count of 16, then 16 floats.
        if (param.m_IsMatrix)
        {
            float m[16] = {};
            for (int32_t i = 0; i < 16; ++i)
                m[i] = (float)i;
            const int32_t count = 16;
            std::memcpy(at, &count, 4);
            std::memcpy(at + 4, m, sizeof(m));
            at += 68;
        }
        else
        {
            // Any other parameter takes 16 bytes however few components it has. The ivec2
            // therefore uses the first two floats, 5 and 6, and the rest is padding for it.
            const float v[4] = {5.0f, 6.0f, 7.0f, 8.0f};
            std::memcpy(at, v, sizeof(v));
            at += 16;
        }
    }
    built.program->ApplyParameters(params, values.data(), nullptr);
    const uint32_t program = built.program->GetGLProgram();
    // ApplyParameters has made the program current by itself; the test never calls UseProgram.
    EXPECT_EQ(api->GetCurrentProgram(), program);
    GLint counts[2] = {};
    api->glGetUniformiv(program, api->glGetUniformLocation(program, "counts"), counts);
    EXPECT_EQ(counts[0], 5);
    EXPECT_EQ(counts[1], 6);
}

TEST_F(GLESProgramTest, TangentNeedsTwoMentionsAndTakesTheFirstFreeSlot)
{
    // With the position at location 0, these four attributes fill the ones after it, so 5 is the
    // first left for the tangent.
    const std::string attributes = "IN vec4 _glesColor;\nIN vec3 _glesNormal;\nIN vec4 _glesMultiTexCoord0;\n"
                                   "IN vec4 _glesMultiTexCoord1;\n";
    const std::string uses = "_glesColor + vec4(_glesNormal, 0.0) + _glesMultiTexCoord0 + _glesMultiTexCoord1";
    {
        // "TANGENT" once: only in a comment.
        BuiltProgram built(
            Simple("", "// TANGENT\ngl_PointSize = (" + uses + ").x;\n", "FRAG_COLOR = vec4(1.0);\n", attributes));
        ASSERT_TRUE(built.program->IsSupported());
        // The source map has one bit per channel. The bit must be clear here, since the word
        // stands only once in the text and no tangent attribute is declared.
        EXPECT_EQ(built.output.m_Channels->GetSourceMap() & (1u << kShaderChannelTangent), 0u);
    }
    // The declaration and the use make up the two mentions.
    BuiltProgram built(Simple("", "gl_PointSize = (" + uses + " + _glesTANGENT).x;\n", "FRAG_COLOR = vec4(1.0);\n",
                              attributes + "IN vec4 _glesTANGENT;\n"));
    ASSERT_TRUE(built.program->IsSupported());
    EXPECT_EQ(built.output.m_Channels->GetChannelOfSlot(6), kShaderChannelTangent);
    EXPECT_EQ(api->glGetAttribLocation(built.program->GetGLProgram(), "_glesTANGENT"), 5);
}

TEST_F(GLESProgramTest, TooManyVertexAttributesEndsTheBindingButLinks)
{
    // Leaves locations 0 to 2. Position and colour fit at 0 and 1, but the texture coordinate
    // belongs at 3, so the binding stops there. The driver's own limit is unchanged, which is why
    // the program still links.
    GetGraphicsCaps().gles.maxVertexAttribs = 3;
    LogCapture log;
    BuiltProgram built(Simple("", "gl_PointSize = (_glesColor + _glesMultiTexCoord0).x;\n", "FRAG_COLOR = vec4(1.0);\n",
                              "IN vec4 _glesColor;\nIN vec4 _glesMultiTexCoord0;\n"));
    EXPECT_TRUE(log.Contains("Shader uses too many vertex attributes for this platform")) << log.Text();
    EXPECT_NE(built.program->GetGLProgram(), 0u);
    EXPECT_EQ(built.output.m_Channels->GetChannelOfSlot(1), kShaderChannelColor);
    // The attribute that was refused has no channel either, while the colour bound before it keeps
    // its slot.
    EXPECT_EQ(built.output.m_Channels->GetChannelOfSlot(4), -1);
}

TEST_F(GLESProgramTest, VertexTexturesWithoutVertexTextureFetchFailTheBuild)
{
    GetGraphicsCaps().gles.hasVertexTextureUnits = false;
    ExpectedBuildFailure quiet(api);
    LogCapture log;
    // The GLSL itself is valid and samples nothing: tex2D stands only in a comment. The failure
    // thus comes from the search of the text and not from the driver.
    BuiltProgram built(Simple("", "// samples with tex2D on capable devices\n", "FRAG_COLOR = vec4(1.0);\n"), "Tests/VTF");
    EXPECT_TRUE(log.Contains("GLES20: vprog textures are used, but not supported.")) << log.Text();
    EXPECT_TRUE(log.Contains("Note: Creation of internal variant of shader 'Tests/VTF' failed.\n"));
    EXPECT_FALSE(built.program->IsSupported());
}

TEST_F(GLESProgramTest, MoreSamplersThanTextureUnitsMarksUnsupported)
{
    // The cap is set one below the number of samplers declared, whatever the device offers.
    GetGraphicsCaps().maxTextureUnits = 16;
    std::string declarations, sum = "vec4(0.0)";
    for (int32_t i = 0; i < 17; ++i)
    {
        declarations += "uniform sampler2D s" + std::to_string(i) + ";\n";
        // Each sampler is read once, so that all 17 stay active and are counted.
        sum += std::string(level == 1 ? " + texture2D(s" : " + texture(s") + std::to_string(i) + ", vec2(0.0))";
    }
    // The case needs a program that links and is refused afterwards. A driver with fewer units
    // would already fail the link.
    if (api->GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS) < 17)
        GTEST_SKIP() << "the driver itself refuses 17 fragment samplers";
    LogCapture log;
    BuiltProgram built(Simple(declarations, "", "FRAG_COLOR = " + sum + ";\n"), "Tests/Samplers");
    EXPECT_NE(built.program->GetGLProgram(), 0u);
    EXPECT_FALSE(built.program->IsSupported());
    EXPECT_TRUE(log.Contains("Warning: Shader 'Tests/Samplers' exceeds the number of texture image units, marking as "
                             "unsupported.\n"))
        << log.Text();
}

// Only plain 2D samplers may read a comparing depth texture's values; shadow and cube samplers
// keep the texture's own sampling.
TEST_F(GLESProgramTest, OnlyPlainTwoDSamplersAreMarkedForDepthReads)
{
    if (level < 2)
        GTEST_SKIP() << "shadow samplers need OpenGL ES 3";
    BuiltProgram built(
        Simple("uniform highp sampler2DShadow _Shadow;\nuniform highp sampler2D _Depth;\n"
               "uniform highp samplerCube _Cube;\nuniform highp sampler2D _Colour;\n",
               "",
               "FRAG_COLOR = vec4(texture(_Shadow, vec3(0.5)) + texture(_Depth, vec2(0.5)).r + "
               "texture(_Cube, vec3(1.0)).r + texture(_Colour, vec2(0.5)).r);\n"),
        "Tests/DepthReads");
    ASSERT_TRUE(built.program->IsSupported());
    // The units are looked up rather than assumed, since they follow GL's listing of the samplers.
    // With _Depth on unit 1 and _Colour on unit 3, for example, the mask is 2 | 8 = 10.
    uint32_t expected = 0;
    for (const char* name : {"_Depth", "_Colour"})
    {
        const auto* texture = built.Params().FindTextureParam(InternPropertyName(name), 2);
        ASSERT_NE(texture, nullptr) << name;
        expected |= 1u << texture->m_Index;
    }
    EXPECT_EQ(built.program->GetPlainSamplerUnits(), expected);
    // Two set bits show that the samplers have units of their own; on a shared unit the OR above
    // would hide one of them.
    EXPECT_EQ(__builtin_popcount(expected), 2);
}

TEST_F(GLESProgramTest, StorageAndCounterBindingsBeyondTheCacheMarkUnsupported)
{
    if (level < 3)
        GTEST_SKIP() << "storage buffers need OpenGL ES 3.1";
    const int32_t driverBindings = api->GetInteger(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS);
    // The driver has to accept a binding past the table, so that the refusal tested below is the
    // program's own. It must also allow a storage block in the vertex stage, where both texts use
    // theirs.
    if (driverBindings <= kGLMaxShaderStorageBindings || api->GetInteger(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS) < 1)
        GTEST_SKIP() << "the driver refuses bindings past the cache's table itself";
    {
        BuiltProgram built(Simple("layout(std430, binding = 3) buffer Data { float values[]; };\n",
                                  "gl_PointSize = values[0];\n", "FRAG_COLOR = vec4(1.0);\n"));
        ASSERT_TRUE(built.program->IsSupported());
        const auto& buffers = built.Params().GetBufferParams();
        const auto data = std::find_if(buffers.begin(), buffers.end(), [](const auto& b)
                                       { return b.m_NameIndex == InternPropertyName("Data"); });
        ASSERT_NE(data, buffers.end());
        // For a storage buffer m_Index is the binding point given in the layout.
        EXPECT_EQ(data->m_Index, 3);
        EXPECT_EQ(data->m_ValueA, -1);
    }
    LogCapture log;
    // The table covers bindings 0 to kGLMaxShaderStorageBindings - 1, so this is the first one
    // outside it.
    const std::string binding = std::to_string(kGLMaxShaderStorageBindings);
    BuiltProgram built(Simple("layout(std430, binding = " + binding + ") buffer Data { float values[]; };\n",
                              "gl_PointSize = values[0];\n", "FRAG_COLOR = vec4(1.0);\n"), "Tests/Far");
    EXPECT_FALSE(built.program->IsSupported());
    EXPECT_TRUE(log.Contains("GLSL: shader 'Tests/Far' uses storage buffer binding " + binding)) << log.Text();
}

// Gives an empty string for a file that cannot be opened; EveryBuiltinShaderCompilesAndLinks
// relies on that to tell which shaders exist only as generator source.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(GLESProgramTest, EveryBuiltinShaderCompilesAndLinks)
{
    if (level > 2)
        GTEST_SKIP() << "the built-in shaders are checked at levels 1 and 2";
    const int32_t renderer = level == 1 ? kGfxRendererOpenGLES20 : kGfxRendererOpenGLES3x;
    // A reference into the shared caps, changed before any shader is parsed; TearDown restores
    // them.
    GraphicsCapsGLES& gles = GetGraphicsCaps().gles;
    gles.shaderRequirementTags[0] = level == 1 ? "gles " : "gles3 ";
    gles.shaderRequirementTagCount = 1;
    // The lit shaders too: the legacy diffuse one (expanded from its generator source) and the
    // light pre-pass and deferred light shaders.
    const char* const kShaders[] = {
        "Camera-DepthNormalTexture", "Internal-BlitCopy",       "Internal-Clear", "Internal-ErrorShader",
        "Internal-GUITexture",       "Sprites-Default",         "Standard",       "Normal-Diffuse",
        "Internal-PrePassLighting",  "Internal-DeferredShading"};
    const size_t markerLength = level == 1 ? 6 : 7; // "!!GLES" / "!!GLES3"
    int32_t programs = 0;
    for (const char* shader : kShaders)
    {
        const std::string folder = std::string(BuildPaths::kSourceDir) + "/Assets/Shaders/";
        std::string source = ReadFile(folder + shader + ".shader");
        // No .shader file: the text comes from expanding the .shadergen file of the same name.
        if (source.empty())
        {
            ShaderVariants::Expansion expansion;
            std::vector<ShaderVariants::SourceError> expandErrors;
            ASSERT_TRUE(
                ShaderVariants::Expand(ReadFile(folder + shader + ".shadergen"), expansion, expandErrors))
                << shader;
            source = expansion.text;
        }
        ASSERT_FALSE(source.empty()) << shader;
        ShaderDesc::ShaderErrors errors;
        ShaderDesc::ParserShader* tree = ShaderDesc::ParseShaderSource(source.data(), source.size(), renderer, errors);
        ASSERT_NE(tree, nullptr) << shader;
        for (const ShaderDesc::ParserSubShader* subShader : tree->subShaders)
            for (const ShaderDesc::ParserBasePass* basePass : subShader->passes)
            {
                // Only passes of the normal kind are ParserPass objects, so this test has to come
                // before the cast.
                if (basePass->kind != ShaderDesc::kParserPassNormal)
                    continue;
                const auto* pass = static_cast<const ShaderDesc::ParserPass*>(basePass);
                // Index 1 holds the vertex programs and index 2 the fragment programs. A pass that
                // lacks either list is passed over.
                const ShaderDesc::ParserSubProgramList* vertex = pass->programs[1];
                const ShaderDesc::ParserSubProgramList* fragment = pass->programs[2];
                if (vertex == nullptr || fragment == nullptr)
                    continue;
                // The loop below uses one index for both lists, pairing variant i of one with
                // variant i of the other.
                ASSERT_EQ(vertex->size(), fragment->size()) << shader;
                for (size_t i = 0; i < vertex->size(); ++i)
                {
                    const std::string vp((*vertex)[i]->programText.c_str());
                    const std::string fp((*fragment)[i]->programText.c_str());
                    // The vertex variant holds the whole program; the fragment one only the marker.
                    const char* marker = level == 1 ? "!!GLES" : "!!GLES3";
                    // Compares just the marker's length, since the program text follows it. At
                    // level 1 the six characters would also match the start of "!!GLES3"; the
                    // whole-string comparison of fp is the strict one.
                    ASSERT_EQ(vp.compare(0, markerLength, marker), 0) << shader;
                    EXPECT_EQ(fp, marker) << shader;
                    // One capture per variant, so that a failure message shows only the log of
                    // that build.
                    LogCapture log;
                    BuiltProgram built(vp.substr(markerLength), shader);
                    EXPECT_TRUE(built.program->IsSupported()) << shader << "\n" << log.Text();
                    EXPECT_NE(built.program->GetGLProgram(), 0u) << shader;
                    // Nothing is left after the marker, so this build must behave like the empty
                    // text: supported, with GL program 0.
                    BuiltProgram fragmentOnly(fp.substr(markerLength), shader);
                    EXPECT_TRUE(fragmentOnly.program->IsSupported()) << shader;
                    EXPECT_EQ(fragmentOnly.program->GetGLProgram(), 0u) << shader;
                    ++programs;
                }
            }
        VexelDelete(tree, kMemShader);
    }
    // Passes can be skipped without a failure, so a lower bound on the number built keeps the test
    // from passing with little or nothing checked.
    EXPECT_GE(programs, 40);
}
} // namespace
