#pragma once
// The two asynchronous requests of asset bundles that scripts read: the creation of a bundle and the
// loading of assets from one.
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"
#include "Runtime/Serialize/Loading/AsyncOperation.h"

class AssetBundleCreateRequest : public AsyncOperation
{
public:
    PPtr<Object> m_AssetBundle;
    // Cleared by scripts that accept a bundle built for another engine version.
    bool m_EnableCompatibilityChecks = true;
};

class AssetBundleLoadRequest : public AsyncOperation
{
public:
    // What the request loaded, in order.
    dynamic_array<PPtr<Object>> m_LoadedAssets{kMemDefault};
};

// The first loaded object, or null.
Object* GetAssetBundleRequestAsset(const AssetBundleLoadRequest& request);
// Every loaded object that still exists, in order.
void GetAssetBundleRequestAllAssets(const AssetBundleLoadRequest& request, dynamic_array<Object*>& objects);

void RegisterAssetBundleRequestBindings();
