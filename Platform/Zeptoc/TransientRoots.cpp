#include "Platform/Zeptoc/TransientRoots.h"

#include "Runtime/Core/Containers/dynamic_array.h"

namespace zeptoc
{
namespace
{
struct TransientList
{
    dynamic_array<Object*> m_Objects{kMemManaged};
    ~TransientList() { Drain(); }
    void Drain()
    {
        // A release may run code that adds transients of its own: drain until empty.
        while (!m_Objects.empty())
        {
            dynamic_array<Object*> batch(kMemManaged);
            batch.swap(m_Objects);
            for (Object* object : batch)
                Release(object);
        }
    }
};

thread_local TransientList tTransients;
} // namespace

Object* KeepTransient(Ref<Object> object)
{
    Object* pointer = object.Detach();
    if (pointer != nullptr)
        tTransients.m_Objects.push_back(pointer);
    return pointer;
}

void ReleaseTransients()
{
    tTransients.Drain();
}

int32_t GetTransientCount()
{
    return (int32_t)tTransients.m_Objects.size();
}
} // namespace zeptoc
