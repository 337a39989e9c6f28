#include "Platform/Media/MediaAsset.h"

#include <condition_variable>
#include <cstring>
#include <thread>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "Platform/Host/Host.h"

namespace
{
bool StartsWith(const std::string& text, const char* prefix)
{
    const size_t n = strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower((unsigned char)text[i]) != prefix[i])
            return false;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string AvErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

CMTime StreamTime(int64_t value, AVRational base)
{
    if (value == AV_NOPTS_VALUE || base.num <= 0 || base.den <= 0)
        return kCMTimeInvalid;
    // Rescaled to a microsecond timescale when the stream's does not fit 32 bits.
    if (base.num == 1)
        return CMTimeMake(value, base.den);
    return CMTimeMake(av_rescale_q(value, base, AVRational{1, 1000000}), 1000000);
}
} // namespace

MediaURLKind GetMediaURLKind(const std::string& url)
{
    for (char c : url)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            return MediaURLKind::Unsupported;
    if (StartsWith(url, "file://"))
        return FileURLPath(url).empty() ? MediaURLKind::Unsupported : MediaURLKind::File;
    if (StartsWith(url, "http://") || StartsWith(url, "https://"))
        return MediaURLKind::Web;
    return MediaURLKind::Unsupported;
}

bool IsFileURL(const std::string& url)
{
    return GetMediaURLKind(url) == MediaURLKind::File;
}

std::string FileURLPath(const std::string& url)
{
    if (!StartsWith(url, "file://"))
        return std::string();
    for (char c : url)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            return std::string();
    std::string rest = url.substr(7);
    if (StartsWith(rest, "localhost/"))
        rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/')
        return std::string();
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] == '%' && i + 2 < rest.size() + 0 && HexValue(rest[i + 1]) >= 0 &&
            HexValue(rest[i + 2]) >= 0)
        {
            const char c = (char)(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            if (c == 0)
                return std::string();
            path += c;
            i += 2;
        }
        else
            path += rest[i];
    }
    return path;
}

AVFormatContext* MediaOpenInput(const std::string& url, std::string& error)
{
    const MediaURLKind kind = GetMediaURLKind(url);
    if (kind == MediaURLKind::Unsupported)
    {
        error = "unsupported url: only file, http and https urls are opened";
        return nullptr;
    }
    const std::string target = kind == MediaURLKind::File ? FileURLPath(url) : url;
    AVDictionary* options = nullptr;
    // Web URLs need the transports under http; nothing else is allowed, nested or not.
    av_dict_set(&options, "protocol_whitelist", kind == MediaURLKind::File ? "file" : "http,https,tcp,tls",
                0);
    if (kind == MediaURLKind::Web)
        av_dict_set(&options, "rw_timeout", "10000000", 0);
    AVFormatContext* context = nullptr;
    // A local path goes through the file protocol even when it contains a colon.
    const std::string opened = kind == MediaURLKind::File ? "file:" + target : target;
    const int status = avformat_open_input(&context, opened.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0)
    {
        error = "cannot open " + url + ": " + AvErrorText(status);
        return nullptr;
    }
    // The probe below decodes frames: a size the container already declares too large is refused
    // before any frame of it is decoded.
    for (unsigned i = 0; i < context->nb_streams; ++i)
    {
        const AVCodecParameters* par = context->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
            (par->width > kMediaMaxFrameSide || par->height > kMediaMaxFrameSide))
        {
            error = "video frame size " + std::to_string(par->width) + " x " + std::to_string(par->height) +
                    " is not decoded (sides 1 to 8192)";
            avformat_close_input(&context);
            return nullptr;
        }
    }
    const int info = avformat_find_stream_info(context, nullptr);
    if (info < 0)
    {
        error = "cannot read the streams of " + url + ": " + AvErrorText(info);
        avformat_close_input(&context);
        return nullptr;
    }
    return context;
}

std::shared_ptr<AVURLAsset> AVURLAsset::Create(const std::string& url, std::string* reason)
{
    if (GetMediaURLKind(url) == MediaURLKind::Unsupported)
    {
        if (reason != nullptr)
            *reason = "unsupported url: only file, http and https urls are opened";
        return nullptr;
    }
    return std::shared_ptr<AVURLAsset>(new AVURLAsset(url));
}

namespace
{
// Never destroyed: a loader thread is not joined and may count down while the process exits.
struct PendingLoads
{
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};
PendingLoads& GetPendingLoads()
{
    static PendingLoads* pending = new PendingLoads();
    return *pending;
}
} // namespace

int MediaPendingLoads()
{
    PendingLoads& pending = GetPendingLoads();
    std::lock_guard<std::mutex> lock(pending.mutex);
    return pending.count;
}

bool WaitForPendingMediaLoads(std::chrono::milliseconds limit)
{
    PendingLoads& pending = GetPendingLoads();
    std::unique_lock<std::mutex> lock(pending.mutex);
    return pending.done.wait_for(lock, limit, [&pending] { return pending.count == 0; });
}

