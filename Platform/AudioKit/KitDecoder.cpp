// The bytes of a sound and their decoding: PCM WAV and Ogg Vorbis, recognised by content. Headers are
// outside input: every size, count and rate is checked against the bytes that are really there.
#include <cmath>
#include <cstring>

#include <vorbis/vorbisfile.h>

#include "Platform/AudioKit/KitInternal.h"

namespace AudioKit
{
namespace
{
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 192000;
// With samples of at most 4 bytes this limits a WAV frame to 32 bytes, so the 4096 byte chunk in
// Decoder::Read holds at least 128 frames.
constexpr int kMaxChannels = 8;

uint32_t ReadLE32(const uint8_t* p)
{
    // Each byte is widened before the shift, because a byte of 128 or more shifted by 24 would not
    // fit a signed int. The bytes 44 AC 00 00 in hexadecimal give 44100.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t ReadLE16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

// libvorbisfile reads through these over the range.
size_t VorbisRead(void* destination, size_t size, size_t count, void* source)
{
    // Follows fread: the result counts whole items and not bytes. A size of 0 is answered here
    // because the division at the end could not handle it.
    if (size == 0)
        return 0;
    ByteSource& bytes = *static_cast<ByteSource*>(source);
    const uint64_t wanted = (uint64_t)size * count;
    const uint32_t got = bytes.Read(destination, wanted > UINT32_MAX ? UINT32_MAX : (uint32_t)wanted);
    return got / size;
}
int VorbisSeek(void* source, ogg_int64_t offset, int whence)
{
    ByteSource& bytes = *static_cast<ByteSource*>(source);
    // Follows fseek, with positions relative to the range and not to the whole file. The target is
    // worked out in 64 bits so that a negative result is seen. Going exactly to the end is
    // allowed, which the library uses to find the length.
    int64_t target = offset;
    if (whence == SEEK_CUR)
        target += bytes.position;
    else if (whence == SEEK_END)
        target += bytes.length;
    if (target < 0 || target > (int64_t)bytes.length)
        return -1;
    return bytes.Seek((uint32_t)target) ? 0 : -1;
}
long VorbisTell(void* source)
{
    return (long)static_cast<ByteSource*>(source)->position;
}

// The last page of a whole Ogg stream carries the end-of-stream flag and ends exactly at the range's end;
// a cut file does not.
bool OggEndsCleanly(ByteSource& bytes)
{
    // An Ogg page is at most 27 + 255 + 255 * 255 = 65307 bytes, so a window of 65536 holds the
    // whole last page.
    const uint32_t window = bytes.length < 65536 ? bytes.length : 65536;
    if (window < 27)
        return false;
    uint8_t* tail = static_cast<uint8_t*>(KitAlloc(window, kMemoryNormal));
    if (tail == nullptr)
        return false;
    bool clean = false;
    if (bytes.Seek(bytes.length - window) && bytes.Read(tail, window) == window)
    {
        // Searches backwards, so the first match with a complete segment table is the last page,
        // and that one alone decides. It starts 27 bytes before the end because a page header is
        // that long.
        for (int64_t at = (int64_t)window - 27; at >= 0; --at)
        {
            if (std::memcmp(tail + at, "OggS", 4) != 0)
                continue;
            // Byte 26 holds the number of segments, and the table after it holds their lengths. A
            // page at 1000 with segments of 255 and 10 ends at 1000 + 27 + 2 + 265 = 1294.
            const uint32_t segments = tail[at + 26];
            if ((uint32_t)at + 27 + segments > window)
                continue;
            uint32_t body = 0;
            for (uint32_t s = 0; s < segments; ++s)
                body += tail[at + 27 + s];
            const uint32_t end = (uint32_t)at + 27 + segments + body;
            clean = end == window && (tail[at + 5] & 0x04) != 0;
            break;
        }
    }
    KitFree(tail, kMemoryNormal);
    return clean;
}

Result OpenWav(Decoder& decoder)
{
    ByteSource& bytes = decoder.source;
    uint8_t header[12];
    if (bytes.length < 12 || !bytes.Seek(0) || bytes.Read(header, 12) != 12)
        return kErrFormat;
    const uint32_t riffSize = ReadLE32(header + 4);
    // The stored size leaves out the first 8 bytes of the file and includes the 4 of the form
    // name. The sum is made in 64 bits, since a size near the 32 bit limit would wrap and pass the
    // test.
    if (riffSize < 4 || (uint64_t)riffSize + 8 > bytes.length)
        return kErrFormat;
    const uint32_t end = riffSize + 8;
    bool haveFormat = false;
    uint16_t formatTag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0, byteRate = 0;
    uint32_t at = 12;
    while (at + 8 <= end)
    {
        uint8_t chunk[8];
        if (!bytes.Seek(at) || bytes.Read(chunk, 8) != 8)
            return kErrFormat;
        const uint32_t size = ReadLE32(chunk + 4);
        // Also in 64 bits, so that a huge chunk size cannot wrap round to a small end.
        const uint64_t bodyEnd = (uint64_t)at + 8 + size;
        if (bodyEnd > end)
            return kErrFormat;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            uint8_t fmt[40] = {};
            // The basic form has 16 bytes and the extensible one 40. Anything longer is read only
            // up to 40, and the chunk's full size still sets where the next one starts.
            if (size < 16 || bytes.Read(fmt, size < 40 ? size : 40) != (size < 40 ? size : 40))
                return kErrFormat;
            formatTag = ReadLE16(fmt);
            channels = ReadLE16(fmt + 2);
            rate = ReadLE32(fmt + 4);
            byteRate = ReadLE32(fmt + 8);
            blockAlign = ReadLE16(fmt + 12);
            bits = ReadLE16(fmt + 14);
            // The extensible form names its real format in the sub-format's first two bytes.
            if (formatTag == 0xFFFE)
            {
                if (size < 40)
                    return kErrFormat;
                formatTag = ReadLE16(fmt + 24);
            }
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            // The samples cannot be interpreted without a format, so a data chunk that comes first
            // is refused. The first data chunk ends the walk, and chunks after it are not looked
            // at.
            if (!haveFormat)
                return kErrFormat;
            const bool isFloat = formatTag == 3;
            if (formatTag != 1 && !isFloat)
                return kErrFormat;
            if (channels < 1 || channels > kMaxChannels || rate < (uint32_t)kMinRate ||
                rate > (uint32_t)kMaxRate)
                return kErrFormat;
            if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return kErrFormat;
            const uint32_t frameBytes = (uint32_t)channels * bits / 8;
            // The header states these values twice, and both must agree. Stereo with 16 bits at
            // 44100 needs a block of 4 bytes and 176400 bytes per second. The limits checked above
            // keep the product well inside 32 bits.
            if (blockAlign != frameBytes || byteRate != rate * frameBytes)
                return kErrFormat;
            // Only whole frames are accepted, so the frame count below is exact: 176400 bytes at 4
            // per frame are 44100 frames.
            if (size == 0 || size % frameBytes != 0)
                return kErrFormat;
            decoder.kind = kDecoderWav;
            decoder.channels = channels;
            decoder.rate = (int)rate;
            decoder.bits = bits;
            decoder.floatSamples = isFloat;
            decoder.soundFormat = isFloat ? kFormatPCMFloat
                                          : (bits == 8    ? kFormatPCM8
                                             : bits == 16 ? kFormatPCM16
                                             : bits == 24 ? kFormatPCM24
                                                          : kFormatPCM32);
            decoder.dataOffset = at + 8;
            decoder.bytesPerFrame = frameBytes;
            decoder.frames = size / frameBytes;
            decoder.position = 0;
            return bytes.Seek(decoder.dataOffset) ? kOK : kErrFormat;
        }
        // Chunks are padded to an even size.
        at = (uint32_t)(bodyEnd + (size & 1));
    }
    return kErrFormat;
}

Result OpenVorbis(Decoder& decoder)
{
    ByteSource& bytes = decoder.source;
    // The check leaves the source near its end, so it must go back to the start before the library
    // reads the headers.
    if (!OggEndsCleanly(bytes) || !bytes.Seek(0))
        return kErrFormat;
    OggVorbis_File* vorbis =
        static_cast<OggVorbis_File*>(KitAllocZero(sizeof(OggVorbis_File), kMemoryStreamDecode));
    if (vorbis == nullptr)
        return kErrMemory;
    // There is no close callback, so ov_clear leaves the source open and Decoder::Close closes it.
    const ov_callbacks callbacks = {&VorbisRead, &VorbisSeek, nullptr, &VorbisTell};
    // The library keeps the address of the decoder's own source, so the decoder must not be moved
    // or copied while it is open.
    if (ov_open_callbacks(&bytes, vorbis, nullptr, 0, callbacks) != 0)
    {
        KitFree(vorbis, kMemoryStreamDecode);
        return kErrFormat;
    }
    const vorbis_info* info = ov_info(vorbis, -1);
    const ogg_int64_t total = ov_pcm_total(vorbis, -1);
    // A file of several chained streams is refused, because rate and channel count could change
    // from one to the next while the decoder holds a single value for each.
    if (info == nullptr || info->channels < 1 || info->channels > kMaxChannels || info->rate < kMinRate ||
        info->rate > kMaxRate || total <= 0 || ov_streams(vorbis) != 1)
    {
        ov_clear(vorbis);
        KitFree(vorbis, kMemoryStreamDecode);
        return kErrFormat;
    }
    decoder.kind = kDecoderVorbis;
    decoder.vorbis = vorbis;
    decoder.channels = info->channels;
    decoder.rate = (int)info->rate;
    decoder.bits = 16;
    decoder.soundFormat = kFormatPCM16;
    // Only the last page's claim: the holders check it against what decodes.
    decoder.frames = (uint64_t)total;
    decoder.position = 0;
    // Stays at -1 until Decoder::Read meets an end of data before the claimed number of frames.
    decoder.endFound = -1;
    return kOK;
}

float ConvertSample(const uint8_t* p, int bits, bool isFloat)
{
    if (isFloat)
    {
        float value;
        std::memcpy(&value, p, 4);
        // NaN and infinity would stay in the state of every filter after the voice.
        return std::isfinite(value) ? value : 0.0f;
    }
    switch (bits)
    {
    case 8:
        // Samples of 8 bits are unsigned with silence at 128, so 0 gives -1 and 255 gives
        // 0.9921875.
        return ((int)p[0] - 128) * (1.0f / 128.0f);
    case 16:
        return (float)(int16_t)ReadLE16(p) * (1.0f / 32768.0f);
    case 24:
    {
        // The three bytes go into the upper part of the word, which puts their sign bit at the
        // top. Shifting down by 8 then spreads the sign: FF FF FF becomes FFFFFF00 and then -1.
        const int32_t value =
            (int32_t)(((uint32_t)p[0] << 8) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 24));
        return (float)(value >> 8) * (1.0f / 8388608.0f);
    }
    default:
        // Goes through double because a float holds only 24 significant bits, and the value is
        // thus rounded just once, at the end.
        return (float)((double)(int32_t)ReadLE32(p) * (1.0 / 2147483648.0));
    }
}
} // namespace

