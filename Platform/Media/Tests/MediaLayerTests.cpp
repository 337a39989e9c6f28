// The media layer on clips our own encoder writes: URLs, the asset load, the reader's frames in order
// and the broken files, the player's time on the engine's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Host/Host.h"
#include "Platform/Media/MediaAsset.h"
#include "Platform/Media/MediaPlayer.h"
#include "Tests/Support/Media/TestClips.h"
#include "Tests/Support/TempFolder.h"

namespace
{
// The path goes in without percent-encoding, so it must not hold characters that need it.
std::string FileURL(const std::string& path)
{
    return "file://" + path;
}

// Loads on the calling thread, so tests can read the status straight after it without draining
// deferred calls. A refused URL comes back as null.
std::shared_ptr<AVURLAsset> LoadedAsset(const std::string& path)
{
    std::shared_ptr<AVURLAsset> asset = AVURLAsset::Create(FileURL(path));
    if (asset != nullptr)
        asset->loadValuesNow();
    return asset;
}

// Gives each test a folder and a clip of its own. The tests below count on the default options
// giving 60 frames of 160 x 90 at 30 a second, two seconds in all.
class MediaLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        clip = folder.Join("bars.mkv");
        // A fatal failure in SetUp keeps the test body from running on a missing clip.
        ASSERT_TRUE(WriteTestClip(clip, TestClipOptions(), error)) << error;
    }
    TempFolder folder;
    std::string clip;
};
} // namespace

// Each row gives a URL, the kind expected and the decoded path, which is empty unless the kind is
// File. The rows cover percent-escapes, an escaped zero byte, a raw line break, a host other than
// localhost, and schemes that would reach other files or a pipe.
TEST(MediaURLTest, OnlyFileAndWebURLsAreOpened)
{
    const struct
    {
        const char* url;
        MediaURLKind kind;
        const char* path;
    } cases[] = {
        {"file:///tmp/a.mkv", MediaURLKind::File, "/tmp/a.mkv"},
        {"file://localhost/tmp/a%20b.mkv", MediaURLKind::File, "/tmp/a b.mkv"},
        {"FILE:///x", MediaURLKind::File, "/x"},
        {"file://host/x", MediaURLKind::Unsupported, ""},
        {"file:///a%00b", MediaURLKind::Unsupported, ""},
        {"http://example.invalid/a.mov", MediaURLKind::Web, ""},
        {"https://example.invalid/a.mov", MediaURLKind::Web, ""},
        {"concat:/tmp/a.mkv|/tmp/b.mkv", MediaURLKind::Unsupported, ""},
        {"subfile:,,start,0,end,0,,:/etc/passwd", MediaURLKind::Unsupported, ""},
        {"pipe:0", MediaURLKind::Unsupported, ""},
        {"/tmp/a.mkv", MediaURLKind::Unsupported, ""},
        {"file:///tmp/a\n.mkv", MediaURLKind::Unsupported, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.kind, GetMediaURLKind(c.url)) << c.url;
        EXPECT_EQ(std::string(c.path), FileURLPath(c.url).empty() ? std::string() : FileURLPath(c.url))
            << c.url;
        // An asset is made for exactly the rows whose kind is supported.
        EXPECT_EQ(c.kind != MediaURLKind::Unsupported, AVURLAsset::Create(c.url) != nullptr) << c.url;
    }
    // The file protocol alone is allowed below a file URL, so a nested protocol is refused too.
    std::string error;
    EXPECT_EQ(nullptr, MediaOpenInput("file:///concat:/tmp/a.mkv", error));
    EXPECT_EQ(nullptr, MediaOpenInput("concat:/tmp/a.mkv", error));
    EXPECT_NE(std::string::npos, error.find("unsupported url")) << error;
}

TEST_F(MediaLayerTest, AssetLoadsTracksAndDurationOnAThread)
{
    std::shared_ptr<AVURLAsset> asset = AVURLAsset::Create(FileURL(clip));
    ASSERT_NE(nullptr, asset);
    bool done = false;
    asset->loadValuesAsynchronously({"tracks", "playable"}, [&done]() { done = true; });
    // The completion is awaited by draining the host's deferred calls. The 2000 rounds of at least
    // 1 ms each put a bound on it, so a load that never answers fails the check below instead of
    // hanging.
    for (int i = 0; i < 2000 && !done; ++i)
    {
        HostDrainDeferredCalls();
        usleep(1000);
    }
    ASSERT_TRUE(done);
    MediaError error;
    EXPECT_EQ(AVKeyValueStatusLoaded, asset->statusOfValueForKey("tracks", &error));
    EXPECT_EQ(AVKeyValueStatusLoaded, asset->statusOfValueForKey("playable", &error));
    EXPECT_TRUE(asset->isPlayable());
    ASSERT_NE(nullptr, asset->firstVideoTrack());
    EXPECT_EQ(160, asset->firstVideoTrack()->width);
    EXPECT_EQ(90, asset->firstVideoTrack()->height);
    // 60 frames at 30 a second make 2.0 s; the tolerance of 0.05 s is one and a half frames.
    EXPECT_NEAR(2.0, CMTimeGetSeconds(asset->duration()), 0.05);
}

