#include "Tools/DataBuild/GameServiceCatalogue.h"

#include <string_view>
#include <vector>

#include "Game/Core/AchievementIds.h"
#include "Platform/GameService/GameServiceStore.h"
#include "Tools/DataBuild/TextDescription.h"

namespace
{
const char* const kAchievementIds[] = {
#define VEXEL_CATALOGUE_ID(name) #name,
    VEXEL_GAME_ACHIEVEMENTS(VEXEL_CATALOGUE_ID)
#undef VEXEL_CATALOGUE_ID
};
constexpr size_t kAchievementCount = sizeof(kAchievementIds) / sizeof(kAchievementIds[0]);

// The texts of the line `name = "a", "b", ...`, as the game reads them (a backslash takes the next
// character as it is). False when no line names the list or it does not read.
bool ReadTextList(const std::string& source, std::string_view name, std::vector<std::string>& texts)
{
    std::string_view rest(source);
    while (!rest.empty())
    {
        const size_t end = rest.find('\n');
        const std::string_view line = TrimBlanks(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos ||
            TrimBlanks(line.substr(0, equals)) != name)
            continue;
        const std::string_view list = TrimBlanks(line.substr(equals + 1));
        texts.clear();
        size_t at = 0;
        while (at < list.size())
        {
            if (list[at] != '"')
                return false;
            std::string text;
            bool closed = false;
            for (at++; at < list.size() && !closed;)
            {
                const char c = list[at++];
                if (c == '\\' && at < list.size())
                    text += list[at++];
                else if (c == '"')
                    closed = true;
                else
                    text += c;
            }
            if (!closed)
                return false;
            texts.push_back(text);
            while (at < list.size() && (list[at] == ' ' || list[at] == '\t'))
                at++;
            if (at < list.size() && list[at++] != ',')
                return false;
            while (at < list.size() && (list[at] == ' ' || list[at] == '\t'))
                at++;
        }
        return true;
    }
    return false;
}
} // namespace

bool BuildGameServiceCatalogue(const std::string& texts, const std::string& fileName, std::string& catalogue,
                               DescriptionErrors& errors)
{
    std::vector<std::string> titles, boards, boardTitles, states;
    bool ok = true;
    const auto need = [&](const char* name, std::vector<std::string>& list, size_t count)
    {
        if (!ReadTextList(texts, name, list) || (count != 0 ? list.size() != count : list.empty()))
        {
            errors.push_back(fileName + ": the game service's catalogue needs the list \"" + name + "\" of " +
                             (count != 0 ? std::to_string(count) + " texts" : std::string("texts")));
            ok = false;
        }
    };
    need("achievementNames", titles, kAchievementCount);
    need("leaderboardIds", boards, 0);
    need("serviceCatalogueTexts", states, 2);
    if (ok)
        need("leaderboardTitles", boardTitles, boards.size());
    if (!ok)
        return false;
    GameService::ServiceData data;
    for (size_t i = 0; i < kAchievementCount; ++i)
        data.descriptions.push_back({kAchievementIds[i], titles[i], states[0], states[1], false, 0});
    for (size_t i = 0; i < boards.size(); ++i)
        data.leaderboards.push_back({boards[i], boardTitles[i]});
    catalogue = GameService::WriteServiceText(data);
    // What the service would refuse to read (a duplicate, an empty identifier) stops the build here.
    // The reader leaves a bad record out alone, so a record it drops stops the build too.
    GameService::ServiceData check;
    std::string error;
    std::vector<std::string> dropped;
    if (!GameService::ReadServiceText(catalogue, check, error, &dropped) || !dropped.empty())
    {
        errors.push_back(fileName + ": the game service's catalogue does not read back: " +
                         (dropped.empty() ? error : dropped.front()));
        return false;
    }
    return true;
}