uint32_t ByteSource::Read(void* destination, uint32_t size)
{
    if (position >= length)
        return 0;
    // A request that goes past the end is shortened and not refused, so callers compare the
    // returned count with what they asked for.
    if (size > length - position)
        size = length - position;
    if (memory != nullptr)
    {
        std::memcpy(destination, memory + base + position, size);
        position += size;
        return size;
    }
    if (read == nullptr || handle == nullptr)
        return 0;
    const uint32_t absolute = base + position;
    // The handle's real position is remembered, so reads that follow one another need no seek.
    // ByteSource::Seek moves only the logical position, and the difference shows up here.
    if (filePosition != absolute)
    {
        if (seek(handle, absolute, fileUserData) != kOK)
            return 0;
        filePosition = absolute;
    }
    uint32_t got = 0;
    const Result result = read(handle, destination, size, &got, fileUserData);
    if (result != kOK && result != kErrFileEOF)
    {
        // After a failed read the handle's position is unknown. This value forces a seek before
        // the next read.
        filePosition = UINT32_MAX;
        return 0;
    }
    // The count comes from a callback. A larger one would move the position past the bytes that
    // were asked for.
    if (got > size)
        got = size;
    position += got;
    filePosition = absolute + got;
    return got;
}

bool ByteSource::Seek(uint32_t target)
{
    if (target > length)
        return false;
    position = target;
    return true;
}

