/*
 * Resolves OpenGL ES functions at run time into a table of pointers and puts a state cache in
 * front of them, so a setter reaches GL when its value differs from the recorded one. Init fills
 * the table from the library, then from extensions, and reads the device caps, which the
 * translation tables and many setters depend on. After that InvalidateState has to bring GL and
 * the cache to one known baseline, and it must run again whenever the context changes or other
 * code has altered GL state. The current table and its level are process-wide, switched by Init
 * and MakeCurrent.
 */
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxDevice/GLES/GLESCaps.h"
#include "Runtime/GfxDevice/GLES/GLESDrawRecorder.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string_view>

#include <dlfcn.h>

#include <EGL/egl.h>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/GfxDevice/DrawRecords.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

namespace
{
// Not owned: Init and MakeCurrent point it at a table, and the destructor clears it only if it
// still points at the table being destroyed.
GLESApi* s_CurrentApi = nullptr;
int32_t s_ApiLevel = 0;

void* OpenGLESLibrary()
{
    // Looked up in the library itself: with --as-needed the executable's own handle finds nothing.
    static void* handle = nullptr;
    static std::once_flag once;
    // The library is opened once per process. If dlopen fails the handle stays null for good,
    // later lookups all return null, and Init reports it through its check of the core entry
    // points.
    std::call_once(once, [] { handle = dlopen("libGLESv2.so.2", RTLD_LAZY | RTLD_GLOBAL); });
    return handle;
}

// Slots are written through their bytes: every slot is a function pointer of the same size.
void StoreSlot(GLESEntryPoints& table, size_t offset, GLESProc proc)
{
    std::memcpy(reinterpret_cast<char*>(&table) + offset, &proc, sizeof proc);
}

// Works for checked slots too, because CheckedSlot::Store writes a real null for a missing
// function instead of the trampoline's address.
bool SlotEmpty(const GLESEntryPoints& table, size_t offset)
{
    GLESProc proc = nullptr;
    std::memcpy(&proc, reinterpret_cast<const char*>(&table) + offset, sizeof proc);
    return proc == nullptr;
}

// The byte offset doubles as the slot's identity: the name tables, the trampolines and StoreEntry
// all use it to refer to the same member.
#define GLES_SLOT(name) offsetof(GLESEntryPoints, name)

// One signature for the plain and the checked writer, so the loading loops need not know which
// kind of slot they fill.
typedef void (*SlotStore)(GLESEntryPoints& table, size_t offset, GLESProc proc);

#if VEXEL_GLES_THREAD_CHECK
// Dev builds: a typed slot holds a generated trampoline that checks the calling thread against the
// graphics thread, then calls the real entry point kept for that slot. The real entry points of one
// process are the same for every table, so one copy per slot serves them all.
void ReportGLCallOffGfxThread(size_t offset);

// Declared without a body, so a typed slot whose type is not a GL function pointer fails to
// compile instead of going unchecked.
template <size_t Offset, class Fn> struct CheckedSlot;

// Takes the function pointer type apart to build a forwarder with the same signature. Offset is a
// template parameter because many slots share a signature, and each needs its own s_Real.
template <size_t Offset, class R, class... A> struct CheckedSlot<Offset, R(GL_APIENTRY*)(A...)>
{
    typedef R(GL_APIENTRY* Fn)(A...);
    static inline std::atomic<Fn> s_Real{nullptr};

    static R GL_APIENTRY Call(A... arguments)
    {
        // The check only reports; the call is forwarded either way, so behaviour matches a build
        // without the check.
        if (!IsGfxThreadCurrentOrUnset())
            ReportGLCallOffGfxThread(Offset);
        return s_Real.load(std::memory_order_relaxed)(arguments...);
    }

    static void Store(GLESEntryPoints& table, size_t offset, GLESProc proc)
    {
        // A trampoline stored for a missing function would make the slot look filled: null tests
        // before calls would pass, and the extension pass would skip it.
        if (proc == nullptr)
        {
            StoreSlot(table, offset, nullptr);
            return;
        }
        // The real pointer goes in before the trampoline becomes reachable through the table, as
        // Call loads s_Real without testing it for null.
        s_Real.store(reinterpret_cast<Fn>(proc), std::memory_order_relaxed);
        StoreSlot(table, offset, reinterpret_cast<GLESProc>(&Call));
    }
};

// Untyped slots (desktop-only functions) are cast by their callers: no trampoline can forward them.
template <class Fn, size_t Offset, bool Untyped> constexpr SlotStore SlotStoreFor()
{
    // With if constexpr the discarded branch is not instantiated for an untyped slot, so
    // CheckedSlot is never asked to match GLESProc.
    if constexpr (Untyped)
        return &StoreSlot;
    else
        return &CheckedSlot<Offset, Fn>::Store;
}
// The type is compared by its spelling in the entry list, since a GLESProc slot and a typed slot
// with the same signature would be the same type to the compiler. An untyped entry must therefore
// be written exactly as GLESProc.
#define GLES_SLOT_STORE(name, type)                                                                          \
    SlotStoreFor<type, GLES_SLOT(name), std::string_view(#type) == std::string_view("GLESProc")>()
#else
#define GLES_SLOT_STORE(name, type) &StoreSlot
#endif

// One row per table member: the name to look up, where the pointer goes and which writer puts it
// there.
struct CoreName
{
    const char* name;
    size_t slot;
    SlotStore store;
};

// Generated from the same list of entries for names, offsets and writers, so the three cannot
// drift apart.
const CoreName kCoreNames[] = {
#define GLES_ENTRY(name, type) {#name, GLES_SLOT(name), GLES_SLOT_STORE(name, type)},
#include "Runtime/GfxDevice/GLES/GLESEntryPoints.inc"
#undef GLES_ENTRY
};

// Every slot, core or filled from an extension, is written through its entry's store.
void StoreEntry(GLESEntryPoints& table, size_t offset, GLESProc proc)
{
    // A linear search is enough here: it runs only for extension functions that were found while
    // loading, not per draw.
    for (const CoreName& entry : kCoreNames)
    {
        if (entry.slot == offset)
        {
            entry.store(table, offset, proc);
            return;
        }
    }
    StoreSlot(table, offset, proc);
}

#if VEXEL_GLES_THREAD_CHECK
// Once per entry point: a wrong-thread call usually repeats every frame.
std::atomic<bool> s_ReportedOffThread[sizeof(kCoreNames) / sizeof(kCoreNames[0])];

// Turns the offset back into a name by searching kCoreNames; the index found there also selects
// the slot's reported flag.
void ReportGLCallOffGfxThread(size_t offset)
{
    for (size_t i = 0; i < sizeof(kCoreNames) / sizeof(kCoreNames[0]); ++i)
    {
        if (kCoreNames[i].slot != offset)
            continue;
        // exchange returns the old value, so when several threads hit the same entry point at
        // once, exactly one of them sees false and logs.
        if (!s_ReportedOffThread[i].exchange(true))
            ErrorString(FormatString("OpenGL ES call %s from a thread that is not the graphics thread",
                                     kCoreNames[i].name)
                            .c_str());
        return;
    }
}
#endif

// Slots filled only from extensions. An empty extension name means the previous entry's extension.
struct ExtensionName
{
    const char* extension;
    const char* name;
    size_t slot;
    // Replaces whatever the slot holds instead of filling it only while empty.
    bool replaces;
};

// Order is priority. An entry that does not replace is skipped once its slot is filled, so of
// several extensions offering one function the first supported one wins. For
// glRenderbufferStorageMultisample the EXT entry overwrites even a core function; the IMG, APPLE
// and NV entries after it then find the slot taken. Without EXT they fill it only if the core
// lookup left it empty.
const ExtensionName kExtensionNames[] = {
    {"GL_EXT_tessellation_shader", "glPatchParameteriEXT", GLES_SLOT(glPatchParameteri), false},
    {"GL_OES_tessellation_shader", "glPatchParameteriOES", GLES_SLOT(glPatchParameteri), false},
    {"GL_EXT_multisampled_render_to_texture", "glRenderbufferStorageMultisampleEXT",
     GLES_SLOT(glRenderbufferStorageMultisample), true},
    {"GL_EXT_multisampled_render_to_texture", "glFramebufferTexture2DMultisampleEXT",
     GLES_SLOT(glFramebufferTexture2DMultisample), false},
    {"GL_IMG_multisampled_render_to_texture", "glRenderbufferStorageMultisampleIMG",
     GLES_SLOT(glRenderbufferStorageMultisample), false},
    {"GL_IMG_multisampled_render_to_texture", "glFramebufferTexture2DMultisampleIMG",
     GLES_SLOT(glFramebufferTexture2DMultisample), false},
    {"GL_APPLE_framebuffer_multisample", "glRenderbufferStorageMultisampleAPPLE",
     GLES_SLOT(glRenderbufferStorageMultisample), false},
    {"GL_APPLE_framebuffer_multisample", "glResolveMultisampleFramebufferAPPLE",
     GLES_SLOT(glResolveMultisampleFramebuffer), false},
    {"GL_NV_framebuffer_multisample", "glRenderbufferStorageMultisampleNV",
     GLES_SLOT(glRenderbufferStorageMultisample), false},
    {"GL_QCOM_alpha_test", "glAlphaFuncQCOM", GLES_SLOT(glAlphaFunc), false},
    {"GL_KHR_debug", "glDebugMessageControlKHR", GLES_SLOT(glDebugMessageControl), false},
    {"GL_KHR_debug", "glDebugMessageCallbackKHR", GLES_SLOT(glDebugMessageCallback), false},
    {"GL_KHR_debug", "glDebugMessageInsertKHR", GLES_SLOT(glDebugMessageInsert), false},
    {"GL_KHR_debug", "glObjectLabelKHR", GLES_SLOT(glObjectLabel), false},
    {"GL_KHR_debug", "glGetObjectLabelKHR", GLES_SLOT(glGetObjectLabel), false},
    {"GL_KHR_debug", "glPushDebugGroupKHR", GLES_SLOT(glPushDebugGroup), false},
    {"GL_KHR_debug", "glPopDebugGroupKHR", GLES_SLOT(glPopDebugGroup), false},
    {"GL_EXT_debug_marker", "glPushGroupMarkerEXT", GLES_SLOT(glPushGroupMarker), false},
    {"GL_EXT_debug_marker", "glPopGroupMarkerEXT", GLES_SLOT(glPopGroupMarker), false},
    {"GL_EXT_debug_label", "glLabelObjectEXT", GLES_SLOT(glLabelObjectEXT), false},
    {"GL_EXT_debug_label", "glGetObjectLabelEXT", GLES_SLOT(glGetObjectLabelEXT), false},
    {"GL_EXT_disjoint_timer_query", "glGenQueriesEXT", GLES_SLOT(glGenQueries), false},
    {"GL_EXT_disjoint_timer_query", "glDeleteQueriesEXT", GLES_SLOT(glDeleteQueries), false},
    {"GL_EXT_disjoint_timer_query", "glBeginQueryEXT", GLES_SLOT(glBeginQuery), false},
    {"GL_EXT_disjoint_timer_query", "glEndQueryEXT", GLES_SLOT(glEndQuery), false},
    {"GL_EXT_disjoint_timer_query", "glQueryCounterEXT", GLES_SLOT(glQueryCounter), false},
    {"GL_EXT_disjoint_timer_query", "glGetQueryObjectui64vEXT", GLES_SLOT(glGetQueryObjectui64v), false},
    {"GL_EXT_disjoint_timer_query", "glGetQueryObjectuivEXT", GLES_SLOT(glGetQueryObjectuiv), false},
    {"GL_EXT_occlusion_query_boolean", "glGenQueriesEXT", GLES_SLOT(glGenQueries), false},
    {"GL_EXT_occlusion_query_boolean", "glDeleteQueriesEXT", GLES_SLOT(glDeleteQueries), false},
    {"GL_EXT_occlusion_query_boolean", "glBeginQueryEXT", GLES_SLOT(glBeginQuery), false},
    {"GL_EXT_occlusion_query_boolean", "glEndQueryEXT", GLES_SLOT(glEndQuery), false},
    {"GL_EXT_occlusion_query_boolean", "glGetQueryObjectuivEXT", GLES_SLOT(glGetQueryObjectuiv), false},
    {"GL_NV_timer_query", "glQueryCounterNV", GLES_SLOT(glQueryCounter), false},
    {"GL_NV_timer_query", "glGetQueryObjectui64vNV", GLES_SLOT(glGetQueryObjectui64v), false},
    {"GL_OES_texture_3D", "glTexImage3DOES", GLES_SLOT(glTexImage3D), false},
    {"GL_OES_texture_3D", "glTexSubImage3DOES", GLES_SLOT(glTexSubImage3D), false},
    {"GL_OES_vertex_array_object", "glBindVertexArrayOES", GLES_SLOT(glBindVertexArray), false},
    {"GL_OES_vertex_array_object", "glDeleteVertexArraysOES", GLES_SLOT(glDeleteVertexArrays), false},
    {"GL_OES_vertex_array_object", "glGenVertexArraysOES", GLES_SLOT(glGenVertexArrays), false},
    {"GL_EXT_draw_buffers", "glDrawBuffersEXT", GLES_SLOT(glDrawBuffers), false},
    {"GL_NV_draw_buffers", "glDrawBuffersNV", GLES_SLOT(glDrawBuffers), false},
    {"GL_NV_read_buffer", "glReadBufferNV", GLES_SLOT(glReadBuffer), false},
    {"GL_NV_framebuffer_blit", "glBlitFramebufferNV", GLES_SLOT(glBlitFramebuffer), false},
    {"GL_EXT_discard_framebuffer", "glDiscardFramebufferEXT", GLES_SLOT(glInvalidateFramebuffer), false},
    {"GL_EXT_map_buffer_range", "glMapBufferRangeEXT", GLES_SLOT(glMapBufferRange), false},
    {"GL_EXT_map_buffer_range", "glFlushMappedBufferRangeEXT", GLES_SLOT(glFlushMappedBufferRange), false},
    {"GL_OES_mapbuffer", "glMapBufferOES", GLES_SLOT(glMapBuffer), false},
    {"GL_OES_mapbuffer", "glUnmapBufferOES", GLES_SLOT(glUnmapBuffer), false},
    {"GL_OES_get_program_binary", "glGetProgramBinaryOES", GLES_SLOT(glGetProgramBinary), false},
    {"GL_OES_get_program_binary", "glProgramBinaryOES", GLES_SLOT(glProgramBinary), false},
    {"GL_OES_draw_elements_base_vertex", "glDrawElementsBaseVertexOES", GLES_SLOT(glDrawElementsBaseVertex), false},
    {"GL_OES_draw_elements_base_vertex", "glDrawElementsInstancedBaseVertexOES",
     GLES_SLOT(glDrawElementsInstancedBaseVertex), false},
    {"GL_EXT_draw_elements_base_vertex", "glDrawElementsBaseVertexEXT", GLES_SLOT(glDrawElementsBaseVertex), false},
    {"GL_EXT_draw_elements_base_vertex", "glDrawElementsInstancedBaseVertexEXT",
     GLES_SLOT(glDrawElementsInstancedBaseVertex), false},
    {"GL_EXT_texture_storage", "glTexStorage2DEXT", GLES_SLOT(glTexStorage2D), false},
    {"GL_EXT_texture_storage", "glTexStorage3DEXT", GLES_SLOT(glTexStorage3D), false},
    {"GL_KHR_blend_equation_advanced", "glBlendBarrierKHR", GLES_SLOT(glBlendBarrier), false},
    {"GL_NV_blend_equation_advanced", "glBlendBarrierNV", GLES_SLOT(glBlendBarrier), false},
};

} // namespace

// Looks only at symbols the library exports. Null means the name is null, the library did not open
// or the symbol is absent.
GLESProc GetGLProcAddress(const char* name)
{
    void* handle = OpenGLESLibrary();
    if (handle == nullptr || name == nullptr)
        return nullptr;
    return reinterpret_cast<GLESProc>(dlsym(handle, name));
}

GLESProc GetGLExtensionProcAddress(const char* name)
{
    if (name == nullptr)
        return nullptr;
    if (GLESProc proc = GetGLProcAddress(name))
        return proc;
    // eglGetProcAddress may return a non-null pointer even for a function the context does not
    // support, so a result from here proves nothing by itself. LoadEntryPoints checks the
    // extension string first.
    return reinterpret_cast<GLESProc>(eglGetProcAddress(name));
}

GLESApi* GetCurrentGLESApi()
{
    return s_CurrentApi;
}

int32_t GetGLESApiLevel()
{
    return s_ApiLevel;
}

// The entry points start null and m_Caps points at the shared caps object, so the values Init
// writes there later are visible through m_Caps without another assignment.
GLESApi::GLESApi() : GLESEntryPoints{}, m_Caps(&GetGraphicsCaps())
{
    m_Translation = new GLESTranslation();
    // 2 is the same dimension value InvalidateState passes when it unbinds the units.
    for (int32_t i = 0; i < kGLMaxTextureUnits; ++i)
        m_UnitTargets[i] = 2;
    m_Context = GetCurrentGLESContext();
}

// The context must already be current on the calling thread, because loading the extensions and
// reading the caps both query GL. The state cache is not set up here; that is InvalidateState's
// work.
bool GLESApi::Init(GLESContextHandle context, int32_t level)
{
    m_Context = context;
    m_Level = level;
    s_CurrentApi = this;
    s_ApiLevel = level;
    LoadEntryPoints(level);
    // These four stand for the whole core set: if the library did not open, all of them are null.
    // Stopping here keeps the caps queries from calling through null pointers.
    if (glGetString == nullptr || glGetIntegerv == nullptr || glEnable == nullptr || glBindBuffer == nullptr)
    {
        ErrorString("OpenGL ES: libGLESv2.so.2 could not be opened or lacks the core entry points");
        return false;
    }
    // Caps come before the translation, which is initialised from them. The draw recorder goes in
    // last, once the table is loaded and the caps have been read.
    InitGraphicsCapsGLES(*this, GetGraphicsCaps(), level);
    m_Translation->Init(*m_Caps, level);
    InitRenderTextureCapsGLES(*this, GetGraphicsCaps());
    if (IsDrawRecordingEnabled())
        InstallGLESDrawRecorder(*this);
    return true;
}

// Switches only the process-wide pointer and level. It makes no GL or EGL call and leaves this
// object's cached state as it was.
void GLESApi::MakeCurrent()
{
    s_CurrentApi = this;
    s_ApiLevel = m_Level;
}

GLESApi::~GLESApi()
{
    if (s_CurrentApi == this)
        s_CurrentApi = nullptr;
    delete m_Translation;
}

// Two passes over the table: core names first, then extension functions for the slots that are
// still empty or that must be replaced.
void GLESApi::LoadEntryPoints(int32_t level)
{
    // Every core name straight from the library; desktop-only names simply stay null.
    for (const CoreName& entry : kCoreNames)
        entry.store(*this, entry.slot, GetGLProcAddress(entry.name));
    // The extension list needs glGetString / glGetStringi, loaded above.
    m_Level = level;
    // m_Level has to be set before this loop, as HasGLExtension uses it to choose between the
    // single extension string and the indexed list.
    for (const ExtensionName& entry : kExtensionNames)
    {
        // The cheap slot test comes first, so the extension list is searched only for functions
        // that are still needed.
        if (!entry.replaces && !SlotEmpty(*this, entry.slot))
            continue;
        if (!HasGLExtension(entry.extension))
            continue;
        // A supported extension whose function cannot be found leaves the slot alone, so a
        // replacing entry never swaps a working core pointer for null.
        if (GLESProc proc = GetGLExtensionProcAddress(entry.name))
            StoreEntry(*this, entry.slot, proc);
    }
}

// With the no-extensions argument every name is reported as missing, so LoadEntryPoints leaves the
// slots exactly as the core pass filled them.
bool GLESApi::HasGLExtension(const char* name) const
{
    if (name == nullptr || name[0] == 0 || HasCommandLineArgument("no-extensions") || glGetString == nullptr)
        return false;
    if (m_Level <= 1)
    {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (extensions == nullptr)
            return false;
        // Only the first occurrence counts: a name that first appears as the start of a longer
        // one is not found.
        const char* found = std::strstr(extensions, name);
        if (found == nullptr)
            return false;
        // Clearing bit 0x20 maps both a space (0x20) and the terminator (0) to zero, so the match
        // must end at a separator or at the end of the string. Searching GL_EXT_foo in
        // "GL_EXT_foo_bar" finds '_' (0x5F) there, which is not zero, and returns false.
        return (found[std::strlen(name)] & ~0x20) == 0;
    }
    if (glGetStringi == nullptr || glGetIntegerv == nullptr)
        return false;
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (extension != nullptr && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

// At level 1 and below this is the driver's own string. Above that it is joined from the indexed
// list with a space before each name, so a non-empty result starts with a space.
core::string GLESApi::GetExtensionsString() const
{
    core::string result;
    if (glGetString == nullptr)
        return result;
    if (m_Level <= 1)
    {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (extensions != nullptr)
            result = extensions;
        return result;
    }
    if (glGetStringi == nullptr)
        return result;
    int32_t count = GetInteger(GL_NUM_EXTENSIONS);
    for (int32_t i = 0; i < count; ++i)
    {
        const char* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        // The separator is added even when the driver returns null for an index, so such an entry
        // shows up as two spaces in a row or a trailing one.
        result += ' ';
        if (extension != nullptr)
            result += extension;
    }
    return result;
}

core::string GLESApi::GetDriverString(int32_t which) const
{
    if (which < 0 || which > 3 || glGetString == nullptr)
        return core::string();
    // GL numbers vendor, renderer, version and extensions consecutively from GL_VENDOR (0x1F00),
    // so which = 2 gives 0x1F02, the version string.
    const char* text = reinterpret_cast<const char*>(glGetString(static_cast<GLenum>(GL_VENDOR + which)));
    return text != nullptr ? core::string(text) : core::string();
}

// Returns 0 when the entry point is missing or GL rejects the name, since an erroneous query
// leaves value untouched. Callers cannot tell this from a real 0.
int32_t GLESApi::GetInteger(GLenum pname) const
{
    GLint value = 0;
    if (glGetIntegerv != nullptr)
        glGetIntegerv(pname, &value);
    return value;
}

// Any index other than the read one gives the draw binding. The answer comes from the cache, not
// from GL.
uint32_t GLESApi::GetFramebufferBinding(int32_t index) const
{
    return index == kGLFramebufferRead ? m_Framebuffers[1] : m_Framebuffers[0];
}


// Guards the fixed-size cache arrays and bit masks: the setters return before touching either when
// this fails. With a limit of 2, indices 0 and 1 pass and 2 is logged and refused.
bool GLESApi::CheckIndex(int32_t index, int32_t limit, const char* what) const
{
    if (index >= 0 && index < limit)
        return true;
    ErrorString(FormatString("OpenGL ES: %s %d is outside the %d the state cache holds", what, index, limit).c_str());
    return false;
}

void GLESApi::SetVertexInputDirtyCallback(void (*callback)(void*), void* userData)
{
    m_VertexInputDirty = callback;
    m_VertexInputDirtyData = userData;
}

// Called after each element array buffer bind that reaches GL, so the registered owner can drop
// what it assumed about the vertex input. Without a callback it does nothing.
void GLESApi::MarkVertexInputDirty()
{
    if (m_VertexInputDirty != nullptr)
        m_VertexInputDirty(m_VertexInputDirtyData);
}

// The capability is the cache's own index, not a GL enum, and is translated just before the call.
// Each one takes a bit of the 64-bit m_EnabledCaps, so kGLCapCount may not exceed 64.
void GLESApi::Enable(int32_t capability)
{
    if (!CheckIndex(capability, kGLCapCount, "capability"))
        return;
    const uint64_t bit = uint64_t(1) << capability;
    // While the cache is invalid the recorded bit is not trusted and the call always goes to GL;
    // the other cached setters follow the same pattern.
    if (m_CacheValid && (m_EnabledCaps & bit) != 0)
        return;
    m_EnabledCaps |= bit;
    glEnable(GLESTranslation::Capability(capability));
}

void GLESApi::Disable(int32_t capability)
{
    if (!CheckIndex(capability, kGLCapCount, "capability"))
        return;
    const uint64_t bit = uint64_t(1) << capability;
    if (m_CacheValid && (m_EnabledCaps & bit) == 0)
        return;
    m_EnabledCaps &= ~bit;
    glDisable(GLESTranslation::Capability(capability));
}

// Answers from the recorded bits, so it is meaningful only after InvalidateState has run. An index
// out of range is simply false and logs nothing.
bool GLESApi::IsEnabled(int32_t capability) const
{
    return capability >= 0 && capability < kGLCapCount && (m_EnabledCaps & (uint64_t(1) << capability)) != 0;
}

void GLESApi::UseProgram(uint32_t program, bool hasTessellation, uint32_t plainSamplerUnits)
{
    // Handled before the early return, because the set of plain sampler units can change while the
    // program stays the same.
    if (m_PlainSamplerUnits != plainSamplerUnits)
    {
        m_PlainSamplerUnits = plainSamplerUnits;
        SyncRawDepthSamplers();
    }
    if (m_CacheValid && m_CurrentProgram == program)
        return;
    m_CurrentProgram = program;
    m_ProgramHasTessellation = hasTessellation ? 1 : 0;
    glUseProgram(program);
}

// Returns true only when a GL bind was made; an index out of range and an already bound
// framebuffer both return false.
bool GLESApi::BindFramebuffer(int32_t index, uint32_t framebuffer)
{
    if (!CheckIndex(index, 2, "framebuffer index"))
        return false;
    // Read back from GL at every reset, so always exact.
    if (m_Framebuffers[index] == framebuffer)
        return false;
    const GLenum target = m_Translation->FramebufferTarget(index);
    // GL_FRAMEBUFFER sets the draw and the read binding together, so both records follow.
    // Otherwise a later read bind of the old name would be skipped although GL had moved on.
    if (target == GL_FRAMEBUFFER)
    {
        m_Framebuffers[0] = framebuffer;
        m_Framebuffers[1] = framebuffer;
    }
    else
        m_Framebuffers[index] = framebuffer;
    glBindFramebuffer(target, framebuffer);
    return true;
}

void GLESApi::ActiveTexture(int32_t unit)
{
    if (!CheckIndex(unit, kGLMaxTextureUnits, "texture unit"))
        return;
    if (m_CacheValid && m_ActiveUnit == unit)
        return;
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    m_ActiveUnit = unit;
}

void GLESApi::BindTexture(int32_t unit, uint32_t texture, int32_t dimension)
{
    if (!CheckIndex(unit, kGLMaxTextureUnits, "texture unit"))
        return;
    // The unit is selected even if the texture turns out to be bound already, so after this call
    // the active unit is always the requested one and later uploads go to it.
    if (!m_CacheValid || m_ActiveUnit != unit)
    {
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
        m_ActiveUnit = unit;
    }
    BindTextureOnActiveUnit(texture, dimension);
}

void GLESApi::BindTextureOnActiveUnit(uint32_t texture, int32_t dimension)
{
    if (!CheckIndex(m_ActiveUnit, kGLMaxTextureUnits, "active texture unit"))
        return;
    if (m_CacheValid && m_UnitTextures[m_ActiveUnit] == texture)
        return;
    const GLenum target = m_Translation->TextureTarget(dimension);
    // Returns before the cache is written, so the record still names the texture GL really has on
    // this unit.
    if (target == kGLInvalidEnum)
    {
        ErrorString(FormatString("OpenGL ES: texture %u has dimension %d, which this device cannot bind", texture,
                                 dimension)
                        .c_str());
        return;
    }
    glBindTexture(target, texture);
    m_UnitTextures[m_ActiveUnit] = texture;
    m_UnitTargets[m_ActiveUnit] = dimension;
    // A new texture on a unit that is sampled without comparison may start or stop matching the
    // recorded compare depth texture, so the sampler override has to be worked out again.
    if ((m_PlainSamplerUnits & (1u << m_ActiveUnit)) != 0)
        SyncRawDepthSamplers();
}

// A sampler object overrides the texture's own parameters on that unit; 0 gives control back to
// the texture. Without sampler support the call does nothing.
void GLESApi::BindSampler(int32_t unit, uint32_t sampler)
{
    if (!CheckIndex(unit, kGLMaxTextureUnits, "sampler unit") || glBindSampler == nullptr)
        return;
    if (m_CacheValid && m_UnitSamplers[unit] == sampler)
        return;
    m_UnitSamplers[unit] = sampler;
    glBindSampler(static_cast<GLuint>(unit), sampler);
    // A bit in m_RawDepthUnits means the raw depth sampler sits on that unit. Binding anything
    // else there, 0 included, clears it, so the next sync sees a difference and can put the
    // override back.
    if (sampler == 0 || sampler != m_RawDepthSampler)
        m_RawDepthUnits &= ~(1u << unit);
}

// Records which texture on the unit is a depth texture set up for comparison. The texture need not
// be bound yet: the sync compares this name with the bound one.
void GLESApi::NoteCompareDepthTexture(int32_t unit, uint32_t texture)
{
    if (!CheckIndex(unit, kGLMaxTextureUnits, "texture unit") || m_CompareDepthTextures[unit] == texture)
        return;
    m_CompareDepthTextures[unit] = texture;
    SyncRawDepthSamplers();
}

// Finds the units where the program samples plainly but the bound texture is the recorded compare
// depth texture, and puts one shared sampler on them. Units that no longer qualify go back to
// sampler 0.
void GLESApi::SyncRawDepthSamplers()
{
    if (!m_Caps->gles.hasSamplerObjects)
        return;
    uint32_t wanted = 0;
    // units &= units - 1 clears the lowest set bit, so the loop visits set bits only. For 0b0110
    // it handles unit 1, then 0b0100 and unit 2, then stops at 0.
    for (uint32_t units = m_PlainSamplerUnits; units != 0; units &= units - 1)
    {
        const int32_t unit = std::countr_zero(units);
        if (m_UnitTextures[unit] != 0 && m_UnitTextures[unit] == m_CompareDepthTextures[unit])
            wanted |= 1u << unit;
    }
    if (wanted == m_RawDepthUnits)
        return;
    // Sampler objects belong to the context that made them.
    if (wanted != 0 && (m_RawDepthSampler == 0 || m_RawDepthSamplerContext != m_Context))
    {
        m_RawDepthSampler = CreateSampler(0, 1, 0);
        m_RawDepthSamplerContext = m_Context;
        // m_RawDepthUnits is left as it was, so the next sync sees the same difference and tries
        // to create the sampler again.
        if (m_RawDepthSampler == 0)
            return;
    }
    // The exclusive or leaves just the units that differ. With wanted 0b0110 and 0b0011 in place,
    // changed is 0b0101: unit 0 is reset to sampler 0, unit 2 gets the raw depth sampler and unit
    // 1 is not touched.
    for (uint32_t changed = wanted ^ m_RawDepthUnits; changed != 0; changed &= changed - 1)
    {
        const int32_t unit = std::countr_zero(changed);
        const uint32_t sampler = (wanted & (1u << unit)) != 0 ? m_RawDepthSampler : 0;
        m_UnitSamplers[unit] = sampler;
        glBindSampler(static_cast<GLuint>(unit), sampler);
    }
    m_RawDepthUnits = wanted;
}

// An index out of range gives kGLUnknownName, the same value that marks a binding whose state is
// not known after a reset.
uint32_t GLESApi::GetBufferBinding(int32_t targetIndex) const
{
    return targetIndex >= 0 && targetIndex < kGLCachedBufferTargetCount ? m_Buffers[targetIndex] : kGLUnknownName;
}

// Returns the GL target the buffer really ended up on, which may not be the requested one. Callers
// must use that return value for their following buffer calls; kGLInvalidEnum means nothing was
// bound.
GLenum GLESApi::BindBuffer(uint32_t buffer, int32_t targetIndex)
{
    if (!CheckIndex(targetIndex, kGLCachedBufferTargetCount, "buffer target"))
        return kGLInvalidEnum;
    int32_t index = targetIndex;
    // On devices that do not bind to typed targets the buffer goes to the copy-write target, or to
    // the array target if there is none. The cache entry used is that of the substitute, so it
    // still mirrors GL.
    if (!m_Caps->gles.bindBuffersToTypedTargets)
        index = m_Caps->gles.hasCopyBuffer ? kGLBufferCopyWrite : kGLBufferArray;
    const GLenum target = m_Translation->BufferTarget(index);
    if (m_CacheValid && m_Buffers[index] == buffer)
        return target;
    m_Buffers[index] = buffer;
    glBindBuffer(target, buffer);
    if (index == kGLBufferElementArray)
        MarkVertexInputDirty();
    return target;
}

// Binds straight to the element array target, without the redirection in BindBuffer, because
// indexed draws read their indices from this binding.
void GLESApi::BindElementArrayBuffer(uint32_t buffer)
{
    if (m_CacheValid && m_Buffers[kGLBufferElementArray] == buffer)
        return;
    m_Buffers[kGLBufferElementArray] = buffer;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    MarkVertexInputDirty();
}

void GLESApi::BindDrawIndirectBuffer(uint32_t buffer)
{
    if (m_CacheValid && m_Buffers[kGLBufferDrawIndirect] == buffer)
        return;
    m_Buffers[kGLBufferDrawIndirect] = buffer;
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffer);
}

// These indexed bindings are cached per slot. The call does nothing when glBindBufferBase was not
// loaded, so the cache does not claim a binding that GL never received.
void GLESApi::BindUniformBuffer(int32_t index, uint32_t buffer)
{
    if (!CheckIndex(index, kGLMaxUniformBufferBindings, "uniform buffer binding") || glBindBufferBase == nullptr)
        return;
    if (m_CacheValid && m_UniformBuffers[index] == buffer)
        return;
    m_UniformBuffers[index] = buffer;
    glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(index), buffer);
}

void GLESApi::BindTransformFeedbackBuffer(int32_t index, uint32_t buffer)
{
    if (!CheckIndex(index, kGLMaxTransformFeedbackBuffers, "transform feedback binding") ||
        glBindBufferBase == nullptr)
        return;
    if (m_CacheValid && m_TransformFeedbackBuffers[index] == buffer)
        return;
    m_TransformFeedbackBuffers[index] = buffer;
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(index), buffer);
}

