/*
 * Sound is pulled, not pushed: a pump to a given time asks for stereo frames until the count
 * written matches that time. Packets read from the file go through the codec and the resampler
 * into a pending buffer, and from there, scaled by the volume, to the sink. What a pump does not
 * need stays pending for the next one. Positions are counted in output frames from the start of
 * the movie, so a seek has to reset the counters along with all the buffered sound.
 */
#include "Platform/Media/MovieAudio.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "Platform/Host/Host.h"
#include "Platform/Media/MediaAsset.h"

namespace
{
// Queues samples on a device opened without a callback. If no device could be opened, m_Device
// stays 0 and writes are dropped, so the movie plays on silently.
class SDLMovieAudioSink : public MovieAudioSink
{
public:
    SDLMovieAudioSink()
    {
        SDL_AudioSpec want = {};
        want.freq = kMovieAudioRate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        // Opens a device only if the program has already started SDL's audio; it is not started
        // here.
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
            m_Device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        // SDL opens devices paused, so queued sound would not be heard without this.
        if (m_Device != 0)
            SDL_PauseAudioDevice(m_Device, 0);
    }
    ~SDLMovieAudioSink() override
    {
        if (m_Device != 0)
            SDL_CloseAudioDevice(m_Device);
    }
    void write(const float* frames, size_t count) override
    {
        // SDL wants bytes: 735 stereo frames are 735 * 2 * 4 = 5880.
        if (m_Device != 0 && count > 0)
            SDL_QueueAudio(m_Device, frames, (Uint32)(count * 2 * sizeof(float)));
    }

private:
    SDL_AudioDeviceID m_Device = 0;
};

std::shared_ptr<MovieAudioSink> (*gFactory)() = nullptr;
} // namespace

// A test's factory wins over the clock check, so tests can record sound in headless runs too.
std::shared_ptr<MovieAudioSink> CreateMovieAudioSink()
{
    if (gFactory != nullptr)
        return gFactory();
    if (HostUsesVirtualClock())
        return std::make_shared<NullMovieAudioSink>();
    return std::make_shared<SDLMovieAudioSink>();
}

void SetMovieAudioSinkFactoryForTests(std::shared_ptr<MovieAudioSink> (*factory)())
{
    gFactory = factory;
}

struct MovieAudioDecoder::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resample = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool ended = false;
    // Decoded stereo frames not yet written; reused from pump to pump.
    std::vector<float> pending;
    // Index of the first unwritten float, not frame, so it moves by two for each stereo frame.
    size_t pendingStart = 0;
    std::vector<float> scaled;
    // Also runs for a decoder that Open gave up on halfway; the FFmpeg free functions accept
    // members that are still null.
    ~Impl()
    {
        swr_free(&resample);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        MediaCloseInput(&format);
    }
};

