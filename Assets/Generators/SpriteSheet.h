#pragma once
// The game's sprite sheet, drawn by our own code: simple shapes in every atlas rectangle and the
// bitmap font's glyphs (rendered with FreeType) on the font page. Same bytes on every run.
#include <cstdint>
#include <string>
#include <vector>

namespace SpriteSheet
{
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Fills `rgba` with the 1024 x 1024 sheet, rows top first, 4 bytes a pixel (straight alpha).
// False, with the reason in `error` and `rgba` untouched, when the font cannot be rendered.
bool Generate(std::vector<uint8_t>& rgba, std::string& error, const char* fontFile = kFontFile);
} // namespace SpriteSheet
