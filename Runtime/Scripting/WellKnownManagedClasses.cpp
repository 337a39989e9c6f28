/*
 * Looks managed classes and methods up by name and keeps the results in a WellKnownManagedClasses
 * table, so that later code can read a field instead. Two constant arrays drive this: each row
 * pairs a name with the field it fills and says whether a failed lookup is logged.
 * FillWellKnownManagedClasses walks the class rows, sets a few further fields, then walks the
 * method rows. The caller owns the table and publishes it through SetCommonScriptingClasses.
 * Assemblies and their classes must be registered before the fill, since a failed row is not tried
 * again.
 */
#include "Runtime/Scripting/WellKnownManagedClasses.h"

#include "Platform/Zeptoc/Runtime.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// One class to look up and the field that receives it. The strings are literals, so a row owns
// nothing and the array needs no setup beyond its initializer.
struct ClassEntry
{
    const char* assembly;
    // The full namespace with its dots, such as "VexelEngine.Rendering"; it is passed to the
    // lookup in one piece and not split.
    const char* nameSpace;
    const char* name;
    // True logs an error when the class is not found; false leaves the field null without a
    // message. The flag changes only the logging, so code that reads the field of a checked row
    // can still meet null.
    bool checked;
    // A pointer to a member, not to an object: it names a field of the table type and is combined
    // with a particular table during the fill. The same rows can therefore fill more than one
    // table.
    ScriptingClassPtr WellKnownManagedClasses::*member;
};

// One method to look up and the field that receives its handle. The class is given by name and not
// by a reference to a class row, so the method's class needs no row of its own; StackTraceUtility,
// for example, appears only among the methods.
struct MethodEntry
{
    const char* assembly;
    const char* nameSpace;
    const char* className;
    // The name is the only thing that selects the method: a row has no place for parameter types
    // or a parameter count, so it can't tell overloads apart.
    const char* methodName;
    // Set for each method, not for each class: in SendMouseEvents a missing DoSendMouseEvents is
    // logged, while a missing SetMouseMoved is not.
    bool checked;
    ScriptingMethodHandle WellKnownManagedClasses::*member;
};

