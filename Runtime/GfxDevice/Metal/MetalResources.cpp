// The Metal device's programs and constants, texture records and uploads, samplers, render surfaces
// and the application layer's final blit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/Half.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Metal/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"
#include "Runtime/Textures/Image/ImageView.h"
#include "Runtime/Textures/Image/PVRTCDecompressor.h"
#include "Runtime/Textures/TextureFormat.h"

namespace
{
GfxDeviceMetal* MetalDevice()
{
    // Asked for every program a draw applies: the device that is alive is known without a cast.
    GfxDevice* real = GetRealGfxDevicePtr();
    GfxDeviceMetal* alive = GfxDeviceMetal::Alive();
    if (real != nullptr && real == static_cast<GfxDevice*>(alive))
        return alive;
    return dynamic_cast<GfxDeviceMetal*>(real);
}

// Engine texture format -> (upload format, linear pixel format, sRGB pixel format).
struct MetalFormatRow
{
    int32_t upload;
    uint64_t linear;
    uint64_t srgb;
};

MetalFormatRow MetalTextureFormat(int32_t format)
{
    switch (format)
    {
    case 1:
        return {1, 1, 1};
    case 2:
        return {13, 42, 42};
    case 3:
    case 5:
    case 8:
    case 4:
        return {4, 70, 71};
    case 6:
    case 20:
        return {format, 125, 125};
    case 7:
        return {7, 40, 40};
    case 9:
        return {9, 20, 20};
    case 13:
        return {13, 42, 42};
    case 14:
        return {14, 80, 81};
    case 15:
        return {15, 25, 25};
    case 16:
        return {16, 65, 65};
    case 17:
        return {17, 115, 115};
    case 18:
        return {18, 55, 55};
    case 19:
        return {19, 105, 105};
    case 30:
        return {30, 160, 161};
    case 31:
        return {31, 164, 165};
    case 32:
        return {32, 162, 163};
    case 33:
        return {33, 166, 167};
    case 41:
        return {41, 170, 170};
    case 42:
        return {42, 172, 172};
    case 43:
        return {43, 174, 174};
    case 44:
        return {44, 176, 176};
    case 45:
        return {45, 180, 181};
    case 46:
        return {46, 182, 183};
    case 47:
        return {47, 178, 179};
    default:
        return {format, 0, 0};
    }
}

uint64_t RenderTextureFormat(int32_t format, bool srgb)
{
    switch (format)
    {
    case 0:
    case 20:
        return srgb ? 81 : 80;
    case 2:
        return 115;
    case 4:
        return 40;
    case 5:
        return 42;
    case 6:
        return 41;
    case 7:
        return srgb ? 71 : 70;
    case 8:
        return 90;
    case 9:
        return 92;
    case 11:
        return 125;
    case 12:
        return 105;
    case 13:
        return 65;
    case 14:
        return 55;
    case 15:
        return 25;
    case 16:
        return srgb ? 11 : 10;
    case 17:
        return 123;
    case 18:
        return 103;
    case 19:
        return 53;
    default:
        return 0;
    }
}

bool IsPVRTCFormat(int32_t format)
{
    return format >= 30 && format <= 33;
}

bool DecodePVRTC(uint64_t pixelFormat, uint32_t width, uint32_t height, const uint8_t* source, uint8_t* rgba)
{
    int32_t format = 0;
    switch (pixelFormat)
    {
    case 160:
    case 161:
        format = 30;
        break;
    case 164:
    case 165:
        format = 31;
        break;
    case 162:
    case 163:
        format = 32;
        break;
    case 166:
    case 167:
        format = 33;
        break;
    default:
        return false;
    }
    return DecompressPVRTC(format, (int32_t)width, (int32_t)height, source, (int32_t)width * 4, rgba);
}

void ReleaseTexture(mtl::Texture*& texture)
{
    if (texture != nullptr)
        texture->release();
    texture = nullptr;
}

void Retain(mtl::Texture* texture)
{
    if (texture != nullptr)
        texture->retain();
}

// Writes n scalars of a value by the program's type table.
void StoreScalars(uint8_t* to, int32_t type, const float* values, int32_t count, bool propertyRule,
                  bool matrix)
{
    // Floats stay floats under both rules: the common case is one copy.
    if (type == 0)
    {
        std::memcpy(to, values, (size_t)count * 4);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const float v = values[i];
        int32_t t = type;
        if (propertyRule)
        {
            if (matrix)
                t = type == 0 ? 0 : 3;
            else
                t = type == 0 ? 0 : type == 3 ? 3 : type == 4 ? 4 : 1;
        }
        switch (t)
        {
        case 0:
            std::memcpy(to + i * 4, &v, 4);
            break;
        case 2:
            to[i] = v != 0.0f ? 1 : 0;
            break;
        case 3:
        {
            const uint16_t h = FloatToHalf(v);
            std::memcpy(to + i * 2, &h, 2);
            break;
        }
        case 4:
        {
            const uint16_t s = (uint16_t)(int32_t)v;
            std::memcpy(to + i * 2, &s, 2);
            break;
        }
        default:
        {
            const int32_t n = (int32_t)v;
            std::memcpy(to + i * 4, &n, 4);
            break;
        }
        }
    }
}

int32_t ScalarBytes(int32_t type, bool propertyRule, bool matrix)
{
    if (propertyRule)
        return matrix ? (type == 0 ? 4 : 2) : (type == 0 ? 4 : (type == 3 || type == 4) ? 2 : 4);
    return type == 0 ? 4 : type == 2 ? 1 : (type == 3 || type == 4) ? 2 : 4;
}
} // namespace

// ---- programs ----

