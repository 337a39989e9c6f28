// Sounds: opening (blocking, or on the loader thread), the three ways of holding the frames (decoded
// samples, encoded bytes decoded per voice, streams fed by the stream thread), and the Sound calls.
#include <cstring>

#include "Platform/AudioKit/KitInternal.h"

namespace AudioKit
{
namespace
{
// The stream thread decodes this many frames per step, into a scratch block that it then copies
// into the stream's ring. The ring is opened with 16 such chunks, 16384 frames, and a stream gets
// a new chunk only once a whole one fits.
constexpr uint32_t kStreamChunkFrames = 1024;

// A sound is never read by two holders' rules at once: these are the only ways it holds frames.
Mode HoldingOf(Mode mode)
{
    // The stream bit wins over the compressed bit, and a mode with neither means decoded samples,
    // so plain creation without a holding flag decodes the whole file.
    if (mode & kModeCreateStream)
        return kModeCreateStream;
    if (mode & kModeCreateCompressedSample)
        return kModeCreateCompressedSample;
    return kModeCreateSample;
}

// Takes a half-built stream too: OpenSoundNow calls it when the decoder did not open or when one
// of the two buffers could not be had. The decoder is closed before the StreamState that contains
// it is deleted.
void FreeStream(StreamState* stream)
{
    if (stream == nullptr)
        return;
    stream->decoder.Close();
    KitFree(stream->ring, kMemoryStreamDecode);
    KitFree(stream->scratch, kMemoryStreamDecode);
    KitDelete(stream, kMemoryStreamFile);
}

// Records where the stream's data really ends (the producer found it short of the claim); the mixer
// takes it into the sound under the system lock.
void FoundStreamEnd(StreamState& stream, int64_t end)
{
    stream.mutex.Lock();
    // The smallest end found is kept, and a negative foundFrames means that none has been found
    // yet.
    if (stream.foundFrames < 0 || end < stream.foundFrames)
        stream.foundFrames = end;
    stream.mutex.Unlock();
    // Needs no lock, because producerFrames is read and written only on the stream thread. The
    // changed length takes effect on the next turn of the loop in ProduceStreamFrames.
    stream.producerFrames = end;
}

// Reads up to frames frames of the stream's decoder in its play order (direction and loop), advancing the
// producer position. Returns the frames made; 0 at the end of a stream that does not loop. The claimed
// length is trusted only as far as the data goes: where decoding ends first is the stream's end, and a
// loop turns there.
int64_t ProduceStreamFrames(StreamState& stream, int channels, float* destination, int64_t frames)
{
    Decoder& decoder = stream.decoder;
    int64_t done = 0;
    int guard = 0;
    while (done < frames && guard++ < 64)
    {
        const int64_t length = stream.producerFrames;
        if (length <= 0)
            break;
        // A reference, so every advance of p is kept in the stream and the next chunk goes on
        // where this one stopped.
        int64_t& p = stream.producerPosition;
        int64_t loopEnd = length - 1, loopStart = 0;
        if (stream.producerLoop)
        {
            // Loop points can lie past the real end when the data proved shorter than claimed, so
            // they are cut to it. With loop 500 to 999 and a real length of 900, loopEnd becomes
            // 899; with a real length of 400, loopEnd is 399 and the start falls back to 0.
            loopEnd = stream.producerLoopEnd < length - 1 ? stream.producerLoopEnd : length - 1;
            loopStart = stream.producerLoopStart <= loopEnd ? stream.producerLoopStart : 0;
        }
        if (stream.producerDirection > 0)
        {
            if (p > loopEnd)
            {
                if (!stream.producerLoop)
                    break;
                p = loopStart;
            }
            // loopEnd is inclusive, hence the + 1. With p at 990, loopEnd 999 and 1024 frames
            // wanted, this turn takes 10 frames and the next one starts at loopStart.
            const int64_t take = (loopEnd + 1 - p) < (frames - done) ? (loopEnd + 1 - p) : (frames - done);
            // Forward play normally finds the decoder already at p, so it seeks only after a loop
            // turn, a new request or a change of direction.
            if (decoder.position != (uint64_t)p && !decoder.Seek((uint64_t)p))
            {
                stream.failed = true;
                break;
            }
            const int64_t got = decoder.Read(destination + done * channels, take);
            if (got < 0)
            {
                stream.failed = true;
                break;
            }
            // The frames that did arrive are counted before the short read is looked into, so the
            // tail of a stream that ends early is still played.
            done += got;
            p += got;
            if (got < take)
            {
                if (decoder.endFound < 0 || decoder.endFound >= length)
                {
                    // A read that failed inside the data.
                    stream.failed = true;
                    break;
                }
                // With a claim of 1000 frames and data that stops at 900, p is now 900 and the new
                // loopEnd at most 899. The next turn therefore either jumps to loopStart or ends
                // the stream.
                FoundStreamEnd(stream, decoder.endFound);
            }
        }
        else
        {
            // A backward start past the end begins at the last frame, and so does a run whose end
            // has just been found to lie earlier.
            if (p > loopEnd)
                p = loopEnd;
            if (p < loopStart)
            {
                if (!stream.producerLoop)
                    break;
                p = loopEnd;
            }
            const int64_t take =
                (p - loopStart + 1) < (frames - done) ? (p - loopStart + 1) : (frames - done);
            // Backward play reads a forward run that ends at p and then reverses it. With p at
            // 2000 and 1024 frames wanted, it reads 977 to 2000 and leaves p at 976.
            const int64_t first = p - take + 1;
            if (!decoder.Seek((uint64_t)first))
            {
                stream.failed = true;
                break;
            }
            float* at = destination + done * channels;
            const int64_t got = decoder.Read(at, take);
            if (got < take)
            {
                if (got < 0 || decoder.endFound < 0 || decoder.endFound >= length)
                {
                    stream.failed = true;
                    break;
                }
                // The data ends inside this run: start it again from the real end.
                FoundStreamEnd(stream, decoder.endFound);
                // Neither done nor p has moved, so the partial run in the destination is
                // overwritten by the next turn, which first pulls p back to the new loopEnd.
                continue;
            }
            // Frames come forward; the voice plays them backwards.
            for (int64_t a = 0, b = take - 1; a < b; ++a, --b)
                for (int c = 0; c < channels; ++c)
                {
                    const float t = at[a * channels + c];
                    at[a * channels + c] = at[b * channels + c];
                    at[b * channels + c] = t;
                }
            done += take;
            p -= take;
        }
    }
    return done;
}

// One pass of the stream thread over the system's streams; true when it did anything. The thread never
// takes the system lock: the mixer may hold it while it waits for a stream.
bool FillStreams(SystemImpl& system)
{
    bool worked = false;
    system.streamMutex.Lock();
    for (KitNode* n = system.streamSounds.next; n != &system.streamSounds; n = n->next)
    {
        SoundImpl* sound = ListOwner<SoundImpl>(n);
        StreamState* stream = sound->stream;
        stream->mutex.Lock();
        // A differing generation means that RequestStreamPosition has asked for a new place since
        // the last fill. The request is copied into the producer's own fields, which decoding then
        // uses without the lock.
        if (stream->filledGeneration != stream->generation)
        {
            stream->filledGeneration = stream->generation;
            stream->producerPosition = stream->requestPosition;
            stream->producerDirection = stream->requestDirection;
            stream->producerLoop = stream->requestLoop;
            // An end found earlier outlives restarts; without it each replay would go back to the
            // length the decoder claims.
            stream->producerFrames =
                stream->foundFrames >= 0 ? stream->foundFrames : (int64_t)stream->decoder.frames;
            stream->readIndex = stream->writeIndex = 0;
            stream->endReached = false;
            stream->failed = false;
        }
        // Both indices only count up and are reduced modulo ringFrames when a slot is touched, so
        // their difference is the number of unread frames. With 20000 written and 10000 read, 6384
        // of 16384 frames are free.
        const uint64_t space = stream->ringFrames - (stream->writeIndex - stream->readIndex);
        if (stream->endReached || stream->failed || space < kStreamChunkFrames)
        {
            stream->mutex.Unlock();
            continue;
        }
        // Remembered so that a chunk decoded for an older request can be recognised once the lock
        // is taken again.
        const uint32_t generation = stream->generation;
        // The loop points are copied here so that setLoopPoints can change them during decoding
        // without disturbing the current chunk. New points apply from the next chunk on, and
        // frames already in the ring still follow the old ones.
        stream->producerLoopStart = stream->loopStart;
        stream->producerLoopEnd = stream->loopEnd;
        stream->mutex.Unlock();
        // Released sounds wait until the decoding of their chunk is over.
        stream->busy = true;
        // busy is set before this unlock, so ReleaseSoundNow, which checks it under the same
        // mutex, cannot free the stream while its chunk is being decoded.
        system.streamMutex.Unlock();
        const int64_t made =
            ProduceStreamFrames(*stream, sound->channels, stream->scratch, kStreamChunkFrames);
        stream->mutex.Lock();
        // If a new position was requested during decoding, the chunk is dropped, because its
        // frames belong to the old place. The next pass adopts the new request.
        if (generation == stream->generation)
        {
            for (int64_t f = 0; f < made; ++f)
            {
                const uint64_t slot = (stream->writeIndex + (uint64_t)f) % stream->ringFrames;
                std::memcpy(stream->ring + slot * (uint64_t)sound->channels,
                            stream->scratch + f * sound->channels, sizeof(float) * (size_t)sound->channels);
            }
            stream->writeIndex += (uint64_t)made;
            // A short chunk marks the end of production. ReadStream still hands out what is left
            // in the ring before it reports the end of the sound.
            if (made < (int64_t)kStreamChunkFrames)
                stream->endReached = true;
            stream->filled.Broadcast();
        }
        stream->mutex.Unlock();
        system.streamMutex.Lock();
        stream->busy = false;
        // Wakes a ReleaseSoundNow that is waiting for busy to clear.
        system.streamIdle.Broadcast();
        worked = true;
        // The list may have changed meanwhile: start the pass again.
        break;
    }
    system.streamMutex.Unlock();
    return worked;
}

// Fills chunk by chunk for as long as any stream has room, and sleeps only after a pass that found
// nothing to do.
void* StreamThreadMain(void* argument)
{
    SystemImpl& system = *static_cast<SystemImpl*>(argument);
    while (!system.streamQuit.load())
    {
        if (FillStreams(system))
            continue;
        // The quit flag is tested again under the mutex that StopStreamThreads holds while setting
        // it, so its broadcast cannot fall between the test and the wait. Other wakes may be
        // missed after an idle pass; the timed wait limits how long that can delay a stream.
        system.streamMutex.Lock();
        if (!system.streamQuit.load())
            system.streamWake.WaitFor(system.streamMutex, 5000000ull);
        system.streamMutex.Unlock();
    }
    return nullptr;
}

// Opens queued sounds one at a time. It holds loaderMutex except while OpenSoundNow runs, so
// further sounds can be queued during a slow open.
void* LoaderThreadMain(void* argument)
{
    SystemImpl& system = *static_cast<SystemImpl*>(argument);
    system.loaderMutex.Lock();
    while (!system.loaderQuit.load())
    {
        if (ListEmpty(system.loaderQueue))
        {
            system.loaderWake.Wait(system.loaderMutex);
            continue;
        }
        SoundImpl* sound = ListOwner<SoundImpl>(system.loaderQueue.next);
        // Leaving the queue and becoming system.loading happen under one lock, so Sound::release
        // finds the sound either still queued or being loaded, never in between.
        ListUnlink(sound->loaderNode);
        system.loading = sound;
        system.loaderMutex.Unlock();
        const Result result = OpenSoundNow(*sound);
        sound->openResult = result;
        system.loaderMutex.Lock();
        // The stream joins the stream thread's list before the state turns ready and before
        // loading is cleared, so a release that was waiting finds it fully linked and can unlink
        // it.
        if (result == kOK)
            AddStreamSound(*sound);
        sound->openState.store(result == kOK ? kOpenStateReady : kOpenStateError);
        system.loading = nullptr;
        system.loaderDone.Broadcast();
    }
    system.loaderMutex.Unlock();
    return nullptr;
}
} // namespace

namespace
{
// Decodes a sample once into memory that grows with the frames that really arrive, never past the
// claimed length nor the kit's largest block, so a claim alone sets no allocation. The encoded size
// gives the first guess (generous for any real bit rate, so an honest file gets one block). A claim the
// data does not reach is refused.
Result DecodeWholeSample(Decoder& decoder, uint64_t encodedBytes, float*& samples, uint64_t& got)
{
    samples = nullptr;
    got = 0;
    const uint64_t channels = (uint64_t)decoder.channels;
    const uint64_t claim = decoder.frames;
    const uint64_t limit = kMaxSampleValues / channels;
    // kMaxSampleValues counts single values over all channels, so the limit in frames is divided
    // by the channel count. No allocation below exceeds cap frames.
    const uint64_t cap = claim < limit ? claim : limit;
    // An encoded size of 1000 bytes gives a first guess of 20096 frames. If the claim is 50000
    // frames and the data really goes that far, the block grows to 40192 and then to 50000.
    uint64_t capacity = encodedBytes * 16 + 4096;
    if (capacity > cap)
        capacity = cap;
    samples = static_cast<float*>(KitAlloc((size_t)(capacity * channels * sizeof(float)), kMemorySampleData));
    if (samples == nullptr)
        return kErrMemory;
    while (got < cap)
    {
        if (got == capacity)
        {
            const uint64_t grown = capacity * 2 < cap ? capacity * 2 : cap;
            float* larger =
                static_cast<float*>(KitAlloc((size_t)(grown * channels * sizeof(float)), kMemorySampleData));
            if (larger == nullptr)
            {
                KitFree(samples, kMemorySampleData);
                samples = nullptr;
                return kErrMemory;
            }
            // The old block is freed only after the copy, so both exist at once for a moment while
            // the block grows.
            std::memcpy(larger, samples, (size_t)(got * channels * sizeof(float)));
            KitFree(samples, kMemorySampleData);
            samples = larger;
            capacity = grown;
        }
        const int64_t read = decoder.Read(samples + got * channels, (int64_t)(capacity - got));
        if (read <= 0)
            break;
        got += (uint64_t)read;
    }
    // Success needs the full claim. When the limit was smaller than the claim, the loop stops at
    // cap and this test fails, which gives the memory error below; stopping before cap gives the
    // format error.
    if (got == claim)
        return kOK;
    KitFree(samples, kMemorySampleData);
    samples = nullptr;
    // A body that ends before its header said is a damaged file, not a shorter sound.
    return got < cap ? kErrFormat : kErrMemory;
}
} // namespace

// Opens the file in the holding its mode asks for and fills in the format, length and loop points.
// It takes no system lock itself, as it runs on the loader thread or in a blocking createSound.
// The holdings are handed to the sound only once they are complete, so a failure leaves nothing
// half-owned in it.
Result OpenSoundNow(SoundImpl& sound)
{
    SystemImpl& system = *sound.system;
    const CreateSoundExInfo* exInfo = sound.hasExInfo ? &sound.exInfo : nullptr;
    // This kit has no sample-bank container: such a request is refused, so the caller opens the file itself.
    if (exInfo != nullptr && exInfo->suggestedSoundType == kSoundTypeSampleBank)
        return kErrFormat;
    ByteSource bytes;
    Result result = OpenByteSource(system, sound.name, exInfo, bytes);
    if (result != kOK)
        return result;
    const Mode holding = HoldingOf(sound.mode);
    if (holding == kModeCreateCompressedSample)
    {
        // The encoded bytes stay in memory; each voice decodes its own copy of the position.
        uint8_t* encoded =
            static_cast<uint8_t*>(KitAlloc(bytes.length > 0 ? bytes.length : 1, kMemorySampleData));
        if (encoded == nullptr)
        {
            bytes.Close();
            return kErrMemory;
        }
        const uint32_t got = bytes.Seek(0) ? bytes.Read(encoded, bytes.length) : 0;
        const uint32_t length = bytes.length;
        bytes.Close();
        // A failed seek counts as zero bytes read, so for a source with any content it ends here
        // as well.
        if (got != length)
        {
            KitFree(encoded, kMemorySampleData);
            return kErrFileBad;
        }
        ByteSource memory;
        memory.system = &system;
        memory.memory = encoded;
        memory.length = length;
        // The probe only checks that the bytes can be decoded and reads their format. Closing it
        // does not free the encoded block, which is why the failure path frees that separately.
        Decoder probe;
        result = probe.Open(memory);
        if (result != kOK)
        {
            probe.Close();
            KitFree(encoded, kMemorySampleData);
            return result;
        }
        sound.encoded = encoded;
        sound.encodedSize = length;
        sound.channels = probe.channels;
        sound.rate = probe.rate;
        sound.bits = probe.bits;
        sound.soundFormat = probe.soundFormat;
        sound.type = probe.kind == kDecoderWav ? kSoundTypeWav : kSoundTypeOggVorbis;
        sound.frames = probe.frames;
        probe.Close();
    }
    else if (holding == kModeCreateStream)
    {
        StreamState* stream = KitNew<StreamState>(kMemoryStreamFile);
        if (stream == nullptr)
        {
            bytes.Close();
            return kErrMemory;
        }
        result = stream->decoder.Open(bytes);
        if (result == kOK)
        {
            const int channels = stream->decoder.channels;
            stream->ringFrames = 16 * kStreamChunkFrames;
            stream->ring = static_cast<float*>(
                KitAlloc(sizeof(float) * stream->ringFrames * (size_t)channels, kMemoryStreamDecode));
            stream->scratch = static_cast<float*>(
                KitAlloc(sizeof(float) * kStreamChunkFrames * (size_t)channels, kMemoryStreamDecode));
            if (stream->ring == nullptr || stream->scratch == nullptr)
                result = kErrMemory;
        }
        if (result != kOK)
        {
            FreeStream(stream);
            return result;
        }
        sound.channels = stream->decoder.channels;
        sound.rate = stream->decoder.rate;
        sound.bits = stream->decoder.bits;
        sound.soundFormat = stream->decoder.soundFormat;
        sound.type = stream->decoder.kind == kDecoderWav ? kSoundTypeWav : kSoundTypeOggVorbis;
        sound.frames = stream->decoder.frames;
        stream->loopStart = 0;
        // Loop ends are inclusive, so the last frame of a 1000-frame stream is 999.
        stream->loopEnd = (int64_t)sound.frames - 1;
        stream->generation = 1;
        stream->requestLoop = (sound.mode & kModeLoopNormal) != 0;
        sound.stream = stream;
    }
    else
    {
        Decoder decoder;
        result = decoder.Open(bytes);
        if (result != kOK)
        {
            decoder.Close();
            return result;
        }
        const uint64_t encodedBytes = decoder.source.length;
        float* samples = nullptr;
        uint64_t got = 0;
        result = DecodeWholeSample(decoder, encodedBytes, samples, got);
        if (result != kOK)
        {
            decoder.Close();
            return result;
        }
        sound.samples = samples;
        sound.channels = decoder.channels;
        sound.rate = decoder.rate;
        sound.bits = decoder.bits;
        sound.soundFormat = decoder.soundFormat;
        sound.type = decoder.kind == kDecoderWav ? kSoundTypeWav : kSoundTypeOggVorbis;
        sound.frames = got;
        decoder.Close();
        PrepareOutputRateFrames(sound);
    }
    sound.loopStart = 0;
    sound.loopEnd = (int64_t)sound.frames - 1;
    // Must follow the loop points set just above; setLoopPoints calls it again whenever they
    // change.
    PrepareLoopSeam(sound);
    sound.defaultFrequency = (float)sound.rate;
    return kOK;
}

// Releases whichever holding the sound has. ReleaseSoundNow calls it only after the stream thread
// has let go of the stream and no channel points to the sound any more.
void FreeSoundData(SoundImpl& sound)
{
    KitFree(sound.samples, kMemorySampleData);
    sound.samples = nullptr;
    KitFree(sound.outputSamples, kMemorySampleData);
    sound.outputSamples = nullptr;
    sound.outputFrames = 0;
    sound.seamSamples = nullptr;
    sound.seamFrames = 0;
    sound.seamReady = false;
    KitFree(sound.encoded, kMemorySampleData);
    sound.encoded = nullptr;
    FreeStream(sound.stream);
    sound.stream = nullptr;
}

// Hands a stream to the stream thread, which may start decoding at once. The sound must therefore
// be fully opened before this call; sounds without a stream are left alone.
void AddStreamSound(SoundImpl& sound)
{
    SystemImpl& system = *sound.system;
    if (sound.stream == nullptr)
        return;
    system.streamMutex.Lock();
    ListPushBack(system.streamSounds, sound.streamNode);
    system.streamWake.Signal();
    system.streamMutex.Unlock();
}

// Cuts the sound to end frames and reports whether anything changed. A negative end, meaning none
// was found, or one not below the present length does nothing, so repeated calls with the same end
// are harmless.
bool ShortenSound(SoundImpl& sound, int64_t end)
{
    if (end < 0 || (uint64_t)end >= sound.frames)
        return false;
    sound.frames = (uint64_t)end;
    if (sound.loopEnd > end - 1)
        sound.loopEnd = end - 1;
    // A loop that started beyond the new end becomes a loop from the beginning. With loop 950 to
    // 999 and an end of 900, the result is 0 to 899; an end of 0 leaves loopEnd at -1.
    if (sound.loopStart > sound.loopEnd)
        sound.loopStart = 0;
    if (StreamState* stream = sound.stream)
    {
        stream->mutex.Lock();
        stream->loopStart = sound.loopStart;
        stream->loopEnd = sound.loopEnd;
        stream->mutex.Unlock();
    }
    return true;
}

// Carries an end found by the stream thread over into the sound. The calls in this file hold the
// system lock, which guards the sound's length and loop points.
void TakeStreamEnd(SoundImpl& sound)
{
    StreamState* stream = sound.stream;
    if (stream == nullptr)
        return;
    stream->mutex.Lock();
    const int64_t found = stream->foundFrames;
    // Unlocked before ShortenSound, which takes the same mutex to pass on the cut loop points.
    stream->mutex.Unlock();
    ShortenSound(sound, found);
}

// Needs the system lock, as the channels and the list of sounds are changed here. The sound is
// deleted at the end, so the caller may not touch it afterwards.
void ReleaseSoundNow(SoundImpl& sound)
{
    SystemImpl& system = *sound.system;
    system.streamMutex.Lock();
    // Unlinking comes first so that no new pass can pick the stream up; only a chunk already being
    // decoded has to be waited for. That wait cannot deadlock, since the stream thread never asks
    // for the system lock.
    ListUnlink(sound.streamNode);
    while (sound.stream != nullptr && sound.stream->busy)
        system.streamIdle.Wait(system.streamMutex);
    system.streamMutex.Unlock();
    // Its channels end first: nothing may read freed frames.
    for (int i = 0; i < system.maxChannels; ++i)
    {
        ChannelImpl& channel = system.channels[i];
        if (channel.state != kChannelFree && channel.sound == &sound)
        {
            if (channel.state == kChannelPlaying)
                EndChannel(channel);
            channel.sound = nullptr;
        }
    }
    ListUnlink(sound.systemNode);
    FreeSoundData(sound);
    KitFree(sound.name, kMemoryNormal);
    KitDelete(&sound, kMemoryNormal);
}

void StartStreamThreads(SystemImpl& system)
{
    system.streamQuit.store(false);
    system.loaderQuit.store(false);
    system.streamThread.Start(&StreamThreadMain, &system, "AudioKitStream");
    system.loaderThread.Start(&LoaderThreadMain, &system, "AudioKitLoader");
}

// Each quit flag is set and broadcast under the mutex its thread waits with, so neither thread can
// sleep through it. An open or a chunk in progress is finished before the join returns, while
// sounds still queued stay unopened.
void StopStreamThreads(SystemImpl& system)
{
    system.streamMutex.Lock();
    system.streamQuit.store(true);
    system.streamWake.Broadcast();
    system.streamMutex.Unlock();
    system.streamThread.Join();
    system.loaderMutex.Lock();
    system.loaderQuit.store(true);
    system.loaderWake.Broadcast();
    system.loaderMutex.Unlock();
    system.loaderThread.Join();
}

void WakeStreamThread(SystemImpl& system)
{
    system.streamMutex.Lock();
    system.streamWake.Signal();
    system.streamMutex.Unlock();
}

// Leaves a request for the stream thread instead of seeking here. The new generation makes
// ReadStream ignore the ring until the request is adopted, and makes FillStreams drop a chunk
// still being decoded for the old place.
void RequestStreamPosition(SoundImpl& sound, int64_t position, int direction, bool loop)
{
    StreamState* stream = sound.stream;
    if (stream == nullptr)
        return;
    stream->mutex.Lock();
    ++stream->generation;
    stream->requestPosition = position;
    stream->requestDirection = direction;
    stream->requestLoop = loop;
    stream->readIndex = stream->writeIndex = 0;
    stream->mutex.Unlock();
    WakeStreamThread(*sound.system);
}

// Copies up to the wanted frames from the ring and returns how many it got. Without wait, a ring
// that has run dry just gives a short count; endOfSound is set only when the ring is empty and
// production has ended or failed. The channel must have a sound that holds a stream.
int64_t ReadStream(ChannelImpl& channel, float* destination, int64_t frames, bool wait)
{
    SoundImpl& sound = *channel.sound;
    StreamState& stream = *sound.stream;
    const int channels = sound.channels;
    int64_t done = 0;
    stream.mutex.Lock();
    while (done < frames)
    {
        // Until the stream thread has adopted the latest request, the end and failure flags still
        // describe the old position and must not be believed.
        const bool current = stream.filledGeneration == stream.generation;
        const uint64_t available = current ? stream.writeIndex - stream.readIndex : 0;
        if (available == 0)
        {
            if (current && (stream.endReached || stream.failed))
            {
                channel.endOfSound = true;
                break;
            }
            if (!wait || sound.system->mixerQuit.load())
                break;
            // A clock-driven mix waits for the stream, so its samples never depend on thread timing. The
            // stream thread takes the system's stream lock before a stream's, so this one is let go first.
            stream.mutex.Unlock();
            WakeStreamThread(*sound.system);
            stream.mutex.Lock();
            // The stream may have been filled while its mutex was free, and that broadcast would
            // be lost, so the state is looked at again before sleeping. The timed wait also lets
            // the loop come back to the mixerQuit test.
            const bool filledMeanwhile =
                stream.filledGeneration == stream.generation &&
                (stream.writeIndex != stream.readIndex || stream.endReached || stream.failed);
            if (!filledMeanwhile)
                stream.filled.WaitFor(stream.mutex, 20000000ull);
            continue;
        }
        const int64_t take = (int64_t)available < frames - done ? (int64_t)available : frames - done;
        for (int64_t f = 0; f < take; ++f)
        {
            // The index wraps around the ring: readIndex 16380 with f at 6 gives 16386, which is
            // slot 2 of 16384.
            const uint64_t slot = (stream.readIndex + (uint64_t)f) % stream.ringFrames;
            std::memcpy(destination + (done + f) * channels, stream.ring + slot * (uint64_t)channels,
                        sizeof(float) * (size_t)channels);
        }
        stream.readIndex += (uint64_t)take;
        done += take;
    }
    stream.mutex.Unlock();
    // Reading has made room, so the stream thread is woken to refill the ring.
    if (done > 0)
        WakeStreamThread(*sound.system);
    return done;
}

// ---- System: creating sounds

Result System::createSound(const char* name, Mode mode, CreateSoundExInfo* exInfo, Sound** sound)
{
    SystemImpl* system = Impl(this);
    if (sound == nullptr)
        return kErrInvalidParam;
    *sound = nullptr;
    if (name == nullptr)
        return kErrInvalidParam;
    // The three ways of holding frames exclude each other.
    const Mode holdings = mode & (kModeCreateStream | kModeCreateSample | kModeCreateCompressedSample);
    // Clearing the lowest set bit leaves something only if at least two bits were set: 6 & 5 is 4
    // and is refused, while 4 & 3 is 0 and passes.
    if (holdings != 0 && (holdings & (holdings - 1)) != 0)
        return kErrInvalidParam;
    if (exInfo != nullptr && exInfo->cbsize != (int)sizeof(CreateSoundExInfo) && exInfo->cbsize != 216)
        return kErrInvalidParam;
    SoundImpl* made = nullptr;
    {
        KitScope scope(system);
        if (!system->initialized)
            return kErrUninitialized;
        made = KitNew<SoundImpl>(kMemoryNormal);
        if (made == nullptr)
            return kErrMemory;
        made->system = system;
        made->name = KitStrDup(name, kMemoryNormal);
        made->mode = mode;
        // Each list node points back to its sound, which is how ListOwner gets from a queue or
        // stream list entry to the SoundImpl.
        made->systemNode.owner = made;
        made->loaderNode.owner = made;
        made->streamNode.owner = made;
        if (exInfo != nullptr)
        {
            // The structure is copied because the loader thread may read it long after this call
            // has returned.
            made->exInfo = *exInfo;
            made->hasExInfo = true;
            made->userData = exInfo->userData;
        }
        if (made->name == nullptr)
        {
            KitDelete(made, kMemoryNormal);
            return kErrMemory;
        }
        ListPushBack(system->sounds, made->systemNode);
    }
    if (mode & kModeNonBlocking)
    {
        system->loaderMutex.Lock();
        ListPushBack(system->loaderQueue, made->loaderNode);
        system->loaderWake.Signal();
        system->loaderMutex.Unlock();
        *sound = made;
        return kOK;
    }
    // The file is read without the lock, so the mixer goes on meanwhile; the sound is not playable yet.
    const Result result = OpenSoundNow(*made);
    // The lock comes back before the sound is published or, after a failed open, released, since
    // ReleaseSoundNow changes the shared lists.
    KitScope scope(system);
    if (result != kOK)
    {
        ReleaseSoundNow(*made);
        return result;
    }
    made->openResult = kOK;
    made->openState.store(kOpenStateReady);
    *sound = made;
    AddStreamSound(*made);
    return kOK;
}

Result System::createStream(const char* name, Mode mode, CreateSoundExInfo* exInfo, Sound** sound)
{
    // Clears the other two holding bits first, so createSound does not refuse a caller's mode for
    // naming two holdings at once.
    return createSound(name, (mode & ~(kModeCreateSample | kModeCreateCompressedSample)) | kModeCreateStream,
                       exInfo, sound);
}

// ---- Sound

Result Sound::release()
{
    SoundImpl* sound = Impl(this);
    // Kept in a local because the sound is gone before the KitScope below is left.
    SystemImpl* system = sound->system;
    // A sound still on the loader waits for it: the loader must not open freed memory.
    system->loaderMutex.Lock();
    // A sound the loader has not reached yet simply leaves the queue and is never opened. The
    // system lock is taken only after this wait, so a slow open does not hold it up.
    ListUnlink(sound->loaderNode);
    while (system->loading == sound)
        system->loaderDone.Wait(system->loaderMutex);
    system->loaderMutex.Unlock();
    if (sound->openState.load() == kOpenStateLoading)
        sound->openState.store(kOpenStateError);
    KitScope scope(system);
    ReleaseSoundNow(*sound);
    return kOK;
}

// Reads only the atomic state and takes no lock, so it can be polled during loading. The
// percentage is derived from that state: 100 when ready and 0 otherwise, with no steps between.
Result Sound::getOpenState(int* state, uint32_t* percentBuffered, bool* starving)
{
    SoundImpl* sound = Impl(this);
    if (state != nullptr)
        *state = sound->openState.load();
    if (percentBuffered != nullptr)
        *percentBuffered = sound->openState.load() == kOpenStateReady ? 100 : 0;
    if (starving != nullptr)
        *starving = false;
    return kOK;
}

Result Sound::getNumSubSounds(int* count)
{
    if (count == nullptr)
        return kErrInvalidParam;
    // A sound of this kit is never a container.
    *count = 0;
    return kOK;
}

Result Sound::getSubSound(int, Sound** subSound)
{
    if (subSound != nullptr)
        *subSound = nullptr;
    return kErrInvalidParam;
}

Result Sound::getLength(uint32_t* length, uint32_t unit)
{
    SoundImpl* sound = Impl(this);
    if (length == nullptr)
        return kErrInvalidParam;
    *length = 0;
    if (sound->openState.load() != kOpenStateReady)
        return kErrNotReady;
    KitScope scope(sound->system);
    // An end found by the stream thread is taken in first, so a stream shorter than its header
    // claimed reports its real length once that is known.
    TakeStreamEnd(*sound);
    // Frame counts too large for the result are held at its maximum. In milliseconds, 72000 frames
    // at a rate of 48000 give 1500; in bytes, 1000 stereo frames of 16 bits give 4000.
    if (unit == kTimeUnitPCM)
        *length = (uint32_t)(sound->frames > UINT32_MAX ? UINT32_MAX : sound->frames);
    else if (unit == kTimeUnitMS)
        *length = (uint32_t)(sound->frames * 1000ull / (uint64_t)sound->rate);
    else if (unit == kTimeUnitPCMBytes)
        *length = (uint32_t)(sound->frames * (uint64_t)sound->channels * (uint64_t)(sound->bits / 8));
    else
        return kErrInvalidParam;
    return kOK;
}

Result Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    SoundImpl* sound = Impl(this);
    KitScope scope(sound->system);
    if (frequency != nullptr)
        *frequency = sound->defaultFrequency;
    if (volume != nullptr)
        *volume = sound->defaultVolume;
    if (pan != nullptr)
        *pan = sound->defaultPan;
    if (priority != nullptr)
        *priority = sound->defaultPriority;
    return kOK;
}

