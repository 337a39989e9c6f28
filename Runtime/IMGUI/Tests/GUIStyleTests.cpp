// Styles without a device: state choice, rectangle snapping, content placement and sizes measured
// with a real font through the text module.
#include "Runtime/IMGUI/GUIResources.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Text/Tests/TextTestFixture.h"
#include "Runtime/Text/TextRenderingModule.h"

namespace
{
// Checks the static GUIStyle functions on style records filled in by hand, along with the matrix
// that SetupGUIClipDevice publishes to shaders. Styles refer to fonts and textures by instance ID,
// so a test creates the object first and stores its ID in the record. The fixture adds the text
// module and a GUIState to the font support of TextTest, because measuring needs the module and
// choosing a state reads whether the GUI is enabled. Snapping, content placement and the clip
// matrix need none of that and run as plain tests.
class GUIStyleTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        // Created after the base fixture is set up and destroyed before it is torn down, so the
        // module exists only while the base fixture does.
        CreateTextRenderingModule();
        m_State.m_IDState = &m_IDs;
    }
    void TearDown() override
    {
        DestroyTextRenderingModule();
        TextTest::TearDown();
    }
    // Only the instance ID is returned, which is what a style state's background field holds.
    int32_t MakeTexture()
    {
        Texture2D* texture = CreateTexture2DFromCode(4, kMemBaseObject);
        texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1, 1, 0);
        return texture->GetInstanceID();
    }

    GUIControlIDState m_IDs;
    GUIState m_State;
};

TEST(GUIStyleSnap, RectanglesSnapToWholePixels)
{
    struct Case
    {
        Rectf in;
        Rectf out;
    };
    // The edges are rounded, not the size. In the first case 10.4 becomes 10 and the right edge
    // 30.8 becomes 31, so the width is 21 although 20.4 alone would round to 20. Halves round up:
    // 10.5 gives 11 and 11.5 gives 12, width 1. In the last case the edges -0.6 and -0.4 become -1
    // and 0.
    const Case cases[] = {
        {Rectf(10.4f, 0.0f, 20.4f, 5.0f), Rectf(10.0f, 0.0f, 21.0f, 5.0f)},
        {Rectf(10.5f, 2.5f, 1.0f, 1.0f), Rectf(11.0f, 3.0f, 1.0f, 1.0f)},
        {Rectf(-0.6f, -0.4f, 0.2f, 0.0f), Rectf(-1.0f, 0.0f, 1.0f, 0.0f)},
    };
    for (const Case& c : cases)
    {
        const Rectf snapped = GUIStyle::SnapRect(c.in);
        EXPECT_EQ(snapped, c.out) << c.in.x << " " << c.in.width;
    }
}

TEST_F(GUIStyleTest, StateCountsOnlyWithABackground)
{
    ScriptGUIStyle style;
    style.m_Normal.m_Background.instanceID = MakeTexture();
    // The hover state has only another text colour.
    style.m_Hover.m_TextColor = ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f);
    style.m_Active.m_Background.instanceID = MakeTexture();
    style.m_Focused.m_Background.instanceID = MakeTexture();
    style.m_OnNormal.m_Background.instanceID = MakeTexture();
    struct Case
    {
        bool hover, active, on, focus, enabled;
        const ScriptGUIStyleState* expected;
    };
    // Hover alone falls back to normal because the hover state has no background. Active counts
    // only together with hover, and a disabled GUI ignores both. With "on" set, hover and active
    // still give m_OnNormal, as no other "on" state was given a background.
    const Case cases[] = {
        {true, false, false, false, true, &style.m_Normal},
        {true, true, false, false, true, &style.m_Active},
        {false, true, false, false, true, &style.m_Normal},
        {false, false, false, true, true, &style.m_Focused},
        {true, true, false, false, false, &style.m_Normal},
        {false, false, true, false, true, &style.m_OnNormal},
        {true, true, true, false, true, &style.m_OnNormal},
    };
    for (const Case& c : cases)
    {
        m_State.m_Enabled = c.enabled ? 1 : 0;
        // Addresses are compared, so the function must return the state inside the style itself
        // and not an equal one.
        EXPECT_EQ(&GUIStyle::GetStyleState(style, m_State, c.hover, c.active, c.on, c.focus), c.expected)
            << c.hover << c.active << c.on << c.focus << c.enabled;
    }
}

