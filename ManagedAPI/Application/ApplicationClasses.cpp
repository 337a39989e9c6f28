/*
 * Gives managed code its application, logging and system-info calls by forwarding most of them to
 * engine internal calls. Each forwarding method passes its arguments through CallInternal with one
 * of the stubs declared at the top. The object logging methods first turn their message into text,
 * and all of them meet in Debug::Internal_Log. An unhandled exception takes the same path: the
 * registered handler logs it and its inner exceptions as errors, then notifies the native side.
 * RegisterApplicationClasses adds the classes, their methods and the log delegate type to an image
 * under one namespace.
 */
#include "ManagedAPI/Application/ApplicationClasses.h"

#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
namespace
{
// Each stub holds only the text of a managed signature. The return type is given separately at the
// CallInternal call and the argument types follow from what is passed there, so a change to a
// signature has to be made in both places.
InternalCallStub sQuit("VexelEngine.Application::Quit()");
InternalCallStub sGetIsEditor("VexelEngine.Application::get_isEditor()");
InternalCallStub sGetPlatform("VexelEngine.Application::get_platform()");
InternalCallStub sCaptureScreenshot("VexelEngine.Application::CaptureScreenshot(System.String,System.Int32)");
InternalCallStub sGetPersistentDataPath("VexelEngine.Application::get_persistentDataPath()");
InternalCallStub sOpenURL("VexelEngine.Application::OpenURL(System.String)");
InternalCallStub sSetTargetFrameRate("VexelEngine.Application::set_targetFrameRate(System.Int32)");
InternalCallStub
    sInternalLog("VexelEngine.Debug::Internal_Log(System.Int32,System.String,VexelEngine.Object)");
InternalCallStub sGetIsDebugBuild("VexelEngine.Debug::get_isDebugBuild()");
InternalCallStub sGetSystemMemorySize("VexelEngine.SystemInfo::get_systemMemorySize()");
InternalCallStub sNativeUnhandled("VexelEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler()");

const char kNullPlaceholder[] = "Null";
const char kUnhandledTitle[] = "Unhandled Exception: ";
const char kInnerTitle[] = "Inner Exception: ";

// A null message becomes the text "Null", so LogObject and LogErrorObject still log a line for it.
Ref<zeptoc::String> TextOf(const Ref<zeptoc::Object>& message)
{
    return message ? message->ToString() : zeptoc::NewStringFromUtf8(kNullPlaceholder);
}
} // namespace

void Application::Quit()
{
    CallInternal<void>(sQuit);
}

bool Application::get_isEditor()
{
    return CallInternal<bool>(sGetIsEditor);
}

int32_t Application::get_platform()
{
    return CallInternal<int32_t>(sGetPlatform);
}

void Application::CaptureScreenshot(Ref<zeptoc::String> fileName, int32_t superSize)
{
    CallInternal<void>(sCaptureScreenshot, static_cast<zeptoc::Object*>(fileName.Get()), superSize);
}

Ref<zeptoc::String> Application::get_persistentDataPath()
{
    // The call returns a plain object pointer and static_cast checks nothing at run time, so this
    // relies on the internal call returning a string or null.
    return Ref<zeptoc::String>(
        static_cast<zeptoc::String*>(CallInternal<zeptoc::Object*>(sGetPersistentDataPath)));
}

void Application::OpenURL(Ref<zeptoc::String> url)
{
    CallInternal<void>(sOpenURL, static_cast<zeptoc::Object*>(url.Get()));
}

void Application::set_targetFrameRate(int32_t framesPerSecond)
{
    CallInternal<void>(sSetTargetFrameRate, framesPerSecond);
}

// A message raised on the main thread goes to both hooks, the plain one first; one raised
// elsewhere goes only to the threaded hook.
void Application::CallLogCallback(Ref<zeptoc::String> logString, Ref<zeptoc::String> stackTrace, int32_t type,
                                  bool invokedOnMainThread)
{
    if (invokedOnMainThread)
    {
        // The local copy makes the null test and the call use the same delegate, even if the
        // static field changes in between.
        Ref<LogMessageHandler> handler = s_LogCallbackHandler;
        if (handler)
            handler->Invoke(logString, stackTrace, type);
    }
    Ref<LogMessageHandler> threaded = s_LogCallbackHandlerThreaded;
    if (threaded)
        threaded->Invoke(logString, stackTrace, type);
}

// The callers here pass level 0 for a plain message, 1 for a warning and 2 for an error. This is
// not the numbering of LogMessageHandler, where 0 is an error and 3 a plain log, so the two must
// not be mixed.
void Debug::Internal_Log(int32_t level, Ref<zeptoc::String> message, Object* context)
{
    CallInternal<void>(sInternalLog, level, static_cast<zeptoc::Object*>(message.Get()),
                       static_cast<zeptoc::Object*>(context));
}

void Debug::LogObject(Ref<zeptoc::Object> message)
{
    Internal_Log(0, TextOf(message), nullptr);
}

void Debug::LogWarningObject(Ref<zeptoc::Object> message)
{
    // No placeholder here: a null message raises before anything is logged.
    Internal_Log(1, message->ToString(), nullptr);
}

