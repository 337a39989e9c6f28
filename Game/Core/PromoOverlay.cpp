/*
 * Runs a pop-up picture as an immediate-mode GUI in which one number, fade, drives the dimming,
 * the slide and whether anything is drawn. Update stores the screen's measures through Layout.
 * OnGUI hands the time step and the mouse release to DoGUI, which moves fade towards the end
 * showRequested asks for, places the rectangles, handles the buttons and draws. A release on
 * either button clears showRequested, and the picture then slides out over later calls.
 */
#include "Game/Core/PromoOverlay.h"

#include <algorithm>

#include "Game/Core/Colours.h"
#include "Game/Flow/PromoList.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/GUI/GUIControls.h"
#include "ManagedAPI/Input/InputClasses.h"

namespace Game
{
using VexelEngine::Color;
using VexelEngine::GUI;
using VexelEngine::Rect;

namespace
{
// The frame's border in the skin's first style, and the margin the close button gets around its
// picture: both 12 pixels.
constexpr float kFrame = 12.0f;
} // namespace

// Registered as .ctor. The instance fields are set afresh for each object, while a static text is
// made just if it is still empty, so a second overlay reuses it.
void PromoOverlay::Construct()
{
    fade = 0.0f;
    guiCalls = 0;
    screenWidth = screenHeight = 0;
    centre = VexelEngine::Vector2(0, 0);
    imageSize = VexelEngine::Vector2(0, 0);
    imageRect = Rect(0, 0, 0, 0);
    closeRect = Rect(0, 0, 0, 0);
    closeSize = 64;
    normalColour = HsvColour::HsvToColour(0, 0, 1);
    imagePressedColour = HsvColour::HsvToColour(0, 0, 0.85f);
    closePressedColour = HsvColour::HsvToColour(0, 0, 0.75f);
    closeColour = Color(0, 0, 0, 1);
    imageColour = Color(0, 0, 0, 1);
    if (!emptyText)
        emptyText = NewText("");
    if (!closedText)
        closedText = NewText("Promotion closed");
    if (!openedText)
        openedText = NewText("Promotion opened");
}

void PromoOverlay::Layout()
{
    LayoutFor(VexelEngine::Screen::get_width(), VexelEngine::Screen::get_height());
}

// Works from the shorter side, so the picture fits both portrait and landscape. For 1080 by 1920,
// size is 810, centre.x is 540 and closeSize is 48, cut down from 48.6. centre.y is left to DoGUI,
// since it changes with fade.
void PromoOverlay::LayoutFor(int32_t width, int32_t height)
{
    screenWidth = width;
    screenHeight = height;
    centre.x = (float)screenWidth * 0.5f;
    const float size = (float)std::min(screenHeight, screenWidth) * 0.75f;
    imageSize = VexelEngine::Vector2(size, size);
    closeSize = (int32_t)(size * 0.06f);
}

void PromoOverlay::OnGUI()
{
    DoGUI(VexelEngine::Time::get_deltaTime(), VexelEngine::Input::GetMouseButtonUp(0));
}

void PromoOverlay::DoGUI(float deltaTime, bool released)
{
    GUI::SetSkin(skin);
    // A deltaTime of 0.05 moves fade by 0.1, so ten such calls take it from 0 to 1; the clamps
    // stop it at either end.
    const float step = 2.0f * deltaTime;
    fade = showRequested ? std::min(1.0f, fade + step) : std::max(0.0f, fade - step);
    // Fully hidden: input goes back to the game, and the zeroed count makes the next showing wait
    // again before it captures.
    if (fade <= 0.0f)
    {
        inputCaptured = false;
        guiCalls = 0;
        return;
    }
    // The game's input stops from the third call of a showing on.
    if (guiCalls > 1)
        inputCaptured = true;
    guiCalls += 1;

    GUI::set_color(Color(1, 1, 1, fade));
    imageRect = Rect(0, 0, (float)screenWidth, (float)screenHeight);
    GUI::DrawTexture(imageRect, dimTexture);
    GUI::set_color(Color(1, 1, 1, 0.5f));
    // Below the screen at fade 0, in the middle at fade 1.
    const float rest = 1.0f - fade;
    // Squaring rest slows the slide as it arrives: the centre is at 1.75 screen heights for fade
    // 0, 0.8125 for fade 0.5 and 0.5 for fade 1.
    centre.y = (float)screenHeight * (rest * rest * 1.25f + 0.5f);

    imageRect = Rect(centre.x - imageSize.x * 0.5f - kFrame, centre.y - imageSize.y * 0.5f - kFrame,
                     imageSize.x + 2.0f * kFrame, imageSize.y + 2.0f * kFrame);
    GUI::BoxText(imageRect, emptyText);
    imageRect = Rect(imageRect.x + kFrame, imageRect.y + kFrame, imageRect.width - 2.0f * kFrame,
                     imageRect.height - 2.0f * kFrame);

    const float halfClose = (float)(closeSize / 2);
    // Centred on the picture's top-right corner: with closeSize 48 the button starts 36 pixels
    // left of and above it and is 72 wide.
    closeRect = Rect(imageRect.x + imageRect.width - halfClose - kFrame, imageRect.y - halfClose - kFrame,
                     (float)closeSize + 2.0f * kFrame, (float)closeSize + 2.0f * kFrame);
    closeColour = normalColour;
    if (GUI::RepeatButton(closeRect, emptyText))
    {
        closeColour = closePressedColour;
        // Holding the button just changes the tint; the overlay closes on the call that also sees
        // the release.
        if (released)
        {
            VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(closedText));
            showRequested = false;
        }
    }

