// The test player's renderer scripts. BillboardStand, on a camera, registers the scene's billboard
// assets with the billboard batch manager, as a billboard renderer would ("First", "Second", "Third",
// "TooMany" by name), prints the batches they joined once ("script: billboard batches A B C D", -1 for
// none), and after every render of its camera draws one billboard of each batched asset: "First" and
// "Second" in one call, "Third" in another.
#include <cstdio>
#include <cstring>

#include "ManagedAPI/Core/CoreObjects.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Runtime/Lighting/BillboardBatchManager.h"
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Tests/Scripts/TestScripts.h"

namespace TestScripts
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

void RegisterRendererTestScripts(zeptoc::Image* image)
{
    zeptoc::ClassBuilder<BillboardStand, VexelEngine::CodeBehaviour>(image, "Tests", "BillboardStand")
        .Method<&BillboardStand::Awake>("Awake")
        .Method<&BillboardStand::OnPostRender>("OnPostRender")
        .Method<&BillboardStand::OnDestroy>("OnDestroy");
}
} // namespace TestScripts
