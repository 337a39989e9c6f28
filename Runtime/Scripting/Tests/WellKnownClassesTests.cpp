// Filling the table of well-known managed classes and methods.
#include "Runtime/Scripting/Tests/ScriptingFixture.h"

namespace
{
// Has no members of its own; it only gives the class builder a type to register a name for.
struct Empty : zeptoc::Object
{
};
} // namespace

class WellKnownClassesTests : public ScriptingFixture
{
};

TEST_F(WellKnownClassesTests, MissingCheckedEntriesAreLoggedOnceAndUncheckedOnesSilently)
{
    // VexelEngine.Object is registered because the engine image in the table is derived from it.
    // The other engine classes looked for below stay absent.
    zeptoc::ClassBuilder<Empty> object(m_Engine, "VexelEngine", "Object");
    LogCapture log;
    WellKnownManagedClasses table;
    FillWellKnownManagedClasses(table);
    const std::string text = log.Text();
    EXPECT_EQ(CountOccurrences(text, "Unable to find type [VexelEngine.dll]VexelEngine.CodeBehaviour\n"), 1u);
    // Vector2 is just as absent as CodeBehaviour, but its row is unchecked, so nothing is logged.
    EXPECT_EQ(CountOccurrences(text, "VexelEngine.Vector2"), 0u);
    // The whole class is absent here, and this shows up as a missing method.
    EXPECT_EQ(
        CountOccurrences(
            text,
            "Unable to find method ExtractStackTrace in [VexelEngine.dll]VexelEngine.StackTraceUtility"),
        1u);
    EXPECT_EQ(CountOccurrences(text, "BeginGUI"), 0u);
    // These two attribute classes are looked up outside the row tables, one with a message on
    // failure and one without.
    EXPECT_EQ(CountOccurrences(text, "Managed Class SerializePrivateVariables couldn't be found!"), 1u);
    EXPECT_EQ(CountOccurrences(text, "FormerlySerializedAsAttribute"), 0u);

    EXPECT_EQ(table.m_Object, object.Get());
    EXPECT_EQ(table.m_EngineImage, m_Engine);
    EXPECT_EQ(table.m_SystemInt32, zeptoc::GetCoreClasses().int32);
    EXPECT_EQ(table.m_SingleArray, zeptoc::GetArrayClass(zeptoc::GetCoreClasses().single, 1));
    EXPECT_EQ(table.m_CodeBehaviour, nullptr);
    EXPECT_FALSE(table.m_StackTraceUtility_ExtractStackTrace.IsValid());
}

TEST_F(WellKnownClassesTests, StackTraceUtilityMethodsAreFound)
{
    InstallStackTraceUtility();
    const WellKnownManagedClasses* table = GetCommonScriptingClasses();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->m_StackTraceUtility_ExtractStackTrace.IsValid());
    EXPECT_TRUE(table->m_StackTraceUtility_ExtractStringFromExceptionInternal.IsValid());
    // The exception and the two output references make three parameters.
    EXPECT_EQ(Scripting::GetMethodParameterCount(
                  table->m_StackTraceUtility_ExtractStringFromExceptionInternal.method),
              3);
    EXPECT_TRUE(table->m_StackTraceUtility_PostprocessStacktrace.IsValid());
    EXPECT_TRUE(table->m_StackTraceUtility_SetProjectFolder.IsValid());
}
