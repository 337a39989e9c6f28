#pragma once
// Turning one GLSL program text (shared code plus "#ifdef VERTEX", "#ifdef FRAGMENT", ... blocks)
// into one self-contained source per stage, patched for the running driver. Byte-wise; no
// characters beyond ASCII are interpreted.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

// Stage texts of one program; an empty text is an absent stage. Hull is the tessellation control
// stage, domain the tessellation evaluation stage.
struct GlslStageSources
{
    core::string vertex;
    core::string fragment;
    core::string geometry;
    core::string hull;
    core::string domain;
};

GlslStageSources SplitGlslStages(const core::string& text);
// Whether the source text holds `what` anywhere.
bool GlslTextContains(const core::string& text, const char* what);

// What the fragment patch needs of the device.
struct GlslPatchOptions
{
    int32_t apiLevel = 0;
    // Not OpenGL ES 2.0, or a Tegra or Adreno GPU: the default precision may be highp.
    bool hasNonES2OrTegraOrAdreno = false;
};

// On OpenGL ES 2.0 a text that states a float precision anywhere gets a default float precision
// statement right after its leading blank and preprocessor lines; other levels and texts unchanged.
core::string PatchGlslFragmentSource(const core::string& text, const GlslPatchOptions& options);

// True when the text contains "texture2D" or "tex2D" anywhere, comments included.
bool VertexProgramUsesTextures(const core::string& text);
