#include "Runtime/GfxDevice/GLES/GLESProgramSource.h"

#include "Runtime/GfxDevice/GpuProgram.h"

namespace
{
void Trim(core::string& text)
{
    const char* const kBlanks = " \n\t";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == core::string::npos)
    {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(kBlanks);
    text = text.substr(first, last - first + 1);
}
} // namespace

bool GlslTextContains(const core::string& text, const char* what)
{
    return text.find(what) != core::string::npos;
}

GlslStageSources SplitGlslStages(const core::string& text)
{
    // Each extraction works on what the previous one left; the last remainder is the shared code.
    core::string afterVertex, afterFragment, afterGeometry, afterDomain, shared;
    const core::string vertex = ResolveGlslIfdefs("VERTEX", text, &afterVertex);
    const core::string fragment = ResolveGlslIfdefs("FRAGMENT", afterVertex, &afterFragment);
    const core::string geometry = ResolveGlslIfdefs("GEOMETRY", afterFragment, &afterGeometry);
    const core::string domain = ResolveGlslIfdefs("DOMAIN", afterGeometry, &afterDomain);
    const core::string hull = ResolveGlslIfdefs("HULL", afterDomain, &shared);

    GlslStageSources result;
    result.vertex = shared + vertex;
    result.fragment = shared + fragment;
    // A block of a line break or two is no stage: it must not turn into a copy of the shared code.
    result.geometry = geometry.size() > 2 ? shared + geometry : geometry;
    result.hull = hull.size() > 2 ? shared + hull : hull;
    result.domain = domain.size() > 2 ? shared + domain : domain;
    for (core::string* stage : {&result.vertex, &result.fragment, &result.geometry, &result.hull, &result.domain})
        Trim(*stage);
    return result;
}

core::string PatchGlslFragmentSource(const core::string& text, const GlslPatchOptions& options)
{
    if (options.apiLevel != 1)
        return text;

    // The head is every leading blank and preprocessor line (#version, #extension): a default
    // precision statement must follow them.
    size_t body = 0;
    const size_t length = text.size();
    while (body < length)
    {
        const char c = text[body];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
        {
            ++body;
            continue;
        }
        if (c != '#')
            break;
        while (body < length && text[body] != '\n' && text[body] != '\r')
            ++body;
    }

    const char* statement = "";
    if (GlslTextContains(text, "precision highp float") || GlslTextContains(text, "precision mediump float"))
        statement = options.hasNonES2OrTegraOrAdreno ? "precision highp float;\n" : "precision mediump float;\n";
    return text.substr(0, body) + statement + text.substr(body);
}

bool VertexProgramUsesTextures(const core::string& text)
{
    return GlslTextContains(text, "texture2D") || GlslTextContains(text, "tex2D");
}
