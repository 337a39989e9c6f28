/*
 * Turns the service's records into lines of tab-separated text and back, and moves that text
 * between memory and one file. Loading reads the file under a size limit, checks the text line by
 * line and sorts faults into two kinds: those that cost one entry and those that refuse the whole
 * text, after which the file is renamed aside. Saving builds the complete text first and only then
 * replaces the file. Nothing is kept between calls: callers own the data and pass it in.
 */
#include "Platform/GameService/GameServiceStore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <sys/stat.h>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/RecordFileText.h"
#include "Runtime/Core/Utilities/RegularFile.h"

namespace GameService
{
namespace
{
constexpr const char* kHeader = "vexel-game-service 1";

// Each field is escaped before it is joined, so a tab or line break inside a title cannot be taken
// for a separator when the line is split again.
void AppendLine(std::string& out, std::initializer_list<std::string> fields)
{
    bool first = true;
    for (const std::string& field : fields)
    {
        // The tab goes before every field but the first, so an empty field still holds its place
        // and the field count survives.
        if (!first)
            out += '\t';
        AppendEscapedField(out, field);
        first = false;
    }
    out += '\n';
}

std::string Number(int64_t value)
{
    return FormatWholeNumber(value);
}

// Both bounds are inclusive, and value is written only on success, so a caller's default stays
// when the text is refused.
bool ReadInteger(const std::string& text, int64_t minimum, int64_t maximum, int64_t& value)
{
    int64_t parsed = 0;
    if (!ParseWholeNumber(text, parsed) || parsed < minimum || parsed > maximum)
        return false;
    value = parsed;
    return true;
}

bool ReadPercent(const std::string& text, double& value)
{
    double parsed = 0.0;
    // The finite check is needed beside the range: NaN compares false with both 0 and 100 and
    // would pass them. Minus zero is accepted, since it is not less than 0.
    if (!ParseReal(text, parsed) || !std::isfinite(parsed) || parsed < 0.0 || parsed > 100.0)
        return false;
    value = parsed;
    return true;
}

// Gives at least one field, even for an empty line, so the reader may look at the first without a
// check. Empty fields are kept: two tabs in a row give an empty string between them.
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true)
    {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// The first free name for the damaged copy; empty when none of the first hundred is free.
std::string DamagedCopyPath(const std::string& path)
{
    // The names tried are ".damaged", then ".damaged.2" up to ".damaged.100".
    for (int32_t n = 1; n <= 100; ++n)
    {
        std::string candidate = path + ".damaged";
        if (n > 1)
            candidate += "." + std::to_string(n);
        struct stat info;
        // A rename would replace a file already there, so only a name that surely does not exist
        // counts as free. lstat does not follow links, so a dangling link counts as taken, and so
        // does a name that fails with any other error.
        if (lstat(candidate.c_str(), &info) != 0 && errno == ENOENT)
            return candidate;
    }
    return std::string();
}
} // namespace

// A linear search, like the other lookups here. The pointer leads into the vector and holds only
// until that vector is changed in size or replaced.
const StoredDescription* ServiceData::FindDescription(const std::string& id) const
{
    for (const StoredDescription& entry : descriptions)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

const StoredLeaderboard* ServiceData::FindLeaderboard(const std::string& category) const
{
    for (const StoredLeaderboard& entry : leaderboards)
        if (entry.category == category)
            return &entry;
    return nullptr;
}

// Not const, unlike the catalogue lookups, so the caller can update the stored entry in place.
StoredAchievement* ServiceData::FindAchievement(const std::string& id)
{
    for (StoredAchievement& entry : achievements)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

StoredScore* ServiceData::FindScore(const std::string& category, const std::string& playerID)
{
    for (StoredScore& entry : scores)
        if (entry.category == category && entry.playerID == playerID)
            return &entry;
    return nullptr;
}

const StoredPlayer* ServiceData::FindPlayer(const std::string& id) const
{
    for (const StoredPlayer& entry : players)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

std::string WriteServiceText(const ServiceData& data)
{
    std::string out = std::string(kHeader) + "\n";
    for (const StoredPlayer& p : data.players)
    {
        // A missing alias writes two fields and an empty one writes three with the last blank, so
        // the reader can tell them apart.
        if (p.alias)
            AppendLine(out, {"player", p.id, *p.alias});
        else
            AppendLine(out, {"player", p.id});
    }
    for (const StoredDescription& d : data.descriptions)
        AppendLine(out, {"description", d.id, d.title, d.achievedDescription, d.unachievedDescription,
                         d.hidden ? "1" : "0", Number(d.points)});
    for (const StoredLeaderboard& l : data.leaderboards)
        AppendLine(out, {"leaderboard", l.category, l.title});
    for (const StoredAchievement& a : data.achievements)
        AppendLine(out, {"achievement", a.id, FormatExactReal(a.percent), Number(a.date)});
    for (const StoredScore& s : data.scores)
        AppendLine(out, {"score", s.category, s.playerID, Number(s.value), Number(s.date)});
    // Header and end line are not counted. Two players, two descriptions, one leaderboard, two
    // achievements and two scores give "end", tab, 9.
    const size_t entries = data.players.size() + data.descriptions.size() + data.leaderboards.size() +
                           data.achievements.size() + data.scores.size();
    AppendLine(out, {"end", Number((int64_t)entries)});
    return out;
}

bool ReadServiceText(const std::string& text, ServiceData& data, std::string& error,
                     std::vector<std::string>* dropped)
{
    // Everything is collected here and moved to the caller's data at the very end, so a refusal
    // half way leaves that data as it was.
    ServiceData read;
    std::vector<std::string> left;
    std::set<std::string> seen;
    size_t start = 0;
    int64_t lineNumber = 0;
    int64_t entries = 0;
    bool ended = false;
    // Returns false so that a caller can set the reason and leave in one statement.
    auto fail = [&](const std::string& why)
    {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    // Cut short (the write stopped part way): the whole lines before the cut are kept, and the cut one
    // is left out with one line of its own.
    bool cut = false;
    while (start < text.size())
    {
        const size_t newline = text.find('\n', start);
        if (newline == std::string::npos)
        {
            ++lineNumber;
            // A first line without its break cannot be accepted as the header, and after the end
            // line even part of a line is too much. Both refuse the text instead of counting as a
            // cut.
            if (lineNumber == 1 || ended)
                return fail(lineNumber == 1 ? "not a game-service file" : "an entry after the end line");
            left.push_back("line " + std::to_string(lineNumber) + ": cut short, the file ends inside it");
            cut = true;
            break;
        }
        const std::string line = text.substr(start, newline - start);
        start = newline + 1;
        ++lineNumber;
        if (lineNumber == 1)
        {
            if (line != kHeader)
                return fail("not a game-service file");
            continue;
        }
        if (ended)
            return fail("an entry after the end line");
        // Splitting comes before unescaping: here an escaped tab is still a backslash sequence, so
        // the tabs found are true separators.
        std::vector<std::string> fields = SplitFields(line);
        // A damaged entry costs itself only; it still counts as a line for the end line's check.
        auto drop = [&](const std::string& why)
        {
            left.push_back("line " + std::to_string(lineNumber) + ": " + why);
            ++entries;
        };
        bool escaped = true;
        for (std::string& field : fields)
        {
            std::string plain;
            if (!UnescapeField(field, plain))
                escaped = false;
            field = plain;
        }
        if (!escaped)
        {
            drop("a bad escape");
            continue;
        }
        const std::string& kind = fields[0];
        const std::string key = fields.size() > 1 ? " '" + fields[1] + "'" : std::string();
        // Each entry is unique by its kind and key.
        auto unique = [&](const std::string& name) { return seen.insert(kind + '\t' + name).second; };
        int64_t number = 0;
        // The kind and the field count are matched together, so a known kind with the wrong number
        // of fields falls through to the unknown entry below.
        if (kind == "player" && (fields.size() == 2 || fields.size() == 3))
        {
            if (!unique(fields[1]))
            {
                drop("a second player" + key);
                continue;
            }
            StoredPlayer player{fields[1], std::nullopt};
            if (fields.size() == 3)
                player.alias = fields[2];
            read.players.push_back(player);
        }
        else if (kind == "description" && fields.size() == 7)
        {
            StoredDescription d{fields[1], fields[2], fields[3], fields[4], false, 0};
            int64_t hidden = 0;
            // The upper bound makes the later cast to 32 bits exact: 2147483647 points are kept,
            // 2147483648 drop the entry. The name is claimed only after the numbers have read, so
            // a bad entry does not block a good one with the same id further down.
            if (!ReadInteger(fields[5], 0, 1, hidden) || !ReadInteger(fields[6], 0, INT32_MAX, number))
                drop("a bad description" + key);
            else if (!unique(d.id))
                drop("a second description" + key);
            else
            {
                d.hidden = hidden != 0;
                d.points = (int32_t)number;
                read.descriptions.push_back(d);
                ++entries;
            }
            continue;
        }
        else if (kind == "leaderboard" && fields.size() == 3)
        {
            if (!unique(fields[1]))
            {
                drop("a second leaderboard" + key);
                continue;
            }
            read.leaderboards.push_back({fields[1], fields[2]});
        }
        else if (kind == "achievement" && fields.size() == 4)
        {
            StoredAchievement a{fields[1], 0.0, 0};
            if (!ReadPercent(fields[2], a.percent) || !ReadInteger(fields[3], 0, INT64_MAX, a.date))
                drop("a bad achievement" + key);
            else if (!unique(a.id))
                drop("a second achievement" + key);
            else
            {
                read.achievements.push_back(a);
                ++entries;
            }
            continue;
        }
        else if (kind == "score" && fields.size() == 5)
        {
            StoredScore s{fields[1], fields[2], 0, 0};
            if (!ReadInteger(fields[3], INT64_MIN, INT64_MAX, s.value) ||
                !ReadInteger(fields[4], 0, INT64_MAX, s.date))
                drop("a bad score" + key);
            else if (!unique(s.category + '\t' + s.playerID))
                drop("a second score of '" + s.playerID + "' on '" + s.category + "'");
            else
            {
                read.scores.push_back(s);
                ++entries;
            }
            continue;
        }
        else if (kind == "end" && fields.size() == 2)
        {
            // The count covers kept and dropped entries alike. With three entries of which one was
            // dropped, the line must still say 3; another number means that lines were lost or
            // added.
            if (!ReadInteger(fields[1], 0, INT64_MAX, number) || number != entries)
                return fail("the end line counts otherwise");
            // The loop goes on, because anything that follows the end line must still be found and
            // refused.
            ended = true;
            continue;
        }
        else
        {
            drop("an unknown entry '" + kind + "' of " + std::to_string(fields.size()) + " fields");
            continue;
        }
        // Reached only by a kept player or leaderboard; the other branches count for themselves,
        // or through drop, and continue.
        ++entries;
    }
    if (lineNumber == 0)
        return fail("empty");
    // The number is that of the line where the end line was expected. A cut already noted in the
    // loop is not reported a second time.
    if (!ended && !cut)
        left.push_back("line " + std::to_string(lineNumber + 1) + ": cut short, the end line is missing");
    data = std::move(read);
    // Replaces what the caller's list held; when the text is refused the list is not touched.
    if (dropped != nullptr)
        *dropped = std::move(left);
    return true;
}

LoadResult LoadServiceFile(const std::string& path, ServiceData& data)
{
    // Cleared first, so every way out but a successful read leaves the data empty.
    data = ServiceData();
    std::string text;
    std::string error;
    int failure = 0;
    const ReadFileResult read = ReadRegularFile(path.c_str(), kMaxServiceFileSize, text, failure);
    // No log line here: a missing file is the normal state before the first save.
    if (read == ReadFileResult::kMissing)
        return LoadResult::kMissing;
    // Not a regular file (a named pipe would hold the service's thread), or unreadable: it is left as it
    // is, and the first write puts a file in its place.
    if (read == ReadFileResult::kFailed)
    {
        ReportLogMessage(FormatString("Game service: cannot read '%s' (%s); it starts empty", path.c_str(),
                                      FileFailureText(failure).c_str())
                             .c_str(),
                         0, "", __LINE__, kLogModeError, 0, 0, nullptr);
        return LoadResult::kMissing;
    }
    if (read == ReadFileResult::kTooLarge)
        error = "larger than " + std::to_string(kMaxServiceFileSize) + " bytes";
    else
    {
        std::vector<std::string> dropped;
        if (ReadServiceText(text, data, error, &dropped))
        {
            for (const std::string& why : dropped)
                ReportLogMessage(
                    FormatString("Game service: '%s' %s; that entry is left out", path.c_str(), why.c_str())
                        .c_str(),
                    0, "", __LINE__, kLogModeError, 0, 0, nullptr);
            return LoadResult::kLoaded;
        }
    }

    const std::string copy = DamagedCopyPath(path);
    // If no name is free or the rename fails, the damaged file stays at its path, and the next
    // successful save there replaces it.
    const bool kept = !copy.empty() && rename(path.c_str(), copy.c_str()) == 0;
    ReportLogMessage(
        FormatString("Game service: '%s' is damaged (%s); the service starts empty, %s%s", path.c_str(),
                     error.c_str(),
                     kept ? "the damaged file is kept as " : "the damaged file could not be kept",
                     kept ? copy.c_str() : "")
            .c_str(),
        0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    data = ServiceData();
    return LoadResult::kDamaged;
}

bool SaveServiceFile(const std::string& path, const ServiceData& data)
{
    int failure = 0;
    // The text is complete before the file is touched, and failure receives the code that the log
    // line below puts into words.
    if (ReplaceFileContents(path, WriteServiceText(data), failure))
        return true;
    ReportLogMessage(
        FormatString("Game service: cannot write '%s' (%s)", path.c_str(), FileFailureText(failure).c_str())
            .c_str(),
        0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    return false;
}
} // namespace GameService
