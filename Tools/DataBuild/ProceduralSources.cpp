/*
 * Compiles the graph text of a substance archive into package bytes and, when a material asks for
 * it, renders such a package into the pixels of the material's textures. BakeProceduralMaterial
 * needs the bytes to be in place, as ApplySubstanceArchiveSources sets them. It links the package,
 * requests one output per texture, sets the inputs and computes, while the BakeOutput callback
 * gathers the results in a map keyed by output uid. A failure in the kit becomes a single message,
 * added after the kit's objects are released.
 */
#include "Tools/DataBuild/ProceduralSources.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "Platform/TextureKit/TextureKit.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"
#include "Tools/DataBuild/TextAssetSources.h"

bool IsSubstanceArchiveSourceField(const std::string& path)
{
    return path == "graph";
}

bool ApplySubstanceArchiveSources(SubstanceArchive& archive, const ObjectDescription& description,
                                  const std::string& assetsFolder, const std::string& sourcePath,
                                  DescriptionErrors& errors)
{
    for (const FieldAssignment& field : description.fields)
    {
        if (field.path != "graph")
            continue;
        std::string path, text;
        // The size limit is given twice, as a number and as text: 1u << 20 is 1048576 bytes, the
        // "1 MB" beside it. Change both together.
        if (!ReadAssetsTextSource(field, "graph", assetsFolder, sourcePath, 1u << 20, "1 MB", path, text,
                                  errors))
            return false;
        TextureKit::Package package;
        std::vector<std::string> graphErrors;
        if (!TextureKit::CompileGraphText(text, path, package, graphErrors))
        {
            // The compiler's messages are added as they stand, without FormatDescriptionError.
            errors.insert(errors.end(), graphErrors.begin(), graphErrors.end());
            return false;
        }
        // Reached only with a compiled package, so a graph that fails leaves the archive's bytes
        // as they were.
        archive.SetPackageBytes(TextureKit::WritePackage(package));
    }
    return true;
}

bool IsProceduralMaterialSourceField(const std::string& path)
{
    return path == "bake";
}

// The first bake field decides and later ones are not looked at. A malformed value also returns
// false, so only the errors tell it from a material that wants no bake.
bool WantsProceduralBake(const ObjectDescription& description, const std::string& sourcePath,
                         DescriptionErrors& errors)
{
    for (const FieldAssignment& field : description.fields)
        if (field.path == "bake")
        {
            if (field.value == "true")
                return true;
            if (field.value != "false")
                errors.push_back(FormatDescriptionError(sourcePath, field.line, "bake is true or false"));
            return false;
        }
    return false;
}

namespace
{
// One computed output, held as a copy of its whole mip chain together with the size that
// BakeOutput was told.
struct BakedOutput
{
    std::vector<uint8_t> bytes;
    int32_t width = 0, height = 0, levels = 0;
};

// The kit's allocations must come from std::malloc, because BakeOutput gives the pixel block back
// with std::free. The second argument is not used.
void* BakeMalloc(size_t size, size_t)
{
    return std::malloc(size);
}

void BakeFree(void* pointer)
{
    std::free(pointer);
}

// Runs as the kit's output callback, with user pointing to the map in BakeProceduralMaterial. It
// owns the pixels it is handed: it copies them and then frees them.
void BakeOutput(void* user, TextureKit::Handle*, uint32_t uid, uint8_t* pixels, int32_t width, int32_t height,
                int32_t levels, int32_t format)
{
    auto& outputs = *(std::map<uint32_t, BakedOutput>*)user;
    BakedOutput& out = outputs[uid];
    // No byte count is passed in, so it is worked out from the format, the size and the number of
    // levels.
    const int64_t bytes = format == TextureKit::kFormatPVRTC4
                              ? TextureKit::PVRTC4ChainBytes(width, height, levels > 1)
                              : [&]
    {
        // Four bytes per pixel over all levels, each side halving down to 1 at the least: 4 x 2
        // with 3 levels gives 32 + 8 + 4 = 44 bytes.
        int64_t total = 0;
        for (int32_t i = 0, w = width, h = height; i < levels; ++i, w = std::max(w / 2, 1), h = std::max(h / 2, 1))
            total += (int64_t)w * h * 4;
        return total;
    }();
    out.bytes.assign(pixels, pixels + bytes);
    out.width = width, out.height = height, out.levels = levels;
    std::free(pixels);
}

// The engine's texture format of an output's Format: 0 PVRTC RGBA, 1 raw, 2 PVRTC RGB, 3 RGBA.
int32_t TextureFormatOf(int32_t format)
{
    static const int32_t kFormats[4] = {33, 4, 32, 4};
    // The cast turns a negative format into a large number, so it falls back to entry 0 just as a
    // value above 3 does.
    return kFormats[(uint32_t)format <= 3 ? format : 0];
}
} // namespace

