/*
 * Checks the class registry: lookups by ID and by name, the derivation test, the listing of
 * derived classes and the order of the start-up callbacks. One fixture works on a registry filled
 * with the test classes, the other on a bare one into which each test enters just what it needs.
 * On the bare one, callbacks are entered first, then InitializeClasses runs the registering ones
 * and builds the table that the derivation test reads. The callback tests share gCallbackOrder and
 * clear it before use, since it outlives a single test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Tests/Support/LogCapture.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace ObjectTests
{

namespace
{
class ClassRegistryTest : public ObjectSystemFixture
{
};

// A fresh registry with nothing registered, for the start-up tests.
class EmptyClassRegistryTest : public ObjectSystemFixture
{
protected:
    bool RegistersTestClasses() const override { return false; }
};

// Copies into a standard vector, so that a whole list, order included, can be compared and printed
// in one expectation.
std::vector<int32_t> ToVector(const dynamic_array<int32_t>& ids)
{
    return {ids.begin(), ids.end()};
}

// A second, slower answer to the derivation question that uses the base links alone. The walk
// starts at the class itself, so a registered class derives from itself; 89 to 27 is found through
// 28. An unregistered derived class starts the walk at null and gives false.
bool DerivesByWalkingBases(int32_t derived, int32_t base)
{
    const ClassRTTI* target = GetClassRTTI(base);
    if (target == nullptr)
        return false;
    for (const ClassRTTI* walk = GetClassRTTI(derived); walk != nullptr; walk = walk->base)
    {
        if (walk == target)
            return true;
    }
    return false;
}

TEST_F(ClassRegistryTest, DerivedFromTestCases)
{
    struct Case
    {
        int32_t derived;
        int32_t base;
        bool expected;
    };
    // The rows cover a class with itself, direct and indirect bases, the reversed pair, and
    // siblings. ID 7 has no class, so it does not even derive from itself. 321 is refused by
    // registration, and the negative and very large IDs must give false instead of reading outside
    // the table.
    const Case cases[] = {
        {1, 0, true},    {1, 18, true},    {1, 1, true},          {18, 1, false}, {89, 27, true},
        {89, 28, true},  {84, 28, false},  {224, 2, true},        {224, 4, true}, {4, 224, false},
        {318, 9, true},  {318, 6, true},   {318, 3, false},       {104, 3, true}, {0, 0, true},
        {7, 7, false},   {7, 0, false},    {-1, 0, false},        {0, -1, false}, {321, 0, false},
        {0, 321, false}, {2047, 0, false}, {INT32_MIN, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsDerivedFromClassID(c.derived, c.base), c.expected) << c.derived << " from " << c.base;
}

TEST_F(ClassRegistryTest, MatrixAgreesWithTheBaseLinksForEveryPair)
{
    // The count is the size of the ID table, gaps included, and not the number of registered
    // classes.
    ASSERT_EQ(GetClassCount(), kClassIDCount);
    int derivedPairs = 0;
    for (int32_t derived = 0; derived < kClassIDCount; ++derived)
    {
        for (int32_t base = 0; base < kClassIDCount; ++base)
        {
            const bool expected = DerivesByWalkingBases(derived, base);
            // An assert, so the first wrong pair ends the test instead of printing a failure for
            // each pair of a large table.
            ASSERT_EQ(IsDerivedFromClassID(derived, base), expected) << derived << " from " << base;
            derivedPairs += expected ? 1 : 0;
        }
    }
    // Without this the test would also pass if both sides said false for every pair, as they would
    // with nothing registered.
    EXPECT_GT(derivedPairs, 30);
}

TEST_F(ClassRegistryTest, FindAllDerivedClassesOfComponent)
{
    dynamic_array<int32_t> concrete(kMemDynamicArray);
    // With true, abstract classes are left out: 8, 25, 56, 180 and 181 appear only in the second
    // list. The class asked about is part of its own result, and IDs come out in ascending order.
    FindAllDerivedClasses(ClassID::Component, concrete, true);
    EXPECT_EQ(ToVector(concrete), (std::vector<int32_t>{2, 4, 20, 23, 33, 65, 81, 82, 92, 114, 169, 224}));

    dynamic_array<int32_t> all(kMemDynamicArray);
    FindAllDerivedClasses(ClassID::Component, all, false);
    EXPECT_EQ(ToVector(all),
              (std::vector<int32_t>{2, 4, 8, 20, 23, 25, 33, 56, 65, 81, 82, 92, 114, 169, 180, 181, 224}));

    dynamic_array<int32_t> none(kMemDynamicArray);
    // An unregistered ID, a negative one and one past the table each append nothing, so one shared
    // list can check all three.
    FindAllDerivedClasses(7, none, false);
    FindAllDerivedClasses(-5, none, false);
    FindAllDerivedClasses(5000, none, false);
    EXPECT_TRUE(none.empty());
}

TEST_F(ClassRegistryTest, NameLookups)
{
    EXPECT_EQ(StringToClassID("GameObject"), 1);
    // The match is on the whole name and on case: a name one letter short is not found, and null
    // is treated like an unknown name.
    EXPECT_EQ(StringToClassID("gameobject"), -1);
    EXPECT_EQ(StringToClassID("GameObjec"), -1);
    EXPECT_EQ(StringToClassID(""), -1);
    EXPECT_EQ(StringToClassID(nullptr), -1);
    EXPECT_EQ(StringToClassID("Object"), 0);
    // Unknown IDs give an empty string instead of null.
    EXPECT_STREQ(ClassIDToString(7), "");
    EXPECT_STREQ(ClassIDToString(-3), "");
    EXPECT_STREQ(ClassIDToString(89), "Cubemap");
    EXPECT_STREQ(ClassIDToString(130), "NamedObject");
}

TEST_F(ClassRegistryTest, BaseClassIDs)
{
    EXPECT_EQ(GetBaseClassID(0), 0);
    EXPECT_EQ(GetBaseClassID(9), 0);
    EXPECT_EQ(GetBaseClassID(28), 27);
    EXPECT_EQ(GetBaseClassID(6), 9);
    // An unregistered class reports 0, as the root does for itself, so a result of 0 does not
    // prove that the class exists.
    EXPECT_EQ(GetBaseClassID(7), 0);
}

TEST_F(ClassRegistryTest, RecordsKeepWhatTheClassRegistered)
{
    const ClassRTTI* cubemap = GetClassRTTI(ClassID::Cubemap);
    ASSERT_NE(cubemap, nullptr);
    EXPECT_EQ(cubemap->classID, 89);
    EXPECT_STREQ(cubemap->name, "Cubemap");
    EXPECT_EQ(cubemap->size, (int32_t)sizeof(Cubemap));
    EXPECT_FALSE(cubemap->isAbstract);
    // Compares pointers: the link leads to the base's own record in the registry, not to a copy.
    EXPECT_EQ(cubemap->base, GetClassRTTI(ClassID::Texture2D));

    const ClassRTTI* object = GetClassRTTI(ClassID::Object);
    ASSERT_NE(object, nullptr);
    // The root is where a walk along the base links ends, so its base must be null.
    EXPECT_EQ(object->base, nullptr);
    EXPECT_EQ(object->factory, nullptr);
    EXPECT_TRUE(object->isAbstract);
    EXPECT_TRUE(GetClassRTTI(ClassID::NamedObject)->isAbstract);
}

TEST_F(ClassRegistryTest, ASecondRTTIRegistrationIsIgnored)
{
    // The first record stays, and the refused name must not become findable either.
    RegisterClassRTTI(ClassID::Cubemap, ClassID::Object, "NotACubemap", 4, nullptr, true);
    EXPECT_STREQ(ClassIDToString(ClassID::Cubemap), "Cubemap");
    EXPECT_EQ(StringToClassID("NotACubemap"), -1);
}

TEST_F(ClassRegistryTest, AClassRegisteredAfterInitializationHasAnEmptyRow)
{
    RegisterClassRTTI(300, ClassID::GlobalGameManager, "RuntimeInitializeOnLoadManager", 8, nullptr, false);
    EXPECT_EQ(StringToClassID("RuntimeInitializeOnLoadManager"), 300);
    // The name lookup sees the new record, but derivation is answered from the table built at
    // initialization. The row of 300 was left empty then, so the class does not even count as
    // derived from itself.
    EXPECT_FALSE(IsDerivedFromClassID(300, 300));
    EXPECT_FALSE(IsDerivedFromClassID(300, ClassID::Object));
}

TEST_F(EmptyClassRegistryTest, NothingRegisteredMeansNoMatrix)
{
    InitializeClasses();
    EXPECT_EQ(GetClassCount(), 0);
    EXPECT_FALSE(IsDerivedFromClassID(0, 0));
    EXPECT_EQ(GetClassRTTI(0), nullptr);
}

// Names base 8, which the test using this function does not register.
void RegisterOrphanCamera()
{
    RegisterClassRTTI(20, 8, "Camera", 8, nullptr, false);
}

TEST_F(EmptyClassRegistryTest, AClassWithAnUnregisteredBaseDerivesOnlyFromItself)
{
    RegisterClassCallbacks(20, &RegisterOrphanCamera, nullptr, nullptr, nullptr);
    InitializeClasses();
    // The missing base leaves a null link, so derivation stops at the class itself. GetBaseClassID
    // still answers 0 here, although the class does not derive from 0.
    EXPECT_EQ(GetClassRTTI(20)->base, nullptr);
    EXPECT_TRUE(IsDerivedFromClassID(20, 20));
    EXPECT_FALSE(IsDerivedFromClassID(20, 8));
    EXPECT_FALSE(IsDerivedFromClassID(20, 0));
    EXPECT_EQ(GetBaseClassID(20), 0);
}

TEST_F(EmptyClassRegistryTest, OutOfRangeClassIDsAreRefused)
{
    LogCapture capture;
    RegisterClassRTTI(321, 0, "TooHigh", 8, nullptr, false);
    RegisterClassRTTI(-1, 0, "Negative", 8, nullptr, false);
    // The callback table has its own range check with its own message, apart from the one for
    // records.
    RegisterClassCallbacks(-4, &Object::RegisterClass, nullptr, nullptr, nullptr);
    RegisterClassCallbacks(5000, &Object::RegisterClass, nullptr, nullptr, nullptr);
    EXPECT_EQ(StringToClassID("TooHigh"), -1);
    EXPECT_EQ(StringToClassID("Negative"), -1);
    EXPECT_TRUE(capture.Contains("Class TooHigh with ClassID: 321 cannot be registered"));
    EXPECT_TRUE(capture.Contains("Class Negative with ClassID: -1 cannot be registered"));
    EXPECT_TRUE(capture.Contains("ClassID: -4 is outside the class table"));
    EXPECT_TRUE(capture.Contains("ClassID: 5000 is outside the class table"));
    InitializeClasses(); // no callbacks were entered
    EXPECT_EQ(GetClassCount(), 0);
}

// Start-up callbacks record the order they run in.
std::vector<std::string> gCallbackOrder;

// The callbacks are plain functions without arguments, so the class ID is fixed through the
// template parameter.
template <int ID> void RecordInit()
{
    gCallbackOrder.push_back("init " + std::to_string(ID));
}
template <int ID> void RecordGraphics()
{
    gCallbackOrder.push_back("gfx " + std::to_string(ID));
}
template <int ID> void RecordCleanup()
{
    gCallbackOrder.push_back("cleanup " + std::to_string(ID));
}
// Runs as the init callback of class 104 and so enters class 300 while the init pass is still
// under way.
void RegisterLateClass()
{
    RegisterClassCallbacks(300, nullptr, &RecordInit<300>, nullptr, nullptr);
}

TEST_F(EmptyClassRegistryTest, CallbacksRunInAscendingClassIDIncludingLateEntries)
{
    gCallbackOrder.clear();
    // Entered as 20, 5, 104 so that the expected ascending order cannot come from the order of
    // registration.
    RegisterClassCallbacks(20, nullptr, &RecordInit<20>, &RecordGraphics<20>, &RecordCleanup<20>);
    RegisterClassCallbacks(5, nullptr, &RecordInit<5>, nullptr, &RecordCleanup<5>);
    RegisterClassCallbacks(
        104, nullptr, [] { RegisterLateClass(); }, &RecordGraphics<104>, nullptr);
    CallClassInitCallbacks();
    CallClassGraphicsInitCallbacks();
    CleanupClasses();
    // 104 has no init line because its callback records nothing itself. The 300 it enters lies
    // above it, so the same pass still reaches it. Classes without a graphics or cleanup callback
    // are skipped, and cleanup runs ascending too, not in reverse.
    EXPECT_EQ(gCallbackOrder, (std::vector<std::string>{"init 5", "init 20", "init 300", "gfx 20", "gfx 104",
                                                        "cleanup 5", "cleanup 20"}));
    // The array is gone: nothing runs any more.
    gCallbackOrder.clear();
    CallClassInitCallbacks();
    EXPECT_TRUE(gCallbackOrder.empty());
}

TEST_F(EmptyClassRegistryTest, RegisteringCallbacksTwiceLogsAndReplaces)
{
    gCallbackOrder.clear();
    LogCapture capture;
    RegisterClassCallbacks(5, nullptr, &RecordInit<5>, nullptr, nullptr);
    EXPECT_TRUE(capture.Lines().empty());
    // The later callbacks win, unlike a second RTTI record, which is ignored. Using RecordInit<6>
    // under ID 5 makes the replacement visible in the recorded text.
    RegisterClassCallbacks(5, nullptr, &RecordInit<6>, nullptr, nullptr);
    EXPECT_TRUE(capture.Contains("ClassID: 5 is already registered. ClassID's have to be unique"));
    CallClassInitCallbacks();
    EXPECT_EQ(gCallbackOrder, (std::vector<std::string>{"init 6"}));
}

TEST_F(EmptyClassRegistryTest, InitializationRegistersBasesBeforeDerivedClasses)
{
    // Only NamedObject is entered; registering it has to bring in EditorExtension and Object as
    // well, or the base links checked below would be missing.
    RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
    InitializeClasses();
    EXPECT_EQ(GetClassCount(), kClassIDCount);
    EXPECT_EQ(GetBaseClassID(ClassID::NamedObject), ClassID::EditorExtension);
    EXPECT_EQ(GetBaseClassID(ClassID::EditorExtension), ClassID::Object);
    EXPECT_TRUE(IsDerivedFromClassID(ClassID::NamedObject, ClassID::Object));
    dynamic_array<int32_t> derived(kMemDynamicArray);
    FindAllDerivedClasses(ClassID::Object, derived, true);
    // Object and NamedObject are abstract, so 18 is the only concrete class left.
    EXPECT_EQ(ToVector(derived), (std::vector<int32_t>{18}));
}
} // namespace
} // namespace ObjectTests
