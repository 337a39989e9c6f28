/*
 * Stores named property values as small entries that point into one shared buffer of 32-bit words.
 * The add methods append through AddProperty without looking for an existing name, while the set
 * methods overwrite the first entry of that name in place and append only when there is none. The
 * find methods return pointers straight into the buffer. The hash does not follow these changes,
 * so UpdateHash or SetHash must come after filling. A block over recorded data borrows its
 * entries, and cannot grow until Clear gives it an array of its own.
 */
#include "Runtime/Shaders/ShaderPropertyBlock.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Core/Hash/MurmurHash2.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Shaders/GammaConversion.h"

namespace
{
constexpr uint32_t kHashSeed = 0x9747b28cu;
// One entry never holds more words than this (a 4x4 matrix array of 1024 elements).
constexpr int64_t kMaxEntryWords = 16 * 1024;
const char* const kShapeMismatch = "The material property is different from already stored property.";

// Copies the bits without converting the number: 1.0f becomes 0x3F800000.
uint32_t FloatWord(float value)
{
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}
} // namespace

// Computed on the first call and then reused. UpdateHash uses the same seed, so hashing a block
// without values gives this same result.
uint32_t ShaderPropertyBlock::EmptyHash()
{
    static const uint32_t hash = MurmurHash2(nullptr, 0, kHashSeed);
    return hash;
}

ShaderPropertyBlock::ShaderPropertyBlock(MemoryLabel label) : m_Entries(label), m_Values(label), m_Hash(EmptyHash())
{
}

ShaderPropertyBlock::ShaderPropertyBlock(const Entry* entries, int32_t entryCount, const uint32_t* values,
                                         int32_t valueCount)
    : m_Entries(kMemDynamicArray), m_Values(kMemDynamicArray), m_Hash(0)
{
    if (entries == nullptr || values == nullptr || entryCount <= 0 || valueCount <= 0)
        return;
    // Recorded data is checked before it is used: every entry must lie inside the values.
    for (int32_t i = 0; i < entryCount; ++i)
    {
        const Entry& e = entries[i];
        // The product is taken in 64 bits because a large array size times rows and columns would
        // not fit in 32.
        const int64_t words = (int64_t)e.rows * e.columns * e.arraySize;
        // With 8 values, a 1x4 entry at index 4 ends exactly at 8 and passes; at index 6 it would
        // end at 10, and the whole block is refused.
        if (e.arraySize <= 0 || words <= 0 || e.valueIndex < 0 || (int64_t)e.valueIndex + words > valueCount)
        {
            ErrorString("Recorded property block entry lies outside its values");
            return;
        }
    }
    // The entries are checked before this point because they are used in place from here on. The
    // hash stays 0 until the caller sets or computes it.
    m_Entries.assign_external(const_cast<Entry*>(entries), const_cast<Entry*>(entries) + entryCount);
    m_Values.assign(values, values + valueCount);
}

bool ShaderPropertyBlock::AddProperty(FastPropertyName name, const uint32_t* words, int32_t rows, int32_t columns,
                                      int32_t arraySize)
{
    const int64_t count = (int64_t)rows * columns * arraySize;
    // Rows and columns are stored in one byte each, hence the limit of 255. Borrowed entries
    // cannot be appended to, so a recorded block is refused here as well.
    if (rows <= 0 || columns <= 0 || arraySize <= 0 || rows > 255 || columns > 255 || count > kMaxEntryWords ||
        words == nullptr || !m_Entries.owns_data())
        return false;
    if (m_Entries.size() == m_Entries.capacity())
        m_Entries.reserve(m_Entries.capacity() == 0 ? 1 : m_Entries.capacity() * 2);
    Entry entry;
    entry.name = name.index;
    entry.rows = (uint8_t)rows;
    entry.columns = (uint8_t)columns;
    entry.textureDimension = 0;
    entry.arraySize = arraySize;
    // Taken before the words are appended, so it is where they will start: after two floats, a
    // vector gets index 2 and the buffer grows to 6 words.
    entry.valueIndex = (int32_t)m_Values.size();
    m_Entries.push_back(entry);
    // Grown by doubling, as the entries are: a block filled one vector at a time is not moved on
    // every add.
    const size_t required = m_Values.size() + (size_t)count;
    // The larger of the two sizes is needed: with a full capacity of 4, adding a 16-word matrix
    // requires 20, which doubling to 8 would not hold.
    if (m_Values.capacity() < required)
        m_Values.reserve(std::max(required, 2 * m_Values.capacity()));
    m_Values.insert(m_Values.end(), words, words + count);
    return true;
}

void ShaderPropertyBlock::AddFloat(FastPropertyName name, float value)
{
    const uint32_t word = FloatWord(value);
    AddProperty(name, &word, 1, 1, 1);
}

// The value must point to four floats.
void ShaderPropertyBlock::AddVector(FastPropertyName name, const float* value)
{
    uint32_t words[4];
    std::memcpy(words, value, 16);
    AddProperty(name, words, 1, 4, 1);
}

