/*
 * Produces the albedo and emission images that a radiosity system takes as input, and the
 * quantised hashes that tell whether scene inputs have changed. RenderSystemAlbedoAndEmission
 * finds a system's buffers and renderers, draws their materials' META passes in lightmap space at
 * twice the system's size, then dilates and halves the image before copying it into the
 * RadiosityData. Alpha carries coverage through that path: the target is cleared to alpha 0, and
 * the dilation fills only texels that still have it. UpdateRendererEmission is the short way for a
 * single colour, patching the same emission buffer without any rendering. The drawing works
 * through the global shader state and the device's current matrices, which RenderInputImage sets
 * up and puts back around it.
 */
#include "Runtime/GI/GISceneInputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Core/Hash/SpookyHash.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/GI/EnlightenRuntimeManager.h"
#include "Runtime/GI/GIDataFiles.h"
#include "Runtime/GI/GIUpdateManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/LightmapSettings.h"
#include "Runtime/Lighting/RenderSettings.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Mesh/MeshRenderer.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/ShaderRuntime.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempBufferPool.h"

namespace
{
constexpr int32_t kRTFormatARGB32 = 0;
constexpr float kEmissionRange = 97.0f;

// Returns the index of the pass whose LightMode tag is META, or -1 if the material, its shader or
// the active subshader is absent or has no such pass. The loop does not stop at a match, so with
// several META passes the last one is used.
int32_t FindMetaPass(Vexel::Material* material)
{
    if (material == nullptr)
        return -1;
    Shader* shader = material->GetShader();
    if (shader == nullptr || shader->GetParsedForm() == nullptr)
        return -1;
    const ShaderDesc::SubShader* sub = shader->GetParsedForm()->GetActiveSubShader();
    if (sub == nullptr)
        return -1;
    int32_t found = -1;
    for (int32_t i = 0; i < sub->GetPassCount(); ++i)
    {
        const ShaderTagMap& tags = sub->GetPass(i)->tags;
        auto mode = tags.find(ShaderDesc::kTagLightMode);
        if (mode == tags.end())
            continue;
        const char* name = ShaderDesc::GetShaderTagName(mode->second);
        if (name != nullptr && std::strcmp(name, "META") == 0)
            found = i;
    }
    return found;
}

// The two writes are not alternatives: a builtin vector goes into the device's slot and also into
// the global property sheet, while any other name goes into the sheet alone.
void SetBuiltinOrGlobalVector(GfxDevice& device, const char* name, const Vector4f& value)
{
    const FastPropertyName property(name);
    if (property.IsBuiltinVector())
    {
        if (Vector4f* slot = device.GetBuiltinParamValues().GetVector(property.BuiltinIndex()))
            *slot = value;
    }
    if (GlobalShaderState* global = GetGlobalShaderStatePtr();
        global != nullptr && global->properties != nullptr)
        global->properties->SetVector(property, value);
}

void SetGlobalFloat(const char* name, float value)
{
    if (GlobalShaderState* global = GetGlobalShaderStatePtr();
        global != nullptr && global->properties != nullptr)
        global->properties->SetFloat(FastPropertyName(name), value);
}

// Draws the META pass of each material slot of the recorded renderers into the current target. In
// metaFlags, 1 asks for albedo, 2 for realtime emission, 4 for baked emission, and 8 switches the
// vertex control vector from (0, 1) to (1, 0).
void RenderMetaPass(int32_t metaFlags, const std::vector<GIRendererRecord>& records, GIInputKind kind)
{
    GfxDevice& device = GetGfxDevice();
    Vexel::Material* fallback = GetDefaultStandardMaterial();
    const int32_t fallbackPass = FindMetaPass(fallback);
    if (GlobalShaderState* global = GetGlobalShaderStatePtr();
        global != nullptr && global->properties != nullptr)
    {
        global->properties->SetVector(FastPropertyName("vexel_MetaVertexControl"),
                                      (metaFlags & 8) != 0 ? Vector4f(1, 0, 0, 0) : Vector4f(0, 1, 0, 0));
        // Albedo rendered with flags 1 gives (1, 0); emission rendered with flags 2 or 6 gives (0,
        // 1).
        const float x = ((metaFlags & 1) != 0 || kind == kGIInputAlbedo) ? 1.0f : 0.0f;
        const float y = (metaFlags & 6) != 0 ? 1.0f : 0.0f;
        global->properties->SetVector(FastPropertyName("vexel_MetaFragmentControl"), Vector4f(x, y, 0, 0));
    }
    const LightmapSettings* settings = GetLightmapSettingsPtr();
    // Without lightmap settings the boost is 1 and the albedo is left as it is; a boost of 2 would
    // pass 0.5 to the shader.
    const float boost = settings != nullptr ? settings->GetGISettings().m_AlbedoBoost : 1.0f;
    SetGlobalFloat("vexel_OneOverOutputBoost", 1.0f / boost);
    SetGlobalFloat("vexel_MaxOutputValue", 0.97f);
    SetGlobalFloat("vexel_UseLinearSpace", GetActiveColorSpace() == 1 ? 1.0f : 0.0f);

    for (const GIRendererRecord& record : records)
    {
        // Records hold only instance IDs, so the object may be gone or be of another class by now.
        // The class check is also what makes the static_cast below valid.
        Object* object = FindGIObject(record.rendererInstanceID);
        if (object == nullptr || object->GetClassID() != MeshRenderer::kClassID)
            continue;
        MeshRenderer& renderer = *static_cast<MeshRenderer*>(object);
        Mesh* mesh = renderer.GetCachedMesh();
        if (mesh == nullptr || renderer.GetMaterialCount() == 0)
            continue;
        Mesh* extra = renderer.GetAdditionalVertexStreams();
        // Both names get the record's scale and offset, so the mesh lands on the renderer's place
        // in the system's image whichever of the two the shader reads.
        SetBuiltinOrGlobalVector(device, "vexel_LightmapST", record.scaleOffset);
        SetBuiltinOrGlobalVector(device, "vexel_DynamicLightmapST", record.scaleOffset);
        for (int32_t slot = 0; slot < renderer.GetMaterialCount(); ++slot)
        {
            Vexel::Material* material =
                dynamic_cast<Vexel::Material*>(Object::IDToPointer(renderer.GetMaterialID(slot)));
            int32_t pass = FindMetaPass(material);
            // An empty slot also arrives here, because FindMetaPass gives -1 for a null material.
            // The default material then stands in, so the surface still takes part.
            if (pass < 0)
            {
                material = fallback;
                pass = fallbackPass;
            }
            if (material == nullptr || pass < 0)
            {
                PrintToConsole(
                    "GI: material does not have Meta pass, and could not find default material. Object "
                    "will not be affecting GI.\n");
                continue;
            }
            if (kind == kGIInputEmission)
            {
                // A material is drawn only if it emits in a way that was asked for, and flag 4
                // excludes it from both. With metaFlags 2, a material with flags 1 is drawn, while
                // one with 2 (baked only) or 5 (realtime, but excluded) is skipped. After a
                // substitution, the flags tested are those of the default material.
                const uint32_t flags = material->GetLightmapFlags();
                const bool realtime = (flags & 1) != 0 && (flags & 4) == 0;
                const bool baked = (flags & 2) != 0 && (flags & 4) == 0;
                if (!(((metaFlags & 2) != 0 && realtime) || ((metaFlags & 4) != 0 && baked)))
                    continue;
            }
            Shader* shader = material->GetShader();
            const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
            // SetPass has to come before the draw, since it returns the vertex channels the draw
            // needs; without them the slot is skipped.
            const ShaderDesc::VertexChannels* channels =
                material->SetPass(pass, GetGlobalShaderStatePtr(), subShader);
            if (channels == nullptr)
                continue;
            DrawMeshSubset(ShaderDesc::ToDeviceChannels(*channels), *mesh, renderer.GetSubsetIndex(slot), 0,
                           extra);
        }
    }
}

// Renders one input and, when asked, post-processes it. The destination is replaced only after a
// successful render, so a failure leaves its old contents. The chart map is used only by the
// post-processing and must match the full width and height given here.
bool RenderAlbedoOrEmission(GIInputKind kind, int32_t width, int32_t height,
                            const std::vector<GIRendererRecord>& records, std::vector<uint8_t>& destination,
                            int32_t downsamplePasses, int32_t dilationPasses, int32_t metaFlags,
                            bool postProcess, const uint32_t* chartMap)
{
    // Only the albedo request reports a missing device; an emission request without one fails
    // silently below.
    if (kind == kGIInputAlbedo && (!IsGfxDevicePresent() || GetGfxDevice().GetRenderer() == 4))
    {
        ErrorString("Error: Global Illumination requires a graphics device to render albedo.");
        return false;
    }
    if (!IsGfxDevicePresent())
        return false;
    std::vector<uint8_t> image;
    if (!RenderInputImage(kind, width, height, records, metaFlags, image))
        return false;
    int32_t w = width, h = height;
    if (postProcess)
        DilateAndDownsample(image, w, h, downsamplePasses, dilationPasses, chartMap);
    // Downsampling packs its result at the front of the image without shrinking the vector, so
    // only that part is copied: a 128 by 64 image halved once leaves 64 * 32 * 4 = 8192 valid
    // bytes out of 32768.
    destination.assign(image.begin(), image.begin() + (size_t)w * (size_t)h * 4);
    return true;
}
} // namespace

