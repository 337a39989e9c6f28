/*
 * Opens a serialized file and reads single objects from it. InitializeRead takes over the side
 * images and makes the read cache, then ReadHeader checks the fixed header and has the metadata
 * block parsed, in the file's byte order, into the type, object, script and external tables.
 * Formats up to 10 get their script list from the objects' data, and some class IDs are replaced
 * at the end. ReadObject looks up an entry and picks a tree-matching, swapped or plain reader for
 * its bytes. Opening must come first, since lookups and reads rest on what it fills.
 */
#include "Runtime/Serialize/SerializedFile.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Serialize/CacheReaderFile.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Serialize/SerializeScriptHooks.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeGenerate.h"

namespace
{
// Bits of the options word and of the transfer flags that opening and reading add.
constexpr uint32_t kReadOptionsAlwaysSet = 0x100;
constexpr uint32_t kTreeGenerationFlag = 0x2000;
constexpr uint32_t kLoadingThreadFlag = 0x800000;
constexpr int32_t kAllHideFlags = 0x3f;

constexpr int32_t kCodeBehaviourClassID = 114;
constexpr int64_t kBuiltinScriptPathID = 12000;
constexpr const char* kDefaultResourcesPath = "library/vexel default resources";

// The header words are big-endian whatever byte order the metadata uses: bytes 00 00 00 0F give 15
// on any host. Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more
// never reaches a sign bit.
uint32_t LoadBigEndian32(const uint8_t* at)
{
    return ((uint32_t)at[0] << 24) | ((uint32_t)at[1] << 16) | ((uint32_t)at[2] << 8) | (uint32_t)at[3];
}

// Bounded reads over the metadata block in the file's byte order. A read past the end marks the
// cursor failed and yields zeros; texts stop at their zero byte or at the end and never fail.
template <bool kSwapped> class MetadataCursor
{
public:
    MetadataCursor(const uint8_t* begin, uint64_t size) : m_Begin(begin), m_At(begin), m_End(begin + size) {}

    bool HasFailed() const { return m_Failed; }
    void Fail() { m_Failed = true; }
    uint64_t Remaining() const { return (uint64_t)(m_End - m_At); }
    const uint8_t* Position() const { return m_At; }
    const uint8_t* End() const { return m_End; }
    // Not checked: the position must lie between the block's start and End(), or Remaining() would
    // wrap to a huge number.
    void SetPosition(const uint8_t* at) { m_At = at; }

    void Read(void* destination, size_t size)
    {
        // Failure sticks: after one short read the later ones also yield zeros, even if enough
        // bytes remain for them. A parser can therefore read a run of fields and ask HasFailed()
        // once at the end.
        if (m_Failed || Remaining() < size)
        {
            m_Failed = true;
            std::memset(destination, 0, size);
            return;
        }
        std::memcpy(destination, m_At, size);
        m_At += size;
    }
    uint8_t U8()
    {
        uint8_t value;
        Read(&value, 1);
        return value;
    }
    uint16_t U16()
    {
        uint16_t value;
        Read(&value, 2);
        return kSwapped ? __builtin_bswap16(value) : value;
    }
    uint32_t U32()
    {
        uint32_t value;
        Read(&value, 4);
        return kSwapped ? __builtin_bswap32(value) : value;
    }
    int32_t I32() { return (int32_t)U32(); }
    int64_t I64()
    {
        uint64_t value;
        Read(&value, 8);
        return (int64_t)(kSwapped ? __builtin_bswap64(value) : value);
    }
    void Words(uint32_t (&words)[4])
    {
        for (uint32_t& word : words)
            word = U32();
    }
    // Counted from the block start.
    void Align4()
    {
        const uint64_t offset = (uint64_t)(m_At - m_Begin);
        // Rounds the offset up to a multiple of 4: offset 13 gives 16 and a padding of 3, offset
        // 16 gives a padding of 0.
        const uint64_t padding = ((offset + 3) & ~(uint64_t)3) - offset;
        if (m_Failed || Remaining() < padding)
        {
            m_Failed = true;
            return;
        }
        m_At += padding;
    }
    core::string Text()
    {
        // An empty block may have no storage at all.
        if (m_Failed || m_At == m_End)
            return core::string();
        const void* zero = std::memchr(m_At, 0, (size_t)Remaining());
        const uint8_t* stop = zero != nullptr ? static_cast<const uint8_t*>(zero) : m_End;
        core::string text(reinterpret_cast<const char*>(m_At), (size_t)(stop - m_At));
        // Steps over the zero byte if there is one. A text cut by the end of the block leaves the
        // position at the end, as one step more would lie outside the block.
        m_At = zero != nullptr ? stop + 1 : m_End;
        return text;
    }
    // A stored count of entries of at least minSize bytes each that can lie in what remains.
    bool CountFits(int32_t count, uint64_t minSize) const
    {
        // The sign is tested before the cast, which would turn -1 into a huge count. The product
        // is taken in 64 bits: 3 entries of at least 20 bytes need 60, so 59 remaining bytes
        // refuse them. Callers rely on this to bound the memory they reserve.
        return !m_Failed && count >= 0 && (uint64_t)count * minSize <= Remaining();
    }

private:
    const uint8_t* m_Begin;
    const uint8_t* m_At;
    const uint8_t* m_End;
    bool m_Failed = false;
};

bool IsDefaultResourcesFile(const FileIdentifier& external)
{
    return external.pathName == kDefaultResourcesPath || external.guid == GUID(0, 0, 14, 0);
}
} // namespace

