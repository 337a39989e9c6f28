/*
 * Collects the parameters a GPU program reads and, before a draw, copies their current values into
 * one flat byte buffer. The Add methods fill per-kind arrays and keep a running byte total; the
 * first PrepareValues after a change sorts the value parameters by id, then writes global values,
 * constant buffer values, texture bindings and buffer handles in that order. Lookups try the
 * built-in values or the material sheet, then the globals, and fall back to a neutral value while
 * reporting the source. Values from outside the material sheet can be recorded as patches, which
 * FetchShaderParameterPatchValue resolves again later.
 */
#include "Runtime/GfxDevice/GpuProgramParameters.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"

namespace
{
// A float takes a full four-float slot, so AddValue can count floats and vectors with the same
// size.
constexpr int32_t kFloatValueBytes = 16;
constexpr int32_t kVectorValueBytes = 16;
// A 4-byte element count followed by sixteen floats: 4 + 64 = 68.
constexpr int32_t kMatrixValueBytes = 68;
// PrepareValues steps by this size while BindTextures reads the same bytes as a GfxTextureBinding
// array, so it must equal the size of that struct.
constexpr int32_t kTextureValueBytes = 12;
constexpr int32_t kBufferValueBytes = 4;
// Matches a texture of whatever dimension when passed to GetTexturePropertyForBinding.
constexpr int32_t kTextureDimAny = 5;

// A null name becomes -1, which the lookups report as kPropertySourceNoName.
int32_t NameToID(const char* name)
{
    return name != nullptr ? InternPropertyName(name) : -1;
}

bool IsBuiltinID(int32_t id)
{
    // -1 has all bits set and would pass the tag test, so it is ruled out first.
    return id != -1 && ((uint32_t)id & kBuiltinParamTagMask) != 0;
}

// Bytes are added only when the id is new, so a name shared by several parameters counts once,
// with the size of its first use.
void NoteUsedName(UsedPropertyNames* names, int32_t id, int32_t bytes)
{
    if (names == nullptr || IsBuiltinID(id))
        return;
    if (names->Insert(id))
        names->bytes += bytes;
}

const float kZeros[16] = {};
// The matrix is a function-local static, so the pointers that GetMatrixPropertyValue hands out
// stay valid after it returns.
const Matrix4x4f& IdentityMatrix()
{
    static const Matrix4x4f identity;
    return identity;
}

// Stores the position as an offset from start rather than a pointer, so the patch also fits a copy
// of the buffer at another address. The offset is that of the record; a matrix's floats begin 4
// bytes further on, after the count.
void AddPatch(dynamic_array<ShaderParameterPatch>& patches, int32_t propertyIndex, int32_t nameID,
              const uint8_t* at, const uint8_t* start, int32_t unit = 0, int32_t sampler = 0)
{
    patches.push_back(ShaderParameterPatch{propertyIndex, nameID, (int64_t)(at - start), unit, sampler});
}

// The sheet's entry index of an id (for patches), -1 when it has none.
int32_t PropertyIndexIn(const ShaderDesc::PropertySheet* sheet, const ShaderDesc::PropertySheet* globals,
                        int32_t source, int32_t nameID)
{
    // Built-in, nameless and absent sources have no sheet entry and end at the final -1.
    FastPropertyName name;
    name.index = nameID;
    if (source == kPropertySourceSheet && sheet != nullptr)
        return sheet->FindProperty(name);
    if (source == kPropertySourceGlobal && globals != nullptr)
        return globals->FindProperty(name);
    return -1;
}

// Finds the texture for a name and reports where it came from. The dimension is checked for
// built-in textures only; a sheet or global entry is taken by name alone.
ShaderDesc::TexEnv* GetTexturePropertyForBinding(const ShaderDesc::PropertySheet* sheet,
                                                 const ShaderDesc::PropertySheet* globals, int32_t nameID,
                                                 int32_t dimension, int32_t* source)
{
    if (nameID == -1)
    {
        *source = kPropertySourceNoName;
        return nullptr;
    }
    FastPropertyName name;
    name.index = nameID;
    // An id with the built-in texture tag is settled here and does not reach the sheets. The
    // built-in must have a nonzero texture id and a fitting dimension, otherwise it counts as
    // absent.
    if (((uint32_t)nameID & kBuiltinParamTagMask) == kBuiltinTexEnvTag)
    {
        ShaderDesc::TexEnv* texEnv = GetBuiltinShaderParamValues().GetTexEnv(name.BuiltinIndex());
        if (texEnv != nullptr && texEnv->GetTextureID() != 0 &&
            (dimension == kTextureDimAny || texEnv->GetTextureDimension() == dimension))
        {
            *source = kPropertySourceBuiltin;
            return texEnv;
        }
        *source = kPropertySourceAbsent;
        return nullptr;
    }
    if (sheet != nullptr)
    {
        if (ShaderDesc::TexEnv* texEnv = sheet->GetTexEnv(name))
        {
            *source = kPropertySourceSheet;
            return texEnv;
        }
    }
    if (globals != nullptr)
    {
        if (ShaderDesc::TexEnv* texEnv = globals->GetTexEnv(name))
        {
            *source = kPropertySourceGlobal;
            return texEnv;
        }
    }
    *source = kPropertySourceAbsent;
    return nullptr;
}

// Returns the 4-byte handle stored for a buffer name, or 0 when there is none. There is no
// built-in branch: the material sheet is tried first, then the globals.
int32_t GetBufferPropertyValue(const ShaderDesc::PropertySheet* sheet,
                               const ShaderDesc::PropertySheet* globals, int32_t nameID, int32_t* source)
{
    if (nameID == -1)
    {
        *source = kPropertySourceNoName;
        return 0;
    }
    FastPropertyName name;
    name.index = nameID;
    const ShaderDesc::PropertySheet* sheets[2] = {sheet, globals};
    for (int32_t i = 0; i < 2; ++i)
    {
        if (sheets[i] == nullptr)
            continue;
        const int32_t offset = sheets[i]->FindBuffer(name);
        // An entry whose value pointer comes back null is treated like a missing one, so the
        // search goes on to the next sheet.
        const uint8_t* value = offset >= 0 ? sheets[i]->GetValuePtr(offset, 4) : nullptr;
        if (value != nullptr)
        {
            int32_t handle = 0;
            std::memcpy(&handle, value, sizeof(handle));
            *source = i == 0 ? kPropertySourceSheet : kPropertySourceGlobal;
            return handle;
        }
    }
    *source = kPropertySourceAbsent;
    return 0;
}
} // namespace

