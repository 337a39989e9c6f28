// The test player's scripts ("TestScripts.dll"): behaviours that write what happens to them, one
// line each, to standard output ("script: [f<frame>] <object> <what>"). The whole-program tests read
// those lines back. Engine facts the managed library does not offer yet (the frame count, the clock)
// and the instantiation (whose only caller is network instantiation) are reached directly, as is the
// engine log's entry hook, which shows what a managed log call handed over.
#include "Tests/Scripts/TestScripts.h"
#include "Tests/Scripts/PhysicsScripts.h"

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Assets/AssetClasses.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Objects/GameObject/Component.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Runtime/Objects/Misc/ObjectDestruction.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Player/PlayerStartupLists.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/QueuedScriptMessages.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/Serialize/Instantiate.h"

namespace TestScripts
{
using VexelEngine::Ref;
using zeptoc::String;

namespace
{
// Behaviours here act out a fixed timetable: they count their own callbacks and do one thing at a
// chosen count, so the printed lines come in a predictable order. Partner drives the scene from
// Beta. It messages Alpha's scripts, clones Alpha and wakes the clone two updates later, and after
// the original Lifecycle has destroyed itself it examines the dead reference. Routine turns a C++
// lambda into the enumerator the coroutines need. RegisterTestScripts must run before the
// scripting runtime starts, because it only queues the class registration;
// StartScriptRuntimeForBuild shows that order.
int32_t Frame()
{
    // A line printed while there is no time manager carries frame -1.
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : -1;
}

double Now()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

// Copies the converted text, so the result outlives the temporary UTF-8 string. The object must be
// alive: Partner's check at update 45 expects reading a destroyed object's name to raise.
std::string NameOf(VexelEngine::Object* object)
{
    return zeptoc::StringToUtf8(object->get_name().Get()).c_str();
}

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format, and the values start at 3.
void Log(VexelEngine::Object* self, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(VexelEngine::Object* self, const char* format, ...)
{
    // Longer text is cut to 511 characters plus the terminator; vsnprintf does not write past the
    // buffer.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    printf("script: [f%d] %s %s\n", Frame(), NameOf(self).c_str(), text);
    // A piped stdout is buffered in blocks, so without the flush the last lines would be lost if
    // the player died.
    fflush(stdout);
}

// Goes by the name alone, so it recognises the root of an instantiated copy but not its children,
// which keep their names.
bool IsClone(VexelEngine::Object* self)
{
    return NameOf(self).find("(Clone)") != std::string::npos;
}

Ref<String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}
} // namespace

// An enumerator whose steps are a C++ function: true goes on (Current holds what it yields).
struct Routine : zeptoc::Object
{
    std::function<bool(Routine&)> m_Step;
    Ref<zeptoc::Object> m_Current;
    // The step functions switch on this and count on a new object starting at 0; Make does not set
    // it.
    int32_t m_State;

    bool MoveNext() { return m_Step(*this); }
    Ref<zeptoc::Object> get_Current() { return m_Current; }

    // Routine does not derive from IEnumerator in C++, so the reference goes through Object to
    // reach that type. What makes it an enumerator for the runtime is the Interface entry in
    // RegisterTestScriptClasses.
    static Ref<zeptoc::IEnumerator> Make(std::function<bool(Routine&)> step)
    {
        Ref<Routine> routine =
            zeptoc::StaticRefCast<Routine>(zeptoc::NewObject(zeptoc::ClassOf<Routine>::s_Class));
        routine->m_Step = std::move(step);
        return zeptoc::StaticRefCast<zeptoc::IEnumerator>(Ref<zeptoc::Object>(std::move(routine)));
    }
    // Stores the value and moves to the next state, so the following MoveNext enters the next
    // case: a yield in state 0 resumes in state 1. A step that returns false without calling this
    // leaves both as they were.
    bool Yield(Ref<zeptoc::Object> value)
    {
        m_Current = std::move(value);
        ++m_State;
        return true;
    }
};

// NewObject alone knows nothing of the duration, so Construct has to run before the wait is
// yielded.
Ref<zeptoc::Object> WaitSeconds(float seconds)
{
    Ref<VexelEngine::WaitForSeconds> wait = zeptoc::StaticRefCast<VexelEngine::WaitForSeconds>(
        zeptoc::NewObject(zeptoc::ClassOf<VexelEngine::WaitForSeconds>::s_Class));
    wait->Construct(seconds);
    return Ref<zeptoc::Object>(std::move(wait));
}

// For yield instructions that take no arguments; no Construct is called on them.
template <class T> Ref<zeptoc::Object> NewYield()
{
    return zeptoc::NewObject(zeptoc::ClassOf<T>::s_Class);
}

// Alpha's first script: the life cycle, coroutines, messages, and its own end inside Update.
struct Lifecycle : VexelEngine::CodeBehaviour
{
    int32_t m_Updates;
    int32_t m_FixedUpdates;
    int32_t m_LateUpdates;

