// The small rule sets of the layer: orientations, device identity, the screen state, host options.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Classes/PlatformLayer.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/UI/OrientationSupport.h"
#include "Classes/UI/VexelView.h"
#include "Platform/Host/Host.h"
#include "Platform/Host/HostOptions.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The rotation maker takes radians, so 90 becomes about 1.5708. The angle read back from such a
// matrix is only close to a whole number, and the lookup has to tolerate that rounding.
AffineTransform Degrees(double degrees)
{
    return AffineTransformMakeRotation(degrees * 3.14159265358979323846 / 180.0);
}
} // namespace

TEST(OrientationTests, OrientationAfterATurn)
{
    const struct
    {
        double degrees;
        // Indexed by the starting code minus 1. In the 90 row, 1 goes to 3, 3 to 2, 2 to 4 and 4
        // back to 1, so four quarter turns close the circle. The -90 row is its inverse, and both
        // half turns swap 1 with 2 and 3 with 4.
        int32_t after[4];
    } rows[] = {
        {0, {1, 2, 3, 4}}, {90, {3, 4, 2, 1}}, {-90, {4, 3, 1, 2}}, {180, {2, 1, 4, 3}}, {-180, {2, 1, 4, 3}},
    };
    for (const auto& row : rows)
    {
        for (int32_t from = 1; from <= 4; ++from)
            EXPECT_EQ(OrientationAfterTransform(from, Degrees(row.degrees)), row.after[from - 1])
                << row.degrees << " degrees from " << from;
    }
    // The identity keeps even codes outside 1 to 4; a turn does too, with a message.
    EXPECT_EQ(OrientationAfterTransform(7, AffineTransform()), 7);
    {
        // The inner block ends this capture before the next one starts, so each message is looked
        // for in its own capture.
        LogCapture capture;
        EXPECT_EQ(OrientationAfterTransform(0, Degrees(90)), 0);
        EXPECT_TRUE(capture.Contains("rotation unhandled: 90"));
    }
    LogCapture capture;
    // 45 degrees is no multiple of a quarter turn: the code comes back unchanged and the failed
    // condition is logged.
    EXPECT_EQ(OrientationAfterTransform(1, Degrees(45)), 1);
    EXPECT_TRUE(capture.Contains("rotDeg == 0 || rotDeg == 90"));
}

TEST(OrientationTests, CodesConversionsAndViewTurns)
{
    for (int32_t code : {1, 2, 3, 4})
    {
        EXPECT_EQ(OrientationFromInterface(code), code);
        EXPECT_EQ(OrientationToInterface(code), code);
    }
    // Unlike OrientationAfterTransform, which keeps an unknown code, both conversions fall back to
    // 1.
    for (int32_t code : {0, 5, -1})
    {
        EXPECT_EQ(OrientationFromInterface(code), 1);
        EXPECT_EQ(OrientationToInterface(code), 1);
    }
    // From 1 to 3 turns a content of 1 into 3; from 3 to 4 turns 3 into 4.
    EXPECT_EQ(OrientationAfterTransform(1, TransformBetweenOrientations(1, 3)), 3);
    // In the table above, 3 becomes 4 only by a half turn, while 1 becomes 3 only by the +90 turn.
    EXPECT_EQ(OrientationAfterTransform(3, TransformBetweenOrientations(3, 4)), 4);

    // A quarter turn swaps the bounds; a half turn keeps them.
    VexelViewBase view(1280, 720);
    // The bounds come out of a rotation, so they are compared with a small tolerance. The half
    // turn below uses a fresh view, which keeps its result independent of this one.
    OrientView(nullptr, &view, 3);
    EXPECT_NEAR(view.boundsWidth, 720, 1e-6);
    EXPECT_NEAR(view.boundsHeight, 1280, 1e-6);
    VexelViewBase half(1280, 720);
    OrientView(nullptr, &half, 2);
    EXPECT_NEAR(half.boundsWidth, 1280, 1e-6);
    EXPECT_NEAR(half.boundsHeight, 720, 1e-6);
}

