// Script component fields given by a description: the values come back from the written file into
// the instance made for the script's class, and every bad line is refused with its line and reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/DataBuild/DataBuilder.h"
#include "Tools/DataBuild/Tests/DataBuildFixture.h"
#include "Tools/DataBuild/Tests/ScriptFieldTestClasses.h"

namespace fs = std::filesystem;
using ScriptFieldTests::ManagedCodeBehaviour;
using ScriptFieldTests::Rank;
using ScriptFieldTests::RegisterScriptTestClasses;
using ScriptFieldTests::Ship;
using ScriptFieldTests::Turret;
using ScriptFieldTests::Utf8;

namespace
{
// A script asset (1), a game object (2) and its script component (3); script lines are appended
// from line 14 on.
std::string Scene(const char* className, const std::string& scriptLines)
{
    // The fixed lines number exactly thirteen, and the refusal tests spell out "main.txt:14" in
    // their expected errors, so a line added or removed here shifts those numbers. The script
    // takes local ID 1 and its component 3, because a component whose script has a higher ID is
    // refused.
    return std::string("file main\n"
                       "object CodeScript 1\n"
                       "m_Name = \"Ship\"\n"
                       "m_ClassName = \"") +
           className +
           "\"\n"
           "m_Namespace = \"Game\"\n"
           "m_AssemblyName = \"ScriptTests.dll\"\n"
           "object GameObject 2\n"
           "m_Name = \"Ship\"\n"
           "m_Component[0].first = 114\n"
           "m_Component[0].second = &3\n"
           "object CodeBehaviour 3\n"
           "m_GameObject = &2\n"
           "m_Script = &1\n" +
           scriptLines;
}

// Each test writes one description into the temporary folder, builds it into "Out" and, where the
// build should succeed, may load objects back from the built file by local ID.
class ScriptFieldSourcesTest : public ManagedDataBuildTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the test classes can only be registered on a started
        // runtime.
        ManagedDataBuildTest::SetUp();
        RegisterScriptTestClasses();
    }

    DataBuildResult Build(const std::string& text)
    {
        // The folder layout decides the names used later: main.txt under Assets/Data is the name
        // seen in error messages, while its "file main" line gives the output file Out/main.
        const fs::path assets = fs::path(m_Temp.Path()) / "Assets";
        fs::create_directories(assets / "Data");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the builder reads the file. Opening it also truncates the text of an earlier
        // case, which lets a loop call Build repeatedly.
        std::ofstream(assets / "Data" / "main.txt", std::ios::binary) << text;
        return BuildDataFolder(assets.string(), m_Temp.Join("Out"));
    }

    // Turns a local ID of the built file into an instance ID and loads that object. An instance ID
    // of 0 stands for no object and gives nullptr, so callers assert on the result before using
    // it.
    Object* Load(int64_t localID)
    {
        const std::string file = m_Temp.Join("Out/main");
        const int32_t id = GetPersistentManager().GetInstanceIDFromPathAndFileID(file.c_str(), localID);
        return id != 0 ? GetPersistentManager().LoadObject(id) : nullptr;
    }
};
} // namespace

