// Text with DejaVu Sans against plain FreeType loops doing the same work: the vertices of a
// 1,000-character paragraph whose glyphs are already in the font's texture, and the first
// rasterising of 500 glyphs the font has not rendered yet.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Bench/BenchRatio.h"
#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Mesh/Mesh.h"
#include "Runtime/Objects/BaseClasses/ClassRegistry.h"
#include "Runtime/Objects/BaseClasses/EditorExtension.h"
#include "Runtime/Objects/BaseClasses/GameManager.h"
#include "Runtime/Objects/BaseClasses/NamedObject.h"
#include "Runtime/Objects/Managers/ManagerContext.h"
#include "Runtime/Objects/Time/TimeManager.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/ScriptMapper.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Text/FontEngine.h"
#include "Runtime/Text/OSFontLookup.h"
#include "Runtime/Text/RichText.h"
#include "Runtime/Text/TextGenerator.h"
#include "Runtime/Textures/Texture2D.h"

using TextRenderingPrivate::Font;

namespace
{
constexpr const char* kDejaVuFolder = "/usr/share/fonts/truetype/dejavu";
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kSize = 16;

// The object system with the classes a dynamic font needs; the installed fonts from the DejaVu folder.
class TextEngine
{
public:
    TextEngine()
    {
        // As the player's start-up does: without it every block, FreeType's too, takes the
        // manager's fallback heap, which the player never uses.
        MemoryManager::Get().ThreadInitialize();
        CleanupObjectSystem();
        InitializeObjectSystem();
        RegisterClassCallbacks(ClassID::EditorExtension, &EditorExtension::RegisterClass, nullptr, nullptr,
                               nullptr);
        RegisterClassCallbacks(ClassID::NamedObject, &NamedObject::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GameManager, &GameManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::GlobalGameManager, &GlobalGameManager::RegisterClass, nullptr,
                               nullptr, nullptr);
        RegisterClassCallbacks(ClassID::TimeManager, &TimeManager::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Shader, &Shader::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Material, &Vexel::Material::RegisterClass, nullptr, nullptr,
                               &Vexel::Material::CleanupClass);
        RegisterClassCallbacks(ClassID::Texture, &Texture::RegisterClass, &Texture::InitializeClass, nullptr,
                               &Texture::CleanupClass);
        RegisterClassCallbacks(ClassID::Texture2D, &Texture2D::RegisterClass, nullptr, nullptr, nullptr);
        RegisterClassCallbacks(ClassID::Mesh, &Mesh::RegisterClass, nullptr, nullptr, nullptr);
        ScriptMapper::RegisterClassCallbacks();
        RegisterClassCallbacks(ClassID::Font, &Font::RegisterClass, &Font::InitializeClass, nullptr,
                               &Font::CleanupClass);
        InitializeClasses();
        CallClassInitCallbacks();
        InitializeManagerContext();
        m_Time = static_cast<TimeManager*>(
            ProduceObject(ClassID::TimeManager, 0, kMemBaseObject, kCreateObjectDefault));
        m_Time->Reset();
        SetManagerInContext(kManagerTimeManager, m_Time);
        SetFontFolders({kDejaVuFolder});
        // Glyphs go to the texture's image; no device takes uploads here.
        TextRenderingPrivate::SetFontTextureWritesThroughImage(true);
        GetGraphicsCaps().maxTextureSize = 4096;
    }

    ~TextEngine()
    {
        TextRenderingPrivate::SetFontTextureWritesThroughImage(false);
        SetManagerInContext(kManagerTimeManager, nullptr);
        CleanupManagerContext();
        DeleteAllLiveObjects();
        CleanupClasses();
        CleanupObjectSystem();
        InitializeObjectSystem();
        SetFontFolders({});
    }

    Font* MakeFont()
    {
        dynamic_array<core::string> names(kMemTempAlloc);
        names.push_back(core::string("DejaVu Sans"));
        return TextRenderingPrivate::CreateDynamicFont(names, kSize);
    }

    void NextFrame() { m_Time->Update(); }

private:
    TimeManager* m_Time = nullptr;
};

// FreeType opened by hand on the same file and size, with the engine's default rendering mode.
struct PlainFace
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    PlainFace()
    {
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kDejaVuSans, 0, &face) != 0)
            face = nullptr;
        else
            FT_Set_Char_Size(face, 0, kSize * 64, 72, 72);
    }
    ~PlainFace()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

