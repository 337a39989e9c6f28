// A Texture2D uploaded through the OpenGL ES device and sampled back from the GL texture: every texel
// in its place and every channel in its order, for the CPU formats the device takes as they are and
// the ones it converts or swizzles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/CameraCaptureTexture.h"
#include "Runtime/Textures/Tests/TextureTestFixture.h"
#include "Tests/Support/GLContext/TestGLContext.h"

namespace
{
constexpr int32_t kWidth = 4, kHeight = 2;

// RGBA of texel (x, y), y counted from the bottom row: no two texels alike, no channel equal to
// another, so a swap of channels, rows or texels changes what is read back.
void ReferenceTexel(int32_t x, int32_t y, uint8_t rgba[4])
{
    rgba[0] = (uint8_t)(20 + 50 * x + 7 * y);
    rgba[1] = (uint8_t)(200 - 40 * y - 3 * x);
    rgba[2] = (uint8_t)(90 + 30 * y + 11 * x);
    rgba[3] = (uint8_t)(250 - 20 * x - 60 * y);
}

// The process's device on the test context, kept for the whole run, and the capabilities its start
// set: the fixture's tear-down puts back the ones from before every test, so each test sets these
// again (the device's format tables were made for them).
GraphicsCaps& TestDeviceCaps()
{
    static GraphicsCaps caps;
    return caps;
}

GfxDeviceGLES* TestDevice()
{
    static GfxDeviceGLES* device = nullptr;
    static bool tried = false;
    if (!tried)
    {
        tried = true;
        if (!EnsureTestGLContext())
            return nullptr;
        GfxDeviceGLES* made = VexelNew<GfxDeviceGLES>(kMemGfxDevice);
        if (made->Init(GetTestGLESLevel()))
        {
            device = made;
            TestDeviceCaps() = GetGraphicsCaps();
        }
        else
            VexelDelete(made, kMemGfxDevice);
    }
    if (device != nullptr)
        GetGraphicsCaps() = TestDeviceCaps();
    return device;
}

class Texture2DDeviceUploadTest : public TextureFixture
{
protected:
    void SetUp() override
    {
        TextureFixture::SetUp();
        VEXEL_REQUIRE_TEST_GL_CONTEXT();
        m_GLES = TestDevice();
        ASSERT_NE(m_GLES, nullptr) << "the OpenGL ES device did not start";
        m_GLES->GetApi().MakeCurrent();
        SetGfxDevice(m_GLES);
        // The device start's own step: the map from texture ids to the device's textures.
        CreateTextureIdMap();
    }

    // The texels as a shader samples them (after any swizzle the device set on the texture), RGBA8,
    // bottom row first: a quad over a target of the texture's size, one fragment per texel centre.
    std::vector<uint8_t> SampleBack(int32_t textureID)
    {
        const TextureGLES* record = FindTextureGLES(textureID);
        EXPECT_NE(record, nullptr);
        if (record == nullptr || record->name == 0)
            return {};
        GLESApi& api = m_GLES->GetApi();
        const char* vertexSource = "attribute vec2 p;\nvarying vec2 uv;\n"
                                   "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }\n";
        const char* fragmentSource = "precision highp float;\nuniform sampler2D t;\nvarying vec2 uv;\n"
                                     "void main() { gl_FragColor = texture2D(t, uv); }\n";
        auto compile = [&api](GLenum kind, const char* source)
        {
            const GLuint shader = api.glCreateShader(kind);
            api.glShaderSource(shader, 1, &source, nullptr);
            api.glCompileShader(shader);
            GLint ok = 0;
            api.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            EXPECT_EQ(ok, GL_TRUE);
            return shader;
        };
        const GLuint vertex = compile(GL_VERTEX_SHADER, vertexSource);
        const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource);
        const GLuint program = api.glCreateProgram();
        api.glAttachShader(program, vertex);
        api.glAttachShader(program, fragment);
        api.glBindAttribLocation(program, 0, "p");
        api.glLinkProgram(program);
        GLint linked = 0;
        api.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);

