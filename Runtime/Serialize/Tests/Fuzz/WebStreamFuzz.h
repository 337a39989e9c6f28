#pragma once
// Fuzz target for the web stream header and the archive directory behind it: the header is parsed,
// and a stream that parses goes through the file stream the web stream would make (raw or LZMA,
// to memory files) in pieces, then is finished. Any input must be refused or unpacked without a
// crash, a hang, a write outside the archive's folder or memory beyond the declared sizes.
#include <cstddef>
#include <cstdint>
#include <vector>

// The first byte is the piece size less one; the rest is the download. Always returns 0.
int VexelFuzzWebStream(const uint8_t* data, size_t size);

void SetUpWebStreamFuzzEnvironment();
void TearDownWebStreamFuzzEnvironment();

// Valid raw and LZMA streams made by our own test writer.
std::vector<std::vector<uint8_t>> MakeWebStreamFuzzCorpus();
