/*
 * Holds the player options as plain public fields and moves them to and from stored data through
 * one templated Transfer, which serves reading and writing alike. Its sequence of calls is the
 * stored layout, so the field declarations, the Transfer calls and the Align calls have to change
 * together. Most values pass through untouched; the target resolution is remapped on reading, and
 * two reserved slots go through a local that no member keeps. Other code reaches the single
 * settings object through the two free accessors. Questions about the graphics device go through a
 * table of function pointers installed from outside, so this header needs no graphics type.
 */
#pragma once
// PlayerSettings: the build's player options, one of the global managers preloaded from the main
// data file. The options of other target platforms are carried so that the stored layout round-trips.
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Math/Vector2.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"

// Reference target of the cursor and splash textures; the texture classes live above this library.
struct PlayerSettingsTexture2DRef
{
    // The struct holds no data; it only gives the PPtr fields defaultCursor and ps3SplashScreen a
    // type that carries the texture class ID.
    static constexpr int32_t kClassID = ClassID::Texture2D;
};

// Stored as a nested record inside the player settings. It does no alignment of its own, so
// whoever transfers it must call Align afterwards, as PlayerSettings::Transfer does. A
// default-constructed value supports every ratio.
struct AspectRatios
{
    bool m_4_3 = true;
    bool m_5_4 = true;
    bool m_16_10 = true;
    bool m_16_9 = true;
    bool m_Others = true;

    static const char* GetTypeString() { return "AspectRatios"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The stored names contain a colon, so they cannot match the C++ member names; renaming a
        // member is harmless, while changing one of these strings changes the stored field name.
        transfer.Transfer(m_4_3, "4:3");
        transfer.Transfer(m_5_4, "5:4");
        transfer.Transfer(m_16_10, "16:10");
        transfer.Transfer(m_16_9, "16:9");
        transfer.Transfer(m_Others, "Others");
    }
};

class PlayerSettings : public GlobalGameManager
{
public:
    static constexpr int32_t kClassID = ClassID::PlayerSettings;
    // Passed to SetVersion at the start of Transfer. It describes the field list below, so a
    // change to that list and this number belong together.
    static constexpr int32_t kSerializedVersion = 7;
    static constexpr int32_t kManagerContextSlot = 0;

    explicit PlayerSettings(MemoryLabel label);
    ~PlayerSettings() override;

    void PostLoadAwake(int32_t awakeMode) override;
    void CheckConsistency() override;
    void Reset() override;
    int32_t GetClassID() const override { return kClassID; }

    // Defined at the end of this header, because each translation unit that uses it with another
    // transfer type must see the body to instantiate it.
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    // Index 0 portrait, 1 portrait upside down, 2 landscape right, 3 landscape left.
    bool GetAutoRotation(int32_t index) const;
    // The stored colour space when the graphics device can do sRGB, else gamma.
    int32_t GetActiveColorSpace() const;
    // Returns the stored value as it is, without asking the graphics device, unlike
    // GetActiveColorSpace.
    int32_t GetMobileRenderingPath() const { return m_MobileRenderingPath; }
    bool GetSubmitAnalytics() const { return submitAnalytics; }

    static void RegisterClass();
    // Class callback: the default cursor once graphics exist. (The old stored field names are
    // the matching reader's renames, registered with the serialization tables.)
    static void InitializeClassGraphics();
    static void RegisterClassCallbacks();

