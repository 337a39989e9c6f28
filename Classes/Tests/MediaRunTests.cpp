// Movies, the camera and ads through the test player: the media scripts play clips our encoder writes
// into a quad's texture or full screen over the paused game, the generated camera into the quad, and
// the ad wrappers in the player's root view. Captures are read back by pixels: each clip frame shows its
// number as eight bars.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Classes/Tests/LoopbackServer.h"
#include "Tests/Support/Media/TestClips.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/PictureScene.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace MediaRunTesting
{
namespace
{
constexpr int kSize = 64;

const std::string kUnlitTextureShader = std::string(R"(Shader "Tests/UnlitTexture" {
Properties {
  _MainTex ("Texture", 2D) = "white" {}
}
SubShader {
  Tags { "Queue"="Geometry" }
  Pass {
    Cull Off
    Program "vp" {
)") + PictureScene::kUnlitTextureGLES3 + R"(     SubProgram "metal " {
      Bind "vertex" ATTR0
      Bind "texcoord" ATTR3
      ConstBuffer "VGlobals" 80
      Matrix 0 [glstate_matrix_mvp]
      Vector 64 [_MainTex_ST]
      BindCB "VGlobals" 0
      "metal_vs
#include <metal_stdlib>
using namespace metal;
struct VGlobals
{
    float4x4 glstate_matrix_mvp;
    float4 _MainTex_ST;
};
struct Input
{
    float4 vertex [[attribute(0)]];
    float4 texcoord [[attribute(3)]];
};
struct Output
{
    float4 position [[position]];
    float2 texcoord;
};
vertex Output xlatMtlMain(Input input [[stage_in]], constant VGlobals& globals [[buffer(0)]])
{
    Output out = { globals.glstate_matrix_mvp * input.vertex,
                   input.texcoord.xy * globals._MainTex_ST.xy + globals._MainTex_ST.zw };
    return out;
}
"
     }
    }
    Program "fp" {
     SubProgram "gles3 " {
      "!!GLES3"
     }
     SubProgram "metal " {
      SetTexture 0 [_MainTex] 2D 0
      "metal_fs
#include <metal_stdlib>
using namespace metal;
struct Input
{
    float4 position [[position]];
    float2 texcoord;
};
struct Output
{
    half4 color [[color(0)]];
};
fragment Output xlatMtlMain(Input input [[stage_in]], texture2d<half> _MainTex [[texture(0)]],
                            sampler _MainTexSampler [[sampler(0)]])
{
    Output out = { _MainTex.sample(_MainTexSampler, input.texcoord) };
    return out;
}
"
     }
    }
  }
}
  Fallback Off
}
)";

// The camera sees exactly the unit quad "Screen" (its own texture a dark ramp that shows no frame
// number), and one object carries the media script with its fields.
std::string Scene(const std::string& script, const std::string& fields)
{
    return SceneText::OrthographicCamera(50, "0", "0", "0.4", "0.5") +
           TestSceneRun::QuadObject(100, "Screen", "",
                                    "shader = \"Tests/UnlitTexture\"\nproperty _MainTex = &120\n") +
           "\nobject Texture2D 120\nm_Name = \"Idle\"\ngenerate = \"gradient 16 1\"\n" +
           SceneText::Object(200, "Media",
                             {SceneText::Transform(201), SceneText::Behaviour(202, 45, fields)}) +
           SceneText::Script(45, script);
}

struct MediaRun
{
    std::string failure;
    std::string output;
    std::vector<std::string> lines;
    std::string captures;
};

MediaRun Play(TempFolder& temp, const std::string& script, const std::string& fields, int frames,
              const std::vector<std::pair<std::string, std::string>>& environment,
              const std::vector<std::string>& extra = {}, const std::string& window = "64x64")
{
    MediaRun run;
    TestSceneRun::Scene scene;
    scene.objects = Scene(script, fields);
    scene.codeManagerLines = "m_Scripts[0] = &45\n";
    scene.editAssets = [](const std::string& assets)
    {
        std::ofstream(assets + "/Shaders/Tests-UnlitTexture.shader", std::ios::binary) << kUnlitTextureShader;
        return true;
    };
    if (!TestSceneRun::Build(temp.Path(), scene, run.failure))
        return run;
    run.captures = temp.Join("captures");
    std::vector<std::string> options = {"-frames",  std::to_string(frames), "-window",        window,
                                        "-capture", run.captures,           "-capture-every", "1"};
    options.insert(options.end(), extra.begin(), extra.end());
    const TestSceneRun::Run played = TestSceneRun::Play(temp.Path(), options, environment);
    run.output = TestSceneRun::Output(played);
    run.lines = played.scriptLines;
    if (played.status != 0)
        run.failure = "the test player failed:\n" + run.output;
    return run;
}

bool HasLine(const MediaRun& run, const std::string& line)
{
    for (const std::string& l : run.lines)
        if (l == line)
            return true;
    return false;
}

// The first script line starting with the text, or empty.
std::string LineStarting(const MediaRun& run, const std::string& start)
{
    for (const std::string& l : run.lines)
        if (l.rfind(start, 0) == 0)
            return l;
    return "";
}

std::string Lines(const MediaRun& run)
{
    std::string text;
    for (const std::string& l : run.lines)
        text += l + "\n";
    return text + "-- output:\n" + run.output;
}

bool ReadCapture(const MediaRun& run, int frame, Picture& picture)
{
    return ReadPNG(TestSceneRun::CapturePath(run.captures, frame), picture) && picture.width > 0;
}

// The clip frame number the bars of one capture row show, -1 when they show none.
int FrameNumberInRow(const Picture& picture, int y)
{
    std::vector<uint8_t> bgra((size_t)picture.width * 4);
    for (int x = 0; x < picture.width; ++x)
    {
        const uint8_t* p = picture.At(x, y);
        bgra[(size_t)x * 4 + 0] = p[2];
        bgra[(size_t)x * 4 + 1] = p[1];
        bgra[(size_t)x * 4 + 2] = p[0];
        bgra[(size_t)x * 4 + 3] = 255;
    }
    return ReadTestClipFrameNumber(bgra.data(), picture.width, 1, bgra.size());
}

// The frame number of every capture 1..frames (-1 where none shows, -2 where the capture is missing).
std::vector<int> FrameNumbers(const MediaRun& run, int frames, int row)
{
    std::vector<int> numbers;
    for (int frame = 1; frame <= frames; ++frame)
    {
        Picture picture;
        numbers.push_back(ReadCapture(run, frame, picture) ? FrameNumberInRow(picture, row) : -2);
    }
    return numbers;
}

bool IsRed(const Picture& picture, int x, int y)
{
    const uint8_t* p = picture.At(x, y);
    return p != nullptr && p[0] > 240 && p[1] < 16 && p[2] < 16;
}

std::string FileURL(const std::string& path)
{
    return "file://" + path;
}

class MediaRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        m_Clip = m_Clips.Join("bars.mkv");
        ASSERT_TRUE(WriteTestClip(m_Clip, TestClipOptions(), error)) << error;
    }
    TempFolder m_Clips;
    std::string m_Clip;
};
} // namespace