// Words of printable ASCII with a line break about every 60 characters.
std::string Paragraph()
{
    static const char* const kWords[] = {"The",   "quick", "brown",  "fox",     "jumps", "over",
                                         "lazy",  "dogs,", "while",  "WAVES",   "of",    "ships",
                                         "fire:", "1234",  "points", "(bonus)!"};
    std::string text;
    size_t line = 0;
    for (size_t i = 0; text.size() < 1000; ++i)
    {
        const std::string word = kWords[i % (sizeof(kWords) / sizeof(kWords[0]))];
        if (line + word.size() > 60)
        {
            text += '\n';
            line = 0;
        }
        else if (line > 0)
        {
            text += ' ';
            ++line;
        }
        text += word;
        line += word.size();
    }
    text.resize(1000);
    return text;
}

struct PlainGlyph
{
    float left = 0, top = 0, width = 0, height = 0, advance = 0;
};

// The straightforward loop: per character its FreeType glyph index and metrics (read from FreeType
// once per glyph beforehand, as the engine's cache holds them), FreeType's kerning, and four vertices.
int32_t PlainPlace(FT_Face face, const std::vector<PlainGlyph>& metrics, const std::string& text,
                   std::vector<UIVertex>& vertices)
{
    const bool kerning = FT_HAS_KERNING(face);
    float x = 0.0f, y = 0.0f;
    FT_UInt previous = 0;
    int32_t written = 0;
    for (const char c : text)
    {
        UIVertex* quad = &vertices[(size_t)written];
        written += 4;
        if (c == '\n')
        {
            x = 0.0f;
            y -= (float)kSize;
            previous = 0;
            for (int i = 0; i < 4; ++i)
                quad[i].position = Vector3f(x, y, 0.0f);
            continue;
        }
        const FT_UInt glyph = FT_Get_Char_Index(face, (FT_ULong)(uint8_t)c);
        if (kerning && previous != 0 && glyph != 0)
        {
            FT_Vector delta;
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0)
                x += std::floor(delta.x / 64.0f + 0.5f);
        }
        const PlainGlyph& g = metrics[glyph];
        const float left = x + g.left, top = y + g.top;
        quad[0].position = Vector3f(left, top, 0.0f);
        quad[1].position = Vector3f(left + g.width, top, 0.0f);
        quad[2].position = Vector3f(left + g.width, top - g.height, 0.0f);
        quad[3].position = Vector3f(left, top - g.height, 0.0f);
        quad[0].uv0 = Vector2f(0.0f, 1.0f);
        quad[1].uv0 = Vector2f(1.0f, 1.0f);
        quad[2].uv0 = Vector2f(1.0f, 0.0f);
        quad[3].uv0 = Vector2f(0.0f, 0.0f);
        for (int i = 0; i < 4; ++i)
            quad[i].color = PackedColorRGBA(255, 255, 255, 255);
        x += g.advance;
        previous = glyph;
    }
    return written;
}

void BM_ParagraphVerticesRatioToFreeTypeLoop(benchmark::State& state)
{
    TextEngine engine;
    PlainFace plain;
    Font* font = engine.MakeFont();
    if (plain.face == nullptr || font == nullptr)
    {
        state.SkipWithError("DejaVu Sans did not open");
        return;
    }
    const std::string text = Paragraph();
    const UTF16String utf16(text.c_str());
    TextGenerationSettings settings;
    settings.fontSize = kSize;
    settings.extents = Vector2f(2000.0f, 2000.0f);
    settings.pivot = Vector2f(0.0f, 1.0f);
    settings.horizontalOverflow = 1;
    settings.verticalOverflow = 1;
    TextGenerator generator;
    // The first populate puts every glyph into the texture.
    if (!generator.Populate(utf16, font, settings))
    {
        state.SkipWithError("the paragraph did not lay out");
        return;
    }
    std::vector<PlainGlyph> metrics((size_t)plain.face->num_glyphs);
    for (const char c : text)
    {
        const FT_UInt glyph = FT_Get_Char_Index(plain.face, (FT_ULong)(uint8_t)c);
        if (glyph == 0 || FT_Load_Glyph(plain.face, glyph, FT_LOAD_NO_HINTING) != 0)
            continue;
        const FT_Glyph_Metrics& m = plain.face->glyph->metrics;
        metrics[glyph] = {m.horiBearingX / 64.0f, m.horiBearingY / 64.0f, m.width / 64.0f, m.height / 64.0f,
                          std::floor(plain.face->glyph->advance.x / 64.0f + 0.5f)};
    }
    std::vector<UIVertex> vertices(text.size() * 4 + 4);
    double engineSeconds = 0, plainSeconds = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        generator.Populate(utf16, font, settings);
        benchmark::DoNotOptimize(generator.GetVertices().data());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainPlace(plain.face, metrics, text, vertices));
        benchmark::DoNotOptimize(vertices.data());
        const auto t2 = std::chrono::steady_clock::now();
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    if (generator.GetVertexCount() < (int32_t)text.size() * 4)
        state.SkipWithError("the engine laid out fewer characters than the paragraph has");
    state.counters["ratio"] = plainSeconds > 0 ? engineSeconds / plainSeconds : 0.0;
    if (plainSeconds > 0)
        RecordBenchRatio("text 1000-char paragraph / FreeType metrics loop", engineSeconds / plainSeconds,
                         {1.5, true});
}
BENCHMARK(BM_ParagraphVerticesRatioToFreeTypeLoop)->Unit(benchmark::kMicrosecond);

