// The natives of the managed web object. Its first field holds the request; every call but InitWWW and
// DestroyWWW needs it and otherwise raises "WWW class has already been disposed.".
#include <cstring>

#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Player/WebRequest.h"
#include "Runtime/Scripting/ScriptCoroutine.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"
#include "Runtime/Textures/Image/ImageFileLoading.h"
#include "Runtime/Textures/Texture2D.h"

using namespace InternalCalls;

namespace
{
// Connects the managed web object to a reference-counted native request. InitWWW creates the
// request and leaves its one reference in the object's record, the getters borrow it through
// RequestOf, and DestroyWWW empties the record and gives the reference back. Bytes, texts and
// images are copied into new managed objects, so they outlive the request. Coroutines waiting on a
// request take a reference of their own through the hooks set at registration.
const char kCachedDataMessage[] = "WWWCached data can only be accessed using the assetBundle property!";

WWW& RequestOf(Managed self)
{
    // The result is borrowed without a new reference, so it is good only while the record still
    // holds the request.
    WWW* request = RecordOf<WWW>(self);
    if (request == nullptr)
        Scripting::RaiseNullReferenceException("WWW class has already been disposed.");
    return *request;
}

void InitWWW(Managed self, Managed url, Managed postData, Managed headers)
{
    if (self == nullptr)
        Scripting::RaiseNullReferenceException("(null)");
    WWW::Headers table;
    if (auto* pairs = reinterpret_cast<ScriptingArrayPtr>(headers))
    {
        const uint32_t length = Scripting::GetArrayLength(pairs);
        // Name and value in turn; a later equal name wins and an odd last element is ignored.
        for (uint32_t k = 0; 2 * (uint64_t)k + 1 < length; ++k)
        {
            // The loop bound is computed in 64 bits, so it cannot wrap for a huge array. With five
            // elements, k takes 0 and 1 and reads elements 0 to 3; k = 2 would need element 5.
            const core::string name = Utf8Of(ToManaged(Scripting::GetArrayElementReference(pairs, 2 * k)));
            table[name] = Utf8Of(ToManaged(Scripting::GetArrayElementReference(pairs, 2 * k + 1)));
        }
    }
    const void* body = nullptr;
    // A null array keeps -1, meaning no body, while an empty array gives a body of length 0. The
    // two are different requests.
    int32_t bodyLength = -1;
    if (auto* bytes = reinterpret_cast<ScriptingArrayPtr>(postData))
    {
        bodyLength = (int32_t)Scripting::GetArrayLength(bytes);
        // Points into the managed array itself; no copy is made here. An empty array has no
        // element 0 to take the address of.
        body = bodyLength > 0 ? Scripting::GetArrayElementAddress(bytes, 0, 1) : nullptr;
    }
    // A request made earlier on this object is given up rather than lost.
    if (WWW* previous = RecordOf<WWW>(self))
    {
        // Only this object's reference is dropped and Cancel is not called, so a coroutine still
        // waiting on the old request keeps it alive.
        SetRecord<WWW>(self, nullptr);
        previous->Release();
    }
    // Create returns the request with one reference for its caller, which the record takes over,
    // so no Retain is needed.
    SetRecord(self, WWW::Create(Utf8Of(url).c_str(), body, bodyLength, table));
}

void DestroyWWW(Managed self, bool cancel)
{
    WWW* request = RecordOf<WWW>(self);
    // Destroying twice, or before any InitWWW, does nothing.
    if (request == nullptr)
        return;
    // Cleared before the release: later calls see a disposed object, never a released request.
    SetRecord<WWW>(self, nullptr);
    // Has to precede the release, which may delete the request.
    if (cancel)
        request->Cancel();
    request->Release();
}

Managed GetResponseHeadersString(Managed self)
{
    return NewString(RequestOf(self).GetResponseHeaders().c_str());
}

Managed NewByteArray(const uint8_t* data, int32_t size)
{
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    ScriptingClassPtr byteClass = common != nullptr ? common->m_SystemByte : nullptr;
    if (byteClass == nullptr)
        return nullptr;
    // Null data or a size of zero or less gives an empty array, so null comes back only when the
    // byte class is missing.
    const int32_t length = data != nullptr && size > 0 ? size : 0;
    ScriptingArrayPtr array = Scripting::NewArray(byteClass, 1, length);
    if (length > 0)
        memcpy(Scripting::GetArrayElementAddress(array, 0, 1), data, (size_t)length);
    return reinterpret_cast<Managed>(array);
}

Managed GetBytes(Managed self)
{
    WWW& request = RequestOf(self);
    if (request.GetDownloadType() == 2)
    {
        ErrorString(kCachedDataMessage);
        return nullptr;
    }
    if (!request.HasCrossDomainAccess())
        Scripting::RaiseSecurityException("No valid crossdomain policy available to allow access");
    // Waits for the download and not for a web stream to be ready. After an error, whatever bytes
    // did arrive are still returned.
    if (request.GetError() == nullptr && !request.IsDownloadDone())
        return NewByteArray(nullptr, 0);
    return NewByteArray(request.GetData(), request.GetSize());
}

Managed GetError(Managed self)
{
    const char* error = RequestOf(self).GetError();
    // No error is reported as null and not as an empty string.
    return error != nullptr ? NewString(error) : nullptr;
}

Managed GetTexture(Managed self, bool markNonReadable)
{
    WWW& request = RequestOf(self);
    if (request.GetDownloadType() == 2)
    {
        ErrorString(kCachedDataMessage);
        return nullptr;
    }
    // Made even when the download is unfinished; the loader then gets no data, and the caller
    // still receives a texture.
    Texture2D* texture = CreateTexture2DFromCode(0, kMemTexture);
    if (!request.IsDownloadDone())
        LoadImageIntoTexture(*texture, nullptr, 0, markNonReadable);
    else
        LoadImageIntoTexture(*texture, request.GetData(),
                             (size_t)(request.GetSize() > 0 ? request.GetSize() : 0), markNonReadable);
    // Milder than GetBytes, which raises: the image can be used, but reading its pixels is
    // refused.
    if (!request.HasCrossDomainAccess())
        texture->SetReadAllowed(false);
    return WrapperOf(texture);
}

bool GetIsDone(Managed self)
{
    return RequestOf(self).IsDone();
}

int32_t GetBytesDownloaded(Managed self)
{
    return RequestOf(self).GetSize();
}

const InternalCallEntry kWebRequestEntries[] = {
    MakeInternalCallEntry("VexelEngine.WWW::InitWWW", &InitWWW),
    MakeInternalCallEntry("VexelEngine.WWW::DestroyWWW", &DestroyWWW),
    MakeInternalCallEntry("VexelEngine.WWW::get_responseHeadersString", &GetResponseHeadersString),
    MakeInternalCallEntry("VexelEngine.WWW::get_bytes", &GetBytes),
    MakeInternalCallEntry("VexelEngine.WWW::get_error", &GetError),
    MakeInternalCallEntry("VexelEngine.WWW::GetTexture", &GetTexture),
    MakeInternalCallEntry("VexelEngine.WWW::get_isDone", &GetIsDone),
    MakeInternalCallEntry("VexelEngine.WWW::get_bytesDownloaded", &GetBytesDownloaded),
};
} // namespace

void RegisterWebRequestBindings()
{
    RegisterInternalCalls(kWebRequestEntries);
    // A coroutine that yields a request waits for it, holding a reference meanwhile.
    static const CoroutineWebRequestHooks hooks{
        [](void* request) { return static_cast<WWW*>(request)->IsDone(); },
        [](void* request) { static_cast<WWW*>(request)->Retain(); },
        [](void* request) { static_cast<WWW*>(request)->Release(); }};
    // The hooks are static because their address is kept beyond this call. They cast straight from
    // void*, so the pointer stored by the coroutine must have been a WWW pointer and not one to a
    // derived class.
    SetCoroutineWebRequestHooks(&hooks);
}
