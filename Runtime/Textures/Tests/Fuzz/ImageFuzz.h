#pragma once
// Fuzz target for image loading: any bytes must be decoded or refused with the placeholder, without
// a crash, a hang, a read outside the input or an allocation the input cannot justify.
#include <cstddef>
#include <cstdint>
#include <vector>

// What one input cost through the texture entry: its decode time and the bytes of texture data made.
struct ImageFuzzRun
{
    double seconds = 0.0;
    uint64_t textureBytes = 0;
    // The texture data's size in pixels (0 when none was made).
    int32_t width = 0;
    int32_t height = 0;
};
// Decodes the bytes into a fresh Texture2D through LoadImageBytesIntoTexture, the entry downloaded
// images take.
ImageFuzzRun RunImageFuzzInput(const uint8_t* data, size_t size);

// The most texture data an input of this size may make: what the decoders' own pixels-per-byte rules
// allow (a JPEG spends a byte on at most eight blocks, deflate expands at most 1032 times and a 1-bit
// pixel becomes four bytes), plus the placeholder. Anything more is memory the input cannot justify.
uint64_t ImageFuzzByteBudget(const uint8_t* data, size_t size);
// Far beyond any honest input of the corpus sizes, even in a sanitizer build: more means work
// growing faster than the input.
constexpr double kImageFuzzSecondsBudget = 5.0;

// Runs one input and aborts when it breaks a budget, so a fuzzer reports it as a finding. Returns 0.
int VexelFuzzImage(const uint8_t* data, size_t size);

// Valid inputs: our own PNG encoder's output for several layouts and sizes, and small JPEGs.
std::vector<std::vector<uint8_t>> MakeImageFuzzCorpus();
// Hostile inputs that once broke the budgets: a progressive JPEG of thousands of empty scans over a
// large claimed picture, and small JPEGs (Huffman and arithmetic coded) claiming a large picture.
std::vector<std::vector<uint8_t>> MakeImageFuzzBudgetCases();

// Recomputes the CRC of every whole PNG chunk, so mutated data reaches the decoder past the checks.
void RepairPngChunkCrcs(std::vector<uint8_t>& png);
