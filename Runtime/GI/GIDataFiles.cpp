/*
 * Turns a hash into precomputed GI objects read from disk and keeps them in a store keyed by that
 * hash. A store load calls the reader for its tag, which goes through ReadTag: build the file
 * name, open it, wrap it in a page-buffered stream, and let a parser build the object. The store
 * holds a new system or probe set as added until CommitAdded moves its key to the loaded set. The
 * unload sweeps look only at the loaded set, so keys added since the last commit survive them.
 */
#include "Runtime/GI/GIDataFiles.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/FileSystem/FileAccessor.h"
#include "Runtime/Serialize/FileSystem/FileEntry.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"

namespace
{
// Must stay a power of two, because Read masks with it to find the page start, and no larger than
// m_Page, which is filled up to this size.
constexpr uint64_t kPageSize = 4096;
// A side larger than this is refused before any size arithmetic (the kit's systems are far smaller).
constexpr int32_t kMaxGIImageSide = 16384;

// The four bytes are taken as stored, with no byte swap.
bool ReadInt32(GIKit::IGeoStream& s, int32_t& out)
{
    return s.Read(&out, 4, 1) == 1 && s.IsOk();
}

// width x height 32-bit values that must all be in the stream.
bool ReadTexels(GIKit::IGeoStream& s, int32_t width, int32_t height, std::vector<uint32_t>& out)
{
    // The sides are checked before they are multiplied, so a negative value can't turn into a huge
    // unsigned count.
    if (width < 0 || height < 0 || width > kMaxGIImageSide || height > kMaxGIImageSide)
        return false;
    const uint64_t count = (uint64_t)width * (uint64_t)height;
    // Comparing with what is left in the stream before the resize keeps a damaged header from
    // causing a large allocation: 16384 x 16384 would ask for 1 GiB.
    if (count * 4 > s.Remaining())
        return false;
    out.resize((size_t)count);
    return count == 0 || (s.Read(out.data(), 4, (size_t)count) == count && s.IsOk());
}

// Opens, wraps the accessor in the stream, runs the reader; the shared path of every tag.
template <class T, class Reader>
bool ReadTag(std::unique_ptr<T>& out, const core::string& folder, const Hash128& hash, const char* tag,
             int32_t platformIndex, bool quiet, Reader reader)
{
    // Cleared first, so that after any failure the caller holds null and not an earlier object.
    out.reset();
    FileAccessor file;
    const core::string name = GetGIFileName(hash, tag, platformIndex);
    if (!OpenGIFile(file, folder, name, quiet))
        return false;
    {
        // The inner scope ends the stream's life before the file under it is closed.
        VexelGeoStream stream(file);
        out = reader(stream);
    }
    file.Close();
    if (out != nullptr)
        return true;
    // In quiet mode a file that opens but doesn't parse still gives true with a null object, so
    // callers must test the pointer as well as the result.
    if (quiet)
        return true;
    ReportLogMessage(FormatString("Failed reading from: '%s'.\n", name.c_str()).c_str(), 0, "", __LINE__,
                     kLogModeError, 0, 0, nullptr);
    return false;
}
} // namespace

VexelGeoStream::VexelGeoStream(FileAccessor& file) : m_File(file) {}

uint64_t VexelGeoStream::Remaining() const
{
    // A position past the end gives 0; a plain subtraction would wrap to a huge unsigned value.
    const uint64_t size = const_cast<FileAccessor&>(m_File).Size();
    return m_Position < size ? size - m_Position : 0;
}

