#pragma once
// Our own small realtime radiosity kit: it stands in for the platform's realtime-GI kit that the
// engine's GI module drives. A system is a square of output texels (patches) with precomputed form
// factors between them, six environment weights each and the occluder triangles its lights' shadow
// rays test; a probe set is a list of probes with L1 spherical-harmonic weights over system texels
// and the environment. Commands are queued on the main thread and run on the thread group inside the
// per-frame update, which does one bounce per system: radiance = albedo x (direct + bounce scale x
// last irradiance) + emission, then irradiance = sum of form factor x radiance + environment weights
// x cube faces. The output is that irradiance times the indirect output scale; the next bounce takes
// it unscaled, and probe output is unscaled (the engine scales probes when it samples them). Buffers are
// double-buffered and every item writes only its own system's memory, so the bytes never depend on
// the worker count.
// Left out: clusters, terrain, directional output (output 1 is allocated only for directional
// systems and left black), cube maps other than the environment's, form factors between systems.
// Formats are our own; every size read from a stream is checked against the bytes left.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace GIKit
{
// 16 bytes; compared as two unsigned 64-bit words, the first first.
struct GeoGuid
{
    uint64_t lo = 0;
    uint64_t hi = 0;
    bool operator==(const GeoGuid& o) const { return lo == o.lo && hi == o.hi; }
    bool operator!=(const GeoGuid& o) const { return !(*this == o); }
    bool operator<(const GeoGuid& o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
};
static_assert(sizeof(GeoGuid) == 16, "a GUID is 16 bytes");

// The kit's allocator for its objects; the engine installs its own (memory labels).
class IGeoAllocator
{
public:
    virtual ~IGeoAllocator() = default;
    virtual void* Allocate(size_t size, size_t align, const char* what) = 0;
    virtual void Free(void* p) = 0;
};
class AnsiAllocator : public IGeoAllocator
{
public:
    void* Allocate(size_t size, size_t align, const char* what) override;
    void Free(void* p) override;
};
void SetGlobalAllocator(IGeoAllocator* allocator); // null restores the built-in one
IGeoAllocator& GetGlobalAllocator();

class IGeoReleasable
{
public:
    virtual void Release() = 0;

protected:
    virtual ~IGeoReleasable() = default;
};

class IGeoStream
{
public:
    virtual ~IGeoStream() = default;
    virtual size_t Write(const void* source, size_t elementSize, size_t count) = 0;
    virtual size_t Read(void* destination, size_t elementSize, size_t count) = 0;
    virtual uint64_t Tell() const = 0;
    virtual bool Seek(uint64_t position) = 0;
    virtual bool IsEof() const { return false; }
    virtual bool IsOk() const = 0;
    // Bytes between the position and the end; readers check declared sizes against it.
    virtual uint64_t Remaining() const = 0;
};

// A stream over memory, for the data builder and the tests.
class MemoryStream : public IGeoStream
{
public:
    MemoryStream() = default;
    MemoryStream(const void* data, size_t size);
    size_t Write(const void* source, size_t elementSize, size_t count) override;
    size_t Read(void* destination, size_t elementSize, size_t count) override;
    uint64_t Tell() const override { return m_Position; }
    bool Seek(uint64_t position) override;
    bool IsOk() const override { return m_Ok; }
    uint64_t Remaining() const override
    {
        return m_Position < m_Bytes.size() ? m_Bytes.size() - m_Position : 0;
    }
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    std::vector<uint8_t> m_Bytes;
    uint64_t m_Position = 0;
    bool m_Ok = true;
};

constexpr uint32_t kObjectMagic = 0xAD105174u;
constexpr uint32_t kInputWorkspaceVersion = 15;
constexpr uint32_t kSystemCoreVersion = 32;
constexpr uint32_t kAlbedoWorkspaceVersion = 3;
constexpr uint32_t kProbeSetCoreVersion = 27;
constexpr int32_t kMaxSystemSize = 1024; // output texels per side
constexpr int32_t kMaxProbeCount = 1 << 20;

// Output texel of a system: a patch on a surface, or an unused texel (area 0).
struct Patch
{
    float position[3];
    float normal[3];
    float area;
    float valid;
};
struct FormFactor
{
    uint32_t source;
    float weight;
};

// "iws": the albedo size of the system (the same as its output size here).
struct InputWorkspace
{
    GeoGuid guid;
    int32_t albedoWidth = 0;
    int32_t albedoHeight = 0;
};
// "rsc": the system core.
struct RadSystemCore
{
    GeoGuid guid;
    int32_t width = 0;
    int32_t height = 0;
    int32_t directional = 0;
    std::vector<Patch> patches;            // width x height
    std::vector<uint32_t> formFactorStart; // width x height + 1
    std::vector<FormFactor> formFactors;
    std::vector<float> environmentWeights; // 6 per texel (+X, -X, +Y, -Y, +Z, -Z)
};
// "vis": occluder triangles, 9 floats each, in world space.
struct VisibilityData
{
    std::vector<float> triangles;
};
// "taw": which albedo texels each renderer covers, for emission patches.
struct TextureAlbedoWorkspaceMaterialData
{
    GeoGuid guid;
    struct Renderer
    {
        GeoGuid instanceHash;
        std::vector<uint32_t> texels;
    };
    std::vector<Renderer> renderers;
};
// "rpc": a probe set. Per probe, L1 weights (constant, x, y, z) over system texels and the faces.
struct RadProbeSetCore
{
    GeoGuid guid;
    int32_t probeCount = 0;
    std::vector<GeoGuid> systems;
    struct Entry
    {
        uint32_t system;
        uint32_t texel;
        float basis[4];
    };
    std::vector<uint32_t> entryStart; // probeCount + 1
    std::vector<Entry> entries;
    std::vector<float> environmentWeights; // 24 per probe: 6 faces x 4 basis terms
};

// Readers return null on a wrong magic or version, a size that does not fit the bytes left, a
// broken index, a non-finite value or a failed stream. Writers write exactly what the readers read.
std::unique_ptr<InputWorkspace> ReadInputWorkspace(IGeoStream& stream, uint32_t sectionMask);
std::unique_ptr<RadSystemCore> ReadRadSystemCore(IGeoStream& stream, uint32_t sectionMask);
std::unique_ptr<TextureAlbedoWorkspaceMaterialData> ReadAlbedoWorkspace(IGeoStream& stream,
                                                                        uint32_t sectionMask);
std::unique_ptr<RadProbeSetCore> ReadProbeSetCore(IGeoStream& stream, uint32_t sectionMask);
// The visibility block's bytes (after the engine's length word): a whole number of triangles.
std::unique_ptr<VisibilityData> FinishVisibilityData(const void* bytes, size_t length);
bool WriteInputWorkspace(IGeoStream& stream, const InputWorkspace& object);
bool WriteRadSystemCore(IGeoStream& stream, const RadSystemCore& object);
bool WriteAlbedoWorkspace(IGeoStream& stream, const TextureAlbedoWorkspaceMaterialData& object);
bool WriteProbeSetCore(IGeoStream& stream, const RadProbeSetCore& object);
std::vector<uint8_t> VisibilityBytes(const VisibilityData& object);

// The emission patch of one renderer: its texels of the emission image (RGBM of the given range)
// take the linear colour. Scratch size first (the engine allocates it).
size_t GetEmissionPatchScratchSize(const TextureAlbedoWorkspaceMaterialData& workspace);
bool PatchRendererEmission(const TextureAlbedoWorkspaceMaterialData& workspace, uint8_t* albedo,
                           uint8_t* emission, int32_t width, int32_t height, const GeoGuid& instanceHash,
                           const float linearColor[4], float range, void* scratch);

// RGBM as the engine's dynamic lightmaps decode it: value = rgb x m x range, m = a / 255.
void EncodeRGBM(const float linear[3], float range, uint8_t out[4]);
void DecodeRGBM(const uint8_t in[4], float range, float out[3]);

// Work item handed to a thread group: step is called with (data, argument) until it returns false or
// the cancel object asks to stop.
class ICancel
{
public:
    virtual ~ICancel() = default;
    virtual bool ShouldStop() = 0;
};
using TaskStep = bool (*)(void* data, void* argument);
struct WorkItem
{
    TaskStep step = nullptr;
    void* data = nullptr;
    ICancel* cancel = nullptr;
    void* argument = nullptr;
};
void RunWorkItem(const WorkItem& item);

class IThreadGroup : public IGeoReleasable
{
public:
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual int32_t GetNumThreads() const = 0;
    // items: one per worker (a null step is idle); returns when every worker finished its item.
    virtual void Execute(const WorkItem* items) = 0;
};

// Textures the kit asks the engine for; only cube maps are used.
class IGpuTextureUpdater
{
public:
    virtual void Release() = 0;
    virtual ~IGpuTextureUpdater() = default;
    virtual void* GetFaceData(int32_t face) = 0;
    virtual int32_t GetRowPitch() const = 0;
    virtual int32_t Reserved() const { return -1; }
    virtual int32_t GetMipCount() const = 0;
    virtual void Commit() = 0;
    virtual bool HasIdentifier(int32_t identifier) const = 0;
};
class IGpuTexture
{
public:
    virtual void Release() = 0;
    virtual ~IGpuTexture() = default;
    virtual IGpuTextureUpdater* GetUpdater() = 0;
};
class IGpuTextureAllocator
{
public:
    virtual ~IGpuTextureAllocator() = default;
    virtual IGpuTexture* CreateTexture2D(int32_t, int32_t, int32_t) { return nullptr; }
    virtual IGpuTexture* CreateTexture3D(int32_t, int32_t, int32_t, int32_t) { return nullptr; }
    virtual IGpuTexture* CreateCubeMapTexture(int32_t faceSize, int32_t identifier) = 0;
    virtual IGpuTexture* CreateOther(int32_t) { return nullptr; }
};

struct UpdateManagerWorkerProperties
{
    int32_t maxUpdatesInFlight = 1;
    float indirectOutputScale = 1.0f;
    float bounceScale = 0.9f;
    float kitField0 = 0.75f;
    float temporalCoherenceThreshold = 1.0f;
    float kitField1 = 0.0625f;
    float kitField2 = 1.0f;
    uint8_t flags[6] = {0, 0, 1, 1, 1, 0};
};

struct UpdateManagerProperties
{
    IGpuTextureAllocator* textureAllocator = nullptr;
    void* reserved0 = nullptr;
    int32_t values[7] = {6, 6, 1, 1, 4, 0, 0};
    void* reserved1 = nullptr;
    IThreadGroup* threadGroup = nullptr;
    uint8_t zero[16] = {};
    int64_t minusOne = -1;
    int32_t zero32 = 0;
    uint8_t zero8 = 0;
};

// A light as the kit takes it. type: 0 spot, 1 point, 2 directional, -1 unsupported.
struct InputLight
{
    int32_t type = -1;
    float position[4] = {0, 0, 0, 1};
    float direction[4] = {0, 0, 0, 0};
    float color[4] = {0, 0, 0, 0};
    float reserved = 0.0f;
    float range = 0.0f;
    float coneAngle = 0.0f;
    float innerConeAngle = 0.0f;
    const float* falloffTable = nullptr; // 16 entries, from the range (0) to the light (15)
};
// The light's irradiance at a point of a surface (no shadowing).
void EvaluateLight(const InputLight& light, const float position[3], const float normal[3], float out[3]);
bool RayHitsTriangles(const std::vector<float>& triangles, const float from[3], const float to[3]);

struct SystemAlbedoData
{
    uint8_t reserved[8] = {};
    const uint8_t* albedo = nullptr;
    const uint8_t* emission = nullptr;
    float emissionRange = 97.0f;
};

class BaseSystem
{
public:
    BaseSystem(const RadSystemCore* core, const InputWorkspace* input, const VisibilityData* visibility);
    virtual ~BaseSystem();
    const GeoGuid& GetGuid() const { return m_Guid; }
    const RadSystemCore* GetCore() const { return m_Core; }
    void SetEnvironmentId(const GeoGuid& guid) { m_EnvironmentId = guid; }
    const GeoGuid& GetEnvironmentId() const { return m_EnvironmentId; }
    void SetAlbedoData(const SystemAlbedoData& data) { m_AlbedoData = data; }
    const SystemAlbedoData& GetAlbedoData() const { return m_AlbedoData; }
    // Output 0 always; output 1 only for directional systems.
    void AllocateOutputs();
    virtual void AllocateOutput(int32_t outputIndex) = 0;
    virtual uint8_t* GetOutputData(int32_t outputIndex) = 0;
    virtual int32_t GetOutputPitch(int32_t outputIndex) = 0;
    virtual void SetOutputUpdated(int32_t outputIndex, bool flag) = 0;
    virtual void CommitOutputs() = 0;

    // The solver's state: radiance and irradiance per texel (3 floats), the last output written.
    std::vector<float> m_Radiance;
    std::vector<float> m_Irradiance;
    std::vector<float> m_Written;
    const VisibilityData* m_Visibility;

protected:
    GeoGuid m_Guid;
    GeoGuid m_EnvironmentId;
    const RadSystemCore* m_Core;
    const InputWorkspace* m_Input;
    SystemAlbedoData m_AlbedoData;
    uint8_t m_OutputUpdated[5] = {};
};
// The kit's plain system: its outputs in memory of its own.
class CpuSystem : public BaseSystem
{
public:
    using BaseSystem::BaseSystem;
    void AllocateOutput(int32_t outputIndex) override;
    uint8_t* GetOutputData(int32_t outputIndex) override;
    int32_t GetOutputPitch(int32_t outputIndex) override;
    void SetOutputUpdated(int32_t outputIndex, bool flag) override { m_OutputUpdated[outputIndex] = flag; }
    void CommitOutputs() override {}

private:
    std::vector<uint8_t> m_Outputs[2];
};

class BaseProbeSet
{
public:
    BaseProbeSet(const RadProbeSetCore* core, float* output) : m_Core(core), m_Output(output) {}
    virtual ~BaseProbeSet() = default;
    const GeoGuid& GetGuid() const { return m_Core->guid; }
    const RadProbeSetCore* GetCore() const { return m_Core; }
    float* GetOutput() const { return m_Output; }
    void SetEnvironmentId(const GeoGuid& guid) { m_EnvironmentId = guid; }

private:
    const RadProbeSetCore* m_Core;
    float* m_Output;
    GeoGuid m_EnvironmentId;
};

// One worker's share of one solve pass (the solver's own context behind the pointer).
struct SolvePassArgument
{
    void* context;
    int32_t worker;
    int32_t pass;
};

// The update manager. Commands queue on the main thread and run, in order, on the thread group at
// the next Update or Flush; Update then solves one bounce of every system and every probe set.
class MultithreadCpuUpdateManager
{
public:
    explicit MultithreadCpuUpdateManager(const UpdateManagerProperties& properties);
    virtual ~MultithreadCpuUpdateManager();

    void Update();
    void Flush();
    // The worker stops using engine objects: every system and probe set is disposed of.
    void ReleaseBeforeDestruction();
    bool UpdatesInFlightReached() const { return false; } // the update runs to its end in Update

    BaseSystem* AllocateSystem(const RadSystemCore* core, const InputWorkspace* input,
                               const VisibilityData* visibility, int32_t flags);
    BaseProbeSet* AllocateProbeSet(const RadProbeSetCore* core, void*, void*, int32_t flags, float* output);
    // True: owned by the manager until removed (false for null or a GUID already added).
    bool AddSystem(BaseSystem* system);
    bool AddProbeSet(BaseProbeSet* probeSet);
    void RemoveSystem(const GeoGuid& guid, int32_t flags);
    void RemoveProbeSet(const GeoGuid& guid, int32_t flags);
    void SetWorkerProperties(const UpdateManagerWorkerProperties& properties);
    // A command applied to the system or probe set with that GUID on the worker; unknown GUIDs are
    // ignored.
    void EnqueueSystemCommand(const GeoGuid& guid, std::function<void(BaseSystem&)> command);
    void EnqueueProbeSetCommand(const GeoGuid& guid, std::function<void(BaseProbeSet&)> command);
    void AddOrUpdateLight(const GeoGuid& key, const InputLight& light, int32_t, int32_t, int32_t, int32_t);
    void RemoveLight(const GeoGuid& key);
    // 6 faces of resolution x resolution float RGBA, copied.
    void UpdateEnvironment(const GeoGuid& guid, int32_t resolution, const float* faces);
    void RemoveEnvironment(const GeoGuid& guid);
    void EnvironmentChanged() {}
    void IntegerCommand(int32_t) {}

    // Inspection for the engine and tests (main thread, after Flush or Update).
    int32_t GetSystemCount() const { return (int32_t)m_Systems.size(); }
    int32_t GetLightCount() const { return (int32_t)m_Lights.size(); }
    bool HasEnvironment() const { return m_HasEnvironment; }
    IGpuTexture* GetEnvironmentTexture() const { return m_EnvironmentTexture; }
    const UpdateManagerWorkerProperties& GetWorkerProperties() const { return m_Worker; }
    int32_t GetWorkerCount() const;

protected:
    // The system factory; the engine makes its own system class.
    virtual BaseSystem* CreateSystem(const RadSystemCore* core, const InputWorkspace* input,
                                     const VisibilityData* visibility);

private:
    void RunCommands();
    void DisposeAll();
    void CommitEnvironment();

    UpdateManagerProperties m_Properties;
    UpdateManagerWorkerProperties m_Worker;
    std::vector<std::function<void()>> m_Commands;
    std::vector<GeoGuid> m_AddedSystems; // main-thread view, for refusing a second add
    std::vector<GeoGuid> m_AddedProbeSets;
    std::map<GeoGuid, BaseSystem*> m_Systems;
    std::map<GeoGuid, BaseProbeSet*> m_ProbeSets;
    std::map<GeoGuid, InputLight> m_Lights;
    std::vector<float> m_EnvironmentFaces; // 6 x 4 averages, linear
    bool m_HasEnvironment = false;
    bool m_EnvironmentDirty = false;
    std::vector<float> m_EnvironmentPixels;
    int32_t m_EnvironmentResolution = 0;
    GeoGuid m_EnvironmentGuid;
    IGpuTexture* m_EnvironmentTexture = nullptr;
    std::vector<InputLight> m_LightList; // ordered by key, taken per update
    // The update's lists, kept so that an unchanged scene allocates nothing.
    std::vector<BaseSystem*> m_SolveSystems;
    std::vector<BaseProbeSet*> m_SolveProbeSets;
    std::vector<std::vector<BaseSystem*>> m_ProbeSystems;
    std::vector<SolvePassArgument> m_PassArguments;
    std::vector<WorkItem> m_WorkItems;
};

// Kit objects live in the kit allocator's memory.
template <class T, class... Args> T* NewKitObject(const char* what, Args&&... args)
{
    void* memory = GetGlobalAllocator().Allocate(sizeof(T), alignof(T), what);
    return memory != nullptr ? new (memory) T(static_cast<Args&&>(args)...) : nullptr;
}
void DestroySystem(BaseSystem* system);
void DestroyProbeSet(BaseProbeSet* probeSet);

// The same one-bounce gather and encode as the update, on one thread with no queue, for the
// benchmark's baseline and the tests' comparisons.
void SolveSystemsPlain(std::vector<BaseSystem*>& systems, const std::vector<InputLight>& lights,
                       const UpdateManagerWorkerProperties& properties, const float* environmentFaces);
} // namespace GIKit
