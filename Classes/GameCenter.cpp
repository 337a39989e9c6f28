// The game service's shared part: its bundle and classes, the state record, sign-in and the local
// player's queries, textures from its pictures, the result queue and the calls into the managed
// platform class.
#include "Classes/GameCenter.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "Platform/Host/Host.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/ThreadId.h"
#include "Runtime/GfxTypes/ImageView.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjectUtilities.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
using GameService::Bundle;
using GameService::BundleWithPath;
using GameService::ClassFromString;
using GameService::ErrorPtr;
using GameService::Image;
using GameService::ImagePtr;
using GameService::kBundlePath;
using GameService::KitClass;
using GameService::LoadBundle;
using GameService::LocalPlayer;
using GameService::ShutdownService;
using GameService::Text;
using GameService::ViewController;
using GameService::ViewControllerPtr;

// The eight classes, in the order they are fetched.
enum KitClassIndex
{
    kLeaderboardViewController,
    kScore,
    kAchievement,
    kAchievementDescription,
    kLeaderboard,
    kPlayer,
    kAchievementViewController,
    kLocalPlayer,
    // Must stay last: it sizes both tables and bounds the loading loop.
    kKitClassCount,
};
// Indexed by KitClassIndex. Reordering one without the other would put a class into another's
// slot.
const char* const kKitClassNames[kKitClassCount] = {
    "GKLeaderboardViewController", "GKScore",       "GKAchievement",
    "GKAchievementDescription",    "GKLeaderboard", "GKPlayer",
    "GKAchievementViewController", "GKLocalPlayer",
};
// Read by completions on the service's thread as well.
std::atomic<const KitClass*> gKitClasses[kKitClassCount] = {};
// Set after the slots are written, so a thread that sees true also sees the stored classes.
std::atomic<bool> gKitLoaded{false};

// The version reported as the system's: the newest the layer knows.
constexpr const char* kReportedSystemVersion = "9.1";

// Made by the first GetGameCenterState and deleted by CleanupGameCenter; a reference to the record
// must not be kept across the cleanup.
GameCenterState* gState = nullptr;

// One entry is either a main-thread call or a result. Delivery tells them apart by whether call is
// filled, not by the method name.
struct QueueEntry
{
    // A queued result: the method and its value. A main-thread call has no method.
    const char* methodName = nullptr;
    int32_t value = kGameCenterCallbackNoValue;
    std::function<void()> call;
};
// Made before main and never destroyed: completions may still append while the process ends.
struct ResultQueue
{
    Mutex mutex;
    std::deque<QueueEntry> entries;
};
ResultQueue& Queue()
{
    static ResultQueue* queue = new ResultQueue();
    return *queue;
}
[[maybe_unused]] const ResultQueue& gQueueMadeBeforeMain = Queue();

const KitClass* GetKitClass(KitClassIndex index)
{
    // An empty slot means either not loaded yet or not found. In the second case LoadGameKit
    // returns at its flag, so asking again is cheap and the answer stays null.
    if (gKitClasses[index].load(std::memory_order_acquire) == nullptr)
        LoadGameKit();
    return gKitClasses[index].load(std::memory_order_acquire);
}

bool OnMainThreadOrRefuse(const char* methodName)
{
    if (CurrentThreadIsMainThread())
        return true;
    ErrorString(FormatString("Game service: %s is called off the main thread; managed code runs on the main "
                             "thread only, so the call is refused",
                             methodName != nullptr ? methodName : "a callback")
                    .c_str());
    return false;
}

ScriptingClassPtr PlatformClass()
{
    const WellKnownManagedClasses* classes = GetCommonScriptingClasses();
    return classes != nullptr ? classes->m_GameCenterPlatform : nullptr;
}

// The static method of that name (any parameter count) with the arguments the caller adds.
template <class AddArguments> void InvokePlatformMethod(const char* methodName, AddArguments addArguments)
{
    if (methodName == nullptr || !OnMainThreadOrRefuse(methodName))
        return;
    // Without the platform class the call is dropped silently; a class that lacks the method is
    // reported as an error.
    ScriptingClassPtr klass = PlatformClass();
    if (klass == nullptr)
        return;
    ScriptingInvocation invocation(klass, methodName);
    if (!invocation.m_Method.IsValid())
    {
        ErrorString(FormatString("Game service: the platform class has no method %s", methodName).c_str());
        return;
    }
    addArguments(invocation.Arguments());
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception, 0);
}