void Debug::LogErrorObject(Ref<zeptoc::Object> message)
{
    Internal_Log(2, TextOf(message), nullptr);
}

bool Debug::get_isDebugBuild()
{
    return CallInternal<bool>(sGetIsDebugBuild);
}

int32_t SystemInfo::get_systemMemorySize()
{
    return CallInternal<int32_t>(sGetSystemMemorySize);
}

// Wraps OnUnhandledException in a delegate and adds it to the runtime's handlers; this has to run
// before an exception can reach the logging below.
void UnhandledExceptionHandler::RegisterUECatcher()
{
    Ref<zeptoc::UnhandledExceptionEventHandler> handler =
        zeptoc::NewDelegate<zeptoc::UnhandledExceptionEventHandler,
                            &UnhandledExceptionHandler::OnUnhandledException>();
    zeptoc::AddManagedUnhandledExceptionHandler(handler.Get());
}

void UnhandledExceptionHandler::OnUnhandledException(Ref<zeptoc::Object>,
                                                     Ref<zeptoc::UnhandledExceptionEventArgs> args)
{
    zeptoc::Object* raised = args ? args->m_Exception.Get() : nullptr;
    // The type test guards the static_cast, because the raised object arrives untyped. Anything
    // that is not an exception is left out of the log.
    if (zeptoc::IsInstanceOf(raised, zeptoc::GetCoreClasses().exception))
        LogExceptionChain(zeptoc::NewStringFromUtf8(kUnhandledTitle),
                          Ref<zeptoc::Exception>(static_cast<zeptoc::Exception*>(raised)));
    // Runs whether or not anything was logged, and after the logging, so the managed text is
    // written before the native handler takes over.
    NativeUnhandledExceptionHandler();
}

// Logs one error per exception, from the outermost inwards. For A with inner B it writes
// "Unhandled Exception: " plus A's text, then "Inner Exception: " plus B's text. A null exception
// logs nothing.
void UnhandledExceptionHandler::LogExceptionChain(Ref<zeptoc::String> title, Ref<zeptoc::Exception> exception)
{
    while (exception)
    {
        Ref<zeptoc::String> text = exception->ToString();
        Debug::LogErrorObject(Ref<zeptoc::Object>(zeptoc::Concat(title.Get(), text.Get())));
        exception = exception->m_InnerException;
        // The caller's title is used for the first exception only; every deeper one gets the inner
        // title.
        title = zeptoc::NewStringFromUtf8(kInnerTitle);
    }
}

void UnhandledExceptionHandler::NativeUnhandledExceptionHandler()
{
    CallInternal<void>(sNativeUnhandled);
}

void RegisterApplicationClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    zeptoc::RegisterDelegateType<LogMessageHandler>(image, ns, "LogMessageHandler");
    ClassBuilder<Application> application(image, ns, "Application");
    ClassBuilder<Debug> debug(image, ns, "Debug");
    ClassBuilder<SystemInfo> systemInfo(image, ns, "SystemInfo");
    ClassBuilder<UnhandledExceptionHandler> handler(image, ns, "UnhandledExceptionHandler");

    // Both hooks are registered as private although the C++ members are public. The registered
    // names are separate string literals, so renaming a C++ member does not rename its managed
    // counterpart.
    application.StaticField("s_LogCallbackHandler", &Application::s_LogCallbackHandler, zeptoc::kFieldPrivate)
        .StaticField("s_LogCallbackHandlerThreaded", &Application::s_LogCallbackHandlerThreaded,
                     zeptoc::kFieldPrivate)
        .Method<&Application::Quit>("Quit")
        .Method<&Application::get_isEditor>("get_isEditor")
        .Method<&Application::get_platform>("get_platform")
        .Method<&Application::CaptureScreenshot>("CaptureScreenshot")
        .Method<&Application::get_persistentDataPath>("get_persistentDataPath")
        .Method<&Application::OpenURL>("OpenURL")
        .Method<&Application::set_targetFrameRate>("set_targetFrameRate")
        .Method<&Application::CallLogCallback>("CallLogCallback");
    debug.Method<&Debug::Internal_Log>("Internal_Log")
        .Method<&Debug::LogObject>("LogObject")
        .Method<&Debug::LogWarningObject>("LogWarningObject")
        .Method<&Debug::LogErrorObject>("LogErrorObject")
        .Method<&Debug::get_isDebugBuild>("get_isDebugBuild");
    systemInfo.Method<&SystemInfo::get_systemMemorySize>("get_systemMemorySize");
    handler.Method<&UnhandledExceptionHandler::RegisterUECatcher>("RegisterUECatcher")
        .Method<&UnhandledExceptionHandler::OnUnhandledException>("OnUnhandledException")
        .Method<&UnhandledExceptionHandler::LogExceptionChain>("LogExceptionChain")
        .Method<&UnhandledExceptionHandler::NativeUnhandledExceptionHandler>(
            "NativeUnhandledExceptionHandler");
}
} // namespace VexelEngine
