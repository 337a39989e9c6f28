// The web view: with none on this platform a load shows the error page at once, and Close resumes.
#include <gtest/gtest.h>

#include "Classes/PlatformLayer.h"
#include "Classes/UI/WebViewController.h"
#include "Runtime/Objects/Tests/PlayerLoopTestFixture.h"

namespace WebViewControllerTesting
{
// The pause takes effect only while the global managers exist (and an engine's shutdown leaves the
// player paused): the fixture gives them, and starts running.
class WebViewControllerTest : public PlayerLoopTests::PlayerLoopFixture
{
};

TEST_F(WebViewControllerTest, ALoadShowsTheErrorPageAndCloseResumesThePlayer)
{
    for (const bool paused : {true, false})
    {
        SCOPED_TRACE(paused ? "paused" : "running");
        IOSPlayerSetPaused(paused);
        ASSERT_EQ(IOSPlayerIsPaused(), paused);
        WebViewController controller;
        controller.load("https://example.org/news");
        EXPECT_TRUE(controller.isShown());
        EXPECT_EQ(controller.requestedURL(), "https://example.org/news");
        EXPECT_EQ(controller.pageHTML(),
                  std::string("<html><center><font size=+5 color='red'>An error occurred:<br>") +
                      WebViewController::kNotAvailable + "</font></center></html>");
        controller.action();
        EXPECT_FALSE(controller.isShown());
        EXPECT_FALSE(IOSPlayerIsPaused());
    }
}
} // namespace WebViewControllerTesting
