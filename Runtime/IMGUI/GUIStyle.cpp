/*
 * Draws a control from a style record and measures it for layout. GUIStyle::Draw picks one of the
 * style's states, paints its background, then places text and image inside the padding through
 * CalcContentRects and draws them within a clip rectangle. DrawWithControl and DrawLabel work out
 * the flags and tooltips around that call, while the Calc methods measure the same kind of text
 * generator without drawing. Text depends on the text rendering module and a font; when either is
 * absent it is left out, and backgrounds and images still draw. Colours, clip and enabled flag
 * come from the GUIState passed in.
 */
#include "Runtime/IMGUI/GUIStyle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/IMGUI/GUIResources.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/TextMeshGenerator.h"
#include "Runtime/Textures/Texture2D.h"

using TextRenderingPrivate::Font;
using Vexel::Material;

namespace
{
// Running totals with no reset, so a measurement has to compare the values before and after.
int32_t gBackgroundDraws = 0;
int32_t gTextDraws = 0;

// A style's references are persistent: a skin read from a data file names textures and fonts that
// are loaded on first use, like any other reference.
Object* Referenced(int32_t instanceID)
{
    return instanceID != 0 ? PPtr<Object>(instanceID).Get() : nullptr;
}

Texture* TextureOf(int32_t instanceID)
{
    // An ID that resolves to some other kind of object gives null through the cast, the same as no
    // reference at all.
    return dynamic_cast<Texture*>(Referenced(instanceID));
}

bool Counts(const ScriptGUIStyleState& state)
{
    // Resolving the texture, rather than testing the ID against 0, means a reference that no
    // longer leads to a texture does not count. A state that changes only its text colour does not
    // count either.
    return TextureOf(state.m_Background.instanceID) != nullptr;
}

ColorRGBA Multiply(const ColorRGBA& a, const ColorRGBA& b)
{
    return ColorRGBA(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

PackedColorRGBA Pack(const ColorRGBA& c)
{
    auto channel = [](float v)
    {
        // NaN fails comparison with itself and becomes 0; without that test it could pass through
        // min and max and make the integer cast undefined. Adding 0.5 rounds to nearest, so 0.5
        // gives 127.5 + 0.5 = 128.
        const float clamped = v != v ? 0.0f : std::min(std::max(v, 0.0f), 1.0f);
        return (uint8_t)(int32_t)(clamped * 255.0f + 0.5f);
    };
    return PackedColorRGBA(channel(c.r), channel(c.g), channel(c.b), channel(c.a));
}

float Floor(float v)
{
    return std::floor(v);
}

// Column fraction and row fraction of an anchor 0..8.
float ColumnFraction(int32_t alignment)
{
    // Anchors run row by row in threes: 5 is column 2 and row 1, which gives fractions 1.0 and
    // 0.5, the middle of the right edge. A value outside 0..8 falls back to the top left corner.
    const int32_t column = alignment >= 0 && alignment <= 8 ? alignment % 3 : 0;
    return column * 0.5f;
}
float RowFraction(int32_t alignment)
{
    const int32_t row = alignment >= 0 && alignment <= 8 ? alignment / 3 : 0;
    return row * 0.5f;
}

bool HasText(const GUIContent& content)
{
    return content.text.GetLength() > 0;
}

Vector2f ImageSize(const GUIContent& content)
{
    // A missing texture measures as 0 by 0, which CalcContentRects and GetTextGenerator treat as
    // no image.
    if (Texture* texture = TextureOf(content.image))
        return Vector2f((float)texture->GetDataWidth(), (float)texture->GetDataHeight());
    return Vector2f(0.0f, 0.0f);
}

// Shared by drawing and measuring, so both hand the text module the same alignment, rich text flag
// and scale. Callers pass a wrapWidth of 0 when the text is not to be wrapped, and must expect
// null when there is no text module or font.
TextMeshGenerator* Generator(const ScriptGUIStyle& style, const GUIContent& content, float wrapWidth,
                             const ColorRGBA& color, int32_t fontSize, int32_t fontStyle, Font* font)
{
    ITextRendering* text = GetITextRendering();
    if (text == nullptr || font == nullptr)
        return nullptr;
    GUIState* state = GUIState::Get();
    // Sizes can be asked for when no GUI state exists; a scale of 1 is used then.
    const float pixelsPerPoint = state != nullptr ? state->m_PixelsPerPoint : 1.0f;
    return text->GetTextMeshGenerator(content.text, font, style.m_Alignment, 3, style.m_RichText, true,
                                      Pack(color), wrapWidth, 16.0f, 1.0f, pixelsPerPoint, fontSize,
                                      fontStyle);
}

void DrawTextMeshClipped(TextMeshGenerator& generator, const Rectf& textRect)
{
    Material* material = GetGUITextMaterial();
    Mesh* mesh = generator.GetMesh();
    if (material == nullptr || mesh == nullptr || !IsGfxDevicePresent())
        return;
    static const FastPropertyName kColor("_Color");
    static const FastPropertyName kMainTex("_MainTex");
    // The text colour was already given to the generator, so the material's own colour is set to
    // white to avoid tinting the text a second time.
    material->SetColor(kColor, ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f));
    if (Font* font = dynamic_cast<Font*>(Object::IDToPointer(generator.GetFontInstanceID())))
        material->SetTexture(kMainTex, font->GetTexture());
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f saved = device.GetWorldMatrix();
    const Vector2f offset = generator.GetRawTextOffset(textRect);
    Matrix4x4f translate;
    translate.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    // The offset is multiplied on the right, so it applies in GUI space before the current world
    // matrix. The saved matrix must be put back after the last pass, or later draws would be
    // shifted by this text's position.
    device.SetWorldMatrix(saved * translate);
    Shader* shader = material->GetShader();
    const int32_t subShader = shader != nullptr ? shader->GetActiveSubShaderIndex() : 0;
    for (int32_t pass = 0; pass < material->GetPassCount(); ++pass)
    {
        const ShaderDesc::VertexChannels* channels =
            material->SetPass(pass, GetGlobalShaderStatePtr(), subShader);
        // A pass that yields no channels is skipped, and the remaining passes still draw.
        if (channels == nullptr)
            continue;
        for (int32_t sub = 0; sub < mesh->GetSubMeshCount(); ++sub)
            DrawMeshSubset(ShaderDesc::ToDeviceChannels(*channels), *mesh, sub, 0, nullptr);
    }
    // Counts once per text, however many passes and submeshes it took; the early return above
    // leaves the count alone.
    ++gTextDraws;
    device.SetWorldMatrix(saved);
}

// The intersection; width or height 0 when they do not meet.
Rectf Intersect(const Rectf& a, const Rectf& b)
{
    const float left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const float right = std::min(a.GetXMax(), b.GetXMax()), bottom = std::min(a.GetYMax(), b.GetYMax());
    // Clamping at 0 keeps rectangles that lie apart from giving a negative size, and Draw tests
    // for exactly that empty result.
    return Rectf(left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top));
}
} // namespace