void AVURLAsset::loadValuesAsynchronously(const std::vector<std::string>&, std::function<void()> completion)
{
    std::shared_ptr<AVURLAsset> self = shared_from_this();
    PendingLoads& pending = GetPendingLoads();
    {
        std::lock_guard<std::mutex> lock(pending.mutex);
        ++pending.count;
    }
    std::thread(
        [self, completion, &pending]()
        {
            self->loadValuesNow();
            if (completion)
                HostPerformOnMainThread(completion);
            // Counted down once the completion is queued: a wait that ends sees it in the queue.
            {
                std::lock_guard<std::mutex> lock(pending.mutex);
                --pending.count;
            }
            pending.done.notify_all();
        })
        .detach();
}

void AVURLAsset::loadValuesNow()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Status == AVKeyValueStatusLoaded || m_Status == AVKeyValueStatusFailed)
            return;
    }
    std::string error;
    AVFormatContext* context = MediaOpenInput(m_URL, error);
    std::vector<MediaTrack> tracks;
    bool playable = false;
    CMTime duration = kCMTimeInvalid;
    if (context != nullptr)
    {
        for (unsigned i = 0; i < context->nb_streams && error.empty(); ++i)
        {
            const AVCodecParameters* par = context->streams[i]->codecpar;
            MediaTrack track;
            track.trackID = (int32_t)i + 1;
            if (par->codec_type == AVMEDIA_TYPE_VIDEO)
            {
                track.video = true;
                track.width = par->width;
                track.height = par->height;
                if (!CVPixelBufferSizeIsAcceptable(par->width, par->height))
                {
                    error = "video frame size " + std::to_string(par->width) + " x " +
                            std::to_string(par->height) + " is not decoded (sides 1 to 8192)";
                    break;
                }
            }
            else if (par->codec_type == AVMEDIA_TYPE_AUDIO)
            {
                track.sampleRate = par->sample_rate;
                track.channels = par->ch_layout.nb_channels;
            }
            else
                continue;
            if (avcodec_find_decoder(par->codec_id) != nullptr)
                playable = true;
            tracks.push_back(track);
        }
        if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
            duration = CMTimeMake(context->duration, AV_TIME_BASE);
        if (error.empty() && tracks.empty())
            error = "no audio or video track in " + m_URL;
        avformat_close_input(&context);
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!error.empty())
    {
        m_Status = AVKeyValueStatusFailed;
        m_Error.localizedDescription = "The operation could not be completed";
        m_Error.localizedFailureReason = error;
        return;
    }
    m_Status = AVKeyValueStatusLoaded;
    m_Tracks = tracks;
    m_Playable = playable;
    m_Duration = duration.flags & kCMTimeFlagsValid ? duration : kCMTimeZero;
}

AVKeyValueStatus AVURLAsset::statusOfValueForKey(const std::string& key, MediaError* error) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (key != "tracks" && key != "playable" && key != "duration")
    {
        if (error != nullptr)
            *error = MediaError{"unknown key " + key, std::string()};
        return AVKeyValueStatusFailed;
    }
    if (m_Status == AVKeyValueStatusFailed && error != nullptr)
        *error = m_Error;
    return m_Status;
}

const MediaTrack* AVURLAsset::firstVideoTrack() const
{
    for (const MediaTrack& track : m_Tracks)
        if (track.video)
            return &track;
    return nullptr;
}

// Reader

