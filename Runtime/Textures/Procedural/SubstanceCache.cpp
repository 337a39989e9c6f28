// The disk cache of generated outputs (loading behaviours 4 and 5): one folder per material in the
// active download cache, named by the material's hash, with a "%u.cache" file per output and the
// folder's "__info" list. Runs on the procedural material system's worker. A file is outside input:
// one whose header does not describe exactly the bytes it holds for the output's format, or describes
// another size or level count than the material's output, is deleted and the output is generated
// instead.
#include <cstdio>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/Core/Utilities/RegularFile.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/Serialize/FileSystem/DiskCache.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"
#include "Runtime/Textures/Procedural/SubstanceSystem.h"

namespace
{
constexpr uint64_t kHeaderBytes = 12;

bool UsesCache(const SubstanceGenerationRecord& request)
{
    return request.loadingBehavior == 4 || request.loadingBehavior == 5;
}

DiskCache* ActiveCache()
{
    DiskCacheManager* manager = GetDiskCacheManager();
    return manager != nullptr ? manager->GetActiveCache() : nullptr;
}

core::string FileName(uint32_t packageUID)
{
    return FormatString("%u.cache", packageUID);
}

void DropName(dynamic_array<core::string>& names, const core::string& name)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
        {
            names.erase(names.begin() + (ptrdiff_t)i);
            return;
        }
}

// The size the material's outputs are generated at, from its "$outputsize" input (log2 a side, as the
// kit takes it); false when the material has no such input. A value the kit refuses gives 0 x 0, which
// no file matches.
bool OutputSizeOf(const SubstanceGenerationRecord& request, int32_t& width, int32_t& height)
{
    for (const SubstanceInput& input : request.inputs)
        if (input.name == "$outputsize")
        {
            const int32_t w = SubstanceFloatToInt(input.value.scalar[0]);
            const int32_t h = SubstanceFloatToInt(input.value.scalar[1]);
            const bool valid = w >= 0 && w <= 12 && h >= 0 && h <= 12;
            width = valid ? 1 << w : 0;
            height = valid ? 1 << h : 0;
            return true;
        }
    return false;
}

// Reads one cache file into `out` (pixels through OnMalloc); false for a missing or unsound file, and
// for one whose header, however consistent with its bytes, describes another image than the output's:
// another size than the material's (when it has a size input) or another level count than the
// output's mipmap setting gives.
bool ReadCacheFile(const core::string& path, const SubstanceGenerationRecord& request,
                   const ProceduralOutputDescription& output, SubstanceOutputPixels& out)
{
    if (!FileExists(path.c_str()))
        return false;
    const uint64_t length = GetFileLength(path.c_str());
    uint8_t header[kHeaderBytes];
    if (length < kHeaderBytes || !ReadFromFile(path.c_str(), header, 0, kHeaderBytes))
        return false;
    SubstanceOutputPixels pixels;
    std::memcpy(&pixels.width, header, 2);
    std::memcpy(&pixels.height, header + 2, 2);
    pixels.extra[0] = header[4];
    pixels.extra[1] = header[5];
    pixels.mipCount = header[6];
    int32_t n = 0;
    std::memcpy(&n, header + 8, 4);
    const int64_t expected = SubstanceOutputBytes(pixels.width, pixels.height, pixels.mipCount, output.textureFormat);
    if (expected <= 0 || n != expected || length != (uint64_t)n + kHeaderBytes)
        return false;
    int32_t width = 0, height = 0;
    if (OutputSizeOf(request, width, height) && (pixels.width != width || pixels.height != height))
        return false;
    const int32_t chain = ComputeMipLevelCount(pixels.width, pixels.height, 1);
    const int32_t levels = pixels.mipCount == 0 ? chain : pixels.mipCount;
    if (levels != (output.mipmaps != 0 ? chain : 1))
        return false;
    pixels.pixels = (uint8_t*)SubstanceSystem::OnMalloc((size_t)n, 16);
    if (pixels.pixels == nullptr)
        return false;
    if (!ReadFromFile(path.c_str(), pixels.pixels, kHeaderBytes, (uint64_t)n))
    {
        SubstanceSystem::OnFree(pixels.pixels);
        return false;
    }
    out = pixels;
    return true;
}

bool WriteCacheFile(const core::string& path, const SubstanceOutputPixels& pixels, int64_t n)
{
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, &pixels.width, 2);
    std::memcpy(header + 2, &pixels.height, 2);
    header[4] = pixels.extra[0];
    header[5] = pixels.extra[1];
    header[6] = pixels.mipCount;
    const int32_t count = (int32_t)n;
    std::memcpy(header + 8, &count, 4);
    // Written beside and renamed over: a reader never sees half a file.
    const core::string temporary = TemporaryPathFor(path.c_str());
    int failure = 0;
    FILE* file = OpenRegularStream(temporary.c_str(), "wb", failure);
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(header, 1, kHeaderBytes, file) == kHeaderBytes &&
                         std::fwrite(pixels.pixels, 1, (size_t)n, file) == (size_t)n;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        DeleteFileOrDirectory(temporary.c_str());
        return false;
    }
    if (!ReplaceFileWith(temporary.c_str(), path.c_str()))
        return false;
    SetFileNoBackupFlag(path.c_str(), true);
    return true;
}
} // namespace

