/*
 * Implements the managed regular expression class on top of PCRE2's 16-bit library, so managed
 * UTF-16 text is matched without conversion. A Regex owns one compiled pattern from New until
 * Finalize. Matching, splitting and replacing each create a MatchWalk over the input, which holds
 * the match data and the position between matches. Split and Replace copy the text between matches
 * themselves, and Replace expands the $ forms of the replacement for each match.
 */
#include "Platform/Zeptoc/SystemLibrary.h"

// Must come before pcre2.h: it makes the plain pcre2_ names stand for the 16-bit functions and
// types.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <string>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
static_assert(sizeof(PCRE2_UCHAR) == sizeof(char16_t), "PCRE2's 16-bit code units are UTF-16 code units");

pcre2_code* Compiled(const Regex* regex)
{
    return static_cast<pcre2_code*>(regex->m_Compiled);
}

// PCRE2 takes the buffer size in code units, not bytes, and returns a negative number when it has
// no text for the code or the text does not fit. Both cases give "unknown error".
core::string ErrorText(int32_t code)
{
    PCRE2_UCHAR buffer[256];
    const int32_t length = pcre2_get_error_message(code, buffer, sizeof(buffer) / sizeof(buffer[0]));
    return length > 0 ? Utf16ToUtf8(reinterpret_cast<const char16_t*>(buffer), length)
                      : core::string("unknown error");
}

void RequireInput(const String* input, const char* name)
{
    if (input == nullptr)
    {
        RaiseException(GetCoreClasses().argumentNullException,
                       FormatString("Value cannot be null.\nParameter name: %s", name).c_str());
    }
}

// Walks every match of a pattern in one text, as the managed class library does: after an empty
// match the next one may not be empty at the same place, so the walk always moves on.
class MatchWalk
{
public:
    // The walk keeps views only: the text and the compiled pattern must outlive it. Match data
    // made from the pattern has room for all its groups, so pcre2_match does not run out of pairs
    // and return 0.
    MatchWalk(const Regex* regex, std::u16string_view text)
        : m_Code(Compiled(regex)), m_Text(text), m_Data(pcre2_match_data_create_from_pattern(m_Code, nullptr))
    {
        if (m_Data == nullptr)
            RaiseException(GetCoreClasses().outOfMemoryException, nullptr);
    }
    ~MatchWalk() { pcre2_match_data_free(m_Data); }
    MatchWalk(const MatchWalk&) = delete;
    MatchWalk& operator=(const MatchWalk&) = delete;

    // The next match; false when there is none.
    bool Next()
    {
        // The bound includes the size, since a pattern can still match the empty text at the very
        // end. With "a*" on "baa" the walk gives 0 to 0, 1 to 3 and 3 to 3, then stops once
        // m_Start reaches 4.
        while (m_Start <= m_Text.size())
        {
            const int32_t result = pcre2_match(m_Code, reinterpret_cast<PCRE2_SPTR>(m_Text.data()),
                                               m_Text.size(), m_Start, m_Options, m_Data, nullptr);
            if (result == PCRE2_ERROR_NOMATCH)
            {
                // With no options set the search covered all the rest of the text, so there is
                // nothing more. With the options set it tried only one position, and later ones
                // are still open.
                if (m_Options == 0)
                    return false;
                // Nothing but the empty match here: move on by one character.
                m_Options = 0;
                ++m_Start;
                continue;
            }
            // Other negative results are errors, such as a match limit reached, and must not pass
            // for the end of the matches.
            if (result < 0)
            {
                RaiseException(
                    GetCoreClasses().invalidOperationException,
                    FormatString("The regular expression could not be matched against a text of %u "
                                 "characters: %s.",
                                 (uint32_t)m_Text.size(), ErrorText(result).c_str())
                        .c_str());
            }
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_Data);
            m_Begin = ovector[0];
            m_End = ovector[1];
            m_Start = m_End;
            // After an empty match the next try stays at the same place but must find something
            // longer there. Without this an empty match would repeat for ever.
            m_Options = m_Begin == m_End ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
            return true;
        }
        return false;
    }
    size_t Begin() const { return m_Begin; }
    size_t End() const { return m_End; }
    // A group's text; an unset group gives the empty text.
    std::u16string_view Group(uint32_t group) const
    {
        // The count includes group 0, the whole match, so a pattern with two groups accepts 0 to
        // 2.
        if (group >= pcre2_get_ovector_count(m_Data))
            return {};
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_Data);
        if (ovector[2 * group] == PCRE2_UNSET)
            return {};
        return m_Text.substr(ovector[2 * group], ovector[2 * group + 1] - ovector[2 * group]);
    }
    uint32_t GroupCount() const
    {
        uint32_t count = 0;
        pcre2_pattern_info(m_Code, PCRE2_INFO_CAPTURECOUNT, &count);
        return count;
    }
    int32_t GroupNumber(std::u16string_view name) const
    {
        // PCRE2 wants a name that ends in zero, which a view into the replacement does not have,
        // hence the copy. The result is negative when the name belongs to no group.
        std::u16string terminated(name);
        return pcre2_substring_number_from_name(m_Code, reinterpret_cast<PCRE2_SPTR>(terminated.c_str()));
    }

