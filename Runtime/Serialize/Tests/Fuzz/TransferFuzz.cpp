/*
 * Reads arbitrary bytes as stored data and builds valid inputs to start from. A selector byte
 * picks the tree version, byte order and mode; the rest is parsed as a type tree, then read as a
 * record, either against that tree from the point where it ends or by both stream readers from the
 * beginning. FuzzRecord's field list drives the writer, the tree builder and the readers alike, so
 * the corpus and the target share one layout. FuzzOldRecord supplies a tree and data that differ
 * from the record they are read into.
 */
#include "Runtime/Serialize/Tests/Fuzz/TransferFuzz.h"

#include <cstring>

#include "Runtime/Core/Math/AnimationCurve.h"
#include "Runtime/Core/Math/Gradient.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/CacheWriterMemory.h"
#include "Runtime/Serialize/StreamedResource.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"
#include "Runtime/Serialize/TypeTree.h"

namespace
{
// Every field family the stream readers handle, nested where nesting is possible.
struct FuzzRecord
{
    int32_t m_Int = 0;
    bool m_Bool = false;
    core::string m_Text;
    SharedString m_Name;
    PPtr<Object> m_Ref;
    dynamic_array<PPtr<Object>> m_Refs{kMemSerialization};
    AnimationCurve m_Curve;
    Gradient m_Gradient;
    dynamic_array<core::string> m_Names{kMemSerialization};
    dynamic_array<std::pair<int32_t, core::string>> m_Pairs{kMemSerialization};
    dynamic_array<dynamic_array<int16_t>> m_Nested{kMemSerialization};
    StreamedResource m_Resource;
    double m_Double = 0.0;
    dynamic_array<uint8_t> m_Blob{kMemSerialization};

    static const char* GetTypeString() { return "FuzzRecord"; }

    // One function serves writing, tree building and reading, so the order of calls is the stored
    // layout.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Int, "m_Int");
        transfer.Transfer(m_Bool, "m_Bool");
        // The int and the bool take 4 + 1 = 5 bytes; padding to 8 starts the text length on a
        // four-byte boundary.
        transfer.Align();
        transfer.Transfer(m_Text, "m_Text");
        transfer.Transfer(m_Name, "m_Name");
        transfer.Transfer(m_Ref, "m_Ref");
        transfer.Transfer(m_Refs, "m_Refs");
        transfer.Transfer(m_Curve, "m_Curve");
        transfer.Transfer(m_Gradient, "m_Gradient");
        transfer.Transfer(m_Names, "m_Names");
        transfer.Transfer(m_Pairs, "m_Pairs");
        transfer.Transfer(m_Nested, "m_Nested");
        transfer.Align();
        transfer.Transfer(m_Resource, "m_Resource");
        transfer.Transfer(m_Double, "m_Double");
        // The count is stored ahead of the bytes. Writing takes it from m_Blob; reading replaces
        // it with the stored count, and the array is resized before data() is taken, because
        // resizing may move its storage.
        uint32_t blobSize = (uint32_t)m_Blob.size();
        transfer.TransferTypeless(&blobSize, "m_Blob");
        if (transfer.IsReading())
            m_Blob.resize_uninitialized(blobSize);
        transfer.TransferTypelessData(blobSize, m_Blob.data());
    }
};

// An older layout of the record: other types, another order, fields missing and added.
struct FuzzOldRecord
{
    int16_t m_Int = 0;
    dynamic_array<core::string> m_Names{kMemSerialization};
    core::string m_Text;
    float m_Extra = 0.0f;
    dynamic_array<dynamic_array<int32_t>> m_Nested{kMemSerialization};

    // The same name as FuzzRecord's, so a tree built from this layout has the root type that
    // ReadRecordMatching asks for.
    static const char* GetTypeString() { return "FuzzRecord"; }

    // Against FuzzRecord, m_Int widens from 16 to 32 bits, the m_Nested elements narrow from 32 to
    // 16, m_Names comes before m_Text, and m_Extra has no field to go to.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Int, "m_Int");
        transfer.Align();
        transfer.Transfer(m_Names, "m_Names");
        transfer.Transfer(m_Text, "m_Text");
        transfer.Transfer(m_Extra, "m_Extra");
        transfer.Transfer(m_Nested, "m_Nested");
    }
};

// Indexed by the low three bits of the selector, so it needs eight entries. The corpus relies on
// the positions: index 3 is version 9 and index 7 is version 15.
const int32_t kTreeVersions[8] = {2, 3, 5, 9, 10, 11, 12, 15};
// The flags sit above the index bits. Selector 0x2B, for example, is 0x20 + 0x08 + 3: stored-tree
// mode, swapped order, version 9.
constexpr uint8_t kSelectorSwapped = 0x08;
constexpr uint8_t kSelectorFileRelative = 0x10;
constexpr uint8_t kSelectorStoredTree = 0x20;

