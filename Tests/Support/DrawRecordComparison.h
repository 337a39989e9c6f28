#pragma once
// The frame records of an OpenGL ES run and a Metal run compared draw by draw, after the documented
// differences between the devices are undone on the Metal side:
// - device projection: Metal's clip depth runs 0..w, so the projection's third row is half itself
//   plus half the fourth (glstate_matrix_mvp, glstate_matrix_projection, vexel_MatrixVP);
// - render textures are drawn with the projection upside down (their rows start at the top), so
//   those matrices' second row and _ProjectionParams.x change sign, and the front-face winding turns
//   with them (the winding itself means the same on both: counted in clip space, y up);
// - Metal's window origin is the top left: the screen's viewport and scissor are flipped;
// - OpenGL ES doubles a spot light's caster bias (its clip depth spans twice Metal's: the device's
//   doubleSpotShadowBias), the form vexel_LightShadowBias = (bias, 0, 0, 0);
// - a stencil test that changes nothing is the same as none, whichever target it has;
// - OpenGL ES lists only the constants and attributes that reach an output, while a Metal function
//   has every one it declares: those only Metal has are not compared;
// - texture ids come from one counter per process, and Metal's screen takes ids that OpenGL ES does
//   not, so ids are compared as a pairing: one OpenGL ES texture is always the one Metal texture.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/DrawRecords.h"

