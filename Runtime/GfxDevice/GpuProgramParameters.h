#pragma once
// The uniform values a GPU program consumes: vectors and floats, matrices, textures, buffers and
// constant buffers. The device fills the list while it inspects a compiled program; before each draw
// the list pulls every parameter's current value out of the property sheets into one value buffer,
// written in property-id order.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"

class GfxDevice;
namespace ShaderDesc
{
class PropertySheet;
}

// A set of property ids with a byte counter (the shader's record of the names its programs use).
struct UsedPropertyNames
{
    dynamic_array<int32_t> ids{kMemShader};
    int64_t bytes = 0;
    // True when the id was new.
    bool Insert(int32_t id);
};

// Where a value came from.
enum PropertySource : int32_t
{
    kPropertySourceSheet = 0,
    kPropertySourceGlobal = 1,
    kPropertySourceBuiltin = 2,
    kPropertySourceNoName = 3,
    kPropertySourceAbsent = 4,
};

// One value of a recorded display list that must be read again when the list is replayed.
struct ShaderParameterPatch
{
    int32_t propertyIndex;
    int32_t nameID;
    int64_t bufferOffset;
    int32_t textureUnit;
    int32_t samplerUnit;
};

// The kinds of patch records, in the order a display list sends their values; and each value's bytes.
enum ShaderParameterPatchKind : int32_t
{
    kPatchFloat = 0,
    kPatchVector,
    kPatchMatrix,
    kPatchTexture,
    kPatchInt,
    kPatchKindCount,
};
constexpr uint32_t kShaderParameterPatchValueSize[kPatchKindCount] = {4, 16, 64, 12, 4};
// Where a patch's value goes, from the record the preparation wrote (a matrix follows its count).
constexpr int64_t kShaderParameterPatchValueOffset[kPatchKindCount] = {0, 0, 4, 0, 0};

struct ShaderParameterPatches
{
    dynamic_array<ShaderParameterPatch> floats{kMemDynamicArray};
    dynamic_array<ShaderParameterPatch> vectors{kMemDynamicArray};
    dynamic_array<ShaderParameterPatch> matrices{kMemDynamicArray};
    dynamic_array<ShaderParameterPatch> textures{kMemDynamicArray};
    dynamic_array<ShaderParameterPatch> buffers{kMemDynamicArray};
    void Clear()
    {
        floats.resize_uninitialized(0);
        vectors.resize_uninitialized(0);
        matrices.resize_uninitialized(0);
        textures.resize_uninitialized(0);
        buffers.resize_uninitialized(0);
    }
};

// A number that no other list state has had: a fresh one at construction, at every change, and on
// both sides of a copy or a move.
class GpuProgramParameterRevision
{
public:
    GpuProgramParameterRevision() : m_Value(Next()) {}
    GpuProgramParameterRevision(const GpuProgramParameterRevision&) : m_Value(Next()) {}
    GpuProgramParameterRevision(GpuProgramParameterRevision&& other) noexcept : m_Value(Next())
    {
        other.m_Value = Next();
    }
    GpuProgramParameterRevision& operator=(const GpuProgramParameterRevision&)
    {
        m_Value = Next();
        return *this;
    }
    GpuProgramParameterRevision& operator=(GpuProgramParameterRevision&& other) noexcept
    {
        m_Value = Next();
        other.m_Value = Next();
        return *this;
    }
    void Change() { m_Value = Next(); }
    uint64_t Get() const { return m_Value; }

private:
    static uint64_t Next();
    uint64_t m_Value;
};

class GpuProgramParameterList
{
public:
    struct ValueParameter
    {
        int32_t m_NameIndex;
        int32_t m_Index;
        int32_t m_ArraySize;
        int32_t m_Type;
        uint8_t m_RowCount;
        uint8_t m_ColCount;
        uint8_t m_IsMatrix;
    };
    struct NameIndexEntry
    {
        int32_t m_NameIndex;
        int16_t m_CBIndex;
        uint16_t m_ParamIndex;
    };
    struct TextureParameter
    {
        int32_t m_NameIndex;
        int32_t m_Index;
        int32_t m_SamplerIndex;
        int32_t m_Dim;
    };
    struct BufferParameter
    {
        int32_t m_NameIndex;
        int32_t m_Index;
        int32_t m_ValueA;
        int32_t m_ValueB;
    };
    struct ConstantBuffer
    {
        int32_t m_NameIndex = -1;
        dynamic_array<ValueParameter> m_ValueParams{kMemDynamicArray};
        int32_t m_Size = 0;
        int32_t m_BindIndex = 0;
    };
    enum Status : int32_t
    {
        kStatusEmpty = 0,
        kStatusChanged = 1,
        kStatusReady = 2,
    };

    GpuProgramParameterList();

