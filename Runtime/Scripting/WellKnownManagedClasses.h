/*
 * Gathers the managed types and methods that native code needs into one table of plain pointers
 * and handles, so that later uses read a field instead of searching by name again.
 * FillWellKnownManagedClasses writes the table through a non-const reference;
 * SetCommonScriptingClasses then makes it the current one, and GetCommonScriptingClasses hands it
 * to readers as const. That order matters: a reader that comes before the set call gets null, and
 * a reader cannot complete an entry itself. The four lookup functions take the same text keys and
 * serve callers whose type or method has no field here.
 */
#pragma once
// The managed classes and methods the engine reaches by name, looked up once when the script
// class registry starts and kept for the whole run. Entries the managed library lacks stay null;
// the checked ones log when missing.
#include "Runtime/Scripting/ScriptingTypes.h"

// A field added here does nothing by itself: it stays at its initial value until
// FillWellKnownManagedClasses is given a lookup for it. The serialization code sees the same type
// through an alias, so renaming or removing a field affects both groups of users.
struct WellKnownManagedClasses
{
    // The engine assembly's image, taken from its Object class.
    ScriptingImagePtr m_EngineImage = nullptr;
    // One-dimensional arrays of System.Single (audio filter callbacks).
    ScriptingClassPtr m_SingleArray = nullptr;
    ScriptingClassPtr m_SerializePrivateVariables = nullptr;
    ScriptingClassPtr m_FormerlySerializedAsAttribute = nullptr;

