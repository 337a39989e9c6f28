// The internal-call table as the player fills it at runtime start: every call of the engine library's
// core, rendering, asset, request and application classes is there under one native, and every stub
// of the library resolves by its full signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Classes/PlatformLayer.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "Platform/Zeptoc/Metadata.h"
#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Tests/Support/BuildPaths.h"

namespace
{
// Starts the scripting runtime and the engine without graphics, then checks the table that maps
// managed internal calls to native functions. One test looks up the names listed here, written
// without parameter lists. Two others walk the linked list of stubs and check that engine
// signatures resolve and that their parameters agree with a managed method of the same name. For
// that comparison both sides are rewritten by CommonTypeName and CommonParameters and matched by
// SameParameters. The last test calls the touch and display wrappers directly. Engine state
// belongs to one test, while the player runtime is set up once for the suite.
const char* const kRegisteredNames[] = {
    // Objects, components, game objects and transforms.
    "VexelEngine.Object::Destroy", "VexelEngine.Object::get_name", "VexelEngine.Object::ToString",
    "VexelEngine.Component::get_transform", "VexelEngine.Component::get_gameObject",
    "VexelEngine.Component::GetComponentFastPath", "VexelEngine.GameObject::GetComponent",
    "VexelEngine.GameObject::GetComponentFastPath", "VexelEngine.GameObject::get_transform",
    "VexelEngine.GameObject::SendMessage", "VexelEngine.GameObject::Internal_AddComponentWithType",
    "VexelEngine.GameObject::Internal_CreateGameObject", "VexelEngine.GameObject::Find",
    "VexelEngine.Transform::INTERNAL_get_position", "VexelEngine.Transform::INTERNAL_set_position",
    "VexelEngine.Transform::INTERNAL_get_rotation", "VexelEngine.Transform::INTERNAL_set_rotation",
    "VexelEngine.Transform::get_childCount", "VexelEngine.Transform::GetChild",
    // Time, random numbers, input, screen, displays and the device.
    "VexelEngine.Time::get_time", "VexelEngine.Time::get_timeSinceLevelLoad",
    "VexelEngine.Time::get_deltaTime", "VexelEngine.Time::get_timeScale", "VexelEngine.Random::Range",
    "VexelEngine.Random::RandomRangeInt", "VexelEngine.Input::GetKeyInt", "VexelEngine.Input::GetKeyDownInt",
    "VexelEngine.Input::GetAxisRaw", "VexelEngine.Input::GetMouseButton",
    "VexelEngine.Input::GetMouseButtonDown", "VexelEngine.Input::GetMouseButtonUp",
    "VexelEngine.Input::INTERNAL_get_mousePosition", "VexelEngine.Input::INTERNAL_get_acceleration",
    "VexelEngine.Input::GetTouch", "VexelEngine.Input::get_touchCount",
    "VexelEngine.Input::get_deviceOrientation", "VexelEngine.Screen::get_width",
    "VexelEngine.Screen::get_height", "VexelEngine.Screen::get_dpi", "VexelEngine.Screen::set_sleepTimeout",
    "VexelEngine.Display::GetSystemExtImpl", "VexelEngine.Display::GetRenderingExtImpl",
    "VexelEngine.Display::GetRenderingBuffersImpl", "VexelEngine.Display::SetRenderingResolutionImpl",
    "VexelEngine.Display::ActivateDisplayImpl", "VexelEngine.Display::SetParamsImpl",
    "VexelEngine.Display::RelativeMouseAtImpl", "VexelEngine.iOS.Device::get_generation",
    // Rendering, math and assets.
    "VexelEngine.MeshFilter::get_mesh", "VexelEngine.Mesh::Clear", "VexelEngine.Mesh::set_vertices",
    "VexelEngine.Mesh::set_uv", "VexelEngine.Mesh::set_colors", "VexelEngine.Mesh::set_triangles",
    "VexelEngine.Mesh::INTERNAL_set_bounds", "VexelEngine.Renderer::get_material",
    "VexelEngine.Renderer::set_material", "VexelEngine.Graphics::DrawTexture",
    "VexelEngine.GUILayer::INTERNAL_CALL_HitTest", "VexelEngine.Texture::Internal_GetWidth",
    "VexelEngine.Texture::Internal_GetHeight", "VexelEngine.Texture2D::Internal_Create",
    "VexelEngine.RenderTexture::Internal_GetWidth", "VexelEngine.RenderTexture::Internal_GetHeight",
    "VexelEngine.Camera::set_fieldOfView", "VexelEngine.Camera::get_nearClipPlane",
    "VexelEngine.Camera::get_farClipPlane", "VexelEngine.Camera::get_cullingMask",
    "VexelEngine.Camera::get_eventMask", "VexelEngine.Camera::INTERNAL_set_backgroundColor",
    "VexelEngine.Camera::INTERNAL_get_pixelRect", "VexelEngine.Camera::get_targetTexture",
    "VexelEngine.Camera::get_clearFlags", "VexelEngine.Camera::INTERNAL_CALL_ScreenPointToRay",
    "VexelEngine.Camera::get_main", "VexelEngine.Camera::get_allCamerasCount",
    "VexelEngine.Camera::GetAllCameras", "VexelEngine.Camera::INTERNAL_CALL_RaycastTry",
    "VexelEngine.Camera::INTERNAL_CALL_RaycastTry2D", "VexelEngine.CullingGroup::Dispose",
    "VexelEngine.CullingGroup::FinalizerFailure", "VexelEngine.Gradient::Init",
    "VexelEngine.Gradient::Cleanup", "VexelEngine.TouchScreenKeyboard::Destroy",
    "VexelEngine.LayerMask::LayerToName", "VexelEngine.LayerMask::NameToLayer",
    "VexelEngine.Quaternion::INTERNAL_CALL_LookRotation", "VexelEngine.Matrix4x4::INTERNAL_CALL_Inverse",
    "VexelEngine.Matrix4x4::INTERNAL_CALL_Transpose", "VexelEngine.Matrix4x4::INTERNAL_CALL_Invert",
    "VexelEngine.Matrix4x4::get_isIdentity", "VexelEngine.Matrix4x4::INTERNAL_CALL_TRS",
    "VexelEngine.Matrix4x4::Ortho", "VexelEngine.Matrix4x4::Perspective",
    "VexelEngine.Bounds::INTERNAL_CALL_Internal_Contains",
    "VexelEngine.Bounds::INTERNAL_CALL_Internal_SqrDistance",
    "VexelEngine.Bounds::INTERNAL_CALL_Internal_IntersectRay",
    "VexelEngine.Bounds::INTERNAL_CALL_Internal_GetClosestPoint",
    "VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_ClearInternal",
    "VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_AddAmbientLightInternal",
    "VexelEngine.Rendering.SphericalHarmonicsL2::INTERNAL_CALL_AddDirectionalLightInternal",
    "VexelEngine.Resources::Load", "VexelEngine.TextAsset::get_text", "VexelEngine.Material::set_renderQueue",
    // Requests, application and logging.
    "VexelEngine.AssetBundleCreateRequest::get_assetBundle",
    "VexelEngine.AssetBundleCreateRequest::DisableCompatibilityChecks",
    "VexelEngine.AssetBundleRequest::get_asset", "VexelEngine.AssetBundleRequest::get_allAssets",
    "VexelEngine.SystemInfo::get_systemMemorySize", "VexelEngine.Coroutine::ReleaseCoroutine",
    "VexelEngine.ScriptableObject::Internal_CreateScriptableObject",
    "VexelEngine.ScriptableObject::CreateInstance", "VexelEngine.ScriptableObject::CreateInstanceFromType",
    "VexelEngine.UnhandledExceptionHandler::NativeUnhandledExceptionHandler", "VexelEngine.WWW::InitWWW",
    "VexelEngine.WWW::DestroyWWW", "VexelEngine.WWW::get_responseHeadersString", "VexelEngine.WWW::get_bytes",
    "VexelEngine.WWW::get_error", "VexelEngine.WWW::GetTexture", "VexelEngine.WWW::get_isDone",
    "VexelEngine.WWW::get_bytesDownloaded", "VexelEngine.AsyncOperation::InternalDestroy",
    "VexelEngine.Application::Quit", "VexelEngine.Application::get_isEditor",
    "VexelEngine.Application::get_platform", "VexelEngine.Application::CaptureScreenshot",
    "VexelEngine.Application::get_persistentDataPath", "VexelEngine.Application::OpenURL",
    "VexelEngine.Application::set_targetFrameRate", "VexelEngine.Debug::Internal_Log",
    "VexelEngine.Debug::get_isDebugBuild", "VexelEngine.Advertisements.VexelAdsInternal::RegisterNative",
    "VexelEngine.Advertisements.VexelAdsInternal::Init", "VexelEngine.Advertisements.VexelAdsInternal::Show",
    "VexelEngine.Advertisements.VexelAdsInternal::CanShowAds",
    "VexelEngine.Advertisements.VexelAdsInternal::SetLogLevel",
    "VexelEngine.Advertisements.VexelAdsInternal::SetCampaignDataURL"};

// A parameter type in the one form both spellings share: the native declarations keep no managed
// names for enumerations (their underlying type), handles (64-bit integers), characters (16-bit) or
// references other than strings, so those are compared by what is passed. "?" for a stub's type that
// the library does not register (some enumerations): it matches any type passed by value.
std::string CommonTypeName(const zeptoc::Class* cls, std::string name)
{
    // The prefix test decides here. An array of engine types whose spelled name finds no class
    // also ends as "?", because this runs before the array case below.
    if (cls == nullptr && name != "System.IntPtr" && name != "System.Char" && name != "System.String" &&
        name.rfind("VexelEngine.", 0) == 0)
        return "?";
    // An enumeration is replaced by its element class and sent through the rules again, so one
    // stored as System.Int32 compares equal to a stub that spells System.Int32.
    if (cls != nullptr && (cls->m_Traits & zeptoc::kClassEnum) != 0 && cls->m_ElementClass != nullptr)
        return CommonTypeName(cls->m_ElementClass, std::string(cls->m_ElementClass->m_Namespace.c_str()) +
                                                       "." + cls->m_ElementClass->m_Name.c_str());
    // Must come before the value type case, which would return System.IntPtr unchanged and make it
    // differ from a stub that says System.Int64.
    if (name == "System.IntPtr")
        return "System.Int64";
    if (name == "System.Char")
        return "System.UInt16";
    // Strings and value types keep their full name, so System.Int32 and System.Single stay
    // different. The null check matters because a name outside the engine's namespace can get here
    // without a class.
    if (name == "System.String" || (cls != nullptr && cls->IsValueType()))
        return name;
    // Arrays are told apart by their spelled name, so System.Byte[] does not match System.Int32[].
    // The size test keeps the subtraction from wrapping on short names.
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "[]") == 0)
        return name;
    // Whatever is left falls together, so a method taking an engine class agrees with a stub that
    // spells System.Object. The comparison cannot tell two class types apart.
    return "reference";
}

