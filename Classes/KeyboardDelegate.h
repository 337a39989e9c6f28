#pragma once
// The on-screen keyboard: a text-entry session of the host (SDL text input) with a single-line field
// or a multi-line view, reporting the text and whether the entry was finished or cancelled. Return is
// Done (a newline in a multi-line entry), Escape is Cancel, Backspace deletes one whole character.
// A process-wide singleton; main thread only.
#include <cstdint>
#include <string>

#include "Platform/Host/HostInput.h"

struct KeyboardParams
{
    const char* text = nullptr;
    const char* placeholder = nullptr;
    int64_t keyboardType = 0;
    int64_t autocorrectionType = 0;
    int64_t keyboardAppearance = 0;
    bool multiline = false;
    bool secure = false;
};

struct KeyboardRect
{
    float x = 0, y = 0, width = 0, height = 0;
};

class KeyboardDelegate : public HostTextSession
{
public:
    static void Initialize();
    static KeyboardDelegate* Instance();
    static KeyboardDelegate* InstancePtr();
    static void StartReorientation();
    static void FinishReorientation();
    // Tests: the singleton goes (its session closed).
    static void Destroy();

    void setKeyboardParams(const KeyboardParams& params);
    void show();
    void hide();
    void showUI();
    void hideUI();
    void systemHideKeyboard();
    void positionInput(const KeyboardRect& rect, float x, float y);
    KeyboardRect queryArea() const;
    std::string getText() const;
    // Refused (false, text unchanged) when not valid UTF-8.
    bool setText(const char* text);
    void textInputDone();
    void textInputCancel();
    void keyboardDidShow(const KeyboardRect* rect);
    void keyboardWillHide();
    void keyboardDidChangeFrame(const KeyboardRect& rect);

    bool active() const { return m_Active; }
    bool done() const { return m_Done; }
    bool canceled() const { return m_Canceled; }
    bool editorShown() const { return m_EditViewShown; }
    bool multiline() const { return m_Multiline; }

    // The host's text session.
    void OnText(const char* utf8) override;
    void OnKey(int32_t sdlKey) override;

    ~KeyboardDelegate() override;

private:
    KeyboardDelegate();
    std::string m_Text;
    std::string m_InitialText;
    std::string m_Placeholder;
    KeyboardRect m_Area;
    KeyboardRect m_EditFrame;
    bool m_Configured = false;
    bool m_Multiline = false;
    bool m_InputHidden = false;
    bool m_Active = false;
    bool m_Done = false;
    bool m_Canceled = false;
    bool m_Rotating = false;
    bool m_EditViewShown = false;
    bool m_FirstResponder = false;
    int m_ShowObserver = 0;
    int m_HideObserver = 0;
    int m_FrameObserver = 0;
};

void ShowOnScreenKeyboard();
void HideOnScreenKeyboard();
// Asks for the show before the next repaint.
void RequestDeferredKeyboardShow();
// True for well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUTF8(const char* text, size_t length);
// The length of text without its last UTF-8 character.
size_t RemoveLastUTF8Character(const std::string& text);

// SDL keys into the engine's key state: the name of an SDL key (empty for keys without one) and the
// host's key handler.
const char* SDLKeyToKeyName(int32_t sdlKey);
void IOSPlayerHandleHostKey(int32_t sdlKey, bool down);
