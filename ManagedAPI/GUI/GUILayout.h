/*
 * Holds the data model and entry points of the layout pass. An entry stores its size limits and
 * the rectangle it ends up with; a group is itself an entry, so groups nest inside groups and one
 * call on the root can cover a whole tree. A cache bundles a root group, a stack of groups and a
 * windows group. The utility's static state picks which cache is current, so selecting one has to
 * come before asking for rectangles, and that state is shared by every caller.
 */
#pragma once
// Automatic layout of the immediate-mode GUI. In the layout event every layout control records an
// entry; when that event's pass ends the callback's group tree is measured bottom-up (widths, then
// heights) and placed top-down; in the later events of the pass the same controls take their
// rectangles back in recording order. One tree is kept per GUI callback and one per window.
#include <cstdint>

#include "ManagedAPI/GUI/GUIStyles.h"
#include "Platform/Zeptoc/Collections.h"
#include "Platform/Zeptoc/List.h"

namespace VexelEngine
{
struct GUILayoutOption : zeptoc::Object
{
    enum Type : int32_t
    {
        FixedWidth = 0,
        FixedHeight = 1,
        MinWidth = 2,
        MaxWidth = 3,
        MinHeight = 4,
        MaxHeight = 5,
        StretchWidth = 6,
        StretchHeight = 7,
        Spacing = 13,
    };
    int32_t type;
    // Boxed, so the declaration does not tie the payload's type to the kind. Code that reads it
    // must check the kind first and unbox exactly the type that was boxed.
    Ref<zeptoc::Object> value;

    void Construct(int32_t kind, Ref<zeptoc::Object> boxed);
    static Ref<GUILayoutOption> New(int32_t kind, Ref<zeptoc::Object> boxed);
};

using GUILayoutOptions = zeptoc::TypedArray<Ref<GUILayoutOption>>;

struct GUILayoutEntry : zeptoc::Object
{
    float minWidth;
    float maxWidth;
    float minHeight;
    float maxHeight;
    Rect rect;
    int32_t stretchWidth;
    int32_t stretchHeight;
    Ref<GUIStyle> style;

    // Static, hence one value for all entries in all trees; code that raises it has to lower it
    // again by the same amount.
    static inline int32_t s_Indent = 0;

    void Construct(float minW, float maxW, float minH, float maxH, Ref<GUIStyle> entryStyle);
    void ConstructWithOptions(float minW, float maxW, float minH, float maxH, Ref<GUIStyle> entryStyle,
                              Ref<GUILayoutOptions> options);
    Ref<GUIStyle> get_style() { return style; }
    void set_style(Ref<GUIStyle> value);

    // Virtual: a group answers its own margin record, calculates and places its children.
    Ref<RectOffset> get_margin();
    // Empty because a plain entry has no children to measure: its limits arrive through
    // construction and options. Derived types redeclare these two without C++ virtual here, so the
    // static type of the pointer matters when calling them.
    void CalcWidth() {}
    void CalcHeight() {}
    void SetHorizontal(float x, float width);
    void SetVertical(float y, float height);
    void ApplyStyleSettings(Ref<GUIStyle> value);
    void ApplyOptions(Ref<GUILayoutOptions> options);
    Ref<zeptoc::String> ToStringImpl();

    static Ref<GUILayoutEntry> New(float minW, float maxW, float minH, float maxH, Ref<GUIStyle> entryStyle,
                                   Ref<GUILayoutOptions> options);
};

struct GUILayoutGroup : GUILayoutEntry
{
    Ref<zeptoc::List<Ref<GUILayoutEntry>>> entries;
    bool isVertical;
    bool resetCoords;
    float spacing;
    bool sameSize;
    bool isWindow;
    int32_t windowID;
    int32_t cursor;
    int32_t stretchableCountX;
    int32_t stretchableCountY;
    bool heightOptionGiven;
    bool widthOptionGiven;
    float childMinWidth;
    float childMaxWidth;
    float childMinHeight;
    float childMaxHeight;
    Ref<RectOffset> margin;

    void Construct();
    static Ref<GUILayoutGroup> New();

    // Hides the entry version and answers from the group's own field, so a changed margin is seen
    // here without touching the style.
    Ref<RectOffset> get_margin() { return margin; }
    void ApplyOptions(Ref<GUILayoutOptions> options);
    void ApplyStyleSettings(Ref<GUIStyle> value);
    void CalcWidth();
    void CalcHeight();
    void SetHorizontal(float x, float width);
    void SetVertical(float y, float height);
    Ref<zeptoc::String> ToStringImpl();

