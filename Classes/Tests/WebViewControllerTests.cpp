// The web view: with none on this platform a load shows the error page at once, and Close resumes.
#include <gtest/gtest.h>

#include "Classes/PlatformLayer.h"
#include "Classes/UI/WebViewController.h"

TEST(WebViewControllerTest, ALoadShowsTheErrorPageAndCloseResumesThePlayer)
{
    for (const bool paused : {true, false})
    {
        SCOPED_TRACE(paused ? "paused" : "running");
        IOSPlayerSetPaused(paused);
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
