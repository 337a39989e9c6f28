/*
 * Turns SDL events into touch objects, controller state, key calls and text for the registered
 * handlers. HostHandleInputEvent is the way in: pointer events go to Begin, Move or End, which
 * change the live list and report through Dispatch. Controllers are kept in a list and looked up
 * by instance id, while key presses and text go to the text session when one is open. Everything
 * shares the single InputState behind Input() without a lock, so the calls belong on one thread.
 */
#include "Platform/Host/HostInput.h"

#include <SDL2/SDL.h>

#include <vector>

#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/TimeBase.h"

namespace
{
// The mouse is one more source beside the touch devices; SDL never gives a touch device this id.
constexpr SDL_TouchID kMouseDevice = -2;
// More live fingers than any screen reports; beyond it a new finger is refused, so a stream of downs
// without ups cannot grow the list without bound.
constexpr size_t kMaxLiveTouches = 256;

// Ties an SDL device and finger pair to its touch object. Begin drops an old entry before adding
// the same pair, so a pair is listed at most once.
struct LiveTouch
{
    SDL_TouchID device;
    SDL_FingerID finger;
    HostTouchRef touch;
};

struct InputState
{
    HostTouchHandler handler = nullptr;
    std::vector<LiveTouch> live;
    // Scratch list of Dispatch, kept here so that its storage is reused from one event to the
    // next.
    std::vector<HostTouchRef> all;
    std::vector<HostController> controllers;
    HostControllerPauseHandler pauseHandler = nullptr;
    HostKeyHandler keyHandler = nullptr;
    HostTextSession* textSession = nullptr;
};

InputState& Input()
{
    static InputState state;
    return state;
}

double Now()
{
    return (double)TicksToNanoseconds(GetTimeBaseTicks()) * 1e-9;
}

// The result points into the live vector, so a push or an erase makes it stale; Move and End copy
// the touch reference out before they call the handler.
LiveTouch* FindLive(SDL_TouchID device, SDL_FingerID finger)
{
    for (LiveTouch& t : Input().live)
    {
        if (t.device == device && t.finger == finger)
            return &t;
    }
    return nullptr;
}

void RemoveLive(const HostTouch* touch)
{
    std::vector<LiveTouch>& live = Input().live;
    for (size_t i = 0; i < live.size(); ++i)
    {
        if (live[i].touch.get() == touch)
        {
            live.erase(live.begin() + (std::ptrdiff_t)i);
            return;
        }
    }
}

// The handler gets pointers to the caller's reference and into the scratch list, valid only during
// the call; to keep a touch it must copy the reference.
void Dispatch(const HostTouchRef& changed)
{
    InputState& s = Input();
    s.all.clear();
    for (const LiveTouch& t : s.live)
        s.all.push_back(t.touch);
    if (s.handler != nullptr)
        s.handler(&changed, 1, s.all.data(), s.all.size());
    // Drops the extra references, or an ended touch would stay alive until the next event.
    s.all.clear();
}

void Begin(SDL_TouchID device, SDL_FingerID finger, float x, float y, int32_t tapCount)
{
    InputState& s = Input();
    // A reused id whose end was lost: the old touch leaves the live list, and the platform layer's
    // stale check cancels it.
    if (LiveTouch* old = FindLive(device, finger))
        RemoveLive(old->touch.get());
    // The check follows the removal above, so a reused id still gets in when the list is full: 256
    // entries become 255, then 256 again. A refused finger has no entry, so its later moves and
    // its end are dropped too.
    if (s.live.size() >= kMaxLiveTouches)
    {
        ErrorString("Too many live touches; the new one is ignored");
        return;
    }
    HostTouchRef touch = std::make_shared<HostTouch>();
    touch->phase = kHostTouchBegan;
    touch->timestamp = Now();
    touch->x = touch->previousX = x;
    touch->y = touch->previousY = y;
    touch->tapCount = tapCount;
    s.live.push_back(LiveTouch{device, finger, touch});
    Dispatch(touch);
}

// Changes the shared object in place, so every holder of the touch sees the new position. A move
// without a live touch is dropped, which is why mouse motion with no button held has no effect.
void Move(SDL_TouchID device, SDL_FingerID finger, float x, float y)
{
    LiveTouch* live = FindLive(device, finger);
    if (live == nullptr)
        return;
    HostTouchRef touch = live->touch;
    touch->phase = kHostTouchMoved;
    touch->timestamp = Now();
    // The old position is saved before it is overwritten: a move from 10 to 14 reports previousX
    // 10 and x 14.
    touch->previousX = touch->x;
    touch->previousY = touch->y;
    touch->x = x;
    touch->y = y;
    Dispatch(touch);
}

void End(SDL_TouchID device, SDL_FingerID finger, float x, float y, int32_t phase)
{
    LiveTouch* live = FindLive(device, finger);
    // An end without a beginning is dropped here; nothing of it reaches the platform layer.
    if (live == nullptr)
        return;
    HostTouchRef touch = live->touch;
    touch->phase = phase;
    touch->timestamp = Now();
    touch->previousX = touch->x;
    touch->previousY = touch->y;
    touch->x = x;
    touch->y = y;
    // The ending touch is still among the event's touches, as the kit reports it.
    Dispatch(touch);
    // Searches by object again, because the handler may have changed the list and left the pointer
    // from FindLive stale.
    RemoveLive(touch.get());
}

HostController* FindController(int32_t instanceId)
{
    for (HostController& controller : Input().controllers)
    {
        if (controller.instanceId == instanceId)
            return &controller;
    }
    return nullptr;
}

// Keeps one entry per instance id. HostAttachVirtualController lists its controller at once; when
// SDL's added event for it is handled later, OpenController opens it again and that second call
// finds it known.
void AddController(int32_t instanceId, void* handle, bool isVirtual)
{
    if (HostController* known = FindController(instanceId))
    {
        // SDL counts the opens of a device, so this gives back only the extra one and the stored
        // handle stays open.
        if (handle != nullptr)
            SDL_GameControllerClose((SDL_GameController*)handle);
        // The flag is only ever raised: the later added event passes false and must not stop the
        // detach on removal.
        known->isVirtual = known->isVirtual || isVirtual;
        return;
    }
    HostController controller;
    controller.instanceId = instanceId;
    controller.handle = handle;
    controller.isVirtual = isVirtual;
    Input().controllers.push_back(controller);
}

void OpenController(int deviceIndex)
{
    SDL_GameController* handle = SDL_GameControllerOpen(deviceIndex);
    if (handle == nullptr)
        return;
    AddController(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle)), handle, false);
}

