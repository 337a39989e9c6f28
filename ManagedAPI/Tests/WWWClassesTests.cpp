// The managed web request against stand-in natives: header parsing, the text encoding choice, the
// not-finished guards and the release on dispose and finalisation.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ManagedAPI/Application/WWWClasses.h"
#include "ManagedAPI/Tests/ManagedLogStandIn.h"
#include "ManagedAPI/Tests/ValueTypeFixture.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Exception.h"
#include "Runtime/Scripting/InternalCalls.h"

// A namespace of its own keeps the using-directive below out of the files batched with this one.
namespace WWWClassesTesting
{
using VexelEngine::Object;
using VexelEngine::RegisterApplicationClasses;
using VexelEngine::RegisterCoreClasses;
using VexelEngine::RegisterRenderingClasses;
using VexelEngine::RegisterWWWClasses;
using VexelEngine::ResponseHeaders;
using VexelEngine::WWW;
using zeptoc::Ref;
using zeptoc::String;

namespace
{
// What the stand-in request answers and what it was asked.
struct FakeRequest
{
    bool done = true;
    std::string headers;
    std::vector<uint8_t> body;
    std::vector<bool> destroyed; // the cancel flag of each DestroyWWW
};
// Captureless natives cannot carry state, so this one global holds the answers and records the
// calls. SetUp and TearDown replace it, which keeps one test's values out of the next.
FakeRequest gRequest;

void RegisterFakeNatives()
{
    RegisterInternalCall(
        "VexelEngine.WWW::get_isDone", +[](zeptoc::Object*) { return gRequest.done; });
    RegisterInternalCall(
        "VexelEngine.WWW::get_responseHeadersString",
        +[](zeptoc::Object*) -> zeptoc::Object*
        { return zeptoc::KeepTransient(zeptoc::NewStringFromUtf8(gRequest.headers.c_str())); });
    RegisterInternalCall(
        "VexelEngine.WWW::get_bytes",
        +[](zeptoc::Object*) -> zeptoc::Object*
        {
            Ref<zeptoc::TypedArray<uint8_t>> bytes = zeptoc::StaticRefCast<zeptoc::TypedArray<uint8_t>>(
                zeptoc::NewArray(zeptoc::GetCoreClasses().byte, (int64_t)gRequest.body.size()));
            for (size_t i = 0; i < gRequest.body.size(); ++i)
                bytes->Data()[i] = gRequest.body[i];
            // The local reference ends with this call, so the array goes through KeepTransient
            // before its raw pointer is returned.
            return zeptoc::KeepTransient(Ref<zeptoc::Object>(std::move(bytes)));
        });
    RegisterInternalCall(
        "VexelEngine.WWW::DestroyWWW",
        +[](zeptoc::Object* self, bool cancel)
        {
            // Clearing m_Ptr does not stop later calls: a second Dispose and the finaliser still
            // arrive here, which the last test counts on.
            static_cast<VexelEngine::WWW*>(self)->m_Ptr = nullptr;
            gRequest.destroyed.push_back(cancel);
        });
    // The log's stub keeps the native it first resolved for the whole run: the one stand-in every test
    // file registers, resolved afresh here in case a test before this one bound another.
    RegisterManagedLogStandIn();
    // The 31 characters are the length of the prefix, so stubs whose signature continues after it,
    // for instance with a parameter list, match too. A null m_Function makes the stub resolve
    // again at its next use.
    for (InternalCallStub* stub = GetFirstInternalCallStub(); stub != nullptr; stub = stub->m_Next)
        if (strncmp(stub->m_Signature, "VexelEngine.Debug::Internal_Log", 31) == 0)
            stub->m_Function = nullptr;
    gManagedLog.clear();
}

// The managed log's lines since the last call.
std::vector<std::string> TakeLogs()
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline is not returned, yet the clear below drops it too.
    for (size_t end = gManagedLog.find('\n'); end != std::string::npos; end = gManagedLog.find('\n', start))
    {
        lines.push_back(gManagedLog.substr(start, end - start));
        start = end + 1;
    }
    gManagedLog.clear();
    return lines;
}

std::string TextOf(const Ref<String>& text)
{
    // The "(null)" marker keeps a null reference apart from an empty string. The returned
    // std::string copies the characters before the temporary conversion result is destroyed.
    return text ? zeptoc::StringToUtf8(text.Get()).c_str() : "(null)";
}

std::string Lookup(const Ref<ResponseHeaders>& headers, const char* name)
{
    Ref<String> value;
    if (!headers->TryGetValue(zeptoc::NewStringFromUtf8(name), &value))
        return "(missing)";
    return TextOf(value);
}
} // namespace