bool BakeProceduralMaterial(ProceduralMaterial& material, const ObjectDescription& description,
                            const std::string& sourcePath, DescriptionErrors& errors)
{
    // For returns before the first kit object exists. Later steps store their message in failure
    // instead, so that control still reaches the releases.
    auto fail = [&](const std::string& message)
    {
        errors.push_back(FormatDescriptionError(sourcePath, description.line, "bake: " + message));
        return false;
    };
    SubstanceArchive* archive = material.GetPackage();
    if (archive == nullptr || archive->GetPackageBytes().empty())
        return fail("the material has no package (m_SubstancePackage with a graph)");
    const std::vector<uint8_t>& package = archive->GetPackageBytes();
    std::vector<ProceduralTexture*> textures;
    // All references are resolved before the kit is started, so these early returns leave nothing
    // to release.
    for (PPtr<ProceduralTexture>& reference : material.GetTextures())
    {
        ProceduralTexture* texture = reference;
        if (texture == nullptr)
            return fail("a texture of m_Textures is not a ProceduralTexture of this file");
        textures.push_back(texture);
    }
    if (textures.empty())
        return fail("the material has no textures");

    TextureKit::LinkerContext* context = nullptr;
    TextureKit::LinkerHandle* linker = nullptr;
    TextureKit::RenderContext* render = nullptr;
    TextureKit::Handle* handle = nullptr;
    std::map<uint32_t, BakedOutput> outputs;
    std::string failure;
    std::vector<uint32_t> uids;
    const void* data = nullptr;
    uint64_t size = 0;
    // The kit's calls return 0 on success, and || stops at the first that fails, so no later call
    // is given an object that was not created.
    if (TextureKit::CreateLinkerContext(&context, 0x10001, 27) != 0 ||
        TextureKit::CreateLinkerHandle(&linker, context) != 0 ||
        TextureKit::PushAssemblyMemory(linker, package.data(), (uint32_t)package.size()) != 0 ||
        TextureKit::SelectOutputs(linker, 2, 0) != 0)
        failure = "the package could not be linked";
    for (ProceduralTexture* texture : textures)
    {
        if (!failure.empty())
            break;
        const ProceduralOutputDescription& output = texture->GetDescription();
        // Each channel is taken from the same channel of one package output, so the shuffle keeps
        // their order and serves to set the format and the mipmaps.
        TextureKit::ShuffleDescription straight;
        for (int c = 0; c < 4; ++c)
            straight.channels[c].sourceUID = output.PackageUID(), straight.channels[c].channel = c;
        const int32_t code = TextureFormatOf(output.format) == 4 ? TextureKit::kFormatRGBA8 : TextureKit::kFormatPVRTC4;
        uint32_t uid = 0;
        if (TextureKit::ShuffleOutput(linker, &uid, code, output.mipmaps, 2, straight) != 0 ||
            TextureKit::SelectOutputs(linker, 1, output.PackageUID()) != 0)
            failure = "texture '" + std::string(texture->GetName()) + "' names no output of the package (" +
                      std::to_string(output.PackageUID()) + " in the upper half of m_SubstanceTextureUID)";
        // uids[i] belongs to textures[i]; the loop that stores the results relies on this pairing.
        uids.push_back(uid);
    }
    TextureKit::RenderCallbacks callbacks;
    callbacks.malloc = &BakeMalloc;
    callbacks.free = &BakeFree;
    callbacks.output = &BakeOutput;
    callbacks.user = &outputs;
    if (failure.empty() &&
        (TextureKit::Link(linker, &data, &size) != 0 || TextureKit::CreateRenderContext(&render, callbacks) != 0 ||
         TextureKit::HandleInit(&handle, render, data, size, nullptr) != 0))
        failure = "the package could not be linked";
    for (const SubstanceInput& input : material.GetInputs())
    {
        if (!failure.empty())
            break;
        TextureKit::InputDescription kitInput;
        uint32_t index = 0;
        // Stops at the input of the same name or when the kit has no description for the index.
        // The name is compared again below to tell the two apart; index is then the position
        // SetInput needs.
        while (TextureKit::GetInputDescription(handle, index, kitInput) == 0 && kitInput.name != input.name.c_str())
            ++index;
        if (kitInput.name != input.name.c_str())
            continue; // an input the graph does not have changes nothing
        if (kitInput.type == TextureKit::kImage)
        {
            failure = "image input '" + std::string(input.name.c_str()) + "' cannot be baked";
            break;
        }
        int32_t ints[4];
        // The material holds its values as floats, so integer inputs get a converted copy. All
        // four components are converted, whatever the input's type.
        for (int c = 0; c < 4; ++c)
            ints[c] = TextureKit::FloatToInt(input.value.scalar[c]);
        const void* value = TextureKit::IsIntegerType(kitInput.type) ? (const void*)ints : (const void*)input.value.scalar;
        if (TextureKit::SetInput(handle, 0, index, kitInput.type, value, nullptr) != 0)
            failure = "input '" + std::string(input.name.c_str()) + "' has a value the graph refuses";
    }
    if (failure.empty() && (TextureKit::SelectOutputs(handle, 2, uids.data(), (uint32_t)uids.size(), 0) != 0 ||
                            TextureKit::StartComputation(handle, 0) != 0))
        failure = "the texture kit could not compute the outputs";
    // Released in the reverse order of creation, and each only if it exists, so the same lines
    // serve a finished bake and one that failed at any step.
    if (handle != nullptr)
        TextureKit::HandleRelease(handle);
    if (render != nullptr)
        TextureKit::ReleaseRenderContext(render);
    if (linker != nullptr)
        TextureKit::ReleaseLinkerHandle(linker);
    if (context != nullptr)
        TextureKit::ReleaseLinkerContext(context);
    if (!failure.empty())
        return fail(failure);
    // Reached only when no step failed, so a failed bake sets no texture. The format comes from
    // the texture's description and not from the kit, because engine formats 32 and 33 are both
    // rendered as PVRTC4.
    for (size_t i = 0; i < textures.size(); ++i)
    {
        const BakedOutput& out = outputs[uids[i]];
        TextureParameters parameters;
        parameters.width = out.width;
        parameters.height = out.height;
        parameters.mipLevels = out.levels;
        parameters.textureFormat = TextureFormatOf(textures[i]->GetDescription().format);
        textures[i]->SetBakedData(out.bytes, parameters);
    }
    return true;
}
