#include "Platform/Zeptoc/TransientRoots.h"

#include "Runtime/Core/Containers/dynamic_array.h"

namespace zeptoc
{
namespace
{
struct TransientList
{
    dynamic_array<Object*> m_Objects{kMemManaged};
    // Entries below this index belong to enclosing frames.
    size_t m_Base = 0;
    ~TransientList()
    {
        m_Base = 0;
        DrainTo(0);
    }
    void DrainTo(size_t base)
    {
        // A release may run code that adds transients of its own: drain until back at the base.
        while (m_Objects.size() > base)
        {
            Object* object = m_Objects.back();
            m_Objects.pop_back();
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
    tTransients.DrainTo(tTransients.m_Base);
}

void ReleaseAllTransients()
{
    TransientList& list = tTransients;
    const size_t base = list.m_Base;
    list.m_Base = 0;
    list.DrainTo(0);
    list.m_Base = base < list.m_Objects.size() ? base : list.m_Objects.size();
}

int32_t GetTransientCount()
{
    return (int32_t)tTransients.m_Objects.size();
}

ScopedTransientFrame::ScopedTransientFrame() : m_SavedBase(tTransients.m_Base)
{
    tTransients.m_Base = tTransients.m_Objects.size();
}

ScopedTransientFrame::~ScopedTransientFrame()
{
    // An inner drain of everything may have left fewer entries than the saved base.
    const size_t size = tTransients.m_Objects.size();
    tTransients.m_Base = m_SavedBase < size ? m_SavedBase : size;
}
} // namespace zeptoc
