#pragma once
// A flat list of property values applied on top of a material for one draw: entries in insertion
// order over one buffer of 32-bit words, and a hash of the values for batching. Filled and read on
// one thread (the main thread).
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Shaders/FastPropertyName.h"

class ShaderPropertyBlock
{
public:
    struct Entry
    {
        int32_t name;
        uint8_t rows;
        uint8_t columns;
        // A texture's dimension; 0 for every other entry.
        uint8_t textureDimension;
        int32_t arraySize;
        int32_t valueIndex;
    };

    // MurmurHash2 of zero bytes: what an empty or cleared block's hash is set to.
    static uint32_t EmptyHash();

    explicit ShaderPropertyBlock(MemoryLabel label = kMemShader);
    // Over recorded data: the entries are referenced in place (they must outlive the block), the
    // values copied. Refused (an empty block) when an entry reaches past the values.
    ShaderPropertyBlock(const Entry* entries, int32_t entryCount, const uint32_t* values, int32_t valueCount);

    void AddFloat(FastPropertyName name, float value);
    void AddVector(FastPropertyName name, const float* value);
    void AddTexture(FastPropertyName name, int32_t dimension, int32_t textureInstanceID);
    // The general append; false (nothing added) for an empty or oversized shape.
    bool AddProperty(FastPropertyName name, const uint32_t* words, int32_t rows, int32_t columns, int32_t arraySize);

    void SetFloat(FastPropertyName name, float value) { SetVectorComponent(name, 1, 0, value); }
    // Columns 1 to 4 and a component below them; other values are refused with an error.
    void SetVectorComponent(FastPropertyName name, int32_t columns, int32_t component, float value);
    void SetColorComponent(FastPropertyName name, int32_t columns, int32_t component, float value);
    void SetTexture(FastPropertyName name, int32_t dimension, int32_t textureInstanceID);

    // The first value word of the first entry of that name and shape, or null.
    const uint32_t* Find(FastPropertyName name, int32_t rows, int32_t columns) const;
    const float* FindFloat(FastPropertyName name) const;
    const float* FindVector(FastPropertyName name) const;
    bool GetColor(FastPropertyName name, ColorRGBA& out) const;

    // Callers fill, then hash: the add and set operations leave the hash alone.
    void UpdateHash();
    uint32_t GetHash() const { return m_Hash; }
    void SetHash(uint32_t hash) { m_Hash = hash; }
    void Clear();
    // Room for that many entries and value words, so that a block filled again and again (a render
    // loop's per-object values) does not grow step by step each time it is made.
    void Reserve(size_t entries, size_t values);

    const dynamic_array<Entry>& GetEntries() const { return m_Entries; }
    const dynamic_array<uint32_t>& GetValues() const { return m_Values; }

private:
    Entry* FindEntry(FastPropertyName name);

    dynamic_array<Entry> m_Entries;
    dynamic_array<uint32_t> m_Values;
    uint32_t m_Hash;
};
