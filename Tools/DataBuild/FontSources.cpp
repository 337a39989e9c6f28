/*
 * Lets a text description fill a font from a font file on disk. ApplyFontSources picks the one
 * source statement out of the description's fields, turns its value into a path below the Assets
 * or installed fonts folder, reads the file whole and has FreeType open it as a test before the
 * bytes go into the font. The remaining functions give the class entry and callbacks for the font
 * class. The FreeType library must be running before a source statement is applied, or the file is
 * rejected.
 */
#include "Tools/DataBuild/FontSources.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/FontEngine.h"
#include "Runtime/Text/FontTransfer.h"
#include "Tools/DataBuild/AssignFieldsOf.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace fs = std::filesystem;
using TextRenderingPrivate::Font;

const char* const kInstalledFontsFolder = "/usr/share/fonts";

namespace
{
// 64 * 1,048,576 = 67,108,864 bytes; a file of exactly this size is still accepted.
constexpr uintmax_t kMaxFontFileBytes = 64u << 20;

// A relative path of plain components: it cannot leave its folder.
bool IsPlainRelativePath(const std::string& path)
{
    const fs::path relative(path);
    if (path.empty() || relative.is_absolute() || relative.has_root_name())
        return false;
    // Whole components are compared, so "Fonts/../x.ttf" is refused while "Fonts/a..b.ttf" passes.
    for (const fs::path& part : relative)
        if (part == ".." || part == ".")
            return false;
    return true;
}

const DataBuildClass kFontClass{Font::kClassID, &AssignFieldsOf<Font>};
} // namespace

bool IsFontSourceField(const std::string& path)
{
    return path == "fontFile" || path == "installedFont";
}

bool ApplyFontSources(Font& font, const ObjectDescription& description, const std::string& assetsFolder,
                      const std::string& sourcePath, DescriptionErrors& errors)
{
    const FieldAssignment* source = nullptr;
    for (const FieldAssignment& field : description.fields)
    {
        if (!IsFontSourceField(field.path))
            continue;
        // A second source statement is an error even if it repeats the first; the error carries
        // the line of the later one.
        if (source != nullptr)
        {
            errors.push_back(FormatDescriptionError(sourcePath, field.line,
                                                    "a font takes one of fontFile and installedFont, once"));
            return false;
        }
        source = &field;
    }
    // Having no source statement is no error: the font stays untouched.
    if (source == nullptr)
        return true;
    const bool installed = source->path == "installedFont";
    std::string path;
    if (!ParseQuotedText(source->value, path) || !IsPlainRelativePath(path))
    {
        errors.push_back(FormatDescriptionError(sourcePath, source->line,
                                                installed
                                                    ? "installedFont is a quoted path below /usr/share/fonts"
                                                    : "fontFile is a quoted path inside the Assets folder"));
        return false;
    }
    const fs::path file = fs::path(installed ? kInstalledFontsFolder : assetsFolder) / path;
    std::error_code ec;
    // On failure file_size sets ec and returns the largest uintmax_t, so ec is tested first below
    // to choose the right message.
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size == 0 || size > kMaxFontFileBytes)
    {
        errors.push_back(
            FormatDescriptionError(sourcePath, source->line,
                                   ec ? "cannot read '" + file.string() + "'"
                                      : "'" + file.string() + "' is empty or larger than 64 MiB"));
        return false;
    }
    std::ifstream stream(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // A stream that failed to open yields no bytes and a broken read too few; both differ from the
    // nonzero size measured above.
    if (bytes.size() != size)
    {
        errors.push_back(
            FormatDescriptionError(sourcePath, source->line, "cannot read '" + file.string() + "'"));
        return false;
    }
    FT_Face face = nullptr;
    // FreeType reads from the buffer without copying it, so bytes must outlive the face. Index 0
    // means that only the first font of a collection is tried.
    if (GetFreeTypeLibrary() == nullptr ||
        FT_New_Memory_Face(GetFreeTypeLibrary(), (const FT_Byte*)bytes.data(), (FT_Long)bytes.size(), 0,
                           &face) != 0)
    {
        errors.push_back(FormatDescriptionError(sourcePath, source->line,
                                                "'" + file.string() + "' is not a font FreeType opens"));
        return false;
    }
    // The face served only as a test; the font receives the raw bytes, not the face.
    FT_Done_Face(face);
    font.SetFontData(bytes.data(), bytes.size());
    return true;
}

const DataBuildClass* FindFontDataBuildClass(int32_t classID)
{
    return classID == Font::kClassID ? &kFontClass : nullptr;
}

void RegisterFontDataBuildClasses()
{
    RegisterClassCallbacks(Font::kClassID, &Font::RegisterClass, &Font::InitializeClass, nullptr,
                           &Font::CleanupClass);
}