GpuProgramMetal* GpuProgramMetal::Create(const char* text)
{
    GpuProgramMetal* program = VexelNew<GpuProgramMetal>(kMemShader);
    program->m_ProgramID = kGpuProgramMetal;
    if (text == nullptr)
        text = "";
    program->m_Stage = std::strncmp(text, "metal_vs", 8) == 0 ? 1 : 2;
    const size_t length = std::strlen(text);
    const char* source = length > 9 ? text + 9 : "";
    mtl::Ref<mtl::Library> library = CompileMetalLibrary(source);
    if (!library)
    {
        program->m_NotSupported = true;
        return program;
    }
    mtl::Ref<mtl::Function> function = library->newFunctionWithName("xlatMtlMain");
    if (!function)
    {
        PrintToConsole("Metal: Failed to get shader entry point '%s'\n", "xlatMtlMain");
        program->m_NotSupported = true;
        return program;
    }
    program->m_Function = function.detach();
    return program;
}

GpuProgramMetal::~GpuProgramMetal()
{
    if (m_Function != nullptr)
        m_Function->release();
}

bool GfxDeviceMetal::WritePropertyValue(uint8_t* block, int32_t blockSize, int32_t offset, int32_t type,
                                        int32_t components, bool matrix, const float* values,
                                        bool programRule)
{
    const int32_t count = matrix ? 16 : components;
    const int32_t bytes = count * ScalarBytes(type, !programRule, matrix);
    if (block == nullptr || offset < 0 || count <= 0 || count > 16 || offset > blockSize - bytes)
        return false;
    StoreScalars(block + offset, type, values, count, !programRule, matrix);
    return true;
}

namespace
{
// Writes a program value from the value stream into the constant block: floats (the common case)
// straight from the stream, other types by the program's type table; false when it does not fit.
inline bool WriteProgramValue(uint8_t* block, int32_t blockSize,
                              const GpuProgramParameterList::ValueParameter& p, int32_t count, bool matrix,
                              const uint8_t* source)
{
    if (p.m_Type == 0 && block != nullptr && p.m_Index >= 0 && count > 0 &&
        p.m_Index <= blockSize - count * 4)
    {
        if (count == 16)
            std::memcpy(block + p.m_Index, source, 64);
        else if (count == 4)
            std::memcpy(block + p.m_Index, source, 16);
        else
            std::memcpy(block + p.m_Index, source, (size_t)count * 4);
        return true;
    }
    float values[16] = {};
    std::memcpy(values, source, (size_t)std::clamp(count, 0, 16) * 4);
    return GfxDeviceMetal::WritePropertyValue(block, blockSize, p.m_Index, p.m_Type, count, matrix, values,
                                              true);
}

void ReportSkippedConstant(int32_t offset, int32_t blockSize)
{
    ErrorString(FormatString("Metal: a constant at offset %d does not fit its buffer of %d bytes; skipped",
                             offset, blockSize)
                    .c_str());
}
} // namespace

void GfxDeviceMetal::ApplyProgramValues(int32_t stage, const GpuProgramParameterList& params,
                                        const uint8_t* values)
{
    if (values == nullptr)
        return;
    uint8_t* block = m_Ring.StageData(stage);
    const int32_t blockSize = m_Ring.GetStageSize(stage);
    const uint8_t* stream = values;
    // Values outside a constant buffer come first in the stream; Metal programs keep none.
    for (const GpuProgramParameterList::ValueParameter& p : params.GetValueParams())
        stream += p.m_IsMatrix || p.m_ArraySize > 1 ? 68 : 16;
    bool first = true;
    for (const GpuProgramParameterList::ConstantBuffer& cb : params.GetConstantBuffers())
    {
        for (const GpuProgramParameterList::ValueParameter& p : cb.m_ValueParams)
        {
            if (p.m_IsMatrix || p.m_ArraySize > 1)
            {
                // A 32-bit count, then 16 floats.
                if (first && p.m_IsMatrix && !WriteProgramValue(block, blockSize, p, 16, true, stream + 4))
                    ReportSkippedConstant(p.m_Index, blockSize);
                stream += 68;
            }
            else
            {
                // Four floats, of which the parameter takes its component count.
                if (first && (p.m_ColCount > 4 ||
                              !WriteProgramValue(block, blockSize, p, p.m_ColCount, false, stream)))
                    ReportSkippedConstant(p.m_Index, blockSize);
                stream += 16;
            }
        }
        first = false;
    }
    params.BindTextures(stream, *this, stage);
}

void GpuProgramMetal::ApplyGpuProgram(const GpuProgramParameterList& params, const uint8_t* values)
{
    if (GfxDeviceMetal* device = MetalDevice())
        device->ApplyProgramValues(m_Stage, params, values);
}

void GfxDeviceMetal::SetShadersThreadable(GpuProgram* const* programs,
                                          const GpuProgramParameterList* const* params,
                                          const uint8_t* const* paramsBuffers)
{
    EnsureRenderPass();
    m_Ring.EndBlock();
    for (int32_t stage = 1; stage < 6; ++stage)
    {
        GpuProgram* program = programs != nullptr ? programs[stage] : nullptr;
        GpuProgramMetal* metal = program != nullptr && program->GetProgramKind() == kGpuProgramMetal
                                     ? static_cast<GpuProgramMetal*>(program)
                                     : nullptr;
        m_Programs[stage] = metal;
        m_Params[stage] = metal != nullptr && params != nullptr ? params[stage] : nullptr;
        if (metal != nullptr && m_Params[stage] != nullptr && !m_Params[stage]->GetConstantBuffers().empty())
            m_Ring.ReserveStage(stage, m_Params[stage]->GetConstantBuffers()[0].m_Size);
    }
    m_Ring.FinishLayout();
    for (int32_t stage = 1; stage < 6; ++stage)
    {
        const GpuProgramParameterList* p = m_Params[stage];
        // A program without values or textures (a fragment program of vertex colours) has nothing to apply.
        if (m_Programs[stage] != nullptr && p != nullptr &&
            !(p->GetConstantBuffers().empty() && p->GetValueParams().empty() &&
              p->GetTextureParams().empty()))
            ApplyProgramValues(m_Programs[stage]->GetStage(), *p,
                               paramsBuffers != nullptr ? paramsBuffers[stage] : nullptr);
    }
}

bool GfxDeviceMetal::IsShaderActive(int32_t stage) const
{
    return stage >= 0 && stage < 6 && m_Programs[stage] != nullptr;
}

