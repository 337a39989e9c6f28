#pragma once
// Where a Font description takes its font file from, instead of the stored m_FontData:
//   fontFile = "Fonts/Title.ttf"                          a font file below the Assets folder
//   installedFont = "truetype/dejavu/DejaVuSans.ttf"       a font file below /usr/share/fonts
// The file's bytes are stored in the font; they must be a font FreeType opens (TrueType, OpenType
// or a collection), of at most 64 MiB. The font's other fields come from the usual statements.
#include <string>

#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/TextDescription.h"

namespace TextRenderingPrivate
{
class Font;
}

bool IsFontSourceField(const std::string& path);
// Applies the source statement of the description to the font. False, with
// "<file>:<line>: <message>" errors, when the file cannot be used; the font is then left as it was.
bool ApplyFontSources(TextRenderingPrivate::Font& font, const ObjectDescription& description,
                      const std::string& assetsFolder, const std::string& sourcePath,
                      DescriptionErrors& errors);

// The font class for descriptions; null for other classes.
const DataBuildClass* FindFontDataBuildClass(int32_t classID);
// Registers the font class's callbacks (its start-up starts FreeType).
void RegisterFontDataBuildClasses();
// The folder installedFont paths are below.
extern const char* const kInstalledFontsFolder;
