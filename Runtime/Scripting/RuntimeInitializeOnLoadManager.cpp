/*
 * Runs start-up methods from index tables. Each entry of an order list picks a method record,
 * which picks a class record, which picks an assembly and a namespace name; these names lead to
 * the managed class and method to invoke. The tables must be filled before a list is run. A broken
 * or unresolved entry costs only itself, and the walk goes on with the next one.
 */
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"

namespace
{
constexpr int32_t kRuntimeInitializeOnLoadManagerSlot = 18;

// Tests the sign before the cast, since -1 as a size_t would be huge. In a list of 3, indices 0 to
// 2 give an element, 3 and -1 give null. The pointer is good only until the list changes.
template <class List> const typename List::value_type* ElementAt(const List& list, int32_t index)
{
    return index >= 0 && (size_t)index < list.size() ? &list[(size_t)index] : nullptr;
}
} // namespace

IMPLEMENT_OBJECT_TRANSFERS(RuntimeInitializeOnLoadManager)

RuntimeInitializeOnLoadManager::RuntimeInitializeOnLoadManager(MemoryLabel label)
    : GlobalGameManager(label), m_AssemblyNames(kMemManager), m_NamespaceNames(kMemManager),
      m_ClassInfos(kMemManager), m_ClassMethodInfos(kMemManager),
      m_BeforeVexelMethodExecutionOrders(kMemManager), m_AfterVexelMethodExecutionOrders(kMemManager),
      m_BeforeMethodExecutionOrders(kMemManager), m_AfterMethodExecutionOrders(kMemManager)
{
}

RuntimeInitializeOnLoadManager::~RuntimeInitializeOnLoadManager()
{
    m_AssemblyNames.clear_dealloc();
    m_NamespaceNames.clear_dealloc();
    m_ClassInfos.clear_dealloc();
    m_ClassMethodInfos.clear_dealloc();
    m_BeforeVexelMethodExecutionOrders.clear_dealloc();
    m_AfterVexelMethodExecutionOrders.clear_dealloc();
    m_BeforeMethodExecutionOrders.clear_dealloc();
    m_AfterMethodExecutionOrders.clear_dealloc();
}

// Static, so the result of GetRuntimeInitializeOnLoadManager can be passed on without a null
// check. Nothing records that a phase has run: a second call with the same flag invokes its
// methods again.
void RuntimeInitializeOnLoadManager::ExecuteInitializeOnLoad(RuntimeInitializeOnLoadManager* manager,
                                                             bool beforeSceneLoad)
{
    if (manager == nullptr)
        return;
    if (beforeSceneLoad)
    {
        manager->ExecuteMethodList(manager->m_BeforeVexelMethodExecutionOrders);
        manager->ExecuteMethodList(manager->m_BeforeMethodExecutionOrders);
    }
    else
    {
        manager->ExecuteMethodList(manager->m_AfterVexelMethodExecutionOrders);
        manager->ExecuteMethodList(manager->m_AfterMethodExecutionOrders);
    }
}

// The list holds positions in m_ClassMethodInfos, so {2, 0} runs record 2 and then record 0.
void RuntimeInitializeOnLoadManager::ExecuteMethodList(const OrderList& list)
{
    // A method may reach this manager; the copy keeps the walk independent of it.
    OrderList order(kMemTempAlloc);
    order.assign(list.begin(), list.end());
    for (int32_t methodIndex : order)
    {
        // The tables come from a file: an index outside them is refused, not followed.
        const ClassMethodInfo* method = ElementAt(m_ClassMethodInfos, methodIndex);
        // Each lookup depends on the one before. With 3 classes, a method whose class index is 9
        // gives a null klass, and then both names stay null without being looked up.
        const ClassInfo* klass = method != nullptr ? ElementAt(m_ClassInfos, method->m_ClassIndex) : nullptr;
        const core::string* assembly =
            klass != nullptr ? ElementAt(m_AssemblyNames, klass->m_AssemblyNameIndex) : nullptr;
        const core::string* nameSpace =
            klass != nullptr ? ElementAt(m_NamespaceNames, klass->m_NamespaceIndex) : nullptr;
        // This one test covers all four indices, because a bad method or class index also leaves
        // the names null.
        if (assembly == nullptr || nameSpace == nullptr)
        {
            ReportLogMessage(FormatString("RuntimeInitializeOnLoadManager: method entry %d refers outside "
                                          "the stored tables; skipped",
                                          methodIndex)
                                 .c_str(),
                             0, "", __LINE__, kLogModeError, GetInstanceID(), 0, nullptr);
            continue;
        }

        ScriptingClassPtr managedClass =
            Scripting::GetClass(assembly->c_str(), nameSpace->c_str(), klass->m_ClassName.c_str());
        // A class or method that the runtime does not know is passed over silently, unlike a bad
        // index, which is logged.
        if (managedClass == nullptr)
            continue;
        ScriptingMethodHandle handle = Scripting::FindMethod(managedClass, method->m_MethodName.c_str(), -1);
        if (!handle.IsValid())
            continue;
        // The table pointers are not used past this point and are looked up afresh for the next
        // entry, so a method that changes the tables leaves no stale pointer in the walk.
        ScriptingInvocation invocation(handle);
        invocation.InvokeDiscardingException();
    }
}

void RuntimeInitializeOnLoadManager::RegisterClass()
{
    // The parent must be registered before a class that names it as its base; the test avoids
    // registering it twice.
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "RuntimeInitializeOnLoadManager",
                      (int32_t)sizeof(RuntimeInitializeOnLoadManager),
                      &RuntimeInitializeOnLoadManager::Produce, false);
}

// The leading :: is needed: inside the class the plain name finds this member, which takes no
// arguments, and hides the global function.
void RuntimeInitializeOnLoadManager::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &RuntimeInitializeOnLoadManager::RegisterClass, nullptr, nullptr,
                             nullptr);
}

Object* RuntimeInitializeOnLoadManager::Produce(MemoryLabel label, ObjectCreationMode)
{
    // The first label is for the allocation, the second goes to the constructor. The creation mode
    // is ignored.
    return VexelNew<RuntimeInitializeOnLoadManager>(label, label);
}

RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManager()
{
    GameManager* manager = GetGameManagerFromContext(kRuntimeInitializeOnLoadManagerSlot);
    // The class ID is compared before the static_cast, so a slot that holds another kind of
    // manager reads as null instead of being treated as this type.
    if (manager == nullptr || manager->GetClassID() != RuntimeInitializeOnLoadManager::kClassID)
        return nullptr;
    return static_cast<RuntimeInitializeOnLoadManager*>(manager);
}
