/*
 * Collects shader errors and warnings in sorted order, answers queries about them and drops the
 * non-persistent ones on request.
 */
#include "Runtime/Shaders/ShaderDesc/ShaderErrors.h"

namespace ShaderDesc
{
// Errors sort before warnings, as false is less than true. The persistent flag isn't compared, so
// records differing only in it count as equivalent.
bool ShaderError::operator<(const ShaderError& o) const
{
    if (warning != o.warning)
        return warning < o.warning;
    if (file != o.file)
        return file < o.file;
    if (line != o.line)
        return line < o.line;
    if (platform != o.platform)
        return platform < o.platform;
    return message < o.message;
}

void ShaderErrors::AddError(const char* message, int32_t line, bool warning, bool persistent)
{
    ShaderError error;
    error.message = message != nullptr ? message : "";
    error.line = line;
    error.warning = warning;
    error.persistent = persistent;
    m_Errors.insert(std::move(error));
}

bool ShaderErrors::HasErrors() const
{
    for (const ShaderError& error : m_Errors)
        if (!error.warning)
            return true;
    return false;
}

void ShaderErrors::ClearTransient()
{
    // Erasing invalidates the iterator, so the loop continues from the one erase returns.
    for (ErrorSet::iterator it = m_Errors.begin(); it != m_Errors.end();)
        it = it->persistent ? std::next(it) : m_Errors.erase(it);
}

bool ShaderErrors::Contains(const char* message, int32_t line) const
{
    // A negative line matches the message on any line.
    for (const ShaderError& error : m_Errors)
        if (error.message == message && (line < 0 || error.line == line))
            return true;
    return false;
}
} // namespace ShaderDesc