// Runs the whole path: build the description, install the class tables a player would have, load
// the script asset, then its component, and read the managed instance's memory directly. The
// tables must be in place before the first Load.
TEST_F(ScriptFieldSourcesTest, DescribedValuesComeBackIntoTheScriptsInstance)
{
    // The stand-in engine assembly lacks most well-known classes; the builder says so.
    std::unique_ptr<LogCapture> quiet = std::make_unique<LogCapture>();
    // The values probe the edges of each type: -9000000000 does not fit in 32 bits, 0xff is the
    // largest 8-bit value and 5 is Rank::Ace. 2.5, -0.125 and 0.5 are exact in binary, so plain
    // equality works below. The arrays skip indices on purpose.
    const DataBuildResult result = Build(Scene("Ship", "m_Lives = 7\n"
                                                       "m_Speed = 2.5\n"
                                                       "m_Range = -0.125\n"
                                                       "m_Score = -9000000000\n"
                                                       "m_Level = 0xff\n"
                                                       "m_Armed = true\n"
                                                       "m_Rank = 5\n"
                                                       "m_Callsign = \"Red \\\"Five\\\"\"\n"
                                                       "m_Waypoints[0] = 4\n"
                                                       "m_Waypoints[2] = -9\n"
                                                       "m_Crew[1] = \"Wedge\"\n"
                                                       "m_Gears[1] = 0.5\n"
                                                       "m_Wingman = &2\n"
                                                       // A component of another script in the same file.
                                                       "object CodeScript 4\n"
                                                       "m_ClassName = \"Turret\"\n"
                                                       "m_Namespace = \"Game\"\n"
                                                       "m_AssemblyName = \"ScriptTests.dll\"\n"
                                                       "object CodeBehaviour 5\n"
                                                       "m_GameObject = &2\n"
                                                       "m_Script = &4\n"
                                                       "m_Angle = 90\n"
                                                       "m_Label = \"top\"\n"));
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
    // The capture is held by pointer so that it can end here, midway through the test, before the
    // later captures begin.
    quiet.reset();

    // The well-known classes, as a loaded scripting manager installs them.
    WellKnownManagedClasses common;
    {
        // This capture covers only the filling of the table; the component's load gets a capture
        // of its own whose text is checked.
        LogCapture quiet;
        FillWellKnownManagedClasses(common);
    }
    // The table is passed by address, which is why common is declared outside the block above and
    // stays in scope for the loads below.
    SetCommonScriptingClasses(&common);
    // And its table of the managed classes of native classes, here the game object's alone.
    static const ScriptingManagerHooks kHooks = {
        [](const char*, const char* nameSpace, const char* name) -> ScriptingClassPtr
        { return zeptoc::ClassFromName(zeptoc::FindImage("ScriptTests.dll"), nameSpace, name); },
        [](const char* name, bool) -> ScriptingClassPtr
        { return zeptoc::ClassFromName(zeptoc::FindImage("VexelEngine.dll"), "VexelEngine", name); },
        [](int32_t classID) -> ScriptingClassPtr
        {
            // One class is enough here: m_Wingman = &2 refers to a game object, and its managed
            // object needs the managed GameObject class. Other class IDs get nullptr.
            return classID == ClassID::GameObject
                       ? zeptoc::ClassFromName(zeptoc::FindImage("VexelEngine.dll"), "VexelEngine",
                                               "GameObject")
                       : nullptr;
        },
        []() -> ScriptingImagePtr { return zeptoc::FindImage("VexelEngine.dll"); },
    };
    // The hooks are passed by address as well; kHooks is static, so that address stays valid after
    // the test body returns.
    SetScriptingManagerHooks(&kHooks);
    // The script first, as a scene load reads it: read, it resolves its class.
    CodeScript* script = dynamic_pptr_cast<CodeScript>(Load(1));
    ASSERT_NE(script, nullptr);
    EXPECT_STREQ(script->GetFullClassName().c_str(), "Game.Ship");
    ASSERT_NE(script->GetScriptingClass(), nullptr);
    // Capturing starts after the script asset has loaded, so the checks for "missing" and "layout"
    // concern the component's load and what follows it.
    LogCapture log;
    CodeBehaviour* behaviour = dynamic_pptr_cast<CodeBehaviour>(Load(3));
    ASSERT_NE(behaviour, nullptr);
    EXPECT_FALSE(log.Contains("missing")) << log.Text();
    EXPECT_FALSE(log.Contains("layout")) << log.Text();
    // The managed class was registered from the member pointers of this same struct, so the
    // instance's memory can be viewed as a Ship and its fields read without reflection.
    Ship* ship = reinterpret_cast<Ship*>(behaviour->GetInstance());
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->m_Lives, 7);
    EXPECT_EQ(ship->m_Speed, 2.5f);
    EXPECT_EQ(ship->m_Range, -0.125);
    EXPECT_EQ(ship->m_Score, -9000000000LL);
    EXPECT_EQ(ship->m_Level, 255);
    EXPECT_TRUE(ship->m_Armed);
    // The enum is described by its number: 5 comes back as Rank::Ace.
    EXPECT_EQ(ship->m_Rank, Rank::Ace);
    EXPECT_EQ(Utf8(ship->m_Callsign), "Red \"Five\"");
    ASSERT_TRUE(ship->m_Waypoints);
    // The highest index named sets the length: [0] and [2] give three elements, and the unnamed
    // [1] is filled with 0.
    ASSERT_EQ(ship->m_Waypoints->GetLength(), 3u);
    EXPECT_EQ(ship->m_Waypoints->Data()[0], 4);
    EXPECT_EQ(ship->m_Waypoints->Data()[1], 0);
    EXPECT_EQ(ship->m_Waypoints->Data()[2], -9);
    ASSERT_TRUE(ship->m_Crew);
    // Naming only [1] still makes two elements; the same rule gives the list of floats below a
    // count of 2 with 0.0 in front.
    ASSERT_EQ(ship->m_Crew->GetLength(), 2u);
    EXPECT_EQ(Utf8(ship->m_Crew->Data()[1]), "Wedge");
    ASSERT_TRUE(ship->m_Gears);
    ASSERT_EQ(ship->m_Gears->get_Count(), 2);
    EXPECT_EQ(ship->m_Gears->Data()[0], 0.0f);
    EXPECT_EQ(ship->m_Gears->Data()[1], 0.5f);
    // Not named: the constructor's value was stored.
    EXPECT_EQ(ship->m_Shield, 100);
    // The reference is the managed object of the game object it names.
    Object* wingman = Load(2);
    // Loading the game object separately gives the native side to compare with: the wrapper in
    // m_Wingman must carry the same instance ID and point at this very object, not at a copy.
    ASSERT_NE(wingman, nullptr);
    ASSERT_TRUE(ship->m_Wingman);
    EXPECT_EQ(ship->m_Wingman->m_InstanceID, wingman->GetInstanceID());
    EXPECT_EQ(ship->m_Wingman->m_CachedPtr, wingman);
    // The instance is the component's managed object.
    EXPECT_EQ(behaviour->GetCachedScriptingObject(), behaviour->GetInstance());
    EXPECT_EQ(ship->m_CachedPtr, behaviour);

    // The other component was stored under its own layout and reads back through it.
    ASSERT_NE(Load(4), nullptr);
    // The second script, ID 4, was loaded just before its component for the same reason as the
    // first pair: a script resolves its class when it is read.
    CodeBehaviour* second = dynamic_pptr_cast<CodeBehaviour>(Load(5));
    ASSERT_NE(second, nullptr);
    Turret* turret = reinterpret_cast<Turret*>(second->GetInstance());
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(turret->m_Angle, 90.0f);
    EXPECT_EQ(Utf8(turret->m_Label), "top");
    // The same capture is still running, so this check now covers the Turret component's load too.
    EXPECT_FALSE(log.Contains("layout")) << log.Text();
}

