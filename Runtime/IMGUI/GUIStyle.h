#pragma once
// Drawing with a GUI style: choosing the state, the background with its borders, the content (text
// through the text module and an image) placed inside the padding, and the size calculations that
// automatic layout asks for. The style record is the one script data stores (ScriptGUIStyle).
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Utilities/UTF16String.h"
#include "Runtime/Scripting/ScriptSerialization/ScriptFieldValues.h"

class GUIState;
class TextMeshGenerator;
namespace TextRenderingPrivate
{
class Font;
}

// Text, tooltip and image of one control; the strings reference managed characters in place.
struct GUIContent
{
    UTF16String text;
    UTF16String tooltip;
    int32_t image = 0;
};

enum GUIImagePosition : int32_t
{
    kImageLeft = 0,
    kImageAbove = 1,
    kImageOnly = 2,
    kTextOnly = 3,
};

struct GUIContentRects
{
    Rectf image;
    Rectf text;
};

class GUIStyle
{
public:
    // The state to draw; a state counts only with a background texture.
    static const ScriptGUIStyleState& GetStyleState(const ScriptGUIStyle& style, const GUIState& state,
                                                    bool hover, bool active, bool on, bool keyboardFocus);
    // Rounded to whole pixels as the device draws them.
    static Rectf SnapRect(const Rectf& rect);

    static void Draw(const ScriptGUIStyle& style, GUIState& state, const Rectf& position,
                     const GUIContent& content, bool hover, bool active, bool on, bool keyboardFocus);
    static void DrawWithControl(const ScriptGUIStyle& style, GUIState& state, const Rectf& position,
                                const GUIContent& content, int32_t controlID, bool on);
    static void DrawLabel(GUIState& state, const Rectf& position, const GUIContent& content,
                          const ScriptGUIStyle& style);

    static Vector2f CalcSize(const ScriptGUIStyle& style, const GUIContent& content);
    static float CalcHeight(const ScriptGUIStyle& style, const GUIContent& content, float width);
    static void CalcMinMaxWidth(const ScriptGUIStyle& style, const GUIContent& content, float& minWidth,
                                float& maxWidth);
    static float GetLineHeight(const ScriptGUIStyle& style);
    static TextRenderingPrivate::Font* GetFont(const ScriptGUIStyle& style);
    static GUIContentRects CalcContentRects(const ScriptGUIStyle& style, const Rectf& contentRect,
                                            Vector2f imageSize, Vector2f textSize);
    // Null without the text module or text; wrapping follows the style and the rectangle.
    static TextMeshGenerator* GetTextGenerator(const ScriptGUIStyle& style, const Rectf& contentRect,
                                               const GUIContent& content, const ColorRGBA& color);
    // The defaults of a style made by script (text colours opaque black, stretching in width).
    static void InitDefaults(ScriptGUIStyle& style);

    // Counts of draws issued, for tests and benchmarks.
    static int32_t GetBackgroundDrawCount();
    static int32_t GetTextDrawCount();
};

// Warns "GUIContent is null. Use GUIContent.none." through the caller; here the empty content.
const GUIContent& GetEmptyGUIContent();