// A named pipe without a writer (whose open would wait for one for good), an endless device and a
// folder are never opened for reading: the open fails at once, and so does a load on its thread, whose
// answer comes without spending the virtual clock's wait.
TEST_F(MediaLayerTest, SpecialFilesAreRefusedWithoutBlocking)
{
    const std::string pipe = folder.Join("pipe.mkv");
    // Nothing opens the pipe for writing, so a plain blocking open for reading would wait here.
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    for (const std::string& path : {pipe, std::string("/dev/zero"), folder.Path()})
    {
        // Names the path in each failure message of this round.
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_EQ(nullptr, MediaOpenInput(FileURL(path), error));
        EXPECT_NE(std::string::npos, error.find("not a regular file")) << error;
        std::shared_ptr<AVURLAsset> asset = AVURLAsset::Create(FileURL(path));
        // The URL itself is fine, so the asset is made; the refusal only shows once it is loaded.
        ASSERT_NE(nullptr, asset);
        // Shared with the completion, which may outlive a failed test.
        auto done = std::make_shared<std::atomic<bool>>(false);
        asset->loadValuesAsynchronously({"tracks"}, [done]() { *done = true; });
        // First the work on the load's thread has to finish, then the drain below runs the
        // completion. Checking done before the drain would be too early.
        EXPECT_TRUE(HostWaitForVirtualClockWork());
        EXPECT_EQ(0, HostPendingVirtualClockWork());
        HostDrainDeferredCalls();
        EXPECT_TRUE(*done);
        MediaError failure;
        EXPECT_EQ(AVKeyValueStatusFailed, asset->statusOfValueForKey("tracks", &failure));
        EXPECT_NE(std::string::npos, failure.localizedFailureReason.find("not a regular file"))
            << failure.localizedFailureReason;
    }
}

TEST_F(MediaLayerTest, ReaderGivesEveryFrameInOrderWithItsTime)
{
    std::shared_ptr<AVURLAsset> asset = LoadedAsset(clip);
    MediaError error;
    std::unique_ptr<AVAssetReader> reader = AVAssetReader::Create(asset, &error);
    ASSERT_NE(nullptr, reader) << error.localizedDescription;
    // The range is set before startReading and covers the whole clip, so all of its frames are
    // expected.
    reader->setTimeRange(kCMTimeZero, asset->duration());
    ASSERT_TRUE(reader->startReading()) << reader->error().localizedDescription;
    int count = 0;
    // Each sample comes with a reference owned by the caller, and null ends the loop.
    while (CMSampleBufferRef sample = reader->copyNextSampleBuffer())
    {
        CVPixelBufferRef image = sample->imageBuffer();
        // Fatal, because the frame number below is read with a fixed size of 160 x 90 and would
        // read the wrong memory from a smaller image.
        ASSERT_EQ(160, image->width());
        ASSERT_EQ(90, image->height());
        // The number is read out of the picture itself, so a skipped, repeated or swapped frame
        // shows up as a mismatch with the count.
        EXPECT_EQ(count, ReadTestClipFrameNumber(image->baseAddress(), 160, 90, image->bytesPerRow()));
        // Matroska keeps milliseconds.
        EXPECT_NEAR(count / 30.0, CMTimeGetSeconds(sample->presentationTimeStamp()), 0.0005);
        // The sample holds its image: the image lives while either does.
        CFRetain(image);
        // Frees the sample, whose destructor gives up its hold on the image. The count of 1 that
        // follows is this test's own reference, so neither the sample nor the reader still holds
        // one.
        CFRelease(sample);
        EXPECT_EQ(1, image->retainCount());
        CFRelease(image);
        ++count;
    }
    EXPECT_EQ(60, count);
    EXPECT_EQ(AVAssetReaderStatusCompleted, reader->status());
    // Asking again after the end keeps giving null.
    EXPECT_EQ(nullptr, reader->copyNextSampleBuffer());
}

