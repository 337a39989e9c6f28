#pragma once
// The engine's one interface to the managed runtime. Every operation runs on the calling
// thread; those that test for null say so, the others require valid handles. Objects handed
// out here stay alive until the thread's next collection (Scripting::CollectGarbage) unless
// something managed refers to them or a handle keeps them.
#include <cstdint>

#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Scripting/ScriptingTypes.h"

// Method search filters.
enum ScriptingMethodFilter : int32_t
{
    kScriptingMethodInstanceOnly = 1,
    kScriptingMethodStaticOnly = 2,
    kScriptingMethodNoParameters = 4,
    kScriptingMethodThisClassOnly = 8,
};

// InvokeMethodWithArguments option: arguments are managed objects converted to the parameters.
constexpr int32_t kScriptingInvokeConvertArguments = 1;

// The managed memory layouts that engine code reads.
constexpr int32_t kScriptingWrapperInstanceIDOffset = 16;
constexpr int32_t kScriptingWrapperCachedPtrOffset = 24;

// The scripting manager's services, installed when it is loaded. Until then the interface
// searches the runtime's loaded images itself and knows no native-class table.
struct ScriptingManagerHooks
{
    ScriptingClassPtr (*getClass)(const char* assemblyName, const char* nameSpace, const char* name);
    ScriptingClassPtr (*getEngineClass)(const char* name, bool optional);
    ScriptingClassPtr (*getManagedClassForClassID)(int32_t classID);
    ScriptingImagePtr (*getFirstAssemblyImage)();
};
// Null restores the defaults. Main thread, outside any lookup.
void SetScriptingManagerHooks(const ScriptingManagerHooks* hooks);

