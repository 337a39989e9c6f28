#pragma once
// Transfer flags (given to a whole transfer) and meta flags (given per field and recorded in type-tree
// nodes). Only the bits the transfer kinds act on are named here; every other bit travels through
// unchanged to the class routines that give it meaning.
#include <cstdint>

enum TransferInstructionFlags : uint32_t
{
    kTransferNoFlags = 0,
    // References are stored as (file index, path ID) of the persistent manager; without it the
    // m_FileID slot carries the instance ID and m_PathID is 0.
    kTransferFileRelativeReferences = 1u << 0,
    // Tree builder: fields marked kMetaUncountedField get index -1 and are not counted.
    kTransferSkipUncountedFieldIndices = 1u << 5,
    // The stored data is in the other byte order.
    kTransferSwapEndian = 1u << 9,
    // Cloning objects: writer, reader and remapper alike.
    kTransferCloningObject = 1u << 14,
};

enum TransferMetaFlags : uint32_t
{
    kMetaNone = 0,
    kMetaHideInEditor = 1u << 0,
    // The dependency collector follows references that carry it.
    kMetaStrongReference = 1u << 6,
    kMetaUncountedField = 1u << 12,
    // The stream is padded to a multiple of 4 after this field.
    kMetaAlignAfter = 1u << 14,
    // Some child carries kMetaAlignAfter: the node's byte size does not tell where the next field starts.
    kMetaAnyChildAligned = 1u << 15,
};
