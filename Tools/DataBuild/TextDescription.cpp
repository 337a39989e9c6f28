/*
 * Turns the text of a description into an output name, a list of objects and their field
 * assignments, with the values still as text. ParseDataFileDescription goes line by line: it cuts
 * the comment, trims the rest and takes it as a file line, an object line or an assignment, which
 * goes to the latest object. Errors are collected and parsing goes on, so one run can report
 * several. The helpers for quoted texts and error messages also serve the code that later applies
 * the values.
 */
#include "Tools/DataBuild/TextDescription.h"

#include <charconv>
#include <map>

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

namespace
{
// The carriage return counts as a blank because lines are cut at the newline only, which leaves
// the \r of a Windows line end on the text.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The line without its comment: '#' outside a quoted text starts one.
std::string StripComment(const std::string& line)
{
    // Inside quotes a backslash skips the next character, so \" does not end the quoted part. For
    // title = "a #b" # c the first # is kept and the second cuts the line; the caller trims the
    // blank left before it.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i)
    {
        const char c = line[i];
        if (quoted && c == '\\')
            ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (c == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        const size_t start = i;
        while (i < text.size() && !IsSpace(text[i]))
            ++i;
        // Blanks at the end of the text lead to an empty word, which is not stored.
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

bool StartsWithWord(const std::string& text, const char* word)
{
    const std::string w(word);
    // Asking for a blank or the end after the word keeps "filename" from passing as "file".
    return text.compare(0, w.size(), w) == 0 && (text.size() == w.size() || IsSpace(text[w.size()]));
}

bool ParseLocalID(const std::string& text, int64_t& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes no leading blank or plus sign and reports overflow as an error. Comparing
    // with last refuses trailing characters, as in 12x. out may already have changed when this
    // returns false.
    const auto result = std::from_chars(first, last, out);
    return result.ec == std::errc() && result.ptr == last && out > 0;
}
} // namespace

std::string FormatDescriptionError(const std::string& sourcePath, int32_t line, const std::string& message)
{
    return sourcePath + ":" + std::to_string(line) + ": " + message;
}

bool IsPlainDataFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
    {
        // The cast matters where char is signed: the bytes of non-ASCII UTF-8 letters would be
        // negative there and fall below 0x20.
        if (c == '/' || c == '\\' || (unsigned char)c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

bool ParseQuotedText(const std::string& value, std::string& out)
{
    if (value.size() < 2 || value.front() != '"')
        return false;
    // out is cleared while value is still to be read, so the two must be different strings. On a
    // later failure out holds the part decoded so far.
    out.clear();
    for (size_t i = 1; i < value.size(); ++i)
    {
        const char c = value[i];
        // The first unescaped quote has to be the last character, so "a" b is refused.
        if (c == '"')
            return i + 1 == value.size();
        if (c != '\\')
        {
            out.push_back(c);
            continue;
        }
        // A backslash as the last character has nothing to escape, and the text has no closing
        // quote.
        if (++i == value.size())
            return false;
        switch (value[i])
        {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        // An unknown escape is refused instead of being copied as it stands, so a mistyped one
        // does not slip into the data.
        default:
            return false;
        }
    }
    return false;
}

bool ParseDataFileDescription(const std::string& sourcePath, const std::string& text,
                              DataFileDescription& out, DescriptionErrors& errors)
{
    // errors may already hold messages from before this call; only those added here decide the
    // result.
    const size_t errorsBefore = errors.size();
    out = DataFileDescription();
    out.sourcePath = sourcePath;
    auto fail = [&](int32_t line, const std::string& message)
    { errors.push_back(FormatDescriptionError(sourcePath, line, message)); };

    // Local IDs must be unique in the whole description, field paths only within one object. That
    // is why an object line clears lineOfField but not this map.
    std::map<int64_t, int32_t> lineOfLocalID;
    std::map<std::string, int32_t> lineOfField;
    int32_t fileLine = 0;
    int32_t lineNumber = 0;
    size_t position = 0;
    // With <= the loop runs once for an empty text and once for the empty piece after a final
    // newline. position then moves past the size, which ends the loop.
    while (position <= text.size())
    {
        size_t end = text.find('\n', position);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = Trim(StripComment(text.substr(position, end - position)));
        position = end + 1;
        ++lineNumber;
        if (line.empty())
            continue;

        // The first = decides: a line that has one is an assignment even if its field is called
        // file or object, and further = signs stay in the value.
        const size_t equals = line.find('=');
        if (equals == std::string::npos && StartsWithWord(line, "file"))
        {
            const std::vector<std::string> words = SplitWords(line);
            // A name with spaces is given quoted: file "vexel default resources".
            const std::string rest = Trim(line.substr(4));
            std::string name;
            bool named = false;
            if (!rest.empty() && rest[0] == '"')
                named = ParseQuotedText(rest, name);
            else if (words.size() == 2)
            {
                name = words[1];
                named = true;
            }
            if (fileLine != 0)
                fail(lineNumber,
                     "a second \"file\" line (the first is on line " + std::to_string(fileLine) + ")");
            else if (!out.objects.empty())
                fail(lineNumber, "the \"file\" line must come before the objects");
            else if (!named || !IsPlainDataFileName(name))
                fail(lineNumber, "expected \"file <name>\" with a plain file name");
            else
            {
                out.outputName = name;
                fileLine = lineNumber;
            }
            continue;
        }
        if (equals == std::string::npos && StartsWithWord(line, "object"))
        {
            const std::vector<std::string> words = SplitWords(line);
            int64_t localID = 0;
            if (words.size() != 3 || !ParseLocalID(words[2], localID))
            {
                fail(lineNumber, "expected \"object <class name> <local ID>\" with a local ID above 0");
                // Later field lines would land on the previous object.
                out.objects.push_back(ObjectDescription{words.size() > 1 ? words[1] : "", 0, lineNumber, {}});
                continue;
            }
            // emplace keeps the first entry, so a third use of an ID is still reported against the
            // line of the first.
            const auto inserted = lineOfLocalID.emplace(localID, lineNumber);
            if (!inserted.second)
                fail(lineNumber, "local ID " + words[2] + " is already used on line " +
                                     std::to_string(inserted.first->second));
            // An object with a repeated ID is stored as well, so the assignments after it go to it
            // and not to the object before.
            out.objects.push_back(ObjectDescription{words[1], localID, lineNumber, {}});
            lineOfField.clear();
            continue;
        }
        if (equals == std::string::npos)
        {
            fail(lineNumber,
                 "expected \"file <name>\", \"object <class name> <local ID>\" or \"<field> = <value>\"");
            continue;
        }

        FieldAssignment field{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)), lineNumber};
        if (out.objects.empty())
        {
            fail(lineNumber, "a field assignment before the first \"object\" line");
            continue;
        }
        // An empty text has to be written as "", which is two characters long and passes this
        // check.
        if (field.path.empty() || field.value.empty())
        {
            fail(lineNumber, "expected \"<field> = <value>\"");
            continue;
        }
        const auto inserted = lineOfField.emplace(field.path, lineNumber);
        if (!inserted.second)
        {
            fail(lineNumber, "field '" + field.path + "' is already assigned on line " +
                                 std::to_string(inserted.first->second));
            continue;
        }
        out.objects.back().fields.push_back(field);
    }
    if (fileLine == 0)
        fail(1, "no \"file <name>\" line names the data file");
    return errors.size() == errorsBefore;
}
