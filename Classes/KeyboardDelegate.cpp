/*
 * Runs a single text-entry session and feeds it the host's text, keys and keyboard notifications;
 * apart from that, it turns SDL keys into engine key states and GUI events. setKeyboardParams has
 * to come before show, because showUI does nothing until the entry is configured. showUI takes the
 * host's text session and posts a did-show notification, which the observer added in the
 * constructor hands to keyboardDidShow, where the field gets its place. hideUI gives the session
 * back without ending the entry, while hide also marks it done.
 */
#include "Classes/KeyboardDelegate.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <SDL2/SDL.h>

#include "Classes/GameControllerInput.h"
#include "Classes/PlatformLayer.h"
#include "Classes/UI/VexelView.h"
#include "Classes/VexelAppController.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/Input/GUIEventManager.h"

namespace
{
// A function-local static is built on first use, so the order in which other statics initialise
// does not matter. It holds null until Initialize and again after Destroy.
std::unique_ptr<KeyboardDelegate>& Singleton()
{
    static std::unique_ptr<KeyboardDelegate> instance;
    return instance;
}
// True only while Initialize runs the constructor, which reports an error when it finds this
// false.
bool gCreating = false;
bool gDeferredShow = false;

const char kDidShow[] = "UIKeyboardDidShowNotification";
const char kWillHide[] = "UIKeyboardWillHideNotification";
const char kDidChangeFrame[] = "UIKeyboardDidChangeFrameNotification";

// The window size is the fallback; when the app has a view, its bounds replace both values, so
// keyboard rectangles are measured in the view's units.
void MainViewSize(float& width, float& height)
{
    int w = 0, h = 0;
    HostGetWindowSize(w, h);
    width = (float)w;
    height = (float)h;
    if (VexelAppController* app = VexelAppController::Shared())
    {
        if (const VexelViewBase* view = app->vexelView())
        {
            width = (float)view->boundsWidth;
            height = (float)view->boundsHeight;
        }
    }
}

// The SDL keys that have engine key names beside the printable ASCII ones, which are named by
// their character.
struct SDLKeyName
{
    int32_t sdlKey;
    const char* name;
};
const SDLKeyName kSDLKeyNames[] = {
    {SDLK_BACKSPACE, "backspace"},
    {SDLK_TAB, "tab"},
    {SDLK_CLEAR, "clear"},
    {SDLK_RETURN, "return"},
    {SDLK_PAUSE, "pause"},
    {SDLK_ESCAPE, "escape"},
    {SDLK_SPACE, "space"},
    {SDLK_DELETE, "delete"},
    {SDLK_KP_0, "[0]"},
    {SDLK_KP_1, "[1]"},
    {SDLK_KP_2, "[2]"},
    {SDLK_KP_3, "[3]"},
    {SDLK_KP_4, "[4]"},
    {SDLK_KP_5, "[5]"},
    {SDLK_KP_6, "[6]"},
    {SDLK_KP_7, "[7]"},
    {SDLK_KP_8, "[8]"},
    {SDLK_KP_9, "[9]"},
    {SDLK_KP_PERIOD, "[.]"},
    {SDLK_KP_DIVIDE, "[/]"},
    {SDLK_KP_MULTIPLY, "[*]"},
    {SDLK_KP_MINUS, "[-]"},
    {SDLK_KP_PLUS, "[+]"},
    {SDLK_KP_ENTER, "enter"},
    {SDLK_KP_EQUALS, "equals"},
    {SDLK_UP, "up"},
    {SDLK_DOWN, "down"},
    {SDLK_RIGHT, "right"},
    {SDLK_LEFT, "left"},
    {SDLK_INSERT, "insert"},
    {SDLK_HOME, "home"},
    {SDLK_END, "end"},
    {SDLK_PAGEUP, "page up"},
    {SDLK_PAGEDOWN, "page down"},
    {SDLK_F1, "f1"},
    {SDLK_F2, "f2"},
    {SDLK_F3, "f3"},
    {SDLK_F4, "f4"},
    {SDLK_F5, "f5"},
    {SDLK_F6, "f6"},
    {SDLK_F7, "f7"},
    {SDLK_F8, "f8"},
    {SDLK_F9, "f9"},
    {SDLK_F10, "f10"},
    {SDLK_F11, "f11"},
    {SDLK_F12, "f12"},
    {SDLK_F13, "f13"},
    {SDLK_F14, "f14"},
    {SDLK_F15, "f15"},
    {SDLK_NUMLOCKCLEAR, "numlock"},
    {SDLK_CAPSLOCK, "caps lock"},
    {SDLK_SCROLLLOCK, "scroll lock"},
    {SDLK_RSHIFT, "right shift"},
    {SDLK_LSHIFT, "left shift"},
    {SDLK_RCTRL, "right ctrl"},
    {SDLK_LCTRL, "left ctrl"},
    {SDLK_RALT, "right alt"},
    {SDLK_LALT, "left alt"},
    {SDLK_LGUI, "left super"},
    {SDLK_RGUI, "right super"},
    {SDLK_MODE, "alt gr"},
    {SDLK_HELP, "help"},
    {SDLK_PRINTSCREEN, "print screen"},
    {SDLK_SYSREQ, "sys req"},
    {SDLK_MENU, "menu"},
    {SDLK_POWER, "power"},
    {SDLK_UNDO, "undo"},
};
} // namespace