// The class rows, in lookup order. A new field in the table needs a row here, or the fill won't
// touch it. Two rows may name the same class: Event is looked up twice and fills both m_Event and
// m_EventAgain. The assembly and namespace tell equal names apart, so VexelEngine.Object goes to
// m_Object and System.Object to m_SystemObject. A class that may rightly be absent belongs in an
// unchecked row, or each fill logs an error for it.
const ClassEntry kClasses[] = {
    {"VexelEngine.dll", "VexelEngine", "CodeBehaviour", true, &WellKnownManagedClasses::m_CodeBehaviour},
    {"VexelEngine.dll", "VexelEngine", "Component", true, &WellKnownManagedClasses::m_Component},
    {"VexelEngine.dll", "VexelEngine", "ScriptableObject", true,
     &WellKnownManagedClasses::m_ScriptableObject},
    {"VexelEngine.dll", "VexelEngine", "Vector2", false, &WellKnownManagedClasses::m_Vector2},
    {"VexelEngine.dll", "VexelEngine", "Vector3", true, &WellKnownManagedClasses::m_Vector3},
    {"VexelEngine.dll", "VexelEngine", "Vector4", true, &WellKnownManagedClasses::m_Vector4},
    {"VexelEngine.dll", "VexelEngine", "Rect", true, &WellKnownManagedClasses::m_Rect},
    {"VexelEngine.dll", "VexelEngine", "RectOffset", false, &WellKnownManagedClasses::m_RectOffset},
    {"VexelEngine.dll", "VexelEngine", "Quaternion", true, &WellKnownManagedClasses::m_Quaternion},
    {"VexelEngine.dll", "VexelEngine", "Matrix4x4", true, &WellKnownManagedClasses::m_Matrix4x4},
    {"VexelEngine.dll", "VexelEngine", "Bounds", true, &WellKnownManagedClasses::m_Bounds},
    {"VexelEngine.dll", "VexelEngine", "Resolution", true, &WellKnownManagedClasses::m_Resolution},
    {"VexelEngine.dll", "VexelEngine", "Particle", true, &WellKnownManagedClasses::m_Particle},
    {"VexelEngine.dll", "VexelEngine", "Color", true, &WellKnownManagedClasses::m_Color},
    {"VexelEngine.dll", "VexelEngine", "Color32", false, &WellKnownManagedClasses::m_Color32},
    {"VexelEngine.dll", "VexelEngine", "RaycastHit", false, &WellKnownManagedClasses::m_RaycastHit},
    {"VexelEngine.dll", "VexelEngine", "RaycastHit2D", false, &WellKnownManagedClasses::m_RaycastHit2D},
    {"VexelEngine.dll", "VexelEngine", "AnimationState", false, &WellKnownManagedClasses::m_AnimationState},
    {"VexelEngine.dll", "VexelEngine", "Collider", false, &WellKnownManagedClasses::m_Collider},
    {"VexelEngine.dll", "VexelEngine", "Camera", true, &WellKnownManagedClasses::m_Camera},
    {"VexelEngine.dll", "VexelEngine", "RenderTexture", true, &WellKnownManagedClasses::m_RenderTexture},
    {"VexelEngine.dll", "VexelEngine", "LayerMask", true, &WellKnownManagedClasses::m_LayerMask},
    {"VexelEngine.dll", "VexelEngine", "SerializeField", true, &WellKnownManagedClasses::m_SerializeField},
    {"VexelEngine.dll", "VexelEngine", "WaitForSeconds", true, &WellKnownManagedClasses::m_WaitForSeconds},
    {"VexelEngine.dll", "VexelEngine", "WaitForFixedUpdate", true,
     &WellKnownManagedClasses::m_WaitForFixedUpdate},
    {"VexelEngine.dll", "VexelEngine", "WaitForEndOfFrame", true,
     &WellKnownManagedClasses::m_WaitForEndOfFrame},
    {"VexelEngine.dll", "VexelEngine", "CharacterInfo", false, &WellKnownManagedClasses::m_CharacterInfo},
    {"VexelEngine.dll", "VexelEngine", "WWW", false, &WellKnownManagedClasses::m_WWW},
    {"VexelEngine.dll", "VexelEngine", "Mesh", false, &WellKnownManagedClasses::m_Mesh},
    {"VexelEngine.dll", "VexelEngine", "LOD", false, &WellKnownManagedClasses::m_LOD},
    {"VexelEngine.dll", "VexelEngine", "Coroutine", true, &WellKnownManagedClasses::m_Coroutine},
    {"VexelEngine.dll", "VexelEngine", "Collision", false, &WellKnownManagedClasses::m_Collision},
    {"VexelEngine.dll", "VexelEngine", "ContactPoint", false, &WellKnownManagedClasses::m_ContactPoint},
    {"VexelEngine.dll", "VexelEngine", "ControllerColliderHit", false,
     &WellKnownManagedClasses::m_ControllerColliderHit},
    {"VexelEngine.dll", "VexelEngine", "Collision2D", false, &WellKnownManagedClasses::m_Collision2D},
    {"VexelEngine.dll", "VexelEngine", "ContactPoint2D", false, &WellKnownManagedClasses::m_ContactPoint2D},
    {"VexelEngine.dll", "VexelEngine", "ClothSphereColliderPair", false,
     &WellKnownManagedClasses::m_ClothSphereColliderPair},
    {"VexelEngine.dll", "VexelEngine", "Object", true, &WellKnownManagedClasses::m_Object},
    {"VexelEngine.dll", "VexelEngine", "Event", false, &WellKnownManagedClasses::m_Event},
    {"VexelEngine.dll", "VexelEngine", "Event", false, &WellKnownManagedClasses::m_EventAgain},
    {"VexelEngine.dll", "VexelEngine", "ISerializationCallbackReceiver", true,
     &WellKnownManagedClasses::m_ISerializationCallbackReceiver},
    {"VexelEngine.dll", "VexelEngine", "RPC", false, &WellKnownManagedClasses::m_RPC},
    {"VexelEngine.dll", "VexelEngine", "HostData", false, &WellKnownManagedClasses::m_HostData},
    {"VexelEngine.dll", "VexelEngine", "BitStream", false, &WellKnownManagedClasses::m_BitStream},
    {"VexelEngine.dll", "VexelEngine", "NetworkPlayer", false, &WellKnownManagedClasses::m_NetworkPlayer},
    {"VexelEngine.dll", "VexelEngine", "NetworkViewID", false, &WellKnownManagedClasses::m_NetworkViewID},
    {"VexelEngine.dll", "VexelEngine", "NetworkMessageInfo", false,
     &WellKnownManagedClasses::m_NetworkMessageInfo},
    {"VexelEngine.dll", "VexelEngine", "GUIStyle", false, &WellKnownManagedClasses::m_GUIStyle},
    {"VexelEngine.dll", "VexelEngine", "TextGenerator", false, &WellKnownManagedClasses::m_TextGenerator},
    {"VexelEngine.dll", "VexelEngine", "AnimationCurve", true, &WellKnownManagedClasses::m_AnimationCurve},
    {"VexelEngine.dll", "VexelEngine", "Keyframe", true, &WellKnownManagedClasses::m_Keyframe},
    {"VexelEngine.dll", "VexelEngine", "BoneWeight", true, &WellKnownManagedClasses::m_BoneWeight},
    {"VexelEngine.dll", "VexelEngine", "Terrain", false, &WellKnownManagedClasses::m_Terrain},
    {"VexelEngine.dll", "VexelEngine", "DetailPrototype", false, &WellKnownManagedClasses::m_DetailPrototype},
    {"VexelEngine.dll", "VexelEngine", "TreePrototype", false, &WellKnownManagedClasses::m_TreePrototype},
    {"VexelEngine.dll", "VexelEngine", "TreeInstance", false, &WellKnownManagedClasses::m_TreeInstance},
    {"VexelEngine.dll", "VexelEngine", "SplatPrototype", false, &WellKnownManagedClasses::m_SplatPrototype},
    {"VexelEngine.dll", "VexelEngine", "AnimationEvent", false, &WellKnownManagedClasses::m_AnimationEvent},
    {"VexelEngine.dll", "VexelEngine", "AssetBundleRequest", true,
     &WellKnownManagedClasses::m_AssetBundleRequest},
    {"VexelEngine.dll", "VexelEngine", "AsyncOperation", true, &WellKnownManagedClasses::m_AsyncOperation},
    {"VexelEngine.dll", "VexelEngine", "ResourceRequest", true, &WellKnownManagedClasses::m_ResourceRequest},
    {"VexelEngine.dll", "VexelEngine", "AssetBundleCreateRequest", true,
     &WellKnownManagedClasses::m_AssetBundleCreateRequest},
    {"VexelEngine.dll", "VexelEngine", "CacheIndex", true, &WellKnownManagedClasses::m_CacheIndex},
    {"VexelEngine.dll", "VexelEngine", "CachedFile", false, &WellKnownManagedClasses::m_CachedFile},
    {"VexelEngine.dll", "VexelEngine", "ImageEffectOpaque", false,
     &WellKnownManagedClasses::m_ImageEffectOpaque},
    {"VexelEngine.dll", "VexelEngine", "ImageEffectTransformsToLDR", false,
     &WellKnownManagedClasses::m_ImageEffectTransformsToLDR},
    {"VexelEngine.dll", "VexelEngine", "AssemblyIsEditorAssembly", true,
     &WellKnownManagedClasses::m_AssemblyIsEditorAssembly},
    {"VexelEngine.dll", "VexelEngine", "Gradient", true, &WellKnownManagedClasses::m_Gradient},
    {"VexelEngine.dll", "VexelEngine", "GradientColorKey", true,
     &WellKnownManagedClasses::m_GradientColorKey},
    {"VexelEngine.dll", "VexelEngine", "GradientAlphaKey", true,
     &WellKnownManagedClasses::m_GradientAlphaKey},
    {"VexelEngine.dll", "VexelEngine", "ProceduralPropertyDescription", false,
     &WellKnownManagedClasses::m_ProceduralPropertyDescription},
    {"VexelEngine.dll", "VexelEngine", "Animator", false, &WellKnownManagedClasses::m_Animator},
    {"VexelEngine.dll", "VexelEngine", "AnimatorStateInfo", false,
     &WellKnownManagedClasses::m_AnimatorStateInfo},
    {"VexelEngine.dll", "VexelEngine", "AnimatorTransitionInfo", false,
     &WellKnownManagedClasses::m_AnimatorTransitionInfo},
    {"VexelEngine.dll", "VexelEngine", "AnimatorClipInfo", false,
     &WellKnownManagedClasses::m_AnimatorClipInfo},
    {"VexelEngine.dll", "VexelEngine", "SkeletonBone", false, &WellKnownManagedClasses::m_SkeletonBone},
    {"VexelEngine.dll", "VexelEngine", "HumanBone", false, &WellKnownManagedClasses::m_HumanBone},
    {"VexelEngine.dll", "VexelEngine", "SharedBetweenAnimatorsAttribute", true,
     &WellKnownManagedClasses::m_SharedBetweenAnimatorsAttribute},
    {"VexelEngine.dll", "VexelEngine", "StateMachineBehaviour", true,
     &WellKnownManagedClasses::m_StateMachineBehaviour},
    {"VexelEngine.dll", "VexelEngine", "UIVertex", false, &WellKnownManagedClasses::m_UIVertex},
    {"VexelEngine.dll", "VexelEngine", "UICharInfo", false, &WellKnownManagedClasses::m_UICharInfo},
    {"VexelEngine.dll", "VexelEngine", "UILineInfo", false, &WellKnownManagedClasses::m_UILineInfo},
    {"VexelEngine.dll", "VexelEngine", "WebCamDevice", false, &WellKnownManagedClasses::m_WebCamDevice},
    {"VexelEngine.dll", "VexelEngine", "Display", true, &WellKnownManagedClasses::m_Display},
    {"VexelEngine.dll", "VexelEngine", "NavMeshTriangulation", false,
     &WellKnownManagedClasses::m_NavMeshTriangulation},
    {"VexelEngine.dll", "VexelEngine.Rendering", "SphericalHarmonicsL2", true,
     &WellKnownManagedClasses::m_SphericalHarmonicsL2},
    {"VexelEngine.dll", "VexelEngine.Rendering", "CommandBuffer", false,
     &WellKnownManagedClasses::m_CommandBuffer},
    {"VexelEngine.dll", "VexelEngine.Rendering", "GraphicsDeviceType", false,
     &WellKnownManagedClasses::m_GraphicsDeviceType},
    {"VexelEngine.dll", "VexelEngine.Rendering", "ReflectionProbeBlendInfo", true,
     &WellKnownManagedClasses::m_ReflectionProbeBlendInfo},
    {"VexelEngine.dll", "VexelEngine.SocialPlatforms.GameCenter", "GameCenterPlatform", true,
     &WellKnownManagedClasses::m_GameCenterPlatform},
    {"VexelEngine.dll", "VexelEngine.SocialPlatforms.GameCenter", "GcScoreData", true,
     &WellKnownManagedClasses::m_GcScoreData},
    {"VexelEngine.dll", "VexelEngine.SocialPlatforms.GameCenter", "GcAchievementData", true,
     &WellKnownManagedClasses::m_GcAchievementData},
    {"VexelEngine.dll", "VexelEngine.SocialPlatforms.GameCenter", "GcAchievementDescriptionData", true,
     &WellKnownManagedClasses::m_GcAchievementDescriptionData},
    {"VexelEngine.dll", "VexelEngine.SocialPlatforms.GameCenter", "GcUserProfileData", true,
     &WellKnownManagedClasses::m_GcUserProfileData},
    {"VexelEngine.dll", "VexelEngine.iOS", "ADBannerView", false, &WellKnownManagedClasses::m_ADBannerView},
    {"VexelEngine.dll", "VexelEngine.iOS", "ADInterstitialAd", false,
     &WellKnownManagedClasses::m_ADInterstitialAd},
    {"VexelEngine.dll", "VexelEngine.iOS", "OnDemandResourcesRequest", false,
     &WellKnownManagedClasses::m_OnDemandResourcesRequest},
    {"VexelEngine.dll", "VexelEngine.iOS", "LocalNotification", false,
     &WellKnownManagedClasses::m_LocalNotification},
    {"VexelEngine.dll", "VexelEngine.iOS", "RemoteNotification", false,
     &WellKnownManagedClasses::m_RemoteNotification},
    {"VexelEngine.dll", "VexelEngine.Experimental.Director", "Playable", false,
     &WellKnownManagedClasses::m_Playable},
    {"VexelEngine.dll", "VexelEngine.Experimental.Director", "AnimatorControllerPlayable", false,
     &WellKnownManagedClasses::m_AnimatorControllerPlayable},
    {"VexelEngine.dll", "VexelEngine.Experimental.Director", "FrameData", false,
     &WellKnownManagedClasses::m_FrameData},
    {"mscorlib.dll", "System", "Object", true, &WellKnownManagedClasses::m_SystemObject},
    {"mscorlib.dll", "System", "IntPtr", true, &WellKnownManagedClasses::m_SystemIntPtr},
    {"mscorlib.dll", "System", "UInt16", true, &WellKnownManagedClasses::m_SystemUInt16},
    {"mscorlib.dll", "System", "UInt32", true, &WellKnownManagedClasses::m_SystemUInt32},
    {"mscorlib.dll", "System", "Int16", true, &WellKnownManagedClasses::m_SystemInt16},
    {"mscorlib.dll", "System", "Int64", true, &WellKnownManagedClasses::m_SystemInt64},
    {"mscorlib.dll", "System", "Boolean", true, &WellKnownManagedClasses::m_SystemBoolean},
    {"mscorlib.dll", "System", "MulticastDelegate", true,
     &WellKnownManagedClasses::m_SystemMulticastDelegate},
    {"mscorlib.dll", "System", "DateTime", true, &WellKnownManagedClasses::m_SystemDateTime},
    {"mscorlib.dll", "System", "Byte", true, &WellKnownManagedClasses::m_SystemByte},
    {"mscorlib.dll", "System", "Char", true, &WellKnownManagedClasses::m_SystemChar},
    {"mscorlib.dll", "System", "Int32", true, &WellKnownManagedClasses::m_SystemInt32},
    {"mscorlib.dll", "System", "String", true, &WellKnownManagedClasses::m_SystemString},
    {"mscorlib.dll", "System", "Single", true, &WellKnownManagedClasses::m_SystemSingle},
    {"mscorlib.dll", "System", "Double", true, &WellKnownManagedClasses::m_SystemDouble},
    {"mscorlib.dll", "System", "Enum", true, &WellKnownManagedClasses::m_SystemEnum},
    {"mscorlib.dll", "System.Collections", "IEnumerator", true, &WellKnownManagedClasses::m_IEnumerator},
    {"mscorlib.dll", "System.Collections", "Hashtable", true, &WellKnownManagedClasses::m_Hashtable},
    {"mscorlib.dll", "System.Collections", "ArrayList", true, &WellKnownManagedClasses::m_ArrayList},
    {"mscorlib.dll", "System.Collections", "IDictionary", true, &WellKnownManagedClasses::m_IDictionary},
    {"mscorlib.dll", "System.Collections", "IList", true, &WellKnownManagedClasses::m_IList},
};

