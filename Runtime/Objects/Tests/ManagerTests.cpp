/*
 * Checks how managers and the manager context stay in step, with the context reduced to a plain
 * array. The fixture hands the object system a pair of accessors over that array, so a test can
 * fill slots directly and then see what DeleteObject and GetGameManagerFromContext make of them.
 * Further tests cover the class tree of the managers and the global cursor defaults record, which
 * needs no fixture.
 */
#include <gtest/gtest.h>

#include "Runtime/Objects/Tests/ObjectTestClasses.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace ObjectTests
{

namespace
{
// Outlives the single test, which is why SetUp empties it each time.
GameManager* gSlots[kManagerContextSlotCount];

GameManager* GetSlot(int32_t index)
{
    return gSlots[index];
}
void SetSlot(int32_t index, GameManager* manager)
{
    gSlots[index] = manager;
}

class ManagerTest : public ObjectSystemFixture
{
protected:
    void SetUp() override
    {
        ObjectSystemFixture::SetUp();
        for (GameManager*& slot : gSlots)
            slot = nullptr;
        // Handed over by address, so static storage keeps the table alive after SetUp returns.
        static const ManagerContextAccess access{&GetSlot, &SetSlot};
        SetManagerContextAccess(&access);
    }
    void TearDown() override
    {
        // Detached before the base teardown, so a manager destroyed there no longer reaches
        // gSlots.
        SetManagerContextAccess(nullptr);
        ObjectSystemFixture::TearDown();
    }
};

// Two slots are filled so that clearing slot 7 can be told apart from clearing the whole context:
// slot 22 must keep its manager.
TEST_F(ManagerTest, DestroyingAManagerClearsItsSlot)
{
    FieldlessGlobalManager* time = Produce<FieldlessGlobalManager>();
    RenderSettings* render = Produce<RenderSettings>();
    gSlots[7] = time;
    gSlots[22] = render;
    EXPECT_EQ(GetGameManagerFromContext(7), time);

    DeleteObject(time);
    EXPECT_EQ(gSlots[7], nullptr);
    EXPECT_EQ(gSlots[22], render);
}

// Both managers are of the same class, so a slot must be matched by the pointer it holds, not by
// class. Deleting the stray one may not empty slot 7.
TEST_F(ManagerTest, AManagerInNoSlotLeavesTheContextUnchanged)
{
    FieldlessGlobalManager* inSlot = Produce<FieldlessGlobalManager>();
    FieldlessGlobalManager* stray = Produce<FieldlessGlobalManager>();
    gSlots[7] = inSlot;
    DeleteObject(stray);
    EXPECT_EQ(gSlots[7], inSlot);
    for (int32_t i = 0; i < kManagerContextSlotCount; ++i)
    {
        if (i != 7)
        {
            EXPECT_EQ(gSlots[i], nullptr) << i;
        }
    }
}

TEST_F(ManagerTest, WithoutAContextNothingIsInAnySlot)
{
    SetManagerContextAccess(nullptr);
    EXPECT_EQ(GetGameManagerFromContext(7), nullptr);
    // Destroying a manager has to work with no accessors installed, when there is no slot to look
    // through.
    DeleteObject(Produce<FieldlessGlobalManager>());
}

// GetSlot indexes the array without a range check, so GetGameManagerFromContext must turn away -1
// and kManagerContextSlotCount itself. Slot 0 is filled to show that the lowest valid index still
// gets through.
TEST_F(ManagerTest, SlotIndicesOutsideTheContextAreEmpty)
{
    gSlots[0] = Produce<FieldlessGlobalManager>();
    EXPECT_EQ(GetGameManagerFromContext(-1), nullptr);
    EXPECT_EQ(GetGameManagerFromContext(kManagerContextSlotCount), nullptr);
    EXPECT_EQ(GetGameManagerFromContext(0), gSlots[0]);
}

TEST_F(ManagerTest, ManagersAreNamedAfterTheirClass)
{
    EXPECT_STREQ(Produce<FieldlessGlobalManager>()->GetName(), "FieldlessGlobalManager");
    EXPECT_STREQ(Produce<RenderSettings>()->GetName(), "RenderSettings");
}

// Producing an abstract class gives null instead of an object. Both derived bases hang directly
// below GameManager, which itself derives from Object and not from EditorExtension.
TEST_F(ManagerTest, ManagerBasesAreAbstract)
{
    const int32_t abstractBases[] = {ClassID::GameManager, ClassID::GlobalGameManager,
                                     ClassID::LevelGameManager};
    for (int32_t classID : abstractBases)
    {
        EXPECT_EQ(ProduceObject(classID, 0, kMemBaseObject, kCreateObjectDefault), nullptr) << classID;
        EXPECT_TRUE(GetClassRTTI(classID)->isAbstract);
    }
    EXPECT_EQ(GetBaseClassID(ClassID::GlobalGameManager), ClassID::GameManager);
    EXPECT_EQ(GetBaseClassID(ClassID::LevelGameManager), ClassID::GameManager);
    EXPECT_EQ(GetBaseClassID(ClassID::GameManager), ClassID::Object);
}

TEST_F(ManagerTest, EditorExtensionIsConcrete)
{
    Object* object = ProduceObject(ClassID::EditorExtension, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetClassID(), ClassID::EditorExtension);
    EXPECT_STREQ(object->GetClassName(), "EditorExtension");
}

TEST(CursorDefaultsTest, RecordIsCreatedFilledAndReleased)
{
    // The record is global, so anything left from earlier is dropped before its absence is
    // checked.
    ReleaseCursorDefaults();
    EXPECT_EQ(GetCursorDefaults(), nullptr);

    // A null texture still creates the record, but leaves both instance IDs at 0 and isSet false.
    SetDefaultCursor(nullptr, 0, 0);
    const CursorDefaults* defaults = GetCursorDefaults();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->copies[0].textureInstanceID, 0);
    EXPECT_EQ(defaults->copies[1].textureInstanceID, 0);
    EXPECT_FALSE(defaults->isSet);

    EditorExtension texture(kMemBaseObject);
    // The record refers to the texture by instance ID, so the object needs one before it is passed
    // in.
    Object::AllocateAndRegisterInstanceID(&texture);
    SetDefaultCursor(&texture, 3.5f, 4.25f);
    // The pointer fetched earlier is still used here: the second call must refill the existing
    // record, and both of its copies, in place.
    for (const CursorDefaultsCopy& copy : defaults->copies)
    {
        EXPECT_EQ(copy.reserved, 0);
        EXPECT_EQ(copy.textureInstanceID, texture.GetInstanceID());
        EXPECT_EQ(copy.hotspotX, 3.5f);
        EXPECT_EQ(copy.hotspotY, 4.25f);
    }
    EXPECT_TRUE(defaults->isSet);
    {
        // The texture lives on the stack and cannot go through DeleteObject, so its cleanup is
        // called directly, with the instance ID map locked around it.
        Object::LockInstanceIDMap();
        Object::CleanupBeforeDelete(&texture);
        Object::UnlockInstanceIDMap();
    }

    ReleaseCursorDefaults();
    EXPECT_EQ(GetCursorDefaults(), nullptr);
}
} // namespace
} // namespace ObjectTests
