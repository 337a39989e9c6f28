#pragma once
// A fixed array of plain functions run in registration order. No locking, no duplicate test:
// registering a function twice makes it run twice.
#include <cstdint>

constexpr uint32_t kMaxCallback = 32;

// Logs the refusal of a registration into a full array.
void ReportCallbackRegistrationFailed();

template <class... Args> class CallbackArrayOf
{
public:
    using Function = void (*)(Args...);

    constexpr CallbackArrayOf() : m_Callbacks{}, m_Count(0) {}

    // A full array logs an error and stays unchanged.
    void Register(Function function)
    {
        if (m_Count >= kMaxCallback)
        {
            ReportCallbackRegistrationFailed();
            return;
        }
        m_Callbacks[m_Count++] = function;
    }

    // Removes the first entry equal to function and closes the gap, keeping the order.
    void Unregister(Function function)
    {
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Callbacks[i] != function)
                continue;
            for (uint32_t j = i + 1; j < m_Count; ++j)
                m_Callbacks[j - 1] = m_Callbacks[j];
            --m_Count;
            m_Callbacks[m_Count] = nullptr;
            return;
        }
    }

    // The count is re-read after each call: an entry may register or unregister.
    void Invoke(Args... args) const
    {
        for (uint32_t i = 0; i < m_Count; ++i)
        {
            if (m_Callbacks[i] != nullptr)
                m_Callbacks[i](args...);
        }
    }

    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    Function operator[](uint32_t index) const { return m_Callbacks[index]; }

private:
    Function m_Callbacks[kMaxCallback];
    uint32_t m_Count;
};

using CallbackArray = CallbackArrayOf<>;
