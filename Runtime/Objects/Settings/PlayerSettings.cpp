/*
 * Gives the player settings their defaults, pulls out-of-range values back and connects them to
 * the colour space query and the default cursor. Questions about graphics go through an optional
 * table of functions; without it the code acts as if there were no device and no sRGB support. The
 * constructor installs the colour space query and the destructor removes it, while the query
 * itself looks up whichever settings are in the manager context.
 */
#include "Runtime/Objects/Settings/PlayerSettings.h"

#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Math/ColorSpaceConversion.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"

namespace
{
// Only the pointer is kept, so the table must stay alive until another one or null is set.
const PlayerSettingsGraphicsQueries* gGraphicsQueries = nullptr;

bool HasGraphicsDevice()
{
    return gGraphicsQueries != nullptr && gGraphicsQueries->hasGraphicsDevice != nullptr &&
           gGraphicsQueries->hasGraphicsDevice();
}

bool GraphicsSupportsSRGB()
{
    return gGraphicsQueries != nullptr && gGraphicsQueries->supportsSRGB != nullptr &&
           gGraphicsQueries->supportsSRGB();
}

// The colour-space slot in Core answers through the settings in the manager context.
int QueryActiveColorSpace()
{
    // Looked up on each call, because the constructor installs this query before the object has to
    // be in the manager context; until then the answer is kUninitializedColorSpace.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->GetActiveColorSpace() : (int)kUninitializedColorSpace;
}

Object* ProducePlayerSettings(MemoryLabel label, ObjectCreationMode)
{
    return VexelNew<PlayerSettings>(label, label);
}
} // namespace

PlayerSettings::PlayerSettings(MemoryLabel label)
    : GlobalGameManager(label), companyName(), productName(), cloudProjectId(), projectName(),
      organizationId()
{
    preloadedAssets.set_memory_label(label);
    // Gives first values to the plain members that the initialiser list leaves out, so a new
    // member of that kind needs a line in Reset.
    Reset();
    SetActiveColorSpaceQuery(&QueryActiveColorSpace);
}

PlayerSettings::~PlayerSettings()
{
    SetActiveColorSpaceQuery(nullptr);
}

// Leaves companyName, productName, cloudProjectId, projectName, organizationId and preloadedAssets
// as they are.
void PlayerSettings::Reset()
{
    // The base class goes first, so that the defaults set below have the last word.
    GlobalGameManager::Reset();
    AndroidProfiler = false;
    defaultScreenOrientation = 4;
    targetDevice = 2;
    targetResolution = 0;
    useOnDemandResources = false;
    accelerometerFrequency = 60;
    defaultCursor = PPtr<PlayerSettingsTexture2DRef>();
    cursorHotspot = Vector2f(0.0f, 0.0f);
    defaultScreenWidth = 1024;
    defaultScreenHeight = 768;
    defaultScreenWidthWeb = 960;
    defaultScreenHeightWeb = 600;
    m_RenderingPath = 1;
    m_MobileRenderingPath = 1;
    m_ActiveColorSpace = 0;
    m_MTRendering = true;
    m_MobileMTRendering = false;
    m_Stereoscopic3D = false;
    iosShowActivityIndicatorOnLoading = -1;
    androidShowActivityIndicatorOnLoading = -1;
    iosAppInBackgroundBehavior = 0;
    displayResolutionDialog = 1;
    iosAllowHTTPDownload = true;
    // With all four allowed, ScreenManager::ApplyOrientationSettings ends up with the mask 1 + 2 +
    // 8 + 4 = 15.
    allowedAutorotateToPortrait = true;
    allowedAutorotateToPortraitUpsideDown = true;
    allowedAutorotateToLandscapeRight = true;
    allowedAutorotateToLandscapeLeft = true;
    useOSAutorotation = true;
    use32BitDisplayBuffer = true;
    disableDepthAndStencilBuffers = false;
    defaultIsFullScreen = true;
    defaultIsNativeResolution = true;
    runInBackground = false;
    captureSingleScreen = false;
    overrideIPodMusic = false;
    prepareIOSForRecording = false;
    submitAnalytics = true;
    usePlayerLog = true;
    bakeCollisionMeshes = false;
    forceSingleInstance = false;
    resizableWindow = false;
    gpuSkinning = false;
    xboxPIXTextureCapture = false;
    xboxEnableAvatar = false;
    xboxEnableKinect = false;
    xboxEnableKinectAutoTracking = false;
    xboxEnableFitness = false;
    visibleInBackground = false;
    macFullscreenMode = 2;
    d3d9FullscreenMode = 1;
    d3d11FullscreenMode = 1;
    xboxSpeechDB = 0;
    xboxEnableHeadOrientation = false;
    xboxEnableGuest = false;
    n3dsDisableStereoscopicView = false;
    n3dsEnableSharedListOpt = true;
    n3dsEnableVSync = false;
    xboxOneResolution = 0;
    videoMemoryForVertexBuffers = 0;
    psp2PowerMode = 0;
    psp2AcquireBGM = true;
    wiiUTVResolution = 0;
    wiiUGamePadMSAA = 1;
    wiiUSupportsNunchuk = false;
    wiiUSupportsClassicController = false;
    wiiUSupportsBalanceBoard = false;
    wiiUSupportsMotionPlus = false;
    wiiUSupportsProController = false;
    wiiUAllowScreenCapture = true;
    wiiUControllerCount = 0;
    bundleIdentifier = "com.Company.ProductName";
    bundleVersion = "1.0";
    metroEnableIndependentInputSource = false;
    metroEnableLowLatencyPresentationAPI = false;
    xboxOneDisableKinectGpuReservation = false;
    virtualRealitySupported = false;
    cloudEnabled = false;
}