TEST_F(GUIStyleTest, CalcSizeOfEmptyContentIsPaddingAndOneLine)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16, kDejaVuSans);
    ScriptGUIStyle style;
    style.m_Font.instanceID = font->GetInstanceID();
    style.m_Padding = ScriptRectOffset{3, 4, 5, 6};
    const GUIContent empty;
    // Stops the test if the font could not be measured; with a line height of 0 the size check
    // below would prove nothing about the line.
    ASSERT_GT(GUIStyle::GetLineHeight(style), 0.0f);
    const Vector2f size = GUIStyle::CalcSize(style, empty);
    // The padding is given as left, right, top, bottom: 3 + 4 = 7 across and 5 + 6 = 11 down,
    // added to one line.
    EXPECT_EQ(size.x, 7.0f);
    EXPECT_EQ(size.y, GUIStyle::GetLineHeight(style) + 11.0f);
    // Fixed sizes win outright.
    style.m_FixedWidth = 40.0f;
    style.m_FixedHeight = 12.0f;
    // The fixed size already is the whole size: padding is not added to 40 by 12.
    const Vector2f fixed = GUIStyle::CalcSize(style, empty);
    EXPECT_EQ(fixed.x, 40.0f);
    EXPECT_EQ(fixed.y, 12.0f);
}

TEST_F(GUIStyleTest, CalcSizeOfTextAddsPadding)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16, kDejaVuSans);
    ScriptGUIStyle style;
    style.m_Font.instanceID = font->GetInstanceID();
    style.m_Padding = ScriptRectOffset{2, 2, 1, 1};
    GUIContent content;
    const UTF16String text("Hello");
    content.text.AssignFromScriptingString(text.GetData(), text.GetLength());
    const Vector2f size = GUIStyle::CalcSize(style, content);
    // The 4 is the left and right padding. The 20 is a loose lower bound for five letters at size
    // 16, so the test does not depend on exact glyph widths.
    EXPECT_GT(size.x, 4.0f + 20.0f);
    EXPECT_GT(size.y, 2.0f);
    float minimum = 0.0f, maximum = 0.0f;
    GUIStyle::CalcMinMaxWidth(style, content, minimum, maximum);
    // Without word wrap the text cannot be narrowed, so the minimum, the maximum and the measured
    // width are equal.
    EXPECT_EQ(maximum, size.x);
    EXPECT_EQ(minimum, size.x);
    style.m_WordWrap = true;
    GUIStyle::CalcMinMaxWidth(style, content, minimum, maximum);
    // The cap of 32 applies to the text without its padding of 4. A text 38 wide has a maximum of
    // 42 and a minimum of 32 + 4 = 36; one 25 wide stays at 29 for both.
    EXPECT_EQ(minimum, std::min(maximum - 4.0f, 32.0f) + 4.0f);
}

TEST_F(GUIStyleTest, CalcHeightCountsOneLineForEmptyTextAndWrapsNarrowWidths)
{
    Font* font = MakeDynamicFont({"DejaVu Sans"}, 16, kDejaVuSans);
    ScriptGUIStyle style;
    style.m_Font.instanceID = font->GetInstanceID();
    style.m_Padding = ScriptRectOffset{0, 0, 2, 3};
    const GUIContent empty;
    // One line plus the vertical padding of 2 + 3 = 5, which is why 5 is taken off below to get
    // the bare line height.
    const float oneLine = GUIStyle::CalcHeight(style, empty, 200.0f);
    EXPECT_GT(oneLine, 5.0f);
    GUIContent content;
    const UTF16String text("several words that cannot fit on one narrow line");
    content.text.AssignFromScriptingString(text.GetData(), text.GetLength());
    EXPECT_EQ(GUIStyle::CalcHeight(style, content, 60.0f), oneLine);
    style.m_WordWrap = true;
    // At width 60 the words must need more than two lines. With a line height of 19, oneLine is 24
    // and the result has to exceed 2 * 19 + 5 = 43.
    EXPECT_GT(GUIStyle::CalcHeight(style, content, 60.0f), 2.0f * (oneLine - 5.0f) + 5.0f);
    style.m_FixedHeight = 9.0f;
    EXPECT_EQ(GUIStyle::CalcHeight(style, content, 60.0f), 9.0f);
}