class WWWClassesTest : public ValueTypeFixture
{
protected:
    void SetUp() override
    {
        ValueTypeFixture::SetUp();
        RegisterCoreClasses(m_Engine);
        RegisterRenderingClasses(m_Engine);
        RegisterApplicationClasses(m_Engine);
        RegisterWWWClasses(m_Engine);
        RegisterFakeNatives();
        // The natives read gRequest at call time, so it can be reset after they are registered,
        // and a test may change it between calls on one request.
        gRequest = FakeRequest();
    }
    void TearDown() override
    {
        gRequest = FakeRequest();
        ValueTypeFixture::TearDown();
    }

    static Ref<VexelEngine::WWW> NewRequest()
    {
        Ref<VexelEngine::WWW> request = zeptoc::StaticRefCast<VexelEngine::WWW>(
            zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::WWW>::s_Class));
        request->m_Ptr = &gRequest;
        return request;
    }

    // The message of the VexelException the call raises, or "(none)".
    template <class F> std::string RaisedMessage(F&& call)
    {
        try
        {
            call();
        }
        catch (zeptoc::ManagedException& raised)
        {
            // A wrong exception class is reported without ending the call, so the message is still
            // returned and compared. Exceptions of other C++ types pass through.
            EXPECT_TRUE(raised.Is(EngineClass("VexelException")));
            return TextOf(raised.Get()->GetMessage());
        }
        return "(none)";
    }
};

