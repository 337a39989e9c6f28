/*
 * Replays a recorded byte stream of rendering commands against the graphics device, and writes
 * such streams. CommandBufferRecorder appends commands as an id followed by packed fields, and
 * Execute walks m_Commands, checks each length and dispatches on the id. The two halves share no
 * struct: field offsets, the size table and the alignment steps must agree on both sides, so a
 * layout change has to touch all of them. Temporary textures requested during a run stay in
 * m_Temporaries until a release command, ReleaseTemporaryTextures or the destructor gives them
 * back to the pool.
 */
#include "Runtime/Camera/CommandBuffers/RenderingCommandBuffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraManager.h"
#include "Runtime/Camera/DeviceMatrixHelpers.h"
#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/Camera/RenderLoops/RenderLoopHelpers.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Lighting/BaseRenderer.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace
{
// Bounds the arrays that save and set targets in Execute, and matches the eight slots per field
// that SetRenderTargets records.
constexpr int32_t kMaxColorTargets = 8;
// Logged as the previous command when the very first command of a stream is the bad one.
constexpr uint32_t kNoPreviousCommand = 15;

// The fixed part of each command, from its id to its last field.
uint32_t FixedSize(uint32_t id)
{
    // Indexed by command id, in bytes, with the id word included. DrawMesh, for example, is 4 (id)
    // + 64 (matrix) + 4 + 4 (mesh, material) + 4 (two shorts) + 8 (two counts) = 88. Property data
    // that follows a draw is not part of these sizes; Execute adds it. An id past the table gives
    // 0, which Execute treats as unknown.
    static const uint32_t kSizes[] = {16, 88, 96, 96, 24, 124, 36, 32, 36, 8, 12, 24, 72, 20};
    return id < sizeof(kSizes) / sizeof(kSizes[0]) ? kSizes[id] : 0;
}

// Formats into a fixed buffer, so text beyond 511 characters is cut off. The separate declaration
// carries the format attribute, which lets the compiler check the arguments against the format
// string.
void LogOnce(uint32_t mode, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogOnce(uint32_t mode, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ReportLogMessageOnce(text, mode, 0);
}

constexpr uint32_t kModeError = 256;
constexpr uint32_t kModeWarning = 512;

// A bounds-checked view of one command's fields.
struct Fields
{
    // Points at the command's id, so offset 0 is the id and the first field is at 4. The accessors
    // do no checks themselves: Execute compares the command's length with what is left of the
    // stream before it reads beyond the id. They copy with memcpy, so a field needs no particular
    // alignment in memory.
    const uint8_t* base;
    int32_t Int(size_t offset) const
    {
        int32_t v;
        std::memcpy(&v, base + offset, 4);
        return v;
    }
    uint32_t UInt(size_t offset) const { return (uint32_t)Int(offset); }
    int16_t Short(size_t offset) const
    {
        int16_t v;
        std::memcpy(&v, base + offset, 2);
        return v;
    }
    float Float(size_t offset) const
    {
        float v;
        std::memcpy(&v, base + offset, 4);
        return v;
    }
    Matrix4x4f Matrix(size_t offset) const
    {
        Matrix4x4f m;
        std::memcpy(m.m_Data, base + offset, 64);
        return m;
    }
};

// Gives null for id 0 and for an object of another type, so callers can tell a wrong type from
// "none" only by also looking at the id, as SetRenderTarget and Blit do.
template <class T> T* ObjectOf(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_cast<T*>(Object::IDToPointer(instanceID)) : nullptr;
}

Camera* CurrentCamera()
{
    CameraManager* manager = GetCameraManagerPtr();
    return manager != nullptr ? manager->GetCurrentCamera() : nullptr;
}

// Rebuilds a property name from its recorded index without going through a string.
FastPropertyName NameOf(int32_t id)
{
    FastPropertyName name;
    name.index = id;
    return name;
}

// Maps a depth bit count to the format number handed to the pool: 0 or less gives 0, 1 to 16 gives
// 1, anything larger gives 2, so 24 bits become 2.
int32_t DepthFormatForBits(int32_t bits)
{
    if (bits <= 0)
        return 0;
    return bits <= 16 ? 1 : 2;
}
} // namespace

RenderingCommandBuffer* RenderingCommandBuffer::Create(const char* name)
{
    return VexelNew<RenderingCommandBuffer>(kMemRenderer, name);
}

RenderingCommandBuffer::RenderingCommandBuffer(const char* name)
    : m_Commands(kMemRenderer), m_Temporaries(kMemRenderer), m_Name(name != nullptr ? name : "")
{
}

RenderingCommandBuffer::~RenderingCommandBuffer()
{
    ReleaseTemporaryTextures();
}

// Counterpart of Create: the delete must name the same memory label, kMemRenderer, that Create
// allocated with. The destructor returns the remaining temporaries first.
void RenderingCommandBuffer::Destroy()
{
    VexelDelete(this, kMemRenderer);
}

// Hands the textures still held back to the pool and forgets them. The list is cleared even when
// there is no pool, so a second call does nothing.
void RenderingCommandBuffer::ReleaseTemporaryTextures()
{
    TempBufferPool* pool = GetTempBufferPool();
    for (const Temporary& t : m_Temporaries)
        if (pool != nullptr && t.texture != nullptr)
            pool->ReleaseTempBuffer(t.texture);
    m_Temporaries.clear();
}

// Picks the texture for a recorded target. A built-in type from 1 to 14 wins over a temporary
// name, and a temporary name wins over the texture the caller passed in. With neither (type
// outside that range, name -1) the caller's texture is left untouched and the call succeeds, even
// if it is null.
bool RenderingCommandBuffer::ResolveTarget(int32_t builtinType, int32_t temporaryName, const char* operation,
                                           RenderTexture*& texture)
{
    if (builtinType >= 1 && builtinType <= 14)
    {
        Camera* camera = CurrentCamera();
        texture = camera != nullptr ? camera->GetBuiltinRenderTexture(builtinType) : nullptr;
        // Types 1 and 2 may legitimately resolve to null, which is passed on as a success; for 3
        // to 14 a null texture is a failure and gets a warning.
        if (builtinType <= 2 || texture != nullptr)
            return true;
        LogOnce(kModeWarning,
                "CommandBuffer: built-in render texture type %i not found while executing %s (%s)",
                builtinType, m_Name.c_str(), operation);
        return false;
    }
    if (temporaryName == -1)
        return true;
    for (const Temporary& t : m_Temporaries)
        if (t.name == temporaryName)
        {
            texture = t.texture;
            if (texture != nullptr)
                return true;
            break;
        }
    texture = nullptr;
    const char* name = FastPropertyName::GetName(temporaryName);
    LogOnce(kModeWarning, "CommandBuffer: temporary render texture %s not found while executing %s (%s)",
            name != nullptr ? name : "<unknown>", m_Name.c_str(), operation);
    return false;
}

// Runs the stream once from start to end. A malformed stream ends the loop early, but control
// still reaches the restore code at the bottom. passContext may be null: global property commands
// then have no effect, while drawing and target commands still run.
void RenderingCommandBuffer::Execute(GlobalShaderState* passContext)
{
    if (m_Commands.empty() || !IsGfxDevicePresent())
        return;
    GfxDevice& device = GetGfxDevice();
    DeviceMatrixState savedMatrices(device);
    // At least one slot is saved even if the device reports none, and the upper bound keeps the
    // loop inside the fixed arrays.
    const int32_t savedCount = std::clamp(device.GetActiveRenderTargetCount(), 1, kMaxColorTargets);
    RenderSurfaceBase* savedColors[kMaxColorTargets] = {};
    RenderTexture* savedTextures[kMaxColorTargets] = {};
    for (int32_t i = 0; i < savedCount; ++i)
    {
        savedColors[i] = device.GetActiveRenderColorSurface(i);
        savedTextures[i] = RenderTexture::GetActive(i);
    }
    RenderSurfaceBase* savedDepth = device.GetActiveRenderDepthSurface();
    const int32_t savedFace = device.GetActiveCubeFace();
    const bool savedOwnStencil = ShaderDesc::GetShadersOwnStencil();
    ShaderDesc::SetShadersOwnStencil(true);
    ShaderDesc::PropertySheet* globals = passContext != nullptr ? passContext->properties : nullptr;

    bool targetChanged = false;
    // Temporary textures this run asked for and did not get. A target naming one is refused, and the
    // clears and draws meant for it are skipped until a target is set: they would land in whatever
    // target was active (the camera's).
    dynamic_array<int32_t> failedTemporaries(kMemTempAlloc);
    // Name -1 means "no temporary" in a recorded target, so it never counts as failed.
    auto failed = [&failedTemporaries](int32_t name)
    {
        return name != -1 &&
               std::find(failedTemporaries.begin(), failedTemporaries.end(), name) != failedTemporaries.end();
    };
    bool targetRefused = false;
    const uint8_t* stream = m_Commands.data();
    const size_t size = m_Commands.size();
    size_t position = 0;
    uint32_t previous = kNoPreviousCommand;
    while (position < size)
    {
        // Commands start on 4-byte boundaries, the same rule the recorder keeps with Align(4). A
        // position of 6 would move to 8; the size test comes after this step because the padding
        // itself may reach the end.
        position = (position + 3) & ~(size_t)3;
        if (position + 4 > size)
        {
            LogOnce(kModeError, "RenderingCommandBuffer: truncated command (previous command: %d) in %s",
                    (int)previous, m_Name.c_str());
            break;
        }
        const Fields f{stream + position};
        const uint32_t id = f.UInt(0);
        size_t length = FixedSize(id);
        if (id == kCmdIssuePluginEvent)
        {
            // The callback starts at the next 8-byte boundary after the id.
            const size_t boundary = (position + 4 + 7) & ~(size_t)7;
            length = boundary - position + 16;
        }
        // Without a known length the start of the next command cannot be found, so the rest of the
        // stream is given up.
        if (length == 0)
        {
            LogOnce(kModeError, "Unknown RenderingCommandBuffer command: %d (previous command: %d) in %s",
                    (int)id, (int)previous, m_Name.c_str());
            break;
        }
        // Written as a subtraction so it cannot overflow; position + 4 <= size was established
        // above, so size - position does not wrap.
        if (length > size - position)
        {
            LogOnce(kModeError,
                    "RenderingCommandBuffer: command %d runs past the end (previous command: %d) in %s",
                    (int)id, (int)previous, m_Name.c_str());
            break;
        }

        // Property data of the draws: sized without overflow, inside the stream, entries inside the values.
        const ShaderPropertyBlock::Entry* entries = nullptr;
        const uint32_t* values = nullptr;
        uint32_t entryCount = 0, valueCount = 0;
        if (id == kCmdDrawMesh || id == kCmdDrawProcedural || id == kCmdDrawProceduralIndirect)
        {
            // The two counts are the last fields of the fixed part: bytes 80 and 84 in DrawMesh,
            // 88 and 92 in the two procedural draws.
            const size_t countsAt = id == kCmdDrawMesh ? 80 : 88;
            entryCount = f.UInt(countsAt);
            valueCount = f.UInt(countsAt + 4);
            // Data follows only when both counts are non-zero, the same condition under which the
            // recorder's DrawMesh writes it.
            if (entryCount != 0 && valueCount != 0)
            {
                // Entries take 16 bytes and values 4, so 2 entries with 5 values need 32 + 20 = 52
                // bytes. The sum is done in 64 bits because the counts come from the stream and
                // could wrap a 32-bit product and slip past the size test.
                const uint64_t data = (uint64_t)entryCount * 16u + (uint64_t)valueCount * 4u;
                if (data > size - position - length)
                {
                    LogOnce(
                        kModeError,
                        "RenderingCommandBuffer: command %d runs past the end (previous command: %d) in %s",
                        (int)id, (int)previous, m_Name.c_str());
                    break;
                }
                entries = reinterpret_cast<const ShaderPropertyBlock::Entry*>(stream + position + length);
                values =
                    reinterpret_cast<const uint32_t*>(stream + position + length + (size_t)entryCount * 16u);
                bool inside = true;
                for (uint32_t e = 0; e < entryCount && inside; ++e)
                {
                    ShaderPropertyBlock::Entry entry;
                    std::memcpy(&entry, stream + position + length + (size_t)e * 16u, sizeof(entry));
                    // An entry of no values (array size 0) is refused here too: the property block
                    // would refuse it at every draw.
                    const int64_t words = (int64_t)entry.rows * entry.columns * entry.arraySize;
                    inside = entry.valueIndex >= 0 && entry.arraySize >= 1 && words > 0 &&
                             (int64_t)entry.valueIndex + words <= (int64_t)valueCount;
                }
                if (!inside)
                {
                    LogOnce(kModeError,
                            "RenderingCommandBuffer: property values of command %d lie outside its data "
                            "(previous "
                            "command: %d) in %s",
                            (int)id, (int)previous, m_Name.c_str());
                    break;
                }
                // Extends the command over its property data so that the step at the end of the
                // loop lands on the next id.
                length += (size_t)data;
            }
        }

        // A break inside a case leaves just the switch, so a refused command is skipped and the
        // run goes on with the next one. The breaks above this point leave the while loop and end
        // the run.
        switch (id)
        {
        case kCmdDrawRenderer:
        {
            if (targetRefused)
                break;
            BaseRenderer* renderer = ObjectOf<BaseRenderer>(f.Int(4));
            Vexel::Material* material = ObjectOf<Vexel::Material>(f.Int(8));
            if (renderer == nullptr || material == nullptr || material->GetShader() == nullptr)
                break;
            const int32_t subMesh = f.Short(12);
            const int32_t pass = f.Short(14);
            // The submesh index is checked against the renderer's material count, then translated
            // by GetSubsetIndex before drawing.
            if (subMesh < 0 || subMesh >= renderer->GetMaterialCount())
            {
                LogOnce(kModeError, "RenderingCommandBuffer: invalid submesh index %i in DrawRenderer",
                        subMesh);
                break;
            }
            const int32_t passCount = material->GetPassCount();
            // Pass -1 stands for all passes of the material; any other value must be an existing
            // pass.
            if (pass != -1 && (pass < 0 || pass >= passCount))
            {
                LogOnce(kModeError, "RenderingCommandBuffer: invalid pass index %i in DrawRenderer", pass);
                break;
            }
            renderer->UpdateTransformInfo();
            SetDeviceWorldMatrixAndType(renderer->GetWorldMatrix(), (uint32_t)renderer->GetTransformType());
            const int32_t subShader = material->GetShader()->GetActiveSubShaderIndex();
            // With pass -1 the loop covers 0 to passCount - 1; with pass 2 it covers 2 alone. A
            // pass for which SetPass returns null is not drawn, and the remaining ones still are.
            for (int32_t j = pass == -1 ? 0 : pass; j < (pass == -1 ? passCount : pass + 1); ++j)
                if (const ShaderDesc::VertexChannels* channels = material->SetPass(j, passContext, subShader))
                    renderer->Render(renderer->GetSubsetIndex(subMesh), (uint32_t)channels->channelMask);
            break;
        }
        case kCmdDrawMesh:
        case kCmdDrawProcedural:
        case kCmdDrawProceduralIndirect:
        {
            if (targetRefused)
                break;
            const char* what = id == kCmdDrawMesh         ? "DrawMesh"
                               : id == kCmdDrawProcedural ? "DrawProcedural"
                                                          : "DrawProceduralIndirect";
            // DrawMesh has the mesh id at 68, which pushes its material to 72; the procedural
            // draws have no mesh, so their material sits at 68.
            Vexel::Material* material = ObjectOf<Vexel::Material>(f.Int(id == kCmdDrawMesh ? 72 : 68));
            Mesh* mesh = id == kCmdDrawMesh ? ObjectOf<Mesh>(f.Int(68)) : nullptr;
            if (material == nullptr || material->GetShader() == nullptr ||
                (id == kCmdDrawMesh && mesh == nullptr))
                break;
            // DrawMesh packs submesh and pass as two shorts at 76 and 78, whereas the procedural
            // draws store the pass as a full int at 72.
            const int32_t pass = id == kCmdDrawMesh ? f.Short(78) : f.Int(72);
            const int32_t subMesh = id == kCmdDrawMesh ? f.Short(76) : 0;
            if (id == kCmdDrawMesh && (subMesh < 0 || subMesh >= mesh->GetSubMeshCount()))
            {
                LogOnce(kModeError, "RenderingCommandBuffer: invalid submesh index %i in DrawMesh", subMesh);
                break;
            }
            const int32_t passCount = material->GetPassCount();
            if (pass != -1 && (pass < 0 || pass >= passCount))
            {
                LogOnce(kModeError, "RenderingCommandBuffer: invalid pass index %i in %s", pass, what);
                break;
            }
            // An instance count of 1 or less needs no instancing support, so the draw is refused
            // only for 2 and up.
            if (id == kCmdDrawProcedural && f.Int(84) > 1 && !GetGraphicsCaps().hasInstancing)
            {
                LogOnce(kModeError, "Can't do instanced Graphics.DrawProcedural");
                break;
            }
            if (id == kCmdDrawProceduralIndirect)
            {
                if (!GetGraphicsCaps().gles.hasDrawIndirect)
                {
                    LogOnce(kModeError, "Can't do indirect Graphics.DrawProcedural");
                    break;
                }
                // Byte 80 means something different per command: a vertex count in DrawProcedural,
                // here the buffer, where 0 is refused.
                if (f.Int(80) == 0)
                {
                    LogOnce(kModeError, "Graphics.DrawProcedural with invalid buffer");
                    break;
                }
            }
            ShaderPropertyBlock properties(entries, (int32_t)entryCount, values, (int32_t)valueCount);
            device.SetWorldMatrix(f.Matrix(4));
            const int32_t subShader = material->GetShader()->GetActiveSubShaderIndex();
            for (int32_t j = pass == -1 ? 0 : pass; j < (pass == -1 ? passCount : pass + 1); ++j)
            {
                const ShaderDesc::VertexChannels* channels = material->SetPass(j, passContext, subShader);
                if (channels == nullptr)
                    continue;
                // Set after SetPass and again for each pass, so the per-draw values go on top of
                // the state SetPass has just applied.
                device.SetShaderProperties(properties);
                if (id == kCmdDrawMesh)
                    DrawMeshSubset(ToDeviceChannels(*channels), *mesh, subMesh, 0, nullptr);
                else if (id == kCmdDrawProcedural)
                    device.DrawNullGeometry(f.Int(76), f.Int(80), f.Int(84));
                else
                    device.DrawNullGeometryIndirect(f.Int(76), f.Int(80), f.Int(84));
            }
            break;
        }
        case kCmdSetRenderTarget:
        {
            RenderTexture* texture = ObjectOf<RenderTexture>(f.Int(4));
            // Catches an id that names something other than a RenderTexture when neither a
            // built-in type nor a temporary name could replace it. Without this test the null
            // would go to SetActive as if no texture had been asked for. The current target stays
            // as it is.
            if (f.Int(4) != 0 && texture == nullptr && f.Int(8) == 0 && f.Int(12) == -1)
            {
                LogOnce(kModeError,
                        "RenderingCommandBuffer: SetRenderTarget target is not a RenderTexture in %s",
                        m_Name.c_str());
                break;
            }
            if (!ResolveTarget(f.Int(8), f.Int(12), "SetRenderTarget", texture))
            {
                // Later clears and draws are suppressed only if the name is a temporary this run
                // failed to get. A missing built-in, or a name not requested in this run, leaves
                // the current target in use and drawing continues there.
                targetRefused = targetRefused || failed(f.Int(12));
                break;
            }
            RenderTexture::SetActive(texture, f.Int(16), f.Int(20), 0);
            targetChanged = true;
            targetRefused = false;
            break;
        }
        case kCmdSetRenderTargets:
        {
            // The recorder stores the caller's count unclamped, so out-of-range values are
            // rejected here, before the count is used as an index.
            const int32_t count = f.Int(4);
            if (count < 1 || count > kMaxColorTargets)
            {
                LogOnce(kModeError,
                        "RenderingCommandBuffer: invalid render target count %i in SetRenderTarget", count);
                break;
            }
            RenderSurfaceBase* colors[kMaxColorTargets] = {};
            RenderTexture* textures[kMaxColorTargets] = {};
            bool resolved = true;
            for (int32_t i = 0; i < count && resolved; ++i)
            {
                // The colour targets are stored as three arrays of eight, not as eight triples:
                // texture ids from 8, built-in types from 40, temporary names from 72. Slot 2
                // therefore reads bytes 16, 48 and 80.
                RenderTexture* texture = ObjectOf<RenderTexture>(f.Int(8 + 4 * i));
                resolved = ResolveTarget(f.Int(40 + 4 * i), f.Int(72 + 4 * i), "SetRenderTarget color buffer",
                                         texture);
                texture = RenderTexture::CreateIfNeeded(texture);
                textures[i] = texture;
                // A slot that resolves to no texture, or to one without a colour surface, uses the
                // back buffer's surface; depth below follows the same rule.
                colors[i] = texture != nullptr && texture->GetColorSurface() != nullptr
                                ? texture->GetColorSurface()
                                : device.GetBackBufferColorSurface();
            }
            RenderTexture* depthTexture = ObjectOf<RenderTexture>(f.Int(104));
            resolved = resolved &&
                       ResolveTarget(f.Int(108), f.Int(112), "SetRenderTarget depth buffer", depthTexture);
            depthTexture = RenderTexture::CreateIfNeeded(depthTexture);
            RenderSurfaceBase* depth = depthTexture != nullptr && depthTexture->GetDepthSurface() != nullptr
                                           ? depthTexture->GetDepthSurface()
                                           : device.GetBackBufferDepthSurface();
            if (!resolved)
            {
                // Resolving stops at the first failure, so all names are tested here: one failed
                // temporary among colours or depth is enough to suppress the following draws.
                for (int32_t i = 0; i < count; ++i)
                    targetRefused = targetRefused || failed(f.Int(72 + 4 * i));
                targetRefused = targetRefused || failed(f.Int(112));
                break;
            }
            RenderTexture::SetActiveTargets(count, colors, depth, textures, f.Int(116), f.Int(120), 0);
            targetChanged = true;
            targetRefused = false;
            break;
        }
        case kCmdBlit:
        {
            Texture* source = ObjectOf<Texture>(f.Int(4));
            RenderTexture* sourceRT = dynamic_cast<RenderTexture*>(source);
            RenderTexture* destination = ObjectOf<RenderTexture>(f.Int(16));
            if (f.Int(16) != 0 && destination == nullptr && f.Int(20) == 0 && f.Int(24) == -1)
            {
                LogOnce(kModeError, "RenderingCommandBuffer: Blit destination is not a RenderTexture in %s",
                        m_Name.c_str());
                break;
            }
            if (!ResolveTarget(f.Int(8), f.Int(12), "Blit source", sourceRT) ||
                !ResolveTarget(f.Int(20), f.Int(24), "Blit destination", destination))
                break;
            // ResolveTarget can replace only a RenderTexture. A plain texture leaves sourceRT null
            // and stays the source.
            if (sourceRT != nullptr)
                source = sourceRT;
            Vexel::Material* material = ObjectOf<Vexel::Material>(f.Int(28));
            if (material != nullptr)
                GraphicsBlit(source, destination, material, f.Short(32), true, -1);
            else
                BlitToDestination(source, destination);
            // A blit counts as setting a target: the saved targets are restored at the end, and
            // draws suppressed by an earlier refusal resume.
            targetChanged = true;
            targetRefused = false;
            break;
        }
        case kCmdClear:
        {
            if (targetRefused)
                break;
            const float color[4] = {f.Float(4), f.Float(8), f.Float(12), f.Float(16)};
            device.Clear(f.UInt(20), color, f.Float(24), f.Int(28));
            break;
        }
        case kCmdGetTemporaryRT:
        {
            TempBufferPool* pool = GetTempBufferPool();
            // Sizes below 1 are all passed to the pool as -1.
            const int32_t width = f.Int(8) < 1 ? -1 : f.Int(8);
            const int32_t height = f.Int(12) < 1 ? -1 : f.Int(12);
            RenderTexture* texture = pool != nullptr
                                         ? pool->GetTempBuffer(width, height, DepthFormatForBits(f.Int(20)),
                                                               f.Int(16), 0, f.Int(28), f.Int(32))
                                         : nullptr;
            // A request the pool cannot meet records nothing, nor does a texture that failed to create
            // (it said why once): targets that name it are refused.
            if (texture != nullptr && !texture->IsCreated())
            {
                pool->ReleaseTempBuffer(texture);
                texture = nullptr;
            }
            if (texture == nullptr)
            {
                if (!failed(f.Int(4)))
                    failedTemporaries.push_back(f.Int(4));
                break;
            }
            // A successful request cancels an earlier failure of the same name, so targets naming
            // it are accepted again.
            failedTemporaries.erase(std::remove(failedTemporaries.begin(), failedTemporaries.end(), f.Int(4)),
                                    failedTemporaries.end());
            texture->SetFilterMode(f.Int(24));
            // Binds the texture under its own name, so later draws in the stream can sample it
            // without a separate SetGlobalTexture.
            if (globals != nullptr)
                globals->SetTexture(NameOf(f.Int(4)), texture);
            m_Temporaries.push_back({f.Int(4), texture});
            break;
        }
        case kCmdReleaseTemporaryRT:
        {
            // Releasing a name also forgets that its request failed. A suppression already in
            // force stays until a target is set.
            failedTemporaries.erase(std::remove(failedTemporaries.begin(), failedTemporaries.end(), f.Int(4)),
                                    failedTemporaries.end());
            for (size_t i = 0; i < m_Temporaries.size(); ++i)
                if (m_Temporaries[i].name == f.Int(4))
                {
                    if (TempBufferPool* pool = GetTempBufferPool();
                        pool != nullptr && m_Temporaries[i].texture)
                        pool->ReleaseTempBuffer(m_Temporaries[i].texture);
                    // Fills the gap with the last entry, so the order of the list is not kept. The
                    // loop must end here, since the entry now at i has not been examined.
                    m_Temporaries[i] = m_Temporaries.back();
                    m_Temporaries.pop_back();
                    break;
                }
            break;
        }
        case kCmdSetGlobalFloat:
            if (globals != nullptr)
                globals->SetFloat(NameOf(f.Int(4)), f.Float(8));
            break;
        case kCmdSetGlobalVector:
            if (globals != nullptr)
                globals->SetVector(NameOf(f.Int(4)), f.Float(8), f.Float(12), f.Float(16), f.Float(20));
            break;
        case kCmdSetGlobalMatrix:
            if (globals != nullptr)
                globals->SetMatrix(NameOf(f.Int(4)), f.Matrix(8));
            break;
        case kCmdSetGlobalTexture:
        {
            Texture* texture = ObjectOf<Texture>(f.Int(8));
            RenderTexture* resolved = dynamic_cast<RenderTexture*>(texture);
            // An unresolved target leaves the property with whatever it was bound to before.
            if (!ResolveTarget(f.Int(12), f.Int(16), "SetGlobalTexture", resolved))
                break;
            if (resolved != nullptr)
                texture = resolved;
            if (globals != nullptr)
                globals->SetTexture(NameOf(f.Int(4)), texture);
            break;
        }
        case kCmdIssuePluginEvent:
        {
            const size_t boundary = (position + 4 + 7) & ~(size_t)7;
            RenderEventCallback callback = nullptr;
            std::memcpy(&callback, stream + boundary, sizeof(callback));
            int32_t eventID = 0;
            std::memcpy(&eventID, stream + boundary + 8, 4);
            if (callback != nullptr)
                device.IssueRenderEventCallback(callback, eventID);
            break;
        }
        default:
            break;
        }
        // The length includes padding and property data; the round-up at the top of the loop
        // handles any remainder.
        position += length;
        previous = id;
    }

    // Targets are put back only if the stream set one, so a run of plain draws and property
    // changes causes no target switch.
    if (targetChanged)
        RenderTexture::SetActiveTargets(savedCount, savedColors, savedDepth, savedTextures, 0, savedFace, 0);
    ShaderDesc::SetShadersOwnStencil(savedOwnStencil);
}

// Both the recorder and Execute step through entries in strides of 16 bytes; a change to the
// struct's size has to fail here rather than shift the values behind it.
static_assert(sizeof(ShaderPropertyBlock::Entry) == 16, "recorded property entries are 16 bytes");

// The result says that buffers were attached to this event, not that their commands did anything.
bool ExecuteCameraCommandBuffers(Camera& camera, int32_t cameraEvent)
{
    if (camera.GetCommandBuffers().GetCount(cameraEvent) == 0)
        return false;
    ExecuteCommandBufferList(camera.GetCommandBuffers().Get(cameraEvent), GetGlobalShaderStatePtr());
    return true;
}

namespace
{
// Counts non-empty lists, not the buffers in them: a list of three buffers adds 1, an empty list
// adds 0.
uint32_t s_ListRunCount = 0;
}

uint32_t GetCommandBufferListRunCount()
{
    return s_ListRunCount;
}

// The static_cast requires that the listed objects really are RenderingCommandBuffers. They run in
// list order, and all share the same passContext.
void ExecuteCommandBufferList(const dynamic_array<CountedCommandBuffer*>& list,
                              GlobalShaderState* passContext)
{
    if (!list.empty())
        ++s_ListRunCount;
    // A copy, each buffer held while it runs: a callback may empty the list or drop the buffer.
    dynamic_array<CountedCommandBuffer*> copy(kMemTempAlloc);
    copy.assign(list.begin(), list.end());
    // All references are taken before the first buffer runs. Taking them one by one in the loop
    // below would let the first buffer's callback destroy the second before it was held. A buffer
    // listed twice gets two references and two releases.
    for (CountedCommandBuffer* buffer : copy)
        buffer->AddReference();
    for (CountedCommandBuffer* buffer : copy)
    {
        static_cast<RenderingCommandBuffer*>(buffer)->Execute(passContext);
        buffer->Release();
    }
}

// ---- Recorder ---------------------------------------------------------------------------------------

void CommandBufferRecorder::Align(size_t alignment)
{
    while (m_Stream.size() % alignment != 0)
        m_Stream.push_back(0);
}

void CommandBufferRecorder::Word(uint32_t value)
{
    const size_t at = m_Stream.size();
    m_Stream.resize_uninitialized(at + 4);
    std::memcpy(m_Stream.data() + at, &value, 4);
}

void CommandBufferRecorder::Int(int32_t value)
{
    Word((uint32_t)value);
}

void CommandBufferRecorder::Float(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    Word(bits);
}

// Puts a in the low half, so on a little-endian machine a comes first in memory, where Execute's
// Short reads expect it. Going through uint16_t stops a negative b or a from spreading its sign:
// (0, -1) becomes 0xFFFF0000.
void CommandBufferRecorder::Shorts(int16_t a, int16_t b)
{
    Word((uint32_t)(uint16_t)a | (uint32_t)(uint16_t)b << 16);
}

void CommandBufferRecorder::Matrix(const Matrix4x4f& m)
{
    for (float v : m.m_Data)
        Float(v);
}

// Writes three words in the order ResolveTarget's callers read them: texture id, built-in type,
// temporary name (-1 for none).
void CommandBufferRecorder::Target(const CommandTarget& target)
{
    Int(target.texture);
    Int(target.builtinType);
    Int(target.temporaryName);
}

// Appends raw words with no id or layout of its own; the caller has to supply a complete command
// in the order Execute reads.
void CommandBufferRecorder::Words(std::initializer_list<uint32_t> words)
{
    Align(4);
    for (uint32_t w : words)
        Word(w);
}

void CommandBufferRecorder::DrawRenderer(int32_t renderer, int32_t material, int16_t subMesh, int16_t pass)
{
    Align(4);
    Word(kCmdDrawRenderer);
    Int(renderer);
    Int(material);
    Shorts(subMesh, pass);
}

void CommandBufferRecorder::DrawMesh(const Matrix4x4f& matrix, int32_t mesh, int32_t material,
                                     int16_t subMesh, int16_t pass, const ShaderPropertyBlock* properties)
{
    Align(4);
    Word(kCmdDrawMesh);
    Matrix(matrix);
    Int(mesh);
    Int(material);
    Shorts(subMesh, pass);
    const int32_t entries = properties != nullptr ? (int32_t)properties->GetEntries().size() : 0;
    const int32_t values = properties != nullptr ? (int32_t)properties->GetValues().size() : 0;
    Int(entries);
    Int(values);
    // The counts are already written, so the fixed part is complete at 88 bytes and Execute
    // expects no data after it.
    if (entries == 0 || values == 0)
        return;
    for (const ShaderPropertyBlock::Entry& entry : properties->GetEntries())
    {
        const size_t at = m_Stream.size();
        m_Stream.resize_initialized(at + 16, 0);
        std::memcpy(m_Stream.data() + at, &entry, std::min<size_t>(sizeof(entry), 16));
    }
    for (uint32_t v : properties->GetValues())
        Word(v);
}

void CommandBufferRecorder::DrawProcedural(const Matrix4x4f& matrix, int32_t material, int32_t pass,
                                           int32_t topology, int32_t vertexCount, int32_t instanceCount)
{
    Align(4);
    Word(kCmdDrawProcedural);
    Matrix(matrix);
    Int(material);
    Int(pass);
    Int(topology);
    Int(vertexCount);
    Int(instanceCount);
    // Entry and value counts: this command records no property data, but Execute reads both
    // fields.
    Int(0);
    Int(0);
}

void CommandBufferRecorder::SetRenderTarget(const CommandTarget& target, int32_t mipLevel, int32_t cubeFace)
{
    Align(4);
    Word(kCmdSetRenderTarget);
    Target(target);
    Int(mipLevel);
    Int(cubeFace);
}

void CommandBufferRecorder::SetRenderTargets(int32_t count, const CommandTarget* colors,
                                             const CommandTarget& depth, int32_t mipLevel, int32_t cubeFace)
{
    Align(4);
    Word(kCmdSetRenderTargets);
    Int(count);
    // Only the slots are clamped, which keeps colors from being read past eight entries; the count
    // itself is stored as given for Execute to judge. With count 2, slots 2 to 7 are filled with
    // 0, 0 and -1, so the command keeps its fixed 124 bytes.
    const int32_t stored = std::clamp(count, 0, 8);
    for (int32_t i = 0; i < 8; ++i)
        Int(i < stored ? colors[i].texture : 0);
    for (int32_t i = 0; i < 8; ++i)
        Int(i < stored ? colors[i].builtinType : 0);
    for (int32_t i = 0; i < 8; ++i)
        Int(i < stored ? colors[i].temporaryName : -1);
    Target(depth);
    Int(mipLevel);
    Int(cubeFace);
}

void CommandBufferRecorder::Blit(const CommandTarget& source, const CommandTarget& destination,
                                 int32_t material, int16_t pass)
{
    Align(4);
    Word(kCmdBlit);
    Target(source);
    Target(destination);
    Int(material);
    // The second short fills the word, so the command reaches its fixed 36 bytes.
    Shorts(pass, 0);
}

void CommandBufferRecorder::Clear(uint32_t flags, const float color[4], float depth, int32_t stencil)
{
    Align(4);
    Word(kCmdClear);
    // The colour goes before the flags, unlike the parameter order: bytes 4 to 19 are colour, 20
    // flags, 24 depth, 28 stencil.
    for (int32_t i = 0; i < 4; ++i)
        Float(color[i]);
    Word(flags);
    Float(depth);
    Int(stencil);
}

void CommandBufferRecorder::GetTemporaryRT(int32_t name, int32_t width, int32_t height, int32_t colorFormat,
                                           int32_t depthBits, int32_t filterMode, int32_t readWrite,
                                           int32_t antiAliasing)
{
    Align(4);
    Word(kCmdGetTemporaryRT);
    // The order of this list fixes the offsets Execute uses, from the name at 4 to antiAliasing at
    // 32.
    for (int32_t v : {name, width, height, colorFormat, depthBits, filterMode, readWrite, antiAliasing})
        Int(v);
}

void CommandBufferRecorder::ReleaseTemporaryRT(int32_t name)
{
    Align(4);
    Word(kCmdReleaseTemporaryRT);
    Int(name);
}

void CommandBufferRecorder::SetGlobalFloat(int32_t name, float value)
{
    Align(4);
    Word(kCmdSetGlobalFloat);
    Int(name);
    Float(value);
}

void CommandBufferRecorder::SetGlobalVector(int32_t name, const float value[4])
{
    Align(4);
    Word(kCmdSetGlobalVector);
    Int(name);
    for (int32_t i = 0; i < 4; ++i)
        Float(value[i]);
}

void CommandBufferRecorder::SetGlobalMatrix(int32_t name, const Matrix4x4f& value)
{
    Align(4);
    Word(kCmdSetGlobalMatrix);
    Int(name);
    Matrix(value);
}

void CommandBufferRecorder::SetGlobalTexture(int32_t name, const CommandTarget& texture)
{
    Align(4);
    Word(kCmdSetGlobalTexture);
    Int(name);
    Target(texture);
}

void CommandBufferRecorder::IssuePluginEvent(RenderEventCallback callback, int32_t eventID)
{
    Align(4);
    Word(kCmdIssuePluginEvent);
    // Execute looks for the callback at the next 8-byte boundary after the id, so this padding and
    // that calculation must stay the same. An id written at 8 ends at 12 and the callback goes to
    // 16.
    Align(8);
    const size_t at = m_Stream.size();
    // The 16 bytes are zeroed first, so the gaps after the callback and after the 4-byte event id
    // at offset 8 have defined contents.
    m_Stream.resize_initialized(at + 16, 0);
    std::memcpy(m_Stream.data() + at, &callback, sizeof(callback));
    std::memcpy(m_Stream.data() + at + 8, &eventID, 4);
}
