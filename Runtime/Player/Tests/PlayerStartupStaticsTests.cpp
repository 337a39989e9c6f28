// The small statics of the start-up pass through the player's real start-up and shutdown on the
// game's data: the pools, the animation and terrain objects, the interned terrain names, the plug-in
// interface registry and the director manager exist after start-up and are gone after shutdown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Runtime/Core/Allocator/MemoryManager.h"
#include "Runtime/Core/Allocator/MemoryPool.h"
#include "Runtime/Core/Hash/CRC32.h"
#include "Runtime/Core/Misc/EngineCallbackRegistry.h"
#include "Runtime/Core/Misc/PluginInterfaceRegistry.h"
#include "Runtime/Core/Misc/StartupStatics.h"
#include "Runtime/Objects/Director/DirectorManager.h"
#include "Runtime/Objects/PlayerLoop/PlayerLoop.h"
#include "Runtime/Player/Tests/PlayerEngineFixture.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/TerrainPropertyNames.h"

using PlayerTests::ApplicationFolderOf;
using PlayerTests::Folders;
using PlayerTests::StartScripting;

namespace
{
// Each value of N makes a separate function with its own address, so the callback list can be
// checked for which entries it holds and in what order. The bodies are empty because the callbacks
// are registered and compared by address here, not called by the test.
template <int N> void DeviceEvent(int32_t) {}

// Collects what does not hold; the checks run in a child process, where gtest's own cannot report.
struct Findings
{
    // Stays empty as long as everything holds. The child's exit code and the "findings: []" line
    // that the parent matches are both made from it.
    std::string text;
    // A failed check adds its label and lets the run go on, so one run can list several failures.
    // It does not guard what follows: a caller must test a pointer for null itself, in the same
    // condition or with a return, before using it.
    void Check(bool holds, const char* what)
    {
        if (!holds)
            text += std::string(what) + "; ";
    }
};

// Runs while the engine is up, before the frame and the shutdown. It returns early when the
// plug-in table or the graphics record is null; the later checks are then skipped, but the finding
// is already recorded, so the test still fails.
void CheckAfterStartUp(Findings& f)
{
    MemoryPool* shared = GetSharedMemoryPool32();
    // Comparing the pointers shows that the name leads to the very pool the getter returns, not to
    // a second pool of the same name.
    f.Check(shared != nullptr && FindRegisteredMemoryPool("mempoolalloc") == shared,
            "mempoolalloc registered");
    MemoryPool* quadTree = FindRegisteredMemoryPool("QuadTreeNodeRenderer");
    f.Check(quadTree != nullptr && quadTree == GetQuadTreeNodeRendererPool(),
            "QuadTreeNodeRenderer registered");
    f.Check(quadTree != nullptr && quadTree->GetElementSize() == 328 &&
                quadTree->GetMemoryLabel() == kMemTerrain && quadTree->IsThreadSafe(),
            "QuadTreeNodeRenderer pool of 328-byte Terrain blocks, thread-safe");
    for (int32_t i = 0; i < kTerrainStartupRecordCount; ++i)
        f.Check(GetTerrainStartupRecord(i) != nullptr, "terrain record made");
    f.Check(GetTerrainStaticRecords()[0] == 0, "terrain table zero");

    const AnimationBindingCache* cache = GetAnimationBindingCache();
    // The length 10 covers the characters of "m_IsActive" without the terminating zero; counting
    // that in would give a different key.
    const uint32_t key = Crc32End(Crc32Update(Crc32Begin(), "m_IsActive", 10));
    f.Check(cache != nullptr && cache->m_IsActiveKey == key, "binding cache key");
    f.Check(cache != nullptr && cache->m_SmallTable.size() == 25 && cache->m_ClassTable.size() == 321,
            "binding cache tables sized");
    f.Check(EngineCallbackRegistry::Get().m_ReleaseCaches.GetCount() == 1,
            "binding cache release in array 1");
    f.Check(GetAnimationTypeTreeMap() != nullptr, "type-tree map made");
    // 0xCBF43926 is the published CRC-32 result for the nine digits "123456789". The key above is
    // computed with the same functions it is compared against, so this fixed value is what ties
    // them to the standard algorithm.
    const uint32_t check = Crc32End(Crc32Update(Crc32Begin(), "123456789", 9));
    f.Check(check == 0xCBF43926u, "CRC-32 check value");

    // Every name has its id, and the names first seen here were given ids in the listed order.
    const char* const* names = GetTerrainPropertyNames();
    const int32_t* ids = GetTerrainPropertyIDs();
    // Ids below this one belong to names that were interned before the terrain list got to them,
    // so their order says nothing about this list and the loop passes over them.
    const int32_t firstOwn = ids[4]; // "_maxDistanceSqr", used by nothing else
    int32_t last = -1;
    for (int32_t i = 0; i < kTerrainPropertyNameCount; ++i)
    {
        // The -1 test comes first so that GetName is not asked for a name that has no id. The name
        // itself is the label, which shows the entry that failed.
        f.Check(ids[i] != -1 && std::strcmp(FastPropertyName::GetName(ids[i]), names[i]) == 0, names[i]);
        bool seenBefore = false;
        // A repeated name shares the id of its first occurrence. With names A, B, A and ids 10,
        // 11, 10, the third entry would fail the order check below, so repeats are left out of it.
        for (int32_t j = 0; j < i; ++j)
            seenBefore = seenBefore || std::strcmp(names[i], names[j]) == 0;
        if (seenBefore || ids[i] < firstOwn)
            continue;
        // Strictly rising is enough; gaps between ids are allowed.
        f.Check(ids[i] > last, "terrain names in order");
        last = ids[i];
    }

    const PluginInterfaces* table = GetPluginInterfaces();
    f.Check(table != nullptr, "plug-in table");
    if (table == nullptr)
        return;
    auto* graphics = static_cast<PluginGraphicsInterface*>(table->GetInterface(kPluginGraphicsInterfaceGUID));
    f.Check(graphics == &GetPluginGraphicsInterface(), "graphics record by its ID");
    // The first half is kept and the second raised by one, so a lookup that compared just the
    // first half would wrongly find the graphics record.
    f.Check(table->GetInterface(
                {kPluginGraphicsInterfaceGUID.m_High, kPluginGraphicsInterfaceGUID.m_Low + 1}) == nullptr,
            "an ID differing in its second half finds nothing");
    int other = 0;
    // The second registration uses an ID already taken and the address of a local. If it replaced
    // the first, the table would be left pointing at a variable that is gone once this function
    // returns.
    table->RegisterInterface(kPluginGraphicsInterfaceGUID, &other);
    f.Check(table->GetInterface(kPluginGraphicsInterfaceGUID) == graphics, "the first registration stays");
    if (graphics == nullptr)
        return;
    f.Check(graphics->GetRenderer() == 4, "renderer 4");
    CallbackArrayOf<int32_t>& events = EngineCallbackRegistry::Get().m_GfxDeviceEvent;
    // Starts from an empty list, so the positions and counts below depend on this test's
    // registrations alone. Removing entry 0 until the count is zero avoids stepping an index
    // through a shrinking list.
    while (events.GetCount() != 0)
        events.Unregister(events[0]);
    graphics->RegisterDeviceEventCallback(&DeviceEvent<0>);
    graphics->RegisterDeviceEventCallback(&DeviceEvent<1>);
    graphics->RegisterDeviceEventCallback(&DeviceEvent<2>);
    // With three entries in place, DeviceEvent<3> fills the other 29 of the 32. The loop ends only
    // because the same callback may be registered more than once.
    while (events.GetCount() < kMaxCallback)
        graphics->RegisterDeviceEventCallback(&DeviceEvent<3>);
    {
        // The capture lives for this block, around the one registration that must be refused.
        LogCapture log;
        graphics->RegisterDeviceEventCallback(&DeviceEvent<4>);
        f.Check(log.Contains("Callback registration failed. Increase kMaxCallback."),
                "33rd refused with its message");
    }
    f.Check(events.GetCount() == kMaxCallback, "list stays at 32");
    graphics->UnregisterDeviceEventCallback(&DeviceEvent<1>);
    // Removing the second entry from 0, 1, 2, 3, 3... must give 0, 2, 3... with 31 left. Filling
    // the hole with the last entry would put DeviceEvent<3> at position 1 and fail here.
    f.Check(events.GetCount() == kMaxCallback - 1 && events[0] == &DeviceEvent<0> &&
                events[1] == &DeviceEvent<2> && events[2] == &DeviceEvent<3>,
            "order kept after unregistering from the middle");
    // Takes the test's callbacks out again before the frame and the shutdown run.
    while (events.GetCount() != 0)
        events.Unregister(events[0]);

    f.Check(GetDirectorManager() != nullptr, "director manager made");
    f.Check(GetPlayerLoopHooks().AfterUpdateHook != nullptr && GetPlayerLoopHooks().FrameStartHook != nullptr,
            "director hooks set");
}

// Called after the runtime clean-up, and also when the engine did not start, so the getters used
// here must still be callable then and report null or zero.
void CheckAfterShutDown(Findings& f)
{
    // The total count of zero also covers pools that are not looked up by name.
    f.Check(FindRegisteredMemoryPool("mempoolalloc") == nullptr && GetRegisteredMemoryPoolCount() == 0,
            "pools freed");
    f.Check(GetQuadTreeNodeRendererPool() == nullptr, "QuadTreeNodeRenderer pool gone");
    for (int32_t i = 0; i < kTerrainStartupRecordCount; ++i)
        f.Check(GetTerrainStartupRecord(i) == nullptr, "terrain record freed");
    f.Check(GetAnimationBindingCache() == nullptr, "binding cache freed");
    f.Check(EngineCallbackRegistry::Get().m_ReleaseCaches.GetCount() == 0,
            "binding cache release unregistered");
    f.Check(GetAnimationTypeTreeMap() == nullptr, "type-tree map freed");
    f.Check(GetPluginInterfaces() == nullptr, "plug-in table cleared");
    // Asks the registry directly, because the table it was reached through before is null by now.
    f.Check(PluginInterfaceRegistry::GetInterface(kPluginGraphicsInterfaceGUID) == nullptr,
            "plug-in registry freed");
    f.Check(GetDirectorManager() == nullptr, "director manager freed");
    f.Check(GetPlayerLoopHooks().AfterUpdateHook == nullptr && GetPlayerLoopHooks().FrameStartHook == nullptr,
            "director hooks cleared");
}
} // namespace

