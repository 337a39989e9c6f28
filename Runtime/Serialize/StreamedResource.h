#pragma once
// Bulk data that stays in a file instead of inside an object's serialized data: the file's path
// and the byte range. The sound layer tells sounds apart by it.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Serialize/TransferFunctions/TransferFlags.h"

struct StreamedResource
{
    StreamedResource() : m_Offset(0), m_Size(0) {}
    StreamedResource(const core::string& source, uint64_t offset, uint64_t size)
        : m_Source(source), m_Offset(offset), m_Size(size)
    {
    }

    // Equal paths, offsets and sizes; C++20 derives != from it.
    bool operator==(const StreamedResource& other) const;

    static const char* GetTypeString() { return "StreamedResource"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Source, "m_Source", kMetaHideInEditor);
        transfer.Align();
        transfer.Transfer(m_Offset, "m_Offset", kMetaHideInEditor);
        transfer.Transfer(m_Size, "m_Size", kMetaHideInEditor);
    }

    core::string m_Source;
    uint64_t m_Offset;
    uint64_t m_Size;
};
