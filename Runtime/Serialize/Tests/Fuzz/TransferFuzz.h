#pragma once
// Fuzz target for the readers of stored data: the type-tree reader (both forms, both byte orders),
// the two stream readers over a record with every field family, and in the stored-tree mode the
// matching reader over the data behind a stored tree. Any input must be refused or read without a
// crash, a hang or a read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

// The first byte chooses the tree form and byte order (bits 0-3), file-relative references (bit 4)
// and the stored-tree mode (bit 5: the tree, then the data it describes); the rest is the input.
// Always returns 0.
int VexelFuzzTransfer(const uint8_t* data, size_t size);

// Valid inputs made by our own writers: stored trees and stored records.
std::vector<std::vector<uint8_t>> MakeTransferFuzzCorpus();