// The method rows. Each is looked up from its strings alone, without the class fields filled
// earlier, so a class that is absent fails once for each of its methods. Without Camera, for
// instance, the log gets one error for the class and three more for FireOnPreCull, FireOnPreRender
// and FireOnPostRender. A property is reached through its accessor, as with get_Current for the
// Current property of IEnumerator.
const MethodEntry kMethods[] = {
    {"VexelEngine.dll", "VexelEngine", "Font", "InvokeTextureRebuilt_Internal", false,
     &WellKnownManagedClasses::m_Font_InvokeTextureRebuilt_Internal},
    {"VexelEngine.dll", "VexelEngine", "ISerializationCallbackReceiver", "OnBeforeSerialize", true,
     &WellKnownManagedClasses::m_ISerializationCallbackReceiver_OnBeforeSerialize},
    {"VexelEngine.dll", "VexelEngine", "ISerializationCallbackReceiver", "OnAfterDeserialize", true,
     &WellKnownManagedClasses::m_ISerializationCallbackReceiver_OnAfterDeserialize},
    {"VexelEngine.dll", "VexelEngine", "SetupCoroutine", "InvokeMember", true,
     &WellKnownManagedClasses::m_SetupCoroutine_InvokeMember},
    {"VexelEngine.dll", "VexelEngine", "SetupCoroutine", "InvokeStatic", true,
     &WellKnownManagedClasses::m_SetupCoroutine_InvokeStatic},
    {"VexelEngine.dll", "VexelEngine", "AttributeHelperEngine", "CheckIsEditorScript", true,
     &WellKnownManagedClasses::m_AttributeHelperEngine_CheckIsEditorScript},
    {"VexelEngine.dll", "VexelEngine", "AttributeHelperEngine", "GetRequiredComponents", true,
     &WellKnownManagedClasses::m_AttributeHelperEngine_GetRequiredComponents},
    {"VexelEngine.dll", "VexelEngine", "AttributeHelperEngine", "GetParentTypeDisallowingMultipleInclusion",
     true, &WellKnownManagedClasses::m_AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion},
    {"VexelEngine.dll", "VexelEngine", "StackTraceUtility", "ExtractStackTrace", true,
     &WellKnownManagedClasses::m_StackTraceUtility_ExtractStackTrace},
    {"VexelEngine.dll", "VexelEngine", "StackTraceUtility", "ExtractStringFromExceptionInternal", true,
     &WellKnownManagedClasses::m_StackTraceUtility_ExtractStringFromExceptionInternal},
    {"VexelEngine.dll", "VexelEngine", "StackTraceUtility", "PostprocessStacktrace", true,
     &WellKnownManagedClasses::m_StackTraceUtility_PostprocessStacktrace},
    {"VexelEngine.dll", "VexelEngine", "StackTraceUtility", "SetProjectFolder", true,
     &WellKnownManagedClasses::m_StackTraceUtility_SetProjectFolder},
    {"VexelEngine.dll", "VexelEngine", "Application", "CallLogCallback", true,
     &WellKnownManagedClasses::m_Application_CallLogCallback},
    {"VexelEngine.dll", "VexelEngine", "GUIUtility", "BeginGUI", false,
     &WellKnownManagedClasses::m_GUIUtility_BeginGUI},
    {"VexelEngine.dll", "VexelEngine", "GUIUtility", "EndGUI", false,
     &WellKnownManagedClasses::m_GUIUtility_EndGUI},
    {"VexelEngine.dll", "VexelEngine", "GUI", "CallWindowDelegate", false,
     &WellKnownManagedClasses::m_GUI_CallWindowDelegate},
    {"VexelEngine.dll", "VexelEngine", "Event", "Internal_MakeMasterEventCurrent", false,
     &WellKnownManagedClasses::m_Event_Internal_MakeMasterEventCurrent},
    {"VexelEngine.dll", "VexelEngine", "SendMouseEvents", "SetMouseMoved", false,
     &WellKnownManagedClasses::m_SendMouseEvents_SetMouseMoved},
    {"VexelEngine.dll", "VexelEngine", "SendMouseEvents", "DoSendMouseEvents", true,
     &WellKnownManagedClasses::m_SendMouseEvents_DoSendMouseEvents},
    {"VexelEngine.dll", "VexelEngine", "Display", "RecreateDisplayList", true,
     &WellKnownManagedClasses::m_Display_RecreateDisplayList},
    {"VexelEngine.dll", "VexelEngine", "Display", "FireDisplaysUpdated", true,
     &WellKnownManagedClasses::m_Display_FireDisplaysUpdated},
    {"VexelEngine.dll", "VexelEngine", "Camera", "FireOnPreCull", true,
     &WellKnownManagedClasses::m_Camera_FireOnPreCull},
    {"VexelEngine.dll", "VexelEngine", "Camera", "FireOnPreRender", true,
     &WellKnownManagedClasses::m_Camera_FireOnPreRender},
    {"VexelEngine.dll", "VexelEngine", "Camera", "FireOnPostRender", true,
     &WellKnownManagedClasses::m_Camera_FireOnPostRender},
    {"VexelEngine.dll", "VexelEngine", "CullingGroup", "SendEvents", true,
     &WellKnownManagedClasses::m_CullingGroup_SendEvents},
    {"VexelEngine.dll", "VexelEngine.iOS", "ADBannerView", "FireBannerWasClicked", false,
     &WellKnownManagedClasses::m_ADBannerView_FireBannerWasClicked},
    {"VexelEngine.dll", "VexelEngine.iOS", "ADBannerView", "FireBannerWasLoaded", false,
     &WellKnownManagedClasses::m_ADBannerView_FireBannerWasLoaded},
    {"VexelEngine.dll", "VexelEngine.iOS", "ADBannerView", "FireBannerFailedToLoad", false,
     &WellKnownManagedClasses::m_ADBannerView_FireBannerFailedToLoad},
    {"VexelEngine.dll", "VexelEngine.iOS", "ADInterstitialAd", "FireInterstitialWasLoaded", false,
     &WellKnownManagedClasses::m_ADInterstitialAd_FireInterstitialWasLoaded},
    {"mscorlib.dll", "System.Collections", "IEnumerator", "MoveNext", true,
     &WellKnownManagedClasses::m_IEnumerator_MoveNext},
    {"mscorlib.dll", "System.Collections", "IEnumerator", "get_Current", true,
     &WellKnownManagedClasses::m_IEnumerator_get_Current},
    {"mscorlib.dll", "System", "IDisposable", "Dispose", true,
     &WellKnownManagedClasses::m_IDisposable_Dispose},
};