// ResourceImage ------------------------------------------------------------------------------------

const char* ResourceImage::GetSuffix(int32_t slot)
{
    switch (slot)
    {
    case kGPUData:
        return "resG";
    case kResourceData:
        return "res";
    case kStreamingData:
        return "resS";
    default:
        return "";
    }
}

// Every failure leaves a usable object with a null image of size 0, so success shows in the image
// and not in the construction. The image is set only after the whole file was read; until then the
// local pointer owns the memory and the failing path frees it.
ResourceImage::ResourceImage(const char* path, bool readIntoMemory) : m_Path(path), m_Image{nullptr, 0}
{
    if (!readIntoMemory)
        return;
    const uint64_t length = GetFileLength(path);
    if (length == 0)
        return;
    uint8_t* data = static_cast<uint8_t*>(VEXEL_MALLOC_NULL(kMemResource, length));
    if (data == nullptr)
    {
        ErrorString(FormatString("Resource image '%s' (%llu bytes) could not be allocated", path,
                                 (unsigned long long)length)
                        .c_str());
        return;
    }
    if (!ReadFromFile(path, data, 0, length))
    {
        ErrorString(FormatString("Resource image '%s' could not be read", path).c_str());
        VEXEL_FREE(kMemResource, data);
        return;
    }
    m_Image.m_Data = data;
    m_Image.m_Size = length;
}

ResourceImage::~ResourceImage()
{
    if (m_Image.m_Data != nullptr)
        VEXEL_FREE(kMemResource, m_Image.m_Data);
}

void OpenResourceImages(const char* path, ResourceImageGroup& group)
{
    for (int32_t slot = 0; slot < ResourceImage::kSlotCount; ++slot)
    {
        // An image already in the group is kept, so one supplied earlier wins over a file beside
        // the path.
        if (group.images[slot] != nullptr)
            continue;
        // For the path "level0" the kResourceData slot looks for "level0.res".
        const core::string sidePath = core::string(path) + "." + ResourceImage::GetSuffix(slot);
        if (!FileExists(sidePath.c_str()))
            continue;
        // The streaming slot gets an object that holds just the path; the other slots load their
        // file into memory now.
        group.images[slot] =
            VexelNew<ResourceImage>(kMemResource, sidePath.c_str(), slot != ResourceImage::kStreamingData);
    }
}

// SerializedFile -----------------------------------------------------------------------------------

SerializedFile::SerializedFile()
    : m_ObjectLabel(kMemBaseObject), m_Objects(kMemSerialization), m_ScriptTypes(kMemDynamicArray),
      m_FormatVersion(0), m_Swapped(false), m_HasTypeTrees(false), m_IsStream(false), m_BuildTarget(-2),
      m_ReadOptions(0), m_StartOffset(0), m_ReadableLength(0), m_ReadCache(nullptr), m_RefCount(1)
{
}

SerializedFile* SerializedFile::Create()
{
    return VexelNew<SerializedFile>(kMemSerialization);
}

SerializedFile::~SerializedFile()
{
    ClearMetadata();
    for (ResourceImage*& image : m_ResourceImages.images)
    {
        VexelDelete(image, kMemResource);
        image = nullptr;
    }
    VexelDelete(m_ReadCache, kMemFile);
    m_ReadCache = nullptr;
}

void SerializedFile::Release()
{
    // fetch_sub returns the count before the decrement, so 1 means that this call gave up the last
    // reference. The acquire and release order makes what other threads wrote before their own
    // Release visible to the destructor.
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // Nothing may touch a member after this: the destructor runs here by hand, and the memory then
    // goes back under the label Create used.
    this->~SerializedFile();
    DeleteWithLabel(this, kMemSerialization, true);
}

// The trees are deleted before the map is cleared, because the records hold plain pointers and the
// map would drop them without freeing anything. The format version, byte order, offsets, read
// cache and side images stay as they are.
void SerializedFile::ClearMetadata()
{
    for (auto& entry : m_Types)
        VexelDelete(entry.second.tree, kMemTypeTree);
    m_Types.clear();
    m_Objects.clear();
    m_ScriptTypes.clear();
    m_Externals.clear();
    m_VersionText.clear();
    m_HasTypeTrees = false;
    m_BuildTarget = -2;
}

const char* SerializedFile::GetPathName() const
{
    return m_ReadCache != nullptr ? m_ReadCache->GetPathName() : "";
}