const GUIContent& GetEmptyGUIContent()
{
    // One shared instance, built on the first call, so the returned reference stays valid after
    // the call.
    static const GUIContent empty;
    return empty;
}

int32_t GUIStyle::GetBackgroundDrawCount()
{
    return gBackgroundDraws;
}

int32_t GUIStyle::GetTextDrawCount()
{
    return gTextDraws;
}

void GUIStyle::InitDefaults(ScriptGUIStyle& style)
{
    // Overwrites the whole record, including the unserialized floats that Draw reads as a clip
    // offset, so any earlier setting is lost.
    style = ScriptGUIStyle();
}

// Later tests override earlier ones: hover, then keyboard focus, then pressed, and disabled beats
// them all. The result refers into the style passed in, so it lives only as long as that style.
const ScriptGUIStyleState& GUIStyle::GetStyleState(const ScriptGUIStyle& style, const GUIState& state,
                                                   bool hover, bool active, bool on, bool keyboardFocus)
{
    const ScriptGUIStyleState* normal = on ? &style.m_OnNormal : &style.m_Normal;
    const ScriptGUIStyleState* chosen = normal;
    if (hover)
        chosen = on ? &style.m_OnHover : &style.m_Hover;
    if (keyboardFocus)
        chosen = on ? &style.m_OnFocused : &style.m_Focused;
    // Focus normally hides hover, but a focused state without a background gives way to the hover
    // state. With hover and focus both set and no focused background, m_Hover is chosen.
    if (keyboardFocus && !Counts(*chosen) && hover)
        chosen = on ? &style.m_OnHover : &style.m_Hover;
    // Pressed needs hover as well, so a control held down with the pointer elsewhere does not show
    // its active state.
    if (hover && active)
        chosen = on ? &style.m_OnActive : &style.m_Active;
    if (state.m_Enabled == 0)
        chosen = normal;
    // A chosen state without a background falls back to a normal one. For an "on" control that is
    // m_OnNormal if it has a background, otherwise m_Normal, which is returned even when it has
    // none.
    if (Counts(*chosen))
        return *chosen;
    if (on && Counts(style.m_OnNormal))
        return style.m_OnNormal;
    return style.m_Normal;
}

