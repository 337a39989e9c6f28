/*
 * Fills a text asset with the wave layout table that its description names. The file is read under
 * a size limit and parsed as a check, and only then are its bytes stored, so a refused table never
 * reaches the asset.
 */
#include "Tools/DataBuild/WaveLayoutSources.h"

#include <filesystem>
#include <memory>

#include "Game/Waves/WaveLayoutTable.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Tools/DataBuild/TextAssetSources.h"

namespace fs = std::filesystem;

namespace
{
// The table is a few tens of kilobytes; anything near this is a wrong path.
constexpr std::uintmax_t kMaxTableBytes = 1u << 20;
} // namespace

bool IsWaveLayoutSourceField(const std::string& path)
{
    return path == "waveLayouts";
}

bool ApplyWaveLayoutSources(TextAsset& asset, const ObjectDescription& description,
                            const std::string& assetsFolder, const std::string& sourcePath,
                            DescriptionErrors& errors)
{
    const FieldAssignment* source = nullptr;
    bool hasOtherText = false;
    for (const FieldAssignment& field : description.fields)
    {
        if (field.path == "waveLayouts")
            source = &field;
        else if (field.path == "m_Script" || field.path == "textFile")
            hasOtherText = true;
    }
    // Most text assets carry no such statement; that counts as success and leaves the asset alone.
    if (source == nullptr)
        return true;
    if (hasOtherText)
    {
        errors.push_back(FormatDescriptionError(
            sourcePath, source->line, "a text asset takes one of m_Script, textFile and waveLayouts"));
        return false;
    }
    std::string path, bytes;
    if (!ReadAssetsTextSource(*source, "waveLayouts", assetsFolder, sourcePath, kMaxTableBytes, "1 MB", path,
                              bytes, errors))
        return false;
    const fs::path file = fs::path(assetsFolder) / path;
    // The parsed table serves only as the check and is freed on return.
    std::unique_ptr<Game::WaveLayouts::Table> table = std::make_unique<Game::WaveLayouts::Table>();
    std::string refusal;
    if (!Game::WaveLayouts::Parse(bytes, file.string(), *table, refusal))
    {
        errors.push_back(refusal);
        return false;
    }
    // Stores the bytes as read, not a text rebuilt from the table, so comments and spacing
    // survive.
    asset.AssignScriptText(core::string(bytes.data(), bytes.size()));
    return true;
}