int32_t SerializedFile::InitializeRead(const char* path, ResourceImageGroup& resourceImages,
                                       int32_t cacheSize, uint32_t options, uint64_t startOffset,
                                       int64_t length)
{
    // Ownership moves from the caller's group to this file. The file's previous image is deleted
    // first, and the caller's pointer is set to null so that the image has one owner. This has
    // happened even when the open fails later.
    for (int32_t slot = 0; slot < ResourceImage::kSlotCount; ++slot)
    {
        VexelDelete(m_ResourceImages.images[slot], kMemResource);
        m_ResourceImages.images[slot] = resourceImages.images[slot];
        resourceImages.images[slot] = nullptr;
    }
    VexelDelete(m_ReadCache, kMemFile);
    m_ReadCache = VexelNew<FileCacherRead>(kMemFile, path, cacheSize);

    // A length beyond what the file holds cannot be read: the checks use what is really there.
    const uint64_t fileLength = m_ReadCache->GetFileLength();
    // A negative length stands for the whole file, and a length of 500 on a 300-byte file becomes
    // 300. The value counts from the front of the file, not from the start offset, which
    // ReadHeader subtracts.
    m_ReadableLength = length < 0 ? fileLength : std::min((uint64_t)length, fileLength);
    m_ReadOptions = options | kReadOptionsAlwaysSet;
    m_StartOffset = startOffset;
    return ReadHeader();
}

int32_t SerializedFile::ReadHeader()
{
    ClearMetadata();
    // The order of the tests matters: the size is unsigned, so subtracting the header size from a
    // shorter length would wrap and let almost any start offset pass.
    if (m_ReadCache == nullptr || m_ReadableLength < kHeaderSize ||
        m_StartOffset > m_ReadableLength - kHeaderSize)
        return kDamaged;
    uint8_t header[kHeaderSize];
    if (!m_ReadCache->DirectRead(header, m_StartOffset, kHeaderSize))
        return kDamaged;

    const uint32_t metadataSize = LoadBigEndian32(header + 0);
    const uint32_t fileSize = LoadBigEndian32(header + 4);
    const uint32_t version = LoadBigEndian32(header + 8);
    const uint32_t headerDataOffset = LoadBigEndian32(header + 12);
    if (metadataSize == 0xFFFFFFFFu || version == 1)
        return kDamaged;
    // Compared while still unsigned, so a version word of 0x80000000 is too new instead of turning
    // negative in the cast below.
    if (version > (uint32_t)kNewestFormatVersion)
        return kVersionTooNew;
    m_FormatVersion = (int32_t)version;

    const uint64_t readableAfterStart = m_ReadableLength - m_StartOffset;
    uint8_t endianness;
    uint64_t metadataStart;
    uint64_t metadataProperSize;
    uint64_t dataOffset;
    uint64_t dataEnd;
    if (version < 9)
    {
        // Before version 9 the metadata lies at the tail of the file. With a file size of 1000 and
        // a metadata size of 200 the block starts at 800, its first byte gives the byte order, the
        // parser gets the 199 bytes from 801 on, and objects must end by 800. The size checks keep
        // both subtractions from wrapping.
        if (metadataSize == 0 || metadataSize > fileSize || fileSize > readableAfterStart)
            return kDamaged;
        const uint64_t blockStart = (uint64_t)fileSize - metadataSize;
        if (!m_ReadCache->DirectRead(&endianness, m_StartOffset + blockStart, 1))
            return kDamaged;
        metadataStart = blockStart + 1;
        metadataProperSize = metadataSize - 1;
        dataOffset = 0;
        dataEnd = blockStart;
    }
    else
    {
        // From version 9 on the metadata follows the header and object starts count from the
        // header's data offset: an offset of 4096 and a stored start of 16 put an object at 4112.
        // Objects may reach up to the file size.
        if (headerDataOffset > fileSize || fileSize > readableAfterStart || fileSize == 0 ||
            fileSize == 0xFFFFFFFFu)
            return kDamaged;
        // The metadata must lie inside the file.
        if (fileSize < kHeaderSize || metadataSize > fileSize - kHeaderSize)
            return kDamaged;
        endianness = header[16];
        metadataStart = kHeaderSize;
        metadataProperSize = metadataSize;
        dataOffset = headerDataOffset;
        dataEnd = fileSize;
    }
    if (endianness > 1)
        return kDamaged;
    // Picks the parser below, and later the word order in ExtractScriptReferences and the reader
    // in ReadObject.
    m_Swapped = endianness == 1;

    dynamic_array<uint8_t> block(kMemSerialization);
    block.resize_uninitialized((size_t)metadataProperSize);
    // The block can be empty, from a metadata size of 1 before version 9 or of 0 later. Nothing is
    // read then, and the parser refuses the block at the first number it needs.
    if (metadataProperSize > 0 &&
        !m_ReadCache->DirectRead(block.data(), m_StartOffset + metadataStart, metadataProperSize))
        return kDamaged;

    const bool parsed =
        m_Swapped
            ? ReadMetadataSwapped(m_FormatVersion, dataOffset, block.data(), metadataProperSize, dataEnd)
            : ReadMetadata(m_FormatVersion, dataOffset, block.data(), metadataProperSize, dataEnd);
    // Formats up to 10 store no script list, so it is built here, after the parse has filled the
    // types and objects it depends on. Either failure clears the tables, so a refused file leaves
    // no half-filled ones behind.
    if (!parsed || (m_FormatVersion <= 10 && !ExtractScriptReferences()))
    {
        ClearMetadata();
        return kDamaged;
    }
    // Must run last: it needs the externals and the final script indexes, whether these were
    // stored or extracted.
    PatchRemappedClassIDs();
    return kOpened;
}

