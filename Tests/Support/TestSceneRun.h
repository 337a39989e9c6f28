#pragma once
// A test scene through the real player: the game's assets copied, a scene of test objects added to
// the main data (the game's own scene cut out unless kept), the test scripts' assembly listed, the
// data built by the test data builder and run headless by the test player. For test binaries that
// define VEXEL_ASSETS_DIR, VEXEL_TESTDATABUILD_PATH and VEXEL_TESTPLAYER_PATH.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include "Tests/Support/GameScene.h"

#if !defined(VEXEL_ASSETS_DIR) || !defined(VEXEL_TESTDATABUILD_PATH) || !defined(VEXEL_TESTPLAYER_PATH)
#error "TestSceneRun.h needs the assets folder, the test data builder and the test player"
#endif

namespace TestSceneRun
{
struct Scene
{
    // Objects appended to the main data.
    std::string objects;
    // Lines placed after the assembly list, such as the scripts the code manager lists ("m_Scripts[0] =
    // &40").
    std::string codeManagerLines;
    bool keepGameScene = false;
    // Changes to the copied assets before the build (the folder is given); false stops the build.
    std::function<bool(const std::string& assets)> editAssets;
};

struct Run
{
    int status = -1;
    std::string out;
    std::string err;
    // What the test scripts printed, without "script: ".
    std::vector<std::string> scriptLines;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// <root>/Assets from the game's assets with the scene, built into <root>/Data. False with the reason
// (or the builder's output) in log.
inline bool Build(const std::string& root, const Scene& scene, std::string& log)
{
    const std::string assets = root + "/Assets";
    if (system(("cp -r " + Quoted(VEXEL_ASSETS_DIR) + " " + Quoted(assets)).c_str()) != 0)
    {
        log = "cannot copy the assets";
        return false;
    }
    std::string mainData = ReadFile(assets + "/Data/mainData.txt");
    const std::string gameAssembly = "m_AssemblyNames[1] = \"Game.dll\"\n";
    const size_t at = mainData.find(gameAssembly);
    if (at == std::string::npos)
    {
        log = "no assembly list in the main data";
        return false;
    }
    mainData.insert(at + gameAssembly.size(),
                    "m_AssemblyNames[2] = \"TestScripts.dll\"\n" + scene.codeManagerLines);
    std::ofstream(assets + "/Data/mainData.txt", std::ios::binary | std::ios::trunc)
        << (scene.keepGameScene ? mainData : WithoutGameScene(mainData)) << scene.objects;
    if (scene.editAssets && !scene.editAssets(assets))
    {
        log = "the assets could not be edited";
        return false;
    }
    const std::string buildLog = root + "/build.txt";
    if (system((Quoted(VEXEL_TESTDATABUILD_PATH) + " " + Quoted(assets) + " " + Quoted(root + "/Data") +
                " > " + Quoted(buildLog) + " 2>&1")
                   .c_str()) != 0)
    {
        log = "the test data builder failed:\n" + ReadFile(buildLog);
        return false;
    }
    return true;
}

// The test player headless on <root>/Data with the given options after "-batchmode -data <data>", and
// the given variables in its environment.
inline Run Play(const std::string& root, const std::vector<std::string>& options,
                const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    Run run;
    std::string command;
    for (const auto& [name, value] : environment)
        command += name + "=" + Quoted(value) + " ";
    command += Quoted(VEXEL_TESTPLAYER_PATH) + " -batchmode -data " + Quoted(root + "/Data");
    for (const std::string& option : options)
        command += " " + Quoted(option);
    command += " > " + Quoted(root + "/out.txt") + " 2> " + Quoted(root + "/err.txt");
    const int status = system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(root + "/out.txt");
    run.err = ReadFile(root + "/err.txt");
    std::istringstream text(run.out);
    for (std::string line; std::getline(text, line);)
        if (line.rfind("script: ", 0) == 0)
            run.scriptLines.push_back(line.substr(8));
    return run;
}
} // namespace TestSceneRun
