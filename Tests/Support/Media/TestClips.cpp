/*
 * Encodes numbered test frames into a movie file and reads the number back from a decoded picture.
 * WriteTestClip sets up muxer, encoders and streams in a Writer, then paints, converts and encodes
 * frame by frame, with Drain moving finished packets into the file. PaintFrame and
 * ReadTestClipFrameNumber must agree on the bar layout and on colours bright enough to pass the
 * reader's thresholds. The remaining functions derive damaged or meaningless files for failure
 * tests.
 */
#include "Tests/Support/Media/TestClips.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace
{
// Eight bars hold the numbers 0 to 255, so frame 256 looks like frame 0 again.
constexpr int kBars = 8;
constexpr int kSampleRate = 44100;

void PaintFrame(uint8_t* bgra, int width, int height, int number)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // At width 160 each bar is 20 pixels wide: x = 45 gives 45 * 8 / 160 = 2.
            const int bar = x * kBars / width;
            uint8_t* p = bgra + ((size_t)y * width + x) * 4;
            uint8_t colour[3] = {0, 0, 0};
            if ((number >> bar) & 1)
                TestClipBarColour(bar, colour);
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = 255;
        }
}

// Owns the libav objects of one clip, so each early return in WriteTestClip releases whatever had
// been created by then. The two streams belong to the format context and are not freed separately.
struct Writer
{
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scale = nullptr;

    ~Writer()
    {
        sws_freeContext(scale);
        av_packet_free(&packet);
        av_frame_free(&frame);
        av_frame_free(&audioFrame);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr)
        {
            // The file handle hangs off the format context, so it is closed before the context
            // goes.
            if (format->pb != nullptr)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Sends one frame and writes out the packets the encoder has ready, which may be none or
    // several. A null input starts the flush, after which the encoder takes no more frames.
    bool Drain(AVCodecContext* codec, AVStream* stream, const AVFrame* input, std::string& error)
    {
        if (avcodec_send_frame(codec, input) < 0)
        {
            error = "the encoder refused a frame";
            return false;
        }
        for (;;)
        {
            const int got = avcodec_receive_packet(codec, packet);
            // EAGAIN means the encoder wants another frame first, EOF that a flush has delivered
            // its last packet; both end the loop normally.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
            {
                error = "encoding failed";
                return false;
            }
            // Encoder ticks become the stream's ticks, which the muxer may have changed while
            // writing the header. Frame 3 in 1/30 s units is tick 100 in a stream counting
            // milliseconds.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so the same one
            // serves the next round.
            if (av_interleaved_write_frame(format, packet) < 0)
            {
                error = "writing a packet failed";
                return false;
            }
        }
    }
};
} // namespace

void TestClipBarColour(int bar, uint8_t bgr[3])
{
    // Saturated colours, bright enough to stay lit through lossy coding.
    static const uint8_t colours[kBars][3] = {{255, 255, 255}, {0, 0, 255},   {0, 255, 0},   {255, 0, 0},
                                              {0, 255, 255},   {255, 0, 255}, {255, 255, 0}, {128, 255, 255}};
    // Negative bars fall back to bar 0 and larger ones wrap, so bar 9 has the colour of bar 1.
    const int i = bar < 0 ? 0 : bar % kBars;
    bgr[0] = colours[i][0];
    bgr[1] = colours[i][1];
    bgr[2] = colours[i][2];
}

int ReadTestClipFrameNumber(const uint8_t* bgra, int width, int height, size_t bytesPerRow)
{
    if (bgra == nullptr || width < kBars || height < 1)
        return -1;
    int number = 0;
    for (int bar = 0; bar < kBars; ++bar)
    {
        // The centre of the bar, farthest from edges that coding may blur: at width 160 bar 0 is
        // read at x = 10 and bar 7 at x = 150.
        const int x = (2 * bar + 1) * width / (2 * kBars);
        const uint8_t* p = bgra + (size_t)(height / 2) * bytesPerRow + (size_t)x * 4;
        // Each lit colour has one channel at 255, so the strongest channel tells lit from dark
        // whatever the hue. Above 160 the bit is set, up to 64 it stays clear, and a value
        // between, such as 128 from two blended frames, rejects the picture.
        const int brightest = std::max(p[0], std::max(p[1], p[2]));
        if (brightest > 160)
            number |= 1 << bar;
        else if (brightest > 64)
            return -1;
    }
    return number;
}

