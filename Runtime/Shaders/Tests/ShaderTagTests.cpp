/*
 * Checks the shader tag registry, the light mode derived from a pass's tags, the rule for vertex
 * channel bindings and the stack of parser states. The registry and the state stack are shared by
 * the whole process, so the tests that depend on exact ids or depths empty them first. Tag values
 * are themselves registered texts: a test asks for an id, stores it in a tag map and lets the
 * light mode code turn it back into a name.
 */
#include <gtest/gtest.h>

#include "Runtime/Shaders/ShaderDesc/ParserTree.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"
#include "Tests/Support/LogCapture.h"

namespace ShaderDesc::ShaderTagTesting
{
TEST(ShaderTags, BuiltinIdsIgnoreCase)
{
    EXPECT_EQ(0, GetShaderTagID("lightmode"));
    EXPECT_EQ(0, GetShaderTagID("LightMode"));
    EXPECT_EQ(0, GetShaderTagID("LIGHTMODE"));
    // The name comes back in the registry's spelling, not in the spelling of the query.
    EXPECT_STREQ("LIGHTMODE", GetShaderTagName(0));
    EXPECT_EQ(3, GetShaderTagID("VERTEX"));
    EXPECT_STREQ("Vertex", GetShaderTagName(3));
    EXPECT_EQ(11, GetShaderTagID("ShadowSupport"));
    EXPECT_STREQ("<unknown tag>", GetShaderTagName(1 << 30));
    EXPECT_STREQ("<unknown tag>", GetShaderTagName(-1));
}

TEST(ShaderTags, NewTextsGetDenseIds)
{
    // Starting the registry over drops texts added by earlier tests. The built-in tags hold ids 0
    // to 11, so the first new text gets 12.
    CleanupShaderTags();
    InitShaderTags();
    EXPECT_EQ(12, GetShaderTagID("FirstNewTag"));
    EXPECT_EQ(13, GetShaderTagID("SecondNewTag"));
    // Another casing finds the existing id, and the name keeps the spelling that was registered
    // first.
    EXPECT_EQ(12, GetShaderTagID("firstnewtag"));
    EXPECT_STREQ("FirstNewTag", GetShaderTagName(12));
}

TEST(ShaderTags, LightModeFromTags)
{
    struct Case
    {
        const char* value;
        int32_t lightMode;
        bool logged;
    } cases[] = {
        {"forwardbase", kLightModeForwardBase, false}, {"ForwardAdd", kLightModeForwardAdd, false},
        {"META", kLightModeMeta, false},               {"ShadowCaster", kLightModeShadowCaster, false},
        {"ForwardBaseX", kLightModeAlways, true},
    };
    for (const Case& c : cases)
    {
        ShaderTagMap tags;
        tags[kTagLightMode] = GetShaderTagID(c.value);
        LogCapture capture;
        // Both outputs start with values the call must replace, so one left unwritten would fail
        // the test.
        int32_t mode = -1;
        bool soft = true;
        ComputeLightModeFromTags(tags, mode, soft);
        EXPECT_EQ(c.lightMode, mode) << c.value;
        EXPECT_FALSE(soft);
        EXPECT_EQ(c.logged, capture.Contains(std::string("Invalid lightMode: ") + c.value)) << c.value;
    }
    ShaderTagMap options;
    options[kTagRequireOptions] = GetShaderTagID("softvegetation");
    int32_t mode = -1;
    bool soft = false;
    ComputeLightModeFromTags(options, mode, soft);
    EXPECT_TRUE(soft);
    EXPECT_EQ(kLightModeAlways, mode);
    EXPECT_EQ(2, GetLightModeRenderPathGroup(kLightModeForwardAdd));
    EXPECT_EQ(4, GetLightModeRenderPathGroup(kLightModeDeferred));
    EXPECT_EQ(kRenderPathGroupNone, GetLightModeRenderPathGroup(kLightModeAlways));
    EXPECT_EQ("PASS NAME 1", ToUpperCopy("Pass name 1"));
}

TEST(ParserChannelBindings, ValidationRule)
{
    struct Case
    {
        int32_t source, target;
        bool valid;
    } cases[] = {{1, 2, true},  {2, 1, true},  {1, 1, false}, {4, 20, true}, {0, 0, true},
                 {8, 5, false}, {3, 11, true}, {3, -1, true}, {-1, 12, false}, {0, 28, false}};
    for (const Case& c : cases)
    {
        ShaderErrors errors;
        ParserChannelBindings bindings;
        EXPECT_EQ(c.valid, bindings.Bind(c.source, c.target, true, &errors)) << c.source << " " << c.target;
        EXPECT_EQ(!c.valid, errors.Contains(("Invalid channel binding (" + std::to_string(c.source) + " to " +
                                             std::to_string(c.target) + ")")
                                                .c_str(),
                                            0));
        // Target -1 is accepted as valid but has no slot or mask bit to look at, and shifting by
        // it would be undefined.
        if (c.valid && c.target >= 0)
        {
            EXPECT_EQ(c.source, bindings.source[c.target]);
            EXPECT_EQ(1u << c.target, bindings.targetMask);
        }
    }
    EXPECT_EQ(7, ShaderChannelFromName("tangent"));
    EXPECT_EQ(4, ShaderChannelFromName("TexCoord1"));
    EXPECT_EQ(-1, ShaderChannelFromName("texcoord4"));
}

TEST(ParserStateStack, PushCopyAndPop)
{
    // Earlier tests may have left states on the shared stack. Popping the empty stack returns
    // null.
    ClearParserStates();
    EXPECT_EQ(0, ParserStateDepth());
    EXPECT_EQ(nullptr, PopParserState());
    // Copying with nothing on the stack still pushes a state, so TopParserState is usable right
    // after.
    CopyTopParserState();
    TopParserState()->lod = 7;
    CopyTopParserState();
    EXPECT_EQ(2, ParserStateDepth());
    EXPECT_EQ(7, TopParserState()->lod);
    TopParserState()->lod = 8;
    // A popped state belongs to the caller, who frees it with the shader label. The 8 was written
    // to the copy, so the state below still reads 7.
    VexelDelete(PopParserState(), kMemShader);
    EXPECT_EQ(7, TopParserState()->lod);
    ClearParserStates();
    EXPECT_EQ(0, ParserStateDepth());
}
} // namespace ShaderDesc::ShaderTagTesting
