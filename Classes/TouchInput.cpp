// Touch slots, the per-frame merge and the commit.
#include "Classes/TouchInput.h"

#include "Classes/KeyboardDelegate.h"

#include <set>

#include "Classes/MPVideoContext.h"
#include "Classes/PlatformLayer.h"
#include "Classes/UI/VexelView.h"
#include "Classes/VexelAppController.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/Screen/ScreenManager.h"

namespace
{
// Folds the host's touch events into per-finger slots during a frame, then publishes them as a
// list that stays unchanged until the next commit or reset. Events reach the slots through
// IOSPlayerProcessTouches, which also cancels slots whose touch the host no longer lists.
// IOSPlayerCommitTouches, meant to run once a frame, ages slots without news, copies the occupied
// ones, raises the frame number and frees the ended ones. The getters for count, record and touch
// object read the copy, so events arriving between commits do not show there.
struct CommittedTouch
{
    TouchRecord record;
    HostTouchRef touch;
    int32_t pendingPhase;
    uint32_t lastFrame;
    float lastTimestamp;
};

struct TouchState
{
    TouchSlot slots[kTouchSlotCount];
    // One past the highest occupied slot, which bounds the slot scans; free slots may lie below
    // it.
    uint32_t highWater = 0;
    CommittedTouch committed[kTouchSlotCount];
    uint32_t committedCount = 0;
    // Compared with a slot's lastFrame to tell a first event of the frame from a later one.
    uint32_t frame = 0;
    std::set<const void*> ignoredViews;
    std::set<const void*> mainMeasuredViews;
    bool forceDecided = false;
    bool forceCapable = false;
};

TouchState& Touches()
{
    static TouchState state;
    return state;
}

bool IsEnded(int32_t phase)
{
    return phase == kHostTouchEnded || phase == kHostTouchCanceled;
}

const VexelViewBase* MainView()
{
    VexelAppController* app = VexelAppController::Shared();
    return app != nullptr ? app->vexelView() : nullptr;
}

// Clears what accumulates over a frame, but leaves the position, the touch id and the slot's
// timestamp alone.
void ResetSlotRecord(TouchSlot& slot, int32_t phase)
{
    TouchRecord& r = slot.record;
    r.positionDelta[0] = r.positionDelta[1] = 0;
    r.timeDelta = 0;
    r.tapCount = 0;
    r.phase = phase;
    slot.pendingPhase = 0;
    r.force = 1.0f;
    r.maximumPossibleForce = 1.0f;
    r.altitudeAngle = r.azimuthAngle = 0;
}

// Step 2 of the process: the slot that already tracks t in a way that may take this event.
int32_t FindSlot(const HostTouch* t, uint32_t frame)
{
    TouchState& s = Touches();
    for (uint32_t i = 0; i < s.highWater; ++i)
    {
        const TouchSlot& slot = s.slots[i];
        if (slot.touch.get() != t || IsEnded(slot.pendingPhase))
            continue;
        // A touch that already ended in this frame does not match, so a new start of the same
        // object takes another slot and the ending is still reported.
        if (slot.lastFrame < frame || !IsEnded(slot.record.phase))
            return (int32_t)i;
    }
    return -1;
}

// Takes the lowest free slot, so the ids of finished touches are reused. With all slots taken it
// returns -1 and ProcessOne drops the event.
int32_t TakeFreeSlot(const HostTouchRef& t)
{
    TouchState& s = Touches();
    for (uint32_t i = 0; i < kTouchSlotCount; ++i)
    {
        if (s.slots[i].touch == nullptr)
        {
            s.slots[i].touch = t;
            if (s.highWater < i + 1)
                s.highWater = i + 1;
            return (int32_t)i;
        }
    }
    return -1;
}

bool InAllTouches(const HostTouch* t, const HostTouchRef* all, size_t allCount)
{
    for (size_t i = 0; i < allCount; ++i)
    {
        if (all[i].get() == t)
            return true;
    }
    return false;
}

void ProcessOne(const HostTouchRef& t)
{
    TouchState& s = Touches();
    const uint32_t u = s.frame;
    if (s.ignoredViews.count(t->view) != 0)
        return;
    int32_t index = FindSlot(t.get(), u);
    if (index < 0)
        index = TakeFreeSlot(t);
    if (index < 0)
    {
        ErrorString("Out of free touches!");
        return;
    }
    TouchSlot& slot = s.slots[index];
    TouchRecord& r = slot.record;
    const int32_t p = t->phase;
    if (p == kHostTouchBegan)
    {
        // Set before the elapsed time is computed below, so a new touch does not count the time
        // since the slot's former one.
        slot.lastTimestamp = (float)t->timestamp;
        ResetSlotRecord(slot, p);
    }
    else if (slot.lastFrame < u)
        ResetSlotRecord(slot, p);
    else if (p == kHostTouchMoved)
    {
        // A start earlier in the same frame stays a start; the movement then shows only in the
        // position and delta.
        if (r.phase == kHostTouchStationary)
            r.phase = kHostTouchMoved;
    }
    else if (IsEnded(p))
    {
        // A tap that starts and ends within one frame would otherwise lose its start. Started and
        // ended in frame 5, it is committed as begun in frame 5, and the commit of frame 6 turns
        // the pending phase into the reported one.
        if (r.phase == kHostTouchBegan)
            slot.pendingPhase = p;
        else
            r.phase = p;
    }

    // Null makes the conversion measure against the main view instead of the touch's own.
    const void* measuring = s.mainMeasuredViews.count(t->view) != 0 ? nullptr : t->view;
    float px = 0, py = 0, qx = 0, qy = 0;
    ConvertViewPointToScreenPixels(measuring, t->x, t->y, px, py);
    ConvertViewPointToScreenPixels(measuring, t->previousX, t->previousY, qx, qy);
    r.position[0] = px;
    r.position[1] = py;
    r.rawPosition[0] = t->x;
    r.rawPosition[1] = t->y;
    // The position is replaced but the delta adds up: two events in one frame moving 3 and 4
    // pixels right leave a delta of 7.
    r.positionDelta[0] += px - qx;
    r.positionDelta[1] += py - qy;

    const OSVersionFlags& os = GetOSVersionFlags();
    if (os.ios80)
    {
        r.majorRadius = t->majorRadius;
        r.majorRadiusTolerance = t->majorRadiusTolerance;
    }
    if (os.ios90)
        r.type = t->type;
    r.tapCount = t->tapCount;

    const float d = (float)(t->timestamp - (double)slot.lastTimestamp);
    // Float rounding or out-of-order timestamps can make the difference negative; it then adds
    // nothing.
    r.timeDelta += d < 0 ? 0.0f : d;
    slot.lastTimestamp = (float)t->timestamp;
    slot.lastFrame = u;

    if (!s.forceDecided)
    {
        // No screen of this machine reports pressure.
        s.forceDecided = true;
        s.forceCapable = false;
    }
    if (s.forceCapable)
    {
        r.force = t->force;
        r.maximumPossibleForce = t->maximumPossibleForce;
    }
    // Written as a negation so that NaN is caught as well as negative values.
    if (!(r.timeDelta >= 0))
        r.timeDelta = 0;
    if (!(slot.lastTimestamp >= 0))
        slot.lastTimestamp = 0;
}
} // namespace

