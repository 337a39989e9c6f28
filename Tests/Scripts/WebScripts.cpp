// The test player's web script (WebProbe): a coroutine that waits on requests to the server named by
// VEXEL_TEST_WEB (a text, bytes, a PNG texture, a missing page) and writes what each gave; and, on
// frame 5, the screenshots asked for by VEXEL_TEST_SHOTS (names separated by "|"). Its lines are
// "script: [f<frame>] <object> <what>".
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Application/WWWClasses.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
// Its own namespace keeps the using-directive below out of the other script files batched with it.
namespace WebScripts
{
using VexelEngine::Application;
using VexelEngine::CodeBehaviour;
using VexelEngine::Object;
using VexelEngine::Ref;
using VexelEngine::Texture2D;
using VexelEngine::WWW;
using zeptoc::String;

namespace
{
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    TimeManager* time = GetTimeManagerPtr();
    printf("script: [f%d] Web %s\n", time != nullptr ? time->GetFrameCount() : -1, text);
    fflush(stdout);
}

std::string Utf8(const Ref<String>& text)
{
    return text ? zeptoc::StringToUtf8(text.Get()).c_str() : "(null)";
}

Ref<VexelEngine::WWW> Request(const std::string& url)
{
    Ref<VexelEngine::WWW> request = zeptoc::StaticRefCast<VexelEngine::WWW>(
        zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::WWW>::s_Class));
    request->Construct(zeptoc::NewStringFromUtf8(url.c_str()));
    return request;
}
} // namespace

// Each step reads the request the last one waited on and starts the next.
struct WebRoutine : zeptoc::Object
{
    Ref<VexelEngine::WWW> m_Request;
    Ref<zeptoc::Object> m_Current;
    int32_t m_State;
    std::string m_Server;

    Ref<zeptoc::Object> get_Current() { return m_Current; }
    bool Next(const char* path)
    {
        m_Request = Request(m_Server + path);
        m_Current = Ref<zeptoc::Object>(m_Request);
        ++m_State;
        return true;
    }
    bool MoveNext()
    {
        switch (m_State)
        {
        case 0:
            return Next("/text");
        case 1:
            Say("text '%s' error %s", Utf8(m_Request->GetResponseText()).c_str(),
                Utf8(m_Request->get_error()).c_str());
            return Next("/bytes");
        case 2:
        {
            Ref<zeptoc::TypedArray<uint8_t>> bytes = m_Request->get_bytes();
            uint32_t sum = 0;
            for (int64_t i = 0; i < bytes->GetLength(); ++i)
                sum = sum * 31u + bytes->Data()[i];
            Say("bytes %d of %d sum %u", (int32_t)bytes->GetLength(), m_Request->get_bytesDownloaded(), sum);
            return Next("/picture.png");
        }
        case 3:
        {
            Ref<Texture2D> texture = m_Request->GetResponseTexture();
            Say("texture %dx%d", texture->get_width(), texture->get_height());
            return Next("/missing");
        }
        case 4:
            Say("missing error '%s' text '%s'", Utf8(m_Request->get_error()).c_str(),
                Utf8(m_Request->GetResponseText()).c_str());
            m_Request->Dispose();
            m_Request = nullptr;
            // The answers come in real time, however fast the frames run: the run ends here.
            VexelEngine::Application::Quit();
            return false;
        default:
            return false;
        }
    }
};

struct WebProbe : CodeBehaviour
{
    int32_t m_Updates;

    Ref<zeptoc::IEnumerator> Start()
    {
        const char* server = getenv("VEXEL_TEST_WEB");
        if (server == nullptr)
            return nullptr;
        Ref<WebRoutine> routine =
            zeptoc::StaticRefCast<WebRoutine>(zeptoc::NewObject(zeptoc::ClassOf<WebRoutine>::s_Class));
        routine->m_Server = server;
        Say("waits for the server");
        return zeptoc::StaticRefCast<zeptoc::IEnumerator>(Ref<zeptoc::Object>(std::move(routine)));
    }

    void Update()
    {
        if (++m_Updates != 5)
            return;
        const char* shots = getenv("VEXEL_TEST_SHOTS");
        if (shots == nullptr)
            return;
        const std::string names = shots;
        for (size_t start = 0; start <= names.size();)
        {
            size_t end = names.find('|', start);
            if (end == std::string::npos)
                end = names.size();
            const std::string name = names.substr(start, end - start);
            Say("captures '%s'", name.c_str());
            Application::CaptureScreenshot(zeptoc::NewStringFromUtf8(name.c_str()), 2);
            start = end + 1;
        }
    }
};
} // namespace WebScripts

void RegisterWebTestScriptClasses(zeptoc::Image* image)
{
    using namespace WebScripts;
    zeptoc::ClassBuilder<WebRoutine>(image, "Tests", "WebRoutine")
        .Interface(zeptoc::ClassOf<zeptoc::IEnumerator>::s_Class)
        .Method<&WebRoutine::MoveNext>("MoveNext")
        .Method<&WebRoutine::get_Current>("get_Current");
    zeptoc::ClassBuilder<WebProbe, CodeBehaviour>(image, "Tests", "WebProbe")
        .Method<&WebProbe::Start>("Start")
        .Method<&WebProbe::Update>("Update");
}
} // namespace TestScripts