        GLuint target = 0, framebuffer = 0, buffer = 0, vertexArray = 0;
        api.glGenTextures(1, &target);
        api.glActiveTexture(GL_TEXTURE0);
        api.glBindTexture(GL_TEXTURE_2D, target);
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        api.glGenFramebuffers(1, &framebuffer);
        api.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        EXPECT_EQ((GLenum)GL_FRAMEBUFFER_COMPLETE, api.glCheckFramebufferStatus(GL_FRAMEBUFFER));
        if (api.glGenVertexArrays != nullptr && api.glBindVertexArray != nullptr)
        {
            api.glGenVertexArrays(1, &vertexArray);
            api.glBindVertexArray(vertexArray);
        }
        const float quad[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
        api.glGenBuffers(1, &buffer);
        api.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        api.glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        api.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        api.glEnableVertexAttribArray(0);
        for (GLenum capability : {GL_BLEND, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_STENCIL_TEST})
            api.glDisable(capability);
        api.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        api.glViewport(0, 0, kWidth, kHeight);
        api.glUseProgram(program);
        api.glBindTexture(GL_TEXTURE_2D, record->name);
        api.glUniform1i(api.glGetUniformLocation(program, "t"), 0);
        api.glDrawArrays(GL_TRIANGLES, 0, 6);

        std::vector<uint8_t> texels((size_t)kWidth * kHeight * 4, 0);
        api.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        api.glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        EXPECT_EQ((GLenum)GL_NO_ERROR, api.glGetError());

        api.glDisableVertexAttribArray(0);
        api.glUseProgram(0);
        api.glBindBuffer(GL_ARRAY_BUFFER, 0);
        api.glDeleteBuffers(1, &buffer);
        if (vertexArray != 0)
        {
            api.glBindVertexArray(0);
            api.glDeleteVertexArrays(1, &vertexArray);
        }
        api.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        api.glDeleteFramebuffers(1, &framebuffer);
        api.glDeleteTextures(1, &target);
        api.glDeleteProgram(program);
        api.glDeleteShader(vertex);
        api.glDeleteShader(fragment);
        // The device's state cache no longer matches GL.
        m_GLES->InvalidateState();
        return texels;
    }

    GfxDeviceGLES* m_GLES = nullptr;
};

TEST_F(Texture2DDeviceUploadTest, TexelsReadBackInTheirPlacesAndChannelOrder)
{
    const struct
    {
        TextureFormat format;
        // Where red, green, blue and alpha lie in a texel of the format (-1: absent, read back as 255).
        int32_t at[4];
        int32_t bytes;
    } cases[] = {
        {kTexFormatRGBA32, {0, 1, 2, 3}, 4},
        {kTexFormatARGB32, {1, 2, 3, 0}, 4},
        {kTexFormatBGRA32, {2, 1, 0, 3}, 4},
        {kTexFormatRGB24, {0, 1, 2, -1}, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        Texture2D* texture =
            static_cast<Texture2D*>(ProduceObject(ClassID::Texture2D, 0, kMemTexture, kCreateObjectDefault));
        ASSERT_TRUE(texture->InitTexture(kWidth, kHeight, c.format, 0, 1, -1, 0));
        ImageView view;
        ASSERT_TRUE(texture->GetWritableImage(view, 0, 0));
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
            {
                uint8_t rgba[4];
                ReferenceTexel(x, y, rgba);
                uint8_t* texel = view.GetRowPtr(y) + x * c.bytes;
                for (int32_t channel = 0; channel < 4; ++channel)
                    if (c.at[channel] >= 0)
                        texel[c.at[channel]] = rgba[channel];
            }
        texture->SetFilterMode(0);
        texture->Apply(false, false);
        const std::vector<uint8_t> texels = SampleBack(texture->GetTextureID());
        ASSERT_EQ(texels.size(), (size_t)kWidth * kHeight * 4);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
            {
                uint8_t rgba[4];
                ReferenceTexel(x, y, rgba);
                if (c.at[3] < 0)
                    rgba[3] = 255;
                const uint8_t* got = &texels[((size_t)y * kWidth + x) * 4];
                EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), std::vector<uint8_t>(got, got + 4))
                    << "texel (" << x << ", " << y << ")";
            }
        DeleteObject(texture);
    }
}
} // namespace

// The camera capture's update hands the frame's native texture to the device under the record's
// texture ID: a quad drawn with that ID shows the second of two frames.
TEST_F(Texture2DDeviceUploadTest, ACapturedFrameShowsUnderTheRecordsTextureID)
{
    GLESApi& api = m_GLES->GetApi();
    auto frame = [&](uint8_t shade)
    {
        std::vector<uint8_t> pixels((size_t)kWidth * kHeight * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (uint8_t)(shade + i);
        GLuint name = 0;
        api.glGenTextures(1, &name);
        api.glBindTexture(GL_TEXTURE_2D, name);
        api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        api.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        m_GLES->InvalidateState();
        return std::make_pair(name, pixels);
    };
    const auto first = frame(10), second = frame(100);
    CameraCaptureTexture record;
    record.textureID = m_GLES->CreateTextureID();
    UpdateCameraCaptureTexture((intptr_t)first.first, &record);
    UpdateCameraCaptureTexture((intptr_t)second.first, &record);
    EXPECT_EQ(record.nativeTexture, (intptr_t)second.first);
    EXPECT_EQ(record.frameState, 1);
    EXPECT_EQ(SampleBack(record.textureID), second.second);
    GLuint names[2] = {first.first, second.first};
    api.glDeleteTextures(2, names);
}