// The published table, or null before one is set and after it is withdrawn. It is a borrowed
// pointer: nothing here copies or frees the table, so its owner must keep it alive while it is
// published.
const WellKnownManagedClasses* gCommonClasses = nullptr;

// The one place where an assembly name becomes an image. The name is passed with its ".dll"
// ending, just as the rows spell it and as the image was named when it was created. Both the class
// and the method lookups come through here, and the result is not cached, so each row searches
// again.
ScriptingImagePtr FindAssembly(const char* assemblyName)
{
    return zeptoc::FindImage(assemblyName);
}
} // namespace

// The silent lookup: a class that is not found comes back as null and nothing is logged. Use it
// where absence is a normal case that the caller handles; GetManagedClassChecked adds the message.
ScriptingClassPtr GetManagedClass(const char* assemblyName, const char* nameSpace, const char* className)
{
    return Scripting::ClassFromName(FindAssembly(assemblyName), nameSpace, className);
}

// Does the silent lookup first and only adds an error when it fails. The result is the same in
// both variants, so the caller must still be ready for null.
ScriptingClassPtr GetManagedClassChecked(const char* assemblyName, const char* nameSpace,
                                         const char* className)
{
    ScriptingClassPtr klass = GetManagedClass(assemblyName, nameSpace, className);
    if (klass == nullptr)
    {
        // For CodeBehaviour the text is "Unable to find type
        // [VexelEngine.dll]VexelEngine.CodeBehaviour". It has no newline at its end because the
        // log adds one. The formatted string is a temporary that lives until the end of this full
        // expression, so its characters stay valid during the call. The file name is left empty.
        ReportLogMessage(
            FormatString("Unable to find type [%s]%s.%s", assemblyName, nameSpace, className).c_str(), 0, "",
            __LINE__, kLogModeError, 0, 0, nullptr);
    }
    // Null also gets here after the message: the error is reported, not raised, so a fill goes on
    // with its next row.
    return klass;
}

