/*
 * Checks how the GLES backend reports failures and recovers from them, then checks the textured
 * blit by reading pixels back. The diagnostic tests provoke a failed compile, link or framebuffer
 * check, compare the captured log text, and confirm that handles and bindings end in a known
 * state. GL errors raised on purpose sit inside a ScopedExpectedGLErrors block, because the debug
 * callback fails the running test on any other. All tests use the process's single device, so each
 * has to leave its bindings and state usable for the next one.
 */
#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLESBlitProgram.h"
#include "Runtime/GfxDevice/GLES/GLESDeviceTextures.h"
#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Tests/Support/LogCapture.h"

namespace
{
TEST_F(GLESDeviceTest, AFailedShaderIsPrintedDeletedAndItsHandleCleared)
{
    LogCapture log;
    uint32_t shader = 0;
    {
        // Covers creation as well as the check, since the driver may raise its error as soon as
        // the source is compiled.
        ScopedExpectedGLErrors expected;
        shader = api->CreateShader(4, "precision mediump float;\nvoid main() { gl_FragColor = nope; }\n");
        ASSERT_NE(shader, 0u);
        EXPECT_FALSE(api->CheckShader(shader));
    }
    // CheckShader takes the handle by reference and overwrites it on failure, so the caller can't
    // go on using a deleted name.
    EXPECT_EQ(shader, kGLUnknownName);
    EXPECT_TRUE(log.Contains("-------- Shader compilation failed"));
    EXPECT_TRUE(log.Contains("gl_FragColor = nope"));
    EXPECT_TRUE(log.Contains("-------- failed compiling:\nfragment evaluation shader"));
    EXPECT_TRUE(log.Contains("-------- GLSL error:"));
    EXPECT_TRUE(log.Contains("nope"));

    // The good shader is built outside the expected-error scope, so a GL error here fails the
    // test. The log must also stay empty, which shows that success prints nothing.
    uint32_t good = api->CreateShader(4, "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    log.Clear();
    EXPECT_TRUE(api->CheckShader(good));
    EXPECT_EQ(log.Text(), "");
    api->DeleteShader(good);
}

TEST_F(GLESDeviceTest, AFailedProgramThatIsCurrentIsUnboundFirst)
{
    uint32_t vertex = api->CreateShader(0, "attribute vec4 p;\nvoid main() { gl_Position = p; }\n");
    uint32_t fragment =
        api->CreateShader(4, "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    uint32_t program = api->CreateProgram(vertex, 0, 0, 0, fragment);
    api->LinkProgram(program);
    ASSERT_TRUE(api->CheckProgram(program));
    // The program has to be current before the failing link: GL only marks a current program for
    // deletion and keeps it alive until it is unbound, and that is the case under test.
    api->UseProgram(program, false);
    ASSERT_EQ(api->GetCurrentProgram(), program);
    // Linked again without its shaders, the current program fails.
    api->glDetachShader(program, vertex);
    api->glDetachShader(program, fragment);
    api->DeleteShader(vertex);
    api->DeleteShader(fragment);
    LogCapture log;
    {
        ScopedExpectedGLErrors expected;
        api->LinkProgram(program);
        EXPECT_FALSE(api->CheckProgram(program));
    }
    EXPECT_EQ(program, kGLUnknownName);
    // Checked twice: first the program recorded by the API wrapper, then the driver's own binding.
    // If only one were reset, a later UseProgram could act on a stale record.
    EXPECT_EQ(api->GetCurrentProgram(), 0u);
    EXPECT_EQ(api->GetInteger(GL_CURRENT_PROGRAM), 0);
    EXPECT_TRUE(log.Contains("-------- GLSL link"));
}

// A target bound through the device that cannot be rendered to is reported, with its attachments
// and what was being done, when its framebuffer is made; the device goes on with the next target.
TEST_F(GLESDeviceTest, AnIncompleteFramebufferIsReportedAndTheDeviceGoesOn)
{
    CreateTextureIdMap();
    const uint32_t main = api->GetFramebufferBinding(kGLFramebufferDraw);
    LogCapture log;
    // A complete framebuffer passes silently even with reporting on, so the messages checked below
    // come from the bad target.
    EXPECT_TRUE(api->CheckFramebufferStatus(main, 1, "checking the back buffer"));
    EXPECT_EQ(log.Text(), "");

    // A depth renderbuffer in the colour slot: no colour format, so the set is incomplete.
    RenderSurfaceBase* depth = device->CreateRenderDepthSurface(0, 16, 16, 1, 2, 2, 0);
    ASSERT_NE(depth, nullptr);
    RenderTargetSetup setup;
    setup.color[0] = depth;
    setup.colorCount = 1;
    // Binding stays outside the expected-error scope and so must raise no GL error; only the
    // clear, which draws into the incomplete framebuffer, is allowed to.
    device->SetRenderTargets(setup);
    {
        ScopedExpectedGLErrors expected;
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        device->Clear(kGfxClearColor, red, 1.0f, 0);
    }
    EXPECT_TRUE(log.Contains("OPENGL ERROR, framebuffer fail: INCOMPLETE_ATTACHMENT")) << log.Text();
    EXPECT_TRUE(log.Contains("GL_COLOR_ATTACHMENT0 Type:GL_RENDERBUFFER Value:"));
    EXPECT_TRUE(log.Contains("While: binding a render target"));
    // Made once: binding it again says nothing more.
    BindBackBuffer();
    device->SetRenderTargets(setup);
    log.Clear();
    {
        // Still needed the second time: the framebuffer remains incomplete, so clearing it is a GL
        // error again even though no report is printed.
        ScopedExpectedGLErrors expected;
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        device->Clear(kGfxClearColor, red, 1.0f, 0);
    }
    EXPECT_FALSE(log.Contains("framebuffer fail"));
    BindBackBuffer();
    device->DestroyRenderSurface(depth);

    // Surfaces beyond the device's render size are refused before any storage is made.
    const int32_t limit = GetGraphicsCaps().maxRenderTextureSize;
    log.Clear();
    // One request breaks the limit by width and the other by height. With a limit of 4096 they
    // would be 4097x4 and 4x4097, and each must log its own message, hence the count of 2.
    EXPECT_EQ(device->CreateRenderColorSurface(device->CreateTextureID(), limit + 1, 4, 1, 1, 2, 0, 0),
              nullptr);
    EXPECT_EQ(device->CreateRenderDepthSurface(0, 4, limit + 1, 1, 2, 2, 0), nullptr);
    EXPECT_EQ(CountOccurrences(log.Text(), "larger than the"), 2u) << log.Text();

    device->SetViewport(RectInt{0, 0, kTestGLSize, kTestGLSize});
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->Clear(kGfxClearColor, green, 1.0f, 0);
    // Starts at zero, so the green value of 255 can only come from the clear and the read.
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device->ReadScreenPixelsRGBA32(10, 10, 1, 1, pixel));
    EXPECT_EQ(pixel[1], 255);
}

// The status helper itself: it names the status and the attachments, and flag 0 keeps it quiet.
TEST_F(GLESDeviceTest, TheFramebufferStatusReportNamesTheProblem)
{
    const uint32_t main = api->GetFramebufferBinding(kGLFramebufferDraw);
    GLuint empty = 0, texture = 0;
    api->glGenFramebuffers(1, &empty);
    LogCapture log;
    EXPECT_FALSE(api->CheckFramebufferStatus(empty, 1, "setting up an empty target"));
    EXPECT_TRUE(log.Contains("OPENGL ERROR, framebuffer fail: INCOMPLETE_MISSING_ATTACHMENT"));
    EXPECT_TRUE(log.Contains("While: setting up an empty target"));
    // The check has to put the previous framebuffer back, both in the wrapper's record and in the
    // driver.
    EXPECT_EQ(api->GetFramebufferBinding(kGLFramebufferDraw), main);
    EXPECT_EQ(static_cast<uint32_t>(api->GetInteger(GL_FRAMEBUFFER_BINDING)), main);
    api->glGenTextures(1, &texture);
    api->BindTexture(0, texture, 2);
    // A 0x0 image can be attached, but GL counts an attachment without width or height as
    // incomplete. This gives a failure that has an attachment to name.
    api->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    api->BindFramebuffer(kGLFramebufferDraw, empty);
    api->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Binding the main framebuffer again means the check must reach the empty one by its argument,
    // not through the current binding.
    api->BindFramebuffer(kGLFramebufferDraw, main);
    log.Clear();
    EXPECT_FALSE(api->CheckFramebufferStatus(empty, 1, "attaching a texture"));
    EXPECT_TRUE(log.Contains("GL_COLOR_ATTACHMENT0 Type:GL_TEXTURE Value:"));
    log.Clear();
    // Flag 0 silences only the report; the result is still false.
    EXPECT_FALSE(api->CheckFramebufferStatus(empty, 0));
    EXPECT_EQ(log.Text(), "");
    api->glDeleteFramebuffers(1, &empty);
    api->DeleteTexture(texture);
}

class GLESBlitTest : public GLESDeviceTest
{
protected:
    void SetUp() override
    {
        GLESDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so without
        // this test the code below would run with null pointers.
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateTextureIdMap();
        // Two texels: red with alpha 128, then green with alpha 64.
        const uint8_t texels[8] = {255, 0, 0, 128, 0, 255, 0, 64};
        api->glGenTextures(1, &texture);
        api->BindTexture(0, texture, 2);
        api->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // The default minifying filter expects mipmaps, and this texture has a single level, so it
        // would be incomplete. Nearest filtering also keeps the two texels from blending, so the
        // tests can compare exact values.
        api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The device's own record for the id, as the device's texture code makes it.
        RegisterNativeTextureGLES(kTextureID, texture, 2);
    }
    // gtest calls this even when SetUp skipped or failed, so the device may be null. The id's
    // record is removed before the texture it refers to is deleted.
    void TearDown() override
    {
        if (device != nullptr)
        {
            blit.Release(*device);
            UnregisterNativeTextureGLES(kTextureID);
            api->DeleteTexture(texture);
        }
    }
    // Returns the whole target as tightly packed RGBA rows; pixel (x, y) starts at (y *
    // kTestGLSize + x) * 4. It uses EXPECT because ASSERT can't be used in a function that returns
    // a value.
    std::vector<uint8_t> ReadAll()
    {
        std::vector<uint8_t> pixels(kTestGLSize * kTestGLSize * 4);
        EXPECT_TRUE(device->ReadScreenPixelsRGBA32(0, 0, kTestGLSize, kTestGLSize, pixels.data()));
        return pixels;
    }

    static constexpr int32_t kTextureID = 900001;
    uint32_t texture = 0;
    BlitProgramGLES blit;
};

TEST_F(GLESBlitTest, VariantZeroForcesOpaqueAlphaAndVariantOneCopiesIt)
{
    for (int32_t variant : {0, 1})
    {
        // Runs before the first Init as well, so Release has to accept a program that was never
        // set up.
        blit.Release(*device);
        ASSERT_TRUE(blit.Init(*device, variant));
        // Clearing alpha to 0 means that the 255 expected from variant 0 must be written by the
        // blit.
        const float black[4] = {0, 0, 0, 0};
        device->Clear(kGfxClearColor, black, 1.0f, 0);
        blit.BlitTexture(*device, kTextureID);
        const std::vector<uint8_t> pixels = ReadAll();
        // Left half of the target shows texel 0, right half texel 1.
        const uint8_t* left = &pixels[(10 * kTestGLSize + 5) * 4];
        // Column 50 must fall in the right half, which holds only while kTestGLSize is above 50
        // and no more than 100. At 64, for example, the halves meet at column 32.
        const uint8_t* right = &pixels[(10 * kTestGLSize + 50) * 4];
        EXPECT_EQ(left[0], 255);
        EXPECT_EQ(right[1], 255);
        EXPECT_EQ(left[3], variant == 0 ? 255 : 128) << "variant " << variant;
        EXPECT_EQ(right[3], variant == 0 ? 255 : 64) << "variant " << variant;
    }
    // Variants other than 0 and 1 are refused, tried here with 2.
    EXPECT_FALSE(BlitProgramGLES().Init(*device, 2));
}

TEST_F(GLESBlitTest, ARectangleSamplesItsPartAndRestoresViewportAndScissor)
{
    ASSERT_TRUE(blit.Init(*device, 1));
    const RectInt viewport{0, 0, kTestGLSize, kTestGLSize};
    device->SetViewport(viewport);
    const RectInt scissor{0, 0, kTestGLSize, kTestGLSize};
    device->SetScissorRect(scissor);
    const float black[4] = {0, 0, 0, 0};
    device->Clear(kGfxClearColor, black, 1.0f, 0);
    // The right half of the source into the left half of the target.
    blit.BlitRect(*device, 2, 1, kTextureID, 1, 0, 1, 1, RectInt{0, 0, kTestGLSize / 2, kTestGLSize});
    const std::vector<uint8_t> pixels = ReadAll();
    const uint8_t* inside = &pixels[(10 * kTestGLSize + 5) * 4];
    const uint8_t* outside = &pixels[(10 * kTestGLSize + 50) * 4];
    // The source rectangle starts at x 1 and is 1 wide in a 2x1 texture, so it covers only the
    // green texel: red 0, green 255. Outside the destination the black clear must survive.
    EXPECT_EQ(inside[0], 0);
    EXPECT_EQ(inside[1], 255);
    EXPECT_EQ(outside[1], 0);
    // The destination is half as wide as the target, so a viewport or scissor left over from the
    // blit would show up as kTestGLSize / 2.
    EXPECT_EQ(device->GetViewport().width, kTestGLSize);
    EXPECT_TRUE(device->IsScissorEnabled());
    EXPECT_EQ(device->GetScissorRect().width, kTestGLSize);
    // The device outlives this test, and a scissor left on would clip the clears of later ones.
    device->DisableScissor();
}
} // namespace
