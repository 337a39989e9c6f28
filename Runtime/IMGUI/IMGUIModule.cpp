/*
 * Ties IMGUI to the engine's life cycle and runs a behaviour's managed OnGUI method. Module
 * callbacks create and destroy the module together with the GUI manager, while DoGUI brackets each
 * script call with matching begin and end steps on the clip, the GUI state and the managed side.
 */
#include "Runtime/IMGUI/IMGUIModule.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIResources.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"

namespace
{
void ModuleRegistered() {}
} // namespace

bool IMGUIModule::DoGUI(ObjectGUIState& ids, int32_t layoutMode, int32_t skinMode, int32_t instanceID)
{
    GUIState* statePtr = GUIState::Get();
    // The cast gives null both for an unknown ID and for an object that is not a CodeBehaviour.
    CodeBehaviour* behaviour = dynamic_cast<CodeBehaviour*>(Object::IDToPointer(instanceID));
    if (statePtr == nullptr || behaviour == nullptr)
        return false;
    ScriptingObjectPtr instance = behaviour->GetInstance();
    ScriptingMethodHandle method = behaviour->GetMethod(kScriptMethodOnGUI);
    if (instance == nullptr || !method.IsValid())
        return false;
    // The managed instance stays alive for the call even when the script destroys its behaviour.
    const zeptoc::Ref<zeptoc::Object> keep(ToManaged(instance));
    GUIState& state = *statePtr;
    // Clip first, then state, then the managed side; the normal exit closes them in reverse.
    state.m_Clip.BeginOnGUI(state);
    state.BeginOnGUI(&ids);
    GUIManagedCalls::BeginGUI(skinMode, instanceID, layoutMode);

    ScriptingExceptionPtr exception = nullptr;
    Scripting::InvokeMethodWithArguments(method.method, instance, nullptr, 0, &exception, 0);
    if (exception != nullptr)
    {
        const bool handled = GUIManagedCalls::EndGUIFromException(exception);
        // A script that threw may have left clips open, so they are cleared instead of ended.
        state.m_Clip.Clear();
        state.EndOnGUI();
        if (!handled)
        {
            LogScriptingException(exception, instanceID, core::string());
            if (GetScriptExceptionsFatal())
                zeptoc::HandleUnhandledException(exception);
        }
        return false;
    }
    GUIManagedCalls::EndGUI(layoutMode);
    state.EndOnGUI();
    state.m_Clip.EndOnGUI(state);
    // True only if the event was used by the time the script returned.
    return state.GetCurrentEvent().type == kGUIUsed;
}

void IMGUIModule::AddGUIBehaviour(BehaviourListNode& node)
{
    if (GUIManager* manager = GUIManager::Get())
        manager->AddGUIBehaviour(node);
}

void CreateIMGUIModule()
{
    // A repeated call must not replace the module or initialize the manager twice.
    if (GetIIMGUI() != nullptr)
        return;
    SetIIMGUI(VexelNew<IMGUIModule>(kMemManager));
    GUIManager::Initialize();
}

void DestroyIMGUIModule()
{
    IIMGUI* module = GetIIMGUI();
    if (module == nullptr)
        return;
    GUIManager::Cleanup();
    ForgetGUIResources();
    // Unpublish the module before deleting it, so GetIIMGUI never returns a freed object.
    SetIIMGUI(nullptr);
    VexelDelete(static_cast<IMGUIModule*>(module), kMemManager);
}

void RegisterIMGUIModule()
{
    ModuleInitCallbacks& callbacks = ModuleInitCallbacks::Get();
    callbacks.GetInitializeList().Register(&CreateIMGUIModule);
    callbacks.GetRegisteredList().Register(&ModuleRegistered);
    callbacks.GetCleanupList().Register(&DestroyIMGUIModule);
}
