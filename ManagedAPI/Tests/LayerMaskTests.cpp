// LayerMask: the value and its conversions, and the layer names of the tag manager reached through
// the internal calls, GetMask's bits included.
#include <limits>

#include "ManagedAPI/Math/LayerMask.h"
#include "ManagedAPI/Tests/ValueTypeFixture.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Misc/TagManager.h"
#include "Tests/Support/LogCapture.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace LayerMaskTesting
{
using VexelEngine::LayerMask;

namespace
{
// Checks LayerMask's conversions and its layer name lookups against a tag manager made anew for
// each test. SetUp restarts the object system, produces the manager and puts it in the manager
// context, where the internal calls behind LayerToName, NameToLayer and GetMask find it. The
// helper here turns a list of C strings into the managed array GetMask takes, keeping a null entry
// as a null element.
zeptoc::Ref<zeptoc::TypedArray<zeptoc::Ref<zeptoc::String>>> Names(std::initializer_list<const char*> names)
{
    auto array = zeptoc::StaticRefCast<zeptoc::TypedArray<zeptoc::Ref<zeptoc::String>>>(
        zeptoc::NewArray(zeptoc::GetCoreClasses().string, (int64_t)names.size()));
    uint32_t i = 0;
    for (const char* name : names)
        zeptoc::SetArrayReference(array.Get(), i++,
                                  name != nullptr ? zeptoc::NewStringFromUtf8(name).Get() : nullptr);
    return array;
}
} // namespace

class LayerMaskTests : public ValueTypeFixture
{
protected:
    void SetUp() override
    {
        ValueTypeFixture::SetUp();
        // An object system is already running at this point; TearDown likewise ends by starting
        // one again, so the next test finds the same state.
        CleanupObjectSystem();
        InitializeObjectSystem();
        // The class has to be registered before InitializeClasses, and ProduceObject needs it to
        // make the manager.
        RegisterClassCallbacks(ClassID::TagManager, &TagManager::RegisterClass, nullptr, nullptr, nullptr);
        InitializeClasses();
        InitializeManagerContext();
        m_Tags = static_cast<TagManager*>(
            ProduceObject(TagManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(m_Tags, nullptr);
        m_Tags->Reset();
        // Adds a name beyond the default ones the tests rely on, such as "Water" at 4 and "UI" at
        // 5. Layer 3 stays unnamed.
        m_Tags->RegisterDefaultLayer(9, core::string("Bullets"));
        SetManagerInContext(kManagerTagManager, m_Tags);
    }
    void TearDown() override
    {
        // The context goes first, so it never points at a deleted manager.
        CleanupManagerContext();
        DeleteAllLiveObjects();
        CleanupClasses();
        CleanupObjectSystem();
        InitializeObjectSystem();
        ValueTypeFixture::TearDown();
    }

    // Owned by the object system; DeleteAllLiveObjects frees it in TearDown.
    TagManager* m_Tags = nullptr;
};

TEST_F(LayerMaskTests, TheValueConvertsBothWays)
{
    LayerMask mask = LayerMask::FromInt(-5);
    EXPECT_EQ(mask.GetValue(), -5);
    mask.SetValue(1 << 9);
    EXPECT_EQ(LayerMask::ToInt(mask), 512);
    EXPECT_EQ(EngineClass("LayerMask")->m_ValueSize, 4);
}

TEST_F(LayerMaskTests, GetMaskSetsOneBitPerLayerName)
{
    struct Case
    {
        std::initializer_list<const char*> names;
        int32_t mask;
    };
    // Bits are combined with OR: "Water" and "Bullets" give 16 | 512 = 528, and "Water" twice
    // stays 16, not 32. A null name counts as an unknown one, and an empty array gives 0.
    const Case cases[] = {
        {{"UI"}, 1 << 5},
        {{"Water", "Bullets"}, (1 << 4) | (1 << 9)},
        {{"Water", "Water"}, 1 << 4},
        // Layer 0 adds nothing; a name that is no layer (-1) sets bit 31.
        {{"Default"}, 0},
        {{"Default", "TransparentFX"}, 1 << 1},
        {{"No Such Layer"}, std::numeric_limits<int32_t>::min()},
        {{nullptr}, std::numeric_limits<int32_t>::min()},
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayerMask::GetMask(Names(c.names)), c.mask);
}

TEST_F(LayerMaskTests, GetMaskOfNoArrayRaisesNullReference)
{
    // Only a missing array raises; a null element inside one does not.
    zeptoc::Ref<zeptoc::Exception> raised = RaisedBy([] { LayerMask::GetMask(nullptr); });
    ASSERT_NE(raised, nullptr);
    EXPECT_EQ(raised->m_Class, zeptoc::GetCoreClasses().nullReferenceException);
}

TEST_F(LayerMaskTests, LayerNamesComeFromTheTagManager)
{
    EXPECT_EQ(Utf8(LayerMask::LayerToName(5)), "UI");
    EXPECT_EQ(Utf8(LayerMask::LayerToName(9)), "Bullets");
    EXPECT_EQ(Utf8(LayerMask::LayerToName(3)), "");
    EXPECT_EQ(LayerMask::NameToLayer(zeptoc::NewStringFromUtf8("Water")), 4);
    // Unlike a skin's style lookup, this one is case-sensitive.
    EXPECT_EQ(LayerMask::NameToLayer(zeptoc::NewStringFromUtf8("water")), -1);
    EXPECT_EQ(LayerMask::NameToLayer(nullptr), -1);
    // The nearest values outside the valid range 0 to 31. Both answer an empty string, never null,
    // and log a message.
    for (int32_t layer : {32, -1})
    {
        // A new capture for each value, so the message for 32 cannot satisfy the check for -1.
        LogCapture log;
        zeptoc::Ref<zeptoc::String> name = LayerMask::LayerToName(layer);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->GetLength(), 0);
        EXPECT_TRUE(log.Contains("Layer index out of bounds")) << layer;
    }
}

TEST_F(LayerMaskTests, WithoutATagManagerNoLayerHasAName)
{
    // Only the context entry is cleared; the manager object lives on until TearDown. Lookups then
    // answer as for an unnamed layer and an unknown name.
    SetManagerInContext(kManagerTagManager, nullptr);
    EXPECT_EQ(Utf8(LayerMask::LayerToName(5)), "");
    EXPECT_EQ(LayerMask::NameToLayer(zeptoc::NewStringFromUtf8("UI")), -1);
}
} // namespace LayerMaskTesting