// Serves small reads from one buffered page and sends those that cross a page boundary straight to
// the file. At position 4090, a 4-byte read ends at 4094 and loads page 0, while an 8-byte read
// would end at 4098 and bypasses the buffer. The position moves only when the whole request
// succeeds.
size_t VexelGeoStream::Read(void* destination, size_t elementSize, size_t count)
{
    const uint64_t bytes = (uint64_t)elementSize * (uint64_t)count;
    if (bytes == 0)
        return 0;
    // Catches a product that wrapped: elements of 8 bytes with a count of 2^61 + 1 give 8 bytes,
    // and 8 / count is 0, not 8.
    if (count != 0 && bytes / count != elementSize)
    {
        m_Ok = false;
        return 0;
    }
    // Reads and writes share m_Page, so pending written bytes must reach the file before a page
    // load overwrites them.
    if (!FlushPage())
        return 0;
    const bool buffered = m_Position >= m_PageStart && m_Position + bytes <= m_PageStart + m_PageCount;
    const uint64_t page = m_Position & ~(kPageSize - 1);
    if (!buffered && m_Position + bytes <= page + kPageSize)
    {
        uint64_t got = 0;
        if (!m_File.ReadAt(page, kPageSize, m_Page, &got))
        {
            m_PageCount = 0;
            m_Ok = false;
            return 0;
        }
        m_PageStart = page;
        m_PageCount = got;
    }
    // Tested again because the page just loaded may be short at the end of the file. A request
    // beyond its bytes then takes the direct read, which fails unless it gets the full size.
    if (m_Position >= m_PageStart && m_Position + bytes <= m_PageStart + m_PageCount)
        std::memcpy(destination, m_Page + (m_Position - m_PageStart), (size_t)bytes);
    else
    {
        uint64_t got = 0;
        if (!m_File.ReadAt(m_Position, bytes, destination, &got) || got != bytes)
        {
            m_Ok = false;
            // Only whole elements are reported: 10 bytes of 4-byte elements count as 2.
            return (size_t)(got / elementSize);
        }
    }
    m_Position += bytes;
    return count;
}

bool VexelGeoStream::FlushPage()
{
    if (!m_PageDirty)
        return true;
    uint64_t written = 0;
    // Cleared before the write, so a failed page is not tried again; the failure stays visible
    // through m_Ok.
    m_PageDirty = false;
    if (!m_File.WriteAt(m_PageStart, m_PageCount, m_Page, &written) || written != m_PageCount)
    {
        m_Ok = false;
        return false;
    }
    return true;
}

size_t VexelGeoStream::Write(const void* source, size_t elementSize, size_t count)
{
    const uint64_t bytes = (uint64_t)elementSize * (uint64_t)count;
    if (bytes == 0)
        return 0;
    // Bytes join the pending page only if they follow directly on its end and still fit. With 4000
    // bytes pending, a write of 200 would make 4200, so the 4000 are flushed and the 200 start a
    // new page.
    const bool continues =
        m_PageDirty && m_Position == m_PageStart + m_PageCount && m_PageCount + bytes <= kPageSize;
    if (!continues)
    {
        if (!FlushPage())
            return 0;
        // A write page starts at the current position, not at a multiple of kPageSize as a read
        // page does. The zero count also stops Read from serving old bytes after a direct write.
        m_PageStart = m_Position;
        m_PageCount = 0;
    }
    if (m_PageCount + bytes <= kPageSize)
    {
        std::memcpy(m_Page + m_PageCount, source, (size_t)bytes);
        m_PageCount += bytes;
        m_PageDirty = true;
    }
    else
    {
        uint64_t written = 0;
        if (!m_File.WriteAt(m_Position, bytes, source, &written) || written != bytes)
        {
            m_Ok = false;
            return 0;
        }
    }
    m_Position += bytes;
    return count;
}

bool VexelGeoStream::Seek(uint64_t position)
{
    // Leaves a pending page alone: it keeps its own start offset, and the next Read or
    // non-adjoining Write flushes it there. The position isn't checked against the file size; a
    // later read past the end fails instead.
    m_Position = position;
    return true;
}

const char* GetGISolverName(int32_t platformIndex)
{
    // The index selects the name directly, so the order matters. -1 gives the same name as index
    // 5, and other values outside 0 to 5 give "nil".
    static const char* const kNames[] = {"ref", "sse", "nil", "ps3", "nil", "neo"};
    if (platformIndex == -1)
        return "neo";
    return platformIndex >= 0 && platformIndex <= 5 ? kNames[platformIndex] : "nil";
}

core::string GetGIFileName(const Hash128& hash, const char* tag, int32_t platformIndex)
{
    const core::string text = Hash128ToString(hash);
    core::string extension = tag;
    // Only these three tags have a solver name in their extension. A hash whose text starts with
    // "ab" goes in subfolder "ab"; tag "rsc" with index 1 ends in ".rsc.sse", while "vis" ends in
    // ".vis" whatever the index.
    if (std::strcmp(tag, "iws") == 0 || std::strcmp(tag, "rsc") == 0 || std::strcmp(tag, "rpc") == 0)
        extension = extension + "." + GetGISolverName(platformIndex);
    return AddPathExtension(JoinPath(text.substr(0, 2), text), extension);
}