// The byte order is a template argument of the parser, so the cursor's swaps are settled at
// compile time. This form takes numbers as stored, the next one swaps them.
bool SerializedFile::ReadMetadata(int32_t version, uint64_t dataOffset, const uint8_t* block,
                                  uint64_t blockSize, uint64_t dataEnd)
{
    return ParseMetadata<false>(version, dataOffset, block, blockSize, dataEnd);
}

bool SerializedFile::ReadMetadataSwapped(int32_t version, uint64_t dataOffset, const uint8_t* block,
                                         uint64_t blockSize, uint64_t dataEnd)
{
    return ParseMetadata<true>(version, dataOffset, block, blockSize, dataEnd);
}

// Consumes the block strictly front to back: version text, build target, types, objects, script
// types, externals. Every field a version stores must be read even when its value is dropped, or
// everything after it shifts. A false return can leave the tables partly filled; ReadHeader clears
// them.
template <bool kSwapped>
bool SerializedFile::ParseMetadata(int32_t version, uint64_t dataOffset, const uint8_t* block,
                                   uint64_t blockSize, uint64_t dataEnd)
{
    MetadataCursor<kSwapped> in(block, blockSize);

    if (version >= 7)
        m_VersionText = in.Text();
    if (version >= 8)
    {
        // Earlier versions store no target: m_BuildTarget then keeps the -2 from ClearMetadata and
        // the comparison below is skipped.
        m_BuildTarget = in.I32();
        if (in.HasFailed())
            return false;
        if (m_BuildTarget != kBuildTarget)
        {
            ErrorString(
                FormatString("The file can not be loaded because it was created for another build target "
                             "that is not compatible with this platform.\nPlease make sure to build "
                             "AssetBundles using the build target platform that it is used by.\nFile's "
                             "Build target is: %d\n",
                             (int)m_BuildTarget)
                    .c_str());
            return false;
        }
    }

    // Types.
    int32_t typeCount;
    if (version >= 13)
    {
        m_HasTypeTrees = in.U8() != 0;
        typeCount = in.I32();
    }
    else
    {
        // Without a stored flag the count decides: one or more types mean that each comes with a
        // tree, none means a file without trees.
        typeCount = in.I32();
        m_HasTypeTrees = typeCount > 0;
    }
    // Four bytes is the class ID alone, the smallest entry possible. A negative count or one too
    // large for the block stops here, before the loop allocates anything.
    if (!in.CountFits(typeCount, 4))
        return false;
    for (int32_t i = 0; i < typeCount; ++i)
    {
        const int32_t classID = in.I32();
        SerializedTypeRecord record;
        if (version >= 13)
        {
            // Only a negative class ID is followed by a script ID. From version 13 on, type -1
            // thus takes 4 + 16 + 16 = 36 bytes before its tree, and type 114 takes 4 + 16 = 20.
            if (classID < 0)
                in.Words(record.scriptID);
            in.Words(record.typeHash);
        }
        if (in.HasFailed())
            return false;
        if (m_HasTypeTrees)
        {
            TypeTree* tree = VexelNew<TypeTree>(kMemTypeTree);
            const uint8_t* at = in.Position();
            // The tree parser works on the same block and moves the local position, which goes
            // back to the cursor on success. On failure the tree is deleted here, because no
            // record owns it yet.
            if (!TypeTree::ReadFromMetadata(*tree, at, in.End(), version, kSwapped))
            {
                VexelDelete(tree, kMemTypeTree);
                return false;
            }
            in.SetPosition(at);
            record.tree = tree;
        }
        SerializedTypeRecord& slot = m_Types[classID];
        // A type stored twice keeps the later record.
        VexelDelete(slot.tree, kMemTypeTree);
        slot = record;
    }

    // Versions 7 to 13 store one more word here. It is not used, but must be consumed or the
    // object count would be read from the wrong place.
    if (version >= 7 && version <= 13)
        (void)in.U32();

    // Objects.
    const int32_t objectCount = in.I32();
    // Path ID, byte start, size, type ID, class ID and script index: at least 20 bytes each.
    if (!in.CountFits(objectCount, 20))
        return false;
    m_Objects.reserve((size_t)objectCount);
    for (int32_t i = 0; i < objectCount; ++i)
    {
        SerializedObjectEntry entry;
        if (version >= 14)
        {
            // Padding stands before the entry, not after it. A version 15 entry takes 8 + 4 + 4 +
            // 4 + 2 + 2 + 1 = 25 bytes, so the next one starts 3 bytes further on, at 28.
            in.Align4();
            entry.pathID = in.I64();
        }
        else
        {
            entry.pathID = (int64_t)in.I32();
        }
        const uint32_t byteStart = in.U32();
        entry.byteSize = in.U32();
        entry.typeID = in.I32();
        entry.classID = (int16_t)in.U16();
        if (version >= 11)
        {
            entry.scriptTypeIndex = (int16_t)in.U16();
        }
        else
        {
            (void)in.U16();
            // No script for now; ExtractScriptReferences sets the index of script behaviours once
            // the parse is done.
            entry.scriptTypeIndex = -1;
        }
        entry.flag = version >= 15 ? in.U8() : 0;
        if (in.HasFailed())
            return false;
        // The sum is made in 64 bits: a data offset of 0xFFFFFFF0 and a start of 0x20 give
        // 0x100000010, which is refused instead of wrapping to 0x10. The first limit below also
        // keeps the cast back to 32 bits exact.
        const uint64_t absoluteStart = dataOffset + byteStart;
        if (absoluteStart + entry.byteSize > 0xFFFFFFFFull || absoluteStart + entry.byteSize > dataEnd)
            return false;
        entry.byteStart = (uint32_t)absoluteStart;
        m_Objects.push_back(entry);
    }

    // With no trees there is no stored layout to match against the classes, so the file's version
    // text has to agree instead. Files without objects, files with trees and builtin resources
    // skip this check.
    if (!m_Objects.empty() && !m_HasTypeTrees && (m_ReadOptions & kReadBuiltinResource) == 0 &&
        !CheckVersionText())
        return false;

    // Script types.
    if (version >= 11)
    {
        const int32_t scriptCount = in.I32();
        // Eight bytes is the smallest entry: a file index and a 32-bit path ID, as stored before
        // version 14.
        if (!in.CountFits(scriptCount, 8))
            return false;
        m_ScriptTypes.reserve((size_t)scriptCount);
        for (int32_t i = 0; i < scriptCount; ++i)
        {
            ScriptTypeReference script;
            script.fileIndex = in.I32();
            if (version >= 14)
            {
                in.Align4();
                script.pathID = in.I64();
            }
            else
            {
                script.pathID = (int64_t)in.I32();
            }
            if (in.HasFailed())
                return false;
            m_ScriptTypes.push_back(script);
        }
    }
    // An object's script index must name an entry of the list.
    for (const SerializedObjectEntry& entry : m_Objects)
    {
        // Before version 11 the list is empty and each index is -1, which passes; extraction fills
        // both in later.
        if (entry.scriptTypeIndex < -1 || entry.scriptTypeIndex >= (int32_t)m_ScriptTypes.size())
            return false;
    }

    // Externals.
    const int32_t externalCount = in.I32();
    // The fixed part of an entry: its leading text's zero byte (6 and later), GUID and type; the path
    // text may be cut by the end of the block. Before 5 an entry is its path text alone.
    const uint64_t externalMinSize = version >= 6 ? 21 : version == 5 ? 20 : 1;
    if (!in.CountFits(externalCount, externalMinSize))
        return false;
    m_Externals.reserve((size_t)externalCount);
    for (int32_t i = 0; i < externalCount; ++i)
    {
        FileIdentifier external;
        if (version >= 5)
        {
            if (version >= 6)
                (void)in.Text();
            // The four words go through the cursor one by one, so each is swapped on its own when
            // the file's byte order calls for it.
            in.Words(external.guid.m_Data);
            external.type = in.I32();
        }
        external.pathName = in.Text();
        if (in.HasFailed())
            return false;
        m_Externals.push_back(external);
    }
    if (version >= 5)
        (void)in.Text();
    return !in.HasFailed();
}