    void Awake() { Log(this, "Awake"); }
    void OnEnable() { Log(this, "OnEnable"); }
    void OnDisable() { Log(this, "OnDisable"); }
    void OnDestroy() { Log(this, "OnDestroy"); }
    // Returning an enumerator makes Start a coroutine without any StartCoroutine call here. A copy
    // returns null and so runs none, which keeps the coroutine lines to the original.
    Ref<zeptoc::IEnumerator> Start()
    {
        Log(this, "Start");
        if (IsClone(this))
            return nullptr;
        // The steps run long after Start has returned, so the lambda holds a reference to the
        // script instead of a bare this.
        Ref<Lifecycle> self(this);
        return Routine::Make(
            [self](Routine& routine)
            {
                // One case runs per resume, and what a case yields decides when the next one runs.
                switch (routine.m_State)
                {
                case 0:
                    return routine.Yield(nullptr);
                case 1:
                    Log(self.Get(), "coroutine after one frame, waits 0.5 s from %.4f", Now());
                    // The times logged in this case and the next should differ by at least 0.5.
                    return routine.Yield(WaitSeconds(0.5f));
                case 2:
                    Log(self.Get(), "coroutine after 0.5 s at %.4f", Now());
                    // Yielding the started coroutine holds this one back until Inner has finished,
                    // so "after the nested one" has to follow "nested coroutine ends".
                    return routine.Yield(Ref<zeptoc::Object>(self->StartCoroutine(self->Inner())));
                case 3:
                    Log(self.Get(), "coroutine after the nested one");
                    return routine.Yield(NewYield<VexelEngine::WaitForFixedUpdate>());
                case 4:
                    Log(self.Get(), "coroutine after a fixed step");
                    return false;
                default:
                    return false;
                }
            });
    }
    Ref<zeptoc::IEnumerator> Inner()
    {
        Ref<Lifecycle> self(this);
        return Routine::Make(
            [self](Routine& routine)
            {
                // State 0 waits one frame; the resume finds state 1, falls through to the last
                // line and ends.
                if (routine.m_State == 0)
                {
                    Log(self.Get(), "nested coroutine begins");
                    return routine.Yield(nullptr);
                }
                Log(self.Get(), "nested coroutine ends");
                return false;
            });
    }
    void Update()
    {
        ++m_Updates;
        if (m_Updates <= 3 || (IsClone(this) && m_Updates == 1))
            Log(this, "Update %d", m_Updates);
        // The count leaves the coroutine time to finish: at 60 frames a second its 0.5 s wait
        // takes about 30 updates. Copies are left out, so the cloned Lifecycle stays alive as the
        // target of Beta's copy.
        if (m_Updates == 40 && !IsClone(this))
        {
            Log(this, "disables and destroys itself");
            set_enabled(false);
            // Destruction is put off to the end of the frame, so this is still usable for the next
            // log line. It removes this component only; Alpha and its Probe stay.
            VexelEngine::Object::Destroy(this, 0.0f);
            Log(this, "back in Update after both");
        }
    }
    void FixedUpdate()
    {
        ++m_FixedUpdates;
        if (m_FixedUpdates <= 2 && !IsClone(this))
            Log(this, "FixedUpdate %d at fixed time %.4f", m_FixedUpdates, GetTimeManager().GetFixedTime());
    }
    void LateUpdate()
    {
        ++m_LateUpdates;
        if (m_LateUpdates <= 2 && !IsClone(this))
            Log(this, "LateUpdate %d", m_LateUpdates);
    }
    // Partner sends a boxed int 7 to the whole game object, so Probe's Ping(float) is offered the
    // same value.
    void Ping(int32_t value) { Log(this, "Ping(int) %d", value); }
    // Reached through the script message queue, with the text that Partner's producer thread put
    // there.
    void FromThread(Ref<String> text)
    {
        Log(this, "FromThread %s", zeptoc::StringToUtf8(text.Get()).c_str());
    }
};

// Alpha's second script: a wrongly typed Update, and a message parameter of another numeric type.
struct Probe : VexelEngine::CodeBehaviour
{
    int32_t m_LateUpdates;