void GfxDeviceMetal::DestroySubProgram(ShaderDesc::SubProgram* subProgram)
{
    if (subProgram != nullptr)
        VexelDelete(subProgram, kMemShader);
}

void GfxDeviceMetal::DestroyGpuProgram(GpuProgram* program)
{
    for (int32_t stage = 0; stage < 6; ++stage)
        if (m_Programs[stage] == program)
        {
            m_Programs[stage] = nullptr;
            m_Params[stage] = nullptr;
        }
    GfxDevice::DestroyGpuProgram(program);
}

void GfxDeviceMetal::SetDebugLabel5(GpuProgram* program, const char* label)
{
    if (program != nullptr && program->GetProgramKind() == kGpuProgramMetal)
        static_cast<GpuProgramMetal*>(program)->SetLabel(label);
}

void GfxDeviceMetal::SetShaderProperties(const ShaderPropertyBlock& properties)
{
    const dynamic_array<ShaderPropertyBlock::Entry>& entries = properties.GetEntries();
    const dynamic_array<uint32_t>& words = properties.GetValues();
    for (int32_t stage = 1; stage < 6; ++stage)
    {
        if (m_Programs[stage] == nullptr || m_Params[stage] == nullptr)
            continue;
        const GpuProgramParameterList& params = *m_Params[stage];
        uint8_t* block = m_Ring.StageData(stage);
        const int32_t blockSize = m_Ring.GetStageSize(stage);
        for (const ShaderPropertyBlock::Entry& e : entries)
        {
            if (e.valueIndex < 0 || (size_t)e.valueIndex >= words.size())
                continue;
            const float* value = reinterpret_cast<const float*>(words.data() + e.valueIndex);
            if (e.textureDimension != 0)
            {
                const GpuProgramParameterList::TextureParameter* t =
                    params.FindTextureParam(e.name, e.textureDimension);
                if (t != nullptr)
                {
                    GfxTextureBinding binding{t->m_Index, t->m_SamplerIndex,
                                              (int32_t)words[(size_t)e.valueIndex]};
                    SetTextures(stage, 1, &binding);
                }
                continue;
            }
            int32_t cb = -1;
            const GpuProgramParameterList::ValueParameter* p = params.FindParam(e.name, &cb);
            if (p == nullptr || cb != 0)
                continue;
            const size_t available = words.size() - (size_t)e.valueIndex;
            if (e.rows == 4 && available >= 16)
            {
                // A matrix goes only into a matrix parameter.
                if (p->m_IsMatrix)
                    WritePropertyValue(block, blockSize, p->m_Index, p->m_Type, 16, true, value, false);
            }
            else if (e.rows == 1 && !p->m_IsMatrix)
            {
                float v[4] = {value[0], 0, 0, 0};
                if (e.columns == 4 && available >= 4)
                    std::memcpy(v, value, 16);
                WritePropertyValue(block, blockSize, p->m_Index, p->m_Type, p->m_ColCount, false, v, false);
            }
        }
    }
}

// ---- matrices ----

void GfxDeviceMetal::SetInvertProjectionMatrix(bool enabled)
{
    if (enabled == m_InvertProjectionMatrix)
        return;
    GfxDevice::SetInvertProjectionMatrix(enabled);
    m_TransformDirty |= 4;
    m_BuiltinMatricesMade = 0;
    m_RasterDirty = true;
    m_DepthStencilDirty = true;
}

void GfxDeviceMetal::SetWorldMatrix(const Matrix4x4f& matrix)
{
    m_World = matrix;
    m_TransformDirty |= 1;
    m_BuiltinMatricesMade = 0;
}

void GfxDeviceMetal::SetViewMatrix(const Matrix4x4f& matrix)
{
    m_TransformDirty |= 3;
    m_BuiltinMatricesMade = 0;
    m_BuiltinParamValues.matrices[kShaderMatView] = matrix;
    MultiplyMatrices4x4(&m_DeviceProjection, &matrix, &m_BuiltinParamValues.matrices[kShaderMatViewProj]);
    m_World.SetIdentity();
}

void GfxDeviceMetal::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionAsPassed = matrix;
    m_DeviceProjection = matrix;
    CalculateDeviceProjectionMatrix(m_DeviceProjection, GetGraphicsCaps().usesOpenGLConventions,
                                    m_InvertProjectionMatrix);
    m_BuiltinParamValues.matrices[kShaderMatProj] = m_DeviceProjection;
    MultiplyMatrices4x4(&m_DeviceProjection, &m_BuiltinParamValues.matrices[kShaderMatView],
                        &m_BuiltinParamValues.matrices[kShaderMatViewProj]);
    m_TransformDirty |= 4;
    m_BuiltinMatricesMade = 0;
}

const Matrix4x4f& GfxDeviceMetal::GetWorldViewMatrix() const
{
    GfxDeviceMetal* self = const_cast<GfxDeviceMetal*>(this);
    if ((m_TransformDirty & 3) != 0)
    {
        MultiplyMatrices4x4(&m_BuiltinParamValues.matrices[kShaderMatView], &m_World, &self->m_WorldView);
        self->m_TransformDirty &= ~3u;
    }
    return m_WorldView;
}

const Matrix4x4f& GfxDeviceMetal::GetViewMatrix() const
{
    return m_BuiltinParamValues.matrices[kShaderMatView];
}