bool SerializedFile::CheckVersionText() const
{
    // With a line feed in the text, only the part after the first one counts and must be exactly
    // "2": "abc\n2" passes, "abc\n3" does not. Without one the whole text must equal kVersionText.
    const size_t lineFeed = m_VersionText.find('\n');
    const bool matches = lineFeed != core::string::npos ? m_VersionText.substr(lineFeed + 1) == "2"
                                                        : m_VersionText == kVersionText;
    if (matches)
        return true;
    ErrorString((core::string("Invalid serialized file version. File: \"") + GetPathName() +
                 "\". Expected version: " + kVersionText + ". Actual version: " + m_VersionText + ".")
                    .c_str());
    return false;
}

// Finds where the script reference lies in each script behaviour by adding up the stored sizes of
// the fields before it in the type's tree, then reads it from the object's data. One behaviour
// whose reference cannot be found fails the whole open.
bool SerializedFile::ExtractScriptReferences()
{
    for (SerializedObjectEntry& entry : m_Objects)
    {
        if (entry.classID != kCodeBehaviourClassID)
            continue;
        auto found = m_Types.find(entry.typeID);
        const TypeTree* tree = found != m_Types.end() ? found->second.tree : nullptr;
        bool located = false;
        uint64_t offset = 0;
        if (tree != nullptr)
        {
            for (TypeTreeIterator child = tree->Root().FirstChild(); !child.IsNull(); child = child.Next())
            {
                const TypeTreeNode& node = *child.GetNode();
                // A negative size gives no fixed length to add, so no later offset can be worked
                // out. The search ends with the reference not located. This test comes before the
                // name test, so it holds for m_Script itself too.
                if (node.m_ByteSize < 0)
                    break;
                if (std::strcmp(child.Name(), "m_Script") == 0)
                {
                    located = true;
                    break;
                }
                // A 12-byte field followed by a 1-byte field with the align flag moves the offset
                // from 0 to 12, then 13, then up to 16 for the next field.
                offset += (uint64_t)node.m_ByteSize;
                if ((node.m_MetaFlag & kMetaAlignAfter) != 0)
                    offset = (offset + 3) & ~(uint64_t)3;
            }
        }
        // The reference must lie inside the object's own data.
        uint8_t stored[8];
        // At offset 16 the object needs at least 24 bytes. This is tested before the read, which
        // would otherwise take bytes of whatever follows the object.
        if (!located || offset + sizeof(stored) > entry.byteSize ||
            !m_ReadCache->DirectRead(stored, m_StartOffset + entry.byteStart + offset, sizeof(stored)))
        {
            ErrorString("Script extraction failure");
            return false;
        }
        uint32_t words[2];
        std::memcpy(words, stored, sizeof(words));
        // DirectRead delivers the bytes as stored, so the swap the metadata cursor does elsewhere
        // has to be done by hand.
        if (m_Swapped)
        {
            words[0] = __builtin_bswap32(words[0]);
            words[1] = __builtin_bswap32(words[1]);
        }
        ScriptTypeReference script;
        script.fileIndex = (int32_t)words[0];
        // The cast through int32_t keeps the sign: 0xFFFFFFFF becomes -1, not 4294967295, as for
        // path IDs read from the metadata.
        script.pathID = (int64_t)(int32_t)words[1];
        size_t index = 0;
        // Behaviours with the same reference share one entry, so the list holds each script once,
        // in order of first appearance. Ending at the size means that the script is new.
        while (index < m_ScriptTypes.size() && (m_ScriptTypes[index].fileIndex != script.fileIndex ||
                                                m_ScriptTypes[index].pathID != script.pathID))
            ++index;
        if (index == m_ScriptTypes.size())
        {
            // The index is stored in 16 bits.
            if (index > 0x7fff)
            {
                ErrorString("Script extraction failure");
                return false;
            }
            m_ScriptTypes.push_back(script);
        }
        entry.scriptTypeIndex = (int16_t)index;
    }
    return true;
}

