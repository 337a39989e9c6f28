// Cached text meshes and the text rendering module: the cache key, the 5-frame purge, the mesh a
// generator builds, carets, a missing default font, and the module's slot and hooks.
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/ModuleInitCallbacks.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Text/Tests/TextTestFixture.h"
#include "Runtime/Text/TextLayout.h"
#include "Runtime/Text/TextRenderingModule.h"
#include "Tests/Support/LogCapture.h"

namespace
{
const PackedColorRGBA kWhite(255, 255, 255, 255);

// The generators live in a cache shared by the whole process. The absolute counts in these tests
// hold because TextTest::TearDown empties it after each one.
class TextMeshTest : public TextTest
{
protected:
    void SetUp() override
    {
        TextTest::SetUp();
        m_Font = MakeDynamicFont({"DejaVu Sans"}, 16);
    }

    // Arguments a test does not vary are fixed here, so two calls differ only where the test wants
    // them to. The reference points into the cache and dies when the generator is purged or
    // DestroyAll runs.
    TextMeshGenerator& Get(const char* text, int32_t anchor = 0, int32_t alignment = 0,
                           PackedColorRGBA color = kWhite, bool pixelCorrect = true, float width = 0.0f)
    {
        return TextMeshGenerator::Get(Utf16(text), m_Font, anchor, alignment, false, pixelCorrect, color,
                                      width, 4.0f, 1.0f, 1.0f, 0, 0);
    }

    Font* m_Font = nullptr;
};

TEST_F(TextMeshTest, EqualRequestsShareOneGenerator)
{
    TextMeshGenerator& first = Get("Label");
    EXPECT_EQ(&Get("Label"), &first);
    // One step of alpha is enough for a separate generator, since the colour is baked into the
    // vertices.
    EXPECT_NE(&Get("Label", 0, 0, PackedColorRGBA(255, 255, 255, 254)), &first);
    EXPECT_NE(&Get("Label", 3, 0), &first);
    EXPECT_NE(&Get("Label2"), &first);
    EXPECT_NE(&Get("Label", 0, 0, kWhite, false), &first);
    // Anchor 9 takes any anchor.
    EXPECT_EQ(&Get("Label", 9, 1), &first);
    // The five are the first, the one with alpha 254, anchor 3, "Label2" and the one that is not
    // pixel correct. The request with anchor 9 added none, although it also asked for another
    // alignment.
    EXPECT_EQ(TextMeshGenerator::GetCount(), 5u);
    // Alignment 3 comes from the anchor's column.
    EXPECT_EQ(Get("Aligned", 5, 3).GetAlignment(), 2);
    // No "Nine" is cached yet, so anchor 9 has nothing to match and a new generator is made with
    // anchor 0.
    EXPECT_EQ(Get("Nine", 9, 3).GetAnchor(), 0);
}

TEST_F(TextMeshTest, GeneratorsUnusedForMoreThanFiveFramesGo)
{
    NextFrame();
    Get("kept");
    Get("dropped");
    // The last frame in which "dropped" was requested; its age is counted from here.
    const int32_t asked = m_Time->GetFrameCount();
    // The age runs from 1 to 5 and the generator stays, so an age of exactly 5 is not yet too old.
    // At asked + 6 it goes.
    for (int32_t frame = 1; frame <= 5; ++frame)
    {
        NextFrame();
        // A request renews the generator's age, so it has to come before the purge of the same
        // frame.
        Get("kept");
        DestroyUnusedTextMeshGenerators();
        ASSERT_EQ(TextMeshGenerator::GetCount(), 2u) << "frame " << asked + frame;
    }
    NextFrame();
    Get("kept");
    DestroyUnusedTextMeshGenerators();
    EXPECT_EQ(TextMeshGenerator::GetCount(), 1u);
    EXPECT_EQ(m_Time->GetFrameCount(), asked + 6);
}

TEST_F(TextMeshTest, TheMeshHoldsTheLaidOutGlyphs)
{
    TextMeshGenerator& generator = Get("Hi there", 0, 0, PackedColorRGBA(10, 20, 30, 40));
    Mesh* mesh = generator.GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetHideFlags(), kHideFlagsEngineInternal);
    // "Hi there" has eight characters, and the closing caret adds a ninth quad.
    EXPECT_EQ(mesh->GetVertexCount(), 4u * 9u);
    // 13 is binary 1101, which means channels 0, 2 and 3. Channel 2 is the one read as colour
    // below.
    EXPECT_EQ(mesh->GetChannelMask(), 13u);
    EXPECT_EQ(mesh->GetVertexData().GetStream(0).stride, 24);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    // Seven glyphs, two triangles each; the blank and the end have none.
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 7u * 6u);
    const Rectf& rect = generator.GetRect();
    EXPECT_GT(rect.width, 0.0f);
    EXPECT_EQ(rect.height, std::floor(m_Font->GetLineSpacing() + 0.5f));
    // The bounds run from 0 to the width of the rectangle, so their centre is at half of it. An
    // extent is half a side, hence the same factor for the height.
    EXPECT_FLOAT_EQ(mesh->GetLocalAABB().GetCenter().x, rect.width * 0.5f);
    EXPECT_FLOAT_EQ(mesh->GetLocalAABB().GetExtent().y, rect.height * 0.5f);
    const uint8_t* colour = mesh->GetVertexData().GetChannelPointer(2);
    EXPECT_EQ(colour[0], 10);
    EXPECT_EQ(colour[3], 40);
    EXPECT_EQ(generator.GetCaretPositions().size(), 9u);
    // Materials of quad tags become submeshes.
    TextMeshGenerator& quads = TextMeshGenerator::Get(Utf16("a<quad material=1>"), m_Font, 0, 0, true, true,
                                                      kWhite, 0.0f, 4.0f, 1.0f, 1.0f, 0, 0);
    ASSERT_NE(quads.GetMesh(), nullptr);
    // Material 0 holds the letters and material 1 the image, which has a single quad of six
    // indices.
    EXPECT_EQ(quads.GetMesh()->GetSubMeshCount(), 2);
    EXPECT_EQ(quads.GetMesh()->GetSubMesh(1).indexCount, 6u);
}

