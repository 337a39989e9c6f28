#pragma once
// The six transfer kinds every persistent class runs its Transfer routine with.
class SequentialBinaryWriter;
// One binary reader over the byte order of the stored data.
enum class StoredByteOrder
{
    Native,
    Swapped,
};
template <StoredByteOrder kOrder> class BinaryReader;
using SequentialBinaryReader = BinaryReader<StoredByteOrder::Native>;
using SwappedBinaryReader = BinaryReader<StoredByteOrder::Swapped>;
class TypeTreeBuilder;
class TypeTreeMatchingReader;
class PPtrRemapper;