// A graphics device must exist, which RenderAlbedoOrEmission checks before calling. The image is
// resized and zeroed first, so it has its full size even when false is returned.
bool RenderInputImage(GIInputKind kind, int32_t width, int32_t height,
                      const std::vector<GIRendererRecord>& records, int32_t metaFlags,
                      std::vector<uint8_t>& image)
{
    image.assign((size_t)width * (size_t)height * 4, 0);
    TempBufferPool* pool = GetTempBufferPool();
    if (pool == nullptr)
        return false;
    // Emission goes to a linear target and albedo to one with the default colour handling; the
    // device's sRGB write mode is then set to match the target.
    RenderTexture* target = pool->GetTempBuffer(
        width, height, 0, kRTFormatARGB32, 0,
        kind == kGIInputEmission ? TempBufferPool::kReadWriteLinear : TempBufferPool::kReadWriteDefault, 1);
    if (target == nullptr)
        return false;
    GfxDevice& device = GetGfxDevice();
    const bool beganFrame = !device.IsInsideFrame();
    if (beganFrame)
        device.BeginFrame();
    const bool sRGBWrite = device.GetSRGBWrite();
    device.SetSRGBWrite(target->GetSRGBReadWrite());
    RenderTexture::SetActive(target, 0, 0, 0);
    // Alpha 0 marks a texel no surface has covered, and DilateAndDownsample looks for exactly that
    // value.
    const float clear[4] = {0, 0, 0, 0};
    device.Clear(kGfxClearAll, clear, 1.0f, 0);
    // The caller's matrices are copied before they are replaced, and set again after the
    // read-back.
    const Matrix4x4f view = device.GetViewMatrix(), world = device.GetWorldMatrix(),
                     projection = device.GetProjectionMatrix();
    Matrix4x4f ortho;
    // The META pass places vertices by lightmap coordinates from 0 to 1, so this projection maps
    // that unit square onto the whole target, and view and world stay identity.
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 1.0f);
    device.SetProjectionMatrix(ortho);
    device.SetViewMatrix(Matrix4x4f());
    device.SetWorldMatrix(Matrix4x4f());
    RenderMetaPass(metaFlags, records, kind);
    // The second drawing, in wireframe, adds texels that a triangle's edge touches but whose
    // centre the filled drawing missed. Thin or small charts could otherwise leave no texels at
    // all.
    device.SetWireframe(true);
    RenderMetaPass(metaFlags, records, kind);
    device.SetWireframe(false);
    // The pixels must be read while the target is still active and before it goes back to the
    // pool.
    const bool read = device.ReadScreenPixelsRGBA32(0, 0, width, height, image.data());
    device.SetProjectionMatrix(projection);
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
    pool->ReleaseTempBuffer(target);
    if (beganFrame)
        device.EndFrame();
    device.SetSRGBWrite(sRGBWrite);
    RenderTexture::SetActive(nullptr, 0, 0, 0);
    return read;
}