Rectf GUIStyle::SnapRect(const Rectf& rect)
{
    // Both edges are rounded and the size is taken from their difference. A rectangle at x 0.4
    // with width 10.3 ends at 10.7 and becomes 0 to 11, and a neighbour starting at 10.7 also
    // snaps to 11, so no gap or overlap appears. Rounding the width by itself would give 10.
    const float x = Floor(rect.x + 0.5f);
    const float y = Floor(rect.y + 0.5f);
    return Rectf(x, y, Floor(rect.x + rect.width + 0.5f) - x, Floor(rect.y + rect.height + 0.5f) - y);
}

Font* GUIStyle::GetFont(const ScriptGUIStyle& style)
{
    if (Font* own = dynamic_cast<Font*>(Referenced(style.m_Font.instanceID)))
        return own;
    // Without a font of its own the style uses the built-in one, which may be null too;
    // GetLineHeight and Generator both check for that.
    return GetBuiltinGUIFont();
}

float GUIStyle::GetLineHeight(const ScriptGUIStyle& style)
{
    Font* font = GetFont(style);
    if (font == nullptr)
        return 0.0f;
    // Line spacing belongs to the font's own size and is scaled to the style's: size 20 on a font
    // of size 16 with spacing 18 gives 20 * 18 / 16 = 22.5. The style's size is capped at 500, and
    // a 0 on either side means no scaling, which also avoids dividing by 0.
    if (style.m_FontSize != 0 && font->GetFontSize() != 0)
        return (float)std::min(style.m_FontSize, 500) * font->GetLineSpacing() / (float)font->GetFontSize();
    return font->GetLineSpacing();
}

TextMeshGenerator* GUIStyle::GetTextGenerator(const ScriptGUIStyle& style, const Rectf& contentRect,
                                              const GUIContent& content, const ColorRGBA& color)
{
    // Stays 0, meaning no wrapping, unless the style wraps words.
    float wrapWidth = 0.0f;
    if (style.m_WordWrap)
    {
        if (style.m_ImagePosition == kImageOnly)
            return nullptr;
        wrapWidth = contentRect.width;
        if (style.m_ImagePosition == kImageLeft && content.image != 0)
        {
            // Only an image beside the text narrows the wrap width. For a 40 by 40 image in a 100
            // by 20 rectangle the scale is 0.5, the image takes 20 and the text wraps at 80. The
            // text size is not known yet, so it is passed as zero.
            const Vector2f image = ImageSize(content);
            if (image.x > 0.0f)
            {
                // The text keeps what the scaled image leaves.
                GUIContentRects rects = CalcContentRects(style, contentRect, image, Vector2f(0.0f, 0.0f));
                wrapWidth -= rects.image.width;
            }
        }
    }
    return Generator(style, content, wrapWidth, color, style.m_FontSize, style.m_FontStyle, GetFont(style));
}

