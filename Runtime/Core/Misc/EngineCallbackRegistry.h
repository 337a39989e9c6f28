#pragma once
// The engine's event hooks: subsystems add plain functions to these arrays and the code where an
// event happens runs the array, so subsystems need not call each other. Member order is the
// array index that start-up and shutdown code refers to.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Misc/CallbackArray.h"

class Camera;
class BaseRenderer;
class PostLoadQueue;
struct SceneCullingParameters;
struct CullingResults;

constexpr int32_t kEngineCallbackArrayCount = 36;
constexpr int32_t kRendererTypeCallbackCount = 11;

struct EngineCallbackRegistry
{
    using SceneAwakeCallbacks = CallbackArrayOf<int32_t, PostLoadQueue*, int32_t>;
    using CameraCallbacks = CallbackArrayOf<Camera&>;
    using CullingCallbacks = CallbackArrayOf<SceneCullingParameters&, CullingResults&>;
    using RendererTypeCallbacks = CallbackArrayOf<BaseRenderer* const*, size_t, Camera&>;

    static EngineCallbackRegistry& Get();

    CallbackArray m_SceneIntegrated;               // 0: a load integrated a scene, before time updates
    CallbackArray m_ReleaseCaches;                 // 1: not run
    CallbackArrayOf<int32_t> m_SceneRecordRemoved; // 2: scene handle
    CallbackArray m_SceneUnloaded;                 // 3
    CallbackArray m_PreloadThreadIteration;        // 4: on the preload thread
    SceneAwakeCallbacks m_BeforeSceneAwake;        // 5: scene, the operation's data, load mode
    SceneAwakeCallbacks m_AfterSceneAwake;         // 6: the same
    CallbackArray m_SceneLoaded;                   // 7
    CallbackArray m_Reserved8;                     // 8
    CallbackArray m_GlobalManagersPreloaded;       // 9
    CallbackArray m_BeforeGfxDeviceCreated;        // 10
    CallbackArray m_GraphicsInitialized;           // 11
    CallbackArray m_EngineCleanup;                 // 12
    CallbackArray m_Reserved13;                    // 13
    CallbackArray m_Reserved14;                    // 14
    CallbackArray m_Reserved15;                    // 15
    CallbackArray m_Reserved16;                    // 16
    CallbackArray m_Shutdown;                      // 17
    CallbackArray m_Reserved18;                    // 18
    CallbackArray m_Reserved19;                    // 19
    CallbackArray m_ExitPlayMode;                  // 20: not run
    CameraCallbacks m_CameraPreRender;             // 21
    CameraCallbacks m_CameraRenderOutsideLoop;     // 22
    CullingCallbacks m_AfterCulling;               // 23
    RendererTypeCallbacks m_RendererTypeVisible[kRendererTypeCallbackCount]; // 24-34: by renderer type
    CallbackArrayOf<int32_t> m_GfxDeviceEvent; // 35: not run; filled by native plug-ins
};
