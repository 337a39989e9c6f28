/*
 * Starts and stops the process-wide runtime and keeps its list of images, its callbacks and its
 * locks in one state object. Initialize checks the options, runs the start callbacks, registers
 * the core library and then each assembly into an image of its name. Shutdown lets go of objects
 * first, then retires the images and runs the shutdown callbacks, after which Initialize can be
 * called again. Image lookups work on the list of the current run. An unhandled exception ends the
 * process here.
 */
#include "Platform/Zeptoc/Runtime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/HandleTable.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Platform/Zeptoc/SystemLibrary.h"
#include "Platform/Zeptoc/Threads.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Core/Logging/LogAssert.h"

namespace zeptoc
{
namespace
{
struct RuntimeState
{
    bool m_Initialized = false;
    core::string m_ManagedFolder;
    core::string m_ConfigFolder;
    dynamic_array<Image*> m_Images{kMemManaged};
    // Images of earlier runs: their classes may still be referenced by live objects.
    dynamic_array<Image*> m_Retired{kMemManaged};
    // Belongs to the current run and is emptied by Shutdown along with the image list.
    dynamic_array<Class*> m_MultiRankArrays{kMemManaged};
    dynamic_array<UnhandledExceptionHandler> m_UnhandledHandlers{kMemManaged};
    dynamic_array<ShutdownCallback> m_ShutdownCallbacks{kMemManaged};
    dynamic_array<StartCallback> m_StartCallbacks{kMemManaged};
    CoreClasses m_Core = {};
    // Held while the image list is changed in CreateImage and Shutdown.
    Mutex m_MetadataLock;
    Mutex m_CollectorLock;
};

RuntimeState& GetState()
{
    // Lives for the whole process, like the class records it points to.
    static RuntimeState* state = VexelNew<RuntimeState>(kMemManaged);
    return *state;
}

void LogStartError(const core::string& message)
{
    ReportLogMessage(message.c_str(), 0, "", __LINE__, kLogModeError, 0, 0, nullptr);
}

// A symbolic link to a folder counts too, because stat follows links.
bool IsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// The comparison is case-sensitive, and name must not be null. "mscorlib.dll" has 12 characters
// and "mscorlib" 8; as 12 - 4 is 8, the first 8 are compared and the two match.
bool SameAssemblyName(const core::string& stored, const char* name)
{
    if (stored == name)
        return true;
    // With or without the ".dll" ending, on either side.
    const size_t storedLength = stored.size();
    const size_t nameLength = strlen(name);
    auto endsWithDll = [](const char* text, size_t length)
    { return length >= 4 && strcmp(text + length - 4, ".dll") == 0; };
    if (endsWithDll(stored.c_str(), storedLength) && storedLength - 4 == nameLength)
        return strncmp(stored.c_str(), name, nameLength) == 0;
    if (endsWithDll(name, nameLength) && nameLength - 4 == storedLength)
        return strncmp(stored.c_str(), name, storedLength) == 0;
    return false;
}
} // namespace

const CoreClasses& GetCoreClasses()
{
    return GetState().m_Core;
}

CoreClasses& GetMutableCoreClasses()
{
    return GetState().m_Core;
}

dynamic_array<Class*>& GetMultiRankArrayClasses()
{
    return GetState().m_MultiRankArrays;
}

// The checks come before the first change to the state, so a refused start can be tried again with
// other options.
bool Initialize(const RuntimeOptions& options)
{
    RuntimeState& state = GetState();
    if (state.m_Initialized)
    {
        LogStartError("Zeptoc: the runtime is already running");
        return false;
    }
    if (options.managedFolder == nullptr || options.managedFolder[0] == '\0')
    {
        LogStartError("Zeptoc: no managed folder was given, the runtime cannot start");
        return false;
    }
    if (!IsFolder(options.managedFolder))
    {
        LogStartError(FormatString("Zeptoc: the managed folder '%s' does not exist, the runtime cannot start",
                                   options.managedFolder));
        return false;
    }
    // The callbacks run before the core library exists, and IsInitialized still answers false to
    // them.
    for (StartCallback callback : state.m_StartCallbacks)
        callback();
    state.m_ManagedFolder = options.managedFolder;
    state.m_ConfigFolder = options.configFolder != nullptr ? options.configFolder : options.managedFolder;
    SetRootDomainName(options.rootDomainName != nullptr ? options.rootDomainName : "ZEPTOC Root Domain");

    // Must be the first image created in a run, because GetCorlibImage returns the one at index 0.
    Image* corlib = CreateImage("mscorlib.dll");
    RegisterCoreLibrary(corlib);
    state.m_Initialized = true;
    AttachThread(GetRootDomain());
    for (int32_t i = 0; i < options.assemblyCount && options.assemblies != nullptr; ++i)
    {
        const AssemblyRegistration& assembly = options.assemblies[i];
        if (assembly.name == nullptr || assembly.registerClasses == nullptr)
            continue;
        // Two entries whose names differ only in the ".dll" ending share one image, since
        // CreateImage returns an existing match.
        Image* image = CreateImage(assembly.name);
        // A managed exception from one assembly is logged and the rest still load, so Initialize
        // can return true with an assembly only partly registered. Its image stays in the list.
        try
        {
            assembly.registerClasses(image);
        }
        catch (ManagedException& raised)
        {
            LogStartError(FormatString("Zeptoc: registering %s failed: %s", assembly.name,
                                       StringToUtf8(raised.Get()->m_Message.Get()).c_str()));
        }
    }
    return true;
}

// Static reference fields hold their objects; they are let go while the runtime still stands, not by
// the process's exit after the runtime's own state is gone.
void ReleaseStaticReferences(const dynamic_array<Image*>& images)
{
    for (const Image* image : images)
        for (const Class* klass : image->m_Classes)
            for (const Field* field : klass->m_Fields)
            {
                // Other static fields are not object pointers, such as the int64_t values
                // AddEnumMember stores, and must not be released as objects.
                if (!field->IsStatic() || field->m_StaticAddress == nullptr ||
                    !IsReferenceTypeCode(field->m_Type->m_Code))
                    continue;
                Object*& slot = *static_cast<Object**>(field->m_StaticAddress);
                Object* held = slot;
                // The slot is emptied before the release, so that code run by the release finds
                // null there and not an object being let go.
                slot = nullptr;
                if (held != nullptr)
                    Release(held);
            }
}

// Does nothing when the runtime is not running, so a second call is harmless. m_Core is not reset,
// so GetCoreClasses still answers while the last objects are flushed and the callbacks run.
void Shutdown()
{
    RuntimeState& state = GetState();
    if (!state.m_Initialized)
        return;
    {
        // The list is copied so that the metadata lock is not held while objects are released.
        dynamic_array<Image*> images(kMemTempAlloc);
        {
            ScopedMutexLock lock(state.m_MetadataLock);
            images.assign(state.m_Images.begin(), state.m_Images.end());
        }
        ReleaseStaticReferences(images);
    }
    FreeAllHandles();
    ReleaseAllTransients();
    DetachAllThreads();
    {
        ScopedMutexLock lock(state.m_MetadataLock);
        // Emptying the list also matters for a restart: CreateImage would otherwise find the old
        // mscorlib and return it in place of a new one.
        for (Image* image : state.m_Images)
            state.m_Retired.push_back(image);
        state.m_Images.clear();
        state.m_MultiRankArrays.clear();
    }
    // Unhandled exception handlers last for one run and must be added again, while start and
    // shutdown callbacks stay registered.
    state.m_UnhandledHandlers.clear();
    ClearManagedUnhandledExceptionHandlers();
    state.m_ManagedFolder.clear();
    state.m_ConfigFolder.clear();
    state.m_Initialized = false;
    FlushReleasedObjects();
    for (ShutdownCallback callback : state.m_ShutdownCallbacks)
        callback();
}

// The list outlasts Shutdown, so a callback already in it is not added twice. Code that registers
// itself at each start is still called once.
void AddShutdownCallback(ShutdownCallback callback)
{
    RuntimeState& state = GetState();
    if (callback == nullptr)
        return;
    for (ShutdownCallback known : state.m_ShutdownCallbacks)
        if (known == callback)
            return;
    state.m_ShutdownCallbacks.push_back(callback);
}

void AddStartCallback(StartCallback callback)
{
    RuntimeState& state = GetState();
    if (callback == nullptr)
        return;
    for (StartCallback known : state.m_StartCallbacks)
        if (known == callback)
            return;
    state.m_StartCallbacks.push_back(callback);
}

bool IsInitialized()
{
    return GetState().m_Initialized;
}

// Empty before the first start and after Shutdown. The pointer leads into the state's own string,
// so it must not be kept beyond the current run.
const char* GetManagedFolder()
{
    return GetState().m_ManagedFolder.c_str();
}

const char* GetConfigFolder()
{
    return GetState().m_ConfigFolder.c_str();
}

// Returns the image already known under that name, if there is one. A null or empty name is never
// found, so each such call makes a new image.
Image* CreateImage(const char* assemblyName)
{
    RuntimeState& state = GetState();
    if (Image* existing = FindImage(assemblyName))
        return existing;
    Image* image = VexelNew<Image>(kMemManaged);
    image->m_Name = assemblyName != nullptr ? assemblyName : "";
    ScopedMutexLock lock(state.m_MetadataLock);
    state.m_Images.push_back(image);
    return image;
}

Image* FindImage(const char* assemblyName)
{
    if (assemblyName == nullptr || assemblyName[0] == '\0')
        return nullptr;
    for (Image* image : GetState().m_Images)
    {
        if (SameAssemblyName(image->m_Name, assemblyName))
            return image;
    }
    return nullptr;
}

// Null until Initialize has created the core library, and again after Shutdown.
Image* GetCorlibImage()
{
    const dynamic_array<Image*>& images = GetState().m_Images;
    return images.empty() ? nullptr : images[0];
}

const dynamic_array<Image*>& GetImages()
{
    return GetState().m_Images;
}

Mutex& GetMetadataLock()
{
    return GetState().m_MetadataLock;
}

Mutex& GetCollectorLock()
{
    return GetState().m_CollectorLock;
}

// There is no tracing of objects here, as they are reference counted. Only the transient
// references are dropped, under the collector lock.
void CollectGarbage()
{
    ScopedMutexLock lock(GetCollectorLock());
    ReleaseTransients();
}

// Unlike the start and shutdown callbacks, a handler added twice is called twice.
void AddUnhandledExceptionHandler(UnhandledExceptionHandler handler)
{
    if (handler != nullptr)
        GetState().m_UnhandledHandlers.push_back(handler);
}

// Does not return. Whatever the managed event or a handler throws is swallowed, so that the
// remaining handlers still get their turn.
void HandleUnhandledException(Exception* exception)
{
    // The managed event first, then the native handlers.
    try
    {
        RaiseManagedUnhandledException(exception);
    }
    catch (...)
    {
    }
    for (UnhandledExceptionHandler handler : GetState().m_UnhandledHandlers)
    {
        try
        {
            handler(exception);
        }
        catch (...)
        {
            // The process ends either way.
        }
    }
    // _exit skips the flushing of stdio buffers and the exit handlers, so output still buffered
    // would be lost without this.
    fflush(nullptr);
    _exit(1);
}
} // namespace zeptoc
