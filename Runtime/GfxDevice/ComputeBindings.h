#pragma once
// The resource lists UpdateComputeResources takes: each argument is a list of its kind (null or a count
// of 0: nothing to bind). The device client copies them into its command stream, so every backend and
// the client share these records.
#include <cstdint>

struct ComputeTextureBinding
{
    int32_t textureID = 0;
    int32_t target = 2;
    // The texture unit in the low 16 bits, the sampler mode in the high 16.
    uint32_t unitAndSampler = 0;
};
static_assert(sizeof(ComputeTextureBinding) == 12, "texture bindings are three words");

struct ComputeBufferBinding
{
    int32_t bufferID = 0;
    int32_t binding = 0;
    int32_t counterBinding = -1;
    int32_t counterOffset = 0;
};
static_assert(sizeof(ComputeBufferBinding) == 16, "buffer bindings are four words");

// A storage buffer (bufferID) or an image (textureID, binding with its top bit set) a shader writes.
struct ComputeRandomWriteBinding
{
    int32_t bufferID = 0;
    int32_t textureID = 0;
    uint32_t binding = 0;
    int32_t counterBinding = -1;
    int32_t counterOffset = 0;
};
static_assert(sizeof(ComputeRandomWriteBinding) == 20, "random-write bindings are five words");

template <class T> struct ComputeBindingList
{
    const T* entries = nullptr;
    int32_t count = 0;
};
typedef ComputeBindingList<ComputeTextureBinding> ComputeTextureList;
// Sampler words; a backend that samples with each texture's own state ignores them.
typedef ComputeBindingList<int32_t> ComputeSamplerList;
typedef ComputeBindingList<ComputeBufferBinding> ComputeBufferList;
typedef ComputeBindingList<ComputeRandomWriteBinding> ComputeRandomWriteList;
