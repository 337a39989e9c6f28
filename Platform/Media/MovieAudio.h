#pragma once
// A movie's sound: its first audio track decoded in step with the player's time, resampled to 44100 Hz
// float stereo, scaled by the item's volume and written to the movie's own output. With a display the
// output is an SDL audio device of its own (the system mixes it with the engine's); headless it is a
// null sink that only counts its samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr int32_t kMovieAudioRate = 44100;

class MovieAudioSink
{
public:
    virtual ~MovieAudioSink() = default;
    // Interleaved stereo frames.
    virtual void write(const float* frames, size_t count) = 0;
};

class NullMovieAudioSink : public MovieAudioSink
{
public:
    void write(const float*, size_t count) override { m_Frames += count; }
    uint64_t frames() const { return m_Frames; }

private:
    uint64_t m_Frames = 0;
};

// The sink new movie sounds write to: SDL audio with a display, else a null sink. Tests put in their own.
std::shared_ptr<MovieAudioSink> CreateMovieAudioSink();
void SetMovieAudioSinkFactoryForTests(std::shared_ptr<MovieAudioSink> (*factory)());

class MovieAudioDecoder
{
public:
    // Null when the file has no audio track (not an error) or it cannot be opened.
    static std::unique_ptr<MovieAudioDecoder> Open(const std::string& url,
                                                   std::shared_ptr<MovieAudioSink> sink);
    ~MovieAudioDecoder();
    // Writes the sound up to the time (seconds from the start of the movie).
    void pumpTo(double seconds, float volume);
    // Starts again at the time.
    void seek(double seconds);
    uint64_t framesWritten() const { return m_Written; }

private:
    MovieAudioDecoder() = default;
    bool decodeMore();
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
    std::shared_ptr<MovieAudioSink> m_Sink;
    uint64_t m_Written = 0; // frames since the start of the movie
    uint64_t m_Decoded = 0; // frames decoded so far (at the output rate)
};