// A linear search keeps the ids unique and in the order they were first seen; the cost grows with
// the number of names.
bool UsedPropertyNames::Insert(int32_t id)
{
    if (std::find(ids.begin(), ids.end(), id) != ids.end())
        return false;
    ids.push_back(id);
    return true;
}

// Returns a pointer to the value itself, not a copy, and never null: a miss yields a pointer to
// zeros. The caller must read it before the sheet or the built-in values change.
const float* GetFloatPropertyValue(const ShaderDesc::PropertySheet* sheet,
                                   const ShaderDesc::PropertySheet* globals, int32_t nameID, int32_t* source)
{
    if (nameID == -1)
    {
        *source = kPropertySourceNoName;
        return kZeros;
    }
    FastPropertyName name;
    name.index = nameID;
    // A built-in id is answered from the device's values alone; if it is not a vector there, it is
    // absent even when a sheet has an entry for that id.
    if (name.IsBuiltin())
    {
        if (name.IsBuiltinVector())
        {
            if (Vector4f* v = GetBuiltinShaderParamValues().GetVector(name.BuiltinIndex()))
            {
                *source = kPropertySourceBuiltin;
                // A built-in read as a float gives the first component of its vector.
                return &v->x;
            }
        }
        *source = kPropertySourceAbsent;
        return kZeros;
    }
    if (sheet != nullptr)
    {
        if (const float* value = sheet->GetFloat(name))
        {
            *source = kPropertySourceSheet;
            return value;
        }
    }
    if (globals != nullptr)
    {
        if (const float* value = globals->GetFloat(name))
        {
            *source = kPropertySourceGlobal;
            return value;
        }
    }
    *source = kPropertySourceAbsent;
    return kZeros;
}

