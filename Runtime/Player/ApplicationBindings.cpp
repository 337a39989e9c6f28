// Application, debug logging, the unhandled-exception hook, scriptable objects by name, asynchronous
// operations and the inert advertising bridge.
#include "Runtime/Player/ApplicationBindings.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Objects/Input/InputManager.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/ScreenCapture.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Serialize/Loading/AsyncOperation.h"

using namespace InternalCalls;

namespace
{
// The file and line that script log lines carry.
const char kDebugBindingsFile[] = "Runtime/Export/DebugBindings.gen.cpp";
constexpr int32_t kDebugBindingsLine = 64;

// Only sets a flag on the input manager and returns, so the calling script carries on. Without an
// input manager the request is dropped.
void ApplicationQuit()
{
    if (InputManager* input = GetInputManager())
        input->SetQuitRequested(true);
}

bool ApplicationGetIsEditor()
{
    return false;
}

int32_t ApplicationGetPlatform()
{
    return GetRuntimePlatform();
}

void ApplicationCaptureScreenshot(Managed fileName, int32_t superSize)
{
    // The capture refuses names that leave the Documents folder and clamps the factor.
    CaptureScreenshot(Utf8Of(fileName), superSize);
}

Managed ApplicationGetPersistentDataPath()
{
    return NewString(GetPersistentDataPath());
}

void ApplicationSetTargetFrameRate(int32_t rate)
{
    SetTargetFrameRate(rate);
}

void DebugInternalLog(int32_t level, Managed message, Managed context)
{
    // The script's text is the message itself, never a format.
    const core::string text = Utf8Of(message);
    // The log entry carries the context object's instance ID, not a reference to the object.
    const int32_t instanceID = Scripting::GetInstanceIDOfManagedObject(ToScripting(context));
    ReportLogMessage(text.c_str(), 0, kDebugBindingsFile, kDebugBindingsLine, DebugLogModeOfLevel(level),
                     instanceID, 0, nullptr);
}

// Without build settings the answer is false, as for a release build.
bool DebugGetIsDebugBuild()
{
    const BuildSettings* settings = GetBuildSettingsPtr();
    return settings != nullptr && settings->isDebugBuild;
}

void NativeUnhandledExceptionHandler()
{
    // The exception was logged by the managed handler; other threads are the managed runtime's.
    if (!CurrentThreadIsMainThread())
        return;
    // _exit skips exit handlers, static destructors and the flushing of stdio, so buffered log
    // output has to be written out here or it would be lost.
    fflush(nullptr);
    // Ends the whole process at once with status 1, which marks the failure for whoever started
    // it.
    _exit(1);
}

// The name is converted to UTF-8 for the lookup, and the new object is wrapped again for the
// managed caller.
Managed ScriptableObjectCreateInstance(Managed className)
{
    return ToManaged(Scripting::CreateScriptableObjectByName(Utf8Of(className)));
}

// The managed object keeps a pointer to its native operation as a record. This call takes the
// pointer out and gives up the reference behind it.
void AsyncOperationInternalDestroy(Managed self)
{
    AsyncOperation* operation = RecordOf<AsyncOperation>(self);
    // An empty record raises a managed exception, so destroying the same object twice raises on
    // the second call.
    if (operation == nullptr)
        Scripting::RaiseNullReferenceException("GetRef");
    // Cleared first: a second call finds nothing to release.
    SetRecord<AsyncOperation>(self, nullptr);
    // Uses the local copy, since the record is already empty. Release gives up one reference and
    // does not delete the operation directly.
    operation->Release();
}

// Does nothing, but keeps its row in the table, so that the managed declaration has a native
// function to bind to.
void AdsRegisterNative() {}

// Both strings are converted and the results dropped; no state is kept, so Show and CanShowAds
// answer the same before and after.
void AdsInit(Managed gameId, bool, bool, Managed unityVersion)
{
    (void)Utf8Of(gameId);
    (void)Utf8Of(unityVersion);
}

// Reports that nothing was shown, which matches AdsCanShowAds.
bool AdsShow(Managed, Managed, Managed)
{
    return false;
}

bool AdsCanShowAds(Managed)
{
    return false;
}

void AdsSetLogLevel(int32_t) {}

void AdsSetCampaignDataURL(Managed) {}

// Each row ties a managed method, written as full type name, two colons and method name, to its
// native function. The name must match the managed side exactly, and the function's parameters
// must follow the managed declaration, with self first for an instance method. A misspelt name
// still compiles.
const InternalCallEntry kEntries[] = {
    MakeInternalCallEntry("VexelEngine.Application::Quit", &ApplicationQuit),
    MakeInternalCallEntry("VexelEngine.Application::get_isEditor", &ApplicationGetIsEditor),
    MakeInternalCallEntry("VexelEngine.Application::get_platform", &ApplicationGetPlatform),
    MakeInternalCallEntry("VexelEngine.Application::CaptureScreenshot", &ApplicationCaptureScreenshot),
    MakeInternalCallEntry("VexelEngine.Application::get_persistentDataPath",
                          &ApplicationGetPersistentDataPath),
    MakeInternalCallEntry("VexelEngine.Application::set_targetFrameRate", &ApplicationSetTargetFrameRate),
    MakeInternalCallEntry("VexelEngine.Debug::Internal_Log", &DebugInternalLog),
    MakeInternalCallEntry("VexelEngine.Debug::get_isDebugBuild", &DebugGetIsDebugBuild),
    MakeInternalCallEntry("VexelEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler",
                          &NativeUnhandledExceptionHandler),
    MakeInternalCallEntry("VexelEngine.ScriptableObject::CreateInstance", &ScriptableObjectCreateInstance),
    MakeInternalCallEntry("VexelEngine.AsyncOperation::InternalDestroy", &AsyncOperationInternalDestroy),
    MakeInternalCallEntry("VexelEngine.Advertisements.VexelAdsInternal::RegisterNative", &AdsRegisterNative),
    MakeInternalCallEntry("VexelEngine.Advertisements.VexelAdsInternal::Init", &AdsInit),
    MakeInternalCallEntry("VexelEngine.Advertisements.VexelAdsInternal::Show", &AdsShow),
    MakeInternalCallEntry("VexelEngine.Advertisements.VexelAdsInternal::CanShowAds", &AdsCanShowAds),
    MakeInternalCallEntry("VexelEngine.Advertisements.VexelAdsInternal::SetLogLevel", &AdsSetLogLevel),
    MakeInternalCallEntry("VexelEngine.Advertisements.VexelAdsInternal::SetCampaignDataURL",
                          &AdsSetCampaignDataURL),
};
} // namespace

// Turns a script log level into the log's mode flag: 0 is a plain log, 1 a warning, 2 an error.
// Other values, negative ones included, map to kLogModeScriptOther, so no level is rejected.
uint32_t DebugLogModeOfLevel(int32_t level)
{
    switch (level)
    {
    case 0:
        return kLogModeScriptLog;
    case 1:
        return kLogModeScriptWarning;
    case 2:
        return kLogModeScriptError;
    default:
        return kLogModeScriptOther;
    }
}

// Hands over the whole table at once, so a new binding needs only its function and a row in
// kEntries. The table has static storage and stays valid after this returns.
void RegisterApplicationBindings()
{
    RegisterInternalCalls(kEntries);
}
