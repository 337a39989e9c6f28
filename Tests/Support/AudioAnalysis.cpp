/*
 * Turns a WAV file into float samples and measures tones in them. The reader walks the file's
 * chunks and fills the interleaved samples, from which one channel can be copied out for the
 * measurements. A single known frequency is measured by direct correlation, while an unknown one
 * is found by windowing, transforming in place and picking the largest bin. Both routes use the
 * same Hann window and divide by its sum, so their amplitudes share one scale.
 */
#include "Tests/Support/AudioAnalysis.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Lowest byte first: 0x44 0xAC gives 0xAC44, 44100. The caller keeps the range inside the vector.
uint32_t LE(const std::vector<uint8_t>& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= (uint32_t)b[at + (size_t)i] << (8 * i);
    return v;
}
} // namespace

std::vector<float> PcmWav::Channel(int channel, size_t first, size_t count) const
{
    std::vector<float> out;
    for (size_t f = first; f < first + count && f < Frames(); ++f)
        out.push_back(samples[f * (size_t)channels + (size_t)channel]);
    return out;
}

bool ReadPcmWav(const std::string& path, PcmWav& out)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF")
        return false;
    // The first chunk follows the 12-byte RIFF header.
    size_t at = 12;
    int bits = 0;
    while (at + 8 <= bytes.size())
    {
        const std::string id(bytes.begin() + (long)at, bytes.begin() + (long)at + 4);
        const uint32_t size = LE(bytes, at + 4, 4);
        if (id == "fmt ")
        {
            if (LE(bytes, at + 8, 2) != 1)
                return false;
            out.channels = (int)LE(bytes, at + 10, 2);
            out.rate = (int)LE(bytes, at + 12, 4);
            bits = (int)LE(bytes, at + 22, 2);
        }
        else if (id == "data")
        {
            // bits is still 0 if no format chunk came first, so such a file is refused here.
            if (bits != 16 || out.channels <= 0)
                return false;
            // A declared size beyond the end of the file is cut to the bytes present.
            const size_t end = at + 8 + size <= bytes.size() ? at + 8 + size : bytes.size();
            for (size_t p = at + 8; p + 1 < end; p += 2)
                out.samples.push_back((float)(int16_t)LE(bytes, p, 2) / 32767.0f);
            return true;
        }
        // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return false;
}

double ToneAmplitude(const std::vector<float>& samples, double frequency, int rate)
{
    const size_t n = samples.size();
    if (n < 2)
        return 0.0;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * (double)i / (double)(n - 1));
        const double phase = 2.0 * kPi * frequency * (double)i / rate;
        re += w * samples[i] * std::cos(phase);
        im -= w * samples[i] * std::sin(phase);
        windowSum += w;
    }
    // A real sine puts half its amplitude at the positive frequency, hence the 2; the window sum
    // undoes the window's gain.
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
}

void FFT(std::vector<std::complex<double>>& values)
{
    const size_t n = values.size();
    // Bit-reversal order: j counts with its bits mirrored, so for n = 8 it runs 4, 2, 6 as i runs
    // 1, 2, 3. Testing i < j swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const std::complex<double> step = std::polar(1.0, -2.0 * kPi / (double)length);
        for (size_t i = 0; i < n; i += length)
        {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                // Both inputs are copied first, as the next two lines overwrite them.
                const std::complex<double> u = values[i + k], v = values[i + k + length / 2] * w;
                values[i + k] = u + v;
                values[i + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

std::vector<double> AmplitudeSpectrum(const std::vector<float>& samples, size_t size)
{
    std::vector<std::complex<double>> values(size);
    double windowSum = 0.0;
    for (size_t i = 0; i < size; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * (double)i / (double)(size - 1));
        // Short input is padded with zeros.
        values[i] = i < samples.size() ? w * samples[i] : 0.0;
        windowSum += w;
    }
    FFT(values);
    std::vector<double> out(size / 2);
    for (size_t i = 0; i < size / 2; ++i)
        out[i] = 2.0 * std::abs(values[i]) / windowSum;
    return out;
}

double PeakFrequency(const std::vector<float>& samples, size_t size, int rate)
{
    const std::vector<double> spectrum = AmplitudeSpectrum(samples, size);
    size_t best = 1;
    for (size_t i = 2; i < spectrum.size(); ++i)
        if (spectrum[i] > spectrum[best])
            best = i;
    // Bins lie rate / size apart: bin 10 of 1024 at 48000 is 468.75.
    return (double)best * rate / (double)size;
}
