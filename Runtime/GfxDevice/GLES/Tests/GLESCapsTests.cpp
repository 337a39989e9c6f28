/*
 * Checks how the device's capability record is worked out. The first tests feed fixed strings and
 * numbers to the parsing helpers and need no context. The next compares the record of the running
 * device with the context's level, its extension list and limits queried afresh from GL, so the
 * expected values adapt to the machine. The last fills a separate record with extensions clamped
 * and expects the optional features to be off.
 */
#include <algorithm>
#include <cstring>

#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/GfxDevice/GLES/GLESCaps.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"

namespace
{
// Text that does not start with the ES prefix gives major version 0, and "OpenGL " is put in front
// unless it is already there: "4.6 (Core Profile)" gains it, "OpenGL 4.1" does not. Repeated
// spaces are accepted and kept in the full string. The detail is what follows the version number,
// or "n/a" when there is none.
TEST(GLESCapsStrings, VersionStringsSplitIntoTheirParts)
{
    struct Case
    {
        const char* version;
        const char* full;
        const char* detail;
        int32_t major;
    } cases[] = {
        {"OpenGL ES 3.0 Vendor Build 12.4 beta", "OpenGL ES 3.0 Vendor Build 12.4 beta", "Vendor Build 12.4 beta", 3},
        {"OpenGL ES 3.2 Mesa 22.3.6", "OpenGL ES 3.2 Mesa 22.3.6", "Mesa 22.3.6", 3},
        {"OpenGL  ES   2.0", "OpenGL  ES   2.0", "n/a", 2},
        {"4.6 (Core Profile)", "OpenGL 4.6 (Core Profile)", "n/a", 0},
        {"OpenGL 4.1", "OpenGL 4.1", "n/a", 0},
        {"", "OpenGL ", "n/a", 0},
    };
    for (const Case& c : cases)
    {
        core::string full, detail;
        // Starts at -1, so a parser that forgot to set it would fail the cases that expect 0.
        int32_t major = -1;
        ParseGLVersionString(c.version, full, detail, major);
        EXPECT_STREQ(full.c_str(), c.full) << c.version;
        EXPECT_STREQ(detail.c_str(), c.detail) << c.version;
        EXPECT_EQ(major, c.major) << c.version;
    }
}

// Only the Adreno string turns on dontCareAsInvalidate; a renderer of no known family, such as
// llvmpipe, still gets dontCareAsClear.
TEST(GLESCapsStrings, TheGPUFamilyDecidesTheWorkarounds)
{
    struct Case
    {
        const char* renderer;
        bool adreno, mali, dontCareAsInvalidate, dontCareAsClear;
    } cases[] = {
        {"PowerVR SGX 543", false, false, false, true},
        {"Adreno (TM) 530", true, false, true, true},
        {"Mali-G71", false, true, false, true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", false, false, false, true},
    };
    for (const Case& c : cases)
    {
        // A new record per case, so no flag carries over from the previous renderer.
        GraphicsCaps caps;
        SetGLESVendorFlags(caps, c.renderer, "Mesa");
        // Every GPU counts as PowerVR.
        EXPECT_TRUE(caps.gles.isPowerVR) << c.renderer;
        EXPECT_EQ(caps.gles.isAdreno, c.adreno) << c.renderer;
        EXPECT_EQ(caps.gles.isMali, c.mali) << c.renderer;
        EXPECT_EQ(caps.gles.dontCareAsInvalidate, c.dontCareAsInvalidate) << c.renderer;
        EXPECT_EQ(caps.gles.dontCareAsClear, c.dontCareAsClear) << c.renderer;
        EXPECT_TRUE(caps.gles.isPowerVROrAdreno);
        EXPECT_TRUE(caps.usesDontCareLoads);
    }
}

// The size is rounded up to a power of two and divided by 4. 1000 rounds to 1024 and gives 256,
// 1024 is one already and gives the same, and 1025 goes to 2048 and gives 512. Zero stays zero.
TEST(GLESCapsStrings, VideoMemoryIsAQuarterOfThePowerOfTwoAbove)
{
    EXPECT_EQ(ComputeVideoMemoryMB(1024), 256.0f);
    EXPECT_EQ(ComputeVideoMemoryMB(1000), 256.0f);
    EXPECT_EQ(ComputeVideoMemoryMB(1025), 512.0f);
    EXPECT_EQ(ComputeVideoMemoryMB(0), 0.0f);
}

// The record as the live context and the level make it.
TEST_F(GLESDeviceTest, CapsFollowTheContextAndTheLevel)
{
    const int32_t level = GetTestGLESLevel();
    const GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCapsGLES& g = caps.gles;
    // Both accessors must lead to the same object, or code using one would miss changes made
    // through the other.
    EXPECT_EQ(&GetGraphicsCapsGLES(), &g);
    EXPECT_EQ(g.apiLevel, level);
    EXPECT_TRUE(caps.isOpenGLES);
    EXPECT_EQ(caps.isGLES2, level == 1);
    EXPECT_EQ(g.isNotES2, level != 1);
    EXPECT_EQ(caps.hasNonES2Features, level != 1);
    ASSERT_EQ(g.shaderRequirementTagCount, 1);
    EXPECT_STREQ(g.shaderRequirementTags[0].c_str(), level == 1 ? "gles " : "gles3 ");
    // Indexed by level: 1 gives 30, 2 gives 40, and both 3 and 4 give 50.
    const int32_t shaderLevels[] = {0, 30, 40, 50, 50};
    EXPECT_EQ(caps.shaderCapsLevel, shaderLevels[level]);
    // The features tied to level 3 come first; those from transform feedback on already start at
    // level 2.
    EXPECT_EQ(caps.hasComputeShaders, level >= 3);
    EXPECT_EQ(g.useVertexArrayObjects, level >= 3);
    EXPECT_EQ(g.hasDrawIndirect, level >= 3);
    EXPECT_EQ(g.hasMultisampleTextures, level >= 3);
    EXPECT_EQ(caps.hasRenderTo3D, level >= 3);
    EXPECT_EQ(caps.hasTransformFeedback, level >= 2);
    EXPECT_EQ(g.maxTransformFeedbackBuffers, level >= 2 ? 1 : 0);
    EXPECT_EQ(g.hasUniformBuffers, level >= 2);
    EXPECT_EQ(g.hasSamplerObjects, level >= 2);
    // Below level 2 either extension is enough for instancing.
    EXPECT_EQ(caps.hasInstancing, level >= 2 || api->HasGLExtension("GL_EXT_draw_instanced") ||
                                      api->HasGLExtension("GL_NV_draw_instanced"));
    EXPECT_EQ(g.hasTextureBaseLevel, level >= 2);
    EXPECT_EQ(g.hasSeparateReadDraw, level >= 2);
    // The condition is the whole "or" expression: level 2 or the extension gives 2, otherwise 1.
    EXPECT_EQ(caps.npotSupport, level >= 2 || api->HasGLExtension("GL_OES_texture_npot") ? 2 : 1);
    EXPECT_EQ(g.halfFloatType, level == 1 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT);
    // With the copy-write target available, uploads need not disturb the array buffer binding that
    // vertex setup relies on.
    EXPECT_EQ(g.bufferUploadTarget, g.hasCopyBuffer ? kGLBufferCopyWrite : kGLBufferArray);
    EXPECT_TRUE(caps.usesOpenGLConventions);
    EXPECT_EQ(caps.defaultVertexChannels, 4);
    EXPECT_TRUE(caps.hasRenderTextures && caps.hasRenderToCubemap && caps.hasMipmappedRenderTextures);
    // ES contexts: one shadow cascade, no screen-space collection, soft shadows not disabled.
    EXPECT_FALSE(caps.hasShadowCascades);
    EXPECT_FALSE(caps.hasScreenSpaceShadows);
    EXPECT_FALSE(caps.softShadowsDisabled);

    // Versions: ES 2 reports 2.0 whatever the context is.
    if (level == 1)
    {
        EXPECT_EQ(g.glMajorVersion, 2);
        EXPECT_EQ(g.glMinorVersion, 0);
    }
    else
    {
        EXPECT_EQ(g.glMajorVersion, api->GetInteger(GL_MAJOR_VERSION));
        EXPECT_EQ(g.glMinorVersion, api->GetInteger(GL_MINOR_VERSION));
    }
    // Position 0 means that the string begins with this text, not merely that it contains it.
    EXPECT_EQ(caps.versionString.find("OpenGL ES"), 0u);
    EXPECT_EQ(caps.fullVersionString, caps.versionString);
    // This field describes the driver itself, so it is at least 3 even when the level makes the
    // record report 2.0.
    EXPECT_GE(g.driverGLESMajorVersion, 3);
    EXPECT_FALSE(caps.rendererString.empty());

    // Limits: the queried values, clamped to the tables of the state cache.
    EXPECT_EQ(caps.maxTextureUnits, std::min(api->GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 32));
    EXPECT_EQ(caps.maxTextureImageUnits, caps.maxTextureUnits);
    EXPECT_EQ(caps.maxTextureCoords, caps.maxTextureUnits);
    // Same rule with 11 entries: a driver with 16 attributes is recorded as having 11.
    EXPECT_EQ(g.maxVertexAttribs, std::min(api->GetInteger(GL_MAX_VERTEX_ATTRIBS), 11));
    EXPECT_EQ(caps.maxTextureSize, api->GetInteger(GL_MAX_TEXTURE_SIZE));
    EXPECT_EQ(caps.maxRenderTextureSize, api->GetInteger(GL_MAX_RENDERBUFFER_SIZE));
    if (level >= 2)
    {
        // Queried only from level 2 on, because the enum does not exist in ES 2; the storage and
        // atomic counter limits below wait for level 3 likewise.
        EXPECT_EQ(g.maxUniformBufferBindings, std::min(api->GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS), 64));
    }
    if (level >= 3)
    {
        EXPECT_EQ(g.maxShaderStorageBufferBindings,
                  std::min(api->GetInteger(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 24));
        EXPECT_EQ(g.maxAtomicCounterBufferBindings,
                  std::min(api->GetInteger(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 8));
    }
    EXPECT_LE(caps.maxMRTs, 8);
    EXPECT_GE(caps.maxMRTs, 1);

    // Extension-decided fields follow the live list, and need their entry points.
    EXPECT_EQ(caps.hasAnisoFilter, api->HasGLExtension("GL_EXT_texture_filter_anisotropic") && caps.maxAnisotropy > 1);
    // Follows the loaded function pointer and not an extension name, since the pointer is what
    // gets called.
    EXPECT_EQ(g.hasDebugLabel, api->glObjectLabel != nullptr);
    EXPECT_EQ(g.hasKHRDebug, api->HasGLExtension("GL_KHR_debug"));
    EXPECT_EQ(caps.hasS3TC, api->HasGLExtension("GL_EXT_texture_compression_s3tc"));
    // Support for a format has to agree with the capability it depends on, here S3TC for format
    // 10.
    EXPECT_EQ(caps.textureFormatSupported[10], caps.hasS3TC);
    EXPECT_EQ(caps.hasAdvancedBlend, api->HasGLExtension("GL_KHR_blend_equation_advanced"));
    EXPECT_EQ(g.hasSRGBWriteControl, api->HasGLExtension("GL_EXT_sRGB_write_control"));
    EXPECT_EQ(caps.textureFormatSupported[41], level >= 2);
    EXPECT_FALSE(caps.textureFormatSupported[2]);

    // The ES values of the features the other parts test.
    EXPECT_TRUE(g.hasClearDepthf);
    EXPECT_FALSE(g.hasPolygonMode);
    EXPECT_FALSE(g.hasSeamlessCubeMap);
    EXPECT_FALSE(g.hasMultisampleEnable);
    EXPECT_EQ(g.hasTwoSidedStencil, caps.hasPackedDepthStencil);
    // On ES the write path maps buffers whenever ranges can be mapped; otherwise writes go through
    // the shadow copy.
    EXPECT_EQ(g.hasMapBufferForWrites, g.hasMapBufferRange);
    EXPECT_EQ(g.hasFramebufferSRGB, g.hasSRGBWriteControl);

    // The RGBA8 back buffer, and render-texture formats probed for real.
    EXPECT_EQ(g.backBufferColorFormat, 0);
    EXPECT_EQ(device->GetDefaultRenderTextureFormat(), 0);
    EXPECT_TRUE(caps.renderTextureFormatSupported[0]);
    EXPECT_TRUE(caps.renderTextureFormatSupported[4]);
    // On ES 2 this render format needs the extension; from level 2 it is expected without it.
    EXPECT_EQ(caps.renderTextureFormatSupported[2], level >= 2 || api->HasGLExtension("GL_EXT_color_buffer_half_float"));
    EXPECT_FALSE(caps.renderTextureFormatSupported[10]);
    EXPECT_EQ(caps.randomWriteFormatSupported[0], level >= 3);
}

// With "force-clamped" on ES 2 every extension-based feature is off.
TEST_F(GLESDeviceTest, ForceClampedHidesTheExtensions)
{
    // The command line borrows the array until it is parsed again: a static one, not the stack.
    static const char* const arguments[] = {"test", "-force-clamped"};
    ParseCommandLine(2, arguments);
    // A local record, so the capabilities that the running device works with are not overwritten.
    GraphicsCaps clamped;
    // Level 1 with the live API: the driver still lists its extensions, so features can only be
    // off because the clamp hides them.
    InitGraphicsCapsGLES(*api, clamped, 1);
    // Parsing an empty command line removes the flag, which would otherwise clamp whatever is
    // initialised later in this process.
    ParseCommandLine(0, nullptr);
    // Filling another record must not redirect the global accessor to it.
    EXPECT_EQ(&GetGraphicsCapsGLES(), &GetGraphicsCaps().gles);
    const GraphicsCapsGLES& g = clamped.gles;
    EXPECT_TRUE(g.forceClamped);
    EXPECT_EQ(clamped.npotSupport, 1);
    // Anisotropic filtering may stay on in one case, when the driver lists the WEBKIT name.
    EXPECT_FALSE(clamped.hasAnisoFilter && !api->HasGLExtension("WEBKIT_EXT_texture_filter_anisotropic"));
    EXPECT_FALSE(clamped.hasS3TC);
    EXPECT_FALSE(clamped.hasAdvancedBlend);
    EXPECT_FALSE(clamped.hasInstancing);
    EXPECT_FALSE(clamped.hasComputeShaders);
    EXPECT_FALSE(clamped.hasMultiSampleAutoResolve);
    EXPECT_FALSE(g.hasSRGBTextures);
    EXPECT_FALSE(g.hasSRGBWriteControl);
    EXPECT_FALSE(g.hasMapBufferRange);
    EXPECT_FALSE(g.hasCopyBuffer);
    EXPECT_FALSE(g.hasDrawBaseVertex);
    EXPECT_FALSE(g.hasTextureStorage);
    EXPECT_FALSE(g.hasUniformBuffers);
    EXPECT_FALSE(g.hasGeometryShaders);
    EXPECT_FALSE(g.hasTessellationShaders);
    EXPECT_FALSE(g.hasDisjointTimerQuery);
    EXPECT_FALSE(g.hasNVDepthNonlinear);
    EXPECT_EQ(g.textureSwizzleSupport, 0);
    EXPECT_EQ(g.directStateAccess, 0);
    // The whole range of formats from 48 to 59 must be off; the index is printed to show which one
    // is not.
    for (int32_t f = 48; f <= 59; ++f)
        EXPECT_FALSE(clamped.textureFormatSupported[f]) << f;
}
} // namespace
