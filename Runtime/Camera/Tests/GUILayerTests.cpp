// The GUI layer: drawing registered elements in depth order for the camera's layers, the hit test's
// edges, depth and layer rules, elements that went away; and GUI texture quads, plain and nine-slice.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/Tests/PostProcessTestFixture.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using CameraTests::PostProcessFixture;

// Runs a real GUILayer on the fixture's camera with stub elements that log their draws, and runs
// DrawGUITexture against a device that records its vertices and indices. Elements reach the layer
// through GUIElementRegistry: an added ID stays pending until the next Render applies it, and
// HitTest sees only what a Render has applied, so tests render before they probe. The draw log is
// shared by all tests, so SetUp empties it, and a test that renders again clears it first to see
// the second pass alone.
struct ElementDraw
{
    int32_t instanceID;
    bool sRGBWrite;
    Rectf cameraRect;
};
std::vector<ElementDraw> s_Draws;

// A screen rectangle; records its draws.
class TestGUIElement : public GUILayerElement
{
public:
    static constexpr int32_t kClassID = 316;
    explicit TestGUIElement(MemoryLabel label) : GUILayerElement(label) {}
    int32_t GetClassID() const override { return kClassID; }
    // Both manager hooks do nothing, so an element enters or leaves the registry only when a test
    // says so. That allows one to be destroyed while its ID is still registered.
    void AddToManager() override {}
    void RemoveFromManager() override {}
    void RenderGUIElement(const Rectf& cameraPixelRect) override
    {
        // The sRGB write state has to be taken during the draw, because Render puts the old state
        // back before it returns.
        s_Draws.push_back({GetInstanceID(), GetGfxDevice().GetSRGBWrite(), cameraPixelRect});
    }
    // Ignores the camera's rectangle, so hit tests work on fixed pixel values.
    Rectf GetScreenRect(const Rectf&) override { return rect; }
    static Object* Produce(MemoryLabel label, ObjectCreationMode)
    {
        return VexelNew<TestGUIElement>(label, label);
    }
    static void RegisterClass()
    {
        RegisterClassRTTI(kClassID, Behaviour::kClassID, "TestGUIElement", (int32_t)sizeof(TestGUIElement),
                          &Produce, false);
    }
    Rectf rect{10.0f, 10.0f, 20.0f, 20.0f};
};

class GUILayerTest : public PostProcessFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The class must be known by name before MakeElement asks for a "TestGUIElement"
        // component.
        RegisterClassCallbacks(TestGUIElement::kClassID, &TestGUIElement::RegisterClass, nullptr, nullptr,
                               nullptr);
    }
    void SetUp() override
    {
        // The base set-up has to come first, as the layer is added to the camera's game object.
        PostProcessFixture::SetUp();
        s_Draws.clear();
        core::string error;
        m_Layer = static_cast<GUILayer*>(
            AddComponentUnchecked(m_Camera->GetGameObject(), GUILayer::kClassID, nullptr, nullptr, &error));
        ASSERT_NE(nullptr, m_Layer);
    }
    TestGUIElement* MakeElement(float depth, uint32_t layer = 0, bool registered = true)
    {
        GameObject* go = CreateGameObjectWithComponents("element", "Transform", "TestGUIElement", nullptr);
        go->SetLayer(layer);
        // An element's depth is its z position, and smaller values are drawn first.
        go->GetTransform()->SetLocalPosition(Vector3f(0.0f, 0.0f, depth));
        TestGUIElement* element = go->QueryComponent<TestGUIElement>();
        if (registered)
            GUIElementRegistry::Add(element->GetInstanceID());
        return element;
    }
    std::vector<int32_t> DrawnIDs() const
    {
        std::vector<int32_t> ids;
        for (const ElementDraw& draw : s_Draws)
            ids.push_back(draw.instanceID);
        return ids;
    }
    GUILayer* m_Layer = nullptr;
};

