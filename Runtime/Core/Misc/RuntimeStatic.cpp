/*
 * Does the work of RuntimeStatic that does not depend on the object's type: it names and registers
 * the record, and gets and frees the memory that the template's create and destroy functions use.
 */
#include "Runtime/Core/Misc/RuntimeStatic.h"

namespace
{
void CopyName(char (&destination)[kRuntimeStaticNameSize], const char* source)
{
    int32_t i = 0;
    if (source != nullptr)
    {
        for (; i < kRuntimeStaticNameSize - 1 && source[i] != '\0'; ++i)
            destination[i] = source[i];
    }
    destination[i] = '\0';
}
} // namespace

void RuntimeStaticBase::InitializeRecord(const char* areaName, const char* objectName, RuntimeStaticMode mode,
                                         int32_t order, StaticInitCleanupFunction create,
                                         StaticInitCleanupFunction destroy, StaticInitCleanupTable& table)
{
    CopyName(m_AreaName, areaName);
    CopyName(m_ObjectName, objectName);
    // The thunks cast this pointer back to RuntimeStaticBase first, so it must be the base
    // address.
    void* record = static_cast<RuntimeStaticBase*>(this);
    if (mode == kRuntimeStaticCreateNow)
        create(record);
    StaticInitCleanupFunction init = mode == kRuntimeStaticCreateInStartupPass ? create : nullptr;
    table.Register(init, destroy, order, record);
}

void* RuntimeStaticBase::AllocateObject(uint64_t size, uint64_t minimumAlignment) const
{
    // The stricter alignment wins: a record asking for 16 with a type needing 64 gets 64.
    const uint64_t alignment = m_Alignment > minimumAlignment ? m_Alignment : minimumAlignment;
    return NewWithLabel(size, m_Label, true, (int32_t)alignment, "", __LINE__);
}

void RuntimeStaticBase::ReleaseObject(void* object) const
{
    DeleteWithLabel(object, m_Label, true);
}