void ByteSource::Close()
{
    if (handle != nullptr && close != nullptr)
        close(handle, fileUserData);
    // Clearing the handle makes a second Close do nothing.
    handle = nullptr;
}

Result OpenByteSource(SystemImpl& system, const char* name, const CreateSoundExInfo* exInfo, ByteSource& out)
{
    out = ByteSource();
    out.system = &system;
    FileOpenCallback open = system.fileOpen;
    out.close = system.fileClose;
    out.read = system.fileRead;
    out.seek = system.fileSeek;
    // A caller's open callback replaces all four functions together, so a handle opened by one set
    // is not passed to the other. Close may be missing; read and seek may not.
    if (exInfo != nullptr && exInfo->userOpen != nullptr)
    {
        open = exInfo->userOpen;
        out.close = exInfo->userClose;
        out.read = exInfo->userRead;
        out.seek = exInfo->userSeek;
    }
    if (open == nullptr || out.read == nullptr || out.seek == nullptr)
        return kErrFileNotFound;
    uint32_t fileSize = 0;
    void* handle = nullptr;
    const Result opened = open(name, 0, &fileSize, &handle, &out.fileUserData);
    if (opened != kOK || handle == nullptr)
        return opened != kOK ? opened : kErrFileNotFound;
    out.handle = handle;
    out.filePosition = 0;
    const uint32_t offset = exInfo != nullptr ? exInfo->fileOffset : 0;
    uint32_t length = exInfo != nullptr ? exInfo->length : 0;
    // The range must lie inside the file: nothing past it is ever read.
    if (offset > fileSize || (length != 0 && length > fileSize - offset))
    {
        out.Close();
        return kErrFormat;
    }
    if (length == 0)
        length = fileSize - offset;
    out.base = offset;
    out.length = length;
    out.position = 0;
    return kOK;
}

