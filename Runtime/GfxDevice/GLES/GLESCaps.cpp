/*
 * Fills a GraphicsCaps record with what the current OpenGL or OpenGL ES context can do, judging by
 * its level, extensions, integer queries and resolved entry points. InitGraphicsCapsGLES goes
 * first: it stores the level, the clamp switch, the driver strings and the GPU family, then
 * derives features, limits and texture formats from them. InitRenderTextureCapsGLES follows on the
 * same record, since it reads those results, and tests many formats by building a small
 * framebuffer. Later steps use earlier answers, so their order matters. Both also write the shared
 * render-texture device caps.
 */
#include "Runtime/GfxDevice/GLES/GLESCaps.h"

#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/GfxDevice/GLES/GLESApi.h"
#include "Runtime/GfxTypes/RenderTextureDeviceCaps.h"

namespace
{
// Null until InitGraphicsCapsGLES runs on the process's record. It points into that record and
// owns nothing.
GraphicsCapsGLES* s_CapsGLES = nullptr;

constexpr GLenum kGLMaxSamplesIMG = 0x9135;
constexpr GLenum kGLStereo = 0x0C33;
constexpr GLenum kGLSRGBAlphaEXT = 0x8C42;
// Desktop GL only.
constexpr GLenum kGLMaxTransformFeedbackBuffersQuery = 0x8E70;

// Expects low <= high. It is used on driver answers, so a zero or an unexpectedly large value
// still lands in the range the caller names.
int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}

// The number a text begins with; 0 when it begins with none.
int32_t LeadingNumber(const char* text)
{
    int32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
    {
        // Stops before the multiplication can overflow: with value at most 100000 the next step
        // gives at most 1000009. For example "12345678" stops at 123456, while "3.2" ends at the
        // dot and gives 3.
        if (value > 100000)
            break;
        value = value * 10 + (*text - '0');
    }
    return value;
}

// Short-hand for extension lookups during init. It holds only a reference, so it must not outlive
// the GLESApi it was made from.
struct Extensions
{
    const GLESApi& api;
    bool Has(const char* name) const { return api.HasGLExtension(name); }
    // True as soon as one name is found, so the order of the names does not change the answer. An
    // empty list gives false.
    bool Any(std::initializer_list<const char*> names) const
    {
        for (const char* name : names)
            if (api.HasGLExtension(name))
                return true;
        return false;
    }
};
} // namespace

GraphicsCapsGLES& GetGraphicsCapsGLES()
{
    // The fallback is the same object the pointer names once it is published, so callers that ask
    // before init and after it reach one record.
    return s_CapsGLES != nullptr ? *s_CapsGLES : GetGraphicsCaps().gles;
}

// The level decides first: desktop and ES 3 levels have these textures without an extension. For
// the remaining levels the clamp answers no, and only an unclamped context gets as far as the
// extension lookup. Both init functions call this, so texture and render-texture formats rest on
// the same answer.
bool HasRGTextures(const GLESApi& api, int32_t level, bool forceClamped)
{
    if (IsGLESLevelDesktop(level))
        return true;
    if (IsGLESLevelES3(level) || forceClamped)
        return IsGLESLevelES3(level);
    return api.HasGLExtension("GL_EXT_texture_rg") || api.HasGLExtension("GL_ARB_texture_rg");
}

bool HasMultisampledRenderToTexture(const GLESApi& api, bool forceClamped)
{
    if (forceClamped)
        return false;
    return api.HasGLExtension("GL_EXT_multisampled_render_to_texture") ||
           api.HasGLExtension("GL_IMG_multisampled_render_to_texture");
}

bool HasS3TC(const GLESApi& api, bool forceClamped)
{
    if (forceClamped)
        return false;
    return api.HasGLExtension("GL_EXT_texture_compression_s3tc") ||
           api.HasGLExtension("WEBGL_compressed_texture_s3tc") ||
           api.HasGLExtension("WEBKIT_WEBGL_compressed_texture_s3tc");
}

// Answers from the level and the extensions alone. InitGraphicsCapsGLES combines the result with a
// check that glTexStorage2D resolved, and other callers need that check too.
// caps.driverGLESMajorVersion must already be set, so ParseGLVersionString has to run before this.
bool HasTextureStorage(const GLESApi& api, const GraphicsCapsGLES& caps, int32_t level, bool forceClamped)
{
    if (level >= 10 && level <= 13)
        return true;
    // One test covers two cases: an ES 3 level returns true, and a clamped context of another
    // level returns false without looking at extensions.
    if (IsGLESLevelES3(level) || forceClamped)
        return IsGLESLevelES3(level);
    if (api.HasGLExtension("GL_ARB_texture_storage"))
        return true;
    if (!api.HasGLExtension("GL_EXT_texture_storage"))
        return false;
    // An ES 2 context that has the EXT extension but not GL_APPLE_texture_max_level is accepted
    // only when the driver itself reports a newer ES. A version string of "OpenGL ES 3.0" gives 3
    // and passes; "OpenGL ES 2.0" gives 2 and fails.
    if (IsGLESLevelES2(level) && !api.HasGLExtension("GL_APPLE_texture_max_level"))
        return caps.driverGLESMajorVersion > 2;
    return true;
}

bool HasDrawBuffers(const GLESApi& api, int32_t level)
{
    if (IsGLESLevelES3(level) || IsGLESLevelDesktop(level))
        return true;
    // On ES 2 the NV route needs both extensions: one supplies the call that selects several
    // buffers, the other the extra colour attachments to select.
    if (IsGLESLevelES2(level))
        return api.HasGLExtension("WEBGL_draw_buffers") ||
               (api.HasGLExtension("GL_NV_draw_buffers") && api.HasGLExtension("GL_NV_fbo_color_attachments"));
    return false;
}

