#pragma once
// Compute on the OpenGL ES device (ES 3.1 class): compute programs, compute buffers, random-write
// targets with their atomic counters, and the memory-barrier bookkeeping that issues glMemoryBarrier
// only where a resource written by a shader is later read in a way that needs one. Main (GL)
// thread only.
#include <cstdint>
#include <map>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/ComputeBindings.h"

class GLESApi;
class DataBufferGLES;

// A compute program: one GL program name, -1 after a failed link.
struct ComputeProgram
{
    uint32_t program = 0;
};

// A uniform buffer of a compute program: a pooled data buffer (usage 6) of the size it was created
// with. An update while the GPU may still read the buffer trades it for another of that size.
struct ComputeConstantBuffer
{
    DataBufferGLES* buffer = nullptr;
    int32_t size = 0;
};

// One value uniform of a compute program. type: 0 float, 1 signed integer, anything else unsigned.
struct ComputeUniformGLES
{
    int32_t nameID = 0;
    int32_t type = 0;
    int32_t location = -1;
    int32_t arraySize = 0;
    int32_t rows = 0;
    int32_t columns = 0;
};

// What GfxDeviceGLES::ResolveComputeProgramResources fills from a linked compute program. Vectors
// of n components are n rows of one column, as UpdateComputeConstants reads them; matrices keep
// their rows and columns.
typedef dynamic_array<ComputeUniformGLES> ComputeUniformListGLES;

// A uniform block of compute programs: its size in bytes and its members, whose locations are byte
// offsets in the block.
struct ComputeConstantBufferDescGLES
{
    int32_t nameID = 0;
    int32_t size = 0;
    ComputeUniformListGLES members{kMemGfxDevice};
};
typedef dynamic_array<ComputeConstantBufferDescGLES> ComputeConstantBufferListGLES;

// A storage buffer or image of a compute program: the property id it is set by, the id of the name
// the program declares it under (-1 when the entry was made from the program itself), and its
// binding. Only the low 16 bits of a storage buffer's binding word are the binding point.
struct ComputeResourceGLES
{
    int32_t nameID = 0;
    int32_t declaredNameID = -1;
    uint32_t binding = 0;
};
// What the description pairs with each storage buffer: {4, 0} when made from the program; an
// update puts the buffer's binding point in the second word.
struct ComputeBufferCompanionGLES
{
    int32_t tag = 4;
    int32_t binding = 0;
};
// A sampled texture: its unit, sampler word (-1: the texture's own sampling) and texture dimension
// (2, 3 or 4, as the program's texture parameter has it).
struct ComputeTextureResourceGLES
{
    int32_t nameID = 0;
    int32_t declaredNameID = -1;
    int32_t unit = 0;
    int32_t samplerWord = -1;
    int32_t dimension = 0;
};
// A uniform block bound by name: the binding point its buffer goes to.
struct ComputeConstantBufferBindingGLES
{
    int32_t nameID = 0;
    int32_t binding = 0;
};
// The resources of one compute kernel. bufferCompanions runs parallel to buffers.
struct ComputeProgramDescriptionGLES
{
    dynamic_array<ComputeResourceGLES> buffers{kMemGfxDevice};
    dynamic_array<ComputeBufferCompanionGLES> bufferCompanions{kMemGfxDevice};
    dynamic_array<ComputeTextureResourceGLES> textures{kMemGfxDevice};
    dynamic_array<ComputeResourceGLES> images{kMemGfxDevice};
    dynamic_array<ComputeConstantBufferBindingGLES> constantBuffers{kMemGfxDevice};
};

// What GfxDeviceGLES::UpdateComputeConstants reads from its argument: size bytes of 32-bit values
// for one uniform of the program.
struct ComputeConstantsUpdateGLES
{
    const ComputeProgram* program = nullptr;
    const ComputeUniformGLES* uniform = nullptr;
    const void* data = nullptr;
    int64_t size = 0;
};

// What GfxDeviceGLES::UpdateComputeResources reads: the shared lists (samplers go with their textures,
// so the samplers argument is unused).
typedef ComputeTextureBinding ComputeTextureBindingGLES;
typedef ComputeBufferBinding ComputeBufferBindingGLES;
typedef ComputeRandomWriteBinding ComputeRandomWriteBindingGLES;
template <class T> using ComputeBindingListGLES = ComputeBindingList<T>;
typedef ComputeTextureList ComputeTextureListGLES;
typedef ComputeBufferList ComputeBufferListGLES;
typedef ComputeRandomWriteList ComputeRandomWriteListGLES;
constexpr uint32_t kComputeImageBindingBit = 0x80000000u;

// Dirty-mask bits exist for the first 32 constant buffers; later ones are only bound.
constexpr int32_t kComputeConstantBufferDirtyBits = 32;

constexpr int32_t kBarrierKindCount = 13;
constexpr int32_t kRandomWriteSlotCount = 8;
constexpr int32_t kAtomicCounterBufferCount = 8;
constexpr int32_t kAtomicCounterBufferBytes = 1024;
// Everything a draw can need (kinds 0-4 and 9-12), the dispatch set (2-4, 10-12), the indirect set.
constexpr uint32_t kDrawBarriers = 0x3C2F, kDispatchBarriers = 0x382C, kIndirectDrawBarriers = 0x3C6F;

struct ComputeBufferGLES
{
    uint32_t buffer = 0;
    int64_t size = 0;
    int32_t counterBinding = -1;
    int32_t counterOffset = 0;
    int64_t count = 0;
    int32_t stride = 0;
    uint32_t flags = 0;
    uint64_t stamp = 0;
};