const Matrix4x4f& GfxDeviceMetal::BuiltinMatrix(int32_t index)
{
    // Computed when a bound program first asks for it after the matrices changed; draw after draw with
    // the same transforms writes the values made for the first.
    const uint32_t bit = 1u << index;
    Matrix4x4f& value = m_BuiltinMatrices[index];
    if ((m_BuiltinMatricesMade & bit) != 0)
        return value;
    m_BuiltinMatricesMade |= bit;
    switch (index)
    {
    case kBuiltinMatrixMVP:
        MultiplyMatrices4x4(&m_DeviceProjection, &m_WorldView, &value);
        break;
    case kBuiltinMatrixMV:
        std::memcpy(value.m_Data, m_WorldView.m_Data, 64);
        break;
    case kBuiltinMatrixObjectToWorld:
        std::memcpy(value.m_Data, m_World.m_Data, 64);
        break;
    case kBuiltinMatrixWorldToObject:
        m_World.Invert3x3(value);
        break;
    case kBuiltinMatrixTransposeMV:
        TransposeMatrix4x4(&m_WorldView, &value);
        break;
    default:
    {
        Matrix4x4f inverse;
        m_WorldView.Invert3x3(inverse);
        TransposeMatrix4x4(&inverse, &value);
        break;
    }
    }
    return value;
}

void GfxDeviceMetal::UpdateBuiltinTransformParams()
{
    GetWorldViewMatrix();
    EnsureRenderPass();
    if (!m_Encoder)
        return;
    for (int32_t stage = 1; stage < 6; ++stage)
    {
        if (m_Programs[stage] == nullptr)
            continue;
        const GpuProgramParameterList* params = m_Params[stage];
        m_BuiltinMatrixSlots[stage] = params != nullptr ? &params->GetBuiltinMatrixSlots() : nullptr;
        uint8_t* block = m_Ring.StageData(stage);
        const int32_t size = m_Ring.GetStageSize(stage);
        // A stage without constants has no built-ins to write and no buffer to bind.
        if (size <= 0)
            continue;
        if (params != nullptr && block != nullptr && size >= 64)
        {
            const BuiltinMatrixParamSlots& slots = params->GetBuiltinMatrixSlots();
            const int32_t last = size - 64;
            for (int32_t i = 0; i < 6; ++i)
            {
                const int32_t offset = slots.m_Slots[i].m_ParamIndex;
                if (offset >= 0 && offset <= last)
                    std::memcpy(block + offset, BuiltinMatrix(i).m_Data, 64);
            }
        }
        m_Ring.BindStage(stage, m_Encoder.get());
    }
    m_Ring.CommitBlock();
}

// ---- textures ----

MetalTextureRecord* FindMetalTextureRecord(int32_t textureID)
{
    TextureIdMap* map = TextureIdMap::Get();
    return map != nullptr ? reinterpret_cast<MetalTextureRecord*>(map->Find(textureID)) : nullptr;
}

void SetNativeTextureMetal(int32_t textureID, mtl::Texture* texture)
{
    TextureIdMap* map = TextureIdMap::Get();
    if (map == nullptr || textureID == 0)
        return;
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    if (record == nullptr)
    {
        record = new MetalTextureRecord();
        map->Update(textureID, reinterpret_cast<intptr_t>(record));
    }
    Retain(texture);
    ReleaseTexture(record->texture);
    record->texture = texture;
    // Depth textures are shadow maps to the shaders that compare them (as every depth texture is on
    // OpenGL ES): their samplers compare less-or-equal.
    record->samplerKey[3] =
        texture != nullptr && texture->pixelFormat() == mtl::PixelFormatDepth32Float ? 1 : 0;
}

void GfxDeviceMetal::RegisterNativeTexture(int32_t textureID, intptr_t nativeTexture, int32_t)
{
    SetNativeTextureMetal(textureID, reinterpret_cast<mtl::Texture*>(nativeTexture));
}

void GfxDeviceMetal::UnregisterNativeTexture(int32_t textureID)
{
    TextureIdMap* map = TextureIdMap::Get();
    if (map == nullptr)
        return;
    if (MetalTextureRecord* record = FindMetalTextureRecord(textureID))
    {
        ReleaseTexture(record->texture);
        delete record;
    }
    map->Remove(textureID);
}

void GfxDeviceMetal::DeleteTexture(int32_t textureID)
{
    UnregisterNativeTexture(textureID);
}

intptr_t GfxDeviceMetal::GetNativeTexturePointer(int32_t textureID)
{
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    return record != nullptr ? reinterpret_cast<intptr_t>(record->texture) : 0;
}

void GfxDeviceMetal::SetDebugLabel1(int32_t textureID, const char* label)
{
    if (MetalTextureRecord* record = FindMetalTextureRecord(textureID))
        if (record->texture != nullptr && label != nullptr)
            record->texture->setLabel(label);
}

void GfxDeviceMetal::SetDebugLabel2(RenderSurfaceBase* surface, const char* label)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    if (s == nullptr || label == nullptr || (s->flags & kMetalSurfaceNoStorage) != 0)
        return;
    if (s->texture != nullptr)
        s->texture->setLabel(label);
    if (s->secondTexture != nullptr)
        s->secondTexture->setLabel(label);
}

mtl::SamplerState* GfxDeviceMetal::GetSampler(const uint8_t key[8])
{
    uint64_t packed = 0;
    std::memcpy(&packed, key, 8);
    auto found = m_Samplers.find(packed);
    if (found != m_Samplers.end())
        return found->second;
    mtl::ClassObject* c = GetMetalClass(kMTLSamplerDescriptor);
    mtl::Ref<mtl::SamplerDescriptor> d =
        c != nullptr ? mtl::As<mtl::SamplerDescriptor>(c->newObject(), "MTLSamplerDescriptor") : nullptr;
    mtl::SamplerState* state = nullptr;
    if (d)
    {
        const uint8_t filter = key[4], wrap = key[5], aniso = key[6];
        d->setMinFilter(filter == 0 ? 0 : 1);
        d->setMagFilter(filter == 0 ? 0 : 1);
        d->setMipFilter(filter <= 1 ? 1 : 2);
        if (aniso != 0)
            d->setMaxAnisotropy(std::min<uint8_t>(aniso, 16));
        d->setRAddressMode(wrap == 0 ? 2 : 0);
        d->setTAddressMode(wrap == 0 ? 2 : 0);
        d->setSAddressMode(wrap == 0 ? 2 : 0);
        if (key[3] != 0)
            d->setCompareFunction(mtl::CompareFunctionLessEqual);
        d->setLabel(FormatString("Sampler_flt%i_wrap%i", (int)filter, (int)wrap).c_str());
        state = m_Device->newSamplerStateWithDescriptor(d.get()).detach();
    }
    m_Samplers[packed] = state;
    return state;
}