// Splits the version text at spaces. "OpenGL ES 3.2 build 7" gives major version 3 and detail
// "build 7", and the full text is kept as it is. "4.1 Metal" does not begin with "OpenGL", so the
// major version stays 0, the detail stays "n/a" and the full version becomes "OpenGL 4.1 Metal".
// Null counts as empty text. The version pointer must not point into the output strings, because
// detail is overwritten before the text is read.
void ParseGLVersionString(const char* version, core::string& fullVersion, core::string& detail,
                          int32_t& driverGLESMajorVersion)
{
    detail = "n/a";
    driverGLESMajorVersion = 0;
    const char* text = version != nullptr ? version : "";
    // At most four parts; empty parts are skipped and the fourth is the whole rest.
    core::string parts[4];
    int32_t count = 0;
    const char* cursor = text;
    while (*cursor != 0 && count < 4)
    {
        while (*cursor == ' ')
            ++cursor;
        // Trailing spaces end here without adding an empty part, so "OpenGL ES 3.0 " counts three
        // parts and the detail stays "n/a".
        if (*cursor == 0)
            break;
        // The fourth part takes the remaining text with its spaces, so a driver detail of several
        // words stays in one piece.
        if (count == 3)
        {
            parts[count++] = cursor;
            break;
        }
        const char* end = std::strchr(cursor, ' ');
        if (end == nullptr)
            end = cursor + std::strlen(cursor);
        parts[count++] = core::string(cursor, static_cast<size_t>(end - cursor));
        cursor = end;
    }
    // Needs the exact words "OpenGL" and "ES" and a third part to read the number from. "OpenGL
    // ES-CM 1.1" has "ES-CM" as its second part, so its major version stays 0.
    if (count > 2 && parts[0] == "OpenGL" && parts[1] == "ES")
    {
        driverGLESMajorVersion = LeadingNumber(parts[2].c_str());
        if (count == 4)
            detail = parts[3];
    }
    if (count > 0 && parts[0] == "OpenGL")
        fullVersion = text;
    else
        fullVersion = core::string("OpenGL ") + text;
}

// Finds the GPU family by case-sensitive substring search in the driver strings; null strings
// match nothing. Vivante is looked for in the vendor string, the other families in the renderer
// string. Several flags can be true together, so callers must not treat the families as exclusive.
void SetGLESVendorFlags(GraphicsCaps& caps, const char* renderer, const char* vendor)
{
    GraphicsCapsGLES& g = caps.gles;
    const char* r = renderer != nullptr ? renderer : "";
    const char* v = vendor != nullptr ? vendor : "";
    g.isPowerVR = std::strstr(r, "PowerVR") != nullptr;
    g.isMali = std::strstr(r, "Mali") != nullptr;
    g.isAdreno = std::strstr(r, "Adreno") != nullptr;
    g.isTegra = std::strstr(r, "Tegra") != nullptr;
    g.isIntel = std::strstr(r, "Intel") != nullptr;
    g.isAMD = std::strstr(r, "AMD") != nullptr || std::strstr(r, "ATI") != nullptr;
    g.isVivante = std::strstr(v, "Vivante") != nullptr;
    // Every GPU of the platform the backend was written for is treated as PowerVR.
    g.isPowerVR = true;
    caps.usesDontCareLoads = true;
    g.dontCareAsInvalidate = g.isAdreno;
    // Reads isPowerVR after it was set to true above, so this flag comes out true for every
    // renderer, as does isPowerVROrAdreno. An Adreno therefore has both dontCareAsInvalidate and
    // dontCareAsClear set.
    g.dontCareAsClear = g.isPowerVR || g.isMali;
    g.canRenderToMipLevels = true;
    g.isPowerVROrAdreno = g.isPowerVR || g.isAdreno;
}

// Estimates video memory as a quarter of the physical memory, rounded up to a power of two first.
// 3000 MB rounds to 4096 and gives 1024; exactly 4096 also gives 1024. Zero or a negative size
// gives 0, which the caller takes as unknown.
float ComputeVideoMemoryMB(int32_t physicalMemoryMB)
{
    if (physicalMemoryMB <= 0)
        return 0.0f;
    // 64 bits are needed because sizes above 2^30 round up to 2^31, which does not fit in int32_t.
    int64_t rounded = 1;
    while (rounded < physicalMemoryMB)
        rounded <<= 1;
    return static_cast<float>(rounded) / 4.0f;
}

