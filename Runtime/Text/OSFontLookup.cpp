/*
 * Answers font queries through the installed callback table or, for a callback that is null, from
 * a list of faces read out of the font folders. FolderFaces builds that list on first need: it
 * walks the folders, sorts the matching files and opens each one with FreeType. FindInFolders
 * scores the entries for one family, while ListFolders copies them all. The list and the table
 * pointer are file-wide state without a lock, and the list stays until ForgetFontFolderContents
 * deletes it.
 */
#include "Runtime/Text/OSFontLookup.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Runtime/Text/FontEngine.h"

namespace fs = std::filesystem;

namespace
{
// The weight is kept beside the info because the info's bold flag alone cannot tell a light cut
// from a regular one.
struct FolderFace
{
    FontFaceInfo info;
    int32_t weight = 400;
};

// Borrowed, not copied: the table must stay alive for as long as it is installed.
const OSFontLookup* gLookup = nullptr;
// Null means the folders have not been read; an empty vector means they were read and gave
// nothing, so they are not read again.
std::vector<FolderFace>* gFaces = nullptr;

const char* const kPlatformFallbackNames[] = {"Hiragino Kaku Gothic ProN",
                                              "Heiti TC",
                                              "Heiti SC",
                                              "AppleSDGothic Neo",
                                              ".Sukhumvit Set UI",
                                              "AppleGothic",
                                              "Noto Sans Yi",
                                              "Helvetica",
                                              ".LastResort",
                                              nullptr};

std::vector<std::string>& FolderOverride()
{
    static std::vector<std::string> folders;
    return folders;
}

std::vector<std::string> DefaultFolders()
{
    std::vector<std::string> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Only an absolute path counts; a relative XDG_DATA_HOME falls through to HOME. With
    // HOME=/home/u alone, the list gains /home/u/.local/share/fonts and /home/u/.fonts.
    if (dataHome != nullptr && dataHome[0] == '/')
        folders.push_back(std::string(dataHome) + "/fonts");
    else if (home != nullptr && home[0] == '/')
        folders.push_back(std::string(home) + "/.local/share/fonts");
    if (home != nullptr && home[0] == '/')
        folders.push_back(std::string(home) + "/.fonts");
    return folders;
}

bool IsFontFileName(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = (char)((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return extension == ".ttf" || extension == ".otf" || extension == ".ttc" || extension == ".otc";
}

void ReadFontFile(FT_Library library, const std::string& path, std::vector<FolderFace>& out)
{
    // One face is assumed until the first opens and reports the real number, so a collection of
    // four is read at indices 0 to 3. If index 0 fails, the count stays 1 and the loop ends.
    FT_Long count = 1;
    for (FT_Long index = 0; index < count; ++index)
    {
        FT_Face face = nullptr;
        if (FT_New_Face(library, path.c_str(), index, &face) != 0)
            continue;
        count = face->num_faces;
        if (face->family_name != nullptr && (face->face_flags & FT_FACE_FLAG_SCALABLE) != 0)
        {
            FolderFace entry;
            entry.info.familyName = face->family_name;
            entry.info.styleName = face->style_name != nullptr ? face->style_name : "";
            const char* postscript = FT_Get_Postscript_Name(face);
            entry.info.fontName = postscript != nullptr ? postscript : face->family_name;
            entry.info.path = path.c_str();
            entry.info.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
            entry.info.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            // The table belongs to the face, so the weight has to be read before FT_Done_Face.
            if (const TT_OS2* os2 = (const TT_OS2*)FT_Get_Sfnt_Table(face, FT_SFNT_OS2))
                entry.weight = os2->usWeightClass;
            else
                entry.weight = entry.info.bold ? 700 : 400;
            out.push_back(entry);
        }
        FT_Done_Face(face);
    }
}

// Every scalable face of the folders, in path order; read once.
const std::vector<FolderFace>& FolderFaces()
{
    if (gFaces != nullptr)
        return *gFaces;
    // Allocated before the library check, so a missing library also leaves a remembered empty
    // list.
    gFaces = new std::vector<FolderFace>();
    FT_Library library = GetFreeTypeLibrary();
    if (library == nullptr)
        return *gFaces;
    const std::vector<std::string> folders = FolderOverride().empty() ? DefaultFolders() : FolderOverride();
    std::vector<std::string> files;
    for (const std::string& folder : folders)
    {
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            continue;
        // An error ends the walk of this folder only, and the files found up to then are kept. The
        // file check has its own error code so that one unreadable entry does not stop the walk.
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec))
        {
            std::error_code fileError;
            if (IsFontFileName(it->path()) && it->is_regular_file(fileError))
                files.push_back(it->path().string());
        }
    }
    // Directory order is unspecified; sorting makes ties between faces resolve the same way each
    // run. It also puts duplicates from nested folders side by side, as unique needs.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    for (const std::string& file : files)
        ReadFontFile(library, file, *gFaces);
    return *gFaces;
}

bool SameFamily(const core::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
    {
        char x = a[i], y = b[i];
        x = (char)((x >= 'A' && x <= 'Z') ? x - 'A' + 'a' : x);
        y = (char)((y >= 'A' && y <= 'Z') ? y - 'A' + 'a' : y);
        if (x != y)
            return false;
    }
    return i == a.size() && b[i] == 0;
}

// The face of the family whose traits match best; among equals the one nearest the regular (or
// bold) weight, so that a light cut never stands for the regular one.
FontFaceInfo FindInFolders(const char* family, bool bold, bool italic)
{
    const FolderFace* best = nullptr;
    // Starts below the lowest score, so a family member matching neither trait (score 0) is still
    // taken.
    int32_t bestScore = -1, bestDistance = 0;
    for (const FolderFace& face : FolderFaces())
    {
        if (family == nullptr || !SameFamily(face.info.familyName, family))
            continue;
        // Bold outweighs italic: for a bold italic request, a bold upright face scores 2 and a
        // regular italic one 1.
        const int32_t score =
            ((face.info.bold != 0) == bold ? 2 : 0) + ((face.info.italic != 0) == italic ? 1 : 0);
        // For a regular request, upright cuts of weight 300 and 400 both score 3; their distances
        // 100 and 0 decide for the second.
        const int32_t distance = std::abs(face.weight - (bold ? 700 : 400));
        if (score > bestScore || (score == bestScore && distance < bestDistance))
        {
            best = &face;
            bestScore = score;
            bestDistance = distance;
        }
    }
    return best != nullptr ? best->info : FontFaceInfo();
}

void ListFolders(dynamic_array<FontFaceInfo>& out)
{
    for (const FolderFace& face : FolderFaces())
        out.push_back(face.info);
}
} // namespace

void SetOSFontLookup(const OSFontLookup* lookup)
{
    gLookup = lookup;
}

FontFaceInfo FindOSFontByFamily(const char* family, bool bold, bool italic)
{
    if (gLookup != nullptr && gLookup->findByFamily != nullptr)
        return gLookup->findByFamily(family, bold, italic);
    return FindInFolders(family, bold, italic);
}

void ListInstalledFonts(dynamic_array<FontFaceInfo>& out)
{
    if (gLookup != nullptr && gLookup->listInstalled != nullptr)
    {
        gLookup->listInstalled(out);
        return;
    }
    ListFolders(out);
}

const char* const* GetPlatformFallbackFontNames()
{
    return kPlatformFallbackNames;
}

void SetFontFolders(const std::vector<std::string>& folders)
{
    FolderOverride() = folders;
    ForgetFontFolderContents();
}

void ForgetFontFolderContents()
{
    // References handed out by FolderFaces dangle from here on; FindInFolders is unaffected
    // because it returns a copy.
    delete gFaces;
    gFaces = nullptr;
}