    // Test a class entry for null before comparing with it. A null entry equals a null class
    // pointer, so a type the library lacks would otherwise seem to match an object whose class is
    // unknown.
    ScriptingClassPtr m_CodeBehaviour = nullptr;
    ScriptingClassPtr m_Component = nullptr;
    ScriptingClassPtr m_ScriptableObject = nullptr;
    ScriptingClassPtr m_Vector2 = nullptr;
    ScriptingClassPtr m_Vector3 = nullptr;
    ScriptingClassPtr m_Vector4 = nullptr;
    ScriptingClassPtr m_Rect = nullptr;
    ScriptingClassPtr m_RectOffset = nullptr;
    ScriptingClassPtr m_Quaternion = nullptr;
    ScriptingClassPtr m_Matrix4x4 = nullptr;
    ScriptingClassPtr m_Bounds = nullptr;
    ScriptingClassPtr m_Resolution = nullptr;
    ScriptingClassPtr m_Particle = nullptr;
    ScriptingClassPtr m_Color = nullptr;
    ScriptingClassPtr m_Color32 = nullptr;
    ScriptingClassPtr m_RaycastHit = nullptr;
    ScriptingClassPtr m_RaycastHit2D = nullptr;
    ScriptingClassPtr m_AnimationState = nullptr;
    ScriptingClassPtr m_Collider = nullptr;
    ScriptingClassPtr m_Camera = nullptr;
    ScriptingClassPtr m_RenderTexture = nullptr;
    ScriptingClassPtr m_LayerMask = nullptr;
    ScriptingClassPtr m_SerializeField = nullptr;
    ScriptingClassPtr m_WaitForSeconds = nullptr;
    ScriptingClassPtr m_WaitForFixedUpdate = nullptr;
    ScriptingClassPtr m_WaitForEndOfFrame = nullptr;
    ScriptingClassPtr m_CharacterInfo = nullptr;
    ScriptingClassPtr m_WWW = nullptr;
    ScriptingClassPtr m_Mesh = nullptr;
    ScriptingClassPtr m_LOD = nullptr;
    ScriptingClassPtr m_Coroutine = nullptr;
    ScriptingClassPtr m_Collision = nullptr;
    ScriptingClassPtr m_ContactPoint = nullptr;
    ScriptingClassPtr m_ControllerColliderHit = nullptr;
    ScriptingClassPtr m_Collision2D = nullptr;
    ScriptingClassPtr m_ContactPoint2D = nullptr;
    ScriptingClassPtr m_ClothSphereColliderPair = nullptr;
    ScriptingClassPtr m_Object = nullptr;
    ScriptingClassPtr m_Event = nullptr;
    // A field of its own beside m_Event: setting one leaves the other unchanged, so code that
    // fills or clears the pair has to handle both.
    ScriptingClassPtr m_EventAgain = nullptr;
    ScriptingClassPtr m_ISerializationCallbackReceiver = nullptr;
    ScriptingClassPtr m_RPC = nullptr;
    ScriptingClassPtr m_HostData = nullptr;
    ScriptingClassPtr m_BitStream = nullptr;
    ScriptingClassPtr m_NetworkPlayer = nullptr;
    ScriptingClassPtr m_NetworkViewID = nullptr;
    ScriptingClassPtr m_NetworkMessageInfo = nullptr;
    ScriptingClassPtr m_GUIStyle = nullptr;
    ScriptingClassPtr m_TextGenerator = nullptr;
    ScriptingClassPtr m_AnimationCurve = nullptr;
    ScriptingClassPtr m_Keyframe = nullptr;
    ScriptingClassPtr m_BoneWeight = nullptr;
    ScriptingClassPtr m_Terrain = nullptr;
    ScriptingClassPtr m_DetailPrototype = nullptr;
    ScriptingClassPtr m_TreePrototype = nullptr;
    ScriptingClassPtr m_TreeInstance = nullptr;
    ScriptingClassPtr m_SplatPrototype = nullptr;
    ScriptingClassPtr m_AnimationEvent = nullptr;
    ScriptingClassPtr m_AssetBundleRequest = nullptr;
    ScriptingClassPtr m_AsyncOperation = nullptr;
    ScriptingClassPtr m_ResourceRequest = nullptr;
    ScriptingClassPtr m_AssetBundleCreateRequest = nullptr;
    ScriptingClassPtr m_CacheIndex = nullptr;
    ScriptingClassPtr m_CachedFile = nullptr;
    ScriptingClassPtr m_ImageEffectOpaque = nullptr;
    ScriptingClassPtr m_ImageEffectTransformsToLDR = nullptr;
    ScriptingClassPtr m_AssemblyIsEditorAssembly = nullptr;
    ScriptingClassPtr m_Gradient = nullptr;
    ScriptingClassPtr m_GradientColorKey = nullptr;
    ScriptingClassPtr m_GradientAlphaKey = nullptr;
    ScriptingClassPtr m_ProceduralPropertyDescription = nullptr;
    ScriptingClassPtr m_Animator = nullptr;
    ScriptingClassPtr m_AnimatorStateInfo = nullptr;
    ScriptingClassPtr m_AnimatorTransitionInfo = nullptr;
    ScriptingClassPtr m_AnimatorClipInfo = nullptr;
    ScriptingClassPtr m_SkeletonBone = nullptr;
    ScriptingClassPtr m_HumanBone = nullptr;
    ScriptingClassPtr m_SharedBetweenAnimatorsAttribute = nullptr;
    ScriptingClassPtr m_StateMachineBehaviour = nullptr;
    ScriptingClassPtr m_UIVertex = nullptr;
    ScriptingClassPtr m_UICharInfo = nullptr;
    ScriptingClassPtr m_UILineInfo = nullptr;
    ScriptingClassPtr m_WebCamDevice = nullptr;
    ScriptingClassPtr m_Display = nullptr;
    ScriptingClassPtr m_NavMeshTriangulation = nullptr;
    ScriptingClassPtr m_SphericalHarmonicsL2 = nullptr;
    ScriptingClassPtr m_CommandBuffer = nullptr;
    ScriptingClassPtr m_GraphicsDeviceType = nullptr;
    ScriptingClassPtr m_ReflectionProbeBlendInfo = nullptr;
    ScriptingClassPtr m_GameCenterPlatform = nullptr;
    ScriptingClassPtr m_GcScoreData = nullptr;
    ScriptingClassPtr m_GcAchievementData = nullptr;
    ScriptingClassPtr m_GcAchievementDescriptionData = nullptr;
    ScriptingClassPtr m_GcUserProfileData = nullptr;
    ScriptingClassPtr m_ADBannerView = nullptr;
    ScriptingClassPtr m_ADInterstitialAd = nullptr;
    ScriptingClassPtr m_OnDemandResourcesRequest = nullptr;
    ScriptingClassPtr m_LocalNotification = nullptr;
    ScriptingClassPtr m_RemoteNotification = nullptr;
    ScriptingClassPtr m_Playable = nullptr;
    ScriptingClassPtr m_AnimatorControllerPlayable = nullptr;
    ScriptingClassPtr m_FrameData = nullptr;
    // The root of the managed type hierarchy, not to be mixed up with m_Object, which is the
    // engine's own class. Strings and boxed numbers derive from this one but not from the
    // engine's.
    ScriptingClassPtr m_SystemObject = nullptr;
    // Pointer-sized: 4 bytes in a 32-bit process and 8 in a 64-bit one, so its width cannot be
    // assumed equal to that of m_SystemInt32 or m_SystemInt64.
    ScriptingClassPtr m_SystemIntPtr = nullptr;
    ScriptingClassPtr m_SystemUInt16 = nullptr;
    ScriptingClassPtr m_SystemUInt32 = nullptr;
    ScriptingClassPtr m_SystemInt16 = nullptr;
    ScriptingClassPtr m_SystemInt64 = nullptr;
    ScriptingClassPtr m_SystemBoolean = nullptr;
    // Base class of the delegate types. A concrete delegate has its own class, so recognising one
    // means looking at its parent, not comparing its class with this entry.
    ScriptingClassPtr m_SystemMulticastDelegate = nullptr;
    ScriptingClassPtr m_SystemDateTime = nullptr;
    ScriptingClassPtr m_SystemByte = nullptr;
    // A UTF-16 code unit, two bytes wide like m_SystemUInt16 but a different class. Size alone
    // cannot tell the two apart, and a native one-byte char does not match it.
    ScriptingClassPtr m_SystemChar = nullptr;
    ScriptingClassPtr m_SystemInt32 = nullptr;
    ScriptingClassPtr m_SystemString = nullptr;
    // The element type, whereas m_SingleArray is the class of an array of these. Allocating or
    // checking an array with this pointer would name a single four-byte float instead.
    ScriptingClassPtr m_SystemSingle = nullptr;
    ScriptingClassPtr m_SystemDouble = nullptr;
    // Base of the enum types. A concrete enum has its own class and its own underlying integer
    // type, so its size has to come from that class and not from this entry.
    ScriptingClassPtr m_SystemEnum = nullptr;
    ScriptingClassPtr m_IEnumerator = nullptr;
    // A Hashtable also implements IDictionary, as do other dictionaries. An exact comparison with
    // this entry misses those; an interface test against m_IDictionary finds them.
    ScriptingClassPtr m_Hashtable = nullptr;
    ScriptingClassPtr m_ArrayList = nullptr;
    ScriptingClassPtr m_IDictionary = nullptr;
    // Both ArrayList and managed arrays implement this interface, so a test against it also
    // accepts arrays. Where the two need different handling, check for an array first.
    ScriptingClassPtr m_IList = nullptr;