// Shared end of both sign-in routes, with three outcomes: a view to show, a signed-in player, or
// failure. A player that has gone by now arrives as null and counts as failure.
void HandleAuthenticationResult(const std::shared_ptr<LocalPlayer>& player, const ViewControllerPtr& view)
{
    if (view != nullptr)
    {
        PostGameCenterMainThreadCall([view] { PresentGameCenterView(view); });
        return;
    }
    if (player != nullptr && player->isAuthenticated())
    {
        // The result waits for the photo. The call that stores the image is queued ahead of the
        // result, so a script that hears 1 can already fetch the picture. A failed photo load
        // still reports 1, because the sign-in itself succeeded.
        player->loadPhotoForSize(0,
                                 [](ImagePtr photo, ErrorPtr error)
                                 {
                                     PostGameCenterMainThreadCall(
                                         [photo, error]
                                         {
                                             ScriptingObjectPtr image = TextureFromPhotoResult(photo, error);
                                             GetGameCenterState().userImage =
                                                 Scripting::GetInstanceIDOfManagedObject(image);
                                         });
                                     QueueGameCenterCallbackWithValue("AuthenticateCallbackWrapper", 1);
                                 });
        return;
    }
    QueueGameCenterCallbackWithValue("AuthenticateCallbackWrapper", 0);
}

ScriptingObjectPtr WrapperOf(Texture2D* texture)
{
    return texture != nullptr ? Scripting::GetManagedWrapper(texture) : nullptr;
}
} // namespace

void LoadGameKit()
{
    if (gKitLoaded.load(std::memory_order_acquire))
        return;
    Bundle* bundle = BundleWithPath(kBundlePath);
    // If the bundle is absent or does not load, the slots stay null, and GetGameCenterState then
    // marks the service as unsupported.
    if (bundle != nullptr && LoadBundle(bundle))
    {
        for (int32_t i = 0; i < kKitClassCount; ++i)
            gKitClasses[i].store(ClassFromString(kKitClassNames[i]), std::memory_order_release);
    }
    // Once per process, found or not.
    gKitLoaded.store(true, std::memory_order_release);
}

const KitClass* GetGKLeaderboardViewControllerClass()
{
    return GetKitClass(kLeaderboardViewController);
}
const KitClass* GetGKScoreClass()
{
    return GetKitClass(kScore);
}
const KitClass* GetGKAchievementClass()
{
    return GetKitClass(kAchievement);
}
const KitClass* GetGKAchievementDescriptionClass()
{
    return GetKitClass(kAchievementDescription);
}
const KitClass* GetGKLeaderboardClass()
{
    return GetKitClass(kLeaderboard);
}
const KitClass* GetGKPlayerClass()
{
    return GetKitClass(kPlayer);
}
const KitClass* GetGKAchievementViewControllerClass()
{
    return GetKitClass(kAchievementViewController);
}
const KitClass* GetGKLocalPlayerClass()
{
    return GetKitClass(kLocalPlayer);
}

// Returns -1, 0 or 1 from the first part that differs. "9.1" against "4.1" is settled at 9 and 4
// and gives 1; "4.1" against "4.1.0" compares the absent part as 0 and gives 0. Null is read as an
// empty string.
int32_t CompareVersionNumbers(const char* a, const char* b)
{
    const char* x = a != nullptr ? a : "";
    const char* y = b != nullptr ? b : "";
    while (*x != '\0' || *y != '\0')
    {
        // With no digits to read, strtoull returns 0 and leaves end at the start. That makes a
        // shorter version count as padded with zeros.
        char* end = nullptr;
        const unsigned long long left = strtoull(x, &end, 10);
        x = *end == '.' ? end + 1 : end;
        const unsigned long long right = strtoull(y, &end, 10);
        y = *end == '.' ? end + 1 : end;
        // Equal parts go on to the check for other characters, which also keeps the loop finite:
        // strtoull would not move past a letter. "4.1b2" and "4.1" therefore compare as equal.
        if (left != right)
            return left < right ? -1 : 1;
        // Anything but digits and dots ends the comparison.
        if ((*x != '\0' && (*x < '0' || *x > '9')) || (*y != '\0' && (*y < '0' || *y > '9')))
            break;
    }
    return 0;
}