// A virtual joystick that is only closed stays attached, and SDL announces it again; it is detached.
void DetachVirtualJoystick(int32_t instanceId)
{
    if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0)
        return;
    // Detaching takes a device index, which shifts as devices come and go, so the instance id is
    // looked up among the current devices.
    for (int device = 0; device < SDL_NumJoysticks(); ++device)
    {
        if (SDL_JoystickGetDeviceInstanceID(device) == instanceId && SDL_JoystickIsVirtual(device))
        {
            SDL_JoystickDetachVirtual(device);
            return;
        }
    }
}

void CloseController(const HostController& controller)
{
    if (controller.handle != nullptr)
        SDL_GameControllerClose((SDL_GameController*)controller.handle);
    if (controller.isVirtual)
        DetachVirtualJoystick(controller.instanceId);
}

void RemoveController(int32_t instanceId)
{
    std::vector<HostController>& list = Input().controllers;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (list[i].instanceId != instanceId)
            continue;
        // Copied and erased before closing, so a removed event that the detaching raises finds no
        // entry later. The controllers behind it move down one index.
        const HostController removed = list[i];
        list.erase(list.begin() + (std::ptrdiff_t)i);
        CloseController(removed);
        return;
    }
}

void ControllerButton(int32_t instanceId, int button, bool down)
{
    HostController* controller = FindController(instanceId);
    // Events of a controller that was unplugged (or never seen) are dropped.
    if (controller == nullptr || button < 0 || button >= kHostControllerButtonCount)
        return;
    // Tells a new press from a repeated down event; the pause handler runs only on the change from
    // up to down.
    const bool wasDown = controller->buttons[button];
    controller->buttons[button] = down;
    if (down && !wasDown && button == SDL_CONTROLLER_BUTTON_START && Input().pauseHandler != nullptr)
        Input().pauseHandler((size_t)(controller - Input().controllers.data()));
}

void ControllerAxis(int32_t instanceId, int axis, int16_t value)
{
    HostController* controller = FindController(instanceId);
    if (controller == nullptr || axis < 0 || axis >= kHostControllerAxisCount)
        return;
    controller->axes[axis] = value;
}

void Key(int32_t key, bool down)
{
    InputState& s = Input();
    // Presses go to an open session; releases always reach the key state, or a key held when the
    // session opened would stay down after it.
    if (s.textSession != nullptr && down)
    {
        // Keypad Enter is passed on as Return, so a session handles one code for both. Other
        // presses stop here, as their characters arrive separately as SDL_TEXTINPUT.
        if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE || key == SDLK_BACKSPACE)
            s.textSession->OnKey(key == SDLK_KP_ENTER ? SDLK_RETURN : key);
        return;
    }
    if (s.keyHandler != nullptr)
        s.keyHandler(key, down);
}