bool GfxDeviceMetal::BindTexture(int32_t stage, int32_t unit, int32_t samplerUnit, int32_t textureID)
{
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    if (record == nullptr)
        return false;
    if (!m_Encoder || record->texture == nullptr)
        return true;
    mtl::SamplerState* sampler = GetSampler(record->samplerKey);
    if (unit < 0 || unit >= mtl::kMaxTextureArguments || samplerUnit < 0 ||
        samplerUnit >= mtl::kMaxSamplerArguments)
        return true;
    if (stage == 2)
    {
        m_Encoder->setFragmentTexture(record->texture, (uint64_t)unit);
        if (sampler != nullptr)
            m_Encoder->setFragmentSamplerState(sampler, (uint64_t)samplerUnit);
    }
    else if (stage == 1)
    {
        m_Encoder->setVertexTexture(record->texture, (uint64_t)unit);
        if (sampler != nullptr)
            m_Encoder->setVertexSamplerState(sampler, (uint64_t)samplerUnit);
    }
    return true;
}

void GfxDeviceMetal::SetTextures(int32_t stage, int32_t count, const GfxTextureBinding* textures)
{
    if (stage < 0 || stage >= 6 || textures == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const GfxTextureBinding& b = textures[i];
        if (b.textureUnit < 0 || b.textureUnit >= 32 || b.samplerUnit < 0 || b.samplerUnit >= 32)
        {
            // Units beyond the table: the program cannot run here (as on OpenGL ES).
            if (m_Programs[stage] != nullptr)
                m_Programs[stage]->MarkUnsupported();
            continue;
        }
        if (b.textureID == m_BoundTextures[stage][b.textureUnit] && !m_TexturesDirty)
            continue;
        if (BindTexture(stage, b.textureUnit, b.samplerUnit, b.textureID))
            m_BoundTextures[stage][b.textureUnit] = b.textureID;
    }
}

void GfxDeviceMetal::SetTextureParams(int32_t textureID, int32_t, int32_t filterMode, int32_t wrapMode,
                                      int32_t anisoLevel, float, bool hasMipMaps, int32_t)
{
    if (MetalTextureRecord* record = FindMetalTextureRecord(textureID))
    {
        record->samplerKey[4] = (uint8_t)std::clamp(filterMode, 0, 2);
        record->samplerKey[5] = (uint8_t)std::clamp(wrapMode, 0, 1);
        record->samplerKey[6] = (uint8_t)std::clamp(anisoLevel, 0, 255);
        record->samplerKey[7] = hasMipMaps ? 1 : 0;
        if (m_PassState == 1)
            m_TexturesDirty = true;
    }
}

void GfxDeviceMetal::UploadTexture(int32_t textureID, int32_t dimension, int32_t format,
                                   const uint8_t* pixels, int64_t dataSize, int64_t faceStride, int32_t width,
                                   int32_t height, int32_t depth, int32_t mipCount, bool srgb)
{
    if (pixels == nullptr || dataSize <= 0 || width <= 0 || height <= 0 || depth <= 0 || mipCount <= 0)
    {
        ErrorString(
            FormatString("Metal: texture %d upload refused: no pixels or a size of 0", textureID).c_str());
        return;
    }
    const MetalFormatRow row = MetalTextureFormat(format);
    const uint64_t pixelFormat = srgb ? row.srgb : row.linear;
    if (pixelFormat == 0)
    {
        ErrorString(FormatString("Metal: texture format %d has no Metal pixel format", format).c_str());
        UnregisterNativeTexture(textureID);
        return;
    }
    int32_t minSize = (dimension == 4 && (row.upload == 32 || row.upload == 33))
                          ? 16
                          : GetMinimumMipSizeForFormat(row.upload);
    minSize = std::max(1, minSize);
    const int32_t minLevels = ComputeMipLevelCount(minSize, minSize, 1);
    int32_t levels = mipCount - (minLevels - 1);
    levels = std::max(1, std::min(levels, ComputeMipLevelCount(width, height, dimension == 3 ? depth : 1)));
    const int32_t faces = dimension == 4 ? 6 : 1;
    // The bytes the levels need, before anything is made.
    int64_t needed = 0;
    for (int32_t level = 0; level < levels; ++level)
    {
        const int32_t w = std::max(1, width >> level), h = std::max(1, height >> level);
        const int32_t d = dimension == 3 ? std::max(1, depth >> level) : 1;
        needed += ComputeTextureSize64(w, h, format) * d;
    }
    const int64_t facesNeeded = dimension == 4 ? faceStride * 5 + needed : needed;
    if (needed <= 0 || facesNeeded > dataSize || (dimension == 4 && faceStride < needed))
    {
        ErrorString(FormatString("Metal: texture %d upload refused: %lld bytes given, %lld needed", textureID,
                                 (long long)dataSize, (long long)facesNeeded)
                        .c_str());
        return;
    }
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    mtl::Texture* texture = record != nullptr ? record->texture : nullptr;
    if (texture == nullptr)
    {
        mtl::ClassObject* c = GetMetalClass(kMTLTextureDescriptor);
        mtl::Ref<mtl::TextureDescriptor> d =
            c != nullptr ? mtl::As<mtl::TextureDescriptor>(c->newObject(), "MTLTextureDescriptor") : nullptr;
        if (!d)
            return;
        d->setWidth((uint64_t)width);
        d->setHeight((uint64_t)height);
        d->setDepth((uint64_t)(dimension == 3 ? depth : 1));
        d->setPixelFormat(pixelFormat);
        d->setArrayLength(1);
        d->setMipmapLevelCount((uint64_t)levels);
        d->setTextureType(dimension == 3   ? mtl::TextureType3D
                          : dimension == 4 ? mtl::TextureTypeCube
                                           : mtl::TextureType2D);
        mtl::Ref<mtl::Texture> made = m_Device->newTextureWithDescriptor(d.get());
        if (!made)
        {
            UnregisterNativeTexture(textureID);
            return;
        }
        SetNativeTextureMetal(textureID, made.get());
        texture = made.get();
    }
    if (texture->mipmapLevelCount() < (uint64_t)levels || texture->width() != (uint64_t)width ||
        texture->height() != (uint64_t)height)
    {
        ErrorString(FormatString("Metal: texture %d is re-uploaded with another size or level count; refused",
                                 textureID)
                        .c_str());
        return;
    }
    const bool convert = row.upload != format;
    std::vector<uint8_t> temp;
    for (int32_t face = 0; face < faces; ++face)
    {
        const uint8_t* source = pixels + (int64_t)face * faceStride;
        for (int32_t level = 0; level < levels; ++level)
        {
            const int32_t w = std::max(1, width >> level), h = std::max(1, height >> level);
            const int32_t d = dimension == 3 ? std::max(1, depth >> level) : 1;
            const int64_t sliceBytes = ComputeTextureSize64(w, h, format);
            for (int32_t z = 0; z < d; ++z)
            {
                const uint8_t* bytes = source;
                if (convert)
                {
                    temp.assign((size_t)ComputeTextureSize64(w, h, row.upload), 0);
                    ImageView from(w, h, GetRowBytesFromWidthAndFormat(w, format), format,
                                   const_cast<uint8_t*>(source));
                    ImageView to(w, h, GetRowBytesFromWidthAndFormat(w, row.upload), row.upload, temp.data());
                    to.Blit(from, 0);
                    bytes = temp.data();
                }
                const bool pvrtc = IsPVRTCFormat(row.upload);
                const uint64_t rowBytes = pvrtc ? 0 : (uint64_t)GetRowBytesFromWidthAndFormat(w, row.upload);
                const uint64_t imageBytes = pvrtc ? 0 : (uint64_t)ComputeTextureSize64(w, h, row.upload);
                texture->replaceRegion(mtl::Region::Make3D(0, 0, (uint64_t)z, (uint64_t)w, (uint64_t)h, 1),
                                       (uint64_t)level, (uint64_t)face, bytes, rowBytes, imageBytes);
                source += sliceBytes;
            }
        }
    }
}

