#pragma once
// Instanced sprite shapes as the dynamic batcher writes them: each instance picks a shape and places
// a copy of its vertices and indices in the batch.
#include <cstdint>

// One shape's geometry: two 32-bit words per vertex; each index word holds two 16-bit indices.
struct SpriteShapeRecord
{
    uint64_t reserved0[2] = {0, 0};
    const uint32_t* vertexWords = nullptr;
    uint64_t vertexCount = 0;
    const uint32_t* indexWords = nullptr;
    uint64_t indexCount = 0;
    uint64_t reserved1[4] = {0, 0, 0, 0};
};
static_assert(sizeof(SpriteShapeRecord) == 80, "shape records are 80 bytes");

constexpr uint32_t kSpriteInstanceWords = 8;
constexpr uint32_t kSpriteVertexBytes = 40;

// The vertex and index counts the instances produce; false (logged) when an instance selects a shape
// at or past shapeCount, when a shape's index count is odd, or when a count passes 32 bits.
bool CountSpriteBatchGeometry(const SpriteShapeRecord* shapes, int32_t shapeCount, const uint32_t* words,
                              uint32_t wordCount, uint32_t* outVertices, uint32_t* outIndices);

// For each instance (eight words: three position words, a word whose top 8 bits select the shape, four
// more) writes the shape's indices with the running base added to both halves, the base growing by the
// shape's vertex count; then per instance and shape vertex one 40-byte vertex: position words,
// selecting word, the shape vertex's two words, the four further words. Returns the instance count.
// Callers validate with CountSpriteBatchGeometry first and give room for what it counts.
uint32_t WriteSpriteBatchGeometry(uint8_t* vertexDestination, uint16_t* indexDestination, uint32_t vertexBase,
                                  const SpriteShapeRecord* shapes, int32_t shapeCount, const uint32_t* words,
                                  uint32_t wordCount);
