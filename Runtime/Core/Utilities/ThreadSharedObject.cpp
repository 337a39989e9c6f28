#include "Runtime/Core/Utilities/ThreadSharedObject.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"

void ThreadSharedObject::Release()
{
    if (m_RefCount.fetch_sub(1) != 1)
        return;
    const MemoryLabel label = m_Label;
    // The start of the whole allocation, whatever class derives from this one.
    void* block = dynamic_cast<void*>(this);
    this->~ThreadSharedObject();
    DeleteWithLabel(block, label, true);
}
