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

// Asynchronous loads whose completion is not yet queued for the main thread.
int MediaPendingLoads();
// Waits until every asynchronous load started so far has queued its completion, at most the limit;
// true when none is left. Any thread.
bool WaitForPendingMediaLoads(std::chrono::milliseconds limit);

// Opens a URL through libavformat with the whitelist of its kind; null with the error text.
struct AVFormatContext;
AVFormatContext* MediaOpenInput(const std::string& url, std::string& error);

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
