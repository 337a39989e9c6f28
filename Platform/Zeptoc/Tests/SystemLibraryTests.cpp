// StringBuilder, regular expressions, encodings, DateTime, File, stack traces and the
// unhandled-exception event.
#include <cstdio>
#include <fstream>

#include "Platform/Zeptoc/Tests/TestClasses.h"
#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace zeptoc::SystemLibraryTesting
{
namespace
{
// Its static functions are registered as managed methods by the tests that need them, one to
// capture a trace and one to observe an unhandled exception.
struct Tracer : Object
{
    static Ref<StackTrace> Capture() { return StackTrace::Capture(0, true); }
    static void Handler(Ref<Object>, Ref<UnhandledExceptionEventArgs> args)
    {
        // Writes to stderr because that is the stream the exit test matches. The cast requires the
        // event's object to be an Exception.
        fprintf(stderr, "managed: %s;", StringToUtf8(static_cast<Exception*>(args->m_Exception.Get())->m_Message.Get()).c_str());
    }
};
} // namespace

class SystemLibraryTests : public ZeptocFixture
{
protected:
    // The returned reference lives until the end of the full expression, so S("x").Get() can be
    // passed straight into a call but must not be stored.
    static Ref<String> S(const char* text) { return NewStringFromUtf8(text); }
    // Going through c_str() ends the result at the first zero character, so this suits only texts
    // without embedded zeros.
    static std::string U8(const Ref<String>& text) { return StringToUtf8(text.Get()).c_str(); }
};

TEST_F(SystemLibraryTests, StringBuilderAppendsInsertsAndRemoves)
{
    // The starting capacity of 2 is below the length of the first text, so the buffer has to grow.
    Ref<StringBuilder> builder = StringBuilder::New(2);
    // Appending a null object adds nothing, so the text ends after 1.5.
    builder->Append(S("Hello").Get())->Append(u' ')->AppendObject(Box<float>(1.5f).Get())->AppendObject(nullptr);
    EXPECT_EQ(U8(builder->ToString()), "Hello 1.5");
    // The insert gives ">Hello 1.5"; removing 6 characters from index 1 takes "Hello " and leaves
    // ">1.5".
    builder->Insert(0, S(">").Get())->Remove(1, 6);
    EXPECT_EQ(U8(builder->ToString()), ">1.5");
    // The text has 4 characters, so 5 from index 3 runs past the end. The length check below also
    // shows that the refused call changed nothing.
    EXPECT_THROW(builder->Remove(3, 5), ManagedException);
    builder->AppendLine(S("x").Get());
    // 4 characters, plus x, plus a one-character line end.
    EXPECT_EQ(builder->get_Length(), 6);
    EXPECT_GE(builder->get_Capacity(), 6);
}

TEST_F(SystemLibraryTests, RegularExpressionSplitKeepsEmptyTokens)
{
    Ref<Regex> comma = Regex::New(S("\\s*,\\s*").Get());
    // The pattern takes in the spaces around each comma. The doubled comma and the trailing one
    // each leave an empty token.
    Ref<TypedArray<Ref<String>>> parts = comma->Split(S("a , b,,c ,").Get());
    ASSERT_EQ(parts->GetLength(), 5u);
    const char* expected[] = {"a", "b", "", "c", ""};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(U8(parts->At(i)), expected[i]);
    EXPECT_EQ(Regex::New(S("x").Get())->Split(S("").Get())->GetLength(), 1u);
    EXPECT_EQ(U8(Regex::New(S("(\\d+)").Get())->Replace(S("a1b22").Get(), S("<$1>").Get())), "a<1>b<22>");
    EXPECT_TRUE(Regex::New(S("^[A-Z]").Get())->IsMatch(S("Zed").Get()));
    EXPECT_THROW(Regex::New(S("(").Get()), ManagedException);
}

TEST_F(SystemLibraryTests, RegularExpressionSplitsALongTextWithoutDeepRecursion)
{
    // A downloaded text of 200,000 separators: a recursive matcher runs out of stack here.
    std::u16string text;
    // Each "ab;;" contains two separators, b and the run of semicolons. That makes 400,000 matches
    // and 400,001 tokens, with "a" at even indices, empty text at odd ones, and an empty last
    // token.
    for (int32_t i = 0; i < 200000; ++i)
        text += u"ab;;";
    Ref<TypedArray<Ref<String>>> parts = Regex::New(S("\\s*;+\\s*|b").Get())->Split(NewString(text).Get());
    ASSERT_EQ(parts->GetLength(), 400001u);
    EXPECT_EQ(U8(parts->At(0)), "a");
    EXPECT_EQ(U8(parts->At(1)), "");
    EXPECT_EQ(U8(parts->At(399998)), "a");
    EXPECT_EQ(U8(parts->At(400000)), "");
}

TEST_F(SystemLibraryTests, RegularExpressionMatchesAndReplacements)
{
    struct Case
    {
        const char* pattern;
        const char* input;
        const char* replacement;
        const char* replaced;
        const char* split; // tokens joined by '|'
    };
    // Captured groups are not added to the split tokens: "a1b22" gives a, b and a trailing empty
    // token. In the second row ${n} and ${1} name the same group, $$ is a dollar sign and $& the
    // whole match.
    const Case cases[] = {
        {"(\\d+)", "a1b22", "<$1>", "a<1>b<22>", "a|b|"},
        {"(?<n>\\d)", "x5", "${n}${1}$$$&", "x55$5", "x|"},
        {"b", "abc", "[$`|$']", "a[a|c]c", "a|c"},
        // Empty matches: replaced everywhere, split only inside.
        {"x*", "abc", "-", "-a-b-c-", "a|b|c"},
        // A group number that does not exist stays literal text, as does "${".
        {"(a)", "a", "$2${x", "$2${x", "|"},
        {", Version=[^,\\]]*", "T, Lib, Version=1.0.0.0, Culture=neutral", "", "T, Lib, Culture=neutral",
         "T, Lib|, Culture=neutral"},
        // A character is one code unit: a surrogate pair is two.
        {".", "\xF0\x9F\x98\x80", "#", "##", "||"},
    };
    for (const Case& c : cases)
    {
        // Adds the pattern to every failure message inside the loop, since all rows share the same
        // checks.
        SCOPED_TRACE(c.pattern);
        Ref<Regex> regex = Regex::New(S(c.pattern).Get());
        EXPECT_EQ(U8(regex->Replace(S(c.input).Get(), S(c.replacement).Get())), c.replaced);
        Ref<TypedArray<Ref<String>>> parts = regex->Split(S(c.input).Get());
        std::string joined;
        // The bar goes between tokens only, so a trailing bar in the expected text stands for an
        // empty last token.
        for (uint32_t i = 0; i < parts->GetLength(); ++i)
            joined += (i != 0 ? "|" : "") + U8(parts->At(i));
        EXPECT_EQ(joined, c.split);
    }
    // A lone surrogate is valid input.
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    // The token before b is "a" plus the lone surrogate, 2 code units.
    EXPECT_EQ(Regex::New(S("b").Get())->Split(NewString(lone, 3).Get())->At(0)->GetLength(), 2);
    EXPECT_THROW(Regex::New(S("(").Get()), ManagedException);
    EXPECT_THROW(Regex::New(nullptr), ManagedException);
    EXPECT_THROW(Regex::New(S("a").Get())->Split(nullptr), ManagedException);
    // Catastrophic backtracking ends at the matcher's limit with an exception, not a hang or a
    // silent "no match".
    try
    {
        // Nested repetition can divide the run of a's in exponentially many ways, and the final
        // exclamation mark makes every one of them fail.
        Regex::New(S("(a+)+$").Get())->IsMatch(S("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!").Get());
        ADD_FAILURE() << "no exception";
    }
    catch (ManagedException& raised)
    {
        EXPECT_TRUE(raised.Is(GetCoreClasses().invalidOperationException));
    }
}

TEST_F(SystemLibraryTests, EncodingsByName)
{
    Ref<Encoding> utf8 = Encoding::GetEncoding(S("UTF-8").Get());
    // The first character takes 2 bytes in UTF-8 and the second 3.
    Ref<TypedArray<uint8_t>> bytes = utf8->GetBytes(S("é€").Get());
    EXPECT_EQ(bytes->GetLength(), 5u); // no byte-order mark
    EXPECT_EQ(U8(utf8->GetString(bytes.Get())), "é€");
    EXPECT_EQ(U8(Encoding::GetEncoding(S("unicode").Get())->GetWebName()), "utf-16");
    EXPECT_EQ(Encoding::GetEncoding(S("utf-16").Get())->GetBytes(S("ab").Get())->GetLength(), 4u);
    // Bytes above 0x7F are not ASCII, and each decodes to its own question mark: 5 bytes, 5 marks.
    EXPECT_EQ(U8(Encoding::GetEncoding(S("ascii").Get())->GetString(bytes.Get())), "?????");
    EXPECT_THROW(Encoding::GetEncoding(S("klingon").Get()), ManagedException);
}

TEST_F(SystemLibraryTests, DateTimeTicksAndKinds)
{
    EXPECT_EQ(DateTime::MinValue().Ticks(), 0);
    EXPECT_EQ(DateTime::MinValue().Year(), 1);
    const DateTime epoch = DateTime::FromUnixSeconds(0);
    EXPECT_EQ(epoch.Ticks(), DateTime::kUnixEpochTicks);
    EXPECT_EQ(epoch.Kind(), DateTimeKind::kUtc);
    EXPECT_EQ(epoch.Year(), 1970);
    const DateTime later = DateTime::FromUnixSeconds(951782400.5); // 2000-02-29 00:00:00.5
    EXPECT_EQ(later.Year(), 2000);
    EXPECT_EQ(later.Month(), 2);
    EXPECT_EQ(later.Day(), 29);
    // A second has 10,000,000 ticks, so the half second must survive as 5,000,000.
    EXPECT_EQ(later.Ticks() % DateTime::kTicksPerSecond, 5000000);
    EXPECT_EQ(DateTime::Now().Kind(), DateTimeKind::kLocal);
    // Reads the host's clock, so it fails on a machine whose date is set earlier.
    EXPECT_GE(DateTime::Now().Year(), 2024);
    // Both ends are checked: one tick below the minimum and one above the maximum raise instead of
    // wrapping.
    EXPECT_THROW(DateTime::FromTicks(-1), ManagedException);
    EXPECT_THROW(DateTime::FromTicks(DateTime::kMaxTicks + 1), ManagedException);
    EXPECT_EQ(GetTypeFullName(&ClassFromName(GetCorlibImage(), "System", "DateTime")->m_Type), "System.DateTime");
}

TEST_F(SystemLibraryTests, FilesReadWithByteOrderMarksAndWriteWithout)
{
    const std::string path = m_Folder.Join("text.txt");
    Ref<String> name = S(path.c_str());
    EXPECT_FALSE(FileExists(name.Get()));
    FileWriteAllText(name.Get(), S("héllo").Get());
    EXPECT_TRUE(FileExists(name.Get()));
    {
        // Reads the raw bytes, because FileReadAllText would hide a byte-order mark. The inner
        // scope closes the stream before the file is used again.
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes, "h\xC3\xA9llo");
    }
    EXPECT_EQ(U8(FileReadAllText(name.Get())), "héllo");
    struct Case
    {
        // A std::string instead of a C string, because the UTF-16 rows contain zero bytes. Their
        // length is given explicitly: 2 bytes of mark plus 2 for each of the two characters.
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBFok", "ok"},
        {std::string("\xFF\xFEo\0k\0", 6), "ok"},
        {std::string("\xFE\xFF\0o\0k", 6), "ok"},
    };
    for (const Case& c : cases)
    {
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before the next line reads them. Opening it also discards the previous row's content.
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_EQ(U8(FileReadAllText(name.Get())), c.text);
    }
    Ref<String> missing = S(m_Folder.Join("none.txt").c_str());
    try
    {
        FileReadAllText(missing.Get());
        FAIL();
    }
    catch (ManagedException& raised)
    {
        EXPECT_EQ(raised.Get()->m_Class->m_Name, "FileNotFoundException");
        // Code that catches the general I/O exception must also catch a missing file.
        EXPECT_TRUE(IsSubclassOf(raised.Get()->m_Class, GetCoreClasses().ioException));
    }
    // Missing parent folders are not created; the write raises.
    EXPECT_THROW(FileWriteAllText(S(m_Folder.Join("no/such/dir.txt").c_str()).Get(), S("x").Get()), ManagedException);
    EXPECT_THROW(FileReadAllText(nullptr), ManagedException);
}