bool OpenGIFile(FileAccessor& file, const core::string& folder, const core::string& fileName, bool quiet)
{
    auto tryOpen = [&](const core::string& dir)
    {
        const core::string path = ResolveFilePath(JoinPath(dir, fileName).c_str());
        FileEntry entry(path.c_str());
        return file.Open(entry, kFileModeRead);
    };
    bool open = tryOpen(folder);
    // Archive folders get a second try in a "Lightmaps" folder beside the parent of the given one:
    // "archive:/a/b/c" falls back to "archive:/a/Lightmaps".
    if (!open && folder.rfind("archive:/", 0) == 0)
        open = tryOpen(JoinPath(RemoveLastPathComponent(RemoveLastPathComponent(folder)), "Lightmaps"));
    if (!open && !quiet)
        ReportLogMessage(FormatString("Failed opening GI file: '%s'.\n", fileName.c_str()).c_str(), 0, "",
                         __LINE__, kLogModeError, 0, 0, nullptr);
    return open;
}

std::unique_ptr<GIKit::VisibilityData> ReadVisibilityFromStream(GIKit::IGeoStream& s)
{
    int32_t length = 0;
    // The length prefix comes from the file, so it is checked against the remaining bytes before
    // it sizes the buffer. A length of 0 is accepted and reaches FinishVisibilityData as an empty
    // block.
    if (!ReadInt32(s, length) || length < 0 || (uint64_t)length > s.Remaining())
        return nullptr;
    std::vector<uint8_t> bytes((size_t)length);
    if (length != 0 && (s.Read(bytes.data(), 1, (size_t)length) != (size_t)length || !s.IsOk()))
        return nullptr;
    return GIKit::FinishVisibilityData(bytes.data(), bytes.size());
}

std::unique_ptr<RadiosityNormalTexture> ReadNormalTextureFromStream(GIKit::IGeoStream& s)
{
    auto out = std::make_unique<RadiosityNormalTexture>();
    if (!ReadInt32(s, out->width) || !ReadInt32(s, out->height) ||
        !ReadTexels(s, out->width, out->height, out->texels))
        return nullptr;
    return out;
}

std::unique_ptr<GIImageRecord> ReadImageFromStream(GIKit::IGeoStream& s)
{
    auto out = std::make_unique<GIImageRecord>();
    if (!ReadInt32(s, out->width) || !ReadInt32(s, out->height))
        return nullptr;
    // An image with a zero side is valid and has no values, so nothing more is read. Negative
    // sides still go to ReadTexels to be refused, even when their product is positive, as with -2
    // x -3. The 64-bit product can't overflow.
    if ((int64_t)out->width * (int64_t)out->height > 0 || out->width < 0 || out->height < 0)
        if (!ReadTexels(s, out->width, out->height, out->values))
            return nullptr;
    return out;
}

bool ReadGIInputWorkspace(std::unique_ptr<GIKit::InputWorkspace>& out, const core::string& folder,
                          const Hash128& hash, int32_t platformIndex, bool quiet)
{
    return ReadTag(out, folder, hash, "iws", platformIndex, quiet,
                   [](GIKit::IGeoStream& s) { return GIKit::ReadInputWorkspace(s, 4); });
}
bool ReadGIVisibility(std::unique_ptr<GIKit::VisibilityData>& out, const core::string& folder,
                      const Hash128& hash, int32_t, bool quiet)
{
    // The platform index is ignored here, as in the other readers that pass -1, since their tags
    // have no solver name.
    return ReadTag(out, folder, hash, "vis", -1, quiet, &ReadVisibilityFromStream);
}
bool ReadGISystemCore(std::unique_ptr<GIKit::RadSystemCore>& out, const core::string& folder,
                      const Hash128& hash, int32_t platformIndex, bool quiet)
{
    return ReadTag(out, folder, hash, "rsc", platformIndex, quiet,
                   [](GIKit::IGeoStream& s) { return GIKit::ReadRadSystemCore(s, 0); });
}
bool ReadGIAlbedoWorkspace(std::unique_ptr<GIKit::TextureAlbedoWorkspaceMaterialData>& out,
                           const core::string& folder, const Hash128& hash, int32_t, bool quiet)
{
    return ReadTag(out, folder, hash, "taw", -1, quiet,
                   [](GIKit::IGeoStream& s) { return GIKit::ReadAlbedoWorkspace(s, 1); });
}
bool ReadGINormalTexture(std::unique_ptr<RadiosityNormalTexture>& out, const core::string& folder,
                         const Hash128& hash, int32_t, bool quiet)
{
    return ReadTag(out, folder, hash, "rnt", -1, quiet, &ReadNormalTextureFromStream);
}
bool ReadGIImage(std::unique_ptr<GIImageRecord>& out, const core::string& folder, const Hash128& hash,
                 int32_t, bool quiet)
{
    return ReadTag(out, folder, hash, "ecm", -1, quiet, &ReadImageFromStream);
}
bool ReadGIProbeSet(std::unique_ptr<GIKit::RadProbeSetCore>& out, const core::string& folder,
                    const Hash128& hash, int32_t platformIndex, bool quiet)
{
    return ReadTag(out, folder, hash, "rpc", platformIndex, quiet,
                   [](GIKit::IGeoStream& s) { return GIKit::ReadProbeSetCore(s, ~0u); });
}