bool WriteTestClip(const std::string& path, const TestClipOptions& o, std::string& error)
{
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, o.lossless ? "matroska" : "mov", path.c_str()) < 0)
    {
        error = "no muxer";
        return false;
    }
    const AVCodec* videoCodec = avcodec_find_encoder(o.lossless ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_MPEG4);
    if (videoCodec == nullptr)
    {
        error = "no video encoder";
        return false;
    }
    w.video = avcodec_alloc_context3(videoCodec);
    w.video->width = o.width;
    w.video->height = o.height;
    w.video->time_base = AVRational{1, 30};
    w.video->framerate = AVRational{30, 1};
    w.video->pix_fmt = o.lossless ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
    w.video->gop_size = 10;
    if (!o.lossless)
        w.video->bit_rate = 2000000;
    // Must be set before avcodec_open2, since the encoder decides there whether its headers go
    // into extradata or into the packets.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER)
        w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.video, videoCodec, nullptr) < 0)
    {
        error = "cannot open the video encoder";
        return false;
    }
    w.videoStream = avformat_new_stream(w.format, nullptr);
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    w.videoStream->time_base = w.video->time_base;
    // Changed after the codec's parameters were copied and before the header is written, so only
    // the container carries the claim; the encoder keeps the true size.
    if (o.claimedWidth > 0)
        w.videoStream->codecpar->width = o.claimedWidth;
    if (o.claimedHeight > 0)
        w.videoStream->codecpar->height = o.claimedHeight;
    if (o.withTones)
    {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        w.audio = avcodec_alloc_context3(audioCodec);
        w.audio->sample_rate = kSampleRate;
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&w.audio->ch_layout, 1);
        w.audio->time_base = AVRational{1, kSampleRate};
        if (avcodec_open2(w.audio, audioCodec, nullptr) < 0)
        {
            error = "cannot open the audio encoder";
            return false;
        }
        w.audioStream = avformat_new_stream(w.format, nullptr);
        avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
        w.audioStream->time_base = w.audio->time_base;
    }
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(w.format, nullptr) < 0)
    {
        error = "cannot write " + path;
        return false;
    }
    w.packet = av_packet_alloc();
    w.frame = av_frame_alloc();
    w.frame->format = w.video->pix_fmt;
    w.frame->width = o.width;
    w.frame->height = o.height;
    av_frame_get_buffer(w.frame, 0);
    std::vector<uint8_t> bgra((size_t)o.width * o.height * 4);
    w.scale = sws_getContext(o.width, o.height, AV_PIX_FMT_BGRA, o.width, o.height, w.video->pix_fmt,
                             SWS_POINT, nullptr, nullptr, nullptr);
    // 44100 / 30 = 1470 samples, with no remainder, so sound and picture stay in step.
    const int samplesPerFrame = kSampleRate / 30;
    if (w.audio != nullptr)
    {
        w.audioFrame = av_frame_alloc();
        w.audioFrame->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&w.audioFrame->ch_layout, 1);
        w.audioFrame->sample_rate = kSampleRate;
        w.audioFrame->nb_samples = samplesPerFrame;
        av_frame_get_buffer(w.audioFrame, 0);
    }
    for (int n = 0; n < o.frames; ++n)
    {
        PaintFrame(bgra.data(), o.width, o.height, n);
        // The encoder may still refer to the previous picture; this gives the frame a buffer of
        // its own before it is overwritten.
        av_frame_make_writable(w.frame);
        const uint8_t* src[1] = {bgra.data()};
        const int srcStride[1] = {o.width * 4};
        sws_scale(w.scale, src, srcStride, 0, o.height, w.frame->data, w.frame->linesize);
        w.frame->pts = n;
        if (!w.Drain(w.video, w.videoStream, w.frame, error))
            return false;
        if (w.audio != nullptr)
        {
            av_frame_make_writable(w.audioFrame);
            int16_t* samples = (int16_t*)w.audioFrame->data[0];
            for (int i = 0; i < samplesPerFrame; ++i)
            {
                // Counting samples from the start of the clip keeps the sine continuous across
                // frames. The pitch changes at sample 44100, which is the first sample of frame
                // 30.
                const int64_t s = (int64_t)n * samplesPerFrame + i;
                const double hz = s < kSampleRate ? 440.0 : 880.0;
                samples[i] =
                    (int16_t)std::lround(12000.0 * std::sin(2 * M_PI * hz * (double)s / kSampleRate));
            }
            w.audioFrame->pts = (int64_t)n * samplesPerFrame;
            if (!w.Drain(w.audio, w.audioStream, w.audioFrame, error))
                return false;
        }
    }
    // Frames the encoder still holds come out only on a flush, and they must be in the file before
    // the trailer.
    if (!w.Drain(w.video, w.videoStream, nullptr, error))
        return false;
    if (w.audio != nullptr && !w.Drain(w.audio, w.audioStream, nullptr, error))
        return false;
    if (av_write_trailer(w.format) < 0)
    {
        error = "cannot finish " + path;
        return false;
    }
    return true;
}

bool WriteTruncatedCopy(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing source reads as no bytes, so it fails here before the target is created.
    if (bytes.empty())
        return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)(bytes.size() / 2));
    return (bool)out;
}

bool WriteEmptyFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return (bool)out;
}

bool WriteGarbageFile(const std::string& path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The fixed start value makes the same noise on each run; the top byte is used because the low
    // bits of such a generator repeat quickly.
    uint32_t state = 0x12345678u;
    for (int i = 0; i < 4096; ++i)
    {
        state = state * 1664525u + 1013904223u;
        out.put((char)(state >> 24));
    }
    return (bool)out;
}
