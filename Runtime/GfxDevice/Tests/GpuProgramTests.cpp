// Program texts recognised by kind and filtered for the renderer, program creation messages, the GLSL
// block extraction, uniform array names and the channel bindings.
#include <gtest/gtest.h>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Checks how a program text is recognised, filtered and handed to a factory, without a graphics
// API: the registered factories return this fake, which only keeps the text it received.
// CreateGpuProgram picks the GLSL or Metal factory from the marker at the start of the text, after
// the renderer and API level have been checked. The device, the factories and the capabilities are
// global, so the fixture installs and resets them around each test. The block extraction, array
// name and channel binding tests need none of that setup.
class FakeProgram : public GpuProgram
{
public:
    explicit FakeProgram(const char* text) : m_Text(text) {}
    void ApplyGpuProgram(const GpuProgramParameterList&, const uint8_t*) override {}
    std::string m_Text;
};

// Counts factory calls, so a test can prove that a refused text never reached a factory.
int32_t gMade = 0;
GpuProgram* MakeGlsl(const char* text, GpuProgramOutput& output)
{
    ++gMade;
    // Only the GLSL factory makes the parameters, which lets the test see that the output object
    // is passed through.
    output.CreateParams();
    return VexelNew<FakeProgram>(kMemShader, text);
}
GpuProgram* MakeMetal(const char* text, GpuProgramOutput&)
{
    ++gMade;
    return VexelNew<FakeProgram>(kMemShader, text);
}

class GpuProgramTextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetGfxDevice(&m_Device);
        RegisterGpuProgramFactories(&MakeGlsl, &MakeMetal);
        gMade = 0;
    }
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        RegisterGpuProgramFactories(nullptr, nullptr);
        // Use() writes the global capabilities, so they go back to defaults here.
        GetGraphicsCaps() = GraphicsCaps{};
    }
    void Use(int32_t renderer, int32_t level)
    {
        m_Device.SetRenderer(renderer);
        GetGraphicsCaps().gles.apiLevel = level;
    }
    RecordingGfxDevice m_Device;
};

TEST_F(GpuProgramTextTest, TextsAreFilteredByRendererAndLevel)
{
    // A skipped value of 1 means the text is not for this renderer and level. For example,
    // "!!GLES31AEP" is skipped on renderer 11 at level 2 but taken at level 4. A text of unknown
    // kind, such as "something", gives 0, which leaves it to program creation to report it.
    const struct
    {
        const char* text;
        int32_t renderer, level;
        int32_t skipped;
    } cases[] = {
        {"!!GLES31AEP void main", 11, 2, 1},
        {"!!GLES31AEP void main", 11, 4, 0},
        {"!!GLES31 x", 11, 3, 0},
        {"!!GLES31 x", 11, 2, 1},
        {"!!GLES3 x", 8, 1, 1},
        {"!!GLES3 x", 11, 2, 0},
        {"!!GLES x", 8, 1, 0},
        {"!!GLSL x", 11, 2, 1},
        {"metal_vs x", 11, 2, 1},
        {"metal_fs x", 16, 0, 0},
        {"!!GLES x", 16, 0, 1},
        {"vs_4_0_level_9 x", 11, 2, 1},
        {"3.0-!!ARBfp1.0 x", 11, 2, 1},
        {"agal_vs x", 11, 2, 0},
        {"something", 11, 2, 0},
        {"!!GL3x x", 17, 6, 0},
        {"!!GL4x x", 17, 6, 1},
        {"!!GLES3 x", 4, 0, 0},
    };
    for (const auto& c : cases)
    {
        Use(c.renderer, c.level);
        EXPECT_EQ(IsGpuProgramTextUnsupported(c.text), c.skipped)
            << c.text << " on " << c.renderer << "/" << c.level;
    }
    Use(8, 1);
    // The flag outweighs the level: the same text on 8/1 is skipped in the table above.
    GetGraphicsCaps().gles.hasES3Compatibility = true;
    EXPECT_EQ(IsGpuProgramTextUnsupported("!!GLES3 x"), 0);
}

TEST_F(GpuProgramTextTest, OneProgramFromTheTextAfterTheMarker)
{
    Use(11, 4);
    GpuProgramOutput output;
    GpuProgram* program = m_Device.CreateGpuProgram("!!GLES31AEP#version 310 es", output);
    ASSERT_NE(program, nullptr);
    // The GLSL marker is cut off, so the program text starts at "#version".
    EXPECT_EQ(static_cast<FakeProgram*>(program)->m_Text, "#version 310 es");
    EXPECT_NE(output.m_Params, nullptr);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_EQ(program->GetProgram(), program);
    m_Device.DestroyGpuProgram(program);

    Use(16, 0);
    program = m_Device.CreateGpuProgram("metal_vs kernel", output);
    ASSERT_NE(program, nullptr);
    // A Metal text keeps its marker, unlike a GLSL one.
    EXPECT_EQ(static_cast<FakeProgram*>(program)->m_Text, "metal_vs kernel");
    m_Device.DestroyGpuProgram(program);
    EXPECT_EQ(gMade, 2);
}

