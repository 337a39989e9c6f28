#pragma once
// The test player's script assembly ("TestScripts.dll", namespace "Tests"): Lifecycle and Probe on
// the scene's "Alpha", Partner on its child "Beta", Interface on a scene's "Board" (input, time,
// random draws, resources, a mesh filled every frame, the camera's ray, log levels); SocialProbe for the
// game service's scene. Linked only into the test player and the test data builder, never into the
// shipping player.
namespace zeptoc
{
struct Image;
}

namespace TestScripts
{
void RegisterTestScriptClasses(zeptoc::Image* image);
void RegisterAudioTestScriptClasses(zeptoc::Image* image);     // AudioTestScripts.cpp
void RegisterAudioTestStandIns();                              // AudioTestScripts.cpp
void RegisterGameAudioTestScriptClasses(zeptoc::Image* image); // GameAudioScripts.cpp
// SocialProbe, the game-service script.
void RegisterSocialTestScripts(zeptoc::Image* image);
void RegisterGameServiceTestScripts(zeptoc::Image* image);   // GameServiceGameScripts.cpp
void RegisterGameInputTestScripts(zeptoc::Image* image);     // GameInputScripts.cpp
void RegisterTextTestScriptClasses(zeptoc::Image* image);    // TextScripts.cpp
void RegisterWebTestScriptClasses(zeptoc::Image* image);     // WebScripts.cpp
void RegisterMouseTestScriptClasses(zeptoc::Image* image);   // MouseScripts.cpp
void RegisterGUITestScriptClasses(zeptoc::Image* image);     // GUIScripts.cpp
void RegisterPromoTestScriptClasses(zeptoc::Image* image);   // PromoScripts.cpp
void RegisterWidgetTestScriptClasses(zeptoc::Image* image);  // WidgetScripts.cpp
void RegisterWaveTestScripts(zeptoc::Image* image);          // WaveScripts.cpp
void RegisterGameTextTestScripts(zeptoc::Image* image);      // GameTextScripts.cpp
void RegisterEnemyTestScripts(zeptoc::Image* image);         // EnemyScripts.cpp
void RegisterFrontEndTestScripts(zeptoc::Image* image);      // FrontEndScripts.cpp
void RegisterPlayWatchTestScripts(zeptoc::Image* image);     // PlayWatchScripts.cpp
void RegisterNetworkTestScriptClasses(zeptoc::Image* image); // NetworkScripts.cpp
void RegisterCameraTestScriptClasses(zeptoc::Image* image);  // CameraScripts.cpp
void RegisterDisplayListTestScriptClasses(zeptoc::Image* image); // DisplayListScripts.cpp
void RegisterCullingGroupTestScripts(zeptoc::Image* image);  // CullingGroupScripts.cpp
void RegisterMediaTestScriptClasses(zeptoc::Image* image);   // MediaScripts.cpp
void RegisterRendererTestScripts(zeptoc::Image* image);      // RendererScripts.cpp
// The recording animation module, installed when VEXEL_TEST_ANIMATION_MODULE is set (RendererScripts.cpp).
void InstallTestAnimationModuleWhenAsked();
void RegisterGITestScriptClasses(zeptoc::Image* image);      // GIScripts.cpp
// Adds the assembly to the runtime's start-up list and makes script exceptions non-fatal.
void RegisterTestScripts();
// The data builder's runtime: the engine library and the test scripts, over <folder>/Managed.
bool StartScriptRuntimeForBuild(const char* outputFolder);
void StopScriptRuntimeForBuild();
} // namespace TestScripts