// Scales the image down to fit, works out the size of the combined block, aligns that block in the
// rectangle, then splits it into image and text. Example for an image on the left with anchor 4: a
// rectangle of 100 by 20 at the origin, image 40 by 40 and text 30 by 16 give scale 0.5, a block
// of 50 by 20 starting at x 25, the image at (25, 0) sized 20 by 20 and the text at (46, 2).
GUIContentRects GUIStyle::CalcContentRects(const ScriptGUIStyle& style, const Rectf& r, Vector2f image,
                                           Vector2f text)
{
    float iw = image.x, ih = image.y;
    const float tw = text.x, th = text.y;
    const int32_t position = style.m_ImagePosition;
    // Guards the divisions below against an image without size.
    if (iw > 0.0f && ih > 0.0f)
    {
        // The scale never exceeds 1, so a small image keeps its size instead of being enlarged.
        // Beside or above text the image gets only the room the text leaves; if the text alone is
        // too large the ratio turns negative and the clamp makes the image vanish.
        float s = 1.0f;
        if (position == kImageLeft)
            s = std::clamp(std::min((r.width - tw) / iw, r.height / ih), 0.0f, 1.0f);
        else if (position == kImageAbove)
            s = std::clamp(std::min((r.height - th) / ih, r.width / iw), 0.0f, 1.0f);
        else if (position == kImageOnly)
            s = std::min(std::min(r.width / iw, r.height / ih), 1.0f);
        iw = Floor(iw * s + 0.5f);
        ih = Floor(ih * s + 0.5f);
    }
    float cw = tw, ch = th;
    if (position == kImageLeft)
    {
        cw = iw + tw;
        ch = std::max(th, ih);
    }
    else if (position == kImageAbove)
    {
        cw = std::max(tw, iw);
        ch = ih + th;
    }
    else if (position == kImageOnly)
    {
        cw = iw;
        ch = ih;
    }
    // The block's origin is rounded to a whole pixel after alignment, which keeps text and image
    // from starting between pixels when the spare room is odd.
    const float x0 =
        Floor(style.m_ContentOffset.x + r.x + ColumnFraction(style.m_Alignment) * (r.width - cw) + 0.5f);
    const float y0 =
        Floor(style.m_ContentOffset.y + r.y + RowFraction(style.m_Alignment) * (r.height - ch) + 0.5f);
    GUIContentRects rects;
    if (position == kImageLeft)
    {
        rects.image = Rectf(x0, y0 + (ch - ih) / 2.0f, iw, ih);
        rects.text = iw > 0.0f ? Rectf(x0 + iw + 1.0f, y0 + (ch - th) / 2.0f, tw, th)
                               : Rectf(x0, y0 + (ch - th) / 2.0f, tw, th);
    }
    else if (position == kImageAbove || position == kImageOnly)
    {
        rects.image = Rectf(Floor(x0 + (cw - iw) / 2.0f + 0.5f), y0, iw, ih);
        if (position == kImageAbove)
            rects.text = Rectf(Floor(x0 + (cw - tw) / 2.0f + 0.5f), y0 + ih, tw, th);
        else
            rects.text = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    }
    else
    {
        // The part that is not shown gets an empty rectangle, and Draw skips a part whose width is
        // 0.
        rects.image = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
        rects.text = Rectf(x0, y0, tw, th);
    }
    return rects;
}

