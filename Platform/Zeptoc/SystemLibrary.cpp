/*
 * Implements string building, text encodings, dates, whole-file reads and writes, stack traces and
 * the managed unhandled-exception event. RegisterSystemClasses has to run first: it fills gSystem,
 * which supplies the classes of the builders, encodings, traces and event arguments created here.
 * The file readers and writers check their path through PathOf, convert text at the file boundary
 * and report failures as managed exceptions. The handler list in gUnhandledHandlers is shared by
 * the functions that add, remove, raise and clear, and the global owns one reference to it.
 */
#include "Platform/Zeptoc/SystemLibrary.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "Platform/Zeptoc/FileMove.h"
#include "Platform/Zeptoc/Managed.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Platform/Zeptoc/ShadowStack.h"
#include "Platform/Zeptoc/Text.h"
#include "Platform/Zeptoc/Unicode.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/RegularFile.h"

namespace zeptoc
{
namespace
{
// Filled by RegisterSystemClasses and read whenever an object of one of these classes is made or a
// handler's class is checked; all null before that.
struct SystemClasses
{
    Class* stringBuilder;
    Class* regex;
    Class* encoding;
    Class* stackFrame;
    Class* stackTrace;
    Class* eventArgs;
    Class* eventHandler;
};
SystemClasses gSystem = {};
// The managed handlers of AppDomain.UnhandledException; released at shutdown.
Object* gUnhandledHandlers = nullptr;

// The class is looked up by name at the moment of the raise, so className must be one registered
// in the core library under System.IO.
[[noreturn]] void RaiseIO(const char* className, const char* message)
{
    RaiseException(ClassFromName(GetCorlibImage(), "System.IO", className), message);
}

// Days since 1970-01-01 to the civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int32_t& year, int32_t& month, int32_t& day)
{
    // Moves the origin to 0000-03-01. With years that start in March the leap day comes last, so
    // one formula covers the month lengths.
    days += 719468;
    // An era is 400 years, or 146097 days. Integer division truncates towards zero, so negative
    // days are shifted first to round down: day -1 falls in era -1, not 0.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096, this
    // is 145999 / 365 = 399, so yoe stays below 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March. For 1970-01-01, days is 719468, era 4, doe 135080, yoe 369 and
    // doy 306; mp is then 10, which gives day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const int64_t mp = (5 * doy + 2) / 153;
    day = (int32_t)(doy - (153 * mp + 2) / 5 + 1);
    month = (int32_t)(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year that began in the calendar year before,
    // hence the extra 1.
    year = (int32_t)(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

void CivilOf(const DateTime& time, int32_t& year, int32_t& month, int32_t& day)
{
    const int64_t ticksPerDay = 86400 * DateTime::kTicksPerSecond;
    // Ticks count from 0001-01-01, which lies 719162 days before the 1970 origin that
    // CivilFromDays expects. The division drops the time of day.
    CivilFromDays(time.Ticks() / ticksPerDay - 719162, year, month, day);
}

core::string PathOf(const String* path)
{
    if (path == nullptr)
        RaiseException(GetCoreClasses().argumentNullException, "Value cannot be null.\nParameter name: path");
    if (path->GetLength() == 0)
        RaiseArgumentException("Empty path name is not legal.");
    const core::string utf8 = StringToUtf8(path);
    // The C library would stop at an embedded NUL and act on a different, shorter path.
    if (utf8.find('\0') != core::string::npos)
        RaiseArgumentException("Illegal characters in path.");
    return utf8;
}
} // namespace

Ref<StringBuilder> StringBuilder::New(int32_t capacity)
{
    if (capacity < 0)
        RaiseException(GetCoreClasses().argumentOutOfRangeException, nullptr);
    Ref<StringBuilder> builder = StaticRefCast<StringBuilder>(NewObject(gSystem.stringBuilder));
    // A capacity of 0 asks for the default of 16 units, so a new builder starts with a buffer.
    builder->Reserve(capacity > 0 ? capacity : 16);
    return builder;
}

void StringBuilder::Reserve(int64_t needed)
{
    if (needed > INT32_MAX)
        RaiseException(GetCoreClasses().argumentOutOfRangeException, "The length would exceed the maximum capacity.");
    const int64_t capacity = get_Capacity();
    if (needed <= capacity)
        return;
    // Doubling keeps the number of copies low over many small appends: from 16, a need of 100 goes
    // through 32 and 64 to 128. The steps are 64-bit, and the clamp to INT32_MAX still covers
    // needed, which was checked against the same limit.
    int64_t grown = capacity > 0 ? capacity : 16;
    while (grown < needed)
        grown *= 2;
    if (grown > INT32_MAX)
        grown = INT32_MAX;
    // Only the first m_Length units are ever read.
    Ref<TypedArray<char16_t>> chars =
        StaticRefCast<TypedArray<char16_t>>(NewArrayUninitialized(GetCoreClasses().charClass, grown));
    if (m_Length > 0)
        memcpy(chars.Get()->Data(), m_Chars.Get()->Data(), (size_t)m_Length * sizeof(char16_t));
    m_Chars = std::move(chars);
}

StringBuilder* StringBuilder::AppendGrowing(std::u16string_view text)
{
    // Added in 64 bits, so Reserve sees an excessive length rather than a wrapped one. m_Length
    // changes only after Reserve, so a raise there leaves the builder as it was.
    Reserve((int64_t)m_Length + (int64_t)text.size());
    if (!text.empty())
        memcpy(m_Chars.Get()->Data() + m_Length, text.data(), text.size() * sizeof(char16_t));
    m_Length += (int32_t)text.size();
    return this;
}

StringBuilder* StringBuilder::AppendObject(Object* value)
{
    Ref<String> text = FormatObject(value, std::u16string_view());
    return Append(text.Get());
}

StringBuilder* StringBuilder::AppendLine(const String* text)
{
    Append(text);
    // A single line feed, with no carriage return on any platform.
    return Append(u'\n');
}

StringBuilder* StringBuilder::Insert(int32_t index, const String* text)
{
    // An index equal to m_Length is accepted and appends the text.
    if (index < 0 || index > m_Length)
        RaiseException(GetCoreClasses().argumentOutOfRangeException, nullptr);
    const std::u16string_view view = View(text);
    Reserve((int64_t)m_Length + (int64_t)view.size());
    // Fetched after Reserve, because growing replaces the buffer.
    char16_t* chars = m_Chars.Get()->Data();
    // The old and new places of the tail can overlap, hence memmove. Inserting "XY" at 1 into
    // "abc" moves 2 units from 1 to 3 and then fills 1 and 2, giving "aXYbc".
    memmove(chars + index + view.size(), chars + index, (size_t)(m_Length - index) * sizeof(char16_t));
    if (!view.empty())
        memcpy(chars + index, view.data(), view.size() * sizeof(char16_t));
    m_Length += (int32_t)view.size();
    return this;
}

StringBuilder* StringBuilder::Remove(int32_t start, int32_t length)
{
    // Compared by subtraction because start + length could overflow. The tests run left to right,
    // so length is known not to be negative by then.
    if (start < 0 || length < 0 || start > m_Length - length)
        RaiseException(GetCoreClasses().argumentOutOfRangeException, nullptr);
    char16_t* chars = m_Chars.Get()->Data();
    // Removing 2 units at 1 from "abcde" moves the last 2 units down to 1 and leaves "ade". The
    // buffer keeps its capacity.
    memmove(chars + start, chars + start + length, (size_t)(m_Length - start - length) * sizeof(char16_t));
    m_Length -= length;
    return this;
}

Ref<String> StringBuilder::ToStringImpl()
{
    // NewString copies the units, so later edits of the builder do not reach the returned string.
    return NewString(m_Length > 0 ? m_Chars.Get()->Data() : u"", m_Length);
}

Ref<Encoding> Encoding::GetEncoding(const String* name)
{
    if (name == nullptr)
        RaiseException(GetCoreClasses().argumentNullException, "Value cannot be null.\nParameter name: name");
    Ref<String> lower = ToLowerInvariant(name);
    // key only views the text of lower, which has to stay alive through the comparisons. Lowering
    // makes the match ignore case, while the error message quotes the name as given.
    const std::u16string_view key = View(lower.Get());
    int32_t codePage = 0;
    if (key == u"utf-8" || key == u"utf8")
        codePage = 65001;
    else if (key == u"utf-16" || key == u"unicode" || key == u"utf-16le")
        codePage = 1200;
    else if (key == u"us-ascii" || key == u"ascii")
        codePage = 20127;
    if (codePage == 0)
    {
        RaiseArgumentException(
            FormatString("'%s' is not a supported encoding name.\nParameter name: name", StringToUtf8(name).c_str())
                .c_str());
    }
    Ref<Encoding> encoding = StaticRefCast<Encoding>(NewObject(gSystem.encoding));
    encoding->m_CodePage = codePage;
    return encoding;
}

Ref<Encoding> Encoding::UTF8()
{
    Ref<Encoding> encoding = StaticRefCast<Encoding>(NewObject(gSystem.encoding));
    encoding->m_CodePage = 65001;
    return encoding;
}

Ref<TypedArray<uint8_t>> Encoding::GetBytes(const String* text)
{
    if (text == nullptr)
        RaiseException(GetCoreClasses().argumentNullException, "Value cannot be null.\nParameter name: s");
    std::string bytes;
    const std::u16string_view view = View(text);
    if (m_CodePage == 65001)
    {
        // By length: a NUL character is one byte like any other.
        bytes.resize(view.size() * 3);
        // Three bytes per unit were reserved, enough because a surrogate pair needs 4 of its 6;
        // this cuts the buffer to the bytes written.
        bytes.resize(ConvertUtf16ToUtf8(view.data(), view.size(), bytes.data()));
    }
    else if (m_CodePage == 1200)
    {
        // Low byte first: U+20AC becomes AC 20. No byte order mark is written.
        for (char16_t c : view)
        {
            bytes += (char)(c & 0xFF);
            bytes += (char)(c >> 8);
        }
    }
    else
    {
        // A unit beyond ASCII becomes a question mark, so a surrogate pair, being two units, gives
        // two.
        for (char16_t c : view)
            bytes += c < 0x80 ? (char)c : '?';
    }
    Ref<Array> array = NewArray(GetCoreClasses().byte, (int64_t)bytes.size());
    if (!bytes.empty())
        memcpy(array->GetElements(), bytes.data(), bytes.size());
    return StaticRefCast<TypedArray<uint8_t>>(std::move(array));
}

Ref<String> Encoding::GetString(const TypedArray<uint8_t>* bytes)
{
    if (bytes == nullptr)
        RaiseException(GetCoreClasses().argumentNullException, "Value cannot be null.\nParameter name: bytes");
    const char* data = reinterpret_cast<const char*>(bytes->Data());
    const size_t size = bytes->GetLength();
    if (m_CodePage == 65001)
        return NewStringFromUtf8(data, size);
    std::u16string text;
    if (m_CodePage == 1200)
    {
        // Plain char may be signed; without the casts to uint8_t a byte of 0x80 or more would
        // spread its sign into the high half. AC 20 gives U+20AC.
        for (size_t i = 0; i + 1 < size; i += 2)
            text += (char16_t)((uint8_t)data[i] | ((uint8_t)data[i + 1] << 8));
        // A last byte without a partner becomes one replacement character, so 5 bytes give 3
        // units.
        if (size % 2 != 0)
            text += u'\xFFFD';
    }
    else
    {
        for (size_t i = 0; i < size; ++i)
            text += (uint8_t)data[i] < 0x80 ? (char16_t)data[i] : u'?';
    }
    return NewString(text);
}

Ref<String> Encoding::GetWebName()
{
    // Any code page but the two tested is named as ASCII, matching the last branch of GetBytes and
    // GetString.
    return NewStringFromUtf8(m_CodePage == 65001 ? "utf-8" : (m_CodePage == 1200 ? "utf-16" : "us-ascii"));
}

DateTime DateTime::FromTicks(int64_t ticks, DateTimeKind kind)
{
    if (ticks < 0 || ticks > kMaxTicks)
        RaiseException(GetCoreClasses().argumentOutOfRangeException,
                       "Ticks must be between DateTime.MinValue.Ticks and DateTime.MaxValue.Ticks.");
    // The kind takes the top two bits and the ticks the 62 below. The range check keeps the ticks
    // from reaching the bits of the kind.
    return DateTime{(uint64_t)ticks | ((uint64_t)kind << 62)};
}

DateTime DateTime::FromUnixSeconds(double seconds)
{
    // NaN compares false with both bounds, so the range check below would let it through.
    if (std::isnan(seconds))
        RaiseException(GetCoreClasses().argumentOutOfRangeException, nullptr);
    const double ticks = (double)kUnixEpochTicks + seconds * (double)kTicksPerSecond;
    // Tested as a double, since converting a value that does not fit an integer is undefined.
    // Infinities are stopped here as well.
    if (ticks < 0 || ticks > (double)kMaxTicks)
        RaiseException(GetCoreClasses().argumentOutOfRangeException, "The added or subtracted value results in an un-representable DateTime.");
    // Whole seconds and the fraction apart: the sum exceeds a double's exact integers.
    const double whole = std::floor(seconds);
    // floor keeps the fraction from going negative before 1970: -0.25 gives whole -1 and a
    // fraction of 7500000 ticks.
    const int64_t fraction = (int64_t)std::llround((seconds - whole) * (double)kTicksPerSecond);
    return FromTicks(kUnixEpochTicks + (int64_t)whole * kTicksPerSecond + fraction, DateTimeKind::kUtc);
}

DateTime DateTime::UtcNow()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // A tick is 100 nanoseconds, hence the division of tv_nsec.
    return FromTicks(kUnixEpochTicks + (int64_t)now.tv_sec * kTicksPerSecond + now.tv_nsec / 100, DateTimeKind::kUtc);
}

DateTime DateTime::Now()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    // tm_gmtoff is in seconds east of UTC with daylight time included; two hours ahead is 7200
    // seconds. Time and offset come from one clock reading, so they belong to the same instant.
    const int64_t offset = (int64_t)local.tm_gmtoff * kTicksPerSecond;
    return FromTicks(kUnixEpochTicks + (int64_t)now.tv_sec * kTicksPerSecond + now.tv_nsec / 100 + offset,
                     DateTimeKind::kLocal);
}

int32_t DateTime::Year() const
{
    int32_t y, m, d;
    CivilOf(*this, y, m, d);
    return y;
}

int32_t DateTime::Month() const
{
    int32_t y, m, d;
    CivilOf(*this, y, m, d);
    return m;
}

int32_t DateTime::Day() const
{
    int32_t y, m, d;
    CivilOf(*this, y, m, d);
    return d;
}

// Answers false where PathOf would raise: for a null or empty path and for one with an embedded
// NUL. stat follows symbolic links, so a link to a regular file counts, while a folder does not.
bool FileExists(const String* path)
{
    if (path == nullptr || path->GetLength() == 0)
        return false;
    const core::string utf8 = StringToUtf8(path);
    struct stat info;
    return utf8.find('\0') == core::string::npos && stat(utf8.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Ref<String> FileReadAllText(const String* path)
{
    const core::string name = PathOf(path);
    // Only a regular file is read: a named pipe in its place would hold the caller for ever.
    int failure = 0;
    FILE* file = OpenRegularStream(name.c_str(), "rb", failure);
    if (file == nullptr)
    {
        if (failure == ENOENT)
            RaiseIO("FileNotFoundException", FormatString("Could not find file \"%s\".", name.c_str()).c_str());
        if (failure == kNotARegularFile)
            RaiseIO("IOException", FormatString("\"%s\" is not a regular file.", name.c_str()).c_str());
        RaiseIO("IOException", FormatString("Sharing violation on path %s", name.c_str()).c_str());
    }
    std::string bytes;
    char buffer[65536];
    size_t read;
    while ((read = fread(buffer, 1, sizeof(buffer), file)) > 0)
        bytes.append(buffer, read);
    // fread returns 0 both at the end and on an error. ferror tells them apart and has to be asked
    // before fclose ends the stream; the exception is raised only after the close, so the file is
    // not left open.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        RaiseIO("IOException", FormatString("Could not read \"%s\".", name.c_str()).c_str());
    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    // A byte order mark picks the decoder and is left out of the text: EF BB BF for UTF-8, FF FE
    // for little-endian and FE FF for big-endian UTF-16. Without one the bytes are taken as UTF-8.
    if (bytes.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        return NewStringFromUtf8(bytes.data() + 3, bytes.size() - 3);
    if (bytes.size() >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    {
        const bool little = data[0] == 0xFF;
        std::u16string text;
        // Starts past the two bytes of the mark: FE FF 20 AC yields the single unit U+20AC.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            text += little ? (char16_t)(data[i] | (data[i + 1] << 8)) : (char16_t)((data[i] << 8) | data[i + 1]);
        if (bytes.size() % 2 != 0)
            text += u'\xFFFD';
        return NewString(text);
    }
    return NewStringFromUtf8(bytes.data(), bytes.size());
}

void FileWriteAllText(const String* path, const String* text)
{
    const core::string name = PathOf(path);
    // Null text gives an empty file. The output is UTF-8 without a byte order mark.
    const core::string utf8 = StringToUtf8(text);
    int failure = 0;
    FILE* file = OpenRegularStream(name.c_str(), "wb", failure);
    if (file == nullptr)
        RaiseIO(failure == ENOENT ? "DirectoryNotFoundException" : "IOException",
                FormatString("Could not write \"%s\": %s.", name.c_str(), FileFailureText(failure).c_str())
                    .c_str());
    // The reason of the first failure: a full disk shows at the write or only at the close.
    errno = 0;
    // fflush pushes the buffered bytes out now, so a write that fails late is still noticed before
    // the close.
    const bool written = fwrite(utf8.data(), 1, utf8.size(), file) == utf8.size() && fflush(file) == 0;
    // Saved before fclose, which may set errno itself. A failure at the close is recorded only
    // when the write had none, so the first reason is the one reported.
    failure = written ? 0 : errno;
    const bool closed = fclose(file) == 0;
    if (failure == 0 && !closed)
        failure = errno;
    if (!written || !closed)
        RaiseIO("IOException",
                FormatString("Could not write \"%s\": %s.", name.c_str(),
                             failure != 0 ? FileFailureText(failure).c_str() : "an unknown error")
                    .c_str());
}

Ref<StackTrace> StackTrace::Capture(int32_t skipFrames, bool)
{
    // As large as the shadow stack's own record, so the capacity never cuts a trace short. The
    // unnamed bool has no effect on the result.
    const Method* frames[kShadowStackCapacity];
    const int32_t count = CopyShadowFrames(frames, kShadowStackCapacity, skipFrames);
    Ref<Array> array = NewArray(gSystem.stackFrame, count);
    for (int32_t i = 0; i < count; ++i)
    {
        Ref<StackFrame> frame = StaticRefCast<StackFrame>(NewObject(gSystem.stackFrame));
        frame->m_Method = frames[i];
        SetArrayReference(array.Get(), (uint32_t)i, frame.Get());
    }
    Ref<StackTrace> trace = StaticRefCast<StackTrace>(NewObject(gSystem.stackTrace));
    trace->m_Frames = StaticRefCast<TypedArray<Ref<StackFrame>>>(std::move(array));
    return trace;
}

void AddManagedUnhandledExceptionHandler(UnhandledExceptionEventHandler* handler)
{
    Ref<Delegate> combined = CombineDelegates(static_cast<Delegate*>(gUnhandledHandlers), handler);
    // Checked before the global changes: a handler of the wrong class raises and leaves the list
    // as it was.
    CheckDelegateClass(combined.Get(), gSystem.eventHandler);
    Object* old = gUnhandledHandlers;
    // Detach hands the reference held by combined to the global. The old list is released last,
    // once the global no longer points to it.
    gUnhandledHandlers = combined.Detach();
    Release(old);
}

void RemoveManagedUnhandledExceptionHandler(UnhandledExceptionEventHandler* handler)
{
    Ref<Delegate> remaining = RemoveDelegate(static_cast<Delegate*>(gUnhandledHandlers), handler);
    Object* old = gUnhandledHandlers;
    gUnhandledHandlers = remaining.Detach();
    Release(old);
}

void RaiseManagedUnhandledException(Exception* exception)
{
    Delegate* handlers = static_cast<Delegate*>(gUnhandledHandlers);
    if (handlers == nullptr)
        return;
    // Keeps the list alive through the loop, since a handler that removes itself replaces the
    // global and releases the old list. Handlers added or removed meanwhile do not change this
    // round.
    Ref<Delegate> keep(handlers);
    Ref<UnhandledExceptionEventArgs> arguments;
    try
    {
        arguments = StaticRefCast<UnhandledExceptionEventArgs>(NewObject(gSystem.eventArgs));
        arguments->m_Exception = exception;
        arguments->m_IsTerminating = true;
    }
    catch (...)
    {
        // With no arguments object to pass, the handlers are skipped and the failure goes no
        // further than this function.
        return;
    }
    // The sender is the domain, which has no object here: null.
    Ref<Object> sender;
    for (int32_t i = 0, count = keep->GetInvocationCount(); i < count; ++i)
    {
        try
        {
            UnhandledExceptionEventHandler::CallEntry(keep->GetInvocationEntry(i), sender, arguments);
        }
        catch (...)
        {
            // The process ends either way; the next handler still runs.
        }
    }
}

void ClearManagedUnhandledExceptionHandlers()
{
    Object* old = gUnhandledHandlers;
    // Nulled before the release, so anything that runs during it finds no handlers.
    gUnhandledHandlers = nullptr;
    Release(old);
}

// Needs the core classes complete, because parents, instance sizes and vtables are taken from them
// here by value or pointer. Classes that this code instantiates later are also stored in gSystem;
// the others are reached by name.
void RegisterSystemClasses(Image* corlib)
{
    const CoreClasses& core = GetCoreClasses();
    ClassBuilder<StringBuilder> builder(corlib, "System.Text", "StringBuilder");
    // The managed field names differ from the C++ members they map to, so a lookup by name has to
    // use the quoted ones.
    builder.Flags(kTypeSealed | kTypeSerializable)
        .Field("m_ChunkChars", &StringBuilder::m_Chars, kFieldPrivate)
        .Field("m_ChunkLength", &StringBuilder::m_Length, kFieldPrivate)
        .Method<&StringBuilder::get_Length>("get_Length")
        .Method<&StringBuilder::Clear>("Clear")
        .Override<&StringBuilder::ToStringImpl>("ToString");
    gSystem.stringBuilder = builder.Get();

    ClassBuilder<Regex> regex(corlib, "System.Text.RegularExpressions", "Regex");
    regex.Flags(kTypeSerializable)
        .Field("pattern", &Regex::m_Pattern, kFieldPrivate)
        .Method<&Regex::IsMatch>("IsMatch")
        .Method<&Regex::Split>("Split")
        .Method<&Regex::Replace>("Replace")
        .Finalizer<&Regex::Finalize>();
    gSystem.regex = regex.Get();

    ClassBuilder<Encoding> encoding(corlib, "System.Text", "Encoding");
    encoding.Flags(kTypeSerializable)
        .Field("codePage", &Encoding::m_CodePage, kFieldPrivate)
        .Method<&Encoding::GetEncoding>("GetEncoding")
        .Method<&Encoding::GetBytes>("GetBytes")
        .Method<&Encoding::GetString>("GetString")
        .Method<&Encoding::GetWebName>("get_WebName");
    gSystem.encoding = encoding.Get();

    ClassBuilder<DateTimeKind>(corlib, "System", "DateTimeKind")
        .EnumMember("Unspecified", DateTimeKind::kUnspecified)
        .EnumMember("Utc", DateTimeKind::kUtc)
        .EnumMember("Local", DateTimeKind::kLocal);
    ClassBuilder<DateTime> dateTime(corlib, "System", "DateTime");
    dateTime.Flags(kTypeSerializable | kTypeSealed)
        .Field("dateData", &DateTime::m_DateData, kFieldPrivate)
        .Method<&DateTime::Now>("get_Now")
        .Method<&DateTime::UtcNow>("get_UtcNow")
        .Method<&DateTime::Ticks>("get_Ticks")
        .Method<&DateTime::Kind>("get_Kind");

    Class* file = NewClass(corlib, "System.IO", "File");
    file->m_Parent = core.object;
    // Abstract and sealed together are how .NET metadata marks a static class.
    file->m_Flags |= kTypeAbstract | kTypeSealed;
    RegisterMethod<&FileExists>(file, "Exists");
    RegisterMethod<&FileReadAllText>(file, "ReadAllText");
    RegisterMethod<&FileWriteAllText>(file, "WriteAllText");
    RegisterFileMoveMethods(corlib);
    Class* directoryNotFound = NewClass(corlib, "System.IO", "DirectoryNotFoundException");
    directoryNotFound->m_Parent = core.ioException;
    // The class adds no fields or overrides, so it copies the size and vtable of IOException as
    // they stand now. RaiseIO finds it by name for a write into a folder that does not exist.
    directoryNotFound->m_InstanceSize = core.ioException->m_InstanceSize;
    directoryNotFound->m_VTable.assign(core.ioException->m_VTable.begin(), core.ioException->m_VTable.end());
    CompleteClass(directoryNotFound, kTypeClass);

    ClassBuilder<StackFrame> frame(corlib, "System.Diagnostics", "StackFrame");
    // m_Method, which StackTrace::Capture fills in, is not registered as a managed field.
    frame.Field("fileName", &StackFrame::m_FileName, kFieldPrivate).Field("lineNumber", &StackFrame::m_Line, kFieldPrivate);
    gSystem.stackFrame = frame.Get();
    ClassBuilder<StackTrace> trace(corlib, "System.Diagnostics", "StackTrace");
    trace.Field("frames", &StackTrace::m_Frames, kFieldPrivate).Method<&StackTrace::get_FrameCount>("get_FrameCount");
    gSystem.stackTrace = trace.Get();

    ClassBuilder<UnhandledExceptionEventArgs> args(corlib, "System", "UnhandledExceptionEventArgs");
    args.Field("_exception", &UnhandledExceptionEventArgs::m_Exception, kFieldPrivate)
        .Field("_isTerminating", &UnhandledExceptionEventArgs::m_IsTerminating, kFieldPrivate);
    gSystem.eventArgs = args.Get();
    // Kept so that AddManagedUnhandledExceptionHandler can check the class of the combined
    // delegate.
    gSystem.eventHandler = RegisterDelegateType<UnhandledExceptionEventHandler>(corlib, "System", "UnhandledExceptionEventHandler");
    Class* domain = NewClass(corlib, "System", "AppDomain");
    domain->m_Parent = core.object;
    // NewClass is used without a builder here, so the virtual methods of Object are copied in by
    // hand.
    domain->m_VTable.assign(core.object->m_VTable.begin(), core.object->m_VTable.end());
    RegisterMethod<&AddManagedUnhandledExceptionHandler>(domain, "add_UnhandledException");
    RegisterMethod<&RemoveManagedUnhandledExceptionHandler>(domain, "remove_UnhandledException");
}
} // namespace zeptoc
