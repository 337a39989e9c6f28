/*
 * load records the address and calls the failure handler itself, so the error page is ready when
 * it returns; action hides the page but keeps its address and text.
 */
#include "Classes/UI/WebViewController.h"

#include "Classes/PlatformLayer.h"

void WebViewController::load(const char* url)
{
    m_Shown = true;
    m_URL = url != nullptr ? url : "";
    webViewDidFailLoadWithError(kNotAvailable);
}

void WebViewController::action()
{
    m_Shown = false;
    IOSPlayerSetPaused(false);
}

void WebViewController::webViewDidFailLoadWithError(const char* description)
{
    m_PageHTML = std::string("<html><center><font size=+5 color='red'>An error occurred:<br>") +
                 (description != nullptr ? description : "") + "</font></center></html>";
}
