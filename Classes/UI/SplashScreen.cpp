/*
 * Finds the launch picture that suits the device, holds it in a splash view over the window, and
 * draws it with OpenGL ES straight into the screen's framebuffer. ShowSplashScreen creates the one
 * splash and loads its picture, PresentSplashScreen draws and presents it, and HideSplashScreen
 * detaches and destroys it. An activity indicator has its own show and hide calls, and its dots
 * are drawn over the picture if it exists when the splash is presented. A splash without a picture
 * stays in the window but is not drawn.
 */
#include "Classes/UI/SplashScreen.h"

#include <GLES3/gl3.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Classes/AssetCatalogFileSystem.h"
#include "Classes/Vexel/DisplayManager.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/PathNameUtility.h"
#include "Runtime/Core/Utilities/RegularFile.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"

namespace
{
// These pointers own the two views, while the view tree is handed raw pointers. That is why the
// hide functions detach a view before resetting its pointer.
std::unique_ptr<SplashScreen> gSplash;
std::unique_ptr<ActivityIndicator> gIndicator;
// Launch pictures are small; a file beyond this is not read.
constexpr uint64_t kMaxLaunchImageBytes = 64ull << 20;

// Either side may match, so the answer is the same however the device is held: 414 by 736 and 736
// by 414 both match 736.
bool SizeIs(const SplashDevice& device, double points)
{
    return device.width == points || device.height == points;
}
} // namespace

bool SplashIsOrientable(const SplashDevice& device)
{
    return device.idiom != 0 || SizeIs(device, 736);
}

// An orientation the application does not support falls back to one it does: 3 with portrait
// support alone gives "-Portrait". With no support flags set the result is "-Landscape".
const char* SplashOrientationSuffix(bool orientable, const SplashOrientations& supported, int32_t o)
{
    if (!orientable)
        return "";
    const bool portrait = supported.portrait || supported.portraitUpsideDown;
    const bool landscape = supported.landscapeRight || supported.landscapeLeft;
    if ((o == 1 || o == 2) && portrait)
        return "-Portrait";
    if ((o == 3 || o == 4) && landscape)
        return "-Landscape";
    return portrait ? "-Portrait" : "-Landscape";
}

// The catalog name depends on idiom and size alone, so turning the device does not change which
// catalog picture is tried.
core::string LaunchImageAssetName(const SplashDevice& device)
{
    if (device.idiom != 0)
        return "LaunchImage~iPad";
    if (SizeIs(device, 568))
        return "LaunchImage~568h";
    if (SizeIs(device, 667))
        return "LaunchImage~667h";
    if (SizeIs(device, 736))
        return "LaunchImage~736h";
    return "LaunchImage";
}

// Joins the parts in a fixed order that must match the file names on disk. A 414 by 736 device at
// scale 3 in portrait gives "LaunchImage-800-Portrait-736h@3x"; for a non-zero idiom the scale
// comes before "~ipad" and there is no size part.
core::string LaunchImageFileStem(const SplashDevice& device, const char* orientationSuffix)
{
    const char* os = device.ios70 ? "-700" : "";
    if (device.idiom != 0)
    {
        const double scale = std::fmin(device.scale, 2.0);
        return core::string("LaunchImage") + os + orientationSuffix + (scale > 1 ? "@2x" : "") + "~ipad";
    }
    const double scale = std::fmin(device.scale, 3.0);
    const char* scaleSuffix = scale > 2 ? "@3x" : scale > 1 ? "@2x" : "";
    const char* sizeSuffix = "";
    if (SizeIs(device, 568))
        sizeSuffix = "-568h";
    else if (SizeIs(device, 667))
    {
        sizeSuffix = "-667h";
        // This size replaces the system part chosen above, whatever ios70 says.
        os = "-800";
        // A scale of 3 would have picked "@3x"; at this size the name stays at "@2x", as in
        // "LaunchImage-800-667h@2x".
        if (device.scale > 2)
            scaleSuffix = "@2x";
    }
    else if (SizeIs(device, 736))
    {
        sizeSuffix = "-736h";
        os = "-800";
    }
    return core::string("LaunchImage") + os + orientationSuffix + sizeSuffix + scaleSuffix;
}

SplashScreen* SplashScreen::Instance()
{
    return gSplash.get();
}