// Splits at the last dot, so VexelEngine.Rendering.SphericalHarmonicsL2 is looked up as
// SphericalHarmonicsL2 in VexelEngine.Rendering. The engine library is searched before the core
// library and the first hit wins. Null means that neither has the class; callers treat that as an
// ordinary answer and not as an error.
const zeptoc::Class* FindClass(const std::string& fullName)
{
    const size_t dot = fullName.rfind('.');
    // A name with no dot is looked up in the empty namespace.
    const std::string nameSpace = dot == std::string::npos ? "" : fullName.substr(0, dot);
    const std::string name = dot == std::string::npos ? fullName : fullName.substr(dot + 1);
    for (const zeptoc::Image* image : {zeptoc::FindImage("VexelEngine.dll"), zeptoc::GetCorlibImage()})
        if (image != nullptr)
            if (const zeptoc::Class* cls = zeptoc::ClassFromName(image, nameSpace.c_str(), name.c_str()))
                return cls;
    return nullptr;
}

// A stub's parameter text ("A,B&,C[]") in the common form.
std::string CommonParameters(const std::string& list)
{
    // An empty list never enters the loop and gives an empty string, the same form a method
    // without parameters gets.
    std::string out;
    size_t start = 0;
    while (start < list.size())
    {
        // The last entry has no comma after it, so the end of the text stands in; start then
        // becomes size + 1 and the loop ends.
        size_t comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        std::string name = list.substr(start, comma - start);
        // The & has to come off before the class lookup, which works on the bare type name, and
        // goes back on after the conversion: System.Int32& is looked up as System.Int32 and comes
        // out as System.Int32& again.
        const bool byRef = !name.empty() && name.back() == '&';
        if (byRef)
            name.pop_back();
        out += (out.empty() ? "" : ",") + CommonTypeName(FindClass(name), name) + (byRef ? "&" : "");
        start = comma + 1;
    }
    return out;
}

