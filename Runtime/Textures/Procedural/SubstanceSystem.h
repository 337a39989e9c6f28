#pragma once
// The coordinator of procedural materials: command queues between the main thread, where materials,
// textures and the device live, and one generation worker, where the texture kit links packages and
// computes outputs. The worker only touches request copies; finished outputs are staged and uploaded
// by the main thread's update, at most 40 materials a frame. Created at graphics start-up by
// CreateSubstanceSystem and stopped, joined and emptied by DestroySubstanceSystem before the device goes.
#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Platform/TextureKit/TextureKit.h"
#include "Runtime/Core/Threads/Semaphore.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Textures/Procedural/ProceduralMaterial.h"

class ImageBuffer;

struct SubstanceHandleRecord
{
    uint8_t* linkedData = nullptr;
    uint64_t linkedSize = 0;
    TextureKit::Handle* kitHandle = nullptr;
    std::atomic<int32_t> references{0};
    std::atomic<int32_t> pendingGenerations{0};
    bool dataNotOwned = false;
    int32_t activeBudgetIndex = 0;
    int32_t inactiveBudgetIndex = 4;

    void Retain() { references.fetch_add(1); }
    void Release();
};

enum SubstanceCommandKind : int32_t
{
    kSubstanceAddHandleUser = 0,
    kSubstanceRetireHandleBudget = 1,
    kSubstanceReportError = 2,
    kSubstanceLinkQueued = 3,
    kSubstanceEnableGeneration = 5,
    kSubstanceGenerate = 6,
    kSubstanceRetireHandleAfterLink = 7,
    kSubstanceQueueForLink = 8,
    kSubstanceIntegrateAndGenerate = 9,
    kSubstanceReleaseKitHandle = 10,
    kSubstanceIntegrate = 11,
    kSubstanceStageOutput = 12,
    kSubstanceWaitGpuFence = 13,
    kSubstanceGenerationFailed = 14,
};

struct SubstanceCommand
{
    int32_t kind = 0;
    void* pointer = nullptr;
    int32_t a = 0, b = 0;
    uint32_t status = 0;
    const char* message = nullptr;
    SubstanceOutputPixels pixels;
};

struct SubstanceProgress
{
    float* progress = nullptr;
    float scale = 1.0f, total = 0.0f, done = 0.0f;
};

class SubstanceSystem
{
public:
    SubstanceSystem();
    ~SubstanceSystem();
    // Creates the kit render context and starts the worker; false (logged) when either fails.
    bool Start();
    // Stops and joins the worker (also one waiting for a texture input), frees every queued copy and
    // staged pixel buffer and releases the kit context.
    void Stop();

    void Update(bool skipAnimation);
    bool IsBusy() const;
    void WaitUntilIdle(SubstanceProgress* progress);
    void QueueGeneration(ProceduralMaterial& material, bool retire);
    void QueueLink(ProceduralMaterial& material);
    void AddAnimatedMaterial(ProceduralMaterial& material);
    // A loaded material whose package is not in memory yet finishes its awake at the next frame, when
    // its load has been integrated.
    void QueueAwake(ProceduralMaterial& material) { m_PendingAwakes.push_back(material.GetInstanceID()); }
    void FinishPendingAwakes();
    void ReportError(const char* message, int32_t materialID, uint32_t status);
    void ReleaseKitHandle(TextureKit::Handle* handle);
    void ForgetHandle(SubstanceHandleRecord* record);
    void RemoveMaterialFromHandle(TextureKit::Handle* handle, int32_t materialID);
    void PushEnableGeneration();

    TextureKit::RenderContext* GetRenderContext() const { return m_RenderContext; }
    int32_t GetProcessorUsage() const { return m_ProcessorUsage; }
    void SetProcessorUsage(int32_t usage) { m_ProcessorUsage = usage; }
    // Worker side of one generation (public for the generation code).
    void ActivateHandle(SubstanceHandleRecord* record);
    void ApplyMemoryBudget(SubstanceHandleRecord* record, bool active, bool raise);
    std::map<uint32_t, ProceduralOutputDescription>& OutputsInComputation() { return m_OutputsInComputation; }
    std::map<int32_t, SubstanceOutputPixels>& CurrentOutputs() { return m_CurrentOutputs; }
    void SetCachedOutputs(const std::map<int32_t, SubstanceOutputPixels>& outputs);
    static void* OnMalloc(size_t size, size_t alignment);
    static void OnFree(void* pointer);