struct AVAssetReader::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scale = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool flushing = false;
    CVPixelBufferRef decoded = nullptr;
    CMTime decodedTime = kCMTimeInvalid;

    ~Impl()
    {
        CFRelease(decoded);
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

std::unique_ptr<AVAssetReader> AVAssetReader::Create(const std::shared_ptr<AVURLAsset>& asset,
                                                     MediaError* error)
{
    auto report = [error](const std::string& text)
    {
        if (error != nullptr)
            *error = MediaError{text, std::string()};
        return std::unique_ptr<AVAssetReader>();
    };
    if (asset == nullptr || !IsFileURL(asset->url()))
        return report("the asset reader reads local files only");
    if (asset->statusOfValueForKey("tracks", nullptr) != AVKeyValueStatusLoaded)
        return report("the asset's tracks are not loaded");
    std::unique_ptr<AVAssetReader> reader(new AVAssetReader());
    reader->m_Asset = asset;
    reader->m_Impl.reset(new Impl());
    return reader;
}

AVAssetReader::~AVAssetReader() = default;

void AVAssetReader::setTimeRange(CMTime start, CMTime duration)
{
    if (m_Status != AVAssetReaderStatusUnknown)
        return;
    m_Start = start;
    const double end = CMTimeGetSeconds(start) + CMTimeGetSeconds(duration);
    m_End = end == end && CMTimeCompare(duration, kCMTimeZero) > 0 ? CMTimeMakeWithSeconds(end, 1000000)
                                                                   : kCMTimeInvalid;
}

void AVAssetReader::fail(const std::string& text)
{
    m_Status = AVAssetReaderStatusFailed;
    m_Error = MediaError{text, std::string()};
}

bool AVAssetReader::startReading()
{
    if (m_Status != AVAssetReaderStatusUnknown)
        return false;
    Impl& d = *m_Impl;
    std::string error;
    d.format = MediaOpenInput(m_Asset->url(), error);
    if (d.format == nullptr)
    {
        fail(error);
        return false;
    }
    d.stream = av_find_best_stream(d.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d.stream < 0)
    {
        fail("no video track");
        return false;
    }
    const AVCodecParameters* par = d.format->streams[d.stream]->codecpar;
    if (!CVPixelBufferSizeIsAcceptable(par->width, par->height))
    {
        fail("video frame size " + std::to_string(par->width) + " x " + std::to_string(par->height) +
             " is not decoded (sides 1 to 8192)");
        return false;
    }
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    d.codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    if (d.codec == nullptr || avcodec_parameters_to_context(d.codec, par) < 0 ||
        avcodec_open2(d.codec, decoder, nullptr) < 0)
    {
        fail("no decoder for the video track");
        return false;
    }
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (d.packet == nullptr || d.frame == nullptr)
    {
        fail("out of memory");
        return false;
    }
    // The nearest key frame at or before the start; the frames before it are decoded and dropped.
    if (CMTimeCompare(m_Start, kCMTimeZero) > 0)
    {
        const AVRational base = d.format->streams[d.stream]->time_base;
        const int64_t target = av_rescale_q(m_Start.value, AVRational{1, m_Start.timescale}, base);
        av_seek_frame(d.format, d.stream, target, AVSEEK_FLAG_BACKWARD);
    }
    m_Status = AVAssetReaderStatusReading;
    return true;
}

void AVAssetReader::cancelReading()
{
    if (m_Status == AVAssetReaderStatusReading || m_Status == AVAssetReaderStatusUnknown)
        m_Status = AVAssetReaderStatusCancelled;
}

bool AVAssetReader::decodeNextFrame()
{
    Impl& d = *m_Impl;
    for (;;)
    {
        const int got = avcodec_receive_frame(d.codec, d.frame);
        if (got == 0)
        {
            const AVFrame* f = d.frame;
            if (!CVPixelBufferSizeIsAcceptable(f->width, f->height))
            {
                fail("a decoded frame of " + std::to_string(f->width) + " x " + std::to_string(f->height) +
                     " is not taken");
                return false;
            }
            CVPixelBufferRef image = CVPixelBufferCreate(f->width, f->height);
            if (image == nullptr)
            {
                fail("out of memory for a frame");
                return false;
            }
            d.scale = sws_getCachedContext(d.scale, f->width, f->height, (AVPixelFormat)f->format, f->width,
                                           f->height, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            if (d.scale == nullptr)
            {
                CFRelease(image);
                fail("no conversion of the frame's pixel format");
                return false;
            }
            uint8_t* planes[4] = {image->baseAddress(), nullptr, nullptr, nullptr};
            int strides[4] = {(int)image->bytesPerRow(), 0, 0, 0};
            sws_scale(d.scale, f->data, f->linesize, 0, f->height, planes, strides);
            const int64_t pts =
                f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
            CFRelease(d.decoded);
            d.decoded = image;
            d.decodedTime = StreamTime(pts, d.format->streams[d.stream]->time_base);
            av_frame_unref(d.frame);
            return true;
        }
        if (got == AVERROR_EOF)
        {
            m_Status = AVAssetReaderStatusCompleted;
            return false;
        }
        if (got != AVERROR(EAGAIN))
        {
            fail("decoding failed: " + AvErrorText(got));
            return false;
        }
        if (d.flushing)
        {
            m_Status = AVAssetReaderStatusCompleted;
            return false;
        }
        const int read = av_read_frame(d.format, d.packet);
        if (read < 0)
        {
            // The end of the file, or a cut-off one: what is decoded so far still comes out.
            d.flushing = true;
            avcodec_send_packet(d.codec, nullptr);
            continue;
        }
        if (d.packet->stream_index == d.stream)
        {
            const int sent = avcodec_send_packet(d.codec, d.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
            {
                av_packet_unref(d.packet);
                fail("decoding failed: " + AvErrorText(sent));
                return false;
            }
        }
        av_packet_unref(d.packet);
    }
}

CMSampleBufferRef AVAssetReader::copyNextSampleBuffer()
{
    if (m_Status != AVAssetReaderStatusReading)
        return nullptr;
    Impl& d = *m_Impl;
    for (;;)
    {
        if (!decodeNextFrame())
            return nullptr;
        if ((d.decodedTime.flags & kCMTimeFlagsValid) == 0)
            continue;
        if (CMTimeCompare(d.decodedTime, m_Start) < 0)
            continue;
        if ((m_End.flags & kCMTimeFlagsValid) != 0 && CMTimeCompare(d.decodedTime, m_End) > 0)
        {
            m_Status = AVAssetReaderStatusCompleted;
            return nullptr;
        }
        CMSampleBufferRef sample = new CMSampleBuffer(d.decoded, d.decodedTime);
        CFRelease(d.decoded);
        d.decoded = nullptr;
        return sample;
    }
}
