/*
 * Fills a text asset from a file named in its description. ApplyTextAssetSources finds the
 * textFile statement, ReadAssetsTextSource turns its quoted value into a path below the Assets
 * folder and reads the bytes, and CheckGameTableRules judges them before they are stored. A step
 * that fails returns false and the later ones do not run, so the asset is changed only by the last
 * step.
 */
#include "Tools/DataBuild/TextAssetSources.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Runtime/Scripting/TextAsset.h"
#include "Tools/DataBuild/GameTableRules.h"

namespace fs = std::filesystem;

namespace
{
// Game texts and tables are small; anything near this is a wrong path, not a table.
constexpr std::uintmax_t kMaxTextFileBytes = 4u << 20;

// A relative path of plain components: it cannot leave the Assets folder.
bool IsInsideAssets(const std::string& path)
{
    const fs::path relative(path);
    if (path.empty() || relative.is_absolute() || relative.has_root_name())
        return false;
    // Whole components are compared, so a name such as a..b passes while a/../b does not.
    for (const fs::path& part : relative)
        if (part == ".." || part == ".")
            return false;
    return true;
}
} // namespace

bool ReadAssetsTextSource(const FieldAssignment& source, const char* fieldName,
                          const std::string& assetsFolder, const std::string& sourcePath,
                          std::uintmax_t maxBytes, const char* sizeText, std::string& path,
                          std::string& bytes, DescriptionErrors& errors)
{
    // ParseQuotedText fills path before IsInsideAssets reads it, so the order of the two
    // conditions matters.
    if (!ParseQuotedText(source.value, path) || !IsInsideAssets(path))
    {
        errors.push_back(FormatDescriptionError(
            sourcePath, source.line, std::string(fieldName) + " is a quoted path inside the Assets folder"));
        return false;
    }
    const fs::path file = fs::path(assetsFolder) / path;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    // file_size reports failure through error instead of throwing. The size is checked before the
    // read, so a file above the limit is refused without being loaded.
    if (error || !fs::is_regular_file(file, error) || size > maxBytes)
    {
        errors.push_back(FormatDescriptionError(
            sourcePath, source.line, "cannot read '" + path + "' (a file of at most " + sizeText + ")"));
        return false;
    }
    std::ifstream stream(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    // The iterators read from the stream's buffer and leave its state flags alone; what shows here
    // is a file that could not be opened.
    if (!stream.good() && !stream.eof())
    {
        errors.push_back(FormatDescriptionError(sourcePath, source.line, "cannot read '" + path + "'"));
        return false;
    }
    return true;
}

// Has to accept the same name that ApplyTextAssetSources looks for.
bool IsTextAssetSourceField(const std::string& path)
{
    return path == "textFile";
}

bool ApplyTextAssetSources(TextAsset& asset, const ObjectDescription& description,
                           const std::string& assetsFolder, const std::string& sourcePath,
                           DescriptionErrors& errors)
{
    const FieldAssignment* source = nullptr;
    bool hasScript = false;
    for (const FieldAssignment& field : description.fields)
    {
        if (field.path == "textFile")
            source = &field;
        else if (field.path == "m_Script")
            hasScript = true;
    }
    // Without a textFile statement nothing is done, and that counts as success; m_Script alone is
    // not refused.
    if (source == nullptr)
        return true;
    if (hasScript)
    {
        errors.push_back(FormatDescriptionError(sourcePath, source->line,
                                                "a text asset takes either m_Script or textFile"));
        return false;
    }
    std::string path, bytes;
    if (!ReadAssetsTextSource(*source, "textFile", assetsFolder, sourcePath, kMaxTextFileBytes, "4 MB", path,
                              bytes, errors))
        return false;
    if (!CheckGameTableRules(bytes, path, errors))
        return false;
    // The length is passed along, so a zero byte in the file does not end the text.
    asset.AssignScriptText(core::string(bytes.data(), bytes.size()));
    return true;
}
