#pragma once
// What the local game service keeps, and its one file. The file is text, one entry a line, fields
// apart by tabs (a backslash escapes tab, line break, carriage return, the zero byte and itself):
//   vexel-game-service 1
//   player <id> [<alias>]
//   description <id> <title> <achieved text> <unachieved text> <hidden 0|1> <points>
//   leaderboard <category> <title>
//   achievement <id> <percent> <date>
//   score <category> <player id> <value> <date>
//   end <number of entries above>
// Dates are whole seconds since 1970-01-01 00:00:00 UTC, in 64 bits. Descriptions and leaderboards are the
// game's catalogue; achievements and scores the player's progress. An entry that breaks a rule (unknown kind,
// wrong field count, a bad escape, a number that does not read, a duplicate) is left out alone, with
// a log line naming it. A file cut short (a last line without its line break, or no end line) keeps
// its whole entries: the cut line is left out with one log line. A file without the header, with an
// entry after the end line or whose end line counts otherwise is damaged as a whole.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GameService
{
struct StoredPlayer
{
    std::string id;
    std::optional<std::string> alias;
};
struct StoredDescription
{
    std::string id;
    std::string title;
    std::string achievedDescription;
    std::string unachievedDescription;
    bool hidden = false;
    int32_t points = 0;
};
struct StoredLeaderboard
{
    std::string category;
    std::string title;
};
struct StoredAchievement
{
    std::string id;
    double percent = 0.0;
    int64_t date = 0;
};
// A player's best score on one leaderboard.
struct StoredScore
{
    std::string category;
    std::string playerID;
    int64_t value = 0;
    int64_t date = 0;
};

struct ServiceData
{
    std::vector<StoredPlayer> players;
    std::vector<StoredDescription> descriptions;
    std::vector<StoredLeaderboard> leaderboards;
    std::vector<StoredAchievement> achievements;
    std::vector<StoredScore> scores;

    const StoredDescription* FindDescription(const std::string& id) const;
    const StoredLeaderboard* FindLeaderboard(const std::string& category) const;
    StoredAchievement* FindAchievement(const std::string& id);
    StoredScore* FindScore(const std::string& category, const std::string& playerID);
    const StoredPlayer* FindPlayer(const std::string& id) const;
};

// A file larger than this is not read (it is treated as damaged).
constexpr uint64_t kMaxServiceFileSize = 16u * 1024u * 1024u;

std::string WriteServiceText(const ServiceData& data);
// False with the reason in error when the file as a whole is unusable (another header, an entry after
// the end line, an end line counting otherwise); data is only replaced on success. A single damaged
// entry, and the cut of a file cut short, is left out, its line and reason added to dropped when given.
bool ReadServiceText(const std::string& text, ServiceData& data, std::string& error,
                     std::vector<std::string>* dropped = nullptr);

enum class LoadResult
{
    kLoaded,
    kMissing,
    kDamaged,
};
// Reads the file; each entry left out is reported with a log line of its own. A damaged one is renamed to the
// first free "<path>.damaged", "<path>.damaged.2", ... and reported with one log line; data is then left
// empty, as for a missing file.
LoadResult LoadServiceFile(const std::string& path, ServiceData& data);
// Writes "<path>.tmp" and renames it over the file, so a reader finds the old file or the new one,
// never a part. False (the file untouched, the reason logged) when it cannot be written.
bool SaveServiceFile(const std::string& path, const ServiceData& data);
} // namespace GameService