const Vector4f* GetVectorPropertyValue(const ShaderDesc::PropertySheet* sheet,
                                       const ShaderDesc::PropertySheet* globals, int32_t nameID,
                                       int32_t* source)
{
    // Static because its address is returned on a miss.
    static const Vector4f kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);
    if (nameID == -1)
    {
        *source = kPropertySourceNoName;
        return &kZeroVector;
    }
    FastPropertyName name;
    name.index = nameID;
    if (name.IsBuiltin())
    {
        if (name.IsBuiltinVector())
        {
            if (Vector4f* v = GetBuiltinShaderParamValues().GetVector(name.BuiltinIndex()))
            {
                *source = kPropertySourceBuiltin;
                return v;
            }
        }
        *source = kPropertySourceAbsent;
        return &kZeroVector;
    }
    if (sheet != nullptr)
    {
        if (const Vector4f* value = sheet->GetVector(name))
        {
            *source = kPropertySourceSheet;
            return value;
        }
    }
    if (globals != nullptr)
    {
        if (const Vector4f* value = globals->GetVector(name))
        {
            *source = kPropertySourceGlobal;
            return value;
        }
    }
    *source = kPropertySourceAbsent;
    return &kZeroVector;
}

const Matrix4x4f* GetMatrixPropertyValue(const ShaderDesc::PropertySheet* sheet,
                                         const ShaderDesc::PropertySheet* globals, int32_t nameID,
                                         int32_t* source)
{
    if (nameID == -1)
    {
        *source = kPropertySourceNoName;
        return &IdentityMatrix();
    }
    FastPropertyName name;
    name.index = nameID;
    if (name.IsBuiltin())
    {
        const int32_t index = name.BuiltinIndex();
        // The matrices are indexed directly, so the index is checked against the array's count
        // first; an index past the end gives the identity and kPropertySourceAbsent.
        if (name.IsBuiltinMatrix() && index < kBuiltinMatrixParamCount)
        {
            *source = kPropertySourceBuiltin;
            return &GetBuiltinShaderParamValues().matrices[index];
        }
        *source = kPropertySourceAbsent;
        return &IdentityMatrix();
    }
    if (sheet != nullptr)
    {
        if (const Matrix4x4f* value = sheet->GetMatrix(name))
        {
            *source = kPropertySourceSheet;
            return value;
        }
    }
    if (globals != nullptr)
    {
        if (const Matrix4x4f* value = globals->GetMatrix(name))
        {
            *source = kPropertySourceGlobal;
            return value;
        }
    }
    *source = kPropertySourceAbsent;
    return &IdentityMatrix();
}

