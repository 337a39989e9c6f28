#pragma once
// A web page over the game with a Close button. This platform has no web view: every load fails at
// once, and the controller shows the error page with the reason instead. Close takes the page down
// and lets the player run, paused or not.
#include <string>

class WebViewController
{
public:
    static constexpr const char* kNotAvailable = "Web view is not available on this platform";

    void load(const char* url);
    // The Close button.
    void action();
    void webViewDidFailLoadWithError(const char* description);

    bool isShown() const { return m_Shown; }
    const std::string& requestedURL() const { return m_URL; }
    // The page the web view shows: empty, or the error page.
    const std::string& pageHTML() const { return m_PageHTML; }

private:
    std::string m_URL;
    std::string m_PageHTML;
    bool m_Shown = false;
};
