// The audio module's ways into scripts, installed with the managed library: the configuration notice
// calls AudioSettings by name, and a script behaviour's audio filter is its script's checked
// OnAudioFilterRead with the custom filter the behaviour keeps.
#include "ManagedAPI/Audio/AudioObjects.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeScriptCache.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
void NotifyAudioConfigurationChanged(bool deviceWasChanged)
{
    const zeptoc::Image* image = zeptoc::FindImage("VexelEngine.dll");
    if (image == nullptr)
        return;
    ScriptingInvocation invocation(image, "VexelEngine", "AudioSettings",
                                   "InvokeOnAudioConfigurationChanged");
    invocation.Arguments().AddBoolean(deviceWasChanged);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, 0);
}

CodeBehaviour* ScriptBehaviourOf(Behaviour& behaviour)
{
    return behaviour.IsDerivedFromClassID(CodeBehaviour::kClassID) ? static_cast<CodeBehaviour*>(&behaviour)
                                                                   : nullptr;
}

ScriptingObjectPtr FilterInstance(Behaviour& behaviour)
{
    CodeBehaviour* script = ScriptBehaviourOf(behaviour);
    return script != nullptr ? script->GetInstance() : nullptr;
}

// The script cache's method has had its parameters checked (float[], int); a method found by name alone
// could be called with arguments of the wrong types.
ScriptingMethodPtr FilterMethod(Behaviour& behaviour, ScriptingObjectPtr)
{
    CodeBehaviour* script = ScriptBehaviourOf(behaviour);
    return script != nullptr ? script->GetMethod(kScriptMethodOnAudioFilterRead).method : nullptr;
}

AudioKit::DSP* FilterDSP(Behaviour& behaviour, bool create)
{
    CodeBehaviour* script = ScriptBehaviourOf(behaviour);
    if (script == nullptr)
        return nullptr;
    return create ? script->GetAudioFilterDSP() : script->GetAudioFilterDSPIfCreated();
}

const AudioFilterScriptAccess kScriptAccess = {&FilterInstance, &FilterMethod, &FilterDSP};
} // namespace

// Engine classes here are the native ones; the managed classes of the same names are VexelEngine's.
void VexelEngine::InstallAudioScriptHooks()
{
    gAudioConfigurationNotice = &NotifyAudioConfigurationChanged;
    SetAudioFilterScriptAccess(&kScriptAccess);
}