// The silent lookup for methods. The class is found from its names inside the same call, so the
// caller doesn't need to have it. A missing class and a missing method both end in a handle that
// is not valid, and the caller can't tell which of the two was absent.
ScriptingMethodHandle GetManagedMethod(const char* assemblyName, const char* nameSpace, const char* className,
                                       const char* methodName)
{
    return Scripting::FindMethodInAssembly(FindAssembly(assemblyName), nameSpace, className, methodName);
}

// Adds an error to the silent method lookup when it fails. An absent class is reported in the same
// words as an absent method, so such a message does not prove that the class itself was found.
ScriptingMethodHandle GetManagedMethodChecked(const char* assemblyName, const char* nameSpace,
                                              const char* className, const char* methodName)
{
    ScriptingMethodHandle method = GetManagedMethod(assemblyName, nameSpace, className, methodName);
    // A handle is an object and not a plain pointer, so it is tested with IsValid where the class
    // variant compares with null.
    if (!method.IsValid())
    {
        // The method name comes first and its place after it, as in "Unable to find method
        // ExtractStackTrace in [VexelEngine.dll]VexelEngine.StackTraceUtility". The arguments must
        // keep this order, since all four are strings and a swap would still compile.
        ReportLogMessage(FormatString("Unable to find method %s in [%s]%s.%s", methodName, assemblyName,
                                      nameSpace, className)
                             .c_str(),
                         0, "", __LINE__, kLogModeError, 0, 0, nullptr);
    }
    return method;
}