    // Registered under the name "Update" although the engine's per-frame callback takes no
    // parameter. Its line should not appear in the output.
    void Update(int32_t) { Log(this, "wrongly typed Update was called"); }
    void LateUpdate()
    {
        // The increment comes first, so copies count too, but only the original logs, and only
        // once.
        if (++m_LateUpdates == 1 && !IsClone(this))
            Log(this, "LateUpdate runs beside the refused Update");
    }
    // A converted 7 would be printed as 7.00.
    void Ping(float value) { Log(this, "Ping(float) %.2f", value); }
};

// Beta's script (a child of Alpha): component queries, messages, exceptions, a message from another
// thread, the destroyed target, and an instantiated copy of Alpha.
struct Partner : VexelEngine::CodeBehaviour
{
    // m_Target and m_Asset are registered as fields, unlike the members below. In a copy, the
    // target should point to the copied Lifecycle while the asset stays the shared original, and
    // Start checks both.
    Ref<Lifecycle> m_Target;
    Ref<VexelEngine::Object> m_Asset;
    int32_t m_Updates;
    int32_t m_LateUpdates;
    // Owned by this script from update 20 to update 22; it records the copies that still have to
    // be woken.
    InstanceIDRemapTable* m_Clones;

    // The copy of Beta keeps its name: its target tells it apart.
    bool IsCopy() { return VexelEngine::Object::Exists(m_Target.Get()) && IsClone(m_Target.Get()); }