    // Unlike the class pointers, the method handles have no initialiser here, so their starting
    // value is whatever ScriptingMethodHandle's own default initialisation gives.
    ScriptingMethodHandle m_Font_InvokeTextureRebuilt_Internal;
    ScriptingMethodHandle m_ISerializationCallbackReceiver_OnBeforeSerialize;
    ScriptingMethodHandle m_ISerializationCallbackReceiver_OnAfterDeserialize;
    ScriptingMethodHandle m_SetupCoroutine_InvokeMember;
    ScriptingMethodHandle m_SetupCoroutine_InvokeStatic;
    ScriptingMethodHandle m_AttributeHelperEngine_CheckIsEditorScript;
    ScriptingMethodHandle m_AttributeHelperEngine_GetRequiredComponents;
    ScriptingMethodHandle m_AttributeHelperEngine_GetParentTypeDisallowingMultipleInclusion;
    ScriptingMethodHandle m_StackTraceUtility_ExtractStackTrace;
    ScriptingMethodHandle m_StackTraceUtility_ExtractStringFromExceptionInternal;
    ScriptingMethodHandle m_StackTraceUtility_PostprocessStacktrace;
    ScriptingMethodHandle m_StackTraceUtility_SetProjectFolder;
    ScriptingMethodHandle m_Application_CallLogCallback;
    ScriptingMethodHandle m_GUIUtility_BeginGUI;
    ScriptingMethodHandle m_GUIUtility_EndGUI;
    ScriptingMethodHandle m_GUI_CallWindowDelegate;
    ScriptingMethodHandle m_Event_Internal_MakeMasterEventCurrent;
    ScriptingMethodHandle m_SendMouseEvents_SetMouseMoved;
    ScriptingMethodHandle m_SendMouseEvents_DoSendMouseEvents;
    ScriptingMethodHandle m_Display_RecreateDisplayList;
    ScriptingMethodHandle m_Display_FireDisplaysUpdated;
    ScriptingMethodHandle m_Camera_FireOnPreCull;
    ScriptingMethodHandle m_Camera_FireOnPreRender;
    ScriptingMethodHandle m_Camera_FireOnPostRender;
    ScriptingMethodHandle m_CullingGroup_SendEvents;
    ScriptingMethodHandle m_ADBannerView_FireBannerWasClicked;
    ScriptingMethodHandle m_ADBannerView_FireBannerWasLoaded;
    ScriptingMethodHandle m_ADBannerView_FireBannerFailedToLoad;
    ScriptingMethodHandle m_ADInterstitialAd_FireInterstitialWasLoaded;
    // Declared on an interface, so the code that runs belongs to the class of the enumerator it is
    // called on. It returns false once the sequence has ended.
    ScriptingMethodHandle m_IEnumerator_MoveNext;
    // The getter of the Current property under its accessor name, which is how the runtime stores
    // it. Its value is meaningful after MoveNext has returned true, so call the two in that order.
    ScriptingMethodHandle m_IEnumerator_get_Current;
    // IDisposable is separate from the non-generic IEnumerator, so an enumerator need not
    // implement it; check before calling. For a C# iterator stopped early, this call runs the
    // pending finally blocks.
    ScriptingMethodHandle m_IDisposable_Dispose;
};

