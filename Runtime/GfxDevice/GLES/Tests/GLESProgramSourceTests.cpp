#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GLES/GLESProgramSource.h"

TEST(GLESProgramSource, SplitJoinsSharedCodeToEveryStage)
{
    const GlslStageSources stages = SplitGlslStages("  uniform vec4 c;\n#ifdef VERTEX\nvoid v(){}\n#endif\n"
                                                    "#ifdef FRAGMENT\nvoid f(){}\n#endif\n"
                                                    "#ifdef GEOMETRY\nvoid g(){}\n#endif\n\t");
    // The shared code is everything around the blocks, the trailing tab included.
    EXPECT_EQ(stages.vertex, "uniform vec4 c;\n\t\nvoid v(){}");
    EXPECT_EQ(stages.fragment, "uniform vec4 c;\n\t\nvoid f(){}");
    EXPECT_EQ(stages.geometry, "uniform vec4 c;\n\t\nvoid g(){}");
    EXPECT_TRUE(stages.hull.empty());
    EXPECT_TRUE(stages.domain.empty());
}

TEST(GLESProgramSource, TextWithoutBlocksIsBothVertexAndFragment)
{
    const GlslStageSources stages = SplitGlslStages("\n void main() {}\n\n");
    EXPECT_EQ(stages.vertex, "void main() {}");
    EXPECT_EQ(stages.fragment, "void main() {}");
    EXPECT_TRUE(stages.geometry.empty());
}

TEST(GLESProgramSource, ShortStageBlocksStayWithoutSharedCode)
{
    // A block holding only a line feed is no stage, not a copy of the shared code.
    const GlslStageSources stages =
        SplitGlslStages("shared;\n#ifdef GEOMETRY\n#endif\n#ifdef HULL\n\n#endif\n#ifdef DOMAIN\nd();\n#endif\n");
    EXPECT_TRUE(stages.geometry.empty());
    EXPECT_TRUE(stages.hull.empty());
    EXPECT_EQ(stages.domain, "shared;\n\nd();");
}

TEST(GLESProgramSource, FragmentPrecisionOnES2ByGpuFamily)
{
    const core::string text = "#version 100\n\nprecision mediump float;\nvoid main() {}\n";
    struct Case
    {
        int32_t level;
        bool highpFamily;
        const char* expected;
    };
    const Case cases[] = {
        // Adreno or Tegra on ES 2.0: highp, inserted after the blank line, before the program's own.
        {1, true, "#version 100\n\nprecision highp float;\nprecision mediump float;\nvoid main() {}\n"},
        // PowerVR on ES 2.0: mediump.
        {1, false, "#version 100\n\nprecision mediump float;\nprecision mediump float;\nvoid main() {}\n"},
        // ES 3 never gets a statement.
        {2, true, "#version 100\n\nprecision mediump float;\nvoid main() {}\n"},
        {3, false, "#version 100\n\nprecision mediump float;\nvoid main() {}\n"},
    };
    for (const Case& c : cases)
    {
        GlslPatchOptions options;
        options.apiLevel = c.level;
        options.hasNonES2OrTegraOrAdreno = c.highpFamily;
        EXPECT_EQ(PatchGlslFragmentSource(text, options), c.expected) << "level " << c.level;
    }
}

TEST(GLESProgramSource, FragmentWithoutPrecisionIsUnchangedOnES2)
{
    GlslPatchOptions options;
    options.apiLevel = 1;
    options.hasNonES2OrTegraOrAdreno = true;
    for (const char* text : {"#version 100\nprecision lowp float;\nvoid main() {}", "", "   \n#define X\n",
                             "precision highp int;\nvoid main() {}"})
        EXPECT_EQ(PatchGlslFragmentSource(text, options), text);
    // A text made only of preprocessor lines gets the statement at its end.
    EXPECT_EQ(PatchGlslFragmentSource("#define P precision highp float", options),
              "#define P precision highp float" "precision highp float;\n");
}

TEST(GLESProgramSource, VertexTextureUseIsASubstringTest)
{
    EXPECT_TRUE(VertexProgramUsesTextures("void main() { // tex2D later\n}"));
    EXPECT_TRUE(VertexProgramUsesTextures("x = texture2D(s, uv);"));
    EXPECT_FALSE(VertexProgramUsesTextures("x = texture(s, uv); // tex 2D"));
}
