#pragma once
// Layout choices of the widget kinds that their description leaves open, kept in one place.
namespace Game::WidgetGeometry
{
// Option row: the label's right end stands this far left of the value plate.
constexpr float kOptionLabelGap = 24.0f;
// Currency notice over a screen title: its centre this far below the safe top (above the title's
// text); over the achievement list, whose title stands higher, also this far left of the safe right
// edge with its bar this half wide.
constexpr float kNoticeAsideInset = 120.0f;
constexpr float kNoticeTitledDrop = 0.0f;
constexpr float kNoticeAsideHalf = 150.0f;
// Achievement list: a locked row's name starts here, right of its progress bar (which ends at -220).
constexpr float kLockedNameX = -195.0f;
// The scores button left of a screen's back row (at 640, half 250): its centre x, its half-width
// plate (half 125) clear of the back row's.
constexpr float kServiceButtonX = 250.0f;
// Main menu: the heading's y, low enough that its top line clears the links and music rows at 80.
constexpr float kMenuHeadingY = 200.0f;
// Number tags: the tag reaches this far past each end of its text (its sprite's ends are rounded).
constexpr float kTagTextMargin = 12.0f;
// Currency popup: its caption's centre above the popup's plate (half height 35), the letters clear of
// the plate's top edge.
constexpr float kPopupCaptionY = -46.0f;
// Popups (credits, achievements) stand this far above the screen's centre.
constexpr float kPopupRise = 200.0f;
// Banner (plate half height 22) and panel row (36): their captions' centres this far above and below
// the middle, the letters clear of the plate's edges.
constexpr float kBannerCaptionRise = 36.0f;
constexpr float kBannerCaptionDrop = 38.0f;
constexpr float kPanelRowCaptionRise = 52.0f;
constexpr float kPanelRowCaptionDrop = 54.0f;
// Upgrade panel: the name sits on the bar 50 above the row.
constexpr float kUpgradeNameRise = 50.0f;
// Instruction overlay: y of each element relative to the anchor; pages start 250 above it.
constexpr float kPageTop = -250.0f;
constexpr float kPageFirstLine = -190.0f;
constexpr float kPageDemoY = -110.0f;
constexpr float kPageHandY = -60.0f;
constexpr float kPageSecondHeading = -10.0f;
constexpr float kPageSecondLine = 40.0f;
constexpr float kPageSwipeY = 150.0f;
constexpr float kPageLastLine = 260.0f;
constexpr float kPageFooter = 330.0f;
constexpr float kLineStep = 50.0f;
// Page B: the rows of ship icons sit at these x offsets, the tap target to the right.
constexpr float kIconRowX = -350.0f;
constexpr float kTapTargetX = 250.0f;
constexpr float kTapTextX = 560.0f;
// Page B's lines under its three rows of icons (the last row reaches some 40 below +100), above the
// page's last line.
constexpr float kPageBSecondLine = 178.0f;
constexpr float kPageBThirdLine = 220.0f;
// Page C: the three buttons and their spacing.
constexpr float kButtonSpacing = 200.0f;
constexpr float kButtonY = -90.0f;
// Swipe figure: the four growing marks, 100 apart, starting 150 left of its centre.
constexpr float kSwipeMarkStart = -150.0f;
constexpr float kSwipeMarkStep = 100.0f;
constexpr float kSwipeHandTravel = 400.0f;
// Its two hands, smaller than the pages' other hands, run this far above and below its centre: clear
// of the text lines above and below the figure and of its own word at its centre.
constexpr float kSwipeHandRise = 50.0f;
constexpr float kSwipeHandHalfWidth = 45.0f;
constexpr float kSwipeHandHalfHeight = 34.0f;
// The swipe page: its figure this far below the page's heading and its first line at this y, the
// figure's hands clear of both.
constexpr float kSwipePageFigureDrop = 120.0f;
constexpr float kSwipePageFirstLine = -20.0f;
} // namespace Game::WidgetGeometry