// Goes by node index instead of following the links, so the loop ends after GetNodeCount steps
// whatever the links say. strlen runs to the terminators of the type and name strings, which lets
// the address sanitizer notice a string offset outside the buffer.
void WalkTree(const TypeTree& tree)
{
    size_t total = 0;
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
    {
        const TypeTreeIterator it(&tree, i);
        total += std::strlen(it.Type()) + std::strlen(it.Name());
        total += (size_t)it.FirstChild().GetIndex() + (size_t)it.Next().GetIndex() +
                 (size_t)it.Father().GetIndex();
    }
    // Keeps the walk from being optimised away.
    volatile size_t sink = total;
    (void)sink;
    (void)TypeTreesEqual(tree.Root(), tree.Root());
}

// A failed read is an accepted outcome. The cursor is limited to the range 0 to size, and EndRead
// comes while the cache and the array beneath it still exist.
template <class Reader> void ReadRecord(const uint8_t* data, size_t size, uint32_t flags)
{
    dynamic_array<uint8_t> wrapped(kMemSerialization);
    // The readers never write through the cache: wrap the input instead of copying it.
    wrapped.assign_external(const_cast<uint8_t*>(data), const_cast<uint8_t*>(data) + size);
    MemoryCacheReader cache(wrapped);
    Reader reader(flags, kMemSerialization);
    reader.GetCursor().InitRead(cache, 0, size);
    FuzzRecord record;
    reader.Transfer(record, "Base");
    (void)reader.HasFailed();
    reader.GetCursor().EndRead();
}

// The record through the matching reader, with the stored tree for the data that follows it.
void ReadRecordMatching(const TypeTree& tree, const uint8_t* data, size_t size, uint32_t flags)
{
    dynamic_array<uint8_t> wrapped(kMemSerialization);
    wrapped.assign_external(const_cast<uint8_t*>(data), const_cast<uint8_t*>(data) + size);
    MemoryCacheReader cache(wrapped);
    TypeTreeMatchingReader reader;
    reader.Setup(tree.Root(), 0, size, flags, kMemSerialization).InitRead(cache, 0, size);
    FuzzRecord record;
    reader.TransferRoot(record, FuzzRecord::GetTypeString());
    (void)reader.GetStoredRootSize();
    (void)reader.HasFailed();
    reader.GetCursor().EndRead();
}

// Stores the four bytes in the machine's own order, so the corpus uses selectors without the
// swapped bit.
void AppendWord(std::vector<uint8_t>& out, uint32_t value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + 4);
}

// Writes a node, then its children depth first: type and name with their terminators, six words,
// then the subtrees. The last word is the child count, which a reader needs before the children,
// hence the two passes over them.
void AppendExpanded(std::vector<uint8_t>& out, TypeTreeIterator node)
{
    const TypeTreeNode& n = *node.GetNode();
    out.insert(out.end(), node.Type(), node.Type() + std::strlen(node.Type()) + 1);
    out.insert(out.end(), node.Name(), node.Name() + std::strlen(node.Name()) + 1);
    uint32_t children = 0;
    for (TypeTreeIterator c = node.FirstChild(); !c.IsNull(); c = c.Next())
        ++children;
    AppendWord(out, (uint32_t)n.m_ByteSize);
    AppendWord(out, (uint32_t)n.m_Index);
    AppendWord(out, n.m_IsArray);
    // Going through uint16_t keeps a negative version from spreading its sign: -1 is stored as
    // 65535, not as 0xFFFFFFFF.
    AppendWord(out, (uint32_t)(uint16_t)n.m_Version);
    AppendWord(out, n.m_MetaFlag);
    AppendWord(out, children);
    for (TypeTreeIterator c = node.FirstChild(); !c.IsNull(); c = c.Next())
        AppendExpanded(out, c);
}
} // namespace

int VexelFuzzTransfer(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    ++data;
    --size;

    TypeTree tree;
    const uint8_t* cursor = data;
    const bool swapped = (selector & kSelectorSwapped) != 0;
    const bool treeRead =
        TypeTree::ReadFromMetadata(tree, cursor, data + size, kTreeVersions[selector & 7], swapped);
    if (treeRead)
        WalkTree(tree);

    const uint32_t flags =
        (selector & kSelectorFileRelative) != 0 ? (uint32_t)kTransferFileRelativeReferences : 0u;
    if ((selector & kSelectorStoredTree) != 0)
    {
        // The bytes after the tree are the object's data, read against that tree.
        if (treeRead && tree.GetNodeCount() > 0)
        {
            // ReadFromMetadata moved the cursor past the tree, so the distance from the start is
            // the tree's size. With 100 bytes after the selector and a tree of 60, the record gets
            // 40.
            const size_t consumed = (size_t)(cursor - data);
            ReadRecordMatching(tree, cursor, size - consumed, flags | (swapped ? kTransferSwapEndian : 0u));
        }
        return 0;
    }
    // Both readers start at the beginning of the input, not behind the tree, and run whether or
    // not a tree was read. The swapped bit does not matter to them.
    ReadRecord<SequentialBinaryReader>(data, size, flags);
    ReadRecord<SwappedBinaryReader>(data, size, flags | kTransferSwapEndian);
    return 0;
}