TEST_F(MediaLayerTest, ReaderStartsAtItsRange)
{
    std::shared_ptr<AVURLAsset> asset = LoadedAsset(clip);
    std::unique_ptr<AVAssetReader> reader = AVAssetReader::Create(asset, nullptr);
    // Only the start matters here. The length is that of the whole clip, so the range reaches past
    // its end.
    reader->setTimeRange(CMTimeMakeWithSeconds(1.0, 600), asset->duration());
    ASSERT_TRUE(reader->startReading());
    CMSampleBufferRef sample = reader->copyNextSampleBuffer();
    ASSERT_NE(nullptr, sample);
    CVPixelBufferRef image = sample->imageBuffer();
    // At 30 frames a second, the frame at 1.0 s is number 30, counted from 0.
    EXPECT_EQ(30, ReadTestClipFrameNumber(image->baseAddress(), 160, 90, image->bytesPerRow()));
    CFRelease(sample);
}

TEST_F(MediaLayerTest, BrokenClipsFailTheirLoadWithAReason)
{
    std::string error;
    const std::string truncated = folder.Join("truncated.mkv"), empty = folder.Join("empty.mkv"),
                      garbage = folder.Join("garbage.mkv"), huge = folder.Join("huge.mkv");
    ASSERT_TRUE(WriteTruncatedCopy(clip, truncated));
    ASSERT_TRUE(WriteEmptyFile(empty));
    ASSERT_TRUE(WriteGarbageFile(garbage));
    TestClipOptions hugeOptions;
    // Wider than the 8192 a frame side may have, so the size check itself has to refuse it.
    hugeOptions.claimedWidth = 100000;
    ASSERT_TRUE(WriteTestClip(huge, hugeOptions, error)) << error;
    // A size it may decode, but not one its frames were coded at: no frame ever comes out.
    const std::string undecodable = folder.Join("undecodable.mkv");
    TestClipOptions claim;
    claim.claimedWidth = claim.claimedHeight = 8192;
    ASSERT_TRUE(WriteTestClip(undecodable, claim, error)) << error;
    // The truncated copy is left out, since it is expected to load and is checked further down.
    for (const std::string& path : {empty, garbage, huge, undecodable, folder.Join("missing.mkv")})
    {
        std::shared_ptr<AVURLAsset> asset = LoadedAsset(path);
        MediaError failure;
        EXPECT_EQ(AVKeyValueStatusFailed, asset->statusOfValueForKey("tracks", &failure)) << path;
        EXPECT_FALSE(failure.localizedFailureReason.empty()) << path;
        // An asset that failed to load gets no reader, and passing null for the error is allowed.
        EXPECT_EQ(nullptr, AVAssetReader::Create(asset, nullptr)) << path;
    }
    MediaError failure;
    LoadedAsset(huge)->statusOfValueForKey("tracks", &failure);
    // The reason has to name the size the file claims, with the height left at 90.
    EXPECT_NE(std::string::npos, failure.localizedFailureReason.find("100000 x 90"))
        << failure.localizedFailureReason;
    LoadedAsset(undecodable)->statusOfValueForKey("tracks", &failure);
    EXPECT_NE(std::string::npos, failure.localizedFailureReason.find("no frame of the video track decodes"))
        << failure.localizedFailureReason;
    // A cut-off file gives the frames it holds, then ends.
    std::shared_ptr<AVURLAsset> cut = LoadedAsset(truncated);
    ASSERT_EQ(AVKeyValueStatusLoaded, cut->statusOfValueForKey("tracks", &failure))
        << failure.localizedFailureReason;
    {
        std::unique_ptr<AVAssetReader> reader = AVAssetReader::Create(cut, nullptr);
        ASSERT_TRUE(reader->startReading());
        int count = 0;
        while (CMSampleBufferRef sample = reader->copyNextSampleBuffer())
        {
            CFRelease(sample);
            ++count;
        }
        // How many frames survive the cut is not fixed, only that some are missing.
        EXPECT_LT(count, 60);
        // Either outcome, completed or failed, is accepted, as long as the reader has stopped.
        EXPECT_NE(AVAssetReaderStatusReading, reader->status());
    }
}

