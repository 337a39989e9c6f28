#pragma once
// Where an AudioClip description takes its sound from, instead of the stored format fields:
//   generate = "sine 440 0.5"   a generated signal: "sine <Hz> <amplitude>", "noise <amplitude>", "silence"
//   rate = 22050                samples per second, 1000 .. 192000 (44100)
//   channels = 1                1 .. 8 (1)
//   seconds = 2                 length, above 0 and at most 600 (1)
//   encoding = "vorbis"         "pcm8", "pcm16", "pcm24", "pcm32", "float32" (a WAV file) or "vorbis"
//   ("pcm16") quality = 0.4               Vorbis quality, -0.1 .. 1 (0.4) resource = "sounds.resource"  the
//   resource file that gets the encoded bytes ("<data file>.resource")
// The builder sets "m_Frequency", "m_Channels", "m_BitsPerSample", "m_Length", "m_CompressionFormat" and
// "m_Resource"; the encoded bytes are appended to the resource file of the data folder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Tools/DataBuild/TextDescription.h"

class AudioClip;

// The resource files of one build by name, with their bytes.
using ResourceFiles = std::map<std::string, std::vector<uint8_t>>;

bool IsAudioClipSourceField(const std::string& path);
// Applies the source statements of the description to the clip; nothing when it has none. False, with
// "<file>:<line>: <message>" errors, when a source cannot be used or there is no resource output.
bool ApplyAudioClipSources(AudioClip& clip, const ObjectDescription& description,
                           const std::string& dataFileName, ResourceFiles* resources,
                           const std::string& sourcePath, DescriptionErrors& errors);
