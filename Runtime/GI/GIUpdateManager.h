#pragma once
// The engine side of the kit's update manager: its worker threads ("EnlightenWorker"), the manager
// subclass whose systems write into the atlas textures, the worker count, the environment and light
// fingerprints and the lights converted to the kit's records. Main thread, except the worker loop.
#include <cstdint>
#include <vector>

#include "Platform/GIKit/GIKit.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Hash/Hash128.h"
#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"

class Light;
class Object;
class RenderSettings;

class HLRTThreadGroup : public GIKit::IThreadGroup
{
public:
    explicit HLRTThreadGroup(int32_t workerCount);
    ~HLRTThreadGroup() override;
    void Release() override;
    void Start() override;
    void Stop() override;
    int32_t GetNumThreads() const override { return m_WorkerCount; }
    void Execute(const GIKit::WorkItem* items) override;

    struct WorkerContext
    {
        Thread* thread = nullptr;
        const GIKit::WorkItem* item = nullptr;
        Semaphore start;
        Semaphore done;
    };

private:
    static void* WorkerLoop(void* context);

    int32_t m_WorkerCount;
    std::vector<Thread*> m_Threads;
    std::vector<WorkerContext*> m_Contexts;
    std::vector<GIKit::WorkItem> m_Items;
};

class HLRTManager : public GIKit::MultithreadCpuUpdateManager
{
public:
    explicit HLRTManager(const GIKit::UpdateManagerProperties& properties)
        : GIKit::MultithreadCpuUpdateManager(properties)
    {
    }
    ~HLRTManager() override;

protected:
    GIKit::BaseSystem* CreateSystem(const GIKit::RadSystemCore* core, const GIKit::InputWorkspace* input,
                                    const GIKit::VisibilityData* visibility) override;
};

// processors x clamp(usage / 100, 0, 1), truncated, within [1, processors]; 25 without settings.
int32_t ComputeWorkerThreadCount(int32_t processorCount, bool hasSettings, int32_t runtimeCPUUsage);

// The render settings' ambient colours times the ambient intensity (alpha included).
ColorRGBA GetAmbientSkyColor(const RenderSettings& settings);
ColorRGBA GetAmbientEquatorColor(const RenderSettings& settings);
ColorRGBA GetAmbientGroundColor(const RenderSettings& settings);
Hash128 GetEnvironmentHash(const RenderSettings& settings);

// The lights that take part in realtime GI: scene lights, enabled, active, lightmapping bits in mask.
int32_t CollectSceneLights(dynamic_array<Light*>& out, int32_t lightmappingMask, bool includeAll);
Hash128 GetLightHash(const Light& light);
bool ConvertLightToKit(const Light& light, GIKit::InputLight& out, const float* falloffTable);
// The gamma-to-linear rule of the GI inputs.
float GIGammaToLinear(float v);

// Objects already in memory by instance ID, of the class asked for, else null.
Object* FindGIObject(int32_t instanceID);
Light* FindGILight(int32_t instanceID);

// A debugging aid that steps through the GI systems; nothing enables it, so its step does nothing.
class GISystemCycler
{
public:
    void Update();
    bool IsEnabled() const { return m_Enabled; }

private:
    bool m_Enabled = false;
    bool m_Paused = false;
    float m_SwitchInterval = 2.0f;
    double m_NextSwitchTime = 0.0;
    int32_t m_CurrentSystem = 0;
    int32_t m_SelectedObject = 0;
    Hash128 m_SelectedSystem;
    int32_t m_TextureKind = 3;
    int32_t m_ShownTexture = 0;
};
bool HasGISystemCycler();
GISystemCycler& GetGISystemCycler();
// The camera's step after each rendered camera.
void GISystemCyclerCameraStep();