    void Start()
    {
        if (IsCopy())
        {
            Log(this, "copy's target is the copied Lifecycle: %s",
                m_Target && NameOf(m_Target.Get()) == "Alpha(Clone)" ? "yes" : "no");
            Log(this, "copy's asset is the original asset: %s",
                m_Asset && NameOf(m_Asset.Get()) == "Notes" ? "yes" : "no");
            return;
        }
        Ref<VexelEngine::GameObject> alpha = m_Target->get_gameObject();
        Ref<VexelEngine::Transform> transform = alpha->GetComponent<VexelEngine::Transform>();
        Ref<Probe> probe = alpha->GetComponent<Probe>();
        // Partner sits on Beta, a child of Alpha, so null here shows that GetComponent does not
        // search children.
        Ref<Partner> none = alpha->GetComponent<Partner>();
        // The temporary string behind c_str() lives until the end of the full expression, so the
        // pointer holds for the whole call.
        Log(this, "GetComponent<Transform> on Alpha: %s",
            transform ? NameOf(transform.Get()).c_str() : "null");
        Log(this, "GetComponent<Probe> on Alpha: %s", probe ? "found" : "null");
        Log(this, "GetComponent<Partner> on Alpha: %s", none ? "found" : "null");
    }
    void Update()
    {
        // Counting comes before anything that can raise. If the exception at update 8 skipped the
        // increment, the script would raise again every frame.
        ++m_Updates;
        // Without this return a copy would follow the same timetable and instantiate yet another
        // copy at its own update 20.
        if (IsCopy())
            return;
        if (m_Updates == 5)
        {
            Log(this, "sends Ping(7) to Alpha");
            m_Target->get_gameObject()->SendMessage(Text("Ping"), zeptoc::Box(7),
                                                    VexelEngine::SendMessageOptions::DontRequireReceiver);
        }
        if (m_Updates == 8)
        {
            Log(this, "raises in Update");
            // Leaves Update at once. The run goes on only because RegisterTestScripts makes script
            // exceptions non-fatal; the line at update 9 proves it.
            zeptoc::RaiseException(zeptoc::GetCoreClasses().invalidOperationException, "boom in Update");
        }
        if (m_Updates == 9)
            Log(this, "Update runs again after the exception");
        if (m_Updates == 10)
        {
            Ref<Partner> self(this);
            StartCoroutine(Routine::Make(
                [self](Routine& routine)
                {
                    if (routine.m_State == 0)
                        return routine.Yield(NewYield<VexelEngine::WaitForEndOfFrame>());
                    Log(self.Get(), "at the end of the frame, queues two messages from another thread");
                    // The lambda captures nothing, so the second thread touches no script object;
                    // it builds its argument itself and only queues messages.
                    std::thread producer(
                        []
                        {
                            SendMessageArgument argument;
                            argument.type = kSendMessageArgumentText;
                            argument.text.Assign("hello", 5);
                            QueueScriptMessage("Alpha", "FromThread", argument);
                            QueueScriptMessage("Nowhere", "FromThread", argument);
                            // One argument serves both calls, so its text is released only after
                            // the second.
                            argument.text.Release();
                        });
                    // Both messages are queued before the step ends. Destroying a thread that is
                    // still joinable would terminate the process.
                    producer.join();
                    return false;
                }));
        }
        if (m_Updates == 20)
        {
            ::Object* native = static_cast<::Object*>(m_Target->m_CachedPtr);
            ::GameObject* alpha = static_cast<::Component*>(native)->GetGameObject();
            // Allocated on the heap because it has to outlive this call: the copies are woken from
            // it two updates later.
            m_Clones = new InstanceIDRemapTable(kMemTempAlloc);
            ::Object* copy =
                InstantiateObject(*alpha, Vector3f(1.0f, 2.0f, 3.0f), Quaternionf::identity(), *m_Clones);
            Log(this, "instantiated %s, whose scripts wait for their awake",
                copy != nullptr ? copy->GetName() : "nothing");
        }
        if (m_Updates == 22 && m_Clones != nullptr)
        {
            Log(this, "wakes the copies");
            // The table says which copies to wake, so it can be freed only afterwards.
            AwakeClonedObjects(*m_Clones);
            delete m_Clones;
            m_Clones = nullptr;
        }
        // The original Lifecycle destroyed itself at its own update 40, so by now the engine
        // object is gone while the managed reference is still held.
        if (m_Updates == 45)
        {
            // Equal has to treat a reference to a destroyed object as null, although the reference
            // itself is not.
            Log(this, "destroyed target equals null: %s",
                VexelEngine::Object::Equal(m_Target.Get(), nullptr) ? "yes" : "no");
            // The second function runs only if get_name raises; otherwise no line is printed.
            zeptoc::TryCatch(
                zeptoc::GetCoreClasses().nullReferenceException, [&] { m_Target->get_name(); },
                [&](zeptoc::Exception* exception)
                {
                    Log(this, "its name raises NullReferenceException '%s'",
                        zeptoc::StringToUtf8(exception->m_Message.Get()).c_str());
                });
        }
    }
    void LateUpdate()
    {
        ++m_LateUpdates;
        // These counts lie past the exception of update 8, so the lines also show that LateUpdate
        // calls kept coming.
        if (!IsCopy() && (m_LateUpdates == 10 || m_LateUpdates == 11))
            Log(this, "LateUpdate %d", m_LateUpdates);
    }
};

// The grid the Interface script draws: 10 x 10 quads of side 0.5, 0.8 apart, raised by 0.4 so a
// picture upside down shows it elsewhere.
constexpr int32_t kGridSide = 10;
constexpr float kQuadStep = 0.8f;
constexpr float kQuadSize = 0.5f;
constexpr float kGridRise = 0.4f;

// The 4.5 is half of kGridSide - 1 and centres the grid, so it must change with kGridSide. Columns
// 0 and 9 lie at x -3.6 and 3.6, rows 0 and 9 at y -3.2 and 4.0; quad (7, 2) is centred on (2.0,
// -1.6).
VexelEngine::Vector3 QuadCentre(int32_t column, int32_t row)
{
    return VexelEngine::Vector3((column - 4.5f) * kQuadStep, (row - 4.5f) * kQuadStep + kGridRise, 0.0f);
}

// The element class must match E, because the cast does not check it.
template <class E> Ref<zeptoc::TypedArray<E>> NewArrayOf(const zeptoc::Class* element, int64_t length)
{
    return zeptoc::StaticRefCast<zeptoc::TypedArray<E>>(zeptoc::NewArray(element, length));
}

// Prints each engine log entry the managed log calls make, with its mode and its managed stack.
void PrintLogEntry(const core::string& message, core::string& strippedTrace, core::string& trace,
                   int32_t errorNumber, core::string& file, int32_t& line, uint32_t mode, int32_t instanceID)
{
    // Does the regular extraction first, since that fills the stack printed below.
    ExtractLogMessageStackTrace(message, strippedTrace, trace, errorNumber, file, line, mode, instanceID);
    std::string stack = strippedTrace.c_str();
    // Keeps the entry on one line: a stack "a\nb" is printed as "a|b".
    for (char& c : stack)
        c = c == '\n' ? '|' : c;
    printf("script: [f%d] engine log mode 0x%x '%s' stack '%s'\n", Frame(), mode, message.c_str(),
           stack.c_str());
    fflush(stdout);
}

// The "Board" object's script: input, time, random draws, a resource, a mesh filled every frame, the
// camera's pointer ray and the three log levels, each written as one line.
struct Interface : VexelEngine::CodeBehaviour
{
    int32_t m_Updates;

