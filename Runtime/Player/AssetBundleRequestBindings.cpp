// The natives of the managed asset-bundle requests; each reads the native request from the wrapper's
// first field.
#include "Runtime/Player/AssetBundleRequests.h"
#include "Runtime/Scripting/InternalCallHelpers.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/WellKnownManagedClasses.h"

using namespace InternalCalls;

// Walks the list in load order and returns the first entry whose PPtr still resolves, which need
// not be entry 0: if entry 0 has been destroyed and entry 1 lives, entry 1 is the answer.
Object* GetAssetBundleRequestAsset(const AssetBundleLoadRequest& request)
{
    for (const PPtr<Object>& asset : request.m_LoadedAssets)
    {
        if (Object* object = asset)
            return object;
    }
    return nullptr;
}

// Appends to the caller's array without clearing it. Entries that no longer resolve are left out
// rather than stored as null, so indices can shift: three loaded assets with the middle one gone
// give two objects, the third at index 1.
void GetAssetBundleRequestAllAssets(const AssetBundleLoadRequest& request, dynamic_array<Object*>& objects)
{
    for (const PPtr<Object>& asset : request.m_LoadedAssets)
    {
        if (Object* object = asset)
            objects.push_back(object);
    }
}

namespace
{
// Turns a wrapper without a native request into a managed null-reference exception. The
// dereference at the end relies on the raise not returning.
const AssetBundleLoadRequest& LoadRequestOf(Managed self)
{
    const AssetBundleLoadRequest* request = RecordOf<AssetBundleLoadRequest>(self);
    if (request == nullptr)
        Scripting::RaiseNullReferenceException("GetRef");
    return *request;
}

// Unlike the load request's getters, a missing native request gives null here instead of an
// exception.
Managed CreateRequestGetAssetBundle(Managed self)
{
    const AssetBundleCreateRequest* request = RecordOf<AssetBundleCreateRequest>(self);
    return request != nullptr ? WrapperOf(request->m_AssetBundle) : nullptr;
}

void CreateRequestDisableCompatibilityChecks(Managed self)
{
    if (AssetBundleCreateRequest* request = RecordOf<AssetBundleCreateRequest>(self))
        request->m_EnableCompatibilityChecks = false;
}

Managed LoadRequestGetAsset(Managed self)
{
    return WrapperOf(GetAssetBundleRequestAsset(LoadRequestOf(self)));
}

Managed LoadRequestGetAllAssets(Managed self)
{
    // A missing request raises here, before the temporary array exists, so no allocation is
    // outstanding when the exception leaves.
    const AssetBundleLoadRequest& request = LoadRequestOf(self);
    dynamic_array<Object*> objects(kMemTempAlloc);
    GetAssetBundleRequestAllAssets(request, objects);
    const WellKnownManagedClasses* common = GetCommonScriptingClasses();
    if (common == nullptr || common->m_Object == nullptr)
        return nullptr;
    // Sized by the objects that survived the filter, not by the request's full list.
    ScriptingArrayPtr array = Scripting::NewArray(common->m_Object, 1, (int64_t)objects.size());
    for (size_t i = 0; i < objects.size(); ++i)
        Scripting::SetArrayElementReference(array, (uint32_t)i, Scripting::GetManagedWrapper(objects[i]));
    return reinterpret_cast<Managed>(array);
}

const InternalCallEntry kAssetBundleRequestEntries[] = {
    MakeInternalCallEntry("VexelEngine.AssetBundleCreateRequest::get_assetBundle",
                          &CreateRequestGetAssetBundle),
    MakeInternalCallEntry("VexelEngine.AssetBundleCreateRequest::DisableCompatibilityChecks",
                          &CreateRequestDisableCompatibilityChecks),
    MakeInternalCallEntry("VexelEngine.AssetBundleRequest::get_asset", &LoadRequestGetAsset),
    MakeInternalCallEntry("VexelEngine.AssetBundleRequest::get_allAssets", &LoadRequestGetAllAssets),
};
} // namespace

void RegisterAssetBundleRequestBindings()
{
    RegisterInternalCalls(kAssetBundleRequestEntries);
}
