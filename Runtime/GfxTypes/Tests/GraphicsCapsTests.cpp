/*
 * Checks the values a GraphicsCaps starts with and the decisions derived from it: the message for
 * an insufficient graphics API and whether the light pre-pass can be used. The tests fill the
 * structure by hand, so no graphics device is needed. The memory test is different: it compares
 * GetPhysicalMemoryMB with the running machine and needs a Linux /proc file system.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Runtime/GfxTypes/GraphicsCaps.h"

// Nothing is detected here; these are the values that hold until something else overwrites them.
// The format flags are checked on both sides of a boundary, with 21 supported and 22 not.
TEST(GraphicsCaps, ConstructedWithConservativeDefaults)
{
    GraphicsCaps caps;
    EXPECT_EQ(20, caps.shaderCapsLevel);
    EXPECT_EQ(4, caps.defaultVertexChannels);
    EXPECT_EQ(16.0f, caps.videoMemoryMB);
    EXPECT_EQ(8, caps.maxTextureUnits);
    EXPECT_EQ(256, caps.maxTextureSize);
    EXPECT_TRUE(caps.textureFormatSupported[21]);
    EXPECT_FALSE(caps.textureFormatSupported[22]);
    EXPECT_TRUE(caps.renderTextureFormatSupported[7]);
    EXPECT_TRUE(caps.renderTextureFormatSupported[9]);
    EXPECT_FALSE(caps.renderTextureFormatSupported[0]);
    EXPECT_EQ(-1, caps.renderTextureFormatTableA[21]);
    EXPECT_EQ(-1, caps.renderTextureSmallTable[2]);
    EXPECT_TRUE(caps.hasViewportClear);
    EXPECT_TRUE(caps.hasShadowMaps);
    EXPECT_TRUE(caps.hasGrabPass);
    EXPECT_EQ(1, caps.gles.maxSamples);
    EXPECT_EQ(0, caps.gles.apiLevel);
}

// The machine's memory as the kernel's own summary gives it (MemTotal in kB).
TEST(GraphicsCaps, PhysicalMemoryIsTheMachines)
{
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    int64_t kilobytes = 0;
    while (meminfo >> key)
    {
        if (key == "MemTotal:")
        {
            meminfo >> kilobytes;
            break;
        }
        // Drops the rest of the line, so the next read starts with the following key and not with
        // a value or unit.
        meminfo.ignore(1 << 20, '\n');
    }
    // If the file can't be opened or lacks the key, kilobytes stays 0 and the test stops here
    // instead of comparing against nothing.
    ASSERT_GT(kilobytes, 0);
    const int32_t megabytes = GetPhysicalMemoryMB();
    // One megabyte of slack allows for different rounding when converting to megabytes.
    EXPECT_NEAR(megabytes, kilobytes / 1024, 1);
    EXPECT_EQ(megabytes, GetPhysicalMemoryMB());
}

// An empty message means the API is sufficient or has no requirement. For the ES 3 renderer, level
// 2 needs version 3.0, while levels 3 and 4 both ask for 3.1. A major version of 0 gives the
// message that names no version. The Metal and null renderers pass even with version 0.0.
TEST(GraphicsCaps, RequiredGraphicsAPIMessages)
{
    struct Case
    {
        int32_t renderer, apiLevel, major, minor;
        const char* expected;
    } cases[] = {
        {kGfxRendererOpenGLES3x, 2, 3, 0, ""},
        {kGfxRendererOpenGLES3x, 2, 2, 0,
         "OpenGL ES 3.0 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 2.0"},
        {kGfxRendererOpenGLES3x, 2, 0, 0, "Your GPU (TestGPU) or driver doesn't support OpenGL ES 3"},
        {kGfxRendererOpenGLES3x, 3, 3, 0,
         "OpenGL ES 3.1 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 3.0"},
        {kGfxRendererOpenGLES3x, 4, 3, 0,
         "OpenGL ES 3.1 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 3.0"},
        {kGfxRendererOpenGLES3x, 3, 3, 1, ""},
        {kGfxRendererOpenGLES20, 1, 2, 0, ""},
        {kGfxRendererOpenGLES20, 1, 1, 1,
         "OpenGL ES 2.0 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 1.1"},
        {kGfxRendererOpenGLES20, 7, 0, 0, ""},
        {kGfxRendererOpenGLCore, 0, 3, 1,
         "OpenGL 3.2 is required. Your GPU (TestGPU) or OpenGL drivers only supports OpenGL 3.1"},
        {kGfxRendererOpenGLCore, 0, 3, 2, ""},
        {kGfxRendererMetal, 2, 0, 0, ""},
        {kGfxRendererNull, 2, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        // A fresh structure per case keeps versions and levels from carrying over.
        GraphicsCaps caps;
        caps.rendererString = "TestGPU";
        caps.gles.apiLevel = c.apiLevel;
        caps.gles.glMajorVersion = c.major;
        caps.gles.glMinorVersion = c.minor;
        EXPECT_EQ(c.expected, GetRequiredGraphicsAPIMessage(caps, c.renderer))
            << c.renderer << " level " << c.apiLevel << " " << c.major << "." << c.minor;
    }
}

// Starts from a structure that meets every condition, then removes one at a time, so each
// condition is shown to be necessary by itself.
TEST(GraphicsCaps, LightPrePassNeedsEveryFeature)
{
    auto capable = [] {
        GraphicsCaps caps;
        caps.shaderCapsLevel = 30;
        caps.hasRenderTextures = true;
        caps.renderTextureFormatSupported[1] = true;
        caps.hasDepthStencilTextures = true;
        caps.hasPackedDepthStencil2 = true;
        caps.hasDeferredShading = true;
        return caps;
    };
    GraphicsCaps caps = capable();
    // The memory size is unknown (0) here, which does not refuse the pre-pass.
    UpdateRenderPathSupport(caps);
    EXPECT_TRUE(caps.hasLightPrePass);
    // The flag was set to true in capable, so this shows that the update actively clears it.
    EXPECT_FALSE(caps.hasDeferredShading);
    // 450 is the smallest accepted memory size. Going from 449 to 450 on the same structure also
    // shows that the flag is recomputed on each call and can come back.
    UpdateRenderPathSupport(caps, 449);
    EXPECT_FALSE(caps.hasLightPrePass);
    UpdateRenderPathSupport(caps, 450);
    EXPECT_TRUE(caps.hasLightPrePass);

    // Lambdas without captures convert to plain function pointers, which lets them share one
    // array.
    void (*withoutOne[])(GraphicsCaps&) = {
        [](GraphicsCaps& c) { c.shaderCapsLevel = 25; },
        [](GraphicsCaps& c) { c.hasRenderTextures = false; },
        [](GraphicsCaps& c) { c.renderTextureFormatSupported[1] = false; },
        [](GraphicsCaps& c) { c.hasDepthStencilTextures = false; },
        [](GraphicsCaps& c) { c.hasPackedDepthStencil2 = false; },
    };
    for (auto remove : withoutOne)
    {
        GraphicsCaps lacking = capable();
        remove(lacking);
        UpdateRenderPathSupport(lacking);
        EXPECT_FALSE(lacking.hasLightPrePass);
    }
}