TEST_F(GpuProgramTextTest, CreationMessages)
{
    Use(11, 2);
    GpuProgramOutput output;
    LogCapture log;
    EXPECT_EQ(m_Device.CreateGpuProgram("metal_vs x", output), nullptr);
    EXPECT_EQ(m_Device.CreateGpuProgram("!!GLES31AEP x", output), nullptr);
    EXPECT_EQ(m_Device.CreateGpuProgram("ps_5_0 x", output), nullptr);
    // Texts meant for another renderer or level give null without a message; only the broken texts
    // below are reported.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(m_Device.CreateGpuProgram("!!error", output), nullptr);
    EXPECT_TRUE(log.Contains("Shader had programs with errors, disabling subshader\n"));
    EXPECT_EQ(m_Device.CreateGpuProgram("", output), nullptr);
    EXPECT_TRUE(log.Contains("GpuProgram creation error: empty shader string"));
    // Quoted as an argument: a '%' in the text is printed, never read as a format.
    EXPECT_EQ(m_Device.CreateGpuProgram("%s%n%s%d long text", output), nullptr);
    // The message quotes just the first 10 characters, so the text ends after the "l" of "long".
    EXPECT_TRUE(
        log.Contains("Failed to create a shader variant (starts with '%s%n%s%d l'). You probably have "
                     "precompiled shader asset from an old Vexel version."));
    EXPECT_EQ(gMade, 0);
}

TEST(GlslIfdefs, BlocksAndRemainder)
{
    core::string remainder;
    const core::string body = ResolveGlslIfdefs("VERTEX", "A\n#ifdef VERTEX\nB\n#endif\nC\n", &remainder);
    // The body keeps the line break after the #ifdef line, while the one after #endif is dropped
    // from the remainder.
    EXPECT_EQ(body, "\nB\n");
    EXPECT_EQ(remainder, "A\nC\n");

    remainder.clear();
    // The name has to match as a whole word: VERTEXX is not VERTEX, so the block stays in the
    // remainder.
    EXPECT_EQ(ResolveGlslIfdefs("VERTEX", "#ifdef VERTEXX\nB\n#endif\n", &remainder), "");
    EXPECT_EQ(remainder, "#ifdef VERTEXX\nB\n#endif\n");

    // The inner #if is counted, so its #endif does not close the block. A null remainder is
    // allowed when only the body is wanted.
    const core::string nested =
        ResolveGlslIfdefs("VERTEX", "#ifdef VERTEX\n#if FOO\nX\n#endif\nY\n#endif\nZ", nullptr);
    EXPECT_EQ(nested, "\n#if FOO\nX\n#endif\nY\n");

    // An unterminated block contributes nothing.
    EXPECT_EQ(ResolveGlslIfdefs("VERTEX", "#ifdef VERTEX\nB\n", nullptr), "");

    // "#endif" as the very last characters: nothing is read past the end.
    remainder.clear();
    EXPECT_EQ(ResolveGlslIfdefs("FRAGMENT", "P\n#ifdef FRAGMENT\nQ\n#endif", &remainder), "\nQ\n");
    EXPECT_EQ(remainder, "P\n");

    remainder.clear();
    // The bodies of both blocks are joined in order, each with its own leading line break.
    EXPECT_EQ(ResolveGlslIfdefs("V", "#ifdef V\n1\n#endif\nM\n#ifdef V\n2\n#endif\nE", &remainder),
              "\n1\n\n2\n");
    EXPECT_EQ(remainder, "M\nE");
}

TEST(GlslIfdefs, ArrayUniformNames)
{
    bool suffix = false;
    // The "[0]" suffix is enough to make an array of size 1. With no name in front of it, it does
    // not count, and without the suffix a size above 1 decides.
    EXPECT_TRUE(IsArrayUniformName("abc[0]", 6, 1, &suffix));
    EXPECT_TRUE(suffix);
    EXPECT_FALSE(IsArrayUniformName("[0]", 3, 1, &suffix));
    EXPECT_FALSE(suffix);
    EXPECT_TRUE(IsArrayUniformName("abc", 3, 4, &suffix));
    EXPECT_FALSE(suffix);
    EXPECT_FALSE(IsArrayUniformName("abcd", 4, 1, nullptr));
}

TEST(ChannelBindings, NamesAndBinding)
{
    EXPECT_EQ(ShaderChannelFromName("texcoord1"), kShaderChannelTexCoord1);
    EXPECT_EQ(ShaderChannelFromName("Tangent"), kShaderChannelTangent);
    EXPECT_EQ(ShaderChannelFromName("POSITION"), kShaderChannelNone);

    VertexChannelBindings bindings;
    EXPECT_EQ(bindings.m_SlotMask, 0u);
    EXPECT_EQ(bindings.GetChannelOfSlot(0), -1);
    bindings.Bind(kShaderChannelColor, 5);
    // Slot -1 records the channel as used without giving it an attribute slot, so only the channel
    // mask gains a bit.
    bindings.Bind(kShaderChannelNormal, -1);
    EXPECT_EQ(bindings.m_SlotMask, 1u << 5);
    EXPECT_EQ(bindings.m_ChannelMask, (1u << 2) | (1u << 1));
    EXPECT_EQ(bindings.GetChannelOfSlot(5), kShaderChannelColor);

    LogCapture log;
    bindings.Bind(8, 1);
    bindings.Bind(-3, 1);
    bindings.Bind(1, 28);
    // Slot 40 would shift beyond a 32-bit mask, so the range must be checked before the bit is
    // made. All four refused calls leave both masks as they were.
    bindings.Bind(1, 40);
    EXPECT_EQ(bindings.m_SlotMask, 1u << 5);
    EXPECT_EQ(bindings.m_ChannelMask, (1u << 2) | (1u << 1));
    EXPECT_TRUE(log.Contains("Vertex channel 8 cannot be bound to attribute slot 1"));
    bindings.Reset();
    EXPECT_EQ(bindings.m_ChannelMask, 0u);
}
} // namespace
