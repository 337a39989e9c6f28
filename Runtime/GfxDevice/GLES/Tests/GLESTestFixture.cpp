/*
 * Creates the one GLESApi that the test process shares and turns GL errors into failures of the
 * running test. Creation is tried once; the debug callback is installed again on each later call.
 */
#include "Runtime/GfxDevice/GLES/Tests/GLESTestFixture.h"

namespace
{
void GL_APIENTRY OnDebugMessage(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar* message,
                                const void*)
{
    if (type != GL_DEBUG_TYPE_ERROR_KHR)
        return;
    ADD_FAILURE() << "GL error " << id << " (severity 0x" << std::hex << severity << "): " << message;
}
} // namespace

GLESApi* GetTestGLESApi()
{
    static GLESApi* api = nullptr;
    static bool tried = false;
    if (!tried)
    {
        // Set before the attempt, so a failure is remembered too: later calls do not retry and
        // return null.
        tried = true;
        if (!EnsureTestGLContext())
            return nullptr;
        api = new GLESApi();
        if (!api->Init(GetCurrentGLESContext(), GetTestGLESLevel()))
        {
            delete api;
            api = nullptr;
            return nullptr;
        }
        if (api->GetCaps().gles.hasKHRDebug)
        {
            api->glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
            api->glEnable(GL_DEBUG_OUTPUT_KHR);
            // Synchronous output runs the callback inside the GL call at fault, so the failure
            // lands in the test that made it.
            api->glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_KHR);
        }
    }
    // On every call: the device tests share the context and install a callback of their own, which
    // knows the errors a test expects.
    if (api != nullptr && api->GetCaps().gles.hasKHRDebug)
        api->glDebugMessageCallback(reinterpret_cast<GLDEBUGPROC>(&OnDebugMessage), nullptr);
    return api;
}