private:
    pcre2_code* m_Code;
    std::u16string_view m_Text;
    pcre2_match_data* m_Data;
    size_t m_Start = 0;
    uint32_t m_Options = 0;
    size_t m_Begin = 0;
    size_t m_End = 0;
};

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Appends the replacement for the walk's current match.
void AppendReplacement(std::u16string& out, std::u16string_view replacement, const MatchWalk& walk,
                       std::u16string_view input)
{
    // The highest valid group number, as group 0 is not counted.
    const uint32_t groups = walk.GroupCount();
    for (size_t i = 0; i < replacement.size(); ++i)
    {
        const char16_t c = replacement[i];
        // A '$' at the very end has nothing to act on and is copied as it is.
        if (c != u'$' || i + 1 >= replacement.size())
        {
            out += c;
            continue;
        }
        const char16_t next = replacement[i + 1];
        if (next == u'$')
        {
            out += u'$';
            ++i;
        }
        else if (next == u'&')
        {
            out += walk.Group(0);
            ++i;
        }
        else if (next == u'`')
        {
            // This is all the input before the match, not only the part since the previous one.
            out += input.substr(0, walk.Begin());
            ++i;
        }
        else if (next == u'\'')
        {
            out += input.substr(walk.End());
            ++i;
        }
        else if (IsDigit(next))
        {
            // The longest run of digits that names a group.
            size_t end = i + 1;
            uint64_t number = 0;
            size_t used = 0;
            uint32_t chosen = 0;
            // The run ends as soon as the number passes the group count, which also keeps it from
            // overflowing. With one group, "$12" accepts 1 and rejects 12, so group 1 is inserted
            // and the '2' follows as plain text.
            while (end < replacement.size() && IsDigit(replacement[end]) && number <= groups)
            {
                number = number * 10 + (uint64_t)(replacement[end] - u'0');
                ++end;
                if (number <= groups)
                {
                    used = end;
                    chosen = (uint32_t)number;
                }
            }
            // Not even the first digit names a group. Only the '$' is written here, and the digits
            // follow as ordinary characters.
            if (used == 0)
            {
                out += c;
                continue;
            }
            out += walk.Group(chosen);
            i = used - 1;
        }
        else if (next == u'{')
        {
            const size_t close = replacement.find(u'}', i + 2);
            const std::u16string_view name = close == std::u16string_view::npos
                                                 ? std::u16string_view()
                                                 : replacement.substr(i + 2, close - i - 2);
            int32_t group = -1;
            if (!name.empty())
            {
                bool digits = true;
                uint64_t number = 0;
                for (char16_t d : name)
                {
                    // Once the number is past the group count, a further digit makes the name
                    // count as non-numeric. It is then looked up as a group name, and number is no
                    // longer used.
                    digits = digits && IsDigit(d) && number <= groups;
                    number = number * 10 + (uint64_t)(d - u'0');
                }
                group = digits ? (number <= groups ? (int32_t)number : -1) : walk.GroupNumber(name);
            }
            if (group < 0)
            {
                out += c; // not a group: the text stays as it is
                continue;
            }
            out += walk.Group((uint32_t)group);
            i = close;
        }
        else
        {
            out += c;
        }
    }
}
} // namespace

