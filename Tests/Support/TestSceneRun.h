#pragma once
// A test scene through the real player: the game's assets copied, a scene of test objects added to
// the main data (the game's own scene cut out unless kept), the test scripts' assembly listed, the
// data built by the test data builder and run headless by the test player.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GameScene.h"
#include "Tests/Support/Picture.h"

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

// A quad game object as scene text: its transform lines, a generated plane facing -z as its mesh, and
// a material named after it with the given lines. Object IDs id to id + 6 are taken.
inline std::string QuadObject(int id, const std::string& name, const std::string& transform,
                              const std::string& materialLines)
{
    const std::string go = std::to_string(id);
    auto ref = [id](int offset) { return "&" + std::to_string(id + offset); };
    return "\nobject GameObject " + go + "\nm_Name = \"" + name +
           "\"\nm_IsActive = true\nm_Component[0].first = 4\nm_Component[0].second = " + ref(1) +
           "\nm_Component[1].first = 33\nm_Component[1].second = " + ref(2) +
           "\nm_Component[2].first = 23\nm_Component[2].second = " + ref(3) + "\n\nobject Transform " +
           std::to_string(id + 1) + "\nm_GameObject = &" + go + "\n" + transform + "\nobject MeshFilter " +
           std::to_string(id + 2) + "\nm_GameObject = &" + go + "\nm_Mesh = " + ref(5) +
           "\n\nobject MeshRenderer " + std::to_string(id + 3) + "\nm_GameObject = &" + go +
           "\nm_Materials[0] = " + ref(6) + "\n\nobject Mesh " + std::to_string(id + 5) + "\nm_Name = \"" +
           name + "\"\ngenerate = \"plane 1\"\n\nobject Material " + std::to_string(id + 6) +
           "\nm_Name = \"" + name + "\"\n" + materialLines;
}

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

// Replaces the first `what` in the file; false when the file holds none.
inline bool ReplaceInFile(const std::string& path, const std::string& what, const std::string& with)
{
    std::string text = ReadFile(path);
    const size_t at = text.find(what);
    if (at == std::string::npos)
        return false;
    text.replace(at, what.size(), with);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return true;
}

// <root>/Assets from the game's assets with the scene, built into <root>/Data. False with the reason
// (or the builder's output) in log.
inline bool Build(const std::string& root, const Scene& scene, std::string& log)
{
    const std::string assets = root + "/Assets";
    if (system(("cp -r " + Quoted(BuildPaths::kAssetsDir) + " " + Quoted(assets)).c_str()) != 0)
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
    if (system((Quoted(BuildPaths::kTestDataBuild) + " " + Quoted(assets) + " " + Quoted(root + "/Data") +
                " > " + Quoted(buildLog) + " 2>&1")
                   .c_str()) != 0)
    {
        log = "the test data builder failed:\n" + ReadFile(buildLog);
        return false;
    }
    return true;
}

// The test player headless on <root>/Data with the given options after "-batchmode -data <data>", and
// the given variables in its environment. Without a -persistent option the run keeps its saves in
// <root>/Persistent: the user's own folder is shared by every run on the machine, so a save another
// run left there would change what the game shows.
// `player` is another player program (the shipping player) run the same way.
inline Run Play(const std::string& root, const std::vector<std::string>& options,
                const std::vector<std::pair<std::string, std::string>>& environment = {},
                const char* player = BuildPaths::kTestPlayer)
{
    Run run;
    std::string command;
    for (const auto& [name, value] : environment)
        command += name + "=" + Quoted(value) + " ";
    command += Quoted(player) + " -batchmode -data " + Quoted(root + "/Data");
    bool persistent = false;
    for (const std::string& option : options)
        persistent = persistent || option == "-persistent";
    if (!persistent)
    {
        mkdir((root + "/Persistent").c_str(), 0755);
        command += " -persistent " + Quoted(root + "/Persistent");
    }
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

// A run's standard output and then its standard error.
inline std::string Output(const Run& run)
{
    return run.out + run.err;
}

// The capture of `frame` in a -capture folder.
inline std::string CapturePath(const std::string& folder, int frame)
{
    char name[32];
    snprintf(name, sizeof(name), "/frame_%05d.png", frame);
    return folder + name;
}

// The captures of frames first, first + every, ... up to last, appended in order, each `width` x
// `height`; false with the first missing or misshapen one named in `failure`.
inline bool ReadCaptures(const std::string& folder, int first, int last, int every, int width, int height,
                         std::vector<Picture>& pictures, std::string& failure)
{
    for (int frame = first; frame <= last; frame += every > 0 ? every : last - first + 1)
    {
        Picture picture;
        const std::string path = CapturePath(folder, frame);
        if (!ReadPNG(path, picture) || picture.width != width || picture.height != height)
        {
            failure = "no " + std::to_string(width) + " x " + std::to_string(height) + " capture " + path;
            return false;
        }
        pictures.push_back(std::move(picture));
    }
    return true;
}
} // namespace TestSceneRun