// Needs a current context, because limits and strings are asked from the driver as it goes. The
// usual pattern for a feature is: present by level, or by extension unless clamped, and in many
// cases only when its entry point resolved. Some limits are written only when their feature is on;
// otherwise they keep the value the record came with.
void InitGraphicsCapsGLES(const GLESApi& api, GraphicsCaps& caps, int32_t level)
{
    GraphicsCapsGLES& g = caps.gles;
    // Only the process's record is published; a scratch record (tests, probes) is filled alone.
    if (&caps == &GetGraphicsCaps())
        s_CapsGLES = &g;
    const Extensions ext{api};
    const bool es2 = IsGLESLevelES2(level);
    const bool es3 = IsGLESLevelES3(level);
    const bool es31 = IsGLESLevelES31(level);
    const bool es = IsGLESLevelES(level);
    const bool desktop = IsGLESLevelDesktop(level);
    // Kept for InitRenderTextureCapsGLES, which gets no level of its own and reads this field.
    g.apiLevel = level;

    // 1. Versions and the shader level.
    if (es2)
    {
        // Written as constants because ES 2 has no GL_MAJOR_VERSION or GL_MINOR_VERSION query;
        // asking there would only raise an error.
        g.glMajorVersion = 2;
        g.glMinorVersion = 0;
    }
    else
    {
        g.glMajorVersion = api.GetInteger(GL_MAJOR_VERSION);
        g.glMinorVersion = api.GetInteger(GL_MINOR_VERSION);
    }
    caps.defaultVertexChannels = 4;
    caps.reservedBackendValue0 = 0;
    caps.reservedBackendValue1 = 0;
    // Levels 3, 4 and 11 to 13 give 50, levels 2 and 6 to 10 give 40, and any other level, such as
    // 1 or 5, gives 30.
    caps.shaderCapsLevel = (level == 3 || level == 4 || (level >= 11 && level <= 13)) ? 50
                           : (level == 2 || (level >= 6 && level <= 10))            ? 40
                                                                                     : 30;

    // 2. Strings.
    caps.vendorString = api.GetDriverString(0);
    caps.rendererString = api.GetDriverString(1);
    caps.versionString = api.GetDriverString(2);
    // The switch turns off many extension lookups, so a context falls back to what its level
    // gives. It does not cover every lookup: those without a clamp test still answer from the
    // driver. The value is stored because the render-texture pass must clamp in the same way.
    const bool clamped = HasCommandLineArgument("force-clamped");
    g.forceClamped = clamped;
    // Has to come before the texture storage checks, which read driverGLESMajorVersion.
    ParseGLVersionString(caps.versionString.c_str(), caps.fullVersionString, caps.driverVersionDetail,
                         g.driverGLESMajorVersion);

    // 3, 4. Conventions, the back buffer's colour format and the GPU family.
    caps.usesOpenGLConventions = true;
    // Resets the field first, so the second call further down starts fresh. Red, green and blue
    // bits of 5, 6 and 5 give 4; 8, 8 and 8 leave 0. Testing es first keeps these bit queries away
    // from desktop contexts, where core profiles no longer have them.
    auto decideBackBufferFormat = [&]() {
        g.backBufferColorFormat = 0;
        if (es && api.GetInteger(GL_RED_BITS) == 5 && api.GetInteger(GL_GREEN_BITS) == 6 &&
            api.GetInteger(GL_BLUE_BITS) == 5)
            g.backBufferColorFormat = 4;
    };
    decideBackBufferFormat();
    // Must follow the string queries and precede the steps that test a family: depth-stencil
    // textures, draw buffers, read formats, skinning buffers and ETC2.
    SetGLESVendorFlags(caps, caps.rendererString.c_str(), caps.vendorString.c_str());
    caps.forwardLoopFlag = false;
    caps.hasViewportClear = true;

    // 5. Memory, stereo, labels and NVIDIA extensions.
    const float videoMemory = ComputeVideoMemoryMB(GetPhysicalMemoryMB());
    // When the memory size is unknown, the value already in the record is kept instead of being
    // replaced by 0.
    if (videoMemory > 0.0f)
        caps.videoMemoryMB = videoMemory;
    // The level is tested first, so the stereo query, which ES does not know, goes to desktop
    // contexts only.
    caps.hasStereo = desktop && api.GetInteger(kGLStereo) == 1;
    g.hasDebugOutputA = g.hasDebugOutputB = g.hasDebugOutputC = false;
    // The label slots call glLabelObjectEXT or glObjectLabel: only on when the function resolved.
    g.hasDebugLabel = (ext.Has("GL_EXT_debug_label") || ext.Has("GL_KHR_debug")) && api.glObjectLabel != nullptr;
    g.hasNVDepthNonlinear = !clamped && ext.Has("GL_NV_depth_nonlinear");
    g.hasNVCoverageSample = !clamped && ext.Has("GL_NV_coverage_sample");
    g.hasKHRDebug = ext.Has("GL_KHR_debug") && api.glDebugMessageCallback != nullptr &&
                    api.glDebugMessageControl != nullptr;

    // 6. Compute.
    caps.hasComputeShaders = (level >= 11 && level <= 13) || es31 ||
                             (!clamped && ext.Has("GL_ARB_compute_shader") &&
                              ext.Has("GL_ARB_shader_image_load_store") &&
                              ext.Has("GL_ARB_shader_storage_buffer_object"));
    if (caps.hasComputeShaders && api.glDispatchCompute == nullptr)
        caps.hasComputeShaders = false;
    if (caps.hasComputeShaders)
    {
        // The ranges cap what the driver reports: 96 storage buffer bindings become 24, and 16
        // atomic counter bindings become 8. Without compute support neither field is written.
        g.maxShaderStorageBufferBindings = Clamp(api.GetInteger(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS), 0, 24);
        g.maxAtomicCounterBufferBindings = Clamp(api.GetInteger(GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS), 0, 8);
    }

    // 7. Draw features; a feature whose entry point did not resolve stays off.
    g.hasDrawIndirect = ((level >= 8 && level <= 13) || es31 || (!clamped && ext.Has("GL_ARB_draw_indirect"))) &&
                        api.glDrawArraysIndirect != nullptr;
    g.hasDrawBaseVertex = (desktop || (es && !clamped &&
                                       ext.Any({"GL_EXT_draw_elements_base_vertex",
                                                "GL_OES_draw_elements_base_vertex"})) ||
                           (!es && ext.Has("GL_ARB_draw_elements_base_vertex"))) &&
                          api.glDrawElementsBaseVertex != nullptr;
    g.hasMultiDrawIndirect = (level >= 11 && level <= 13) ||
                             (!clamped && ext.Any({"GL_EXT_multi_draw_indirect", "GL_ARB_multi_draw_indirect"}));
    caps.hasInstancing =
        (desktop || es3 ||
         (!clamped && ext.Any({"GL_NV_draw_instanced", "GL_EXT_draw_instanced", "GL_ARB_draw_instanced"}))) &&
        api.glDrawArraysInstanced != nullptr;

    // 8. The log.
    PrintToConsole("Renderer: %s\n", caps.rendererString.c_str());
    PrintToConsole("Vendor:   %s\n", caps.vendorString.c_str());
    PrintToConsole("Version:  %s\n", caps.versionString.c_str());
    PrintToConsole("GLES:     %d\n", g.driverGLESMajorVersion);
    core::string extensions = api.GetExtensionsString();
    if (extensions.empty())
        PrintToConsole("glGetString(GL_EXTENSIONS) - failure\n");
    else
    {
        for (char& c : extensions)
            if (c == ' ')
                c = '\n';
        PrintLinesToConsole(extensions.c_str());
    }

    // 9, 10.
    g.directStateAccess = level == 13                              ? 2
                          : clamped                                ? 0
                          : ext.Has("GL_ARB_direct_state_access")  ? 2
                          : ext.Has("GL_EXT_direct_state_access")  ? 1
                                                                   : 0;
    // The ES 2 extension gives its half-float type another enum value than the one in core OpenGL
    // and ES 3, so the two cannot be swapped.
    g.halfFloatType = es2 ? GL_HALF_FLOAT_OES : GL_HALF_FLOAT;
    g.sRGBColorFormat = es2 ? kGLSRGBAlphaEXT : GL_SRGB8_ALPHA8;
    // The IMG extension has its own token for the sample limit. The choice must be made before the
    // multisampling step below, which sends this token to the driver.
    g.maxSamplesQuery = ext.Has("GL_IMG_multisampled_render_to_texture") ? kGLMaxSamplesIMG : GL_MAX_SAMPLES;
    g.hasCopyBuffer = (desktop || es3 || (!clamped && ext.Has("GL_ARB_copy_buffer"))) &&
                      api.glCopyBufferSubData != nullptr;
    // Depends on hasCopyBuffer from the line above, including its entry point check, so the copy
    // target is chosen only where buffer copies work.
    g.bufferUploadTarget = g.hasCopyBuffer ? kGLBufferCopyWrite : kGLBufferArray;

    // 11. Multisampling.
    caps.hasMultiSampleAutoResolve = HasMultisampledRenderToTexture(api, clamped);
    // In the other branch automatic resolve counts as multisampling by itself, so
    // hasMultiSampleAutoResolve has to be decided first. If neither flag is set, maxSamples is not
    // written.
    if ((level >= 2 && level <= 4) || desktop)
        caps.hasMultiSample = true;
    else
        caps.hasMultiSample = caps.hasMultiSampleAutoResolve ||
                              (!clamped && ext.Any({"GL_ARB_framebuffer_object", "GL_APPLE_framebuffer_multisample"})) ||
                              (ext.Has("GL_NV_framebuffer_multisample") && ext.Has("GL_NV_framebuffer_blit"));
    if (caps.hasMultiSample || caps.hasMultiSampleAutoResolve)
        g.maxSamples = api.GetInteger(static_cast<GLenum>(g.maxSamplesQuery));

    // 12. sRGB.
    g.hasSRGBTextures = desktop || es3 || (!clamped && ext.Any({"GL_EXT_sRGB", "GL_EXT_texture_sRGB"}));
    g.hasSRGBDecode = !clamped && ext.Has("GL_EXT_texture_sRGB_decode");
    g.hasSRGBCompressedS3TC = (desktop && HasS3TC(api, clamped)) || ext.Has("GL_NV_sRGB_formats");
    g.hasPVRTCsRGB = es && ext.Has("GL_EXT_pvrtc_sRGB");

    // 13. Texture features.
    caps.hasMipLevelBias = desktop;
    caps.hasTextureMaxLevel = !es2 || ext.Has("GL_APPLE_texture_max_level");
    g.isNotES2 = !es2;
    // ES 2 accepts other than power-of-two sizes even without the extension, but only without
    // mipmaps and with clamped coordinates. The answer is therefore 1 at the least and 2 where the
    // sizes are unrestricted. The render-texture value further down copies this one.
    if (desktop || es3)
        caps.npotSupport = 2;
    else if (clamped)
        caps.npotSupport = 1;
    else
        caps.npotSupport = ext.Any({"GL_OES_texture_npot", "GL_ARB_texture_non_power_of_two"}) ? 2 : 1;
    g.hasTextureStorage = HasTextureStorage(api, g, level, clamped) && api.glTexStorage2D != nullptr;
    g.hasMultisampleTextures = desktop || es31 || (!clamped && ext.Has("GL_ARB_texture_multisample"));
    g.textureStorageFromExtension = es2 && HasTextureStorage(api, g, 1, clamped) && api.glTexStorage2D != nullptr;

    // 14. Swizzles.
    if ((level >= 2 && level <= 4) || desktop)
        g.textureSwizzleSupport = 2;
    else if ((es2 || level == 5) && clamped)
        g.textureSwizzleSupport = 0;
    else if (ext.Any({"GL_ARB_texture_swizzle", "GL_EXT_texture_swizzle"}))
        g.textureSwizzleSupport = 2;
    else if (ext.Any({"GL_APPLE_texture_format_BGRA8888", "GL_EXT_texture_format_BGRA8888"}))
        g.textureSwizzleSupport = 1;
    else
        g.textureSwizzleSupport = ext.Has("GL_IMG_texture_format_BGRA8888") ? 1 : 0;
    g.isNotDesktop = !desktop;

    // 15.
    caps.has3DTextures = (!es2 || ext.Has("GL_OES_texture_3D")) && api.glTexImage3D != nullptr;
    g.hasHalfFloatLinearFilter = !es2 || ext.Any({"GL_OES_texture_half_float_linear", "GL_ARB_texture_float"});
    if (es)
    {
        // Asked by extension even on ES 3, where linear filtering of 32-bit float textures is
        // still optional. Half-float filtering is part of ES 3, which is why the line above
        // accepts the level.
        g.hasFloatLinearFilter = ext.Any({"GL_OES_texture_float_linear", "GL_ARB_texture_float"});
        g.isDesktopContext = HasCommandLineArgument("force-desktop-glcontext");
    }
    else
    {
        g.hasFloatLinearFilter = true;
        g.isDesktopContext = true;
    }

    // 16.
    caps.reservedValue = 0;
    g.hasStencilTexturing = (level >= 11 && level <= 13) || es31 || (!clamped && ext.Has("GL_ARB_stencil_texturing"));
    g.hasSamplerObjects = ((level >= 7 && level <= 13) || es3 || (!clamped && ext.Has("GL_ARB_sampler_objects"))) &&
                          api.glBindSampler != nullptr && api.glGenSamplers != nullptr;
    g.hasInternalFormatQuery = (level >= 11 && level <= 13) || (!clamped && ext.Has("GL_ARB_internalformat_query2"));

    // 17. Limits.
    const int32_t units = Clamp(api.GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), 0, kGLMaxTextureUnits);
    caps.maxTextureUnits = caps.maxTextureImageUnits = caps.maxTextureCoords = units;
    // ES 2 allows a driver to report 0 vertex texture units, so this cannot be taken from the
    // level.
    g.hasVertexTextureUnits = api.GetInteger(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS) > 0;
    caps.maxTextureSize = api.GetInteger(GL_MAX_TEXTURE_SIZE);
    caps.maxCubeMapSize = api.GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    caps.maxAnisotropy = 1;
    if ((!clamped && ext.Has("GL_EXT_texture_filter_anisotropic")) || ext.Has("WEBKIT_EXT_texture_filter_anisotropic"))
    {
        // Keeps 1 if the query function is missing or writes nothing.
        GLfloat maxAnisotropy = 1.0f;
        if (api.glGetFloatv != nullptr)
            api.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
        // The range test runs before the cast, because converting NaN or a huge float to an
        // integer is undefined. 16.0 gives 16; 0.5, NaN and 4096.0 all give 1, which also leaves
        // hasAnisoFilter false.
        caps.maxAnisotropy = maxAnisotropy >= 1.0f && maxAnisotropy < 1024.0f ? static_cast<int32_t>(maxAnisotropy) : 1;
    }
    caps.hasAnisoFilter = caps.maxAnisotropy > 1;
    decideBackBufferFormat();

    // 18. Render textures.
    caps.hasRenderTextures = true;
    // Render-texture rows run bottom-up as the screen's do (a Metal device of the same process clears it).
    GetRenderTextureDeviceCaps().textureCoordsBottomUp = true;
    caps.hasMipmappedRenderTextures = true;
    caps.hasRenderToCubemap = true;
    caps.hasRenderTo3D = caps.has3DTextures && caps.hasComputeShaders;
    // Level 5 is left out of the range and gets false unless it counts as ES 2. On ES 2 an Adreno
    // must also report cube map depth textures before the packed format is trusted for sampling.
    if (level >= 2 && level <= 13 && level != 5)
        caps.hasDepthStencilTextures = true;
    else if (es2)
        caps.hasDepthStencilTextures = ext.Any({"GL_OES_packed_depth_stencil", "GL_EXT_packed_depth_stencil"}) &&
                                       (!g.isAdreno || ext.Has("GL_OES_depth_texture_cube_map"));
    else
        caps.hasDepthStencilTextures = false;
    caps.hasPackedDepthStencil = !es2 || ext.Any({"GL_OES_packed_depth_stencil", "GL_EXT_packed_depth_stencil"});
    caps.hasPackedDepthStencil2 = caps.hasPackedDepthStencil;

    // 19. Framebuffers.
    g.hasInvalidateFramebuffer =
        ((level >= 11 && level <= 13) || es3 ||
         (!clamped && ext.Any({"GL_ARB_invalidate_subdata", "GL_EXT_discard_framebuffer"}))) &&
        api.glInvalidateFramebuffer != nullptr;
    // Separates plain blits from multisample resolves. GL_APPLE_framebuffer_multisample brings a
    // resolve but no general blit, so it raises only hasMultisampleBlit.
    if (desktop || es3)
        g.hasFramebufferBlit = g.hasMultisampleBlit = true;
    else if (clamped)
    {
        g.hasFramebufferBlit = false;
        g.hasMultisampleBlit = ext.Has("GL_APPLE_framebuffer_multisample");
    }
    else if (es2 && ext.Has("GL_NV_framebuffer_blit") && ext.Has("GL_NV_read_buffer"))
        g.hasFramebufferBlit = g.hasMultisampleBlit = true;
    else
    {
        g.hasFramebufferBlit = ext.Has("GL_ARB_framebuffer_blit");
        g.hasMultisampleBlit = g.hasFramebufferBlit || ext.Has("GL_APPLE_framebuffer_multisample");
    }
    if (api.glBlitFramebuffer == nullptr)
        g.hasFramebufferBlit = false;
    g.hasMultisampleBlitScaled = !clamped && ext.Has("GL_EXT_framebuffer_multisample_blit_scaled");
    // Older desktop OpenGL calls a framebuffer incomplete when its draw buffer names an empty
    // colour attachment, as happens with a depth-only target. Intel and AMD get the flag even when
    // the compatibility extension is present.
    g.needsExplicitNoneDrawBuffer = desktop && (!ext.Has("GL_ARB_ES2_compatibility") || g.isIntel || g.isAMD);
    g.hasDrawBuffers = HasDrawBuffers(api, level) && api.glDrawBuffers != nullptr;
    g.hasDepth24 = !es2 || ext.Has("GL_OES_depth24");
    caps.hasNonES2Features = !es2;
    // Without draw buffers the driver is not asked and the count is 1. Otherwise a report of 0
    // becomes 1 and a report of 16 becomes 8.
    caps.maxMRTs = g.hasDrawBuffers ? Clamp(api.GetInteger(GL_MAX_COLOR_ATTACHMENTS), 1, 8) : 1;
    caps.npotRenderTextureSupport = caps.npotSupport;
    caps.isGLES2 = es2;
    caps.deviceLayerFlag = desktop;

    // 20.
    g.hasImplementationReadFormat =
        es || (((level >= 9 && level <= 13) || (!clamped && ext.Has("GL_ARB_ES2_compatibility"))) && !g.isIntel);
    g.hasSRGBWriteControl =
        desktop || (!clamped && ext.Any({"GL_EXT_sRGB_write_control", "GL_ARB_framebuffer_sRGB"}));
    caps.renderLoopFlag = false;
    g.hasES2Shaders = (level >= 9 && level <= 13) || es || (!clamped && ext.Has("GL_ARB_ES2_compatibility"));
    caps.maxRenderTextureSize = api.GetInteger(GL_MAX_RENDERBUFFER_SIZE);

    // 21. Depth.
    if (!es2 || ext.Any({"GL_OES_depth_texture", "GL_GOOGLE_depth_texture", "WEBGL_depth_texture",
                         "GL_WEBGL_depth_texture"}))
    {
        caps.hasDepthTextures = true;
        caps.hasDepthStencilRenderTextures = caps.hasDepthStencilTextures;
    }
    else
    {
        caps.hasDepthTextures = ext.Has("GL_ARB_depth_texture");
        caps.hasDepthStencilRenderTextures = caps.hasDepthStencilTextures;
    }
    caps.hasNativeShadowMaps = !es2 || ext.Has("GL_EXT_shadow_samplers");
    caps.hasShadowMaps = caps.hasNativeShadowMaps;
    caps.shadowFlag = desktop;
    // Cascades stay on desktop OpenGL; phone GPUs draw one cascade.
    caps.hasShadowCascades = desktop;
    // Directional shadows are collected in screen space exactly where cascades exist: a single
    // cascade is sampled straight from the map.
    caps.hasScreenSpaceShadows = caps.hasShadowCascades;
    // Every GPU of this platform filters soft shadows fast enough.
    caps.softShadowsDisabled = false;
    // Comparison sampling filters depth maps on every GPU here, so neither rule is needed.
    caps.forbidShadowMapFiltering = false;
    caps.forceShadowMapFiltering = false;
    // Float colour targets exist on OpenGL ES 3: point-light cubes store distances in them.
    caps.pointShadowFormatZero = false;
    // Depth precision of OpenGL ES depth buffers wants twice the spot bias.
    caps.doubleSpotShadowBias = true;
    // The deferred paths: ES 3 copies the depth buffer into a depth texture (framebuffer blit),
    // ES 2 cannot. The light passes read that texture's depth through a sampler object without
    // comparison, so a context without sampler objects cannot sample it. Depth textures compare
    // against the same depth values the casters wrote, so no bias. The G-buffer's colour targets
    // follow the colour space through the sRGB formats, not a write switch. Half-float targets
    // blend on ES 3, so HDR works with deferred shading. Directional maps are collected into a
    // screen-space mask per camera, so caching them saves nothing. The light meshes use the
    // ordinary attribute slots. Every GPU here is treated as PowerVR, whose tile-based GPUs remove
    // hidden surfaces themselves.
    caps.canSampleDepthBuffer = !es2 && caps.hasDepthTextures && g.hasSamplerObjects;
    caps.needsShadowCasterDepthBias = false;
    caps.hasGBufferSRGBWrite = false;
    caps.hasHDRDeferred = !es2;
    caps.cachesDirectionalShadows = false;
    caps.lightMeshesUseAltAttributes = false;
    caps.hasHiddenSurfaceRemoval = g.isPowerVR;

    // 22. Buffers.
    g.hasMapBuffer = desktop || (!clamped && ext.Any({"GL_OES_mapbuffer", "GL_ARB_vertex_buffer_object"}));
    if (desktop || es3)
        g.hasMapBufferRange = caps.hasHalfFloatVertices = true;
    else if (clamped)
        g.hasMapBufferRange = caps.hasHalfFloatVertices = false;
    else
    {
        g.hasMapBufferRange = ext.Any({"GL_EXT_map_buffer_range", "GL_ARB_map_buffer_range"});
        caps.hasHalfFloatVertices = ext.Has("GL_OES_vertex_half_float");
    }
    if (api.glMapBufferRange == nullptr)
        g.hasMapBufferRange = false;
    // ES 3 is exempt because its core has only glMapBufferRange, so an unresolved glMapBuffer is
    // ordinary there.
    if (api.glMapBuffer == nullptr && !es3)
        g.hasMapBuffer = false;
    g.useVertexArrayObjects = (es31 || desktop) && api.glGenVertexArrays != nullptr;
    g.hasIndirectParameters = !clamped && ext.Has("GL_ARB_indirect_parameters");
    g.hasQueryBufferObject = (level >= 12 && level <= 13) ||
                             (!clamped && ext.Any({"GL_ARB_query_buffer_object", "GL_AMD_query_buffer_object"}));

    // 23.
    g.hasES2Compatibility = desktop && ext.Has("GL_ARB_ES2_compatibility");
    g.hasES3Compatibility = desktop && ext.Has("GL_ARB_ES3_compatibility");
    g.hasES31Compatibility = desktop && ext.Has("GL_ARB_ES3_1_compatibility");
    g.hasNonES2OrTegraOrAdreno = !es2 || g.isTegra || g.isAdreno;
    caps.isOpenGLES = es;
    g.reservedFloat = 0.0f;

    // 24. Program variants.
    for (core::string& tag : g.shaderRequirementTags)
        tag.clear();
    g.shaderRequirementTagCount = 0;
    auto addTag = [&](const char* tag) { g.shaderRequirementTags[g.shaderRequirementTagCount++] = tag; };
    if (desktop)
    {
        addTag("glcore ");
        if (ext.Has("GL_ARB_ES2_compatibility"))
            addTag("gles ");
        if (ext.Has("GL_ARB_ES3_compatibility"))
            addTag("gles3 ");
    }
    else if (es2)
        addTag("gles ");
    else if (es3)
        addTag("gles3 ");
    g.reservedFlag = false;

    // 25. Shader stages.
    const bool stagesClamped = clamped && level != 4;
    g.hasGeometryShaders = desktop || (!stagesClamped && ext.Any({"GL_ARB_geometry_shader4", "GL_OES_geometry_shader",
                                                                  "GL_EXT_geometry_shader"}));
    g.hasTessellationShaders =
        (level >= 8 && level <= 13) ||
        (!stagesClamped &&
         ext.Any({"GL_ARB_tessellation_shader", "GL_OES_tessellation_shader", "GL_EXT_tessellation_shader"}));

    // 26, 27.
    if (es2)
        g.maxTransformFeedbackBuffers = 0;
    else if (level >= 8 && level <= 13)
        g.maxTransformFeedbackBuffers = Clamp(api.GetInteger(kGLMaxTransformFeedbackBuffersQuery), 0, 4);
    else
        g.maxTransformFeedbackBuffers = (es3 || level == 6 || level == 7) ? 1 : 0;
    if (api.glBeginTransformFeedback == nullptr)
        g.maxTransformFeedbackBuffers = 0;
    caps.hasTransformFeedback = g.maxTransformFeedbackBuffers > 0;
    // ES 2 counts in vectors of four components while the other query counts components, hence the
    // factor: 128 vectors become 512.
    g.maxVertexUniformComponents = es2 ? api.GetInteger(GL_MAX_VERTEX_UNIFORM_VECTORS) * 4
                                       : api.GetInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS);

    // 28. Uniform buffers.
    g.hasUniformBuffers = (es3 || (!clamped && ext.Has("GL_ARB_uniform_buffer_object"))) &&
                          api.glBindBufferBase != nullptr;
    // Both limits are written only when uniform buffers are on, so test hasUniformBuffers before
    // reading them. A driver that reports 84 bindings is held to 64.
    if (g.hasUniformBuffers)
    {
        g.maxUniformBlockSize = api.GetInteger(GL_MAX_UNIFORM_BLOCK_SIZE);
        g.maxUniformBufferBindings = Clamp(api.GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS), 0, 64);
    }
    g.useUniformBuffersForSkinning = g.hasUniformBuffers && !g.isAdreno;

    // 29.
    g.maxVertexAttribs = Clamp(api.GetInteger(GL_MAX_VERTEX_ATTRIBS), 0, kGLMaxVertexAttribRecords);
    g.bindBuffersToTypedTargets = g.isMali;

    // 30, 31. Blending, timers and vendor compression.
    caps.hasSeparateAlphaBlend = caps.hasBlendSubtract = caps.hasBlendReverseSubtract = true;
    caps.hasBlendMinMax = !es2 || ext.Has("GL_EXT_blend_minmax");
    caps.hasAdvancedBlend =
        !stagesClamped && ext.Any({"GL_KHR_blend_equation_advanced", "GL_NV_blend_equation_advanced"});
    g.hasLineSmoothing = desktop;
    // These start false and are set only in the unclamped branch, so a clamped context offers
    // neither format family.
    bool pvrtc = false, atc = false;
    if (!clamped)
    {
        caps.hasAdvancedBlendCoherent =
            ext.Any({"GL_KHR_blend_equation_advanced_coherent", "GL_NV_blend_equation_advanced_coherent"});
        caps.hasTimerQuery = (level >= 7 && level <= 13) ||
                             ext.Any({"GL_ARB_timer_query", "GL_NV_timer_query", "GL_EXT_disjoint_timer_query",
                                      "GL_INTEL_timer_query"});
        g.hasDisjointTimerQuery = ext.Has("GL_EXT_disjoint_timer_query");
        pvrtc = ext.Any({"GL_IMG_texture_compression_pvrtc", "WEBGL_compressed_texture_pvrtc"});
        atc = ext.Any({"GL_AMD_compressed_ATC_texture", "GL_ATI_texture_compression_atitc",
                       "WEBGL_compressed_texture_atc"});
    }
    else
    {
        caps.hasAdvancedBlendCoherent = false;
        g.hasDisjointTimerQuery = false;
        caps.hasTimerQuery = level >= 7 && level <= 13;
    }

    // 32. ASTC, ETC, float and 16-bit normalised textures.
    const bool astc = !stagesClamped && ext.Any({"GL_KHR_texture_compression_astc_ldr",
                                                 "WEBGL_compressed_texture_astc_ldr"});
    bool etc2;
    // Tested before the level, so an AMD renderer loses ETC2 even at levels 11 to 13. ETC1 can
    // still be on there through its own extension.
    if (g.isAMD)
        etc2 = false;
    else if ((level >= 11 && level <= 13) || es3)
        etc2 = true;
    else
        etc2 = !clamped && ext.Any({"GL_ARB_ES3_compatibility", "WEBGL_compressed_texture_es3"});
    // ETC2 decoders also read ETC1 data, so ETC2 support is enough by itself.
    const bool etc = (!clamped && ext.Has("GL_OES_compressed_ETC1_RGB8_texture")) ||
                     ext.Has("WEBGL_compressed_texture_etc1") || etc2;
    bool floatTextures, halfTextures;
    if (desktop || es3)
        floatTextures = halfTextures = true;
    else if (clamped)
        floatTextures = halfTextures = false;
    else
    {
        floatTextures = ext.Any({"GL_OES_texture_float", "GL_ARB_texture_float"});
        halfTextures = ext.Any({"GL_OES_texture_half_float", "GL_ARB_texture_float"});
    }
    const bool norm16 = es ? ext.Has("GL_EXT_texture_norm16") : true;

    // 33. S3TC.
    caps.hasS3TC = HasS3TC(api, clamped);
    // The general S3TC extension covers all three DXT kinds; the single-format extensions each
    // turn on only their own.
    const bool dxt1 = !clamped && (caps.hasS3TC || ext.Any({"GL_EXT_texture_compression_dxt1",
                                                            "GL_ANGLE_texture_compression_dxt1"}));
    const bool dxt3 = !clamped && (caps.hasS3TC || ext.Any({"GL_CHROMIUM_texture_compression_dxt3",
                                                            "GL_ANGLE_texture_compression_dxt3"}));
    const bool dxt5 = !clamped && (caps.hasS3TC || ext.Any({"GL_CHROMIUM_texture_compression_dxt5",
                                                            "GL_ANGLE_texture_compression_dxt5"}));

    // 34. Texture formats.
    bool* tf = caps.textureFormatSupported;
    const bool rg = HasRGTextures(api, level, clamped);
    for (int32_t f = 30; f <= 33; ++f)
        tf[f] = pvrtc;
    tf[35] = tf[36] = atc;
    for (int32_t f = 41; f <= 47; ++f)
        tf[f] = etc2;
    tf[34] = etc;
    // One- and two-channel float formats need both RG textures and the float type; entries 17 and
    // 20 need the float type alone.
    tf[15] = tf[16] = rg && halfTextures;
    tf[17] = halfTextures;
    tf[18] = tf[19] = rg && floatTextures;
    tf[20] = floatTextures;
    for (int32_t f = 48; f <= 59; ++f)
        tf[f] = astc;
    tf[10] = dxt1;
    tf[11] = dxt3;
    tf[12] = dxt5;
    tf[9] = g.textureSwizzleSupport == 2 && norm16;
    tf[14] = g.textureSwizzleSupport != 0;
    tf[8] = desktop;
    tf[2] = tf[5] = tf[6] = false;

    // 35. Random-write formats.
    for (bool& entry : caps.randomWriteFormatSupported)
        entry = false;
    if (caps.hasComputeShaders)
    {
        for (int32_t f : {0, 2, 11, 14, 17, 19})
            caps.randomWriteFormatSupported[f] = true;
        if (desktop)
            for (int32_t f : {8, 12, 13, 15, 16, 18})
                caps.randomWriteFormatSupported[f] = true;
    }

    // What ES always has or never has.
    g.hasClearDepthf = api.glClearDepthf != nullptr;
    g.hasSeparateReadDraw = es3 || desktop;
    g.hasTextureBaseLevel = es3 || desktop;
    // This flag and the next two copy final values, after missing entry points were taken into
    // account, so they must stay below the steps that decide them.
    g.hasTwoSidedStencil = caps.hasPackedDepthStencil;
    g.hasMapBufferForWrites = g.hasMapBufferRange;
    g.hasFramebufferSRGB = g.hasSRGBWriteControl;
    g.hasPolygonMode = g.hasSeamlessCubeMap = g.hasMultisampleEnable = desktop;
}