TEST(MediaTypesTest, TimesAndPixelBuffers)
{
    // 15/30 and 300/600 are the same time at different scales, so the comparison must not look at
    // the raw values.
    EXPECT_EQ(0, CMTimeCompare(CMTimeMake(15, 30), CMTimeMakeWithSeconds(0.5, 600)));
    // 14 * 600 = 8400 is less than 300 * 30 = 9000.
    EXPECT_EQ(-1, CMTimeCompare(CMTimeMake(14, 30), CMTimeMakeWithSeconds(0.5, 600)));
    EXPECT_EQ(-1, CMTimeCompare(kCMTimeInvalid, kCMTimeZero));
    EXPECT_EQ(0u, CMTimeMakeWithSeconds(NAN, 600).flags & kCMTimeFlagsValid);
    // Finite, but 1e300 * 600 is far outside 64 bits, so the range check has to catch it rather
    // than the NaN check.
    EXPECT_EQ(0u, CMTimeMakeWithSeconds(1e300, 600).flags & kCMTimeFlagsValid);
    // The sizes sit on both sides of the limits: 1 and 8192 pass, while 0, -1 and 8193 fail,
    // whichever side is at fault.
    const struct
    {
        int32_t w, h;
        bool made;
    } sizes[] = {{1, 1, true},  {8192, 1, true}, {8193, 1, false},
                 {0, 5, false}, {-1, 5, false},  {5, 8193, false}};
    for (const auto& s : sizes)
    {
        CVPixelBufferRef buffer = CVPixelBufferCreate(s.w, s.h);
        EXPECT_EQ(s.made, buffer != nullptr) << s.w << "x" << s.h;
        if (buffer != nullptr)
        {
            EXPECT_EQ((size_t)s.w * 4, buffer->bytesPerRow());
        }
        // The buffer is null for the refused sizes, which CFRelease takes without harm.
        CFRelease(buffer);
    }
    CFRelease(nullptr);
}

TEST_F(MediaLayerTest, PlayerTimeRunsOnTheEngineClockAndEndsOnce)
{
    // Comes before the player is made, as the player takes its base clock reading on creation.
    HostUseVirtualClock();
    std::shared_ptr<AVURLAsset> asset = LoadedAsset(clip);
    std::shared_ptr<AVPlayerItem> item = AVPlayerItem::Create(asset);
    std::vector<AVPlayerItemStatus> statuses;
    // The observer is called at once with Unknown, then with ReadyToPlay when the item settles,
    // which makes the two statuses expected below.
    item->addStatusObserver([&statuses](AVPlayerItemStatus s) { statuses.push_back(s); });
    std::shared_ptr<AVPlayer> player = AVPlayer::Create(item);
    int ends = 0;
    const int token = HostAddNotificationObserver(kAVPlayerItemDidPlayToEndTimeNotification,
                                                  [&](const char*, void* object)
                                                  {
                                                      EXPECT_EQ(item.get(), object);
                                                      ++ends;
                                                  });
    // Settles the item. Playing before this would find a duration of 0, and no end would be
    // scheduled.
    HostDrainDeferredCalls();
    ASSERT_EQ(2u, statuses.size());
    EXPECT_EQ(AVPlayerItemStatusUnknown, statuses[0]);
    EXPECT_EQ(AVPlayerItemStatusReadyToPlay, statuses[1]);
    player->play();
    HostAdvanceVirtualClock(500000000);
    // Exact equality holds because the virtual clock moved by exactly 0.5 s, which is 500000 units
    // at the player's timescale.
    EXPECT_EQ(0, CMTimeCompare(CMTimeMake(1, 2), player->currentTime()));
    player->pause();
    // Clock time spent paused must not move the position.
    HostAdvanceVirtualClock(500000000);
    EXPECT_EQ(0, CMTimeCompare(CMTimeMake(1, 2), player->currentTime()));
    player->setRate(NAN);
    EXPECT_EQ(0.0f, player->rate());
    // Sought while paused, so the end is only timed by the play that follows.
    player->seekToTime(CMTimeMake(3, 2));
    player->play();
    // 1.5 + 0.4 = 1.9 s, still short of the end at about 2 s.
    HostAdvanceVirtualClock(400000000);
    HostDrainDeferredCalls();
    EXPECT_EQ(0, ends);
    // Takes the sum to 2.1 s, past the end, so the notification is due.
    HostAdvanceVirtualClock(200000000);
    HostDrainDeferredCalls();
    EXPECT_EQ(1, ends);
    EXPECT_EQ(0.0f, player->rate());
    // Another second shows that the end is not posted again once the player has stopped.
    HostAdvanceVirtualClock(1000000000);
    HostDrainDeferredCalls();
    EXPECT_EQ(1, ends);
    // The position stays on the duration instead of 2.1 s. The duration is rounded to the player's
    // timescale first, so both sides round alike.
    EXPECT_EQ(0, CMTimeCompare(player->currentTime(),
                               CMTimeMakeWithSeconds(CMTimeGetSeconds(asset->duration()), 1000000)));
    // The observer refers to local variables, so it must be gone before they are.
    HostRemoveNotificationObserver(token);
}

