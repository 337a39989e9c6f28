#pragma once
// Fuzz target for the readers of stored data: the type-tree reader (both forms, both byte orders) and
// the two stream readers over a record with every field family. Any input must be refused or read
// without a crash, a hang or a read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

// The first byte chooses the tree form and byte order; the rest is the data. Always returns 0.
int VexelFuzzTransfer(const uint8_t* data, size_t size);

// Valid inputs made by our own writers: stored trees and stored records.
std::vector<std::vector<uint8_t>> MakeTransferFuzzCorpus();