// Fills the given table but does not publish it; the caller does that afterwards with
// SetCommonScriptingClasses, so readers don't see a half-filled table. Each field that has a row
// is assigned whether or not its lookup succeeds, so filling a table again replaces old results,
// with null where a class has gone. Failures don't stop the fill, and the function returns no
// status: a caller has to test the fields it needs.
void FillWellKnownManagedClasses(WellKnownManagedClasses& classes)
{
    for (const ClassEntry& entry : kClasses)
    {
        // Member access binds tighter than the member pointer operator, so this reads as
        // classes.*(entry.member): the row picks the field and the table supplies the object. For
        // the Vector3 row, which is checked, the logging lookup runs and the result lands in
        // m_Vector3; for the unchecked Vector2 row the silent one runs.
        classes.*entry.member = entry.checked
                                    ? GetManagedClassChecked(entry.assembly, entry.nameSpace, entry.name)
                                    : GetManagedClass(entry.assembly, entry.nameSpace, entry.name);
    }
    // The engine image is taken from a class known to live in it, which is why this must follow
    // the class loop. Without VexelEngine.Object the image is null, even if other engine classes
    // were found.
    classes.m_EngineImage =
        classes.m_Object != nullptr ? Scripting::GetClassImage(classes.m_Object) : nullptr;
    // The class of a one-dimensional array of System.Single, that is float[]. An array class is
    // built from its element class and not found by name, so it can't be a row and has to wait
    // until m_SystemSingle is set.
    classes.m_SingleArray =
        classes.m_SystemSingle != nullptr ? Scripting::GetArrayClass(classes.m_SystemSingle, 1) : nullptr;
    // With false as its second argument this call logs a message when the class is absent; the
    // next one passes true and stays silent. The argument thus works the opposite way to the
    // checked flag of the rows.
    classes.m_SerializePrivateVariables = Scripting::GetEngineClass("SerializePrivateVariables", false);
    classes.m_FormerlySerializedAsAttribute =
        Scripting::GetEngineClass("FormerlySerializedAsAttribute", true);
    // The class loop has finished by now, so if a class is absent, the error for the class stands
    // in the log before the errors for its methods.
    for (const MethodEntry& entry : kMethods)
    {
        // Works as in the class loop, but stores a handle: a failed lookup leaves one that is not
        // valid, so readers test it with IsValid before they use its method.
        classes.*entry.member =
            entry.checked
                ? GetManagedMethodChecked(entry.assembly, entry.nameSpace, entry.className, entry.methodName)
                : GetManagedMethod(entry.assembly, entry.nameSpace, entry.className, entry.methodName);
    }
}

// Gives the published table, or null if there is none, so callers must test the result before they
// read a field. A table being present does not mean that its fields are: each may still be null or
// not valid on its own.
const WellKnownManagedClasses* GetCommonScriptingClasses()
{
    return gCommonClasses;
}

// Publishes a table that has already been filled, or withdraws the current one when given null.
// Only the address is kept, so later changes to the table are seen by readers at once. Withdraw it
// before the table is destroyed and before the runtime stops, because its fields point to classes
// and methods of that runtime.
void SetCommonScriptingClasses(const WellKnownManagedClasses* classes)
{
    gCommonClasses = classes;
}