void GLESApi::BindShaderStorageBuffer(int32_t index, uint32_t buffer)
{
    if (!CheckIndex(index, kGLMaxShaderStorageBindings, "storage buffer binding") || glBindBufferBase == nullptr)
        return;
    if (m_CacheValid && m_StorageBuffers[index] == buffer)
        return;
    m_StorageBuffers[index] = buffer;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(index), buffer);
}

void GLESApi::BindAtomicCounterBuffer(int32_t index, uint32_t buffer)
{
    if (!CheckIndex(index, kGLMaxAtomicCounterBindings, "atomic counter binding") || glBindBufferBase == nullptr)
        return;
    if (m_CacheValid && m_AtomicCounterBuffers[index] == buffer)
        return;
    m_AtomicCounterBuffers[index] = buffer;
    glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(index), buffer);
}

void GLESApi::BindVertexArray(uint32_t array)
{
    if (glBindVertexArray == nullptr)
        return;
    if (m_CacheValid && m_VertexArray == array)
        return;
    m_VertexArray = array;
    glBindVertexArray(array);
}

// Kind 0 converts to float unnormalised, 1 converts normalised and 2 keeps integers. With a buffer
// bound, pointer is a byte offset into it rather than an address.
void GLESApi::SetVertexAttribPointer(int32_t location, uint32_t buffer, int32_t kind, int32_t components,
                                     int32_t format, int32_t stride, const void* pointer)
{
    if (!CheckIndex(location, kGLMaxVertexAttribRecords, "vertex attribute"))
        return;
    if (kind < 0 || kind > 2 || components < 1 || components > 4 || format < 0 || format >= kGLVertexFormatCount ||
        stride < 0)
    {
        ErrorString(FormatString("OpenGL ES: vertex attribute %d: kind %d, %d components, format %d, stride %d "
                                 "cannot be set",
                                 location, kind, components, format, stride)
                        .c_str());
        return;
    }
    const uint32_t bit = 1u << location;
    // Tested apart from the record, since DisableVertexAttribArray clears only the enable bit.
    // Turning the same attribute off and on again needs just this enable, and the unchanged record
    // below then skips the pointer call.
    if (!m_CacheValid || (m_EnabledAttribs & bit) == 0)
    {
        glEnableVertexAttribArray(static_cast<GLuint>(location));
        m_EnabledAttribs |= bit;
    }
    GLESVertexAttribRecord record = {};
    record.pointer = reinterpret_cast<uintptr_t>(pointer);
    record.stride = stride;
    record.buffer = buffer;
    // Kind, component count and format are packed into one byte, so the comparison with the cached
    // record covers the whole layout.
    record.key = static_cast<uint8_t>(GLESTranslation::AttribKindCode(kind) |
                                      GLESTranslation::AttribComponentsCode(components) |
                                      GLESTranslation::AttribFormatCode(format));
    if (m_CacheValid && m_Attribs[location] == record)
        return;
    m_Attribs[location] = record;
    // GL captures the current GL_ARRAY_BUFFER binding when the pointer is set, so the buffer must
    // be bound before the pointer call.
    if (!m_CacheValid || m_Buffers[kGLBufferArray] != buffer)
    {
        m_Buffers[kGLBufferArray] = buffer;
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
    }
    const GLenum type = m_Translation->VertexType(format);
    if (kind == 2)
    {
        if (glVertexAttribIPointer != nullptr)
            glVertexAttribIPointer(static_cast<GLuint>(location), components, type, stride, pointer);
    }
    else
        glVertexAttribPointer(static_cast<GLuint>(location), components, type, kind == 1 ? GL_TRUE : GL_FALSE, stride,
                              pointer);
}

