// The mix of one block: voices (resampled, panned, delayed), the DSP graph pulled from the output unit,
// and the channel calls and their 3D parameters.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include <samplerate.h>

#include "Platform/AudioKit/KitInternal.h"

namespace AudioKit
{
namespace
{
// Both the size of a channel's feed buffer, allocated in StartChannelVoice, and the most
// FeedResampler writes into it per call. The two uses must share this number, or the feed would
// overrun its buffer.
constexpr uint32_t kFeedFrames = 256;
// Multiplied by the system's distanceFactor in UpdateChannels3D, which turns it into the units of
// the positions and velocities.
constexpr float kSpeedOfSound = 340.0f;

// Turns the system's resample method into a libsamplerate converter; numbers other than 0, 1 and 2
// give the medium sinc. The voices' converters, the prepared frames and the loop seam all choose
// through here, so one method number means the same filter in each.
int ConverterFor(int method)
{
    switch (method)
    {
    case 0:
        return SRC_ZERO_ORDER_HOLD;
    case 1:
        return SRC_LINEAR;
    case 2:
        return SRC_SINC_FASTEST;
    default:
        return SRC_SINC_MEDIUM_QUALITY;
    }
}

// How far, in source frames, the converter's filter reaches on each side of the frame it makes (a bound
// with room: libsamplerate's filters reach about 20 and 46 frames at ratios of 1 and more, and widen as
// the ratio falls below 1).
int64_t FilterReach(int method, double ratio)
{
    const int converter = ConverterFor(method);
    const double base = converter == SRC_SINC_FASTEST ? 32.0 : converter == SRC_SINC_MEDIUM_QUALITY ? 64.0 : 2.0;
    // Below ratio 1 the reach grows by 1 / ratio: with the fastest sinc it is 32 source frames at
    // ratio 2, but 32 * 2 = 64 at ratio 0.5.
    return (int64_t)std::ceil(base * std::max(1.0, 1.0 / ratio));
}

// Output frames on each side of a loop point whose conversion sees across it.
int64_t SeamOutputFrames(int method, double ratio)
{
    // The reach is in source frames, so the ratio converts it: the fastest sinc at ratio 2 gives
    // 32 * 2 + 1 = 65 output frames, at ratio 0.5 it gives 64 * 0.5 + 1 = 33.
    return (int64_t)std::ceil((double)FilterReach(method, ratio) * ratio) + 1;
}

// Frames of a decoded sample in memory.
struct MemoryFrames : FrameReader
{
    // Interleaved frames, not owned. Read has no range check of its own: it relies on
    // ReadInPlayOrder asking for frames inside the sound or its loop.
    const float* samples;
    int channels;
    int64_t Read(int64_t first, int64_t count, float* destination) override
    {
        std::memcpy(destination, samples + first * channels, sizeof(float) * (size_t)(count * channels));
        return count;
    }
};

// Frames of a decoded sample added straight into the mix with the voice's gains: no copy of the samples
// and loops the compiler can keep tight for the common mono and stereo cases into stereo.
struct MixingFrames : FrameReader
{
    // Read ignores its destination and adds to out, so ReadInPlayOrder cannot reverse what it
    // delivers. Use this reader for forward play; backward voices go through MemoryFrames and the
    // scratch buffer.
    const float* samples;
    int channels;
    // Moves on with each Read, so one reader fills one continuous stretch of the mix, also when a
    // loop turn splits that stretch into several reads.
    float* out;
    int outChannels;
    // Indexed by output channel, then sound channel. Points at the caller's local array, so the
    // reader must not outlive it.
    const float (*gains)[8];
    int64_t Read(int64_t first, int64_t count, float*) override
    {
        const float* __restrict in = samples + first * channels;
        float* __restrict target = out;
        if (outChannels == 2 && channels == 1)
        {
            const float left = gains[0][0], right = gains[1][0];
            for (int64_t f = 0; f < count; ++f)
            {
                target[2 * f] += in[f] * left;
                target[2 * f + 1] += in[f] * right;
            }
        }
        else if (outChannels == 2 && channels == 2 && gains[0][1] == 0.0f && gains[1][0] == 0.0f)
        {
            // Taken when neither side leaks into the other, as with a stereo sound in 2D. A stereo
            // sound in 3D can have cross gains from ComputeGains and then needs the general loop
            // below.
            const float left = gains[0][0], right = gains[1][1];
            for (int64_t f = 0; f < count; ++f)
            {
                target[2 * f] += in[2 * f] * left;
                target[2 * f + 1] += in[2 * f + 1] * right;
            }
        }
        else
        {
            // ComputeGains fills at most rows 0 and 1, so voices add to the first two output
            // channels and leave wider outputs' other channels alone.
            const int rows = outChannels < 2 ? outChannels : 2;
            for (int64_t f = 0; f < count; ++f)
                for (int o = 0; o < rows; ++o)
                {
                    float value = 0.0f;
                    for (int i = 0; i < channels; ++i)
                        value += gains[o][i] * in[f * channels + i];
                    target[f * outChannels + o] += value;
                }
        }
        // The next read, perhaps from the other side of a loop turn, goes on where this one
        // stopped.
        out += count * outChannels;
        return count;
    }
};

// A looping voice's prepared frames with those around the loop point taken from the seam: the frames
// before the loop's end always, those from the loop's start when the voice came there by turning.
struct SeamFrames : FrameReader
{
    // Does the actual mixing. Its samples pointer is switched between the seam and the plain
    // frames for each piece, and put back before Read returns.
    MixingFrames* plain;
    // Holds 2 * width frames: first those that end at the loop's end, then those from the loop's
    // start on, converted as one continuous run by PrepareLoopSeam.
    const float* seam;
    const float* plainSamples;
    // All counted in prepared output frames; loopEnd is the last frame of the loop, not one past
    // it.
    int64_t width, loopStart, loopEnd;
    // Where the last read ended, to tell a turn at the loop's end from a start or a seek.
    int64_t lastEnd;
    // Points at the channel's outputWrapped, because this reader lives for one block while a turn
    // near a block's end still matters in the next.
    bool* wrapped;
    int64_t Read(int64_t first, int64_t count, float* destination) override
    {
        // A read that does not follow on from the last one is a jump. With a loop of 100 to 999, a
        // read at 100 after one that ended at 1000 is a turn; any other jump clears the flag,
        // since the loop's start then has its ordinary history.
        if (first != lastEnd)
            *wrapped = first == loopStart && lastEnd == loopEnd + 1;
        lastEnd = first + count;
        // First frame replaced by the seam: with width 65 and loopEnd 999 it is 935, so frames 935
        // to 999 are seam frames 0 to 64.
        const int64_t endFirst = loopEnd + 1 - width;
        int64_t done = 0;
        // Each pass handles a piece that lies within one region. PrepareLoopSeam accepts loops of
        // at least 2 * width frames, so the start and end regions do not overlap.
        while (done < count)
        {
            const int64_t at = first + done;
            int64_t take = count - done;
            if (at >= endFirst)
            {
                plain->samples = seam;
                done += plain->Read(at - endFirst, std::min(take, loopEnd + 1 - at), destination);
            }
            else if (*wrapped && at >= loopStart && at < loopStart + width)
            {
                // The seam's second half begins at index width, which is the loop's first frame.
                plain->samples = seam;
                done += plain->Read(width + at - loopStart, std::min(take, loopStart + width - at), destination);
            }
            else
            {
                // Pieces stop at the next region border, so that the following pass chooses its
                // source afresh; without the limit a long read would run past the loop's end
                // region.
                plain->samples = plainSamples;
                if (at < loopStart)
                    take = std::min(take, loopStart - at);
                else if (at < loopStart + width)
                    take = std::min(take, loopStart + width - at);
                done += plain->Read(at, std::min(take, endFirst - at), destination);
            }
        }
        plain->samples = plainSamples;
        return count;
    }
};

// Frames of a voice's own decoder.
struct DecoderFrames : FrameReader
{
    Decoder* decoder;
    int64_t Read(int64_t first, int64_t count, float* destination) override
    {
        // Seeks when the decoder is not already at the wanted frame, so steady forward play
        // decodes on without seeking. The -1 makes ReadInPlayOrder stop and report the end.
        if (decoder->position != (uint64_t)first && !decoder->Seek((uint64_t)first))
            return -1;
        return decoder->Read(destination, count);
    }
};

// Frames of the voice in play order, from its own position.
int64_t ReadVoice(ChannelImpl& channel, float* destination, int64_t frames)
{
    // Tries three sources in order: the sound's stream, its decoded samples in memory, then the
    // voice's own decoder. The result can be shorter than asked; endOfSound is raised below when
    // the shortfall came from an end.
    SoundImpl& sound = *channel.sound;
    const bool loop = (channel.mode & kModeLoopNormal) != 0;
    if (sound.stream != nullptr)
    {
        const int64_t got = ReadStream(channel, destination, frames, channel.system->clockDriven);
        // A real end the stream thread found turns the voice's loop at the same frame as the stream's.
        TakeStreamEnd(sound);
        // The frames came from the stream; the voice's own position follows them.
        struct Skip : FrameReader
        {
            // Satisfies the parameter type. SkipInPlayOrder passes no destination, so
            // ReadInPlayOrder counts frames without calling this.
            int64_t Read(int64_t, int64_t count, float*) override { return count; }
        } skip;
        bool ended = false;
        // Moves playPosition by the frames really received, with the same loop rules as a normal
        // read, so that a seek, a turn or getPosition starts from the right frame.
        SkipInPlayOrder(skip, (int64_t)sound.frames, channel.playPosition, channel.direction, loop,
                        sound.loopStart, sound.loopEnd, got, ended);
        return got;
    }
    bool ended = false;
    int64_t got = 0;
    if (sound.samples != nullptr)
    {
        MemoryFrames reader;
        reader.samples = sound.samples;
        reader.channels = sound.channels;
        got = ReadInPlayOrder(reader, sound.channels, (int64_t)sound.frames, channel.playPosition,
                              channel.direction, loop, sound.loopStart, sound.loopEnd, destination, frames,
                              ended);
    }
    else if (channel.decoder != nullptr)
    {
        // The decoder belongs to this voice, so other voices of the same sound can stand at other
        // positions.
        DecoderFrames reader;
        reader.decoder = channel.decoder;
        got = ReadInPlayOrder(reader, sound.channels, (int64_t)sound.frames, channel.playPosition,
                              channel.direction, loop, sound.loopStart, sound.loopEnd, destination, frames,
                              ended);
        // The data ended short of its claim: that is the sound's length from now on, and a loop turns
        // there at once.
        if (ShortenSound(sound, channel.decoder->endFound) && loop && got < frames)
            got += ReadInPlayOrder(reader, sound.channels, (int64_t)sound.frames, channel.playPosition,
                                   channel.direction, loop, sound.loopStart, sound.loopEnd,
                                   destination + got * sound.channels, frames - got, ended);
    }
    else
        ended = true;
    // A read that ends exactly on the last frame is full and raises nothing; the end is noticed by
    // the next read, which gets no frames.
    if (got < frames && ended)
        channel.endOfSound = true;
    return got;
}

// The input callback of the channel's converter: src_callback_read calls it when it needs more
// source frames, and data is the channel given to src_callback_new. Returning 0 tells
// libsamplerate that the input is over.
long FeedResampler(void* data, float** out)
{
    ChannelImpl& channel = *static_cast<ChannelImpl*>(data);
    *out = channel.feed;
    if (channel.sound == nullptr || channel.feedEnded)
        return 0;
    // Up to kFeedFrames frames are taken here whatever the output needs, so playPosition runs
    // somewhat ahead of what is heard while a converter is in use.
    const long got = (long)ReadVoice(channel, channel.feed, kFeedFrames);
    // The feed runs ahead of the output: the sound's end here is only the converter's end of input, and the
    // voice ends when the converter has drained.
    if (channel.endOfSound)
    {
        // feedEnded keeps later calls from reading past the end while the converter drains. It is
        // cleared wherever the converter is reset.
        channel.feedEnded = true;
        channel.endOfSound = false;
    }
    return got;
}

// Walks from the group up through its parents. Volume is returned as a product; pitch, muted and
// paused are folded into the caller's values, so the caller must start them with its own state. A
// group at 0.5 under a parent at 0.8 gives 0.4, and a null group gives 1.
float GroupProduct(ChannelGroupImpl* group, bool& muted, bool& paused, float& pitch)
{
    float volume = 1.0f;
    for (ChannelGroupImpl* g = group; g != nullptr; g = g->parent)
    {
        volume *= g->volume;
        pitch *= g->pitch;
        muted = muted || g->mute;
        paused = paused || g->paused;
    }
    return volume;
}

// The gain from each sound channel to each output channel.
void ComputeGains(SystemImpl& system, ChannelImpl& channel, int soundChannels, float volume,
                  float gains[8][8])
{
    // The whole table is cleared because the mixing loops read every sound channel's column, and a
    // mono output fills row 0 alone. The table has eight columns, so soundChannels must not exceed
    // 8.
    for (int o = 0; o < 8; ++o)
        for (int i = 0; i < 8; ++i)
            gains[o][i] = 0.0f;
    // For a voice without the 3D mode this is 0, which removes the 3D gains from the blend below
    // and with them the effect of distance.
    const float level3D = (channel.mode & kMode3D) ? channel.panLevel3D : 0.0f;
    auto panGains = [](int soundChannels, int index, float pan, float& left, float& right)
    {
        if (soundChannels == 1)
        {
            // Constant power: the centre is -3 dB on each side.
            const float angle = (pan + 1.0f) * 0.78539816f;
            // Pan -1 gives angle 0 and gains 1 and 0; pan 0 gives a quarter of pi and about 0.707
            // on both sides; pan 1 puts everything on the right.
            left = std::cos(angle);
            right = std::sin(angle);
            return;
        }
        // Wider sounds keep their channels and pan by balance; odd channels are the right side.
        const bool isRight = (index & 1) != 0;
        // Balance lowers the side the pan moves away from and leaves the other at 1: pan 0.5 gives
        // left channels 0.5 and right channels 1.
        const float side = isRight ? (pan >= 0.0f ? 1.0f : 1.0f + pan) : (pan <= 0.0f ? 1.0f : 1.0f - pan);
        left = isRight ? 0.0f : side;
        right = isRight ? side : 0.0f;
    };
    for (int i = 0; i < soundChannels; ++i)
    {
        float l2 = 0, r2 = 0, l3 = 0, r3 = 0;
        panGains(soundChannels, i, channel.pan, l2, r2);
        // In 3D the sound is first placed as if it were a single point, whatever its number of
        // channels.
        panGains(1, 0, channel.pan3D, l3, r3);
        if (soundChannels > 1)
        {
            // A wide sound in 3D keeps half its own image around its position.
            float ls = 0, rs = 0;
            panGains(soundChannels, i, 0.0f, ls, rs);
            // For a stereo sound fully to the right (pan3D 1), the left channel gets 0.5 * (1 + 0)
            // on the left and 0.5 * (0 + 1) on the right. This is where the cross gains come from.
            l3 = 0.5f * (ls + l3);
            r3 = 0.5f * (rs + r3);
        }
        // Distance acts on the 3D part alone, so a panLevel3D of 0.5 keeps half of the 2D level
        // however far the source is.
        l3 *= channel.attenuation3D;
        r3 *= channel.attenuation3D;
        const float left = (1.0f - level3D) * l2 + level3D * l3;
        const float right = (1.0f - level3D) * r2 + level3D * r3;
        // One output takes the mean of both sides: a centred mono sound gets 0.5 * (0.707 +
        // 0.707), about 0.707 of its volume.
        if (system.outputChannels == 1)
            gains[0][i] = 0.5f * (left + right) * volume;
        else
        {
            gains[0][i] = left * volume;
            gains[1][i] = right * volume;
        }
    }
}

// A voice at its sound's own rate, from the frames prepared at the output's rate: added into sum with
// its gains (or, silent, only moved on), its position kept in both domains. False when nothing was added.
bool MixPreparedVoice(SystemImpl& system, ChannelImpl& channel, float* sum, uint32_t begin, uint32_t frames,
                      float mix, float volume, bool silent)
{
    SoundImpl& sound = *channel.sound;
    const int64_t length = (int64_t)sound.outputFrames;
    // A negative position means that playPosition holds the truth: a start, a seek, a change of
    // direction or a spell on another path leaves it so. It is then worked out anew from the
    // source frame.
    if (channel.outputPosition < 0)
    {
        channel.outputPosition = std::min(SourceToOutputFrame(sound, channel.playPosition), length);
        // A voice placed here did not arrive by a loop turn, so the loop's start must sound with
        // its ordinary history.
        channel.outputWrapped = false;
    }
    int64_t loopStart = 0, loopEnd = 0;
    PreparedLoop(sound, loopStart, loopEnd);
    const bool loop = (channel.mode & kModeLoopNormal) != 0;
    bool ended = false;
    int64_t got = 0;
    if (silent)
    {
        struct Skip : FrameReader
        {
            int64_t Read(int64_t, int64_t count, float*) override { return count; }
        } skip;
        const int64_t from = channel.outputPosition;
        SkipInPlayOrder(skip, length, channel.outputPosition, 1, loop, loopStart, loopEnd, frames, ended);
        // The skip reports no count. An end is noted as 0 frames, so that the check below raises
        // endOfSound for silent voices as well.
        got = ended ? 0 : (int64_t)frames;
        // Play is forward here, so a smaller position than before means that the voice turned.
        // Noting it lets the seam be used if the voice becomes audible just after the loop's
        // start.
        if (channel.outputPosition < from)
            channel.outputWrapped = true;
    }
    else
    {
        float gains[8][8];
        ComputeGains(system, channel, sound.channels, volume * mix, gains);
        MixingFrames reader;
        reader.samples = sound.outputSamples;
        reader.channels = sound.channels;
        // A voice that starts inside the block is added from its begin frame on.
        reader.out = sum + (size_t)begin * (size_t)system.outputChannels;
        reader.outChannels = system.outputChannels;
        reader.gains = gains;
        // Without a finished seam the loop still plays, from the plain prepared frames on both
        // sides of the turn.
        if (loop && sound.seamReady)
        {
            SeamFrames seam;
            seam.plain = &reader;
            seam.seam = sound.seamSamples;
            seam.plainSamples = sound.outputSamples;
            seam.width = sound.seamFrames;
            seam.loopStart = loopStart;
            seam.loopEnd = loopEnd;
            // Starting from the present position makes the first read count as a continuation,
            // which keeps outputWrapped from the last block.
            seam.lastEnd = channel.outputPosition;
            seam.wrapped = &channel.outputWrapped;
            // Nothing is written to the scratch buffer, but it must be passed: with a null
            // destination ReadInPlayOrder would only count frames and add nothing to the mix.
            got = ReadInPlayOrder(seam, sound.channels, length, channel.outputPosition, 1, loop, loopStart, loopEnd,
                                  system.voiceScratch, frames, ended);
        }
        else
            got = ReadInPlayOrder(reader, sound.channels, length, channel.outputPosition, 1, loop, loopStart,
                                  loopEnd, system.voiceScratch, frames, ended);
    }
    // Keeps the source position in step, so getPosition, a seek or a change to the converter path
    // finds the voice where it is heard. The prepared length need not map back to exactly the
    // sound's length, hence the limit.
    channel.playPosition = std::min(OutputToSourceFrame(sound, channel.outputPosition), (int64_t)sound.frames);
    if (got < (int64_t)frames && ended)
        channel.endOfSound = true;
    return !silent;
}

// Renders the part [begin, end) of the block of one voice, added into sum (output channels). False
// when nothing was added to sum.
bool RenderVoice(SystemImpl& system, ChannelImpl& channel, float* sum, uint32_t begin, uint32_t end,
                 float mix, float volume, float pitchProduct, bool silent)
{
    const uint32_t frames = end - begin;
    if (frames == 0)
        return false;
    // Four ways lead from here: a played unit, prepared frames, a direct mix at ratio 1, or the
    // converter. The prepared and direct ways add to sum themselves and return; the others leave
    // their frames in this buffer for the mixing at the end.
    float* scratch = system.voiceScratch;
    int soundChannels = system.outputChannels;
    uint32_t made = 0;
    if (channel.sourceDSP != nullptr)
    {
        // A played unit: its output at the output's rate, unresampled.
        DSPImpl& source = *channel.sourceDSP;
        // A played unit has no input signal, so it is given silence. The same buffer stands in as
        // the output when the unit is bypassed or has no read function.
        std::memset(source.inBuffer, 0, sizeof(float) * system.bufferLength * (size_t)system.outputChannels);
        // The unit's read may write its input too.
        source.zeroValues = 0;
        float* out = source.outBuffer;
        if (!source.bypass && source.description.read != nullptr)
            source.description.read(&source.state, source.inBuffer, out, frames, system.outputChannels,
                                    system.outputChannels);
        else
            out = source.inBuffer;
        std::memcpy(scratch, out, sizeof(float) * frames * (size_t)system.outputChannels);
        made = frames;
    }
    else if (channel.sound != nullptr)
    {
        SoundImpl& sound = *channel.sound;
        soundChannels = sound.channels;
        // Sign and size are used apart: the sign is the direction of play, the size the rate.
        // 44100 with a group pitch of 0.5 and doppler 1 gives 22050 source frames a second.
        float frequency = channel.frequency * pitchProduct * channel.doppler3D;
        const int direction = frequency < 0.0f ? -1 : 1;
        frequency = std::fabs(frequency);
        // At frequency 0 the voice stands still: its position does not move and it does not end.
        if (frequency <= 0.0f)
            return false;
        if (direction != channel.direction)
        {
            // A turn starts a new run of the same position the other way.
            channel.direction = direction;
            if (sound.stream != nullptr)
            {
                // What the stream has read ahead lies in the old direction, so it is asked to
                // start again from the voice's frame in the new one.
                RequestStreamPosition(sound, channel.playPosition, direction,
                                      (channel.mode & kModeLoopNormal) != 0);
                channel.streamGeneration = sound.stream->generation;
            }
            // The converter's history holds frames in the old order and would smear into the
            // turned sound.
            if (channel.resampler != nullptr)
                src_reset(channel.resampler);
            channel.feedEnded = false;
            // Prepared frames are played forward only; when the voice turns forward again its
            // place is derived from playPosition.
            channel.outputPosition = -1;
        }
        // Prepared frames fit only forward play at exactly the sound's own rate, and only while
        // the system still has the rate and method they were made with. Any pitch, doppler or
        // setFrequency change that moves the rate sends the voice to the paths below.
        if (sound.outputSamples != nullptr && direction > 0 && frequency == (float)sound.rate &&
            sound.outputRate == system.rate && sound.outputMethod == system.resampleMethod)
        {
            // The converter still holds frames from before the switch. Cleared now, it does not
            // play them when the voice needs it again.
            if (channel.resamplerPrimed && channel.resampler != nullptr)
            {
                src_reset(channel.resampler);
                channel.resamplerPrimed = false;
                channel.feedEnded = false;
            }
            return MixPreparedVoice(system, channel, sum, begin, frames, mix, volume, silent);
        }
        // Leaving the prepared frames: the position in the sound's own frames already follows them.
        channel.outputPosition = -1;
        // Output frames per source frame: a 24000 Hz voice at a 48000 Hz output has ratio 2.
        double ratio = (double)system.rate / (double)frequency;
        if (std::fabs(ratio - 1.0) < 1e-9)
        {
            // As with the prepared frames: a converter left with history would play stale frames
            // on its next use.
            if (channel.resamplerPrimed && channel.resampler != nullptr)
            {
                src_reset(channel.resampler);
                channel.resamplerPrimed = false;
                channel.feedEnded = false;
            }
            // Memory frames played forward can be added straight into sum. Backward, streamed,
            // decoder-fed and silent voices go through ReadVoice and the scratch buffer instead.
            if (!silent && sound.samples != nullptr && sound.stream == nullptr && direction > 0)
            {
                float gains[8][8];
                ComputeGains(system, channel, soundChannels, volume * mix, gains);
                MixingFrames reader;
                reader.samples = sound.samples;
                reader.channels = sound.channels;
                reader.out = sum + (size_t)begin * (size_t)system.outputChannels;
                reader.outChannels = system.outputChannels;
                reader.gains = gains;
                bool ended = false;
                // The scratch buffer is passed although MixingFrames ignores it, because a null
                // destination would skip the reads.
                const int64_t got =
                    ReadInPlayOrder(reader, sound.channels, (int64_t)sound.frames, channel.playPosition,
                                    direction, (channel.mode & kModeLoopNormal) != 0, sound.loopStart,
                                    sound.loopEnd, scratch, frames, ended);
                if (got < (int64_t)frames && ended)
                    channel.endOfSound = true;
                return true;
            }
            made = (uint32_t)ReadVoice(channel, scratch, frames);
        }
        else if (channel.resampler != nullptr)
        {
            // The range libsamplerate accepts; a ratio outside it would make the call fail.
            ratio = std::clamp(ratio, 1.0 / 256.0, 256.0);
            // Records that the converter now holds frames of this voice, which tells the other
            // paths to reset it first.
            channel.resamplerPrimed = true;
            // Calls FeedResampler as often as needed to make the wanted frames; an error or the
            // end of input gives 0 or less and counts as nothing made.
            const long got = src_callback_read(channel.resampler, ratio, (long)frames, scratch);
            made = got > 0 ? (uint32_t)got : 0;
            // Short only when the feed gave nothing more (the sound's end, or a stream that ran dry) and the
            // converter has given out what it held.
            if (made < frames)
                channel.endOfSound = true;
        }
    }
    // A silent voice has been read all the same, so its position and its end move on as if it were
    // heard.
    if (silent || made == 0)
        return false;
    float gains[8][8];
    ComputeGains(system, channel, soundChannels, volume * mix, gains);
    const int outChannels = system.outputChannels;
    float* target = sum + (size_t)begin * (size_t)outChannels;
    const int gainRows = outChannels < 2 ? outChannels : 2;
    if (channel.sourceDSP != nullptr)
    {
        // Already in the output's channels: volume only.
        const float gain = volume * mix;
        // Pan and 3D gains do not apply to a played unit; each value is scaled by volume and
        // connection mix alone.
        for (uint32_t f = 0; f < made * (uint32_t)outChannels; ++f)
            target[f] += scratch[f] * gain;
        return true;
    }
    for (uint32_t f = 0; f < made; ++f)
    {
        const float* in = scratch + (size_t)f * (size_t)soundChannels;
        float* out = target + (size_t)f * (size_t)outChannels;
        for (int o = 0; o < gainRows; ++o)
        {
            float value = 0.0f;
            for (int i = 0; i < soundChannels; ++i)
                value += gains[o][i] * in[i];
            out[o] += value;
        }
    }
    return true;
}

// One voice's part of the block: delays, pause, and its end. False when nothing was added to sum.
bool MixVoice(SystemImpl& system, ChannelImpl& channel, float* sum, uint32_t length, float mix)
{
    // The caller may pass a channel in any state; one that is not playing adds nothing.
    if (channel.state != kChannelPlaying)
        return false;
    // Starts from the channel's own mute, to which GroupProduct adds that of any group above it.
    bool muted = channel.mute, groupPaused = false;
    float pitch = 1.0f;
    const float volume = channel.volume * GroupProduct(channel.group, muted, groupPaused, pitch);
    // A paused voice leaves before its delays are looked at, though the clock runs on. A start
    // time that passes during the pause has no further effect, and an end time that passes ends
    // the voice once it is resumed.
    if (channel.paused || groupPaused)
        return false;
    // The clock counts output frames, and MixBlock advances it after the whole graph is done, so
    // each voice in a block works from the same start.
    const uint64_t blockStart = system.dspClock.load(std::memory_order_relaxed);
    const uint64_t blockEnd = blockStart + length;
    uint32_t begin = 0, end = length;
    if (channel.hasDelay[kDelayDSPClockStart])
    {
        const uint64_t start = channel.delay[kDelayDSPClockStart];
        if (start >= blockEnd)
            return false;
        // With a block from 1000 to 1512 and a start at 1200, begin is 200; a start already passed
        // leaves it at 0.
        if (start > blockStart)
            begin = (uint32_t)(start - blockStart);
    }
    bool endsHere = false, pausesHere = false;
    if (channel.hasDelay[kDelayDSPClockEnd])
    {
        // An end at or before the first audible frame closes the voice without rendering. One
        // inside the block shortens it: 1400 in a block that starts at 1000 gives end 400.
        const uint64_t stopAt = channel.delay[kDelayDSPClockEnd];
        if (stopAt <= blockStart + begin)
        {
            EndChannel(channel);
            return false;
        }
        if (stopAt < blockEnd)
        {
            end = (uint32_t)(stopAt - blockStart);
            endsHere = true;
        }
    }
    if (channel.hasDelay[kDelayDSPClockPause])
    {
        const uint64_t pauseAt = channel.delay[kDelayDSPClockPause];
        if (pauseAt <= blockStart + begin)
        {
            channel.paused = true;
            // The pause is used up, so resuming the channel does not pause it again at the same
            // clock.
            channel.hasDelay[kDelayDSPClockPause] = false;
            return false;
        }
        // Compared with the shortened end, so a pause that falls after the voice's end time is not
        // applied.
        if (pauseAt < blockStart + end)
        {
            end = (uint32_t)(pauseAt - blockStart);
            pausesHere = true;
        }
    }
    // Mute is passed as volume 0, virtual as silent. Both move the voice on, but a muted voice
    // still runs the mixing and may count as having touched the sum.
    const bool wrote =
        RenderVoice(system, channel, sum, begin, end, mix, muted ? 0.0f : volume, pitch, channel.isVirtual);
    if (pausesHere)
    {
        channel.paused = true;
        channel.hasDelay[kDelayDSPClockPause] = false;
    }
    // EndChannel takes the voice's connection out of the unit's input list; ProcessDSP reads the
    // next node beforehand for this reason.
    if (endsHere || channel.endOfSound)
        EndChannel(channel);
    return wrote;
}

// The unit's output for this mix; silent tells whether it is all +0 (nothing reached the unit).
float* ProcessDSP(SystemImpl& system, DSPImpl& dsp, uint32_t length, bool& silent)
{
    const size_t values = (size_t)length * (size_t)system.outputChannels;
    // A unit may feed several others. It is computed once per mix and the later visits get the
    // same buffer, which also keeps a custom read from advancing twice in a block.
    if (dsp.stamp == system.mixStamp)
    {
        silent = dsp.lastSilent;
        return dsp.lastOut;
    }
    // Reached again while still being computed, so the graph has a cycle here. The inner visit
    // gets silence, which ends the recursion.
    if (dsp.visiting)
    {
        silent = true;
        return system.silence;
    }
    dsp.visiting = true;
    float* in = dsp.inBuffer;
    // zeroValues tells how many leading values of the input are known to be zero from the last
    // mix, which saves clearing the buffer of an idle unit.
    if (dsp.zeroValues < values)
        std::memset(in, 0, values * sizeof(float));
    dsp.zeroValues = 0;
    float* out = in;
    bool touched = false;
    // An inactive unit does not visit its inputs: it gives silence, and voices reached through it
    // alone do not move on.
    if (dsp.active)
    {
        // A voice that ends takes its connection out of this list: the next node is read first.
        for (KitNode *n = dsp.inputs.next, *next = n->next; n != &dsp.inputs; n = next, next = n->next)
        {
            ConnectionImpl* connection = ListOwner<ConnectionImpl>(n);
            DSPImpl* input = connection->input;
            // A channel's head is not computed as a unit. Its voice is added straight into this
            // unit's input, without a buffer of its own.
            if (input->kind == kDSPKindChannelHead)
            {
                // MixVoice stands first on purpose: with touched on the left, the short circuit
                // would skip every voice after the first audible one, and those would stop moving.
                touched = MixVoice(system, *input->channel, in, length, connection->mix) || touched;
                continue;
            }
            bool inputSilent = false;
            const float* source = ProcessDSP(system, *input, length, inputSilent);
            const float mix = connection->mix;
            // Adding +0 times a finite mix to a sum that started at +0 changes no bit of it.
            if (inputSilent && std::isfinite(mix))
                continue;
            touched = true;
            for (size_t i = 0; i < values; ++i)
                in[i] += source[i] * mix;
        }
        // A bypassed unit passes on the sum of its inputs unchanged.
        if (!dsp.bypass)
        {
            if (dsp.kind == kDSPKindLowPass)
            {
                // The coefficients depend on the output rate and are worked out again when it has
                // changed since they were made.
                if (dsp.lowPass.rate != system.rate)
                    ApplyLowPassCoefficients(dsp.lowPass, system.rate);
                ProcessLowPass(dsp.lowPass, in, dsp.outBuffer, length, system.outputChannels);
                out = dsp.outBuffer;
            }
            else if (dsp.kind == kDSPKindCustom && dsp.description.read != nullptr)
            {
                dsp.description.read(&dsp.state, in, dsp.outBuffer, length, system.outputChannels,
                                     system.outputChannels);
                out = dsp.outBuffer;
            }
        }
    }
    // The test out == in matters: a filter can still give sound from its own history when nothing
    // reached it, so a filtered output is not called silent.
    silent = !touched && out == in;
    // A filter may have written its input: only an untouched, unfiltered sum is known to be zero.
    dsp.zeroValues = silent ? values : 0;
    dsp.visiting = false;
    dsp.stamp = system.mixStamp;
    dsp.lastOut = out;
    dsp.lastSilent = silent;
    return out;
}

// With more voices than real ones, the most important (then the loudest) are heard; the rest go on
// silently.
void ChooseRealVoices(SystemImpl& system)
{
    int count = 0;
    for (int i = 0; i < system.maxChannels; ++i)
    {
        ChannelImpl& channel = system.channels[i];
        channel.isVirtual = false;
        // A voice paused by its own flag takes up no real voice. One paused through its group
        // still counts here.
        if (channel.state == kChannelPlaying && !channel.paused)
            system.voiceOrder[count++] = &channel;
    }
    if (count <= system.softwareChannels)
        return;
    // A lower priority number is more important, and the volume is the channel's own, without
    // groups or distance. With two real voices and three channels at priority 128 volume 0.5,
    // priority 0 volume 1 and priority 128 volume 0.8, the first becomes virtual. The index
    // settles ties, so equal voices do not swap places from block to block.
    std::sort(system.voiceOrder, system.voiceOrder + count,
              [](const ChannelImpl* a, const ChannelImpl* b)
              {
                  if (a->priority != b->priority)
                      return a->priority < b->priority;
                  if (a->volume != b->volume)
                      return a->volume > b->volume;
                  return a->index < b->index;
              });
    for (int i = system.softwareChannels; i < count; ++i)
        system.voiceOrder[i]->isVirtual = true;
}

// Converts the handle and checks nothing; KIT_CHANNEL_SCOPE tests the state once its scope is
// open.
ChannelImpl* LiveChannel(Channel* handle)
{
    ChannelImpl* channel = Impl(handle);
    return channel;
}
} // namespace

namespace
{
// The two rates in lowest terms: a sound frame f lies at output frame f * out / in.
void RateTerms(const SoundImpl& sound, int64_t& in, int64_t& out)
{
    // Euclid's algorithm; both rates must be above 0, which the callers make sure of. 44100 and
    // 48000 have the divisor 300, giving in 147 and out 160.
    int64_t a = sound.rate, b = sound.outputRate;
    while (b != 0)
    {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    in = sound.rate / a;
    out = sound.outputRate / a;
}
} // namespace

// Rounds up. From 44100 to 48000, source frame 1 gives (160 + 146) / 147 = 2, and
// OutputToSourceFrame turns 2 back into 294 / 160 = 1. Frames at or below 0, or an unset rate,
// give 0.
int64_t SourceToOutputFrame(const SoundImpl& sound, int64_t frame)
{
    if (sound.rate <= 0 || sound.outputRate <= 0 || frame <= 0)
        return 0;
    int64_t in = 1, out = 1;
    RateTerms(sound, in, out);
    // The first output frame at or after it, so that the way back lands on the same frame.
    return (frame * out + in - 1) / in;
}

// Rounds down, to the source frame that sounds at this output frame: from 44100 to 48000, output
// frames 0 and 1 both belong to source frame 0, and frame 2 to source frame 1.
int64_t OutputToSourceFrame(const SoundImpl& sound, int64_t frame)
{
    if (sound.rate <= 0 || sound.outputRate <= 0 || frame <= 0)
        return 0;
    int64_t in = 1, out = 1;
    RateTerms(sound, in, out);
    return frame * in / out;
}

// Converts a whole decoded sound to the output's rate ahead of time, so that voices at its own
// rate need no converter. Any failure returns without setting the prepared fields, and RenderVoice
// then plays the sound through the voice's converter.
void PrepareOutputRateFrames(SoundImpl& sound)
{
    SystemImpl* system = sound.system;
    if (system == nullptr || sound.samples == nullptr || sound.frames == 0 || sound.channels <= 0 ||
        sound.rate <= 0 || system->rate <= 0 || sound.rate == system->rate)
        return;
    const double ratio = (double)system->rate / (double)sound.rate;
    // The voices' own converter takes ratios within these bounds only.
    if (ratio < 1.0 / 256.0 || ratio > 256.0)
        return;
    // The extra 64 frames leave room after the expected length. The loop below treats a full
    // buffer as a failure, so the converter must be able to finish with space to spare.
    const uint64_t capacity = (uint64_t)std::ceil((double)sound.frames * ratio) + 64;
    const int64_t seam = SeamOutputFrames(system->resampleMethod, ratio);
    // Dividing the limit by the channels avoids a product that could overflow.
    if (capacity + 2 * (uint64_t)seam > kMaxSampleValues / (uint64_t)sound.channels)
        return;
    // One allocation for two things: the prepared frames first, then 2 * seam frames for
    // PrepareLoopSeam.
    float* out = static_cast<float*>(KitAlloc(
        (size_t)((capacity + 2 * (uint64_t)seam) * (uint64_t)sound.channels * sizeof(float)), kMemorySampleData));
    if (out == nullptr)
        return;
    int error = 0;
    SRC_STATE* converter = src_new(ConverterFor(system->resampleMethod), sound.channels, &error);
    if (converter == nullptr)
    {
        KitFree(out, kMemorySampleData);
        return;
    }
    SRC_DATA data{};
    data.data_in = sound.samples;
    data.input_frames = (long)std::min<uint64_t>(sound.frames, (uint64_t)LONG_MAX);
    data.data_out = out;
    data.output_frames = (long)capacity;
    data.end_of_input = 1;
    data.src_ratio = ratio;
    uint64_t made = 0;
    // libsamplerate counts in long, which can be 32 bits. A sound whose length had to be cut to
    // fit is not prepared at all.
    bool failed = data.input_frames != (long)sound.frames;
    // With the end of the input given, each pass converts what it can and the last ones drain the
    // filter; the passes end when one makes nothing.
    for (int pass = 0; !failed && pass < 1024; ++pass)
    {
        if (src_process(converter, &data) != 0)
        {
            failed = true;
            break;
        }
        made += (uint64_t)data.output_frames_gen;
        // The counts are in frames and the pointers in single values, hence the factor of
        // channels.
        data.data_in += data.input_frames_used * sound.channels;
        data.input_frames -= data.input_frames_used;
        data.data_out += data.output_frames_gen * sound.channels;
        data.output_frames -= data.output_frames_gen;
        if (data.output_frames_gen == 0 && data.input_frames == 0)
            break;
        if (data.output_frames <= 0)
        {
            // Out of room before the converter was drained: a cut-off copy would end early, so it
            // is thrown away.
            failed = true;
            break;
        }
    }
    src_delete(converter);
    if (failed || made == 0)
    {
        KitFree(out, kMemorySampleData);
        return;
    }
    sound.outputSamples = out;
    sound.outputFrames = made;
    // Rate and method are kept with the frames, and RenderVoice compares them with the system's
    // before it uses the copy.
    sound.outputRate = system->rate;
    sound.outputMethod = system->resampleMethod;
    // Lies after the full capacity, not after the frames really made, which matches the size
    // allocated above.
    sound.seamSamples = out + capacity * (uint64_t)sound.channels;
    sound.seamFrames = seam;
    // The seam's room exists but is empty until PrepareLoopSeam fills it.
    sound.seamReady = false;
}

void PreparedLoop(const SoundImpl& sound, int64_t& loopStart, int64_t& loopEnd)
{
    // The sound's own loop points moved across, the whole sound's loop onto the whole prepared length.
    const int64_t length = (int64_t)sound.outputFrames;
    // Kept inside the prepared frames, whose length can differ slightly from the exact product of
    // length and ratio.
    loopStart = std::min(SourceToOutputFrame(sound, sound.loopStart), length - 1);
    // The end is the loop's last frame, so the frame after it is converted and 1 taken off. From
    // 22050 to 44100, an end of 99 becomes 100 * 2 - 1 = 199.
    loopEnd = sound.loopEnd >= (int64_t)sound.frames - 1 ? length - 1
                                                         : SourceToOutputFrame(sound, sound.loopEnd + 1) - 1;
    loopEnd = std::clamp(loopEnd, loopStart, length - 1);
}

// Converts the stretch around the loop's turn once more, with the frames in the order a looping
// voice hears them, so the filter sees across the turn. It needs the prepared frames first, and
// must run again when the loop points change.
void PrepareLoopSeam(SoundImpl& sound)
{
    // Until the copy at the end succeeds, voices loop over the plain prepared frames.
    sound.seamReady = false;
    if (sound.outputSamples == nullptr || sound.seamFrames <= 0 || sound.samples == nullptr)
        return;
    int64_t in = 1, out = 1;
    RateTerms(sound, in, out);
    const double ratio = (double)out / (double)in;
    const int64_t width = sound.seamFrames;
    const int64_t reach = FilterReach(sound.outputMethod, ratio);
    int64_t loopStartOut = 0, loopEndOut = 0;
    PreparedLoop(sound, loopStartOut, loopEndOut);
    // From 44100 to 48000 a loop of 441 frames becomes exactly 480 and passes the check below, as
    // 480 * 147 equals 441 * 160; one of 100 frames would be 108.8 and gets no seam.
    const int64_t loopFrames = sound.loopEnd - sound.loopStart + 1;
    // Only a loop of a whole number of output frames turns on the converter's own grid: a copy of another
    // length would play each pass at a fraction of a frame from where converting on through the loop is.
    if (loopFrames <= 0 || (loopEndOut + 1 - loopStartOut) * in != loopFrames * out ||
        loopEndOut + 1 - loopStartOut < 2 * width)
        return;
    // Source frames the seam's output frames come from, with the filter's reach on both sides.
    const int64_t span = (int64_t)std::ceil((double)width / ratio) + 2 * reach + 1;
    // The copy after the turn takes span frames from the loop's start, which must all lie within
    // the loop.
    if (loopFrames < span)
        return;
    // The conversion starts on a source frame that lands on an output frame, far enough before the seam
    // that its silent start does not reach it.
    const int64_t from = std::max<int64_t>(0, sound.loopEnd + 1 - span - in) / in * in;
    // Source frames from the starting point up to and including the loop's last one; span frames
    // from the loop's start follow them.
    const int64_t before = sound.loopEnd + 1 - from;
    const int64_t frames = before + span;
    const int channels = sound.channels;
    const int64_t room = (int64_t)std::ceil((double)frames * ratio) + 64;
    // Holds both the input and the converted output, so one KitFree releases everything.
    float* source = static_cast<float*>(
        KitAlloc((size_t)((frames + room) * channels) * sizeof(float), kMemorySampleData));
    if (source == nullptr)
        return;
    float* converted = source + frames * channels;
    // The end of the loop, then its beginning right behind it, as if the sound were written out
    // without a turn.
    std::memcpy(source, sound.samples + from * channels, sizeof(float) * (size_t)(before * channels));
    std::memcpy(source + before * channels, sound.samples + sound.loopStart * channels,
                sizeof(float) * (size_t)(span * channels));
    SRC_DATA data{};
    data.data_in = source;
    data.input_frames = (long)frames;
    data.data_out = converted;
    data.output_frames = (long)room;
    data.src_ratio = ratio;
    // Where the seam's first frame lies in the converted run. As from is a multiple of in, from *
    // out / in is exact and both grids line up.
    const int64_t first = loopEndOut + 1 - width - from * out / in;
    // The seam is taken only when the conversion succeeded and really made all 2 * width frames.
    if (src_simple(&data, ConverterFor(sound.outputMethod), channels) == 0 && first >= 0 &&
        first + 2 * width <= (int64_t)data.output_frames_gen)
    {
        // The first width frames lead up to the loop's end and the rest follow its start, the
        // order SeamFrames reads them in.
        std::memcpy(sound.seamSamples, converted + first * channels, sizeof(float) * (size_t)(2 * width * channels));
        sound.seamReady = true;
    }
    KitFree(source, kMemorySampleData);
}

// The one place that knows how a position moves: forward or backward, with or without a loop. It
// returns the frames delivered and updates position. ended is set by an end without a loop, an
// empty sound or a failed read. A null destination counts frames without calling the reader.
int64_t ReadInPlayOrder(FrameReader& reader, int channels, int64_t length, int64_t& position, int direction,
                        bool loop, int64_t loopStart, int64_t loopEnd, float* destination, int64_t frames,
                        bool& ended)
{
    ended = false;
    if (length <= 0)
    {
        ended = true;
        return 0;
    }
    // A looping voice may stand before the loop and plays up to it; the far end alone turns it.
    // With a loop of 200 to 799, position 790 and 30 frames wanted, it reads 790 to 799, then 200
    // to 219, and is left at 220.
    const int64_t first = loop ? loopStart : 0;
    const int64_t last = loop ? loopEnd : length - 1;
    int64_t done = 0;
    int guard = 0;
    // The guard bounds the number of runs in one call, however short the loop is.
    while (done < frames && guard++ < 4096)
    {
        if (direction > 0)
        {
            if (position > last)
            {
                if (!loop)
                {
                    ended = true;
                    break;
                }
                position = first;
            }
            const int64_t take = std::min(last + 1 - position, frames - done);
            const int64_t got =
                destination != nullptr ? reader.Read(position, take, destination + done * channels) : take;
            // Nothing read counts as the end, or the loop would ask for the same frames again. A
            // short read is accepted and the next pass goes on from there.
            if (got <= 0)
            {
                ended = true;
                break;
            }
            done += got;
            position += got;
        }
        else
        {
            if (position < first)
            {
                if (!loop)
                {
                    ended = true;
                    break;
                }
                position = last;
            }
            // Going backward, a voice left just past the last frame, or beyond the loop, begins
            // from the last frame.
            if (position > last)
                position = last;
            const int64_t take = std::min(position - first + 1, frames - done);
            if (destination != nullptr)
            {
                float* at = destination + done * channels;
                // The reader knows forward order only, so the run that ends at position is read
                // and then turned round. From position 9 with 4 frames, it reads 6 to 9, swaps
                // them to 9, 8, 7, 6, and goes on at 5.
                const int64_t got = reader.Read(position - take + 1, take, at);
                // A short read cannot be used here: the missing frames are those nearest to
                // position, which should be heard first.
                if (got != take)
                {
                    ended = true;
                    break;
                }
                for (int64_t a = 0, b = take - 1; a < b; ++a, --b)
                    for (int c = 0; c < channels; ++c)
                        std::swap(at[a * channels + c], at[b * channels + c]);
            }
            done += take;
            // Can reach first - 1, which is -1 without a loop. That is how the next pass sees the
            // end, and why getPosition raises negative values to 0.
            position -= take;
        }
    }
    return done;
}

// Moves a position with the rules of a real read. The null destination leaves the reader uncalled,
// and the channel count of 1 has no effect.
void SkipInPlayOrder(FrameReader& reader, int64_t length, int64_t& position, int direction, bool loop,
                     int64_t loopStart, int64_t loopEnd, int64_t frames, bool& ended)
{
    ReadInPlayOrder(reader, 1, length, position, direction, loop, loopStart, loopEnd, nullptr, frames, ended);
}

void MixBlock(SystemImpl& system, float* out, uint32_t length)
{
    // A new stamp makes the results of the last block out of date, so ProcessDSP computes each
    // unit it reaches afresh.
    ++system.mixStamp;
    // Must come before the graph is pulled, since MixVoice reads the isVirtual flags it sets.
    ChooseRealVoices(system);
    bool silent = false;
    // Pulling the output unit pulls its inputs in turn, down to the channel heads where the voices
    // are mixed.
    float* mixed = ProcessDSP(system, *system.outputUnit, length, silent);
    const size_t values = (size_t)length * (size_t)system.outputChannels;
    for (size_t i = 0; i < values; ++i)
    {
        // A bad unit's NaN or infinity must not reach the device.
        const float v = mixed[i];
        out[i] = std::isfinite(v) ? v : 0.0f;
    }
    // Done last, because the voices measure their delays from the clock at the block's start.
    system.dspClock.fetch_add(length, std::memory_order_relaxed);
}

// Works out attenuation3D, pan3D and doppler3D for each playing 3D channel. ComputeGains and
// RenderVoice use them in the following blocks, so new positions and velocities are heard after
// this has run.
void UpdateChannels3D(SystemImpl& system)
{
    const Vector& lp = system.listenerPosition;
    Vector forward = system.listenerForward, up = system.listenerUp;
    // Right = up x forward: +x for a listener looking along +z with +y up.
    Vector right{up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z,
                 up.x * forward.y - up.y * forward.x};
    const float rightLength = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
    // When up and forward are parallel the product is about zero and is left so; pan then stays
    // near the centre instead of being divided by almost nothing.
    if (rightLength > 1e-6f)
    {
        right.x /= rightLength;
        right.y /= rightLength;
        right.z /= rightLength;
    }
    for (int i = 0; i < system.maxChannels; ++i)
    {
        ChannelImpl& channel = system.channels[i];
        if (channel.state != kChannelPlaying || !(channel.mode & kMode3D))
            continue;
        const Vector d{channel.position3D.x - lp.x, channel.position3D.y - lp.y, channel.position3D.z - lp.z};
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        float gain = 1.0f;
        // A callback replaces the whole distance law, including the minimum and maximum distances;
        // its result is still limited below.
        if (system.rolloffCallback != nullptr)
            gain = system.rolloffCallback(&channel, distance);
        else
        {
            // With a minimum of 1 and a distance of 5, a rolloff scale of 1 gives 1 / 5 = 0.2, and
            // a scale of 0.5 gives 1 / 3, about 0.33.
            const float scaled = channel.minDistance + (distance - channel.minDistance) * system.rolloffScale;
            gain = distance <= channel.minDistance ? 1.0f : channel.minDistance / std::max(scaled, 1e-6f);
            // Past the maximum distance the gain stops falling and holds at minimum / maximum; it
            // does not become 0.
            if (distance >= channel.maxDistance)
                gain = channel.minDistance / std::max(channel.maxDistance, 1e-6f);
        }
        channel.attenuation3D = std::isfinite(gain) ? std::clamp(gain, 0.0f, 1.0f) : 0.0f;
        float pan = 0.0f;
        // A source at the listener's place has no direction: it stays in the centre and the
        // division is avoided.
        if (distance > 1e-6f)
            pan = (d.x * right.x + d.y * right.y + d.z * right.z) / distance;
        // Spread widens the image: 180 degrees is everywhere, 360 the mirror image.
        pan *= std::cos(channel.spread * 0.5f * 3.14159265f / 180.0f);
        // A spread of 0 leaves the pan as it is, 90 degrees scales it by about 0.71, and 180
        // brings it to the centre.
        channel.pan3D = std::clamp(pan, -1.0f, 1.0f);
        float doppler = 1.0f;
        if (distance > 1e-6f && channel.dopplerLevel > 0.0f && system.dopplerScale > 0.0f)
        {
            // The speed of sound in the same units as the velocities.
            const float c = kSpeedOfSound * system.distanceFactor;
            const Vector& vl = system.listenerVelocity;
            const Vector& vs = channel.velocity3D;
            // Speeds along the line from the listener to the source.
            const float listenerToward = (vl.x * d.x + vl.y * d.y + vl.z * d.z) / distance;
            const float sourceAway = (vs.x * d.x + vs.y * d.y + vs.z * d.z) / distance;
            // With c 340 and a still listener, a source moving away at 34 gives 340 / 374, about
            // 0.91, and one approaching at 34 gives 340 / 306, about 1.11. The floor keeps the
            // divisor positive when a source approaches at the speed of sound or faster.
            const float ratio = (c + listenerToward) / std::max(c + sourceAway, 1e-3f);
            // The distance from 1 is what gets scaled, so a level of 0 leaves the pitch alone, and
            // a voice with less panLevel3D shifts less.
            doppler = 1.0f + (ratio - 1.0f) * channel.dopplerLevel * system.dopplerScale * channel.panLevel3D;
        }
        // The limits also keep the factor positive, so doppler cannot turn a voice's direction of
        // play.
        channel.doppler3D = std::isfinite(doppler) ? std::clamp(doppler, 0.1f, 10.0f) : 1.0f;
    }
}

// Brings the playing side of a channel to frame 0. The channel's sound and mode must be set before
// the call, as the converter, decoder and stream request depend on them.
void StartChannelVoice(ChannelImpl& channel)
{
    SystemImpl& system = *channel.system;
    SoundImpl* sound = channel.sound;
    channel.playPosition = 0;
    // Makes MixPreparedVoice derive its place from playPosition on the first block.
    channel.outputPosition = -1;
    channel.direction = 1;
    channel.endOfSound = false;
    channel.feedEnded = false;
    channel.resamplerPrimed = false;
    if (sound == nullptr)
        return;
    const int converter = ConverterFor(system.resampleMethod);
    // Converter and feed stay with the channel from one sound to the next. They are replaced when
    // the channel count or method differs, since both were made for exactly those.
    if (channel.resampler != nullptr &&
        (channel.resamplerChannels != sound->channels || channel.resamplerMethod != converter))
    {
        src_delete(channel.resampler);
        channel.resampler = nullptr;
        KitFree(channel.feed, kMemoryStreamDecode);
        channel.feed = nullptr;
    }
    if (channel.resampler == nullptr)
    {
        int error = 0;
        channel.feed = static_cast<float*>(
            KitAlloc(sizeof(float) * kFeedFrames * (size_t)sound->channels, kMemoryStreamDecode));
        // The converter keeps the channel's address for FeedResampler, so a channel must not move
        // in memory while its converter exists.
        channel.resampler = channel.feed != nullptr ? src_callback_new(&FeedResampler, converter,
                                                                       sound->channels, &error, &channel)
                                                    : nullptr;
        channel.resamplerChannels = sound->channels;
        channel.resamplerMethod = converter;
    }
    else
        src_reset(channel.resampler);
    // Each voice of an encoded sound decodes for itself, so several can play at once from
    // different positions.
    if (sound->encoded != nullptr)
    {
        channel.decoder = KitNew<Decoder>(kMemoryStreamDecode);
        if (channel.decoder != nullptr)
        {
            ByteSource memory;
            memory.system = &system;
            memory.memory = sound->encoded;
            memory.length = sound->encodedSize;
            if (channel.decoder->Open(memory) != kOK)
            {
                channel.decoder->Close();
                KitDelete(channel.decoder, kMemoryStreamDecode);
                // With no decoder and no decoded samples, ReadVoice reports the end at the first
                // read and the voice ends.
                channel.decoder = nullptr;
            }
        }
    }
    if (sound->stream != nullptr)
    {
        RequestStreamPosition(*sound, 0, 1, (channel.mode & kModeLoopNormal) != 0);
        channel.streamGeneration = sound->stream->generation;
    }
}

// Frees the decoder alone. The converter and feed are kept for the channel's next voice.
void StopChannelVoice(ChannelImpl& channel)
{
    if (channel.decoder != nullptr)
    {
        channel.decoder->Close();
        KitDelete(channel.decoder, kMemoryStreamDecode);
        channel.decoder = nullptr;
    }
}

Result SeekChannel(ChannelImpl& channel, int64_t frame)
{
    SoundImpl* sound = channel.sound;
    if (sound == nullptr)
        return kErrInvalidParam;
    // Done first, so that the range check uses the length the stream has really turned out to
    // have.
    TakeStreamEnd(*sound);
    // The last valid target is frames - 1; a seek to the end itself is refused.
    if (frame < 0 || frame >= (int64_t)sound->frames)
        return kErrInvalidParam;
    channel.playPosition = frame;
    channel.outputPosition = -1;
    channel.endOfSound = false;
    channel.feedEnded = false;
    // Otherwise some frames from before the seek would be heard after it.
    if (channel.resampler != nullptr)
        src_reset(channel.resampler);
    channel.resamplerPrimed = false;
    if (sound->stream != nullptr)
    {
        RequestStreamPosition(*sound, frame, channel.direction, (channel.mode & kModeLoopNormal) != 0);
        channel.streamGeneration = sound->stream->generation;
    }
    return kOK;
}

// First half of a voice's end: it leaves its group and the graph and waits on endedChannels. Its
// sound, callback and user data stay until DeliverChannelEnd, so the caller can still read them.
void EndChannel(ChannelImpl& channel)
{
    // Makes a second call do nothing, which keeps the sound's playingChannels count right and the
    // channel on the list once.
    if (channel.state != kChannelPlaying)
        return;
    SystemImpl& system = *channel.system;
    channel.state = kChannelEnded;
    StopChannelVoice(channel);
    if (channel.sound != nullptr)
        --channel.sound->playingChannels;
    if (channel.headConnection.output != nullptr)
        Disconnect(channel.headConnection);
    if (channel.sourceConnection.output != nullptr)
        Disconnect(channel.sourceConnection);
    // Lets the unit be played again, as playDSP refuses one whose playedBy is set.
    if (channel.sourceDSP != nullptr)
        channel.sourceDSP->playedBy = nullptr;
    channel.sourceDSP = nullptr;
    ListUnlink(channel.groupNode);
    channel.group = nullptr;
    // The same node links a channel into the ended list and the free list, so it must be unlinked
    // from one before it enters the other.
    ListPushBack(system.endedChannels, channel.pendingNode);
}

// Second half of a voice's end: tells the caller, then frees the channel. During the callback the
// state is still kChannelEnded, so getters and the user data calls work on the handle.
void DeliverChannelEnd(SystemImpl& system, ChannelImpl& channel)
{
    // Taken off the pending list first: the notification may stop it again, which must find it ended.
    ListUnlink(channel.pendingNode);
    ChannelCallback callback = channel.callback;
    if (callback != nullptr)
        callback(&channel, kChannelCallbackEnd, nullptr, nullptr);
    // From here on, calls through the old handle answer kErrInvalidHandle until the channel is
    // taken again.
    channel.state = kChannelFree;
    channel.sound = nullptr;
    channel.callback = nullptr;
    channel.userData = nullptr;
    // Freed channels join at the back and TakeFreeChannel takes from the front, so a just-freed
    // handle is reused last.
    ListPushBack(system.freeChannels, channel.pendingNode);
}

// ---- System: playing

namespace
{
// A negative index takes any free channel; a given one must be free, as a busy channel is not
// taken over. The channel comes back unlinked but still marked free, so the caller goes on to
// ResetChannel.
ChannelImpl* TakeFreeChannel(SystemImpl& system, int index)
{
    if (index >= 0)
    {
        if (index >= system.maxChannels || system.channels[index].state != kChannelFree)
            return nullptr;
        ListUnlink(system.channels[index].pendingNode);
        return &system.channels[index];
    }
    if (ListEmpty(system.freeChannels))
        return nullptr;
    ChannelImpl* channel = ListOwner<ChannelImpl>(system.freeChannels.next);
    ListUnlink(channel->pendingNode);
    return channel;
}

// Gives the channel defaults and hooks it into the group. Mode, frequency, pause and source are
// left to the caller, and playSound then replaces volume, pan and priority with the sound's own.
void ResetChannel(ChannelImpl& channel, ChannelGroupImpl* group)
{
    channel.state = kChannelPlaying;
    channel.callback = nullptr;
    channel.userData = nullptr;
    channel.mute = false;
    channel.volume = 1.0f;
    channel.pan = 0.0f;
    channel.priority = 128;
    for (int i = 0; i < 4; ++i)
    {
        channel.delay[i] = 0;
        channel.hasDelay[i] = false;
    }
    channel.position3D = Vector{0, 0, 0};
    channel.velocity3D = Vector{0, 0, 0};
    channel.minDistance = 1.0f;
    channel.maxDistance = 10000.0f;
    channel.dopplerLevel = 1.0f;
    channel.panLevel3D = 1.0f;
    channel.spread = 0.0f;
    channel.reverb = ReverbChannelProperties{0, 0, 0, nullptr};
    // Neutral 3D values, which hold until UpdateChannels3D first reaches the channel.
    channel.attenuation3D = 1.0f;
    channel.pan3D = 0.0f;
    channel.doppler3D = 1.0f;
    channel.isVirtual = false;
    channel.group = group;
    // Two separate ties: the group's list with the group pointer, and the connection that carries
    // the audio into the group's unit. setChannelGroup and EndChannel must change both.
    ListPushBack(group->channels, channel.groupNode);
    Connect(*group->unit, channel.head, &channel.headConnection);
}
} // namespace

// Takes a channel, resets it, copies the sound's defaults over it and starts the voice. On any
// failure after the argument check the caller's handle is null.
Result System::playSound(int channelIndex, Sound* sound, bool paused, Channel** channel)
{
    SystemImpl* system = Impl(this);
    if (channel == nullptr || sound == nullptr)
        return kErrInvalidParam;
    *channel = nullptr;
    SoundImpl* source = Impl(sound);
    KitScope scope(system);
    if (!system->initialized)
        return kErrUninitialized;
    if (source->openState.load() != kOpenStateReady)
        return kErrNotReady;
    // A stream has one reading position: a second voice would take it from the first.
    if (source->stream != nullptr && source->playingChannels > 0)
        return kErrNotReady;
    ChannelImpl* made = TakeFreeChannel(*system, channelIndex);
    if (made == nullptr)
        return kErrChannelAlloc;
    // Must precede the lines below, or its defaults would overwrite the sound's.
    ResetChannel(*made, system->master);
    made->sound = source;
    made->mode = source->mode;
    made->frequency = source->defaultFrequency;
    made->volume = source->defaultVolume;
    made->pan = source->defaultPan;
    made->priority = source->defaultPriority;
    made->paused = paused;
    // Balanced by EndChannel; the stream check above depends on the count.
    ++source->playingChannels;
    // Runs last because it reads the sound and the mode just set.
    StartChannelVoice(*made);
    *channel = made;
    return kOK;
}

// Like playSound, but the voice is a DSP unit whose output RenderVoice mixes without conversion.
Result System::playDSP(int channelIndex, DSP* dsp, bool paused, Channel** channel)
{
    SystemImpl* system = Impl(this);
    if (channel == nullptr || dsp == nullptr)
        return kErrInvalidParam;
    *channel = nullptr;
    DSPImpl* unit = Impl(dsp);
    KitScope scope(system);
    if (!system->initialized)
        return kErrUninitialized;
    // A unit can be in one place at a time: those already played, in a group's chain, released, or
    // of the group unit kind and above are refused.
    if (unit->released || unit->kind >= kDSPKindGroupUnit || unit->playedBy != nullptr ||
        unit->chainGroup != nullptr)
        return kErrInvalidParam;
    ChannelImpl* made = TakeFreeChannel(*system, channelIndex);
    if (made == nullptr)
        return kErrChannelAlloc;
    ResetChannel(*made, system->master);
    made->sound = nullptr;
    made->mode = kModeLoopOff | kMode2D;
    // Gives getFrequency a sensible answer; a played unit is not resampled, so the value does not
    // change its sound.
    made->frequency = (float)system->rate;
    made->paused = paused;
    made->sourceDSP = unit;
    unit->playedBy = made;
    Connect(made->head, *unit, &made->sourceConnection);
    *channel = made;
    return kOK;
}

// Counts paused and virtual voices too; those that ended but were not yet reported are left out.
Result System::getChannelsPlaying(int* count)
{
    SystemImpl* system = Impl(this);
    if (count == nullptr)
        return kErrInvalidParam;
    KitScope scope(system);
    int playing = 0;
    for (int i = 0; i < system->maxChannels; ++i)
        if (system->channels[i].state == kChannelPlaying)
            ++playing;
    *count = playing;
    return kOK;
}

// ---- Channel

// A handle stays the caller's until its end is told (in System::update or inside stop), whenever the
// mixer found that end: a voice that runs out between two calls of one update must not turn the later
// calls into failures. Reads of an ended voice give its last values; changes are taken and do nothing.
// Only isPlaying answers "invalid handle" from the moment the mixer ends the voice: that answer is how
// the caller learns the voice is over before the notification comes.
#define KIT_CHANNEL_SCOPE()                                                                                  \
    ChannelImpl* channel = LiveChannel(this);                                                                \
    KitScope scope(channel->system);                                                                         \
    if (channel->state == kChannelFree)                                                                      \
        return kErrInvalidHandle;

// For setters: returns kOK for an ended voice without doing the rest. Argument checks placed
// before it still report errors for such a voice. It expands to several statements and declares
// channel and scope, so it must stand at the function's own level.
#define KIT_CHANNEL_CHANGE_SCOPE()                                                                           \
    KIT_CHANNEL_SCOPE();                                                                                     \
    if (channel->state == kChannelEnded)                                                                     \
        return kOK;

Result Channel::stop()
{
    ChannelImpl* channel = Impl(this);
    SystemImpl& system = *channel->system;
    KitScope scope(&system);
    if (channel->state == kChannelFree)
        return kErrInvalidHandle;
    // The end is told here and now, also for a channel whose end the mixer found before.
    EndChannel(*channel);
    // Takes the channel off the ended list, where EndChannel or the mixer put it, and runs the
    // callback before stop returns.
    DeliverChannelEnd(system, *channel);
    return kOK;
}

Result Channel::setPaused(bool paused)
{
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->paused = paused;
    return kOK;
}

Result Channel::getPaused(bool* paused)
{
    if (paused == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *paused = channel->paused;
    return kOK;
}

// Negative volumes become 0; there is no upper limit, so values above 1 amplify.
Result Channel::setVolume(float volume)
{
    if (!std::isfinite(volume))
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->volume = volume < 0.0f ? 0.0f : volume;
    return kOK;
}

Result Channel::getVolume(float* volume)
{
    if (volume == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *volume = channel->volume;
    return kOK;
}

// A negative value plays backward and 0 holds the voice where it is; RenderVoice notices the
// change of sign at the next block.
Result Channel::setFrequency(float frequency)
{
    if (!std::isfinite(frequency))
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->frequency = frequency;
    return kOK;
}

Result Channel::getFrequency(float* frequency)
{
    if (frequency == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *frequency = channel->frequency;
    return kOK;
}

Result Channel::setPan(float pan)
{
    if (!std::isfinite(pan))
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->pan = std::clamp(pan, -1.0f, 1.0f);
    return kOK;
}

Result Channel::getPan(float* pan)
{
    if (pan == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *pan = channel->pan;
    return kOK;
}

// A muted voice keeps playing at volume 0, so its position moves on and it can end.
Result Channel::setMute(bool mute)
{
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->mute = mute;
    return kOK;
}

Result Channel::getMute(bool* mute)
{
    if (mute == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *mute = channel->mute;
    return kOK;
}

// From 0, the most important, to 256; ChooseRealVoices uses it when voices outnumber the real
// ones.
Result Channel::setPriority(int priority)
{
    if (priority < 0 || priority > 256)
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->priority = priority;
    return kOK;
}

Result Channel::getPriority(int* priority)
{
    if (priority == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *priority = channel->priority;
    return kOK;
}

Result Channel::setMode(Mode mode)
{
    KIT_CHANNEL_CHANGE_SCOPE();
    const bool wasLooping = (channel->mode & kModeLoopNormal) != 0;
    // The two loop flags exclude each other. Given both, the loop wins; given neither, the present
    // setting stays. The 2D and 3D flags below work the same way, with 3D winning.
    if (mode & kModeLoopNormal)
        channel->mode = (channel->mode & ~kModeLoopOff) | kModeLoopNormal;
    else if (mode & kModeLoopOff)
        channel->mode = (channel->mode & ~kModeLoopNormal) | kModeLoopOff;
    if (mode & kMode3D)
        channel->mode = (channel->mode & ~kMode2D) | kMode3D;
    else if (mode & kMode2D)
        channel->mode = (channel->mode & ~kMode3D) | kMode2D;
    const bool looping = (channel->mode & kModeLoopNormal) != 0;
    // A stream read ahead with the old loop rule reads again from where the voice is.
    if (looping != wasLooping && channel->sound != nullptr && channel->sound->stream != nullptr)
    {
        RequestStreamPosition(*channel->sound, channel->playPosition, channel->direction, looping);
        channel->streamGeneration = channel->sound->stream->generation;
    }
    return kOK;
}

Result Channel::getMode(Mode* mode)
{
    if (mode == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *mode = channel->mode;
    return kOK;
}

Result Channel::setPosition(uint32_t position, uint32_t unit)
{
    KIT_CHANNEL_CHANGE_SCOPE();
    if (channel->sound == nullptr)
        return kErrInvalidParam;
    int64_t frame = position;
    // Calculated in 64 bits, since the product outgrows 32: 1500 ms at 44100 Hz is 66150000 / 1000
    // = 66150.
    if (unit == kTimeUnitMS)
        frame = (int64_t)((uint64_t)position * (uint64_t)channel->sound->rate / 1000ull);
    else if (unit != kTimeUnitPCM)
        return kErrInvalidParam;
    return SeekChannel(*channel, frame);
}

Result Channel::getPosition(uint32_t* position, uint32_t unit)
{
    if (position == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *position = 0;
    // A played unit has no position and reports 0.
    if (channel->sound == nullptr)
        return kOK;
    int64_t frame = channel->playPosition;
    // A voice that ran backward to its end stands at -1, and one that ran forward to its end
    // stands one past the last frame; both are brought back to a real frame.
    if (frame < 0)
        frame = 0;
    if (frame >= (int64_t)channel->sound->frames)
        frame = (int64_t)channel->sound->frames - 1;
    if (unit == kTimeUnitPCM)
        *position = (uint32_t)frame;
    else if (unit == kTimeUnitMS)
        *position = (uint32_t)((uint64_t)frame * 1000ull / (uint64_t)channel->sound->rate);
    else
        return kErrInvalidParam;
    return kOK;
}

// The time is an absolute value of the DSP clock in output frames, given as two halves: high 1 and
// low 0 mean 4294967296. A time of 0 removes the delay.
Result Channel::setDelay(int type, uint32_t high, uint32_t low)
{
    if (type < kDelayDSPClockStart || type > kDelayDSPClockPause)
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->delay[type] = ((uint64_t)high << 32) | low;
    channel->hasDelay[type] = channel->delay[type] != 0;
    return kOK;
}

Result Channel::getDelay(int type, uint32_t* high, uint32_t* low)
{
    if (type < kDelayDSPClockStart || type > kDelayDSPClockPause)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    if (high != nullptr)
        *high = (uint32_t)(channel->delay[type] >> 32);
    if (low != nullptr)
        *low = (uint32_t)channel->delay[type];
    return kOK;
}

// Either pointer may be null to leave that value as it is. Values that are not finite are refused,
// as they would spread into the distance and gain.
Result Channel::set3DAttributes(const Vector* position, const Vector* velocity)
{
    auto finite = [](const Vector* v)
    { return v == nullptr || (std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z)); };
    if (!finite(position) || !finite(velocity))
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    if (position != nullptr)
        channel->position3D = *position;
    if (velocity != nullptr)
        channel->velocity3D = *velocity;
    return kOK;
}

Result Channel::get3DAttributes(Vector* position, Vector* velocity)
{
    KIT_CHANNEL_SCOPE();
    if (position != nullptr)
        *position = channel->position3D;
    if (velocity != nullptr)
        *velocity = channel->velocity3D;
    return kOK;
}

Result Channel::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    // Written as negated comparisons so that NaN, for which every comparison is false, is refused
    // too.
    if (!(minDistance >= 0.0f) || !(maxDistance >= minDistance) || !std::isfinite(maxDistance))
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->minDistance = minDistance;
    channel->maxDistance = maxDistance;
    return kOK;
}

Result Channel::get3DMinMaxDistance(float* minDistance, float* maxDistance)
{
    KIT_CHANNEL_SCOPE();
    if (minDistance != nullptr)
        *minDistance = channel->minDistance;
    if (maxDistance != nullptr)
        *maxDistance = channel->maxDistance;
    return kOK;
}

Result Channel::set3DDopplerLevel(float level)
{
    // The negated form also refuses NaN, here and in the two setters below.
    if (!(level >= 0.0f && level <= 5.0f))
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->dopplerLevel = level;
    return kOK;
}

Result Channel::get3DDopplerLevel(float* level)
{
    if (level == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *level = channel->dopplerLevel;
    return kOK;
}

// Blends between the 2D pan at 0 and the full 3D gains at 1, and scales doppler as well.
Result Channel::set3DPanLevel(float level)
{
    if (!(level >= 0.0f && level <= 1.0f))
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->panLevel3D = level;
    return kOK;
}

Result Channel::get3DPanLevel(float* level)
{
    if (level == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *level = channel->panLevel3D;
    return kOK;
}

Result Channel::set3DSpread(float angle)
{
    if (!(angle >= 0.0f && angle <= 360.0f))
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->spread = angle;
    return kOK;
}

Result Channel::get3DSpread(float* angle)
{
    if (angle == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *angle = channel->spread;
    return kOK;
}

Result Channel::setReverbProperties(const ReverbChannelProperties* properties)
{
    if (properties == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_CHANGE_SCOPE();
    channel->reverb = *properties;
    return kOK;
}

Result Channel::getReverbProperties(ReverbChannelProperties* properties)
{
    if (properties == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *properties = channel->reverb;
    return kOK;
}

Result Channel::setChannelGroup(ChannelGroup* group)
{
    KIT_CHANNEL_CHANGE_SCOPE();
    // A null group means the master group, where each voice starts.
    ChannelGroupImpl* target = group != nullptr ? Impl(group) : channel->system->master;
    if (target == nullptr || target->system != channel->system)
        return kErrInvalidParam;
    if (target == channel->group)
        return kOK;
    // The old tie must go before the new one is made, because the channel has one head connection
    // and one group node.
    if (channel->headConnection.output != nullptr)
        Disconnect(channel->headConnection);
    ListUnlink(channel->groupNode);
    channel->group = target;
    ListPushBack(target->channels, channel->groupNode);
    // Moves the audio as well: GroupProduct follows the group pointer, while the sound passes
    // through the units of the new group.
    Connect(*target->unit, channel->head, &channel->headConnection);
    return kOK;
}

Result Channel::getChannelGroup(ChannelGroup** group)
{
    if (group == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *group = channel->group;
    return kOK;
}

Result Channel::setCallback(ChannelCallback callback)
{
    // The plain scope is used, not the change scope, so the callback can still be set or cleared
    // after the mixer ended the voice but before that end is told.
    KIT_CHANNEL_SCOPE();
    channel->callback = callback;
    return kOK;
}

Result Channel::setUserData(void* userData)
{
    ChannelImpl* channel = Impl(this);
    KitScope scope(channel->system);
    // Also while its end is being told, so the notification can clear it.
    if (channel->state == kChannelFree)
        return kErrInvalidHandle;
    channel->userData = userData;
    return kOK;
}

Result Channel::getUserData(void** userData)
{
    if (userData == nullptr)
        return kErrInvalidParam;
    ChannelImpl* channel = Impl(this);
    KitScope scope(channel->system);
    *userData = nullptr;
    if (channel->state == kChannelFree)
        return kErrInvalidHandle;
    *userData = channel->userData;
    return kOK;
}

Result Channel::isPlaying(bool* playing)
{
    if (playing == nullptr)
        return kErrInvalidParam;
    ChannelImpl* channel = Impl(this);
    KitScope scope(channel->system);
    *playing = channel->state == kChannelPlaying;
    return channel->state == kChannelPlaying ? kOK : kErrInvalidHandle;
}

// Gives the choice made for the last mixed block.
Result Channel::isVirtual(bool* isVirtual)
{
    if (isVirtual == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *isVirtual = channel->isVirtual;
    return kOK;
}

// Null for a channel that plays a DSP unit.
Result Channel::getCurrentSound(Sound** sound)
{
    if (sound == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *sound = channel->sound;
    return kOK;
}

Result Channel::getIndex(int* index)
{
    if (index == nullptr)
        return kErrInvalidParam;
    KIT_CHANNEL_SCOPE();
    *index = channel->index;
    return kOK;
}
} // namespace AudioKit
