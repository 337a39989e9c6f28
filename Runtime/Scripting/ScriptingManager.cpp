#include "Runtime/Scripting/ScriptingManager.h"

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The engine namespaces a native class's managed counterpart may live in, in search order.
const char* const kEngineNamespaces[] = {"VexelEngine", "VexelEngine.Audio",
                                         "VexelEngine.Experimental.Director"};

// The managed class of the engine assembly named like the native class, when it is an engine
// object class.
ScriptingClassPtr FindEngineManagedClass(int32_t classID, ScriptingClassPtr managedObject)
{
    if (managedObject == nullptr)
        return nullptr;
    const char* name = ClassIDToString(classID);
    if (name[0] == '\0')
        return nullptr;
    for (const char* nameSpace : kEngineNamespaces)
    {
        ScriptingClassPtr klass = GetManagedClass("VexelEngine.dll", nameSpace, name);
        if (klass != nullptr)
            return Scripting::IsSubclassOf(klass, managedObject) ? klass : nullptr;
    }
    return nullptr;
}
} // namespace

ScriptingManager::ScriptingManager(MemoryLabel label)
    : GlobalGameManager(label), m_ClassIDToManagedClass(kMemScriptManager)
{
}

ScriptingManager::~ScriptingManager()
{
    m_ClassIDToManagedClass.clear_dealloc();
    m_Scripts.clear();
}

void ScriptingManager::RebuildClassTables()
{
    dynamic_array<int32_t> classIDs(kMemTempAlloc);
    FindAllDerivedClasses(ClassID::Object, classIDs, false);
    const size_t count = classIDs.empty() ? 1 : (size_t)classIDs.back() + 1;
    m_ClassIDToManagedClass.clear();
    m_ClassIDToManagedClass.resize_initialized(count, nullptr);

    const ScriptingClassPtr managedObject = GetManagedClass("VexelEngine.dll", "VexelEngine", "Object");
    // Ascending IDs: a base class (lower ID or not) is looked up on its own when needed.
    for (int32_t classID : classIDs)
    {
        ScriptingClassPtr klass = FindEngineManagedClass(classID, managedObject);
        for (int32_t base = classID; klass == nullptr && base != ClassID::Object;)
        {
            base = GetBaseClassID(base);
            klass = FindEngineManagedClass(base, managedObject);
        }
        m_ClassIDToManagedClass[(size_t)classID] = klass;
    }
}

ScriptingClassPtr ScriptingManager::GetManagedClassForClassID(int32_t classID) const
{
    if (classID < 0 || (size_t)classID >= m_ClassIDToManagedClass.size())
        return nullptr;
    return m_ClassIDToManagedClass[(size_t)classID];
}
