// The cube-map filters: their draw pattern on the recording device (quads, faces, depths, results),
// and their pictures on the real OpenGL ES device with the engine's own filter shaders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Camera/CubemapFilters.h"
#include "Runtime/Camera/Tests/PostProcessTestFixture.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GLContext/TestGLESDevice.h"

namespace CubemapFilterTesting
{
using CameraTests::PostProcessFixture;

std::string ReadShaderSource(const char* file)
{
    std::ifstream in(std::string(BuildPaths::kAssetsDir) + "/Shaders/" + file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CubeFilterFixture : public PostProcessFixture
{
protected:
    void SetUp() override
    {
        PostProcessFixture::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.hasRenderToCubemap = true;
        caps.hasMipmappedRenderTextures = true;
    }
    // The three filter shaders from the engine's own sources.
    void AddFilterShaders()
    {
        // The shaders' property names go into the name table.
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
        for (const char* file : {"CubeBlend.shader", "CubeCopy.shader", "CubeBlur.shader"})
        {
            Shader* shader =
                static_cast<Shader*>(ProduceObject(ClassID::Shader, 0, kMemBaseObject, kCreateObjectDefault));
            shader->SetScriptText(ReadShaderSource(file).c_str());
            m_Mapper->AddShader(shader, shader->GetName());
        }
    }
    // A cube that keeps its own mips (generateMips false) has no depth buffer: with one, the render
    // texture takes generated mips instead, and leaving level 0 rebuilds the chain over what the
    // filters drew.
    static RenderTexture* MakeCube(int32_t size, bool mips, bool generateMips = true)
    {
        RenderTexture* cube = MakeRenderTexture(size, size);
        cube->SetDimension(kTexDimCube);
        if (!generateMips)
            cube->SetDepthFormat(0);
        cube->SetMipMap(mips);
        cube->SetGenerateMips(generateMips);
        EXPECT_TRUE(cube->Create());
        return cube;
    }
    // The depth of every immediate vertex drawn.
    std::vector<float> VertexDepths() const
    {
        std::vector<float> depths;
        for (const std::string& call : m_Device.Calls())
        {
            if (call.rfind("ImmediateVertex(", 0) != 0)
                continue;
            const size_t comma = call.rfind(',');
            depths.push_back(std::stof(call.substr(comma + 1)));
        }
        return depths;
    }
    int32_t Quads() const { return m_Device.CountCallsNamed("ImmediateBegin"); }
};

TEST_F(CubeFilterFixture, BlendingA128CubeDrawsFortyEightQuadsAtOneDepth)
{
    AddFilterShaders();
    RenderTexture* a = MakeCube(128, true);
    RenderTexture* b = MakeCube(128, true);
    RenderTexture* destination = MakeCube(128, true);
    ASSERT_EQ(destination->CountMipmaps(), 8);
    m_Device.ClearCalls();
    EXPECT_TRUE(BlendCubemaps(a, b, destination, 0.25f));
    EXPECT_EQ(Quads(), 48);
    const std::vector<float> depths = VertexDepths();
    ASSERT_EQ(depths.size(), 48u * 4u);
    for (float depth : depths)
        EXPECT_FLOAT_EQ(depth, 0.99998474f);

    // A destination without mips has one level, and only that level is drawn.
    RenderTexture* flat = MakeCube(128, false);
    m_Device.ClearCalls();
    EXPECT_TRUE(BlendCubemaps(a, b, flat, 0.5f));
    EXPECT_EQ(Quads(), 6);
}

TEST_F(CubeFilterFixture, FiltersRefuseMissingOrFlatTexturesAndMissingShaders)
{
    RenderTexture* cube = MakeCube(16, true);
    RenderTexture* flat = MakeRenderTexture(16, 16);
    ASSERT_TRUE(flat->Create());
    // No shaders yet.
    EXPECT_FALSE(BlendCubemaps(cube, cube, cube, 0.5f));
    EXPECT_EQ(CubemapCopyAndBlur(cube, MakeCube(16, true), 0, 0x3F, 1, -1, false), -1);
    AddFilterShaders();
    m_Device.ClearCalls();
    EXPECT_FALSE(BlendCubemaps(nullptr, cube, cube, 0.5f));
    EXPECT_FALSE(BlendCubemaps(cube, flat, cube, 0.5f));
    EXPECT_FALSE(BlendCubemaps(cube, cube, flat, 0.5f));
    EXPECT_FALSE(BlendCubemaps(cube, cube, nullptr, 0.5f));
    EXPECT_EQ(CubemapCopyAndBlur(nullptr, cube, 0, 0x3F, 1, -1, false), -1);
    EXPECT_EQ(CubemapCopyAndBlur(cube, flat, 0, 0x3F, 1, -1, false), -1);
    EXPECT_EQ(Quads(), 0);
}

TEST_F(CubeFilterFixture, CopyAndBlurReportsCompletionOnlyWithFaceFiveAndSkipsASizeOneCube)
{
    AddFilterShaders();
    struct Case
    {
        uint32_t mask;
        int32_t result;
        int32_t quadsPerMip;
    };
    // 32 pixels: mips 1 to 5 are blurred, then the odd ones (1, 3, 5) copied back: the last face
    // drawn is one of the 1-pixel mip. With 16 pixels the copy-back ends at mip 3 (2 pixels).
    struct Sized
    {
        int32_t size;
        Case c;
        int32_t mipsDrawn;
    };
    for (const Sized s : {Sized{32, {0x20, 1, 1}, 8}, Sized{32, {0x3F, 1, 6}, 8}, Sized{32, {0x01, 0, 1}, 8},
                          Sized{16, {0x3F, 0, 6}, 6}})
    {
        const Case& c = s.c;
        SCOPED_TRACE(testing::Message() << s.size << " mask " << c.mask);
        RenderTexture* source = MakeCube(s.size, true);
        RenderTexture* target = MakeCube(s.size, true);
        m_Device.ClearCalls();
        EXPECT_EQ(CubemapCopyAndBlur(source, target, 0, c.mask, 1, -1, false), c.result);
        EXPECT_EQ(Quads(), s.mipsDrawn * c.quadsPerMip);
        // Each face drawn one step nearer than the one before.
        const std::vector<float> depths = VertexDepths();
        ASSERT_FALSE(depths.empty());
        EXPECT_FLOAT_EQ(depths.front(), 0.99998474f);
        EXPECT_LT(depths.back(), depths.front());
    }
    RenderTexture* one = MakeCube(1, true);
    m_Device.ClearCalls();
    EXPECT_EQ(CubemapCopyAndBlur(one, MakeCube(1, true), 0, 0x3F, 1, -1, true), 0);
    EXPECT_EQ(Quads(), 0);
}

TEST(CubemapFillLevel, FollowsTheRoughnessCurve)
{
    // N = 128, the copy pass ended at mip 7: r = t / 7, w = r^1.5 x 256.
    for (int32_t t = 1; t < 7; ++t)
    {
        const float w = std::pow((float)t / 7.0f, 1.5f) * 256.0f;
        int32_t k = 8;
        while (k > 0 && std::ldexp(1.0f, k) > w)
            --k;
        const float expected = (float)(k - 1) + (w - std::ldexp(1.0f, k)) / std::ldexp(1.0f, k);
        EXPECT_FLOAT_EQ(CubemapFillLevel(128, t, 7), expected) << t;
    }
    EXPECT_EQ(CubemapFillLevel(128, 7, 7), 7.0f);
}

// ---- On the real OpenGL ES device ---------------------------------------------------------------

class CubeFilterGLESFixture : public CubeFilterFixture
{
protected:
    void SetUp() override
    {
        VEXEL_REQUIRE_TEST_GL_CONTEXT();
        m_GLES = PrepareSharedTestGLESDevice();
        ASSERT_NE(m_GLES, nullptr) << "the OpenGL ES device did not start";
        CubeFilterFixture::SetUp();
        // The recording device of the fixture stays set up; the filters draw on the real one.
        SetGfxDevice(m_GLES);
        m_Ready = true;
    }
    void TearDown() override
    {
        if (!m_Ready)
            return;
        RenderTexture::SetActive(nullptr, 0, -1, 0);
        CubeFilterFixture::TearDown();
    }
    void Fill(RenderTexture* cube, int32_t mip, int32_t face, const float rgba[4])
    {
        ASSERT_TRUE(RenderTexture::SetActive(cube, mip, face, 0));
        const int32_t side = std::max(cube->GetWidth() >> mip, 1);
        m_GLES->SetViewport(RectInt{0, 0, side, side});
        m_GLES->DisableScissor();
        m_GLES->Clear(kGfxClearAll, rgba, 1.0f, 0);
    }
    // The pixels of one face of one mip, RGBA8.
    std::vector<uint8_t> Read(RenderTexture* cube, int32_t mip, int32_t face)
    {
        const int32_t side = std::max(cube->GetWidth() >> mip, 1);
        EXPECT_TRUE(RenderTexture::SetActive(cube, mip, face, 0));
        // Binding is lazy: the read comes from the framebuffer last drawn to unless applied here.
        m_GLES->GetFramebufferState().ApplyPending();
        ImageBuffer image(side, side, kTexFormatRGBA32);
        EXPECT_TRUE(m_GLES->GetFramebufferState().ReadPixelsToImage(image, 0, 0, side, side, 0, 0));
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < side; ++y)
            pixels.insert(pixels.end(), image.GetRowPtr(y), image.GetRowPtr(y) + 4 * side);
        return pixels;
    }

    GfxDeviceGLES* m_GLES = nullptr;
    bool m_Ready = false;
};

TEST_F(CubeFilterGLESFixture, TwoUniformCubesBlendToTheirMixOnEveryFaceAndLevel)
{
    AddFilterShaders();
    const int32_t size = 16;
    RenderTexture* a = MakeCube(size, true);
    RenderTexture* b = MakeCube(size, true);
    RenderTexture* destination = MakeCube(size, true);
    const float ca[4] = {0.2f, 0.4f, 0.6f, 1.0f}, cb[4] = {1.0f, 0.8f, 0.0f, 1.0f};
    const int32_t mips = destination->CountMipmaps();
    ASSERT_EQ(mips, 5);
    for (int32_t mip = 0; mip < mips; ++mip)
        for (int32_t face = 0; face < 6; ++face)
        {
            Fill(a, mip, face, ca);
            Fill(b, mip, face, cb);
        }
    struct Case
    {
        float blend;
        float weight;
    };
    for (const Case c : {Case{0.25f, 0.25f}, Case{1.5f, 1.0f}, Case{-2.0f, 0.0f}})
    {
        SCOPED_TRACE(c.blend);
        ASSERT_TRUE(BlendCubemaps(a, b, destination, c.blend));
        for (int32_t mip = 0; mip < mips; ++mip)
            for (int32_t face = 0; face < 6; ++face)
            {
                const std::vector<uint8_t> pixels = Read(destination, mip, face);
                for (int32_t channel = 0; channel < 3; ++channel)
                {
                    const float qa = std::round(ca[channel] * 255.0f), qb = std::round(cb[channel] * 255.0f);
                    const float expected = qa * (1.0f - c.weight) + qb * c.weight;
                    for (size_t i = (size_t)channel; i < pixels.size(); i += 4)
                        ASSERT_NEAR(pixels[i], expected, 1.0f) << "mip " << mip << " face " << face;
                }
            }
    }
}

// Every face of every level of each cube has its own colour: a blend that reads another face or
// another level of either source, or writes to another, shows the wrong mix.
TEST_F(CubeFilterGLESFixture, CubesWithADifferentColourPerFaceAndLevelBlendFaceForFaceAndLevelForLevel)
{
    AddFilterShaders();
    const int32_t size = 16;
    RenderTexture* a = MakeCube(size, true, false);
    RenderTexture* b = MakeCube(size, true, false);
    RenderTexture* destination = MakeCube(size, true, false);
    const int32_t mips = destination->CountMipmaps();
    ASSERT_EQ(mips, 5);
    // Bytes apart by at least 24 between any two faces or levels of one cube.
    auto colourA = [](int32_t mip, int32_t face)
    {
        return std::array<float, 4>{(float)(16 + face * 40) / 255.0f, (float)(24 + mip * 48) / 255.0f, 0.5f,
                                    1.0f};
    };
    auto colourB = [](int32_t mip, int32_t face)
    {
        return std::array<float, 4>{(float)(230 - mip * 44) / 255.0f, 0.25f, (float)(20 + face * 42) / 255.0f,
                                    1.0f};
    };
    for (int32_t mip = 0; mip < mips; ++mip)
        for (int32_t face = 0; face < 6; ++face)
        {
            Fill(a, mip, face, colourA(mip, face).data());
            Fill(b, mip, face, colourB(mip, face).data());
            const float black[4] = {0, 0, 0, 1};
            Fill(destination, mip, face, black);
        }
    const float weight = 0.375f;
    ASSERT_TRUE(BlendCubemaps(a, b, destination, weight));
    for (int32_t mip = 0; mip < mips; ++mip)
        for (int32_t face = 0; face < 6; ++face)
        {
            const std::vector<uint8_t> pixels = Read(destination, mip, face);
            ASSERT_FALSE(pixels.empty());
            const std::array<float, 4> ca = colourA(mip, face), cb = colourB(mip, face);
            for (int32_t channel = 0; channel < 3; ++channel)
            {
                const float qa = std::round(ca[channel] * 255.0f), qb = std::round(cb[channel] * 255.0f);
                const float expected = qa * (1.0f - weight) + qb * weight;
                for (size_t i = (size_t)channel; i < pixels.size(); i += 4)
                    ASSERT_NEAR(pixels[i], expected, 1.5f)
                        << "mip " << mip << " face " << face << " channel " << channel;
            }
        }
}

TEST_F(CubeFilterGLESFixture, CopyAndBlurKeepsAUniformCubeOnEveryFaceAndLevel)
{
    AddFilterShaders();
    const int32_t size = 32;
    // The chain writes every mip itself, with and without the final fill pass.
    for (const bool finalize : {false, true})
    {
        SCOPED_TRACE(finalize ? "finalize" : "chain only");
        RenderTexture* source = MakeCube(size, true, false);
        RenderTexture* target = MakeCube(size, true, false);
        const float grey[4] = {0.5f, 0.25f, 0.75f, 1.0f};
        for (int32_t face = 0; face < 6; ++face)
            Fill(source, 0, face, grey);
        ASSERT_EQ(CubemapCopyAndBlur(source, target, 0, 0x3F, 1, -1, finalize), 1);
        for (int32_t mip = 0; mip < source->CountMipmaps(); ++mip)
            for (int32_t face = 0; face < 6; ++face)
            {
                const std::vector<uint8_t> pixels = Read(source, mip, face);
                for (int32_t channel = 0; channel < 3; ++channel)
                    for (size_t i = (size_t)channel; i < pixels.size(); i += 4)
                        ASSERT_NEAR(pixels[i], std::round(grey[channel] * 255.0f), 2.0f)
                            << "mip " << mip << " face " << face;
            }
    }
}
// Every face of every level of a cube with its own mips is a complete framebuffer, and a clear of
// one level stays there whichever levels are bound after it, level 0 included.
TEST_F(CubeFilterGLESFixture, EveryLevelAndFaceOfAManualMipCubeIsCompleteAndKeepsItsClear)
{
    RenderTexture* cube = MakeCube(16, true, false);
    ASSERT_FALSE(cube->GetGenerateMips());
    const int32_t mips = cube->CountMipmaps();
    ASSERT_EQ(mips, 5);
    auto colorOf = [](int32_t mip, int32_t face)
    {
        return std::array<float, 4>{(float)(mip * 40 + 20) / 255.0f, (float)(face * 40 + 10) / 255.0f, 0.0f,
                                    1.0f};
    };
    GLESApi& api = m_GLES->GetApi();
    for (int32_t mip = 0; mip < mips; ++mip)
        for (int32_t face = 0; face < 6; ++face)
        {
            Fill(cube, mip, face, colorOf(mip, face).data());
            EXPECT_EQ(api.glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE)
                << "mip " << mip << " face " << face;
        }
    // Level 0 first: reading it binds it, and leaving it must not rebuild the chain.
    for (int32_t mip = 0; mip < mips; ++mip)
        for (int32_t face = 0; face < 6; ++face)
        {
            const std::vector<uint8_t> pixels = Read(cube, mip, face);
            ASSERT_FALSE(pixels.empty());
            EXPECT_EQ(pixels[0], mip * 40 + 20) << "mip " << mip << " face " << face;
            EXPECT_EQ(pixels[1], face * 40 + 10) << "mip " << mip << " face " << face;
        }
    EXPECT_EQ(api.glGetError(), (GLenum)GL_NO_ERROR);
}

// The share of one red face (+X) spreads into the four faces beside it, falling away from the shared
// edge, and never reaches the opposite face in the first blurred level.
TEST_F(CubeFilterGLESFixture, CopyAndBlurSpreadsARedFaceIntoItsNeighbours)
{
    AddFilterShaders();
    const int32_t size = 32;
    RenderTexture* source = MakeCube(size, true, false);
    RenderTexture* target = MakeCube(size, true, false);
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f}, red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const int32_t mips = source->CountMipmaps();
    for (int32_t mip = 0; mip < mips; ++mip)
        for (int32_t face = 0; face < 6; ++face)
        {
            Fill(source, mip, face, mip == 0 && face == 0 ? red : black);
            Fill(target, mip, face, black);
        }
    ASSERT_EQ(CubemapCopyAndBlur(source, target, 0, 0x3F, 1, -1, false), 1);

    // The x component of the direction at a pixel's centre: the face corners c0 .. c3 sit at the
    // quad's (0, 0), (1, 0), (1, 1), (0, 1).
    auto towardsX = [](int32_t face, int32_t side, int32_t px, int32_t py)
    {
        const float u = ((float)px + 0.5f) / (float)side, v = ((float)py + 0.5f) / (float)side;
        const float(*c)[3] = kCubeFaceCorners[face];
        return (1 - u) * (1 - v) * c[0][0] + u * (1 - v) * c[1][0] + u * v * c[2][0] + (1 - u) * v * c[3][0];
    };
    struct Share
    {
        double nearEdge = 0, farFromEdge = 0;
        int32_t nearCount = 0, farCount = 0, maxRed = 0;
    };
    // Level 0 is read first: the image stays, and leaving it keeps the blurred levels.
    for (int32_t face = 0; face < 6; ++face)
    {
        const std::vector<uint8_t> pixels = Read(source, 0, face);
        ASSERT_EQ(pixels.size(), (size_t)size * size * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
            ASSERT_EQ(pixels[i], face == 0 ? 255 : 0) << "face " << face << " pixel " << i / 4;
    }
    for (int32_t mip = 1; mip <= 3; ++mip)
    {
        SCOPED_TRACE(testing::Message() << "mip " << mip);
        const int32_t side = size >> mip;
        for (int32_t face = 0; face < 6; ++face)
        {
            SCOPED_TRACE(testing::Message() << "face " << face);
            const std::vector<uint8_t> pixels = Read(source, mip, face);
            ASSERT_EQ(pixels.size(), (size_t)side * side * 4);
            Share share;
            for (int32_t py = 0; py < side; ++py)
                for (int32_t px = 0; px < side; ++px)
                {
                    const int32_t r = pixels[((size_t)py * side + px) * 4];
                    EXPECT_EQ(pixels[((size_t)py * side + px) * 4 + 1], 0);
                    share.maxRed = std::max(share.maxRed, r);
                    if (towardsX(face, side, px, py) > 0.0f)
                        share.nearEdge += r, ++share.nearCount;
                    else
                        share.farFromEdge += r, ++share.farCount;
                }
            if (face == 0)
            {
                // The red face itself keeps most of its red, all over.
                EXPECT_GE(pixels[((size_t)(side / 2) * side + side / 2) * 4], 150);
                continue;
            }
            if (face == 1)
            {
                if (mip == 1)
                {
                    EXPECT_EQ(share.maxRed, 0) << "the opposite face";
                }
                continue;
            }
            ASSERT_GT(share.nearCount, 0);
            ASSERT_GT(share.farCount, 0);
            const double nearMean = share.nearEdge / share.nearCount,
                         farMean = share.farFromEdge / share.farCount;
            EXPECT_GT(nearMean, 4.0) << "red reaches the neighbour";
            EXPECT_GT(nearMean, farMean + 2.0) << "and falls away from the shared edge";
        }
    }
}

// A cube that regenerates its mips when left: a draw into level 1 stays, only leaving level 0
// rebuilds the chain from it.
TEST_F(CubeFilterGLESFixture, LeavingALevelAboveTheFirstKeepsWhatWasDrawnThere)
{
    RenderTexture* cube = MakeCube(16, true, true);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f}, green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (int32_t face = 0; face < 6; ++face)
        Fill(cube, 0, face, red);
    Fill(cube, 1, 0, green);
    // Leaving level 1 of face 0 for another face.
    const std::vector<uint8_t> other = Read(cube, 1, 1);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(other[0], 255) << "level 1 of face 1 comes from level 0";
    EXPECT_EQ(other[1], 0);
    const std::vector<uint8_t> drawn = Read(cube, 1, 0);
    ASSERT_FALSE(drawn.empty());
    for (size_t i = 0; i < drawn.size(); i += 4)
    {
        ASSERT_EQ(drawn[i], 0) << "pixel " << i / 4;
        ASSERT_EQ(drawn[i + 1], 255) << "pixel " << i / 4;
    }
}
} // namespace CubemapFilterTesting
