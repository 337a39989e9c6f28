#pragma once
// The font engine: the FreeType library (started with the engine's allocator, label Font), the
// installed-font map that records for each (family, style) the file and face that serve it, the
// files already scanned, and the fallback family list. Each font keeps the faces it opened in its
// FaceCache (Font.h). Main thread only.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Text/Font.h"

typedef struct FT_LibraryRec_* FT_Library;

// (path, face index): index -1 is listed but not yet scanned; an empty path with index 0 records
// that no such font exists.
struct FontFileEntry
{
    core::string path;
    int32_t faceIndex = 0;

    bool operator==(const FontFileEntry& other) const
    {
        return faceIndex == other.faceIndex && path == other.path;
    }
};

// Starts FreeType over the engine allocator; 0 or FreeType's error (7 when the memory record
// cannot be allocated, logged).
int32_t InitFreeTypeWithEngineMemory(FT_Library* library);
// Font::InitializeClass and Font::CleanupClass.
void InitializeFontEngine();
void CleanupFontEngine();
// Benchmarks only: starts FreeType again, on the engine's allocator or (false) on FreeType's own,
// to measure what the engine's allocator costs FreeType's calls. Does nothing before start-up.
void RestartFreeTypeForBenchmark(bool engineMemory);
// Null before start-up, after shut-down, or when FreeType did not start.
FT_Library GetFreeTypeLibrary();
// Counts FreeType starts: faces opened under an earlier library are gone with it.
uint32_t GetFreeTypeLibraryGeneration();

// "Arial", "Arial Unicode MS", "Microsoft Sans Serif", "Microsoft YaHei", "Gulim", "MS Gothic", the
// platform's fallback families, "LastResort".
const dynamic_array<core::string>& GetFallbackFontNames();
// Every family of the installed-font map with a style suffix (" Bold", " Italic", " Bold Italic").
void CollectInstalledFontNames(dynamic_array<core::string>& out);

// A scanned entry (real face index) is never replaced; an unscanned one is replaced by anything else.
void RegisterInstalledFont(const FontKey& key, const FontFileEntry& entry);
// Registers every scalable face of the file under (family, style).
void ScanFontFile(const char* path);
// The platform's match for the key, opened into the font's face cache; null when none.
FT_Face LoadOSFace(TextRenderingPrivate::Font& font, const FontKey& key);

// For tests: the installed-font map's entry of a key (false when absent or no map exists).
bool FindInstalledFontEntry(const FontKey& key, FontFileEntry& out);
bool IsInstalledFontMapCreated();