void PlayerSettings::CheckConsistency()
{
    GlobalGameManager::CheckConsistency();
    // Clamped to 0 through 3: a stored 7 becomes 3 and a stored -2 becomes 0.
    if (m_RenderingPath < 0)
        m_RenderingPath = 0;
    else if (m_RenderingPath > 3)
        m_RenderingPath = 3;
    // Only 0 and 1 remain possible, so a stored 5 becomes 1.
    if (m_ActiveColorSpace < 0)
        m_ActiveColorSpace = 0;
    else if (m_ActiveColorSpace > 1)
        m_ActiveColorSpace = 1;
}

void PlayerSettings::InstallDefaultCursor() const
{
    // The instance ID is moved into a plain Object reference, so the cursor is resolved without
    // the texture type. Whatever Get returns is passed on, null included.
    PPtr<Object> cursor;
    cursor.SetInstanceID(defaultCursor.GetInstanceID());
    SetDefaultCursor(cursor.Get(), cursorHotspot.x, cursorHotspot.y);
}

void PlayerSettings::PostLoadAwake(int32_t awakeMode)
{
    GlobalGameManager::PostLoadAwake(awakeMode);
    // Settings that load before there is a graphics device skip this step and get their cursor
    // from InitializeClassGraphics.
    if ((awakeMode == 1 || awakeMode == 2) && HasGraphicsDevice())
        InstallDefaultCursor();
}

// Uses the same codes as ScreenManager::SetRequestedOrientationFromSettings, with landscape right
// (2) before landscape left (3). Any other index logs an error and counts as not allowed.
bool PlayerSettings::GetAutoRotation(int32_t index) const
{
    switch (index)
    {
    case 0:
        return allowedAutorotateToPortrait;
    case 1:
        return allowedAutorotateToPortraitUpsideDown;
    case 2:
        return allowedAutorotateToLandscapeRight;
    case 3:
        return allowedAutorotateToLandscapeLeft;
    default:
        ErrorString("orientation out of range");
        return false;
    }
}

int32_t PlayerSettings::GetActiveColorSpace() const
{
    // Without sRGB support the stored choice is overruled but not changed, so the answer can
    // differ once graphics queries are installed.
    return GraphicsSupportsSRGB() ? m_ActiveColorSpace : (int32_t)kGammaColorSpace;
}

void PlayerSettings::RegisterClass()
{
    if (GetClassRTTI(GlobalGameManager::kClassID) == nullptr)
        GlobalGameManager::RegisterClass();
    RegisterClassRTTI(kClassID, GlobalGameManager::kClassID, "PlayerSettings",
                      (int32_t)sizeof(PlayerSettings), &ProducePlayerSettings, false);
}

void PlayerSettings::InitializeClassGraphics()
{
    // The settings may not be loaded yet; in that case PostLoadAwake installs the cursor when they
    // arrive, provided the device is reported by then.
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    if (settings != nullptr)
        settings->InstallDefaultCursor();
}

void PlayerSettings::RegisterClassCallbacks()
{
    ::RegisterClassCallbacks(kClassID, &PlayerSettings::RegisterClass, nullptr,
                             &PlayerSettings::InitializeClassGraphics, nullptr);
}

void SetPlayerSettingsGraphicsQueries(const PlayerSettingsGraphicsQueries* queries)
{
    gGraphicsQueries = queries;
}

PlayerSettings* GetPlayerSettingsPtr()
{
    GameManager* manager = GetGameManagerFromContext(PlayerSettings::kManagerContextSlot);
    // An empty slot and a slot holding another class both give null, which keeps the cast below
    // valid.
    if (manager == nullptr || manager->GetClassID() != PlayerSettings::kClassID)
        return nullptr;
    return static_cast<PlayerSettings*>(manager);
}

// Dereferences without a check, so call it only while the settings are in the manager context;
// elsewhere use GetPlayerSettingsPtr and test for null.
PlayerSettings& GetPlayerSettings()
{
    return *GetPlayerSettingsPtr();
}