TEST(DeviceIdentityTests, GenerationAndDensityTables)
{
    // The number after the comma can decide the generation: "iPhone5,2" gives 13 but "iPhone5,3"
    // gives 17. Models that are not recognised give generation 0, and that generation has the
    // density -1.
    const struct
    {
        const char* model;
        int32_t generation;
        float dpi;
    } cases[] = {
        {"iPhone5,2", 13, 326}, {"iPhone5,3", 17, 326}, {"iPad2,5", 15, 163}, {"iPad4,6", 20, 326},
        {"iPad4,7", 23, 326},   {"iPad5,1", 10002, 264}, {"iPad6,11", 10002, 264}, {"iPhone7,2", 21, 326},
        {"iPhone7,1", 22, 401}, {"iPad1,1", 10002, 264}, {"iPhone10,1", 10001, 326}, {"AppleTV5,3", 0, -1},
        {"x86_64", 0, -1},      {"iPhone2,1", 3, 163},   {"iPod4,1", 9, 326},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DeviceGenerationFromModel(c.model), c.generation) << c.model;
        // The density is looked up from the generation just computed, so the two tables are
        // checked as a chain.
        EXPECT_EQ(ScreenDPIForGeneration(DeviceGenerationFromModel(c.model)), c.dpi) << c.model;
    }
    // This machine is no phone: generation 0, no known density.
    EXPECT_EQ(GetDeviceGeneration(), DeviceGenerationFromModel(GetDeviceModel()));
    EXPECT_GT(QueryProcessorCount(), 0);
    // The flags depend on the machine, so only the call itself is exercised; the cast keeps the
    // unused reference from raising a warning.
    const OSVersionFlags& os = GetOSVersionFlags();
    (void)os;
}

TEST(DeviceIdentityTests, VendorIdentifierIsANameBasedUUID)
{
    const core::string id = MakeVendorIdentifier("0123456789abcdef0123456789abcdef", "com.vexel.game");
    // 32 hex digits and 4 hyphens make 36 characters. A wrong length stops the test here, because
    // the lines below index into the string.
    ASSERT_EQ(id.size(), 36u);
    for (size_t i : {8u, 13u, 18u, 23u})
        EXPECT_EQ(id[i], '-');
    // The third group opens with the UUID version, 3 for a name-based one using MD5. The fourth
    // opens with the variant, whose top bits 10 allow only 8, 9, A or B; the search also demands
    // upper case.
    EXPECT_EQ(id[14], '3');
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
    // Equal inputs must give the same identifier, and changing the second argument alone must
    // change it.
    EXPECT_EQ(id, MakeVendorIdentifier("0123456789abcdef0123456789abcdef", "com.vexel.game"));
    EXPECT_NE(id, MakeVendorIdentifier("0123456789abcdef0123456789abcdef", "com.vexel.other"));
    EXPECT_EQ(core::string(GetDeviceIdentifier()), core::string(GetVendorIdentifier()));
}

