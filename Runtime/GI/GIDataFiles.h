#pragma once
// The precomputed GI files of a scene: <folder>/<first two hex digits>/<32 hex digits>.<tag>, read
// through the engine's file accessors into the kit's objects, and the store that keeps them by hash.
// Every size a file declares is checked against the bytes that remain before anything is allocated;
// a failed read publishes nothing. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Platform/GIKit/GIKit.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/GI/GIKeySet.h"

class FileAccessor;

// The engine stream the kit reads through: a 4096-byte read-back page over a file accessor.
class VexelGeoStream : public GIKit::IGeoStream
{
public:
    explicit VexelGeoStream(FileAccessor& file);
    ~VexelGeoStream() override {}
    size_t Write(const void* source, size_t elementSize, size_t count) override;
    size_t Read(void* destination, size_t elementSize, size_t count) override;
    uint64_t Tell() const override { return m_Position; }
    bool Seek(uint64_t position) override;
    bool IsEof() const override { return m_SecondFlag; }
    bool IsOk() const override { return m_Ok; }
    uint64_t Remaining() const override;

private:
    bool FlushPage();

    FileAccessor& m_File;
    bool m_Ok = true;
    bool m_SecondFlag = false;
    uint64_t m_Position = 0;
    uint64_t m_PageStart = 0;
    uint64_t m_PageCount = 0;
    bool m_PageDirty = false;
    uint8_t m_Page[4096];
};

// "rnt": width, height, then the 32-bit texels.
struct RadiosityNormalTexture
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> texels;
};
// "ecm": a table of 32-bit values (chart indices per rendered texel).
struct GIImageRecord
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> values;
};

struct RadiosityData
{
    std::unique_ptr<GIKit::InputWorkspace> inputWorkspace;
    std::unique_ptr<GIKit::VisibilityData> visibility;
    std::unique_ptr<GIKit::RadSystemCore> systemCore;
    std::unique_ptr<GIKit::TextureAlbedoWorkspaceMaterialData> albedoWorkspace;
    std::unique_ptr<RadiosityNormalTexture> normalTexture;
    std::unique_ptr<GIImageRecord> image;
    std::vector<uint8_t> albedo;
    std::vector<uint8_t> emission;
    // Where the system core was read from, for messages that name the file.
    core::string corePath;

    // The system core's output size; 0 without a core.
    bool GetAlbedoSize(int32_t& width, int32_t& height) const;
    // Both buffers, created zero-filled on first request; null without a core.
    uint8_t* GetAlbedoBuffer();
    uint8_t* GetEmissionBuffer();
};

// The file name of a tag: "<2 digits>/<32 digits>.<tag>" with ".neo" after "iws", "rsc" and "rpc".
core::string GetGIFileName(const Hash128& hash, const char* tag, int32_t platformIndex);
const char* GetGISolverName(int32_t platformIndex);
// Opens folder/fileName for reading (with the "archive:/" fall-back to "Lightmaps" two folders up).
bool OpenGIFile(FileAccessor& file, const core::string& folder, const core::string& fileName, bool quiet);

// Readers: false when the file cannot be opened; a damaged file logs "Failed reading from: '%s'."
// and returns false (true with a null result when quiet).
bool ReadGIInputWorkspace(std::unique_ptr<GIKit::InputWorkspace>& out, const core::string& folder,
                          const Hash128& hash, int32_t platformIndex, bool quiet);
bool ReadGIVisibility(std::unique_ptr<GIKit::VisibilityData>& out, const core::string& folder,
                      const Hash128& hash, int32_t platformIndex, bool quiet);
bool ReadGISystemCore(std::unique_ptr<GIKit::RadSystemCore>& out, const core::string& folder,
                      const Hash128& hash, int32_t platformIndex, bool quiet);
bool ReadGIAlbedoWorkspace(std::unique_ptr<GIKit::TextureAlbedoWorkspaceMaterialData>& out,
                           const core::string& folder, const Hash128& hash, int32_t platformIndex,
                           bool quiet);
bool ReadGINormalTexture(std::unique_ptr<RadiosityNormalTexture>& out, const core::string& folder,
                         const Hash128& hash, int32_t platformIndex, bool quiet);
bool ReadGIImage(std::unique_ptr<GIImageRecord>& out, const core::string& folder, const Hash128& hash,
                 int32_t platformIndex, bool quiet);
bool ReadGIProbeSet(std::unique_ptr<GIKit::RadProbeSetCore>& out, const core::string& folder,
                    const Hash128& hash, int32_t platformIndex, bool quiet);

// The stream readers of the engine's own tags (the kit's objects have theirs in the kit).
std::unique_ptr<GIKit::VisibilityData> ReadVisibilityFromStream(GIKit::IGeoStream& stream);
std::unique_ptr<RadiosityNormalTexture> ReadNormalTextureFromStream(GIKit::IGeoStream& stream);
std::unique_ptr<GIImageRecord> ReadImageFromStream(GIKit::IGeoStream& stream);

class GIDataStore
{
public:
    GIDataStore() = default;
    ~GIDataStore();
    GIDataStore(const GIDataStore&) = delete;
    GIDataStore& operator=(const GIDataStore&) = delete;

    bool LoadSystemInputWorkspace(const core::string& folder, const Hash128& hash);
    bool LoadSystemVisibility(const core::string& folder, const Hash128& hash);
    bool LoadSystemCore(const core::string& folder, const Hash128& hash);
    bool LoadSystemAlbedoWorkspace(const core::string& folder, const Hash128& hash);
    bool LoadProbeSet(const core::string& folder, const Hash128& hash);
    void UnloadSystem(const Hash128& hash);
    void UnloadProbeSet(const Hash128& hash);
    void UnloadSystemsNotIn(const std::vector<Hash128>& sorted);
    void UnloadProbeSetsNotIn(const std::vector<Hash128>& sorted);
    void CommitAdded();
    RadiosityData* FindSystem(const Hash128& hash);
    const GIKit::RadProbeSetCore* FindProbeSet(const Hash128& hash) const;
    bool IsSystemLoaded(const Hash128& hash) const;
    bool IsProbeSetLoaded(const Hash128& hash) const;
    const GISortedKeySet<Hash128>& GetLoadedSystems() const { return m_LoadedSystems; }
    const GISortedKeySet<Hash128>& GetLoadedProbeSets() const { return m_LoadedProbeSets; }

private:
    struct Less
    {
        bool operator()(const Hash128& a, const Hash128& b) const { return Hash128Less(a, b); }
    };
    std::map<Hash128, RadiosityData, Less> m_Systems;
    std::map<Hash128, std::unique_ptr<GIKit::RadProbeSetCore>, Less> m_ProbeSets;
    GISortedKeySet<Hash128> m_LoadedSystems, m_AddedSystems;
    GISortedKeySet<Hash128> m_LoadedProbeSets, m_AddedProbeSets;
};