// Element by element; "?" stands for any type passed by value.
bool SameParameters(const std::string& declared, const std::string& wanted)
{
    // Each list has its own cursor because entries at the same position may differ in length, as
    // "?" does against System.Int32.
    size_t a = 0, b = 0;
    while (true)
    {
        // find gives npos when no comma is left, and min turns that into the end of the text.
        const size_t endA = std::min(declared.find(',', a), declared.size());
        const size_t endB = std::min(wanted.find(',', b), wanted.size());
        const std::string x = declared.substr(a, endA - a), y = wanted.substr(b, endB - b);
        // The wildcard counts only on the stub's side and not against an empty entry, so a method
        // without parameters does not match a stub with one unknown type. A stub entry of "?&" is
        // no wildcard and must be equal.
        if (x != y && !(y == "?" && !x.empty() && x.back() != '&'))
            return false;
        // When either list ends, both must end. With declared "System.Int32,System.Int32" and
        // wanted "System.Int32" the first entries agree, but only wanted is at its end, so the
        // result is false. Two empty lists compare equal in the first pass.
        if (endA == declared.size() || endB == wanted.size())
            return endA == declared.size() && endB == wanted.size();
        a = endA + 1;
        b = endB + 1;
    }
}

// Builds the common form from a managed method's metadata, starting at parameter first. Passing 1
// leaves out a leading object parameter; a first at or past the end gives an empty string. The
// class comes straight from the type, so no lookup by name is needed.
std::string CommonParameters(const zeptoc::Method& method, size_t first)
{
    std::string out;
    for (size_t i = first; i < method.m_ParameterTypes.size(); ++i)
    {
        const zeptoc::Type& type = *method.m_ParameterTypes[i];
        out += (out.empty() ? "" : ",") +
               CommonTypeName(type.m_Class, zeptoc::GetTypeFullName(&type).c_str()) + "";
    }
    return out;
}