Result Sound::setDefaults(float frequency, float volume, float pan, int priority)
{
    SoundImpl* sound = Impl(this);
    // The comparisons are written negated so that NaN is refused too, as every comparison with it
    // is false.
    if (!(frequency > 0.0f) || !(volume >= 0.0f) || !(pan >= -1.0f && pan <= 1.0f) || priority < 0 ||
        priority > 256)
        return kErrInvalidParam;
    KitScope scope(sound->system);
    sound->defaultFrequency = frequency;
    sound->defaultVolume = volume;
    sound->defaultPan = pan;
    sound->defaultPriority = priority;
    return kOK;
}

Result Sound::getFormat(int* type, int* format, int* channels, int* bits)
{
    SoundImpl* sound = Impl(this);
    KitScope scope(sound->system);
    if (type != nullptr)
        *type = sound->type;
    if (format != nullptr)
        *format = sound->soundFormat;
    if (channels != nullptr)
        *channels = sound->channels;
    if (bits != nullptr)
        *bits = sound->bits;
    return kOK;
}

Result Sound::setLoopPoints(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit)
{
    SoundImpl* sound = Impl(this);
    // Rate and length are known only after opening, and both the conversion and the range check
    // need them.
    if (sound->openState.load() != kOpenStateReady)
        return kErrNotReady;
    KitScope scope(sound->system);
    auto toFrames = [&](uint32_t value, uint32_t unit) -> int64_t
    {
        if (unit == kTimeUnitPCM)
            return value;
        if (unit == kTimeUnitMS)
            return (int64_t)((uint64_t)value * (uint64_t)sound->rate / 1000ull);
        // Any other unit becomes -1 and is refused by the check below.
        return -1;
    };
    TakeStreamEnd(*sound);
    const int64_t s = toFrames(start, startUnit), e = toFrames(end, endUnit);
    // The end is the last frame played, so it must lie below the length. For one second at 48000,
    // an end of 1000 ms is frame 48000 and is refused, while 999 ms is frame 47952 and is
    // accepted.
    if (s < 0 || e < 0 || s >= e || e >= (int64_t)sound->frames)
        return kErrInvalidParam;
    sound->loopStart = s;
    sound->loopEnd = e;
    PrepareLoopSeam(*sound);
    if (sound->stream != nullptr)
    {
        sound->stream->mutex.Lock();
        sound->stream->loopStart = s;
        sound->stream->loopEnd = e;
        sound->stream->mutex.Unlock();
    }
    return kOK;
}

