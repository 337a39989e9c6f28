#pragma once
// A reference-counted store of shader property values keyed by FastPropertyName: floats, vectors,
// matrices, textures (with their "_ST", "_TexelSize" and "_HDR" companion vectors) and buffers.
// Entries are grouped by type and keep their order of addition; values live in one buffer that only
// grows, so an offset once given stays valid (a pointer into the buffer only until it grows).
// Main thread only; only the reference count is atomic.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Matrix4x4.h"
#include "Runtime/Core/Math/Vector4.h"
#include "Runtime/Core/Utilities/ThreadSharedObject.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywords.h"

struct GlobalShaderState;

namespace ShaderDesc
{
class TexEnv;

enum PropertyLocationSource : uint32_t
{
    kLocationSheet = 0,
    kLocationGlobal = 1,
    kLocationBuiltin = 2,
    kLocationNoProperty = 3,
    kLocationNotFound = 4,
};
inline uint64_t MakePropertyLocation(uint32_t source, uint32_t offset)
{
    return ((uint64_t)source << 32) | offset;
}
inline uint32_t GetPropertyLocationSource(uint64_t location)
{
    return (uint32_t)(location >> 32);
}
// The six default environments, one per texture dimension 0 to 5 (others give dimension 5's).
const TexEnv& GetDefaultTexEnv(int32_t dimension);

enum PropertyValueType : int32_t
{
    kPropFloat = 0,
    kPropVector = 1,
    kPropMatrix = 2,
    kPropTexture = 3,
    kPropBuffer = 4,
    kPropTypeCount = 5,
};

enum PropertyFlags : uint8_t
{
    // The value was given in gamma space.
    kPropFlagGamma = 1 << 0,
    // A companion vector this sheet added for a texture.
    kPropFlagTextureCompanion = 1 << 1,
};

// The value of a texture entry: its environment (owned by the sheet) and the offsets of its three
// companion vectors in the value buffer.
struct TextureProperty
{
    TexEnv* texEnv;
    int32_t scaleOffsetOffset;
    int32_t texelSizeOffset;
    int32_t hdrOffset;
};
static_assert(sizeof(TextureProperty) == 24, "texture entries are 24 bytes");

// Whoever uses a sheet and wants to know when a texture environment rewrote one of its values.
class PropertySheetOwner
{
public:
    virtual void OnPropertiesChanged() = 0;

protected:
    ~PropertySheetOwner() = default;
};

class PropertySheet : public ThreadSharedObject
{
public:
    explicit PropertySheet(MemoryLabel label);
    // Copies the values and gives the copy its own texture environments; no owner.
    PropertySheet(MemoryLabel label, const PropertySheet& source);
    ~PropertySheet() override;

    // Byte offset of the value (for a texture: of its record), or -1.
    int32_t FindFloat(FastPropertyName name) const { return Find(kPropFloat, name); }
    int32_t FindVector(FastPropertyName name) const { return Find(kPropVector, name); }
    int32_t FindMatrix(FastPropertyName name) const { return Find(kPropMatrix, name); }
    int32_t FindTexture(FastPropertyName name) const { return Find(kPropTexture, name); }
    int32_t FindBuffer(FastPropertyName name) const { return Find(kPropBuffer, name); }
    // Entry index over all types (the first entry with that id), or -1.
    int32_t FindProperty(FastPropertyName name) const;

    // Each adds the property when absent, else overwrites in place, and returns the stored value.
    float* SetFloat(FastPropertyName name, float value);
    Vector4f* SetVector(FastPropertyName name, const Vector4f& value);
    Vector4f* SetVector(FastPropertyName name, float x, float y, float z, float w)
    {
        return SetVector(name, Vector4f(x, y, z, w));
    }
    Matrix4x4f* SetMatrix(FastPropertyName name, const Matrix4x4f& value);

    void SetTexture(FastPropertyName name, const ShaderTexture* texture);
    void SetTextureByID(FastPropertyName name, int32_t textureID, int32_t width, int32_t height, float texelWidth,
                        float texelHeight, float multiplierX, float multiplierY);
    void SetTextureWithPlacement(FastPropertyName name, const ShaderTexture* texture, float scaleX, float scaleY,
                                 float offsetX, float offsetY);
    void SetTextureScale(FastPropertyName name, float x, float y);
    void SetTextureOffset(FastPropertyName name, float x, float y);
    // Adds a texture entry with its companions; the sheet takes ownership of the environment. A
    // second texture entry of the same id is refused (the environment is deleted) and the existing
    // entry kept.
    void AddTexture(FastPropertyName name, TexEnv* texEnv);
    void SetGammaFlag(int32_t entryIndex);

