#pragma once
// A captured frame read back for pixel checks: 8-bit RGB, rows from the top of the picture.
#include <cstdint>
#include <string>
#include <vector>

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    // The file itself was RGB (no alpha channel).
    bool rgbFile = false;

    // The pixel at (x, y), or null outside the picture.
    const uint8_t* At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return nullptr;
        return &rgb[((size_t)y * (size_t)width + (size_t)x) * 3];
    }
};

// False (the picture left empty) when the file is missing or no PNG.
bool ReadPNG(const std::string& path, Picture& picture);
