#include "Runtime/Player/StartupHookTables.h"

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Misc/HookTables.h"
#include "Runtime/Objects/GameObject/ComponentScriptingHooks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/Loading/LoadOperation.h"
#include "Runtime/Serialize/Loading/PreloadManager.h"
#include "Runtime/Serialize/Loading/SceneManager.h"
#include "Runtime/Serialize/Loading/UnloadUnusedAssets.h"
#include "Runtime/Serialize/SerializeScriptHooks.h"

namespace
{
// A table the process has no use for: emptied, unless something installed it after all.
template <class Table> void EmptyOnPurpose(const char* name, void (*set)(const Table*))
{
    HookTableState* table = FindHookTable(name);
    if (table == nullptr)
    {
        ErrorString(FormatString("Start-up knows no hook table named %s.", name).c_str());
        return;
    }
    if (!table->IsInstalled())
        set(nullptr);
}
} // namespace

int32_t FinishStartupHookTables(StartupProcess process)
{
    if (process == StartupProcess::DataBuilder)
    {
        // The data builder writes files: it loads no scene, runs no preload thread, unloads nothing,
        // generates no procedural material and has no platform layer. Its code manager is never
        // loaded, so it serves no scripts' classes to the lower floors.
        EmptyOnPurpose("SceneLoadingHooks", &SetSceneLoadingHooks);
        EmptyOnPurpose("PreloadThreadScriptingHooks", &SetPreloadThreadScriptingHooks);
        EmptyOnPurpose("UnloadUnusedAssetsScriptHooks", &SetUnloadUnusedAssetsScriptHooks);
        EmptyOnPurpose("ProceduralMaterialLoadHooks", &SetProceduralMaterialLoadHooks);
        EmptyOnPurpose("PlayerPlatformHooks", &SetPlayerPlatformHooks);
        EmptyOnPurpose("ComponentScriptingHooks", &SetComponentScriptingHooks);
        EmptyOnPurpose("SerializeScriptHooks", &SetSerializeScriptHooks);
        EmptyOnPurpose("ScriptingManagerHooks", &SetScriptingManagerHooks);
    }
    return ReportUninstalledHookTables();
}
