/*
 * Resolves a property id to a value for drawing, trying the built-in values, then the material's
 * sheet, then the global sheet, and ending in a fixed default. Each getter can also report where
 * the value was found, as a source and an offset or index packed into a location. Results other
 * than floats are references into that storage, so they are good only while it stays unchanged.
 * Buffers and textures depart from the plain order: an empty entry does not stop their search.
 */
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"

namespace ShaderDesc
{
namespace
{
// Stored as the offset when no value was found, so that it cannot be taken for a real offset such
// as 0.
constexpr uint32_t kNoOffset = 0xFFFFFFFFu;
// The defaults are returned by reference and therefore need static storage, not a local.
const Vector4f kZeroVector(0.0f, 0.0f, 0.0f, 0.0f);
const uint32_t kZeroHandle = 0;

const Matrix4x4f& IdentityMatrix()
{
    static const Matrix4x4f identity;
    return identity;
}

void SetLocation(uint64_t* location, uint32_t source, uint32_t offset)
{
    if (location != nullptr)
        *location = MakePropertyLocation(source, offset);
}

// Both the holder and its sheet may be null; FindIn then simply finds nothing.
const PropertySheet* GlobalSheet(const GlobalShaderState* holder)
{
    return holder != nullptr ? holder->properties : nullptr;
}

// The sheet's value of the type at the offset of its first entry with the id, or null.
template <class T> const T* FindIn(const PropertySheet* sheet, int32_t type, int32_t id, int32_t* outOffset)
{
    // T must match the type: float for kPropFloat, Vector4f for kPropVector, Matrix4x4f for
    // kPropMatrix and uint32_t for kPropBuffer. The result is a reinterpreted pointer, so a wrong
    // pair would misread the bytes.
    if (sheet == nullptr)
        return nullptr;
    FastPropertyName name;
    // The id is set directly because it is already interned; no text is looked up.
    name.index = id;
    int32_t offset = -1;
    switch (type)
    {
        case kPropFloat: offset = sheet->FindFloat(name); break;
        case kPropVector: offset = sheet->FindVector(name); break;
        case kPropMatrix: offset = sheet->FindMatrix(name); break;
        case kPropBuffer: offset = sheet->FindBuffer(name); break;
        default: break;
    }
    // A miss, or a type not listed above, leaves outOffset untouched, so callers use it only after
    // a non-null result.
    if (offset < 0)
        return nullptr;
    *outOffset = offset;
    return reinterpret_cast<const T*>(sheet->GetValuePtr(offset, (int32_t)sizeof(T)));
}

bool IsBuiltinID(int32_t id)
{
    // The unset id has both tag bits set and must be excluded first.
    return id != -1 && ((uint32_t)id & kBuiltinParamTagMask) != 0;
}

int32_t BuiltinIndexOf(int32_t id)
{
    // Drops the two tag bits: 0x4000000A gives 10. The result is never negative.
    return (int32_t)((uint32_t)id & kBuiltinParamIndexMask);
}

// A texture id of 0 counts as empty. Otherwise the dimension must be equal, unless the caller
// accepts any.
bool Fits(const TexEnv* env, int32_t dimension)
{
    return env != nullptr && env->GetTextureID() != 0 &&
           (dimension == kTexDimAny || dimension == env->GetTextureDimension());
}

struct DefaultTexEnvs
{
    // The position equals the dimension number given to the entry, which lets GetDefaultTexEnv
    // index the array directly.
    TexEnv envs[6];
    DefaultTexEnvs()
        : envs{TexEnv(nullptr, 0), TexEnv(nullptr, 1), TexEnv(nullptr, 2),
               TexEnv(nullptr, 3), TexEnv(nullptr, 4), TexEnv(nullptr, 5)}
    {
    }
};
} // namespace

const TexEnv& GetDefaultTexEnv(int32_t dimension)
{
    static const DefaultTexEnvs defaults;
    // A dimension outside 0 to 5 gets the last entry, so a reference can always be returned.
    return defaults.envs[dimension >= 0 && dimension < 6 ? dimension : 5];
}

float PropertySheet::GetFloatValue(const PropertySheet* sheet, const GlobalShaderState* holder, int32_t id,
                                   uint64_t* location)
{
    if (id == -1)
    {
        SetLocation(location, kLocationNoProperty, kNoOffset);
        return 0.0f;
    }
    if (IsBuiltinID(id))
    {
        // A built-in float is the x of the built-in vector of that index.
        const int32_t index = BuiltinIndexOf(id);
        // The location is written before the range check: an index beyond the table still reports
        // the built-in source, with the value 0.
        SetLocation(location, kLocationBuiltin, (uint32_t)index);
        const Vector4f* v = GetBuiltinShaderParamValues().GetVector(index);
        return v != nullptr ? v->x : 0.0f;
    }
    int32_t offset = -1;
    // The test is on the pointer, not the value, so a stored 0 in the sheet still hides the global
    // float.
    if (const float* value = FindIn<float>(sheet, kPropFloat, id, &offset))
    {
        SetLocation(location, kLocationSheet, (uint32_t)offset);
        return *value;
    }
    if (const float* value = FindIn<float>(GlobalSheet(holder), kPropFloat, id, &offset))
    {
        SetLocation(location, kLocationGlobal, (uint32_t)offset);
        return *value;
    }
    SetLocation(location, kLocationNotFound, kNoOffset);
    return 0.0f;
}

const Vector4f& PropertySheet::GetVectorValue(const PropertySheet* sheet, const GlobalShaderState* holder,
                                              int32_t id, uint64_t* location)
{
    if (id == -1)
    {
        SetLocation(location, kLocationNoProperty, kNoOffset);
        return kZeroVector;
    }
    if (IsBuiltinID(id))
    {
        const int32_t index = BuiltinIndexOf(id);
        SetLocation(location, kLocationBuiltin, (uint32_t)index);
        // Only the index part of the id is used here, so a matrix id of index 3 would read vector
        // 3; callers must pass an id of the right kind.
        const Vector4f* v = GetBuiltinShaderParamValues().GetVector(index);
        return v != nullptr ? *v : kZeroVector;
    }
    int32_t offset = -1;
    if (const Vector4f* value = FindIn<Vector4f>(sheet, kPropVector, id, &offset))
    {
        SetLocation(location, kLocationSheet, (uint32_t)offset);
        return *value;
    }
    if (const Vector4f* value = FindIn<Vector4f>(GlobalSheet(holder), kPropVector, id, &offset))
    {
        SetLocation(location, kLocationGlobal, (uint32_t)offset);
        return *value;
    }
    SetLocation(location, kLocationNotFound, kNoOffset);
    return kZeroVector;
}

const Matrix4x4f& PropertySheet::GetMatrixValue(const PropertySheet* sheet, const GlobalShaderState* holder,
                                                int32_t id, uint64_t* location)
{
    if (id == -1)
    {
        SetLocation(location, kLocationNoProperty, kNoOffset);
        return IdentityMatrix();
    }
    if (IsBuiltinID(id))
    {
        const int32_t index = BuiltinIndexOf(id);
        SetLocation(location, kLocationBuiltin, (uint32_t)index);
        BuiltinShaderParamValues& values = GetBuiltinShaderParamValues();
        // The upper bound is enough, because masking has already ruled out a negative index.
        return index < kBuiltinMatrixParamCount ? values.matrices[index] : IdentityMatrix();
    }
    int32_t offset = -1;
    if (const Matrix4x4f* value = FindIn<Matrix4x4f>(sheet, kPropMatrix, id, &offset))
    {
        SetLocation(location, kLocationSheet, (uint32_t)offset);
        return *value;
    }
    if (const Matrix4x4f* value = FindIn<Matrix4x4f>(GlobalSheet(holder), kPropMatrix, id, &offset))
    {
        SetLocation(location, kLocationGlobal, (uint32_t)offset);
        return *value;
    }
    SetLocation(location, kLocationNotFound, kNoOffset);
    return IdentityMatrix();
}

const uint32_t& PropertySheet::GetBufferValue(const PropertySheet* sheet, const GlobalShaderState* holder,
                                              int32_t id, uint64_t* location)
{
    // Buffers have no built-in group, so other ids go straight to the sheets.
    if (id == -1)
    {
        SetLocation(location, kLocationNoProperty, kNoOffset);
        return kZeroHandle;
    }
    // A zero handle in the material's sheet does not hide the global one.
    int32_t offset = -1;
    const uint32_t* value = FindIn<uint32_t>(sheet, kPropBuffer, id, &offset);
    // With 0 in the sheet and 7 in the globals the answer is 7 with a global location. If the
    // globals lack the id, the result is reported as not found, even though the sheet has an
    // entry.
    if (value != nullptr && *value != 0)
    {
        SetLocation(location, kLocationSheet, (uint32_t)offset);
        return *value;
    }
    value = FindIn<uint32_t>(GlobalSheet(holder), kPropBuffer, id, &offset);
    // Here a zero handle does count as found, since nothing is left to search after the globals.
    if (value != nullptr)
    {
        SetLocation(location, kLocationGlobal, (uint32_t)offset);
        return *value;
    }
    SetLocation(location, kLocationNotFound, kNoOffset);
    return kZeroHandle;
}

const TexEnv& PropertySheet::GetTexEnvValue(const PropertySheet* sheet, const GlobalShaderState* holder,
                                            int32_t id, int32_t dimension, uint64_t* location)
{
    BuiltinShaderParamValues& builtins = GetBuiltinShaderParamValues();
    // A built-in texture that is empty or of another dimension does not end the search; the sheets
    // are tried with the same id.
    if (id != -1 && IsBuiltinID(id))
    {
        const int32_t index = BuiltinIndexOf(id);
        SetLocation(location, kLocationBuiltin, (uint32_t)index);
        const TexEnv* env = builtins.GetTexEnv(index);
        if (Fits(env, dimension))
            return *env;
    }
    FastPropertyName name;
    name.index = id;
    if (sheet != nullptr && id != -1)
    {
        const int32_t offset = sheet->FindTexture(name);
        if (offset >= 0)
        {
            // This location is provisional: when the entry does not fit, a later step overwrites
            // it before returning.
            SetLocation(location, kLocationSheet, (uint32_t)offset);
            const TextureProperty* record = sheet->GetTextureProperty(name);
            const TexEnv* env = record != nullptr ? record->texEnv : nullptr;
            if (Fits(env, dimension))
                return *env;
            // An empty entry that names a built-in default texture shows that texture.
            if (env != nullptr && env->GetDefaultTextureName().IsBuiltin())
            {
                // The name's index selects the built-in environment, which must fit the requested
                // dimension too; otherwise the search goes on to the globals.
                const int32_t index = env->GetDefaultTextureName().BuiltinIndex();
                SetLocation(location, kLocationBuiltin, (uint32_t)index);
                const TexEnv* builtin = builtins.GetTexEnv(index);
                if (Fits(builtin, dimension))
                    return *builtin;
            }
        }
    }
    const PropertySheet* globals = GlobalSheet(holder);
    if (globals != nullptr && id != -1)
    {
        const int32_t offset = globals->FindTexture(name);
        const TextureProperty* record = offset >= 0 ? globals->GetTextureProperty(name) : nullptr;
        // The location is set only after the fit is known. Unlike the sheet, an empty global entry
        // is not followed to its default texture name.
        if (record != nullptr && Fits(record->texEnv, dimension))
        {
            SetLocation(location, kLocationGlobal, (uint32_t)offset);
            return *record->texEnv;
        }
    }
    // Also reached with an unset id, which skips all the lookups above. The caller still gets a
    // usable reference, so only the location tells that nothing matched.
    SetLocation(location, kLocationNotFound, kNoOffset);
    return GetDefaultTexEnv(dimension);
}
} // namespace ShaderDesc