void CheckClipRun(const std::string& clip, const std::vector<std::string>& options)
{
    TempFolder temp;
    // The clip loads on a thread; on the virtual clock a frame ends by waiting for the loads started so
    // far, so the clip is ready at the same frame on a quiet machine and a loaded one.
    const int frames = 200;
    const MediaRun run =
        Play(temp, "MediaClip", "m_Case = 0\n", frames, {{"VEXEL_MEDIA_URLS", FileURL(clip)}}, options);
    ASSERT_EQ("", run.failure);
    if (std::find(options.begin(), options.end(), "-metal") != options.end())
    {
        EXPECT_NE(std::string::npos, run.output.find("Initializing Metal device caps")) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("Metal validation")) << run.output;
        EXPECT_EQ(std::string::npos, run.output.find("Error at CVOpenGLESTextureCache")) << run.output;
    }
    for (const char* line :
         {"load 0 yes", "playToTexture before ready NO", "clip ready", "playing yes",
          "two requests at one time sample once yes", "rewound", "paused for the route change, rate 0",
          "rate after the route change 1", "clip finished (onPlayerDidFinishPlayingVideo)"})
        EXPECT_TRUE(HasLine(run, line)) << line << "\n" << Lines(run);

    // The first capture with a frame on the quad shows frame 0; before it the quad's own texture.
    const std::vector<int> numbers = FrameNumbers(run, frames, kSize / 2);
    int start = -1;
    for (int i = 0; i < frames && start < 0; ++i)
    {
        ASSERT_NE(-2, numbers[i]) << "capture " << i + 1 << " is missing";
        if (numbers[i] >= 0)
            start = i;
    }
    std::string sequence;
    for (int n : numbers)
        sequence += std::to_string(n) + " ";
    ASSERT_GE(start, 0) << "no capture shows a clip frame: " << sequence;
    SCOPED_TRACE("frame numbers of the captures: " + sequence);
    EXPECT_EQ(3, start) << "the first clip frame is not the fourth capture";
    ASSERT_LT(start + 46, frames);
    EXPECT_EQ(0, numbers[start]) << Lines(run);
    // The player runs at the display link's default 30 frames a second: half a second, one second and a
    // second and a half in, exactly frames 15, 30 and 45.
    EXPECT_EQ(15, numbers[start + 15]);
    EXPECT_EQ(30, numbers[start + 30]);
    EXPECT_EQ(45, numbers[start + 45]);
    // In between, frames in order; Matroska keeps times in milliseconds, so a frame whose time was
    // rounded up shows one player frame late.
    for (int i = 1; i <= 45; ++i)
    {
        EXPECT_LE(numbers[start + i - 1], numbers[start + i]) << "capture " << start + i + 1;
        EXPECT_NEAR(i, numbers[start + i], 1) << "capture " << start + i + 1;
    }
    // After the rewind the next frame is frame 0.
    EXPECT_EQ(0, numbers[start + 46]);
    // The run goes on past the end; the quad's own texture comes back.
    EXPECT_EQ(-1, numbers[frames - 1]);
}