TEST_F(SystemLibraryTests, StackTracesListTheManagedFrames)
{
    ClassBuilder<Tracer> tracer(m_Image, "Game", "Tracer");
    tracer.Method<&Tracer::Capture>("Capture");
    Ref<Exception> error;
    // Capture is the only method registered on this class, so index 0 is certain to be it.
    Ref<Object> result = Invoke(tracer.Get()->m_Methods[0], nullptr, nullptr, 0, error);
    ASSERT_TRUE(result);
    StackTrace* trace = static_cast<StackTrace*>(result.Get());
    // Exactly one frame: only the registered method counts, not the test body that invoked it.
    ASSERT_EQ(trace->get_FrameCount(), 1);
    EXPECT_EQ(trace->GetFrame(0)->GetMethod(), tracer.Get()->m_Methods[0]);
    EXPECT_EQ(trace->GetFrame(0)->m_FileName, nullptr);
    // Direct C++ calls leave frames too.
    Ref<StackTrace> direct = CallDirect<&Tracer::Capture>();
    ASSERT_EQ(direct->get_FrameCount(), 1);
    EXPECT_EQ(direct->GetFrame(0)->GetMethod()->m_Name, "Capture");
}

TEST_F(SystemLibraryTests, ManagedUnhandledExceptionEventRunsBeforeNativeHandlers)
{
    ClassBuilder<Tracer> tracer(m_Image, "Game", "Tracer");
    tracer.Method<&Tracer::Handler>("Handler");
    // The statement runs in a child process, so neither the handlers nor the exit touch the other
    // tests. The native handler is added first, yet the pattern demands the managed output first,
    // so the order does not come from registration.
    EXPECT_EXIT(
        {
            AddUnhandledExceptionHandler([](Exception*) { fprintf(stderr, "native;\n"); });
            AddManagedUnhandledExceptionHandler(
                NewDelegate<UnhandledExceptionEventHandler, &Tracer::Handler>().Get());
            HandleUnhandledException(NewException(GetCoreClasses().argumentException, "boom").Get());
        },
        testing::ExitedWithCode(1), "managed: boom;native;");
}
} // namespace zeptoc::SystemLibraryTesting
