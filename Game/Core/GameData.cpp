/*
 * Looks up named number lists and quoted text lists in two line-based sources. SetSources has to
 * run first, because each lookup converts the stored source afresh, has FindEntry pick out the
 * line, and passes the part after the equals sign to ParseNumbers or ParseTexts. Failures never
 * leave this code as exceptions of its own: numbers fall back to zeros, texts to their own role
 * name, each with a log line.
 */
#include "Game/Core/GameData.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Game/Core/ManagedText.h"
#include "ManagedAPI/Application/ApplicationClasses.h"

namespace Game
{
namespace
{
// Carriage returns count as blanks, so sources with CRLF line ends read the same as those with
// plain newlines.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The value part of the line `name = ...`, or false when no line names it.
bool FindEntry(const std::string& source, std::string_view name, std::string_view& value)
{
    std::string_view rest(source);
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, end));
        // The last line may lack a newline; the rest then becomes empty and ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t equals = line.find('=');
        // Only the first equals sign splits the line, so a text may contain others. When a name
        // occurs twice, the first line wins.
        if (equals == std::string_view::npos || Trim(line.substr(0, equals)) != name)
            continue;
        value = Trim(line.substr(equals + 1));
        return true;
    }
    return false;
}

// Splits a number list; false on a value that does not parse or is not finite.
template <class Store> bool ParseNumbers(std::string_view list, Store store, int32_t& found)
{
    found = 0;
    while (!list.empty())
    {
        const size_t comma = list.find(',');
        // strtod needs a terminated string, which a view into the list does not give, hence the
        // copy.
        const std::string item(Trim(list.substr(0, comma)));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(item.c_str(), &end);
        // The end check rejects trailing characters such as "3x", errno catches values out of
        // range, and isfinite catches a written "inf" or "nan". An empty item as in "1,,2" fails,
        // but one comma at the end of the list is accepted.
        if (item.empty() || end != item.c_str() + item.size() || errno != 0 || !std::isfinite(value))
            return false;
        store(found, value);
        found++;
    }
    return true;
}

template <class T> bool ReadNumbers(const char* name, T* out, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        out[i] = T();
    // FindEntry returns a view into this string, so it must live until parsing is done.
    const std::string source = Utf8(GameData::tableSource);
    std::string_view list;
    if (!FindEntry(source, name, list))
    {
        LogLine(std::string("Game table missing: ") + name);
        return false;
    }
    int32_t found = 0;
    const bool parsed = ParseNumbers(
        list,
        [&](int32_t index, double value)
        {
            // Surplus values are counted but not stored, so a list that is too long is reported
            // without writing past the buffer. For integers the cast drops the fraction: 2.9
            // becomes 2.
            if (index < count)
                out[index] = (T)value;
        },
        found);
    if (!parsed || found != count)
    {
        // Values before a bad one are already stored, so everything is zeroed again and callers
        // never see half a table.
        for (int32_t i = 0; i < count; i++)
            out[i] = T();
        char line[200];
        snprintf(line, sizeof(line), "Game table %s: expected %d numbers, found %s", name, count,
                 parsed ? std::to_string(found).c_str() : "a bad value");
        LogLine(line);
        return false;
    }
    return true;
}

// The quoted texts of a list; false when a quote is not closed or text lies between the items.
bool ParseTexts(std::string_view list, std::string* out, int32_t count, int32_t& found)
{
    found = 0;
    size_t at = 0;
    while (true)
    {
        while (at < list.size() && (list[at] == ' ' || list[at] == '\t'))
            at++;
        if (at >= list.size())
            return true;
        if (list[at] != '"')
            return false;
        std::string text;
        at++;
        bool closed = false;
        while (at < list.size())
        {
            const char c = list[at++];
            // A backslash takes the next character literally: \" gives a quote and \n gives the
            // letter n, not a line break.
            if (c == '\\' && at < list.size())
                text += list[at++];
            else if (c == '"')
            {
                closed = true;
                break;
            }
            else
                text += c;
        }
        if (!closed)
            return false;
        if (found < count)
            out[found] = text;
        found++;
        while (at < list.size() && (list[at] == ' ' || list[at] == '\t'))
            at++;
        if (at < list.size() && list[at] != ',')
            return false;
        at++;
    }
}
} // namespace

void GameData::SetSources(Ref<zeptoc::String> tables, Ref<zeptoc::String> texts)
{
    tableSource = tables;
    textSource = texts;
}

bool GameData::ReadFloats(const char* name, float* out, int32_t count)
{
    return ReadNumbers(name, out, count);
}

bool GameData::ReadInts(const char* name, int32_t* out, int32_t count)
{
    return ReadNumbers(name, out, count);
}

ArrayRef<float> GameData::FloatTable(const char* name, int32_t count)
{
    ArrayRef<float> table = NewArray<float>(count);
    ReadFloats(name, table->Data(), count);
    return table;
}

ArrayRef<int32_t> GameData::IntTable(const char* name, int32_t count)
{
    ArrayRef<int32_t> table = NewArray<int32_t>(count);
    ReadInts(name, table->Data(), count);
    return table;
}

ArrayRef<Ref<zeptoc::String>> GameData::TextList(const char* name, int32_t count)
{
    ArrayRef<Ref<zeptoc::String>> list = NewArray<Ref<zeptoc::String>>(count);
    std::string texts[64];
    int32_t found = 0;
    bool parsed = false;
    const std::string source = Utf8(textSource);
    std::string_view value;
    // The local array holds 64 texts; a larger count skips the lookup and every entry gets its
    // role name.
    if (count <= 64 && FindEntry(source, name, value))
        parsed = ParseTexts(value, texts, count, found);
    // One malformed item discards the whole list, including the texts read before it.
    if (!parsed)
        found = 0;
    int32_t missing = 0;
    for (int32_t i = 0; i < count; i++)
    {
        // A short list keeps what it has. With count 3 and two texts, the third entry becomes
        // name[2] and the log says 1 of 3. Texts beyond count are dropped without a log line.
        if (i < found)
            list->At(i) = NewText(texts[i].c_str());
        else
        {
            const std::string role =
                count == 1 ? std::string(name) : std::string(name) + "[" + std::to_string(i) + "]";
            list->At(i) = NewText(role.c_str());
            missing++;
        }
    }
    if (missing > 0)
    {
        char line[200];
        snprintf(line, sizeof(line), "Game text missing: %s (%d of %d)", name, missing, count);
        LogLine(line);
    }
    return list;
}

Ref<zeptoc::String> GameData::Text(const char* name)
{
    return TextList(name, 1)->At(0);
}
} // namespace Game