// Two steps in SetUp can fail one after the other, so m_Started records whether the second was
// reached and succeeded, and TearDown picks the matching shutdown.
class ScriptingRegistryTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { PlayerRuntimeInit(); }
    // Joins what the start-up registry started (the download cache's index reader).
    static void TearDownTestSuite() { PlayerRuntimeCleanup(); }

    // As the player starts: the platform's natives, the runtime, then the engine on the game's data
    // (some engine classes add their natives as they initialise).
    void SetUp() override
    {
        RegisterManagedModules();
        const std::string managed = std::string(BuildPaths::kDataDir) + "/Managed";
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but gtest still calls
        // TearDown, which then finds m_Started false.
        ASSERT_TRUE(InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr));
        m_Started =
            PlayerInitEngineNoGraphics(BuildPaths::kDataDir, core::string(BuildPaths::kDataDir) + "/..");
        ASSERT_TRUE(m_Started);
    }
    void TearDown() override
    {
        // PlayerShutdown is used only for an engine that started; otherwise just the scripting
        // runtime is cleaned up.
        if (m_Started)
            PlayerShutdown();
        else
            CleanupScriptingRuntime();
    }

    bool m_Started = false;
};
} // namespace

// ADD_FAILURE and EXPECT_NE do not stop the test, so one run lists every bad entry. The conflict
// check is needed beside the lookup, which returns a single function and would not show that a
// name had been given two.
TEST_F(ScriptingRegistryTest, EveryCallIsRegisteredUnderOneNative)
{
    for (int32_t i = 0; i < GetInternalCallConflictCount(); ++i)
        ADD_FAILURE() << GetInternalCallConflict(i) << " is registered with two natives";
    for (const char* name : kRegisteredNames)
        EXPECT_NE(LookupInternalCall(name), nullptr) << name;
}

// Follows m_Next through all stubs and passes over those outside the engine's namespace. The
// lookup gets the whole signature, parameter list included.
TEST_F(ScriptingRegistryTest, EveryStubOfTheEngineLibraryResolvesBySignature)
{
    int32_t stubs = 0;
    for (InternalCallStub* stub = GetFirstInternalCallStub(); stub != nullptr; stub = stub->m_Next)
    {
        const std::string signature = stub->m_Signature;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (signature.rfind("VexelEngine.", 0) != 0)
            continue;
        ++stubs;
        // Checked apart from the lookup, which also accepts a bare name without parameters.
        EXPECT_NE(signature.find('('), std::string::npos) << signature << " is not a full signature";
        EXPECT_NE(LookupInternalCall(stub->m_Signature), nullptr) << signature << " resolves to nothing";
    }
    // The list really holds the library's slots (an empty list would check nothing).
    EXPECT_GE(stubs, 100);
}

