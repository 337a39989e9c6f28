/*
 * Turns plain descriptions of types, objects, scripts and externals into the bytes of one file. A
 * test fills the public fields of the builder and calls Build, which collects metadata and object
 * data in separate buffers and then joins them behind a 20-byte header. The version number decides
 * which fields are written, how wide they are and whether metadata comes before or after the data.
 * Header numbers are big-endian in every version, while metadata numbers follow the chosen byte
 * order. Object data is copied as given, so the caller must supply it in the right order.
 */
#pragma once
// Builds serialized object files byte by byte for the reader's tests: any format version, either
// byte order, and the damaged variants our own writer never makes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Serialize/TypeTree.h"

namespace SerializedFileTest
{
using Bytes = std::vector<uint8_t>;

struct StoredType
{
    int32_t classID = 0;
    // A tree stored in the form the version asks for; null: none (the file's flag decides).
    const TypeTree* tree = nullptr;
};

struct StoredObject
{
    // Written as 64 bits from version 14 on; earlier versions keep only the low 32 bits.
    int64_t pathID = 0;
    int32_t typeID = 0;
    int32_t classID = 0;
    int16_t scriptTypeIndex = -1;
    Bytes data;
    // Overrides for damaged tables: byte start relative to the data offset, byte size.
    int64_t byteStartOverride = -1;
    // A negative value means the real size is written. Zero counts as an override, so an empty
    // object can be claimed for data that is present.
    int64_t byteSizeOverride = -1;
};

struct StoredScript
{
    int32_t fileIndex = 0;
    int64_t pathID = 0;
};

struct StoredExternal
{
    // Written in every version, whereas the guid and type below appear only from version 5 on.
    std::string path;
    uint32_t guid[4] = {0, 0, 0, 0};
    int32_t type = 0;
};

class FileBuilder
{
public:
    int32_t version = 15;
    bool bigEndian = false;
    std::string versionText = "5.2.5z1";
    int32_t buildTarget = 9;
    // Versions 13 and later: the flag; earlier versions store trees whenever there are types.
    bool typeTrees = false;
    std::vector<StoredType> types;
    std::vector<StoredObject> objects;
    std::vector<StoredScript> scripts;
    std::vector<StoredExternal> externals;

    // Where the metadata's first path ID landed (versions 14 and later), relative to the block start.
    size_t firstPathIDOffset = 0;