    void AddVectorParam(int32_t index, int32_t type, int32_t columns, const char* name, int32_t cbIndex,
                        UsedPropertyNames* names);
    void AddMatrixParam(int32_t index, int32_t type, const char* name, int32_t rows, int32_t columns,
                        int32_t cbIndex, UsedPropertyNames* names);
    void AddTextureParam(int32_t unit, int32_t samplerUnit, const char* name, int32_t dimension,
                         UsedPropertyNames* names);
    void AddBufferParam(int32_t bindIndex, const char* name, UsedPropertyNames* names, int32_t valueA,
                        int32_t valueB);
    // A constant buffer to add parameters to; returns its index.
    int32_t AddConstantBuffer(const char* name, int32_t size, int32_t bindIndex);

    void EnsureReady()
    {
        if (m_Status == kStatusChanged)
            MakeReady();
        m_Status = kStatusReady;
    }
    void MakeReady();

    // The parameter of that id (first in the name index), or null; its constant buffer (-1 global).
    const ValueParameter* FindParam(int32_t nameID, int32_t* outCBIndex = nullptr) const;
    const TextureParameter* FindTextureParam(int32_t nameID, int32_t dimension) const;

    // Writes every parameter's value into buffer, which holds GetValuesSize() bytes from start on;
    // returns the end of the written values. Patches, when given, record the values that do not come
    // from the material's own sheet; an absent texture then sets missingTexture.
    uint8_t* PrepareValues(const ShaderDesc::PropertySheet* sheet, const ShaderDesc::PropertySheet* globals,
                           uint8_t* buffer, const uint8_t* start, ShaderParameterPatches* patches,
                           bool* missingTexture);
    // SetTextures with the bindings at values; returns the position after them.
    const uint8_t* BindTextures(const uint8_t* values, GfxDevice& device, int32_t stage) const;

    const dynamic_array<ValueParameter>& GetValueParams() const { return m_ValueParams; }
    const dynamic_array<NameIndexEntry>& GetNameIndex() const { return m_NamedParams; }
    const dynamic_array<TextureParameter>& GetTextureParams() const { return m_TextureParams; }
    const dynamic_array<BufferParameter>& GetBufferParams() const { return m_BufferParams; }
    const dynamic_array<ConstantBuffer>& GetConstantBuffers() const { return m_ConstantBuffers; }
    const BuiltinMatrixParamSlots& GetBuiltinMatrixSlots() const { return m_BuiltinMatrixSlots; }
    int32_t GetValuesSize() const { return m_ValuesSize; }
    // The OpenGL ES device's records: atomic-counter buffer binding points in resource order, and
    // image bindings as (property id, image unit) pairs.
    dynamic_array<int32_t>& GetAtomicCounterBindings() { return m_DeviceDataA; }
    dynamic_array<int32_t>& GetImageBindings() { return m_DeviceDataB; }
    const dynamic_array<int32_t>& GetImageBindings() const { return m_DeviceDataB; }
    void ClearConstantBuffers()
    {
        m_ConstantBuffers.clear_dealloc();
        m_Status = kStatusChanged;
        m_Revision.Change();
    }
    int32_t GetStatus() const { return m_Status; }
    // Changes whenever the parameters, constant buffers or built-in slots do, and differs between lists:
    // what a device derives from the list holds while the list and its revision stay.
    uint64_t GetRevision() const { return m_Revision.Get(); }

private:
    void AddValue(const ValueParameter& parameter, int32_t cbIndex);

    dynamic_array<ValueParameter> m_ValueParams;
    dynamic_array<NameIndexEntry> m_NamedParams;
    dynamic_array<TextureParameter> m_TextureParams;
    dynamic_array<BufferParameter> m_BufferParams;
    dynamic_array<ConstantBuffer> m_ConstantBuffers;
    // Read and written only by the OpenGL ES device.
    dynamic_array<int32_t> m_DeviceDataA;
    dynamic_array<int32_t> m_DeviceDataB;
    BuiltinMatrixParamSlots m_BuiltinMatrixSlots;
    int32_t m_ValuesSize;
    int32_t m_Status;
    GpuProgramParameterRevision m_Revision;
};

// The current value of a patched parameter, from the built-in values or the given sheet: 0, four zeros,
// the identity or an empty binding when neither has it. Writes kShaderParameterPatchValueSize[kind] bytes.
void FetchShaderParameterPatchValue(int32_t kind, const ShaderParameterPatch& patch,
                                    const ShaderDesc::PropertySheet* sheet, uint8_t* out);

// Property lookups with the source of the value (sheet, globals, device built-ins, no name, absent).
const float* GetFloatPropertyValue(const ShaderDesc::PropertySheet* sheet,
                                   const ShaderDesc::PropertySheet* globals, int32_t nameID, int32_t* source);
const Vector4f* GetVectorPropertyValue(const ShaderDesc::PropertySheet* sheet,
                                       const ShaderDesc::PropertySheet* globals, int32_t nameID,
                                       int32_t* source);
const Matrix4x4f* GetMatrixPropertyValue(const ShaderDesc::PropertySheet* sheet,
                                         const ShaderDesc::PropertySheet* globals, int32_t nameID,
                                         int32_t* source);