// Dilation runs first, at full size, so that halving averages chart borders with filled texels
// instead of empty ones. On return, width and height hold the reduced size, and only the first
// width * height * 4 bytes of the image are meaningful.
void DilateAndDownsample(std::vector<uint8_t>& image, int32_t& width, int32_t& height,
                         int32_t downsamplePasses, int32_t dilationPasses, const uint32_t* chartMap)
{
    const int32_t w = width, h = height;
    std::vector<uint8_t> other(image.size(), 0);
    std::vector<uint8_t>* current = &image;
    std::vector<uint8_t>* next = &other;
    // Each pass reads one buffer and writes the other, so newly filled texels are not picked up
    // within the same pass and the fill grows by one texel per pass.
    for (int32_t pass = 0; pass < dilationPasses; ++pass)
    {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                const size_t i = ((size_t)y * (size_t)w + (size_t)x) * 4;
                uint8_t* out = next->data() + i;
                const uint8_t* in = current->data() + i;
                // Covered texels are copied unchanged; only those with alpha 0 are filled in.
                if (in[3] != 0)
                {
                    std::memcpy(out, in, 4);
                    continue;
                }
                float sum[3] = {0, 0, 0}, sumA = 0.0f;
                int32_t count = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                    {
                        const int32_t nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        const size_t j = ((size_t)ny * (size_t)w + (size_t)nx) * 4;
                        const uint8_t* n = current->data() + j;
                        if (n[3] == 0)
                            continue;
                        // A neighbour counts only if it belongs to the same chart as the texel
                        // being filled, which keeps colours from bleeding between charts that lie
                        // side by side.
                        if (chartMap != nullptr && chartMap[(size_t)ny * (size_t)w + (size_t)nx] !=
                                                       chartMap[(size_t)y * (size_t)w + (size_t)x])
                            continue;
                        // Colour is weighted by alpha, while alpha itself is a plain mean over the
                        // neighbours used. With two neighbours, red 255 at alpha 255 and red 0 at
                        // alpha 100, the sums are 1 and 1.392, so the texel gets red 183 and alpha
                        // 177.
                        const float a = (float)n[3] / 255.0f;
                        for (int k = 0; k < 3; ++k)
                            sum[k] += (float)n[k] / 255.0f * a;
                        sumA += a;
                        ++count;
                    }
                // With no usable neighbour the texel stays empty. This also keeps the divisions
                // below from dividing by zero.
                if (count == 0)
                {
                    std::memset(out, 0, 4);
                    continue;
                }
                for (int k = 0; k < 3; ++k)
                    out[k] = (uint8_t)(int32_t)(sum[k] / sumA * 255.0f);
                out[3] = (uint8_t)(int32_t)(sumA / (float)count * 255.0f);
            }
        std::swap(current, next);
    }
    // After an odd number of passes the result is in the second buffer and must be copied back.
    if (current != &image)
        image = *current;
    int32_t cw = w, ch = h;
    for (int32_t pass = 0; pass < downsamplePasses; ++pass)
    {
        // An odd size rounds down: from a width of 5 the result is 2 wide, and column 4 is not
        // read.
        const int32_t nw = cw / 2, nh = ch / 2;
        for (int32_t y = 0; y < nh; ++y)
            for (int32_t x = 0; x < nw; ++x)
                for (int k = 0; k < 4; ++k)
                {
                    auto at = [&](int32_t sx, int32_t sy)
                    { return (int32_t)image[((size_t)sy * (size_t)cw + (size_t)sx) * 4 + k]; };
                    // Averaging in place works because a result is never written beyond the first
                    // texel of its own 2 by 2 block, and blocks still to come lie further on. The
                    // shift drops the remainder, so 255, 0, 0 and 0 give 63.
                    const int32_t sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                        at(2 * x + 1, 2 * y + 1);
                    image[((size_t)y * (size_t)nw + (size_t)x) * 4 + k] = (uint8_t)(sum >> 2);
                }
        cw = nw;
        ch = nh;
    }
    width = cw;
    height = ch;
}