// SDL gives finger positions as fractions of the window, while mouse positions are already in its
// points. In a 1280 x 720 window (0.5, 0.25) becomes (640, 180).
void WindowPoints(float nx, float ny, float& x, float& y)
{
    int w = 0, h = 0;
    HostGetWindowSize(w, h);
    x = nx * (float)w;
    y = ny * (float)h;
}
} // namespace

void HostSetTouchHandler(HostTouchHandler handler)
{
    Input().handler = handler;
}

// True means that the event is of an input type, even when it was dropped and changed no state.
bool HostHandleInputEvent(const SDL_Event& event)
{
    switch (event.type)
    {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL can make mouse events out of finger events; taking those too would give one finger
        // two touches.
        if (event.button.which == SDL_TOUCH_MOUSEID)
            return true;
        if (event.button.button != SDL_BUTTON_LEFT)
            return true;
        if (event.type == SDL_MOUSEBUTTONDOWN)
            Begin(kMouseDevice, 0, (float)event.button.x, (float)event.button.y, (int32_t)event.button.clicks);
        else
            End(kMouseDevice, 0, (float)event.button.x, (float)event.button.y, kHostTouchEnded);
        return true;
    case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID)
            Move(kMouseDevice, 0, (float)event.motion.x, (float)event.motion.y);
        return true;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
    {
        float x = 0, y = 0;
        WindowPoints(event.tfinger.x, event.tfinger.y, x, y);
        if (event.type == SDL_FINGERDOWN)
            Begin(event.tfinger.touchId, event.tfinger.fingerId, x, y, 1);
        else if (event.type == SDL_FINGERMOTION)
            Move(event.tfinger.touchId, event.tfinger.fingerId, x, y);
        else
            End(event.tfinger.touchId, event.tfinger.fingerId, x, y, kHostTouchEnded);
        return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
        // For an added device "which" is a device index; for a removed one it is the instance id,
        // so the two calls are not alike.
        OpenController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        RemoveController(event.cdevice.which);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        ControllerButton(event.cbutton.which, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        ControllerAxis(event.caxis.which, event.caxis.axis, event.caxis.value);
        return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Key repeat is the held state, not a new press.
        if (event.key.repeat == 0)
            Key(event.key.keysym.sym, event.type == SDL_KEYDOWN);
        return true;
    case SDL_TEXTINPUT:
        if (Input().textSession != nullptr)
            Input().textSession->OnText(event.text.text);
        return true;
    default:
        return false;
    }
}

void HostCancelTouches()
{
    InputState& s = Input();
    while (!s.live.empty())
    {
        // A copy, since End erases the entry, which is also what ends the loop. The touch's own
        // position is passed, so the cancel reports no movement. The newest goes first: of three
        // touches, the handler is told with 3, then 2, then 1 in the list.
        const LiveTouch t = s.live.back();
        End(t.device, t.finger, t.touch->x, t.touch->y, kHostTouchCanceled);
    }
}

void HostResetInput()
{
    Input().live.clear();
}

size_t HostGetLiveTouchCount()
{
    return Input().live.size();
}

size_t HostGetControllerCount()
{
    return Input().controllers.size();
}

// The pointer goes into the vector, so it holds only until a controller is added or removed.
const HostController* HostGetController(size_t index)
{
    const std::vector<HostController>& list = Input().controllers;
    return index < list.size() ? &list[index] : nullptr;
}

void HostSetControllerPauseHandler(HostControllerPauseHandler handler)
{
    Input().pauseHandler = handler;
}

void HostAddControllerForInstance(int32_t instanceId)
{
    AddController(instanceId, nullptr, false);
}

int32_t HostAttachVirtualController()
{
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0)
        return -1;
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                 SDL_CONTROLLER_BUTTON_MAX, 0);
    if (device < 0)
        return -1;
    SDL_GameController* handle = SDL_GameControllerOpen(device);
    if (handle == nullptr)
    {
        // Otherwise the joystick would stay attached with no list entry through which it could be
        // detached.
        SDL_JoystickDetachVirtual(device);
        return -1;
    }
    const int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle));
    AddController(id, handle, true);
    return id;
}

void HostCloseControllers()
{
    std::vector<HostController> list;
    list.swap(Input().controllers);
    for (const HostController& controller : list)
        CloseController(controller);
}

void HostSetKeyHandler(HostKeyHandler handler)
{
    Input().keyHandler = handler;
}

// SDL text input is switched only between no session and some session; replacing one session by
// another leaves it running. Without the video subsystem the session is still recorded and gets
// its events. The pointer is not owned, so it must be cleared or replaced before the session is
// destroyed.
void HostSetTextSession(HostTextSession* session)
{
    InputState& s = Input();
    if (session != nullptr && s.textSession == nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_StartTextInput();
    else if (session == nullptr && s.textSession != nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_StopTextInput();
    s.textSession = session;
}

HostTextSession* HostGetTextSession()
{
    return Input().textSession;
}
