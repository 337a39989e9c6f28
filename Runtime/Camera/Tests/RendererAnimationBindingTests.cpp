// The renderer's animation bindings as an animation module sees them: registration when the module
// is installed, the attribute table, material swaps, property-block writes that leave the shared
// material alone, and the emission update that reaches the GI module once per colour.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Runtime/Camera/Tests/PostProcessTestFixture.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Lighting/RendererAnimationBindings.h"
#include "Runtime/Shaders/ShaderPropertyBlock.h"

namespace RendererAnimationBindingTesting
{
using CameraTests::MakeTestShaderText;
using CameraTests::PostProcessFixture;
using RendererTests::TestBoxRenderer;

// Stands in for the animation module and keeps what is registered, so a test can fetch a binding
// by its kind and drive it directly. It only stores the binding pointers and never deletes them.
struct RecordingAnimationModule : AnimationModuleInterface
{
    void RegisterIAnimationBinding(int32_t classID, int32_t kind, IAnimationBinding* binding) override
    {
        // The two vectors grow together, so index i in one belongs to index i in the other.
        // Binding() relies on that pairing.
        registered.push_back({classID, kind});
        bindings.push_back(binding);
    }
    void UnregisterIAnimationBinding(int32_t classID, int32_t kind, IAnimationBinding*) override
    {
        // Only the pair is noted here. The pointer stays in bindings, so Binding() still finds a
        // kind after it has been unregistered.
        unregistered.push_back({classID, kind});
    }
    // Matches on kind alone and ignores the class. The first registration of a kind wins, and a
    // kind that was never registered gives nullptr.
    IAnimationBinding* Binding(int32_t kind) const
    {
        for (size_t i = 0; i < registered.size(); ++i)
            if (registered[i].second == kind)
                return bindings[i];
        return nullptr;
    }
    std::vector<std::pair<int32_t, int32_t>> registered, unregistered;
    std::vector<IAnimationBinding*> bindings;
};

struct RecordingGIModule : IEnlighten
{
    bool SetRendererEmissionColor(int32_t renderer, const ColorRGBA& color) override
    {
        // Calls are appended unfiltered, repeats included, so calls.size() is the exact number of
        // emission updates delivered.
        calls.push_back({renderer, color});
        return true;
    }
    bool RequestRendererAlbedoUpdate(int32_t) override { return false; }
    void LoadScene(int32_t) override {}
    void LoadFromFolder(const char*) override {}
    void RequestAllAlbedoUpdates() override {}
    std::vector<std::pair<int32_t, ColorRGBA>> calls;
};

class AnimationBindingFixture : public PostProcessFixture
{
protected:
    void SetUp() override
    {
        // The recorder goes in before the base fixture's setup, so it is already the installed
        // module while that setup runs.
        SetAnimationModuleInterface(&m_Module);
        PostProcessFixture::SetUp();
        // The name table outlives a single test, so it is created only when it does not exist yet.
        if (!IsPropertyNameTableCreated())
            InitPropertyNameTable();
    }
    void TearDown() override
    {
        PostProcessFixture::TearDown();
        // The recorder is a member of the fixture and dies with it, so the global pointer must be
        // cleared before the next test. The base teardown above still runs with the recorder
        // installed.
        SetAnimationModuleInterface(nullptr);
        SetIEnlighten(nullptr);
    }
    // Makes a material whose shader declares _Color, _Glossiness and _EmissionColor. The color
    // argument is pasted into the shader text as the default of _Color, so it must be written in
    // that syntax, such as "(1,0,0,1)".
    Vexel::Material* ColorMaterial(const char* color)
    {
        Shader* shader =
            static_cast<Shader*>(ProduceObject(ClassID::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        std::string text = MakeTestShaderText("Test/Colored", 1);
        const std::string properties = "Properties {\n";
        // The new lines go directly after the opening of the Properties block. This depends on the
        // generated text containing exactly that opening, line break included.
        text.insert(
            text.find(properties) + properties.size(),
            std::string("  _Color (\"C\", Color) = ") + color +
                "\n  _Glossiness (\"G\", Float) = 0.5\n  _EmissionColor (\"E\", Color) = (0,0,0,1)\n");
        shader->SetScriptText(text.c_str());
        return MakeMaterial(shader);
    }
    // Runs both steps of binding: the attribute string becomes a generic binding, which is then
    // resolved against one renderer into a curve. The check is EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    BoundCurve Bind(int32_t kind, const char* attribute, bool pptr, TestBoxRenderer* renderer)
    {
        GenericAnimationBinding generic;
        EXPECT_TRUE(m_Module.Binding(kind)->GenerateBinding(attribute, pptr, generic)) << attribute;
        BoundCurve curve;
        m_Module.Binding(kind)->BindValue(renderer->GetInstanceID(), generic, curve);
        return curve;
    }

    RecordingAnimationModule m_Module;
};

TEST_F(AnimationBindingFixture, BothBindingsRegisterForTheRendererClass)
{
    // Comparing whole vectors fixes the order and the count too: kind 21 before kind 22, and no
    // repeated registration.
    EXPECT_EQ(m_Module.registered, (std::vector<std::pair<int32_t, int32_t>>{{25, 21}, {25, 22}}));
    ASSERT_NE(m_Module.Binding(21), nullptr);
    ASSERT_NE(m_Module.Binding(22), nullptr);
}

TEST_F(AnimationBindingFixture, TheAttributeTable)
{
    IAnimationBinding& materials = *m_Module.Binding(21);
    IAnimationBinding& properties = *m_Module.Binding(22);
    struct Case
    {
        const char* attribute;
        bool pptr;
        // Expected answer of binding 21, the material swap; propertyBinds is the same for binding
        // 22. The kind and component columns are compared only when propertyBinds is true, so the
        // zeros in the other rows mean nothing.
        bool swapBinds;
        bool propertyBinds;
        uint32_t kind;
        uint32_t component;
    };
    // A suffix picks the component: .a gives 3, .z gives 2, and no suffix gives 0. An unknown
    // letter or two letters are refused. The pptr flag must also fit: true for material slots,
    // false for properties.
    const Case cases[] = {
        {"material._Color.a", false, false, true, 1, 3},
        {"material._MainTex_ST.z", false, false, true, 0, 2},
        {"material._Glossiness", false, false, true, 2, 0},
        {"material._Color.q", false, false, false, 0, 0},
        {"material._Color.rg", false, false, false, 0, 0},
        {"material._Color.r", true, false, false, 0, 0},
        {"m_Materials.Array.data[2]", false, false, false, 0, 0},
        {"m_Materials.Array.data[2]", true, true, false, 0, 0},
        {"m_Materials.Array.data[-1]", true, false, false, 0, 0},
        // Beyond int32: refused like -1, not wrapped to a small index.
        {"m_Materials.Array.data[4294967298]", true, false, false, 0, 0},
        {"m_Materials.Array.data[2", true, false, false, 0, 0},
        {"m_Materials.Array.data[x]", true, true, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attribute);
        GenericAnimationBinding generic;
        EXPECT_EQ(materials.GenerateBinding(c.attribute, c.pptr, generic), c.swapBinds);
        GenericAnimationBinding property;
        // ASSERT, because the attribute decoded below has a meaning only if the binding was
        // generated.
        ASSERT_EQ(properties.GenerateBinding(c.attribute, c.pptr, property), c.propertyBinds);
        if (c.propertyBinds)
        {
            EXPECT_EQ(RendererMaterialAnimationBinding::Kind(property.attribute), c.kind);
            EXPECT_EQ(RendererMaterialAnimationBinding::Component(property.attribute), c.component);
        }
    }
    GenericAnimationBinding two;
    ASSERT_TRUE(materials.GenerateBinding("m_Materials.Array.data[2]", true, two));
    // For a material slot the attribute is the index itself. Text that is not a number is accepted
    // as index 0, unlike -1, which is refused.
    EXPECT_EQ(two.attribute, 2u);
    GenericAnimationBinding text;
    ASSERT_TRUE(materials.GenerateBinding("m_Materials.Array.data[x]", true, text));
    EXPECT_EQ(text.attribute, 0u);
}

TEST_F(AnimationBindingFixture, MaterialSlotsSwapWithinTheRenderersCount)
{
    TestBoxRenderer* renderer = MakeRenderer("box");
    Vexel::Material* first = ColorMaterial("(1,0,0,1)");
    Vexel::Material* second = ColorMaterial("(0,1,0,1)");
    renderer->SetMaterialCount(2);
    // Only slot 0 is filled. Slot 1 stays 0, which the last check on it relies on.
    renderer->SetMaterialID(first->GetInstanceID(), 0);
    IAnimationBinding& binding = *m_Module.Binding(21);
    const BoundCurve slot0 = Bind(21, "m_Materials.Array.data[0]", true, renderer);
    EXPECT_EQ(binding.GetPPtrValue(slot0), first->GetInstanceID());
    binding.SetPPtrValue(slot0, second->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterialID(0), second->GetInstanceID());
    // Slot 2 of two: nothing set, read as 0.
    const BoundCurve slot2 = Bind(21, "m_Materials.Array.data[2]", true, renderer);
    binding.SetPPtrValue(slot2, first->GetInstanceID());
    EXPECT_EQ(binding.GetPPtrValue(slot2), 0);
    // Both real slots are read again to show that the write past the end did not land in either of
    // them.
    EXPECT_EQ(renderer->GetMaterialID(0), second->GetInstanceID());
    EXPECT_EQ(renderer->GetMaterialID(1), 0);
    // A destroyed renderer is never followed.
    BoundCurve gone = slot0;
    // The renderer itself stays alive; clearing the ID in a copy of the curve imitates one that
    // can no longer be found.
    gone.targetInstanceID = 0;
    EXPECT_EQ(binding.GetPPtrValue(gone), 0);
}

TEST_F(AnimationBindingFixture, ColourCurvesWriteTheRenderersBlockNotTheSharedMaterial)
{
    TestBoxRenderer* renderer = MakeRenderer("box");
    Vexel::Material* shared = ColorMaterial("(1,1,1,1)");
    renderer->SetMaterialCount(1);
    renderer->SetMaterialID(shared->GetInstanceID(), 0);
    IAnimationBinding& binding = *m_Module.Binding(22);
    const BoundCurve r = Bind(22, "material._Color.r", false, renderer);
    const BoundCurve g = Bind(22, "material._Color.g", false, renderer);
    // Without a block the material answers.
    EXPECT_FLOAT_EQ(binding.GetFloatValue(r), 1.0f);
    binding.SetFloatValue(r, 0.25f);
    // The second write must keep the first. The colour starts as (1,1,1,1), red becomes 0.25, then
    // green becomes 0.5, and red must still read 0.25.
    binding.SetFloatValue(g, 0.5f);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(r), 0.25f);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(g), 0.5f);
    const FastPropertyName color("_Color");
    EXPECT_FLOAT_EQ(shared->GetColor(color).r, 1.0f);
    ColorRGBA inBlock;
    ASSERT_NE(renderer->GetCustomProperties(), nullptr);
    ASSERT_TRUE(renderer->GetCustomProperties()->GetColor(color, inBlock));
    EXPECT_FLOAT_EQ(inBlock.r, 0.25f);

