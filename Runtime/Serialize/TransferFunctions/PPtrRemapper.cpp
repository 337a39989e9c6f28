/*
 * Sets up the remapper with a base entry of 0 that PushMetaFlags reads and PopMetaFlags keeps.
 */
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"

PPtrRemapper::PPtrRemapper(uint32_t flags, bool writeBack)
    : TransferBase(flags), m_Functor(nullptr), m_MetaFlagStack(kMemTempAlloc), m_MetaFlags(0),
      m_WriteBack(writeBack)
{
    m_MetaFlagStack.reserve(4);
    m_MetaFlagStack.push_back(0);
}
