/*
 * Connects the cached text meshes to the engine through the ITextRendering slot. The module object
 * holds no state: its methods forward to TextMeshGenerator or to the font. Registration only
 * queues the create and destroy functions, and creation then installs the slot, the per-frame
 * purge and the scene-load callback, which destruction takes out again.
 */
#include "Runtime/Text/TextRenderingModule.h"

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/TextMeshGenerator.h"

using TextRenderingPrivate::Font;

namespace
{
// A named function because Register and Unregister must receive the same address.
void DestroyAllGenerators()
{
    TextMeshGenerator::DestroyAll();
}

void ModuleRegistered() {}
} // namespace

// The result is the address of a reference, so it is not null, but the cache owns it and a purge
// or scene load can delete it. The font is cast down unchecked; null passes through and selects
// the default font.
TextMeshGenerator* TextRenderingModule::GetTextMeshGenerator(
    const UTF16String& text, TextRendering::Font* font, int32_t anchor, int32_t alignment, bool richText,
    bool pixelCorrect, PackedColorRGBA color, float width, float tabSize, float lineSpacing,
    float characterSize, int32_t fontSize, int32_t style)
{
    return &TextMeshGenerator::Get(text, static_cast<Font*>(font), anchor, alignment, richText, pixelCorrect,
                                   color, width, tabSize, lineSpacing, characterSize, fontSize, style);
}

Vector2f TextRenderingModule::GetCursorPosition(TextMeshGenerator& generator, const Rectf& rectangle,
                                                int32_t index)
{
    return generator.GetCursorPosition(rectangle, index);
}

int32_t TextRenderingModule::GetCursorIndexAtPosition(TextMeshGenerator& generator, const Rectf& rectangle,
                                                      Vector2f point)
{
    return generator.GetCursorIndexAtPosition(rectangle, point);
}

void TextRenderingModule::DestroyAllTextMeshGenerators()
{
    TextMeshGenerator::DestroyAll();
}

int32_t TextRenderingModule::GetCharacterIndexAtWidth(TextRendering::Font& font, const UTF16String& text,
                                                      int32_t size, int32_t style, float offset)
{
    return static_cast<Font&>(font).GetCharacterCountForWidth(text.GetData(), text.GetLength(), size, style,
                                                              offset);
}

void DestroyUnusedTextMeshGenerators()
{
    TextMeshGenerator::DestroyUnused();
}

void CreateTextRenderingModule()
{
    // A filled slot means creation already ran, so a second call neither leaks a module nor
    // registers the callback twice.
    if (GetITextRendering() != nullptr)
        return;
    SetITextRendering(VexelNew<TextRenderingModule>(kMemFont));
    GetPlayerLoopHooks().FrameStartTextHook = &DestroyUnusedTextMeshGenerators;
    // Text of the previous scene is laid out again after a scene load.
    EngineCallbackRegistry::Get().m_SceneLoaded.Register(&DestroyAllGenerators);
}

void DestroyTextRenderingModule()
{
    ITextRendering* module = GetITextRendering();
    if (module == nullptr)
        return;
    // The slot is emptied before the delete so that nobody can fetch a dying module.
    SetITextRendering(nullptr);
    VexelDelete(static_cast<TextRenderingModule*>(module), kMemFont);
    // Clears the hook only while it is still this one, leaving a replacement in place.
    if (GetPlayerLoopHooks().FrameStartTextHook == &DestroyUnusedTextMeshGenerators)
        GetPlayerLoopHooks().FrameStartTextHook = nullptr;
    EngineCallbackRegistry::Get().m_SceneLoaded.Unregister(&DestroyAllGenerators);
    TextMeshGenerator::DestroyAll();
    // Also resets the lookup flag, so a module created later searches for the font again.
    TextMeshGenerator::ForgetDefaultFont();
}

void RegisterTextRenderingModule()
{
    ModuleInitCallbacks& callbacks = ModuleInitCallbacks::Get();
    callbacks.GetInitializeList().Register(&CreateTextRenderingModule);
    callbacks.GetRegisteredList().Register(&ModuleRegistered);
    callbacks.GetCleanupList().Register(&DestroyTextRenderingModule);
}