// The table is searched first, so its names win over the character rule. The result stays valid
// after the call: table names are literals, and each character key has its own static slot that a
// call for another key does not overwrite.
const char* SDLKeyToKeyName(int32_t sdlKey)
{
    for (const SDLKeyName& entry : kSDLKeyNames)
    {
        if (entry.sdlKey == sdlKey)
            return entry.name;
    }
    // Printable ASCII keys are named by their character; SDL's letter keys are the lower case ones.
    static char single[128][2];
    // Space (32) and Delete (127) fall outside the range because the table has named them already,
    // and the range also keeps the index inside the 128 slots. For example 97 gives "a", while 65
    // gives the empty name.
    if (sdlKey > 32 && sdlKey < 127 && sdlKey != '%' && !(sdlKey >= 'A' && sdlKey <= 'Z'))
    {
        single[sdlKey][0] = (char)sdlKey;
        single[sdlKey][1] = '\0';
        return single[sdlKey];
    }
    return "";
}

namespace
{
constexpr int32_t kGUIKeyEventDown = 4;
constexpr int32_t kGUIKeyEventUp = 5;
} // namespace

void IOSPlayerHandleHostKey(int32_t sdlKey, bool down)
{
    const char* name = SDLKeyToKeyName(sdlKey);
    // A key without a name reaches neither the key state nor the GUI.
    if (name[0] == '\0')
        return;
    const int32_t keyCode = IOSPlayerKeyCodeFromName(name);
    IOSPlayerSetKeyState(keyCode, down);
    // The GUI hears keys too: its Tab navigation looks for the Tab character in a key-down event.
    InputEvent event;
    event.type = down ? kGUIKeyEventDown : kGUIKeyEventUp;
    event.keyCode = (uint16_t)keyCode;
    if (down && sdlKey == SDLK_TAB)
        event.character = 9;
    GetGUIEventManager().QueueEvent(event);
}

