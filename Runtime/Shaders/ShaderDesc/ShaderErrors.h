#pragma once
// The messages of one shader's loading: parse errors with their line numbers, warnings and the
// errors of the later steps. An ordered set: errors before warnings, then by file, line and text;
// a message already present is not added again.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Core/Containers/String.h"

namespace ShaderDesc
{
typedef core::basic_labelled_string<kMemShader> ShaderString;

struct ShaderError
{
    ShaderString message;
    ShaderString messageDetails;
    ShaderString file;
    int32_t platform = -1;
    int32_t line = -1;
    bool warning = false;
    bool persistent = false;

    bool operator<(const ShaderError& o) const;
};

class ShaderErrors
{
public:
    typedef core::set<ShaderError, kMemShader> ErrorSet;

    void AddError(const char* message, int32_t line, bool warning, bool persistent = false);
    bool HasErrors() const;
    void ClearTransient();
    void Clear() { m_Errors.clear(); }
    const ErrorSet& GetErrors() const { return m_Errors; }
    // True when a record has exactly this text (and, with line >= 0, this line).
    bool Contains(const char* message, int32_t line = -1) const;

private:
    ErrorSet m_Errors;
};
} // namespace ShaderDesc