    // Stored fields, in stored order (names as stored).
    bool AndroidProfiler;
    // The scalar fields have no default initialisers here, in contrast to AspectRatios. A newly
    // added one needs a value set in the constructor or Reset before anything reads it, since a
    // read of older data may not supply it.
    int32_t defaultScreenOrientation;
    int32_t targetDevice;
    // After a read this never holds 1 or 2, because Transfer rewrites those two values. A value
    // assigned directly is not converted.
    int32_t targetResolution;
    bool useOnDemandResources;
    int32_t accelerometerFrequency;
    core::string companyName;
    core::string productName;
    // A reference to the texture and not the texture itself; it has to be resolved before use.
    PPtr<PlayerSettingsTexture2DRef> defaultCursor;
    Vector2f cursorHotspot;
    int32_t defaultScreenWidth;
    int32_t defaultScreenHeight;
    int32_t defaultScreenWidthWeb;
    int32_t defaultScreenHeightWeb;
    int32_t m_RenderingPath;
    int32_t m_MobileRenderingPath;
    // The requested colour space. Code that needs the one in effect should call
    // GetActiveColorSpace, which can answer gamma whatever is stored here.
    int32_t m_ActiveColorSpace;
    bool m_MTRendering;
    bool m_MobileMTRendering;
    bool m_Stereoscopic3D;
    int32_t iosShowActivityIndicatorOnLoading;
    int32_t androidShowActivityIndicatorOnLoading;
    int32_t iosAppInBackgroundBehavior;
    int32_t displayResolutionDialog;
    bool iosAllowHTTPDownload;
    bool allowedAutorotateToPortrait;
    bool allowedAutorotateToPortraitUpsideDown;
    bool allowedAutorotateToLandscapeRight;
    bool allowedAutorotateToLandscapeLeft;
    bool useOSAutorotation;
    bool use32BitDisplayBuffer;
    bool disableDepthAndStencilBuffers;
    bool defaultIsFullScreen;
    bool defaultIsNativeResolution;
    bool runInBackground;
    bool captureSingleScreen;
    // Stored under a name with spaces, "Override IPod Music", so a search for the member name will
    // not find it in the data. The next field is stored the same way.
    bool overrideIPodMusic;
    bool prepareIOSForRecording;
    bool submitAnalytics;
    bool usePlayerLog;
    bool bakeCollisionMeshes;
    bool forceSingleInstance;
    bool resizableWindow;
    bool gpuSkinning;
    bool xboxPIXTextureCapture;
    bool xboxEnableAvatar;
    bool xboxEnableKinect;
    bool xboxEnableKinectAutoTracking;
    bool xboxEnableFitness;
    bool visibleInBackground;
    int32_t macFullscreenMode;
    int32_t d3d9FullscreenMode;
    int32_t d3d11FullscreenMode;
    uint32_t xboxSpeechDB;
    bool xboxEnableHeadOrientation;
    bool xboxEnableGuest;
    bool n3dsDisableStereoscopicView;
    bool n3dsEnableSharedListOpt;
    bool n3dsEnableVSync;
    int32_t xboxOneResolution;
    PPtr<PlayerSettingsTexture2DRef> ps3SplashScreen;
    int32_t videoMemoryForVertexBuffers;
    int32_t psp2PowerMode;
    bool psp2AcquireBGM;
    int32_t wiiUTVResolution;
    int32_t wiiUGamePadMSAA;
    bool wiiUSupportsNunchuk;
    bool wiiUSupportsClassicController;
    bool wiiUSupportsBalanceBoard;
    bool wiiUSupportsMotionPlus;
    bool wiiUSupportsProController;
    bool wiiUAllowScreenCapture;
    int32_t wiiUControllerCount;
    // A nested record of five bools, transferred through its own Transfer function.
    AspectRatios m_SupportedAspectRatios;
    core::string bundleIdentifier;
    core::string bundleVersion;
    // Typed on the base Object, so the list can mix references to different classes.
    dynamic_array<PPtr<Object>> preloadedAssets;
    bool metroEnableIndependentInputSource;
    bool metroEnableLowLatencyPresentationAPI;
    bool xboxOneDisableKinectGpuReservation;
    bool virtualRealitySupported;
    core::string cloudProjectId;
    core::string projectName;
    core::string organizationId;
    bool cloudEnabled;

private:
    void InstallDefaultCursor() const;
};

// What the player settings ask of the graphics device; unset queries answer false.
struct PlayerSettingsGraphicsQueries
{
    // Plain function pointers, so only free functions, static members or lambdas without captures
    // fit. Anything they need to know must come from global state.
    bool (*hasGraphicsDevice)();
    bool (*supportsSRGB)();
};
void SetPlayerSettingsGraphicsQueries(const PlayerSettingsGraphicsQueries* queries);

// The reference form cannot express that no settings object exists. Code that may run before
// loading or after shutdown should use the pointer form and test it for null.
PlayerSettings& GetPlayerSettings();
PlayerSettings* GetPlayerSettingsPtr();

