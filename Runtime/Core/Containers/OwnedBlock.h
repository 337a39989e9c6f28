#pragma once
// A single block owned by one holder (label 63 Utility), released when the holder goes.
#include <utility>

#include "Runtime/Core/Allocator/MemoryMacros.h"

template <class T> class OwnedBlock
{
public:
    OwnedBlock() noexcept : m_Data(nullptr) {}
    // Takes ownership of a block allocated with label Utility.
    explicit OwnedBlock(T* block) noexcept : m_Data(block) {}
    ~OwnedBlock() { reset(); }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
    OwnedBlock(OwnedBlock&& other) noexcept : m_Data(std::exchange(other.m_Data, nullptr)) {}
    OwnedBlock& operator=(OwnedBlock&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            m_Data = std::exchange(other.m_Data, nullptr);
        }
        return *this;
    }

    // Allocates count elements of uninitialised storage, releasing the previous block.
    T* allocate(size_t count)
    {
        reset();
        m_Data = static_cast<T*>(AllocateWithLabel((uint64_t)(count * sizeof(T)), (int32_t)alignof(T),
                                                   kMemUtility, 0, "", __LINE__));
        return m_Data;
    }
    void reset(T* block = nullptr) noexcept
    {
        if (m_Data != nullptr)
            FreeWithLabel(m_Data, kMemUtility);
        m_Data = block;
    }
    T* release() noexcept { return std::exchange(m_Data, nullptr); }
    T* get() const noexcept { return m_Data; }
    explicit operator bool() const noexcept { return m_Data != nullptr; }

private:
    T* m_Data;
};