// Relies on the enable bits alone, even while the cache is invalid. InvalidateState therefore
// disables the arrays through GL directly instead of calling this.
void GLESApi::DisableVertexAttribArray(int32_t location)
{
    if (!CheckIndex(location, kGLMaxVertexAttribRecords, "vertex attribute"))
        return;
    const uint32_t bit = 1u << location;
    if ((m_EnabledAttribs & bit) == 0)
        return;
    m_EnabledAttribs &= ~bit;
    glDisableVertexAttribArray(static_cast<GLuint>(location));
}

void GLESApi::SetPatchVertices(int32_t count)
{
    if (glPatchParameteri == nullptr)
        return;
    if (m_CacheValid && m_PatchVertices == count)
        return;
    m_PatchVertices = count;
    glPatchParameteri(GL_PATCH_VERTICES, count);
}

// Mode 0 turns culling off, 1 culls front faces and 2 back faces. Turning it off leaves GL's face
// selection alone, and both culling modes set the face again before enabling.
void GLESApi::SetCullMode(int32_t mode)
{
    if (m_CacheValid && m_CullMode == mode)
        return;
    m_CullMode = mode;
    if (mode == 0)
        Disable(kGLCapCullFace);
    else if (mode == 1 || mode == 2)
    {
        glCullFace(mode == 1 ? GL_FRONT : GL_BACK);
        Enable(kGLCapCullFace);
    }
}

