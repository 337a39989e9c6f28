#include "Runtime/GfxDevice/GLES/Tests/GLESDeviceFixture.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/PlatformQueries.h"

namespace
{
int32_t g_ExpectingErrors = 0;
int32_t g_ExpectedErrorCount = 0;

void GL_APIENTRY FailOnGLError(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar* message,
                               const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR_KHR)
        return;
    if (g_ExpectingErrors > 0)
    {
        ++g_ExpectedErrorCount;
        return;
    }
    ADD_FAILURE() << "GL error " << id << " (severity 0x" << std::hex << severity << "): " << message;
}
} // namespace

GfxDeviceGLES* GetTestGLESDevice()
{
    static GfxDeviceGLES* device = nullptr;
    static bool tried = false;
    if (tried)
    {
        // Again on every call: the API tests share the context and install a callback of their own.
        if (device != nullptr)
            InstallGLDebugOutput(device->GetApi(), reinterpret_cast<GLDEBUGPROC>(&FailOnGLError), nullptr);
        return device;
    }
    tried = true;
    if (!EnsureTestGLContext())
        return nullptr;
    const int32_t level = GetTestGLESLevel();
    GfxDevice* created = nullptr;
    if (level <= 2)
    {
        // Start-up's own path: the factory registered as the player registers it.
        RegisterGfxDeviceGLES();
        if (InitializeGfxDevice())
            created = GetGfxDevicePtr();
    }
    else
    {
        // Request 4 stands for "the selected API", so levels 3 and 4 start through Init itself.
        GfxDeviceGLES* direct = VexelNew<GfxDeviceGLES>(kMemGfxDevice);
        if (direct->Init(level))
            created = direct;
        else
            VexelDelete(direct, kMemGfxDevice);
    }
    device = static_cast<GfxDeviceGLES*>(created);
    if (device != nullptr)
        InstallGLDebugOutput(device->GetApi(), reinterpret_cast<GLDEBUGPROC>(&FailOnGLError), nullptr);
    return device;
}

ScopedExpectedGLErrors::ScopedExpectedGLErrors()
{
    if (g_ExpectingErrors++ == 0)
        g_ExpectedErrorCount = 0;
}

ScopedExpectedGLErrors::~ScopedExpectedGLErrors()
{
    --g_ExpectingErrors;
}

int32_t ScopedExpectedGLErrors::Count() const
{
    return g_ExpectedErrorCount;
}
