#pragma once
// The static methods that scripts mark to run once when the game starts, before or after the
// first scene loads. The build stores them in the main data file: name tables, one record per
// class and per method, and four lists of method indices that give the order.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"

struct RuntimeInitializeClassInfo
{
    int32_t m_AssemblyNameIndex = 0;
    int32_t m_NamespaceIndex = 0;
    core::string m_ClassName;
    int32_t m_NumOfMethods = 0;
    int32_t m_MethodIndex = 0;
    bool m_IsVexelClass = false;

    static const char* GetTypeString() { return "ClassInfo"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_AssemblyNameIndex, "m_AssemblyNameIndex");
        transfer.Transfer(m_NamespaceIndex, "m_NamespaceIndex");
        transfer.Align();
        transfer.Transfer(m_ClassName, "m_ClassName");
        transfer.Align();
        transfer.Transfer(m_NumOfMethods, "m_NumOfMethods");
        transfer.Transfer(m_MethodIndex, "m_MethodIndex");
        transfer.Align();
        transfer.Transfer(m_IsVexelClass, "m_IsVexelClass");
        transfer.Align();
    }
};

struct RuntimeInitializeMethodInfo
{
    int32_t m_ClassIndex = 0;
    core::string m_MethodName;
    int32_t m_OrderNumber = 0;

    static const char* GetTypeString() { return "ClassMethodInfo"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ClassIndex, "m_ClassIndex");
        transfer.Transfer(m_MethodName, "m_MethodName");
        transfer.Align();
        transfer.Transfer(m_OrderNumber, "m_OrderNumber");
        transfer.Align();
    }
};

class RuntimeInitializeOnLoadManager : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::RuntimeInitializeOnLoadManager;
    using ClassInfo = RuntimeInitializeClassInfo;
    using ClassMethodInfo = RuntimeInitializeMethodInfo;
    using StringList = dynamic_array<core::string>;
    using OrderList = dynamic_array<int32_t>;

    explicit RuntimeInitializeOnLoadManager(MemoryLabel label);
    ~RuntimeInitializeOnLoadManager() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()

    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Before the first scene (true): the engine's "before" list, then the game's; after it
    // (false): the two "after" lists. A null manager (a build without such methods) runs nothing.
    static void ExecuteInitializeOnLoad(RuntimeInitializeOnLoadManager* manager, bool beforeSceneLoad);
    // Runs the methods of the listed indices in order. Classes and methods that cannot be found
    // are skipped; an exception a method raises is logged and the next one runs.
    void ExecuteMethodList(const OrderList& list);

    // What the builder fills, and reads back.
    StringList m_AssemblyNames;
    StringList m_NamespaceNames;
    dynamic_array<ClassInfo> m_ClassInfos;
    dynamic_array<ClassMethodInfo> m_ClassMethodInfos;
    OrderList m_BeforeVexelMethodExecutionOrders;
    OrderList m_AfterVexelMethodExecutionOrders;
    OrderList m_BeforeMethodExecutionOrders;
    OrderList m_AfterMethodExecutionOrders;

    static void RegisterClass();
    static void RegisterClassCallbacks();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);
};

template <class TransferFunction> void RuntimeInitializeOnLoadManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    // Nothing here refers to objects.
    if constexpr (std::is_same_v<TransferFunction, PPtrRemapper>)
        return;
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    transfer.Transfer(m_NamespaceNames, "m_NamespaceNames");
    transfer.Align();
    transfer.Transfer(m_ClassInfos, "m_ClassInfos");
    transfer.Align();
    transfer.Transfer(m_ClassMethodInfos, "m_ClassMethodInfos");
    transfer.Align();
    transfer.Transfer(m_BeforeVexelMethodExecutionOrders, "m_BeforeVexelMethodExecutionOrders");
    transfer.Transfer(m_AfterVexelMethodExecutionOrders, "m_AfterVexelMethodExecutionOrders");
    transfer.Transfer(m_BeforeMethodExecutionOrders, "m_BeforeMethodExecutionOrders");
    transfer.Transfer(m_AfterMethodExecutionOrders, "m_AfterMethodExecutionOrders");
    transfer.Align();
    transfer.Align();
}

// The manager in manager-context slot 18, or null.
RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManager();
