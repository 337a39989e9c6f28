/*
 * Opens file and web media through libavformat, checks whether an asset can be used, and turns its
 * video track into BGRA samples. Asset loading and the reader each open a context of their own
 * with MediaOpenInput, and both must end it with MediaCloseInput, because the context carries a
 * heap-allocated deadline and, for local files, custom I/O. That deadline is shared by the
 * interrupt callback and the file reads, and is renewed before each packet read or seek. A reader
 * can be created only after the asset has loaded; then come the optional time range, startReading,
 * and repeated calls for samples.
 */
#include "Platform/Media/MediaAsset.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The FFmpeg headers declare plain C functions without linkage guards of their own, so without
// this block the linker would look for C++ mangled names.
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

// Turns a stream timestamp into a CMTime; a missing timestamp or a malformed time base gives the
// invalid time, which copyNextSampleBuffer skips. With a base of 1/90000, the value 45000 becomes
// 45000/90000, half a second, without rounding.
CMTime StreamTime(int64_t value, AVRational base)
{
    if (value == AV_NOPTS_VALUE || base.num <= 0 || base.den <= 0)
        return kCMTimeInvalid;
    // Rescaled to a microsecond timescale when the stream's does not fit 32 bits.
    if (base.num == 1)
        return CMTimeMake(value, base.den);
    // Reached when the numerator is not 1, since a CMTime holds only a value and a timescale. With
    // a base of 1001/30000, the value 30 becomes 1001000/1000000, or 1.001 seconds.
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
    // The prefix compared has 10 characters but only 9 are cut, which keeps the slash that starts
    // the absolute path.
    if (StartsWith(rest, "localhost/"))
        rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/')
        return std::string();
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // The bound makes sure both digits exist before they are read. A malformed or cut-off
        // escape such as "%zz" or a final "%4" is not an error; its characters are copied as they
        // stand.
        if (rest[i] == '%' && i + 2 < rest.size() + 0 && HexValue(rest[i + 1]) >= 0 &&
            HexValue(rest[i + 2]) >= 0)
        {
            const char c = (char)(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            // A decoded zero byte would end the path early once it is passed to open as a C
            // string, so the whole URL is refused rather than naming a different file.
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

namespace
{
// What a context opened here carries (its opaque field): the time its blocking call must end by.
struct MediaInput
{
    // Nanoseconds of the steady clock; 0: no limit.
    std::atomic<int64_t> deadline{0};
};

// The steady clock does not jump when the system time is changed, so a deadline can neither fire
// early nor be put off by a clock adjustment.
int64_t SteadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A null input and a stored 0 both mean that there is no limit.
bool PastDeadline(const MediaInput* input)
{
    const int64_t deadline = input != nullptr ? input->deadline.load() : 0;
    return deadline != 0 && SteadyNanoseconds() > deadline;
}

// libavformat's blocking loops (network waits, probing) poll this; so do our own file reads.
int MediaInterrupted(void* opaque)
{
    return PastDeadline(static_cast<const MediaInput*>(opaque)) ? 1 : 0;
}

// Stores an absolute time, now plus the limit, replacing the previous one; time left over from an
// earlier call is not carried on. A context without an opaque field is left without a limit.
void SetDeadline(AVFormatContext* context, std::chrono::milliseconds limit)
{
    if (context != nullptr && context->opaque != nullptr)
        static_cast<MediaInput*>(context->opaque)
            ->deadline.store(SteadyNanoseconds() +
                             std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count());
}

// A local file read through our own I/O: opened without blocking (a FIFO without a writer would wait in
// its open for good) and taken only when it is a regular file, so no pipe or device is ever read.
struct MediaFile
{
    // Owned by this struct's user: CloseMediaFile closes it together with deleting the struct.
    int fd = -1;
    // Taken once from fstat at the open and returned for size queries, so it does not follow a
    // file that grows later.
    int64_t size = 0;
    // Borrowed from the context that opened the file, so it must outlive every file opened under
    // that context.
    const MediaInput* input = nullptr;
};

// The deadline is checked once per call, before the read. The end of the file must be reported as
// AVERROR_EOF, not as 0, and a read interrupted by a signal is tried again instead of ending the
// stream.
int ReadMediaFile(void* opaque, uint8_t* buffer, int size)
{
    MediaFile& file = *static_cast<MediaFile*>(opaque);
    if (PastDeadline(file.input))
        return AVERROR_EXIT;
    for (;;)
    {
        const ssize_t got = read(file.fd, buffer, (size_t)size);
        if (got > 0)
            return (int)got;
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t SeekMediaFile(void* opaque, int64_t offset, int whence)
{
    MediaFile& file = *static_cast<MediaFile*>(opaque);
    // libavformat uses this flag to ask for the total size; the file position must stay where it
    // is.
    if (whence & AVSEEK_SIZE)
        return file.size;
    // This flag is libavformat's own and lseek would reject a whence value that still contained
    // it.
    whence &= ~AVSEEK_FORCE;
    const off_t at = lseek(file.fd, (off_t)offset, whence);
    return at < 0 ? AVERROR(errno) : (int64_t)at;
}

// On success the returned context carries the descriptor, the MediaFile and the buffer, and
// CloseMediaFile must release all three. On failure nothing stays open and the error text is set.
AVIOContext* OpenMediaFile(const std::string& path, const MediaInput* input, std::string& error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        error = path + ": " + strerror(errno);
        return nullptr;
    }
    struct stat node;
    // The check is made on the open descriptor, not on the path, so the file that was checked is
    // the very one that gets read, even if the path is replaced meanwhile.
    if (fstat(fd, &node) != 0 || !S_ISREG(node.st_mode))
    {
        close(fd);
        error = path + ": not a regular file";
        return nullptr;
    }
    MediaFile* file = new MediaFile{fd, (int64_t)node.st_size, input};
    constexpr int kBufferSize = 65536;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    // The 0 is the write flag and the write callback is null, so this I/O can only read and seek.
    AVIOContext* io = buffer != nullptr ? avio_alloc_context(buffer, kBufferSize, 0, file, &ReadMediaFile,
                                                             nullptr, &SeekMediaFile)
                                        : nullptr;
    if (io == nullptr)
    {
        av_free(buffer);
        close(fd);
        delete file;
        error = "out of memory";
        return nullptr;
    }
    io->seekable = AVIO_SEEKABLE_NORMAL;
    return io;
}

void CloseMediaFile(AVIOContext* io)
{
    if (io == nullptr)
        return;
    MediaFile* file = static_cast<MediaFile*>(io->opaque);
    // The buffer is freed through the context because libavformat may have replaced the one
    // allocated at the open. The MediaFile pointer has to be taken before this, as
    // avio_context_free also clears io.
    av_freep(&io->buffer);
    avio_context_free(&io);
    if (file != nullptr)
    {
        close(file->fd);
        delete file;
    }
}

// Files a demuxer opens beside the first (playlists, references) pass the same gate: local regular
// files only, under the same deadline.
int OpenNestedMediaFile(AVFormatContext* context, AVIOContext** pb, const char* url, int flags,
                        AVDictionary**)
{
    *pb = nullptr;
    // Opening for writing is refused, so a demuxer cannot create or change files through this
    // callback.
    if (url == nullptr || (flags & AVIO_FLAG_WRITE) != 0)
        return AVERROR(EPERM);
    std::string path = url;
    if (path.rfind("file:", 0) == 0)
        path = path.substr(5);
    if (path.rfind("///", 0) == 0)
        path = path.substr(2);
    if (path.empty() || path[0] != '/')
        return AVERROR(EPERM);
    std::string error;
    *pb = OpenMediaFile(path, static_cast<const MediaInput*>(context->opaque), error);
    return *pb != nullptr ? 0 : AVERROR(EPERM);
}

int CloseNestedMediaFile(AVFormatContext*, AVIOContext* pb)
{
    CloseMediaFile(pb);
    return 0;
}
} // namespace

// Takes only contexts from MediaOpenInput, since it deletes the opaque field as a MediaInput. A
// null pointer or an already closed context is ignored, so error paths and destructors can call it
// freely.
void MediaCloseInput(AVFormatContext** context)
{
    if (context == nullptr || *context == nullptr)
        return;
    MediaInput* input = static_cast<MediaInput*>((*context)->opaque);
    // Read before the close, which frees the context. libavformat sets this flag when pb was
    // supplied by the caller and then leaves pb alone; without the flag pb is its own, as for web
    // URLs, and must not be freed here.
    AVIOContext* own = ((*context)->flags & AVFMT_FLAG_CUSTOM_IO) != 0 ? (*context)->pb : nullptr;
    // The order matters: the demuxer may still use its I/O while it closes, and the I/O points to
    // the deadline, so the context goes first, then the file, then the input.
    avformat_close_input(context);
    CloseMediaFile(own);
    delete input;
}

// Gives each packet a fresh limit, so a long file may take any time in total as long as no single
// read stalls.
int MediaReadFrame(AVFormatContext* context, AVPacket* packet)
{
    SetDeadline(context, kMediaReadLimit);
    return av_read_frame(context, packet);
}

int MediaSeekFrame(AVFormatContext* context, int stream, int64_t timestamp, int flags)
{
    SetDeadline(context, kMediaReadLimit);
    return av_seek_frame(context, stream, timestamp, flags);
}

// Checks the URL, sets up the deadline, opens the container, refuses oversized video and only then
// probes the streams. Each failure releases what exists at that point: by hand up to the open,
// through MediaCloseInput once the open has succeeded.
AVFormatContext* MediaOpenInput(const std::string& url, std::string& error)
{
    const MediaURLKind kind = GetMediaURLKind(url);
    if (kind == MediaURLKind::Unsupported)
    {
        error = "unsupported url: only file, http and https urls are opened";
        return nullptr;
    }
    const std::string target = kind == MediaURLKind::File ? FileURLPath(url) : url;
    MediaInput* input = new MediaInput();
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr)
    {
        delete input;
        error = "out of memory";
        return nullptr;
    }
    // The same input is reachable in two ways: opaque serves SetDeadline, nested opens and the
    // close, while the interrupt callback receives it directly.
    context->opaque = input;
    context->interrupt_callback.callback = &MediaInterrupted;
    context->interrupt_callback.opaque = input;
    // The open and the probe of the streams together.
    SetDeadline(context, kMediaOpenLimit);
    AVIOContext* own = nullptr;
    if (kind == MediaURLKind::File)
    {
        std::string reason;
        own = OpenMediaFile(target, input, reason);
        if (own == nullptr)
        {
            avformat_free_context(context);
            delete input;
            error = "cannot open " + url + ": " + reason;
            return nullptr;
        }
        // Setting pb before the open makes libavformat treat the I/O as the caller's, which
        // MediaCloseInput later relies on to find it.
        context->pb = own;
        context->io_open = &OpenNestedMediaFile;
        context->io_close2 = &CloseNestedMediaFile;
    }
    AVDictionary* options = nullptr;
    // Web URLs need the transports under http; nothing else is allowed, nested or not.
    av_dict_set(&options, "protocol_whitelist", kind == MediaURLKind::File ? "file" : "http,https,tcp,tls",
                0);
    // The value is in microseconds, so one network operation may wait 10 seconds; this applies
    // besides the overall deadline.
    if (kind == MediaURLKind::Web)
        av_dict_set(&options, "rw_timeout", "10000000", 0);
    // A local path goes through the file protocol even when it contains a colon.
    const std::string opened = kind == MediaURLKind::File ? "file:" + target : target;
    const int status = avformat_open_input(&context, opened.c_str(), nullptr, &options);
    // The open leaves the options it did not use in the dictionary, so it is freed on success and
    // on failure alike.
    av_dict_free(&options);
    if (status < 0)
    {
        // A failed open frees the context but leaves our own I/O to us.
        CloseMediaFile(own);
        delete input;
        error = "cannot open " + url + ": " + AvErrorText(status);
        return nullptr;
    }
    // The probe below decodes frames: a size the container already declares too large is refused
    // before any frame of it is decoded.
    for (unsigned i = 0; i < context->nb_streams; ++i)
    {
        const AVCodecParameters* par = context->streams[i]->codecpar;
        // Only the upper bound is tested, because a container may not give a size until the probe
        // has run. Zero sizes are left to the later CVPixelBufferSizeIsAcceptable checks.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO &&
            (par->width > kMediaMaxFrameSide || par->height > kMediaMaxFrameSide))
        {
            error = "video frame size " + std::to_string(par->width) + " x " + std::to_string(par->height) +
                    " is not decoded (sides 1 to 8192)";
            MediaCloseInput(&context);
            return nullptr;
        }
    }
    const int info = avformat_find_stream_info(context, nullptr);
    if (info < 0)
    {
        error = "cannot read the streams of " + url + ": " + AvErrorText(info);
        MediaCloseInput(&context);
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
    // The constructor is private, which rules out make_shared. The asset must be held by a
    // shared_ptr, as loadValuesAsynchronously calls shared_from_this.
    return std::shared_ptr<AVURLAsset>(new AVURLAsset(url));
}

// The list of keys is ignored and everything is loaded in one go. The completion is also queued
// after a failed load, so it has to ask statusOfValueForKey for the outcome.
void AVURLAsset::loadValuesAsynchronously(const std::vector<std::string>&, std::function<void()> completion)
{
    std::shared_ptr<AVURLAsset> self = shared_from_this();
    // On the virtual clock the frame waits for the answer (at most the budget), so it comes at the same
    // frame on a quiet machine and a loaded one.
    const int work = HostBeginVirtualClockWork(kMediaLoadWaitBudget);
    std::thread(
        [self, completion, work]()
        {
            self->loadValuesNow();
            if (completion)
                HostPerformOnMainThread(completion);
            // Ended once the completion is queued: a wait that ends sees it in the queue.
            HostEndVirtualClockWork(work);
        })
        .detach();
}

namespace
{
// A clip is playable only when its video track gives a frame: a header that promises frames its packets
// do not hold (a claimed size they were not coded at, damaged data) would otherwise get ready, play and
// finish without a picture. Reads at most the first kProbePackets packets of the track.
void CheckFirstVideoFrame(AVFormatContext* context, std::string& error)
{
    constexpr int kProbePackets = 64;
    const int stream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0)
        return;
    const AVCodecParameters* par = context->streams[stream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (decoder == nullptr)
        return;
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int last = 0;
    bool decoded = false;
    if (codec == nullptr || packet == nullptr || frame == nullptr ||
        avcodec_parameters_to_context(codec, par) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
        last = AVERROR(ENOMEM);
    else
    {
        bool flushing = false;
        // Only packets of the video track count towards the limit; packets of other tracks are
        // read and dropped.
        for (int packets = 0; !decoded && packets < kProbePackets;)
        {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0)
            {
                decoded = true;
                break;
            }
            if (got == AVERROR_EOF || flushing)
                break;
            // A decoding error is only remembered for the message, and the loop goes on, since a
            // later packet may still give a picture.
            if (got != AVERROR(EAGAIN))
                last = got;
            const int read = MediaReadFrame(context, packet);
            if (read < 0)
            {
                if (read != AVERROR_EOF)
                    last = read;
                // After the null packet the decoder gives out what it still holds. The next pass
                // either receives a picture or stops.
                flushing = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream)
            {
                ++packets;
                const int sent = avcodec_send_packet(codec, packet);
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    last = sent;
            }
            av_packet_unref(packet);
        }
        // The last of those packets may still be in the decoder.
        if (!decoded && !flushing && avcodec_send_packet(codec, nullptr) >= 0)
            decoded = avcodec_receive_frame(codec, frame) == 0;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    if (!decoded)
        error =
            "no frame of the video track decodes" + (last != 0 ? ": " + AvErrorText(last) : std::string());
}
} // namespace

// Gathers the results in locals without holding the mutex, so a status query does not wait for
// slow I/O, and publishes them together at the end. A non-empty error string marks failure
// throughout and skips the steps that follow.
void AVURLAsset::loadValuesNow()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A finished load is final: a failed asset is not tried again, and a new one has to be
        // created.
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
            // Track numbers are the stream index plus one. Skipped streams such as subtitles still
            // use up a number, so the numbers can have gaps.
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
            // One decodable track is enough, so a file whose sound can be decoded but whose video
            // has no decoder still counts as playable.
            if (avcodec_find_decoder(par->codec_id) != nullptr)
                playable = true;
            tracks.push_back(track);
        }
        // The container's duration is in units of AV_TIME_BASE, a millionth of a second: 12500000
        // means 12.5 seconds.
        if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
            duration = CMTimeMake(context->duration, AV_TIME_BASE);
        if (error.empty() && tracks.empty())
            error = "no audio or video track in " + m_URL;
        if (error.empty())
            CheckFirstVideoFrame(context, error);
        MediaCloseInput(&context);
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
    // A loaded asset with an unknown duration, as in a live stream, reports zero and not an
    // invalid time.
    m_Duration = duration.flags & kCMTimeFlagsValid ? duration : kCMTimeZero;
}

// All three keys share one status, since they load together. An unknown key returns Failed without
// touching the asset's state, and error is written only when Failed is returned.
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

// The pointer leads into m_Tracks and no lock is taken, so call this only after the load has
// finished and do not keep the result beyond the asset's life.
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
    // Set once the input has ended and the decoder was told so; from then on it is only drained.
    bool flushing = false;
    // Damaged packets are skipped while others decode; a track that gave no frame at all fails.
    int64_t framesDecoded = 0;
    // Remembers damaged packets for the final verdict; it matters only while framesDecoded is 0.
    int lastError = 0;
    // The latest converted picture, owned here until copyNextSampleBuffer puts it into a sample or
    // the next frame replaces it.
    CVPixelBufferRef decoded = nullptr;
    CMTime decodedTime = kCMTimeInvalid;

    // Also runs on an Impl that startReading left half built, so members may still be null.
    ~Impl()
    {
        CFRelease(decoded);
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        MediaCloseInput(&format);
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

// Defined here because Impl is incomplete in the header, where unique_ptr could not delete it.
AVAssetReader::~AVAssetReader() = default;

// Has an effect only before startReading, which uses the start for its seek.
void AVAssetReader::setTimeRange(CMTime start, CMTime duration)
{
    if (m_Status != AVAssetReaderStatusUnknown)
        return;
    m_Start = start;
    const double end = CMTimeGetSeconds(start) + CMTimeGetSeconds(duration);
    // The self-comparison is false for NaN, which an invalid time can produce. In that case, or
    // with a duration of zero or less, the range has no end. A start of 2 seconds and a duration
    // of 3 give an end of 5.
    m_End = end == end && CMTimeCompare(duration, kCMTimeZero) > 0 ? CMTimeMakeWithSeconds(end, 1000000)
                                                                   : kCMTimeInvalid;
}

void AVAssetReader::fail(const std::string& text)
{
    m_Status = AVAssetReaderStatusFailed;
    m_Error = MediaError{text, std::string()};
}

// Works once per reader: a failure sets the status to Failed, and later calls return false. What
// was opened before a failure stays in Impl and is released with it.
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
    // The file is opened anew here, so the size check made during the asset's load does not cover
    // what is read now.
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
        // Converts the start to the stream's own units: 1500/1000 seconds with a base of 1/90000
        // becomes 135000.
        const int64_t target = av_rescale_q(m_Start.value, AVRational{1, m_Start.timescale}, base);
        // The result is not needed: if the seek fails, reading goes on from the current position
        // and copyNextSampleBuffer still drops the frames before the start.
        MediaSeekFrame(d.format, d.stream, target, AVSEEK_FLAG_BACKWARD);
    }
    m_Status = AVAssetReaderStatusReading;
    return true;
}

void AVAssetReader::cancelReading()
{
    // A completed or failed reader keeps its status, so the real outcome is not hidden. Cancelling
    // before the start makes startReading return false.
    if (m_Status == AVAssetReaderStatusReading || m_Status == AVAssetReaderStatusUnknown)
        m_Status = AVAssetReaderStatusCancelled;
}

// Asks the decoder first and reads another packet only when it wants more input, because one
// packet may give no frame or several. Returns true with decoded and decodedTime set; on false the
// status is already Completed or Failed.
bool AVAssetReader::decodeNextFrame()
{
    Impl& d = *m_Impl;
    for (;;)
    {
        const int got = avcodec_receive_frame(d.codec, d.frame);
        if (got == 0)
        {
            const AVFrame* f = d.frame;
            // The decoder's size can differ from the one in the container, so it is checked again
            // before a buffer is allocated.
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
            // The conversion context is reused while size and format stay the same and is replaced
            // when they change in mid-stream. Source and target sizes are equal, so only the pixel
            // format changes.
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
            ++d.framesDecoded;
            return true;
        }
        // While flushing, a request for more input also counts as the end, since there is none
        // left to give and the loop would otherwise never finish.
        if (got == AVERROR_EOF || (got == AVERROR(EAGAIN) && d.flushing))
        {
            if (d.framesDecoded == 0 && d.lastError != 0)
            {
                fail("decoding failed: " + AvErrorText(d.lastError));
                return false;
            }
            m_Status = AVAssetReaderStatusCompleted;
            return false;
        }
        if (got != AVERROR(EAGAIN))
        {
            fail("decoding failed: " + AvErrorText(got));
            return false;
        }
        const int read = MediaReadFrame(d.format, d.packet);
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
            // A damaged packet is noted and skipped, while other send errors end the reading.
            if (sent == AVERROR_INVALIDDATA)
                d.lastError = sent;
            else if (sent < 0 && sent != AVERROR(EAGAIN))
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
        // A frame without a usable time cannot be placed in the range, so it is passed over; its
        // picture is released when the next one is decoded.
        if ((d.decodedTime.flags & kCMTimeFlagsValid) == 0)
            continue;
        if (CMTimeCompare(d.decodedTime, m_Start) < 0)
            continue;
        // Frames arrive in presentation order, so the first one past the end finishes the reading.
        // A frame exactly at the end is still returned.
        if ((m_End.flags & kCMTimeFlagsValid) != 0 && CMTimeCompare(d.decodedTime, m_End) > 0)
        {
            m_Status = AVAssetReaderStatusCompleted;
            return nullptr;
        }
        CMSampleBufferRef sample = new CMSampleBuffer(d.decoded, d.decodedTime);
        // Gives up the reader's own reference; clearing the pointer keeps the next decode and the
        // destructor from releasing the picture a second time.
        CFRelease(d.decoded);
        d.decoded = nullptr;
        return sample;
    }
}
