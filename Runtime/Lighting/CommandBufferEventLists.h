#pragma once
// The per-event lists of command buffers a camera (23 events) or a light (4 events) holds. The lists
// only count references: the buffer type lives with the cameras, above this library, and is reached
// through the small counted interface below. Main thread only; the count itself is atomic, since a
// buffer may be held by several lists.
#include <atomic>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class CountedCommandBuffer
{
public:
    CountedCommandBuffer() = default;
    CountedCommandBuffer(const CountedCommandBuffer&) = delete;
    CountedCommandBuffer& operator=(const CountedCommandBuffer&) = delete;

    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one deletes the buffer.
    void Release()
    {
        if (m_References.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Destroy();
    }
    int32_t GetReferenceCount() const { return m_References.load(std::memory_order_relaxed); }
    // Every temporary texture the buffer holds goes back to the pool.
    virtual void ReleaseTemporaryTextures() = 0;

protected:
    virtual ~CountedCommandBuffer() = default;
    // Frees the buffer with the label it was made with.
    virtual void Destroy() = 0;

private:
    std::atomic<int32_t> m_References{1};
};

template <int32_t EventCount> class CommandBufferEventLists
{
public:
    static constexpr int32_t kEventCount = EventCount;

    CommandBufferEventLists()
    {
        for (dynamic_array<CountedCommandBuffer*>& list : m_Lists)
            list.set_memory_label(kMemDynamicArray);
    }
    ~CommandBufferEventLists() { ClearAll(); }
    CommandBufferEventLists(const CommandBufferEventLists&) = delete;
    CommandBufferEventLists& operator=(const CommandBufferEventLists&) = delete;

    // Appends the buffer to the event's list, taking a reference; false for an event outside the
    // lists or a null buffer.
    bool Add(int32_t event, CountedCommandBuffer* buffer)
    {
        if (event < 0 || event >= EventCount || buffer == nullptr)
            return false;
        buffer->AddReference();
        m_Lists[event].push_back(buffer);
        return true;
    }
    // Releases every buffer of the event's list and empties it.
    void ClearEvent(int32_t event)
    {
        if (event < 0 || event >= EventCount)
            return;
        // Emptied first: a buffer's release must not find itself still listed.
        dynamic_array<CountedCommandBuffer*> held(kMemTempAlloc);
        held.swap(m_Lists[event]);
        for (CountedCommandBuffer* buffer : held)
            buffer->Release();
    }
    void ClearAll()
    {
        for (int32_t e = 0; e < EventCount; ++e)
            ClearEvent(e);
    }
    void ReleaseAllTemporaryTextures()
    {
        for (dynamic_array<CountedCommandBuffer*>& list : m_Lists)
            for (CountedCommandBuffer* buffer : list)
                buffer->ReleaseTemporaryTextures();
    }
    // Empty for an event outside the lists.
    const dynamic_array<CountedCommandBuffer*>& Get(int32_t event) const
    {
        static const dynamic_array<CountedCommandBuffer*> s_Empty(kMemDynamicArray);
        return event >= 0 && event < EventCount ? m_Lists[event] : s_Empty;
    }
    size_t GetCount(int32_t event) const { return Get(event).size(); }

private:
    dynamic_array<CountedCommandBuffer*> m_Lists[EventCount];
};

constexpr int32_t kLightEventCount = 4;
using LightCommandBufferLists = CommandBufferEventLists<kLightEventCount>;
