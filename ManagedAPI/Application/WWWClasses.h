#pragma once
// The managed web request: a GET (or a POST with a body) that starts in its constructor. The body, the
// headers and the texture come from the native request; the header block is parsed and the body decoded
// here. Disposing cancels and releases the request; the finaliser releases it without cancelling.
#include <cstdint>

#include "ManagedAPI/Core/CoreObjects.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Platform/Zeptoc/Collections.h"
#include "Platform/Zeptoc/SystemLibrary.h"

namespace VexelEngine
{
using ResponseHeaders = zeptoc::Dictionary<Ref<zeptoc::String>, Ref<zeptoc::String>>;

struct WWW : zeptoc::Object
{
    void* m_Ptr; // the native request; null once disposed

    // The key of the status line and the texts the accessors raise before the download is done.
    static constexpr const char* kStatusKey = "STATUS";
    static constexpr const char* kHeadersNotDone = "WWW is not finished downloading yet";
    static constexpr const char* kTextNotDone = "WWW is not ready downloading yet";

    void Construct(Ref<zeptoc::String> url);
    void ConstructPost(Ref<zeptoc::String> url, Ref<zeptoc::TypedArray<uint8_t>> postData);
    void InitWWW(Ref<zeptoc::String> url, Ref<zeptoc::TypedArray<uint8_t>> postData,
                 Ref<zeptoc::TypedArray<Ref<zeptoc::String>>> headers);
    bool get_isDone();
    Ref<zeptoc::String> get_error();
    int32_t get_bytesDownloaded();
    Ref<zeptoc::TypedArray<uint8_t>> get_bytes();
    Ref<zeptoc::String> get_responseHeadersString();
    Ref<Texture2D> GetTexture(bool markNonReadable);
    Ref<Texture2D> GetResponseTexture() { return GetTexture(false); }
    Ref<zeptoc::String> GetResponseText();
    Ref<ResponseHeaders> GetResponseHeaders();
    // Names upper-cased, later lines winning; the status line, when first, under kStatusKey.
    static Ref<ResponseHeaders> ParseResponseHeaders(const zeptoc::String* text);
    // The content type's charset, UTF-8 when there is none or it is unknown (logged).
    Ref<zeptoc::Encoding> ChooseTextEncoding();
    void DestroyWWW(bool cancel);
    void Dispose() { DestroyWWW(true); }
    void Finalize() { DestroyWWW(false); }
};

struct AssetBundleCreateRequest : AsyncOperation
{
    Ref<zeptoc::Object> get_assetBundle();
    void DisableCompatibilityChecks();
};

struct AssetBundleRequest : AsyncOperation
{
    Ref<zeptoc::Object> get_asset();
    Ref<zeptoc::Object> get_allAssets();
};

void RegisterWWWClasses(zeptoc::Image* image);
} // namespace VexelEngine