    void Start()
    {
        // As the game does: the player's default is 30 frames a second.
        VexelEngine::Application::set_targetFrameRate(60);
        // Two statements fix which draw comes first; as arguments of one call their order would be
        // unspecified.
        const float first = VexelEngine::Random::Range(0.0f, 100.0f);
        const float second = VexelEngine::Random::Range(0.0f, 100.0f);
        // Nine significant digits are enough to tell any two floats apart, so the draws can be
        // compared exactly.
        Log(this, "random draws %.9g %.9g", first, second);
        Ref<VexelEngine::Object> found = VexelEngine::Resources::Load(
            Text("Texts/Notes"),
            zeptoc::GetSystemTypeObject(zeptoc::ClassOf<VexelEngine::TextAsset>::s_Class));
        Log(this, "resource text '%s'",
            found
                ? zeptoc::StringToUtf8(zeptoc::StaticRefCast<VexelEngine::TextAsset>(found)->get_text().Get())
                      .c_str()
                : "<none>");
    }

    void Update()
    {
        using VexelEngine::Input;
        ++m_Updates;
        // The first two frames step by the start-up's default before the frame rate applies.
        if (m_Updates >= 3)
            Log(this, "deltaTime %.9g", VexelEngine::Time::get_deltaTime());
        for (int32_t i = 0; i < Input::get_touchCount(); ++i)
        {
            // The index is a position in this frame's touch list; the finger id is what links a
            // touch across frames.
            const VexelEngine::Touch touch = Input::GetTouch(i);
            Log(this, "touch %d phase %d at %.1f %.1f", touch.m_FingerId, touch.m_Phase, touch.m_Position.x,
                touch.m_Position.y);
        }
        if (Input::GetMouseButtonDown(0))
        {
            const VexelEngine::Vector3 at = Input::get_mousePosition();
            Log(this, "mouse down at %.1f %.1f", at.x, at.y);
        }
        if (Input::GetMouseButtonUp(0))
            Log(this, "mouse up");
        if (Input::GetKeyDownInt(32))
            Log(this, "key Space down");
        FillMesh();
        if (m_Updates == 10)
            CastRay();
        if (m_Updates == 12)
            LogThreeLevels();
    }

