#pragma once
// The host's pointer input: mouse button 1 and SDL touch-screen fingers become the kit's touch
// objects, handed to the platform layer one event at a time. State is tracked from the events only,
// never from SDL's polled state. Main thread only.
#include <cstddef>
#include <cstdint>
#include <memory>

union SDL_Event;

// The kit's touch phases.
enum HostTouchPhase : int32_t
{
    kHostTouchBegan = 0,
    kHostTouchMoved = 1,
    kHostTouchStationary = 2,
    kHostTouchEnded = 3,
    kHostTouchCanceled = 4,
};

// One finger (or the held mouse button) for its whole life; a new finger, even under a reused SDL
// finger id, is a new object. Locations are in the view's points, origin top-left.
struct HostTouch
{
    int32_t phase = kHostTouchBegan;
    // Seconds of the engine's monotonic clock when the event was handled (virtual when headless).
    double timestamp = 0;
    float x = 0, y = 0;
    float previousX = 0, previousY = 0;
    int32_t tapCount = 1;
    int32_t type = 0;
    float majorRadius = 0, majorRadiusTolerance = 0;
    float force = 1.0f, maximumPossibleForce = 1.0f;
    // The view the touch is on; null is the main view.
    void* view = nullptr;
};
// Reference-counted: the host's live list, the platform layer's slots and its committed list each hold
// one.
typedef std::shared_ptr<HostTouch> HostTouchRef;

// Receives each change: the changed touches and all the touches live in that event (the changed ones
// included, ended ones too).
typedef void (*HostTouchHandler)(const HostTouchRef* changed, size_t changedCount, const HostTouchRef* all,
                                 size_t allCount);
void HostSetTouchHandler(HostTouchHandler handler);

// Mouse, finger, keyboard, text and controller events; false for an event that is not input.
bool HostHandleInputEvent(const SDL_Event& event);
// Ends every live touch as Canceled (on resign).
void HostCancelTouches();
// Drops the live touches without telling the handler (tests, shutdown).
void HostResetInput();
size_t HostGetLiveTouchCount();

// Game controllers in the order they were added (SDL's controller events; instance ids identify
// them). State follows the events only. Axes hold SDL's raw values; buttons SDL's button numbers.
constexpr int kHostControllerAxisCount = 6;
constexpr int kHostControllerButtonCount = 21;
struct HostController
{
    int32_t instanceId = -1;
    int16_t axes[kHostControllerAxisCount] = {};
    bool buttons[kHostControllerButtonCount] = {};
    // Null for a controller only known from events (tests).
    void* handle = nullptr;
    // An SDL virtual joystick of ours: removing the controller detaches it.
    bool isVirtual = false;
};
size_t HostGetControllerCount();
// Null past the count.
const HostController* HostGetController(size_t index);
// Called with the controller's index each time its start button goes down.
typedef void (*HostControllerPauseHandler)(size_t index);
void HostSetControllerPauseHandler(HostControllerPauseHandler handler);
// A controller known by instance id alone, as if SDL had opened it (tests; -input).
void HostAddControllerForInstance(int32_t instanceId);
// An SDL virtual controller, opened as a real one would be; its instance id, or -1 when SDL cannot
// make one (no controller subsystem).
int32_t HostAttachVirtualController();
void HostCloseControllers();

// Keys outside a text session go to the key handler with the SDL key code; inside one, to the text
// session. Text (UTF-8) reaches the session only.
typedef void (*HostKeyHandler)(int32_t sdlKey, bool down);
void HostSetKeyHandler(HostKeyHandler handler);
class HostTextSession
{
public:
    virtual ~HostTextSession() = default;
    virtual void OnText(const char* utf8) = 0;
    // Return, Escape and Backspace.
    virtual void OnKey(int32_t sdlKey) = 0;
};
// Starts SDL text input for the session; null stops it.
void HostSetTextSession(HostTextSession* session);
HostTextSession* HostGetTextSession();