    // A property that only the second material has is read from it.
    TestBoxRenderer* two = MakeRenderer("two");
    Vexel::Material* plain = MakeMaterial(MakeShader("Test/Plain", 1));
    two->SetMaterialCount(2);
    two->SetMaterialID(plain->GetInstanceID(), 0);
    two->SetMaterialID(ColorMaterial("(0.5,0.25,0.75,1)")->GetInstanceID(), 1);
    // The default colour has a different value in each of its channels, so reading the wrong
    // component could not give 0.75.
    EXPECT_FLOAT_EQ(binding.GetFloatValue(Bind(22, "material._Color.b", false, two)), 0.75f);
    EXPECT_FLOAT_EQ(binding.GetFloatValue(Bind(22, "material._Glossiness", false, two)), 0.5f);
}

TEST_F(AnimationBindingFixture, APropertyOfNoNameReadsZeroAndWritesNothing)
{
    TestBoxRenderer* renderer = MakeRenderer("box");
    IAnimationBinding& binding = *m_Module.Binding(22);
    // A generic binding whose name hash is in no table.
    GenericAnimationBinding generic;
    // The kind, 2, sits in the top two bits and the name hash in the low 28, which is why the
    // lookup masks with 0x0FFFFFFF.
    generic.attribute = (2u << 30) | 0x0ABCDEFu;
    // Steps on until the hash matches no known name, so the test does not depend on which names
    // are already in the table.
    while (FindPropertyNameByHash(generic.attribute & 0x0FFFFFFFu) >= 0)
        ++generic.attribute;
    BoundCurve curve;
    EXPECT_EQ(binding.BindValue(renderer->GetInstanceID(), generic, curve), 100002);
    // Binding still returns a value type, but the unknown hash is replaced in the curve by the
    // kNoProperty marker.
    EXPECT_EQ(curve.attribute & 0x0FFFFFFFu, RendererMaterialAnimationBinding::kNoProperty);
    binding.SetFloatValue(curve, 3.0f);
    // The write must not even create an empty property block.
    EXPECT_EQ(renderer->GetCustomProperties(), nullptr);
    EXPECT_EQ(binding.GetFloatValue(curve), 0.0f);
}

TEST_F(AnimationBindingFixture, EmissionReachesTheGIModuleOnceAtBlue)
{
    RecordingGIModule gi;
    SetIEnlighten(&gi);
    TestBoxRenderer* renderer = MakeRenderer("box");
    renderer->SetLightmapIndexDynamic(0);
    IAnimationBinding& binding = *m_Module.Binding(22);
    // Blue comes last on purpose: three channel writes must add up to a single call, not one per
    // channel.
    for (const char* channel :
         {"material._EmissionColor.r", "material._EmissionColor.g", "material._EmissionColor.b"})
        binding.SetFloatValue(Bind(22, channel, false, renderer), 0.5f);
    ASSERT_EQ(gi.calls.size(), 1u);
    EXPECT_EQ(gi.calls[0].first, renderer->GetInstanceID());
    // The colour sent already holds the blue value just written, so the update follows the write.
    EXPECT_FLOAT_EQ(gi.calls[0].second.b, 0.5f);
    // Without a realtime lightmap, nothing.
    TestBoxRenderer* unlit = MakeRenderer("unlit");
    unlit->SetLightmapIndexDynamic(0xFFFF);
    binding.SetFloatValue(Bind(22, "material._EmissionColor.b", false, unlit), 0.5f);
    // The count still includes the call from the first renderer, so 1 means that nothing was
    // added.
    EXPECT_EQ(gi.calls.size(), 1u);
}
} // namespace RendererAnimationBindingTesting
