/*
 * Each capture points the console printer hook at itself and remembers the capture it replaced, so
 * captures nest like a stack and must be destroyed in reverse order of creation.
 */
#include "Tests/Support/LogCapture.h"

#include <cstdarg>
#include <cstdio>

#include "Runtime/Core/Logging/LogAssert.h"

namespace
{
LogCapture* gActiveCapture = nullptr;
}

LogCapture::LogCapture(bool passThrough) : m_PassThrough(passThrough), m_Previous(gActiveCapture)
{
    gActiveCapture = this;
    SetConsolePrinterHook(&LogCapture::Hook);
}

LogCapture::~LogCapture()
{
    gActiveCapture = m_Previous;
    SetConsolePrinterHook(m_Previous ? &LogCapture::Hook : nullptr);
}

int32_t LogCapture::Hook(int32_t kind, const char* format, va_list args)
{
    if (gActiveCapture == nullptr)
        return 1;
    va_list copy;
    va_copy(copy, args);
    // Measuring consumes a va_list, so it runs on the copy and leaves args for the formatting
    // below.
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0)
        vsnprintf(text.data(), (size_t)n + 1, format, args);
    gActiveCapture->m_Lines.push_back({kind, text});
    // 1 lets the printer carry on to standard output, 0 keeps the text here.
    return gActiveCapture->m_PassThrough ? 1 : 0;
}

std::string LogCapture::Text() const
{
    std::string all;
    for (const CapturedConsoleLine& line : m_Lines)
        all += line.text;
    return all;
}
