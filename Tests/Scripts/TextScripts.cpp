// The test player's text script (TextProbe): lays out a changed text with TextGenerator every 30
// frames on an installed DejaVu font, checks the cached populate, asks for more characters than the
// font texture holds so it grows and rebuilds, and disposes its generator twice. Each layout fills the
// object's mesh, drawn with the font's material, and prints its glyph quads ("glyph layout: <text>", then
// "glyph quad: x0 y0 x1 y1" in world units) for a pixel check of the capture. The "script: text <what>"
// lines carry no measurements that depend on FreeType's version.
#include <cstdio>
#include <string>

#include "ManagedAPI/Math/Bounds.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "ManagedAPI/Text/TextClasses.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
// Its own namespace keeps the using-directive below out of the other script files batched with it.
namespace TextScripts
{
using VexelEngine::Bounds;
using VexelEngine::CharacterInfo;
using VexelEngine::CodeBehaviour;
using VexelEngine::Color;
using VexelEngine::Color32;
using VexelEngine::Font;
using VexelEngine::FontRebuildCallback;
using VexelEngine::Material;
using VexelEngine::MeshFilter;
using VexelEngine::Ref;
using VexelEngine::Renderer;
using VexelEngine::TextGenerator;
using VexelEngine::TextLayoutSettings;
using VexelEngine::UIVertex;
using VexelEngine::Vector2;
using VexelEngine::Vector3;
// Not the engine's Mesh, which the files batched before this one may declare.
using VexelEngine::Mesh;
using zeptoc::String;

namespace
{
void Say(const std::string& text)
{
    printf("script: text %s\n", text.c_str());
    fflush(stdout);
}

const char* YesNo(bool value)
{
    return value ? "yes" : "no";
}

Ref<String> Text(const std::string& text)
{
    return zeptoc::NewStringFromUtf8(text.c_str());
}

template <class E> Ref<zeptoc::TypedArray<E>> NewArrayOf(const zeptoc::Class* element, int64_t length)
{
    return zeptoc::StaticRefCast<zeptoc::TypedArray<E>>(zeptoc::NewArray(element, length));
}
} // namespace

struct TextProbe : CodeBehaviour
{
    Ref<Font> m_Font;
    Ref<TextGenerator> m_Generator;
    int32_t m_Updates;
    int32_t m_Layouts;
    int32_t m_Rebuilds;

    void OnRebuilt() { ++m_Rebuilds; }

    TextLayoutSettings Settings()
    {
        TextLayoutSettings settings;
        settings.font = m_Font;
        settings.color = Color{1.0f, 1.0f, 1.0f, 1.0f};
        settings.lineSpacing = 1.0f;
        settings.scaleFactor = 1.0f;
        // Centred on the object, so that the camera's view holds the whole rectangle.
        settings.generationExtents = Vector2(200.0f, 100.0f);
        settings.pivot = Vector2(0.5f, 0.5f);
        // Wrapped and truncated to the rectangle: overflowing extents have no finite centre.
        settings.horizontalOverflow = 0;
        settings.verticalOverflow = 0;
        return settings;
    }

    void Start()
    {
        m_Font = Font::CreateFromSystemFont(Text("DejaVu Sans"), 16);
        Say(std::string("dynamic font: ") + YesNo(m_Font->get_dynamic()) + ", size " +
            std::to_string(m_Font->get_fontSize()));
        m_Font->AddRebuildCallback(
            zeptoc::NewDelegate<FontRebuildCallback, &TextProbe::OnRebuilt>(this).Get());
        m_Generator =
            zeptoc::StaticRefCast<TextGenerator>(zeptoc::NewObject(zeptoc::ClassOf<TextGenerator>::s_Class));
        m_Generator->Construct();
        Say("list capacities " + std::to_string(m_Generator->m_Verts->get_Capacity()) + ", " +
            std::to_string(m_Generator->m_Characters->get_Capacity()) + ", " +
            std::to_string(m_Generator->m_Lines->get_Capacity()));
    }

    void Layout()
    {
        const std::string text = "Wave " + std::to_string(m_Layouts + 1);
        ++m_Layouts;
        const bool valid = m_Generator->Populate(Text(text), Settings());
        Ref<zeptoc::List<UIVertex>> vertices = m_Generator->GetVertexList();
        Say("'" + text + "' valid " + YesNo(valid) + ", " + std::to_string(vertices->get_Count()) +
            " vertices, " + std::to_string(m_Generator->VisibleCharacterCount()) +
            " visible, width above 0: " + YesNo(m_Generator->GetRectExtents().width > 0.0f));
        // Same text and equal settings: the cached result, the list as it was.
        TextLayoutSettings again = Settings();
        again.generateOutOfBounds = true;
        const int32_t versionBefore = vertices->m_Version;
        m_Generator->Populate(Text(text), again);
        Say(std::string("cached: ") + YesNo(m_Generator->GetVertexList()->m_Version == versionBefore));
        FillMesh(vertices, text);
    }

