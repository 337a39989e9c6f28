/*
 * Carries web request calls from managed code to the engine and turns the raw response into
 * headers and text. Both constructors reach InitWWW, which hands the address, body and headers to
 * the native side, and the plain accessors forward through call stubs. GetResponseText takes a
 * longer path: it checks that the download is done, fetches the bytes, and lets ChooseTextEncoding
 * find the charset in the parsed header block. Headers and text can be read only once get_isDone
 * returns true; before that an exception is raised. The asset bundle requests are thin forwards.
 */
#include "ManagedAPI/Application/WWWClasses.h"

#include "ManagedAPI/Application/ApplicationClasses.h"
#include "Platform/Zeptoc/Exception.h"
#include "Platform/Zeptoc/Text.h"

namespace VexelEngine
{
namespace
{
using zeptoc::String;
using zeptoc::TypedArray;

// The text names a native method by class, method and managed parameter types. InitWWW passes the
// object itself, then a string, a byte array and a string array in that order, so text and call
// have to change together.
InternalCallStub sInitWWW("VexelEngine.WWW::InitWWW(System.String,System.Byte[],System.String[])");
InternalCallStub sDestroyWWW("VexelEngine.WWW::DestroyWWW(System.Boolean)");
InternalCallStub sGetIsDone("VexelEngine.WWW::get_isDone()");
InternalCallStub sGetError("VexelEngine.WWW::get_error()");
InternalCallStub sGetBytesDownloaded("VexelEngine.WWW::get_bytesDownloaded()");
InternalCallStub sGetBytes("VexelEngine.WWW::get_bytes()");
InternalCallStub sGetResponseHeadersString("VexelEngine.WWW::get_responseHeadersString()");
InternalCallStub sGetTexture("VexelEngine.WWW::GetTexture(System.Boolean)");
InternalCallStub sGetAssetBundle("VexelEngine.AssetBundleCreateRequest::get_assetBundle()");
InternalCallStub
    sDisableCompatibilityChecks("VexelEngine.AssetBundleCreateRequest::DisableCompatibilityChecks()");
InternalCallStub sGetAsset("VexelEngine.AssetBundleRequest::get_asset()");
InternalCallStub sGetAllAssets("VexelEngine.AssetBundleRequest::get_allAssets()");

// The trailing space is part of the match: "Status:200" is not taken for a status line.
const char kStatusPrefix[] = "Status: ";
const char kSeparator[] = ": ";
// Upper case, because the parser upper-cases names and the table compares them ordinally; a
// mixed-case key would not be found.
const char kContentType[] = "CONTENT-TYPE";
const char kCharset[] = "CHARSET";

// The downcast is not checked at run time, so T has to be the class that the native method really
// returns.
template <class T> Ref<T> Adopt(zeptoc::Object* object)
{
    return Ref<T>(static_cast<T*>(object));
}

// Makes a new managed string on each call, which is why the parser builds its prefix and separator
// once, before the loop.
Ref<String> Text(const char* text)
{
    return zeptoc::NewStringFromUtf8(text);
}

// The engine's exception class lives in this class's own image.
void RaiseNotDone(const char* message)
{
    // The image is taken from the registered WWW class, so RegisterWWWClasses must have run before
    // this can be called.
    const zeptoc::Class* klass =
        zeptoc::ClassFromName(zeptoc::ClassOf<WWW>::s_Class->m_Image, "VexelEngine", "VexelException");
    // Raising does not return, so the null class never reaches the second call.
    if (klass == nullptr)
        zeptoc::RaiseException("VexelEngine", "VexelException", message);
    zeptoc::RaiseException(klass, message);
}

bool IsQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

// Quotes off both ends.
Ref<String> TrimQuotes(const String* text)
{
    // Strips any number of single or double quotes, and the two ends need not match: "'utf-8" with
    // a stray quote in front becomes utf-8. Inner quotes stay.
    int32_t start = 0;
    int32_t end = text->GetLength();
    const char16_t* chars = text->GetChars();
    while (start < end && IsQuote(chars[start]))
        ++start;
    // The bound is the new start, so a text made only of quotes ends with start equal to end and
    // gives an empty string, not a negative length.
    while (end > start && IsQuote(chars[end - 1]))
        --end;
    return zeptoc::Substring(text, start, end - start);
}
} // namespace

// A null body and null headers are what set the plain request apart from ConstructPost, which
// fills in the body.
void WWW::Construct(Ref<String> url)
{
    InitWWW(std::move(url), nullptr, nullptr);
}

void WWW::ConstructPost(Ref<String> url, Ref<TypedArray<uint8_t>> postData)
{
    InitWWW(std::move(url), std::move(postData), nullptr);
}

void WWW::InitWWW(Ref<String> url, Ref<TypedArray<uint8_t>> postData, Ref<TypedArray<Ref<String>>> headers)
{
    CallInternal<void>(sInitWWW, static_cast<zeptoc::Object*>(this), static_cast<zeptoc::Object*>(url.Get()),
                       static_cast<zeptoc::Object*>(postData.Get()),
                       static_cast<zeptoc::Object*>(headers.Get()));
}

bool WWW::get_isDone()
{
    return CallInternal<bool>(sGetIsDone, static_cast<zeptoc::Object*>(this));
}

Ref<String> WWW::get_error()
{
    return Adopt<String>(CallInternal<zeptoc::Object*>(sGetError, static_cast<zeptoc::Object*>(this)));
}

int32_t WWW::get_bytesDownloaded()
{
    return CallInternal<int32_t>(sGetBytesDownloaded, static_cast<zeptoc::Object*>(this));
}

Ref<TypedArray<uint8_t>> WWW::get_bytes()
{
    return Adopt<TypedArray<uint8_t>>(
        CallInternal<zeptoc::Object*>(sGetBytes, static_cast<zeptoc::Object*>(this)));
}

Ref<String> WWW::get_responseHeadersString()
{
    return Adopt<String>(
        CallInternal<zeptoc::Object*>(sGetResponseHeadersString, static_cast<zeptoc::Object*>(this)));
}

Ref<Texture2D> WWW::GetTexture(bool markNonReadable)
{
    return Adopt<Texture2D>(
        CallInternal<zeptoc::Object*>(sGetTexture, static_cast<zeptoc::Object*>(this), markNonReadable));
}

// Shared by Dispose and Finalize, which differ only in the flag they pass.
void WWW::DestroyWWW(bool cancel)
{
    CallInternal<void>(sDestroyWWW, static_cast<zeptoc::Object*>(this), cancel);
}

// The done check comes before the native header block is read, so an unfinished download raises
// instead of yielding a partial table.
Ref<ResponseHeaders> WWW::GetResponseHeaders()
{
    if (!get_isDone())
        RaiseNotDone(kHeadersNotDone);
    Ref<String> text = get_responseHeadersString();
    return ParseResponseHeaders(text.Get());
}

// Walks the block once, line by line. "Status: 200 OK" on the first line is stored whole under
// kStatusKey, while "Content-Type: text/html" becomes CONTENT-TYPE with the value text/html.
Ref<ResponseHeaders> WWW::ParseResponseHeaders(const String* text)
{
    if (text == nullptr)
        zeptoc::RaiseException("System", "ArgumentNullException", "Value cannot be null.");
    // Ordinal comparison makes lookups case-sensitive, so callers must ask with upper-case names.
    Ref<ResponseHeaders> headers = ResponseHeaders::New(10, zeptoc::KeyComparison::kOrdinal);
    const Ref<String> prefix = Text(kStatusPrefix);
    const Ref<String> separator = Text(kSeparator);
    const char16_t* chars = text->GetChars();
    const int32_t length = text->GetLength();
    bool first = true;
    for (int32_t start = 0; start < length;)
    {
        int32_t end = start;
        while (end < length && chars[end] != u'\n' && chars[end] != u'\r')
            ++end;
        Ref<String> line = zeptoc::Substring(text, start, end - start);
        // CR, LF or CR LF end a line.
        start = end;
        // Taking one CR and then one LF treats CR LF as a single end. At least one character is
        // consumed unless the text is finished, so the loop always advances.
        if (start < length && chars[start] == u'\r')
            ++start;
        if (start < length && chars[start] == u'\n')
            ++start;
        // The flag is cleared for the first line whatever it holds, even an empty one, so no later
        // line is stored whole.
        const bool isFirst = first;
        first = false;
        if (isFirst && zeptoc::StartsWith(line.Get(), prefix.Get()))
        {
            headers->set_Item(Text(kStatusKey), line);
            continue;
        }
        // The first separator splits the line, so a value may itself contain ": ". Lines without
        // one, blank lines included, are skipped.
        const int32_t at = zeptoc::IndexOf(line.Get(), separator.Get());
        if (at < 0)
            continue;
        // The 2 is the length of the separator and must follow it if it changes. For
        // "Content-Type: text/html" the split is at 12 and the value starts at 14. Assigning
        // through set_Item lets a repeated name replace the earlier value.
        headers->set_Item(zeptoc::ToUpperInvariant(zeptoc::Substring(line.Get(), 0, at).Get()),
                          zeptoc::Substring(line.Get(), at + 2));
    }
    return headers;
}

// Falls back to UTF-8 at each step that finds nothing usable, but still raises through
// GetResponseHeaders when the download is not done.
Ref<zeptoc::Encoding> WWW::ChooseTextEncoding()
{
    Ref<ResponseHeaders> headers = GetResponseHeaders();
    Ref<String> contentType;
    if (!headers->TryGetValue(Text(kContentType), &contentType) || !contentType)
        return zeptoc::Encoding::UTF8();
    // The search runs on an upper-cased copy and its index is then used on the original, which
    // relies on upper-casing keeping every character in place. The name itself is cut from the
    // original text.
    const Ref<String> upper = zeptoc::ToUpperInvariant(contentType.Get());
    const int32_t charset = zeptoc::IndexOf(upper.Get(), Text(kCharset).Get());
    if (charset < 0)
        return zeptoc::Encoding::UTF8();
    // Searching from the charset onwards skips the equals sign of any earlier parameter. In
    // "text/html; charset=utf-8" the word is at 11 and the sign at 18.
    const int32_t equals = zeptoc::IndexOf(contentType.Get(), u'=', charset);
    if (equals < 0)
        return zeptoc::Encoding::UTF8();
    Ref<String> name = zeptoc::Substring(contentType.Get(), equals + 1);
    // Cut at the next parameter first, so that a quoted name followed by one loses both quotes.
    const int32_t semicolon = zeptoc::IndexOf(name.Get(), u';');
    if (semicolon >= 0)
        name = zeptoc::Substring(name.Get(), 0, semicolon);
    // Trimmed twice: the outer spaces must go before the quotes are at the ends, and removing the
    // quotes can expose spaces inside them. From " ' utf-8 ' " this leaves utf-8.
    name = zeptoc::Trim(TrimQuotes(zeptoc::Trim(name.Get()).Get()).Get());
    try
    {
        // The name comes from the server, so a failed lookup is expected and must not stop the
        // text from being read.
        return zeptoc::Encoding::GetEncoding(name.Get());
    }
    catch (zeptoc::ManagedException&)
    {
        Debug::Internal_Log(0,
                            zeptoc::Concat({Text("Unsupported encoding: '").Get(), name.Get(),
                                            Text("', the text is read as UTF-8").Get()}),
                            nullptr);
        return zeptoc::Encoding::UTF8();
    }
}

// Checks for completion itself, although the header path checks too, so that the caller gets the
// text message and no bytes are fetched early.
Ref<String> WWW::GetResponseText()
{
    if (!get_isDone())
        RaiseNotDone(kTextNotDone);
    Ref<TypedArray<uint8_t>> bytes = get_bytes();
    Ref<zeptoc::Encoding> encoding = ChooseTextEncoding();
    return encoding->GetString(bytes.Get());
}

Ref<zeptoc::Object> AssetBundleCreateRequest::get_assetBundle()
{
    return Adopt<zeptoc::Object>(
        CallInternal<zeptoc::Object*>(sGetAssetBundle, static_cast<zeptoc::Object*>(this)));
}

void AssetBundleCreateRequest::DisableCompatibilityChecks()
{
    CallInternal<void>(sDisableCompatibilityChecks, static_cast<zeptoc::Object*>(this));
}

Ref<zeptoc::Object> AssetBundleRequest::get_asset()
{
    return Adopt<zeptoc::Object>(
        CallInternal<zeptoc::Object*>(sGetAsset, static_cast<zeptoc::Object*>(this)));
}

Ref<zeptoc::Object> AssetBundleRequest::get_allAssets()
{
    return Adopt<zeptoc::Object>(
        CallInternal<zeptoc::Object*>(sGetAllAssets, static_cast<zeptoc::Object*>(this)));
}

void RegisterWWWClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    // Both constructors are registered as ".ctor" and are told apart by their parameters. The
    // strings are the names managed code looks up, so renaming a C++ method must leave them as
    // they are.
    ClassBuilder<WWW>(image, ns, "WWW")
        .Field("m_Ptr", &WWW::m_Ptr, zeptoc::kFieldPrivate)
        .Method<&WWW::Construct>(".ctor")
        .Method<&WWW::ConstructPost>(".ctor")
        .Method<&WWW::get_isDone>("get_isDone")
        .Method<&WWW::get_error>("get_error")
        .Method<&WWW::get_bytesDownloaded>("get_bytesDownloaded")
        .Method<&WWW::get_bytes>("get_bytes")
        .Method<&WWW::get_responseHeadersString>("get_responseHeadersString")
        .Method<&WWW::GetTexture>("GetTexture")
        .Method<&WWW::GetResponseTexture>("GetResponseTexture")
        .Method<&WWW::GetResponseText>("GetResponseText")
        .Method<&WWW::GetResponseHeaders>("GetResponseHeaders")
        .Method<&WWW::ParseResponseHeaders>("ParseResponseHeaders")
        .Method<&WWW::ChooseTextEncoding>("ChooseTextEncoding")
        .Method<&WWW::Dispose>("Dispose")
        .Finalizer<&WWW::Finalize>();
    ClassBuilder<AssetBundleCreateRequest, AsyncOperation>(image, ns, "AssetBundleCreateRequest")
        .Method<&AssetBundleCreateRequest::get_assetBundle>("get_assetBundle")
        .Method<&AssetBundleCreateRequest::DisableCompatibilityChecks>("DisableCompatibilityChecks");
    ClassBuilder<AssetBundleRequest, AsyncOperation>(image, ns, "AssetBundleRequest")
        .Method<&AssetBundleRequest::get_asset>("get_asset")
        .Method<&AssetBundleRequest::get_allAssets>("get_allAssets");
}
} // namespace VexelEngine
