#pragma once
// Fonts installed on this machine, found through fontconfig, for the dynamic-font code: the best
// font of a family for bold and italic wishes, and the list of all of them.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"

// The platform's side; the font engine reaches it through its own FindOSFontByFamily once
// InstallOSFontLookup ran.
namespace platform
{
struct OSFontInfo
{
    core::string name;       // the font's PostScript name, else its full name
    core::string familyName;
    core::string styleName;
    core::string path;       // empty: nothing usable (also when the file path is 256 bytes or longer)
    bool bold = false;
    bool italic = false;
};

// The trait wish of a lookup: italic 1, bold 2.
uint32_t OSFontSymbolicTraits(bool bold, bool italic);
// A font of exactly that family (compared without case); the traits only steer the choice. An
// empty record when the family is not installed.
OSFontInfo FindOSFontByFamily(const core::string& familyName, bool bold, bool italic);
// Every installed font, ordered by family, then by name.
dynamic_array<OSFontInfo> ListInstalledFonts();
} // namespace platform

// Makes these the font engine's lookup of installed fonts (start-up).
void InstallOSFontLookup();
