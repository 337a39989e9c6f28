/*
 * Stores shader property values in parallel tables of names, offsets and flags, grouped by type
 * through a table of start indices, with the bytes in one growable buffer. Setters look a name up
 * and overwrite its bytes, or append a new entry through AddProperty. A texture entry holds an
 * environment pointer plus buffer offsets of its companion vectors, and binding a texture or
 * changing its placement updates the environment first and then those vectors. Anything that adds
 * an entry may move the buffer, so code here keeps offsets across additions and fetches pointers
 * afterwards. The end of the file creates and destroys the global state holding the shared sheet.
 */
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"

#include <climits>
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Core/Misc/StaticInitCleanupRegistry.h"
#include "Runtime/Shaders/ShaderDesc/TexEnv.h"

namespace ShaderDesc
{
// Zeroed start indices make every type range empty, so lookups and the destructor's loop visit
// nothing until the first property is added.
PropertySheet::PropertySheet(MemoryLabel label)
    : ThreadSharedObject(label), m_TypeBegin{}, m_Names(label), m_Offsets(label), m_Values(label), m_Flags(label),
      m_OwnerMaterial(nullptr)
{
}

PropertySheet::PropertySheet(MemoryLabel label, const PropertySheet& source)
    : ThreadSharedObject(label), m_Names(label), m_Offsets(label), m_Values(label), m_Flags(label),
      m_OwnerMaterial(nullptr)
{
    std::memcpy(m_TypeBegin, source.m_TypeBegin, sizeof(m_TypeBegin));
    m_Names = source.m_Names;
    m_Offsets = source.m_Offsets;
    m_Values = source.m_Values;
    m_Flags = source.m_Flags;
    // Comes last because it walks the ranges, offsets and records that were just copied.
    CopyTexEnvsFrom(source);
}

PropertySheet::~PropertySheet()
{
    DeleteTexEnvs();
}

// Goes through the texture range only, since no other type's values own memory. Clearing each
// pointer after deletion keeps a second pass from deleting it twice.
void PropertySheet::DeleteTexEnvs()
{
    for (int32_t i = m_TypeBegin[kPropTexture]; i < m_TypeBegin[kPropTexture + 1]; ++i)
    {
        TextureProperty* record = TextureAt(m_Offsets[(size_t)i]);
        if (record != nullptr && record->texEnv != nullptr)
        {
            VexelDelete(record->texEnv, GetMemoryLabel());
            record->texEnv = nullptr;
        }
    }
}

// The values were copied byte for byte, so every record still points at the source's environment;
// each gets its own copy, owned by this sheet.
void PropertySheet::CopyTexEnvsFrom(const PropertySheet& source)
{
    for (int32_t i = m_TypeBegin[kPropTexture]; i < m_TypeBegin[kPropTexture + 1]; ++i)
    {
        TextureProperty* record = TextureAt(m_Offsets[(size_t)i]);
        if (record == nullptr)
            continue;
        const TexEnv* original = record->texEnv;
        // The old pointer is read before being overwritten, and the source keeps its own
        // environment untouched. SetOwnerSheet then ties the copy to this sheet.
        record->texEnv = original != nullptr ? VexelNew<TexEnv>(GetMemoryLabel(), *original) : nullptr;
        if (record->texEnv != nullptr)
            record->texEnv->SetOwnerSheet(this);
    }
    (void)source;
}

void PropertySheet::CopyFrom(const PropertySheet& source)
{
    // Copying onto itself would first delete the environments and then copy the cleared pointers
    // back, losing every texture.
    if (&source == this)
        return;
    // Must run before m_Values is replaced, because the old records hold the pointers to the
    // environments this sheet owns.
    DeleteTexEnvs();
    std::memcpy(m_TypeBegin, source.m_TypeBegin, sizeof(m_TypeBegin));
    m_Names = source.m_Names;
    m_Offsets = source.m_Offsets;
    m_Values = source.m_Values;
    m_Flags = source.m_Flags;
    // The owner is taken over here, whereas the copying constructor leaves it null.
    m_OwnerMaterial = source.m_OwnerMaterial;
    CopyTexEnvsFrom(source);
}

size_t PropertySheet::GetMemoryFootprint() const
{
    // Counts elements in use, not reserved capacity, and leaves out the texture environments,
    // which are separate allocations.
    return sizeof(*this) + m_Names.size() * sizeof(int32_t) + m_Offsets.size() * sizeof(int32_t) + m_Values.size() +
           m_Flags.size();
}

int32_t PropertySheet::Find(int32_t type, FastPropertyName name) const
{
    // Entry i belongs to a type when it lies between that type's start and the next one's. With
    // starts {0, 2, 5, ...} vectors are entries 2 to 4. The same id may exist under two types as
    // separate entries.
    for (int32_t i = m_TypeBegin[type]; i < m_TypeBegin[type + 1]; ++i)
        if (m_Names[(size_t)i] == name.index)
            return m_Offsets[(size_t)i];
    return -1;
}

// Returns a position in the tables, as SetGammaFlag expects, not a byte offset. Types are scanned
// in enum order, so a float is found before a vector with the same id.
int32_t PropertySheet::FindProperty(FastPropertyName name) const
{
    for (int32_t i = 0; i < m_TypeBegin[kPropTypeCount]; ++i)
        if (m_Names[(size_t)i] == name.index)
            return i;
    return -1;
}

uint8_t* PropertySheet::GetValuePtr(int32_t offset, int32_t bytes)
{
    // A failed lookup's -1 ends here as null, so callers can pass a Find result straight in. The
    // sum is taken in 64 bits so it can't overflow. In a 20-byte buffer, offset 16 with 4 bytes
    // fits, while 8 bytes would end at 24 and gives null.
    if (offset < 0 || bytes < 0 || (uint64_t)offset + (uint64_t)bytes > m_Values.size())
        return nullptr;
    return m_Values.data() + offset;
}

const uint8_t* PropertySheet::GetValuePtr(int32_t offset, int32_t bytes) const
{
    return const_cast<PropertySheet*>(this)->GetValuePtr(offset, bytes);
}

TextureProperty* PropertySheet::TextureAt(int32_t offset)
{
    return reinterpret_cast<TextureProperty*>(GetValuePtr(offset, (int32_t)sizeof(TextureProperty)));
}

// Null when the name is absent, because FindFloat's -1 fails the range check; the vector, matrix
// and texture getters behave the same way.
const float* PropertySheet::GetFloat(FastPropertyName name) const
{
    return reinterpret_cast<const float*>(GetValuePtr(FindFloat(name), (int32_t)sizeof(float)));
}

const Vector4f* PropertySheet::GetVector(FastPropertyName name) const
{
    return reinterpret_cast<const Vector4f*>(GetValuePtr(FindVector(name), (int32_t)sizeof(Vector4f)));
}

const Matrix4x4f* PropertySheet::GetMatrix(FastPropertyName name) const
{
    return reinterpret_cast<const Matrix4x4f*>(GetValuePtr(FindMatrix(name), 64));
}

const TextureProperty* PropertySheet::GetTextureProperty(FastPropertyName name) const
{
    return const_cast<PropertySheet*>(this)->TextureAt(FindTexture(name));
}

TexEnv* PropertySheet::GetTexEnv(FastPropertyName name) const
{
    const TextureProperty* record = GetTextureProperty(name);
    return record != nullptr ? record->texEnv : nullptr;
}

// Doesn't look for an existing entry, so callers must search first or the type gets a duplicate.
uint8_t* PropertySheet::AddProperty(int32_t type, FastPropertyName name, int32_t size, int32_t align)
{
    size_t used = m_Values.size();
    // Rounds up to the next multiple of align, which must be a power of two: 20 bytes used with
    // align 8 gives offset 24, and with align 4 stays 20.
    size_t offset = (used + (size_t)align - 1) & ~((size_t)align - 1);
    // Offsets are stored as int32_t. Checking before any table is touched leaves the sheet
    // unchanged on failure.
    if (offset + (size_t)size > (size_t)INT32_MAX)
    {
        ErrorString("Property sheet value buffer is full");
        return nullptr;
    }
    // The end of this type's range is read before the starts move. Adding a float to {0, 2, 3, 3,
    // 3, 3} inserts at index 2 and gives {0, 3, 4, 4, 4, 4}. Entries of later types shift up by
    // one, so a saved entry index goes stale, while byte offsets don't change.
    int32_t index = m_TypeBegin[type + 1];
    for (int32_t t = type + 1; t <= kPropTypeCount; ++t)
        ++m_TypeBegin[t];
    m_Names.insert(m_Names.begin() + index, name.index);
    m_Offsets.insert(m_Offsets.begin() + index, (int32_t)offset);
    m_Flags.insert(m_Flags.begin() + index, (uint8_t)0);
    // May move the buffer, so pointers into it obtained earlier must not be used after this call.
    m_Values.resize_initialized(offset + (size_t)size, 0, true);
    return m_Values.data() + offset;
}

float* PropertySheet::SetFloat(FastPropertyName name, float value)
{
    int32_t offset = FindFloat(name);
    // An existing entry keeps its flags when overwritten; a new one starts with none. Null comes
    // back only if the bytes can't be provided.
    uint8_t* bytes = offset >= 0 ? GetValuePtr(offset, 4) : AddProperty(kPropFloat, name, 4, 4);
    if (bytes == nullptr)
        return nullptr;
    std::memcpy(bytes, &value, sizeof(value));
    return reinterpret_cast<float*>(bytes);
}

Vector4f* PropertySheet::SetVector(FastPropertyName name, const Vector4f& value)
{
    int32_t offset = FindVector(name);
    uint8_t* bytes = offset >= 0 ? GetValuePtr(offset, 16) : AddProperty(kPropVector, name, 16, 4);
    if (bytes == nullptr)
        return nullptr;
    std::memcpy(bytes, &value, sizeof(value));
    return reinterpret_cast<Vector4f*>(bytes);
}

Matrix4x4f* PropertySheet::SetMatrix(FastPropertyName name, const Matrix4x4f& value)
{
    int32_t offset = FindMatrix(name);
    uint8_t* bytes = offset >= 0 ? GetValuePtr(offset, 64) : AddProperty(kPropMatrix, name, 64, 4);
    if (bytes == nullptr)
        return nullptr;
    std::memcpy(bytes, value.m_Data, 64);
    return reinterpret_cast<Matrix4x4f*>(bytes);
}

void PropertySheet::SetGammaFlag(int32_t entryIndex)
{
    // Accepts FindProperty's -1 and ignores it. Other flags on the entry are kept.
    if (entryIndex >= 0 && entryIndex < GetEntryCount())
        m_Flags[(size_t)entryIndex] |= kPropFlagGamma;
}

void PropertySheet::WriteVector(int32_t offset, const Vector4f& value)
{
    // A companion that could not be added has offset -1, and writing to it does nothing.
    if (uint8_t* bytes = GetValuePtr(offset, 16))
        std::memcpy(bytes, &value, sizeof(value));
}

Vector4f* PropertySheet::SetCompanion(FastPropertyName texture, const char* suffix, const Vector4f& value,
                                      int32_t* offset)
{
    // The companion is an ordinary vector named after the texture: "_MainTex" with "_ST" becomes
    // "_MainTex_ST". If a vector of that name already exists, its value is overwritten and it is
    // flagged as a companion.
    core::string companionName = FastPropertyName::GetName(texture.index);
    companionName += suffix;
    FastPropertyName companion;
    companion.Init(companionName.c_str());
    Vector4f* stored = SetVector(companion, value);
    int32_t entry = -1;
    // Flags are indexed by entry, but FindVector returns a byte offset, so the entry has to be
    // searched for separately.
    for (int32_t i = m_TypeBegin[kPropVector]; i < m_TypeBegin[kPropVector + 1]; ++i)
        if (m_Names[(size_t)i] == companion.index)
            entry = i;
    if (entry >= 0)
        m_Flags[(size_t)entry] |= kPropFlagTextureCompanion;
    *offset = FindVector(companion);
    return stored;
}

void PropertySheet::AddTexture(FastPropertyName name, TexEnv* texEnv)
{
    if (texEnv == nullptr)
        return;
    if (FindTexture(name) >= 0)
    {
        ErrorString(FormatString("Texture property '%s' is already in the property sheet", name.GetName()).c_str());
        VexelDelete(texEnv, GetMemoryLabel());
        return;
    }
    texEnv->SetOwnerSheet(this);
    // Built on the stack because each companion added below can move the value buffer; the
    // finished record is copied in once its own bytes exist.
    TextureProperty record{texEnv, -1, -1, -1};
    SetCompanion(name, "_ST", Vector4f(1.0f, 1.0f, 0.0f, 0.0f), &record.scaleOffsetOffset);
    SetCompanion(name, "_TexelSize", Vector4f(1.0f, 1.0f, 1.0f, 1.0f), &record.texelSizeOffset);
    SetCompanion(name, "_HDR", GetTextureDecodeValues(0, false), &record.hdrOffset);
    // Aligned to 8 because the record starts with a pointer, unlike the plain values, which use 4.
    uint8_t* bytes = AddProperty(kPropTexture, name, (int32_t)sizeof(TextureProperty), 8);
    if (bytes == nullptr)
    {
        // With no entry to hold it, the environment would have no owner, so it is deleted here.
        VexelDelete(texEnv, GetMemoryLabel());
        return;
    }
    std::memcpy(bytes, &record, sizeof(record));
}

TextureProperty* PropertySheet::GetOrAddTexture(FastPropertyName name)
{
    int32_t offset = FindTexture(name);
    if (offset < 0)
    {
        AddTexture(name, VexelNew<TexEnv>(GetMemoryLabel()));
        // AddTexture returns nothing, so a second search tells whether it worked. If not, the
        // offset is still -1 and the result is null. The returned record is valid until the next
        // property is added.
        offset = FindTexture(name);
    }
    TextureProperty* record = TextureAt(offset);
    return record != nullptr && record->texEnv != nullptr ? record : nullptr;
}

void PropertySheet::BindTexture(FastPropertyName name, TextureProperty* record, const ShaderTexture* texture,
                                int32_t line, bool placement, float scaleX, float scaleY, float offsetX, float offsetY)
{
    // Relies on the caller passing a record from GetOrAddTexture, which never returns one without
    // an environment.
    TexEnv& env = *record->texEnv;
    if (texture != nullptr)
    {
        int32_t dimension = texture->GetDimension();
        env.SetTexture(texture->GetTextureID(), dimension, texture, record->scaleOffsetOffset);
        // Layout is texel size in x and y, data width and height in z and w.
        WriteVector(record->texelSizeOffset,
                    Vector4f(texture->GetTexelSizeX(), texture->GetTexelSizeY(), (float)texture->GetDataWidth(),
                             (float)texture->GetDataHeight()));
        WriteVector(record->hdrOffset,
                    GetTextureDecodeValues(texture->GetUsageMode(),
                                           GetActiveColorSpace() == 1 && texture->GetStoredColorSpace() != 0));
        int32_t declared = env.GetPropertyDimension();
        // A mismatch is only reported: the texture has already been bound and stays so. A property
        // declared kTexDimAny accepts every dimension.
        if (declared != kTexDimAny && declared != dimension)
        {
            core::string message =
                FormatString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                             GetTextureDimensionName(dimension), GetTextureDimensionName(declared), name.GetName());
            ReportLogMessage(message.c_str(), 0, "", line, kLogModeError, 0, 0, nullptr);
        }
    }
    else
    {
        env.SetTexture(0, 0, nullptr, record->scaleOffsetOffset);
        WriteVector(record->texelSizeOffset, Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
        WriteVector(record->hdrOffset, GetTextureDecodeValues(0, false));
    }
    // Without placement the environment keeps its present scale and offset.
    if (placement)
    {
        env.SetOffset(offsetX, offsetY);
        env.SetScale(scaleX, scaleY);
    }
    // Written after any placement change so that the stored vector reflects the new scale and
    // offset.
    WriteVector(record->scaleOffsetOffset, env.GetScaleOffsetVector());
}

void PropertySheet::SetTexture(FastPropertyName name, const ShaderTexture* texture)
{
    if (TextureProperty* record = GetOrAddTexture(name))
        BindTexture(name, record, texture, 157, false, 1.0f, 1.0f, 0.0f, 0.0f);
}

void PropertySheet::SetTextureWithPlacement(FastPropertyName name, const ShaderTexture* texture, float scaleX,
                                            float scaleY, float offsetX, float offsetY)
{
    if (TextureProperty* record = GetOrAddTexture(name))
        BindTexture(name, record, texture, 219, true, scaleX, scaleY, offsetX, offsetY);
}

void PropertySheet::SetTextureByID(FastPropertyName name, int32_t textureID, int32_t width, int32_t height,
                                   float texelWidth, float texelHeight, float multiplierX, float multiplierY)
{
    TextureProperty* record = GetOrAddTexture(name);
    if (record == nullptr)
        return;
    TexEnv& env = *record->texEnv;
    if (textureID != 0)
    {
        // Only an id is known here, so the dimension is fixed to 2D and the sizes come from the
        // caller rather than from a ShaderTexture. Id 0 unbinds and ignores the sizes and
        // multipliers.
        env.SetTexture(textureID, kTexDim2D, nullptr, record->scaleOffsetOffset);
        env.SetScaleMultiplier(multiplierX, multiplierY);
        WriteVector(record->texelSizeOffset, Vector4f(texelWidth, texelHeight, (float)width, (float)height));
    }
    else
    {
        env.SetTexture(0, 0, nullptr, record->scaleOffsetOffset);
        WriteVector(record->texelSizeOffset, Vector4f(1.0f, 1.0f, 1.0f, 1.0f));
    }
    WriteVector(record->scaleOffsetOffset, env.GetScaleOffsetVector());
    WriteVector(record->hdrOffset, GetTextureDecodeValues(0, false));
}

void PropertySheet::SetTextureScale(FastPropertyName name, float x, float y)
{
    TextureProperty* record = GetOrAddTexture(name);
    if (record == nullptr)
        return;
    record->texEnv->SetScale(x, y);
    if (uint8_t* bytes = GetValuePtr(record->scaleOffsetOffset, 16))
    {
        // Reads the vector back first so that the offset in z and w survives. The environment
        // keeps the plain scale, while the buffer gets it times the multiplier: scale (2, 4) with
        // multiplier (0.5, 0.5) stores (1, 2).
        Vector4f st;
        std::memcpy(&st, bytes, sizeof(st));
        const Vector2f& multiplier = record->texEnv->GetScaleMultiplier();
        st.x = multiplier.x * x;
        st.y = multiplier.y * y;
        std::memcpy(bytes, &st, sizeof(st));
    }
}

void PropertySheet::SetTextureOffset(FastPropertyName name, float x, float y)
{
    TextureProperty* record = GetOrAddTexture(name);
    if (record == nullptr)
        return;
    record->texEnv->SetOffset(x, y);
    if (uint8_t* bytes = GetValuePtr(record->scaleOffsetOffset, 16))
    {
        // Only z and w change; the offset is stored as given, without the scale multiplier.
        Vector4f st;
        std::memcpy(&st, bytes, sizeof(st));
        st.z = x;
        st.w = y;
        std::memcpy(bytes, &st, sizeof(st));
    }
}
} // namespace ShaderDesc