Ref<Regex> Regex::New(const String* pattern)
{
    RequireInput(pattern, "pattern");
    const std::u16string_view text = View(pattern);
    int32_t error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, &error,
                                         &errorOffset, nullptr);
    if (compiled == nullptr)
    {
        RaiseArgumentException(FormatString("parsing \"%s\" - %s at offset %u", StringToUtf8(pattern).c_str(),
                                            ErrorText(error).c_str(), (uint32_t)errorOffset)
                                   .c_str());
    }
    // The compiled pattern has no owner until it is stored in the object, so it must be freed by
    // hand if creating the object throws.
    Ref<Regex> regex;
    try
    {
        regex = StaticRefCast<Regex>(NewObject(ClassOf<Regex>::s_Class));
    }
    catch (...)
    {
        pcre2_code_free(compiled);
        throw;
    }
    regex->m_Pattern = const_cast<String*>(pattern);
    regex->m_Compiled = compiled;
    return regex;
}

void Regex::Finalize()
{
    pcre2_code_free(Compiled(this));
    // Cleared so that a repeated call passes null, which pcre2_code_free ignores.
    m_Compiled = nullptr;
}

bool Regex::IsMatch(const String* input)
{
    RequireInput(input, "input");
    MatchWalk walk(this, View(input));
    return walk.Next();
}

Ref<TypedArray<Ref<String>>> Regex::Split(const String* input)
{
    RequireInput(input, "input");
    const std::u16string_view text = View(input);
    // Token bounds first: the strings are made once the walk has ended.
    dynamic_array<size_t> bounds(kMemTempAlloc);
    {
        MatchWalk walk(this, text);
        size_t last = 0;
        while (walk.Next())
        {
            // An empty match at either end of the text would only add an empty part. An empty
            // pattern on "ab" therefore splits at 1 alone and gives "a" and "b".
            if (walk.Begin() == walk.End() && (walk.Begin() == 0 || walk.Begin() == text.size()))
                continue;
            bounds.push_back(last);
            bounds.push_back(walk.Begin());
            last = walk.End();
        }
        // The text after the last match is always a part, so input without a match comes back
        // whole as the only one. For "," on "a,b" the bounds are 0, 1, 2, 3.
        bounds.push_back(last);
        bounds.push_back(text.size());
    }
    const size_t count = bounds.size() / 2;
    Ref<TypedArray<Ref<String>>> parts =
        StaticRefCast<TypedArray<Ref<String>>>(NewArray(GetCoreClasses().string, (int64_t)count));
    for (size_t i = 0; i < count; ++i)
        parts.Get()->Data()[i] = NewString(text.substr(bounds[2 * i], bounds[2 * i + 1] - bounds[2 * i]));
    return parts;
}

Ref<String> Regex::Replace(const String* input, const String* replacement)
{
    RequireInput(input, "input");
    RequireInput(replacement, "replacement");
    const std::u16string_view text = View(input);
    std::u16string out;
    MatchWalk walk(this, text);
    size_t last = 0;
    while (walk.Next())
    {
        // Copies the text between the previous match and this one. With "\d" replaced by "<$&>",
        // "a1b2" builds up as "a", "<1>", "b", "<2>".
        out.append(text.substr(last, walk.Begin() - last));
        AppendReplacement(out, View(replacement), walk, text);
        last = walk.End();
    }
    out.append(text.substr(last));
    return NewString(out);
}
} // namespace zeptoc