Result Decoder::Open(ByteSource& bytes)
{
    // The decoder takes the source over and empties the caller's copy, so just one of them closes
    // the handle. This holds when opening fails too, so Decoder::Close is needed in that case as
    // well.
    source = bytes;
    bytes = ByteSource();
    uint8_t magic[12] = {};
    if (source.length < 12 || !source.Seek(0) || source.Read(magic, 12) != 12)
        return kErrFormat;
    if (std::memcmp(magic, "RIFF", 4) == 0 && std::memcmp(magic + 8, "WAVE", 4) == 0)
        return OpenWav(*this);
    if (std::memcmp(magic, "OggS", 4) == 0)
        return OpenVorbis(*this);
    return kErrFormat;
}

int64_t Decoder::Read(float* destination, int64_t wanted)
{
    if (wanted <= 0 || position >= frames)
        return 0;
    // The result can be smaller than what was wanted, at the end or after a failed read, and is 0
    // once position reaches frames.
    if ((uint64_t)wanted > frames - position)
        wanted = (int64_t)(frames - position);
    int64_t done = 0;
    if (kind == kDecoderWav)
    {
        uint8_t chunk[4096];
        const uint32_t framesPerChunk = (uint32_t)sizeof(chunk) / bytesPerFrame;
        // The byte offset is worked out from position on each call, which is why Decoder::Seek has
        // nothing more to do for WAV than store the frame.
        if (!source.Seek(dataOffset + (uint32_t)(position * bytesPerFrame)))
            return 0;
        const int sampleBytes = bits / 8;
        while (done < wanted)
        {
            const uint32_t take =
                (uint32_t)((wanted - done) < framesPerChunk ? (wanted - done) : framesPerChunk);
            // The division drops an incomplete frame at the end of a short read.
            const uint32_t got = source.Read(chunk, take * bytesPerFrame) / bytesPerFrame;
            for (uint32_t f = 0; f < got; ++f)
                for (int c = 0; c < channels; ++c)
                    destination[(done + f) * channels + c] = ConvertSample(
                        chunk + f * bytesPerFrame + (uint32_t)(c * sampleBytes), bits, floatSamples);
            done += got;
            if (got < take)
                break;
        }
    }
    else if (kind == kDecoderVorbis)
    {
        while (done < wanted)
        {
            float** pcm = nullptr;
            int section = 0;
            const int64_t ask = wanted - done > 4096 ? 4096 : wanted - done;
            // The library decodes from its own position, which Decoder::Seek keeps in step with
            // this one. It may return fewer frames than asked, so the loop goes on until enough
            // are there.
            const long got = ov_read_float(vorbis, &pcm, (int)ask, &section);
            if (got == 0)
            {
                // The data ends before the claim.
                endFound = (int64_t)position + done;
                break;
            }
            if (got < 0)
                break;
            for (long f = 0; f < got; ++f)
                for (int c = 0; c < channels; ++c)
                {
                    const float value = pcm[c][f];
                    // The library gives one array per channel, and they are interleaved here.
                    // Values that are not finite become silence, as in ConvertSample.
                    destination[(done + f) * channels + c] = std::isfinite(value) ? value : 0.0f;
                }
            done += got;
        }
    }
    position += (uint64_t)done;
    return done;
}

bool Decoder::Seek(uint64_t frame)
{
    if (frame > frames)
        return false;
    // The library seeks first, so a failure leaves position where it was. A frame equal to frames
    // is allowed and makes the next Read return 0.
    if (kind == kDecoderVorbis && ov_pcm_seek(vorbis, (ogg_int64_t)frame) != 0)
        return false;
    position = frame;
    return true;
}

void Decoder::Close()
{
    if (vorbis != nullptr)
    {
        // The library's state goes before the source it reads from. ov_clear frees what the
        // structure holds, and KitFree then frees the structure, which OpenVorbis allocated.
        ov_clear(vorbis);
        KitFree(vorbis, kMemoryStreamDecode);
        vorbis = nullptr;
    }
    source.Close();
    kind = kDecoderNone;
}
} // namespace AudioKit