TEST_F(WWWClassesTest, HeaderLinesBecomeUpperCaseEntriesAndOnlyAFirstStatusLineIsKeptWhole)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<const char*, const char*>> entries;
        // Compared with the dictionary's size, so an unwanted extra entry fails even though the
        // lookups cover just the listed names.
        int32_t count;
    };
    // The rows split a line at colon and space: X-C with two spaces before padded loses one and
    // keeps the other. A carriage return, a newline or both end a line.
    const Case cases[] = {
        {"Status: HTTP/1.1 200 ok\nContent-Type: text/plain\n",
         {{"STATUS", "Status: HTTP/1.1 200 ok"}, {"CONTENT-TYPE", "text/plain"}},
         2},
        // Not first: an ordinary line, its name upper-cased.
        {"X-A: 1\r\nStatus: HTTP/1.1 404 not found\r\n",
         {{"X-A", "1"}, {"STATUS", "HTTP/1.1 404 not found"}},
         2},
        // Names differing in case end as one entry holding the later value.
        {"x-b: first\rX-B: second", {{"X-B", "second"}}, 1},
        // Separator at 0: an empty name; the value is kept untrimmed; lines without it are skipped.
        {": empty\nNoSeparator\nX-C:  padded \n\n", {{"", "empty"}, {"X-C", " padded "}}, 2},
        {"", {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Ref<ResponseHeaders> headers =
            VexelEngine::WWW::ParseResponseHeaders(zeptoc::NewStringFromUtf8(c.text).Get());
        EXPECT_EQ(headers->get_Count(), c.count);
        for (const auto& [name, value] : c.entries)
            EXPECT_EQ(Lookup(headers, name), value) << name;
    }
}

TEST_F(WWWClassesTest, TheCharsetOfTheContentTypeChoosesTheEncodingAndAnUnknownOneIsLogged)
{
    struct Case
    {
        const char* contentType; // null: no such header
        const char* webName;
        bool logged;
    };
    // The charset name is matched without regard to case, spaces around the equals sign and either
    // kind of quote are stripped, and the value stops at the semicolon. A charset with no equals
    // sign counts as absent, so UTF-8 is used silently.
    const Case cases[] = {
        {nullptr, "utf-8", false},
        {"text/plain", "utf-8", false},
        {"text/plain; charset=us-ascii", "us-ascii", false},
        {"text/plain; CharSet = \"utf-16\" ; format=flowed", "utf-16", false},
        {"text/plain; charset='us-ascii';x=1", "us-ascii", false},
        {"text/plain; charset", "utf-8", false},
        {"text/plain; charset=klingon-8", "utf-8", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.contentType != nullptr ? c.contentType : "(none)");
        // Drops lines logged earlier, so the count below belongs to this row alone.
        TakeLogs();
        gRequest.headers = "Status: HTTP/1.1 200 ok\n";
        if (c.contentType != nullptr)
            gRequest.headers += std::string("Content-Type: ") + c.contentType + "\n";
        Ref<VexelEngine::WWW> request = NewRequest();
        EXPECT_EQ(TextOf(request->ChooseTextEncoding()->GetWebName()), c.webName);
        const std::vector<std::string> logs = TakeLogs();
        ASSERT_EQ(logs.size(), c.logged ? 1u : 0u);
        if (c.logged)
        {
            EXPECT_EQ(logs[0], "0 Unsupported encoding: 'klingon-8', the text is read as UTF-8");
        }
    }
}

TEST_F(WWWClassesTest, TheTextIsDecodedWithTheChosenEncoding)
{
    gRequest.headers = "Content-Type: text/plain; charset=us-ascii\n";
    // 0xC3 0xA9 is one accented letter in UTF-8. ASCII has no bytes above 0x7F, so each of the two
    // becomes its own question mark; read as UTF-8, the pair survives the round trip.
    gRequest.body = {'a', 0xC3, 0xA9};
    EXPECT_EQ(TextOf(NewRequest()->GetResponseText()), "a??");
    gRequest.headers = "Content-Type: text/plain\n";
    EXPECT_EQ(TextOf(NewRequest()->GetResponseText()), "a\xC3\xA9");
}

TEST_F(WWWClassesTest, TextAndHeadersRefuseARunningDownload)
{
    gRequest.done = false;
    gRequest.headers = "X: y\n";
    // The same object is asked before and after completion, so a refusal must not leave it
    // unusable.
    Ref<VexelEngine::WWW> request = NewRequest();
    EXPECT_EQ(RaisedMessage([&] { request->GetResponseHeaders(); }), VexelEngine::WWW::kHeadersNotDone);
    EXPECT_EQ(RaisedMessage([&] { request->GetResponseText(); }), VexelEngine::WWW::kTextNotDone);
    gRequest.done = true;
    EXPECT_EQ(Lookup(request->GetResponseHeaders(), "X"), "y") << "readable once done";
}

TEST_F(WWWClassesTest, DisposeCancelsAndTheFinaliserReleasesWithoutCancelling)
{
    {
        // The scope matters: leaving it drops the last reference, which runs the finaliser and
        // adds the false after the two trues from Dispose.
        Ref<VexelEngine::WWW> disposed = NewRequest();
        disposed->Dispose();
        disposed->Dispose();
    }
    EXPECT_EQ(gRequest.destroyed, (std::vector<bool>{true, true, false}));
    gRequest.destroyed.clear();
    {
        // Never disposed, so a single release without cancel comes from the finaliser as the
        // reference goes.
        Ref<VexelEngine::WWW> dropped = NewRequest();
    }
    EXPECT_EQ(gRequest.destroyed, std::vector<bool>{false});
}
} // namespace WWWClassesTesting
