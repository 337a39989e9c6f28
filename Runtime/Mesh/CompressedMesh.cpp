/*
 * Quantises a mesh's positions, directions, colours, texture coordinates, indices and skin into
 * bit streams, and rebuilds the mesh from them. Compress picks the bits per item from a level
 * table and fills one stream per attribute, dropping what can be worked out again, such as the z
 * of a direction or the last of four bone weights. Decompress first checks the whole record,
 * including a dry walk over the skin, and changes the mesh after that, so a bad record leaves it
 * as it was. The bit readers do no bounds checks of their own and rely on those checks. Both
 * directions must agree on the order of the texture coordinate sets and on the rule that ends a
 * vertex's bone weights.
 */
#include "Runtime/Mesh/CompressedMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Mesh/Mesh.h"

namespace
{
// Appends and reads items of up to 32 bits at a running bit position.
void WriteBits(uint8_t* data, uint64_t bit, uint32_t value, uint32_t bitSize)
{
    // Bits are set and not cleared, so the buffer must be zero beforehand; both packers size it
    // with resize_initialized for that. Items may straddle bytes: the value 5 in 3 bits at bit 6
    // sets bit 6 of the first byte and bit 0 of the second.
    for (uint32_t i = 0; i < bitSize; ++i, ++bit)
        if ((value >> i) & 1u)
            data[bit >> 3] |= (uint8_t)(1u << (bit & 7));
}

// Mirrors WriteBits, rebuilding the value from its lowest bit up. The position is not checked
// against the data, so the stream must have passed HoldsItems.
uint32_t ReadBits(const uint8_t* data, uint64_t bit, uint32_t bitSize)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bitSize; ++i, ++bit)
        value |= (uint32_t)((data[bit >> 3] >> (bit & 7)) & 1u) << i;
    return value;
}

// Rounds up to whole bytes: 3 items of 20 bits are 60 bits and take 8 bytes. The product is formed
// in 64 bits, since a 32-bit count times the bit size could wrap.
uint64_t ByteCountFor(uint64_t items, uint32_t bitSize)
{
    return (items * bitSize + 7) / 8;
}

// Bits needed to hold the value: 0 for 0, 3 for 5, 8 for 255 and 9 for 256.
uint32_t BitLength(uint32_t value)
{
    uint32_t bits = 0;
    while (value != 0)
    {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// Bits per stored component. Tangents share the normals' number, and the one for texture
// coordinates is a base that PackFloats adjusts to their range.
struct LevelBits
{
    int32_t positions, normals, uvs, colors;
};
// Indexed by the level. Compress clamps that to 1 to 3, so row 0 just keeps the index equal to the
// level.
constexpr LevelBits kLevelBits[4] = {{0, 0, 0, 0}, {20, 8, 16, 8}, {16, 8, 10, 6}, {10, 6, 8, 4}};

const char* kCorrupt = "Corrupt compressed mesh";

// The width follows the largest value: 0, 5 and 2 take 3 bits each, 9 bits in all, so 2 bytes.
// When every value is 0 the width is 0 and the count alone is stored, which UnpackIntsImpl turns
// back into zeros.
template <class T> void PackIntsImpl(PackedBitVectorInt& out, const T* values, uint32_t count)
{
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i)
        largest = std::max<uint32_t>(largest, values[i]);
    out.m_NumItems = count;
    out.m_BitSize = (uint8_t)BitLength(largest);
    out.m_Data.clear();
    out.m_Data.resize_initialized((size_t)ByteCountFor(count, out.m_BitSize), 0);
    for (uint32_t i = 0; i < count && out.m_BitSize != 0; ++i)
        WriteBits(out.m_Data.data(), (uint64_t)i * out.m_BitSize, values[i], out.m_BitSize);
}

// Writes m_NumItems values, so the destination must have that much room. A 16-bit destination
// keeps the low 16 bits of a wider item.
template <class T> void UnpackIntsImpl(const PackedBitVectorInt& in, T* destination)
{
    for (uint32_t i = 0; i < in.m_NumItems; ++i)
        destination[i] = in.m_BitSize == 0 ? 0 : (T)ReadBits(in.m_Data.data(), (uint64_t)i * in.m_BitSize, in.m_BitSize);
}
} // namespace