// Gives objects stored under some class IDs the ID used now. The type ID is left alone, because it
// is the key to the type record and its tree. Where class and type ID then differ, ReadObject
// skips the layout comparison and, if there is a tree, reads by matching.
void SerializedFile::PatchRemappedClassIDs()
{
    for (SerializedObjectEntry& entry : m_Objects)
    {
        switch (entry.classID)
        {
        case kCodeBehaviourClassID:
        {
            if (entry.scriptTypeIndex < 0 || entry.scriptTypeIndex >= (int32_t)m_ScriptTypes.size())
                break;
            const ScriptTypeReference& script = m_ScriptTypes[(size_t)entry.scriptTypeIndex];
            // File indexes count the externals from 1: index 1 names m_Externals[0]. An index of 0
            // or less, or one past the list, names no external, and the object keeps its class.
            if (script.fileIndex <= 0 || script.fileIndex > (int32_t)m_Externals.size())
                break;
            if (script.pathID == kBuiltinScriptPathID &&
                IsDefaultResourcesFile(m_Externals[(size_t)script.fileIndex - 1]))
            {
                entry.classID = 218;
                // The object is no longer a script behaviour, so GetProduceData must hand out an
                // empty script reference for it.
                entry.scriptTypeIndex = -1;
            }
            break;
        }
        case 241:
            entry.classID = 240;
            break;
        case 243:
            entry.classID = 273;
            break;
        case 245:
            entry.classID = 272;
            break;
        case 1012:
            entry.classID = 1011;
            break;
        default:
            break;
        }
    }
}

// Lookups ------------------------------------------------------------------------------------------