namespace
{
// Keeps the left channel of what the movie sound writes.
struct RecordingSink : MovieAudioSink
{
    void write(const float* frames, size_t count) override
    {
        for (size_t i = 0; i < count; ++i)
            left.push_back(frames[2 * i]);
    }
    std::vector<float> left;
};
// The factory is a plain function pointer that can capture nothing, so the sink is passed to the
// test through this global.
std::shared_ptr<RecordingSink> gRecording;
std::shared_ptr<MovieAudioSink> MakeRecordingSink()
{
    gRecording = std::make_shared<RecordingSink>();
    return gRecording;
}

// Counts sign changes between neighbouring samples. A tone crosses zero twice a cycle, so f Hz
// gives about 2f a second, while silence gives none because 0 does not count as negative.
int ZeroCrossings(const std::vector<float>& samples, size_t from, size_t to)
{
    int count = 0;
    for (size_t i = from + 1; i < to && i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++count;
    return count;
}
} // namespace

TEST_F(MediaLayerTest, MovieSoundReachesItsSinkInStepWithThePlayer)
{
    HostUseVirtualClock();
    std::string error;
    TestClipOptions options;
    options.lossless = false;
    options.withTones = true;
    const std::string mov = folder.Join("tones.mov");
    ASSERT_TRUE(WriteTestClip(mov, options, error)) << error;
    // Has to be set before the first play, which is when the player creates its sink.
    SetMovieAudioSinkFactoryForTests(&MakeRecordingSink);
    std::shared_ptr<AVPlayerItem> item = AVPlayerItem::Create(LoadedAsset(mov));
    std::shared_ptr<AVPlayer> player = AVPlayer::Create(item);
    HostDrainDeferredCalls();
    ASSERT_EQ(AVPlayerItemStatusReadyToPlay, item->status());
    player->play();
    // Set only if play opened the sound track and asked for a sink.
    ASSERT_NE(nullptr, gRecording);
    for (int frame = 0; frame < 30; ++frame)
    {
        // Whole nanoseconds, 16666666 a step, so 30 steps end 20 ns short of half a second.
        HostAdvanceVirtualClock(1000000000ull / 60);
        HostDrainDeferredCalls();
    }
    // Half a second in, half a second of sound; none ahead of the picture.
    EXPECT_NEAR(22050.0, (double)gRecording->left.size(), 800.0);
    // The lower side may lag by 800 frames, a little more than the 735 of one tick, but nothing
    // may be written ahead of time.
    EXPECT_LE(gRecording->left.size(), 22050u);
    // Together with the first 30 this is nearly 3 s, well past the end, so the last pump at the
    // item's end is included.
    for (int frame = 0; frame < 150; ++frame)
    {
        HostAdvanceVirtualClock(1000000000ull / 60);
        HostDrainDeferredCalls();
    }
    // Two seconds of 44100 Hz: 440 Hz (880 crossings a second), then 880 Hz.
    ASSERT_EQ(88200u, gRecording->left.size());
    // The tone changes at one second, which is sample 44100, so each half is counted by itself.
    EXPECT_NEAR(880, ZeroCrossings(gRecording->left, 0, 44100), 4);
    EXPECT_NEAR(1760, ZeroCrossings(gRecording->left, 44100, 88200), 4);
    // The factory is global and would otherwise stay in use for later movies, including the sink
    // made next.
    SetMovieAudioSinkFactoryForTests(nullptr);
    gRecording.reset();

    // Headless the sound goes to the null sink, which counts it.
    std::shared_ptr<MovieAudioSink> sink = CreateMovieAudioSink();
    // The virtual clock is still in use from the start of the test, which is what selects the null
    // sink.
    ASSERT_NE(nullptr, dynamic_cast<NullMovieAudioSink*>(sink.get()));
    const float two[4] = {0, 0, 0, 0};
    sink->write(two, 2);
    // Four floats are two stereo frames, and frames are what is counted.
    EXPECT_EQ(2u, dynamic_cast<NullMovieAudioSink*>(sink.get())->frames());
}
