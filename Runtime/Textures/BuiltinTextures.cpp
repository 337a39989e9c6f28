/*
 * Builds the engine's small built-in textures in code: solid colours, lookup tables, a random
 * rotation table, dither masks and the defaults per texture dimension. InitializeBuiltinTextures
 * makes them once, records each under its name by instance ID and, when a graphics device is
 * present, assigns them as defaults of the built-in shader properties. The getters resolve name to
 * ID to object on each call, so they return null before initialisation and after a reset.
 * ResetBuiltinTextures returns the shared state to its starting values, after which initialisation
 * can run again.
 */
#include "Runtime/Textures/BuiltinTextures.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/GfxTypes/ShaderTexture.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/Texture3D.h"

namespace
{
constexpr int32_t kBuiltinAwakeMode = 4;
constexpr MemoryLabel kBuiltinLabel = kMemBaseObject;
constexpr int32_t kBuiltinHideFlags = 61;

bool gInitialized = false;
// Instance IDs by name.
std::map<std::string, int32_t>* gBuiltinIDs = nullptr;
// xorshift-128 state of the rotation texture; fixed so the texture is the same on every run.
uint32_t gRandom[4] = {0, 1, 1812433254u, 0x714ACB3Fu};

std::map<std::string, int32_t>& BuiltinIDs()
{
    if (gBuiltinIDs == nullptr)
        gBuiltinIDs = new std::map<std::string, int32_t>();
    return *gBuiltinIDs;
}

// One xorshift step: the oldest word is mixed into t, the words move down by one and the new last
// word is the result. In the first call word 0 is 0, so t is 0 and the result is 0x714ACB3F ^
// 0xE29 = 0x714AC516. The state must not become all zero, since it would then yield zeros forever.
uint32_t NextRandom()
{
    const uint32_t t = gRandom[0] ^ (gRandom[0] << 11);
    gRandom[0] = gRandom[1];
    gRandom[1] = gRandom[2];
    gRandom[2] = gRandom[3];
    gRandom[3] = gRandom[3] ^ (gRandom[3] >> 19) ^ t ^ (t >> 8);
    return gRandom[3];
}

// Clamps before the cast, because converting a float outside the integer's range is undefined.
// Adding 0.5 rounds to nearest: 0.5 becomes 128.
uint8_t ToByte(float v)
{
    if (v < 0.0f)
        return 0;
    if (v > 1.0f)
        return 255;
    return (uint8_t)(int32_t)(v * 255.0f + 0.5f);
}

// Gives null for an unknown name, for an object that no longer exists and for a texture of another
// type.
template <class T> T* Resolve(const char* name)
{
    return dynamic_pptr_cast<T>(Object::IDToPointer(GetBuiltinTextureInstanceID(name)));
}

void Remember(const char* name, Object* texture)
{
    // A name used twice keeps only the newer ID.
    BuiltinIDs()[name] = texture->GetInstanceID();
}

// Every pixel of level 0 through fill(pixel, x, y, width, height).
template <class Fill>
Texture2D* Make2D(const char* name, int32_t width, int32_t height, TextureFormat format, bool sRGB,
                  bool mipmapped, Fill fill)
{
    Texture2D* texture = CreateTexture2DFromCode(kBuiltinAwakeMode, kBuiltinLabel);
    texture->SetHideFlags(kBuiltinHideFlags);
    texture->InitTexture(width, height, format, mipmapped ? Texture2D::kInitMipMaps : 0, 1, -1, 0);
    texture->SetColorSpaceFlagNoApply(sRGB ? 1 : 0);
    texture->SetName(name);
    texture->GetSettings().m_Aniso = 0;
    // Straight into the pixel data: image views do not take every format used here.
    texture->UnshareTextureData();
    // Without pixel data the fill is skipped, but the texture is still named, updated and
    // remembered, so callers get an object in either case.
    if (uint8_t* pixels =
            texture->GetSharedData() != nullptr ? texture->GetSharedData()->GetLevelData(0, 0) : nullptr)
    {
        const int32_t bpp = GetBytesFromTextureFormat(format);
        // Goes row by row from x = 0. The order matters to fills with state: the rotation texture
        // draws one random number per pixel, so another order would change its content. In a
        // 4-wide RGBA32 texture, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                fill(pixels + ((size_t)y * width + x) * bpp, x, y, width, height);
    }
    if (mipmapped)
        texture->UpdateImageData();
    else
        texture->UpdateImageDataDontTouchMipmap();
    Remember(name, texture);
    return texture;
}

// Meant for lookup tables and shapes with distinct edges: with a repeating texture, filtering at
// the last column would blend in the first one.
void Clamp(Texture* texture)
{
    texture->GetSettings().m_WrapMode = 1;
    texture->ApplySettings();
}

// Fills all six faces with one colour; pixel must point to four bytes, matching the RGBA32 format.
Cubemap* MakeCube(const char* name, int32_t size, const uint8_t* pixel, bool sRGB)
{
    Cubemap* cube = CreateCubemapFromCode(kBuiltinAwakeMode, kBuiltinLabel);
    cube->SetHideFlags(kBuiltinHideFlags);
    cube->InitTexture(size, size, kTexFormatRGBA32, 0, 6, -1, 0);
    cube->SetColorSpaceFlagNoApply(sRGB ? 1 : 0);
    cube->SetName(name);
    for (int32_t face = 0; face < 6; ++face)
    {
        ImageView view;
        // A face that cannot be written is passed over, and the remaining ones are still filled.
        if (!cube->GetWritableImage(view, face, 0))
            continue;
        for (int32_t y = 0; y < size; ++y)
            for (int32_t x = 0; x < size; ++x)
                std::memcpy(view.GetRowPtr(y) + x * 4, pixel, 4);
    }
    cube->UpdateImageDataDontTouchMipmap();
    Clamp(cube);
    Remember(name, cube);
    return cube;
}

// Makes a fill that copies the same N bytes to each pixel, so N must equal the pixel size of the
// format. The lambda keeps a reference to the array, which therefore has to outlive the Make2D
// call; the callers pass static arrays.
template <size_t N> auto Solid(const uint8_t (&bytes)[N])
{
    return [&bytes](uint8_t* pixel, int32_t, int32_t, int32_t, int32_t) { std::memcpy(pixel, bytes, N); };
}

// Falls off as 1 / (1 + 25t) and, from t = 0.64 on, is also faded linearly so that it reaches
// exactly 0 at t = 1 instead of stopping at 1/26. At t = 0.82 the curve gives about 0.0465 and the
// fade 0.5, together about 0.023.
float ComputeLightAttenuation(float t)
{
    if (t > 1.0f)
        return 0.0f;
    const float a = 1.0f / (1.0f + 25.0f * t);
    if (t < 0.64000005f)
        return a;
    return a * ((t - 0.64000005f) / -0.35999995f + 1.0f);
}

// Expects a value from 0 to 1 and does not clamp; both lookup functions stay in that range. The
// flag has to agree with the texture's format, as it decides whether one or two bytes are written.
void StoreLookup(uint8_t* pixel, float value, bool sixteenBit)
{
    if (sixteenBit)
    {
        const uint16_t v = (uint16_t)(int32_t)(value * 65535.0f + 0.5f);
        std::memcpy(pixel, &v, 2);
    }
    else
        *pixel = (uint8_t)(int32_t)(value * 255.0f + 0.5f);
}

// Computes one entry of a specular highlight table: x gives the cosine term, y the roughness, and
// the result is a normalised power lobe, scaled down, clamped to 0..1 and gamma-encoded.
float NHxRoughness(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The fourth root spends most columns on values near 1, where a sharp highlight changes
    // fastest. Column 0 gives 0 and the last column exactly 1.
    const float n = std::pow((float)x / (float)(w - 1), 0.25f);
    // Dividing by h - 0.5 keeps r below 1: with 64 rows the last one gives 63 / 63.5, about 0.992.
    const float r = (float)y / ((float)h - 0.5f);
    // The logarithm's argument runs from 0.998 in row 0 down to about 0.038 in row 63, so p is
    // always negative and the division below never meets zero. The exponent falls from about three
    // million to about 1.12.
    const float p = std::log2((1.0f - r) * 0.968f + 0.03f);
    const float power = (10.0f / p) * (10.0f / p) * 0.25f;
    float v = (power + 2.0f) / 6.2831855f * std::pow(n, power) / 445.72195f;
    v = std::fmin(std::fmax(v, 0.0f), 1.0f);
    // The standard linear-to-sRGB curve, applied here because the texture itself is created
    // without the sRGB flag.
    if (v <= 0.0f)
        v = 0.0f;
    else if (v <= 0.0031308f)
        v = 12.92f * v;
    else if (v < 1.0f)
        v = 1.055f * std::pow(v, 0.41666f) - 0.055f;
    else
        v = std::pow(v, 0.45454547f);
    // Darkens the last column in the smoothest rows, where the clamped value would be full white.
    // With 64 rows this affects rows 0 to 3: row 0 becomes 0 and row 1 keeps about 0.31 of its
    // value.
    if (x >= w - 1 && r <= 0.05f)
        v *= r / 0.05f;
    return v;
}

// Fills 16 layers of 4 x 4 bytes with rising coverage. Layer i below 8 sets the cells whose
// threshold is under i, and layer 15 - i is its exact complement, so each pair covers the pattern
// without overlap. Layer 0 is empty and layer 15 full; layer 3 sets 3 cells and layer 12 the other
// 13. The buffer must hold 256 bytes.
void MakeDitherBytes(uint8_t* bytes)
{
    static const int32_t kThresholds[16] = {0, 9, 3, 9, 9, 4, 9, 7, 2, 9, 1, 9, 9, 6, 9, 5};
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 16; ++j)
        {
            bytes[i * 16 + j] = kThresholds[j] < i ? 0xFF : 0;
            bytes[(15 - i) * 16 + j] = kThresholds[j] >= i ? 0xFF : 0;
        }
}