// Scene text as the data builder reads it: each piece is one or more "object <Type> <id>" blocks, each
// after a blank line, so pieces join by plain concatenation.
namespace SceneText
{
// A script class; "m_Scripts[n] = &<id>" in the code manager lines lists it.
inline std::string Script(int id, const std::string& className, const std::string& nameSpace = "Tests",
                          const std::string& assembly = "TestScripts.dll")
{
    return "\nobject CodeScript " + std::to_string(id) + "\nm_Name = \"" + className +
           "\"\nm_ClassName = \"" + className + "\"\nm_Namespace = \"" + nameSpace +
           "\"\nm_AssemblyName = \"" + assembly + "\"\n";
}

// A component of an object: its class ID, type and object ID, and its fields after "m_GameObject".
struct Component
{
    int classId;
    std::string type;
    int id;
    std::string fields;
};

inline Component Transform(int id, const std::string& fields = "")
{
    return {4, "Transform", id, fields};
}
inline Component Camera(int id, const std::string& fields)
{
    return {20, "Camera", id, fields};
}
// The behaviour of script `script`, with its serialized fields.
inline Component Behaviour(int id, int script, const std::string& fields = "")
{
    return {114, "CodeBehaviour", id, "m_Script = &" + std::to_string(script) + "\n" + fields};
}

// An active game object (with its tag unless 0) listing its components, then the components.
inline std::string Object(int id, const std::string& name, const std::vector<Component>& components,
                          int tag = 0)
{
    const std::string owner = std::to_string(id);
    std::string text = "\nobject GameObject " + owner + "\nm_Name = \"" + name + "\"\n";
    if (tag != 0)
        text += "m_Tag = " + std::to_string(tag) + "\n";
    text += "m_IsActive = true\n";
    for (size_t i = 0; i < components.size(); ++i)
    {
        const std::string entry = "m_Component[" + std::to_string(i) + "]";
        text += entry + ".first = " + std::to_string(components[i].classId) + "\n" + entry + ".second = &" +
                std::to_string(components[i].id) + "\n";
    }
    for (const Component& c : components)
        text += "\nobject " + c.type + " " + std::to_string(c.id) + "\nm_GameObject = &" + owner + "\n" +
                c.fields;
    return text;
}

// Camera fields clearing to solid black.
inline const char* const kBlackClear = "m_ClearFlags = 2\nm_BackGroundColor.r = 0\nm_BackGroundColor.g = 0\n"
                                       "m_BackGroundColor.b = 0\nm_BackGroundColor.a = 1\n";

// A camera object 10 units before the origin looking at it orthographically (transform id + 1, camera
// id + 2), `size` half the view's height, clearing to the colour (values as the scene writes them);
// `more` components follow the camera.
inline std::string OrthographicCamera(int id, const std::string& red, const std::string& green,
                                      const std::string& blue, const std::string& size, int tag = 0,
                                      const std::vector<Component>& more = {})
{
    std::vector<Component> components = {
        Transform(id + 1, "m_LocalPosition.z = -10\n"),
        Camera(id + 2, "m_ClearFlags = 2\nm_BackGroundColor.r = " + red + "\nm_BackGroundColor.g = " + green +
                           "\nm_BackGroundColor.b = " + blue +
                           "\nm_BackGroundColor.a = 1\northographic = true\northographic size = " + size +
                           "\nm_CullingMask.m_Bits = 0xFFFFFFFF\n")};
    components.insert(components.end(), more.begin(), more.end());
    return Object(id, "Camera", components, tag);
}

// The main camera of the scripted test scenes: objects 50-52, 10 units high over a dark blue.
inline std::string TestCamera()
{
    return OrthographicCamera(50, "0", "0", "0.4", "5", 5);
}
} // namespace SceneText