Result Sound::getLoopPoints(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit)
{
    SoundImpl* sound = Impl(this);
    KitScope scope(sound->system);
    TakeStreamEnd(*sound);
    auto fromFrames = [&](int64_t frames, uint32_t unit) -> uint32_t
    {
        // Milliseconds round down: frame 47999 at 48000 gives 999. Any other unit returns plain
        // frames, and so does a sound whose rate is still zero.
        return unit == kTimeUnitMS && sound->rate > 0 ? (uint32_t)(frames * 1000 / sound->rate)
                                                      : (uint32_t)frames;
    };
    if (start != nullptr)
        *start = fromFrames(sound->loopStart, startUnit);
    // loopEnd is -1 for a sound without frames, and it is reported as 0 instead of wrapping to a
    // huge unsigned number.
    if (end != nullptr)
        *end = fromFrames(sound->loopEnd < 0 ? 0 : sound->loopEnd, endUnit);
    return kOK;
}

Result Sound::setMode(Mode mode)
{
    SoundImpl* sound = Impl(this);
    KitScope scope(sound->system);
    // Only the loop and 2D/3D bits of an open sound may change.
    const Mode changeable = kModeLoopOff | kModeLoopNormal | kMode2D | kMode3D;
    // The holding bits and the rest keep their values from creation. The four changeable bits are
    // replaced as a group, so a mode that names none of them clears them all.
    sound->mode = (sound->mode & ~changeable) | (mode & changeable);
    return kOK;
}