void AssignDefault(const char* property, Texture* texture)
{
    int32_t index = -1;
    // A property name the built-in table does not know is ignored.
    if (!FindBuiltinTexEnvParam(property, &index))
        return;
    if (ShaderDesc::TexEnv* texEnv = GetBuiltinShaderParamValues().GetTexEnv(index))
        texEnv->AssignTexture(texture, nullptr, -1, nullptr, -1);
}
} // namespace

int32_t GetBuiltinTextureInstanceID(const char* name)
{
    // The null check on the name is needed because the lookup builds a std::string from it.
    // Searching with find leaves the map unchanged, and 0 stands for "not there".
    if (gBuiltinIDs == nullptr || name == nullptr)
        return 0;
    const auto it = gBuiltinIDs->find(name);
    return it != gBuiltinIDs->end() ? it->second : 0;
}

// Forgets the textures without destroying them. The random state is restored too, so that the next
// initialisation produces the same rotation texture.
void ResetBuiltinTextures()
{
    delete gBuiltinIDs;
    gBuiltinIDs = nullptr;
    gInitialized = false;
    gRandom[0] = 0;
    gRandom[1] = 1;
    gRandom[2] = 1812433254u;
    gRandom[3] = 0x714ACB3Fu;
    for (int32_t dimension = 0; dimension < kTexDimCount; ++dimension)
        SetDefaultTextureIDForDimension(dimension, 0);
}

