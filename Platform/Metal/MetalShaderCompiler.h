#pragma once
// The layer's compiler: the Metal shading-language subset listed in Metal.h, translated to GLSL ES
// 3.00, with what the layer needs to feed the GL program (constant-buffer members at their Metal
// offsets, textures with their samplers, vertex attributes, stage outputs). Anything outside the subset
// fails with an error naming the line.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mtl
{
enum ShaderBaseType : int32_t
{
    kShaderFloat = 0,
    kShaderHalf = 1,
    kShaderInt = 2,
    kShaderUInt = 3,
    kShaderBool = 4
};

struct ReflectedMember
{
    std::string name;
    int32_t base = kShaderFloat;
    // Components of a vector (1-4), or rows of a matrix column.
    int32_t rows = 1;
    // Matrix columns; 1 for scalars and vectors.
    int32_t columns = 1;
    int32_t arrayCount = 1;
    uint32_t offset = 0;
    // Bytes of one element (arrays: the element stride).
    uint32_t size = 0;
    // Bytes between matrix columns.
    uint32_t columnStride = 0;
};

struct ReflectedBuffer
{
    int32_t index = 0;
    // The struct's name in the source, and the GLSL uniform it became.
    std::string typeName;
    std::string uniformName;
    uint32_t size = 0;
    std::vector<ReflectedMember> members;
};

struct ConstexprSampler
{
    uint64_t minFilter = 0, magFilter = 0, mipFilter = 0;
    uint64_t sAddress = 0, tAddress = 0, rAddress = 0;
    // compare_func::..., for sample_compare on depth textures.
    bool hasCompare = false;
    uint64_t compareFunction = 0;
};

struct ReflectedTexture
{
    int32_t index = 0;
    // The parameter's name in the source, and the GLSL uniform it became.
    std::string name;
    std::string uniformName;
    // TextureType2D, TextureTypeCube or TextureType3D.
    uint64_t type = 2;
    // The [[sampler(n)]] it is sampled with, or -1.
    int32_t samplerIndex = -1;
    // Index into constexprSamplers when sampled with a file-scope sampler, or -1.
    int32_t constexprSampler = -1;
    // A depth2d: it takes a depth texture; compare when it is read with sample_compare (a shadow
    // sampler on the GL side), else with sample (its depth in .r).
    bool depth = false;
    bool compare = false;
};

struct ReflectedAttribute
{
    int32_t index = 0;
    int32_t components = 4;
    int32_t base = kShaderFloat;
};

struct ShaderReflection
{
    std::string name;
    // FunctionTypeVertex or FunctionTypeFragment.
    uint64_t type = 0;
    std::string glsl;
    std::vector<ReflectedBuffer> buffers;
    std::vector<ReflectedTexture> textures;
    std::vector<int32_t> samplers;
    std::vector<ConstexprSampler> constexprSamplers;
    std::vector<ReflectedAttribute> attributes;
    // Vertex outputs / fragment inputs by member name (without the position).
    std::vector<std::string> varyings;
    std::vector<int32_t> colorOutputs;
};

struct ShaderCompileError
{
    std::string description;
    std::string reason;
    int32_t line = 0;
};

// Translates every vertex and fragment function of the source; false with the first error.
bool CompileMetalShaderSource(const std::string& source,
                              std::vector<std::shared_ptr<ShaderReflection>>& functions,
                              ShaderCompileError& error);
} // namespace mtl
