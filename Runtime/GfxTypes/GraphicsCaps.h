#pragma once
// The process-wide record of what the graphics device can do: built with conservative defaults
// before the engine starts, filled by the active backend when the device is created, completed by
// the render-path support rule. Every subsystem that draws reads it.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

// Renderer codes of the graphics devices.
enum GfxRendererCode : int32_t
{
    kGfxRendererOpenGL = 0,
    kGfxRendererD3D9 = 1,
    kGfxRendererD3D11 = 2,
    kGfxRendererPS3 = 3,
    kGfxRendererNull = 4,
    kGfxRendererXbox360 = 6,
    kGfxRendererOpenGLES20 = 8,
    kGfxRendererOpenGLES3x = 11,
    kGfxRendererPSP2 = 12,
    kGfxRendererPS4 = 13,
    kGfxRendererXboxOne = 14,
    kGfxRendererMetal = 16,
    kGfxRendererOpenGLCore = 17,
};

constexpr int32_t kTextureFormatCapsCount = 62;
constexpr int32_t kRenderTextureFormatCount = 22;
constexpr int32_t kMaxShaderRequirementTags = 10;

// The OpenGL ES backend's block: all zero except maxSamples 1 until the backend fills it.
struct GraphicsCapsGLES
{
    int32_t apiLevel = 0;
    bool forceClamped = false;
    int32_t maxVertexAttribs = 0;
    int32_t maxSamples = 1;
    bool hasVertexTextureUnits = false;
    int32_t maxUniformBufferBindings = 0;
    int32_t maxTransformFeedbackBuffers = 0;
    int32_t maxShaderStorageBufferBindings = 0;
    int32_t maxAtomicCounterBufferBindings = 0;
    int32_t maxUniformBlockSize = 0;
    int32_t maxVertexUniformComponents = 0;
    int32_t driverGLESMajorVersion = 0;
    int32_t directStateAccess = 0;
    // Which program variants the device accepts ("gles ", "gles3 ", "glcore "), trailing blank included.
    core::string shaderRequirementTags[kMaxShaderRequirementTags];
    int32_t shaderRequirementTagCount = 0;
    int32_t backBufferColorFormat = 0;
    int32_t maxSamplesQuery = 0;
    int32_t halfFloatType = 0;
    int32_t sRGBColorFormat = 0;
    int32_t bufferUploadTarget = 0;
    bool isPowerVR = false, isMali = false, isAdreno = false, isTegra = false, isIntel = false, isAMD = false,
         isVivante = false;
    bool isPowerVROrAdreno = false;
    bool dontCareAsInvalidate = false;
    bool dontCareAsClear = false;
    bool hasSRGBTextures = false, hasSRGBDecode = false, hasSRGBCompressedS3TC = false, hasPVRTCsRGB = false;
    bool hasES2Compatibility = false, hasES3Compatibility = false, hasES31Compatibility = false;
    bool hasGeometryShaders = false, hasTessellationShaders = false;
    bool hasUniformBuffers = false;
    bool useUniformBuffersForSkinning = false;
    bool hasDebugLabel = false;
    bool hasFramebufferBlit = false, hasMultisampleBlit = false, hasMultisampleBlitScaled = false;
    bool hasSRGBWriteControl = false;
    bool hasInvalidateFramebuffer = false;
    bool hasDrawBuffers = false;
    bool needsExplicitNoneDrawBuffer = false;
    bool hasDepth24 = false;
    int32_t textureSwizzleSupport = 0;
    bool hasTextureStorage = false;
    bool isNotDesktop = false;
    bool hasHalfFloatLinearFilter = false, hasFloatLinearFilter = false;
    bool hasMultisampleTextures = false;
    bool isNotES2 = false;
    bool isDesktopContext = false;
    int32_t glMajorVersion = 0;
    int32_t glMinorVersion = 0;
    bool textureStorageFromExtension = false;
    bool hasSamplerObjects = false;
    bool hasMapBuffer = false, hasMapBufferRange = false;
    bool hasQueryBufferObject = false, hasIndirectParameters = false;
    bool hasCopyBuffer = false;
    // The device keeps one vertex array object per context.
    bool useVertexArrayObjects = false;
    bool hasDrawIndirect = false, hasMultiDrawIndirect = false, hasDrawBaseVertex = false;
    bool hasStencilTexturing = false;
    bool hasNonES2OrTegraOrAdreno = false;
    // Buffer operations bind to the target of the buffer's kind rather than the upload target.
    bool bindBuffersToTypedTargets = false;
    bool hasLineSmoothing = false;
    bool hasES2Shaders = false;
    bool hasDisjointTimerQuery = false;
    bool hasImplementationReadFormat = false;
    bool hasInternalFormatQuery = false;
    bool hasNVDepthNonlinear = false, hasNVCoverageSample = false;
    bool canRenderToMipLevels = false;
    bool hasDebugOutputA = false, hasDebugOutputB = false, hasDebugOutputC = false;
    bool reservedFlag = false;
    float reservedFloat = 0.0f;
    // Features the ES context always has or never has, kept beside the queried ones so that every
    // backend test reads one record: glClearDepthf (glClearDepth does not exist on ES), separate
    // read and draw framebuffers and the texture base level from ES 3, two-sided stencil with packed
    // depth-stencil, writes mapped through glMapBufferRange, sRGB write through the write-control
    // extension; polygon mode, seamless cube maps and the multisample enable are desktop-only.
    bool hasClearDepthf = false;
    bool hasSeparateReadDraw = false;
    bool hasTextureBaseLevel = false;
    bool hasTwoSidedStencil = false;
    bool hasMapBufferForWrites = false;
    bool hasFramebufferSRGB = false;
    bool hasPolygonMode = false, hasSeamlessCubeMap = false, hasMultisampleEnable = false;
    // GL_KHR_debug is advertised and its callback entry points resolved.
    bool hasKHRDebug = false;
    // Driver workarounds no GPU of this platform needs: unbind a buffer after updating it, keep the
    // ETC formats off immutable storage.
    bool unbindAfterBufferUpdate = false;
    bool etcStorageBlocked = false;
};