const SerializedObjectEntry* SerializedFile::FindObject(int64_t pathID) const
{
    const SerializedObjectEntry* begin = m_Objects.data();
    const SerializedObjectEntry* end = begin + m_Objects.size();
    // A binary search, which needs the entries in ascending path ID order. They are kept in the
    // order the file stores them, so code that adds entries must keep that order. The result is
    // the first entry not below the ID, hence the test for equality.
    const SerializedObjectEntry* found = std::lower_bound(
        begin, end, pathID, [](const SerializedObjectEntry& entry, int64_t id) { return entry.pathID < id; });
    return found != end && found->pathID == pathID ? found : nullptr;
}

bool SerializedFile::IsAvailable(int64_t pathID) const
{
    return FindObject(pathID) != nullptr;
}

int32_t SerializedFile::GetClassID(int64_t pathID) const
{
    const SerializedObjectEntry* entry = FindObject(pathID);
    // This is the class after PatchRemappedClassIDs, which can differ from the stored one. An
    // unknown path ID gives 0.
    return entry != nullptr ? entry->classID : 0;
}

bool SerializedFile::GetProduceData(int64_t pathID, int32_t& classID, ScriptTypeReference& script,
                                    MemoryLabel& label) const
{
    const SerializedObjectEntry* entry = FindObject(pathID);
    if (entry == nullptr)
        return false;
    classID = entry->classID;
    // Emptied first, so an object without a script does not leave the caller's earlier value in
    // place. For an unknown path ID the method has already returned with its outputs untouched.
    script = ScriptTypeReference{};
    if (entry->scriptTypeIndex >= 0 && entry->scriptTypeIndex < (int32_t)m_ScriptTypes.size())
        script = m_ScriptTypes[(size_t)entry->scriptTypeIndex];
    label = m_ObjectLabel;
    return true;
}

void SerializedFile::GetAllFileIDs(dynamic_array<int64_t>& out) const
{
    for (const SerializedObjectEntry& entry : m_Objects)
    {
        // Lists only objects whose class is registered and has a factory; the rest stay in the
        // table but could not be made. The IDs are appended to what the caller's array already
        // holds.
        const ClassRTTI* rtti = GetClassRTTI(entry.classID);
        if (rtti != nullptr && rtti->factory != nullptr)
            out.push_back(entry.pathID);
    }
}

int64_t SerializedFile::GetHighestID() const
{
    // The last entry has the highest ID only because of the ascending order FindObject relies on
    // too.
    return m_Objects.empty() ? 0 : m_Objects.back().pathID;
}

SerializedTypeRecord& SerializedFile::GetTypeRecord(int32_t typeID)
{
    // An unknown type ID gets a new record without a tree, so ReadObject always has a record to
    // work with and then reads without matching.
    return m_Types[typeID];
}

void SerializedFile::AddExternalRef(const FileIdentifier& external)
{
    m_Externals.push_back(external);
}

int32_t SerializedFile::GetExternalCount() const
{
    return (int32_t)m_Externals.size();
}

const FileIdentifier& SerializedFile::GetExternal(int32_t index) const
{
    // The index counts from 0 and is not checked, so it must lie below GetExternalCount(). A
    // stored file index counts from 1 and has to be lowered by one first.
    return m_Externals[(size_t)index];
}

// Reading objects ----------------------------------------------------------------------------------

void SerializedFile::ReportLayoutMismatch(Object& object, uint64_t readCount, uint64_t expectedCount) const
{
    const int32_t classID = object.GetClassID();
    if (classID == kCodeBehaviourClassID)
    {
        // The name can be null, when no hook is installed or the script is not loaded, and the
        // message then says so.
        const char* scriptName = SerializeScripting::GetScriptClassNameOfBehaviour(object);
        const core::string name = scriptName != nullptr ? FormatString("probably %s?", scriptName)
                                                        : core::string("script unknown or not yet loaded");
        ErrorStringObject(FormatString("A script behaviour (%s) has a different serialization layout when "
                                       "loading. (Read %d bytes but expected %d bytes)\nDid you #ifdef "
                                       "VEXEL_EDITOR a section of your serialized properties in any of your "
                                       "scripts?",
                                       name.c_str(), (int)readCount, (int)expectedCount)
                              .c_str(),
                          object.GetInstanceID());
        return;
    }
    ErrorStringObject(
        FormatString("Mismatched serialization in the builtin class '%s'. (Read %d bytes but expected "
                     "%d bytes)",
                     ClassIDToString(classID), (int)readCount, (int)expectedCount)
            .c_str(),
        object.GetInstanceID());
}