// 500 characters DejaVu Sans has, none of them ASCII: Latin Extended, Greek and Cyrillic.
std::vector<uint32_t> NewCharacters(FT_Face face)
{
    std::vector<uint32_t> codes;
    for (uint32_t code = 0x100; code < 0x2000 && codes.size() < 500; ++code)
        if (FT_Get_Char_Index(face, code) != 0)
            codes.push_back(code);
    return codes;
}

// Each character's coverage from `render` (bytes or null, width, rows, pitch; false: skipped) copied
// into a shelf-packed atlas.
template <typename Render>
size_t ShelfRasterise(const std::vector<uint32_t>& codes, std::vector<uint8_t>& atlas, int32_t side,
                      Render render)
{
    int32_t x = 0, y = 0, shelf = 0;
    size_t copied = 0;
    for (const uint32_t code : codes)
    {
        const uint8_t* buffer = nullptr;
        int32_t width = 0, rows = 0, pitch = 0;
        if (!render(code, buffer, width, rows, pitch))
            continue;
        if (x + width + 1 > side)
        {
            x = 0;
            y += shelf + 1;
            shelf = 0;
        }
        if (y + rows > side)
            break;
        for (int32_t row = 0; buffer != nullptr && row < rows; ++row)
            std::memcpy(&atlas[(size_t)(y + row) * (size_t)side + (size_t)x], buffer + row * pitch,
                        (size_t)width);
        copied += (size_t)width * (size_t)rows;
        x += width + 1;
        shelf = rows > shelf ? rows : shelf;
    }
    return copied;
}

