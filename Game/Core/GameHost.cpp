/*
 * Starts the game from its scene object and drives it frame by frame. Setup checks the two data
 * assets, hands them to GameData, measures the screen and device, then finds the scene objects by
 * the names in the text table and builds the camera rig, the core and two mesh layers. After that,
 * Update steps the core and moves the mesh bounds, and Render copies the core's vertex arrays into
 * the meshes. Pausing and quitting save through the core once it exists.
 */
#include "Game/Core/GameHost.h"

#include <cstdio>
#include <string>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameData.h"
#include "Game/Core/ManagedText.h"
#include "Game/Core/MeshLayer.h"
#include "Game/Flow/Flow.h"
#include "ManagedAPI/Application/ApplicationClasses.h"
#include "ManagedAPI/Assets/AssetClasses.h"
#include "ManagedAPI/Input/InputClasses.h"
#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Physics/PhysicsObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"

namespace Game
{
namespace
{
// The default text form of a float, as the log shows numbers.
std::string HostFloatText(float value)
{
    char text[32];
    // Seven significant digits hide the noise of widening to double: 0.1f prints as 0.1.
    snprintf(text, sizeof(text), "%.7g", (double)value);
    return text;
}

Ref<zeptoc::String> SourceText(const Ref<VexelEngine::TextAsset>& asset)
{
    return asset.Get() != nullptr ? asset->get_text() : Ref<zeptoc::String>();
}

// Where the start-up data comes from. The lines that name what is missing are the code's own, since
// the game's texts may be what is missing.
constexpr const char* kGameDataFile = "gamedata.assets";
constexpr const char* kSceneFile = "mainData";

// Start-up stops here, with one line that names the file and what it lacks, rather than later on a
// null reference (the exception ends the run with status 1).
[[noreturn]] void StopForMissingData(const std::string& what, const char* file)
{
    zeptoc::RaiseException(
        "System.IO", "IOException",
        ("The game cannot start: " + std::string(file) + " is damaged or incomplete, missing " + what)
            .c_str());
}

void NeedText(const Ref<VexelEngine::TextAsset>& asset, const char* what)
{
    if (!VexelEngine::Object::Exists(asset.Get()))
        StopForMissingData(what, kGameDataFile);
    Ref<zeptoc::String> text = asset->get_text();
    // Only an absent or empty text stops the start here. A text that is present but malformed
    // passes, and GameData then falls back entry by entry.
    if (text.Get() == nullptr || text->GetLength() == 0)
        StopForMissingData(what, kGameDataFile);
}

// The scene object of that name and its component of type T.
template <class T> Ref<T> NeedComponent(const Ref<zeptoc::String>& name, const char* what)
{
    // If the name list itself is broken, the name is a fallback such as objectNames[2], and that
    // is what the message below shows.
    Ref<VexelEngine::GameObject> object = VexelEngine::GameObject::Find(name);
    if (!VexelEngine::Object::Exists(object.Get()))
        StopForMissingData("the scene object '" + Utf8(name) + "'", kSceneFile);
    Ref<T> component = object->GetComponent<T>();
    if (!VexelEngine::Object::Exists(component.Get()))
        StopForMissingData(std::string("the ") + what + " of the scene object '" + Utf8(name) + "'",
                           kSceneFile);
    return component;
}

// Scene object names, in the order of the text table's list.
enum ObjectName
{
    kAudioObject,
    kPointerCameraObject,
    kMainCameraObject,
    kSpriteLayerObject,
    kHudLayerObject,
    // Doubles as the length asked of the text list, so a new name goes before it and at the same
    // position in the data.
    kObjectNameCount
};
} // namespace

void GameHost::Construct()
{
    deviceClass = 3;
    // Makes the first Render send the HUD triangles; later frames send only vertices, uvs and
    // colours.
    hudTrianglesPending = true;
}

void GameHost::InitStatics()
{
    wideScreen = false;
    largeScreen = false;
}

int32_t GameHost::DeviceClassForGeneration(int32_t generation)
{
    // Indexed by generation minus one: generation 3 gives class 1, generation 13 gives class 3.
    // Values outside 1 to 15 get class 3, the same as the constructor's default.
    static const int32_t kClassByCode[15] = {0, 0, 1, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 2, 2};
    if (generation < 1 || generation > 15)
        return 3;
    return kClassByCode[generation - 1];
}

// The floor also keeps the divisions in Setup away from zero: a reported 0 counts as 128, which
// makes 1024 pixels 8 inches.
float GameHost::EffectiveDpi(float reported)
{
    // NaN fails the comparison and is measured at 128 too.
    return reported > 128.0f ? reported : 128.0f;
}

// 1024x768 is 1.33, so narrow with factor 1.36; 1136x640 is 1.78, so wide with 1.53. In between,
// 960x640 is 1.5 and keeps the earlier wide flag, so the factor is 1.5 or, if it was wide before,
// 1.53. Narrow is tested first and wins when both flags are set. A height of zero counts as
// narrow.
ScreenShape GameHost::ShapeOf(int32_t width, int32_t height, bool wasWide)
{
    ScreenShape shape = {false, wasWide, 1.5f};
    const float aspect = height != 0 ? (float)width / (float)height : 0.0f;
    if (aspect < 1.4f)
        shape.narrow = true;
    else if (aspect > 1.7f)
        shape.wide = true;
    if (shape.narrow)
        shape.cameraAspectFactor = 1.36f;
    else if (shape.wide)
        shape.cameraAspectFactor = 1.53f;
    return shape;
}

void GameHost::Start()
{
    VexelEngine::Application::set_targetFrameRate(60);
    Setup();
}

void GameHost::Setup()
{
    NeedText(gameTexts, "the game's texts (GameTexts)");
    NeedText(gameTables, "the game's tables (GameTables)");
    // Must come before the first TextList call, since the log labels and the object names are both
    // read from these sources.
    GameData::SetSources(SourceText(gameTables), SourceText(gameTexts));
    ArrayRef<Ref<zeptoc::String>> labels = GameData::TextList("hostLogLabels", 6);
    ArrayRef<Ref<zeptoc::String>> names = GameData::TextList("objectNames", kObjectNameCount);

    // 1.-3.
    const int32_t memory = VexelEngine::SystemInfo::get_systemMemorySize();
    const float dpi = EffectiveDpi(VexelEngine::Screen::get_dpi());
    const float widthInches = (float)VexelEngine::Screen::get_width() / dpi;
    const float heightInches = (float)VexelEngine::Screen::get_height() / dpi;
    // The labels are the pieces of text between the numbers, so their order in the data has to
    // match this expression.
    LogLine(Utf8(labels->At(0)) + std::to_string(memory) + Utf8(labels->At(1)) + HostFloatText(widthInches) +
            Utf8(labels->At(2)) + HostFloatText(heightInches) + Utf8(labels->At(3)) + HostFloatText(dpi));
    largeScreen = widthInches > 6.5f;

    // 4.
    const ScreenShape shape =
        ShapeOf(VexelEngine::Screen::get_width(), VexelEngine::Screen::get_height(), wideScreen);
    narrowScreen = shape.narrow;
    wideScreen = shape.wide;

    // 5.-7.
    const int32_t generation = VexelEngine::iOS::Device::get_generation();
    deviceClass = DeviceClassForGeneration(generation);
    LogLine(Utf8(labels->At(4)) + std::to_string(generation) + Utf8(labels->At(5)) +
            std::to_string(deviceClass));
    // Comes after the log line, which therefore shows the class from the table even when the
    // editor replaces it with 2.
    if (VexelEngine::Application::get_isEditor())
        deviceClass = 2;

    // 8., 9.
    const float aspectFactor = shape.cameraAspectFactor;
    playfieldCollider = GetComponent<VexelEngine::Collider>();

    // 10. A missing object or component stops start-up with a line that names it.
    audio = NeedComponent<GameAudio>(names->At(kAudioObject), "audio behaviour");
    audioObject = VexelEngine::GameObject::Find(names->At(kAudioObject));
    audio->Initialise();

    // 11.
    pointerCamera = NeedComponent<VexelEngine::Camera>(names->At(kPointerCameraObject), "camera");
    mainCamera = NeedComponent<VexelEngine::Camera>(names->At(kMainCameraObject), "camera");

    // 12.
    cameraRig = NewInstance<CameraRig>();
    cameraRig->Construct();
    cameraRig->Attach(pointerCamera, aspectFactor);

    // 13.
    Ref<GameCore> game = NewInstance<GameCore>();
    game->Construct(Ref<GameHost>(this));
    // From here on the pause and quit handlers find a core and will save through it.
    core = game;
    core->NewGame();
    core->BuildTables();

    // 14., 15.
    spriteLayer = NeedComponent<MeshLayer>(names->At(kSpriteLayerObject), "mesh layer");
    spriteMeshObject = VexelEngine::GameObject::Find(names->At(kSpriteLayerObject));
    spriteLayer->Setup(500);
    hudLayer = NeedComponent<MeshLayer>(names->At(kHudLayerObject), "mesh layer");
    hudMeshObject = VexelEngine::GameObject::Find(names->At(kHudLayerObject));
    hudLayer->Setup(1000);

    // 16., 17.
    core->AllocateVertexBuffers();
    spriteLayer->Upload(core->targetVertices, core->targetUvs, core->targetColours, core->targetTriangles);
    hudLayer->Upload(core->hudVertices, core->hudUvs, core->hudColours, core->hudTriangles);
}

void GameHost::Update()
{
    // The core steps first, so the bounds use the target position as it stands after this frame's
    // step.
    core->Update();
    // Both layers get the same large box, recentred every frame, so that culling by bounds does
    // not drop them as the target moves.
    const VexelEngine::Bounds bounds(cameraRig->targetPosition, Vector3(1000.0f, 1000.0f, 1000.0f));
    spriteLayer->mesh->set_bounds(bounds);
    hudLayer->mesh->set_bounds(bounds);
}

void GameHost::Render()
{
    core->Render();

    // Clear, vertices, uvs, colours, triangles: triangles only when the vertex count changes.
    VexelEngine::Mesh* sprite = spriteLayer->mesh.operator->();
    // Read once, so that clearing the mesh and sending new triangles are always decided alike.
    const bool bucketChanged = core->bucketChanged;
    // Old triangles could point past the end of a shorter vertex array, so the mesh is emptied
    // before the new vertices go in. The new triangles follow last, when the vertices they index
    // are present.
    if (bucketChanged)
        sprite->Clear();
    sprite->set_vertices(core->frameVertices);
    sprite->set_uv(core->frameUvs);
    sprite->set_colors(core->frameColours);
    if (bucketChanged)
        sprite->set_triangles(core->frameTriangles);

    VexelEngine::Mesh* hud = hudLayer->mesh.operator->();
    if (hudTrianglesPending)
        hud->Clear();
    hud->set_vertices(core->hudVertices);
    hud->set_uv(core->hudUvs);
    hud->set_colors(core->hudColours);
    if (hudTrianglesPending)
    {
        hud->set_triangles(core->hudTriangles);
        hudTrianglesPending = false;
    }
}

// The pause notification's argument is not looked at: going away and coming back both hold and save.
void GameHost::HoldAndSave(bool)
{
    // The application can pause or quit before the first Start: there is nothing to hold or save.
    if (core.Get() == nullptr)
        return;
    // Only running play is halted, but progress is saved in every state. Nothing here clears the
    // flag when the application comes back.
    if (core->state == GameState::Play)
        core->playHalted = true;
    core->SaveProgress();
}

void GameHost::SaveBeforeQuit()
{
    if (core.Get() == nullptr)
        return;
    core->SaveProgress();
}

void GameHost::DebugLog(Ref<zeptoc::String> text)
{
    if (!VexelEngine::Application::get_isEditor())
        return;
    // The prefix is looked up in the text source on every call, which happens only in the editor.
    LogLine(Utf8(GameData::Text("debugLogPrefix")) + Utf8(text));
}

void RegisterGameHost(zeptoc::Image* image)
{
    // The static flags get their starting values here, before the class is registered, because the
    // constructor sets only instance fields.
    GameHost::InitStatics();
    // The strings are the names the engine side knows the members by, and some differ from the C++
    // ones: Render is bound as LateUpdate, HoldAndSave as OnApplicationPause. Renaming a C++
    // method is harmless as long as its string stays.
    zeptoc::ClassBuilder<GameHost, VexelEngine::CodeBehaviour>(image, "Game", "GameHost")
        .Field("playfieldCollider", &GameHost::playfieldCollider)
        .Field("narrowScreen", &GameHost::narrowScreen)
        .Field("deviceClass", &GameHost::deviceClass)
        .Field("hudTrianglesPending", &GameHost::hudTrianglesPending)
        .Field("gameTables", &GameHost::gameTables)
        .Field("gameTexts", &GameHost::gameTexts)
        .Method<&GameHost::Construct>(".ctor")
        .Method<&GameHost::Start>("Start")
        .Method<&GameHost::Update>("Update")
        .Method<&GameHost::Render>("LateUpdate")
        .Method<&GameHost::HoldAndSave>("OnApplicationPause")
        .Method<&GameHost::SaveBeforeQuit>("OnApplicationQuit")
        .Method<&GameHost::DebugLog>("DebugLog");
}
} // namespace Game
