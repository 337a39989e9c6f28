/*
 * Synthesises short sounds and turns them into complete audio files held in memory. GenerateSound
 * checks its recipe and fills a GeneratedSound with interleaved floats; EncodeWav and
 * EncodeOggVorbis then read that struct without changing it and return the file's bytes. Noise
 * starts from a constant seed and the Ogg stream has a constant serial number, so neither brings a
 * varying value into the output.
 */
#include "Tools/AudioEncode/AudioEncode.h"

#include <cmath>
#include <cstring>

#include <vorbis/vorbisenc.h>

namespace
{
// Writes the lowest bytes of value, least significant first, whatever the machine's byte order:
// 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00. Higher bytes are dropped, which is how a negative
// 24-bit sample keeps its two's complement form.
void PutLE(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back((uint8_t)(value >> (8 * i)));
}

// Copies header and body at once, because an ogg_page only points into the stream's own buffers,
// which later stream calls reuse.
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}
} // namespace

bool GenerateSound(const std::string& kind, double frequency, float amplitude, int rate, int channels,
                   uint64_t frames, GeneratedSound& out)
{
    // The amplitude test is a negated range so that NaN is refused too. All checks come before out
    // is touched, so a refused recipe leaves it as it was.
    if (rate < 1000 || rate > 192000 || channels < 1 || channels > 8 || frames > (1ull << 28) ||
        !(amplitude >= 0.0f && amplitude <= 1.0f))
        return false;
    // A sine must stay below half the sample rate: at 44100, a frequency of 22050 is refused.
    if (kind == "sine" && !(frequency > 0.0 && frequency < rate / 2.0))
        return false;
    if (kind != "sine" && kind != "noise" && kind != "silence")
        return false;
    out.rate = rate;
    out.channels = channels;
    out.samples.assign((size_t)frames * (size_t)channels, 0.0f);
    uint32_t seed = 0x12345678u;
    for (uint64_t f = 0; f < frames; ++f)
    {
        float value = 0.0f;
        if (kind == "sine")
            value = (float)(amplitude * std::sin(2.0 * 3.14159265358979323846 * frequency * (double)f / rate));
        else if (kind == "noise")
        {
            // xorshift32: the same noise on every machine.
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            // The shift leaves 24 bits, 0 to 16777215; dividing by 2^23 and subtracting 1 maps
            // them to -1 up to just below 1.
            value = amplitude * ((float)(seed >> 8) / 8388608.0f - 1.0f);
        }
        for (int c = 0; c < channels; ++c)
            out.samples[(size_t)f * (size_t)channels + (size_t)c] = value;
    }
    return true;
}

std::vector<uint8_t> EncodeWav(const GeneratedSound& sound, int bits, bool floatSamples)
{
    // For 16-bit stereo this gives 2 bytes per sample and 4 per frame.
    const uint32_t sampleBytes = (uint32_t)(floatSamples ? 4 : bits / 8);
    const uint32_t frameBytes = sampleBytes * (uint32_t)sound.channels;
    const uint32_t dataBytes = (uint32_t)sound.Frames() * frameBytes;
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte tag and size: 44 header bytes minus 8 is 36.
    PutLE(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(out, 16, 4);
    // Format tag 3 means IEEE float, 1 means integer PCM.
    PutLE(out, floatSamples ? 3 : 1, 2);
    PutLE(out, (uint32_t)sound.channels, 2);
    PutLE(out, (uint32_t)sound.rate, 4);
    PutLE(out, (uint32_t)sound.rate * frameBytes, 4);
    PutLE(out, frameBytes, 2);
    PutLE(out, floatSamples ? 32 : (uint32_t)bits, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE(out, dataBytes, 4);
    for (float v : sound.samples)
    {
        // Samples beyond full scale are clipped, since rounding them into an integer format would
        // wrap. 8-bit WAV is unsigned around 128, so -1, 0 and 1 become 1, 128 and 255.
        const double clamped = v < -1.0f ? -1.0 : (v > 1.0f ? 1.0 : (double)v);
        if (floatSamples)
        {
            uint32_t word;
            const float f = (float)clamped;
            std::memcpy(&word, &f, 4);
            PutLE(out, word, 4);
        }
        else if (bits == 8)
            out.push_back((uint8_t)std::lround(clamped * 127.0 + 128.0));
        else
        {
            // Signed full scale, 32767 for 16 bits; -1 becomes -32767, so both signs scale alike.
            const double scale = (double)((1u << (bits - 1)) - 1u);
            PutLE(out, (uint32_t)(int32_t)std::lround(clamped * scale), bits / 8);
        }
    }
    return out;
}

std::vector<uint8_t> EncodeOggVorbis(const GeneratedSound& sound, float quality)
{
    std::vector<uint8_t> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, sound.channels, sound.rate, quality) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed serial number: the same sound gives the same bytes.
    ogg_stream_init(&stream, 0x56657865);
    ogg_packet header, commentPacket, codebook;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebook);
    ogg_page page;
    // Flushing ends the page after the three headers, because Vorbis audio has to begin on a fresh
    // page.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);
    const size_t frames = sound.Frames();
    size_t at = 0;
    bool done = false;
    while (!done)
    {
        // 10000 frames go in as 4096, 4096 and 1808; the following chunk of 0 tells the encoder
        // that the input has ended.
        const size_t chunk = frames - at < 4096 ? frames - at : 4096;
        if (chunk == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, (int)chunk);
            // The encoder wants one array per channel, so the interleaved samples are split here.
            for (size_t f = 0; f < chunk; ++f)
                for (int c = 0; c < sound.channels; ++c)
                    buffer[c][f] = sound.samples[(at + f) * (size_t)sound.channels + (size_t)c];
            vorbis_analysis_wrote(&dsp, (int)chunk);
            at += chunk;
        }
        // Drains every block that is ready before more input is given; one chunk may yield none or
        // several.
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page))
                        done = true;
                }
            }
        }
        // After the end mark no more input may follow, so the loop ends even if no end-of-stream
        // page came out.
        if (chunk == 0)
            done = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);
    // Teardown runs from the dependent states back to info, which block and dsp were built on and
    // which must be cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
