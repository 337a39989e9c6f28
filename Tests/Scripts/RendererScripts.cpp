// The test player's renderer scripts. BillboardStand, on a camera, registers the scene's billboard
// assets with the billboard batch manager, as a billboard renderer would ("First", "Second", "Third",
// "TooMany" by name), prints the batches they joined once ("script: billboard batches A B C D", -1 for
// none), and after every render of its camera draws one billboard of each batched asset: "First" and
// "Second" in one call, "Third" in another.
//
// The test animation module (installed before start-up when VEXEL_TEST_ANIMATION_MODULE is set)
// records the bindings classes register with it ("script: animation module registers (C, K)") and
// gives them to MaterialAnimator, which drives them as an animation would: every frame it writes
// material._Color.r, .g and .b of the renderer of "Animated" (1, 0.5, 0.25) through kind 22, and
// m_Materials.Array.data[0] of "Swapped" to the material "Material95" through kind 21; on its first
// frame it prints what it bound and read back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Core/Misc/ModuleInterfaces.h"
#include "Runtime/Lighting/BillboardBatchManager.h"
#include "Runtime/Lighting/Renderer.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Objects/GameObject/GameObject.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
{
namespace RendererScripts
{
namespace
{
constexpr const char* kBillboardNames[4] = {"First", "Second", "Third", "TooMany"};

// Where each named billboard stands and which of its images it shows.
struct Placement
{
    float x, y;
    float image;
};
constexpr Placement kPlacements[3] = {{-0.5f, 0.0f, 5.0f}, {0.5f, 0.0f, 11.0f}, {0.0f, 0.5f, 0.0f}};
} // namespace

struct BillboardStand : VexelEngine::CodeBehaviour
{
    int32_t m_Entries[4] = {-1, -1, -1, -1};
    bool m_Reported = false;

    void Awake()
    {
        BillboardBatchManager* manager = GetBillboardBatchManager();
        if (manager == nullptr)
        {
            printf("script: BillboardStand finds no billboard batch manager\n");
            fflush(stdout);
            return;
        }
        dynamic_array<::Object*> assets(kMemTempAlloc);
        FindObjectsOfType(BillboardAsset::kClassID, assets, true);
        for (::Object* object : assets)
            for (int32_t i = 0; i < 4; ++i)
                if (std::strcmp(static_cast<BillboardAsset*>(object)->GetName(), kBillboardNames[i]) == 0)
                    m_Entries[i] = manager->AddEntry(object->GetInstanceID(), 1);
    }

    int32_t BatchOf(const BillboardBatchManager& manager, int32_t i) const
    {
        return m_Entries[i] >= 0 ? manager.GetEntries()[(size_t)m_Entries[i]].batch : -1;
    }

    // The slot of the entry in its batch; -1 outside one.
    int32_t SlotOf(const BillboardBatchManager& manager, int32_t i) const
    {
        const int32_t batch = BatchOf(manager, i);
        if (batch < 0)
            return -1;
        for (int32_t slot = 0; slot < 4; ++slot)
            if (manager.GetBatches()[(size_t)batch].slots[slot] == m_Entries[i])
                return slot;
        return -1;
    }

    void OnPostRender()
    {
        BillboardBatchManager* manager = GetBillboardBatchManager();
        if (manager == nullptr)
            return;
        if (!m_Reported)
        {
            m_Reported = true;
            printf("script: billboard batches %d %d %d %d\n", BatchOf(*manager, 0), BatchOf(*manager, 1),
                   BatchOf(*manager, 2), BatchOf(*manager, 3));
            fflush(stdout);
        }
        // One call per batch, with the billboards of that batch.
        for (int32_t batch = 0; batch < (int32_t)manager->GetBatches().size(); ++batch)
        {
            BillboardInstance instances[3];
            uint32_t count = 0;
            for (int32_t i = 0; i < 3; ++i)
            {
                if (BatchOf(*manager, i) != batch)
                    continue;
                BillboardInstance& instance = instances[count++];
                instance.position[0] = kPlacements[i].x;
                instance.position[1] = kPlacements[i].y;
                instance.position[2] = 0.0f;
                instance.word = (uint32_t)SlotOf(*manager, i) << 24;
                instance.values[0] = kPlacements[i].image;
                instance.values[1] = instance.values[2] = instance.values[3] = 0.0f;
            }
            if (count > 0 && !manager->DrawBatch(batch, instances, count))
            {
                printf("script: billboard batch %d did not draw\n", batch);
                fflush(stdout);
            }
        }
    }

    void OnDestroy()
    {
        if (BillboardBatchManager* manager = GetBillboardBatchManager())
            for (int32_t& entry : m_Entries)
            {
                manager->ReleaseEntry(entry);
                entry = -1;
            }
    }
};

namespace
{
// The animation module's registry, as a module keeps it: one binding per (class, kind).
class TestAnimationModule : public AnimationModuleInterface
{
public:
    void RegisterIAnimationBinding(int32_t classID, int32_t kind, IAnimationBinding* binding) override
    {
        m_Bindings[{classID, kind}] = binding;
        printf("script: animation module registers (%d, %d)\n", classID, kind);
        fflush(stdout);
    }
    void UnregisterIAnimationBinding(int32_t classID, int32_t kind, IAnimationBinding* binding) override
    {
        const auto found = m_Bindings.find({classID, kind});
        if (found != m_Bindings.end() && found->second == binding)
            m_Bindings.erase(found);
    }
    IAnimationBinding* Find(int32_t classID, int32_t kind) const
    {
        const auto found = m_Bindings.find({classID, kind});
        return found != m_Bindings.end() ? found->second : nullptr;
    }

private:
    std::map<std::pair<int32_t, int32_t>, IAnimationBinding*> m_Bindings;
};
TestAnimationModule* sAnimationModule = nullptr;

::Object* FindNamed(int32_t classID, const char* name)
{
    dynamic_array<::Object*> objects(kMemTempAlloc);
    FindObjectsOfType(classID, objects, true);
    for (::Object* object : objects)
        if (std::strcmp(object->GetName(), name) == 0)
            return object;
    return nullptr;
}

::Renderer* RendererOf(const char* gameObjectName)
{
    ::GameObject* go = dynamic_cast<::GameObject*>(FindNamed(ClassID::GameObject, gameObjectName));
    return go != nullptr ? static_cast<::Renderer*>(go->FindComponentOfType(ClassID::Renderer)) : nullptr;
}
} // namespace

} // namespace RendererScripts

void InstallTestAnimationModuleWhenAsked()
{
    using namespace RendererScripts;
    if (getenv("VEXEL_TEST_ANIMATION_MODULE") == nullptr || sAnimationModule != nullptr)
        return;
    // Kept for the process: the renderer class unregisters from it at shut-down.
    sAnimationModule = new TestAnimationModule();
    SetAnimationModuleInterface(sAnimationModule);
}

namespace RendererScripts
{
struct MaterialAnimator : VexelEngine::CodeBehaviour
{
    bool m_Reported = false;

    void Update()
    {
        IAnimationBinding* materials = sAnimationModule != nullptr ? sAnimationModule->Find(25, 21) : nullptr;
        IAnimationBinding* properties =
            sAnimationModule != nullptr ? sAnimationModule->Find(25, 22) : nullptr;
        ::Renderer* animated = RendererOf("Animated");
        ::Renderer* swapped = RendererOf("Swapped");
        ::Object* green = FindNamed(ClassID::Material, "Material95");
        if (materials == nullptr || properties == nullptr || animated == nullptr || swapped == nullptr ||
            green == nullptr)
        {
            if (!m_Reported)
                printf("script: MaterialAnimator misses its bindings, renderers or material\n");
            m_Reported = true;
            fflush(stdout);
            return;
        }
        const char* attributes[3] = {"material._Color.r", "material._Color.g", "material._Color.b"};
        const float values[3] = {1.0f, 0.5f, 0.25f};
        int32_t types[3] = {0, 0, 0};
        float read[3] = {0.0f, 0.0f, 0.0f};
        for (int32_t c = 0; c < 3; ++c)
        {
            GenericAnimationBinding generic;
            BoundCurve curve;
            if (!properties->GenerateBinding(attributes[c], false, generic))
                continue;
            types[c] = properties->BindValue(animated->GetInstanceID(), generic, curve);
            properties->SetFloatValue(curve, values[c]);
            read[c] = properties->GetFloatValue(curve);
        }
        GenericAnimationBinding slot;
        BoundCurve slotCurve;
        int32_t slotType = 0;
        if (materials->GenerateBinding("m_Materials.Array.data[0]", true, slot))
        {
            slotType = materials->BindValue(swapped->GetInstanceID(), slot, slotCurve);
            materials->SetPPtrValue(slotCurve, green->GetInstanceID());
        }
        if (m_Reported)
            return;
        m_Reported = true;
        printf("script: bound %d %d %d, read %.2f %.2f %.2f; slot bound %d, holds the new material: %s\n",
               types[0], types[1], types[2], read[0], read[1], read[2], slotType,
               materials->GetPPtrValue(slotCurve) == green->GetInstanceID() ? "yes" : "no");
        fflush(stdout);
    }
};

} // namespace RendererScripts

void RegisterRendererTestScripts(zeptoc::Image* image)
{
    using namespace RendererScripts;
    zeptoc::ClassBuilder<MaterialAnimator, VexelEngine::CodeBehaviour>(image, "Tests", "MaterialAnimator")
        .Method<&MaterialAnimator::Update>("Update");
    zeptoc::ClassBuilder<BillboardStand, VexelEngine::CodeBehaviour>(image, "Tests", "BillboardStand")
        .Method<&BillboardStand::Awake>("Awake")
        .Method<&BillboardStand::OnPostRender>("OnPostRender")
        .Method<&BillboardStand::OnDestroy>("OnDestroy");
}
} // namespace TestScripts