void GLESApi::SetWireframe(bool on)
{
    if (!m_Caps->gles.hasPolygonMode || glPolygonMode == nullptr)
        return;
    if (m_CacheValid && m_Wireframe == on)
        return;
    m_Wireframe = on;
    // OpenGL's line and fill polygon modes, spelled out because polygon mode is not part of core
    // OpenGL ES.
    constexpr GLenum kLine = 0x1B01, kFill = 0x1B02;
    if (on)
    {
        // Offsets for filled polygons do not apply to lines, so line offset is switched together
        // with the mode.
        Enable(kGLCapPolygonOffsetLine);
        glPolygonMode(GL_FRONT_AND_BACK, kLine);
    }
    else
    {
        Disable(kGLCapPolygonOffsetLine);
        glPolygonMode(GL_FRONT_AND_BACK, kFill);
    }
}

void GLESApi::SetStencilState(const GLESStencilRecord* record, int32_t reference)
{
    if (record == nullptr)
        return;
    // Records are compared by address, not by content. A record must therefore stay unchanged and
    // alive while it may still be the current one; new contents at the same address would not
    // reach GL.
    if (m_StencilKnown && m_StencilRecord == record && m_StencilReference == reference)
        return;
    m_StencilKnown = true;
    m_StencilRecord = record;
    m_StencilReference = reference;
    const uint8_t* b = record->bytes;
    if (b[0] != 0)
        Enable(kGLCapStencilTest);
    else
        Disable(kGLCapStencilTest);
    auto op = [](uint8_t value) { return static_cast<GLenum>(GLESTranslation::StencilOperation(value)); };
    auto compare = [](uint8_t value) { return static_cast<GLenum>(GLESTranslation::CompareFunction(value)); };
    if (m_Caps->gles.hasTwoSidedStencil)
    {
        // Byte 1 is the compare mask and byte 2 the write mask, both shared by the two faces. GL
        // takes the operations as stencil fail, depth fail, pass, which is why bytes 6 and 7 come
        // before byte 5; the back face follows the same layout four bytes on.
        glStencilFuncSeparate(GL_FRONT, compare(b[4]), reference, b[1]);
        glStencilOpSeparate(GL_FRONT, op(b[6]), op(b[7]), op(b[5]));
        glStencilFuncSeparate(GL_BACK, compare(b[8]), reference, b[1]);
        glStencilOpSeparate(GL_BACK, op(b[10]), op(b[11]), op(b[9]));
    }
    else
    {
        // Without two-sided support both faces use the front settings, and bytes 8 to 11 are
        // ignored.
        glStencilFunc(compare(b[4]), reference, b[1]);
        glStencilOp(op(b[6]), op(b[7]), op(b[5]));
    }
    glStencilMask(b[2]);
}