struct GraphicsCaps
{
    GraphicsCaps();

    core::string rendererString, vendorString, versionString, fullVersionString, driverVersionDetail;
    int32_t reservedBackendValue0 = 0, reservedBackendValue1 = 0;
    int32_t shaderCapsLevel = 20;
    int32_t defaultVertexChannels = 4;
    float videoMemoryMB = 16.0f;
    bool usesOpenGLConventions = false;
    bool usesHalfTexelOffset = false;
    int32_t maxAnisotropy = 1;
    int32_t maxTextureUnits = 8;
    int32_t maxTextureImageUnits = 1;
    int32_t maxTextureCoords = 1;
    int32_t maxTextureSize = 256;
    int32_t maxCubeMapSize = 64;
    int32_t maxRenderTextureSize = 128;
    int32_t maxMRTs = 1;
    bool hasNonES2Features = false, hasAnisoFilter = false, hasMipLevelBias = false, hasTextureMaxLevel = false,
         hasStereo = false, hasMultiSample = false, hasMultiSampleAutoResolve = false;
    // Keeps cameras out of multisampled targets even when the quality settings ask for anti-aliasing.
    bool disallowMultisampledCameraTargets = false;
    bool hasSeparateAlphaBlend = false, hasBlendSubtract = false, hasBlendReverseSubtract = false;
    bool hasBlendMinMax = false;
    // The logical blend operations (5 to 20) are allowed.
    bool hasBlendLogicOps = false;
    // The advanced blend operations (21 to 35) are allowed, and coherently.
    bool hasAdvancedBlend = false, hasAdvancedBlendCoherent = false;
    bool hasS3TC = false, hasTimerQuery = false, hasMipmappedRenderTextures = false;
    bool textureFormatSupported[kTextureFormatCapsCount];
    bool renderTextureFormatSupported[kRenderTextureFormatCount];
    bool randomWriteFormatSupported[kRenderTextureFormatCount];
    int32_t renderTextureFormatTableA[kRenderTextureFormatCount];
    int32_t renderTextureFormatTableB[kRenderTextureFormatCount];
    int32_t renderTextureSmallTable[3];
    bool isOpenGLES = false;
    bool hasNativeQuads = false;
    bool has3DTextures = false;
    // Non-power-of-two textures and render textures: 0 none, 1 restricted, 2 full.
    int32_t npotSupport = 0, npotRenderTextureSupport = 0;
    // With restricted support, mipmapped textures are rounded up to powers of two.
    bool npotMipmappedRoundsUp = false;
    bool hasSRGBReadWrite = false;
    bool hasComputeShaders = false, hasInstancing = false;
    bool hasViewportClear = true;
    bool hasRenderTextures = false, hasRenderToCubemap = false, hasRenderTo3D = false, hasPackedDepthStencil = false;
    bool hasShadowMaps = true;
    bool hasDepthStencilTextures = false, hasDepthTextures = false, hasDepthStencilRenderTextures = false,
         hasNativeShadowMaps = false;
    bool hasShadowCascades = true;
    // Weak devices draw hard shadows where soft ones are asked for.
    bool softShadowsDisabled = false;
    // Directional shadows are collected into a screen-space texture from the camera's depth texture.
    bool hasScreenSpaceShadows = false;
    // Shadow-map filtering: never filtered, or always (bilinear) even for hard shadows.
    bool forbidShadowMapFiltering = false, forceShadowMapFiltering = false;
    // Point-light shadow cubes in format 0 instead of the first of the float formats 14, 12, 15.
    bool pointShadowFormatZero = false;
    // The spot-light caster bias is doubled.
    bool doubleSpotShadowBias = false;
    bool usesDontCareLoads = false;
    bool forwardLoopFlag = false;
    // Equal to hasPackedDepthStencil after the OpenGL ES fill; the light pre-pass needs it.
    bool hasPackedDepthStencil2 = false;
    bool forwardLoopManyTexCoordsFlag = true;
    bool hasTransformFeedback = false, hasHalfFloatVertices = false;
    bool meshFlag = false, textFlag = false, imageFilterFlag = false;
    // Grab passes may run when npotRenderTextureSupport is above 0.
    bool hasGrabPass = true;
    bool deviceLayerFlag = false, renderLoopFlag = false;
    bool hasLightPrePass = false;
    bool hasDeferredShading = false;
    // The deferred paths' roles: the depth buffer can be copied into a texture and sampled; shadow
    // casters drawn into the depth texture need a depth bias; G-buffer targets 0 and 1 take sRGB
    // writes; HDR cameras may use deferred shading; directional shadow maps may stay in the camera's
    // cache; the light meshes bind their attributes to the alternative slots; the GPU discards hidden
    // fragments itself, so opaque objects need no front-to-back sort.
    bool canSampleDepthBuffer = false;
    bool needsShadowCasterDepthBias = false;
    bool hasGBufferSRGBWrite = false;
    bool hasHDRDeferred = false;
    bool cachesDirectionalShadows = false;
    bool lightMeshesUseAltAttributes = false;
    bool hasHiddenSurfaceRemoval = false;
    int32_t reservedValue = 0;
    bool isGLES2 = false;
    bool renderTextureFlag = false, shadowFlag = false, sRGBPathFlag = false;
    GraphicsCapsGLES gles;
};

GraphicsCaps& GetGraphicsCaps();

// The light pre-pass needs shader level 30, render textures of format 1, depth-stencil textures,
// packed depth-stencil and at least 450 MB of memory (or an unknown amount); deferred shading is off.
void UpdateRenderPathSupport(GraphicsCaps& caps);
// The same with a given memory size (0: unknown).
void UpdateRenderPathSupport(GraphicsCaps& caps, int32_t physicalMemoryMB);
// Test players force capabilities this machine lacks (cascades, deferred shading): installed before
// start-up, it runs after the render-path support rule of the one-argument form above. Null removes it.
using GraphicsCapsTestHook = void (*)(GraphicsCaps& caps);
void SetGraphicsCapsTestHook(GraphicsCapsTestHook hook);

// Empty when the device is acceptable for the renderer, else the reason.
core::string GetRequiredGraphicsAPIMessage(const GraphicsCaps& caps, int32_t renderer);

// This machine's physical memory in megabytes, cached once known; 0 when the system cannot say.
int32_t GetPhysicalMemoryMB();
