/*
 * Hands out the GUI's materials, clip texture, font and skin from file-level instance IDs, and
 * keeps the transform with which shaders sample the clip texture. A getter turns its ID back into
 * an object and loads or builds a new one when that fails. The material getters ask for the clip
 * texture before anything else, so drawing code need not request it itself. For a repaint,
 * SetupGUIClipDevice stores the inverse of the drawing transform, sets the device matrices and
 * ends in SetGUIClipRect, which publishes the combined clip matrix.
 */
#include "Runtime/IMGUI/GUIResources.h"

#include <cstring>
#include <limits>

#include "Runtime/Camera/GraphicsBlit.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxTypes/TextureFormat.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Serialize/Loading/ResourceManager.h"
#include "Runtime/Shaders/Assets/Material.h"
#include "Runtime/Shaders/Assets/Shader.h"
#include "Runtime/Shaders/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/BuiltinShaderParamValues.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/PropertySheet.h"
#include "Runtime/Text/Font.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture2D.h"

using TextRenderingPrivate::Font;
using Vexel::Material;

namespace
{
constexpr uint32_t kGUIMaterialHideFlags = 61;
// SetGUIClipRect has this size built into its constants: 0.0625 is 1/16 and 0.875 is 14/16.
// Changing the size means changing them too.
constexpr int32_t kClipTextureSize = 16;

// Instance IDs rather than pointers, with 0 for "nothing cached", so an object destroyed elsewhere
// leaves no dangling pointer here.
int32_t gBlitMaterial = 0;
int32_t gBlendMaterial = 0;
int32_t gTextMaterial = 0;
int32_t gClipTexture = 0;
int32_t gDefaultFont = 0;
int32_t gScriptDefaultFont = 0;
int32_t gDefaultSkin = 0;
Rectf gClipRect;
// Takes a point in the current clip's space to clip texture coordinates. PublishClipMatrix
// combines it with the matrix below.
Matrix4x4f gClipMatrix;
// GUI space of the current clip to the space the clip matrix reads (GUI matrix undone).
Matrix4x4f gWorldToClipSpace;

const FastPropertyName& ClipTextureName()
{
    // Built on the first call and reused, so the name is interned once.
    static const FastPropertyName name("_GUIClipTexture");
    return name;
}

Material* GetMaterial(int32_t& cache, const char* shaderName)
{
    GetGUIClipTexture();
    if (Material* existing = FindCachedMaterial(cache, kGUIMaterialHideFlags))
        return existing;
    Shader* shader = ResourceManager::GetBuiltinResource<Shader>(shaderName);
    if (shader == nullptr)
        return nullptr;
    Material* material = Material::CreateMaterial(shader, kGUIMaterialHideFlags);
    // A failed creation stores 0, so a later call tries again.
    cache = material != nullptr ? material->GetInstanceID() : 0;
    return material;
}

// The clip matrix is one of the device's built-in matrices: programs read it from the built-in
// values, never from the global property sheet.
void PublishClipMatrix()
{
    // The index is looked up once per process. It stays -1 when the name is unknown, and the range
    // test below then skips the write.
    static const int32_t index = []
    {
        int32_t found = -1;
        FindBuiltinMatrixParam("_GUIClipTextureMatrix", &found);
        return found;
    }();
    if (index >= 0 && index < kBuiltinMatrixParamCount)
        GetBuiltinShaderParamValues().matrices[index] = gClipMatrix * gWorldToClipSpace;
}

// The shaders' built-ins interned once, as the text and blit shaders expect them.
[[maybe_unused]] const bool gNamesInterned = []
{
    static const FastPropertyName names[] = {FastPropertyName("_MainTex"),
                                             FastPropertyName("_TextureSampleAdd"),
                                             FastPropertyName("_UseClipRect"), FastPropertyName("_ClipRect")};
    (void)names;
    return true;
}();
} // namespace

Material* GetGUIBlitMaterial()
{
    return GetMaterial(gBlitMaterial, "Internal-GUITextureBlit.shader");
}

Material* GetGUIBlendMaterial()
{
    return GetMaterial(gBlendMaterial, "Internal-GUITextureClip.shader");
}

Material* GetGUITextMaterial()
{
    return GetMaterial(gTextMaterial, "Internal-GUITextureClipText.shader");
}

Texture2D* GetGUIClipTexture()
{
    if (gClipTexture != 0)
    {
        if (Texture2D* existing = dynamic_cast<Texture2D*>(Object::IDToPointer(gClipTexture)))
            return existing;
    }
    Texture2D* texture = CreateTexture2DFromCode(4, kMemBaseObject);
    if (texture == nullptr)
        return nullptr;
    texture->SetHideFlags((int32_t)kGUIMaterialHideFlags);
    // The ID is cached only at the end, so a texture that fails here is not found by the next
    // call, which starts over.
    if (!texture->InitTexture(kClipTextureSize, kClipTextureSize, kTexFormatAlpha8, 0, 1, 1, 0))
        return nullptr;
    texture->SetName("VexelGUIClip");
    texture->GetSettings().m_FilterMode = 0;
    texture->GetSettings().m_WrapMode = 1;
    texture->GetSettings().m_Aniso = 0;
    texture->UnshareTextureData();
    if (SharedTextureData* data = texture->GetSharedData())
    {
        // Alpha8 holds one byte per texel, hence the plain y * size + x index below. The texels
        // have to be written before the image data update that follows the loop.
        if (uint8_t* pixels = data->GetLevelData(0, 0))
        {
            // Opaque inside, transparent on the outermost ring: the clip edge.
            for (int32_t y = 0; y < kClipTextureSize; ++y)
                for (int32_t x = 0; x < kClipTextureSize; ++x)
                    pixels[y * kClipTextureSize + x] =
                        x == 0 || y == 0 || x == kClipTextureSize - 1 || y == kClipTextureSize - 1 ? 0 : 255;
        }
    }
    texture->UpdateImageDataDontTouchMipmap();
    texture->ApplySettings();
    gClipTexture = texture->GetInstanceID();
    if (GlobalShaderState* global = GetGlobalShaderStatePtr();
        global != nullptr && global->properties != nullptr)
        global->properties->SetTexture(ClipTextureName(), texture);
    return texture;
}