void GfxDeviceMetal::UploadTexture2D(int32_t textureID, int32_t, const uint8_t* data, int64_t dataSize,
                                     int32_t width, int32_t height, int32_t format, int32_t mipCount,
                                     uint32_t, int32_t, int32_t colorSpace)
{
    if (width == 0 || height == 0)
        return;
    UploadTexture(textureID, 2, format, data, dataSize, 0, width, height, 1, mipCount, colorSpace == 1);
}

void GfxDeviceMetal::UploadTextureSubData2D(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                            int32_t mipLevel, int32_t x, int32_t y, int32_t width,
                                            int32_t height, int32_t format, int32_t)
{
    MetalTextureRecord* record = FindMetalTextureRecord(textureID);
    if (record == nullptr || record->texture == nullptr)
        return;
    mtl::Texture* t = record->texture;
    const int64_t rowBytes = GetRowBytesFromWidthAndFormat(width, format);
    if (data == nullptr || width <= 0 || height <= 0 || x < 0 || y < 0 || mipLevel < 0 ||
        (uint64_t)mipLevel >= t->mipmapLevelCount() ||
        (uint64_t)x + (uint64_t)width > t->levelWidth((uint64_t)mipLevel) ||
        (uint64_t)y + (uint64_t)height > t->levelHeight((uint64_t)mipLevel) || rowBytes * height > dataSize)
    {
        ErrorString(
            FormatString(
                "Metal: texture %d sub-upload (%d, %d, %d x %d, level %d, %lld bytes) does not fit the "
                "texture; refused",
                textureID, x, y, width, height, mipLevel, (long long)dataSize)
                .c_str());
        return;
    }
    t->replaceRegion(mtl::Region::Make2D((uint64_t)x, (uint64_t)y, (uint64_t)width, (uint64_t)height),
                     (uint64_t)mipLevel, data, (uint64_t)rowBytes);
}

void GfxDeviceMetal::UploadTextureCube(int32_t textureID, const uint8_t* data, int64_t dataSize,
                                       int64_t faceDataSize, int32_t size, int32_t format, int32_t mipCount,
                                       uint32_t, int32_t colorSpace)
{
    UploadTexture(textureID, 4, format, data, dataSize, faceDataSize, size, size, 1, mipCount,
                  colorSpace == 1);
}

void GfxDeviceMetal::UploadTexture3D(int32_t textureID, const uint8_t* data, int64_t dataSize, int32_t width,
                                     int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                     uint32_t)
{
    UploadTexture(textureID, 3, format, data, dataSize, 0, width, height, depth, mipCount, false);
}

// ---- surfaces ----

RenderSurfaceBase* GfxDeviceMetal::AllocRenderSurface(bool)
{
    return new RenderSurfaceMetal();
}

void GfxDeviceMetal::CopyRenderSurfaceDesc(RenderSurfaceBase* destination, const RenderSurfaceBase* source)
{
    if (destination == nullptr || source == nullptr || destination == source)
        return;
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(destination);
    const RenderSurfaceMetal* s = static_cast<const RenderSurfaceMetal*>(source);
    Retain(s->texture);
    Retain(s->secondTexture);
    ReleaseTexture(d->texture);
    ReleaseTexture(d->secondTexture);
    *d = *s;
}

void GfxDeviceMetal::DeallocRenderSurface(RenderSurfaceBase* surface)
{
    delete static_cast<RenderSurfaceMetal*>(surface);
}

void GfxDeviceMetal::SetBackBufferColorSurface(const RenderSurfaceBase& desc)
{
    CopyRenderSurfaceDesc(&m_BackBufferColorRecord, &desc);
    m_BackBufferColorRecord.backBuffer = 1;
}