    // Can be called again after changing fields, since the buffers are local. Only
    // firstPathIDOffset carries over, and it keeps its old value when no path ID is aligned and
    // written.
    Bytes Build()
    {
        Bytes meta;
        if (version >= 7)
            Text(meta, versionText);
        if (version >= 8)
            Word(meta, (uint32_t)buildTarget);
        if (version >= 13)
        {
            meta.push_back(typeTrees ? 1 : 0);
            Word(meta, (uint32_t)types.size());
            for (const StoredType& type : types)
            {
                Word(meta, (uint32_t)type.classID);
                // A negative class ID is followed by 32 zero bytes, any other by 16.
                const int words = type.classID < 0 ? 8 : 4;
                for (int i = 0; i < words; ++i)
                    Word(meta, 0);
                if (typeTrees && type.tree != nullptr)
                    Tree(meta, *type.tree);
            }
        }
        else
        {
            Word(meta, (uint32_t)types.size());
            for (const StoredType& type : types)
            {
                Word(meta, (uint32_t)type.classID);
                if (type.tree != nullptr)
                    Tree(meta, *type.tree);
            }
        }
        if (version >= 7 && version <= 13)
            Word(meta, 0);

        // Data: laid out after the header (versions below 9: the data offset is 0).
        std::vector<uint32_t> starts;
        Bytes data;
        for (const StoredObject& object : objects)
        {
            // Each object starts on a multiple of 8: with sizes 5 and 3 the starts are 0 and 8,
            // and the data ends at 11.
            while (data.size() % 8 != 0)
                data.push_back(0);
            starts.push_back((uint32_t)data.size());
            data.insert(data.end(), object.data.begin(), object.data.end());
        }

        Word(meta, (uint32_t)objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
        {
            const StoredObject& object = objects[i];
            if (version >= 14)
            {
                // Aligns within the metadata block. The block follows a 20-byte header in these
                // versions, so the path ID is aligned in the file too. A version 15 entry takes 25
                // bytes, so 3 bytes of padding precede the next one.
                while (meta.size() % 4 != 0)
                    meta.push_back(0);
                if (i == 0)
                    firstPathIDOffset = meta.size();
                Long(meta, (uint64_t)object.pathID);
            }
            else
            {
                Word(meta, (uint32_t)object.pathID);
            }
            // Versions below 9 have no data offset: starts count from the file start, after the header.
            const uint32_t base = version < 9 ? 20u : 0u;
            // An override is written as it stands, without the base. Otherwise a version 8 object
            // at data position 8 is stored as 28.
            Word(meta, object.byteStartOverride >= 0 ? (uint32_t)object.byteStartOverride : base + starts[i]);
            Word(meta, object.byteSizeOverride >= 0 ? (uint32_t)object.byteSizeOverride
                                                    : (uint32_t)object.data.size());
            Word(meta, (uint32_t)object.typeID);
            Half(meta, (uint16_t)object.classID);
            Half(meta, version >= 11 ? (uint16_t)object.scriptTypeIndex : 0);
            if (version >= 15)
                meta.push_back(0);
        }
        if (version >= 11)
        {
            Word(meta, (uint32_t)scripts.size());
            for (const StoredScript& script : scripts)
            {
                Word(meta, (uint32_t)script.fileIndex);
                if (version >= 14)
                {
                    // The padding sits between the file index and the path ID, not before the
                    // entry.
                    while (meta.size() % 4 != 0)
                        meta.push_back(0);
                    Long(meta, (uint64_t)script.pathID);
                }
                else
                {
                    Word(meta, (uint32_t)script.pathID);
                }
            }
        }
        Word(meta, (uint32_t)externals.size());
        for (const StoredExternal& external : externals)
        {
            if (version >= 6)
                Text(meta, "");
            if (version >= 5)
            {
                for (uint32_t word : external.guid)
                    Word(meta, word);
                Word(meta, (uint32_t)external.type);
            }
            Text(meta, external.path);
        }
        if (version >= 5)
            Text(meta, "");

        // Reserves the header; its fields are filled in once the sizes are known.
        Bytes file(20, 0);
        if (version >= 9)
        {
            file.insert(file.end(), meta.begin(), meta.end());
            // The data offset is a multiple of 16: 50 bytes of metadata end at 70, so data begins
            // at 80. The padding is not counted in the stored metadata size.
            while (file.size() % 16 != 0)
                file.push_back(0);
            const uint32_t dataOffset = (uint32_t)file.size();
            file.insert(file.end(), data.begin(), data.end());
            BigEndian(file, 0, (uint32_t)meta.size());
            BigEndian(file, 4, (uint32_t)file.size());
            BigEndian(file, 8, (uint32_t)version);
            BigEndian(file, 12, dataOffset);
            file[16] = bigEndian ? 1 : 0;
        }
        else
        {
            file.insert(file.end(), data.begin(), data.end());
            file.push_back(bigEndian ? 1 : 0);
            file.insert(file.end(), meta.begin(), meta.end());
            // The extra one counts the byte order flag in front of the metadata. With 13 data
            // bytes and 40 of metadata the file is 74 long, and 74 - 41 = 33 is where the flag
            // sits.
            BigEndian(file, 0, (uint32_t)meta.size() + 1);
            BigEndian(file, 4, (uint32_t)file.size());
            BigEndian(file, 8, (uint32_t)version);
        }
        return file;
    }

    // Overwrites four existing bytes, so the buffer must already reach at + 4.
    static void BigEndian(Bytes& out, size_t at, uint32_t value)
    {
        out[at] = (uint8_t)(value >> 24);
        out[at + 1] = (uint8_t)(value >> 16);
        out[at + 2] = (uint8_t)(value >> 8);
        out[at + 3] = (uint8_t)value;
    }

private:
    void Half(Bytes& out, uint16_t value)
    {
        // The swap gives big-endian output on a little-endian host, which this code assumes.
        if (bigEndian)
            value = __builtin_bswap16(value);
        Raw(out, &value, 2);
    }
    void Word(Bytes& out, uint32_t value)
    {
        if (bigEndian)
            value = __builtin_bswap32(value);
        Raw(out, &value, 4);
    }
    void Long(Bytes& out, uint64_t value)
    {
        if (bigEndian)
            value = __builtin_bswap64(value);
        Raw(out, &value, 8);
    }
    static void Raw(Bytes& out, const void* data, size_t size)
    {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        out.insert(out.end(), bytes, bytes + size);
    }
    // The extra byte is the terminating null, which marks where the text ends.
    static void Text(Bytes& out, const std::string& text) { Raw(out, text.c_str(), text.size() + 1); }

    void Tree(Bytes& out, const TypeTree& tree)
    {
        // Version 10 and versions from 12 on store a flat node table; the others, 11 included,
        // store nested nodes.
        if (version == 10 || version >= 12)
        {
            Word(out, (uint32_t)tree.GetNodeCount());
            Word(out, (uint32_t)tree.GetStringBuffer().size());
            for (const TypeTreeNode& node : tree.GetNodes())
            {
                // Each node record takes 24 bytes: a half, two single bytes and five words.
                Half(out, (uint16_t)node.m_Version);
                out.push_back(node.m_Depth);
                out.push_back(node.m_IsArray);
                Word(out, node.m_Type);
                Word(out, node.m_Name);
                Word(out, (uint32_t)node.m_ByteSize);
                Word(out, (uint32_t)node.m_Index);
                Word(out, node.m_MetaFlag);
            }
            Raw(out, tree.GetStringBuffer().data(), tree.GetStringBuffer().size());
        }
        else
        {
            Expanded(out, tree.Root());
        }
    }

    // Writes a node followed by its whole subtree, depth first. The children are counted in a
    // separate pass because their number precedes them.
    void Expanded(Bytes& out, TypeTreeIterator node)
    {
        const TypeTreeNode& n = *node.GetNode();
        Text(out, node.Type());
        Text(out, node.Name());
        uint32_t children = 0;
        for (TypeTreeIterator c = node.FirstChild(); !c.IsNull(); c = c.Next())
            ++children;
        Word(out, (uint32_t)n.m_ByteSize);
        if (version == 2)
            Word(out, 0);
        // Version 3 leaves out both the index and the meta flag.
        if (version != 3)
            Word(out, (uint32_t)n.m_Index);
        Word(out, n.m_IsArray);
        // Narrowing to 16 bits first keeps the upper half zero, so -1 is written as 65535.
        Word(out, (uint32_t)(uint16_t)n.m_Version);
        if (version != 3)
            Word(out, n.m_MetaFlag);
        Word(out, children);
        for (TypeTreeIterator c = node.FirstChild(); !c.IsNull(); c = c.Next())
            Expanded(out, c);
    }
};
} // namespace SerializedFileTest
