#pragma once
// An engine singleton that is created and destroyed through the start-up and shut-down registry
// instead of by a static constructor. The record itself is constant-initialised, so it is valid
// before any static initialiser runs.
#include <cstdint>
#include <new>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"

enum RuntimeStaticMode : int32_t
{
    // The object is created by Initialize itself.
    kRuntimeStaticCreateNow = 0,
    // The start-up pass creates it (unless it already exists).
    kRuntimeStaticCreateInStartupPass = 1,
    // The owner creates it on first use (GetOrCreate).
    kRuntimeStaticCreateOnFirstUse = 2,
};

constexpr int32_t kRuntimeStaticNameSize = 32;

class RuntimeStaticBase
{
public:
    MemoryLabel GetLabel() const { return m_Label; }
    uint64_t GetAlignment() const { return m_Alignment; }
    const char* GetAreaName() const { return m_AreaName; }
    const char* GetObjectName() const { return m_ObjectName; }

protected:
    constexpr RuntimeStaticBase(MemoryLabel label, uint64_t alignment)
        : m_Object(nullptr), m_Label(label), m_Alignment(alignment), m_AreaName{}, m_ObjectName{}
    {
    }

    // Copies the names (at most 31 characters each, null reads as "") and registers the pair of
    // functions for the given mode; the destroyer is registered in every mode.
    void InitializeRecord(const char* areaName, const char* objectName, RuntimeStaticMode mode, int32_t order,
                          StaticInitCleanupFunction create, StaticInitCleanupFunction destroy,
                          StaticInitCleanupTable& table);
    void* AllocateObject(uint64_t size, uint64_t minimumAlignment) const;
    void ReleaseObject(void* object) const;

    void* m_Object;
    MemoryLabel m_Label;
    uint64_t m_Alignment;
    char m_AreaName[kRuntimeStaticNameSize];
    char m_ObjectName[kRuntimeStaticNameSize];
};

template <class T> class RuntimeStatic : public RuntimeStaticBase
{
public:
    constexpr explicit RuntimeStatic(MemoryLabel label, uint64_t alignment = 16)
        : RuntimeStaticBase(label, alignment)
    {
    }
    RuntimeStatic(const RuntimeStatic&) = delete;
    RuntimeStatic& operator=(const RuntimeStatic&) = delete;

    void Initialize(const char* areaName, const char* objectName, RuntimeStaticMode mode, int32_t order,
                    StaticInitCleanupTable& table = StaticInitCleanupRegistry::Get())
    {
        InitializeRecord(areaName, objectName, mode, order, &CreateThunk, &DestroyThunk, table);
    }

    // The object, or null while it does not exist.
    T* Get() const { return static_cast<T*>(m_Object); }
    bool IsCreated() const { return m_Object != nullptr; }

    // Null only when the allocation failed.
    T* GetOrCreate()
    {
        Create();
        return Get();
    }

    void Create()
    {
        if (m_Object != nullptr)
            return;
        void* block = AllocateObject(sizeof(T), alignof(T));
        if (block == nullptr)
            return;
        m_Object = new (block) T();
    }

    void Destroy()
    {
        T* object = Get();
        if (object == nullptr)
            return;
        // Cleared first: code run by the destructor must not reach a half-destroyed object.
        m_Object = nullptr;
        object->~T();
        ReleaseObject(object);
    }

private:
    // The registry hands back the base record it was given.
    static RuntimeStatic* FromRecord(void* record)
    {
        return static_cast<RuntimeStatic*>(static_cast<RuntimeStaticBase*>(record));
    }
    static void CreateThunk(void* record) { FromRecord(record)->Create(); }
    static void DestroyThunk(void* record) { FromRecord(record)->Destroy(); }
};