TEST(PlayerStartupStatics, StartUpMakesThemAndShutDownFreesThem)
{
    // The clean-up tears the allocators down, so the run is a child process of its own, which starts
    // the runtime as the player does and builds its data folder after that.
    // Whether the folders below are the child's own (a parent that ran other tests made them already).
    const bool ownFolders = !IsPlayerRuntimeInitialized();
    // The parent passes only if the child exits with 0 and prints empty brackets to stderr. Failed
    // checks, a failed start and the listed leak labels all go into the same text, so each of them
    // breaks both conditions.
    EXPECT_EXIT(
        {
            // The leak report counts from here: what start-up makes and shut-down does not free.
            SetMemoryLabelAccounting(true);
            MemoryLabelSnapshot before;
            TakeMemoryLabelSnapshot(before);
            PlayerRuntimeInit();
            const std::string data = Folders().game;
            Findings findings;
            const bool scripting = StartScripting(data);
            const bool started =
                scripting && PlayerInitEngineNoGraphics(data.c_str(), ApplicationFolderOf(data).c_str());
            findings.Check(started, "engine started");
            if (started)
            {
                // The checks need the live engine, so they come before PlayerShutdown. Shutdown is
                // run only after a successful start, while the runtime clean-up below runs either
                // way, to match PlayerRuntimeInit.
                CheckAfterStartUp(findings);
                PlayerLoop();
                PlayerShutdown();
            }
            PlayerRuntimeCleanup();
            CheckAfterShutDown(findings);
            static char report[16384];
            report[0] = '\0';
            AppendMemoryLeakReport(report, sizeof(report), before);
            for (const char* label : {"(18):", "(55):", "(65):", "(76):", "(1):"})
                if (std::strstr(report, label) != nullptr)
                    findings.text += std::string("the leak report lists ") + label + " " + report + "; ";
            // The child ends without exit handlers: its folders go now.
            std::error_code ignored;
            if (ownFolders)
                std::filesystem::remove_all(Folders().root.Path(), ignored);
            std::fprintf(stderr, "findings: [%s]\n", findings.text.c_str());
            std::_Exit(findings.text.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "findings: \\[\\]");
}
