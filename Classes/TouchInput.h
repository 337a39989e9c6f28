#pragma once
// Touch input: every finger in one of 128 slots, all events that reach a slot within a frame merged
// into one record, and once per frame the live slots committed into the list scripts read. Then the
// touch-to-mouse emulation and the game-controller poll run. Main thread only.
#include <cstddef>
#include <cstdint>

#include "Platform/Host/HostInput.h"

class VexelViewBase;

// The layout of the scripting layer's touch value: seventeen packed 32-bit fields.
struct TouchRecord
{
    int32_t touchId;
    float position[2];
    float rawPosition[2];
    float positionDelta[2];
    float timeDelta;
    int32_t tapCount;
    int32_t phase;
    int32_t type;
    float force;
    float maximumPossibleForce;
    float majorRadius;
    float majorRadiusTolerance;
    float altitudeAngle;
    float azimuthAngle;
};
static_assert(sizeof(TouchRecord) == 68, "the touch record is seventeen 32-bit fields");

constexpr uint32_t kTouchSlotCount = 128;

struct TouchSlot
{
    TouchRecord record;
    HostTouchRef touch;
    uint32_t lastFrame;
    float lastTimestamp;
    int32_t pendingPhase;
};

// One call per kit callback; the phase of each touch is read from the touch.
void IOSPlayerProcessTouches(const HostTouchRef* changed, size_t changedCount, const HostTouchRef* all,
                             size_t allCount);
void IOSPlayerCommitTouches();
void IOSPlayerInitTouches();
void IOSPlayerShutdownInput();
void ResetTouchSlots();
uint32_t GetTouchCount();
// False for an index below 0 or not below the committed count.
bool GetTouch(int32_t index, TouchRecord& out);
uint32_t CountActiveTouches();
// Mode 0 ignores the view's touches, mode 1 measures them in the main view, any other mode neither.
void IOSPlayerSetViewTouchProcessing(const void* view, int32_t mode);
void IOSPlayerDropViewTouchProcessing(const void* view);
// View points (origin top-left) to screen pixels (origin bottom-left); a null view is the main view.
void ConvertViewPointToScreenPixels(const void* view, float x, float y, float& outX, float& outY);

// Tests: the live table, the committed entry and the touch frame number.
const TouchSlot& GetTouchSlotForTests(uint32_t index);
uint32_t GetTouchHighWaterCount();
uint32_t GetTouchFrameNumber();
// The touch object behind committed entry index, or null.
const HostTouch* GetCommittedTouchObject(int32_t index);

// Touch-to-mouse emulation, after each commit.
void IOSPlayerUpdateMouseEmulation();
// The emulation's own state back to process start (tests).
void ResetMouseEmulationForTests();

// The game-controller poll, after each commit.
void IOSPlayerPollGameControllers();
