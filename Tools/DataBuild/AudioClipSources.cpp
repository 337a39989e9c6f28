/*
 * Turns the sound statements of a clip description into encoded bytes in a resource file and
 * points the clip at them. ApplyAudioClipSources first reads all fields and collects their errors,
 * then generates the samples, encodes them, appends the result to the chosen resource and sets the
 * clip's format and resource range. The clip and the resource map are changed only after every
 * step that can report an error, so a refused description leaves both as they were.
 */
#include "Tools/DataBuild/AudioClipSources.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "Runtime/Audio/AudioClip.h"
#include "Tools/AudioEncode/AudioEncode.h"
#include "Tools/DataBuild/GameSoundSource.h"

namespace
{
const char* const kSourceFields[] = {"generate", "rate",    "channels", "seconds",
                                     "encoding", "quality", "resource"};

// Accepts text only when strtod consumes all of it, so "0.5x" fails. errno is cleared first
// because strtod sets it only on a range error; "inf" and "nan" parse but are turned away by
// isfinite.
bool ParseNumber(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(out);
}

// A whole decimal number within min and max, both included. out is written even on failure, so the
// result must be checked before out is used.
bool ParseWhole(const std::string& text, long min, long max, long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && errno != ERANGE && out >= min && out <= max;
}

struct Encoding
{
    const char* name;
    int bits;
    bool floatSamples;
    bool vorbis;
};
// Entry 1, pcm16, is the default that ApplyAudioClipSources picks by index, so the order matters.
// The 16 bits of vorbis are only what the clip reports; the encoder is driven by quality.
constexpr Encoding kEncodings[] = {{"pcm8", 8, false, false},    {"pcm16", 16, false, false},
                                   {"pcm24", 24, false, false},  {"pcm32", 32, false, false},
                                   {"float32", 32, true, false}, {"vorbis", 16, false, true}};
} // namespace

bool IsAudioClipSourceField(const std::string& path)
{
    for (const char* name : kSourceFields)
        if (path == name)
            return true;
    return false;
}