void GfxDeviceMetal::SetBackBufferDepthSurface(const RenderSurfaceBase& desc)
{
    CopyRenderSurfaceDesc(&m_BackBufferDepthRecord, &desc);
    m_BackBufferDepthRecord.backBuffer = 1;
}

namespace
{
mtl::Ref<mtl::TextureDescriptor> SurfaceDescriptor(const RenderSurfaceMetal& s, int32_t dimension,
                                                   uint64_t format)
{
    mtl::ClassObject* c = GetMetalClass(kMTLTextureDescriptor);
    mtl::Ref<mtl::TextureDescriptor> d =
        c != nullptr ? mtl::As<mtl::TextureDescriptor>(c->newObject(), "MTLTextureDescriptor") : nullptr;
    if (!d)
        return nullptr;
    d->setTextureType(dimension == 4  ? mtl::TextureTypeCube
                      : s.samples > 1 ? mtl::TextureType2DMultisample
                                      : mtl::TextureType2D);
    d->setWidth((uint64_t)s.width);
    d->setHeight((uint64_t)s.height);
    d->setDepth(1);
    d->setPixelFormat(format);
    d->setArrayLength(1);
    d->setMipmapLevelCount((s.flags & kMetalSurfaceMipmaps) != 0 && s.samples <= 1
                               ? (uint64_t)ComputeMipLevelCount(s.width, s.height, 1)
                               : 1);
    d->setSampleCount((uint64_t)std::min(s.samples, 4));
    return d;
}

RenderSurfaceMetal* PrepareSurface(bool color, int32_t textureID, int32_t width, int32_t height,
                                   int32_t samples, uint32_t flags)
{
    RenderSurfaceMetal* s = new RenderSurfaceMetal();
    s->colorSurface = color ? 1 : 0;
    s->width = width;
    s->height = height;
    s->flags = (int32_t)flags;
    s->samples = std::clamp(samples, 1, 4);
    s->textureID = textureID;
    return s;
}
} // namespace

RenderSurfaceBase* GfxDeviceMetal::CreateRenderColorSurface(int32_t textureID, int32_t width, int32_t height,
                                                            int32_t samples, int32_t, int32_t dimension,
                                                            int32_t format, uint32_t createFlags)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    RenderSurfaceMetal* s = PrepareSurface(true, textureID, width, height, samples, createFlags);
    if ((createFlags & kMetalSurfaceNoStorage) != 0)
    {
        s->textureID = 0;
        s->samples = 1;
        s->flags = kMetalSurfaceNoStorage;
        return s;
    }
    const uint64_t pixelFormat = RenderTextureFormat(format, (createFlags & kMetalSurfaceSRGB) != 0);
    mtl::Ref<mtl::TextureDescriptor> d = SurfaceDescriptor(*s, dimension, pixelFormat);
    mtl::Ref<mtl::Texture> texture = d ? m_Device->newTextureWithDescriptor(d.get()) : nullptr;
    if (!texture)
    {
        ErrorString(
            FormatString("Metal: render texture format %d (%d x %d) could not be made", format, width, height)
                .c_str());
        delete s;
        return nullptr;
    }
    s->texture = texture.detach();
    if (s->samples > 1)
    {
        mtl::Ref<mtl::TextureDescriptor> single = d->copyWithZone();
        single->setSampleCount(1);
        single->setTextureType(mtl::TextureType2D);
        s->secondTexture = m_Device->newTextureWithDescriptor(single.get()).detach();
    }
    if (textureID != 0)
        SetNativeTextureMetal(textureID,
                              s->samples > 1 && s->secondTexture != nullptr ? s->secondTexture : s->texture);
    return s;
}

RenderSurfaceBase* GfxDeviceMetal::CreateRenderDepthSurface(int32_t textureID, int32_t width, int32_t height,
                                                            int32_t samples, int32_t dimension,
                                                            int32_t depthFormat, uint32_t createFlags)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    RenderSurfaceMetal* s = PrepareSurface(false, textureID, width, height, samples, createFlags);
    if ((createFlags & kMetalSurfaceNoStorage) != 0 || depthFormat == 0)
    {
        s->textureID = 0;
        s->samples = 1;
        s->flags = kMetalSurfaceNoStorage;
        return s;
    }
    mtl::Ref<mtl::TextureDescriptor> d =
        SurfaceDescriptor(*s, dimension == 4 ? 2 : dimension, mtl::PixelFormatDepth32Float);
    d->setMipmapLevelCount(1);
    s->texture = m_Device->newTextureWithDescriptor(d.get()).detach();
    if (depthFormat == 2)
    {
        mtl::Ref<mtl::TextureDescriptor> stencil = d->copyWithZone();
        stencil->setPixelFormat(mtl::PixelFormatStencil8);
        s->secondTexture = m_Device->newTextureWithDescriptor(stencil.get()).detach();
    }
    if (textureID != 0 && s->texture != nullptr)
        SetNativeTextureMetal(textureID, s->texture);
    return s;
}

void GfxDeviceMetal::DestroyRenderSurface(RenderSurfaceBase* surface)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    if (s == nullptr || s->backBuffer || s == &m_BackBufferColorRecord || s == &m_BackBufferDepthRecord)
        return;
    for (int i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (m_Setup.color[i] == s)
            m_Setup.color[i] = nullptr;
    if (m_Setup.depth == s)
        m_Setup.depth = nullptr;
    if (s->textureID != 0)
        UnregisterNativeTexture(s->textureID);
    ReleaseTexture(s->texture);
    ReleaseTexture(s->secondTexture);
    delete s;
}

void GfxDeviceMetal::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(source);
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(destination);
    if (s == nullptr || d == nullptr || s->secondTexture == nullptr)
        return;
    Retain(s->secondTexture);
    ReleaseTexture(d->texture);
    d->texture = s->secondTexture;
    if (d->textureID != 0)
        SetNativeTextureMetal(d->textureID, d->texture);
}

// ---- final blit ----

