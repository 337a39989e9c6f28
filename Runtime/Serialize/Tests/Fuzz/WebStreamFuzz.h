#pragma once
// Fuzz target for web streams through the entry the web request feeds: a memory web stream is fed
// the download in pieces (its decompression thread parses the header, decodes LZMA and hands the
// archive to its file stream), updated after every piece, joined and released. Any input must be
// refused or unpacked without a crash, a hang, a write outside the archive's folder, memory beyond
// the limits, or a stream left in the live list.
#include <cstddef>
#include <cstdint>
#include <vector>

// The first byte is the piece size less one; the rest is the download. Always returns 0.
int VexelFuzzWebStream(const uint8_t* data, size_t size);

void SetUpWebStreamFuzzEnvironment();
void TearDownWebStreamFuzzEnvironment();

// Valid raw and LZMA streams made by our own test writer.
std::vector<std::vector<uint8_t>> MakeWebStreamFuzzCorpus();