bool ApplyAudioClipSources(AudioClip& clip, const ObjectDescription& description,
                           const std::string& dataFileName, ResourceFiles* resources,
                           const std::string& sourcePath, DescriptionErrors& errors)
{
    // The caller's list may already hold errors, so failure is judged by growth, not by the list
    // being non-empty.
    const size_t errorsBefore = errors.size();
    std::string kind;
    double frequency = 0.0, amplitude = 0.0, seconds = 1.0, quality = 0.4;
    long rate = 44100, channels = 1;
    const Encoding* encoding = &kEncodings[1];
    std::string resourceFile = dataFileName + ".resource";
    int32_t generateLine = 0;
    int soundIndex = 0;
    int32_t formatLine = 0; // a rate, channels or seconds line
    for (const FieldAssignment& field : description.fields)
    {
        if (!IsAudioClipSourceField(field.path))
            continue;
        auto fail = [&](const std::string& message)
        { errors.push_back(FormatDescriptionError(sourcePath, field.line, message)); };
        std::string text;
        const bool quoted = ParseQuotedText(field.value, text);
        if (field.path == "generate")
        {
            generateLine = field.line;
            std::istringstream words(quoted ? text : std::string());
            std::vector<std::string> parts;
            for (std::string word; words >> word;)
                parts.push_back(word);
            kind = parts.empty() ? std::string() : parts[0];
            // Game sounds take an index in place of signal parameters, so they are checked here
            // and skip the rules below.
            if (quoted && IsGameSoundKind(kind))
            {
                if (parts.size() != 2 || !ParseGameSoundIndex(kind, parts[1], soundIndex))
                    fail("generate needs \"effect <0..40>\" or \"music <0..8>\", not " + field.value);
                continue;
            }
            // Counts the words including the kind: "sine 440 0.5" needs 3, and 0 marks an unknown
            // kind. The count is compared before parts[1] and parts.back() are read, so the order
            // of these conditions matters.
            const size_t wanted = kind == "sine" ? 3 : kind == "noise" ? 2 : kind == "silence" ? 1 : 0;
            if (!quoted || wanted == 0 || parts.size() != wanted ||
                (kind == "sine" && (!ParseNumber(parts[1], frequency) || frequency <= 0.0)) ||
                (wanted >= 2 &&
                 (!ParseNumber(parts.back(), amplitude) || amplitude < 0.0 || amplitude > 1.0)))
                fail("generate needs \"sine <Hz> <amplitude>\", \"noise <amplitude>\" or \"silence\" "
                     "(amplitude 0 "
                     "to 1), not " +
                     field.value);
        }
        // Remembered for the game sound check after the loop, which cannot be made here because
        // the generate line may come later.
        if (field.path == "rate" || field.path == "channels" || field.path == "seconds")
            formatLine = field.line;
        if (field.path == "rate" && !ParseWhole(field.value, 1000, 192000, rate))
            fail("rate needs a whole number of samples per second from 1000 to 192000, not " + field.value);
        else if (field.path == "channels" && !ParseWhole(field.value, 1, 8, channels))
            fail("channels needs a whole number from 1 to 8, not " + field.value);
        else if (field.path == "seconds" &&
                 (!ParseNumber(field.value, seconds) || seconds <= 0.0 || seconds > 600.0))
            fail("seconds needs a length above 0 and at most 600, not " + field.value);
        else if (field.path == "quality" &&
                 (!ParseNumber(field.value, quality) || quality < -0.1 || quality > 1.0))
            fail("quality needs a number from -0.1 to 1, not " + field.value);
        else if (field.path == "encoding")
        {
            encoding = nullptr;
            for (const Encoding& candidate : kEncodings)
                if (quoted && text == candidate.name)
                    encoding = &candidate;
            if (encoding == nullptr)
            {
                fail("encoding needs \"pcm8\", \"pcm16\", \"pcm24\", \"pcm32\", \"float32\" or \"vorbis\", "
                     "not " +
                     field.value);
                encoding = &kEncodings[1];
            }
        }
        else if (field.path == "resource")
        {
            // The data file's own name is refused because the encoded bytes need a file of their
            // own.
            if (!quoted || !IsPlainDataFileName(text) || text == dataFileName)
                fail("resource needs the quoted name of a file of the data folder other than this one, not " +
                     field.value);
            else
                resourceFile = text;
        }
    }
    if (IsGameSoundKind(kind) && formatLine != 0)
        errors.push_back(FormatDescriptionError(sourcePath, formatLine,
                                                "a game sound sets its own rate, channels and length"));
    // Stops only now, so that one run reports the errors of all fields together.
    if (errors.size() != errorsBefore)
        return false;
    // No generate line was given. A description without source fields is left alone and succeeds;
    // any other source field has nothing to act on, and the first one is reported.
    if (kind.empty())
    {
        for (const FieldAssignment& field : description.fields)
            if (IsAudioClipSourceField(field.path))
            {
                errors.push_back(
                    FormatDescriptionError(sourcePath, field.line, field.path + " needs a generate line"));
                return false;
            }
        return true;
    }
    if (resources == nullptr)
    {
        errors.push_back(FormatDescriptionError(
            sourcePath, generateLine, "a generated sound needs a data folder build for its resource file"));
        return false;
    }
    // 2 seconds at 22050 give 44100 frames. A very short length can round to none, as 0.0001 s at
    // 1000 does (0.1), and is refused below.
    uint64_t frames = (uint64_t)std::llround(seconds * (double)rate);
    GeneratedSound sound;
    const bool generated = IsGameSoundKind(kind)
                               ? GenerateGameSound(kind, soundIndex, sound)
                               : frames != 0 && GenerateSound(kind, frequency, (float)amplitude, (int)rate,
                                                              (int)channels, frames, sound);
    // The generator decides these for a game sound, so its values replace the defaults before the
    // clip's format is set.
    if (IsGameSoundKind(kind))
    {
        rate = sound.rate;
        channels = sound.channels;
        frames = sound.Frames();
    }
    if (!generated || frames == 0)
    {
        errors.push_back(FormatDescriptionError(sourcePath, generateLine, "the sound cannot be generated"));
        return false;
    }
    const std::vector<uint8_t> bytes = encoding->vorbis
                                           ? EncodeOggVorbis(sound, (float)quality)
                                           : EncodeWav(sound, encoding->bits, encoding->floatSamples);
    if (bytes.empty())
    {
        errors.push_back(FormatDescriptionError(sourcePath, generateLine, "the sound cannot be encoded"));
        return false;
    }
    // The first use of a name creates an empty file; later clips append to it. The offset must be
    // taken before the insert: after a first clip of 1000 bytes, the second starts at 1000.
    std::vector<uint8_t>& file = (*resources)[resourceFile];
    const uint64_t offset = file.size();
    file.insert(file.end(), bytes.begin(), bytes.end());
    // The length comes from the frames really made, not from the requested seconds: 0.0333 s at
    // 1000 gives 33 frames and a length of 0.033.
    clip.SetFormat((int32_t)rate, (int32_t)channels, encoding->bits, (float)((double)frames / (double)rate));
    clip.SetCompressionFormat(encoding->vorbis ? 1 : 0);
    clip.SetResource(StreamedResource(resourceFile.c_str(), offset, bytes.size()));
    return true;
}