bool RadiosityData::GetAlbedoSize(int32_t& width, int32_t& height) const
{
    width = height = 0;
    if (systemCore == nullptr)
        return false;
    width = systemCore->width;
    height = systemCore->height;
    return true;
}

uint8_t* RadiosityData::GetAlbedoBuffer()
{
    int32_t w, h;
    if (!GetAlbedoSize(w, h))
        return nullptr;
    // Both buffers are allocated together on first use, zeroed, at 4 bytes per texel: a 64 x 32
    // core gets 8192 bytes each. The pointers hold until the core is loaded again or the system is
    // unloaded.
    if (albedo.empty())
    {
        albedo.assign((size_t)w * (size_t)h * 4, 0);
        emission.assign((size_t)w * (size_t)h * 4, 0);
    }
    return albedo.data();
}

uint8_t* RadiosityData::GetEmissionBuffer()
{
    // Goes through GetAlbedoBuffer because that is where emission is allocated.
    return GetAlbedoBuffer() != nullptr ? emission.data() : nullptr;
}

GIDataStore::~GIDataStore() = default;

bool GIDataStore::LoadSystemInputWorkspace(const core::string& folder, const Hash128& hash)
{
    std::unique_ptr<GIKit::InputWorkspace> object;
    if (!ReadGIInputWorkspace(object, folder, hash, -1, false) || object == nullptr)
        return false;
    // This may create the entry before any core exists. The key isn't marked as added, so
    // IsSystemLoaded depends on LoadSystemCore alone, and FindSystem can return an entry with a
    // null systemCore.
    m_Systems[hash].inputWorkspace = std::move(object);
    return true;
}

bool GIDataStore::LoadSystemVisibility(const core::string& folder, const Hash128& hash)
{
    std::unique_ptr<GIKit::VisibilityData> object;
    if (!ReadGIVisibility(object, folder, hash, -1, false) || object == nullptr)
        return false;
    m_Systems[hash].visibility = std::move(object);
    return true;
}

bool GIDataStore::LoadSystemCore(const core::string& folder, const Hash128& hash)
{
    std::unique_ptr<GIKit::RadSystemCore> core;
    // A core that can't be read leaves an existing entry as it was, unlike a missing normal
    // texture or image below.
    if (!ReadGISystemCore(core, folder, hash, -1, false) || core == nullptr)
        return false;
    std::unique_ptr<RadiosityNormalTexture> normals;
    std::unique_ptr<GIImageRecord> image;
    const bool haveNormals = ReadGINormalTexture(normals, folder, hash, -1, false) && normals != nullptr;
    const bool haveImage = haveNormals && ReadGIImage(image, folder, hash, -1, false) && image != nullptr;
    if (!haveNormals || !haveImage)
    {
        // A core is kept only with its normal texture and image. Without them the whole entry
        // goes, including a workspace or visibility data loaded earlier under this hash.
        UnloadSystem(hash);
        return false;
    }
    RadiosityData& data = m_Systems[hash];
    data.systemCore = std::move(core);
    data.normalTexture = std::move(normals);
    data.image = std::move(image);
    data.corePath = JoinPath(folder, GetGIFileName(hash, "rsc", -1));
    // The new core may have another size, so the old buffers are emptied and GetAlbedoBuffer
    // allocates them afresh.
    data.albedo.clear();
    data.emission.clear();
    m_AddedSystems.Insert(hash);
    return true;
}

