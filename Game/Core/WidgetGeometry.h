#pragma once
// Layout choices of the widget kinds that their description leaves open, kept in one place.
namespace Game::WidgetGeometry
{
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
// Page C: the three buttons and their spacing.
constexpr float kButtonSpacing = 200.0f;
constexpr float kButtonY = -90.0f;
// Swipe figure: the four growing marks, 100 apart, starting 150 left of its centre.
constexpr float kSwipeMarkStart = -150.0f;
constexpr float kSwipeMarkStep = 100.0f;
constexpr float kSwipeHandTravel = 400.0f;
} // namespace Game::WidgetGeometry