TEST_F(ScriptFieldSourcesTest, BadScriptLinesAreRefusedWithTheirLine)
{
    struct Case
    {
        // A null class name means that the next member holds a whole description instead of one
        // script line.
        const char* className;
        const char* line;
        // Matched as a substring of the first error, so a row may leave out the file and line or
        // the end of the message.
        const char* error;
    };
    // Several numbers sit just outside a range: 2147483648 is one above the largest int, 256 and
    // -1 flank the UInt8 range 0 to 255, and 1e39 exceeds the largest float, about 3.4e38.
    // m_Secret exists but is registered as private, Gone is never registered, and Cargo does not
    // derive from a behaviour.
    const Case cases[] = {
        {"Ship", "m_Nope = 1", "main.txt:14: script class 'Game.Ship' stores no field 'm_Nope'"},
        {"Ship", "m_Secret = 1", "main.txt:14: script class 'Game.Ship' stores no field 'm_Secret'"},
        {"Ship", "m_Lives = many", "main.txt:14: 'many' is not a value of type int for field 'm_Lives'"},
        {"Ship", "m_Lives = 2147483648", "'2147483648' is not a value of type int for field 'm_Lives'"},
        {"Ship", "m_Level = 256", "main.txt:14: '256' is not a value of type UInt8 for field 'm_Level'"},
        {"Ship", "m_Level = -1", "'-1' is not a value of type UInt8"},
        {"Ship", "m_Speed = nan", "'nan' is not a value of type float for field 'm_Speed'"},
        {"Ship", "m_Speed = inf", "'inf' is not a value of type float"},
        {"Ship", "m_Speed = 1e39", "'1e39' is not a value of type float"},
        {"Ship", "m_Armed = yes", "'yes' is not a value of type bool for field 'm_Armed'"},
        {"Ship", "m_Callsign = Red", "'Red' is not a quoted text for field 'm_Callsign'"},
        {"Ship", "m_Waypoints = 3", "field 'm_Waypoints' is an array"},
        {"Ship", "m_Waypoints[70000] = 3", "'m_Waypoints[70000]' is not a field path"},
        {"Ship", "m_Waypoints[1] = x", "'x' is not a value of type int for field 'm_Waypoints[1]'"},
        {"Ship", "m_Lives[0] = 3", "field 'm_Lives' is not an array"},
        {"Ship", "m_Lives.x = 3", "field 'm_Lives' of script class 'Game.Ship' holds values a description"},
        {"Ship", "m_Wingman = &3", "field 'm_Wingman': object &3 is a CodeBehaviour, not a GameObject"},
        {"Ship", "m_Wingman = &9", "field 'm_Wingman': no object has local ID 9 in this file"},
        {"Ship", "m_Wingman = 2", "is not a reference"},
        {"Gone", "m_Lives = 1",
         "main.txt:14: 'm_Lives' is no field of a CodeBehaviour and the script's class 'Game.Gone' is not "
         "loaded"},
        {"Cargo", "m_Weight = 1", "no instance of the script class 'Game.Cargo' can be made"},
        // The script asset after its component: the player would read the component first.
        {nullptr, "file main\nobject CodeBehaviour 1\nm_Script = &2\nobject CodeScript 2\n",
         "main.txt:2: the script asset &2 of this script component needs a lower local ID"},
        // The built-in resources load their listed scripts first; any other script keeps the rule.
        {nullptr,
         "file \"vexel default resources\"\nobject CodeBehaviour 11000\nm_Script = &12002\nobject CodeScript "
         "12002\n",
         "main.txt:2: the script asset &12002 of this script component needs a lower local ID"},
        // Script lines need the script asset in the same file.
        {nullptr, "file main\nobject CodeBehaviour 1\nm_Script = &1@other\nm_Lives = 1\n",
         "main.txt:4: 'm_Lives' is no field of a CodeBehaviour and m_Script names no script asset of this "
         "file"},
    };
    for (const Case& c : cases)
    {
        // Adds the row's text to a failure message, since the checks are shared by all rows. A
        // failed ASSERT ends the whole test, so the rows after it do not run.
        SCOPED_TRACE(c.line);
        if (c.className == nullptr)
        {
            // Whole descriptions of their own.
            LogCapture quiet;
            const fs::path data = fs::path(m_Temp.Path()) / "Assets" / "Data";
            // The folder has to exist before other.txt is written, and Build, which also creates
            // it, runs only afterwards.
            fs::create_directories(data);
            // Gives the "&1@other" row a real script asset in a second file, so that row fails
            // because the script is outside the component's own file, not because the file is
            // absent.
            std::ofstream(data / "other.txt", std::ios::binary)
                << "file other\nobject CodeScript 1\nm_ClassName = \"Ship\"\nm_Namespace = \"Game\"\n";
            const DataBuildResult result = Build(c.line);
            // Removed before the assertions, so that later rows build from main.txt alone.
            fs::remove(data / "other.txt");
            EXPECT_FALSE(result.succeeded);
            ASSERT_FALSE(result.errors.empty());
            EXPECT_NE(result.errors.front().find(c.error), std::string::npos) << result.errors.front();
            continue;
        }
        LogCapture quiet;
        const DataBuildResult result = Build(Scene(c.className, std::string(c.line) + "\n"));
        EXPECT_FALSE(result.succeeded);
        ASSERT_FALSE(result.errors.empty());
        EXPECT_NE(result.errors.front().find(c.error), std::string::npos) << result.errors.front();
        // A refused build must leave no output file. The check holds from row to row because no
        // build in this loop is expected to succeed.
        EXPECT_FALSE(fs::exists(m_Temp.Join("Out/main")));
    }
}

