#include "Tools/DataBuild/WaveLayoutSources.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "Game/Waves/WaveLayoutTable.h"
#include "Runtime/Scripting/TextAsset.h"

namespace fs = std::filesystem;

namespace
{
// The table is a few tens of kilobytes; anything near this is a wrong path.
constexpr std::uintmax_t kMaxTableBytes = 1u << 20;

bool IsInsideAssets(const std::string& path)
{
    const fs::path relative(path);
    if (path.empty() || relative.is_absolute() || relative.has_root_name())
        return false;
    for (const fs::path& part : relative)
        if (part == ".." || part == ".")
            return false;
    return true;
}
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
    if (source == nullptr)
        return true;
    if (hasOtherText)
    {
        errors.push_back(FormatDescriptionError(sourcePath, source->line,
                                                "a text asset takes one of m_Script, textFile and waveLayouts"));
        return false;
    }
    std::string path;
    if (!ParseQuotedText(source->value, path) || !IsInsideAssets(path))
    {
        errors.push_back(FormatDescriptionError(sourcePath, source->line,
                                                "waveLayouts is a quoted path inside the Assets folder"));
        return false;
    }
    const fs::path file = fs::path(assetsFolder) / path;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || !fs::is_regular_file(file, error) || size > kMaxTableBytes)
    {
        errors.push_back(FormatDescriptionError(sourcePath, source->line,
                                                "cannot read '" + path + "' (a file of at most 1 MB)"));
        return false;
    }
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (!stream.good() && !stream.eof())
    {
        errors.push_back(FormatDescriptionError(sourcePath, source->line, "cannot read '" + path + "'"));
        return false;
    }
    std::unique_ptr<Game::WaveLayouts::Table> table = std::make_unique<Game::WaveLayouts::Table>();
    std::string refusal;
    if (!Game::WaveLayouts::Parse(bytes, file.string(), *table, refusal))
    {
        errors.push_back(refusal);
        return false;
    }
    asset.AssignScriptText(core::string(bytes.data(), bytes.size()));
    return true;
}
