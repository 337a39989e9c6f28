#pragma once
// The header every transfer kind starts with: the transfer flags and a user-data pointer; the reading
// kinds add the memory label of the object being read, under which they allocate on its behalf.
#include <cstdint>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

class TransferBase
{
public:
    uint32_t GetFlags() const { return m_Flags; }
    void* GetUserData() const { return m_UserData; }
    void SetUserData(void* userData) { m_UserData = userData; }

    bool NeedsFileRelativeReferences() const { return (m_Flags & kTransferFileRelativeReferences) != 0; }
    bool IsCloningObject() const { return (m_Flags & kTransferCloningObject) != 0; }

protected:
    explicit TransferBase(uint32_t flags);
    TransferBase(const TransferBase&) = delete;
    TransferBase& operator=(const TransferBase&) = delete;

    uint32_t m_Flags;
    void* m_UserData;
};

class ReadTransferBase : public TransferBase
{
public:
    MemoryLabel GetMemoryLabel() const { return m_MemoryLabel; }

protected:
    ReadTransferBase(uint32_t flags, MemoryLabel label) : TransferBase(flags), m_MemoryLabel(label) {}

    MemoryLabel m_MemoryLabel;
};
