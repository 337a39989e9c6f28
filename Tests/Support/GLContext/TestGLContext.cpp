/*
 * Builds one offscreen OpenGL ES context over surfaceless EGL and answers the engine's context,
 * framebuffer and present calls from it. All of them share one lazily made state object, which
 * EnsureTestGLContext fills on its first call; the outcome of that attempt, good or bad, stands
 * for the rest of the process. The main display framebuffer is the context's own object unless a
 * test has put an override in its place.
 */
#include "Tests/Support/GLContext/TestGLContext.h"

#include <cstdlib>
#include <string>

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Must come before gl3.h, which tests it when deciding whether to declare the GL functions.
#define GL_GLES_PROTOTYPES 1
#include <GLES3/gl3.h>

#include "Runtime/GfxDevice/PlatformQueries.h"

// The test context is the one place that calls GL directly (through the linked libGLESv2): it plays
// the platform host, which owns the context and its framebuffer.
namespace
{
struct TestContext
{
    // Set before the first attempt, so a failed creation is not repeated and its error text stays
    // readable.
    bool tried = false;
    bool ok = false;
    std::string error;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0;
    GLuint colorBuffer = 0;
    GLuint depthBuffer = 0;
    int32_t presents = 0;
    bool presentFlushesOnly = false;
};

TestContext& Context()
{
    static TestContext context;
    return context;
}

bool Fail(TestContext& c, const std::string& what)
{
    c.error = what;
    c.ok = false;
    return false;
}

bool CreateContext(TestContext& c)
{
    // Client extensions are queried without a display, so this works before one exists. The result
    // can be null, and a std::string must not be built from null.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (clientExtensions == nullptr || std::string(clientExtensions).find("EGL_MESA_platform_surfaceless") == std::string::npos)
        return Fail(c, "EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return Fail(c, "eglGetPlatformDisplayEXT is missing");
    c.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (c.display == EGL_NO_DISPLAY)
        return Fail(c, "no surfaceless EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(c.display, &major, &minor))
        return Fail(c, "eglInitialize failed on the surfaceless display");
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return Fail(c, "eglBindAPI(EGL_OPENGL_ES_API) failed");

    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    // eglChooseConfig can succeed with no match, so the count is checked as well as the return
    // value.
    if (!eglChooseConfig(c.display, configAttribs, &config, 1, &configCount) || configCount < 1)
    {
        // Surfaceless contexts need no surface type; some drivers list no pbuffer configs.
        const EGLint anyAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_NONE};
        if (!eglChooseConfig(c.display, anyAttribs, &config, 1, &configCount) || configCount < 1)
            return Fail(c, "no EGL config for OpenGL ES 3");
    }
    // Level 1 asks for ES 2; Mesa answers with its newest ES context all the same.
    const EGLint version = GetTestGLESLevel() == 1 ? 2 : 3;
    // Level 1 requests major version 2; levels 2, 3 and 4 all request 3.
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, version, EGL_NONE};
    c.context = eglCreateContext(c.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (c.context == EGL_NO_CONTEXT)
        return Fail(c, "eglCreateContext failed");
    if (!eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context))
        return Fail(c, "eglMakeCurrent failed");

    glGenFramebuffers(1, &c.framebuffer);
    glGenRenderbuffers(1, &c.colorBuffer);
    glGenRenderbuffers(1, &c.depthBuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, c.colorBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kTestGLSize, kTestGLSize);
    glBindRenderbuffer(GL_RENDERBUFFER, c.depthBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kTestGLSize, kTestGLSize);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, c.colorBuffer);
    // The packed depth and stencil buffer is attached at both points, so depth and stencil tests
    // share one renderbuffer.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, c.depthBuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, c.depthBuffer);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        return Fail(c, "the test framebuffer is incomplete");
    // Without a surface the context starts with an empty viewport, so it is set to the
    // framebuffer's size here.
    glViewport(0, 0, kTestGLSize, kTestGLSize);
    SetSelectedRenderingAPI(GetTestGLESLevel() == 1 ? 2 : 3);
    c.ok = true;
    return true;
}
} // namespace

int32_t GetTestGLESLevel()
{
    const char* text = std::getenv("VEXEL_GLES_LEVEL");
    // The order matters: an empty string fails the first character test before the second
    // character is read. "3" gives 3, while "12", "0" and "5" all fall back to 2.
    if (text == nullptr || text[0] < '1' || text[0] > '4' || text[1] != 0)
        return 2;
    return text[0] - '0';
}

bool EnsureTestGLContext()
{
    TestContext& c = Context();
    if (!c.tried)
    {
        c.tried = true;
        // The return value can be dropped because c.ok records the same outcome.
        CreateContext(c);
    }
    if (!c.ok)
        return false;
    if (eglGetCurrentContext() != c.context)
        eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context);
    return true;
}

const char* GetTestGLContextError()
{
    return Context().error.c_str();
}

int32_t GetTestPresentCount()
{
    return Context().presents;
}

bool CreateMasterGraphicsContext(int32_t)
{
    if (!EnsureTestGLContext())
        return false;
    // Binds the context's own framebuffer even while an override is set.
    glBindFramebuffer(GL_FRAMEBUFFER, Context().framebuffer);
    return true;
}

GLESContextHandle GetCurrentGLESContext()
{
    EGLContext current = eglGetCurrentContext();
    return current == EGL_NO_CONTEXT ? nullptr : static_cast<GLESContextHandle>(current);
}

bool SetMainDisplayGLContextCurrent()
{
    TestContext& c = Context();
    // Does not create the context: the answer is false until EnsureTestGLContext has succeeded.
    if (!c.ok)
        return false;
    return eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context) == EGL_TRUE;
}

void ClearCurrentGLContext()
{
    TestContext& c = Context();
    // The display is stored before the context is made, so this also runs after a creation that
    // failed later on.
    if (c.display != EGL_NO_DISPLAY)
        eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool QueryGLContextState(bool& lost)
{
    lost = false;
    return true;
}

void PresentGLESFrame()
{
    // Nothing to show offscreen. Finishing makes read-backs after a present see the whole frame; the
    // headless player only flushes.
    if (Context().presentFlushesOnly)
        glFlush();
    else
        glFinish();
    ++Context().presents;
}

void SetTestPresentFlushOnly(bool flushOnly)
{
    Context().presentFlushesOnly = flushOnly;
}

namespace
{
uint32_t gMainDisplayFramebufferOverride = 0;
}

uint32_t SetTestMainDisplayFramebuffer(uint32_t framebuffer)
{
    // Read before the override changes. With own framebuffer 1 and no override, setting 7 returns
    // 1, not 0.
    const uint32_t previous = GetMainDisplayFramebuffer();
    gMainDisplayFramebufferOverride = framebuffer;
    return previous;
}

uint32_t GetMainDisplayFramebuffer()
{
    // Zero means no override. Before the context is made, its own framebuffer is 0 too.
    return gMainDisplayFramebufferOverride != 0 ? gMainDisplayFramebufferOverride : Context().framebuffer;
}
