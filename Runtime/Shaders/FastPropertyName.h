#pragma once
// Shader property names as 32-bit ids: interned once from the text, compared as integers afterwards.
// The top two bits mark the device's built-in parameters (01 vector, 10 matrix, 11 texture, index in
// the low 30 bits); 00 is an ordinary name whose id is its position in the name table; -1 is unset.
// Names may be declared by static objects before the table exists: they are queued and resolved
// when the table is created at engine start-up (their storage and text must live until then).
// Main thread only.
#include <cstdint>

constexpr uint32_t kBuiltinParamTagMask = 0xC0000000u;
constexpr uint32_t kBuiltinVectorTag = 0x40000000u;
constexpr uint32_t kBuiltinMatrixTag = 0x80000000u;
constexpr uint32_t kBuiltinTexEnvTag = 0xC0000000u;
constexpr uint32_t kBuiltinParamIndexMask = 0x3FFFFFFFu;

struct FastPropertyName
{
    int32_t index = -1;

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(name); }

    // Interns the zero-terminated name and stores its id here (queued while no table exists).
    void Init(const char* name);
    // The text of this id; owned by the table or the built-in tables.
    const char* GetName() const { return GetName(index); }
    static const char* GetName(int32_t id);

    bool IsValid() const { return index != -1; }
    bool IsBuiltin() const { return index != -1 && ((uint32_t)index & kBuiltinParamTagMask) != 0; }
    bool IsBuiltinVector() const { return index != -1 && ((uint32_t)index & kBuiltinParamTagMask) == kBuiltinVectorTag; }
    bool IsBuiltinMatrix() const { return index != -1 && ((uint32_t)index & kBuiltinParamTagMask) == kBuiltinMatrixTag; }
    bool IsBuiltinTexEnv() const { return index != -1 && ((uint32_t)index & kBuiltinParamTagMask) == kBuiltinTexEnvTag; }
    int32_t BuiltinIndex() const { return (int32_t)((uint32_t)index & kBuiltinParamIndexMask); }

    bool operator==(const FastPropertyName& o) const { return index == o.index; }
    bool operator!=(const FastPropertyName& o) const { return index != o.index; }
    bool operator<(const FastPropertyName& o) const { return index < o.index; }
};

// Id of a name, interned when new (the table must exist; -1 otherwise).
inline int32_t InternPropertyName(const char* name)
{
    FastPropertyName p;
    p.Init(name);
    return p.index;
}

// The low 28 bits of the CRC-32 of the name's bytes; the upper four bits are left to callers.
uint32_t GetPropertyNameHash(const char* name);
// The id whose name has that 28-bit hash; with several, the one whose name sorts last; -1 if none.
int32_t FindPropertyNameByHash(uint32_t hash);

// Start-up and shutdown of the table; run through the start-up registry.
void InitPropertyNameTable();
void CleanupPropertyNameTable();
bool IsPropertyNameTableCreated();