TEST_F(MediaRunTest, ClipPlaysIntoTheQuadFrameByFrameRewindsAndEnds)
{
    CheckClipRun(m_Clip, {});
}

// With the threaded device the frames are filled into textures inside the device's ownership bracket.
TEST_F(MediaRunTest, ClipPlaysIntoTheQuadThroughTheThreadedDevice)
{
    CheckClipRun(m_Clip, {"-gfx-client", "threaded"});
}

// On Metal each frame is a Metal texture over the frame's pixel buffer.
TEST_F(MediaRunTest, ClipPlaysIntoTheQuadOnMetal)
{
    CheckClipRun(m_Clip, {"-metal"});
}

TEST_F(MediaRunTest, ClipPlaysIntoTheQuadOnMetalThroughTheThreadedDevice)
{
    CheckClipRun(m_Clip, {"-metal", "-gfx-client", "threaded"});
}

// The console text between one script line and the next one starting with `until` (or the end).
std::string OutputBetween(const MediaRun& run, const std::string& from, const std::string& until)
{
    const size_t at = run.output.find("script: " + from);
    if (at == std::string::npos)
        return "";
    const size_t end = run.output.find("script: " + until, at + 1);
    return run.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Each broken clip fails its load with its own error line and leaves the player unready, without holding
// the frame: a named pipe with no writer and an endless device are no clips (each frame waited 5 s for
// the pipe's open, for good), and a clip whose frames all fail to decode fails instead of playing and
// finishing without a picture. A cut-off copy still plays the frames it holds.
TEST_F(MediaRunTest, BrokenClipsReportTheirErrorAndLeaveThePlayerUnready)
{
    const std::string truncated = m_Clips.Join("truncated.mkv"), empty = m_Clips.Join("empty.mkv"),
                      garbage = m_Clips.Join("garbage.mkv"), huge = m_Clips.Join("huge.mkv"),
                      undecodable = m_Clips.Join("undecodable.mkv"), pipe = m_Clips.Join("pipe.mkv");
    ASSERT_TRUE(WriteTruncatedCopy(m_Clip, truncated));
    ASSERT_TRUE(WriteEmptyFile(empty));
    ASSERT_TRUE(WriteGarbageFile(garbage));
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    std::string error;
    TestClipOptions claim;
    claim.claimedWidth = 100000;
    ASSERT_TRUE(WriteTestClip(huge, claim, error)) << error;
    claim.claimedWidth = claim.claimedHeight = 8192;
    ASSERT_TRUE(WriteTestClip(undecodable, claim, error)) << error;
    // Each URL with the failure reason its error line gives.
    const std::vector<std::pair<std::string, std::string>> broken = {
        {FileURL(empty), "cannot open " + FileURL(empty) + ": "},
        {FileURL(garbage), "cannot open " + FileURL(garbage) + ": "},
        {FileURL(huge), "video frame size 100000 x 90 is not decoded (sides 1 to 8192)"},
        {FileURL(undecodable), "no frame of the video track decodes"},
        {FileURL(m_Clips.Join("missing.mkv")), "cannot open " + FileURL(m_Clips.Join("missing.mkv")) + ": " +
                                                   m_Clips.Join("missing.mkv") + ": No such file"},
        {FileURL(pipe), "cannot open " + FileURL(pipe) + ": " + pipe + ": not a regular file"},
        {"file:///dev/zero", "cannot open file:///dev/zero: /dev/zero: not a regular file"},
    };
    std::string list;
    for (const auto& [url, reason] : broken)
        list += url + "|";
    list += FileURL(truncated);
    TempFolder temp;
    const MediaRun run = Play(temp, "MediaClip", "m_Case = 1\n", 300, {{"VEXEL_MEDIA_URLS", list}});
    ASSERT_EQ("", run.failure);
    EXPECT_TRUE(HasLine(run, "broken clips done")) << "a broken clip held the player\n" << Lines(run);
    for (size_t i = 0; i < broken.size(); ++i)
    {
        SCOPED_TRACE(broken[i].first);
        const std::string n = std::to_string(i);
        EXPECT_TRUE(HasLine(run, "load " + n + " yes"));
        EXPECT_TRUE(HasLine(run, "broken " + n + " settled yes ready no playToTexture NO texture 0"))
            << Lines(run);
        const std::string text = OutputBetween(run, "load " + n + " ", "broken " + n + " ");
        EXPECT_NE(std::string::npos, text.find("[prepareAsset]Error: The operation could not be completed\n"))
            << text;
        EXPECT_NE(std::string::npos, text.find(broken[i].second)) << text;
    }
    const std::string last = std::to_string(broken.size());
    EXPECT_TRUE(HasLine(run, "broken " + last + " settled yes ready yes playToTexture YES texture 0"))
        << Lines(run);
    EXPECT_TRUE(HasLine(run, "broken " + last + " shows frames yes")) << Lines(run);
    EXPECT_EQ(std::string::npos, OutputBetween(run, "load " + last + " ", "broken clips done").find("Error"));
    EXPECT_EQ(broken.size() + 1,
              (size_t)std::count(run.lines.begin(), run.lines.end(), "playToTexture before ready NO"));
}

TEST_F(MediaRunTest, OtherProtocolsAreNotOpenedAndAWebClipPlaysNoTexture)
{
    std::string bytes = TestSceneRun::ReadFile(m_Clip);
    ASSERT_FALSE(bytes.empty());
    LoopbackServer server(
        [&bytes](httplib::Server& s)
        {
            s.Get("/bars.mkv", [&bytes](const httplib::Request&, httplib::Response& response)
                  { response.set_content(bytes, "video/x-matroska"); });
        });
    ASSERT_TRUE(server.IsListening());
    {
        TempFolder temp;
        const MediaRun run =
            Play(temp, "MediaClip", "m_Case = 2\n", 240, {{"VEXEL_MEDIA_URLS", server.Url("/bars.mkv")}});
        ASSERT_EQ("", run.failure);
        EXPECT_TRUE(HasLine(run, "playing yes")) << Lines(run);
        EXPECT_NE(std::string::npos,
                  run.output.find("[prepareReader]Error: non-file url. no video to texture.\n"))
            << run.output;
        EXPECT_TRUE(HasLine(run, "web texture 0")) << Lines(run);
    }
    {
        // libavformat's own protocols (a concatenation of files, a pipe) are refused before opening.
        TempFolder temp;
        const MediaRun run = Play(temp, "MediaClip", "m_Case = 1\n", 30,
                                  {{"VEXEL_MEDIA_URLS", "concat:" + m_Clip + "|pipe:0"}});
        ASSERT_EQ("", run.failure);
        EXPECT_TRUE(HasLine(run, "load 0 no")) << Lines(run);
        EXPECT_NE(
            std::string::npos,
            run.output.find("[loadVideo]Error: unsupported url: only file, http and https urls are opened"))
            << run.output;
    }
}

namespace
{
struct MovieRun
{
    MediaRun run;
    // Captures with the movie's red background above and below the fitted frame.
    std::vector<int> movieFrames;
    std::vector<int> numbers;
};

MovieRun PlayMovie(TempFolder& temp, const std::string& url, int cancelOnTouch, int frames,
                   const std::string& input = "",
                   std::vector<std::pair<std::string, std::string>> environment = {})
{
    MovieRun movie;
    std::vector<std::string> extra;
    if (!input.empty())
    {
        const std::string path = temp.Join("input.txt");
        std::ofstream(path) << input;
        extra = {"-input", path};
    }
    environment.push_back({"VEXEL_MEDIA_URLS", url});
    movie.run =
        Play(temp, "MediaMovie", "m_StartAt = 10\nm_CancelOnTouch = " + std::to_string(cancelOnTouch) + "\n",
             frames, environment, extra);
    if (!movie.run.failure.empty())
        return movie;
    for (int frame = 1; frame <= frames; ++frame)
    {
        Picture picture;
        if (!ReadCapture(movie.run, frame, picture))
        {
            movie.run.failure = "capture " + std::to_string(frame) + " is missing";
            return movie;
        }
        const bool red = IsRed(picture, 32, 4) && IsRed(picture, 32, 59);
        if (red)
            movie.movieFrames.push_back(frame);
        movie.numbers.push_back(FrameNumberInRow(picture, kSize / 2));
    }
    return movie;
}
} // namespace

TEST_F(MediaRunTest, FullScreenMoviePausesTheGameShowsAspectFitAndTheGameGoesOn)
{
    TempFolder temp;
    // A click during the movie does nothing without cancelOnTouch, and never reaches the game.
    const MovieRun movie =
        PlayMovie(temp, FileURL(m_Clip), 0, 200, "40 mouse-down 32 32\n41 mouse-up 32 32\n");
    ASSERT_EQ("", movie.run.failure);
    for (const char* line :
         {"movie starts at update 10", "paused yes", "game goes on at update 11, paused no",
          "finish twice: paused no, current no", "touches reached the game no"})
        EXPECT_TRUE(HasLine(movie.run, line)) << line << "\n" << Lines(movie.run);
    // One stretch of captures shows the movie: the red background alone while the clip loads (every
    // bar reads lit), then the clip from frame 0 at the display link's 30 frames a second.
    ASSERT_FALSE(movie.movieFrames.empty()) << Lines(movie.run);
    const int first = movie.movieFrames.front(), last = movie.movieFrames.back();
    EXPECT_EQ((int)movie.movieFrames.size(), last - first + 1);
    int playing = -1;
    for (int frame = first; frame <= last && playing < 0; ++frame)
        if (movie.numbers[frame - 1] >= 0 && movie.numbers[frame - 1] < 60)
            playing = frame;
    ASSERT_GT(playing, 0);
    // The frames wait for the movie's load: the clip shows two frames after the movie starts.
    EXPECT_EQ(first + 2, playing);
    EXPECT_EQ(0, movie.numbers[playing - 1]);
    EXPECT_EQ(15, movie.numbers[playing - 1 + 15]);
    EXPECT_EQ(30, movie.numbers[playing - 1 + 30]);
    EXPECT_EQ(45, movie.numbers[playing - 1 + 45]);
    // Two seconds of clip, then the game's next update.
    EXPECT_NEAR(playing + 60, last, 1);
    // Fitted across: the frame's bars fill the width between the red bands.
    Picture during;
    ASSERT_TRUE(ReadCapture(movie.run, playing + 15, during));
    EXPECT_TRUE(IsRed(during, 32, 12));
    EXPECT_FALSE(IsRed(during, 32, 16));
    EXPECT_FALSE(IsRed(during, 32, 47));
    EXPECT_TRUE(IsRed(during, 32, 51));
    // Before and after, the game's own picture: the quad's texture, no movie.
    Picture before, after;
    ASSERT_TRUE(ReadCapture(movie.run, first - 1, before));
    ASSERT_TRUE(ReadCapture(movie.run, last + 5, after));
    EXPECT_FALSE(IsRed(before, 32, 4));
    EXPECT_FALSE(IsRed(after, 32, 4));
    EXPECT_EQ(before.rgb, after.rgb);
}

TEST_F(MediaRunTest, AClickEndsAMovieThatCancelsOnTouch)
{
    TempFolder temp;
    const MovieRun movie =
        PlayMovie(temp, FileURL(m_Clip), 1, 120, "40 mouse-down 32 32\n41 mouse-up 32 32\n");
    ASSERT_EQ("", movie.run.failure);
    EXPECT_TRUE(HasLine(movie.run, "game goes on at update 11, paused no")) << Lines(movie.run);
    EXPECT_TRUE(HasLine(movie.run, "touches reached the game no")) << Lines(movie.run);
    ASSERT_FALSE(movie.movieFrames.empty());
    // The release at frame 41 ends it: that frame still presents the movie's last picture, the next one
    // is the game's.
    EXPECT_EQ(41, movie.movieFrames.back()) << Lines(movie.run);
}

TEST_F(MediaRunTest, AMissingMovieResumesTheGameAtOnce)
{
    TempFolder temp;
    const MovieRun movie = PlayMovie(temp, FileURL(m_Clips.Join("missing.mov")), 0, 40);
    ASSERT_EQ("", movie.run.failure);
    EXPECT_TRUE(HasLine(movie.run, "game goes on at update 11, paused no")) << Lines(movie.run);
    EXPECT_TRUE(movie.movieFrames.empty());
    EXPECT_NE(std::string::npos, movie.run.output.find("no movie at")) << movie.run.output;
}

// A movie of a named pipe with no writer paused the game for good (its load waited in the pipe's open);
// neither it nor an endless device is a movie: the load fails, the movie ends and the game goes on.
TEST_F(MediaRunTest, AMovieOfASpecialFileEndsAndTheGameGoesOn)
{
    const std::string pipe = m_Clips.Join("pipe.mov");
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    for (const std::string& url : {FileURL(pipe), std::string("file:///dev/zero")})
    {
        SCOPED_TRACE(url);
        TempFolder temp;
        const MovieRun movie = PlayMovie(temp, url, 0, 40);
        ASSERT_EQ("", movie.run.failure);
        const std::string goesOn = LineStarting(movie.run, "game goes on at update ");
        EXPECT_NE(std::string::npos, goesOn.find(", paused no")) << Lines(movie.run);
        EXPECT_NE(std::string::npos, movie.run.output.find("not a regular file")) << movie.run.output;
        // Only the frames of the load: the game's picture is back long before the run ends.
        ASSERT_EQ(40u, movie.numbers.size());
        EXPECT_TRUE(movie.movieFrames.empty() || movie.movieFrames.back() < 15) << Lines(movie.run);
    }
}

TEST_F(MediaRunTest, TheMoviesTwoTonesReachTheSoundOutputAtTheirSampleCounts)
{
    const std::string mov = m_Clips.Join("tones.mov");
    TestClipOptions options;
    options.lossless = false;
    options.withTones = true;
    std::string error;
    ASSERT_TRUE(WriteTestClip(mov, options, error)) << error;
    TempFolder temp;
    const MovieRun movie = PlayMovie(temp, FileURL(mov), 0, 600, "", {{"VEXEL_MEDIA_TONES", "1"}});
    ASSERT_EQ("", movie.run.failure);
    const std::string tones = LineStarting(movie.run, "tones ");
    unsigned long long low = 0, high = 0, other = 0, total = 0;
    ASSERT_EQ(4, sscanf(tones.c_str(), "tones 440 %llu 880 %llu other %llu total %llu", &low, &high, &other,
                        &total))
        << Lines(movie.run);
    // A second of each at 44100 Hz, the change on a 10 ms block's edge, and nothing after the end.
    EXPECT_EQ(44100ull, low) << tones;
    EXPECT_EQ(44100ull, high) << tones;
    EXPECT_EQ(0ull, other) << tones;
    EXPECT_EQ(88200ull, total) << tones;
}

TEST(MediaCameraRunTest, GeneratedCameraFramesReachTheQuad)
{
    TempFolder temp;
    const int frames = 300;
    const MediaRun run = Play(temp, "MediaCamera", "m_Width = 800\nm_Rate = 17\n", frames,
                              {{"VEXEL_MEDIA_CAMERA", "generated"}});
    ASSERT_EQ("", run.failure);
    for (const char* line :
         {"authorisation camera 1 microphone 1 other 2", "width 800 picks 640", "width 1000 picks 1280",
          "width 960 picks 640", "initCapture YES", "streams 640x480", "rate 17 picks 15-20",
          "rate 22 picks 15-20", "rate 26 picks 24-30", "rate 40 picks 24-30", "rate 5 picks 15-20",
          "camera frames yes, last 640x480"})
        EXPECT_TRUE(HasLine(run, line)) << line << "\n" << Lines(run);
    // The frame's upper half (its number as bars) lands in the lower half of the quad; later captures
    // show later camera frames.
    const std::vector<int> numbers = FrameNumbers(run, frames, kSize * 3 / 4);
    int firstSeen = -1;
    for (int n : numbers)
        if (n >= 0 && firstSeen < 0)
            firstSeen = n;
    ASSERT_GE(firstSeen, 0) << "no capture shows a camera frame\n" << Lines(run);
    EXPECT_GT(numbers.back(), firstSeen);
}

TEST(MediaCameraRunTest, ADeniedCameraOrNoneGivesNoCapture)
{
    {
        TempFolder temp;
        const MediaRun run =
            Play(temp, "MediaCamera", "m_Width = 640\nm_Rate = 30\n", 5, {{"VEXEL_MEDIA_CAMERA", "denied"}});
        ASSERT_EQ("", run.failure);
        EXPECT_TRUE(HasLine(run, "authorisation camera 2 microphone 1 other 2")) << Lines(run);
        EXPECT_TRUE(HasLine(run, "initCapture NO")) << Lines(run);
        EXPECT_NE(std::string::npos, run.output.find("Camera capture: the camera may not be opened"))
            << run.output;
    }
    struct stat node;
    if (stat("/dev/video0", &node) == 0)
        GTEST_SKIP() << "this machine has a camera node";
    TempFolder temp;
    const MediaRun run = Play(temp, "MediaCamera", "m_Width = 640\nm_Rate = 30\n", 5, {});
    ASSERT_EQ("", run.failure);
    EXPECT_TRUE(HasLine(run, "initCapture NO")) << Lines(run);
    EXPECT_NE(std::string::npos, run.output.find("Camera capture: no camera on this machine")) << run.output;
}

TEST(MediaAdsRunTest, WithoutTheAdFrameworkNothingShowsOrIsRaised)
{
    TempFolder temp;
    const MediaRun run = Play(temp, "MediaAds", "", 10, {}, {}, "320x480");
    ASSERT_EQ("", run.failure);
    for (const char* line : {"banner view no, interstitial no", "banner shown: no view, visible no",
                             "events before: loaded no failed no clicked no interstitial no"})
        EXPECT_TRUE(HasLine(run, line)) << line << "\n" << Lines(run);
    EXPECT_EQ("", LineStarting(run, "action"));
}

TEST(MediaAdsRunTest, TheTestAdKitLaysOutPausesRaisesAndWaitsBeforeReloads)
{
    TempFolder temp;
    const MediaRun run = Play(temp, "MediaAds", "", 500, {{"VEXEL_MEDIA_ADKIT", "1"}}, {}, "320x480");
    ASSERT_EQ("", run.failure);
    for (const char* line :
         {"banner view yes, interstitial yes", "banner shown: centre (160, 455) size 320x50 in 320x480",
          "leaving action may begin yes, paused no", "action may begin yes, paused yes",
          "action finished, paused no", "events raised: loaded yes failed no clicked yes interstitial yes",
          "banner after a failure: centre (160, 530) size 320x50 in 320x480",
          // 1 s, 2 s, 4 s at the display link's 30 frames a second, seen at the update after.
          "interstitial reloaded after 31 frames", "interstitial reloaded after 61 frames",
          "interstitial reloaded after 121 frames"})
        EXPECT_TRUE(HasLine(run, line)) << line << "\n" << Lines(run);
    EXPECT_NE(std::string::npos, run.output.find("ADInterstitialAd error: no fill")) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("ADBannerView error: no fill")) << run.output;
}
} // namespace MediaRunTesting