TEST(ScreenStateTests, SizesFollowTheOrientation)
{
    // The screen state is shared by the whole process, so it is reset before each group of checks
    // and once more at the end.
    ResetScreenState();
    // A landscape view reported as portrait is corrected, and the request follows it.
    EXPECT_EQ(UpdateScreenSizeAndOrientation(1334, 750, 1), 3);
    EXPECT_EQ(GetScreenState().requestedOrientation, 3);
    EXPECT_EQ(GetScreenState().currentWidth, 1334);
    EXPECT_EQ(GetScreenState().currentHeight, 750);
    // The opposite correction: 750x1334 is tall, so the reported 3 becomes 2. Code 0 below is
    // passed through, although 640x480 is wide.
    EXPECT_EQ(UpdateScreenSizeAndOrientation(750, 1334, 3), 2);
    EXPECT_EQ(UpdateScreenSizeAndOrientation(640, 480, 0), 0);

    // A request is tall in portrait and wide in landscape.
    ResetScreenState();
    GetScreenState().requestedOrientation = 1;
    ScreenManagerIPhone screen;
    // With orientation 1 requested, the larger side must become the height, so 1024x768 is stored
    // as 768x1024.
    screen.RequestResolution(1024, 768, 1, -1);
    EXPECT_EQ(GetScreenState().requestedWidth, 768);
    EXPECT_EQ(GetScreenState().requestedHeight, 1024);

    // Auto-rotation stays requested through size reports and answers the current orientation.
    ResetScreenState();
    // 5 stands for auto-rotation. A size report overwrites a fixed request, as in the first check
    // above, but must leave this one in place.
    screen.SetRequestedOrientation(5);
    UpdateScreenSizeAndOrientation(1280, 720, 3);
    EXPECT_TRUE(IsAutoRotationRequested());
    EXPECT_EQ(GetRequestedOrientation(), 3);
    EXPECT_EQ(screen.GetWidth(), 1280);
    EXPECT_EQ(screen.GetHeight(), 720);
    LogCapture capture(true);
    screen.SetScreenOrientation(1);
    // Asking for 1 does not change the answer, which stays at the orientation of the last size
    // report.
    EXPECT_EQ(screen.GetScreenOrientation(), 3);
    ResetScreenState();
}

