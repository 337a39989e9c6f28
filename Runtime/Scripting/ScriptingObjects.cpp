// Object creation, construction and wrapper reads of the scripting interface.
#include <cstring>

#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/Invoke.h"
#include "Platform/Zeptoc/TransientRoots.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"

namespace Scripting
{
// A managed exception during allocation is swallowed and becomes null, so callers must test the
// result. The calling thread's transient list keeps the new object alive until that thread's next
// collection; keep it longer only through a reference of your own.
ScriptingObjectPtr NewObject(ScriptingClassPtr klass)
{
    try
    {
        return ToScripting(zeptoc::KeepTransient(zeptoc::NewObject(klass)));
    }
    catch (zeptoc::ManagedException&)
    {
        return nullptr;
    }
}

void ConstructObjectWithException(ScriptingObjectPtr object, ScriptingExceptionPtr* exception)
{
    *exception = nullptr;
    if (object == nullptr)
        return;
    zeptoc::Object* managed = ToManaged(object);
    // The search stays in the object's own class, because a parent's constructor would leave the
    // derived part unconstructed. Without a parameterless constructor nothing runs and the
    // exception stays null, just as after a success.
    ScriptingMethodPtr constructor =
        FindMethodWithFilter(managed->m_Class, ".ctor", 0, kScriptingMethodThisClassOnly);
    if (constructor == nullptr || constructor->IsStatic())
        return;
    zeptoc::Ref<zeptoc::Exception> raised;
    // Value types run their constructor on the box, which the invoker unboxes.
    zeptoc::Invoke(constructor, managed, nullptr, 0, raised);
    *exception = zeptoc::KeepTransientAs(std::move(raised));
}

// An exception from the constructor is logged and goes no further, so the caller is not told that
// construction failed.
void ConstructObject(ScriptingObjectPtr object)
{
    ScriptingExceptionPtr exception = nullptr;
    ConstructObjectWithException(object, &exception);
    if (exception != nullptr)
        LogScriptingException(exception, 0, core::string());
}

ScriptingClassPtr GetObjectClass(ScriptingObjectPtr object)
{
    return ToManaged(object)->m_Class;
}

// Reads the ID straight from the object's memory at a fixed offset, the same one HookSetInstanceID
// writes to. The object must therefore be of a class with that layout; nothing here checks it.
int32_t GetInstanceIDOfManagedObject(ScriptingObjectPtr wrapper)
{
    if (wrapper == nullptr)
        return 0;
    int32_t instanceID;
    memcpy(&instanceID, reinterpret_cast<const char*>(wrapper) + kScriptingWrapperInstanceIDOffset,
           sizeof(instanceID));
    return instanceID;
}

void* GetCachedNativePointer(ScriptingObjectPtr wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    void* pointer;
    memcpy(&pointer, reinterpret_cast<const char*>(wrapper) + kScriptingWrapperCachedPtrOffset,
           sizeof(pointer));
    return pointer;
}

ScriptingObjectPtr NewWrapperForClassID(int32_t classID)
{
    // The nearest class up the native chain that has a managed class of its own.
    for (int32_t at = classID; at >= 0;)
    {
        // The first managed class found settles the matter: if creating its object fails, null is
        // returned and no base class is tried.
        if (ScriptingClassPtr klass = GetManagedClassForClassID(at))
            return Scripting::NewObject(klass);
        if (at == 0)
            break;
        // If 12 has base 5 and 5 has base 0, the IDs tried are 12, 5 and 0. A class that names
        // itself as its base would loop forever without the next test, and a negative base ends
        // the loop.
        const int32_t base = GetBaseClassID(at);
        if (base == at)
            break;
        at = base;
    }
    return nullptr;
}
} // namespace Scripting
