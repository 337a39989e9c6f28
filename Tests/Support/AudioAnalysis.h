#pragma once
// Reading the 16-bit PCM WAV files the audio output writes, and measuring tones in them: the level of
// one frequency (a Hann-windowed DFT at exactly that frequency) and a radix-2 FFT for whole spectra.
#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

struct PcmWav
{
    int rate = 0;
    int channels = 0;
    // Interleaved, scaled to -1..1.
    std::vector<float> samples;
    size_t Frames() const { return channels > 0 ? samples.size() / (size_t)channels : 0; }
    // One channel's frames [first, first + count), clipped to the file.
    std::vector<float> Channel(int channel, size_t first, size_t count) const;
};

// False when the file is not a 16-bit PCM WAV file.
bool ReadPcmWav(const std::string& path, PcmWav& out);

// The amplitude (peak) of the sine of that frequency in the samples.
double ToneAmplitude(const std::vector<float>& samples, double frequency, int rate);
inline double AmplitudeToDecibels(double amplitude)
{
    return 20.0 * std::log10(amplitude > 1e-12 ? amplitude : 1e-12);
}

// In place; the size must be a power of two.
void FFT(std::vector<std::complex<double>>& values);
// Magnitudes (peak amplitudes) of the Hann-windowed spectrum of the first power-of-two samples.
std::vector<double> AmplitudeSpectrum(const std::vector<float>& samples, size_t size);
// The frequency of the largest bin (DC excluded).
double PeakFrequency(const std::vector<float>& samples, size_t size, int rate);
