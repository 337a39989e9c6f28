#pragma once
// The application's managed face: Application with its log hook, Debug, SystemInfo, the catcher of
// unhandled managed exceptions, and the log callback type.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/Delegate.h"
#include "Platform/Zeptoc/SystemLibrary.h"

namespace VexelEngine
{
// (message, stack trace, log type: 0 error, 1 assert, 2 warning, 3 log, 4 exception)
struct LogMessageHandler : zeptoc::DelegateOf<void(Ref<zeptoc::String>, Ref<zeptoc::String>, int32_t)>
{
};

struct Application : zeptoc::Object
{
    // Nothing in this system fills them; the hook stays idle.
    static inline Ref<LogMessageHandler> s_LogCallbackHandler;
    static inline Ref<LogMessageHandler> s_LogCallbackHandlerThreaded;

    static void Quit();
    static bool get_isEditor();
    static int32_t get_platform();
    static void CaptureScreenshot(Ref<zeptoc::String> fileName, int32_t superSize);
    static Ref<zeptoc::String> get_persistentDataPath();
    static void OpenURL(Ref<zeptoc::String> url);
    static void set_targetFrameRate(int32_t framesPerSecond);
    static void CallLogCallback(Ref<zeptoc::String> logString, Ref<zeptoc::String> stackTrace, int32_t type,
                                bool invokedOnMainThread);
};

struct Debug : zeptoc::Object
{
    static void Internal_Log(int32_t level, Ref<zeptoc::String> message, Object* context);
    static void LogObject(Ref<zeptoc::Object> message);
    static void LogWarningObject(Ref<zeptoc::Object> message);
    static void LogErrorObject(Ref<zeptoc::Object> message);
    static bool get_isDebugBuild();
};

struct SystemInfo : zeptoc::Object
{
    static int32_t get_systemMemorySize();
};

struct UnhandledExceptionHandler : zeptoc::Object
{
    static void RegisterUECatcher();
    static void OnUnhandledException(Ref<zeptoc::Object> sender,
                                     Ref<zeptoc::UnhandledExceptionEventArgs> args);
    static void LogExceptionChain(Ref<zeptoc::String> title, Ref<zeptoc::Exception> exception);
    static void NativeUnhandledExceptionHandler();
};

void RegisterApplicationClasses(zeptoc::Image* image);
} // namespace VexelEngine
