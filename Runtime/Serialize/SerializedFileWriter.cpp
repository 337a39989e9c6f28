/*
 * Collects objects under path IDs and turns them into one serialized file image, in memory or on
 * disk. Externals, mappings and objects are registered first; nothing is serialized until
 * WriteToMemory runs, so the added objects must still be alive then. That call sorts the objects,
 * serializes each into a shared data buffer, builds the metadata from the recorded offsets and
 * type IDs, and puts the header in front last, because it needs the final sizes. WriteToFile wraps
 * it and replaces the target in one step.
 */
#include "Runtime/Serialize/SerializedFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"

namespace
{
// Object data starts on these boundaries (the readers align relative to the file position).
constexpr size_t kDataOffsetAlignment = 16;
// The data section starts on a multiple of 16, so an offset that is a multiple of 8 within it is
// also one within the whole file.
constexpr size_t kObjectAlignment = 8;

void AppendBytes(dynamic_array<uint8_t>& out, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Copies the value in the machine's own byte order, so it suits only little-endian machines:
// header byte 16 declares the metadata and objects little-endian. The width written is that of T,
// which is why callers cast to the exact field type.
template <class T> void Append(dynamic_array<uint8_t>& out, T value)
{
    AppendBytes(out, &value, sizeof(value));
}

void AppendText(dynamic_array<uint8_t>& out, const char* text)
{
    // The terminating zero is written too, since no length precedes the text.
    AppendBytes(out, text, std::strlen(text) + 1);
}

// Adds nothing when the size is already aligned. With size 13 and alignment 8 it adds three zeros,
// giving 16.
void PadTo(dynamic_array<uint8_t>& out, size_t alignment, size_t origin = 0)
{
    while ((out.size() - origin) % alignment != 0)
        out.push_back(0);
}

// Shifts give the same bytes on any machine: 0x00000125 is stored as 00 00 01 25.
void StoreBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = (uint8_t)(value >> 24);
    at[1] = (uint8_t)(value >> 16);
    at[2] = (uint8_t)(value >> 8);
    at[3] = (uint8_t)value;
}

// Instance ID to file index and path ID, where index 0 is the file being written and n is the n-th
// external.
typedef core::map<int32_t, LocalSerializedObjectIdentifier, kMemSerialization> IdentifierMap;

// References of the objects being written: their own file's objects by path ID, mapped ones by
// their external file.
class WriterResolver : public LocalIdentifierResolver
{
public:
    // Keeps a reference, so the map must outlive the resolver and be filled before the first
    // object is written.
    explicit WriterResolver(const IdentifierMap& identifiers) : m_Identifiers(identifiers) {}

    void InstanceIDToLocalIdentifier(int32_t instanceID, LocalSerializedObjectIdentifier& out) override
    {
        auto found = m_Identifiers.find(instanceID);
        if (found != m_Identifiers.end())
        {
            out = found->second;
            return;
        }
        // An unknown target does not fail the write; the default identifier goes out in its place.
        out = LocalSerializedObjectIdentifier{};
        WarningString(FormatString("A reference to object %d, which is neither in the file being written nor "
                                   "mapped to an external file, is written as null",
                                   (int)instanceID)
                          .c_str());
    }

private:
    const IdentifierMap& m_Identifiers;
};
} // namespace

// Both counts come first so a reader can size the two blocks behind them. Nodes are copied as raw
// structs, which makes the memory layout of TypeTreeNode part of the file format.
void WriteTypeTreeCompact(const TypeTree& tree, dynamic_array<uint8_t>& out)
{
    const dynamic_array<TypeTreeNode>& nodes = tree.GetNodes();
    const dynamic_array<char>& strings = tree.GetStringBuffer();
    Append(out, (uint32_t)nodes.size());
    Append(out, (uint32_t)strings.size());
    AppendBytes(out, nodes.data(), nodes.size() * sizeof(TypeTreeNode));
    AppendBytes(out, strings.data(), strings.size());
}

SerializedFileWriter::SerializedFileWriter(bool writeTypeTrees) : m_WriteTypeTrees(writeTypeTrees) {}

SerializedFileWriter::~SerializedFileWriter() {}

int32_t SerializedFileWriter::AddExternal(const FileIdentifier& external)
{
    m_Externals.push_back(external);
    // The size after the push is the one-based file index, so the first external gets 1 and 0
    // stays free for the file itself.
    return (int32_t)m_Externals.size();
}

void SerializedFileWriter::MapExternalObject(int32_t instanceID, int32_t localFileIndex, int64_t pathID)
{
    // Mapping the same instance again replaces its earlier target.
    m_ExternalObjects[instanceID] = ExternalObject{localFileIndex, pathID};
}

bool SerializedFileWriter::AddObject(Object& object, int64_t pathID)
{
    // The range test runs first, so a refused zero or negative ID is not recorded. A path ID
    // already taken is refused as well, which keeps the table's keys unique for the binary search.
    if (pathID <= 0 || !m_PathIDs.insert(pathID).second)
        return false;
    m_Objects.push_back(PendingObject{&object, pathID});
    return true;
}