    // Stages one output for a material (main thread), as the worker's StageOutput does.
    void StageOutputForTest(int32_t materialID, int32_t textureID, const SubstanceOutputPixels& pixels);
    size_t GetStagedMaterialCount() const { return m_Staged.size(); }
    int32_t GetPendingFences() const { return m_PendingFences.load(); }
    size_t GetWorkerInboxSize() const { return m_WorkerInbox.size(); }
    // Generations the worker ran (from the cache or through the kit).
    int32_t GetGenerationCount() const { return m_Generations.load(); }
    const std::vector<SubstanceCommand>& GetWorkerInbox() const { return m_WorkerInbox; }

private:
    static void* WorkerMain(void* user);
    void Push(std::vector<SubstanceCommand>& queue, const SubstanceCommand& command);
    void PushToMain(const SubstanceCommand& command);
    void LockInboxFromWorker();
    void UnlockInbox();
    void ProcessQueue(std::vector<SubstanceCommand>& queue, bool worker);
    void Process(SubstanceCommand& command, bool worker);
    void FreeCommand(SubstanceCommand& command);
    void ServeTextureInput();
    void UploadStaged();
    void Generate(SubstanceGenerationRecord* request);
    void LinkQueued();
    ProceduralMaterial* IntegrateRequest(SubstanceGenerationRecord* request);
    static void OnKitOutput(void* user, TextureKit::Handle* handle, uint32_t uid, uint8_t* pixels,
                            int32_t width, int32_t height, int32_t mipCount, int32_t format);
    static void OnKitInputImage(void* user, TextureKit::Handle* handle, uint32_t inputIndex,
                                TextureKit::ImageDescription& image);

    TextureKit::RenderContext* m_RenderContext = nullptr;
    std::map<uint32_t, ProceduralOutputDescription> m_OutputsInComputation;
    Semaphore m_WorkerWake;
    Semaphore m_Waiter;
    std::atomic<int32_t> m_QueuedCommands{0};
    std::atomic<int32_t> m_WorkerBusy{0};
    std::vector<SubstanceCommand> m_WorkerInbox;
    std::vector<SubstanceCommand> m_WorkerBatch;
    std::vector<SubstanceCommand> m_MainInbox;
    std::atomic<int32_t> m_InboxLock{0};
    std::atomic<int32_t> m_WaiterFlag{0};
    std::atomic<int32_t> m_PendingLinkRequests{0};
    std::vector<SubstanceGenerationRecord*> m_LinkBatch; // the worker's own
    // Its size, for the main thread's progress while it waits.
    std::atomic<size_t> m_LinkBatchCount{0};
    SubstanceGenerationRecord* m_RequestInGeneration = nullptr;
    std::map<int32_t, SubstanceOutputPixels> m_CurrentOutputs;
    struct StagedOutput
    {
        int32_t textureID;
        SubstanceOutputPixels pixels;
    };
    std::map<int32_t, std::vector<StagedOutput>> m_Staged;
    std::atomic<int32_t> m_PendingOutputs{0};
    std::atomic<int32_t> m_PendingFences{0};
    std::atomic<int32_t> m_GenerationEnabled{0};
    struct TextureInputRequest
    {
        int32_t materialID = 0;
        int32_t textureID = 0;
        SubstanceInputImage* destination = nullptr;
        std::atomic<int32_t> flag{0};
    } m_TextureInput;
    std::vector<int32_t> m_AnimatedMaterials;
    std::vector<int32_t> m_PendingAwakes;
    std::atomic<SubstanceHandleRecord*> m_ActiveHandle{nullptr};
    int32_t m_ProcessorUsage = 0;
    bool m_Waiting = false;
    std::map<TextureKit::Handle*, std::set<int32_t>> m_HandleUsers;
    Thread m_Worker;
    std::atomic<int32_t> m_Quit{0};
    bool m_Started = false;
    std::atomic<int32_t> m_Generations{0};
};

SubstanceSystem* GetSubstanceSystem();
// At graphics start-up: sets the global, starts the worker and enables generation. `waitEveryFrame`
// (headless with a virtual clock) makes each frame's update wait until the system is idle.
bool CreateSubstanceSystem(bool waitEveryFrame);
void DestroySubstanceSystem();
// The player loop's procedural step.
void UpdateSubstanceSystemFromPlayerLoop(bool waitForAll);

// Packing (worker): links every request of the batch that is neither broken nor of loading
// behaviour 3.
void PackSubstances(std::vector<SubstanceGenerationRecord*>& requests);
// One generation on the worker: true when the computation reported outputs.
bool StartComputation(SubstanceGenerationRecord& request, SubstanceSystem& system);

// The disk cache (loading behaviours 4 and 5; worker). Reading hands what it read to the system's
// current outputs and names the package UIDs read; true when every output with a texture was read.
// A file that does not hold exactly the chain its header describes is deleted and left out.
bool LoadOutputsFromCache(SubstanceGenerationRecord& request, std::set<uint32_t>& loaded, SubstanceSystem& system);
void SaveOutputsToCache(SubstanceGenerationRecord& request, const std::map<int32_t, SubstanceOutputPixels>& outputs,
                        const std::set<uint32_t>& loaded);
// The 16 hash bytes as decimal numbers without separators.
core::string SubstanceCacheFolderName(const Hash128& hash);
// The bytes of a generated chain (mip count 0: the full chain); -1 when the parameters are not sound.
int64_t SubstanceOutputBytes(int32_t width, int32_t height, int32_t mipCount, int32_t textureFormat);
