#pragma once
// The installed fonts as the font engine asks the platform for them: the best match for a family
// with bold and italic traits, the list of every installed face, and the platform's fallback
// families. The platform layer may install its own lookup; until it does, the font folders of this
// machine (/usr/share/fonts, /usr/local/share/fonts, the user's font folders) are read with FreeType
// once per process and matched here. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"

struct FontFaceInfo
{
    core::string fontName;
    core::string familyName;
    core::string styleName;
    // Empty when nothing matched.
    core::string path;
    uint8_t bold = 0;
    uint8_t italic = 0;
};

struct OSFontLookup
{
    FontFaceInfo (*findByFamily)(const char* family, bool bold, bool italic);
    void (*listInstalled)(dynamic_array<FontFaceInfo>& out);
};

// Null restores the font-folder lookup.
void SetOSFontLookup(const OSFontLookup* lookup);

FontFaceInfo FindOSFontByFamily(const char* family, bool bold, bool italic);
void ListInstalledFonts(dynamic_array<FontFaceInfo>& out);
// The platform's fallback families in order, ending with a null entry.
const char* const* GetPlatformFallbackFontNames();

// The folders the font-folder lookup reads (searched recursively); empty restores the defaults.
// Changing them forgets what was read.
void SetFontFolders(const std::vector<std::string>& folders);
// Forgets what the font-folder lookup has read (the font engine's shut-down).
void ForgetFontFolderContents();
