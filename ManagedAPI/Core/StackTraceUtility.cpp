// VexelEngine.StackTraceUtility: the texts the log shows for managed stacks and exceptions; and the
// engine's own exception class.
#include <string>
#include <string_view>

#include "ManagedAPI/Core/CoreObjects.h"

namespace VexelEngine
{
namespace
{
constexpr const char* kNamespaceSeparator = ".";
constexpr const char* kMemberSeparator = ":";
constexpr const char* kParametersOpen = "(";
constexpr const char* kParametersClose = ")";
constexpr const char* kParameterSeparator = ", ";
constexpr const char* kLocationOpen = " (at ";
constexpr const char* kLineEnd = "\n";
constexpr const char* kNoLocationClass = "StackTraceUtility";
constexpr const char* kNoLocationNamespace = "VexelEngine";
// Every prefix ends in a dot, so a class such as "Systematic" does not count as a system frame.
constexpr const char* const kSystemPrefixes[6] = {"System.", "Mono.",      "zeptoc.",
                                                  "Zeptoc.", "Microsoft.", "VexelEngine.Internal."};
constexpr const char* kNullException = "ExtractStringFromExceptionInternal called with null exception";
constexpr const char* kNotAnException =
    "ExtractStringFromExceptionInternal called with an exception that was not of type System.Exception";
constexpr const char* kTypeMessageSeparator = ": ";
constexpr const char* kRethrowPrefix = "Rethrow as ";
// Tested only at the start of a line, unlike kDropLineMarkers, which are searched for anywhere in
// it.
constexpr const char* kDropLinePrefix = "(wrapper managed-to-native)";
constexpr const char* kEndOfTracePrefix = "VexelEngine.Debug:LogInternal";
constexpr const char* kSystemFrameCut = " (at";
// The last marker has no closing bracket, so it covers each VexelEngine.Debug method whose name
// begins with Log.
constexpr const char* const kDropLineMarkers[3] = {"(wrapper delegate-invoke)",
                                                   "VexelEngine.StackTraceUtility:", "VexelEngine.Debug:Log"};
constexpr const char* kBracketStart = "[";
constexpr const char* kBracketEnd = "]";
constexpr const char* kFramePrefix = "at ";
constexpr const char* kInlineRangeStart = " [0x";
constexpr const char* kRemovedText = "(wrapper remoting-invoke-with-check) ";
constexpr const char* kFileMarker = " in: ";
constexpr const char* kDefaultExceptionMessage = "An engine error occurred.";
// The literal is above the int32_t range, so the cast makes it negative. The constructors and the
// class registration share it, which keeps the two values equal.
constexpr int32_t kResultCode = (int32_t)0x80004003u;

// Empty until set; post-processing refuses to run without it.
std::string& ProjectFolder()
{
    static std::string folder;
    return folder;
}

// Null and empty both come out as an empty string. A caller that must tell them apart has to test
// the reference itself, as ExtractTexts does for the message.
std::string Utf8(const zeptoc::String* text)
{
    return text != nullptr ? std::string(zeptoc::StringToUtf8(text).c_str()) : std::string();
}

Ref<zeptoc::String> Managed(const std::string& text)
{
    return zeptoc::NewStringFromUtf8(text.c_str(), text.size());
}

// substr clamps the length, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Strips blanks, tabs and line ends from both ends. A text of nothing else gives an empty string,
// which ExtractTexts and PostprocessStacktrace use as their test for "nothing here".
std::string Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

void RemoveAll(std::string& text, std::string_view what)
{
    // An empty search text would be found at the same place forever and the loop below would not
    // end.
    if (what.empty())
        zeptoc::RaiseArgumentException("String cannot be of zero length.");
    // The search resumes at the point of removal, so a match that forms across the join stays:
    // taking "ab" out of "aabb" leaves "ab".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
}

// The frames of the calling thread, innermost first, less skip; without files or lines, which the
// translated code does not keep.
std::string FormatFrames(int32_t skip)
{
    const zeptoc::Method* frames[zeptoc::kShadowStackCapacity];
    const int32_t count = zeptoc::CopyShadowFrames(frames, zeptoc::kShadowStackCapacity, skip);
    std::string text;
    text.reserve(255);
    for (int32_t i = 0; i < count; ++i)
    {
        const zeptoc::Method* method = frames[i];
        // A frame without a method or class has nothing to print and is left out, so the text can
        // have fewer lines than count.
        if (method == nullptr || method->m_Class == nullptr)
            continue;
        const zeptoc::Class* klass = method->m_Class;
        // A frame reads like "Game.Player:Hit(Int32, String)". A class outside any namespace
        // starts directly with its name, without a leading dot.
        if (!klass->m_Namespace.empty())
        {
            text += klass->m_Namespace.c_str();
            text += kNamespaceSeparator;
        }
        text += klass->m_Name.c_str();
        text += kMemberSeparator;
        text += method->m_Name.c_str();
        text += kParametersOpen;
        for (int32_t p = 0; p < method->GetParameterCount(); ++p)
        {
            if (p != 0)
                text += kParameterSeparator;
            const zeptoc::Type* type = method->m_ParameterTypes[(size_t)p];
            // Only the short class name is printed, so parameter types from different namespaces
            // can look alike.
            text += type->m_Class != nullptr ? type->m_Class->m_Name.c_str() : "?";
        }
        text += kParametersClose;
        text += kLineEnd;
    }
    return text;
}

bool IsSystemFrameText(std::string_view line)
{
    for (const char* prefix : kSystemPrefixes)
    {
        if (StartsWith(line, prefix))
            return true;
    }
    return false;
}

// Walks from the given exception to its innermost cause and puts each deeper trace in front of
// what is already there. Take A "x" with trace ta, caused by B "y" with trace tb: the first pass
// gives "Rethrow as A: x", ta; the second gives tb, "Rethrow as A: x", ta. The current thread's
// frames follow at the end.
void ExtractTexts(zeptoc::Object* object, std::string& message, std::string& trace)
{
    if (object == nullptr)
        zeptoc::RaiseArgumentException(kNullException);
    // Must come before the static_cast below, which checks nothing itself.
    if (!zeptoc::IsInstanceOf(object, zeptoc::GetCoreClasses().exception))
        zeptoc::RaiseArgumentException(kNotAnException);
    zeptoc::Exception* exception = static_cast<zeptoc::Exception*>(object);
    const std::string firstTrace = Utf8(exception->m_StackTrace.Get());
    std::string builder;
    // Only a guess at the final size, to save reallocations; a longer text still fits.
    builder.reserve(exception->m_StackTrace ? firstTrace.size() * 2 : 512);
    message.clear();
    trace.clear();
    for (zeptoc::Exception* at = exception; at != nullptr; at = at->m_InnerException.Get())
    {
        const std::string own = Utf8(at->m_StackTrace.Get());
        // Avoids a blank first line when nothing has been gathered yet.
        trace = trace.empty() ? own : own + kLineEnd + trace;
        std::string text = at->m_Class->m_Name.c_str();
        const std::string atMessage = Utf8(at->m_Message.Get());
        // A null or blank message leaves the class name alone, without a dangling colon.
        if (at->m_Message && !Trim(atMessage).empty())
            text += kTypeMessageSeparator + atMessage;
        // Overwritten on each pass, so the caller receives the type and message of the innermost
        // exception, not of the one passed in.
        message = text;
        // Written only when a deeper exception follows, so the innermost one gets no rethrow line.
        if (at->m_InnerException)
            trace = kRethrowPrefix + text + kLineEnd + trace;
    }
    builder += trace;
    builder += kLineEnd;
    builder += FormatFrames(1);
    trace = builder;
}
} // namespace

struct StackTraceUtility : zeptoc::Object
{
    // Also called at the end of registration, so a folder set before that does not carry over.
    static void InitialiseStatics() { ProjectFolder().clear(); }
    // A null folder becomes an empty one, which turns the folder removal in PostprocessStacktrace
    // off.
    static void SetProjectFolder(Ref<zeptoc::String> folder) { ProjectFolder() = Utf8(folder.Get()); }
    static Ref<zeptoc::String> ExtractStackTrace() { return Managed(FormatFrames(1)); }
    static bool IsSystemFrameLine(zeptoc::Object* line)
    {
        zeptoc::String* text = zeptoc::CastChecked<zeptoc::String>(line);
        // Reached with null when there is no string to test; that raises instead of answering
        // false.
        if (text == nullptr)
            zeptoc::RaiseNullReferenceException();
        return IsSystemFrameText(Utf8(text));
    }
    // Both texts are built in locals first, so an exception raised for a bad argument leaves the
    // caller's two references as they were.
    static void ExtractStringFromExceptionInternal(zeptoc::Object* exception, Ref<zeptoc::String>* message,
                                                   Ref<zeptoc::String>* stackTrace)
    {
        std::string text, trace;
        ExtractTexts(exception, text, trace);
        *message = Managed(text);
        *stackTrace = Managed(trace);
    }
    // Gives the innermost message, a line end and then the joined trace. Null, or an object that
    // is no exception, raises from ExtractTexts.
    static Ref<zeptoc::String> ExceptionToText(zeptoc::Object* exception)
    {
        std::string text, trace;
        ExtractTexts(exception, text, trace);
        return Managed(text + kLineEnd + trace);
    }
    // Turns a raw trace into the lines shown. With strip set it also shortens runs of system
    // frames, drops bracketed lines and stops at the log call. For example "at Game.C:H ()
    // [0x00012] in: C:\p\a.cs:7" with the folder "C:\p\" becomes "Game.C:H () (at a.cs:7)".
    static Ref<zeptoc::String> PostprocessStacktrace(Ref<zeptoc::String> input, bool strip)
    {
        if (!input)
            return zeptoc::NewStringFromUtf8("");
        const std::string source = Utf8(input.Get());
        std::vector<std::string> lines;
        // The piece after the last line end is kept too, so "a\n" gives "a" and an empty line. The
        // empty one is skipped later but still counts as the next line for a system frame before
        // it.
        for (size_t start = 0;;)
        {
            const size_t end = source.find('\n', start);
            lines.push_back(Trim(std::string_view(source).substr(
                start, end == std::string::npos ? std::string::npos : end - start)));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        std::string output;
        output.reserve(source.size());
        for (size_t j = 0; j < lines.size(); ++j)
        {
            std::string line = lines[j];
            if (line.empty() || line[0] == '\n' || StartsWith(line, kDropLinePrefix))
                continue;
            if (strip)
            {
                // Ends the whole output, not just this line. It has to come before the marker
                // test, since the marker "VexelEngine.Debug:Log" matches the same line and would
                // merely skip it.
                if (StartsWith(line, kEndOfTracePrefix))
                    break;
                // Of a run of system frames only the last survives, and without its location:
                // "System.A:F() (at a.cs:1)", "System.B:G() (at b.cs:2)", "Game.C:H()" becomes
                // "System.B:G()", "Game.C:H()". The very last line has no successor to look at and
                // passes unchanged.
                if (j + 1 < lines.size() && IsSystemFrameText(line))
                {
                    if (IsSystemFrameText(lines[j + 1]))
                        continue;
                    const size_t cut = line.find(kSystemFrameCut);
                    if (cut != std::string::npos)
                        line.erase(cut);
                }
            }
            bool dropped = false;
            for (const char* marker : kDropLineMarkers)
                dropped = dropped || line.find(marker) != std::string::npos;
            if (dropped)
                continue;
            if (strip && StartsWith(line, kBracketStart) && line.size() >= 1 &&
                line.compare(line.size() - 1, 1, kBracketEnd) == 0)
                continue;
            // The 3 is the length of kFramePrefix; change both together.
            if (StartsWith(line, kFramePrefix))
                line.erase(0, 3);
            const size_t range = line.find(kInlineRangeStart);
            if (range != std::string::npos)
            {
                // Searched from the range start, so an earlier bracket, as in an array parameter,
                // is not taken for the end. Without a closing bracket the text stays.
                const size_t close = line.find(kBracketEnd, range);
                if (close != std::string::npos && range < close)
                    line.erase(range, close - range + 1);
            }
            RemoveAll(line, kRemovedText);
            // No folder set, none to remove.
            if (!ProjectFolder().empty())
                RemoveAll(line, ProjectFolder());
            // Comes after the folder removal, so the folder has to use the same separators as the
            // incoming trace.
            for (char& c : line)
                c = c == '\\' ? '/' : c;
            // The last marker counts, so an earlier " in: " within the line is left alone. The 5
            // below is the length of kFileMarker.
            const size_t file = line.rfind(kFileMarker);
            if (file != std::string::npos)
            {
                line.erase(file, 5);
                line.insert(file, kLocationOpen);
                line += kParametersClose;
            }
            output += line;
            output += kLineEnd;
        }
        return Managed(output);
    }
};

// All three constructors end in ConstructWithInner, so every constructed exception gets the same
// result code. The default text belongs to the parameterless one alone; a null message passed to
// the others is stored as null.
struct VexelException : zeptoc::Exception
{
    void Construct() { ConstructWithInner(zeptoc::NewStringFromUtf8(kDefaultExceptionMessage), nullptr); }
    void ConstructWithMessage(Ref<zeptoc::String> message) { ConstructWithInner(message, nullptr); }
    void ConstructWithInner(Ref<zeptoc::String> message, Ref<zeptoc::Exception> inner)
    {
        m_Message = message;
        m_InnerException = inner;
        m_HResult = kResultCode;
    }
};

void RegisterStackTraceClasses(zeptoc::Image* image)
{
    const char* ns = "VexelEngine";
    zeptoc::ClassBuilder<StackTraceUtility>(image, ns, "StackTraceUtility")
        .Method<&StackTraceUtility::InitialiseStatics>("InitialiseStatics")
        .Method<&StackTraceUtility::SetProjectFolder>("SetProjectFolder")
        .Method<&StackTraceUtility::ExtractStackTrace>("ExtractStackTrace")
        .Method<&StackTraceUtility::IsSystemFrameLine>("IsSystemFrameLine")
        .Method<&StackTraceUtility::ExtractStringFromExceptionInternal>("ExtractStringFromExceptionInternal")
        .Method<&StackTraceUtility::ExceptionToText>("ExceptionToText")
        .Method<&StackTraceUtility::PostprocessStacktrace>("PostprocessStacktrace");
    // The three constructors share the name ".ctor" and differ only in their parameters.
    zeptoc::ClassBuilder<VexelException, zeptoc::Exception>(image, ns, "VexelException")
        .HResult(kResultCode)
        .Method<&VexelException::Construct>(".ctor")
        .Method<&VexelException::ConstructWithMessage>(".ctor")
        .Method<&VexelException::ConstructWithInner>(".ctor");
    StackTraceUtility::InitialiseStatics();
}
} // namespace VexelEngine