// FreeType's own render calls for each character, the coverage copied into a shelf-packed atlas.
// Out of line, so that an instruction count can be taken around it as around the engine's call.
__attribute__((noinline)) size_t PlainRasterise(FT_Face face, const std::vector<uint32_t>& codes,
                                                std::vector<uint8_t>& atlas, int32_t side)
{
    return ShelfRasterise(
        codes, atlas, side,
        [face](uint32_t code, const uint8_t*& buffer, int32_t& width, int32_t& rows, int32_t& pitch)
        {
            if (FT_Load_Char(face, code, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0)
                return false;
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            buffer = bitmap.buffer;
            width = (int32_t)bitmap.width;
            rows = (int32_t)bitmap.rows;
            pitch = bitmap.pitch;
            return true;
        });
}

// The same loop over the engine's glyph render alone (face search, FreeType on the engine's
// allocator): the request without its packing, turning, records and texture writes.
__attribute__((noinline)) size_t EngineRenderRasterise(Font& font, const std::vector<uint32_t>& codes,
                                                       std::vector<uint8_t>& atlas, int32_t side)
{
    return ShelfRasterise(
        codes, atlas, side,
        [&font](uint32_t code, const uint8_t*& buffer, int32_t& width, int32_t& rows, int32_t& pitch)
        {
            // Every code has a glyph; a blank one gives no bytes, as FreeType's.
            Rectf vert;
            float advance = 0.0f;
            buffer = font.RenderGlyph(width, rows, pitch, vert, advance, code, 0, 0);
            return true;
        });
}

// What the engine side of the first rasterising does.
enum class EngineSide
{
    kRequest,             // the font's request for the text, as the player makes it
    kRequestOwnAllocator, // the same with FreeType started on its own allocator
    kRenderOnly,          // the font's glyph render alone, in the plain loop
};

// The engine's first rasterising of the 500 characters against the plain render loop, interleaved.
// The own-allocator side starts the engine's FreeType on FreeType's own allocator, as the plain
// loop's is: the same engine code without the rule that FreeType runs on the engine's allocator.
// The render-only side leaves out the packing, turning, records and texture writes.
void FirstRasteriseAgainstFreeTypeRender(benchmark::State& state, EngineSide side, const char* ratioName,
                                         BenchRatioGoal goal)
{
    const bool engineMemory = side != EngineSide::kRequestOwnAllocator;
    TextEngine engine;
    if (!engineMemory)
        RestartFreeTypeForBenchmark(false);
    PlainFace plain;
    Font* font = engine.MakeFont();
    if (plain.face == nullptr || font == nullptr)
    {
        if (!engineMemory)
            RestartFreeTypeForBenchmark(true);
        state.SkipWithError("DejaVu Sans did not open");
        return;
    }
    const std::vector<uint32_t> codes = NewCharacters(plain.face);
    std::vector<UTF16Char> characters(codes.begin(), codes.end());
    const dynamic_array<RichTextTag> tags(kMemTempAlloc);
    constexpr int32_t kSide = 1024;
    std::vector<uint8_t> atlas((size_t)kSide * kSide), engineAtlas;
    const bool renderOnly = side == EngineSide::kRenderOnly;
    // The texture grows to its size once, so that each round only renders and packs; the render
    // alone opens the engine's face once.
    if (renderOnly)
    {
        engineAtlas.resize(atlas.size());
        EngineRenderRasterise(*font, codes, engineAtlas, kSide);
    }
    else
        font->CacheFontForText(characters.data(), (int32_t)characters.size(), kSize, 1, 0, tags);
    double engineSeconds = 0, plainSeconds = 0;
    bool cached = true;
    for (auto _ : state)
    {
        if (!renderOnly)
        {
            engine.NextFrame();
            font->ResetCachedTexture();
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (renderOnly)
            benchmark::DoNotOptimize(EngineRenderRasterise(*font, codes, engineAtlas, kSide));
        else
            cached =
                font->CacheFontForText(characters.data(), (int32_t)characters.size(), kSize, 1, 0, tags) &&
                cached;
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(PlainRasterise(plain.face, codes, atlas, kSide));
        benchmark::DoNotOptimize(atlas.data());
        const auto t2 = std::chrono::steady_clock::now();
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    if (codes.size() != 500 || !cached ||
        (!renderOnly && !font->IsCharacterInTexture(codes.back(), kSize, 0)))
        state.SkipWithError("the engine did not rasterise the 500 characters");
    // The same bitmaps on both sides: the coverage of the engine's texture (turned glyphs keep
    // their sum) equals that of the plain atlas, which each round overwrites in place; the render
    // alone fills an atlas equal to the plain one.
    uint64_t engineCoverage = 0, plainCoverage = 0;
    Texture2D* texture = dynamic_pptr_cast<Texture2D>(font->GetTexture().Get());
    ImageView image;
    if (renderOnly)
        for (const uint8_t value : engineAtlas)
            engineCoverage += value;
    else if (texture != nullptr && texture->GetWritableImage(image, 0, 0))
        for (int32_t row = 0; row < image.GetHeight(); ++row)
            for (int32_t column = 0; column < image.GetWidth(); ++column)
                engineCoverage += image.GetRowPtr(row)[column];
    for (const uint8_t value : atlas)
        plainCoverage += value;
    if (engineCoverage == 0 || engineCoverage != plainCoverage || (renderOnly && engineAtlas != atlas))
        state.SkipWithError("the engine and the plain loop rendered different coverage");
    state.counters["ratio"] = plainSeconds > 0 ? engineSeconds / plainSeconds : 0.0;
    if (plainSeconds > 0)
        RecordBenchRatio(ratioName, engineSeconds / plainSeconds, goal);
    if (!engineMemory)
        RestartFreeTypeForBenchmark(true);
}

void BM_FirstRasteriseRatioToFreeTypeRender(benchmark::State& state)
{
    FirstRasteriseAgainstFreeTypeRender(state, EngineSide::kRequest,
                                        "text first rasterise 500 glyphs / FreeType render", {1.2, true});
}
BENCHMARK(BM_FirstRasteriseRatioToFreeTypeRender)->Unit(benchmark::kMicrosecond);

// The floor the allocator rule leaves: the same engine code with FreeType on its own allocator.
void BM_FirstRasteriseFreeTypeOwnAllocatorRatioToFreeTypeRender(benchmark::State& state)
{
    FirstRasteriseAgainstFreeTypeRender(state, EngineSide::kRequestOwnAllocator,
                                        "text first rasterise 500 glyphs, FreeType's own allocator / render",
                                        {0.0, true, true});
}
BENCHMARK(BM_FirstRasteriseFreeTypeOwnAllocatorRatioToFreeTypeRender)->Unit(benchmark::kMicrosecond);

// The floor the packing rules leave: the engine's glyph render in the plain loop.
void BM_FirstRasteriseRenderOnlyRatioToFreeTypeRender(benchmark::State& state)
{
    FirstRasteriseAgainstFreeTypeRender(
        state, EngineSide::kRenderOnly,
        "text render 500 glyphs without packing or records (floor) / FreeType render", {0.0, true, true});
}
BENCHMARK(BM_FirstRasteriseRenderOnlyRatioToFreeTypeRender)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksAndPrintRatios(argc, argv);
}
