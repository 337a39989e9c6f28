/*
 * Exercises the OpenGL ES API object on a live context: entry-point lookup, extension matching,
 * state caching, refusal of bad indices, error reporting, the thread check and the depth sampler
 * override. The cache tests work by counting. Their fixture replaces slots of the API's function
 * table with wrappers that raise a counter and forward to the saved pointer, so a test can tell a
 * call that reached GL from one the cache answered. Counters and saved pointers are globals shared
 * by those tests, so set-up zeroes the counters and tear-down puts the pointers back. Tests that
 * delete objects through the raw table unbind them or rely on a later reset, because such deletes
 * bypass the cache.
 */
#include <cstring>
#include <gtest/gtest-spi.h>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/GLES/Tests/GLESTestFixture.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps this file's helpers apart from those of the files batched with it.
namespace GLESApiTesting
{
namespace
{
// Counting wrappers: a test swaps an entry-point slot for one of these and restores it after.
struct CallCounter
{
    // The field stencilFunc is shared by the wrappers of glStencilFunc and glStencilFuncSeparate,
    // so a test can count stencil set-ups without knowing which path the device takes.
    int32_t bindTexture = 0, enable = 0, disable = 0, useProgram = 0, bindBuffer = 0, bindBufferBase = 0,
            enableAttrib = 0, attribPointer = 0, bindFramebuffer = 0, stencilFunc = 0, activeTexture = 0;
};
// Global because GL entry points are plain C functions without a user argument, so the wrappers
// have no other way to reach a test's state.
CallCounter g_Calls;
// The saved pointers are valid only between a completed SetUp and its TearDown; a wrapper called
// before its pointer is stored would jump through null.
PFNGLBINDTEXTUREPROC g_BindTexture;
PFNGLENABLEPROC g_Enable;
PFNGLDISABLEPROC g_Disable;
PFNGLUSEPROGRAMPROC g_UseProgram;
PFNGLBINDBUFFERPROC g_BindBuffer;
PFNGLBINDBUFFERBASEPROC g_BindBufferBase;
PFNGLENABLEVERTEXATTRIBARRAYPROC g_EnableAttrib;
PFNGLVERTEXATTRIBPOINTERPROC g_AttribPointer;
PFNGLBINDFRAMEBUFFERPROC g_BindFramebuffer;
PFNGLSTENCILFUNCSEPARATEPROC g_StencilFuncSeparate;
PFNGLSTENCILFUNCPROC g_StencilFunc;
PFNGLACTIVETEXTUREPROC g_ActiveTexture;

void GL_APIENTRY CountBindTexture(GLenum t, GLuint n) { ++g_Calls.bindTexture; g_BindTexture(t, n); }
void GL_APIENTRY CountEnable(GLenum c) { ++g_Calls.enable; g_Enable(c); }
void GL_APIENTRY CountDisable(GLenum c) { ++g_Calls.disable; g_Disable(c); }
void GL_APIENTRY CountUseProgram(GLuint p) { ++g_Calls.useProgram; g_UseProgram(p); }
void GL_APIENTRY CountBindBuffer(GLenum t, GLuint b) { ++g_Calls.bindBuffer; g_BindBuffer(t, b); }
void GL_APIENTRY CountBindBufferBase(GLenum t, GLuint i, GLuint b) { ++g_Calls.bindBufferBase; g_BindBufferBase(t, i, b); }
void GL_APIENTRY CountEnableAttrib(GLuint l) { ++g_Calls.enableAttrib; g_EnableAttrib(l); }
void GL_APIENTRY CountAttribPointer(GLuint l, GLint c, GLenum t, GLboolean n, GLsizei s, const void* p)
{
    ++g_Calls.attribPointer;
    g_AttribPointer(l, c, t, n, s, p);
}
void GL_APIENTRY CountBindFramebuffer(GLenum t, GLuint f) { ++g_Calls.bindFramebuffer; g_BindFramebuffer(t, f); }
void GL_APIENTRY CountStencilFuncSeparate(GLenum f, GLenum c, GLint r, GLuint m)
{
    // The separate form is issued per face, so one two-sided stencil set-up adds 2 here, where the
    // plain form adds 1.
    ++g_Calls.stencilFunc;
    g_StencilFuncSeparate(f, c, r, m);
}
void GL_APIENTRY CountStencilFunc(GLenum c, GLint r, GLuint m) { ++g_Calls.stencilFunc; g_StencilFunc(c, r, m); }
void GL_APIENTRY CountActiveTexture(GLenum u) { ++g_Calls.activeTexture; g_ActiveTexture(u); }

class GLESStateCacheTest : public GLESApiTest
{
protected:
    void SetUp() override
    {
        GLESApiTest::SetUp();
        // The early return leaves wrapped false, so a skipped or failed base set-up never has its
        // table touched here or in TearDown.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The counters outlive a test, so the counts of the previous one have to be dropped before
        // this one starts.
        g_Calls = CallCounter();
// The comma operator fixes the order: the real pointer is saved first, then the slot is
// overwritten. The other way round the wrapper would be saved as its own target and call itself
// without end.
#define VEXEL_WRAP(slot, saved, wrapper) saved = api->slot, api->slot = wrapper
        VEXEL_WRAP(glBindTexture, g_BindTexture, CountBindTexture);
        VEXEL_WRAP(glEnable, g_Enable, CountEnable);
        VEXEL_WRAP(glDisable, g_Disable, CountDisable);
        VEXEL_WRAP(glUseProgram, g_UseProgram, CountUseProgram);
        VEXEL_WRAP(glBindBuffer, g_BindBuffer, CountBindBuffer);
        VEXEL_WRAP(glBindBufferBase, g_BindBufferBase, CountBindBufferBase);
        VEXEL_WRAP(glEnableVertexAttribArray, g_EnableAttrib, CountEnableAttrib);
        VEXEL_WRAP(glVertexAttribPointer, g_AttribPointer, CountAttribPointer);
        VEXEL_WRAP(glBindFramebuffer, g_BindFramebuffer, CountBindFramebuffer);
        VEXEL_WRAP(glStencilFuncSeparate, g_StencilFuncSeparate, CountStencilFuncSeparate);
        VEXEL_WRAP(glStencilFunc, g_StencilFunc, CountStencilFunc);
        VEXEL_WRAP(glActiveTexture, g_ActiveTexture, CountActiveTexture);
#undef VEXEL_WRAP
        wrapped = true;
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped or failed. Without this test the slots
        // would be overwritten with pointers that this set-up never saved.
        if (!wrapped)
            return;
        api->glBindTexture = g_BindTexture;
        api->glEnable = g_Enable;
        api->glDisable = g_Disable;
        api->glUseProgram = g_UseProgram;
        api->glBindBuffer = g_BindBuffer;
        api->glBindBufferBase = g_BindBufferBase;
        api->glEnableVertexAttribArray = g_EnableAttrib;
        api->glVertexAttribPointer = g_AttribPointer;
        api->glBindFramebuffer = g_BindFramebuffer;
        api->glStencilFuncSeparate = g_StencilFuncSeparate;
        api->glStencilFunc = g_StencilFunc;
        api->glActiveTexture = g_ActiveTexture;
        // Leave GL as the next test expects it.
        api->InvalidateState(GetCurrentGLESContext());
        // This comes after the slots are restored and the cache is reset, so the bind goes through
        // the real entry point.
        api->BindFramebuffer(kGLFramebufferDraw, GetMainDisplayFramebuffer());
    }