namespace Scripting
{
// Runtime start and stop. Start fails (false, the reason logged) without the managed folder.
// Both also install and remove the object model's hooks (handles and wrapper writes).
bool StartRuntime(const char* managedFolder, const char* configFolder, int32_t argumentCount,
                  const char* const* arguments);
// The managed assemblies that the next runtime start registers after the core library, in order
// ("VexelEngine.dll" first, then the game's). The list must outlive the runtime; StopRuntime forgets
// it, so a later runtime in the process registers only what its own starter names. Main thread,
// before StartRuntime.
void SetManagedAssemblies(const zeptoc::AssemblyRegistration* assemblies, int32_t count);
void StopRuntime();

// Arrays.
uint32_t GetArrayLength(ScriptingArrayPtr array);
uint32_t GetArrayLengthNoNullCheck(ScriptingArrayPtr array);
void* GetArrayElementAddress(ScriptingArrayPtr array, uint32_t index, int32_t elementSize);
ScriptingObjectPtr* GetArrayElementReferenceAddress(ScriptingArrayPtr array, uint32_t index);
ScriptingObjectPtr GetArrayElementReference(ScriptingArrayPtr array, uint32_t index);
void SetArrayElementReference(ScriptingArrayPtr array, uint32_t index, ScriptingObjectPtr value);
// A negative length raises System.OverflowException.
ScriptingArrayPtr NewArray(ScriptingClassPtr elementClass, int32_t ignored, int64_t length);
ScriptingClassPtr GetArrayClass(ScriptingClassPtr elementClass, int32_t rank);
int32_t GetArrayClassElementSize(ScriptingClassPtr arrayClass);
int32_t GetClassValueSize(ScriptingClassPtr klass);
ScriptingArrayPtr ObjectToArray(ScriptingObjectPtr object);

// Objects and wrappers.
ScriptingObjectPtr NewObject(ScriptingClassPtr klass);
void ConstructObject(ScriptingObjectPtr object);
void ConstructObjectWithException(ScriptingObjectPtr object, ScriptingExceptionPtr* exception);
ScriptingClassPtr GetObjectClass(ScriptingObjectPtr object);
int32_t GetInstanceIDOfManagedObject(ScriptingObjectPtr wrapper);
void* GetCachedNativePointer(ScriptingObjectPtr wrapper);
ScriptingObjectPtr NewWrapperForClassID(int32_t classID);

// Strings.
ScriptingStringPtr NewStringFromUtf8(const char* text);
ScriptingStringPtr NewStringFromUtf8WithLength(const char* text, size_t byteLength);
core::string ManagedStringToUtf8(ScriptingStringPtr string);

// Classes.
const char* GetClassName(ScriptingClassPtr klass);
const char* GetClassNamespace(ScriptingClassPtr klass);
const char* GetClassAssemblyName(ScriptingClassPtr klass);
ScriptingImagePtr GetClassImage(ScriptingClassPtr klass);
ScriptingImagePtr GetCorlibImage();
ScriptingClassPtr ClassFromName(ScriptingImagePtr image, const char* nameSpace, const char* name);
ScriptingClassPtr GetParentClass(ScriptingClassPtr klass);
ScriptingClassPtr GetDeclaringClass(ScriptingClassPtr klass);
ScriptingClassPtr GetElementClass(ScriptingClassPtr klass);
uint32_t GetClassFlags(ScriptingClassPtr klass);
bool IsValueType(ScriptingClassPtr klass);
bool IsEnum(ScriptingClassPtr klass);
bool IsAbstract(ScriptingClassPtr klass);
bool IsGenericClass(ScriptingClassPtr klass);
bool IsInterfaceOrGenericParameter(ScriptingClassPtr klass);
bool IsSubclassOf(ScriptingClassPtr klass, ScriptingClassPtr parent);
bool ClassHasAttribute(ScriptingClassPtr klass, ScriptingClassPtr attributeClass);
int32_t GetClassInstanceSize(ScriptingClassPtr klass);
ScriptingTypePtr GetClassType(ScriptingClassPtr klass);
ScriptingObjectPtr GetSystemTypeOfClass(ScriptingClassPtr klass);
ScriptingClassPtr ClassFromSystemType(ScriptingObjectPtr systemType);
ScriptingClassPtr ClassFromType(ScriptingTypePtr type);
ScriptingClassPtr ClassOrElementClassFromType(ScriptingTypePtr type);
uint8_t GetTypeCode(ScriptingTypePtr type);
// A heap copy; release it with FreeRuntimeMemory.
char* GetTypeName(ScriptingTypePtr type);
void FreeRuntimeMemory(void* block);
bool IsGenericList(ScriptingClassPtr klass);
ScriptingFieldPtr GetListItemsField(ScriptingClassPtr klass);
// A generic instance's type arguments ("List`1" of int32 has one, the Int32 class); 0 and null
// for other classes and for an index out of range. The definition of an instance, or null.
int32_t GetGenericArgumentCount(ScriptingClassPtr klass);
ScriptingClassPtr GetGenericArgument(ScriptingClassPtr klass, int32_t index);
ScriptingClassPtr GetGenericDefinition(ScriptingClassPtr klass);
ScriptingClassPtr GetClass(const char* assemblyName, const char* nameSpace, const char* name);
ScriptingClassPtr GetEngineClass(const char* name, bool optional);
// The "VexelEngine" class of the image (null allowed); a missing one that is not optional is logged.
// What every GetEngineClass serves.
ScriptingClassPtr EngineClassFromImage(ScriptingImagePtr image, const char* name, bool optional);
// Through the scripting manager's table; null before it is loaded.
ScriptingClassPtr GetManagedClassForClassID(int32_t classID);
// The scripting manager's first loaded assembly (the engine's).
ScriptingImagePtr GetFirstAssemblyImage();

// Fields.
void GetClassFields(ScriptingClassPtr klass, dynamic_array<ScriptingFieldPtr>& fields);
const char* GetFieldName(ScriptingFieldPtr field);
uint32_t GetFieldFlags(ScriptingFieldPtr field);
int32_t GetFieldOffset(ScriptingFieldPtr field);
ScriptingTypePtr GetFieldType(ScriptingFieldPtr field);
ScriptingClassPtr GetFieldParentClass(ScriptingFieldPtr field);
bool FieldHasAttribute(ScriptingClassPtr ignored, ScriptingFieldPtr field, ScriptingClassPtr attributeClass);
bool IsPublicField(uint32_t fieldFlags);

// Methods.
void GetClassMethods(ScriptingClassPtr klass, dynamic_array<ScriptingMethodHandle>& methods);
ScriptingMethodHandle FindMethod(ScriptingClassPtr klass, const char* name, int32_t parameterCount);
ScriptingMethodPtr FindMethodWithFilter(ScriptingClassPtr klass, const char* name, int32_t parameterCount,
                                        int32_t filter);
// The class of that namespace and name in the image, then its first method of that name.
ScriptingMethodHandle FindMethodInAssembly(ScriptingImagePtr image, const char* nameSpace,
                                           const char* className, const char* methodName);
const char* GetMethodName(ScriptingMethodPtr method);
ScriptingClassPtr GetMethodClass(ScriptingMethodPtr method);
int32_t GetMethodParameterCount(ScriptingMethodPtr method);
ScriptingTypePtr GetMethodReturnType(ScriptingMethodPtr method);
ScriptingTypePtr GetMethodParameterType(ScriptingMethodPtr method, int32_t ignored, int32_t index);
bool IsInstanceMethod(ScriptingMethodPtr method);
bool MethodHasAttribute(ScriptingMethodPtr method, int32_t ignored, ScriptingClassPtr attributeClass);
ScriptingMethodHandle MakeMethodHandle(ScriptingMethodPtr method);
ScriptingMethodHandle ResolveVirtualMethod(ScriptingObjectPtr object, ScriptingMethodPtr method);

// Invocation. The exception slot is cleared first; a raised exception is stored there and the
// result is null. argumentCount -1 means the caller does not say how many it passes.
ScriptingObjectPtr InvokeMethod(ScriptingMethodPtr method, ScriptingObjectPtr target, void** arguments,
                                ScriptingExceptionPtr* exception, int32_t argumentCount = -1);
ScriptingObjectPtr InvokeMethodWithArguments(ScriptingMethodPtr method, ScriptingObjectPtr target,
                                             void** arguments, int32_t argumentCount,
                                             ScriptingExceptionPtr* exception, int32_t options);

// Handles, collection, domains and threads. NewGCHandle and FreeGCHandle are the object model's
// (ScriptingHooks.h); the runtime serves them once started.
ScriptingObjectPtr GetGCHandleTarget(ScriptingGCHandle handle);
void CollectGarbage();
ScriptingDomainPtr GetRootDomain();
ScriptingThreadPtr GetCurrentThread();
ScriptingThreadPtr AttachThread(ScriptingDomainPtr domain);
void DetachThread(ScriptingThreadPtr thread);

// Liveness scan for unloading unused assets.
struct LivenessState;
using LivenessReportCallback = void (*)(ScriptingObjectPtr* objects, int32_t count, void* userData);
using LivenessHook = void (*)();
LivenessState* BeginLivenessCalculation(ScriptingClassPtr filterClass, int32_t maxCount,
                                        LivenessReportCallback report, void* userData, LivenessHook afterHook,
                                        LivenessHook beforeHook);
void CalculateLivenessFromStatics(LivenessState* state);
void CalculateLivenessFromRoot(ScriptingObjectPtr root, LivenessState* state);
void EndLivenessCalculation(LivenessState* state);
} // namespace Scripting

// A string argument of an internal call.
struct ManagedStringArgument
{
    ScriptingStringPtr m_String;

    bool IsNull() const { return m_String == nullptr; }
    core::string ToUtf8() const { return Scripting::ManagedStringToUtf8(m_String); }
};