std::vector<std::vector<uint8_t>> MakeTransferFuzzCorpus()
{
    FuzzRecord record;
    record.m_Int = 12345;
    record.m_Bool = true;
    record.m_Text = "some text";
    record.m_Name.AssignWithLabel("name", kMemSerialization);
    record.m_Ref.SetInstanceID(17);
    record.m_Refs.push_back(PPtr<Object>(3));
    for (int i = 0; i < 3; ++i)
        record.m_Curve.AddKey(Keyframe((float)i, (float)(2 * i)));
    record.m_Names.push_back(core::string("first"));
    record.m_Names.push_back(core::string("second one"));
    record.m_Pairs.push_back({5, core::string("five")});
    record.m_Nested.resize_initialized(2);
    record.m_Nested[1].push_back(-2);
    record.m_Resource = StreamedResource("sound.resS", 64, 1024);
    record.m_Double = 0.125;
    for (uint8_t i = 0; i < 7; ++i)
        record.m_Blob.push_back(i);

    std::vector<std::vector<uint8_t>> corpus;

    dynamic_array<uint8_t> written(kMemSerialization);
    MemoryCacheWriter cache(written);
    SequentialBinaryWriter writer(0);
    writer.GetCursor().InitWrite(cache);
    writer.Transfer(record, "Base");
    writer.CompleteWriting();
    // Selector 3: the expanded tree reader sees the record too; both stream readers read it.
    std::vector<uint8_t> stream(1 + written.size());
    stream[0] = 0x03;
    std::memcpy(stream.data() + 1, written.data(), written.size());
    corpus.push_back(stream);

    TypeTree built;
    TypeTreeBuilder builder(built, 0, &record, (int32_t)sizeof(record));
    builder.TransferRoot(record, FuzzRecord::GetTypeString());

    std::vector<uint8_t> compact(1, 0x07); // version 15, native
    // Compact form: node count, string buffer size, the nodes as they lie in memory, then the
    // string bytes. Changing the TypeTreeNode struct thus changes these bytes.
    AppendWord(compact, (uint32_t)built.GetNodeCount());
    AppendWord(compact, (uint32_t)built.GetStringBuffer().size());
    const uint8_t* nodes = reinterpret_cast<const uint8_t*>(built.GetNodes().data());
    compact.insert(compact.end(), nodes, nodes + sizeof(TypeTreeNode) * (size_t)built.GetNodeCount());
    compact.insert(compact.end(), built.GetStringBuffer().begin(), built.GetStringBuffer().end());
    corpus.push_back(compact);

    std::vector<uint8_t> expanded(1, 0x03); // version 9, native
    AppendExpanded(expanded, built.Root());
    corpus.push_back(expanded);

    // Stored-tree inputs: the record's own tree and an older layout's, each followed by its data.
    std::vector<uint8_t> matchingSame(expanded);
    // 0x03 + 0x20 = 0x23: the same version 9 tree, now followed by the record's data.
    matchingSame[0] = 0x03 | kSelectorStoredTree;
    matchingSame.insert(matchingSame.end(), written.begin(), written.end());
    corpus.push_back(matchingSame);

    FuzzOldRecord old;
    old.m_Int = -7;
    old.m_Names.push_back(core::string("old"));
    old.m_Text = "older text";
    old.m_Extra = 2.5f;
    old.m_Nested.resize_initialized(3);
    old.m_Nested[2].push_back(9);
    TypeTree oldTree;
    TypeTreeBuilder oldBuilder(oldTree, 0, &old, (int32_t)sizeof(old));
    oldBuilder.TransferRoot(old, FuzzOldRecord::GetTypeString());
    dynamic_array<uint8_t> oldWritten(kMemSerialization);
    MemoryCacheWriter oldCache(oldWritten);
    SequentialBinaryWriter oldWriter(0);
    oldWriter.GetCursor().InitWrite(oldCache);
    oldWriter.Transfer(old, "Base");
    oldWriter.CompleteWriting();
    std::vector<uint8_t> matchingOld(1, 0x03 | kSelectorStoredTree);
    AppendExpanded(matchingOld, oldTree.Root());
    matchingOld.insert(matchingOld.end(), oldWritten.begin(), oldWritten.end());
    corpus.push_back(matchingOld);
    return corpus;
}