// Refreshes both input buffers of the system with this guid. False means the system or its buffers
// are unavailable, or a rendering failed. If only the emission rendering fails, the albedo is
// already new while the emission keeps its former contents.
bool RenderSystemAlbedoAndEmission(const Hash128& guid, bool realtime, bool allEmissive)
{
    if (!HasEnlightenRuntimeManager())
        return false;
    RadiosityData* data = GetEnlightenRuntimeManager().FindSystemDataByGuid(guid);
    if (data == nullptr)
        return false;
    uint8_t* albedo = data->GetAlbedoBuffer();
    uint8_t* emission = data->GetEmissionBuffer();
    if (albedo == nullptr || emission == nullptr)
        return false;
    int32_t width = 0, height = 0;
    data->GetAlbedoSize(width, height);
    // The chart map covers the rendered (doubled) image; one of another size is not used.
    const uint32_t* chartMap = nullptr;
    // For a system of 32 by 16 the map must be 64 by 32 and hold 32 * 16 * 4 = 2048 values. The
    // count is checked too, because the dilation indexes the map without knowing its length.
    if (data->image != nullptr && data->image->width == width * 2 && data->image->height == height * 2 &&
        data->image->values.size() == (size_t)width * (size_t)height * 4)
        chartMap = data->image->values.data();

    std::vector<GIRendererRecord> records;
    if (const LightmapSettings* settings = GetLightmapSettingsPtr())
    {
        const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        // If the mapping does not list the system, the records stay empty and the rendering yields
        // a cleared image, which still counts as success.
        const int32_t index = mapping.FindSystemIndex(guid);
        if (index >= 0)
        {
            const EnlightenRendererInformation* renderers = mapping.GetRenderersOfSystem(index);
            const uint32_t count = mapping.GetRendererCountOfSystem(index);
            for (uint32_t i = 0; renderers != nullptr && i < count; ++i)
            {
                const int32_t id = renderers[i].renderer.GetInstanceID();
                Object* object = FindGIObject(id);
                BaseRenderer* renderer = object != nullptr && object->GetClassID() == MeshRenderer::kClassID
                                             ? static_cast<MeshRenderer*>(object)
                                             : nullptr;
                // A live mesh renderer gets its scale and offset computed from the mapping entry;
                // otherwise the stored one is recorded, and RenderMetaPass skips the entry if the
                // object is still not a mesh renderer.
                records.push_back(GIRendererRecord{id, renderer != nullptr
                                                           ? GetDynamicLightmapST(renderer, renderers[i])
                                                           : renderers[i].dynamicLightmapSTInSystem});
            }
        }
    }
    std::vector<uint8_t> scratch;
    // Rendering at double size with one halving lands exactly on the buffer's size, so each final
    // texel averages four rendered ones.
    if (!RenderAlbedoOrEmission(kGIInputAlbedo, width * 2, height * 2, records, scratch, 1, 1, 1, true,
                                chartMap))
        return false;
    std::memcpy(albedo, scratch.data(), std::min(scratch.size(), (size_t)width * (size_t)height * 4));
    // A system without realtime emission gets an explicitly zeroed buffer, so nothing from an
    // earlier update remains.
    if (!realtime)
    {
        std::memset(emission, 0, (size_t)width * (size_t)height * 4);
        return true;
    }
    // Flags 6 let both realtime and baked emissive materials through, flags 2 only the realtime
    // ones.
    if (!RenderAlbedoOrEmission(kGIInputEmission, width * 2, height * 2, records, scratch, 1, 1,
                                allEmissive ? 6 : 2, true, chartMap))
        return false;
    std::memcpy(emission, scratch.data(), std::min(scratch.size(), (size_t)width * (size_t)height * 4));
    return true;
}