// Asks the driver directly by creating a 16 by 16 texture of the format and checking whether a
// framebuffer with it as colour target is complete. It needs a current context. The framebuffer
// binding is put back afterwards, but texture unit 0 is left active with no 2D texture bound, so
// callers must not count on their earlier texture state.
bool ProbeRenderTextureFormat(GLESApi& api, int32_t format)
{
    // The range check must come before the format translation below, which takes the number as it
    // is.
    if (format < 0 || format >= kGLRenderTextureFormatCount)
        return false;
    const GLenum internalFormat = api.GetTranslation().RenderTextureFormat(format);
    // The probe allocates through glTexStorage2D, so without that function every format it is
    // asked about counts as unsupported.
    if (internalFormat == 0 || internalFormat == kGLInvalidEnum || api.glTexStorage2D == nullptr)
        return false;
    // Drain earlier errors so that the probe's own answer is read.
    while (api.glGetError() != GL_NO_ERROR)
    {
    }
    const GLuint previousFramebuffer = static_cast<GLuint>(api.GetInteger(GL_FRAMEBUFFER_BINDING));
    GLuint framebuffer = 0, texture = 0;
    api.glGenFramebuffers(1, &framebuffer);
    api.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    api.glGenTextures(1, &texture);
    api.glActiveTexture(GL_TEXTURE0);
    api.glBindTexture(GL_TEXTURE_2D, texture);
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    api.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    api.glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat, 16, 16);
    // An unsupported internal format shows up here as an error and leaves the texture without
    // storage, so attaching it is skipped.
    bool ok = api.glGetError() == GL_NO_ERROR;
    if (ok)
    {
        api.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        ok = api.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    api.glBindTexture(GL_TEXTURE_2D, 0);
    api.glBindFramebuffer(GL_FRAMEBUFFER, previousFramebuffer);
    api.glDeleteTextures(1, &texture);
    api.glDeleteFramebuffers(1, &framebuffer);
    // Clears errors the probe caused, so that the next glGetError caller does not take them for
    // its own. The result was already stored in ok.
    while (api.glGetError() != GL_NO_ERROR)
    {
    }
    return ok;
}

