#pragma once
// Styles, contents and skins of the immediate-mode GUI. GUIStyle, GUIStyleState and RectOffset wrap
// a native record (first field after the header); a state or offset taken from a style borrows the
// style's record and holds the style, so the style outlives it. GUISkin is a scriptable object with
// twenty named style slots, custom styles and a table that looks styles up by name.
#include <atomic>
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/Vectors.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "ManagedAPI/Text/TextClasses.h"
#include "Platform/Zeptoc/Collections.h"
#include "Platform/Zeptoc/Delegate.h"

namespace VexelEngine
{
struct Font;
struct GUIStyle;

struct RectOffset : zeptoc::Object
{
    void* m_Ptr;
    Ref<GUIStyle> m_SourceStyle;

    void Construct();
    void ConstructBorrowed(Ref<GUIStyle> source, intptr_t pointer);
    void Finalize();
    int32_t get_left();
    void set_left(int32_t value);
    int32_t get_right();
    void set_right(int32_t value);
    int32_t get_top();
    void set_top(int32_t value);
    int32_t get_bottom();
    void set_bottom(int32_t value);
    int32_t get_horizontal();
    int32_t get_vertical();
    Ref<zeptoc::String> ToStringImpl();
};

struct GUIStyleState : zeptoc::Object
{
    void* m_Ptr;
    Ref<GUIStyle> m_SourceStyle;
    Ref<Texture> m_Background;

    void Construct();
    void ConstructBorrowed(Ref<GUIStyle> source, intptr_t pointer);
    void Finalize();
    Ref<Texture> GetBackgroundInternal();
    void set_textColor(Color color);
};

struct GUIContent : zeptoc::Object
{
    Ref<zeptoc::String> m_Text;
    Ref<Texture> m_Image;
    Ref<zeptoc::String> m_Tooltip;

    static inline Ref<GUIContent> s_Text;
    static inline Ref<GUIContent> s_Image;
    static inline Ref<GUIContent> s_TextImage;
    static inline Ref<GUIContent> s_None;

    void Construct();
    void ConstructWithText(Ref<zeptoc::String> text);
    void ConstructCopy(GUIContent* other);
    Ref<zeptoc::String> get_text() { return m_Text; }
    void set_text(Ref<zeptoc::String> text) { m_Text = std::move(text); }
    static Ref<GUIContent> Temp(Ref<zeptoc::String> text);
    static void ClearStaticCache();
    static void InitialiseStatics();
    static Ref<GUIContent> New(Ref<zeptoc::String> text = nullptr);
};

struct GUIStyle : zeptoc::Object
{
    void* m_Ptr;
    Ref<GUIStyleState> m_Normal;
    Ref<GUIStyleState> m_Hover;
    Ref<GUIStyleState> m_Active;
    Ref<GUIStyleState> m_OnNormal;
    Ref<GUIStyleState> m_OnHover;
    Ref<GUIStyleState> m_OnActive;
    Ref<GUIStyleState> m_Focused;
    Ref<GUIStyleState> m_OnFocused;
    Ref<RectOffset> m_Border;
    Ref<RectOffset> m_Padding;
    Ref<RectOffset> m_Margin;
    Ref<RectOffset> m_Overflow;

    static inline Ref<GUIStyle> s_None;

    void Construct();
    void Finalize();
    static Ref<GUIStyle> New();
    static Ref<GUIStyle> get_none();
    Ref<GUIStyleState> GetNormalState();
    Ref<RectOffset> get_margin();
    Ref<RectOffset> get_padding();
    Ref<zeptoc::String> get_name();
    void set_name(Ref<zeptoc::String> name);
    int32_t get_imagePosition();
    bool get_wordWrap();
    float get_fixedWidth();
    float get_fixedHeight();
    bool get_stretchWidth();
    void set_stretchWidth(bool value);
    bool get_stretchHeight();
    void set_stretchHeight(bool value);
    void Draw(Rect position, GUIContent* content, int32_t controlID, bool on);
    void DrawOff(Rect position, GUIContent* content, int32_t controlID)
    {
        Draw(position, content, controlID, false);
    }
    Vector2 CalcSize(GUIContent* content);
    float CalcHeight(GUIContent* content, float width);
    void CalcMinMaxWidth(GUIContent* content, float* minWidth, float* maxWidth);
    bool get_isHeightDependantOnWidth();
    static void SetDefaultFont(Font* font);
    Ref<zeptoc::String> ToStringImpl();
    // The serializer rewrote the record: wrappers made before (with the background they read once)
    // are dropped, so the next accessor reads the record again.
    void InternalOnAfterDeserialize();
    // How often the serializer has called it, which nothing else shows (reads run on the preload thread).
    static inline std::atomic<int32_t> s_AfterDeserializeCalls{0};
};

struct GUISettings : zeptoc::Object
{
    bool m_DoubleClickSelectsWord;
    bool m_TripleClickSelectsLine;
    Color m_CursorColor;
    float m_CursorFlashSpeed;
    Color m_SelectionColor;
    void Construct();
};

struct SkinChangedDelegate : zeptoc::DelegateOf<void()>
{
};

struct GUISkin : ScriptableObject
{
    static constexpr int32_t kSlotCount = 20;
    Ref<Font> m_Font;
    Ref<GUIStyle> m_Slots[kSlotCount];
    Ref<zeptoc::TypedArray<Ref<GUIStyle>>> m_CustomStyles;
    Ref<GUISettings> m_Settings;
    Ref<zeptoc::Dictionary<Ref<zeptoc::String>, Ref<GUIStyle>>> m_Styles;

    static inline Ref<GUIStyle> s_Error;
    static inline Ref<SkinChangedDelegate> s_SkinChanged;
    static inline Ref<GUISkin> s_Current;

    void Construct();
    void OnEnable() { Apply(); }
    Ref<Font> get_font() { return m_Font; }
    void set_font(Ref<Font> font);
    Ref<GUIStyle> GetSlot(int32_t slot) { return m_Slots[slot]; }
    void SetSlot(int32_t slot, Ref<GUIStyle> style);
    Ref<GUIStyle> GetLabelStyle() { return m_Slots[3]; }
    Ref<zeptoc::TypedArray<Ref<GUIStyle>>> get_customStyles() { return m_CustomStyles; }
    void set_customStyles(Ref<zeptoc::TypedArray<Ref<GUIStyle>>> styles);
    Ref<GUISettings> get_settings() { return m_Settings; }
    static Ref<GUIStyle> get_error();
    void Apply();
    void BuildStyleCache();
    Ref<GUIStyle> FindStyle(Ref<zeptoc::String> name);
    Ref<GUIStyle> GetStyle(Ref<zeptoc::String> name);
    void MakeCurrent();
    Ref<zeptoc::IEnumerator> GetEnumerator();

    template <int32_t S> Ref<GUIStyle> GetSlotOf() { return m_Slots[S]; }
    template <int32_t S> void SetSlotOf(Ref<GUIStyle> style) { SetSlot(S, std::move(style)); }
};

// The serialized field names of the slots, and the names the style table gives them.
extern const char* const kGUISkinSlotFields[GUISkin::kSlotCount];
extern const char* const kGUISkinSlotNames[GUISkin::kSlotCount];

void RegisterGUIStyleClasses(zeptoc::Image* image);
} // namespace VexelEngine
