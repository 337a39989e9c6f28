/*
 * Tests whether a shader compiled, a program linked or a framebuffer is complete, and writes what
 * GL says about a failure to the log. A failed shader or program is deleted and the caller's
 * variable, taken by reference, is set to kGLUnknownName, so the dead name is not used again. The
 * framebuffer check changes no object; it binds the framebuffer to query it and then puts the
 * earlier draw binding back. Both the program and the framebuffer check rely on the bindings
 * GLESApi remembers.
 */
#include <vector>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"

namespace
{
// Indexed by the stage number from ShaderStageFromGL, so the order must follow that numbering, and
// the bound of 6 in CheckShader must follow the length.
const char* const kStageNames[] = {"vertex shader",
                                   "tessellation control shader",
                                   "tessellation evaluation shader",
                                   "geometry evaluation shader",
                                   "fragment evaluation shader",
                                   "compute evaluation shader"};

void ReportError(const char* text)
{
    ReportLogMessage(text, 0, "", __LINE__, kLogModeError, 0, 0, nullptr);
}

const char* FramebufferStatusText(GLenum status)
{
    switch (status)
    {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return "INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return "INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
        return "INCOMPLETE_DIMENSIONS";
    case 0x8CDA:
        return "INCOMPLETE_FORMATS";
    case 0x8CDB:
        return "INCOMPLETE_DRAW_BUFFER";
    case 0x8CDC:
        return "INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return "UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    default:
        return "unknown error";
    }
}

const char* AttachmentTypeText(GLint type)
{
    // A type other than the two named reads as GL_NONE.
    return type == GL_RENDERBUFFER ? "GL_RENDERBUFFER" : type == GL_TEXTURE ? "GL_TEXTURE" : "GL_NONE";
}
} // namespace

bool GLESApi::CheckShader(uint32_t& shader)
{
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0)
    {
        // The extra zeroed byte keeps the text terminated whatever length the driver reports.
        std::vector<char> log(static_cast<size_t>(logLength) + 1, 0);
        glGetShaderInfoLog(shader, logLength, nullptr, log.data());
        GLint sourceLength = 0;
        glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &sourceLength);
        // The source is printed ahead of the compiler's messages so that line numbers in them can
        // be looked up; without source only the messages appear.
        if (sourceLength > 0)
        {
            std::vector<char> source(static_cast<size_t>(sourceLength) + 1, 0);
            glGetShaderSource(shader, sourceLength, nullptr, source.data());
            GLint type = 0;
            glGetShaderiv(shader, GL_SHADER_TYPE, &type);
            const uint32_t stage = GLESTranslation::ShaderStageFromGL(static_cast<uint32_t>(type));
            PrintToConsole("-------- Shader compilation failed\n");
            PrintLinesToConsole(source.data());
            PrintToConsole("-------- failed compiling:\n");
            PrintLinesToConsole(stage < 6 ? kStageNames[stage] : "unknown shader");
        }
        PrintToConsole("-------- GLSL error:\n\n");
        PrintLinesToConsole(log.data());
    }
    else
        ReportError("GLSL compilation failed, no infolog provided");
    // Only a real name is deleted; 0 and the marker name no shader.
    if (shader != 0 && shader != kGLUnknownName)
    {
        glDeleteShader(shader);
        shader = kGLUnknownName;
    }
    return false;
}

bool GLESApi::CheckProgram(uint32_t& program)
{
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0)
    {
        std::vector<char> log(static_cast<size_t>(logLength) + 1, 0);
        glGetProgramInfoLog(program, logLength, nullptr, log.data());
        ReportError(FormatString("-------- GLSL link error: %s\n\n", log.data()).c_str());
    }
    else
        ReportError("-------- GLSL link failed, no info log provided.");
    if (program != 0 && program != kGLUnknownName)
    {
        // GL merely marks a program for deletion while it is in use, so it is unbound first.
        // Clearing the remembered program matters too: GL may hand the same name to a later
        // program, which would then look already bound.
        if (m_CurrentProgram == program)
        {
            m_CurrentProgram = 0;
            m_ProgramHasTessellation = 0;
            glUseProgram(0);
        }
        glDeleteProgram(program);
        program = kGLUnknownName;
    }
    return false;
}

bool GLESApi::CheckFramebufferStatus(uint32_t framebuffer, uint32_t flags, const char* what)
{
    // Taken from the remembered bindings, which avoids a GL query; it is restored at the end.
    const uint32_t remembered = m_Framebuffers[kGLFramebufferDraw];
    BindFramebuffer(kGLFramebufferDraw, framebuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    const bool complete = status == GL_FRAMEBUFFER_COMPLETE;
    // Bit 0 of flags asks for the report. Without it an incomplete framebuffer shows only in the
    // return value, which suits probing for supported formats.
    if (!complete && (flags & 1) != 0)
    {
        core::string text = FormatString("OPENGL ERROR, framebuffer fail: %s\nDetailed description:\n",
                                         FramebufferStatusText(status));
        // Adds one line for an attachment point that has an object, and nothing for an empty one.
        // It queries the bound framebuffer, so it must run before the earlier binding is restored.
        auto describe = [&](GLenum attachment, const core::string& label) {
            GLint type = GL_NONE, name = 0;
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                                  &type);
            if (type == GL_NONE)
                return;
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                                  &name);
            if (name != 0)
                text += FormatString("%s Type:%s Value:%d\n", label.c_str(), AttachmentTypeText(type), name);
        };
        // Attachment queries are only valid on a framebuffer object.
        if (framebuffer != 0)
        {
            // GL numbers the colour attachments consecutively, so adding i to the first gives the
            // others, up to the device's limit.
            for (int32_t i = 0; i < m_Caps->maxMRTs; ++i)
                describe(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), FormatString("GL_COLOR_ATTACHMENT%d", i));
            describe(GL_DEPTH_ATTACHMENT, "GL_DEPTH_ATTACHMENT");
            describe(GL_STENCIL_ATTACHMENT, "GL_STENCIL_ATTACHMENT");
        }
        if (what != nullptr && what[0] != 0)
            text += FormatString("While: %s\n", what);
        ReportError(text.c_str());
    }
    BindFramebuffer(kGLFramebufferDraw, remembered);
    return complete;
}
