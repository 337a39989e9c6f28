#pragma once
// Small sound generators and encoders for the data builder and for tests: interleaved float frames made
// from a recipe, written as a PCM WAV file or an Ogg Vorbis stream (libvorbisenc).
#include <cstdint>
#include <string>
#include <vector>

struct GeneratedSound
{
    int rate = 44100;
    int channels = 1;
    // Interleaved, frames x channels.
    std::vector<float> samples;
    size_t Frames() const { return channels > 0 ? samples.size() / (size_t)channels : 0; }
};

// kind "sine" (frequency in Hz), "noise" (uniform white noise from a fixed seed) or "silence"; amplitude
// 0..1; every channel gets the same signal. False for an unknown kind or values out of range (rate
// 1000..192000, channels 1..8, frames 0..2^28).
bool GenerateSound(const std::string& kind, double frequency, float amplitude, int rate, int channels,
                   uint64_t frames, GeneratedSound& out);

// A whole WAV file: PCM with 8, 16, 24 or 32 bits, or 32-bit float when floatSamples is set.
std::vector<uint8_t> EncodeWav(const GeneratedSound& sound, int bits, bool floatSamples = false);
// A whole Ogg Vorbis stream at the given quality (-0.1 .. 1). Empty when the encoder refuses.
std::vector<uint8_t> EncodeOggVorbis(const GeneratedSound& sound, float quality);
