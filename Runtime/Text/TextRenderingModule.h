#pragma once
// The text rendering module: the engine's entry point for drawing text as cached meshes. Created by
// the first module list of engine initialisation, it fills the text-rendering slot, purges unused
// text meshes once per frame and drops them all when a scene has loaded; it goes at engine clean-up.
#include "Runtime/Core/Misc/ModuleInterfaces.h"

class TextRenderingModule : public ITextRendering
{
public:
    TextMeshGenerator* GetTextMeshGenerator(const UTF16String& text, TextRendering::Font* font,
                                            int32_t anchor, int32_t alignment, bool richText,
                                            bool pixelCorrect, PackedColorRGBA color, float width,
                                            float tabSize, float lineSpacing, float characterSize,
                                            int32_t fontSize, int32_t style) override;
    Vector2f GetCursorPosition(TextMeshGenerator& generator, const Rectf& rectangle, int32_t index) override;
    int32_t GetCursorIndexAtPosition(TextMeshGenerator& generator, const Rectf& rectangle,
                                     Vector2f point) override;
    void DestroyAllTextMeshGenerators() override;
    int32_t GetCharacterIndexAtWidth(TextRendering::Font& font, const UTF16String& text, int32_t size,
                                     int32_t style, float offset) override;
};

// Called by the engine's module registration list.
void RegisterTextRenderingModule();
void CreateTextRenderingModule();
void DestroyTextRenderingModule();
// The player loop's text-purge hook.
void DestroyUnusedTextMeshGenerators();