// Any failed step returns null, and destroying d frees what was set up until then.
std::unique_ptr<MovieAudioDecoder> MovieAudioDecoder::Open(const std::string& url,
                                                           std::shared_ptr<MovieAudioSink> sink)
{
    std::string error;
    std::unique_ptr<MovieAudioDecoder> d(new MovieAudioDecoder());
    d->m_Impl.reset(new Impl());
    Impl& m = *d->m_Impl;
    m.format = MediaOpenInput(url, error);
    if (m.format == nullptr)
        return nullptr;
    m.stream = av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m.stream < 0)
        return nullptr;
    const AVCodecParameters* par = m.format->streams[m.stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    m.codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    if (m.codec == nullptr || avcodec_parameters_to_context(m.codec, par) < 0 ||
        avcodec_open2(m.codec, decoder, nullptr) < 0 || m.codec->sample_rate <= 0 ||
        m.codec->sample_rate > 768000)
        return nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The output format is packed float, so both channels share one plane and decodeMore passes a
    // single output pointer.
    if (swr_alloc_set_opts2(&m.resample, &stereo, AV_SAMPLE_FMT_FLT, kMovieAudioRate, &m.codec->ch_layout,
                            m.codec->sample_fmt, m.codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(m.resample) < 0)
        return nullptr;
    m.packet = av_packet_alloc();
    m.frame = av_frame_alloc();
    if (m.packet == nullptr || m.frame == nullptr)
        return nullptr;
    d->m_Sink = std::move(sink);
    return d;
}

MovieAudioDecoder::~MovieAudioDecoder() = default;

// Adds the sound of one decoded frame to pending, feeding the codec packets until it gives one.
// False means the stream has ended or failed, and stays so until a seek.
bool MovieAudioDecoder::decodeMore()
{
    Impl& m = *m_Impl;
    while (!m.ended)
    {
        const int got = avcodec_receive_frame(m.codec, m.frame);
        if (got == 0)
        {
            // An upper bound that includes samples held in the resampler. The buffer grows by it
            // and is then cut to what was made: 1024 samples at 48000 Hz come to about 941 frames.
            const int64_t room = swr_get_out_samples(m.resample, m.frame->nb_samples);
            if (room <= 0 || room > 1 << 20)
            {
                av_frame_unref(m.frame);
                continue;
            }
            const size_t base = m.pending.size();
            m.pending.resize(base + (size_t)room * 2);
            uint8_t* out[1] = {(uint8_t*)(m.pending.data() + base)};
            const int made = swr_convert(m.resample, out, (int)room, (const uint8_t**)m.frame->extended_data,
                                         m.frame->nb_samples);
            m.pending.resize(base + (size_t)(made > 0 ? made : 0) * 2);
            m_Decoded += (uint64_t)(made > 0 ? made : 0);
            av_frame_unref(m.frame);
            return true;
        }
        if (got == AVERROR_EOF)
        {
            m.ended = true;
            return false;
        }
        if (got != AVERROR(EAGAIN))
        {
            m.ended = true;
            return false;
        }
        if (MediaReadFrame(m.format, m.packet) < 0)
        {
            // No packet could be read, so the null packet puts the codec into draining: it hands
            // out the frames it still holds, then reports the end.
            avcodec_send_packet(m.codec, nullptr);
            continue;
        }
        if (m.packet->stream_index == m.stream)
            avcodec_send_packet(m.codec, m.packet);
        // Packets of other streams are released here too, as each read fills the same packet.
        av_packet_unref(m.packet);
    }
    return false;
}

void MovieAudioDecoder::pumpTo(double seconds, float volume)
{
    // Written this way round so that NaN returns as well.
    if (!(seconds > 0))
        return;
    Impl& m = *m_Impl;
    // An absolute count, 0.5 s being 22050, so rounding does not build up from pump to pump.
    const uint64_t target = (uint64_t)std::llround(seconds * kMovieAudioRate);
    const float gain = std::isfinite(volume) ? (volume < 0 ? 0 : (volume > 1 ? 1 : volume)) : 1.0f;
    while (m_Written < target)
    {
        const size_t available = (m.pending.size() - m.pendingStart) / 2;
        if (available == 0)
        {
            m.pending.clear();
            m.pendingStart = 0;
            if (!decodeMore())
                return;
            continue;
        }
        // With 941 frames pending and 735 due, 735 are written and 206 wait for the next pump.
        const size_t count = (size_t)std::min<uint64_t>(available, target - m_Written);
        const float* src = m.pending.data() + m.pendingStart;
        if (gain != 1.0f)
        {
            m.scaled.resize(count * 2);
            for (size_t i = 0; i < count * 2; ++i)
                m.scaled[i] = src[i] * gain;
            src = m.scaled.data();
        }
        m_Sink->write(src, count);
        m.pendingStart += count * 2;
        m_Written += count;
    }
}

void MovieAudioDecoder::seek(double seconds)
{
    Impl& m = *m_Impl;
    const double t = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    // Stream -1 means the times are in microseconds. The upper limit equals the target, which asks
    // for a point no later than t.
    avformat_seek_file(m.format, -1, INT64_MIN, (int64_t)(t * AV_TIME_BASE), (int64_t)(t * AV_TIME_BASE), 0);
    avcodec_flush_buffers(m.codec);
    swr_init(m.resample);
    m.pending.clear();
    m.pendingStart = 0;
    // Lets a movie that was played to its end give sound again.
    m.ended = false;
    // Without this a seek from 2 s back to 0.5 s would leave 88200 frames counted as written, and
    // pumps would write nothing until the time passed 2 s again.
    m_Written = m_Decoded = (uint64_t)std::llround(t * kMovieAudioRate);
}