TEST_F(GUILayerTest, RenderDrawsRegisteredElementsInDepthOrderOnTheCameraLayers)
{
    // Created out of depth order, so the expected sequence of -1, 1, 2 can only come from sorting.
    TestGUIElement* far = MakeElement(2.0f);
    TestGUIElement* near = MakeElement(-1.0f);
    TestGUIElement* hidden = MakeElement(0.0f, 5);
    // Layer 2 is drawn like any other layer; only the hit test leaves it out.
    TestGUIElement* ignoreRaycast = MakeElement(1.0f, 2);
    m_Camera->SetCullingMask(~(1u << 5));
    // The hidden element counts too: the registry takes no notice of layers, and the culling mask
    // applies only when drawing.
    EXPECT_EQ(4u, GUIElementRegistry::GetPendingCount());
    // Turned on beforehand so that both effects show: off during each draw, and back on after
    // Render.
    m_Device.SetSRGBWrite(true);

    m_Layer->Render();
    EXPECT_EQ(0u, GUIElementRegistry::GetPendingCount());
    EXPECT_EQ(4u, GUIElementRegistry::GetRegisteredCount());
    EXPECT_EQ(
        (std::vector<int32_t>{near->GetInstanceID(), ignoreRaycast->GetInstanceID(), far->GetInstanceID()}),
        DrawnIDs());
    for (const ElementDraw& draw : s_Draws)
    {
        EXPECT_FALSE(draw.sRGBWrite);
        EXPECT_EQ(m_Camera->GetPixelRect(), draw.cameraRect);
    }
    EXPECT_TRUE(m_Device.GetSRGBWrite());

    // Changes wait for the next render and apply in order.
    GUIElementRegistry::Remove(far->GetInstanceID());
    // This element is already registered, so adding it again must not count twice. Applied in
    // order, the add and the remove leave it out, and 4 - 2 = 2 remain; with the two swapped it
    // would stay and 3 would remain.
    GUIElementRegistry::Add(hidden->GetInstanceID());
    GUIElementRegistry::Remove(hidden->GetInstanceID());
    s_Draws.clear();
    m_Layer->Render();
    EXPECT_EQ(2u, GUIElementRegistry::GetRegisteredCount());
    EXPECT_EQ((std::vector<int32_t>{near->GetInstanceID(), ignoreRaycast->GetInstanceID()}), DrawnIDs());
}

TEST_F(GUILayerTest, ElementsThatWentAwayAreSkippedByRenderAndHitTest)
{
    TestGUIElement* kept = MakeElement(0.0f);
    TestGUIElement* gone = MakeElement(5.0f);
    // The first render moves both IDs from pending to registered; without it the destroyed element
    // would not yet be in the list being tested.
    m_Layer->Render();
    // Destroyed without leaving the registry: its ID no longer resolves.
    DestroyObjectChecked(gone->GetGameObject(), true);
    s_Draws.clear();
    m_Layer->Render();
    EXPECT_EQ((std::vector<int32_t>{kept->GetInstanceID()}), DrawnIDs());
    // Both elements had the default rectangle, so the point lies in each of them and the stale ID
    // has to be passed over.
    EXPECT_EQ(kept, m_Layer->HitTest(Vector2f(15.0f, 15.0f)));
}