// Fills an object the caller has already made. It compares the type's layout once, reads with the
// reader that fits, then reports size differences. When false comes back after reading began, the
// object may be partly filled and its persistent state is already set.
bool SerializedFile::ReadObject(int64_t pathID, int32_t mode, bool persistent, Object& object,
                                TypeTree** outStoredTree, bool* outSafeLoaded)
{
    if (outStoredTree != nullptr)
        *outStoredTree = nullptr;
    if (outSafeLoaded != nullptr)
        *outSafeLoaded = false;
    const SerializedObjectEntry* entry = FindObject(pathID);
    if (entry == nullptr || m_ReadCache == nullptr)
        return false;
    SerializedTypeRecord& record = GetTypeRecord(entry->typeID);

    // Once per type: does the stored layout still match the class's?
    if (m_HasTypeTrees && object.GetClassID() == entry->typeID &&
        record.compareState == SerializedTypeRecord::kNotCompared)
    {
        // The result is kept in the record, so the first object read answers for later ones of its
        // type. Entries whose type ID is not the object's class ID, such as types with a negative
        // ID, are never compared and keep kNotCompared.
        TypeTree current;
        GenerateTypeTree(object, current, m_ReadOptions | kTreeGenerationFlag);
        const bool equal = record.tree != nullptr && TypeTreesEqual(record.tree->Root(), current.Root());
        record.compareState = equal ? SerializedTypeRecord::kEqual : SerializedTypeRecord::kDifferent;
    }

    const uint32_t flags = m_ReadOptions | kTransferFileRelativeReferences |
                           (m_Swapped ? kTransferSwapEndian : 0u) | (mode == 1 ? kLoadingThreadFlag : 0u);
    object.SetIsPersistent(persistent);
    const uint64_t position = m_StartOffset + entry->byteStart;
    const uint64_t byteSize = entry->byteSize;
    const MemoryLabel label = object.GetMemoryLabel();

    // The readers log what they refused; a failed read is reported to the caller, which must not
    // publish the object.
    bool failed = false;
    // Not compared is treated like different: the quick readers below take the fields in the
    // class's own order and never look at the tree, so with a tree at hand they need a proven
    // match. Without a tree there is nothing to match and they are the only way.
    if (record.tree != nullptr && record.compareState != SerializedTypeRecord::kEqual)
    {
        TypeTreeMatchingReader reader;
        CacheReadCursor& cursor = reader.Setup(record.tree->Root(), position, byteSize, flags, label);
        cursor.InitRead(*m_ReadCache, position, byteSize);
        // The stored layout may lack fields the class has now, so the object is reset before the
        // transfer instead of keeping whatever it held in them.
        object.Reset();
        object.TransferReadConverted(reader);
        const uint64_t consumed = reader.GetStoredRootSize();
        cursor.EndRead();
        failed = reader.HasFailed();
        // Set before the failure test further down, so it can be true although the method returns
        // false. The stored tree is handed out on success only.
        if (outSafeLoaded != nullptr)
            *outSafeLoaded = true;
        // Only a size beyond the object's data is reported here; the other readers must consume
        // the exact number of bytes.
        if (consumed > byteSize)
            ReportLayoutMismatch(object, consumed, byteSize);
    }
    else
    {
        uint64_t end;
        if (m_Swapped)
        {
            SwappedBinaryReader reader(flags, label);
            reader.GetCursor().InitRead(*m_ReadCache, position, byteSize);
            object.TransferReadSwapped(reader);
            end = reader.GetCursor().EndRead();
            failed = reader.HasFailed();
        }
        else
        {
            SequentialBinaryReader reader(flags, label);
            CacheReadCursor& cursor = reader.GetCursor();
            // Only this reader is given the side images. The pointers are borrowed from
            // m_ResourceImages, with null for an empty slot, and must be set on the cursor in slot
            // order.
            CacheResourceImage* images[ResourceImage::kSlotCount];
            for (int32_t slot = 0; slot < ResourceImage::kSlotCount; ++slot)
                images[slot] = m_ResourceImages.images[slot] != nullptr
                                   ? &m_ResourceImages.images[slot]->GetCacheImage()
                                   : nullptr;
            cursor.SetResourceImages(images[0], images[1], images[2]);
            cursor.InitRead(*m_ReadCache, position, byteSize);
            object.TransferRead(reader);
            end = cursor.EndRead();
            failed = reader.HasFailed();
        }
        // EndRead gives a position in the file, not a count: a start of 4112 and an end of 4172
        // make 60 bytes. An end before the start counts as 0 instead of wrapping.
        const uint64_t consumed = end >= position ? end - position : 0;
        // A difference in size is logged but does not fail the read; the return value follows the
        // reader's own HasFailed().
        if (consumed != byteSize)
            ReportLayoutMismatch(object, consumed, byteSize);
    }
    if (failed)
        return false;

    // The tree stays owned by the type record, so the caller must not delete it or keep it past
    // the next ClearMetadata.
    if (outStoredTree != nullptr)
        *outStoredTree = record.tree;
    if ((m_ReadOptions & kReadBuiltinResource) != 0)
    {
        // This object's header word only: a game object's override would pass the flags on to its
        // components, other objects that may still be in use elsewhere; they get their own on read.
        object.Object::SetHideFlags(object.GetHideFlags() | kAllHideFlags);
    }
    return true;
}