bool IsSystemVersionAtLeast(const char* version)
{
    // With 9.1 reported, "4.1" passes and "9.2" does not. A null or empty version passes.
    return CompareVersionNumbers(kReportedSystemVersion, version) >= 0;
}

GameCenterState& GetGameCenterState()
{
    if (gState == nullptr)
    {
        gState = new GameCenterState();
        // Decided once, when the record is made, and kept until the cleanup. As 9.1 is above 4.1,
        // the presence of the local player's class settles it.
        gState->supported = GetGKLocalPlayerClass() != nullptr && IsSystemVersionAtLeast("4.1");
    }
    return *gState;
}

void GameCenterAuthenticate()
{
    // This answer and the next one skip the queue: the managed callback runs before this function
    // returns, so a script must expect its callback inside its own request.
    if (!GetGameCenterState().supported)
    {
        InvokeGameCenterCallbackWithValue("AuthenticateCallbackWrapper", 0);
        return;
    }
    if (GameCenterIsAuthenticated())
    {
        InvokeGameCenterCallbackWithValue("AuthenticateCallbackWrapper", 1);
        return;
    }
    std::shared_ptr<LocalPlayer> local = LocalPlayer::localPlayer();
    // The handlers hold the player weakly, so they do not keep it alive. If it has gone when they
    // run without a view, sign-in is reported as failed.
    std::weak_ptr<LocalPlayer> weak = local;
    // The handler form can bring a view to show; the older completion form cannot and passes null.
    // Both ignore the error and judge success by the player's own state.
    if (local->respondsToSetAuthenticateHandler())
        local->setAuthenticateHandler([weak](ViewControllerPtr view, ErrorPtr)
                                      { HandleAuthenticationResult(weak.lock(), view); });
    else
        local->authenticateWithCompletionHandler([weak](ErrorPtr)
                                                 { HandleAuthenticationResult(weak.lock(), nullptr); });
}

bool GameCenterIsAuthenticated()
{
    // The test of supported comes first, so the local player is not touched when the service is
    // missing.
    return GetGameCenterState().supported && LocalPlayer::localPlayer()->isAuthenticated();
}

core::string GameCenterGetUserName()
{
    if (!GetGameCenterState().supported)
        return core::string();
    const Text& alias = LocalPlayer::localPlayer()->alias();
    // The alias may be unset, which gives an empty name. The text is copied into the returned
    // string.
    return alias ? core::string(alias->c_str()) : core::string();
}

core::string GameCenterGetUserID()
{
    if (!GetGameCenterState().supported)
        return core::string();
    return core::string(LocalPlayer::localPlayer()->playerID().c_str());
}

bool GameCenterIsUnderage()
{
    return GetGameCenterState().supported && LocalPlayer::localPlayer()->isUnderage();
}

ScriptingObjectPtr GameCenterGetUserImage()
{
    GameCenterState& state = GetGameCenterState();
    // The image is remembered by instance ID and not by pointer, so a texture destroyed in the
    // meantime is noticed by the lookup.
    if (GameCenterIsAuthenticated() && state.userImage != 0)
    {
        // A photo texture destroyed since counts as none.
        if (::Object* texture = ::Object::IDToPointer(state.userImage))
            return Scripting::GetManagedWrapper(texture);
    }
    // Reached when nobody is signed in, no image is stored or the stored one is gone. The new
    // blank's ID replaces the old one, so a signed-in player gets this same texture next time,
    // while a signed-out one gets a fresh blank per call.
    ScriptingObjectPtr blank = CreateBlankUserImage();
    state.userImage = Scripting::GetInstanceIDOfManagedObject(blank);
    return blank;
}

ScriptingObjectPtr CreateBlankUserImage()
{
    Texture2D* texture = CreateTexture2DFromCode(4, kMemBaseObject);
    texture->InitTexture(76, 76, kTexFormatARGB32, 0, 1, -1, 0);
    return WrapperOf(texture);
}

