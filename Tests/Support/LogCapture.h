#pragma once
// Captures what the log sink writes to the console for the lifetime of the object.
#include <cstdint>
#include <string>
#include <vector>

struct CapturedConsoleLine
{
    int32_t kind;
    std::string text;
};

class LogCapture
{
public:
    // passThrough: also let the text reach standard output.
    explicit LogCapture(bool passThrough = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<CapturedConsoleLine>& Lines() const { return m_Lines; }
    // All captured text joined, for "contains" checks.
    std::string Text() const;
    bool Contains(const std::string& needle) const { return Text().find(needle) != std::string::npos; }
    void Clear() { m_Lines.clear(); }

private:
    static int32_t Hook(int32_t kind, const char* format, va_list args);
    std::vector<CapturedConsoleLine> m_Lines;
    bool m_PassThrough;
    LogCapture* m_Previous;
};

// How often needle stands in the text (overlaps counted): for "logged once, not twice" checks.
inline size_t CountOccurrences(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}
