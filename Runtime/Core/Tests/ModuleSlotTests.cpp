/*
 * Checks two small pieces of global state: the slots through which the core reaches optional
 * modules, and the random state with its seeding. A filled slot returns the pointer last set, and
 * the extension getters return null. The slots are process-wide, so the helper expects each one
 * empty at first and empties it again.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Core/Misc/Random.h"

namespace
{
class FakeAudio : public IAudio
{
public:
    void SetApplicationPaused(bool) override {}
    void FixedUpdate() override {}
    void Update() override {}
    void ApplicationQuit() override {}
    void PostLateUpdate() override {}
};

class FakeTextRendering : public ITextRendering
{
public:
    void DestroyAllTextMeshGenerators() override {}
};

class FakePhysics : public IPhysics
{
};
class FakeRaycast : public IRaycast
{
};
class FakeIMGUI : public IIMGUI
{
};
class FakeEnlighten : public IEnlighten
{
};

// The fake lives on the stack, so the slot must be cleared before this function returns or it
// would keep a dangling pointer. Both template arguments are spelled out by the callers, since
// Fake cannot be deduced from the parameters.
template <class Interface, class Fake>
void ExpectSlotFollowsItsSetter(Interface* (*get)(), void (*set)(Interface*))
{
    EXPECT_EQ(get(), nullptr);
    Fake module;
    set(&module);
    EXPECT_EQ(get(), &module);
    set(nullptr);
    EXPECT_EQ(get(), nullptr);
}
} // namespace

TEST(ModuleSlots, FilledSlotsStoreAndClear)
{
    ExpectSlotFollowsItsSetter<IAudio, FakeAudio>(&GetIAudio, &SetIAudio);
    ExpectSlotFollowsItsSetter<IPhysics, FakePhysics>(&GetIPhysics, &SetIPhysics);
    ExpectSlotFollowsItsSetter<IRaycast, FakeRaycast>(&GetIRaycast, &SetIRaycast);
    ExpectSlotFollowsItsSetter<ITextRendering, FakeTextRendering>(&GetITextRendering, &SetITextRendering);
    ExpectSlotFollowsItsSetter<IIMGUI, FakeIMGUI>(&GetIIMGUI, &SetIIMGUI);
    ExpectSlotFollowsItsSetter<IEnlighten, FakeEnlighten>(&GetIEnlighten, &SetIEnlighten);
}

TEST(ModuleSlots, ExtensionSlotsAreAlwaysEmpty)
{
    EXPECT_EQ(GetNetworkSyncExtension(), nullptr);
    EXPECT_EQ(GetAnimationModuleInterface(), nullptr);
    EXPECT_EQ(GetPauseAudioHookInterface(), nullptr);
    EXPECT_EQ(GetPhysics2DInterface(), nullptr);
    EXPECT_EQ(GetSceneGeometryExtension(), nullptr);
    EXPECT_EQ(GetLightCullingExtension(), nullptr);
    EXPECT_EQ(GetPlayerLoopExtension(), nullptr);
    EXPECT_EQ(GetPerFrameExtension(), nullptr);
    EXPECT_EQ(GetDisplayExtension(), nullptr);
}

TEST(GlobalRandom, SeedingFollowsTheCalendarSecond)
{
    RandomState a;
    // The first word is the seed and each later one is the previous word * 1812433253 + 1, modulo
    // 2^32. Seed 1 therefore gives y = 1812433254.
    SeedRandomState(a, 1);
    EXPECT_EQ(a.x, 1u);
    EXPECT_EQ(a.y, 1812433254u);
    EXPECT_EQ(a.z, 1812433254u * 1812433253u + 1u);
    EXPECT_EQ(a.w, a.z * 1812433253u + 1u);

    // Two processes started within the same second get the same state, hence the same sequence.
    RandomState b, c;
    SeedRandomState(b, 1700000000u);
    SeedRandomState(c, 1700000000u);
    EXPECT_EQ(b.x, c.x);
    EXPECT_EQ(b.y, c.y);
    EXPECT_EQ(b.z, c.z);
    EXPECT_EQ(b.w, c.w);
}

TEST(GlobalRandom, StateIsSeededAtStartUp)
{
    RandomState* state = GetGlobalRandom();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(GetGlobalRandom(), state);
    // The OR is zero only if all four words are zero, so a single zero word still passes.
    EXPECT_NE(state->x | state->y | state->z | state->w, 0u);
}