TEST_F(GUILayerTest, HitTestEdgesDepthAndLayers)
{
    TestGUIElement* low = MakeElement(1.0f);
    TestGUIElement* sameDepth = MakeElement(1.0f);
    // Spans x 20 to 40 and so overlaps the default rectangle, x 10 to 30, between 20 and 30.
    sameDepth->rect = Rectf(20.0f, 10.0f, 20.0f, 20.0f);
    TestGUIElement* deep = MakeElement(3.0f);
    deep->rect = Rectf(0.0f, 40.0f, 10.0f, 8.0f);
    TestGUIElement* raycastIgnored = MakeElement(9.0f, 2);
    raycastIgnored->rect = Rectf(0.0f, 0.0f, 64.0f, 48.0f);
    // Pending additions are not seen by the hit test.
    EXPECT_EQ(nullptr, m_Layer->HitTest(Vector2f(15.0f, 15.0f)));
    m_Layer->Render();

    // Where both equal-depth elements are hit, the lower instance ID wins.
    TestGUIElement* lowerID = low->GetInstanceID() < sameDepth->GetInstanceID() ? low : sameDepth;
    struct Case
    {
        float x, y;
        TestGUIElement* expected;
    };
    // The right edge is outside: at x = 30 low no longer counts and sameDepth answers, and at 40
    // neither does. The layer-2 element covers x 0 to 64 and y 0 to 48 and has the greatest depth
    // value, yet it is never returned.
    const Case cases[] = {
        {10.0f, 10.0f, low},                                // left and bottom edges are inside
        {25.0f, 15.0f, lowerID}, {30.0f, 15.0f, sameDepth}, // low's right edge is outside
        {40.0f, 15.0f, nullptr},                            // and so is sameDepth's
        {5.0f, 44.0f, deep},     {5.0f, 48.0f, nullptr},    // outside the viewport
        {-1.0f, 5.0f, nullptr},  {60.0f, 2.0f, nullptr},    // only the layer-2 element is there
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(c.expected, m_Layer->HitTest(Vector2f(c.x, c.y)));
    }
    // Drawn all the same.
    EXPECT_EQ(4u, s_Draws.size());
}

class GUITextureTest : public PostProcessFixture
{
protected:
    void SetUp() override
    {
        PostProcessFixture::SetUp();
        m_Material = MakeMaterial(MakeShader("Tests/GUI", 1));
        m_Texture =
            static_cast<Texture2D*>(ProduceObject(ClassID::Texture2D, 0, kMemTexture, kCreateObjectDefault));
        // The 20 x 10 size matters to the nine-slice test, where border pixels are divided by it
        // to give texture coordinates.
        ASSERT_TRUE(m_Texture->InitTexture(20, 10, kTexFormatRGBA32, 0, 1, -1, 0));
    }
    // Must match the recorded bytes exactly: three floats, a packed colour and two floats make 24
    // bytes, the stride the plain quad test checks.
    struct Vertex
    {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    std::vector<Vertex> Vertices(const RecordedChunkDraw& draw) const
    {
        std::vector<Vertex> result(draw.vertices.size() / sizeof(Vertex));
        // Copied rather than cast, since the recorded data need not be aligned for Vertex.
        std::memcpy(result.data(), draw.vertices.data(), result.size() * sizeof(Vertex));
        return result;
    }
    Vexel::Material* m_Material = nullptr;
    Texture2D* m_Texture = nullptr;
};

TEST_F(GUITextureTest, PlainQuadRoundsItsPixelEdges)
{
    const PackedColorRGBA color(10, 20, 30, 40);
    // The source rectangle is an origin and a size, so u runs from 0.25 to 0.75 and v from 0.5 to
    // 0.75. Halves round up: 10.5 becomes 11 and 30.5 becomes 31.
    DrawGUITexture(Rectf(10.5f, 4.0f, 20.0f, 8.4f), m_Texture, Rectf(0.25f, 0.5f, 0.5f, 0.25f), 0, 0, 0, 0,
                   color, m_Material);
    ASSERT_EQ(1u, m_Device.ChunkDraws().size());
    const RecordedChunkDraw& draw = m_Device.ChunkDraws()[0];
    EXPECT_EQ(24u, draw.stride);
    EXPECT_EQ(4u, draw.vertexCount);
    // Two triangles share the edge between vertices 1 and 2. The first vertices have the larger y
    // and the smaller v, so v grows as y falls.
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 1, 2, 3}), draw.indices);
    const std::vector<Vertex> v = Vertices(draw);
    // x 10.5 .. 30.5 covers pixels 11 to 31; y 4 .. 12.4 rounds to 4 .. 12.
    EXPECT_EQ(11.0f, v[0].x);
    EXPECT_EQ(31.0f, v[1].x);
    EXPECT_EQ(12.0f, v[0].y);
    EXPECT_EQ(4.0f, v[2].y);
    EXPECT_EQ(0.25f, v[0].u);
    EXPECT_EQ(0.75f, v[3].u);
    EXPECT_EQ(0.5f, v[0].v);
    EXPECT_EQ(0.75f, v[3].v);
    for (const Vertex& vertex : v)
    {
        EXPECT_EQ(0.0f, vertex.z);
        EXPECT_EQ(color.GetUInt32(), vertex.color);
    }
    // The draw sets the texture on the material it was given, and it is still set afterwards.
    EXPECT_EQ(m_Texture, m_Material->GetTexture(FastPropertyName("_MainTex")));
}