Result Sound::getMode(Mode* mode)
{
    SoundImpl* sound = Impl(this);
    if (mode == nullptr)
        return kErrInvalidParam;
    KitScope scope(sound->system);
    *mode = sound->mode;
    return kOK;
}

Result Sound::getName(char* name, int nameLength)
{
    SoundImpl* sound = Impl(this);
    if (name == nullptr || nameLength <= 0)
        return kErrInvalidParam;
    KitScope scope(sound->system);
    // strncpy writes no terminator when the name fills the space, so the last byte is set by hand.
    // A buffer of 5 receives "musi" from "music".
    std::strncpy(name, sound->name, (size_t)nameLength - 1);
    name[nameLength - 1] = '\0';
    return kOK;
}

Result Sound::setUserData(void* userData)
{
    SoundImpl* sound = Impl(this);
    KitScope scope(sound->system);
    sound->userData = userData;
    return kOK;
}

Result Sound::getUserData(void** userData)
{
    SoundImpl* sound = Impl(this);
    if (userData == nullptr)
        return kErrInvalidParam;
    KitScope scope(sound->system);
    *userData = sound->userData;
    return kOK;
}

Result Sound::getSystemObject(System** system)
{
    if (system == nullptr)
        return kErrInvalidParam;
    *system = Impl(this)->system;
    return kOK;
}
} // namespace AudioKit