// Each turn takes one character: the lead byte gives the number of continuation bytes and the top
// bits, and each continuation byte adds six more. E2 82 AC starts with value 2, becomes 0x82, then
// 0x20AC, and i moves on by 3. Empty text is valid.
bool IsValidUTF8(const char* text, size_t length)
{
    const unsigned char* s = (const unsigned char*)text;
    size_t i = 0;
    while (i < length)
    {
        const unsigned char c = s[i];
        size_t extra = 0;
        uint32_t value = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        // C0 and C1 are left out because they could only start overlong forms of values below
        // 0x80; that is why the range check further down needs no case for one continuation byte.
        if (c >= 0xC2 && c <= 0xDF)
        {
            extra = 1;
            value = c & 0x1F;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            value = c & 0x0F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            value = c & 0x07;
        }
        else
            return false;
        // What is left includes the lead byte, so it must exceed extra. A three-byte character
        // with two bytes left is refused here, before the loop could read past the end.
        if (length - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (s[i + k] & 0x3F);
        }
        // Needs the whole value, so it follows the loop: E0 80 80 decodes to 0 and is refused as
        // overlong, F4 90 80 80 decodes to 0x110000 and is too large.
        if ((extra == 2 && value < 0x800) || (extra == 3 && value < 0x10000) || value > 0x10FFFF ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Steps back over continuation bytes to the lead byte. For the bytes 61 E2 82 AC, end goes from 3
// to 1, and cutting there leaves the single byte 61. Empty text gives 0.
size_t RemoveLastUTF8Character(const std::string& text)
{
    size_t end = text.size();
    if (end == 0)
        return 0;
    --end;
    while (end > 0 && ((unsigned char)text[end] & 0xC0) == 0x80)
        --end;
    return end;
}

// The observers capture this, so they must not outlive the object; the destructor removes them by
// the numbers kept here.
KeyboardDelegate::KeyboardDelegate()
{
    if (!gCreating)
        ErrorString("Assertion failed: You can have only one instance of KeyboardDelegate");
    m_ShowObserver = HostAddNotificationObserver(
        kDidShow, [this](const char*, void* object) { keyboardDidShow(static_cast<const KeyboardRect*>(object)); });
    m_HideObserver = HostAddNotificationObserver(kWillHide, [this](const char*, void*) { keyboardWillHide(); });
    m_FrameObserver = HostAddNotificationObserver(kDidChangeFrame, [this](const char*, void* object) {
        if (object != nullptr)
            keyboardDidChangeFrame(*static_cast<const KeyboardRect*>(object));
    });
}

KeyboardDelegate::~KeyboardDelegate()
{
    // The session is cleared only if it is still this object, so one that another owner has set
    // since stays in place.
    if (HostGetTextSession() == this)
        HostSetTextSession(nullptr);
    HostRemoveNotificationObserver(m_ShowObserver);
    HostRemoveNotificationObserver(m_HideObserver);
    HostRemoveNotificationObserver(m_FrameObserver);
}

void KeyboardDelegate::Initialize()
{
    if (Singleton() != nullptr)
    {
        ErrorString("Assertion failed: [KeyboardDelegate Initialize] called after creating keyboard");
        return;
    }
    gCreating = true;
    Singleton().reset(new KeyboardDelegate());
    gCreating = false;
}

// Creates the keyboard on demand, whereas InstancePtr may return null and leaves creation to
// others.
KeyboardDelegate* KeyboardDelegate::Instance()
{
    if (Singleton() == nullptr)
        Initialize();
    return Singleton().get();
}

KeyboardDelegate* KeyboardDelegate::InstancePtr()
{
    return Singleton().get();
}

void KeyboardDelegate::Destroy()
{
    Singleton().reset();
    // Without this, a show requested for the old instance would be carried out on the next one.
    gDeferredShow = false;
}

void KeyboardDelegate::StartReorientation()
{
    KeyboardDelegate* keyboard = InstancePtr();
    if (keyboard == nullptr || !keyboard->m_Active)
        return;
    // hideUI rather than hide: a rotation must not mark the entry as done, and the text is kept
    // for FinishReorientation to show again.
    keyboard->hideUI();
    keyboard->m_Rotating = true;
}

void KeyboardDelegate::FinishReorientation()
{
    KeyboardDelegate* keyboard = InstancePtr();
    if (keyboard == nullptr || !keyboard->m_Rotating)
        return;
    keyboard->showUI();
    keyboard->m_Rotating = false;
}

// Starts a fresh entry. Null or invalid initial text becomes empty, and m_InitialText is kept
// beside m_Text so that a cancel can return to it.
void KeyboardDelegate::setKeyboardParams(const KeyboardParams& params)
{
    // Comes before the resets because hide sets m_Done, which the new entry must start without.
    if (m_Active)
        hide();
    const char* text = params.text != nullptr ? params.text : "";
    m_InitialText = IsValidUTF8(text, std::strlen(text)) ? text : "";
    m_Multiline = params.multiline;
    m_Placeholder = params.placeholder != nullptr ? params.placeholder : "";
    m_Text = m_InitialText;
    m_Configured = true;
    m_InputHidden = false;
    m_Done = m_Canceled = false;
    m_Active = true;
}

void KeyboardDelegate::show()
{
    showUI();
}

void KeyboardDelegate::showUI()
{
    if (!m_Configured)
        return;
    m_EditViewShown = false;
    // Becoming first responder brings up the keyboard: here, the host's text input.
    m_FirstResponder = true;
    HostSetTextSession(this);
    // The host has no on-screen keyboard: it shows with no height at the bottom of the view.
    float width = 0, height = 0;
    // In a 1024 by 768 view the posted rectangle is at y 768 with width 1024 and height 0, so
    // positionInput puts a single-line field at y 720, ending where the keyboard begins.
    MainViewSize(width, height);
    KeyboardRect rect;
    rect.y = height;
    rect.width = width;
    HostPostNotification(kDidShow, &rect);
}

void KeyboardDelegate::hide()
{
    hideUI();
    m_Done = true;
}

void KeyboardDelegate::hideUI()
{
    m_FirstResponder = false;
    if (HostGetTextSession() == this)
        HostSetTextSession(nullptr);
    m_EditViewShown = false;
}

// The entry stays active if it is still first responder, with its area emptied; after hideUI it
// becomes inactive.
void KeyboardDelegate::systemHideKeyboard()
{
    m_Active = m_FirstResponder;
    m_EditViewShown = false;
    m_Area = KeyboardRect();
}

void KeyboardDelegate::positionInput(const KeyboardRect& rect, float x, float y)
{
    if (m_Multiline)
        m_EditFrame = KeyboardRect{0, y - 48, rect.width, GetScreenDPI() > 300 ? 75.0f : 100.0f};
    else
        m_EditFrame = KeyboardRect{0, y - 48, rect.width, 48};
    m_Area = KeyboardRect{x, y, rect.width, rect.height};
    m_EditViewShown = !m_InputHidden;
}

// While the field is shown, the area is the smallest rectangle around keyboard and field. A
// keyboard at y 768 with height 0 and a field at y 720 with height 48 give y 720 and height 48.
KeyboardRect KeyboardDelegate::queryArea() const
{
    if (!m_EditViewShown)
        return m_Area;
    const float left = std::min(m_Area.x, m_EditFrame.x), top = std::min(m_Area.y, m_EditFrame.y);
    const float right = std::max(m_Area.x + m_Area.width, m_EditFrame.x + m_EditFrame.width);
    const float bottom = std::max(m_Area.y + m_Area.height, m_EditFrame.y + m_EditFrame.height);
    return KeyboardRect{left, top, right - left, bottom - top};
}

std::string KeyboardDelegate::getText() const
{
    return m_Canceled ? m_InitialText : m_Text;
}

bool KeyboardDelegate::setText(const char* text)
{
    if (text == nullptr || !IsValidUTF8(text, std::strlen(text)))
    {
        ErrorString("The keyboard text is not valid UTF-8 and was refused");
        return false;
    }
    m_Text = text;
    return true;
}

void KeyboardDelegate::textInputDone()
{
    hide();
}

// hide sets m_Done too, so a cancelled entry reports both done and canceled. From then on getText
// returns the initial text.
void KeyboardDelegate::textInputCancel()
{
    m_Canceled = true;
    hide();
}

void KeyboardDelegate::keyboardDidShow(const KeyboardRect* rect)
{
    if (rect == nullptr || !m_Configured)
        return;
    positionInput(*rect, rect->x, rect->y);
    m_Active = true;
}

void KeyboardDelegate::keyboardWillHide()
{
    systemHideKeyboard();
}

// A top edge at or below the view's bottom counts as hidden. The rectangle showUI posts would
// therefore hide the keyboard if it came as a frame change; keyboardDidShow places it without this
// test.
void KeyboardDelegate::keyboardDidChangeFrame(const KeyboardRect& rect)
{
    m_Active = true;
    float width = 0, height = 0;
    MainViewSize(width, height);
    if (rect.y >= height)
        systemHideKeyboard();
    else
        positionInput(rect, rect.x, rect.y);
}

void KeyboardDelegate::OnText(const char* utf8)
{
    if (utf8 == nullptr || !IsValidUTF8(utf8, std::strlen(utf8)))
    {
        ErrorString("Text input that is not valid UTF-8 was refused");
        return;
    }
    m_Text += utf8;
}

// Only editing keys matter here; characters arrive through OnText and are appended at the end, as
// there is no cursor.
void KeyboardDelegate::OnKey(int32_t sdlKey)
{
    switch (sdlKey)
    {
    case SDLK_RETURN:
        if (m_Multiline)
            m_Text += '\n';
        else
            textInputDone();
        break;
    case SDLK_ESCAPE:
        textInputCancel();
        break;
    case SDLK_BACKSPACE:
        m_Text.resize(RemoveLastUTF8Character(m_Text));
        break;
    default:
        break;
    }
}

void ShowOnScreenKeyboard()
{
    if (KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr())
        keyboard->show();
}

void HideOnScreenKeyboard()
{
    if (KeyboardDelegate* keyboard = KeyboardDelegate::InstancePtr())
        keyboard->hide();
}

void RequestDeferredKeyboardShow()
{
    gDeferredShow = true;
}

void IOSPlayerProcessDeferredKeyboardShow()
{
    if (!gDeferredShow)
        return;
    // Cleared before the show, so a request made while showing is kept for the next call.
    gDeferredShow = false;
    ShowOnScreenKeyboard();
}