namespace
{
GlobalShaderState* gGlobalShaderState = nullptr;

void CreateGlobalShaderStateEntry(void*)
{
    CreateGlobalShaderState();
}
void DestroyGlobalShaderStateEntry(void*)
{
    DestroyGlobalShaderState();
}

// Defined so that its initialiser runs during static initialisation and hands both functions to
// the registry.
void* gGlobalShaderStateRegistered = RegisterStaticInitCleanupFromInitializer(
    &gGlobalShaderStateRegistered, CreateGlobalShaderStateEntry, DestroyGlobalShaderStateEntry, -1, nullptr);
} // namespace

GlobalShaderState* GetGlobalShaderStatePtr()
{
    return gGlobalShaderState;
}

void CreateGlobalShaderState()
{
    // A repeated call keeps the existing state and its sheet.
    if (gGlobalShaderState != nullptr)
        return;
    gGlobalShaderState = VexelNew<GlobalShaderState>(kMemShader);
    // The first label is for the allocation, the second is the constructor's argument.
    gGlobalShaderState->properties = VexelNew<ShaderDesc::PropertySheet>(kMemShader, kMemShader);
}

void DestroyGlobalShaderState()
{
    if (gGlobalShaderState == nullptr)
        return;
    // The sheet is reference-counted, so this gives up one reference instead of deleting it.
    // Clearing the global pointer below lets a later create call start afresh.
    if (gGlobalShaderState->properties != nullptr)
        gGlobalShaderState->properties->Release();
    VexelDelete(gGlobalShaderState, kMemShader);
    gGlobalShaderState = nullptr;
}
