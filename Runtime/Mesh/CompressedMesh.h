#pragma once
// The quantised, bit-packed form a mesh is stored in at compression levels 1 to 3: every attribute is
// packed into a PackedBitVector at a fixed number of bits per item.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class Mesh;

// Bit stream of items of m_BitSize bits, least significant bit first; item i is at stream bit
// i * m_BitSize, stream bit k at bit k % 8 of byte k / 8.
struct PackedBitVectorBase
{
    uint32_t m_NumItems = 0;
    uint8_t m_BitSize = 0;
    dynamic_array<uint8_t> m_Data{kMemVertexData};

    // True when the data holds every item at the bit size (and the bit size is at most 32).
    bool HoldsItems() const;
    static const char* GetTypeString() { return "PackedBitVector"; }
};

// The float form: items are quantised between m_Start and m_Start + m_Range.
struct PackedBitVector : PackedBitVectorBase
{
    float m_Range = 0.0f;
    float m_Start = 0.0f;

    void PackFloats(const float* source, int32_t itemsPerChunk, int32_t chunkStride, int32_t chunkCount,
                    int32_t bitSize, bool adjustToRange);
    // chunkCount -1: every stored chunk. The caller has checked the items against HoldsItems and
    // m_NumItems (see CompressedMesh::Decompress).
    void UnpackFloats(float* destination, int32_t itemsPerChunk, int32_t chunkStride, int32_t firstItem,
                      int32_t chunkCount) const;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Range, "m_Range");
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }
};

// The integer form.
struct PackedBitVectorInt : PackedBitVectorBase
{
    void PackInts(const uint16_t* values, uint32_t count);
    void PackInts(const uint32_t* values, uint32_t count);
    // All m_NumItems values; the caller has checked HoldsItems.
    void UnpackInts(uint16_t* destination) const;
    void UnpackInts(uint32_t* destination) const;

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }
};

class CompressedMesh
{
public:
    PackedBitVector m_Vertices;
    PackedBitVector m_UV;
    PackedBitVector m_Normals;
    PackedBitVectorInt m_NormalSigns;
    PackedBitVector m_Tangents;
    PackedBitVectorInt m_TangentSigns;
    PackedBitVector m_FloatColors;
    PackedBitVectorInt m_Weights;
    PackedBitVectorInt m_BoneIndices;
    PackedBitVectorInt m_Triangles;
    uint32_t m_UVInfo = 0;

    // The item counts fit one vertex count.
    bool IsValid() const;
    void Compress(const Mesh& mesh, int32_t level);
    // Replaces the mesh's vertex data, index buffer and skin. A record that is not valid, whose streams
    // are shorter than their items need or whose indices and skin streams reach past the vertex count
    // logs "Corrupt compressed mesh" and leaves the mesh unchanged (false).
    bool Decompress(Mesh& mesh) const;

    static const char* GetTypeString() { return "CompressedMesh"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_Vertices, "m_Vertices");
        transfer.Transfer(m_UV, "m_UV");
        transfer.Transfer(m_Normals, "m_Normals");
        transfer.Transfer(m_Tangents, "m_Tangents");
        transfer.Transfer(m_Weights, "m_Weights");
        transfer.Transfer(m_NormalSigns, "m_NormalSigns");
        transfer.Transfer(m_TangentSigns, "m_TangentSigns");
        transfer.Transfer(m_FloatColors, "m_FloatColors");
        transfer.Transfer(m_BoneIndices, "m_BoneIndices");
        transfer.Transfer(m_Triangles, "m_Triangles");
        transfer.Transfer(m_UVInfo, "m_UVInfo");
    }
};