// Does not look at the event type, so callers decide when to draw; DrawLabel makes that check
// itself. Fixed sizes replace those of the position before snapping and culling.
void GUIStyle::Draw(const ScriptGUIStyle& style, GUIState& state, const Rectf& position,
                    const GUIContent& content, bool hover, bool active, bool on, bool keyboardFocus)
{
    Rectf rect = position;
    if (style.m_FixedWidth != 0.0f)
        rect.width = style.m_FixedWidth;
    if (style.m_FixedHeight != 0.0f)
        rect.height = style.m_FixedHeight;
    rect = SnapRect(rect);
    const Rectf& visible = state.m_Clip.GetVisibleRect();
    // Only the vertical extent is culled, which is what long scrolled lists need; a control off to
    // the side is left to the clip rectangle.
    if (rect.GetYMax() < visible.y || rect.y > visible.GetYMax())
        return;
    // GUIWindowState clears hoverAllowed on repaint while a window covers the mouse, so controls
    // behind it do not light up.
    const bool hoverAllowed = state.m_IDState == nullptr || state.m_IDState->hoverAllowed != 0;
    const ScriptGUIStyleState& chosen =
        GetStyleState(style, state, hover && hoverAllowed, active, on, keyboardFocus);
    const bool disabled = state.m_Enabled == 0;

    // Background.
    SetGUIClipRect(visible);
    if (Texture* background = TextureOf(chosen.m_Background.instanceID))
    {
        ColorRGBA color = Multiply(state.m_Color, state.m_BackgroundColor);
        if (disabled)
            color.a *= 0.5f;
        // Overflow enlarges the background alone: with left 2 and right 3, a rectangle at x 10 of
        // width 100 is painted from x 8 with width 105. The content is still laid out from the
        // original rectangle.
        const Rectf grown(rect.x - (float)style.m_Overflow.m_Left, rect.y - (float)style.m_Overflow.m_Top,
                          rect.width + (float)(style.m_Overflow.m_Left + style.m_Overflow.m_Right),
                          rect.height + (float)(style.m_Overflow.m_Top + style.m_Overflow.m_Bottom));
        DrawGUITexture(grown, background, style.m_Border.m_Left, style.m_Border.m_Right, style.m_Border.m_Top,
                       style.m_Border.m_Bottom, Pack(color), GetGUIBlendMaterial());
        ++gBackgroundDraws;
    }

    // Content.
    ColorRGBA imageColor = Multiply(state.m_Color, state.m_ContentColor);
    // The state's content colour tints both text and image, while the background used its own tint
    // above. Disabled controls are drawn at half alpha.
    ColorRGBA textColor = Multiply(chosen.m_TextColor, imageColor);
    if (disabled)
    {
        imageColor.a *= 0.5f;
        textColor.a *= 0.5f;
    }
    const Rectf contentRect(rect.x + (float)style.m_Padding.m_Left, rect.y + (float)style.m_Padding.m_Top,
                            rect.width - (float)(style.m_Padding.m_Left + style.m_Padding.m_Right),
                            rect.height - (float)(style.m_Padding.m_Top + style.m_Padding.m_Bottom));
    TextMeshGenerator* generator = nullptr;
    Vector2f textSize(0.0f, 0.0f);
    if (style.m_ImagePosition != kImageOnly && HasText(content))
    {
        generator = GetTextGenerator(style, contentRect, content, textColor);
        // The measured size must be known before CalcContentRects, since it decides both the
        // alignment and the room left for the image.
        if (generator != nullptr)
            textSize = Vector2f(generator->GetRect().width, generator->GetRect().height);
    }
    Texture* image = style.m_ImagePosition != kTextOnly ? TextureOf(content.image) : nullptr;
    const Vector2f imageSize = image != nullptr
                                   ? Vector2f((float)image->GetDataWidth(), (float)image->GetDataHeight())
                                   : Vector2f(0, 0);
    const GUIContentRects rects = CalcContentRects(style, contentRect, imageSize, textSize);
    const float contentWidth = rects.image.width + rects.text.width;
    const float contentHeight = std::max(rects.image.height, rects.text.height);
    // The clip is narrowed only when the content overflows the padded area; content that fits is
    // drawn with the wider visible clip.
    if (style.m_TextClipping != 0 && (contentRect.width < contentWidth || contentRect.height < contentHeight))
    {
        // The clip offset is the record's unstored pair of floats.
        Vector2f clipOffset(0.0f, 0.0f);
        static_assert(sizeof(style.m_Unserialized) == sizeof(clipOffset));
        std::memcpy(&clipOffset, style.m_Unserialized, sizeof(clipOffset));
        // The clip window moves along with the content offset, so shifted content is cut at the
        // shifted edges.
        const Rectf moved(contentRect.x + style.m_ContentOffset.x + clipOffset.x,
                          contentRect.y + style.m_ContentOffset.y + clipOffset.y, contentRect.width,
                          contentRect.height);
        const Rectf clip = Intersect(moved, visible);
        if (clip.width <= 0.0f || clip.height <= 0.0f)
        {
            // Nothing would be visible, so text and image are skipped, but the shared clip must be
            // restored before leaving.
            SetGUIClipRect(visible);
            return;
        }
        SetGUIClipRect(clip);
    }
    if (generator != nullptr && rects.text.width > 0.0f)
        DrawTextMeshClipped(*generator, rects.text);
    if (image != nullptr && rects.image.width > 0.0f)
        DrawGUITexture(rects.image, image, Pack(imageColor), GetGUIBlendMaterial());
    SetGUIClipRect(visible);
}