    imageColour = normalColour;
    if (GUI::RepeatButton(imageRect, emptyText))
    {
        imageColour = imagePressedColour;
        if (released)
        {
            VexelEngine::Debug::LogObject(Ref<zeptoc::Object>(openedText));
            PromoList::OpenCampaignUrl();
            showRequested = false;
        }
    }

    // The pictures are drawn after both buttons so that they cover them, and the close picture
    // comes last to lie on top of the image.
    GUI::set_color(imageColour);
    GUI::DrawTexture(imageRect, image);
    closeRect = Rect(closeRect.x + kFrame, closeRect.y + kFrame, closeRect.width - 2.0f * kFrame,
                     closeRect.height - 2.0f * kFrame);
    GUI::set_color(closeColour);
    GUI::DrawTexture(closeRect, closeTexture);
}

// Resets the state shared by all overlays. Both flags go down together, so no request or captured
// input carries over.
void PromoOverlay::ForgetStatics()
{
    image.Detach();
    emptyText.Detach();
    closedText.Detach();
    openedText.Detach();
    showRequested = false;
    inputCaptured = false;
}

void RegisterPromoOverlay(zeptoc::Image* image)
{
    using P = PromoOverlay;
    zeptoc::ClassBuilder<PromoOverlay, VexelEngine::CodeBehaviour>(image, "Game", "PromoOverlay")
        .Field("fade", &P::fade, zeptoc::kFieldPrivate)
        .Field("guiCalls", &P::guiCalls, zeptoc::kFieldPrivate)
        .Field("screenWidth", &P::screenWidth, zeptoc::kFieldPrivate)
        .Field("screenHeight", &P::screenHeight, zeptoc::kFieldPrivate)
        .Field("dimTexture", &P::dimTexture)
        .Field("closeTexture", &P::closeTexture)
        .Field("skin", &P::skin)
        .Field("centre", &P::centre, zeptoc::kFieldPrivate)
        .Field("imageSize", &P::imageSize, zeptoc::kFieldPrivate)
        .Field("imageRect", &P::imageRect, zeptoc::kFieldPrivate)
        .Field("closeRect", &P::closeRect, zeptoc::kFieldPrivate)
        .Field("closeSize", &P::closeSize, zeptoc::kFieldPrivate)
        .Field("normalColour", &P::normalColour, zeptoc::kFieldPrivate)
        .Field("imagePressedColour", &P::imagePressedColour, zeptoc::kFieldPrivate)
        .Field("closePressedColour", &P::closePressedColour, zeptoc::kFieldPrivate)
        .Field("closeColour", &P::closeColour, zeptoc::kFieldPrivate)
        .Field("imageColour", &P::imageColour, zeptoc::kFieldPrivate)
        .StaticField("showRequested", &P::showRequested)
        .StaticField("inputCaptured", &P::inputCaptured)
        .StaticField("image", &P::image)
        .StaticField("emptyText", &P::emptyText, zeptoc::kFieldPrivate)
        .StaticField("closedText", &P::closedText, zeptoc::kFieldPrivate)
        .StaticField("openedText", &P::openedText, zeptoc::kFieldPrivate)
        .Method<&P::Construct>(".ctor")
        .Method<&P::Update>("Update")
        .Method<&P::Layout>("Layout")
        .Method<&P::LayoutFor>("LayoutFor")
        .Method<&P::OnGUI>("OnGUI")
        .Method<&P::DoGUI>("DoGUI");
}
} // namespace Game