core::string SubstanceCacheFolderName(const Hash128& hash)
{
    core::string name;
    for (int i = 0; i < 16; ++i)
        name += FormatString("%d", (int)hash.m_Bytes[i]);
    return name;
}

int64_t SubstanceOutputBytes(int32_t width, int32_t height, int32_t mipCount, int32_t textureFormat)
{
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || !IsValidTextureFormat(textureFormat))
        return -1;
    const int32_t chain = ComputeMipLevelCount(width, height, 1);
    const int32_t levels = mipCount == 0 ? chain : mipCount;
    if (levels < 1 || levels > chain)
        return -1;
    int64_t total = 0;
    for (int32_t i = 0; i < levels; ++i)
        total += ComputeTextureSize64(std::max(width >> i, 1), std::max(height >> i, 1), (TextureFormat)textureFormat);
    return total;
}

bool LoadOutputsFromCache(SubstanceGenerationRecord& request, std::set<uint32_t>& loaded, SubstanceSystem& system)
{
    if (!UsesCache(request) || (request.flags & kSubstanceNoCacheRead) != 0)
        return false;
    DiskCache* cache = ActiveCache();
    if (cache == nullptr)
        return false;
    const core::string folder = cache->GetPath(SubstanceCacheFolderName(request.hash), true);
    if (folder.empty())
        return false;
    dynamic_array<core::string> names(kMemSubstance);
    if (!ReadItemInfo(folder, nullptr, &names) || names.empty())
        return false;
    std::map<int32_t, SubstanceOutputPixels> read;
    bool all = true;
    for (const ProceduralOutputDescription& output : request.outputs)
    {
        if (output.textureID == 0)
            continue;
        const core::string name = FileName(output.PackageUID());
        const core::string path = JoinPath(folder, name);
        SubstanceOutputPixels pixels;
        if (ReadCacheFile(path, request, output, pixels))
        {
            SubstanceOutputPixels& slot = read[output.textureID];
            SubstanceSystem::OnFree(slot.pixels);
            slot = pixels;
            loaded.insert(output.PackageUID());
            continue;
        }
        DeleteFileOrDirectory(path.c_str());
        DropName(names, name);
        all = false;
    }
    system.SetCachedOutputs(read);
    if (names.empty())
    {
        cache->RemoveItem(folder);
        DeleteFileOrDirectory(folder.c_str());
        return false;
    }
    const uint64_t now = GetUnixTime();
    WriteItemInfoAt(folder, names, now);
    cache->TouchItem(folder, now);
    return all;
}

void SaveOutputsToCache(SubstanceGenerationRecord& request, const std::map<int32_t, SubstanceOutputPixels>& outputs,
                        const std::set<uint32_t>& loaded)
{
    if (!UsesCache(request) || (request.flags & (kSubstanceCacheWritten | kSubstanceNoCacheRead)) != 0)
        return;
    DiskCache* cache = ActiveCache();
    if (cache == nullptr)
        return;
    const core::string folder = cache->GetPath(SubstanceCacheFolderName(request.hash), true);
    if (folder.empty())
        return;
    // Eviction to make room must not take the folder being written.
    const bool marked = cache->MarkInUse(folder);
    dynamic_array<core::string> names(kMemSubstance);
    if (!ReadItemInfo(folder, nullptr, &names))
        names.clear();
    for (const auto& [textureID, pixels] : outputs)
    {
        const ProceduralOutputDescription* output = nullptr;
        for (const ProceduralOutputDescription& candidate : request.outputs)
            if (candidate.textureID == textureID)
            {
                output = &candidate;
                break;
            }
        if (output == nullptr || loaded.count(output->PackageUID()) != 0 || pixels.pixels == nullptr)
            continue;
        const core::string name = FileName(output->PackageUID());
        const core::string path = JoinPath(folder, name);
        bool ok;
        if (FileExists(path.c_str()) && (output->uploadState == 3 || output->uploadState == 4))
            ok = true;
        else
        {
            const int64_t n = SubstanceOutputBytes(pixels.width, pixels.height, pixels.mipCount, output->textureFormat);
            ok = n > 0 && n <= INT32_MAX && cache->ReserveSpace((uint64_t)n + kHeaderBytes) &&
                 WriteCacheFile(path, pixels, n);
        }
        if (!ok)
        {
            DeleteFileOrDirectory(path.c_str());
            DropName(names, name);
            continue;
        }
        bool listed = false;
        for (const core::string& existing : names)
            listed = listed || existing == name;
        if (!listed)
            names.push_back(name);
    }
    if (names.empty())
    {
        if (marked)
            cache->ClearInUse(folder);
        cache->RemoveItem(folder);
        DeleteFileOrDirectory(folder.c_str());
        return;
    }
    WriteItemInfoAt(folder, names, GetUnixTime());
    cache->AddItem(folder, GetDirectorySize(folder));
    if (marked)
        cache->ClearInUse(folder);
    request.flags |= kSubstanceCacheWritten;
}