// Scales by the ratio of screen to view and flips y, as view points count down from the top and
// screen pixels up from the bottom. In a 320x180 view on a 1280x720 screen, point (80, 45) becomes
// (320, 540).
void ConvertViewPointToScreenPixels(const void* view, float x, float y, float& outX, float& outY)
{
    const VexelViewBase* v = view != nullptr ? static_cast<const VexelViewBase*>(view) : MainView();
    float w = 0, h = 0;
    if (v != nullptr)
    {
        w = (float)v->boundsWidth;
        h = (float)v->boundsHeight;
    }
    else
    {
        // Without any view the window's size stands in for the bounds.
        int ww = 0, wh = 0;
        HostGetWindowSize(ww, wh);
        w = (float)ww;
        h = (float)wh;
    }
    const ScreenManager* screen = GetScreenManagerPtr();
    const float W = screen != nullptr ? (float)screen->GetWidth() : w;
    const float H = screen != nullptr ? (float)screen->GetHeight() : h;
    // A view without a size has no points to map; its touches land on the origin.
    outX = w > 0 ? W * (x / w) : 0.0f;
    outY = h > 0 ? H * (1.0f - y / h) : 0.0f;
}

void IOSPlayerProcessTouches(const HostTouchRef* changed, size_t changedCount, const HostTouchRef* all,
                             size_t allCount)
{
    for (size_t i = 0; i < changedCount; ++i)
    {
        // A full-screen movie's holder view covers the game: its touches stop there.
        if (changed[i] != nullptr && !RouteTouchToMovieHolder(changed[i]))
            ProcessOne(changed[i]);
    }
    TouchState& s = Touches();
    for (uint32_t i = 0; i < s.highWater; ++i)
    {
        TouchSlot& slot = s.slots[i];
        // A slot with a pending end is spared: its touch may already be absent from the host's
        // list, and cancelling here would overwrite the start not yet committed.
        if (slot.touch == nullptr || IsEnded(slot.record.phase) || IsEnded(slot.pendingPhase))
            continue;
        if (!InAllTouches(slot.touch.get(), all, allCount))
        {
            slot.record.phase = kHostTouchCanceled;
            ErrorString("Stale touch detected!");
        }
    }
}

