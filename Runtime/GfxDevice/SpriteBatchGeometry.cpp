/*
 * Expands sprite instances into plain vertices and indices, in two passes over the same instance
 * words. The counting pass checks each shape selection and totals the sizes in 64 bits. The
 * writing pass repeats the walk without those checks, so it depends on the counting pass having
 * returned true for the same shapes and words.
 */
#include "Runtime/GfxDevice/SpriteBatchGeometry.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"

bool CountSpriteBatchGeometry(const SpriteShapeRecord* shapes, int32_t shapeCount, const uint32_t* words,
                              uint32_t wordCount, uint32_t* outVertices, uint32_t* outIndices)
{
    // The division drops a partial instance at the end: 20 words give 2 instances and the last 4
    // words are ignored.
    const uint32_t instances = wordCount / kSpriteInstanceWords;
    uint64_t vertices = 0;
    uint64_t indices = 0;
    for (uint32_t i = 0; i < instances; ++i)
    {
        const uint32_t shape = words[i * kSpriteInstanceWords + 3] >> 24;
        // Compared as signed 64-bit values, so a negative shapeCount refuses every shape instead
        // of turning into a large unsigned limit.
        if (shapes == nullptr || (int64_t)shape >= (int64_t)shapeCount)
        {
            ErrorString(FormatString("Sprite batch instance %u selects shape %u of %d", i, shape, shapeCount)
                            .c_str());
            return false;
        }
        const SpriteShapeRecord& record = shapes[shape];
        // The writer copies indices in pairs, one word at a time, so an odd count would lose its
        // last index.
        if ((record.indexCount & 1) != 0)
        {
            ErrorString(FormatString("Sprite batch shape %u has an odd index count", shape).c_str());
            return false;
        }
        vertices += record.vertexCount;
        indices += record.indexCount;
        if (vertices > 0xFFFFFFFFull || indices > 0xFFFFFFFFull)
        {
            ErrorString("Sprite batch geometry is too large");
            return false;
        }
    }
    *outVertices = (uint32_t)vertices;
    *outIndices = (uint32_t)indices;
    return true;
}

uint32_t WriteSpriteBatchGeometry(uint8_t* vertexDestination, uint16_t* indexDestination, uint32_t vertexBase,
                                  const SpriteShapeRecord* shapes, int32_t, const uint32_t* words,
                                  uint32_t wordCount)
{
    const uint32_t instances = wordCount / kSpriteInstanceWords;
    uint32_t* indexWords = (uint32_t*)(void*)indexDestination;
    uint32_t base = vertexBase;
    for (uint32_t i = 0; i < instances; ++i)
    {
        const SpriteShapeRecord& shape = shapes[words[i * kSpriteInstanceWords + 3] >> 24];
        // Base 5 becomes 0x00050005, which turns the index pair 0x00020001 into 0x00070006.
        const uint32_t add = (base & 0xFFFFu) | ((base & 0xFFFFu) << 16);
        const uint64_t pairCount = shape.indexCount / 2;
        for (uint64_t w = 0; w < pairCount; ++w)
        {
            const uint32_t pair = shape.indexWords[w];
            // Each half on its own, so a carry never crosses into the other index.
            const uint32_t low = ((pair & 0xFFFFu) + (add & 0xFFFFu)) & 0xFFFFu;
            const uint32_t high = ((pair >> 16) + (add >> 16)) & 0xFFFFu;
            uint32_t value = low | (high << 16);
            std::memcpy(indexWords++, &value, sizeof(value));
        }
        // Moves past this instance's vertices; the second loop must write them in the same
        // instance order for the indices to match.
        base += (uint32_t)shape.vertexCount;
    }
    uint8_t* out = vertexDestination;
    for (uint32_t i = 0; i < instances; ++i)
    {
        const uint32_t* instance = words + i * kSpriteInstanceWords;
        const SpriteShapeRecord& shape = shapes[instance[3] >> 24];
        for (uint64_t v = 0; v < shape.vertexCount; ++v)
        {
            uint32_t vertex[10];
            vertex[0] = instance[0];
            vertex[1] = instance[1];
            vertex[2] = instance[2];
            // The whole word goes into the vertex, shape selector bits included.
            vertex[3] = instance[3];
            vertex[4] = shape.vertexWords[v * 2];
            vertex[5] = shape.vertexWords[v * 2 + 1];
            vertex[6] = instance[4];
            vertex[7] = instance[5];
            vertex[8] = instance[6];
            vertex[9] = instance[7];
            std::memcpy(out, vertex, sizeof(vertex));
            out += sizeof(vertex);
        }
    }
    return instances;
}
