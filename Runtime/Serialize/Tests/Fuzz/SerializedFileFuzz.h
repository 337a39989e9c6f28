#pragma once
// Fuzz target for whole serialized object files: the input is opened as a file of the memory file
// system, and when it opens every object is produced and read. Any input must be refused or read
// without a crash, a hang or a read outside the input.
#include <cstddef>
#include <cstdint>
#include <vector>

// The object system with the classes the corpus holds, the file system and the read thread. Once
// before the first input; the tear-down undoes it.
void SetUpSerializedFileFuzzEnvironment();
void TearDownSerializedFileFuzzEnvironment();

// Always returns 0.
int VexelFuzzSerializedFile(const uint8_t* data, size_t size);

// Files made by our own writer, with and without type trees.
std::vector<std::vector<uint8_t>> MakeSerializedFileFuzzCorpus();