TEST_F(TextMeshTest, RawOffsetFollowsTheAnchor)
{
    // The odd width and height give halves that are not whole, so the rounding for pixel-correct
    // text shows: 10 + 50.5 = 60.5 becomes 61.
    const Rectf box(10.0f, 20.0f, 101.0f, 51.0f);
    // A y of -1 stands for the middle and -2 for the bottom. Both depend on the height of the
    // laid-out text and are worked out in the loop.
    const struct
    {
        int32_t anchor;
        float x, y;
    } cases[] = {{0, 10, 20}, {1, 60.5f, 20}, {2, 111, 20}, {3, 10, -1}, {8, 111, -2}, {9, 0, 0}};
    for (bool pixelCorrect : {false, true})
    {
        for (const auto& test : cases)
        {
            TextMeshGenerator& generator = Get("Offset", test.anchor, 3, kWhite, pixelCorrect);
            const float height = generator.GetRect().height;
            float y = test.y;
            // With a text height of 19 the middle is 20 + (51 - 19) / 2 = 36 and the bottom 20 +
            // 51 - 19 = 52.
            if (test.y == -1.0f)
                y = 20.0f + (51.0f - height) * 0.5f;
            else if (test.y == -2.0f)
                y = 20.0f + 51.0f - height;
            float x = test.x;
            // Only pixel-correct generators round the offset; the others keep the fraction.
            if (pixelCorrect && test.anchor != 9)
            {
                x = std::floor(x + 0.5f);
                y = std::floor(y + 0.5f);
            }
            const Vector2f offset = generator.GetRawTextOffset(box);
            if (test.anchor == 9)
            {
                // Stored as anchor 0.
                EXPECT_EQ(offset.x, 10.0f);
                continue;
            }
            EXPECT_EQ(offset.x, x) << test.anchor << " " << pixelCorrect;
            EXPECT_EQ(offset.y, y) << test.anchor << " " << pixelCorrect;
        }
    }
}