// Reads the whole file into memory and decodes it into m_Image. A file that cannot be opened
// returns false silently, except that a path which is not a regular file is reported. m_Source
// changes on success alone.
bool SplashScreen::LoadFile(const core::string& path)
{
    // Read before the engine's file systems matter, straight from the data folder.
    int failure = 0;
    FILE* file = OpenRegularStream(path.c_str(), "rb", failure);
    if (file == nullptr)
    {
        if (failure == kNotARegularFile)
            ErrorString(("The launch picture '" + std::string(path.c_str()) +
                         "' is not a regular file: it is not shown")
                            .c_str());
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[16384];
    size_t got = 0;
    bool tooLarge = false;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
    {
        // Tested before the chunk is added, so the buffer does not grow past the limit.
        if (bytes.size() + got > kMaxLaunchImageBytes)
        {
            tooLarge = true;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread returns 0 both at the end of the file and on an error. ferror tells them apart and has
    // to be asked before the stream is closed.
    const bool failed = ferror(file) != 0;
    fclose(file);
    if (failed || tooLarge || bytes.empty() || !LoadImageBytesIntoImage(m_Image, bytes.data(), bytes.size()))
        return false;
    m_Source = path;
    return true;
}

void SplashScreen::updateOrientation(int32_t o)
{
    const char* suffix = SplashOrientationSuffix(orientable, supported, o);
    // The asset catalog first, then the data folder's own file.
    m_HasImage = device.ios70 && LoadFile(JoinPath(JoinPath(dataFolder, kAssetCatalogFolderName),
                                                   LaunchImageAssetName(device) + ".png"));
    if (!m_HasImage)
        m_HasImage = LoadFile(JoinPath(dataFolder, LaunchImageFileStem(device, suffix) + ".png"));
    // Without this, m_Source would still name the picture of an earlier orientation.
    if (!m_HasImage)
        m_Source.clear();
}

// A second call while a splash exists does nothing, so new settings need HideSplashScreen first.
void ShowSplashScreen(VexelViewBase* window, const SplashDevice& device, const SplashOrientations& supported,
                      int32_t orientation, const core::string& dataFolder)
{
    if (gSplash != nullptr || window == nullptr)
        return;
    gSplash.reset(new SplashScreen());
    SplashScreen& splash = *gSplash;
    splash.device = device;
    splash.supported = supported;
    splash.orientable = SplashIsOrientable(device);
    splash.dataFolder = dataFolder;
    splash.boundsWidth = device.width;
    splash.boundsHeight = device.height;
    splash.contentScaleFactor = device.scale;
    // A splash that is not orientable is held to portrait if the application supports portrait at
    // all. The landscape flags are cleared in the splash's own copy; the caller's stay as they
    // were.
    if (splash.orientable)
        splash.autoresizingMask = 18;
    else if (supported.portrait || supported.portraitUpsideDown)
        splash.supported.landscapeLeft = splash.supported.landscapeRight = false;
    window->addSubview(&splash);
    window->bringSubviewToFront(&splash);
    // Comes after the fields above are set, because the file names are built from device,
    // supported, orientable and dataFolder.
    splash.updateOrientation(orientation);
}

void HideSplashScreen()
{
    if (gSplash == nullptr)
        return;
    gSplash->removeFromSuperview();
    gSplash.reset();
}

ActivityIndicator* ActivityIndicator::Instance()
{
    return gIndicator.get();
}

void ActivityIndicator::layoutSubviews()
{
    if (superview == nullptr)
        return;
    centreX = superview->boundsWidth / 2;
    centreY = superview->boundsHeight / 2;
}

// A negative style means no indicator. An indicator that already exists is kept, with its style
// and parent unchanged.
void ShowActivityIndicator(VexelViewBase* parent, int32_t style)
{
    if (gIndicator != nullptr || style < 0 || parent == nullptr)
        return;
    gIndicator.reset(new ActivityIndicator());
    gIndicator->style = style;
    gIndicator->contentScaleFactor = parent->contentScaleFactor;
    parent->addSubview(gIndicator.get());
    // layoutSubviews does nothing without a superview, so it follows addSubview. In a 320 by 480
    // parent the centre becomes (160, 240).
    gIndicator->layoutSubviews();
}

void HideActivityIndicator()
{
    if (gIndicator == nullptr)
        return;
    gIndicator->removeFromSuperview();
    gIndicator.reset();
}

namespace
{
// Eight dots on a ring, brighter towards the leading one, as a still frame of the spinner; style 0
// is large and white, the others small (white or grey).
void DrawIndicator(const ActivityIndicator& indicator, const SplashScreen& splash, uint32_t width,
                   uint32_t height)
{
    // Pixels per point: a buffer 960 wide over bounds of 320 gives 3. Empty bounds fall back to 1
    // instead of dividing by zero.
    const double toPixelsX = splash.boundsWidth > 0 ? width / splash.boundsWidth : 1;
    const double toPixelsY = splash.boundsHeight > 0 ? height / splash.boundsHeight : 1;
    const double radius = indicator.style == 0 ? 14 : 8;
    const double dot = indicator.style == 0 ? 4 : 3;
    const float grey = indicator.style == 2 ? 0.5f : 1.0f;
    // Each dot is a clear confined to a small scissor rectangle, which needs no shader or vertex
    // data; the dots are therefore square.
    glEnable(GL_SCISSOR_TEST);
    for (int32_t i = 0; i < 8; ++i)
    {
        const double angle = i * 3.14159265358979 / 4;
        const double x = (indicator.centreX + radius * std::cos(angle) - dot / 2) * toPixelsX;
        // The buffer's rows start at the bottom, the view's at the top.
        const double y = height - (indicator.centreY + radius * std::sin(angle) + dot / 2) * toPixelsY;
        // Brightness rises from 0.35 for the first dot to 1 for the last, and style 2 halves that
        // to 0.175 and 0.5.
        const float level = grey * (0.35f + 0.65f * (float)i / 7.0f);
        glScissor((GLint)std::lround(x), (GLint)std::lround(y), (GLsizei)std::lround(dot * toPixelsX),
                  (GLsizei)std::lround(dot * toPixelsY));
        glClearColor(level, level, level, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // With the test left on, later clears and blits would be cut to the last dot's rectangle.
    glDisable(GL_SCISSOR_TEST);
}
} // namespace

// Uploads the picture to a temporary texture, blits it to the screen's framebuffer, adds the
// indicator and presents. It returns without drawing when the splash, its picture, the main
// display or a usable surface is missing.
void PresentSplashScreen()
{
    SplashScreen* splash = SplashScreen::Instance();
    DisplayManager* manager = DisplayManager::InstancePtr();
    if (splash == nullptr || !splash->hasImage() || manager == nullptr || manager->mainDisplay() == nullptr)
        return;
    VexelDisplaySurfaceGLES* surface = manager->mainDisplay()->surfaceGLES();
    if (surface == nullptr || surface->context == nullptr || surface->systemFB == 0)
        return;
    ImageBuffer& image = const_cast<ImageBuffer&>(splash->image());
    // The upload below passes the pixels as four 8-bit channels, so another format is converted
    // first. The splash's own image is changed, so presenting it again needs no second conversion.
    if (image.GetFormat() != kTexFormatRGBA32)
        image.Reformat(image.GetWidth(), image.GetHeight(), kTexFormatRGBA32, 0);
    if (image.GetPixels() == nullptr)
        return;
    ScopedEAGLContext scope(surface->context);
    // These bindings belong to the surface's context, so they are read once it is in scope and put
    // back at the end for the engine's own rendering.
    GLint read = 0, draw = 0, unpackAlignment = 4, boundTexture = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    GLuint texture = 0, source = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Alignment 1 makes GL read the rows without padding between them, whatever value was set
    // before.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.GetWidth(), image.GetHeight(), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image.GetPixels());
    // A blit copies between framebuffers, so the texture is attached to a temporary one as its
    // source.
    glGenFramebuffers(1, &source);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, surface->systemFB);
    // Stretched over the whole screen buffer, as the image view fills the splash's bounds.
    glBlitFramebuffer(0, 0, image.GetWidth(), image.GetHeight(), 0, 0, (GLint)surface->systemWidth,
                      (GLint)surface->systemHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Drawn after the blit, which would cover the dots, and while the screen's framebuffer is
    // still the draw target that glClear writes to.
    if (ActivityIndicator* indicator = ActivityIndicator::Instance())
        DrawIndicator(*indicator, *splash, surface->systemWidth, surface->systemHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)read);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)draw);
    glDeleteFramebuffers(1, &source);
    glDeleteTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, (GLuint)boundTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
    // A GL error is reported but does not stop the window from being shown or the buffer from
    // being presented.
    if (glGetError() != GL_NO_ERROR)
        ErrorString("The launch picture could not be drawn");
    HostShowWindow();
    PresentGLES(surface);
}
