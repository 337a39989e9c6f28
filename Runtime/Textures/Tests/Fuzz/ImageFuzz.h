#pragma once
// Fuzz target for image loading: any bytes must be decoded or refused with the placeholder, without
// a crash, a hang, a read outside the input or an allocation the input cannot justify.
#include <cstddef>
#include <cstdint>
#include <vector>

// Always returns 0.
int VexelFuzzImage(const uint8_t* data, size_t size);

// Valid inputs: our own PNG encoder's output for several layouts and sizes, and small JPEGs.
std::vector<std::vector<uint8_t>> MakeImageFuzzCorpus();

// Recomputes the CRC of every whole PNG chunk, so mutated data reaches the decoder past the checks.
void RepairPngChunkCrcs(std::vector<uint8_t>& png);