TEST_F(TextMeshTest, CaretsAtPointsAndPointsAtCarets)
{
    TextMeshGenerator& generator = Get("ab cd\nef gh");
    const Rectf box(100.0f, 50.0f, 300.0f, 100.0f);
    const dynamic_array<Vector2f>& carets = generator.GetCaretPositions();
    // The line break counts as a character: eleven characters and the closing caret. Carets 0-5
    // belong to the first line and 6-11 to the second.
    ASSERT_EQ(carets.size(), 12u);
    const Vector2f second = generator.GetCursorPosition(box, 1);
    // Carets are stored relative to the text, and the corner of the box is added on each query, so
    // one generator can serve many boxes.
    EXPECT_EQ(second.x, 100.0f + carets[1].x);
    EXPECT_EQ(second.y, 50.0f + carets[1].y);
    // Indices outside the text are clamped to the first and last caret.
    EXPECT_EQ(generator.GetCursorPosition(box, -5).x, 100.0f + carets[0].x);
    EXPECT_EQ(generator.GetCursorPosition(box, 999).x, 100.0f + carets[11].x);
    // Two pixels below the top of the second line, so the point is clearly inside it.
    const float lineTwo = 50.0f + carets[6].y + 2.0f;
    const float lineOne = 50.0f + 2.0f;
    // The nearer caret wins: 0.4 of the way across 'd' still gives 4, and 0.6 gives 5. Index 5 is
    // the line break, the last caret of the first line, so a point far to the right stays on its
    // own line.
    const struct
    {
        Vector2f point;
        int32_t index;
    } cases[] = {
        {{100.0f + carets[1].x + 1.0f, lineOne}, 1},
        {{100.0f + carets[4].x + 0.4f * (carets[5].x - carets[4].x), lineOne}, 4},
        {{100.0f + carets[4].x + 0.6f * (carets[5].x - carets[4].x), lineOne}, 5},
        // Left of a line's first caret: its first index; right of its last: its last index.
        {{0.0f, lineTwo}, 6},
        {{-500.0f, lineOne}, 0},
        {{900.0f, lineOne}, 5},
        {{900.0f, lineTwo}, 11},
    };
    for (const auto& test : cases)
        EXPECT_EQ(generator.GetCursorIndexAtPosition(box, test.point), test.index)
            << test.point.x << ", " << test.point.y;
}

TEST_F(TextMeshTest, WithoutAnyFontTheMeshStaysEmptyAndThatIsReportedOnce)
{
    LogCapture log;
    TextMeshGenerator& first = TextMeshGenerator::Get(Utf16("no font"), nullptr, 0, 0, false, true, kWhite,
                                                      0.0f, 4.0f, 1.0f, 1.0f, 0, 0);
    TextMeshGenerator& second = TextMeshGenerator::Get(Utf16("still none"), nullptr, 0, 0, false, true,
                                                       kWhite, 0.0f, 4.0f, 1.0f, 1.0f, 0, 0);
    // Two separate requests run into the missing font, so the single message below shows that it
    // is not repeated for each text.
    EXPECT_NE(&first, &second);
    ASSERT_NE(first.GetMesh(), nullptr);
    EXPECT_EQ(first.GetMesh()->GetVertexCount(), 0u);
    EXPECT_EQ(first.GetFontInstanceID(), 0);
    EXPECT_EQ(CountOccurrences(log.Text(), "the default font \"Arial.ttf\" is missing"), 1u);
    // A query on the empty mesh must still return a usable index.
    EXPECT_EQ(first.GetCursorIndexAtPosition(Rectf(0, 0, 10, 10), Vector2f(3, 3)), 0);
}

TEST_F(TextMeshTest, ObjectsDestroyedFirstLeaveTheCacheSafe)
{
    TextMeshGenerator& generator = Get("gone");
    ASSERT_NE(generator.GetMesh(), nullptr);
    // The mesh is an ordinary object that others can delete while the cache still holds its
    // generator.
    DeleteObject(generator.GetMesh());
    // The generator must report null and not a stale pointer, and DestroyAll must then cope with a
    // generator that has no mesh.
    EXPECT_EQ(generator.GetMesh(), nullptr);
    TextMeshGenerator::DestroyAll();
    EXPECT_EQ(TextMeshGenerator::GetCount(), 0u);
}