void ShaderPropertyBlock::AddTexture(FastPropertyName name, int32_t dimension, int32_t textureInstanceID)
{
    const uint32_t word = (uint32_t)textureInstanceID;
    // The dimension is set only after a successful append; otherwise the last entry would be some
    // other property, or there would be none.
    if (AddProperty(name, &word, 1, 1, 1))
        m_Entries.back().textureDimension = (uint8_t)dimension;
}

// Matches by name alone and returns the first hit, so the set methods must check the shape before
// they write.
ShaderPropertyBlock::Entry* ShaderPropertyBlock::FindEntry(FastPropertyName name)
{
    for (Entry& entry : m_Entries)
        if (entry.name == name.index)
            return &entry;
    return nullptr;
}

void ShaderPropertyBlock::SetVectorComponent(FastPropertyName name, int32_t columns, int32_t component, float value)
{
    if (columns < 1 || columns > 4 || component < 0 || component >= columns)
    {
        ErrorString("Property block component out of range");
        return;
    }
    if (Entry* entry = FindEntry(name))
    {
        // An entry keeps the shape it was added with, because the words after it belong to the
        // next entry.
        if (entry->rows != 1 || entry->columns != columns || entry->arraySize != 1)
        {
            ErrorString(kShapeMismatch);
            return;
        }
        m_Values[(size_t)entry->valueIndex + (size_t)component] = FloatWord(value);
        return;
    }
    // Components not given start at zero: setting component 2 of a new four-column property to 0.5
    // stores (0, 0, 0.5, 0).
    uint32_t words[4] = {0, 0, 0, 0};
    words[component] = FloatWord(value);
    AddProperty(name, words, 1, columns, 1);
}

void ShaderPropertyBlock::SetColorComponent(FastPropertyName name, int32_t columns, int32_t component, float value)
{
    // With linear colour active, the value is taken as gamma and converted before it is stored.
    if (GetActiveColorSpace() == kLinearColorSpace)
        value = GammaToLinearSpace(value);
    SetVectorComponent(name, columns, component, value);
}

void ShaderPropertyBlock::SetTexture(FastPropertyName name, int32_t dimension, int32_t textureInstanceID)
{
    if (Entry* entry = FindEntry(name))
    {
        // A texture takes a single word, the same shape as a float, so an existing float entry of
        // this name becomes a texture entry.
        if (entry->rows != 1 || entry->columns != 1 || entry->arraySize != 1)
        {
            ErrorString(kShapeMismatch);
            return;
        }
        m_Values[(size_t)entry->valueIndex] = (uint32_t)textureInstanceID;
        entry->textureDimension = (uint8_t)dimension;
        return;
    }
    AddTexture(name, dimension, textureInstanceID);
}

// Unlike FindEntry, this skips entries of another shape and goes on searching. The array size is
// not compared, so for an array the result is its first element. Adding properties may move the
// buffer and leave the pointer stale.
const uint32_t* ShaderPropertyBlock::Find(FastPropertyName name, int32_t rows, int32_t columns) const
{
    for (const Entry& entry : m_Entries)
        if (entry.name == name.index && entry.rows == rows && entry.columns == columns)
            return &m_Values[(size_t)entry.valueIndex];
    return nullptr;
}

const float* ShaderPropertyBlock::FindFloat(FastPropertyName name) const
{
    return reinterpret_cast<const float*>(Find(name, 1, 1));
}

const float* ShaderPropertyBlock::FindVector(FastPropertyName name) const
{
    return reinterpret_cast<const float*>(Find(name, 1, 4));
}

bool ShaderPropertyBlock::GetColor(FastPropertyName name, ColorRGBA& out) const
{
    const float* v = FindVector(name);
    if (v == nullptr)
        return false;
    out = ColorRGBA(v[0], v[1], v[2], v[3]);
    // Stored colours count as linear in this mode, so red, green and blue are converted back to
    // gamma; alpha is returned as stored.
    if (GetActiveColorSpace() == kLinearColorSpace)
        out = ColorRGBA(LinearToGammaSpace(v[0]), LinearToGammaSpace(v[1]), LinearToGammaSpace(v[2]), v[3]);
    return true;
}

void ShaderPropertyBlock::UpdateHash()
{
    // Names, shapes and texture dimensions do not enter the hash: two blocks with the same words
    // in the same order get the same value. The length is in bytes, four per word.
    m_Hash = MurmurHash2(m_Values.data(), (int32_t)(m_Values.size() * 4), kHashSeed);
}

void ShaderPropertyBlock::Reserve(size_t entries, size_t values)
{
    // Recorded entries are external and stay as they are.
    if (!m_Entries.owns_data())
        return;
    m_Entries.reserve(entries);
    m_Values.reserve(values);
}

void ShaderPropertyBlock::Clear()
{
    // Borrowed entries are not the block's to clear, so they are dropped for a new, empty array
    // that it owns, and properties can be added again.
    if (m_Entries.owns_data())
        m_Entries.clear();
    else
        m_Entries = dynamic_array<Entry>(kMemDynamicArray);
    m_Values.clear();
    m_Hash = EmptyHash();
}