    // The generator's quads become the object's mesh; its renderer draws it with the font's material.
    void FillMesh(Ref<zeptoc::List<UIVertex>> list, const std::string& text)
    {
        Ref<MeshFilter> filter = get_gameObject()->GetComponent<MeshFilter>();
        Ref<VexelEngine::Renderer> renderer = get_gameObject()->GetComponent<VexelEngine::Renderer>();
        if (!filter || !renderer)
            return;
        const int32_t count = list->get_Count() / 4 * 4;
        auto vertices = NewArrayOf<Vector3>(zeptoc::ClassOf<Vector3>::s_Class, count);
        auto uv = NewArrayOf<Vector2>(zeptoc::ClassOf<Vector2>::s_Class, count);
        auto colors = NewArrayOf<Color>(zeptoc::ClassOf<Color>::s_Class, count);
        auto triangles = NewArrayOf<int32_t>(zeptoc::GetCoreClasses().int32, count / 4 * 6);
        const UIVertex* from = list->Data();
        printf("glyph layout: %s\n", text.c_str());
        for (int32_t i = 0; i < count; ++i)
        {
            vertices->At(i) = from[i].position;
            uv->At(i) = from[i].uv0;
            const Color32 c = from[i].color;
            colors->At(i) = Color{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
        }
        for (int32_t q = 0; q < count / 4; ++q)
        {
            const int32_t order[6] = {0, 1, 2, 0, 2, 3};
            for (int32_t t = 0; t < 6; ++t)
                triangles->At(q * 6 + t) = q * 4 + order[t];
            float x0 = from[q * 4].position.x, x1 = x0, y0 = from[q * 4].position.y, y1 = y0;
            for (int32_t c = 1; c < 4; ++c)
            {
                const Vector3& p = from[q * 4 + c].position;
                x0 = p.x < x0 ? p.x : x0;
                x1 = p.x > x1 ? p.x : x1;
                y0 = p.y < y0 ? p.y : y0;
                y1 = p.y > y1 ? p.y : y1;
            }
            printf("glyph quad: %g %g %g %g\n", x0, y0, x1, y1);
        }
        fflush(stdout);
        Ref<Mesh> mesh = filter->get_mesh();
        mesh->Clear();
        mesh->set_vertices(vertices);
        mesh->set_uv(uv);
        mesh->set_colors(colors);
        mesh->set_triangles(triangles);
        mesh->set_bounds(Bounds(Vector3(0.0f, 0.0f, 0.0f), Vector3(200.0f, 100.0f, 1.0f)));
        renderer->set_material(zeptoc::StaticRefCast<Material>(m_Font->get_material()));
    }

    void Update()
    {
        ++m_Updates;
        if (m_Updates % 30 == 1 && m_Layouts < 3)
            Layout();
        if (m_Updates == 70)
        {
            // Many large glyphs: more than the texture's room, so it grows and rebuilds.
            std::string many;
            for (int code = 0x21; code < 0x17F; ++code)
            {
                char32_t c = (char32_t)code;
                if (c < 0x80)
                    many += (char)c;
                else
                {
                    many += (char)(0xC0 | (c >> 6));
                    many += (char)(0x80 | (c & 0x3F));
                }
            }
            m_Font->RequestCharactersInTexture(Text(many), 120, 0);
            CharacterInfo info{};
            const bool present = m_Font->GetCharacterInfo('A', &info, 120, 0);
            Say(std::string("rebuild reached the script once: ") + YesNo(m_Rebuilds == 1) +
                ", 'A' at 120 present: " + YesNo(present) + ", size " + std::to_string(info.size) +
                ", index " + std::to_string(info.index));
            // Never requested at this size: not in the texture, the record untouched.
            CharacterInfo untouched{};
            untouched.index = -7;
            const bool absent = !m_Font->GetCharacterInfo('B', &untouched, 33, 0);
            Say(std::string("'B' at 33 absent and untouched: ") + YesNo(absent && untouched.index == -7));
        }
        if (m_Updates == 80)
        {
            m_Generator->Dispose();
            m_Generator->Dispose();
            Say(std::string("disposed twice, handle cleared: ") + YesNo(m_Generator->m_Ptr == nullptr));
            zeptoc::TryCatch(
                zeptoc::GetCoreClasses().nullReferenceException,
                [&]
                {
                    m_Generator->get_vertexCount();
                    Say("a disposed generator answered");
                },
                [&](zeptoc::Exception* exception)
                {
                    Say("a disposed generator raises " +
                        std::string(zeptoc::StringToUtf8(exception->GetMessage().Get()).c_str()));
                });
            m_Generator = nullptr;
        }
    }
};
} // namespace TextScripts

void RegisterTextTestScriptClasses(zeptoc::Image* image)
{
    using namespace TextScripts;
    zeptoc::ClassBuilder<TextProbe, CodeBehaviour>(image, "Tests", "TextProbe")
        .Field("m_Font", &TextProbe::m_Font)
        .Field("m_Generator", &TextProbe::m_Generator)
        .Method<&TextProbe::OnRebuilt>("OnRebuilt")
        .Method<&TextProbe::Start>("Start")
        .Method<&TextProbe::Update>("Update");
}
} // namespace TestScripts