    void Add(Ref<GUILayoutEntry> entry);
    // Matching is by position, not identity. If A, B and C were added but a later event asks only
    // for A and C, the second request lands on B's entry, so each event must issue the same
    // controls in the same order.
    Ref<GUILayoutEntry> GetNext();
    // Rewinds reading only; the recorded entries and their rectangles stay in place for another
    // run.
    void ResetCursor() { cursor = 0; }
    int32_t Count() const { return entries->get_Count(); }
    // No range check and no ownership: with three entries, only 0 to 2 are valid, and the pointer
    // lasts only while something still holds a reference to the entry.
    GUILayoutEntry* At(int32_t index) { return entries->Data()[index].Get(); }
};

struct GUIScrollGroup : GUILayoutGroup
{
    float calcMinWidth;
    float calcMaxWidth;
    float calcMinHeight;
    float calcMaxHeight;
    float clientWidth;
    float clientHeight;
    bool allowHorizontalScroll;
    bool allowVerticalScroll;
    bool needsHorizontalScrollbar;
    bool needsVerticalScrollbar;
    Ref<GUIStyle> horizontalScrollbar;
    Ref<GUIStyle> verticalScrollbar;

    void Construct();
    static Ref<GUIScrollGroup> New();
    void CalcWidth();
    void SetHorizontal(float x, float width);
    void CalcHeight();
    void SetVertical(float y, float height);
};

struct GUIWordWrapEntry : GUILayoutEntry
{
    Ref<GUIContent> content;
    float forcedMinHeight;
    float forcedMaxHeight;

    void Construct(Ref<GUIStyle> entryStyle, Ref<GUIContent> entryContent, Ref<GUILayoutOptions> options);
    static Ref<GUIWordWrapEntry> New(Ref<GUIStyle> entryStyle, Ref<GUIContent> entryContent,
                                     Ref<GUILayoutOptions> options);
    // Neither pass takes an argument, so a wrapped height that depends on the width must read it
    // from the entry itself. That works only if the width has been settled first.
    void CalcWidth();
    void CalcHeight();
};

struct GUILayoutCache : zeptoc::Object
{
    Ref<GUILayoutGroup> topLevel;
    Ref<zeptoc::Stack> layoutGroups;
    Ref<GUILayoutGroup> windows;

    void Construct();
    static Ref<GUILayoutCache> New();
};

struct GUILayoutUtility : zeptoc::Object
{
    using CacheMap = zeptoc::Dictionary<int32_t, Ref<GUILayoutCache>>;
    // Separate maps with plain integer keys let callback 5 and window 5 each keep a cache without
    // overwriting the other.
    static inline Ref<CacheMap> s_StoredLayouts;
    static inline Ref<CacheMap> s_StoredWindows;
    static inline Ref<GUILayoutCache> s_Current;
    static inline Rect s_DummyRect = Rect(0, 0, 1, 1);
    static inline Ref<GUIStyle> s_SpaceStyle;

    static void InitialiseStatics();
    static Ref<GUILayoutCache> SelectIDList(int32_t id, bool isWindow);
    static void Begin(int32_t instanceID);
    static void BeginWindow(int32_t windowID, Ref<GUIStyle> style, Ref<GUILayoutOptions> options);
    static void Layout();
    static void LayoutFullScreen();
    static void LayoutFreeGroup(Ref<GUILayoutGroup> group);
    static void LayoutSingleGroup(Ref<GUILayoutGroup> group);
    static Rect GetRect(Ref<GUIContent> content, Ref<GUIStyle> style, Ref<GUILayoutOptions> options);
    static Ref<GUIStyle> get_spaceStyle();
    // Returns a copy, so editing the result moves nothing; a new position has to go through
    // Internal_MoveWindow.
    static Rect Internal_GetWindowRect(int32_t windowID);
    static void Internal_MoveWindow(int32_t windowID, Rect rect);
};

struct GUILayout : zeptoc::Object
{
    static void Label(Ref<zeptoc::String> text, Ref<GUILayoutOptions> options);
    static void DoLabel(Ref<GUIContent> content, Ref<GUIStyle> style, Ref<GUILayoutOptions> options);
    // Builds an option and changes no layout by itself; it matters only once passed in a control's
    // options array.
    static Ref<GUILayoutOption> Width(float width);
    static Ref<GUILayoutOption> Height(float height);
};

// Round to the nearest integer, ties to the even one (2.5 -> 2, 3.5 -> 4).
float RoundHalfEven(float value);

void RegisterGUILayoutClasses(zeptoc::Image* image);
} // namespace VexelEngine