void GUIStyle::DrawWithControl(const ScriptGUIStyle& style, GUIState& state, const Rectf& position,
                               const GUIContent& content, int32_t controlID, bool on)
{
    const InputEvent& event = state.GetCurrentEvent();
    const int32_t hot = state.m_IDState != nullptr ? state.m_IDState->hotControl : 0;
    const bool over = GUIRectContains(position, event.mousePosition);
    bool hover = false;
    if (over && state.m_Clip.IsMouseInsideClip())
    {
        // Set whenever the pointer is over the control, even while another control is hot, so it
        // is wider than the hover flag.
        state.m_MouseUsed = 1;
        // While control 7 is held, control 9 shows no hover as the pointer crosses it; only the
        // hot control, or any control when none is hot, may react.
        hover = hot == controlID || hot == 0;
    }
    const bool enabled = state.m_Enabled != 0;
    // Dragging off a held control drops the pressed look, and moving back restores it as long as
    // the control stays hot.
    const bool active = hot == controlID && over && enabled;
    const bool focus = state.m_KeyboardControl == controlID && enabled && state.m_WindowFocus != 0;
    Draw(style, state, position, content, hover, active, on, focus);
    if (content.tooltip.GetLength() > 0)
    {
        // A held control keeps its tooltip even when the pointer has left it. The string is
        // allocated at the first tooltip and reused, and a control drawn later replaces the text
        // of an earlier one.
        if (hot == controlID || hover)
        {
            if (state.m_Tooltip == nullptr)
                state.m_Tooltip = VexelNew<UTF16String>(kMemManager);
            state.m_Tooltip->CopyFrom(content.tooltip);
        }
        if (focus)
        {
            if (state.m_KeyboardTooltip == nullptr)
                state.m_KeyboardTooltip = VexelNew<UTF16String>(kMemManager);
            state.m_KeyboardTooltip->CopyFrom(content.tooltip);
        }
    }
}

void GUIStyle::DrawLabel(GUIState& state, const Rectf& position, const GUIContent& content,
                         const ScriptGUIStyle& style)
{
    if (state.GetCurrentEvent().type != kGUIRepaint)
        return;
    Draw(style, state, position, content, false, false, false, false);
    // The pointer must also lie in the visible rectangle, otherwise a label scrolled out of view
    // would still show its tooltip.
    if (content.tooltip.GetLength() > 0 && GUIRectContains(position, state.GetCurrentEvent().mousePosition) &&
        GUIRectContains(state.m_Clip.GetVisibleRect(), state.GetCurrentEvent().mousePosition))
    {
        if (state.m_Tooltip == nullptr)
            state.m_Tooltip = VexelNew<UTF16String>(kMemManager);
        state.m_Tooltip->CopyFrom(content.tooltip);
    }
}

Vector2f GUIStyle::CalcSize(const ScriptGUIStyle& style, const GUIContent& content)
{
    // With both sizes fixed the answer is known, and no text needs to be generated.
    if (style.m_FixedWidth != 0.0f && style.m_FixedHeight != 0.0f)
        return Vector2f(style.m_FixedWidth, style.m_FixedHeight);
    float tw = 0.0f, th = 0.0f;
    const bool text = HasText(content) && style.m_ImagePosition != kImageOnly;
    if (text)
    {
        // Measured without wrapping, whatever the style says; CalcHeight is the call that takes a
        // width into account.
        if (TextMeshGenerator* generator = Generator(style, content, 0.0f, ColorRGBA(1, 1, 1, 1),
                                                     style.m_FontSize, style.m_FontStyle, GetFont(style)))
        {
            tw = generator->GetRect().width;
            th = generator->GetRect().height;
        }
    }
    Vector2f image(0.0f, 0.0f);
    const bool hasImage = content.image != 0 && style.m_ImagePosition != kTextOnly;
    if (hasImage)
        image = ImageSize(content);
    float w = tw, h = th;
    // Combines the parts along the axis the image position implies, using the image's full size
    // without scaling. Text of 40 by 16 beside a 16 by 16 image gives 56 by 16, and padding of 4
    // on each side makes that 64 by 24.
    switch (style.m_ImagePosition)
    {
    case kImageLeft:
        w = tw + image.x;
        h = std::max(th, image.y);
        break;
    case kImageAbove:
        w = std::max(image.x, tw);
        h = th + image.y;
        break;
    case kImageOnly:
        w = image.x;
        h = image.y;
        break;
    default:
        break;
    }
    // Empty content still gets one line of height, so an empty control does not collapse to its
    // padding.
    if (style.m_ImagePosition != kImageOnly && content.image == 0 && !HasText(content))
        h = GetLineHeight(style);
    // Each fixed dimension is taken as it is, without padding; padding is added only to measured
    // ones.
    return Vector2f(
        style.m_FixedWidth != 0.0f ? style.m_FixedWidth
                                   : w + (float)(style.m_Padding.m_Left + style.m_Padding.m_Right),
        style.m_FixedHeight != 0.0f ? style.m_FixedHeight
                                    : h + (float)(style.m_Padding.m_Top + style.m_Padding.m_Bottom));
}