void IOSPlayerCommitTouches()
{
    TouchState& s = Touches();
    const uint32_t u = s.frame;
    for (uint32_t i = 0; i < s.highWater; ++i)
    {
        TouchSlot& slot = s.slots[i];
        // Slots with an event in this frame keep the phase it gave them, and ended ones must not
        // turn stationary.
        if (slot.touch == nullptr || slot.lastFrame >= u || IsEnded(slot.record.phase))
            continue;
        if (IsEnded(slot.pendingPhase))
        {
            slot.record.phase = slot.pendingPhase;
            slot.pendingPhase = 0;
        }
        else
            slot.record.phase = kHostTouchStationary;
        slot.record.positionDelta[0] = slot.record.positionDelta[1] = 0;
        // The frame number rises below, so the next event still counts as the first of its frame
        // and resets the record.
        slot.lastFrame = u;
    }
    // Entries of the previous list let go of their touches before the new copy.
    for (uint32_t i = 0; i < s.committedCount; ++i)
        s.committed[i].touch.reset();
    uint32_t count = 0;
    for (uint32_t i = 0; i < s.highWater; ++i)
    {
        const TouchSlot& slot = s.slots[i];
        if (slot.touch == nullptr)
            continue;
        // The list is packed, so its index is not the slot's: with slots 0 and 2 occupied, entries
        // 0 and 1 carry touch ids 0 and 2.
        CommittedTouch& c = s.committed[count++];
        c.record = slot.record;
        c.touch = slot.touch;
        c.pendingPhase = slot.pendingPhase;
        c.lastFrame = slot.lastFrame;
        c.lastTimestamp = slot.lastTimestamp;
    }
    s.committedCount = count;
    s.frame = u + 1;
    // Ended touches are freed after the copy, so the list reports their end once. The mark drops
    // only past trailing free slots: of three occupied slots, freeing the last gives 2, freeing
    // the middle one leaves 3.
    uint32_t highWater = 0;
    for (uint32_t i = 0; i < s.highWater; ++i)
    {
        TouchSlot& slot = s.slots[i];
        if (slot.touch != nullptr && IsEnded(slot.record.phase))
            slot.touch.reset();
        if (slot.touch != nullptr)
            highWater = i + 1;
    }
    s.highWater = highWater;
    IOSPlayerUpdateMouseEmulation();
    IOSPlayerPollGameControllers();
}

void ResetTouchSlots()
{
    TouchState& s = Touches();
    for (uint32_t i = 0; i < kTouchSlotCount; ++i)
    {
        TouchSlot& slot = s.slots[i];
        // The id is the slot's index and stays fixed while touches come and go.
        slot.record.touchId = (int32_t)i;
        slot.touch.reset();
        slot.lastFrame = 0;
        slot.record.phase = kHostTouchCanceled;
        slot.pendingPhase = 0;
        s.committed[i].touch.reset();
    }
    s.highWater = 0;
    s.committedCount = 0;
}

void IOSPlayerInitTouches()
{
    // Starting at 1 puts the frame ahead of the slots' lastFrame of 0, so a slot's first event
    // resets its record whatever its phase.
    Touches().frame = 1;
    ResetTouchSlots();
    HostSetTouchHandler(&IOSPlayerProcessTouches);
    HostSetKeyHandler(&IOSPlayerHandleHostKey);
}

void IOSPlayerShutdownInput()
{
    // The handlers go first, so that no host event refills the slots after the reset.
    HostSetTouchHandler(nullptr);
    HostSetKeyHandler(nullptr);
    ResetTouchSlots();
    IOSPlayerStopDeviceOrientation();
}

uint32_t GetTouchCount()
{
    return Touches().committedCount;
}

// Takes an index into the committed list, not a touch id. Out of range it returns false and leaves
// the output untouched.
bool GetTouch(int32_t index, TouchRecord& out)
{
    const TouchState& s = Touches();
    if (index < 0 || (uint32_t)index >= s.committedCount)
        return false;
    out = s.committed[index].record;
    return true;
}

// Touches that ended stay in the list for one commit, so this can be lower than GetTouchCount.
uint32_t CountActiveTouches()
{
    const TouchState& s = Touches();
    uint32_t active = 0;
    for (uint32_t i = 0; i < s.committedCount; ++i)
    {
        if (s.committed[i].touch != nullptr && !IsEnded(s.committed[i].record.phase))
            ++active;
    }
    return active;
}

// Mode 0 ignores the view's touches, mode 1 measures them against the main view, and other values
// restore measuring against the view itself. Erasing first keeps a view out of both sets at once.
void IOSPlayerSetViewTouchProcessing(const void* view, int32_t mode)
{
    TouchState& s = Touches();
    s.ignoredViews.erase(view);
    s.mainMeasuredViews.erase(view);
    if (mode == 0)
        s.ignoredViews.insert(view);
    else if (mode == 1)
        s.mainMeasuredViews.insert(view);
}

// Views are remembered by address alone, so without this a later view at the same address would
// inherit the setting.
void IOSPlayerDropViewTouchProcessing(const void* view)
{
    TouchState& s = Touches();
    s.ignoredViews.erase(view);
    s.mainMeasuredViews.erase(view);
}

const TouchSlot& GetTouchSlotForTests(uint32_t index)
{
    // An index out of range yields slot 0.
    return Touches().slots[index < kTouchSlotCount ? index : 0];
}

uint32_t GetTouchHighWaterCount()
{
    return Touches().highWater;
}

uint32_t GetTouchFrameNumber()
{
    return Touches().frame;
}

// The pointer is borrowed: the list drops its reference at the next commit or reset.
const HostTouch* GetCommittedTouchObject(int32_t index)
{
    const TouchState& s = Touches();
    if (index < 0 || (uint32_t)index >= s.committedCount)
        return nullptr;
    return s.committed[index].touch.get();
}
