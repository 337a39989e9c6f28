// The class library over the C++ standard library: generic definitions and the collection,
// text and system classes that the engine's scripting interface and the game use.
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Collections.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/List.h"
#include "Platform/Zeptoc/RuntimeInternal.h"
#include "Platform/Zeptoc/SystemLibrary.h"

namespace zeptoc
{
const Class* GetListDefinition()
{
    return GetCoreClasses().genericList;
}

void RaiseListIndexException()
{
    RaiseException(GetCoreClasses().argumentOutOfRangeException,
                   "Index was out of range. Must be non-negative and less than the size of the collection.");
}

void RaiseListChangedException()
{
    RaiseException(GetCoreClasses().invalidOperationException,
                   "Collection was modified; enumeration operation may not execute.");
}

void RegisterClassLibrary(Image* corlib)
{
    CoreClasses& core = GetMutableCoreClasses();
    core.genericList = NewGenericDefinition(corlib, "System.Collections.Generic", "List`1");
    core.genericList->m_Flags |= kTypeSerializable;
    RegisterCollectionClasses(corlib);
    RegisterSystemClasses(corlib);
}
} // namespace zeptoc
