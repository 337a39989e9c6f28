#pragma once
// System classes of the class library: StringBuilder, regular expressions, encodings, DateTime,
// File, stack traces and the application domain's unhandled-exception event.
#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/String.h"

namespace zeptoc
{
// System.Text.StringBuilder. Capacity grows by doubling; the length is limited to INT32_MAX.
struct StringBuilder : Object
{
    Ref<TypedArray<char16_t>> m_Chars;
    int32_t m_Length;

    static Ref<StringBuilder> New(int32_t capacity = 16);
    int32_t get_Length() const { return m_Length; }
    int32_t get_Capacity() const { return m_Chars ? (int32_t)m_Chars.Get()->GetLength() : 0; }
    StringBuilder* Append(std::u16string_view text)
    {
        // Inline while the text fits: appends in a loop are the common use.
        const size_t count = text.size();
        if (m_Chars && count <= (size_t)(m_Chars.Get()->GetLength() - (uint32_t)m_Length))
        {
            memcpy(m_Chars.Get()->Data() + m_Length, text.data(), count * sizeof(char16_t));
            m_Length += (int32_t)count;
            return this;
        }
        return AppendGrowing(text);
    }
    StringBuilder* Append(const String* text) { return Append(View(text)); }
    StringBuilder* Append(char16_t c) { return Append(std::u16string_view(&c, 1)); }
    // The text of a value as String.Format "{0}" gives it.
    StringBuilder* AppendObject(Object* value);
    StringBuilder* AppendLine(const String* text = nullptr);
    StringBuilder* Insert(int32_t index, const String* text);
    StringBuilder* Remove(int32_t start, int32_t length);
    void Clear() { m_Length = 0; }
    Ref<String> ToStringImpl();

private:
    void Reserve(int64_t needed);
    StringBuilder* AppendGrowing(std::u16string_view text);
};

// System.Text.RegularExpressions.Regex over PCRE2's 16-bit matcher, which keeps its
// backtracking state on the heap, so a text of any length cannot overflow the stack. Perl
// syntax, close to the managed class library's; a character is one UTF-16 code unit, as there
// (so any text is valid input). A malformed pattern raises ArgumentException; a
// match that exceeds the matcher's limits raises InvalidOperationException rather than
// answering "no match".
struct Regex : Object
{
    Ref<String> m_Pattern;
    void* m_Compiled; // owned; freed by the finaliser

    static Ref<Regex> New(const String* pattern);
    bool IsMatch(const String* input);
    // Split at every match; empty tokens are kept (also at the ends). An empty match at either
    // end splits nothing.
    Ref<TypedArray<Ref<String>>> Split(const String* input);
    // Every match replaced. In the replacement "$1", "${1}" and "${name}" give a group, "$&" the
    // match, "$`" and "$'" the text before and after it, "$$" a dollar sign.
    Ref<String> Replace(const String* input, const String* replacement);
    void Finalize();
};

// System.Text.Encoding: UTF-8 (GetBytes without byte-order mark), UTF-16 little-endian
// ("unicode") and ASCII (other characters become '?').
struct Encoding : Object
{
    int32_t m_CodePage; // 65001, 1200, 20127

    // By web name or alias, case-insensitive ("utf-8", "UTF8", "unicode", "utf-16", "us-ascii",
    // "ascii"); another name raises ArgumentException.
    static Ref<Encoding> GetEncoding(const String* name);
    static Ref<Encoding> UTF8();
    Ref<TypedArray<uint8_t>> GetBytes(const String* text);
    // Malformed input becomes U+FFFD.
    Ref<String> GetString(const TypedArray<uint8_t>* bytes);
    Ref<String> GetWebName();
};

// System.DateTime: 100-nanosecond ticks since 0001-01-01 in the low 62 bits, the kind in the
// top two (0 unspecified, 1 UTC, 2 local).
enum class DateTimeKind : int32_t
{
    kUnspecified = 0,
    kUtc = 1,
    kLocal = 2,
};
struct DateTime
{
    uint64_t m_DateData;

    static constexpr int64_t kTicksPerSecond = 10000000;
    static constexpr int64_t kMaxTicks = 3155378975999999999LL;
    static constexpr int64_t kUnixEpochTicks = 621355968000000000LL;

    // Ticks outside 0 .. MaxValue raise ArgumentOutOfRangeException.
    static DateTime FromTicks(int64_t ticks, DateTimeKind kind = DateTimeKind::kUnspecified);
    static DateTime MinValue() { return DateTime{0}; }
    static DateTime MaxValue() { return DateTime{(uint64_t)kMaxTicks}; }
    // 1970-01-01 UTC plus seconds (fractions kept to the tick).
    static DateTime FromUnixSeconds(double seconds);
    static DateTime UtcNow();
    // Local time of this machine, kind Local.
    static DateTime Now();
    int64_t Ticks() const { return (int64_t)(m_DateData & 0x3FFFFFFFFFFFFFFFull); }
    DateTimeKind Kind() const { return (DateTimeKind)(m_DateData >> 62); }
    int32_t Year() const;
    int32_t Month() const;
    int32_t Day() const;
    int32_t Hour() const { return (int32_t)(Ticks() / (3600 * kTicksPerSecond) % 24); }
    int32_t Minute() const { return (int32_t)(Ticks() / (60 * kTicksPerSecond) % 60); }
    int32_t Second() const { return (int32_t)(Ticks() / kTicksPerSecond % 60); }
};

// System.IO.File. Failures raise IOException (FileNotFoundException for a missing file on read).
bool FileExists(const String* path);
// Detects a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark; without one the text is UTF-8.
Ref<String> FileReadAllText(const String* path);
// UTF-8 without a byte-order mark, replacing the file.
void FileWriteAllText(const String* path, const String* text);

// System.Diagnostics.StackFrame and StackTrace over the shadow stack.
struct StackFrame : Object
{
    const Method* m_Method; // null for a frame without a registered method
    Ref<String> m_FileName; // not known here: always null
    int32_t m_Line;

    const Method* GetMethod() const { return m_Method; }
};
struct StackTrace : Object
{
    Ref<TypedArray<Ref<StackFrame>>> m_Frames;

    // The calling thread's frames, innermost first, less the innermost skipFrames.
    static Ref<StackTrace> Capture(int32_t skipFrames, bool needFileInfo);
    int32_t get_FrameCount() const { return m_Frames ? (int32_t)m_Frames.Get()->GetLength() : 0; }
    StackFrame* GetFrame(int32_t index) const { return m_Frames.Get()->At(index).Get(); }
};

// System.UnhandledExceptionEventArgs and the AppDomain.UnhandledException event, raised before
// the runtime's native handlers.
struct UnhandledExceptionEventArgs : Object
{
    Ref<Object> m_Exception;
    bool m_IsTerminating;
};
struct UnhandledExceptionEventHandler : DelegateOf<void(Ref<Object>, Ref<UnhandledExceptionEventArgs>)>
{
};
void AddManagedUnhandledExceptionHandler(UnhandledExceptionEventHandler* handler);
void RemoveManagedUnhandledExceptionHandler(UnhandledExceptionEventHandler* handler);
// Runs the managed handlers (each one's exception is swallowed: the process ends anyway).
void RaiseManagedUnhandledException(Exception* exception);
void ClearManagedUnhandledExceptionHandlers();

void RegisterSystemClasses(Image* corlib);
} // namespace zeptoc