    void FillMesh()
    {
        // 100 quads give 400 vertices and 600 triangle indices; no vertices are shared between
        // quads.
        const int32_t quads = kGridSide * kGridSide;
        auto vertices =
            NewArrayOf<VexelEngine::Vector3>(zeptoc::ClassOf<VexelEngine::Vector3>::s_Class, quads * 4);
        auto uv = NewArrayOf<VexelEngine::Vector2>(zeptoc::ClassOf<VexelEngine::Vector2>::s_Class, quads * 4);
        auto colors = NewArrayOf<VexelEngine::Color>(zeptoc::ClassOf<VexelEngine::Color>::s_Class, quads * 4);
        auto triangles = NewArrayOf<int32_t>(zeptoc::GetCoreClasses().int32, quads * 6);
        const float half = kQuadSize * 0.5f;
        const VexelEngine::Vector2 corners[4] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        for (int32_t q = 0; q < quads; ++q)
        {
            // Quads are numbered row by row: q = 27 is column 7, row 2, and owns vertices 108 to
            // 111.
            const VexelEngine::Vector3 centre = QuadCentre(q % kGridSide, q / kGridSide);
            for (int32_t c = 0; c < 4; ++c)
            {
                vertices->At(q * 4 + c) =
                    VexelEngine::Vector3(centre.x + corners[c].x, centre.y + corners[c].y, 0.0f);
                // The corners run from bottom left through bottom right and top right to top left,
                // giving (0,0), (1,0), (1,1), (0,1).
                uv->At(q * 4 + c) =
                    VexelEngine::Vector2(c == 1 || c == 2 ? 1.0f : 0.0f, c >= 2 ? 1.0f : 0.0f);
                colors->At(q * 4 + c) = VexelEngine::Color{1.0f, 0.5f, 0.0f, 1.0f};
            }
            // Two triangles share the diagonal from corner 0 to corner 2; quad 27 gets 108, 109,
            // 110 and 108, 110, 111.
            const int32_t order[6] = {0, 1, 2, 0, 2, 3};
            for (int32_t t = 0; t < 6; ++t)
                triangles->At(q * 6 + t) = q * 4 + order[t];
        }
        Ref<VexelEngine::Mesh> mesh = get_gameObject()->GetComponent<VexelEngine::MeshFilter>()->get_mesh();
        // Drops last frame's triangles before the vertices they index are replaced.
        mesh->Clear();
        // Vertices go in first, because the uv and colour arrays must match their count and the
        // triangles index into them.
        mesh->set_vertices(vertices);
        mesh->set_uv(uv);
        mesh->set_colors(colors);
        mesh->set_triangles(triangles);
        // 9 x 0.8 + 0.5 = 7.7, from outer edge to outer edge. Around the raised centre this covers
        // y from -3.45 to 4.25, the edges of rows 0 and 9.
        const float span = (kGridSide - 1) * kQuadStep + kQuadSize;
        mesh->set_bounds(VexelEngine::Bounds(VexelEngine::Vector3(0.0f, kGridRise, 0.0f),
                                             VexelEngine::Vector3(span, span, 0.0f)));
    }