bool SerializedFileWriter::WriteToMemory(dynamic_array<uint8_t>& out)
{
    // Every failure below returns before anything is put in here, so a failed write leaves the
    // output empty.
    out.clear();
    // Sorting a copy leaves the registered order alone. From here on, objects, starts, sizes and
    // typeIDs are parallel arrays sharing one index.
    core::vector<PendingObject, kMemSerialization> objects = m_Objects;
    std::sort(objects.begin(), objects.end(),
              [](const PendingObject& a, const PendingObject& b) { return a.pathID < b.pathID; });

    IdentifierMap identifiers;
    for (const auto& mapped : m_ExternalObjects)
        identifiers[mapped.first] =
            LocalSerializedObjectIdentifier{mapped.second.fileIndex, mapped.second.pathID};
    // An object of this file is written here, whatever it was mapped to.
    for (const PendingObject& pending : objects)
        identifiers[pending.object->GetInstanceID()] = LocalSerializedObjectIdentifier{0, pending.pathID};
    WriterResolver resolver(identifiers);

    // The objects' data, each on its own boundary.
    dynamic_array<uint8_t> data(kMemSerialization);
    dynamic_array<uint32_t> starts(kMemSerialization);
    dynamic_array<uint32_t> sizes(kMemSerialization);
    for (const PendingObject& pending : objects)
    {
        PadTo(data, kObjectAlignment);
        dynamic_array<uint8_t> bytes(kMemSerialization);
        MemoryCacheWriter cache(bytes);
        SequentialBinaryWriter writer(kTransferFileRelativeReferences);
        writer.SetLocalIdentifierResolver(&resolver);
        writer.GetCursor().InitWrite(cache);
        pending.object->TransferWrite(writer);
        // The buffer's size is used only after this call has finished the write and reported
        // success.
        if (!writer.CompleteWriting())
        {
            ErrorString(
                FormatString("Writing object %lld of a serialized file failed", (long long)pending.pathID)
                    .c_str());
            return false;
        }
        // Checked before the casts below, so that offsets and sizes fit the table's 32-bit fields.
        if (data.size() + bytes.size() > 0xFFFFFFF0ull)
        {
            ErrorString("A serialized file cannot hold more than 4 GB of object data");
            return false;
        }
        // Relative to the start of the data section, whose place in the file is not known until
        // the metadata is complete.
        starts.push_back((uint32_t)data.size());
        sizes.push_back((uint32_t)bytes.size());
        AppendBytes(data, bytes.data(), bytes.size());
    }

    // Metadata, in the order the reader takes it.
    dynamic_array<uint8_t> metadata(kMemSerialization);
    AppendText(metadata, SerializedFile::kVersionText);
    Append(metadata, (int32_t)SerializedFile::kBuildTarget);
    Append(metadata, (uint8_t)(m_WriteTypeTrees ? 1 : 0));

    core::vector<int32_t, kMemSerialization> classIDs;
    for (const PendingObject& pending : objects)
    {
        const int32_t classID = pending.object->GetClassID();
        if (std::find(classIDs.begin(), classIDs.end(), classID) == classIDs.end())
            classIDs.push_back(classID);
    }
    std::sort(classIDs.begin(), classIDs.end());

    // Each class's record describes its first object. An object whose tree differs from that gets a
    // record of its own under a negative type ID, shared with the objects whose tree equals it;
    // readers read it through that tree. A script component always gets one: its fields depend on
    // its script's class, which may have changed by the time it is read, so it is never read as if
    // it had the fields its class has then.
    struct TypeRecord
    {
        int32_t typeID;
        int32_t classID;
        TypeTree tree;
    };
    core::vector<TypeRecord, kMemSerialization> records;
    core::vector<int32_t, kMemSerialization> typeIDs(objects.size(), 0);
    int32_t nextVariantID = -1;
    for (size_t i = 0; i < objects.size(); ++i)
    {
        const int32_t classID = objects[i].object->GetClassID();
        typeIDs[i] = classID;
        // Without trees there is nothing to tell variants apart, so the type ID stays the class
        // ID.
        if (!m_WriteTypeTrees)
            continue;
        TypeTree tree;
        // Uses the same transfer flag as the data writer above, so the tree describes the bytes
        // actually written.
        GenerateTypeTree(*objects[i].object, tree, kTransferFileRelativeReferences);
        const bool scriptComponent = objects[i].object->IsDerivedFromClassID(ClassID::CodeBehaviour);
        bool found = false;
        // Starting as true for a script component keeps the plain class ID from being chosen for
        // it, even for the first one.
        bool classHasRecord = scriptComponent;
        for (const TypeRecord& record : records)
        {
            if (record.classID != classID)
                continue;
            classHasRecord = true;
            if (TypeTreesEqual(record.tree.Root(), tree.Root()))
            {
                typeIDs[i] = record.typeID;
                found = true;
                break;
            }
        }
        if (found)
            continue;
        // Three objects of class 4 with trees A, B, A get type IDs 4, -1 and 4. If they were
        // script components they would get -1, -2 and -1.
        typeIDs[i] = classHasRecord ? nextVariantID-- : classID;
        records.push_back(TypeRecord{typeIDs[i], classID, tree});
    }

    // Must equal the number of records written by whichever branch follows, or the reader would
    // lose its place.
    Append(metadata, (int32_t)(m_WriteTypeTrees ? records.size() : classIDs.size()));
    const uint32_t zeroHash[4] = {0, 0, 0, 0};
    if (!m_WriteTypeTrees)
    {
        for (int32_t classID : classIDs)
        {
            Append(metadata, classID);
            AppendBytes(metadata, zeroHash, sizeof(zeroHash));
        }
    }
    // Class records in class order, then the variants.
    auto order = [](const TypeRecord& record)
    { return record.typeID >= 0 ? (int64_t)record.typeID : (int64_t)INT32_MAX - record.typeID; };
    // Keys are computed in 64 bits: class 4 has key 4, while -1 becomes 2147483648 and -2 becomes
    // 2147483649. Variants thus follow every class record, in the order they were created.
    std::sort(records.begin(), records.end(),
              [&order](const TypeRecord& a, const TypeRecord& b) { return order(a) < order(b); });
    for (const TypeRecord& record : records)
    {
        Append(metadata, record.typeID);
        // A negative type ID carries a script identity first; the reader does not need one here.
        if (record.typeID < 0)
            AppendBytes(metadata, zeroHash, sizeof(zeroHash));
        AppendBytes(metadata, zeroHash, sizeof(zeroHash));
        WriteTypeTreeCompact(record.tree, metadata);
    }

    Append(metadata, (int32_t)objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
    {
        // An entry takes 25 bytes, so three zeros come before the next one. Alignment within the
        // metadata also holds in the file because the 20-byte header is a multiple of 4.
        PadTo(metadata, 4);
        Append(metadata, objects[i].pathID);
        Append(metadata, starts[i]);
        Append(metadata, sizes[i]);
        const int32_t classID = objects[i].object->GetClassID();
        Append(metadata, typeIDs[i]);
        // Stored beside the type ID because a variant's negative type ID does not tell the class.
        Append(metadata, (uint16_t)classID);
        // No script type index, in line with the empty script type list written below.
        Append(metadata, (int16_t)-1);
        Append(metadata, (uint8_t)0);
    }

    Append(metadata, (int32_t)0); // no script types
    // Order matters here: the indexes handed out by AddExternal are positions in this list.
    Append(metadata, (int32_t)m_Externals.size());
    for (const FileIdentifier& file : m_Externals)
    {
        AppendText(metadata, "");
        AppendBytes(metadata, file.guid.m_Data, sizeof(file.guid.m_Data));
        Append(metadata, file.type);
        AppendText(metadata, file.pathName.c_str());
    }
    AppendText(metadata, "");

    size_t dataOffset = SerializedFile::kHeaderSize + metadata.size();
    // Rounds up to a multiple of 16: 101 bytes of metadata end at 121, so the data starts at 128.
    dataOffset = (dataOffset + kDataOffsetAlignment - 1) / kDataOffsetAlignment * kDataOffsetAlignment;
    const uint64_t fileSize = (uint64_t)dataOffset + data.size();
    // Summed in 64 bits first, so an oversized file is caught here and does not wrap in the 32-bit
    // header fields.
    if (fileSize >= 0xFFFFFFFFull)
    {
        ErrorString("A serialized file cannot be larger than 4 GB");
        return false;
    }

    // The zero fill also supplies header bytes 17 to 19 and the gap between metadata and data.
    out.resize_initialized(dataOffset, 0);
    // The exact metadata size, without the padding that follows it.
    StoreBigEndian32(out.data() + 0, (uint32_t)metadata.size());
    StoreBigEndian32(out.data() + 4, (uint32_t)fileSize);
    StoreBigEndian32(out.data() + 8, (uint32_t)SerializedFile::kNewestFormatVersion);
    StoreBigEndian32(out.data() + 12, (uint32_t)dataOffset);
    out[16] = 0; // little-endian
    std::memcpy(out.data() + SerializedFile::kHeaderSize, metadata.data(), metadata.size());
    AppendBytes(out, data.data(), data.size());
    return true;
}

bool SerializedFileWriter::WriteToFile(const char* path)
{
    dynamic_array<uint8_t> bytes(kMemSerialization);
    // The whole image is built before the path is touched, so a failed build leaves an existing
    // file as it was. The reason has already been logged.
    if (!WriteToMemory(bytes))
        return false;
    // A reader never sees a half-written file.
    if (!WriteBytesToFileAtomically(bytes.data(), bytes.size(), path))
    {
        ErrorString(FormatString("Could not write the serialized file '%s'", path).c_str());
        return false;
    }
    return true;
}