// The counterpart of the refused 12002 row: in the same built-in file, component 11000 may name
// script 12001 although that ID is higher. The m_Lives line also comes before the lines that give
// the script's class.
TEST_F(ScriptFieldSourcesTest, ABuiltinSkinMayNameItsListedScriptOfAHigherLocalID)
{
    LogCapture quiet;
    const DataBuildResult result = Build("file \"vexel default resources\"\n"
                                         "object CodeBehaviour 11000\n"
                                         "m_Script = &12001\n"
                                         "m_Lives = 4\n"
                                         "object CodeScript 12001\n"
                                         "m_ClassName = \"Ship\"\n"
                                         "m_Namespace = \"Game\"\n"
                                         "m_AssemblyName = \"ScriptTests.dll\"\n");
    EXPECT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());
    EXPECT_TRUE(fs::exists(m_Temp.Join("Out/vexel default resources")));
}

namespace
{
// Kept out of the shared registration so that the builder meets a class name it cannot find; the
// test registers it after the build.
struct Late : ManagedCodeBehaviour
{
    int32_t m_Count;
    // Registered as ".ctor" below; the 12 is the only source of m_Count's value, since the built
    // file holds no script fields.
    void Construct() { m_Count = 12; }
};
} // namespace

TEST_F(ScriptFieldSourcesTest, AComponentBuiltWithoutItsClassLoadsOnceTheClassExists)
{
    // Without script lines the builder takes a class it does not have, and stores no script fields.
    LogCapture quiet;
    // The empty script lines are essential: with a field line, an unloaded class makes the build
    // fail, as the 'Game.Gone' row shows.
    const DataBuildResult result = Build(Scene("Late", ""));
    ASSERT_TRUE(result.succeeded) << (result.errors.empty() ? "" : result.errors.front());

    // Registration has to fall between the build and Load(1), because the script asset resolves
    // its class when it is read.
    zeptoc::ClassBuilder<Late, ManagedCodeBehaviour>(zeptoc::FindImage("ScriptTests.dll"), "Game", "Late")
        .Field("m_Count", &Late::m_Count)
        .Method<&Late::Construct>(".ctor");
    WellKnownManagedClasses common;
    FillWellKnownManagedClasses(common);
    SetCommonScriptingClasses(&common);
    ASSERT_NE(Load(1), nullptr);
    CodeBehaviour* behaviour = dynamic_pptr_cast<CodeBehaviour>(Load(3));
    ASSERT_NE(behaviour, nullptr);
    Late* late = reinterpret_cast<Late*>(behaviour->GetInstance());
    ASSERT_NE(late, nullptr);
    // 12 shows that the constructor ran and that loading a component without stored fields left
    // its result alone.
    EXPECT_EQ(late->m_Count, 12);
    EXPECT_FALSE(quiet.Contains("layout")) << quiet.Text();
}
