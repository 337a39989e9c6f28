#pragma once
// LoadSceneOperation: reads a scene on the "VexelPreload" thread (its PreloadData assets, the whole
// assets file, then the scene file's objects under fresh instance IDs) and builds it on the main
// thread: registration, manager binding, post-load awake in instance-ID order, roots recorded.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/GameObject/PostLoadQueue.h"
#include "Runtime/Serialize/Loading/LoadOperation.h"

struct SceneRecord;

class LoadSceneOperation : public LoadOperation
{
public:
    LoadSceneOperation();
    // Objects still waiting in the post-load queue were never registered: a failed load frees them.
    ~LoadSceneOperation() override;

    bool GetAllowSceneActivation() const override { return m_AllowSceneActivation; }
    void SetAllowSceneActivation(bool allow) override { m_AllowSceneActivation = allow; }
    void Perform() override;
    bool IntegrateTimeSliced(int32_t timeSliceMs) override;
    void IntegrateMainThread() override;
    bool MustCompleteNextFrame() override { return m_MustCompleteNextFrame; }
    core::string GetDebugName() const override { return "the load of the scene '" + m_Path + "'"; }

    void SetScene(SceneRecord* record, const char* path, const char* assetsPath, int32_t mode,
                  bool mustCompleteNextFrame);
    SceneRecord* GetScene() const { return m_Scene; }
    int32_t GetMode() const { return m_Mode; }
    const dynamic_array<int32_t>& GetPreloadAssets() const { return m_PreloadAssets; }
    const PostLoadQueue& GetPostLoadQueue() const { return m_PostLoadQueue; }

    // Which scene-file objects a load of that mode reads: never global managers, and in the
    // additive modes no per-scene managers except LightmapSettings (157) and class 196.
    static bool ShouldLoadSceneObject(int32_t classID, int32_t mode);

private:
    void LoadPreloadData();
    void ReadScene();
    void DiscardPostLoadQueue();
    // Destroys the objects this load left in the activation queue (those not in the sorted list).
    void DiscardReadObjects(const dynamic_array<int32_t>& queuedBefore);
    void IntegrateFirstScene();
    void IntegrateSingle();
    void IntegrateAdditive();
    void AwakeLoadedObjects();

    SceneRecord* m_Scene;
    core::string m_Path;
    // Copied on the main thread; the thread reads only these copies.
    core::string m_AssetsPath;
    dynamic_array<int32_t> m_PreloadAssets;
    PostLoadQueue m_PostLoadQueue;
    int32_t m_Mode;
    bool m_AllowSceneActivation;
    bool m_IntegrationDeferred;
    bool m_MustCompleteNextFrame;
};
