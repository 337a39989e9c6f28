// The single console writer and the plain console printers built on it.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Logging/ScopedThreadFlag.h"

namespace
{
// Stored with release and loaded with acquire, so a thread that sees a new hook also sees whatever
// the installer wrote before installing it.
std::atomic<ConsolePrinterHook> gConsolePrinterHook{nullptr};
// Null until the first write, when GetConsoleStream fills in stdout.
std::atomic<FILE*> gConsoleStream{nullptr};

// Set while this thread runs the printer hook: console output the hook makes itself goes
// straight to the stream instead of back into the hook.
thread_local bool tInsideConsoleHook = false;

FILE* GetConsoleStream()
{
    FILE* stream = gConsoleStream.load(std::memory_order_acquire);
    if (stream == nullptr)
    {
        stream = stdout;
        gConsoleStream.store(stream, std::memory_order_release);
    }
    return stream;
}
} // namespace

void SetConsolePrinterHook(ConsolePrinterHook hook)
{
    gConsolePrinterHook.store(hook, std::memory_order_release);
}

// Offers the text to the hook first. A hook result of 0 means the text is dealt with and stops
// here; any other result lets it go on to the stream.
void WriteConsole(int32_t kind, const char* format, va_list args)
{
    if (format == nullptr)
        return;
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread swaps the hook in between.
    const ConsolePrinterHook hook = gConsolePrinterHook.load(std::memory_order_acquire);
    if (hook != nullptr && !tInsideConsoleHook)
    {
        // The hook may read its argument list to the end, after which that list cannot be used
        // again. Giving it a copy keeps args unread for the vfprintf below.
        va_list copy;
        va_copy(copy, args);
        int32_t passOn;
        {
            // The inner block ends the flag right after the hook returns. Its destructor writes
            // false rather than the earlier value, which fits because this branch is entered only
            // while the flag is false.
            const ScopedThreadFlag insideHook(tInsideConsoleHook);
            passOn = hook(kind, format, copy);
        }
        va_end(copy);
        if (passOn == 0)
            return;
    }
    FILE* stream = GetConsoleStream();
    if (stream == nullptr)
        return;
    vfprintf(stream, format, args);
    // Flushed on each write, so the text does not wait in the C library's buffer.
    fflush(stream);
}

// The printers differ only in the kind they pass, which is how a hook tells them apart.
#define VEXEL_DEFINE_CONSOLE_PRINTER(name, kind)                                                             \
    void name(const char* format, ...)                                                                       \
    {                                                                                                        \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        WriteConsole((kind), format, args);                                                                  \
        va_end(args);                                                                                        \
    }

VEXEL_DEFINE_CONSOLE_PRINTER(PrintToConsole, kConsolePlain)
VEXEL_DEFINE_CONSOLE_PRINTER(PrintConsoleLog, kConsoleLog)
VEXEL_DEFINE_CONSOLE_PRINTER(PrintConsoleWarning, kConsoleWarning)
VEXEL_DEFINE_CONSOLE_PRINTER(PrintConsoleAssert, kConsoleAssert)
VEXEL_DEFINE_CONSOLE_PRINTER(PrintConsoleError, kConsoleError)

#undef VEXEL_DEFINE_CONSOLE_PRINTER

void PrintLinesToConsole(const char* text, int32_t maxLineLength)
{
    if (text == nullptr)
        return;
    // -1 asks for the default; a length below 1 could never advance, so it gets the default too.
    const size_t maxLength = (size_t)(maxLineLength < 1 ? kDefaultConsoleLineLength : maxLineLength);
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };

    // Leading breaks are skipped here and later ones after each finished line, so every pass
    // starts on a printable piece of at least one character and the loop advances.
    const char* at = text;
    while (isBreak(*at))
        ++at;
    core::string piece;
    while (*at != '\0')
    {
        const size_t lineLength = strcspn(at, "\n\r");
        // With a limit of 3, "abcdefg\nhi" prints as "abc", "def", "g" and "hi". A line of exactly
        // the limit is not cut, so its break is consumed in the same pass.
        const bool cut = lineLength > maxLength;
        const size_t pieceLength = cut ? maxLength : lineLength;
        piece.assign(at, pieceLength);
        // Each piece is a separate console write, so a hook sees it with the plain kind and may
        // swallow it alone.
        PrintToConsole("%s\n", piece.c_str());
        at += pieceLength;
        if (!cut)
        {
            // Empty lines are not printed.
            while (isBreak(*at))
                ++at;
        }
    }
}