// Runs for each transfer type with the same sequence of calls, so data written by one pass lines
// up with what the next one reads. Inserting, dropping or reordering a call shifts what follows it
// in any format that relies on position.
template <class TransferFunction> void PlayerSettings::Transfer(TransferFunction& transfer)
{
    constexpr uint32_t kVector2MetaFlags = 0x200000;
    // The base class part comes first in the stored data, ahead of the version and this class's
    // own fields.
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(kSerializedVersion);
    bool reserved = false;

    transfer.Transfer(AndroidProfiler, "AndroidProfiler");
    // A lone bool would leave the int32_t after it unaligned, so padding follows it. The same
    // pattern closes each run of bools below that is followed by wider data.
    transfer.Align();
    transfer.Transfer(defaultScreenOrientation, "defaultScreenOrientation");
    transfer.Transfer(targetDevice, "targetDevice");
    transfer.Transfer(targetResolution, "targetResolution");
    // Old encodings of the target resolution, converted on every read (writing leaves the value alone).
    if constexpr (TransferFunction::IsReading())
    {
        // The else matters little for the result, as neither output is an input of the chain: 2
        // becomes 0, 1 becomes 6, and 0, 6 or any other value stays. Reading converted data again
        // therefore changes nothing. Since the test around it is if constexpr, IsReading must be
        // usable at compile time, and writers contain none of this code.
        if (targetResolution == 2)
            targetResolution = 0;
        else if (targetResolution == 1)
            targetResolution = 6;
    }
    transfer.Transfer(useOnDemandResources, "useOnDemandResources");
    transfer.Align();
    transfer.Transfer(accelerometerFrequency, "accelerometerFrequency");
    transfer.Align();
    transfer.Transfer(companyName, "companyName");
    // A string can end at any byte, so each one is followed by Align before the next field starts.
    transfer.Align();
    transfer.Transfer(productName, "productName");
    transfer.Align();
    transfer.Transfer(defaultCursor, "defaultCursor");
    transfer.Transfer(cursorHotspot, "cursorHotspot", kVector2MetaFlags);
    // First reserved slot. It shares the padding of the Align below, so removing it would also
    // move the screen sizes.
    transfer.Transfer(reserved, "m_Reserved1");
    transfer.Align();
    transfer.Transfer(defaultScreenWidth, "defaultScreenWidth");
    transfer.Transfer(defaultScreenHeight, "defaultScreenHeight");
    transfer.Transfer(defaultScreenWidthWeb, "defaultScreenWidthWeb");
    transfer.Transfer(defaultScreenHeightWeb, "defaultScreenHeightWeb");
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(m_MobileRenderingPath, "m_MobileRenderingPath");
    transfer.Transfer(m_ActiveColorSpace, "m_ActiveColorSpace");
    // Three bools share the one Align after them. A fourth would have to be added before that
    // Align, and in the same place for reading and writing.
    transfer.Transfer(m_MTRendering, "m_MTRendering");
    transfer.Transfer(m_MobileMTRendering, "m_MobileMTRendering");
    transfer.Transfer(m_Stereoscopic3D, "m_Stereoscopic3D");
    transfer.Align();
    transfer.Transfer(iosShowActivityIndicatorOnLoading, "iosShowActivityIndicatorOnLoading");
    transfer.Transfer(androidShowActivityIndicatorOnLoading, "androidShowActivityIndicatorOnLoading");
    transfer.Transfer(iosAppInBackgroundBehavior, "iosAppInBackgroundBehavior");
    transfer.Transfer(displayResolutionDialog, "displayResolutionDialog");
    // Start of a run of eight bools, up to disableDepthAndStencilBuffers, closed by a single
    // Align.
    transfer.Transfer(iosAllowHTTPDownload, "iosAllowHTTPDownload");
    transfer.Transfer(allowedAutorotateToPortrait, "allowedAutorotateToPortrait");
    transfer.Transfer(allowedAutorotateToPortraitUpsideDown, "allowedAutorotateToPortraitUpsideDown");
    transfer.Transfer(allowedAutorotateToLandscapeRight, "allowedAutorotateToLandscapeRight");
    transfer.Transfer(allowedAutorotateToLandscapeLeft, "allowedAutorotateToLandscapeLeft");
    transfer.Transfer(useOSAutorotation, "useOSAutorotation");
    transfer.Transfer(use32BitDisplayBuffer, "use32BitDisplayBuffer");
    transfer.Transfer(disableDepthAndStencilBuffers, "disableDepthAndStencilBuffers");
    transfer.Align();
    // Start of a run of nineteen bools, the reserved slot included, that ends at
    // visibleInBackground. No Align stands inside it, so the position of each one depends on the
    // count before it.
    transfer.Transfer(defaultIsFullScreen, "defaultIsFullScreen");
    transfer.Transfer(defaultIsNativeResolution, "defaultIsNativeResolution");
    transfer.Transfer(runInBackground, "runInBackground");
    transfer.Transfer(captureSingleScreen, "captureSingleScreen");
    // The stored name differs from the member name here and on the next line; both strings have to
    // stay as they are for existing data to match by name.
    transfer.Transfer(overrideIPodMusic, "Override IPod Music");
    transfer.Transfer(prepareIOSForRecording, "Prepare IOS For Recording");
    transfer.Transfer(submitAnalytics, "submitAnalytics");
    transfer.Transfer(usePlayerLog, "usePlayerLog");
    transfer.Transfer(bakeCollisionMeshes, "bakeCollisionMeshes");
    transfer.Transfer(forceSingleInstance, "forceSingleInstance");
    transfer.Transfer(resizableWindow, "resizableWindow");
    // A read may have left true in the local from m_Reserved1. Resetting it keeps the second slot
    // independent of the first.
    reserved = false;
    transfer.Transfer(reserved, "m_Reserved2");
    transfer.Transfer(gpuSkinning, "gpuSkinning");
    transfer.Transfer(xboxPIXTextureCapture, "xboxPIXTextureCapture");
    transfer.Transfer(xboxEnableAvatar, "xboxEnableAvatar");
    transfer.Transfer(xboxEnableKinect, "xboxEnableKinect");
    transfer.Transfer(xboxEnableKinectAutoTracking, "xboxEnableKinectAutoTracking");
    transfer.Transfer(xboxEnableFitness, "xboxEnableFitness");
    transfer.Transfer(visibleInBackground, "visibleInBackground");
    transfer.Align();
    transfer.Transfer(macFullscreenMode, "macFullscreenMode");
    transfer.Transfer(d3d9FullscreenMode, "d3d9FullscreenMode");
    transfer.Transfer(d3d11FullscreenMode, "d3d11FullscreenMode");
    transfer.Align();
    transfer.Transfer(xboxSpeechDB, "xboxSpeechDB");
    transfer.Transfer(xboxEnableHeadOrientation, "xboxEnableHeadOrientation");
    transfer.Transfer(xboxEnableGuest, "xboxEnableGuest");
    transfer.Align();
    transfer.Transfer(n3dsDisableStereoscopicView, "n3dsDisableStereoscopicView");
    transfer.Transfer(n3dsEnableSharedListOpt, "n3dsEnableSharedListOpt");
    transfer.Transfer(n3dsEnableVSync, "n3dsEnableVSync");
    transfer.Align();
    transfer.Transfer(xboxOneResolution, "xboxOneResolution");
    transfer.Align();
    transfer.Transfer(ps3SplashScreen, "ps3SplashScreen");
    transfer.Transfer(videoMemoryForVertexBuffers, "videoMemoryForVertexBuffers");
    transfer.Transfer(psp2PowerMode, "psp2PowerMode");
    transfer.Transfer(psp2AcquireBGM, "psp2AcquireBGM");
    transfer.Align();
    transfer.Transfer(wiiUTVResolution, "wiiUTVResolution");
    transfer.Transfer(wiiUGamePadMSAA, "wiiUGamePadMSAA");
    transfer.Transfer(wiiUSupportsNunchuk, "wiiUSupportsNunchuk");
    transfer.Transfer(wiiUSupportsClassicController, "wiiUSupportsClassicController");
    transfer.Transfer(wiiUSupportsBalanceBoard, "wiiUSupportsBalanceBoard");
    transfer.Transfer(wiiUSupportsMotionPlus, "wiiUSupportsMotionPlus");
    transfer.Transfer(wiiUSupportsProController, "wiiUSupportsProController");
    transfer.Transfer(wiiUAllowScreenCapture, "wiiUAllowScreenCapture");
    transfer.Align();
    transfer.Transfer(wiiUControllerCount, "wiiUControllerCount");
    // Calls AspectRatios::Transfer, which leaves five bools without padding; the Align after it
    // closes them.
    transfer.Transfer(m_SupportedAspectRatios, "m_SupportedAspectRatios");
    transfer.Align();
    transfer.Transfer(bundleIdentifier, "bundleIdentifier");
    transfer.Align();
    transfer.Transfer(bundleVersion, "bundleVersion");
    transfer.Align();
    transfer.Transfer(preloadedAssets, "preloadedAssets");
    // No Align separates the array from these three bools; they start right where the last element
    // ends, and the padding comes after the third.
    transfer.Transfer(metroEnableIndependentInputSource, "metroEnableIndependentInputSource");
    transfer.Transfer(metroEnableLowLatencyPresentationAPI, "metroEnableLowLatencyPresentationAPI");
    transfer.Transfer(xboxOneDisableKinectGpuReservation, "xboxOneDisableKinectGpuReservation");
    transfer.Align();
    transfer.Transfer(virtualRealitySupported, "virtualRealitySupported");
    transfer.Align();
    transfer.Transfer(cloudProjectId, "cloudProjectId");
    transfer.Align();
    transfer.Transfer(projectName, "projectName");
    transfer.Align();
    transfer.Transfer(organizationId, "organizationId");
    transfer.Align();
    // The last field has no Align after it. A field added behind it that needs alignment has to
    // bring its own Align first.
    transfer.Transfer(cloudEnabled, "cloudEnabled");
}