TEST(GUIStyleRects, ContentPlacementByImagePositionAndAlignment)
{
    struct Case
    {
        int32_t position;
        int32_t alignment;
        Vector2f image, text;
        Rectf expectedImage, expectedText;
    };
    // The rectangle spans x 10 to 110 and y 20 to 60. In the first case the text starts at 10 + 16
    // + 1 = 27 and is centred on the image, 20 + (16 - 10) / 2 = 23. In the third the column is 30
    // wide and 20 high, so it starts at (80, 40), with the image at 80 + (30 - 10) / 2 = 90.
    const Rectf r(10.0f, 20.0f, 100.0f, 40.0f);
    const Case cases[] = {
        // Upper left, image left of the text with a pixel between.
        {kImageLeft, 0, {16, 16}, {30, 10}, Rectf(10, 20, 16, 16), Rectf(27, 23, 30, 10)},
        // Middle centre, text only.
        {kTextOnly, 4, {0, 0}, {30, 10}, Rectf(0, 0, 0, 0), Rectf(45, 35, 30, 10)},
        // Lower right, image above: both centred in the content column.
        {kImageAbove, 8, {10, 10}, {30, 10}, Rectf(90, 40, 10, 10), Rectf(80, 50, 30, 10)},
        // Image only, too tall: scaled to the height.
        {kImageOnly, 0, {80, 80}, {0, 0}, Rectf(10, 20, 40, 40), Rectf(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        ScriptGUIStyle style;
        style.m_ImagePosition = c.position;
        style.m_Alignment = c.alignment;
        // A part that the image position leaves out comes back as an all-zero rectangle.
        const GUIContentRects rects = GUIStyle::CalcContentRects(style, r, c.image, c.text);
        EXPECT_EQ(rects.image, c.expectedImage) << c.position << " " << c.alignment;
        EXPECT_EQ(rects.text, c.expectedText) << c.position << " " << c.alignment;
    }
}
} // namespace

// The clip shaders read the clip matrix as a built-in value: setting a clip rectangle must land
// there, mapping the rectangle's corners to the inside of the clip texture's transparent ring.
TEST(GUIClipRect, TheClipMatrixIsTheBuiltinValueTheShadersRead)
{
    int32_t index = -1;
    // An assertion, because the index is used to address the matrix array right after.
    ASSERT_TRUE(FindBuiltinMatrixParam("_GUIClipTextureMatrix", &index));
    // Clears what an earlier test may have left in this global value, so only the call below can
    // make the checks pass.
    GetBuiltinShaderParamValues().matrices[index] = Matrix4x4f();
    GUIClipEntry top;
    top.visible = Rectf(30.0f, 40.0f, 200.0f, 100.0f);
    top.scroll = Vector2f(0.0f, 0.0f);
    // Drawn in the clip's own space: the device's world matrix moves it to (30, 40).
    SetupGUIClipDevice(Matrix4x4f(), top, Rectf(0.0f, 0.0f, 200.0f, 100.0f));
    const Matrix4x4f& clip = GetBuiltinShaderParamValues().matrices[index];
    // The corners map to 1/16 and 15/16, leaving a sixteenth of the texture on each side. For x =
    // 130 that is 0.0625 + (130 - 30) / 200 * 0.875 = 0.5.
    const struct
    {
        Vector3f world;
        float u, v;
    } cases[] = {{Vector3f(30.0f, 40.0f, 0.0f), 0.0625f, 0.0625f},
                 {Vector3f(230.0f, 140.0f, 0.0f), 0.9375f, 0.9375f},
                 {Vector3f(130.0f, 90.0f, 0.0f), 0.5f, 0.5f}};
    for (const auto& c : cases)
    {
        const Vector3f uv = clip.MultiplyPoint3(c.world);
        EXPECT_NEAR(uv.x, c.u, 1e-5f) << c.world.x;
        EXPECT_NEAR(uv.y, c.v, 1e-5f) << c.world.y;
    }
}
