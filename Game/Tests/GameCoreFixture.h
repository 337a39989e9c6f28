/*
 * SetUp starts the scripting runtime and points the mesh calls at handlers that record into one
 * process-wide log. A test then calls MakeCore for a device class, drives the core, and reads from
 * the log how often each mesh was called and how long the last array was. The log is emptied in
 * SetUp but not in MakeCore, so mesh calls made during the build stay counted until the test calls
 * Reset. TearDown lets go of the core and host before it stops the runtime.
 */
#pragma once
// A started runtime with the engine library and the game's assembly, and a GameCore built the way
// the host builds it (construction, tables, vertex buffers) for a chosen device class. The mesh
// calls go to counters, so uploads can be counted without an engine.
#include <cstdint>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Game/Core/GameCore.h"
#include "Game/Core/GameHost.h"
#include "Game/Flow/Flow.h"
#include "Game/Flow/SaveStore.h"
#include "Game/GameAssembly.h"
#include "Game/Tests/StandaloneCore.h"
#include "Game/Tests/TestPersistentFolder.h"
#include "Game/Tests/WaveLayoutAssetStub.h"
#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "ManagedAPI/VexelEngineAssembly.h"
#include "Platform/Zeptoc/Zeptoc.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/InternalCalls.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Tests/Support/TempFolder.h"

struct MeshCallLog
{
    enum Call
    {
        kClear,
        kVertices,
        kUvs,
        kColours,
        kTriangles,
        kBounds,
        // Sizes the per-kind arrays and bounds the loop in Total, so a new kind goes above it.
        kCallKinds
    };
    struct PerMesh
    {
        const void* mesh = nullptr;
        int32_t calls[kCallKinds] = {};
        // 0 until the kind is first called, then the array's length, or -1 when the call passed no
        // array.
        int32_t lastLength[kCallKinds] = {};
        int32_t Total() const
        {
            int32_t total = 0;
            for (int32_t kind = 0; kind < kCallKinds; ++kind)
                total += calls[kind];
            return total;
        }
    };
    PerMesh meshes[2];

    // Finds the slot of a mesh, or claims the first free one, so slots follow the order of first
    // calls. A third mesh fails the test, and its calls are then added to slot 0.
    PerMesh& For(const void* mesh)
    {
        for (PerMesh& m : meshes)
            if (m.mesh == mesh)
                return m;
        for (PerMesh& m : meshes)
            if (m.mesh == nullptr)
            {
                m.mesh = mesh;
                return m;
            }
        ADD_FAILURE() << "a third mesh was called";
        return meshes[0];
    }
    // Forgets the mesh pointers along with the counts, so the next mesh to be called takes slot 0
    // again.
    void Reset() { *this = MeshCallLog(); }
    static MeshCallLog& Get()
    {
        // The handlers are plain functions with no fixture to reach, so they share this one
        // instance.
        static MeshCallLog log;
        return log;
    }
};

namespace MeshCallCounters
{
// Clear and Bounds have no array and pass null: after one Clear, calls[kClear] is 1 and
// lastLength[kClear] is -1.
inline void Record(void* mesh, MeshCallLog::Call call, zeptoc::Array* array)
{
    MeshCallLog::PerMesh& m = MeshCallLog::Get().For(mesh);
    m.calls[call] += 1;
    m.lastLength[call] = array != nullptr ? (int32_t)array->GetLength() : -1;
}
inline void Clear(void* mesh, bool)
{
    Record(mesh, MeshCallLog::kClear, nullptr);
}
inline void Vertices(void* mesh, zeptoc::Array* array)
{
    Record(mesh, MeshCallLog::kVertices, array);
}
inline void Uvs(void* mesh, zeptoc::Array* array)
{
    Record(mesh, MeshCallLog::kUvs, array);
}
inline void Colours(void* mesh, zeptoc::Array* array)
{
    Record(mesh, MeshCallLog::kColours, array);
}
inline void Triangles(void* mesh, zeptoc::Array* array)
{
    Record(mesh, MeshCallLog::kTriangles, array);
}
inline void Bounds(void* mesh, void*)
{
    Record(mesh, MeshCallLog::kBounds, nullptr);
}
inline void Log(int32_t, zeptoc::Object*, zeptoc::Object*) {}
inline bool IsDebugBuild()
{
    return false;
}
} // namespace MeshCallCounters

class GameCoreFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Managed = m_Folder.Join("Managed");
        mkdir(m_Managed.c_str(), 0755);
        // A failure here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(Scripting::StartRuntime(m_Managed.c_str(), m_Managed.c_str(), 0, nullptr));
        RegisterAllInternalCalls();
        // The mesh stubs keep the first function they resolve, so every test registers the same ones.
        RegisterInternalCall("VexelEngine.Mesh::Clear", &MeshCallCounters::Clear);
        RegisterInternalCall("VexelEngine.Mesh::set_vertices", &MeshCallCounters::Vertices);
        RegisterInternalCall("VexelEngine.Mesh::set_uv", &MeshCallCounters::Uvs);
        RegisterInternalCall("VexelEngine.Mesh::set_colors", &MeshCallCounters::Colours);
        RegisterInternalCall("VexelEngine.Mesh::set_triangles", &MeshCallCounters::Triangles);
        RegisterInternalCall("VexelEngine.Mesh::INTERNAL_set_bounds", &MeshCallCounters::Bounds);
        // The game logs its tables at start; nothing here reads those lines.
        TestEngineHooks::Use(&MeshCallCounters::Log, MeshCallCounters::IsDebugBuild());
        TestPersistentFolder::Use(m_Folder.Join("persistent"));
        WaveLayoutAssetStub::Register();
        // The log outlives each test, so counts from the previous one are dropped here.
        MeshCallLog::Get().Reset();
        zeptoc::Image* engine = zeptoc::CreateImage("VexelEngine.dll");
        VexelEngine::RegisterVexelEngineAssembly(engine);
        zeptoc::Image* game = zeptoc::CreateImage("Game.dll");
        Game::RegisterGameAssembly(game);
    }
    void TearDown() override
    {
        // Members are destroyed only after TearDown, so without these two lines the references
        // would outlive the runtime.
        m_Core = nullptr;
        m_Host = nullptr;
        WaveLayoutAssetStub::Forget();
        Scripting::StopRuntime();
        Game::ForgetGameStatics();
    }

    // The core as GameHost::Setup leaves it, without the scene objects.
    Game::GameCore& MakeCore(int32_t deviceClass)
    {
        // Puts the managed exception's text into the test's failure, then rethrows so that a
        // failed build never reaches the dereference of m_Core below.
        try
        {
            Build(deviceClass);
        }
        catch (const zeptoc::ManagedException& e)
        {
            ADD_FAILURE() << zeptoc::StringToUtf8(e.Get()->ToStringImpl().Get()).c_str();
            throw;
        }
        return *m_Core;
    }
    void Build(int32_t deviceClass)
    {
        // Each core starts as a new process does: the save store loads again.
        Game::SaveStore::ResetForTesting();
        m_Core = MakeStandaloneCore(deviceClass, m_Host);
        // A static shared by all cores, set on every build so that a step changed by an earlier
        // test does not carry over.
        Game::GameCore::deltaTime = 1.0f / 60.0f;
    }

    TempFolder m_Folder;
    std::string m_Managed;
    Game::Ref<Game::GameHost> m_Host;
    Game::Ref<Game::GameCore> m_Core;
};
