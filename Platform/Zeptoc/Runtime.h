#pragma once
// Starting and stopping the runtime, its loaded images, the core library's well-known classes,
// the collector's lock and the unhandled-exception event.
#include <cstdint>

#include "Platform/Zeptoc/Metadata.h"
#include "Runtime/Core/Threads/Mutex.h"

namespace zeptoc
{
struct Exception;

// The classes of the core library that the runtime itself creates or tests against.
struct CoreClasses
{
    Class* object;
    Class* valueType;
    Class* enumClass;
    Class* voidClass;
    Class* boolean;
    Class* charClass;
    Class* sbyte;
    Class* byte;
    Class* int16;
    Class* uint16;
    Class* int32;
    Class* uint32;
    Class* int64;
    Class* uint64;
    Class* single;
    Class* doubleClass;
    Class* intPtr;
    Class* uintPtr;
    Class* string;
    Class* array;
    Class* type;
    Class* attribute;
    Class* delegate;
    Class* multicastDelegate;
    Class* exception;
    Class* systemException;
    Class* nullReferenceException;
    Class* argumentException;
    Class* argumentNullException;
    Class* argumentOutOfRangeException;
    Class* indexOutOfRangeException;
    Class* invalidCastException;
    Class* invalidOperationException;
    Class* arithmeticException;
    Class* overflowException;
    Class* outOfMemoryException;
    Class* notSupportedException;
    Class* missingMethodException;
    Class* targetParameterCountException;
    Class* securityException;
    Class* arrayTypeMismatchException;
    Class* divideByZeroException;
    Class* formatException;
    Class* typeInitializationException;
    Class* keyNotFoundException;
    Class* ioException;
    Class* stackOverflowException;
    Class* genericList;
};

// Valid while the runtime runs; every entry is null before the first start.
const CoreClasses& GetCoreClasses();

// An assembly registered at runtime start: its image is made and its classes registered by
// the function, in the order of the list.
using RegisterAssemblyFunction = void (*)(Image* image);
struct AssemblyRegistration
{
    const char* name; // "VexelEngine.dll"
    RegisterAssemblyFunction registerClasses;
};

struct RuntimeOptions
{
    // The folder of the managed metadata; the runtime does not start without it.
    const char* managedFolder = nullptr;
    const char* configFolder = nullptr;
    int32_t argumentCount = 0;
    const char* const* arguments = nullptr;
    const char* rootDomainName = "ZEPTOC Root Domain";
    // Registered after the core library, in order. A registration that raises a managed
    // exception is logged and its image keeps what it registered before.
    const AssemblyRegistration* assemblies = nullptr;
    int32_t assemblyCount = 0;
};

// Registers the core library, creates the root domain and attaches the calling thread. False,
// with the reason logged, when the managed folder is missing or the runtime already runs.
bool Initialize(const RuntimeOptions& options);
// Releases the handles and the transient references, detaches the calling thread and retires
// every image. Objects still referenced stay valid; their classes are kept.
void Shutdown();
bool IsInitialized();
// Run at the end of every Shutdown, in the order added (each function once): what a layer above
// registered for the run (its native-function table) ends with it.
using ShutdownCallback = void (*)();
void AddShutdownCallback(ShutdownCallback callback);
// Run at the start of every Initialize, before any assembly registers, in the order added (each
// function once): what a layer above kept from the last run for the objects that outlived it (the
// stubs' cached lookups) is dropped before the new run's code can call it.
using StartCallback = void (*)();
void AddStartCallback(StartCallback callback);
// Drops the calling thread's transient references and frees that thread's runtime storage (the
// transient list, the queue of pending destructions). Thread-local destructors free it only
// after the engine's per-thread allocator cleanup, too late; a thread's owner calls this first.
// The storage is made again on the next use.
void ReleaseThreadStorage();

const char* GetManagedFolder();
const char* GetConfigFolder();

// A loaded assembly. Names are kept as given ("VexelEngine.dll").
Image* CreateImage(const char* assemblyName);
// By name, with or without the ".dll" ending; null when not loaded.
Image* FindImage(const char* assemblyName);
Image* GetCorlibImage();
// Every loaded image in load order, the core library first.
const dynamic_array<Image*>& GetImages();

// Serialises the runtime's own metadata changes (array classes and type objects made on use).
Mutex& GetMetadataLock();
// Held by a liveness scan from its start to its end; a collection waits for it.
Mutex& GetCollectorLock();
// Drops the transient references of the calling thread (the runtime's collection).
void CollectGarbage();

// The runtime's unhandled-exception event. Handlers run in the order added.
using UnhandledExceptionHandler = void (*)(Exception* exception);
void AddUnhandledExceptionHandler(UnhandledExceptionHandler handler);
// Raises the event, then ends the process with status 1; no managed code runs after it.
[[noreturn]] void HandleUnhandledException(Exception* exception);
} // namespace zeptoc
