// The promotion overlay in the player's captures: the game's scene with PromoShowcase beside it, which
// asks for the overlay's test image on frame 100. Before that the game shows alone; once the fade-in
// has ended the capture shows the dimmed game, the frame around the image, the image's gradient in the
// rectangle the layout gives a 320 x 180 screen, and the close mark on the frame's top-right corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/Picture.h"
#include "Tests/Support/TempFolder.h"
#include "Tests/Support/TestSceneRun.h"

namespace
{
// The mean of every channel over a rectangle.
double OverlayMean(const Picture& picture, int x, int y, int w, int h)
{
    double sum = 0.0;
    for (int row = y; row < y + h; ++row)
        for (int column = x; column < x + w; ++column)
            for (int c = 0; c < 3; ++c)
                sum += picture.At(column, row)[c];
    return sum / (3.0 * w * h);
}

constexpr int kOverlayWidth = 320;
constexpr int kOverlayHeight = 180;

struct OverlayRun
{
    std::string failure, output;
    Picture before; // frame 100: the request is made in this frame's update
    Picture shown;  // frame 140: the fade-in ended on frame 116

    void Execute()
    {
        TempFolder temp;
        TestSceneRun::Scene scene;
        scene.objects = TestSceneRun::ReadFile(std::string(BuildPaths::kAssetsDir) +
                                               "/../Tests/Fixtures/PromoOverlayGame/scene.txt");
        scene.codeManagerLines = "m_Scripts[0] = &100\n";
        scene.keepGameScene = true;
        if (!TestSceneRun::Build(temp.Path(), scene, failure))
            return;
        const std::string captures = temp.Join("captures");
        const TestSceneRun::Run run =
            TestSceneRun::Play(temp.Path(), {"-frames", "140", "-window", "320x180", "-capture", captures,
                                             "-capture-every", "20"});
        output = TestSceneRun::Output(run);
        if (run.status != 0)
        {
            failure = "the test player failed";
            return;
        }
        std::vector<Picture> pictures;
        if (!TestSceneRun::ReadCaptures(captures, 100, 140, 40, kOverlayWidth, kOverlayHeight, pictures,
                                        failure))
            return;
        before = std::move(pictures[0]);
        shown = std::move(pictures[1]);
    }
};

void ExpectNear(const Picture& picture, int x, int y, int r, int g, int b, int tolerance, const char* what)
{
    const uint8_t* p = picture.At(x, y);
    EXPECT_NEAR(p[0], r, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(p[1], g, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(p[2], b, tolerance) << what << " at " << x << "," << y;
}
} // namespace

TEST(PromoOverlayRun, TheShownOverlayDrawsItsBackdropFrameImageAndCloseMark)
{
    OverlayRun run;
    run.Execute();
    ASSERT_TRUE(run.failure.empty()) << run.failure << "\n" << run.output;
    EXPECT_EQ(run.output.find("Exception"), std::string::npos) << run.output;

    // On 320 x 180 the image is 135 pixels square at (92.5, 22.5), red growing to the right and green
    // upwards: its corners and centre.
    const Picture& shown = run.shown;
    ExpectNear(shown, 95, 25, 0, 255, 128, 8, "the image's top-left");
    ExpectNear(shown, 225, 155, 255, 0, 128, 8, "the image's bottom-right");
    ExpectNear(shown, 160, 90, 128, 128, 128, 4, "the image's centre");
    // Not there before the request.
    EXPECT_GT(std::abs((int)run.before.At(160, 90)[0] - 128) + std::abs((int)run.before.At(95, 25)[1] - 255),
              64);

    // The frame's 12-pixel band on all four sides is lighter than the dimmed game just outside it. The
    // main menu is behind: each pair is placed where the menu behind the band is no lighter than behind
    // the outside point (checked on the picture before the request), so only the band can make it lighter.
    const struct
    {
        int x, y, outsideX, outsideY;
    } band[] = {{86, 86, 76, 86}, {234, 86, 244, 86}, {160, 16, 160, 1}, {104, 167, 104, 176}};
    for (const auto& b : band)
    {
        EXPECT_LE(OverlayMean(run.before, b.x, b.y, 1, 1),
                  OverlayMean(run.before, b.outsideX, b.outsideY, 1, 1) + 4.0)
            << "the menu behind the frame at " << b.x << "," << b.y << " is lighter than outside it";
        EXPECT_GT(OverlayMean(shown, b.x, b.y, 1, 1), OverlayMean(shown, b.outsideX, b.outsideY, 1, 1) + 16.0)
            << "the frame at " << b.x << "," << b.y;
    }

    // The close mark's cross is white at the middle of its 8-pixel square (223.5, 18.5).
    ExpectNear(shown, 227, 22, 255, 255, 255, 8, "the close mark's centre");

    // The backdrop dims the game outside the frame to a quarter.
    const double lit = OverlayMean(run.before, 0, 140, 70, 40);
    ASSERT_GT(lit, 10.0) << "the game's picture is lit there";
    EXPECT_LT(OverlayMean(run.shown, 0, 140, 70, 40), lit * 0.4);
}