void UIImagePNGRepresentation(const Image& image, dynamic_array<uint8_t>& png)
{
    png.clear();
    // The pixel data must be exactly four bytes per pixel, 16 bytes for a 2 by 2 picture;
    // otherwise the output stays empty. Both sides are widened to size_t before multiplying, so
    // large sizes do not overflow an int.
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != (size_t)image.width * (size_t)image.height * 4)
        return;
    // The picture's rows top first, a view's bottom first.
    const size_t rowBytes = (size_t)image.width * 4;
    dynamic_array<uint8_t> flipped(kMemTempAlloc);
    flipped.resize_uninitialized(image.rgba.size());
    // With three rows, rows 0, 1 and 2 are taken from 2, 1 and 0.
    for (int32_t row = 0; row < image.height; ++row)
        memcpy(flipped.data() + (size_t)row * rowBytes,
               image.rgba.data() + (size_t)(image.height - 1 - row) * rowBytes, rowBytes);
    // The view is built on the buffer's own address, so the flipped rows must live until the
    // encoding is done.
    const ImageView view(image.width, image.height, (int32_t)rowBytes, kTexFormatRGBA32, flipped.data());
    EncodeImageToPNG(view, png);
}

ScriptingObjectPtr TextureFromUIImage(const ImagePtr& image)
{
    Texture2D* texture = CreateTexture2DFromCode(4, kMemBaseObject);
    const int32_t width = image != nullptr ? image->width : 0;
    const int32_t height = image != nullptr ? image->height : 0;
    // A null picture skips the filling, and the new texture is still wrapped and returned.
    if (image != nullptr && texture->InitTexture(width, height, kTexFormatARGB32, 0, 1, -1, 0))
    {
        dynamic_array<uint8_t> png(kMemTempAlloc);
        UIImagePNGRepresentation(*image, png);
        LoadImageIntoTexture(*texture, png.data(), png.size(), false);
    }
    return WrapperOf(texture);
}

ScriptingObjectPtr TextureFromPhotoResult(const ImagePtr& photo, const ErrorPtr& error)
{
    // The blank image is used just when there is an error and no photo. A photo that comes with an
    // error is still shown, and neither of them leads to the null-picture path of
    // TextureFromUIImage.
    if (error == nullptr || photo != nullptr)
        return TextureFromUIImage(photo);
    return CreateBlankUserImage();
}

void QueueGameCenterCallback(const char* methodName)
{
    // The marker shares the range of real values: a result queued with -1000 is delivered without
    // its argument.
    QueueGameCenterCallbackWithValue(methodName, kGameCenterCallbackNoValue);
}

void QueueGameCenterCallbackWithValue(const char* methodName, int32_t value)
{
    ResultQueue& queue = Queue();
    ScopedMutexLock lock(queue.mutex);
    QueueEntry entry;
    // Just the pointer is stored, so the name must outlive its delivery; string literals, as used
    // in this file, do.
    entry.methodName = methodName;
    entry.value = value;
    queue.entries.push_back(std::move(entry));
}

void PostGameCenterMainThreadCall(std::function<void()> call)
{
    // An empty function would look like a result in the queue and use up a frame's delivery.
    if (!call)
        return;
    ResultQueue& queue = Queue();
    ScopedMutexLock lock(queue.mutex);
    QueueEntry entry;
    entry.call = std::move(call);
    queue.entries.push_back(std::move(entry));
}