bool PackedBitVectorBase::HoldsItems() const
{
    // The width is tested first because a value is assembled in 32 bits. A width of 0 needs no
    // bytes, whatever the count.
    return m_BitSize <= 32 && ByteCountFor(m_NumItems, m_BitSize) <= m_Data.size();
}

// Works in two passes: the first finds the smallest and largest value, the second stores each
// value as its place between the two. The stride is in bytes from chunk to chunk, so positions can
// be read straight out of interleaved vertices.
void PackedBitVector::PackFloats(const float* source, int32_t itemsPerChunk, int32_t chunkStride, int32_t chunkCount,
                                 int32_t bitSize, bool adjustToRange)
{
    float minimum = std::numeric_limits<float>::infinity();
    float maximum = -std::numeric_limits<float>::infinity();
    const uint8_t* base = (const uint8_t*)source;
    for (int32_t c = 0; c < chunkCount; ++c)
        for (int32_t i = 0; i < itemsPerChunk; ++i)
        {
            float v;
            std::memcpy(&v, base + (size_t)c * chunkStride + (size_t)i * sizeof(float), sizeof(v));
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    m_Range = maximum - minimum;
    m_Start = minimum;
    m_NumItems = (uint32_t)(itemsPerChunk * chunkCount);
    int32_t bits = bitSize;
    // Widens or narrows the items with the range so that the step between codes stays about the
    // same. A base of 10 bits becomes 13 for a range of 8 and 9 for a range of 0.5.
    if (adjustToRange && m_Range > 0.0f)
        bits += (int32_t)std::ceil(std::log2(m_Range));
    // A tiny range would take the size below zero: one bit still tells the two ends apart.
    bits = std::clamp(bits, 1, 32);
    // Equal values need no bits, as m_Start alone gives them back. This has to follow the clamp,
    // which would raise the 0 to 1 again.
    if (minimum == maximum)
        bits = 0;
    m_BitSize = (uint8_t)bits;
    m_Data.clear();
    m_Data.resize_initialized((size_t)ByteCountFor(m_NumItems, m_BitSize), 0);
    if (bits == 0)
        return;
    const float scale = m_Range > 0.0f ? 1.0f / m_Range : 0.0f;
    const float top = (float)((1ull << bits) - 1);
    uint64_t bit = 0;
    for (int32_t c = 0; c < chunkCount; ++c)
        for (int32_t i = 0; i < itemsPerChunk; ++i, bit += (uint64_t)bits)
        {
            float v;
            std::memcpy(&v, base + (size_t)c * chunkStride + (size_t)i * sizeof(float), sizeof(v));
            const float x = std::clamp((v - m_Start) * scale, 0.0f, 1.0f);
            // The half rounds to the nearest code: with 8 bits, 0.5 of the range gives 127.5 +
            // 0.5, so code 128.
            const float scaled = top * x + 0.5f;
            // At 32 bits the float top rounds up to 4294967296, which a uint32_t cannot hold, so
            // the largest code is set directly instead of converted.
            const uint32_t q = scaled >= 4294967295.0f ? 0xFFFFFFFFu : (uint32_t)scaled;
            WriteBits(m_Data.data(), bit, q, (uint32_t)bits);
        }
}

// firstItem counts single items, not chunks, which lets Decompress read several texture coordinate
// sets out of one stream. Neither the stream's end nor the destination's is checked here.
void PackedBitVector::UnpackFloats(float* destination, int32_t itemsPerChunk, int32_t chunkStride, int32_t firstItem,
                                   int32_t chunkCount) const
{
    if (chunkCount < 0)
        chunkCount = itemsPerChunk == 0 ? 0 : (int32_t)(m_NumItems / (uint32_t)itemsPerChunk);
    const uint32_t bits = m_BitSize;
    // Width 0 would divide by zero; its code is always 0, so each item decodes to m_Start. Doubles
    // hold a 32-bit code exactly where a float would not. With start -1, range 2 and 8 bits, code
    // 128 gives 2 / 255 * 128 - 1, about 0.0039.
    const double scale = bits == 0 ? (double)m_Range : (double)m_Range / (double)((1ull << bits) - 1);
    uint64_t bit = (uint64_t)firstItem * bits;
    uint8_t* out = (uint8_t*)destination;
    for (int32_t c = 0; c < chunkCount; ++c)
        for (int32_t i = 0; i < itemsPerChunk; ++i, bit += bits)
        {
            const uint32_t q = bits == 0 ? 0 : ReadBits(m_Data.data(), bit, bits);
            const float v = (float)(scale * q + (double)m_Start);
            std::memcpy(out + (size_t)c * chunkStride + (size_t)i * sizeof(float), &v, sizeof(v));
        }
}

void PackedBitVectorInt::PackInts(const uint16_t* values, uint32_t count)
{
    PackIntsImpl(*this, values, count);
}

void PackedBitVectorInt::PackInts(const uint32_t* values, uint32_t count)
{
    PackIntsImpl(*this, values, count);
}

void PackedBitVectorInt::UnpackInts(uint16_t* destination) const
{
    UnpackIntsImpl(*this, destination);
}

void PackedBitVectorInt::UnpackInts(uint32_t* destination) const
{
    UnpackIntsImpl(*this, destination);
}

// Compares item counts and leaves the stored bytes to HoldsItems. Four vertices need 12 position
// items and, where present, 8 normal items with 4 signs, 8 tangent items with 8 signs (z and w)
// and 16 colour items. Texture coordinates, skin and indices are checked in Decompress.
bool CompressedMesh::IsValid() const
{
    if (m_Vertices.m_NumItems % 3 != 0)
        return false;
    const uint64_t n = m_Vertices.m_NumItems / 3;
    if (m_Normals.m_NumItems != 0 && (m_Normals.m_NumItems != 2 * n || m_NormalSigns.m_NumItems != n))
        return false;
    if (m_Tangents.m_NumItems != 0 && (m_Tangents.m_NumItems != 2 * n || m_TangentSigns.m_NumItems != 2 * n))
        return false;
    return m_FloatColors.m_NumItems == 4 * n || m_FloatColors.m_NumItems == 0;
}

void CompressedMesh::Compress(const Mesh& mesh, int32_t level)
{
    *this = CompressedMesh();
    level = std::clamp(level, 1, 3);
    const LevelBits& bits = kLevelBits[level];
    const VertexData& data = mesh.GetVertexData();
    const SharedMeshData& shared = mesh.GetSharedData();
    // Without vertex storage the count is 0, which skips every per-vertex attribute below; the
    // indices and the skin are still packed.
    const uint32_t n = data.GetData() != nullptr ? data.GetVertexCount() : 0;
    const auto isFloat = [&](int32_t channel, int32_t dimension)
    {
        return data.HasChannel(channel) && data.GetChannel(channel).format == kChannelFormatFloat &&
               data.GetChannel(channel).dimension >= dimension;
    };
    dynamic_array<float> temp(kMemTempAlloc);
    // Float positions are read in place with the channel's stride. Other formats go through
    // GetVertices, which writes them as packed floats into temp.
    if (n > 0 && isFloat(0, 3))
        m_Vertices.PackFloats((const float*)data.GetChannelPointer(0), 3, (int32_t)data.GetChannelStride(0), (int32_t)n,
                              bits.positions, false);
    else
    {
        temp.resize_initialized((size_t)n * 3, 0.0f);
        if (n > 0)
            mesh.GetVertices((Vector3f*)temp.data());
        m_Vertices.PackFloats(temp.data(), 3, 12, (int32_t)n, bits.positions, false);
    }
    // The indices of all submeshes go into one stream; the submesh table itself has no place in
    // this record.
    m_Triangles.PackInts((const uint16_t*)shared.m_IndexBuffer.data(), (uint32_t)(shared.m_IndexBuffer.size() / 2));

    dynamic_array<float> uvs(kMemTempAlloc);
    for (int32_t i = 0; i < 4 && n > 0; ++i)
    {
        const int32_t channel = 3 + i;
        if (!data.HasChannel(channel))
            continue;
        const int32_t d = data.GetChannel(channel).dimension;
        // Each set has four bits: the dimension less one in the lower two, and 4 to mark it
        // present. Two components in set 0 and three in set 1 give 5 and 6, so 0x65.
        m_UVInfo |= (uint32_t)((d - 1) | 4) << (4 * i);
        const size_t start = uvs.size();
        uvs.resize_initialized(start + (size_t)n * d, 0.0f);
        mesh.GetUvs(i, uvs.data() + start, d);
    }
    // The sets lie one after the other and are packed as a single chunk, so they share one start,
    // range and width, and the stride of 0 plays no part.
    if (!uvs.empty())
        m_UV.PackFloats(uvs.data(), (int32_t)uvs.size(), 0, 1, bits.uvs, true);

    dynamic_array<uint32_t> signs(kMemTempAlloc);
    // Stores x and y and keeps just the sign of z, because a unit vector's z follows from the
    // other two. A tangent's w is likewise reduced to its sign. Vectors that are not of unit
    // length do not come back as they were.
    const auto packDirections = [&](int32_t channel, PackedBitVector& xy, PackedBitVectorInt& signOut, bool withW)
    {
        temp.resize_uninitialized((size_t)n * 2);
        signs.resize_uninitialized((size_t)n * (withW ? 2 : 1));
        const uint8_t* p = data.GetChannelPointer(channel);
        const uint32_t stride = data.GetChannelStride(channel);
        for (uint32_t v = 0; v < n; ++v, p += stride)
        {
            float value[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            std::memcpy(value, p, sizeof(float) * (withW ? 4 : 3));
            temp[v * 2] = value[0];
            temp[v * 2 + 1] = value[1];
            if (withW)
            {
                signs[v * 2] = value[2] > 0.0f ? 1u : 0u;
                signs[v * 2 + 1] = value[3] > 0.0f ? 1u : 0u;
            }
            else
                signs[v] = value[2] > 0.0f ? 1u : 0u;
        }
        xy.PackFloats(temp.data(), 2, 8, (int32_t)n, bits.normals, false);
        signOut.PackInts(signs.data(), (uint32_t)signs.size());
    };
    // packDirections copies raw floats, so normals or tangents in another format or with too few
    // components are left out of the record.
    if (n > 0 && isFloat(1, 3))
        packDirections(1, m_Normals, m_NormalSigns, false);
    if (n > 0 && isFloat(7, 4))
        packDirections(7, m_Tangents, m_TangentSigns, true);
    if (n > 0 && data.HasChannel(2))
    {
        temp.resize_uninitialized((size_t)n * 4);
        mesh.GetColors(temp.data());
        m_FloatColors.PackFloats(temp.data(), 4, 16, (int32_t)n, bits.colors, false);
    }
    if (!shared.m_Skin.empty())
    {
        dynamic_array<uint32_t> weights(kMemTempAlloc), indices(kMemTempAlloc);
        // Weights are stored in 31sts, and a vertex's entries end once they add up to 31, so no
        // count per vertex is needed. At most three weights are written; a fourth is what is
        // missing from 31.
        for (const BoneInfluence& influence : shared.m_Skin)
        {
            int32_t last = 0;
            // Finds the last slot in use, so that zeros between used slots are stored and those
            // after it are not.
            for (int32_t k = 0; k < 4; ++k)
                if (influence.weight[k] != 0.0f)
                    last = k;
            uint32_t sum = 0;
            for (int32_t k = 0; k < 3 && k <= last && sum <= 30; ++k)
            {
                const uint32_t stored = (uint32_t)std::clamp((int32_t)(influence.weight[k] * 31.0f), 0, 31);
                weights.push_back(stored);
                // The stream is unsigned, so a negative bone index is stored as 0.
                indices.push_back((uint32_t)std::max(influence.boneIndex[k], 0));
                sum += stored;
            }
            // With four bones in use the fourth adds its index alone. For fewer, what truncation
            // lost goes to the last weight so that the sum ends the vertex: 0.5 and 0.5 become 15
            // and 15, then 15 and 16. A vertex without any weight ends up fully on its first bone.
            if (last == 3 && sum <= 30)
                indices.push_back((uint32_t)std::max(influence.boneIndex[3], 0));
            else if (last <= 2 && sum <= 30 && !weights.empty())
                weights.back() += 31 - sum;
        }
        m_Weights.PackInts(weights.data(), (uint32_t)weights.size());
        m_BoneIndices.PackInts(indices.data(), (uint32_t)indices.size());
    }
}

bool CompressedMesh::Decompress(Mesh& mesh) const
{
    const uint32_t n = m_Vertices.m_NumItems / 3;
    // The decoder must never read past a stream: every vector holds its items, the streams fit the
    // vertex count and the indices stay below it.
    bool sound = IsValid() && n <= kMeshMaxVertexCount;
    const PackedBitVectorBase* vectors[] = {&m_Vertices, &m_UV, &m_Normals, &m_NormalSigns, &m_Tangents,
                                            &m_TangentSigns, &m_FloatColors, &m_Weights, &m_BoneIndices, &m_Triangles};
    for (const PackedBitVectorBase* vector : vectors)
        sound = sound && vector->HoldsItems();

    uint32_t channels = 0;
    // Starts from the default formats; below, texture coordinates take their stored dimension and
    // colours may become floats.
    VertexChannelFormats layout = kVertexChannelsDefault;
    if (m_Vertices.m_NumItems > 0)
        channels |= kChannelMaskVertex;
    if (m_Normals.m_NumItems > 0)
        channels |= kChannelMaskNormal;
    uint64_t uvItems = 0;
    if (m_UVInfo != 0)
    {
        for (int32_t i = 0; i < 4; ++i)
        {
            // Reads back the four bits Compress wrote for the set: 0x65 gives two components for
            // set 0 and three for set 1, so 5 items per vertex are expected in m_UV.
            const uint32_t group = (m_UVInfo >> (4 * i)) & 0xF;
            if ((group & 4) == 0)
                continue;
            channels |= 1u << (3 + i);
            layout.channels[3 + i] = ChannelFormat{kChannelFormatFloat, (uint8_t)((group & 3) + 1)};
            uvItems += (uint64_t)n * ((group & 3) + 1);
        }
    }
    else if (m_UV.m_NumItems > 0)
    {
        // A record without m_UVInfo tells its sets by the item count: two-component coordinates in
        // the first set, and in the second as well when there are four items per vertex.
        channels |= 1u << 3;
        uvItems = (uint64_t)n * 2;
        if (m_UV.m_NumItems == 4ull * n)
        {
            channels |= 1u << 4;
            uvItems = (uint64_t)n * 4;
        }
    }
    // UnpackFloats reads each set by its dimension without looking at the stream's end, so the
    // stream must hold them all.
    sound = sound && uvItems <= m_UV.m_NumItems;
    if (m_Tangents.m_NumItems > 0)
        channels |= kChannelMaskTangent;
    if (m_FloatColors.m_NumItems > 0)
    {
        channels |= kChannelMaskColor;
        // Colours outside 0 to 1 would be clipped in a byte channel, so they get four floats.
        if (m_FloatColors.m_Start < 0.0f || m_FloatColors.m_Start + m_FloatColors.m_Range > 1.0f)
            layout.channels[2] = ChannelFormat{kChannelFormatFloat, 4};
    }

    dynamic_array<uint16_t> triangles(kMemTempAlloc);
    if (sound)
    {
        // Unpacking waits for the stream checks above. The unpacked copy is what is tested here
        // and later stored.
        triangles.resize_uninitialized(m_Triangles.m_NumItems);
        m_Triangles.UnpackInts(triangles.data());
        for (uint16_t index : triangles)
            sound = sound && index < n;
    }
    // The skin walk, dry: every weight lands on a vertex below n and every bone index it takes is stored.
    dynamic_array<uint32_t> weights(kMemTempAlloc), bones(kMemTempAlloc);
    if (sound && m_Weights.m_NumItems > 0)
    {
        weights.resize_uninitialized(m_Weights.m_NumItems);
        bones.resize_uninitialized(m_BoneIndices.m_NumItems);
        m_Weights.UnpackInts(weights.data());
        m_BoneIndices.UnpackInts(bones.data());
        // v is the vertex, slot the weight within it, sum its weight so far in 31sts and j the
        // next bone index. This walk must take the same steps as the one that writes the skin
        // below, or its checks would not cover those writes.
        uint32_t v = 0, slot = 0, sum = 0, j = 0;
        for (uint32_t w = 0; w < weights.size() && sound; ++w)
        {
            sound = v < n && j < bones.size() && weights[w] <= 31;
            ++j;
            sum += weights[w];
            // Three weights short of 31 mean an implied fourth, which takes one more bone index
            // but no weight.
            if (sum < 31 && slot == 2)
            {
                sound = sound && j < bones.size();
                ++j;
                ++v, slot = 0, sum = 0;
            }
            else if (sum < 31)
                ++slot;
            else
                ++v, slot = 0, sum = 0;
        }
    }
    // The last exit with false; the mesh has not been changed up to here.
    if (!sound)
    {
        ErrorStringObject(kCorrupt, mesh.GetInstanceID());
        return false;
    }

    SharedMeshData& shared = mesh.GetWritableSharedData();
    shared.m_IndexBuffer.resize_uninitialized(triangles.size() * 2);
    if (!triangles.empty())
        std::memcpy(shared.m_IndexBuffer.data(), triangles.data(), triangles.size() * 2);
    // The skin must be in place before ResizeVertices, because ChooseStreamsLayout picks the split
    // streams when it finds one.
    if (!weights.empty())
        shared.m_Skin.resize_initialized(n, BoneInfluence{});
    // The channels are passed as those to reformat too, so a channel the mesh already has also
    // takes the layout worked out above.
    mesh.ResizeVertices(n, channels, channels, layout);
    VertexData& data = mesh.GetWritableSharedData().m_VertexData;
    if (data.GetData() == nullptr || n == 0)
        return true;

    m_Vertices.UnpackFloats((float*)data.GetChannelPointer(0), 3, (int32_t)data.GetChannelStride(0), 0, -1);
    int32_t uvStart = 0;
    // Walks the sets in the order Compress appended them, moving uvStart on by each set's items.
    for (int32_t channel = 3; channel < 7; ++channel)
    {
        if (!data.HasChannel(channel))
            continue;
        const int32_t d = data.GetChannel(channel).dimension;
        m_UV.UnpackFloats((float*)data.GetChannelPointer(channel), d, (int32_t)data.GetChannelStride(channel), uvStart,
                          (int32_t)n);
        uvStart += d * (int32_t)n;
    }
    dynamic_array<float> xy(kMemTempAlloc);
    dynamic_array<uint32_t> signs(kMemTempAlloc);
    const auto unpackDirections = [&](int32_t channel, const PackedBitVector& packed, const PackedBitVectorInt& signBits,
                                      bool withW)
    {
        xy.resize_uninitialized((size_t)n * 2);
        signs.resize_uninitialized(signBits.m_NumItems);
        packed.UnpackFloats(xy.data(), 2, 8, 0, (int32_t)n);
        signBits.UnpackInts(signs.data());
        uint8_t* p = data.GetChannelPointer(channel);
        const uint32_t stride = data.GetChannelStride(channel);
        for (uint32_t v = 0; v < n; ++v, p += stride)
        {
            float x = xy[v * 2], y = xy[v * 2 + 1], z;
            // Rounding can push x and y just past unit length: 0.8 and 0.61 give -0.0121. The root
            // would then be NaN, so z becomes 0 and x and y are scaled back to length 1, about
            // 0.795 and 0.606.
            const float z2 = 1.0f - x * x - y * y;
            if (z2 >= 0.0f)
                z = std::sqrt(z2);
            else
            {
                const float length = std::sqrt(x * x + y * y);
                x /= length;
                y /= length;
                z = 0.0f;
            }
            if (signs[withW ? v * 2 : v] == 0)
                z = -z;
            float value[4] = {x, y, z, 1.0f};
            if (withW)
                value[3] = signs[v * 2 + 1] != 0 ? 1.0f : -1.0f;
            std::memcpy(p, value, sizeof(float) * (withW ? 4 : 3));
        }
    };
    if (data.HasChannel(1))
        unpackDirections(1, m_Normals, m_NormalSigns, false);
    if (data.HasChannel(7))
        unpackDirections(7, m_Tangents, m_TangentSigns, true);
    if (data.HasChannel(2))
    {
        dynamic_array<float> colors(kMemTempAlloc);
        colors.resize_uninitialized((size_t)n * 4);
        m_FloatColors.UnpackFloats(colors.data(), 4, 16, 0, (int32_t)n);
        uint8_t* p = data.GetChannelPointer(2);
        const uint32_t stride = data.GetChannelStride(2);
        // The layout decides the form: float colours are copied as they are, byte colours are
        // clamped and rounded, so that 0.5 becomes 128.
        const bool bytes = data.GetChannel(2).format == kChannelFormatColor;
        for (uint32_t v = 0; v < n; ++v, p += stride)
        {
            if (!bytes)
            {
                std::memcpy(p, &colors[v * 4], sizeof(float) * 4);
                continue;
            }
            for (int32_t c = 0; c < 4; ++c)
                p[c] = (uint8_t)(std::clamp(colors[v * 4 + c], 0.0f, 1.0f) * 255.0f + 0.5f);
        }
    }
    if (!weights.empty())
    {
        BoneInfluence* skin = shared.m_Skin.data();
        // Repeats the dry walk step for step, so the bounds proved there hold for v and j here.
        uint32_t v = 0, slot = 0, sum = 0, j = 0;
        for (uint32_t w = 0; w < weights.size(); ++w)
        {
            skin[v].weight[slot] = (float)(weights[w] / 31.0);
            skin[v].boneIndex[slot] = (int32_t)bones[j++];
            sum += weights[w];
            if (sum < 31 && slot == 2)
            {
                // The fourth weight is the remainder: 12, 9 and 6 add up to 27 and leave 4 / 31.
                skin[v].weight[3] = (float)((31 - sum) / 31.0);
                skin[v].boneIndex[3] = (int32_t)bones[j++];
                ++v, slot = 0, sum = 0;
            }
            else if (sum < 31)
                ++slot;
            else
            {
                // Clears the slots after the last stored weight, so that nothing they held before
                // stays in the vertex.
                for (uint32_t k = slot + 1; k < 4; ++k)
                {
                    skin[v].weight[k] = 0.0f;
                    skin[v].boneIndex[k] = 0;
                }
                ++v, slot = 0, sum = 0;
            }
        }
    }
    return true;
}