namespace
{
const char kFinalBlitSource[] =
    "#include <metal_stdlib>\n"
    "using namespace metal;\n"
    "struct AppData\n"
    "{\n"
    "    float4 in_pos [[attribute(0)]];\n"
    "};\n"
    "struct VProgOutput\n"
    "{\n"
    "    float4 out_pos [[position]];\n"
    "    float2 texcoord;\n"
    "};\n"
    "struct FShaderOutput\n"
    "{\n"
    "    half4 frag_data [[color(0)]];\n"
    "};\n"
    "vertex VProgOutput vprog(AppData input [[stage_in]])\n"
    "{\n"
    "    VProgOutput out = { float4(input.in_pos.xy, 0, 1), input.in_pos.zw };\n"
    "    return out;\n"
    "}\n"
    "constexpr sampler blit_tex_sampler(address::clamp_to_edge, filter::linear);\n"
    "fragment FShaderOutput fshader(VProgOutput input [[stage_in]], texture2d<half> tex [[texture(0)]])\n"
    "{\n"
    "    FShaderOutput out = { tex.sample(blit_tex_sampler, input.texcoord) };\n"
    "    return out;\n"
    "}\n";
} // namespace

bool MetalFinalBlit::Prepare(const RenderSurfaceMetal* target)
{
    GfxDeviceMetal* device = MetalDevice();
    if (device == nullptr || target == nullptr || target->texture == nullptr)
        return false;
    if (!vertexFunction)
    {
        mtl::Ref<mtl::Library> library = CompileMetalLibrary(kFinalBlitSource);
        if (!library)
            return false;
        vertexFunction = library->newFunctionWithName("vprog");
        fragmentFunction = library->newFunctionWithName("fshader");
        const float vertices[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0};
        const uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
        vertexBuffer = device->GetMetalDevice()->newBufferWithBytes(vertices, sizeof(vertices), 0);
        indexBuffer = device->GetMetalDevice()->newBufferWithBytes(indices, sizeof(indices), 0);
        vertexDescriptor = mtl::As<mtl::VertexDescriptor>(GetMetalClass(kMTLVertexDescriptor)->newObject(),
                                                          "MTLVertexDescriptor");
        mtl::VertexAttributeDescriptor* a = vertexDescriptor->attributes.objectAtIndexedSubscript(0);
        a->setFormat(mtl::VertexFormatFloat4);
        a->setOffset(0);
        a->setBufferIndex(0);
        mtl::VertexBufferLayoutDescriptor* l = vertexDescriptor->layouts.objectAtIndexedSubscript(0);
        l->setStride(16);
        l->setStepFunction(1);
        l->setStepRate(1);
    }
    if (pipeline && lastFormat == target->texture->pixelFormat())
    {
        lastTarget = target;
        return (bool)vertexFunction;
    }
    mtl::Ref<mtl::RenderPipelineDescriptor> d = mtl::As<mtl::RenderPipelineDescriptor>(
        GetMetalClass(kMTLRenderPipelineDescriptor)->newObject(), "MTLRenderPipelineDescriptor");
    d->setStencilAttachmentPixelFormat(0);
    d->setDepthAttachmentPixelFormat(0);
    d->setSampleCount(1);
    d->colorAttachments.objectAtIndexedSubscript(0)->setPixelFormat(target->texture->pixelFormat());
    d->colorAttachments.objectAtIndexedSubscript(0)->setBlendingEnabled(false);
    d->setVertexFunction(vertexFunction.get());
    d->setFragmentFunction(fragmentFunction.get());
    d->setVertexDescriptor(vertexDescriptor.get());
    d->setLabel("Final Blit");
    mtl::Ref<mtl::Error> error;
    pipeline = device->GetMetalDevice()->newRenderPipelineStateWithDescriptor(d.get(), &error);
    if (error)
        PrintToConsole("Metal: Error creating pipeline state: %s\n%s\n",
                       error->localizedDescription().c_str(), error->localizedFailureReason().c_str());
    lastFormat = target->texture->pixelFormat();
    lastTarget = target;
    return (bool)vertexFunction;
}

void MetalFinalBlit::Draw(int32_t sourceTextureID)
{
    GfxDeviceMetal* device = MetalDevice();
    if (device == nullptr || lastTarget == nullptr || lastTarget->texture == nullptr || !pipeline)
        return;
    device->DropEncoder();
    EnsureMetalCommandBuffer();
    mtl::CommandBuffer* commandBuffer = GetCurrentMetalCommandBuffer();
    MetalTextureRecord* source = FindMetalTextureRecord(sourceTextureID);
    if (commandBuffer == nullptr || source == nullptr || source->texture == nullptr)
        return;
    mtl::Ref<mtl::RenderPassDescriptor> pass = mtl::As<mtl::RenderPassDescriptor>(
        GetMetalClass(kMTLRenderPassDescriptor)->newObject(), "MTLRenderPassDescriptor");
    mtl::Ref<mtl::RenderPassColorAttachmentDescriptor> a = mtl::As<mtl::RenderPassColorAttachmentDescriptor>(
        GetMetalClass(kMTLRenderPassColorAttachmentDescriptor)->newObject(),
        "MTLRenderPassColorAttachmentDescriptor");
    a->setTexture(lastTarget->texture);
    a->setLoadAction(mtl::LoadActionDontCare);
    a->setStoreAction(mtl::StoreActionStore);
    pass->colorAttachments.setObject(a.get(), 0);
    mtl::Ref<mtl::RenderCommandEncoder> e = commandBuffer->renderCommandEncoderWithDescriptor(pass.get());
    if (!e)
        return;
    e->setRenderPipelineState(pipeline.get());
    e->setCullMode(mtl::CullModeNone);
    e->setVertexBuffer(vertexBuffer.get(), 0, 0);
    e->setFragmentTexture(source->texture, 0);
    e->drawIndexedPrimitives(mtl::PrimitiveTypeTriangle, 6, mtl::IndexTypeUInt16, indexBuffer.get(), 0);
    e->endEncoding();
}

void InstallMetalCompressedDecoder()
{
    mtl::SetCompressedDecoder(&DecodePVRTC);
}
