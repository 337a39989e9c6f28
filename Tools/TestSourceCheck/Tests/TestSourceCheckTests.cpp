// The scanner on small sources of each shape a test file has, and the check on groups of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Tools/TestSourceCheck/NameCheck.h"
#include "Tools/TestSourceCheck/SourceScan.h"

namespace TestSourceCheckTests
{
// Sorting frees the expected lists from source order, but duplicates stay: a key declared twice
// with the same kind appears twice. Expected lists must be in std::string order, which puts
// capitals before small letters.
std::vector<std::string> Keys(const TestSourceCheck::SourceFacts& facts, TestSourceCheck::DeclKind kind)
{
    std::vector<std::string> keys;
    for (const TestSourceCheck::Decl& decl : facts.decls)
    {
        if (decl.kind == kind)
            keys.push_back(decl.key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Matches a substring of one finding, so an expectation may stop early: "T/ShadowTests.cpp:2:
// kSize" is enough without the rest of the message. The flip side is that a negative check needs
// text that could not turn up in an unrelated finding.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
    {
        if (line.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Runs the check on texts by path, below the root "/src".
std::vector<std::string> Check(const std::map<std::string, std::string>& texts,
                               const std::vector<std::string>& group)
{
    TestSourceCheck::SourceGroup sources;
    sources.name = "group";
    for (const std::string& path : group)
        sources.files.push_back("/src/" + path);
    // Stands in for the file system: "/src/T/OwnA.cpp" loses its first five characters and is
    // looked up as "T/OwnA.cpp". A path that is not in the map returns false, which the check sees
    // as an unreadable file.
    const auto read = [&texts](const std::string& path, std::string& text)
    {
        const auto found = texts.find(path.substr(5));
        if (path.compare(0, 5, "/src/") != 0 || found == texts.end())
            return false;
        text = found->second;
        return true;
    };
    // The same reader serves the headers, so a test puts a header into the map without listing it
    // in the group, and the check reaches it through a quoted include. Findings give paths
    // relative to the root, which is why expectations start with "T/" and not "/src/T/".
    return TestSourceCheck::CheckGroups("/src", {sources}, read);
}

TEST(TestSourceScan, NamesAtNamespaceScopeAreKeptAndBodiesArePassedOver)
{
    // The outer raw string ends at the first closing parenthesis followed directly by a quote. The
    // inner shader literal therefore carries the delimiter x; without it, this text would be cut
    // off in the middle. Any line added here must avoid that pair of characters too.
    const std::string text = R"(
#include "A/B.h"
namespace
{
constexpr int kSize = 64;
struct Camera { int kNotAtFileScope; void Member() { int inside = 0; } };
enum Shade { kLight, kDark = 3 };
enum class Scoped { kHidden };
int Helper(int a) { struct Local {}; return a; }
void (*gHook)(int) = nullptr;
const char* const kShader = R"x(namespace Fake { int kInString; } using namespace Fake;)x";
std::vector<std::pair<int, int>> gPairs = {{1, 2}}, gOther;
template <class T> T Twice(T value) { return value + value; }
using Alias = std::vector<int>;
typedef void (*Callback)(int);
}
namespace Outer::Inner
{
int Nested();
int Defined() { return 1; }
class Forward;
}
int Owner::sCount = 0;
void Owner::Method() const {}
template <> struct std::hash<Camera> { size_t operator()(const Camera&) const { return 0; } };
bool operator==(const Camera&, const Camera&) { return true; }
TEST(Suite, Name) { int notAName = 0; }
)";
    const TestSourceCheck::SourceFacts facts = TestSourceCheck::ScanSource(text);
    // Several lines of the text must leave nothing here: the scoped enumerator kHidden, members
    // and locals, the qualified definitions of Owner, the std::hash specialization and the TEST.
    // The unnamed namespace adds no part to a key, so kSize comes out as "::kSize", just like a
    // global name. The operator's key holds its parameter list, so overloads with different
    // parameters get different keys.
    const std::vector<std::string> entities = Keys(facts, TestSourceCheck::DeclKind::Entity);
    const std::vector<std::string> expected = {"::Callback",
                                               "::Camera",
                                               "::Helper",
                                               "::Outer::Inner::Defined",
                                               "::Shade",
                                               "::Scoped",
                                               "::Twice",
                                               "::gHook",
                                               "::gOther",
                                               "::gPairs",
                                               "::kDark",
                                               "::kLight",
                                               "::kShader",
                                               "::kSize",
                                               "::operator==( const Camera & , const Camera & ) "};
    std::vector<std::string> sorted = expected;
    // The list above is written by hand and not quite in order: "::Shade" stands before
    // "::Scoped", while Keys returns Scoped first.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(entities, sorted);
    // Both lack a body, which is what separates them from Defined in the same namespace, an Entity
    // above.
    EXPECT_EQ(Keys(facts, TestSourceCheck::DeclKind::Declaration),
              (std::vector<std::string>{"::Outer::Inner::Forward", "::Outer::Inner::Nested"}));
    // One "namespace Outer::Inner" yields an entry for each level, and the unnamed namespace
    // yields none.
    EXPECT_EQ(Keys(facts, TestSourceCheck::DeclKind::Namespace),
              (std::vector<std::string>{"::Outer", "::Outer::Inner"}));
    const std::vector<std::string> aliases = Keys(facts, TestSourceCheck::DeclKind::Using);
    EXPECT_EQ(aliases, (std::vector<std::string>{"::Alias"}));
    // The text does hold a "using namespace Fake", but inside the shader's string literal. An
    // entry here would mean that the scanner reads literals as code.
    EXPECT_TRUE(facts.usingDirectives.empty());
    EXPECT_EQ(facts.quotedIncludes, (std::vector<std::string>{"A/B.h"}));
}

TEST(TestSourceScan, UsingDirectivesAndMacrosAreRecordedWithWhereTheyStand)
{
    const std::string text = "using namespace Game::WaveLayouts;\n"
                             "namespace Mine { using namespace LightTestScenes; }\n"
                             "void F() { using namespace GITestScenes; }\n"
                             "using namespace std::chrono_literals;\n"
                             "using Game::Score;\n"
                             "#define LEAKS 1\n"
                             "#define KEPT(x) x\n"
                             "#undef KEPT\n";
    const TestSourceCheck::SourceFacts facts = TestSourceCheck::ScanSource(text);
    // An ASSERT, since the indexed checks below would read past the end of a shorter vector.
    ASSERT_EQ(facts.usingDirectives.size(), 4u);
    EXPECT_EQ(facts.usingDirectives[0].nominated, "Game::WaveLayouts");
    EXPECT_FALSE(facts.usingDirectives[0].inBlock);
    EXPECT_EQ(facts.usingDirectives[1].nominated, "LightTestScenes");
    EXPECT_FALSE(facts.usingDirectives[1].inBlock);
    EXPECT_EQ(facts.usingDirectives[2].nominated, "GITestScenes");
    EXPECT_TRUE(facts.usingDirectives[2].inBlock);
    EXPECT_EQ(facts.usingDirectives[3].line, 4);
    // The three are the namespace Mine, the function F and the using-declaration of Score, in
    // source order, so Score is at index 2. Using-directives are kept apart and do not count here.
    ASSERT_EQ(facts.decls.size(), 3u);
    EXPECT_EQ(facts.decls[2].key, "::Score");
    EXPECT_EQ(facts.decls[2].target, "Game::Score");
    ASSERT_EQ(facts.macros.size(), 2u);
    // LEAKS has no #undef after it; KEPT has one, whatever its name suggests.
    EXPECT_FALSE(facts.macros[0].undefinedLater);
    EXPECT_TRUE(facts.macros[1].undefinedLater);
}

TEST(TestSourceCheck, FileScopeNamesOfTwoFilesMeetAndOwnNamespacesKeepThemApart)
{
    // Unnamed namespaces of files compiled together are one and the same namespace, so the two
    // kSize definitions would collide. OwnA and OwnB differ in their keys, "::OwnA::kSize" and
    // "::OwnB::kSize". A prototype and its definition may share a translation unit, so Shared is
    // no clash.
    const std::map<std::string, std::string> texts = {
        {"T/DeferredTests.cpp", "namespace { constexpr int kSize = 64; }\nTEST(A, B) {}\n"},
        {"T/ShadowTests.cpp", "namespace {\nconstexpr int kSize = 32;\n}\n"},
        {"T/OwnA.cpp", "namespace OwnA { namespace { int kSize = 1; } }\n"},
        {"T/OwnB.cpp", "namespace OwnB { int kSize = 2; }\n"},
        {"T/Declares.cpp", "void Shared();\n"},
        {"T/Defines.cpp", "void Shared() {}\n"}};
    const std::vector<std::string> findings =
        Check(texts, {"T/DeferredTests.cpp", "T/ShadowTests.cpp", "T/OwnA.cpp", "T/OwnB.cpp",
                      "T/Declares.cpp", "T/Defines.cpp"});
    // One clash gives two findings, one placed in each file. The exact count also proves that the
    // other four files stay silent.
    EXPECT_EQ(findings.size(), 2u) << Joined(findings);
    EXPECT_TRUE(Contains(findings, "T/DeferredTests.cpp:1: kSize is declared at file scope here and in "
                                   "T/ShadowTests.cpp"))
        << Joined(findings);
    EXPECT_TRUE(Contains(findings, "T/ShadowTests.cpp:2: kSize")) << Joined(findings);
}

TEST(TestSourceCheck, AHeaderOnlyABatchMateIncludesMeetsTheFilesNames)
{
    // GameAudioRunTests' SceneText names and a file that declares Object at file scope; the
    // engine's Object comes in through the other file's header.
    const std::map<std::string, std::string> texts = {
        {"Objects/Object.h", "#pragma once\nclass Object;\nclass Object { };\nint ObjectCount();\n"
                             "namespace Detail { using namespace Inner; }\n"
                             "inline int Count() { using namespace Inner; return 0; }\n"},
        {"T/EngineSettingsTests.cpp", "#include \"Objects/Object.h\"\nTEST(Settings, A) {}\n"},
        {"T/GameAudioRunTests.cpp", "namespace { struct Object { }; }\nusing namespace SceneText;\n"},
        {"T/Counts.cpp", "#include \"Objects/Object.h\"\nint ObjectCount() { return 0; }\n"},
        {"T/Literals.cpp", "using namespace std::string_literals;\n"
                           "#define TEMPORARY 1\n#undef TEMPORARY\n#define KEPT 1\n"}};
    const std::vector<std::string> findings = Check(
        texts, {"T/EngineSettingsTests.cpp", "T/GameAudioRunTests.cpp", "T/Counts.cpp", "T/Literals.cpp"});
    // The four are checked one by one below. The count rules out the rest: the directive inside
    // Count's body, the prototype of ObjectCount met by its definition in Counts.cpp, the
    // std::string_literals directive and the undefined TEMPORARY. The header's own finding comes
    // once although two files include it, and the Object clash is reported at the test file alone,
    // not again at the header.
    EXPECT_EQ(findings.size(), 4u) << Joined(findings);
    EXPECT_TRUE(
        Contains(findings, "Objects/Object.h:5: 'using namespace Inner' at namespace scope in a header"))
        << Joined(findings);
    EXPECT_TRUE(Contains(findings, "T/GameAudioRunTests.cpp:1: Object is declared at file scope here and in "
                                   "Objects/Object.h, which other files of the batch include"))
        << Joined(findings);
    EXPECT_TRUE(
        Contains(findings, "T/GameAudioRunTests.cpp:2: 'using namespace SceneText' at namespace scope"))
        << Joined(findings);
    EXPECT_TRUE(Contains(findings, "T/Literals.cpp:4: macro KEPT stays defined")) << Joined(findings);
}

TEST(TestSourceCheck, UsingDeclarationsAndAliasesOfOneThingAreOneName)
{
    // Names are compared by what they finally stand for. LoopTests::Strings and
    // TransformTests::Strings, one an alias and the other a typedef, both lead to
    // std::vector<std::string>, and VexelEngine::Ref leads through Core.h to zeptoc::Ref. The
    // alias in OtherStrings names core::string instead and so differs from the rest.
    const std::map<std::string, std::string> texts = {
        {"Api/Core.h", "#pragma once\nnamespace VexelEngine { using zeptoc::Ref; }\n"
                       "namespace LoopTests { using Strings = std::vector<std::string>; }\n"
                       "namespace TransformTests { typedef std::vector<std::string> Strings; }\n"},
        {"T/LoopStrings.cpp", "#include \"Api/Core.h\"\nusing LoopTests::Strings;\n"},
        {"T/TransformStrings.cpp", "#include \"Api/Core.h\"\nusing TransformTests::Strings;\n"},
        {"T/ViaEngine.cpp", "#include \"Api/Core.h\"\nnamespace Scripts { using VexelEngine::Ref; }\n"
                            "using Strings = std::vector<std::string>;\nnamespace fs = std::filesystem;\n"
                            "using Game::Score;\n"},
        {"T/ViaRuntime.cpp", "namespace Scripts { using zeptoc::Ref; }\n"
                             "using Strings = std::vector<std::string>;\nnamespace fs = std::filesystem;\n"
                             "using Play::Score;\n"},
        {"T/OtherStrings.cpp", "namespace Mine { }\nusing Strings = std::vector<core::string>;\n"}};
    const std::vector<std::string> findings =
        Check(texts, {"T/ViaEngine.cpp", "T/ViaRuntime.cpp", "T/OtherStrings.cpp", "T/LoopStrings.cpp",
                      "T/TransformStrings.cpp"});
    // OtherStrings' alias meets the four others; the two using-declarations of one type meet nothing.
    EXPECT_EQ(findings.size(), 10u) << Joined(findings);
    // With the clash of OtherStrings against four files reported from both sides, that makes 4 x 2
    // = 8 findings; Score adds 2, giving the 10 above. A using-declaration that was not followed
    // to its target would add more.
    EXPECT_FALSE(Contains(findings, "T/LoopStrings.cpp:2: Strings is declared at file scope here and in "
                                    "T/TransformStrings.cpp"))
        << Joined(findings);
    // Game::Score and Play::Score are declared in none of the texts, so their targets are compared
    // as written, and they differ.
    EXPECT_TRUE(
        Contains(findings, "T/ViaEngine.cpp:5: Score is declared at file scope here and in T/ViaRuntime.cpp"))
        << Joined(findings);
    EXPECT_TRUE(Contains(findings, "T/OtherStrings.cpp:2: Strings is declared at file scope here and in "
                                   "T/ViaEngine.cpp"))
        << Joined(findings);
    EXPECT_FALSE(Contains(findings, "Ref")) << Joined(findings);
    // The spaces make this match the name itself in a message such as ": fs is declared", not
    // letters within a longer word.
    EXPECT_FALSE(Contains(findings, " fs ")) << Joined(findings);
}

TEST(TestSourceCheck, AUsingDirectiveInAFunctionMeetsOnlyWhatTheBatchBringsBesideItsNames)
{
    // GameAudioRunTests' scene texts: SceneText's Object beside the engine's, which only a batch-mate
    // includes; its Script meets nothing.
    const std::map<std::string, std::string> texts = {
        {"Support/SceneText.h",
         "#pragma once\nnamespace SceneText { std::string Object(int); std::string Script(int); }\n"
         "namespace Scripts { namespace Own { struct Probe {}; } }\n"},
        {"Objects/Object.h", "#pragma once\nclass Object { };\n"},
        {"T/EngineSettingsTests.cpp", "#include \"Objects/Object.h\"\n"},
        {"T/GameAudioRunTests.cpp",
         "#include \"Support/SceneText.h\"\n"
         "std::string Scene() { using namespace SceneText; return Object(1); }\n"
         "namespace Scripts { void Register() { using namespace Own; Probe p; } }\n"
         "void Quiet() { using namespace SceneText; Script(2); }\n"},
        {"T/Probes.cpp", "namespace Scripts { struct Probe {}; }\nusing SceneText::Script;\n"}};
    const std::vector<std::string> findings =
        Check(texts, {"T/EngineSettingsTests.cpp", "T/GameAudioRunTests.cpp", "T/Probes.cpp"});
    EXPECT_EQ(findings.size(), 2u) << Joined(findings);
    EXPECT_TRUE(Contains(findings,
                         "T/GameAudioRunTests.cpp:2: 'using namespace SceneText' shows SceneText::Object "
                         "beside Object of Objects/Object.h"))
        << Joined(findings);
    // "Own" is looked up from the namespace around the function, so it resolves to Scripts::Own.
    // The message quotes the directive as written but gives both Probe names in full.
    EXPECT_TRUE(Contains(findings,
                         "T/GameAudioRunTests.cpp:3: 'using namespace Own' shows Scripts::Own::Probe "
                         "beside Scripts::Probe of T/Probes.cpp"))
        << Joined(findings);
}

TEST(TestSourceCheck, AFileThatCannotBeReadIsAFinding)
{
    const std::vector<std::string> findings = Check({}, {"T/Missing.cpp"});
    EXPECT_EQ(findings, (std::vector<std::string>{"T/Missing.cpp:0: cannot be read"}));
}
} // namespace TestSourceCheckTests