// With call A, result 1, call B and result 2 waiting, one frame runs A, 1 and B and leaves 2 for
// the next. A script thus hears at most one result per frame, with the calls that prepare the next
// result already done.
void DeliverGameCenterCallbacks()
{
    if (!OnMainThreadOrRefuse("DeliverGameCenterCallbacks"))
        return;
    // On the virtual clock the answers due by now are waited for: which frame hears an answer then
    // depends on the clock alone, not on how fast the frames run.
    if (HostUsesVirtualClock())
        GameService::WaitForDueAnswers();
    ResultQueue& queue = Queue();
    bool delivered = false;
    for (;;)
    {
        // Only this thread takes entries, so the order holds with the lock released while managed code
        // runs: a completion appending meanwhile never waits on a script, nor a script on it.
        QueueEntry entry;
        {
            ScopedMutexLock lock(queue.mutex);
            // Once a result has gone out, the loop goes on only while a main-thread call is at the
            // front.
            if (queue.entries.empty() || (delivered && !queue.entries.front().call))
                return;
            // The entry is moved out and removed before it runs, so code that queues more or asks
            // for the queue's length finds a consistent queue and a free lock.
            entry = std::move(queue.entries.front());
            queue.entries.pop_front();
        }
        if (entry.call)
        {
            // A call may post further calls; those are run in this same pass if no second result
            // stands before them.
            entry.call();
            continue;
        }
        // Set before the name is checked, so a nameless record still counts as the frame's result.
        delivered = true;
        // A record without a method name goes without a call.
        if (entry.methodName == nullptr)
            continue;
        if (entry.value == kGameCenterCallbackNoValue)
            InvokeGameCenterCallback(entry.methodName);
        else
            InvokeGameCenterCallbackWithValue(entry.methodName, entry.value);
    }
}

size_t GetGameCenterQueueLength()
{
    ResultQueue& queue = Queue();
    ScopedMutexLock lock(queue.mutex);
    return queue.entries.size();
}

void InvokeGameCenterCallback(const char* methodName)
{
    InvokePlatformMethod(methodName, [](ScriptingArguments&) {});
}

void InvokeGameCenterCallbackWithValue(const char* methodName, int32_t value)
{
    InvokePlatformMethod(methodName, [value](ScriptingArguments& arguments) { arguments.AddInt(value); });
}

void InvokeGameCenterCallbackWithArray(const char* methodName, ScriptingArrayPtr array)
{
    // The array is captured as a plain pointer. That is enough because the arguments are added and
    // the method is invoked before this call returns.
    InvokePlatformMethod(methodName, [array](ScriptingArguments& arguments) { arguments.AddArray(array); });
}

void InvokeGameCenterCallbackWithData(const char* methodName, void* recordOrObject, int32_t index)
{
    InvokePlatformMethod(methodName,
                         [recordOrObject, index](ScriptingArguments& arguments)
                         {
                             arguments.AddObject(static_cast<ScriptingObjectPtr>(recordOrObject));
                             arguments.AddInt(index);
                         });
}

void GameCenterPrint(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // Formatted on the calling thread, since the argument list and what it points to may not
    // outlive this call.
    const core::string text = FormatStringV(format, arguments);
    va_end(arguments);
    // The finished text is passed through "%s", so percent signs in it are not read as format
    // codes. Off the main thread it travels as a copy inside the queued call.
    if (CurrentThreadIsMainThread())
        PrintToConsole("%s", text.c_str());
    else
        PostGameCenterMainThreadCall([text] { PrintToConsole("%s", text.c_str()); });
}

void PresentGameCenterView(const std::shared_ptr<ViewController>& controller)
{
    if (controller == nullptr)
        return;
    // The presenter keeps the controller while its delegate lets go of it.
    std::shared_ptr<ViewController> keep = controller;
    LogString(FormatString("Game service: the %s view is not available on the desktop; it closes at once",
                           keep->kind())
                  .c_str());
    keep->Finish();
}

void CleanupGameCenter()
{
    // The service finishes what is pending first: what its completions queue is dropped below.
    ShutdownService();
    CleanupGameCenterAchievements();
    CleanupGameCenterLeaderboards();
    {
        // The inner block limits the lock to the clearing. Results and calls still waiting are
        // dropped without being run.
        ResultQueue& queue = Queue();
        ScopedMutexLock lock(queue.mutex);
        queue.entries.clear();
    }
    // The next GetGameCenterState makes a new record and decides on support again.
    delete gState;
    gState = nullptr;
    // The slots are emptied before the flag is cleared. From then on the next class getter finds
    // null and loads the bundle anew.
    for (std::atomic<const KitClass*>& klass : gKitClasses)
        klass.store(nullptr, std::memory_order_release);
    gKitLoaded.store(false, std::memory_order_release);
}