    // True only once all slots hold wrappers and all originals are saved; it tells TearDown that
    // there is something to restore.
    bool wrapped = false;
};
} // namespace

TEST(GLESEntryPoints, CoreNamesResolveInTheLibraryAndDesktopNamesDoNot)
{
    for (const char* name : {"glActiveTexture", "glGetString", "glDrawElements", "glBindBufferBase", "glTexStorage2D",
                             "glDispatchCompute", "glReadPixels"})
        EXPECT_NE(GetGLProcAddress(name), nullptr) << name;
    // These exist in desktop GL but not in ES, so a lookup that finds one would be searching the
    // wrong library.
    for (const char* name : {"glClearDepth", "glPolygonMode", "glCreateTextures", "glNamedBufferData"})
        EXPECT_EQ(GetGLProcAddress(name), nullptr) << name;
    // A null name must give a null result rather than reach the library's symbol search.
    EXPECT_EQ(GetGLProcAddress(nullptr), nullptr);
}

TEST_F(GLESApiTest, InitFillsTheTableAndMakesTheApiCurrent)
{
    EXPECT_EQ(GetCurrentGLESApi(), api);
    EXPECT_EQ(GetGLESApiLevel(), GetTestGLESLevel());
    EXPECT_NE(api->glClearDepthf, nullptr);
    EXPECT_NE(api->glGetStringi, nullptr);
    // Desktop-only slots stay empty on ES.
    EXPECT_EQ(api->glClearDepth, nullptr);
    // A null slot is how callers can tell that a function does not exist, so it must not be filled
    // with a pointer that merely looks usable.
    EXPECT_EQ(api->glPolygonMode, nullptr);
    EXPECT_EQ(api->glCreateTextures, nullptr);
    EXPECT_FALSE(api->GetDriverString(1).empty());
    EXPECT_TRUE(api->GetDriverString(4).empty());
}

TEST_F(GLESApiTest, ExtensionSlotsAreFilledOnlyForAdvertisedExtensions)
{
    // eglGetProcAddress answers for any name, so a slot whose extension is absent must stay null.
    EXPECT_NE(GetGLExtensionProcAddress("glNoSuchFunctionVEXEL"), nullptr);
    // Each absent extension is checked together with its slot: the first check proves the premise,
    // the second that the slot was left null because of it.
    EXPECT_FALSE(api->HasGLExtension("GL_QCOM_alpha_test"));
    EXPECT_EQ(api->glAlphaFunc, nullptr);
    EXPECT_FALSE(api->HasGLExtension("GL_APPLE_framebuffer_multisample"));
    EXPECT_EQ(api->glResolveMultisampleFramebuffer, nullptr);
    if (api->HasGLExtension("GL_KHR_debug"))
    {
        EXPECT_NE(api->glDebugMessageCallback, nullptr);
        // The capability flag and the slot have to agree in both directions; a flag set over a
        // null slot would lead to a call through null.
        EXPECT_EQ(api->GetCaps().gles.hasDebugLabel, api->glObjectLabel != nullptr);
    }
}

TEST_F(GLESApiTest, ExtensionTestsMatchWholeNamesOnly)
{
    const core::string all = api->GetExtensionsString();
    ASSERT_FALSE(all.empty());
    if (api->GetLevel() >= 2)
    {
        // From level 2 up the text starts with a space, so even the first extension name has a
        // separator in front of it.
        EXPECT_EQ(all[0], ' ');
    }
    // Mesa lists GL_OES_texture_float; its first characters alone are no extension.
    ASSERT_TRUE(api->HasGLExtension("GL_OES_texture_float"));
    // Both shortened names occur inside the full one, so a bare substring search would wrongly
    // accept them. It would accept the empty string too, which is found in any text.
    EXPECT_FALSE(api->HasGLExtension("GL_OES_texture_flo"));
    EXPECT_FALSE(api->HasGLExtension("GL_OES_texture"));
    EXPECT_FALSE(api->HasGLExtension(""));
    EXPECT_FALSE(api->HasGLExtension(nullptr));
}

TEST_F(GLESStateCacheTest, RepeatedBindsAndEnablesIssueNoGLCall)
{
    GLuint textures[2] = {};
    api->glGenTextures(2, textures);
    // Of these three calls only the first reaches GL. It also selects unit 3, which stays active,
    // so the later bind of the second texture raises bindTexture to 2 but leaves activeTexture at
    // 1.
    api->BindTexture(3, textures[0], 2);
    api->BindTexture(3, textures[0], 2);
    // Same name with another dimension: not compared, no call.
    api->BindTexture(3, textures[0], 4);
    EXPECT_EQ(g_Calls.bindTexture, 1);
    api->BindTexture(3, textures[1], 2);
    EXPECT_EQ(g_Calls.bindTexture, 2);
    EXPECT_EQ(g_Calls.activeTexture, 1);

    // Each pair has one change and one repeat, so each counter ends at 1.
    api->Enable(kGLCapBlend);
    api->Enable(kGLCapBlend);
    api->Disable(kGLCapBlend);
    api->Disable(kGLCapBlend);
    EXPECT_EQ(g_Calls.enable, 1);
    EXPECT_EQ(g_Calls.disable, 1);

    // Program 0 already counts as current at the start of a test, so asking for it costs no call.
    api->UseProgram(0, false);
    EXPECT_EQ(g_Calls.useProgram, 0);

    GLuint buffers[1] = {};
    api->glGenBuffers(1, buffers);
    // The array and element array bindings are cached apart: the same buffer goes once to each
    // target and both repeats are dropped, which makes 2.
    api->BindBuffer(buffers[0], kGLBufferArray);
    api->BindBuffer(buffers[0], kGLBufferArray);
    api->BindElementArrayBuffer(buffers[0]);
    api->BindElementArrayBuffer(buffers[0]);
    EXPECT_EQ(g_Calls.bindBuffer, 2);

    // Mode 2 must leave the enable count at the 1 from blending. Mode 0 then adds one disable to
    // the one from blending, and its repeat adds none, hence 2.
    api->SetCullMode(2);
    EXPECT_EQ(g_Calls.enable, 1);
    api->SetCullMode(0);
    api->SetCullMode(0);
    EXPECT_EQ(g_Calls.disable, 2);

    // GL drops a deleted buffer from its bindings, but the raw glDeleteBuffers does not tell the
    // cache. Unbinding through the API first keeps both in step; otherwise a reused name could be
    // taken as still bound.
    api->BindElementArrayBuffer(0);
    api->BindBuffer(0, kGLBufferArray);
    api->glDeleteBuffers(1, buffers);
    api->glDeleteTextures(2, textures);
}

TEST_F(GLESStateCacheTest, AfterAResetEveryNonZeroBindReachesGL)
{
    GLuint texture = 0, buffer = 0;
    api->glGenTextures(1, &texture);
    api->glGenBuffers(1, &buffer);
    api->BindTexture(0, texture, 2);
    api->BindBuffer(buffer, kGLBufferArray);
    // GL still has both objects bound, but the cache must forget that, so the same binds are
    // issued again below.
    api->InvalidateState(GetCurrentGLESContext());
    // Zeroed after the reset, so neither the first binds nor anything the reset itself issues is
    // counted.
    g_Calls = CallCounter();
    api->BindTexture(0, texture, 2);
    api->BindBuffer(buffer, kGLBufferArray);
    api->Enable(kGLCapDepthTest);
    EXPECT_EQ(g_Calls.bindTexture, 1);
    EXPECT_EQ(g_Calls.bindBuffer, 1);
    EXPECT_EQ(g_Calls.enable, 1);
    EXPECT_TRUE(api->IsCacheValid());
    api->BindBuffer(0, kGLBufferArray);
    api->glDeleteBuffers(1, &buffer);
    api->glDeleteTextures(1, &texture);
}

TEST_F(GLESStateCacheTest, FramebufferBindingsFollowTheTargets)
{
    const uint32_t main = GetMainDisplayFramebuffer();
    GLuint other = 0;
    api->glGenFramebuffers(1, &other);
    // The return value tells whether the binding changed: true for the first bind, false for the
    // repeat that the cache answers.
    ASSERT_TRUE(api->BindFramebuffer(kGLFramebufferDraw, other));
    EXPECT_FALSE(api->BindFramebuffer(kGLFramebufferDraw, other));
    if (!api->GetCaps().gles.hasSeparateReadDraw)
    {
        // One target: both cached bindings follow, so binding the read index is free.
        EXPECT_EQ(api->GetFramebufferBinding(kGLFramebufferRead), other);
        EXPECT_FALSE(api->BindFramebuffer(kGLFramebufferRead, other));
        EXPECT_EQ(g_Calls.bindFramebuffer, 1);
    }
    else
    {
        // With separate targets a draw bind leaves the read binding alone, so binding the read
        // index is a real change and the second GL call.
        EXPECT_EQ(api->GetFramebufferBinding(kGLFramebufferRead), main);
        EXPECT_TRUE(api->BindFramebuffer(kGLFramebufferRead, other));
        EXPECT_EQ(g_Calls.bindFramebuffer, 2);
        api->BindFramebuffer(kGLFramebufferRead, main);
    }
    // The main framebuffer is bound again before the delete, since GL would otherwise fall back to
    // framebuffer 0 while the cache still held the deleted name.
    api->BindFramebuffer(kGLFramebufferDraw, main);
    api->glDeleteFramebuffers(1, &other);
}

TEST_F(GLESStateCacheTest, AnAttributeSetTwiceIsIssuedOnce)
{
    // Uploads go through the generic target; unless that is the array target, the array binding is
    // made by the first set-up, and only by it.
    GLuint buffer = api->CreateBuffer(kGLBufferArray, 64, nullptr, GL_STATIC_DRAW);
    // Creating the buffer may bind it for the upload; clearing the counters here leaves only what
    // the attribute set-up issues.
    g_Calls = CallCounter();
    api->SetVertexAttribPointer(1, buffer, 0, 3, 0, 12, nullptr);
    api->SetVertexAttribPointer(1, buffer, 0, 3, 0, 12, nullptr);
    EXPECT_EQ(g_Calls.enableAttrib, 1);
    EXPECT_EQ(g_Calls.attribPointer, 1);
    EXPECT_EQ(g_Calls.bindBuffer, api->GetCaps().gles.bufferUploadTarget == kGLBufferArray ? 0 : 1);
    // Another format key is another record.
    api->SetVertexAttribPointer(1, buffer, 1, 4, 2, 12, nullptr);
    EXPECT_EQ(g_Calls.attribPointer, 2);
    // The mask has one bit per attribute location: location 1 gives 1 << 1 = 2. Setting the
    // attribute again with another format leaves it enabled, so the mask does not change.
    EXPECT_EQ(api->GetEnabledAttribMask(), 2u);
    api->DisableVertexAttribArray(1);
    api->DisableVertexAttribArray(1);
    EXPECT_EQ(api->GetEnabledAttribMask(), 0u);
    api->DeleteBuffer(buffer);
}

TEST_F(GLESStateCacheTest, IndicesBeyondTheCacheTablesAreRefused)
{
    LogCapture log;
    struct Case
    {
        // Words that the logged message must contain, so a case passes only if the right check
        // refused the index.
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the API object
        // is passed in.
        void (*call)(GLESApi&);
    };
    const Case cases[] = {
        {"texture unit", [](GLESApi& a) { a.BindTexture(kGLMaxTextureUnits, 1, 2); }},
        {"texture unit", [](GLESApi& a) { a.BindTexture(-1, 1, 2); }},
        {"sampler unit", [](GLESApi& a) { a.BindSampler(kGLMaxTextureUnits, 1); }},
        {"uniform buffer binding", [](GLESApi& a) { a.BindUniformBuffer(kGLMaxUniformBufferBindings, 1); }},
        {"transform feedback binding",
         [](GLESApi& a) { a.BindTransformFeedbackBuffer(kGLMaxTransformFeedbackBuffers, 1); }},
        {"storage buffer binding", [](GLESApi& a) { a.BindShaderStorageBuffer(kGLMaxShaderStorageBindings, 1); }},
        {"atomic counter binding", [](GLESApi& a) { a.BindAtomicCounterBuffer(kGLMaxAtomicCounterBindings, 1); }},
        {"vertex attribute", [](GLESApi& a) { a.SetVertexAttribPointer(kGLMaxVertexAttribRecords, 0, 0, 4, 0, 16, nullptr); }},
        {"vertex attribute", [](GLESApi& a) { a.DisableVertexAttribArray(-3); }},
        {"capability", [](GLESApi& a) { a.Enable(kGLCapCount); }},
        {"buffer target", [](GLESApi& a) { a.BindBuffer(1, kGLCachedBufferTargetCount); }},
        {"framebuffer index", [](GLESApi& a) { a.BindFramebuffer(2, 1); }},
    };
    // Most cases use the table size itself, the first index past the end, and some a negative one,
    // so both ends of the range check are covered.
    for (const Case& c : cases)
    {
        // Cleared for each case, since neighbouring cases expect the same words and an old message
        // would let the next one pass.
        log.Clear();
        c.call(*api);
        EXPECT_TRUE(log.Contains(c.what)) << c.what << ": " << log.Text();
    }
    // A refusal has to come before the GL call as well as before the table access, so the counters
    // must still be zero after all cases.
    EXPECT_EQ(g_Calls.bindTexture + g_Calls.bindBufferBase + g_Calls.enable + g_Calls.enableAttrib +
                  g_Calls.bindBuffer + g_Calls.bindFramebuffer,
              0);
    // The caches hold fewer bindings than llvmpipe reports; the reset stays within them.
    EXPECT_LE(api->GetCaps().gles.maxUniformBufferBindings, kGLMaxUniformBufferBindings);
    // The reported limits are held to the table sizes, so code that loops up to a limit from the
    // capabilities cannot run past a cache table.
    EXPECT_LE(api->GetCaps().maxTextureUnits, kGLMaxTextureUnits);
    EXPECT_LE(api->GetCaps().gles.maxShaderStorageBufferBindings, kGLMaxShaderStorageBindings);
}

TEST_F(GLESStateCacheTest, StencilStateIsReappliedOnlyWhenRecordOrReferenceChange)
{
    const uint8_t desc[12] = {1, 0xFF, 0x0F, 0, 3, 2, 0, 0, 6, 1, 0, 0};
    const GLESStencilRecord record = BuildStencilRecord(desc);
    api->SetStencilState(&record, 1);
    // The cost of one full set-up is measured once, and later counts are compared with it, so the
    // test holds on one-sided and two-sided devices alike.
    const int32_t perApply = g_Calls.stencilFunc;
    EXPECT_EQ(perApply, api->GetCaps().gles.hasTwoSidedStencil ? 2 : 1);
    api->SetStencilState(&record, 1);
    EXPECT_EQ(g_Calls.stencilFunc, perApply);
    api->SetStencilState(&record, 2);
    // The record is the same, but the reference value is passed to GL by the stencil function
    // call, so a new reference needs a second full set-up: 4 calls in total when two-sided, 2 when
    // not.
    EXPECT_EQ(g_Calls.stencilFunc, 2 * perApply);
    EXPECT_TRUE(api->IsEnabled(kGLCapStencilTest));
    GLint backFunc = 0, writeMask = 0;
    // Asks GL itself rather than the cache. The back face has a function of its own only with
    // two-sided stencil; otherwise the single function is read, so the expected value differs too.
    api->glGetIntegerv(api->GetCaps().gles.hasTwoSidedStencil ? GL_STENCIL_BACK_FUNC : GL_STENCIL_FUNC, &backFunc);
    api->glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask);
    EXPECT_EQ(static_cast<GLenum>(backFunc), api->GetCaps().gles.hasTwoSidedStencil ? GL_NOTEQUAL : GL_EQUAL);
    EXPECT_EQ(writeMask, 0x0F);
}

