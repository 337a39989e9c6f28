#pragma once
// Movie assets, items and the asset reader over libavformat and libavcodec. Only file URLs are
// opened, and http/https for playing to a view; libavformat's protocol whitelist is set to exactly
// those, so no other protocol (pipes, "concat:", "subfile:") is reached through a URL.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Media/MediaTypes.h"

enum AVKeyValueStatus : int32_t
{
    AVKeyValueStatusUnknown = 0,
    AVKeyValueStatusLoading = 1,
    AVKeyValueStatusLoaded = 2,
    AVKeyValueStatusFailed = 3,
};

struct MediaError
{
    std::string localizedDescription;
    std::string localizedFailureReason; // empty when there is none
};

enum class MediaURLKind
{
    Unsupported,
    File,
    Web,
};
// "file://" (an empty or "localhost" host, then an absolute path) or "http://"/"https://".
MediaURLKind GetMediaURLKind(const std::string& url);
bool IsFileURL(const std::string& url);
// The local path of a file URL (percent escapes decoded); empty when it is none.
std::string FileURLPath(const std::string& url);

struct MediaTrack
{
    int32_t trackID = 0;
    bool video = false;
    int32_t width = 0, height = 0;        // video
    int32_t sampleRate = 0, channels = 0; // audio
};

class AVURLAsset : public std::enable_shared_from_this<AVURLAsset>
{
public:
    // Null, with the reason, for a URL of another scheme.
    static std::shared_ptr<AVURLAsset> Create(const std::string& url, std::string* reason = nullptr);
    const std::string& url() const { return m_URL; }
    // Loads the keys ("tracks", "playable", "duration") on a thread of its own, which holds the asset;
    // the completion is queued for the main thread.
    void loadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> completion);
    // The same load on the calling thread.
    void loadValuesNow();
    AVKeyValueStatus statusOfValueForKey(const std::string& key, MediaError* error) const;
    bool isPlayable() const { return m_Playable; }
    const std::vector<MediaTrack>& tracks() const { return m_Tracks; }
    const MediaTrack* firstVideoTrack() const;
    CMTime duration() const { return m_Duration; }

private:
    explicit AVURLAsset(std::string url) : m_URL(std::move(url)) {}
    std::string m_URL;
    // Written once by the load, under the mutex; the main thread reads them after the completion.
    mutable std::mutex m_Mutex;
    AVKeyValueStatus m_Status = AVKeyValueStatusUnknown;
    MediaError m_Error;
    bool m_Playable = false;
    std::vector<MediaTrack> m_Tracks;
    CMTime m_Duration = kCMTimeInvalid;
};

// How long a run on the virtual clock waits, in all, for one asynchronous load to answer (the host's
// virtual-clock work): a load that takes longer is heard at a later frame, and nothing stalls.
constexpr std::chrono::milliseconds kMediaLoadWaitBudget{5000};
// Every open (with the probe of its streams) and every read or seek ends in time: a stalled network,
// a slow disk or a huge probe fail with a timeout instead of holding their thread.
constexpr std::chrono::milliseconds kMediaOpenLimit{10000};
constexpr std::chrono::milliseconds kMediaReadLimit{10000};

// Opens a URL through libavformat with the whitelist of its kind; null with the error text. A local
// path must name a regular file ("not a regular file" otherwise: pipes, devices and folders are never
// opened for reading); it is read through our own I/O, and so is every file its demuxer opens beside
// it. Close with MediaCloseInput; read and seek with the two calls below, which set their time limit.
struct AVFormatContext;
struct AVPacket;
AVFormatContext* MediaOpenInput(const std::string& url, std::string& error);
void MediaCloseInput(AVFormatContext** context);
int MediaReadFrame(AVFormatContext* context, AVPacket* packet);
int MediaSeekFrame(AVFormatContext* context, int stream, int64_t timestamp, int flags);

enum AVAssetReaderStatus : int32_t
{
    AVAssetReaderStatusUnknown = 0,
    AVAssetReaderStatusReading = 1,
    AVAssetReaderStatusCompleted = 2,
    AVAssetReaderStatusFailed = 3,
    AVAssetReaderStatusCancelled = 4,
};

// Decodes the first video track in presentation order into BGRA pixel buffers.
class AVAssetReader
{
public:
    // Null with the error for an asset that is not a loaded local file.
    static std::unique_ptr<AVAssetReader> Create(const std::shared_ptr<AVURLAsset>& asset, MediaError* error);
    ~AVAssetReader();
    // Frames before start are decoded and dropped; the range ends at start + duration.
    void setTimeRange(CMTime start, CMTime duration);
    bool startReading();
    void cancelReading();
    AVAssetReaderStatus status() const { return m_Status; }
    const MediaError& error() const { return m_Error; }
    // The next frame, retained for the caller; null at the end or on a failure (status tells which).
    CMSampleBufferRef copyNextSampleBuffer();

private:
    AVAssetReader() = default;
    bool decodeNextFrame();
    void fail(const std::string& text);
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
    std::shared_ptr<AVURLAsset> m_Asset;
    AVAssetReaderStatus m_Status = AVAssetReaderStatusUnknown;
    MediaError m_Error;
    CMTime m_Start = kCMTimeZero;
    CMTime m_End = kCMTimeInvalid;
};