// The same table under the name the serialization code uses.
using CommonScriptingClasses = WellKnownManagedClasses;

// Fills every entry in the fixed order. Logs "Unable to find type [%s]%s.%s" and
// "Unable to find method %s in [%s]%s.%s" (mode 1) for missing checked entries.
void FillWellKnownManagedClasses(WellKnownManagedClasses& classes);

// The table the running registry uses; null before it is filled. The registry sets it.
const WellKnownManagedClasses* GetCommonScriptingClasses();
// Pass a table that is already filled: readers receive it as const and would take an unfilled
// entry for a type the library lacks.
void SetCommonScriptingClasses(const WellKnownManagedClasses* classes);

// Lookups of the table, also for other callers.
ScriptingClassPtr GetManagedClassChecked(const char* assemblyName, const char* nameSpace,
                                         const char* className);
// The three strings have the same type, so swapped arguments still compile. For System.Single,
// nameSpace is "System" and className is "Single", without the dot.
ScriptingClassPtr GetManagedClass(const char* assemblyName, const char* nameSpace, const char* className);
ScriptingMethodHandle GetManagedMethodChecked(const char* assemblyName, const char* nameSpace,
                                              const char* className, const char* methodName);
// The key holds no parameter types or count, so it cannot say which overload is wanted; prefer
// methods whose name is unique in their class. A property getter is asked for by its accessor
// name, such as "get_Current".
ScriptingMethodHandle GetManagedMethod(const char* assemblyName, const char* nameSpace, const char* className,
                                       const char* methodName);
