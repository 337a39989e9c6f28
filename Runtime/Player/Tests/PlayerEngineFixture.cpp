/*
 * Gives tests a managed class whose two static methods append the current scene count to
 * BootCalls(), showing when each ran relative to scene loading.
 */
#include "Runtime/Player/Tests/PlayerEngineFixture.h"

#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/CodeManager.h"

namespace PlayerTests
{
namespace
{
std::string LoadedSceneText()
{
    const SceneManager* scenes = GetSceneManagerIfExists();
    // With no scene manager yet the count is 0, giving for example "Before scenes=0".
    return std::to_string(scenes != nullptr ? scenes->GetScenes().size() : 0);
}

struct Boot : zeptoc::Object
{
    static void Before() { BootCalls().push_back("Before scenes=" + LoadedSceneText()); }
    static void After() { BootCalls().push_back("After scenes=" + LoadedSceneText()); }
};
} // namespace

bool StartScripting(const std::string& dataFolder)
{
    const std::string managed = dataFolder + "/Managed";
    // Failing here leaves no image behind, and the fixture then skips StopScripting.
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
        return false;
    zeptoc::Image* image = zeptoc::CreateImage("PlayerTests.dll");
    // These names must match the ones RunOnLoadFields() writes into the data.
    zeptoc::ClassBuilder<Boot>(image, "PlayerTests", "Boot")
        .Method<&Boot::Before>("Before")
        .Method<&Boot::After>("After");
    return true;
}

// The fixture calls this only if the engine failed to start after scripting did; otherwise it
// calls PlayerShutdown.
void StopScripting()
{
    CleanupScriptingRuntime();
}
} // namespace PlayerTests
