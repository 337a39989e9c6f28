// Writing one object to memory and back, and copying one object's serialized state onto another.
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"

namespace
{
constexpr int32_t kAwakeFromCopy = 4;
} // namespace

void WriteObjectToMemory(Object& object, dynamic_array<uint8_t>& data, uint32_t flags)
{
    // Old contents must go first: the check at the end compares the bytes written with the whole
    // size of the array.
    data.clear();
    MemoryCacheWriter cache(data);
    SequentialBinaryWriter writer(flags);
    writer.GetCursor().InitWrite(cache);
    object.TransferWrite(writer);
    const uint64_t written = writer.GetCursor().GetPosition();
    // CompleteWriting comes first in the test, so the array's size is taken after the writer has
    // finished, while the position was taken before. A mismatch is logged and the array is left as
    // it is.
    if (!writer.CompleteWriting() || written != data.size())
        ErrorString("Error while writing serialized data.");
}

void ReadObjectFromMemory(Object& object, const dynamic_array<uint8_t>& data, uint32_t flags)
{
    MemoryCacheReader cache(data);
    SequentialBinaryReader reader(flags, object.GetMemoryLabel());
    reader.GetCursor().InitRead(cache, 0, data.size());
    object.TransferRead(reader);
    // The cursor never reads past the array: an attempt leaves it out of bounds.
    const bool overran = reader.GetCursor().IsOutOfBounds();
    // The out-of-bounds state is taken before EndRead, so the answer describes the cursor as the
    // transfer left it.
    const uint64_t consumed = reader.GetCursor().EndRead();
    if (overran || consumed > data.size())
        ErrorString("Error while reading serialized data.");
}

void CopySerialized(Object& source, Object& destination)
{
    if (source.GetClassID() != destination.GetClassID())
    {
        ErrorString("Source and Destination Types do not match");
        return;
    }
    // Two script-backed objects can share a class ID and still have different fields, so their
    // generated layouts are compared as well. For other objects an equal class ID is enough.
    if (source.IsScriptBacked())
    {
        TypeTree sourceTree;
        TypeTree destinationTree;
        GenerateTypeTree(source, sourceTree, kTransferCloningObject);
        GenerateTypeTree(destination, destinationTree, kTransferCloningObject);
        if (!TypeTreesEqual(sourceTree.Root(), destinationTree.Root()))
        {
            ErrorString("Source and Destination Types do not match");
            return;
        }
    }
    dynamic_array<uint8_t> data(kMemTempAlloc);
    WriteObjectToMemory(source, data, kTransferCloningObject);
    // Reads with the flags used for writing, so both transfers agree on which fields the bytes
    // hold.
    ReadObjectFromMemory(destination, data, kTransferCloningObject);
    destination.PostLoadAwake(kAwakeFromCopy);
}
