#pragma once
// Fuzz target for the shader description scanner and parser: the input is parsed as a shader text.
// Any input must end in a parse tree or in messages, without a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <vector>

// Always returns 0. The shader start-up entries (name table, registries) must have run.
int VexelFuzzShaderDesc(const uint8_t* data, size_t size);

// Shader texts of our own: the engine's shader sources (Assets/Shaders), one with every construct of
// the language, and small ones.
std::vector<std::vector<uint8_t>> MakeShaderDescFuzzCorpus();
