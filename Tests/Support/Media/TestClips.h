#pragma once
// Movie clips made at test time with libavcodec's own encoders: 30 fps, each frame's number as eight
// coloured bars (bit i lit in bar i), so a decoded or captured frame says which one it is.
#include <cstdint>
#include <string>

struct TestClipOptions
{
    int width = 160, height = 90;
    int frames = 60; // 2 s at 30 fps
    // FFV1 in Matroska (lossless, exact frames) or MPEG-4 video with PCM sound in a QuickTime file.
    bool lossless = true;
    bool withTones = false; // 440 Hz for the first second, 880 Hz after (44100 Hz mono)
    // Written into the container's frame size, the encoded frames keep theirs: a header claiming a
    // frame size the file does not hold.
    int claimedWidth = 0;
    int claimedHeight = 0;
};

// Writes the clip; false with the reason in error.
bool WriteTestClip(const std::string& path, const TestClipOptions& options, std::string& error);

// The frame number the bars of a BGRA image show (rows of bytesPerRow bytes); -1 when the bars are
// not clean (a blend of two frames, or no clip at all).
int ReadTestClipFrameNumber(const uint8_t* bgra, int width, int height, size_t bytesPerRow);
// The colour of bar i when lit (B, G, R).
void TestClipBarColour(int bar, uint8_t bgr[3]);

// The broken copies: the first half of a clip's bytes, no bytes, and 4096 bytes of noise.
bool WriteTruncatedCopy(const std::string& from, const std::string& to);
bool WriteEmptyFile(const std::string& path);
bool WriteGarbageFile(const std::string& path);
