/*
 * Checks how the engine's numeric state values become GL enums, in three groups: packed blend
 * records, tables that need no device, and tables that belong to a live device. The first two
 * tests call the translation directly, while the last one takes its tables from the fixture's api
 * and derives its expectations from the level and caps. Inputs with no GL counterpart are expected
 * to give kGLInvalidEnum, so callers can tell them apart from real enums.
 */
#include "Runtime/GfxDevice/GLES/Tests/GLESTestFixture.h"

TEST(GLESTranslation, BlendRecordsCarryGLFactorsAndTheOperationKind)
{
    // Byte 0 is the write mask, bytes 4 to 7 are the factors and bytes 8 and 9 the colour and
    // alpha operations, so 1, 0, 1, 0 must come out as ONE, ZERO, ONE, ZERO.
    const uint8_t opaque[12] = {15, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
    GLESBlendRecord record = BuildBlendRecord(opaque);
    EXPECT_EQ(record.colorWriteMask, 15u);
    EXPECT_EQ(record.glFactors[0], GL_ONE);
    EXPECT_EQ(record.glFactors[1], GL_ZERO);
    EXPECT_EQ(record.glFactors[2], GL_ONE);
    EXPECT_EQ(record.glFactors[3], GL_ZERO);
    EXPECT_EQ(record.glColorOp, GL_FUNC_ADD);
    EXPECT_EQ(record.operationKind, 0);

    uint8_t minMaxAdvanced[12] = {15, 0, 0, 0, 1, 0, 1, 0, 4, 25, 0, 0};
    record = BuildBlendRecord(minMaxAdvanced);
    EXPECT_EQ(record.glColorOp, GL_MAX);
    EXPECT_EQ(record.glAlphaOp, GL_LIGHTEN_KHR);
    EXPECT_EQ(record.operationKind, 3);
    // A factor beyond the table gives the invalid marker, not a read past it.
    minMaxAdvanced[4] = 200;
    // The record keeps just the low 16 bits of the marker, so comparing with the full
    // kGLInvalidEnum would fail.
    EXPECT_EQ(BuildBlendRecord(minMaxAdvanced).glFactors[0], kGLInvalidEnum & 0xFFFF);
}

TEST(GLESTranslation, StaticTables)
{
    EXPECT_EQ(GLESTranslation::CompareFunction(0), GL_ALWAYS);
    EXPECT_EQ(GLESTranslation::CompareFunction(8), GL_ALWAYS);
    EXPECT_EQ(GLESTranslation::CompareFunction(2), GL_LESS);
    EXPECT_EQ(GLESTranslation::CompareFunction(9), kGLInvalidEnum);
    EXPECT_EQ(GLESTranslation::BlendOperation(5), kGLInvalidEnum);
    EXPECT_EQ(GLESTranslation::Topology(2), kGLInvalidEnum);
    EXPECT_EQ(GLESTranslation::Attachment(3), GL_COLOR_ATTACHMENT0);
    EXPECT_EQ(GLESTranslation::MinFilter(2, false), kGLInvalidEnum);
    EXPECT_EQ(GLESTranslation::MinFilter(2, true), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(GLESTranslation::MagFilter(2), GL_LINEAR);
    EXPECT_EQ(GLESTranslation::ShaderStageFromGL(GL_FRAGMENT_SHADER), 4u);
    EXPECT_EQ(GLESTranslation::ShaderStageFromGL(0), kGLInvalidEnum);
    EXPECT_EQ(GLESTranslation::Capability(kGLCapScissorTest), GL_SCISSOR_TEST);
    EXPECT_EQ(GLESTranslation::AttribFormatCode(3), 32);
    EXPECT_EQ(GLESTranslation::AttribComponentsCode(4), 12);
    EXPECT_EQ(GLESTranslation::Swizzle(5)[0], GL_BLUE);
    EXPECT_EQ(GLESTranslation::Swizzle(9)[0], kGLInvalidEnum);
}

TEST_F(GLESApiTest, PerDeviceTablesFollowTheLevel)
{
    const GLESTranslation& t = api->GetTranslation();
    // From level 2 up, draw and read framebuffers have separate targets; below it both map to
    // GL_FRAMEBUFFER.
    const bool es3 = api->GetLevel() >= 2;
    EXPECT_EQ(t.FramebufferTarget(kGLFramebufferDraw), es3 ? GL_DRAW_FRAMEBUFFER : GL_FRAMEBUFFER);
    EXPECT_EQ(t.FramebufferTarget(kGLFramebufferRead), es3 ? GL_READ_FRAMEBUFFER : GL_FRAMEBUFFER);
    EXPECT_EQ(t.VertexType(1), es3 ? GL_HALF_FLOAT : GL_HALF_FLOAT_OES);
    EXPECT_EQ(t.TextureTarget(2), GL_TEXTURE_2D);
    EXPECT_EQ(t.TextureTarget(1), kGLInvalidEnum);
    EXPECT_EQ(t.DepthFormat(2), GL_DEPTH24_STENCIL8);
    EXPECT_EQ(t.RenderTextureFormat(4), GL_RGB565);
    EXPECT_EQ(t.RenderTextureFormatFromGL(GL_R8), 16u);
    EXPECT_EQ(t.RenderTextureFormatFromGL(GL_RGB8), kGLInvalidEnum);
    EXPECT_EQ(t.BufferTarget(kGLBufferUniform), GL_UNIFORM_BUFFER);
    // The label enum depends on the debug extension, not on the level.
    EXPECT_EQ(t.ObjectLabelType(0), api->GetCaps().gles.hasKHRDebug ? GL_BUFFER_KHR : GL_BUFFER_OBJECT_EXT);
    // Later initialisations keep the process's first tables.
    GLESTranslation later;
    GraphicsCaps none;
    later.Init(none, 1);
    // At level 2 or above, tables rebuilt for level 1 would give GL_FRAMEBUFFER here, so equality
    // shows that Init left them alone.
    EXPECT_EQ(later.FramebufferTarget(kGLFramebufferDraw), t.FramebufferTarget(kGLFramebufferDraw));
    EXPECT_EQ(later.VertexType(1), t.VertexType(1));
}
