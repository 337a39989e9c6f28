// The application delegate's launch path and the player start functions.
#include "Classes/VexelAppController.h"

#include <cstdio>
#include <cstdlib>

#include "Classes/AssetCatalogFileSystem.h"
#include "Classes/GameCenter.h"
#include "Classes/HardwareReport.h"
#include "Classes/InstalledFonts.h"
#include "Classes/KeyboardDelegate.h"
#include "Classes/LocationService.h"
#include "Classes/PlatformLayer.h"
#include "Classes/PreferenceStore.h"
#include "Classes/ScreenManagerIPhone.h"
#include "Classes/ScriptingPlatformBindings.h"
#include "Classes/UI/SplashScreen.h"
#include "Classes/UI/VexelView.h"
#include "Classes/UI/VexelViewControllerBase.h"
#include "Classes/Vexel/ConsolePrinter.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Classes/WWWConnection.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/PlatformFolders.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Lighting/QualitySettings.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/StartupHookTables.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Serialize/FileSystem/FileSystemFunctions.h"

namespace
{
VexelAppController* gSharedController = nullptr;
PlatformLayerFlags gFlags;
bool gEngineStarted = false;

// A start-up failure: the fixed text, what was started taken down again, status 1.
[[noreturn]] void ExitStartup(const char* failure)
{
    PrintToConsole("   %s\n", failure);
    fflush(stdout);
    if (gEngineStarted)
    {
        PlayerShutdown();
        if (GfxDevice* device = GetGfxDevicePtr())
        {
            SetGfxDevice(nullptr);
            VexelDelete(device, kMemGfxDevice);
        }
    }
    else
    {
        CleanupScriptingRuntime();
    }
    DisplayManager::Destroy();
    HostShutdown();
    PlayerRuntimeCleanup();
    std::exit(1);
}
} // namespace

PlatformLayerFlags& GetPlatformLayerFlags()
{
    return gFlags;
}

void ResetPlatformLayerFlags()
{
    gFlags = PlatformLayerFlags();
}

void InitializePlatformLayer()
{
    InstallUncaughtExceptionLogger();
    // The newest version: no code path is closed by version.
    OSVersionFlags& os = GetOSVersionFlags();
    os.ios70 = os.ios80 = os.ios81 = os.ios82 = os.ios90 = os.ios91 = true;
    // The console printer: through the system log as well when standard output is not a file.
    InstallPlatformConsolePrinter();
    IOSPlayerLoadGameControllerFramework();
    InstallScreenManagerIPhone();
    // The engine's shutdown writes the preferences.
    static const PlayerPlatformHooks hooks{&SyncPreferences, nullptr, &SendHardwareReport};
    SetPlayerPlatformHooks(&hooks);
    QualitySettings::UserDefaultQuery() = &QueryPreferenceInt;
    InstallOSFontLookup();
    InstallPlatformWebRequests();
}

void RegisterManagedModules()
{
    // The platform's natives of the managed interface, again at every runtime start.
    AddInternalCallRegistration(&RegisterScriptingPlatformBindings);
    RegisterGameCenterInternalCalls();
}

void RegisterPlatformFeatures()
{
    gFlags.gyroscopeAndDeviceMotionUsed = false;
    gFlags.stylusUsed = false;
}

void IOSPlayerParseCommandLine(int argc, char** argv)
{
    PlayerRuntimeInit();
    ParseCommandLine(argc, argv);
}

void IOSPlayerInitWithoutGraphics(const char* bundlePath)
{
    (void)bundlePath;
    // The data folder is the -data option, else Data in the bundle (the executable's folder).
    const core::string dataFolder = GetDataFolder();
    // A folder without main data has nothing to run at all; that is what the player reports then,
    // rather than the managed folder that is missing with it.
    const bool hasMainData = FileExists(JoinPath(dataFolder, "mainData").c_str());
    if (hasMainData)
    {
        const char* const arguments[] = {""};
        const core::string managed = JoinPath(dataFolder, "Managed");
        if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 1, arguments))
            ExitStartup("ZEPTOC intialization failed");
    }
    MountAssetCatalogFileSystem(dataFolder);
    gEngineStarted = hasMainData;
    if (!PlayerInitEngineNoGraphics(dataFolder, GetBundlePath()))
        ExitStartup("engine intialization failed");
    gEngineStarted = true;
    ScreenManager& screen = GetScreenManager();
    screen.ApplyOrientationSettings();
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    const int32_t orientation = settings != nullptr ? settings->defaultScreenOrientation : -1;
    if (orientation == 4)
        screen.SetRequestedOrientation(kAutoRotation);
    else if (orientation >= 0 && orientation <= 3)
        screen.SetRequestedOrientationFromSettings(orientation);
}

void IOSPlayerInitGraphics()
{
    if (!InitializeGfxDevice())
        ExitStartup("gfx device intialization failed");
    bool graphicsReady = false;
    {
        // Start-up's own GL work (surfaces, built-in resources) runs on this thread.
        ScopedGfxThreadOwnership ownership;
        IOSAppNotifyGfxInited();
        graphicsReady = PlayerInitEngineGraphics();
    }
    if (!graphicsReady)
        ExitStartup("gfx intialization failed");
    IOSPlayerStartMotionSensors();
    IOSPlayerInitTouches();
}

void IOSPlayerLoadFirstScene()
{
    LoadFirstScene();
    if (GfxDevice* device = GetGfxDevicePtr())
        device->BeginFrameStats();
}

VexelAppController::VexelAppController()
{
    gSharedController = this;
    LocationServiceInitStatics();
}

VexelAppController::~VexelAppController()
{
    HostSetDisplayLink(nullptr);
    if (gSharedController == this)
        gSharedController = nullptr;
}

VexelAppController* VexelAppController::Shared()
{
    return gSharedController;
}

void VexelAppController::applicationDidFinishLaunching()
{
    puts("-> applicationDidFinishLaunching()");
    fflush(stdout);
    IOSPlayerInitWithoutGraphics(GetBundlePath().c_str());
    selectRenderingAPI();
    VexelRenderingView::InitializeForAPI(renderingAPI());
    createWindowAndViews();
    preStartVexel();
}

void VexelAppController::createWindowAndViews()
{
    int width = 0, height = 0;
    HostGetWindowSize(width, height);
    m_Window.reset(new VexelViewBase(width, height));
    m_VexelView = createVexelView();
    DisplayManager::Initialize();
    if (KeyboardDelegate::InstancePtr() == nullptr)
        KeyboardDelegate::Initialize();
    m_MainDisplay = DisplayManager::Instance().mainDisplay();
    m_MainDisplay->createWithWindow(m_Window.get(), m_VexelView);
    createUI();
}

void VexelAppController::startVexel()
{
    ++m_StartVexelRuns;
    if (gFlags.gameUIShown)
    {
        ErrorString(
            "Assertion failed: [VexelAppController startVexel:] called after Vexel has been initialized");
        return;
    }
    IOSPlayerInitGraphics();
    DisplayManager::Instance().updateDisplayListInVexel();
    // The launch picture stays up while the first scene loads.
    PresentSplashScreen();
    IOSPlayerLoadFirstScene();
    FinishStartupHookTables(StartupProcess::Player);
    showGameUI();
    createDisplayLink();
    IOSPlayerSetFocus(true);
}