// fetch_add returns the number before the increment, so the first revision is 1. Relaxed order is
// enough, because callers need distinct numbers and not any ordering of other memory.
uint64_t GpuProgramParameterRevision::Next()
{
    // Lists are made on loading threads too.
    static std::atomic<uint64_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

GpuProgramParameterList::GpuProgramParameterList()
    : m_ValueParams(kMemDynamicArray), m_NamedParams(kMemDynamicArray), m_TextureParams(kMemDynamicArray),
      m_BufferParams(kMemDynamicArray), m_ConstantBuffers(kMemDynamicArray), m_DeviceDataA(kMemDynamicArray),
      m_DeviceDataB(kMemDynamicArray), m_ValuesSize(0), m_Status(kStatusEmpty)
{
}

// Stores a parameter globally when cbIndex is negative, otherwise in that constant buffer, which
// AddConstantBuffer must already have created. A refused parameter changes neither the byte total,
// the status nor the revision.
void GpuProgramParameterList::AddValue(const ValueParameter& parameter, int32_t cbIndex)
{
    if (cbIndex >= 0)
    {
        if (cbIndex >= (int32_t)m_ConstantBuffers.size())
        {
            ErrorString(
                FormatString("GPU program parameter: constant buffer %d does not exist", cbIndex).c_str());
            return;
        }
        m_ConstantBuffers[(size_t)cbIndex].m_ValueParams.push_back(parameter);
    }
    else
    {
        m_ValueParams.push_back(parameter);
    }
    // Must match what PrepareValues writes for the parameter, because callers size the buffer from
    // this total.
    m_ValuesSize += parameter.m_IsMatrix ? kMatrixValueBytes : kVectorValueBytes;
    m_Status = kStatusChanged;
    m_Revision.Change();
}

void GpuProgramParameterList::AddVectorParam(int32_t index, int32_t type, int32_t columns, const char* name,
                                             int32_t cbIndex, UsedPropertyNames* names)
{
    const int32_t id = NameToID(name);
    // The column count later picks the lookup: 1 is read as a float, anything else as a vector.
    AddValue(ValueParameter{id, index, 1, type, 1, (uint8_t)columns, 0}, cbIndex);
    NoteUsedName(names, id, columns == 1 ? kFloatValueBytes : kVectorValueBytes);
}

void GpuProgramParameterList::AddMatrixParam(int32_t index, int32_t type, const char* name, int32_t rows,
                                             int32_t columns, int32_t cbIndex, UsedPropertyNames* names)
{
    int32_t cbInfo = 0;
    if (cbIndex >= 0 && cbIndex < (int32_t)m_ConstantBuffers.size())
    {
        const ConstantBuffer& cb = m_ConstantBuffers[(size_t)cbIndex];
        // Packs the low 16 bits of the buffer's name id below its size. Id 0x12 with size 256
        // gives 0x01000012. A parameter outside a constant buffer passes 0.
        cbInfo = (int32_t)(((uint32_t)cb.m_NameIndex & 0xFFFFu) | ((uint32_t)cb.m_Size << 16));
    }
    // A matrix accepted as a built-in slot is not stored as a value parameter, so it takes no
    // bytes in the value buffer and its name is not noted. The name index stays correct and only
    // the revision has to move.
    if (SetBuiltinInstanceMatrixSlot(m_BuiltinMatrixSlots, name, index, rows, columns, cbInfo))
    {
        m_Revision.Change();
        return;
    }
    const int32_t id = NameToID(name);
    AddValue(ValueParameter{id, index, 1, type, (uint8_t)rows, (uint8_t)columns, 1}, cbIndex);
    NoteUsedName(names, id, kMatrixValueBytes);
}

// Textures keep the order in which they were added, since MakeReady sorts value parameters only.
// BindTextures passes them to the device in that same order.
void GpuProgramParameterList::AddTextureParam(int32_t unit, int32_t samplerUnit, const char* name,
                                              int32_t dimension, UsedPropertyNames* names)
{
    const int32_t id = NameToID(name);
    m_TextureParams.push_back(TextureParameter{id, unit, samplerUnit, dimension});
    m_ValuesSize += kTextureValueBytes;
    m_Status = kStatusChanged;
    m_Revision.Change();
    NoteUsedName(names, id, kTextureValueBytes);
}

// On OpenGL ES the array position is the bind index, so a second buffer with the same index
// replaces the first. On other renderers each call appends an entry.
void GpuProgramParameterList::AddBufferParam(int32_t bindIndex, const char* name, UsedPropertyNames* names,
                                             int32_t valueA, int32_t valueB)
{
    const int32_t id = NameToID(name);
    GfxDevice* device = GetRealGfxDevicePtr();
    const int32_t renderer = device != nullptr ? device->GetRenderer() : kGfxRendererNull;
    if (IsGfxRendererOpenGLES(renderer))
    {
        // Indexed by bind index; a bind index from the program, so a negative one or one past any
        // sensible binding table is refused rather than grown to.
        constexpr int32_t kMaxBufferBindings = 1024;
        if (bindIndex < 0 || bindIndex >= kMaxBufferBindings)
        {
            ErrorString(FormatString("GPU program buffer '%s': bind index %d is outside 0-%d",
                                     name != nullptr ? name : "", bindIndex, kMaxBufferBindings - 1)
                            .c_str());
            return;
        }
        // Fills the gap with nameless entries, which PrepareValues writes as handle 0 without a
        // patch. Bind index 3 on an empty list makes four entries and 16 bytes; adding index 1
        // afterwards overwrites a filler and adds no bytes.
        while ((int32_t)m_BufferParams.size() < bindIndex + 1)
        {
            m_BufferParams.push_back(BufferParameter{-1, 0, -1, -1});
            m_ValuesSize += kBufferValueBytes;
        }
        m_BufferParams[(size_t)bindIndex] = BufferParameter{id, bindIndex, valueA, valueB};
    }
    else
    {
        m_BufferParams.push_back(BufferParameter{id, bindIndex, valueA, valueB});
        m_ValuesSize += kBufferValueBytes;
    }
    m_Status = kStatusChanged;
    m_Revision.Change();
    NoteUsedName(names, id, kBufferValueBytes);
}

// The returned index is what the Add methods take as cbIndex. It stays valid as more buffers are
// added, because MakeReady sorts the parameters inside a buffer and not the buffers themselves. An
// empty buffer adds nothing to the byte total.
int32_t GpuProgramParameterList::AddConstantBuffer(const char* name, int32_t size, int32_t bindIndex)
{
    ConstantBuffer& cb = m_ConstantBuffers.emplace_back();
    cb.m_NameIndex = NameToID(name);
    cb.m_Size = size;
    cb.m_BindIndex = bindIndex;
    m_Status = kStatusChanged;
    m_Revision.Change();
    return (int32_t)m_ConstantBuffers.size() - 1;
}

// Sorts each parameter array by id and rebuilds the name index over all of them. Global ids 7, 3
// and ids 5, 3 in buffer 0 become 3, 7 and 3, 5; the index then reads 3 (global), 3 (buffer 0), 5,
// 7.
void GpuProgramParameterList::MakeReady()
{
    if (m_Status == kStatusChanged)
    {
        // Sorting moves the parameters.
        m_Revision.Change();
        m_NamedParams.resize_uninitialized(0);
        auto byID = [](const ValueParameter& a, const ValueParameter& b)
        { return a.m_NameIndex < b.m_NameIndex; };
        auto indexArray = [this, &byID](dynamic_array<ValueParameter>& params, int16_t cb)
        {
            // The array has to be sorted before its entries are indexed, since m_ParamIndex is a
            // position in the sorted array. Stability keeps parameters with the same id in the
            // order they were added.
            std::stable_sort(params.begin(), params.end(), byID);
            for (size_t i = 0; i < params.size(); ++i)
                m_NamedParams.push_back(NameIndexEntry{params[i].m_NameIndex, cb, (uint16_t)i});
        };
        indexArray(m_ValueParams, -1);
        for (size_t c = 0; c < m_ConstantBuffers.size(); ++c)
            indexArray(m_ConstantBuffers[c].m_ValueParams, (int16_t)c);
        // Global entries were pushed first and the sort is stable, so for equal ids the global one
        // comes before those in constant buffers, and lower buffers before higher ones. FindParam
        // relies on this to choose its match.
        std::stable_sort(m_NamedParams.begin(), m_NamedParams.end(),
                         [](const NameIndexEntry& a, const NameIndexEntry& b)
                         { return a.m_NameIndex < b.m_NameIndex; });
    }
    m_Status = kStatusReady;
}

// Searches the index that MakeReady built and does not refresh it, so EnsureReady must run after
// the last change. The returned pointer refers into the parameter array and does not outlast the
// next addition or sort.
const GpuProgramParameterList::ValueParameter* GpuProgramParameterList::FindParam(int32_t nameID,
                                                                                  int32_t* outCBIndex) const
{
    for (const NameIndexEntry& entry : m_NamedParams)
    {
        if (entry.m_NameIndex != nameID)
            continue;
        const dynamic_array<ValueParameter>& params =
            entry.m_CBIndex < 0 ? m_ValueParams : m_ConstantBuffers[(size_t)entry.m_CBIndex].m_ValueParams;
        if (entry.m_ParamIndex >= params.size())
            return nullptr;
        // Written on success only; after a null result the caller's variable keeps its old value.
        if (outCBIndex != nullptr)
            *outCBIndex = entry.m_CBIndex;
        return &params[entry.m_ParamIndex];
    }
    return nullptr;
}

// The dimension must be equal; kTextureDimAny is no wildcard here. It reads the texture array
// directly, so it does not depend on MakeReady.
const GpuProgramParameterList::TextureParameter*
GpuProgramParameterList::FindTextureParam(int32_t nameID, int32_t dimension) const
{
    for (const TextureParameter& texture : m_TextureParams)
    {
        if (texture.m_NameIndex == nameID && texture.m_Dim == dimension)
            return &texture;
    }
    return nullptr;
}

// Writes records back to back with no header, so a reader must walk the list in the same order.
// One global float, one global matrix and one texture start at 0, 16 and 84 and end at 96. The
// buffer is not bounds-checked and must have room for GetValuesSize() bytes.
uint8_t* GpuProgramParameterList::PrepareValues(const ShaderDesc::PropertySheet* sheet,
                                                const ShaderDesc::PropertySheet* globals, uint8_t* buffer,
                                                const uint8_t* start, ShaderParameterPatches* patches,
                                                bool* missingTexture)
{
    // Sorting has to come first, because the order of the parameters decides where each value
    // lands.
    EnsureReady();
    auto writeParams = [&](const dynamic_array<ValueParameter>& params)
    {
        for (const ValueParameter& param : params)
        {
            int32_t source = kPropertySourceAbsent;
            // AddVectorParam and AddMatrixParam both set an array size of 1, so for their
            // parameters the matrix flag alone decides.
            if (param.m_IsMatrix || param.m_ArraySize > 1)
            {
                const Matrix4x4f* m = GetMatrixPropertyValue(sheet, globals, param.m_NameIndex, &source);
                // Sheet values are final once written and nameless ones have nothing to look up,
                // so neither needs a patch. An absent value does get one, because a later lookup
                // may find it.
                if (patches != nullptr && source != kPropertySourceSheet && source != kPropertySourceNoName)
                    AddPatch(patches->matrices, PropertyIndexIn(sheet, globals, source, param.m_NameIndex),
                             param.m_NameIndex, buffer, start);
                // The number of floats that follow; it makes the matrix floats start at offset 4
                // of the record.
                const int32_t count = 16;
                std::memcpy(buffer, &count, sizeof(count));
                std::memcpy(buffer + 4, m->m_Data, sizeof(m->m_Data));
                buffer += kMatrixValueBytes;
            }
            else if (param.m_ColCount == 1)
            {
                const float* f = GetFloatPropertyValue(sheet, globals, param.m_NameIndex, &source);
                if (patches != nullptr && source != kPropertySourceSheet && source != kPropertySourceNoName)
                    AddPatch(patches->floats, PropertyIndexIn(sheet, globals, source, param.m_NameIndex),
                             param.m_NameIndex, buffer, start);
                // The three unused components are written as zeros, so the slot holds no leftover
                // bytes. A later patch replaces only the first 4 bytes.
                const float value[4] = {*f, 0.0f, 0.0f, 0.0f};
                std::memcpy(buffer, value, sizeof(value));
                buffer += kFloatValueBytes;
            }
            else
            {
                const Vector4f* v = GetVectorPropertyValue(sheet, globals, param.m_NameIndex, &source);
                if (patches != nullptr && source != kPropertySourceSheet && source != kPropertySourceNoName)
                    AddPatch(patches->vectors, PropertyIndexIn(sheet, globals, source, param.m_NameIndex),
                             param.m_NameIndex, buffer, start);
                const float value[4] = {v->x, v->y, v->z, v->w};
                std::memcpy(buffer, value, sizeof(value));
                buffer += kVectorValueBytes;
            }
        }
    };
    writeParams(m_ValueParams);
    for (const ConstantBuffer& cb : m_ConstantBuffers)
        writeParams(cb.m_ValueParams);

    for (const TextureParameter& texture : m_TextureParams)
    {
        int32_t source = kPropertySourceAbsent;
        ShaderDesc::TexEnv* texEnv =
            GetTexturePropertyForBinding(sheet, globals, texture.m_NameIndex, texture.m_Dim, &source);
        // Without a texture the binding still names its unit and sampler, with texture id 0.
        GfxTextureBinding binding{texture.m_Index, texture.m_SamplerIndex, 0};
        if (texEnv != nullptr)
        {
            ShaderDesc::TextureBinding resolved{};
            texEnv->GetTextureBinding(texture.m_Index, texture.m_SamplerIndex, resolved);
            // Only the texture id is taken from the resolved binding; the units remain those of
            // the parameter.
            binding.textureID = resolved.textureID;
        }
        if (patches != nullptr && source != kPropertySourceSheet && source != kPropertySourceNoName)
        {
            // The patch's id keeps the built-in tag, which sends the later lookup to the built-in
            // textures instead of a sheet.
            const int32_t nameID = source == kPropertySourceBuiltin
                                       ? (int32_t)(kBuiltinTexEnvTag | (uint32_t)texture.m_NameIndex)
                                       : texture.m_NameIndex;
            AddPatch(patches->textures, PropertyIndexIn(sheet, globals, source, texture.m_NameIndex), nameID,
                     buffer, start, texture.m_Index, texture.m_SamplerIndex);
            // The flag is only ever raised here, so the caller must clear it beforehand. Without
            // patches an absent texture goes unreported.
            if (source == kPropertySourceAbsent && missingTexture != nullptr)
                *missingTexture = true;
        }
        std::memcpy(buffer, &binding, sizeof(binding));
        buffer += kTextureValueBytes;
    }

    for (const BufferParameter& param : m_BufferParams)
    {
        int32_t source = kPropertySourceAbsent;
        const int32_t handle = GetBufferPropertyValue(sheet, globals, param.m_NameIndex, &source);
        if (patches != nullptr && source != kPropertySourceSheet && source != kPropertySourceNoName)
        {
            const int32_t index = source == kPropertySourceAbsent
                                      ? -1
                                      : PropertyIndexIn(sheet, globals, source, param.m_NameIndex);
            AddPatch(patches->buffers, index, param.m_NameIndex, buffer, start);
        }
        std::memcpy(buffer, &handle, sizeof(handle));
        buffer += kBufferValueBytes;
    }
    return buffer;
}

// Expects values to point at the first texture binding, just past the last constant buffer value.
// The result points at the buffer handles; with no textures the device is not called and the
// pointer comes back unchanged.
const uint8_t* GpuProgramParameterList::BindTextures(const uint8_t* values, GfxDevice& device,
                                                     int32_t stage) const
{
    const int32_t count = (int32_t)m_TextureParams.size();
    if (count > 0)
        device.SetTextures(stage, count, (const GfxTextureBinding*)(const void*)values);
    return values + (size_t)count * kTextureValueBytes;
}

// Reads a patched value again by its name id. The given sheet is passed in the globals' place with
// no material sheet, so built-in ids still resolve to the device's values. It writes the bare
// value, without a float's padding or a matrix's count, so the caller must add the kind's value
// offset to the patch's buffer offset.
void FetchShaderParameterPatchValue(int32_t kind, const ShaderParameterPatch& patch,
                                    const ShaderDesc::PropertySheet* sheet, uint8_t* out)
{
    int32_t source = kPropertySourceAbsent;
    switch (kind)
    {
    case kPatchFloat:
        std::memcpy(out, GetFloatPropertyValue(nullptr, sheet, patch.nameID, &source), 4);
        break;
    case kPatchVector:
        std::memcpy(out, GetVectorPropertyValue(nullptr, sheet, patch.nameID, &source), 16);
        break;
    case kPatchMatrix:
        std::memcpy(out, GetMatrixPropertyValue(nullptr, sheet, patch.nameID, &source)->m_Data, 64);
        break;
    case kPatchTexture:
    {
        GfxTextureBinding binding{patch.textureUnit, patch.samplerUnit, 0};
        // The patch does not record a dimension, so any is accepted.
        ShaderDesc::TexEnv* texEnv =
            GetTexturePropertyForBinding(nullptr, sheet, patch.nameID, kTextureDimAny, &source);
        // When no texture is found the whole binding is zeroed, units included, whereas
        // PrepareValues keeps the units.
        if (texEnv != nullptr)
        {
            ShaderDesc::TextureBinding resolved{};
            texEnv->GetTextureBinding(patch.textureUnit, patch.samplerUnit, resolved);
            binding.textureID = resolved.textureID;
        }
        else
            binding = GfxTextureBinding{0, 0, 0};
        std::memcpy(out, &binding, sizeof(binding));
        break;
    }
    // Serves the buffer patches, whose value is the 4-byte handle.
    case kPatchInt:
    {
        const int32_t handle = GetBufferPropertyValue(nullptr, sheet, patch.nameID, &source);
        std::memcpy(out, &handle, 4);
        break;
    }
    // An unknown kind leaves out untouched.
    default:
        break;
    }
}
