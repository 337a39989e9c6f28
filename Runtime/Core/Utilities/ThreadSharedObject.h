#pragma once
// A reference-counted block shared between threads. The count starts at 1; the last Release destroys
// the object and frees it with the label given at construction, so it must have been allocated with
// that label (VexelNew<T>(label, label, ...)).
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"

class ThreadSharedObject
{
public:
    explicit ThreadSharedObject(MemoryLabel label) : m_RefCount(1), m_Label(label) {}
    virtual ~ThreadSharedObject() = default;
    ThreadSharedObject(const ThreadSharedObject&) = delete;
    ThreadSharedObject& operator=(const ThreadSharedObject&) = delete;

    void AddRef() { m_RefCount.fetch_add(1); }
    void Release();

    int32_t GetRefCount() const { return m_RefCount.load(); }
    MemoryLabel GetMemoryLabel() const { return m_Label; }

private:
    std::atomic<int32_t> m_RefCount;
    MemoryLabel m_Label;
};