namespace DrawRecordComparison
{
inline bool IsProjection(const std::string& name)
{
    return name == "glstate_matrix_mvp" || name == "glstate_matrix_projection" || name == "vexel_MatrixVP";
}

// A Metal record in OpenGL ES's conventions.
inline DrawRecord ToGLConventions(DrawRecord r)
{
    const bool flipped = r.target != 0;
    for (auto& [name, v] : r.constants)
    {
        if (IsProjection(name) && v.size() == 16)
            for (int c = 0; c < 4; ++c)
            {
                // Column-major: row 2 of column c is v[c * 4 + 2].
                v[c * 4 + 2] = 2.0f * v[c * 4 + 2] - v[c * 4 + 3];
                if (flipped)
                    v[c * 4 + 1] = -v[c * 4 + 1];
            }
        if (name == "_ProjectionParams" && v.size() == 4 && flipped)
            v[0] = -v[0];
        // Clip to world takes a clip y that the flip turned: its second column is negated.
        if (name == "_CameraClipToWorld" && v.size() == 16 && flipped)
            for (int r = 0; r < 4; ++r)
                v[4 + r] = -v[4 + r];
        if (name == "vexel_LightShadowBias" && v.size() == 4 && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f)
            v[0] *= 2.0f;
    }
    // A colour mask other than all four channels rides on a blending attachment, blending one by zero:
    // that is no blending.
    const auto identity = [](const std::string* f)
    { return f[0] == "one" && f[1] == "zero" && f[2] == "add"; };
    if (r.blend && identity(r.blendRGB) && identity(r.blendAlpha))
        r.blend = false;
    if (flipped)
        r.frontCounterClockwise = !r.frontCounterClockwise;
    else
    {
        r.viewport[1] = r.targetHeight - r.viewport[1] - r.viewport[3];
        r.scissor[1] = r.targetHeight - r.scissor[1] - r.scissor[3];
    }
    return r;
}

inline bool StencilChangesNothing(const DrawRecord& r)
{
    auto idle = [](const DrawRecordStencilFace& f)
    { return f.compare == "always" && f.fail == "keep" && f.depthFail == "keep" && f.pass == "keep"; };
    return !r.stencil || (idle(r.front) && idle(r.back));
}

// Equal within float rounding; infinities equal themselves, and NaN equals NaN.
inline bool Near(float a, float b)
{
    return a == b || (a != a && b != b) || std::fabs(a - b) <= 1e-4f + 1e-4f * std::fabs(a);
}

// Pairs OpenGL ES texture ids with Metal's; false when either side was paired with another already.
struct TexturePairing
{
    std::map<int32_t, int32_t> toMetal, toGLES;
    bool Pair(int32_t gles, int32_t metal)
    {
        if ((gles == 0) != (metal == 0))
            return false;
        const auto [a, addedA] = toMetal.emplace(gles, metal);
        const auto [b, addedB] = toGLES.emplace(metal, gles);
        return a->second == metal && b->second == gles;
    }
};

inline std::string Values(const std::vector<float>& v, size_t from, size_t count)
{
    std::string text;
    for (size_t i = from; i < v.size() && i < from + count; ++i)
        text += (text.empty() ? "" : " ") + std::to_string(v[i]);
    return text;
}

// Empty when the draws agree, else what differs first. `metal` is in OpenGL ES's conventions.
inline std::string Compare(const DrawRecord& gles, const DrawRecord& metal, TexturePairing& textures)
{
    auto rect = [](const int32_t* v)
    {
        return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
               std::to_string(v[3]);
    };
    auto differs = [](const std::string& what, const std::string& a, const std::string& b)
    { return what + ": " + a + " (OpenGL ES) against " + b + " (Metal)"; };
    if (!textures.Pair(gles.target, metal.target))
        return differs("target", std::to_string(gles.target), std::to_string(metal.target));
    if (gles.targetWidth != metal.targetWidth || gles.targetHeight != metal.targetHeight)
        return differs("target size",
                       std::to_string(gles.targetWidth) + "x" + std::to_string(gles.targetHeight),
                       std::to_string(metal.targetWidth) + "x" + std::to_string(metal.targetHeight));
    if (gles.primitive != metal.primitive || gles.count != metal.count)
        return differs("primitive", gles.primitive + " " + std::to_string(gles.count),
                       metal.primitive + " " + std::to_string(metal.count));
    if (rect(gles.viewport) != rect(metal.viewport))
        return differs("viewport", rect(gles.viewport), rect(metal.viewport));
    if (rect(gles.scissor) != rect(metal.scissor))
        return differs("scissor", rect(gles.scissor), rect(metal.scissor));
    if (gles.cull != metal.cull ||
        (gles.cull != "none" && gles.frontCounterClockwise != metal.frontCounterClockwise))
        return differs("cull", gles.cull + (gles.frontCounterClockwise ? " ccw" : " cw"),
                       metal.cull + (metal.frontCounterClockwise ? " ccw" : " cw"));
    auto blend = [](const DrawRecord& r)
    {
        return r.blend ? r.blendRGB[0] + " " + r.blendRGB[1] + " " + r.blendRGB[2] + " / " + r.blendAlpha[0] +
                             " " + r.blendAlpha[1] + " " + r.blendAlpha[2]
                       : std::string("off");
    };
    if (blend(gles) != blend(metal))
        return differs("blend", blend(gles), blend(metal));
    if (gles.colorMask != metal.colorMask)
        return differs("colour mask", std::to_string(gles.colorMask), std::to_string(metal.colorMask));
    auto depth = [](const DrawRecord& r) {
        return r.depthTarget ? r.depthCompare + (r.depthWrite ? " write" : " keep") : std::string("no depth");
    };
    if (depth(gles) != depth(metal))
        return differs("depth", depth(gles), depth(metal));
    const bool stencilIdle = StencilChangesNothing(gles) && StencilChangesNothing(metal);
    if (!stencilIdle && (gles.stencilTarget != metal.stencilTarget || gles.stencil != metal.stencil ||
                         gles.stencilReference != metal.stencilReference || !(gles.front == metal.front) ||
                         !(gles.back == metal.back)))
        return differs(
            "stencil",
            gles.front.compare + " " + gles.front.pass + " ref " + std::to_string(gles.stencilReference),
            metal.front.compare + " " + metal.front.pass + " ref " + std::to_string(metal.stencilReference));
    if (!Near(gles.depthBias, metal.depthBias) || !Near(gles.slopeDepthBias, metal.slopeDepthBias))
        return differs("depth bias",
                       std::to_string(gles.depthBias) + " " + std::to_string(gles.slopeDepthBias),
                       std::to_string(metal.depthBias) + " " + std::to_string(metal.slopeDepthBias));
    for (const auto& [name, id] : gles.textures)
    {
        const auto found = metal.textures.find(name);
        if (found == metal.textures.end())
            return "texture " + name + ": read by OpenGL ES, not by Metal";
        if (!textures.Pair(id, found->second))
            return differs("texture " + name, std::to_string(id), std::to_string(found->second));
    }
    for (const auto& [name, id] : metal.textures)
        if (gles.textures.count(name) == 0)
            return "texture " + name + ": read by Metal, not by OpenGL ES";
    for (const auto& [name, v] : gles.constants)
    {
        const auto found = metal.constants.find(name);
        if (found == metal.constants.end())
            return "constant " + name + ": read by OpenGL ES, not by Metal";
        const std::vector<float>& m = found->second;
        if (m.size() != v.size())
            return differs("constant " + name + " size", std::to_string(v.size()), std::to_string(m.size()));
        for (size_t i = 0; i < v.size(); ++i)
            if (!Near(v[i], m[i]))
                return differs("constant " + name + " element " + std::to_string(i), Values(v, i, 1),
                               Values(m, i, 1));
    }
    for (const auto& [name, a] : gles.attributes)
    {
        const auto found = metal.attributes.find(name);
        if (found == metal.attributes.end())
            return "attribute " + name + ": read by OpenGL ES, not by Metal";
        const DrawRecordAttribute& b = found->second;
        if (a.components != b.components || a.values.size() != b.values.size())
            return differs("attribute " + name + " layout",
                           std::to_string(a.components) + " x " + std::to_string(a.values.size()),
                           std::to_string(b.components) + " x " + std::to_string(b.values.size()));
        for (size_t i = 0; i < a.values.size(); ++i)
            if (!Near(a.values[i], b.values[i]))
            {
                const size_t vertex = i / (size_t)a.components;
                return differs("attribute " + name + " of drawn vertex " + std::to_string(vertex),
                               Values(a.values, vertex * a.components, a.components),
                               Values(b.values, vertex * b.components, b.components));
            }
    }
    return "";
}
} // namespace DrawRecordComparison