// Puts GL into a fixed baseline and records the same values. The context must be current and the
// caps filled in, since the caps decide which calls exist and how many slots are reset.
void GLESApi::InvalidateState(GLESContextHandle context)
{
    m_Context = context;
    // Makes the setters used below ignore the recorded values and call GL even when the value
    // looks unchanged. It is set back only at the very end, when the cache matches GL again.
    m_CacheValid = false;
    m_EnabledCaps = 0;

    Disable(kGLCapDepthTest);
    Disable(kGLCapBlend);
    Disable(kGLCapStencilTest);
    Disable(kGLCapPolygonOffsetFill);
    Disable(kGLCapScissorTest);
    if (m_Caps->gles.hasFramebufferSRGB)
        Disable(kGLCapFramebufferSRGB);
    Enable(kGLCapDither);
    if (m_Level >= 6 && m_Caps->gles.hasMultisampleEnable)
        Enable(kGLCapMultisample);
    if (m_Caps->gles.hasSeamlessCubeMap)
        Enable(kGLCapTextureCubeMapSeamless);

    glDepthFunc(GL_NEVER);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    for (GLenum face : {GL_FRONT, GL_BACK})
    {
        glStencilFuncSeparate(face, GL_ALWAYS, 0, 0xFF);
        glStencilOpSeparate(face, GL_KEEP, GL_KEEP, GL_KEEP);
    }
    glStencilMask(0xFF);

    SetCullMode(2);
    glFrontFace(GL_CW);
    if (m_Caps->gles.hasPolygonMode)
        SetWireframe(false);

    // Every entry is first marked unknown, then the units the device has are set to 0. Entries not
    // reset to 0 match no real name, so their next bind goes through.
    for (uint32_t& sampler : m_UnitSamplers)
        sampler = kGLUnknownName;
    // Both masks are cleared before the textures are unbound below, so those binds do not trigger
    // a sampler sync halfway through the reset.
    m_RawDepthUnits = 0;
    m_PlainSamplerUnits = 0;
    for (uint32_t& texture : m_CompareDepthTextures)
        texture = 0;
    if (m_Caps->gles.hasSamplerObjects)
        for (int32_t unit = 0; unit < m_Caps->maxTextureUnits; ++unit)
        {
            m_UnitSamplers[unit] = 0;
            glBindSampler(static_cast<GLuint>(unit), 0);
        }

    // Targets that are unbound below without a cache update stay marked unknown. The cost is one
    // extra bind on their next use, never a skipped one.
    for (uint32_t& buffer : m_Buffers)
        buffer = kGLUnknownName;
    m_Buffers[kGLBufferElementArray] = 0;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    MarkVertexInputDirty();
    m_Buffers[kGLBufferArray] = 0;
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (m_Caps->gles.hasQueryBufferObject)
        glBindBuffer(m_Translation->BufferTarget(kGLBufferQuery), 0);
    if (m_Caps->gles.hasIndirectParameters)
        glBindBuffer(m_Translation->BufferTarget(kGLBufferParameter), 0);
    if (m_Caps->gles.hasDrawIndirect)
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    if (m_Caps->gles.hasCopyBuffer)
    {
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }

    if (m_Caps->gles.hasUniformBuffers)
        for (int32_t i = 0; i < m_Caps->gles.maxUniformBufferBindings; ++i)
        {
            m_UniformBuffers[i] = 0;
            glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(i), 0);
        }
    // No valid patch size is -1, so the next SetPatchVertices always reaches GL.
    m_PatchVertices = -1;
    if (m_Caps->hasTransformFeedback)
        for (int32_t i = 0; i < m_Caps->gles.maxTransformFeedbackBuffers; ++i)
        {
            m_TransformFeedbackBuffers[i] = 0;
            glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, static_cast<GLuint>(i), 0);
        }
    if (m_Caps->hasComputeShaders)
    {
        for (int32_t i = 0; i < m_Caps->gles.maxShaderStorageBufferBindings; ++i)
        {
            m_StorageBuffers[i] = 0;
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(i), 0);
        }
        for (int32_t i = 0; i < m_Caps->gles.maxAtomicCounterBufferBindings; ++i)
        {
            m_AtomicCounterBuffers[i] = 0;
            glBindBufferBase(GL_ATOMIC_COUNTER_BUFFER, static_cast<GLuint>(i), 0);
        }
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
    }

    m_CurrentProgram = 0;
    m_ProgramHasTessellation = 0;
    glUseProgram(0);
    // SetStencilState checks this flag instead of m_CacheValid, so it needs its own reset. The
    // next record is then applied in full, even if it is the same one as before.
    m_StencilKnown = false;
    m_StencilRecord = nullptr;

    m_ActiveUnit = -1;
    // Counts down so that unit 0 is the active one when the loop ends.
    for (int32_t unit = m_Caps->maxTextureUnits - 1; unit >= 0; --unit)
    {
        m_UnitTextures[unit] = 0;
        BindTexture(unit, 0, 2);
    }

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // The framebuffer is left bound and only read back, so the caller keeps its render target.
    // This also lets BindFramebuffer rely on these entries without testing m_CacheValid.
    m_Framebuffers[0] = static_cast<uint32_t>(GetInteger(GL_FRAMEBUFFER_BINDING));
    m_Framebuffers[1] =
        m_Caps->gles.hasSeparateReadDraw ? static_cast<uint32_t>(GetInteger(GL_READ_FRAMEBUFFER_BINDING)) : m_Framebuffers[0];

    // The arrays are disabled on the vertex array the draws will use, not on whichever was bound.
    if (m_Caps->gles.useVertexArrayObjects)
    {
        m_VertexArray = m_ContextVertexArray;
        glBindVertexArray(m_VertexArray);
    }

    // Called on GL directly, as the recorded enable bits may not describe this context. The bits
    // and the attribute records are cleared afterwards, so each attribute is set up afresh on its
    // next use.
    for (int32_t location = 0; location < m_Caps->gles.maxVertexAttribs; ++location)
        glDisableVertexAttribArray(static_cast<GLuint>(location));
    m_EnabledAttribs = 0;
    for (GLESVertexAttribRecord& record : m_Attribs)
        record = GLESVertexAttribRecord();

    // From here on the setters skip repeated values, so GL state changed behind this object's back
    // needs another InvalidateState before the cache can be relied on.
    m_CacheValid = true;
}