// Lookup falls back to the name before "(", so a stub whose parameter list is wrong still resolves:
// every list is checked against the managed method it stands for, where the library declares one.
TEST_F(ScriptingRegistryTest, EveryStubOfTheEngineLibraryHasTheParametersOfItsManagedMethod)
{
    // Counts only the stubs that were really compared, so the limit at the end fails if the class
    // or method search stops finding anything.
    int32_t checked = 0;
    for (InternalCallStub* stub = GetFirstInternalCallStub(); stub != nullptr; stub = stub->m_Next)
    {
        const std::string signature = stub->m_Signature;
        const size_t colons = signature.find("::");
        const size_t open = signature.find('(');
        // The prefix test comes first, so back() is not reached with an empty string. Entries
        // without the Class::Name(...) shape are skipped here, not failed.
        if (signature.rfind("VexelEngine.", 0) != 0 || colons == std::string::npos ||
            open == std::string::npos || signature.back() != ')')
            continue;
        const zeptoc::Class* cls = FindClass(signature.substr(0, colons));
        // For "A::B(C)", colons is 1 and open is 4: the class is the first character, the name is
        // 4 - 1 - 2 = 1 character from position 3, and the parameters are 7 - 4 - 2 = 1 character
        // from position 5.
        const std::string name = signature.substr(colons + 2, open - colons - 2);
        const std::string wanted = CommonParameters(signature.substr(open + 1, signature.size() - open - 2));
        // Holds every accepted form: one entry for each overload of the name, plus a second where
        // the first parameter is the class itself.
        std::vector<std::string> declared;
        // An unknown class gives an empty method list, so nothing is collected and the stub is
        // skipped below.
        for (const zeptoc::Method* method : cls != nullptr ? cls->m_Methods : decltype(cls->m_Methods)())
        {
            if (method->m_Name != name.c_str())
                continue;
            declared.push_back(CommonParameters(*method, 0));
            // A native written as a static taking the object first stands for an instance method.
            if (!method->m_ParameterTypes.empty() && method->m_ParameterTypes[0]->m_Class == cls)
                declared.push_back(CommonParameters(*method, 1));
        }
        // Natives the library reaches only through its stubs have no managed declaration to compare.
        if (declared.empty())
            continue;
        ++checked;
        bool matched = false;
        // One matching form is enough, because the stub stands for one overload and the others may
        // differ.
        for (const std::string& list : declared)
            matched = matched || SameParameters(list, wanted);
        // Only the first collected form is printed, so with overloads the message may show a
        // different one from the overload meant. declared[0] exists because empty lists were
        // skipped above.
        EXPECT_TRUE(matched) << signature << ": the managed method takes (" << declared[0] << "), not ("
                             << wanted << ")";
    }
    EXPECT_GE(checked, 100);
}

// The two halves are independent: a touch index out of range must raise a managed exception, and
// the default display must answer queries through its null handle.
TEST_F(ScriptingRegistryTest, TouchesOutsideTheListAndDisplayQueriesOfUnknownHandles)
{
    using VexelEngine::Display;
    using VexelEngine::Input;
    // Stays empty if nothing is thrown, so the comparison below fails in that case as well as on a
    // different message.
    std::string raised;
    try
    {
        // Valid indices run from 0 to the count minus 1, so the count itself is the first one
        // outside; with no touches that is 0.
        Input::GetTouch(Input::get_touchCount());
    }
    catch (zeptoc::ManagedException& exception)
    {
        raised = zeptoc::StringToUtf8(exception.Get()->m_Message.Get()).c_str();
    }
    EXPECT_EQ(raised, "Index out of bounds.");
    // The default list: one display with a null handle, which the platform answers with zeros.
    VexelEngine::Ref<Display> main = Display::get_main();
    // Fatal on failure, since the lines below go through this reference.
    ASSERT_TRUE(main);
    EXPECT_EQ(main->m_NativeDisplay, 0);
    EXPECT_EQ(main->get_systemWidth(), 0);
    EXPECT_EQ(Display::RelativeMouseAt(VexelEngine::Vector3(10.9f, -0.5f, 0.0f)).z, 0.0f);
}
