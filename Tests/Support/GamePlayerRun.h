#pragma once
// The real player on the game's built data, started headless as its own process, and the records of
// the save file it leaves in its -persistent folder.
#include "Tests/Support/BuildPaths.h"
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace GamePlayerRun
{
inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// An input file's text with every pointer position (mouse and finger events) scaled `scale` times,
// for a window `scale` times the one the file was written for.
inline std::string ScalePointerInput(std::istream& in, int32_t scale)
{
    std::ostringstream out;
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        const bool pointer = words.size() >= 4 && line[0] != '#' &&
                             (words[1].rfind("mouse", 0) == 0 || words[1].rfind("finger", 0) == 0);
        if (pointer)
        {
            words[words.size() - 2] = std::to_string(std::stoi(words[words.size() - 2]) * scale);
            words[words.size() - 1] = std::to_string(std::stoi(words[words.size() - 1]) * scale);
        }
        for (size_t i = 0; i < words.size(); i++)
            out << (i ? " " : "") << words[i];
        out << "\n";
    }
    return out.str();
}

// Scripted input for a window `scale` times smaller than the 1280 x 720 screen: the main menu's play,
// then the first zone's entry and its start (menu, zone select and play), a tap each.
inline std::string MenuToPlayInput(int32_t scale)
{
    auto tap = [scale](int32_t frame, int32_t x, int32_t y)
    {
        const std::string at = " " + std::to_string(x / scale) + " " + std::to_string(y / scale) + "\n";
        return std::to_string(frame) + " mouse-down" + at + std::to_string(frame + 1) + " mouse-up" + at;
    };
    return tap(40, 640, 290) + tap(100, 640, 257) + tap(160, 640, 580);
}

struct Run
{
    int status = -1; // the exit status, 128 + the signal when one ended it
    std::string log; // standard output and error together
};

// "<player> -batchmode -data <game data> <options>", its output into logFile, waited for; started in
// workingFolder when one is given. The player is vexel-player unless another is named.
inline Run Play(const std::string& logFile, std::vector<std::string> options,
                const std::string& workingFolder = "", const char* player = BuildPaths::kPlayer)
{
    std::vector<std::string> arguments = {player, "-batchmode", "-data", BuildPaths::kDataDir};
    arguments.insert(arguments.end(), options.begin(), options.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run;
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid)
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.log = ReadFile(logFile);
    return run;
}

// The save file's records by key ("key||value||tag", "~~" between records): "value||tag" of each
// key, the later of two records with one key winning, as the loader takes them.
struct SaveRecords
{
    std::map<std::string, std::string> byKey;
    size_t count = 0; // records in the file, duplicates included

    explicit SaveRecords(const std::string& text)
    {
        for (size_t at = 0; at < text.size();)
        {
            size_t end = text.find("~~", at);
            if (end == std::string::npos)
                end = text.size();
            const std::string record = text.substr(at, end - at);
            const size_t split = record.find("||");
            byKey[record.substr(0, split)] = split == std::string::npos ? "" : record.substr(split + 2);
            ++count;
            at = end + 2;
        }
    }

    // "value||tag" of the key, empty when the file has no such record.
    std::string operator[](const std::string& key) const
    {
        const auto found = byKey.find(key);
        return found == byKey.end() ? "" : found->second;
    }
};
} // namespace GamePlayerRun