bool GIDataStore::LoadSystemAlbedoWorkspace(const core::string& folder, const Hash128& hash)
{
    std::unique_ptr<GIKit::TextureAlbedoWorkspaceMaterialData> object;
    if (!ReadGIAlbedoWorkspace(object, folder, hash, -1, false) || object == nullptr)
        return false;
    m_Systems[hash].albedoWorkspace = std::move(object);
    return true;
}

bool GIDataStore::LoadProbeSet(const core::string& folder, const Hash128& hash)
{
    std::unique_ptr<GIKit::RadProbeSetCore> object;
    if (!ReadGIProbeSet(object, folder, hash, -1, false) || object == nullptr)
        return false;
    m_ProbeSets[hash] = std::move(object);
    m_AddedProbeSets.Insert(hash);
    return true;
}

void GIDataStore::UnloadSystem(const Hash128& hash)
{
    // Destroys the entry, so pointers from FindSystem and buffers taken from it must no longer be
    // in use.
    m_Systems.erase(hash);
    m_LoadedSystems.Erase(hash);
    m_AddedSystems.Erase(hash);
}

void GIDataStore::UnloadProbeSet(const Hash128& hash)
{
    m_ProbeSets.erase(hash);
    m_LoadedProbeSets.Erase(hash);
    m_AddedProbeSets.Erase(hash);
}

void GIDataStore::UnloadSystemsNotIn(const std::vector<Hash128>& sorted)
{
    // A copy, because UnloadSystem erases from m_LoadedSystems during the loop. The argument must
    // be ordered by Hash128Less, or the binary search can miss keys and unload systems that should
    // stay.
    const std::vector<Hash128> loaded = m_LoadedSystems.Get();
    if (loaded == sorted)
        return;
    for (const Hash128& hash : loaded)
        if (!std::binary_search(sorted.begin(), sorted.end(), hash, &Hash128Less))
            UnloadSystem(hash);
}

void GIDataStore::UnloadProbeSetsNotIn(const std::vector<Hash128>& sorted)
{
    // Copied for the same reason as in UnloadSystemsNotIn, with the same ordering needed of the
    // argument.
    const std::vector<Hash128> loaded = m_LoadedProbeSets.Get();
    if (loaded == sorted)
        return;
    for (const Hash128& hash : loaded)
        if (!std::binary_search(sorted.begin(), sorted.end(), hash, &Hash128Less))
            UnloadProbeSet(hash);
}

void GIDataStore::CommitAdded()
{
    // The keys are copied across before the added set is cleared. IsSystemLoaded answers the same
    // before and after, but from here on the unload sweeps can remove these systems.
    for (const Hash128& hash : m_AddedSystems.Get())
        m_LoadedSystems.Insert(hash);
    m_AddedSystems.Clear();
    for (const Hash128& hash : m_AddedProbeSets.Get())
        m_LoadedProbeSets.Insert(hash);
    m_AddedProbeSets.Clear();
}

RadiosityData* GIDataStore::FindSystem(const Hash128& hash)
{
    auto it = m_Systems.find(hash);
    return it != m_Systems.end() ? &it->second : nullptr;
}

const GIKit::RadProbeSetCore* GIDataStore::FindProbeSet(const Hash128& hash) const
{
    auto it = m_ProbeSets.find(hash);
    return it != m_ProbeSets.end() ? it->second.get() : nullptr;
}

bool GIDataStore::IsSystemLoaded(const Hash128& hash) const
{
    // Checks both sets, so a system counts as loaded as soon as LoadSystemCore succeeds, without
    // waiting for CommitAdded.
    return m_LoadedSystems.Find(hash) != nullptr || m_AddedSystems.Find(hash) != nullptr;
}

bool GIDataStore::IsProbeSetLoaded(const Hash128& hash) const
{
    return m_LoadedProbeSets.Find(hash) != nullptr || m_AddedProbeSets.Find(hash) != nullptr;
}