    // The ray through the centre of quad (7, 2) on the screen meets that quad's bounds, not its
    // neighbour's.
    void CastRay()
    {
        Ref<VexelEngine::Camera> camera = VexelEngine::Camera::get_main();
        if (!camera)
        {
            Log(this, "no main camera");
            return;
        }
        const VexelEngine::Vector3 centre = QuadCentre(7, 2);
        // Assumes a view ten world units high and centred on the origin. On an 800 x 600 screen a
        // unit is 60 pixels, so the quad's centre (2.0, -1.6) lands at (520, 204).
        const float pixelsPerUnit = VexelEngine::Screen::get_height() / 10.0f;
        const VexelEngine::Vector3 screen(VexelEngine::Screen::get_width() * 0.5f + centre.x * pixelsPerUnit,
                                          VexelEngine::Screen::get_height() * 0.5f + centre.y * pixelsPerUnit,
                                          0.0f);
        const VexelEngine::Ray ray = camera->ScreenPointToRay(screen);
        const VexelEngine::Vector3 size(kQuadSize, kQuadSize, 0.0f);
        const bool meets = VexelEngine::Bounds(centre, size).IntersectRay(ray);
        // The neighbour's centre is at x 2.8 and its left edge at 2.55, while the ray passes at
        // 2.0, so a correct ray misses it.
        const bool neighbour = VexelEngine::Bounds(QuadCentre(8, 2), size).IntersectRay(ray);
        Log(this, "ray at %.1f %.1f meets quad (7, 2): %s, quad (8, 2): %s", screen.x, screen.y,
            meets ? "yes" : "no", neighbour ? "yes" : "no");
    }

    void LogThreeLevels()
    {
        // The hook is global to the engine log, so it is in place for these three calls only and
        // the regular extraction is put back afterwards.
        SetLogPreprocessCallback(&PrintLogEntry);
        // The percent sign would reveal a layer that used the message as a printf format.
        VexelEngine::Debug::LogObject(Text("managed log 100%"));
        VexelEngine::Debug::LogWarningObject(Text("managed warning"));
        VexelEngine::Debug::LogErrorObject(Text("managed error"));
        SetLogPreprocessCallback(&ExtractLogMessageStackTrace);
    }
};

// On a camera: destroys its target game object at once from that camera's Nth "OnPreRender", after the
// frame's cull has listed what the object holds. The managed library's Destroy waits for the frame's
// end, so the engine's immediate destruction is reached directly.
struct PreRenderDestroyer : VexelEngine::CodeBehaviour
{
    Ref<VexelEngine::GameObject> m_Target;
    int32_t m_OnCall;
    int32_t m_Calls;