// Replaces the emission of one renderer by a uniform colour, directly in the system's buffer. The
// albedo workspace is required because the kit uses it, together with the instance hash, for the
// patch. Only a colour that is not finite is reported; missing data just returns false.
bool UpdateRendererEmission(const Hash128& instanceHash, RadiosityData* data, const ColorRGBA& color)
{
    // One NaN or infinity would pass through the colour conversion into the patch, so it is
    // stopped before any buffer is touched.
    if (!std::isfinite(color.r) || !std::isfinite(color.g) || !std::isfinite(color.b) ||
        !std::isfinite(color.a))
    {
        WarningString("GI: an emission colour that is not finite was refused.");
        return false;
    }
    if (data == nullptr || data->albedoWorkspace == nullptr)
        return false;
    int32_t width = 0, height = 0;
    if (!data->GetAlbedoSize(width, height))
        return false;
    uint8_t* emission = data->GetEmissionBuffer();
    if (emission == nullptr)
        return false;
    // The three colour channels are made linear; alpha is passed on as given.
    const float linear[4] = {GIGammaToLinear(color.r), GIGammaToLinear(color.g), GIGammaToLinear(color.b),
                             color.a};
    std::vector<uint8_t> scratch(GIKit::GetEmissionPatchScratchSize(*data->albedoWorkspace));
    GIKit::GeoGuid hash{instanceHash.m_U64[0], instanceHash.m_U64[1]};
    return GIKit::PatchRendererEmission(*data->albedoWorkspace, nullptr, emission, width, height, hash,
                                        linear, kEmissionRange, scratch.data());
}