class ComputeStateGLES
{
public:
    explicit ComputeStateGLES(GLESApi& api) : m_Api(api) {}
    ~ComputeStateGLES();
    ComputeStateGLES(const ComputeStateGLES&) = delete;
    ComputeStateGLES& operator=(const ComputeStateGLES&) = delete;

    static uint32_t BarrierBit(int32_t kind);
    void IssueBarrierIfNeeded(uint64_t stamp, int32_t kind);
    // Marks the kind pending when the stamp is newer than its last barrier.
    void AddPendingBarrier(uint64_t stamp, int32_t kind);
    void FlushPendingBarriers();
    void SetEnabledBarriers(uint32_t mask) { m_EnabledBarriers = mask; }
    uint32_t GetPendingBarriers() const { return m_PendingBarriers; }
    uint64_t GetStampCounter() const { return m_StampCounter; }
    uint64_t GetBarrierStamp(int32_t kind) const { return m_BarrierStamps[kind]; }

    // Compute buffers by id. Creation refuses sizes that are not positive or do not fit GL's sizes.
    bool CreateBuffer(int32_t id, int64_t count, int32_t stride, uint32_t flags);
    void DestroyBuffer(int32_t id);
    ComputeBufferGLES* FindBuffer(int32_t id);
    // Data larger than the buffer is refused; reads copy at most the buffer's size.
    bool SetBufferData(int32_t id, const void* data, int64_t size);
    bool GetBufferData(int32_t id, void* destination, int64_t size);

    void SetRandomWriteTargetTexture(int32_t slot, int32_t textureID);
    void SetRandomWriteTargetBuffer(int32_t slot, int32_t bufferID);
    void ClearRandomWriteTargets();
    bool HasRandomWriteTargets() const { return m_HighestRandomWriteSlot != -1; }
    // Storage binding beyond the cache's table, or counter binding beyond the counter buffers:
    // refused (logged).
    void BindRandomWriteBuffer(int32_t id, int32_t binding, int32_t counterBinding, int32_t counterOffset,
                               bool resetCounter, bool markWritten);
    // Binds level 0 of a colour render texture as a write-only image on the unit. Unknown ids and
    // textures that are no render texture are skipped; a unit beyond the device's image units is
    // refused (logged) before any GL call, a format without an image form warned about.
    void BindRandomWriteTexture(int32_t textureID, int32_t unit);
    // The random-write slots at draw time.
    void BindRandomWriteTargets();

    // Null without compute; a holder with -1 after a failed link.
    ComputeProgram* CreateProgram(const char* source, int64_t length);
    void DestroyProgram(ComputeProgram* program);
    void Dispatch(ComputeProgram* program, int32_t x, int32_t y, int32_t z);

    // Without update the description's buffer, companion, texture and image lists are rebuilt from the
    // program; with update the entries already there take the program's units and bindings, and
    // buffers the program no longer has are removed. Constant-buffer bindings are rebuilt in both
    // cases and the program's value uniforms appended to uniforms; a block missing from
    // constantBuffers is added, and one without members gets the program's. A program that failed to
    // link only has its lists emptied.
    void ResolveProgramResources(ComputeProgram* program, ComputeProgramDescriptionGLES& description,
                                 ComputeConstantBufferListGLES& constantBuffers,
                                 ComputeUniformListGLES& uniforms, bool update);
    // Outputs are null without compute and for sizes that are not positive.
    void CreateConstantBuffers(int32_t count, const uint32_t* sizes, ComputeConstantBuffer** outBuffers);
    void DestroyConstantBuffers(int32_t count, ComputeConstantBuffer** buffers);
    // Every entry is checked before its GL calls: a range outside the data or the buffer, or a binding
    // beyond the device's uniform-buffer bindings, is refused (logged) and that entry skipped.
    void UpdateConstantBuffers(int32_t count, ComputeConstantBuffer** buffers, uint32_t dirtyMask,
                               int64_t dataSize, const uint8_t* data, const int32_t* sizes,
                               const int32_t* offsets, const int32_t* bindPoints);
    // Textures, read-only storage buffers, then written buffers and images.
    void SetResources(const ComputeTextureListGLES* textures, const ComputeBufferListGLES* buffers,
                      const ComputeRandomWriteListGLES* randomWrites);
    // Sets one uniform; more data than it holds is cut (warned), less is refused (logged).
    void UpdateConstants(const ComputeConstantsUpdateGLES& update);

private:
    uint32_t AtomicCounterBuffer(int32_t binding);

    GLESApi& m_Api;
    uint64_t m_BarrierStamps[kBarrierKindCount] = {};
    uint64_t m_StampCounter = 1;
    uint32_t m_PendingBarriers = 0;
    uint32_t m_EnabledBarriers = kDrawBarriers;
    std::map<int32_t, ComputeBufferGLES> m_Buffers;
    int32_t m_RandomWriteTextures[kRandomWriteSlotCount] = {};
    int32_t m_RandomWriteBuffers[kRandomWriteSlotCount] = {};
    int32_t m_HighestRandomWriteSlot = -1;
    uint32_t m_CounterBuffers[kAtomicCounterBufferCount] = {};
    int32_t m_MaxImageUnits = -1;
    // GL_MAX_COMPUTE_WORK_GROUP_COUNT per axis; read on the first dispatch.
    int32_t m_MaxGroupCounts[3] = {-1, -1, -1};
};

// The process's compute state for the parameter binding of programs; null when none.
ComputeStateGLES* GetCurrentComputeStateGLES();
void SetCurrentComputeStateGLES(ComputeStateGLES* state);