void InitializeBuiltinTextures()
{
    if (gInitialized)
        return;
    // Set before the work starts, so a nested call returns at once instead of creating everything
    // twice.
    gInitialized = true;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool has3D = caps.has3DTextures;
    const bool sixteenBit = caps.textureFormatSupported[kTexFormatAlphaLum16];
    // Lookup tables use 16 bits where the device supports them and fall back to 8; the same flag
    // goes to StoreLookup so that data and format agree.
    const TextureFormat lookupFormat = sixteenBit ? kTexFormatAlphaLum16 : kTexFormatAlpha8;

    static const uint8_t kNormal[4] = {0x7F, 0x7F, 0xFF, 0x7F};
    static const uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t kBlack[4] = {0, 0, 0, 0};
    static const uint8_t kRed[4] = {0xFF, 0, 0, 0};
    static const uint8_t kGrey[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    static const uint8_t kDefault[4] = {0x80, 0x80, 0x80, 0x80};

    Texture2D* normalMap = Make2D("VexelNormalMap", 4, 4, kTexFormatRGBA32, false, false, Solid(kNormal));
    Texture2D* white = Make2D("VexelWhite", 4, 4, kTexFormatRGBA32, true, false, Solid(kWhite));
    Texture2D* black = Make2D("VexelBlack", 4, 4, kTexFormatRGBA32, true, false, Solid(kBlack));
    // Each pixel holds a 2D rotation matrix as cos, -sin, sin, cos, moved from -1..1 to 0..1. The
    // low 23 random bits times 2^-23 give a fraction below 1, scaled to a full turn. Angle 0 is
    // stored as 255, 128, 128, 255.
    Texture2D* rotation = Make2D("VexelRandomRotation", 16, 16, kTexFormatRGBA32, false, false,
                                 [](uint8_t* pixel, int32_t, int32_t, int32_t, int32_t)
                                 {
                                     const float a =
                                         (float)(NextRandom() & 0x7FFFFFu) * 1.1920929e-7f * 6.2831855f;
                                     const float s = std::sin(a), c = std::cos(a);
                                     pixel[0] = ToByte(0.5f * c + 0.5f);
                                     pixel[1] = ToByte(0.5f - 0.5f * s);
                                     pixel[2] = ToByte(0.5f * s + 0.5f);
                                     pixel[3] = ToByte(0.5f * c + 0.5f);
                                 });
    Texture2D* red = Make2D("VexelRed", 4, 4, kTexFormatRGBA32, true, true, Solid(kRed));
    Texture2D* grey = Make2D("VexelGrey", 4, 4, kTexFormatRGBA32, true, false, Solid(kGrey));
    // Exactly 256 columns wide, so the column number is itself the byte for all four channels, 0
    // to 255.
    Texture2D* ramp =
        Make2D("VexelGrayscaleRamp", 256, 2, kTexFormatRGBA32, false, false,
               [](uint8_t* pixel, int32_t x, int32_t, int32_t, int32_t) { std::memset(pixel, x, 4); });
    Clamp(ramp);
    // Measures from pixel centres, so the disc is symmetric: columns 0 and 63 lie at -0.984 and
    // 0.984. Brightness is 1 - r², and everything outside the unit circle is 0, as the unsigned
    // cast needs.
    Texture2D* halo = Make2D("VexelHalo", 64, 64, kTexFormatAlpha8, false, false,
                             [](uint8_t* pixel, int32_t x, int32_t y, int32_t w, int32_t h)
                             {
                                 const int32_t hw = w / 2, hh = h / 2;
                                 const float dx = ((float)(x - hw) + 0.5f) / (float)hw;
                                 const float dy = ((float)(y - hh) + 0.5f) / (float)hh;
                                 const float r2 = dx * dx + dy * dy;
                                 *pixel = r2 > 1.0f ? 0 : (uint8_t)(int32_t)((1.0f - r2) * 255.0f + 0.5f);
                             });
    Clamp(halo);
    Texture2D* attenuation =
        Make2D("VexelAttenuation", 1024, 1, lookupFormat, false, false,
               [sixteenBit](uint8_t* pixel, int32_t x, int32_t, int32_t, int32_t)
               { StoreLookup(pixel, ComputeLightAttenuation((float)x / 1024.0f), sixteenBit); });
    Clamp(attenuation);
    Cubemap* blackCube = MakeCube("VexelBlackCube", 1, kBlack, true);
    Texture2D* default2D = Make2D("VexelDefault2D", 16, 16, kTexFormatRGBA32, true, false, Solid(kDefault));
    SetDefaultTextureIDForDimension(kTexDim2D, default2D->GetTextureID());
    // Without 3D textures the default ID of that dimension is not set here.
    if (has3D)
    {
        Texture3D* volume = CreateTexture3DFromCode(kBuiltinAwakeMode, kBuiltinLabel);
        volume->SetHideFlags(kBuiltinHideFlags);
        volume->InitTexture(1, 1, 1, kTexFormatRGBA32, false);
        volume->SetColorSpaceFlagNoApply(1);
        volume->SetName("VexelDefault3D");
        if (volume->GetImageDataPointer() != nullptr)
            std::memcpy(volume->GetImageDataPointer(), kDefault, 4);
        volume->UpdateImageData(false);
        Remember("VexelDefault3D", volume);
        SetDefaultTextureIDForDimension(kTexDim3D, volume->GetTextureID());
    }
    Cubemap* defaultCube = MakeCube("VexelDefaultCube", 1, kDefault, true);
    SetDefaultTextureIDForDimension(kTexDimCube, defaultCube->GetTextureID());

    // Dither masks: the 2D one is made first and uploaded last, the volume one in between.
    uint8_t dither[256];
    // One 256-byte buffer feeds both masks. The 2D texture stacks the layers vertically, so layer
    // k takes rows 4k to 4k + 3, and the volume uses the layers as its 16 depth slices.
    MakeDitherBytes(dither);
    Texture2D* dither2D = CreateTexture2DFromCode(kBuiltinAwakeMode, kBuiltinLabel);
    dither2D->SetHideFlags(kBuiltinHideFlags);
    dither2D->InitTexture(4, 64, kTexFormatAlpha8, 0, 1, -1, 0);
    dither2D->SetName("VexelDitherMask2D");
    dither2D->GetSettings().m_Aniso = 0;
    dither2D->GetSettings().m_FilterMode = 0;
    dither2D->ApplySettings();
    ImageView ditherView;
    if (dither2D->GetWritableImage(ditherView, 0, 0))
        for (int32_t row = 0; row < 64; ++row)
            std::memcpy(ditherView.GetRowPtr(row), dither + row * 4, 4);
    Remember("VexelDitherMask2D", dither2D);
    Texture3D* dither3D = nullptr;
    if (has3D)
    {
        dither3D = CreateTexture3DFromCode(kBuiltinAwakeMode, kBuiltinLabel);
        dither3D->SetHideFlags(kBuiltinHideFlags);
        dither3D->InitTexture(4, 4, 16, kTexFormatAlpha8, false);
        dither3D->SetName("VexelDitherMask3D");
        dither3D->GetSettings().m_Aniso = 0;
        dither3D->GetSettings().m_FilterMode = 0;
        dither3D->ApplySettings();
        if (dither3D->GetImageDataPointer() != nullptr)
            std::memcpy(dither3D->GetImageDataPointer(), dither, sizeof(dither));
        dither3D->UpdateImageData(false);
        Remember("VexelDitherMask3D", dither3D);
    }
    dither2D->UpdateImageData();

    Texture2D* nhx = Make2D("VexelNHxRoughness", 256, 64, lookupFormat, false, false,
                            [sixteenBit](uint8_t* pixel, int32_t x, int32_t y, int32_t w, int32_t h)
                            { StoreLookup(pixel, NHxRoughness(x, y, w, h), sixteenBit); });
    Clamp(nhx);
    // Lookups that name no particular dimension share the 2D default.
    SetDefaultTextureIDForDimension(kTexDimAny, default2D->GetTextureID());

    // The textures exist and can be fetched by name even without a device; only the shader
    // property defaults below are left out.
    if (!IsGfxDevicePresent())
        return;
    AssignDefault("white", white);
    AssignDefault("black", black);
    AssignDefault("red", red);
    AssignDefault("gray", grey);
    AssignDefault("grey", grey);
    AssignDefault("grayscaleRamp", ramp);
    AssignDefault("greyscaleRamp", ramp);
    AssignDefault("bump", normalMap);
    AssignDefault("blackCube", blackCube);
    for (const char* name : {"lightmap", "vexel_Lightmap", "vexel_LightmapInd", "vexel_DynamicLightmap",
                             "vexel_DynamicDirectionality", "vexel_DynamicNormal"})
        AssignDefault(name, black);
    // dither3D is null on devices without 3D textures; the 2D mask in the next assignment exists
    // in both cases.
    AssignDefault("_DitherMaskLOD", dither3D);
    AssignDefault("_DitherMaskLOD2D", dither2D);
    AssignDefault("vexel_RandomRotation16", rotation);
    AssignDefault("vexel_NHxRoughness", nhx);
    AssignDefault("vexel_SpecCube0", blackCube);
}

Texture2D* GetBuiltinWhiteTexture()
{
    return Resolve<Texture2D>("VexelWhite");
}

Texture2D* GetBuiltinBlackTexture()
{
    return Resolve<Texture2D>("VexelBlack");
}

Texture2D* GetBuiltinAttenuationTexture()
{
    return Resolve<Texture2D>("VexelAttenuation");
}

Texture2D* GetBuiltinHaloTexture()
{
    return Resolve<Texture2D>("VexelHalo");
}

Cubemap* GetBuiltinBlackCubeTexture()
{
    return Resolve<Cubemap>("VexelBlackCube");
}

// Returns the texture ID, which is a different number from the instance ID kept in the map; 0
// means the texture does not exist.
int32_t GetBuiltinBlackTextureID()
{
    const Texture2D* texture = GetBuiltinBlackTexture();
    return texture != nullptr ? texture->GetTextureID() : 0;
}

int32_t GetBuiltinBlackCubeTextureID()
{
    const Cubemap* texture = GetBuiltinBlackCubeTexture();
    return texture != nullptr ? texture->GetTextureID() : 0;
}