TEST_F(GLESApiTest, ClearToMultiplesOf255ReadsBackExactly)
{
    // glClear writes to the draw framebuffer and glReadPixels reads from the read framebuffer, so
    // both must be the main one for the comparison to mean anything.
    api->BindFramebuffer(kGLFramebufferDraw, GetMainDisplayFramebuffer());
    api->BindFramebuffer(kGLFramebufferRead, GetMainDisplayFramebuffer());
    api->glViewport(0, 0, kTestGLSize, kTestGLSize);
    const uint8_t colours[][4] = {{0, 0, 0, 0}, {255, 255, 255, 255}, {1, 128, 254, 77}, {37, 200, 3, 255}};
    for (const auto& c : colours)
    {
        // An 8-bit channel stores the float times 255, rounded: 128 becomes about 0.50196 and
        // comes back as 128. The odd values would show an error of a single step.
        api->glClearColor(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
        api->glClear(GL_COLOR_BUFFER_BIT);
        // Four bytes per pixel make each row a multiple of 4, so GL's default pack alignment adds
        // no padding and the buffer is exactly large enough.
        std::vector<uint8_t> pixels(kTestGLSize * kTestGLSize * 4);
        api->glReadPixels(0, 0, kTestGLSize, kTestGLSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (size_t i = 0; i < pixels.size(); i += 4)
        {
            ASSERT_EQ(std::memcmp(&pixels[i], c, 4), 0) << "pixel " << i / 4 << " of colour " << int(c[0]) << ","
                                                        << int(c[1]) << "," << int(c[2]) << "," << int(c[3]);
        }
    }
}

TEST_F(GLESApiTest, TheDebugCallbackFailsATestOnAGLError)
{
    ASSERT_TRUE(api->GetCaps().gles.hasKHRDebug);
    // The macro turns the expected failure into a pass. It sees only failures raised on this
    // thread during the statement, so the callback has to report before glEnable returns. The
    // value is no valid capability, so GL raises an error.
    EXPECT_NONFATAL_FAILURE(api->glEnable(0x1234), "GL error");
    // The error was reported through the callback; GL's own flag is cleared for the next test.
    while (api->glGetError() != GL_NO_ERROR)
    {
    }
}
TEST_F(GLESApiTest, GLCallsFromAThreadOtherThanTheGraphicsThreadAreLoggedInDevBuilds)
{
    // Makes the test's own thread the graphics thread, so that calls from here are the permitted
    // ones and those of the second thread are not.
    SetGfxThreadToCurrent();
    const std::string message = " from a thread that is not the graphics thread";
    {
        // This capture ends with its block, before the second one starts, so the two do not
        // overlap.
        LogCapture log;
        api->glGetError();
        EXPECT_GT(api->GetInteger(GL_MAX_TEXTURE_SIZE), 0);
        EXPECT_FALSE(log.Contains(message));
    }
    LogCapture log;
    // No context is current over there: GL answers nothing, but the call is still seen. Each entry
    // point is named once, however often it is called.
    std::thread other(
        [this]
        {
            // Three rounds, yet one message per entry point is expected below, which shows that
            // repeats are suppressed.
            for (int i = 0; i < 3; ++i)
            {
                api->glGetError();
                api->GetInteger(GL_MAX_TEXTURE_SIZE);
            }
        });
    // The thread must have finished before the log is read, or messages could still be on their
    // way.
    other.join();
#if VEXEL_GLES_THREAD_CHECK
    EXPECT_EQ(CountOccurrences(log.Text(), "OpenGL ES call glGetError" + message), 1u) << log.Text();
    // GetInteger reaches GL through glGetIntegerv, so that is the name the message carries.
    EXPECT_EQ(CountOccurrences(log.Text(), "OpenGL ES call glGetIntegerv" + message), 1u) << log.Text();
#else
    EXPECT_FALSE(log.Contains(message));
#endif
    // Back on the graphics thread the calls go through unremarked.
    log.Clear();
    api->glGetError();
    EXPECT_FALSE(log.Contains(message));
}
} // namespace GLESApiTesting

// A comparing depth texture under a plain 2D sampler of the current program gets the sampler
// without comparison on its unit, and only while both hold.
TEST_F(GLESApiTest, APlainSamplerOnAComparingDepthTextureGetsTheSamplerWithoutComparison)
{
    // Both conditions are needed: the test creates sized depth storage with a compare mode and
    // reads sampler bindings, none of which core ES 2 offers.
    if (api->GetLevel() < 2 || !GetGraphicsCaps().gles.hasSamplerObjects)
        GTEST_SKIP() << "comparing depth textures and sampler objects need OpenGL ES 3";
    const auto getSamplerParameter =
        reinterpret_cast<PFNGLGETSAMPLERPARAMETERIVPROC>(GetGLProcAddress("glGetSamplerParameteriv"));
    ASSERT_NE(getSamplerParameter, nullptr);
    GLuint textures[2] = {};
    api->glGenTextures(2, textures);
    uint32_t depth = textures[0];
    const uint32_t colour = textures[1];
    // The bind also makes unit 2 active, and the raw storage and parameter calls that follow act
    // on whatever the active unit has bound.
    api->BindTexture(2, depth, 2);
    api->glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT24, 4, 4);
    api->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    api->BindTexture(2, colour, 2);
    api->glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    // GL_SAMPLER_BINDING is answered for the active unit, so the unit is selected first. Starting
    // at -1 keeps a failed query apart from 0, which means that no sampler is bound.
    auto samplerOn = [&](int32_t unit)
    {
        api->ActiveTexture(unit);
        GLint sampler = -1;
        api->glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        return sampler;
    };
    constexpr uint32_t kUnit2 = 1u << 2;

    // The third argument is a mask of the units that the program reads with plain 2D samplers: 4 |
    // 32 = 36, units 2 and 5. The mask is all that matters here, so program 0 will do.
    api->UseProgram(0, false, kUnit2 | (1u << 5));
    api->BindTexture(2, depth, 2);
    api->NoteCompareDepthTexture(2, depth);
    // Unit 3 is no plain sampler of the program.
    api->BindTexture(3, depth, 2);
    api->NoteCompareDepthTexture(3, depth);
    // Unit 3 was noted as well, but its bit, 8, is not in 36, so only bit 2 remains. Both the
    // noted texture and the program's mask have to select a unit.
    EXPECT_EQ(api->GetRawDepthSamplerUnits(), kUnit2);
    const GLint sampler = samplerOn(2);
    ASSERT_GT(sampler, 0);
    EXPECT_EQ(samplerOn(3), 0);
    struct Expected
    {
        GLenum name;
        GLint value;
    };
    for (const Expected& e :
         {Expected{GL_TEXTURE_COMPARE_MODE, GL_NONE}, Expected{GL_TEXTURE_MIN_FILTER, GL_NEAREST},
          Expected{GL_TEXTURE_MAG_FILTER, GL_NEAREST}, Expected{GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE},
          Expected{GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}})
    {
        // Read from the sampler object, which overrides the texture's own parameters while bound;
        // the depth texture itself keeps its compare mode.
        GLint value = -1;
        getSamplerParameter((GLuint)sampler, e.name, &value);
        EXPECT_EQ(value, e.value) << std::hex << e.name;
    }

    // A colour texture on the unit samples as its own parameters say.
    api->BindTexture(2, colour, 2);
    // Passing 0 says that the unit now holds no comparing depth texture, which takes the sampler
    // off again.
    api->NoteCompareDepthTexture(2, 0);
    EXPECT_EQ(api->GetRawDepthSamplerUnits(), 0u);
    EXPECT_EQ(samplerOn(2), 0);

    // A texture bound for an upload and the depth texture bound back: the read is restored.
    api->BindTexture(2, depth, 2);
    api->NoteCompareDepthTexture(2, depth);
    api->BindTexture(2, colour, 2);
    EXPECT_EQ(api->GetRawDepthSamplerUnits(), 0u);
    // No second note is given here: the texture noted for the unit is remembered across the other
    // bind, and binding the same name again is enough to bring the sampler back.
    api->BindTexture(2, depth, 2);
    EXPECT_EQ(api->GetRawDepthSamplerUnits(), kUnit2);
    EXPECT_EQ(samplerOn(2), sampler);

    // A program with a shadow sampler there compares again; the plain one reads again.
    api->UseProgram(0, false, 1u << 5);
    // Only the mask changed, from 36 to 32; the depth texture is still bound to unit 2. The
    // override is therefore worked out again on a program change and not just on a bind.
    EXPECT_EQ(api->GetRawDepthSamplerUnits(), 0u);
    EXPECT_EQ(samplerOn(2), 0);
    api->UseProgram(0, false, kUnit2);
    EXPECT_EQ(samplerOn(2), sampler);

    // Once deleted, a new texture under the same name is no depth texture (ES makes a texture
    // object for a free name at its first bind).
    GLuint again = depth;
    // The name is copied beforehand, so the steps below do not depend on what DeleteTexture does
    // with the variable. The program's mask still selects unit 2, so only the noted name can keep
    // the override off from here on.
    api->DeleteTexture(depth);
    EXPECT_EQ(api->GetRawDepthSamplerUnits(), 0u);
    api->BindTexture(2, again, 2);
    // This needs a fresh texture object: storage made by glTexStorage2D is immutable, so the call
    // would fail on the old depth texture. The bind before it must therefore have reached GL.
    api->glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
    EXPECT_EQ(api->GetRawDepthSamplerUnits(), 0u);
    EXPECT_EQ(samplerOn(2), 0);

    api->BindTexture(2, 0, 2);
    // The mask is cleared along with the binding, so no later test starts with unit 2 marked as a
    // plain sampler.
    api->UseProgram(0, false, 0);
    api->InvalidateState(GetCurrentGLESContext());
    EXPECT_EQ(api->GetRawDepthSamplerUnits(), 0u);
    api->glDeleteTextures(1, &again);
    GLuint remaining = colour;
    api->glDeleteTextures(1, &remaining);
}