// Rounding to thousandths keeps tiny movements from changing the hash: 1.2341 and 1.2344 both
// become 1234, while 1.2346 becomes 1235. Each component times 1000 must fit in 32 bits, which
// limits it to about 2.1 million.
Hash128 HashVector3Quantized(const Vector3f& v)
{
    const float f[3] = {v.x, v.y, v.z};
    int32_t q[3];
    for (int i = 0; i < 3; ++i)
        q[i] = (int32_t)(f[i] * 1000.0f + 0.5f);
    uint64_t a = 0, b = 0;
    SpookyHash128(q, sizeof(q), &a, &b);
    return Hash128(a, b);
}

// The same thousandth steps and the same range apply to all sixteen elements, hashed in the order
// the matrix stores them.
Hash128 HashMatrixQuantized(const Matrix4x4f& m)
{
    int32_t q[16];
    for (int i = 0; i < 16; ++i)
        q[i] = (int32_t)(m.m_Data[i] * 1000.0f + 0.5f);
    uint64_t a = 0, b = 0;
    SpookyHash128(q, sizeof(q), &a, &b);
    return Hash128(a, b);
}

// Combines the texture placements, floats and colours with the lightmap flags and the shader
// keywords. Each property is hashed on its own first, and the sorted hashes are then hashed
// together.
Hash128 HashMaterialProperties(Vexel::Material& material)
{
    // The environment key hashes the sky material every frame: entries and names with their values
    // are hashed from the stack unless the material is unusually large.
    const size_t count = material.m_TexEnvs.size() + material.m_Floats.size() + material.m_Colors.size();
    Hash128 local[64];
    std::vector<Hash128> heapEntries;
    Hash128* entries = local;
    if (count > 64)
    {
        heapEntries.resize(count);
        entries = heapEntries.data();
    }
    size_t used = 0;
    // Hashes a property's name followed by its value bytes. Using the name's text rather than its
    // numeric id keeps the result independent of how ids were handed out.
    auto entry = [&](int32_t id, const void* value, size_t size)
    {
        const char* name = FastPropertyName::GetName(id);
        const size_t length = name != nullptr ? std::strlen(name) : 0;
        uint8_t bytesLocal[256];
        std::vector<uint8_t> heap;
        uint8_t* bytes = bytesLocal;
        // A colour with a 240-character name needs 240 + 16 = 256 bytes and just fits on the
        // stack; one character more goes to the heap.
        if (length + size > sizeof(bytesLocal))
        {
            heap.resize(length + size);
            bytes = heap.data();
        }
        // A property without a name is hashed by its value alone, and the null pointer is kept
        // away from memcpy.
        if (length != 0)
            std::memcpy(bytes, name, length);
        std::memcpy(bytes + length, value, size);
        uint64_t a = 0, b = 0;
        SpookyHash128(bytes, length + size, &a, &b);
        entries[used++] = Hash128(a, b);
    };
    for (const auto& t : material.m_TexEnvs)
    {
        // A texture property contributes its scale and offset.
        const float v[4] = {t.second.scale.x, t.second.scale.y, t.second.offset.x, t.second.offset.y};
        entry(t.first, v, sizeof(v));
    }
    for (const auto& f : material.m_Floats)
        entry(f.first, &f.second, 4);
    for (const auto& c : material.m_Colors)
        entry(c.first, &c.second, 16);
    // Sorting makes the result independent of the order in which the three containers list their
    // properties.
    std::sort(entries, entries + used, &Hash128Less);
    uint64_t a = 0, b = 0;
    if (used != 0)
        SpookyHash128(entries, used * 16, &a, &b);
    const uint32_t flags = material.GetLightmapFlags();
    // The seeds carry over from the step before, so flags and keywords extend the same hash. They
    // count even for a material without properties, where the seeds are still 0.
    SpookyHash128(&flags, 4, &a, &b);
    const core::string& keywords = material.GetShaderKeywords();
    SpookyHash128(keywords.c_str(), keywords.size(), &a, &b);
    return Hash128(a, b);
}