TEST_F(TextMeshTest, TheModuleFillsItsSlotAndHooks)
{
    // The fixture does not create the module, so the slot is empty until the call below.
    ASSERT_EQ(GetITextRendering(), nullptr);
    CreateTextRenderingModule();
    ITextRendering* module = GetITextRendering();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetPlayerLoopHooks().FrameStartTextHook, &DestroyUnusedTextMeshGenerators);
    // Taken after the module was created, so its own callback is included, and destroying the
    // module must bring the count down by one.
    const uint32_t sceneCallbacks = EngineCallbackRegistry::Get().m_SceneLoaded.GetCount();
    EXPECT_GE(sceneCallbacks, 1u);

    const UTF16String text = Utf16("through the slot");
    TextMeshGenerator* generator =
        module->GetTextMeshGenerator(text, m_Font, 0, 0, false, true, kWhite, 0.0f, 4.0f, 1.0f, 1.0f, 0, 0);
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(
        module->GetTextMeshGenerator(text, m_Font, 9, 0, false, true, kWhite, 0.0f, 4.0f, 1.0f, 1.0f, 0, 0),
        generator);
    const Rectf box(0, 0, 200, 50);
    // The box starts at 0, so the position equals the stored caret.
    EXPECT_EQ(module->GetCursorPosition(*generator, box, 3).x, generator->GetCaretPositions()[3].x);
    EXPECT_EQ(module->GetCursorIndexAtPosition(*generator, box, Vector2f(-10, 2)), 0);
    // The characters fitting in a width.
    const float two = m_Font->GetCharacterWidth('t', 0, 0) + m_Font->GetCharacterWidth('h', 0, 0);
    // The text begins with "th"; half a pixel more than both widths leaves no room for the 'r'.
    EXPECT_EQ(module->GetCharacterIndexAtWidth(*m_Font, text, 0, 0, two + 0.5f), 2);
    EXPECT_EQ(module->GetCharacterIndexAtWidth(*m_Font, text, 0, 0, 10000.0f), text.GetLength());
    // A line break in the text gives -1, whatever the width.
    EXPECT_EQ(module->GetCharacterIndexAtWidth(*m_Font, Utf16("a\nb"), 0, 0, 10000.0f), -1);

    // A scene load drops every cached mesh.
    EngineCallbackRegistry::Get().m_SceneLoaded.Invoke();
    EXPECT_EQ(TextMeshGenerator::GetCount(), 0u);
    // The cache is filled again; otherwise the final count of 0 would prove nothing about the
    // module's clean-up.
    module->GetTextMeshGenerator(text, m_Font, 0, 0, false, true, kWhite, 0.0f, 4.0f, 1.0f, 1.0f, 0, 0);
    DestroyTextRenderingModule();
    EXPECT_EQ(GetITextRendering(), nullptr);
    EXPECT_EQ(GetPlayerLoopHooks().FrameStartTextHook, nullptr);
    EXPECT_EQ(EngineCallbackRegistry::Get().m_SceneLoaded.GetCount(), sceneCallbacks - 1);
    EXPECT_EQ(TextMeshGenerator::GetCount(), 0u);
}

TEST_F(TextMeshTest, RegistrationPutsTheModuleInTheModuleLists)
{
    ModuleInitCallbacks& callbacks = ModuleInitCallbacks::Get();
    // The lists may already hold entries, so the new ones are looked for at the old counts and not
    // at 0.
    const uint32_t initialize = callbacks.GetInitializeList().GetCount();
    const uint32_t cleanup = callbacks.GetCleanupList().GetCount();
    RegisterTextRenderingModule();
    ASSERT_EQ(callbacks.GetInitializeList().GetCount(), initialize + 1);
    EXPECT_EQ(callbacks.GetInitializeList()[initialize], &CreateTextRenderingModule);
    EXPECT_EQ(callbacks.GetCleanupList()[cleanup], &DestroyTextRenderingModule);
    // The lists outlive the test, so the entries are removed again; a later start-up of the
    // modules in this process would run them otherwise.
    callbacks.GetInitializeList().Unregister(&CreateTextRenderingModule);
    callbacks.GetCleanupList().Unregister(&DestroyTextRenderingModule);
    // This entry is the last in its list, because it was the latest to be registered.
    callbacks.GetRegisteredList().Unregister(
        callbacks.GetRegisteredList()[callbacks.GetRegisteredList().GetCount() - 1]);
}
} // namespace