TEST_F(GUITextureTest, BordersMakeANineSliceGrid)
{
    // The borders are left 2, right 4, then 1 at the y = 0 edge and 3 at the y = 30 edge. They
    // keep their pixel size while the middle stretches, here 14 x 6 texels over 34 x 26 pixels.
    DrawGUITexture(Rectf(0.0f, 0.0f, 40.0f, 30.0f), m_Texture, 2, 4, 1, 3,
                   PackedColorRGBA(255, 255, 255, 255), m_Material);
    ASSERT_EQ(1u, m_Device.ChunkDraws().size());
    const RecordedChunkDraw& draw = m_Device.ChunkDraws()[0];
    ASSERT_EQ(16u, draw.vertexCount);
    // Nine cells of two triangles need 54 indices. A cell whose first vertex is i uses i, i + 4, i
    // + 1, i + 1, i + 4, i + 5; the last cell starts at row 2, column 2, which is vertex 10.
    ASSERT_EQ(54u, draw.indices.size());
    EXPECT_EQ((std::vector<uint16_t>{0, 4, 1, 1, 4, 5}),
              std::vector<uint16_t>(draw.indices.begin(), draw.indices.begin() + 6));
    EXPECT_EQ((std::vector<uint16_t>{10, 14, 11, 11, 14, 15}),
              std::vector<uint16_t>(draw.indices.end() - 6, draw.indices.end()));
    const std::vector<Vertex> v = Vertices(draw);
    const float xs[4] = {0.0f, 2.0f, 36.0f, 40.0f};
    // Border pixels over the texture size give 0, 0.1, 0.8 and 1 across. These are fractions, so
    // they are compared with a small tolerance, while the positions are whole numbers and must
    // match exactly.
    const float us[4] = {0.0f, 2.0f / 20.0f, 1.0f - 4.0f / 20.0f, 1.0f};
    const float ys[4] = {30.0f, 27.0f, 1.0f, 0.0f};
    const float vs[4] = {0.0f, 3.0f / 10.0f, 1.0f - 1.0f / 10.0f, 1.0f};
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
        {
            const Vertex& vertex = v[row * 4 + column];
            EXPECT_EQ(xs[column], vertex.x);
            EXPECT_EQ(ys[row], vertex.y);
            EXPECT_FLOAT_EQ(us[column], vertex.u);
            EXPECT_FLOAT_EQ(vs[row], vertex.v);
        }
}

TEST_F(GUITextureTest, NullTextureIsRefusedAndZeroBordersStayPlain)
{
    {
        LogCapture log;
        // A null texture gives a log message and no draw, rather than a quad with nothing bound.
        DrawGUITexture(Rectf(0.0f, 0.0f, 8.0f, 8.0f), nullptr, PackedColorRGBA(), m_Material);
        EXPECT_TRUE(log.Contains("DrawGUITexture: texture is null"));
        EXPECT_TRUE(m_Device.ChunkDraws().empty());
    }
    // This overload also takes borders, but with all four at zero it must emit 4 vertices and not
    // the 16 of the grid.
    DrawGUITexture(Rectf(0.0f, 0.0f, 8.0f, 8.0f), m_Texture, Rectf(0.5f, 0.5f, 0.25f, 0.25f), 0, 0, 0, 0,
                   PackedColorRGBA(), m_Material);
    ASSERT_EQ(1u, m_Device.ChunkDraws().size());
    EXPECT_EQ(4u, m_Device.ChunkDraws()[0].vertexCount);
}
} // namespace
