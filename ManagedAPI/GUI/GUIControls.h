/*
 * Declares static functions and the little state they share between calls. BeginGUI sets the skin
 * mode, the pass's instance ID and the skin; controls read them during the pass; EndGUI or
 * EndGUIFromException ends it. Enum arguments travel as int32_t, so the enum values matter and not
 * just their names.
 */
#pragma once
// The immediate-mode GUI's controls (VexelEngine.GUI), control IDs and the hot control
// (VexelEngine.GUIUtility), and the entry points the GUI module calls around a GUI method. Every
// control first checks that a GUI pass is running.
#include <cstdint>

#include "ManagedAPI/GUI/GUIEvent.h"
#include "ManagedAPI/GUI/GUIStyles.h"

namespace VexelEngine
{
enum class FocusType : int32_t
{
    Focusable = 0,
    // 1 is not used here; the number goes to the engine as it is, so the gap must stay.
    Passive = 2,
};

// DrawTextureFull takes the mode as a plain number and draws nothing for a value outside these
// three.
enum class ScaleMode : int32_t
{
    StretchToFill = 0,
    ScaleAndCrop = 1,
    ScaleToFit = 2,
};

// Carries no data: its class alone tells EndGUIFromException that the GUI method wanted to stop
// early.
struct ExitGUIException : zeptoc::Exception
{
};

struct WindowFunction : zeptoc::DelegateOf<void(int32_t)>
{
};

struct GUIUtility : zeptoc::Object
{
    // Both are written by BeginGUI: the mode is read when a default skin is fetched, the ID when
    // EndGUI selects the layout list again.
    static inline int32_t s_SkinMode = 0;
    static inline int32_t s_PassInstanceID = 0;

    static void CheckOnGUI();
    static int32_t Internal_GetGUIDepth();
    static int32_t GetControlID(int32_t hint, int32_t focus);
    static int32_t GetControlIDInRect(int32_t hint, int32_t focus, Rect position);
    static int32_t get_hotControl();
    static void set_hotControl(int32_t control);
    static Ref<GUISkin> GetDefaultSkin();
    static float get_pixelsPerPoint();
    static void Internal_ExitGUI();

    static void BeginGUI(int32_t skinMode, int32_t instanceID, int32_t useLayout);
    // layoutType matters on a Layout event only: 1 calls Layout, 2 calls LayoutFullScreen, and
    // other values call neither.
    static void EndGUI(int32_t layoutType);
    static bool EndGUIFromException(zeptoc::Object* exception);
};

struct GUI : zeptoc::Object
{
    // May be null when no default skin was found.
    static inline Ref<GUISkin> s_Skin;
    static inline int32_t s_BoxHint = 0;
    static inline int32_t s_RepeatButtonHint = 0;

    static void InitialiseStatics();
    static Ref<GUISkin> GetSkin();
    static void SetSkin(Ref<GUISkin> skin);
    static void DoSetSkin(Ref<GUISkin> skin);
    static Color get_color();
    static void set_color(Color color);
    static void set_changed(bool changed);
    static void DrawTexture(Rect position, Ref<Texture> texture);
    static void DrawTextureScaled(Rect position, Ref<Texture> texture, int32_t scaleMode);
    static void DrawTextureBlended(Rect position, Ref<Texture> texture, int32_t scaleMode, bool alphaBlend);
    static void DrawTextureFull(Rect position, Ref<Texture> texture, int32_t scaleMode, bool alphaBlend,
                                float imageAspect);
    static void BoxText(Rect position, Ref<zeptoc::String> text);
    static void Box(Rect position, GUIContent* content, GUIStyle* style);
    static bool RepeatButton(Rect position, Ref<zeptoc::String> text);
    static bool DoRepeatButton(Rect position, GUIContent* content, GUIStyle* style, int32_t focus);
    static void LabelContent(Rect position, GUIContent* content, GUIStyle* style);
    static Ref<Material> get_blendMaterial();
    static Ref<Material> get_blitMaterial();
    static void CallWindowDelegate(WindowFunction* body, int32_t id, Ref<GUISkin> skin, int32_t forceRect,
                                   float width, float height, Ref<GUIStyle> style);
};

void RegisterGUIControlClasses(zeptoc::Image* image);
} // namespace VexelEngine