void SetGUIClipRect(const Rectf& rect)
{
    gClipRect = rect;
    const float inf = std::numeric_limits<float>::infinity();
    const float sx = rect.width > 0.0f ? 0.875f / rect.width : inf;
    const float sy = rect.height > 0.0f ? 0.875f / rect.height : inf;
    Matrix4x4f m;
    // Only scale and translation are written; the other elements keep what the default constructor
    // gave them.
    m.Get(0, 0) = sx;
    m.Get(1, 1) = sy;
    m.Get(0, 3) = 0.0625f - rect.x * sx;
    m.Get(1, 3) = 0.0625f - rect.y * sy;
    gClipMatrix = m;
    PublishClipMatrix();
}

const Rectf& GetGUIClipRect()
{
    return gClipRect;
}

const Matrix4x4f& GetGUIClipMatrix()
{
    return gClipMatrix;
}

void SetupGUIClipDevice(const Matrix4x4f& guiMatrix, const GUIClipEntry& top, const Rectf& visibleRect)
{
    // Drawing in the clip's space lands at the absolute position: the clip's origin plus its scroll.
    Matrix4x4f translate;
    // For the base clip entry this is -10000 + 10000 = 0 on both axes, so unclipped drawing is not
    // shifted.
    translate.SetTranslate(Vector3f(top.visible.x + top.scroll.x, top.visible.y + top.scroll.y, 0.0f));
    const Matrix4x4f world = guiMatrix * translate;
    Matrix4x4f inverse;
    // A transform without an inverse falls back to identity, so the published product is still
    // built from a defined matrix.
    if (!InvertMatrix4x4Full(&world, &inverse))
        inverse.SetIdentity();
    gWorldToClipSpace = inverse;
    if (IsGfxDevicePresent())
    {
        GfxDevice& device = GetGfxDevice();
        float width = 0.0f, height = 0.0f;
        // An active render texture takes precedence over the screen, so the pixel projection
        // matches the surface being drawn to.
        if (RenderTexture* active = RenderTexture::GetActive())
        {
            width = (float)active->GetDataWidth();
            height = (float)active->GetDataHeight();
        }
        else if (ScreenManager* screen = GetScreenManagerPtr())
        {
            width = (float)screen->GetWidth();
            height = (float)screen->GetHeight();
        }
        Matrix4x4f projection, identity;
        // Bottom is the height and top is 0, which puts the origin in the top left corner with y
        // growing downwards, as in GUI coordinates.
        projection.SetOrtho(0.0f, width, height, 0.0f, -1.0f, 100.0f);
        device.SetProjectionMatrix(projection);
        device.SetViewMatrix(identity);
        device.SetWorldMatrix(world);
    }
    // Has to come after gWorldToClipSpace is stored, because this call publishes the product of
    // both matrices. It also runs without a graphics device.
    SetGUIClipRect(visibleRect);
}

Font* GetBuiltinGUIFont()
{
    if (gScriptDefaultFont != 0)
    {
        if (Font* font = dynamic_cast<Font*>(Object::IDToPointer(gScriptDefaultFont)))
            return font;
    }
    // Reached when no script font is set or its object is gone; the script font's ID is kept in
    // that case.
    if (Font* font = gDefaultFont != 0 ? dynamic_cast<Font*>(Object::IDToPointer(gDefaultFont)) : nullptr)
        return font;
    Font* font = static_cast<Font*>(ResourceManager::GetBuiltinResource(ClassID::Font, "Arial.ttf"));
    if (font == nullptr)
    {
        LogString("Couldn't load default font or font material!");
        return nullptr;
    }
    gDefaultFont = font->GetInstanceID();
    return font;
}

void SetScriptDefaultFont(int32_t instanceID)
{
    gScriptDefaultFont = instanceID;
}

int32_t GetScriptDefaultFont()
{
    return gScriptDefaultFont;
}

Object* GetDefaultGUISkin()
{
    if (gDefaultSkin != 0)
    {
        if (Object* skin = Object::IDToPointer(gDefaultSkin))
            return skin;
    }
    Object* skin = ResourceManager::GetBuiltinResource(ClassID::CodeBehaviour, "GameSkin/GameSkin.guiskin");
    // A missing skin stores 0, so the next call asks the resource manager again.
    gDefaultSkin = skin != nullptr ? skin->GetInstanceID() : 0;
    return skin;
}

// Clears IDs only: the objects are not destroyed here, and the clip rectangle and matrices keep
// their values. The script's font choice is dropped as well.
void ForgetGUIResources()
{
    gBlitMaterial = gBlendMaterial = gTextMaterial = gClipTexture = 0;
    gDefaultFont = gScriptDefaultFont = gDefaultSkin = 0;
}