TEST(HostOptionsTests, ValuesAreCheckedAtTheEdge)
{
    const struct
    {
        std::vector<std::string> arguments;
        bool ok;
        // The first row shows the defaults: -1 frames, a capture every 60, 1280x720. Window sides
        // run from 1 to 16384, and the twenty-digit width is too large even for 64 bits. The zeros
        // in refused rows are never compared.
        long frames, every;
        int width, height;
    } cases[] = {
        {{}, true, -1, 60, 1280, 720},
        {{"-frames", "120", "-capture-every", "30"}, true, 120, 30, 1280, 720},
        {{"-window", "640x360"}, true, -1, 60, 640, 360},
        {{"-window", "1x16384"}, true, -1, 60, 1, 16384},
        {{"-window", "0x10"}, false, 0, 0, 0, 0},
        {{"-window", "16385x10"}, false, 0, 0, 0, 0},
        {{"-window", "10x"}, false, 0, 0, 0, 0},
        {{"-window", "99999999999999999999x10"}, false, 0, 0, 0, 0},
        {{"-capture-every", "0"}, false, 0, 0, 0, 0},
        {{"-frames", "many"}, false, 0, 0, 0, 0},
        {{"-frames", "12x"}, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        std::vector<char*> argv = {const_cast<char*>("vexel-player")};
        // The loop variable must be a reference: argv keeps pointers into the strings of the
        // table, and a copy would be gone before parsing.
        for (const std::string& a : c.arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        HostOptions options;
        std::string error;
        const bool ok = ParseHostOptions((int)argv.size(), argv.data(), options, error);
        // The empty check is needed because back() on an empty vector is undefined.
        ASSERT_EQ(ok, c.ok) << (c.arguments.empty() ? "" : c.arguments.back()) << ": " << error;
        if (!ok)
            continue;
        EXPECT_EQ(options.frames, c.frames);
        EXPECT_EQ(options.captureEvery, c.every);
        EXPECT_EQ(options.windowWidth, c.width);
        EXPECT_EQ(options.windowHeight, c.height);
    }
    // Negative counts are refused by their range, with the value named.
    const struct
    {
        std::vector<std::string> arguments;
        // Matched as a part of the error text, so a row may give only its end. The last row shows
        // that a valid earlier value does not rescue a bad repeat.
        const char* message;
    } refused[] = {
        {{"-frames", "-1"}, "-frames needs a whole number of frames: '-1' is not a whole number >= 0"},
        {{"-capture-every", "-5"}, "'-5' is not a whole number >= 1"},
        {{"-frames", "30", "-frames", "x"}, "'x' is not a whole number >= 0"},
    };
    for (const auto& c : refused)
    {
        std::vector<char*> argv = {const_cast<char*>("vexel-player")};
        for (const std::string& a : c.arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        HostOptions options;
        std::string error;
        EXPECT_FALSE(ParseHostOptions((int)argv.size(), argv.data(), options, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The last of a repeated option wins, so defaults given first are overridden by what follows.
    {
        const char* arguments[] = {
            "vexel-player", "-batchmode", "-frames",        "600",   "-capture",       "out",
            "-data",        "first",      "-frames",        "60",    "-capture",       "mine",
            "-data",        "second",     "-input",         "a",     "-input",         "b",
            "-persistent",  "p1",         "-window",        "10x10", "-persistent",    "p2",
            "-window",      "20x30",      "-capture-every", "5",     "-capture-every", "7"};
        // No null pointer closes this list, so the parser has to stop at the count it is given.
        std::vector<char*> argv;
        for (const char* a : arguments)
            argv.push_back(const_cast<char*>(a));
        HostOptions options;
        std::string error;
        ASSERT_TRUE(ParseHostOptions((int)argv.size(), argv.data(), options, error)) << error;
        EXPECT_EQ(options.frames, 60);
        EXPECT_EQ(options.captureFolder, "mine");
        EXPECT_EQ(options.captureEvery, 7);
        EXPECT_EQ(options.dataFolder, "second");
        EXPECT_EQ(options.persistentFolder, "p2");
        EXPECT_EQ(options.inputFile, "b");
        EXPECT_EQ(options.windowWidth, 20);
        EXPECT_EQ(options.windowHeight, 30);
        EXPECT_TRUE(options.batchmode);
    }
    // Captures are named by frame number alone, inside the folder.
    EXPECT_EQ(CaptureFilePath("out", 60), "out/frame_00060.png");
    // A trailing slash is not doubled, and the number is padded to five digits.
    EXPECT_EQ(CaptureFilePath("out/", 120), "out/frame_00120.png");
}

// Only http and https go to the browser, never through a shell.
TEST(HostOptionsTests, OnlyWebURLsAreOpened)
{
    // The scheme is matched without regard to case. A line break refuses a URL even when it begins
    // with https, and so do an empty or null one.
    const struct
    {
        const char* url;
        bool openable;
    } cases[] = {
        {"https://example.org/a?b=c", true}, {"http://example.org", true}, {"HTTPS://example.org", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false}, {"example.org", false},
        {"https://example.org/\n; rm -rf ~", false}, {"", false}, {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostIsOpenableURL(c.url), c.openable) << (c.url != nullptr ? c.url : "null");
    LogCapture capture;
    // The opening call applies the same rule and reports a refusal in the log.
    IOSOpenURL("file:///etc/passwd");
    EXPECT_TRUE(capture.Contains("only http and https URLs are opened"));
}

TEST(HostOptionsTests, NotificationCentreCallsObserversByName)
{
    std::vector<std::string> seen;
    // The observers hold a reference to the local list, so both must be removed before the test
    // returns.
    const int a = HostAddNotificationObserver("kVexelViewWillAppear", [&](const char* name, void*) { seen.push_back(name); });
    const int b = HostAddNotificationObserver("kVexelViewDidAppear", [&](const char* name, void*) { seen.push_back(name); });
    HostPostNotification("kVexelViewWillAppear", nullptr);
    HostPostNotification("kVexelViewDidAppear", nullptr);
    HostPostNotification("other", nullptr);
    HostRemoveNotificationObserver(a);
    // Nobody listens for this name any more, and the remaining observer has another one, so
    // nothing may be added.
    HostPostNotification("kVexelViewWillAppear", nullptr);
    HostRemoveNotificationObserver(b);
    // Comparing the whole list checks the order, the unmatched name and the removal at once.
    EXPECT_EQ(seen, (std::vector<std::string>{"kVexelViewWillAppear", "kVexelViewDidAppear"}));
}
