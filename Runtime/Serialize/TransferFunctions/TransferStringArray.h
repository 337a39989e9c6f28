#pragma once
// Lists of engine strings in the binary kinds: int32 count, then each string followed by the
// 4-byte alignment (the stored form of any array of strings).
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"

inline void WriteStringArray(SequentialBinaryWriter& transfer, dynamic_array<core::string>& list)
{
    transfer.Transfer(list, "Array");
}

inline void ReadStringArray(SequentialBinaryReader& transfer, dynamic_array<core::string>& list)
{
    transfer.Transfer(list, "Array");
}

inline void ReadSwappedStringArray(SwappedBinaryReader& transfer, dynamic_array<core::string>& list)
{
    transfer.Transfer(list, "Array");
}