    void CopyFrom(const PropertySheet& source);
    size_t GetMemoryFootprint() const;

    // Read access for lookups and the device layer.
    const int32_t* GetTypeBegin() const { return m_TypeBegin; }
    int32_t GetEntryCount() const { return m_TypeBegin[kPropTypeCount]; }
    const dynamic_array<int32_t>& GetNames() const { return m_Names; }
    const dynamic_array<int32_t>& GetOffsets() const { return m_Offsets; }
    const dynamic_array<uint8_t>& GetValues() const { return m_Values; }
    const dynamic_array<uint8_t>& GetFlags() const { return m_Flags; }
    // The value bytes at an offset; null unless offset .. offset + bytes lies inside the buffer.
    uint8_t* GetValuePtr(int32_t offset, int32_t bytes = 1);
    const uint8_t* GetValuePtr(int32_t offset, int32_t bytes = 1) const;
    const float* GetFloat(FastPropertyName name) const;
    const Vector4f* GetVector(FastPropertyName name) const;
    const Matrix4x4f* GetMatrix(FastPropertyName name) const;
    // The texture record and environment of a texture property, or null.
    const TextureProperty* GetTextureProperty(FastPropertyName name) const;
    TexEnv* GetTexEnv(FastPropertyName name) const;

    // The three-level lookup of a draw: the device's built-ins, then this sheet (may be null), then
    // the global sheet of the holder (may be null). The location (may be null) receives the source in
    // the high word (PropertyLocationSource) and the value offset or built-in index in the low word,
    // all ones when there is none. Absent values give the fallbacks (0, zero vector, identity, handle
    // 0, the default environment of the dimension). The references stay valid until a sheet grows.
    static float GetFloatValue(const PropertySheet* sheet, const GlobalShaderState* holder, int32_t id,
                               uint64_t* location);
    static const Vector4f& GetVectorValue(const PropertySheet* sheet, const GlobalShaderState* holder, int32_t id,
                                          uint64_t* location);
    static const Matrix4x4f& GetMatrixValue(const PropertySheet* sheet, const GlobalShaderState* holder,
                                            int32_t id, uint64_t* location);
    static const uint32_t& GetBufferValue(const PropertySheet* sheet, const GlobalShaderState* holder, int32_t id,
                                          uint64_t* location);
    // A texture fits when it has a texture and the dimension is 5 (any) or its own.
    static const TexEnv& GetTexEnvValue(const PropertySheet* sheet, const GlobalShaderState* holder, int32_t id,
                                        int32_t dimension, uint64_t* location);

    PropertySheetOwner* GetOwnerMaterial() const { return m_OwnerMaterial; }
    void SetOwnerMaterial(PropertySheetOwner* owner) { m_OwnerMaterial = owner; }

private:
    int32_t Find(int32_t type, FastPropertyName name) const;
    // Inserts an entry at the end of its type and returns its value bytes (n bytes, aligned to a).
    uint8_t* AddProperty(int32_t type, FastPropertyName name, int32_t size, int32_t align);
    Vector4f* SetCompanion(FastPropertyName texture, const char* suffix, const Vector4f& value, int32_t* offset);
    // The texture record of the id, added with default environment when absent.
    TextureProperty* GetOrAddTexture(FastPropertyName name);
    TextureProperty* TextureAt(int32_t offset);
    void WriteVector(int32_t offset, const Vector4f& value);
    void BindTexture(FastPropertyName name, TextureProperty* record, const ShaderTexture* texture, int32_t line,
                     bool placement, float scaleX, float scaleY, float offsetX, float offsetY);
    void DeleteTexEnvs();
    void CopyTexEnvsFrom(const PropertySheet& source);

    int32_t m_TypeBegin[kPropTypeCount + 1];
    dynamic_array<int32_t> m_Names;
    dynamic_array<int32_t> m_Offsets;
    dynamic_array<uint8_t> m_Values;
    dynamic_array<uint8_t> m_Flags;
    PropertySheetOwner* m_OwnerMaterial;
};
} // namespace ShaderDesc

// The process-wide shader state: the current keyword set and the global property sheet, which value
// lookups fall back to. Created by the start-up registry and destroyed at shutdown.
struct GlobalShaderState
{
    int32_t reserved = 0;
    ShaderKeywordSet keywords;
    ShaderDesc::PropertySheet* properties = nullptr;
};

// Null outside start-up and shutdown.
GlobalShaderState* GetGlobalShaderStatePtr();
void CreateGlobalShaderState();
void DestroyGlobalShaderState();