float GUIStyle::CalcHeight(const ScriptGUIStyle& style, const GUIContent& content, float width)
{
    if (style.m_FixedHeight != 0.0f)
        return style.m_FixedHeight;
    float th = 0.0f;
    if (style.m_ImagePosition != kImageOnly)
    {
        // Empty text measures as one line.
        static const UTF16Char kSpace[] = {' '};
        // The caller's content is const, so a stand-alone copy takes the space when there is no
        // text. The image is carried over because GetTextGenerator subtracts its width when
        // wrapping.
        GUIContent measured;
        if (HasText(content))
            measured.text.AssignFromScriptingString(content.text.GetData(), content.text.GetLength());
        else
            measured.text.AssignFromScriptingString(kSpace, 1);
        measured.image = content.image;
        if (TextMeshGenerator* generator =
                GetTextGenerator(style, Rectf(0.0f, 0.0f, width, 1000.0f), measured, ColorRGBA(1, 1, 1, 1)))
            th = generator->GetRect().height;
    }
    const float ih = content.image != 0 && style.m_ImagePosition != kTextOnly ? ImageSize(content).y : 0.0f;
    float h = th;
    switch (style.m_ImagePosition)
    {
    case kImageLeft:
        h = std::max(th, ih);
        break;
    case kImageAbove:
        h = ih + th;
        break;
    case kImageOnly:
        h = ih;
        break;
    default:
        break;
    }
    return h + (float)(style.m_Padding.m_Top + style.m_Padding.m_Bottom);
}

void GUIStyle::CalcMinMaxWidth(const ScriptGUIStyle& style, const GUIContent& content, float& minWidth,
                               float& maxWidth)
{
    if (style.m_FixedWidth != 0.0f)
    {
        // A fixed width leaves layout no freedom, so both limits are equal and padding is not
        // added.
        minWidth = maxWidth = style.m_FixedWidth;
        return;
    }
    float w = 0.0f;
    if (HasText(content) && style.m_ImagePosition != kImageOnly)
    {
        const bool ownFont = Referenced(style.m_Font.instanceID) != nullptr;
        if (TextMeshGenerator* generator =
                Generator(style, content, 0.0f, ColorRGBA(1, 1, 1, 1), ownFont ? style.m_FontSize : 0,
                          ownFont ? style.m_FontStyle : 0, GetFont(style)))
            w = generator->GetRect().width;
    }
    maxWidth = w;
    // Wrapping text can shrink to 32 but no further, and shorter text keeps its own width: 200
    // gives 32 to 200, while 20 gives 20 to 20.
    minWidth = style.m_WordWrap ? std::min(w, 32.0f) : w;
    if (content.image != 0 && style.m_ImagePosition != kTextOnly)
    {
        const float iw = ImageSize(content).x;
        if (style.m_ImagePosition == kImageOnly)
            minWidth = maxWidth = iw;
        else if (style.m_ImagePosition == kImageAbove)
        {
            minWidth = std::max(minWidth, iw);
            maxWidth = std::max(maxWidth, iw);
        }
        else
        {
            // Beside the text the image adds to both limits. Continuing with 32 to 200, an image
            // 16 wide gives 48 to 216, and padding of 4 on each side ends at 56 to 224.
            minWidth += iw;
            maxWidth += iw;
        }
    }
    const float padding = (float)(style.m_Padding.m_Left + style.m_Padding.m_Right);
    minWidth += padding;
    maxWidth += padding;
}
