// One frame of immediate-mode GUI in a started player (recording device): a behaviour's OnGUI draws
// 200 labels and 50 repeat buttons (control IDs, state choice, text through the text module, the
// button background) through the GUI manager's layout and repaint events, against the same quads
// drawn directly: each button's background through DrawGUITexture and each text's cached mesh with
// the GUI text material, without the GUI state, events or styles. The two sides alternate.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Bench/BenchDataBuild.h"
#include "Bench/BenchRatio.h"
#include "ManagedAPI/Core/CoreObjects.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIResources.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/GameObject/GameObjectUtility.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scripting/CodeBehaviour.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/PassApplication.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/TextMeshGenerator.h"
#include "Runtime/Textures/Texture2D.h"
#include "Tests/Support/BuildPaths.h"
#include "Tests/Support/GameScene.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tools/DataBuild/DataBuildClasses.h"
#include "Tools/DataBuild/DataBuilder.h"

namespace fs = std::filesystem;

namespace
{
// Both sides share one started player and one filled gScene. StartWorld boots the runtime,
// installs the recording device, fills gScene with styles, strings and rectangles, and attaches a
// Panel to a new GameObject. Each iteration then times the player loop's GUI repaint hook and
// DirectFrame, which walks the same strings and rectangles without going through Panel. Neither
// side checks the materials, font or scene lists again, so nothing may run until StartWorld has
// returned true.
constexpr int32_t kLabels = 200;
constexpr int32_t kButtons = 50;

struct Scene
{
    bool ready = false;
    ScriptGUIStyle label;
    ScriptGUIStyle button;
    // Allocated once by StartWorld and kept for the life of the process. Entry i goes with entry i
    // of the matching rectangle list, so the two lists must grow together.
    std::vector<UTF16String*> labelTexts;
    std::vector<UTF16String*> buttonTexts;
    std::vector<Rectf> labelRects;
    std::vector<Rectf> buttonRects;
};
Scene gScene;

void Content(GUIContent& content, const UTF16String& text)
{
    content.text.AssignFromScriptingString(text.GetData(), text.GetLength());
}

// The GUI side: what GUI.Label and GUI.RepeatButton hand to the natives.
struct Panel : VexelEngine::CodeBehaviour
{
    void OnGUI()
    {
        GUIState& state = *GUIState::Get();
        // One content object is refilled for each control instead of being built anew.
        GUIContent content;
        for (int32_t i = 0; i < kLabels; ++i)
        {
            Content(content, *gScene.labelTexts[(size_t)i]);
            GUIStyle::DrawLabel(state, gScene.labelRects[(size_t)i], content, gScene.label);
        }
        for (int32_t i = 0; i < kButtons; ++i)
        {
            const Rectf& rect = gScene.buttonRects[(size_t)i];
            // The ID is asked for in every event, before the event type is looked at, so layout
            // and repaint make the same sequence of requests. Moving this inside the repaint test
            // would make the sequences differ.
            const int32_t id = state.GetControlID(0x5ebd, kGUIFocusNative, &rect);
            // Outside repaint a button costs only its ID and this query; the labels above go
            // through DrawLabel in every event.
            if (state.GetTypeForControl(id) == kGUIRepaint)
            {
                Content(content, *gScene.buttonTexts[(size_t)i]);
                GUIStyle::DrawWithControl(gScene.button, state, rect, content, id, false);
            }
        }
    }
};

Texture2D* MakeBackground()
{
    Texture2D* texture = CreateTexture2DFromCode(4, kMemBaseObject);
    // At 8 x 8 texels, borders of 2 on each side leave a 4 x 4 middle to stretch.
    texture->InitTexture(8, 8, kTexFormatRGBA32, 0, 1, 1, 0);
    return texture;
}

// The steps depend on each other and run in this order; the first failure returns false, and the
// caller keeps that result, so there is no second attempt.
bool StartWorld()
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/vexel-guibench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    PlayerRuntimeInit();
    const fs::path root(folder);
    const fs::path source = fs::path(BuildPaths::kSourceDir) / "Assets";
    fs::create_directories(root / "Assets" / "Data");
    // Without the recursive option, this copies the files directly inside Shaders but not the
    // contents of subfolders.
    fs::copy(source / "Shaders", root / "Assets" / "Shaders");
    for (const char* name : {"sharedassets0.txt", "defaultresources.txt"})
        fs::copy(source / "Data" / name, root / "Assets" / "Data" / name);
    // The managers only: the game's scene needs the game's data and is not what is measured.
    {
        std::ifstream in(source / "Data" / "mainData.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The output stream is a temporary: it is flushed and closed at the end of this statement,
        // before the data build reads the folder.
        std::ofstream(root / "Assets" / "Data" / "mainData.txt", std::ios::binary)
            << WithoutGameScene(text.str());
    }
    const fs::path data = root / "App" / "Data";
    if (!BuildBenchDataFolder(root / "Assets", data))
        return false;
    const std::string managed = (data / "Managed").string();
    if (!InitializeScriptingRuntime(managed.c_str(), managed.c_str(), 0, nullptr))
        return false;
    if (!PlayerInitEngineNoGraphics(data.c_str(), (root / "App").c_str()))
        return false;
    // Static because the device stays installed after this function returns. It is set between the
    // two engine start-up calls, so graphics start-up already finds it.
    static RecordingGfxDevice device;
    SetGfxDevice(&device);
    if (!PlayerInitEngineGraphics())
        return false;
    LoadFirstScene();
    // DirectFrame and DrawText use these resources without null checks, so a missing one has to
    // stop the benchmark here.
    if (GetGUIBlendMaterial() == nullptr || GetGUITextMaterial() == nullptr || GetBuiltinGUIFont() == nullptr)
        return false;

    gScene.button.m_Normal.m_Background.instanceID = MakeBackground()->GetInstanceID();
    // DirectFrame passes the same borders to DrawGUITexture as literal 2s; change both together,
    // or the sides draw different quads.
    gScene.button.m_Border = ScriptRectOffset{2, 2, 2, 2};
    gScene.button.m_Padding = ScriptRectOffset{4, 4, 2, 2};
    gScene.button.m_Alignment = 4;
    for (int32_t i = 0; i < kLabels; ++i)
    {
        gScene.labelTexts.push_back(new UTF16String(("Label " + std::to_string(i)).c_str()));
        // Four columns, 300 apart, with rows 12 apart: label 199 is in column 3, row 49, at x 910,
        // y 598. Its bottom edge, 618, stays above the first button row at 640.
        gScene.labelRects.push_back(
            Rectf(10.0f + (float)(i % 4) * 300.0f, 10.0f + (float)(i / 4) * 12.0f, 280, 20));
    }
    for (int32_t i = 0; i < kButtons; ++i)
    {
        gScene.buttonTexts.push_back(new UTF16String(("Button " + std::to_string(i)).c_str()));
        // Five columns, 250 apart, with rows 8 apart: button 49 is in column 4, row 9, at x 1010,
        // y 712. Rows are closer than the height of 24, so they overlap.
        gScene.buttonRects.push_back(
            Rectf(10.0f + (float)(i % 5) * 250.0f, 640.0f + (float)(i / 5) * 8.0f, 200, 24));
    }
    zeptoc::Image* image = zeptoc::CreateImage("GUIBench.dll");
    zeptoc::ClassBuilder<Panel, VexelEngine::CodeBehaviour>(image, "Bench", "Panel")
        .Method<&Panel::OnGUI>("OnGUI");
    GameObject* host = CreateGameObjectWithName("Panel");
    return AddComponentByManagedType(
               host, ToScripting(zeptoc::GetSystemTypeObject(zeptoc::ClassOf<Panel>::s_Class))) != nullptr;
}

// The baseline's text: the same cached generator the style asks for, drawn with the text material.
void DrawText(const UTF16String& text, const ScriptGUIStyle& style, const Rectf& rect, ITextRendering& module,
              Vexel::Material& material, TextRenderingPrivate::Font* font)
{
    static const FastPropertyName kMainTex("_MainTex");
    TextMeshGenerator* generator =
        module.GetTextMeshGenerator(text, font, style.m_Alignment, 3, style.m_RichText, true,
                                    PackedColorRGBA(0, 0, 0, 255), 0.0f, 16.0f, 1.0f, 1.0f, 0, 0);
    Mesh* mesh = generator->GetMesh();
    // Leaving here is harmless to later draws, as neither the material nor the world matrix has
    // been changed yet.
    if (mesh == nullptr)
        return;
    // The font's texture must be in the material before SetPass applies it.
    material.SetTexture(kMainTex, font->GetTexture());
    GfxDevice& device = GetGfxDevice();
    const Matrix4x4f saved = device.GetWorldMatrix();
    const Vector2f offset = generator->GetRawTextOffset(rect);
    Matrix4x4f translate;
    translate.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    device.SetWorldMatrix(saved * translate);
    const ShaderDesc::VertexChannels* channels = material.SetPass(0, GetGlobalShaderStatePtr(), 0);
    if (channels != nullptr)
        DrawMeshSubset(ShaderDesc::ToDeviceChannels(*channels), *mesh, 0, 0, nullptr);
    // Restored even when SetPass gave no channels and nothing was drawn. Otherwise offsets would
    // add up: after a text moved by 310, the next one would start 310 too far along.
    device.SetWorldMatrix(saved);
}

void DirectFrame()
{
    ITextRendering& module = *GetITextRendering();
    Vexel::Material& text = *GetGUITextMaterial();
    Vexel::Material* blend = GetGUIBlendMaterial();
    TextRenderingPrivate::Font* font = GetBuiltinGUIFont();
    // The style holds only an instance ID, so it is resolved once a frame; the cast gives null if
    // the ID does not lead to a texture.
    Texture* background =
        dynamic_cast<Texture*>(Object::IDToPointer(gScene.button.m_Normal.m_Background.instanceID));
    for (int32_t i = 0; i < kLabels; ++i)
        DrawText(*gScene.labelTexts[(size_t)i], gScene.label, gScene.labelRects[(size_t)i], module, text,
                 font);
    for (int32_t i = 0; i < kButtons; ++i)
    {
        const Rectf& rect = gScene.buttonRects[(size_t)i];
        // The background goes first so that the button's text is drawn over it.
        DrawGUITexture(rect, background, 2, 2, 2, 2, PackedColorRGBA(255, 255, 255, 255), blend);
        DrawText(*gScene.buttonTexts[(size_t)i], gScene.button, rect, module, text, font);
    }
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GUIPassVersusDirectQuads(benchmark::State& state)
{
    // The library may call this function several times while it settles the iteration count; the
    // static starts the player only once.
    static const bool ready = StartWorld();
    if (!ready)
    {
        state.SkipWithError("the player or its GUI resources did not start");
        return;
    }
    double gui = 0.0, direct = 0.0;
    bool guiFirst = true;
    for (auto _ : state)
    {
        double guiSeconds = 0.0;
        for (int32_t side = 0; side < 2; ++side)
        {
            // With guiFirst true, side 0 is the GUI and side 1 the direct frame; with it false,
            // the order is reversed. Either way each side runs once an iteration, and neither
            // always gets the caches the other has warmed.
            const bool isGUI = (side == 0) == guiFirst;
            const auto start = std::chrono::steady_clock::now();
            if (isGUI)
                GetPlayerLoopHooks().GUIRepaintHook();
            else
                DirectFrame();
            benchmark::ClobberMemory();
            const double seconds = Seconds(start);
            (isGUI ? gui : direct) += seconds;
            if (isGUI)
                guiSeconds = seconds;
        }
        guiFirst = !guiFirst;
        // Only the GUI side counts as the benchmark's time; the direct side is reported through
        // the counter below.
        state.SetIterationTime(guiSeconds);
    }
    // Mean per iteration: a sum of 0.5 s over 1000 iterations gives 500 microseconds.
    state.counters["direct_us"] = benchmark::Counter(direct * 1e6 / (double)state.iterations());
    RecordBenchRatio("GUI pass 200 labels + 50 buttons / direct quads", gui / direct, {2.0, true});
}
// Manual time makes the library use SetIterationTime; otherwise the direct frame would be included
// in the reported figure.
BENCHMARK(BM_GUIPassVersusDirectQuads)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratios are recorded while the benchmarks run, so they can be printed only afterwards.
    PrintBenchRatios();
    return 0;
}
