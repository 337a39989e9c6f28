#pragma once
// Cached text meshes: one generator per distinct text and settings, laid out once into a mesh
// (position, colour, first texture coordinate; one submesh per material) with the caret of every
// character. Generators live in one process-wide list and go when no text used them for more than
// 5 frames, or all at once (scene load, engine shut-down, a dynamic font's texture rebuild).
// Main thread only.
#include <cstdint>

#include "Runtime/Camera/Rectf.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Core/Utilities/UTF16String.h"

class Mesh;
namespace TextRenderingPrivate
{
class Font;
}

class TextMeshGenerator
{
public:
    // Frames a generator survives without a request.
    static constexpr int32_t kUnusedFrameLimit = 5;

    // The cached generator of these settings, made and generated when there is none.
    static TextMeshGenerator& Get(const UTF16String& text, TextRenderingPrivate::Font* font, int32_t anchor,
                                  int32_t alignment, bool richText, bool pixelCorrect, PackedColorRGBA color,
                                  float width, float tabSize, float lineSpacing, float characterSize,
                                  int32_t fontSize, int32_t style);
    static void DestroyAll();
    // Once per frame: generators no text asked for in more than 5 frames.
    static void DestroyUnused();
    static size_t GetCount();
    // The default font, looked up once ("Arial.ttf"); forgotten with the module.
    static TextRenderingPrivate::Font* GetDefaultFont();
    static void ForgetDefaultFont();

    // Made only by Get.
    TextMeshGenerator() = default;
    ~TextMeshGenerator();
    TextMeshGenerator(const TextMeshGenerator&) = delete;
    TextMeshGenerator& operator=(const TextMeshGenerator&) = delete;

    // Where the text starts inside the rectangle.
    Vector2f GetRawTextOffset(const Rectf& rectangle) const;
    Vector2f GetCursorPosition(const Rectf& rectangle, int32_t index) const;
    int32_t GetCursorIndexAtPosition(const Rectf& rectangle, Vector2f point) const;

    // Null once something else destroyed the mesh.
    Mesh* GetMesh() const;
    int32_t GetFontInstanceID() const { return m_Font; }
    const Rectf& GetRect() const { return m_Rect; }
    int32_t GetAnchor() const { return m_Anchor; }
    int32_t GetAlignment() const { return m_Alignment; }
    const dynamic_array<Vector2f>& GetCaretPositions() const { return m_CaretPositions; }
    int32_t GetLastUsedFrame() const { return m_LastUsedFrame; }

private:
    void Generate();
    bool Matches(const UTF16String& text, int32_t font, int32_t anchor, int32_t alignment, bool richText,
                 bool pixelCorrect, PackedColorRGBA color, float width, float tabSize, float lineSpacing,
                 float characterSize, int32_t fontSize, int32_t style) const;

    // By instance ID: the object system may destroy the mesh first (engine clean-up).
    int32_t m_Mesh = 0;
    int32_t m_Font = 0;
    Rectf m_Rect;
    int32_t m_Anchor = 0;
    bool m_PixelCorrect = false;
    float m_Width = 0.0f;
    int32_t m_Alignment = 0;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    bool m_RichText = false;
    int32_t m_FontSize = 0;
    float m_CharacterSize = 1.0f;
    int32_t m_Style = 0;
    PackedColorRGBA m_Color{255, 255, 255, 255};
    UTF16String m_Text;
    dynamic_array<Vector2f> m_CaretPositions{kMemDynamicArray};
    int32_t m_LastUsedFrame = 0;
};