// Run this after InitGraphicsCapsGLES on the same record, since it reads apiLevel, forceClamped,
// hasDepthTextures and hasNativeShadowMaps from it. Formats with a level or extension condition
// test that first and probe only when it holds, so no GL objects are made for formats already
// ruled out.
void InitRenderTextureCapsGLES(GLESApi& api, GraphicsCaps& caps)
{
    const int32_t level = caps.gles.apiLevel;
    const bool clamped = caps.gles.forceClamped;
    const bool desktop = IsGLESLevelDesktop(level);
    const bool es3 = IsGLESLevelES3(level);
    const bool es2 = IsGLESLevelES2(level);
    const bool rg = HasRGTextures(api, level, clamped);
    const bool floatBuffers =
        desktop || es3 ||
        (!clamped && (api.HasGLExtension("GL_EXT_color_buffer_float") || api.HasGLExtension("GL_ARB_texture_float") ||
                      api.HasGLExtension("WEBGL_color_buffer_float")));
    // Kept apart from floatBuffers because on ES 2 a driver may render to half-float targets and
    // not to full-float ones.
    const bool halfBuffers =
        desktop || es3 ||
        (!clamped && (api.HasGLExtension("GL_EXT_color_buffer_half_float") || api.HasGLExtension("GL_ARB_texture_float")));
    const bool rgb10a2 = es2 ? api.HasGLExtension("GL_EXT_texture_type_2_10_10_10_REV") : true;

    bool* rt = caps.renderTextureFormatSupported;
    rt[0] = true;
    // Entries 1 and 3 are depth and shadow targets, taken from the earlier results; the probe
    // attaches its texture as a colour target and could not judge them.
    rt[1] = caps.hasDepthTextures;
    rt[3] = caps.hasNativeShadowMaps;
    for (int32_t f : {4, 5, 6})
        rt[f] = ProbeRenderTextureFormat(api, f);
    rt[14] = rg && floatBuffers && ProbeRenderTextureFormat(api, 14);
    rt[12] = rg && floatBuffers && ProbeRenderTextureFormat(api, 12);
    rt[11] = floatBuffers && ProbeRenderTextureFormat(api, 11);
    rt[15] = rg && halfBuffers && ProbeRenderTextureFormat(api, 15);
    rt[13] = rg && halfBuffers && ProbeRenderTextureFormat(api, 13);
    rt[2] = halfBuffers && ProbeRenderTextureFormat(api, 2);
    rt[8] = rgb10a2 && ProbeRenderTextureFormat(api, 8);
    for (int32_t f : {17, 18, 19})
        rt[f] = !es2 && ProbeRenderTextureFormat(api, f);
    // Follows the RG texture answer without a probe, unlike entries 11 to 15, which must also pass
    // the framebuffer test.
    rt[16] = rg;
    rt[10] = false;
    // Render-texture rows run bottom-up as the screen's do (a Metal device made before clears it).
    GetRenderTextureDeviceCaps().textureCoordsBottomUp = true;
}
