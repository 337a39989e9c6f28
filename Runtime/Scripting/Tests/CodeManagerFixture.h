#pragma once
// A started runtime (ScriptingFixture) together with a fresh object system that knows the stand-in
// engine classes, the scripting manager and the run-on-load manager, for the tests of both.
#include "Runtime/Objects/Tests/ObjectTestClasses.h"
#include "Runtime/Scripting/CodeManager.h"
#include "Runtime/Scripting/RuntimeInitializeOnLoadManager.h"
#include "Runtime/Scripting/Tests/ScriptingFixture.h"
#include "Runtime/Serialize/CacheReaderMemory.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"

class CodeManagerFixture : public ScriptingFixture
{
protected:
    void SetUp() override
    {
        ScriptingFixture::SetUp();
        CleanupObjectSystem();
        InitializeObjectSystem();
        ObjectTests::RegisterAllTestClassCallbacks();
        CodeManager::RegisterClassCallbacks();
        RuntimeInitializeOnLoadManager::RegisterClassCallbacks();
        InitializeClasses();
        InstallObjectModelTransferRoutines();
    }
    void TearDown() override
    {
        // The managers go first: they take their services back from the running runtime.
        DeleteAllLiveObjects();
        CleanupObjectSystem();
        InitializeObjectSystem();
        CleanupClasses();
        ScriptingFixture::TearDown();
    }

    template <class T> static T* Make()
    {
        return static_cast<T*>(ProduceObject(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }

    static dynamic_array<core::string> Names(std::initializer_list<const char*> names)
    {
        dynamic_array<core::string> list(kMemTempAlloc);
        for (const char* name : names)
            list.push_back(core::string(name));
        return list;
    }

    // Reads the object through the stored tree that describes the bytes; false when the reader failed.
    static bool ReadConverted(Object& object, const std::vector<uint8_t>& bytes, const TypeTree& stored,
                              uint32_t flags = 0)
    {
        dynamic_array<uint8_t> data(kMemSerialization);
        data.assign(bytes.begin(), bytes.end());
        MemoryCacheReader cache(data);
        TypeTreeMatchingReader reader;
        CacheReadCursor& cursor = reader.Setup(stored.Root(), 0, data.size(), flags, kMemBaseObject);
        cursor.InitRead(cache, 0, data.size());
        object.TransferReadConverted(reader);
        cursor.EndRead();
        return !reader.HasFailed();
    }

    // A loaded manager over the named assemblies, as the main data gives it.
    CodeManager* LoadCodeManager(std::initializer_list<const char*> assemblies)
    {
        CodeManager* manager = Make<CodeManager>();
        manager->SetAssemblyNames(Names(assemblies));
        manager->PostLoadAwake(kDefaultAwakeFromLoad);
        return manager;
    }
};