    void OnPreRender()
    {
        // The count rises on every call but matches once, so there is a single attempt; if the
        // target is already gone by then, nothing is destroyed later either.
        if (++m_Calls != m_OnCall || !VexelEngine::Object::Exists(m_Target.Get()))
            return;
        ::Object* target = ::Object::IDToPointer(m_Target->GetInstanceID());
        // Logged first, because the name cannot be read once the target is destroyed.
        Log(this, "destroys %s in OnPreRender %d", NameOf(m_Target.Get()).c_str(), m_Calls);
        DestroyObjectChecked(target, false);
        // The native pointer is dangling by now, so the check looks the object up again by
        // instance id, which the managed reference still supplies.
        Log(this, "target gone: %s",
            ::Object::IDToPointer(m_Target->GetInstanceID()) == nullptr ? "yes" : "no");
    }
};

// The strings are the names by which the runtime finds callbacks, messages and fields, so renaming
// a C++ method changes nothing unless its string changes too.
void RegisterTestScriptClasses(zeptoc::Image* image)
{
    const char* ns = "Tests";
    zeptoc::ClassBuilder<Routine>(image, ns, "Routine")
        .Interface(zeptoc::ClassOf<zeptoc::IEnumerator>::s_Class)
        .Method<&Routine::MoveNext>("MoveNext")
        .Method<&Routine::get_Current>("get_Current");
    zeptoc::ClassBuilder<Lifecycle, VexelEngine::CodeBehaviour>(image, ns, "Lifecycle")
        .Method<&Lifecycle::Awake>("Awake")
        .Method<&Lifecycle::OnEnable>("OnEnable")
        .Method<&Lifecycle::OnDisable>("OnDisable")
        .Method<&Lifecycle::OnDestroy>("OnDestroy")
        .Method<&Lifecycle::Start>("Start")
        .Method<&Lifecycle::Inner>("Inner")
        .Method<&Lifecycle::Update>("Update")
        .Method<&Lifecycle::FixedUpdate>("FixedUpdate")
        .Method<&Lifecycle::LateUpdate>("LateUpdate")
        .Method<&Lifecycle::Ping>("Ping")
        .Method<&Lifecycle::FromThread>("FromThread");
    zeptoc::ClassBuilder<Probe, VexelEngine::CodeBehaviour>(image, ns, "Probe")
        .Method<&Probe::Update>("Update")
        .Method<&Probe::LateUpdate>("LateUpdate")
        .Method<&Probe::Ping>("Ping");
    zeptoc::ClassBuilder<Partner, VexelEngine::CodeBehaviour>(image, ns, "Partner")
        .Field("m_Target", &Partner::m_Target)
        .Field("m_Asset", &Partner::m_Asset)
        .Method<&Partner::Start>("Start")
        .Method<&Partner::Update>("Update")
        .Method<&Partner::LateUpdate>("LateUpdate");
    zeptoc::ClassBuilder<PreRenderDestroyer, VexelEngine::CodeBehaviour>(image, ns, "PreRenderDestroyer")
        .Field("m_Target", &PreRenderDestroyer::m_Target)
        .Field("m_OnCall", &PreRenderDestroyer::m_OnCall)
        .Method<&PreRenderDestroyer::OnPreRender>("OnPreRender");
    // FillMesh, CastRay and LogThreeLevels are left out because Update calls them directly.
    zeptoc::ClassBuilder<Interface, VexelEngine::CodeBehaviour>(image, ns, "Interface")
        .Method<&Interface::Start>("Start")
        .Method<&Interface::Update>("Update");
    RegisterAudioTestScriptClasses(image);
    RegisterGameAudioTestScriptClasses(image);
    RegisterPhysicsTestScriptClasses(image);
    RegisterSocialTestScripts(image);
    RegisterGameServiceTestScripts(image);
    RegisterGameInputTestScripts(image);
    RegisterTextTestScriptClasses(image);
    RegisterWebTestScriptClasses(image);
    RegisterMouseTestScriptClasses(image);
    RegisterCameraTestScriptClasses(image);
    RegisterDisplayListTestScriptClasses(image);
    RegisterCullingGroupTestScripts(image);
    RegisterGITestScriptClasses(image);
    RegisterGUITestScriptClasses(image);
    RegisterPromoTestScriptClasses(image);
    RegisterWidgetTestScriptClasses(image);
    RegisterWaveTestScripts(image);
    RegisterGameTextTestScripts(image);
    RegisterEnemyTestScripts(image);
    RegisterFrontEndTestScripts(image);
    RegisterPlayWatchTestScripts(image);
    RegisterNetworkTestScriptClasses(image);
    RegisterMediaTestScriptClasses(image);
    RegisterRendererTestScripts(image);
}

void RegisterTestScripts()
{
    // Only adds to a list; the classes are built when the runtime starts and calls the function
    // with its image.
    AddManagedAssembly({"TestScripts.dll", &RegisterTestScriptClasses});
    AddInternalCallRegistration(&RegisterAudioTestStandIns);
    // Before start-up, where the renderer class registers its animation bindings.
    InstallTestAnimationModuleWhenAsked();
    RegisterPhysicsTestClasses();
    // The scripts' exceptions are logged and the run goes on.
    SetScriptExceptionsFatal(false);
}
} // namespace TestScripts

namespace TestScripts
{
bool StartScriptRuntimeForBuild(const char* outputFolder)
{
    const std::string managed = std::string(outputFolder) + "/Managed";
    // mkdir creates one level at a time, so the output folder comes before its subfolder and its
    // own parent must exist. The results are ignored, which lets a repeated build reuse existing
    // folders.
    mkdir(outputFolder, 0755);
    mkdir(managed.c_str(), 0755);
    SetManagedAssemblyListFunction(&RegisterAllManagedAssemblies);
    RegisterTestScripts();
    // Comes last, because start-up reads the assembly list and the registrations set up above. The
    // caller gets its success or failure.
    return InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr);
}

// The counterpart of StartScriptRuntimeForBuild, to be called once the builder is done with script
// objects.
void StopScriptRuntimeForBuild()
{
    CleanupScriptingRuntime();
}
} // namespace TestScripts
