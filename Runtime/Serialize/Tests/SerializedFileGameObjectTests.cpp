// A small hierarchy of real game objects and transforms written by our file writer and read back
// through the serialized file, with the references between them resolved by path ID.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Runtime/Objects/Tests/GameObjectTestClasses.h"
#include "Runtime/Serialize/AsyncReadManager.h"
#include "Runtime/Serialize/CacheReaderFile.h"
#include "Runtime/Serialize/FileSystem/FileSystem.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TempFolder.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace GameObjectTests
{

namespace
{
// Extends the game object fixture with what a file round trip needs: transfer routines, a file
// system, an async read manager and a temporary folder to write into.
class SerializedFileGameObjectTest : public GameObjectFixture
{
protected:
    void SetUp() override
    {
        GameObjectFixture::SetUp();
        InstallObjectModelTransferRoutines();
        CreateFileSystem();
        CreateAsyncReadManager();
    }
    // Undoes SetUp in reverse: the read manager goes before the file system created ahead of it,
    // and the base fixture goes last.
    void TearDown() override
    {
        DestroyAsyncReadManager();
        DestroyFileSystem();
        GameObjectFixture::TearDown();
    }
    TempFolder m_Folder;
};
} // namespace

TEST_F(SerializedFileGameObjectTest, HierarchyReadsBackWithItsLinks)
{
    GameObject* root = MakeGameObject("Root");
    GameObject* child = MakeGameObject("Child");
    Attach(child, root);
    child->GetTransform()->SetLocalPosition(Vector3f(1.5f, -2.0f, 3.25f));
    root->SetLayer(5);

    std::vector<Object*> originals = {root, root->GetTransform(), child, child->GetTransform()};
    SerializedFileWriter writer;
    // Path IDs are the list index plus one, so root is 1, its transform 2, child 3 and child's
    // transform 4. The read loops and the casts below rely on this same order.
    for (size_t i = 0; i < originals.size(); ++i)
        ASSERT_TRUE(writer.AddObject(*originals[i], (int64_t)i + 1));
    const std::string path = m_Folder.Join("level0");
    ASSERT_TRUE(writer.WriteToFile(path.c_str()));

    SerializedFile* file = SerializedFile::Create();
    ResourceImageGroup images;
    ASSERT_EQ(SerializedFile::kOpened,
              file->InitializeRead(path.c_str(), images, kFileCacheBlockSize, 0, 0, -1));

    // Produce every object first, so each reference resolves to its copy.
    ObjectTests::FakePersistentManager manager;
    ObjectTests::ScopedPersistentManager scoped(&manager);
    std::vector<Object*> copies;
    for (size_t i = 0; i < originals.size(); ++i)
    {
        const int64_t pathID = (int64_t)i + 1;
        // The class ID stored in the file must match the original's, because the copy is produced
        // from it and later cast with static_cast, which checks nothing.
        ASSERT_EQ(originals[i]->GetCachedClassID(), file->GetClassID(pathID));
        copies.push_back(ProduceObject(file->GetClassID(pathID), 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_NE(nullptr, copies.back());
        // Ties the file's path ID to the new copy's instance ID. All four entries exist before the
        // first read, so root can refer to objects that are read after it.
        manager.idsByPath[pathID] = copies.back()->GetInstanceID();
    }
    LogCapture log;
    for (size_t i = 0; i < copies.size(); ++i)
    {
        // Starts as true so that the check below passes only if the read itself clears it.
        bool safe = true;
        file->ReadObject((int64_t)i + 1, 0, true, *copies[i], nullptr, &safe);
        EXPECT_FALSE(safe);
    }
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
    // The file is released before the checks, so they look at what the copies hold themselves.
    file->Release();

    GameObject* rootCopy = static_cast<GameObject*>(copies[0]);
    Transform* rootTransform = static_cast<Transform*>(copies[1]);
    GameObject* childCopy = static_cast<GameObject*>(copies[2]);
    Transform* childTransform = static_cast<Transform*>(copies[3]);
    EXPECT_STREQ("Root", rootCopy->GetName());
    EXPECT_STREQ("Child", childCopy->GetName());
    EXPECT_EQ(5u, rootCopy->GetLayer());
    ASSERT_EQ(1, rootCopy->GetComponentCount());
    EXPECT_EQ(rootTransform, rootCopy->GetComponentAtIndex(0));
    EXPECT_EQ(rootCopy, rootTransform->GetGameObject());
    EXPECT_EQ(childCopy, childTransform->GetGameObject());
    // The parent link and the child list are checked separately, since each side of the hierarchy
    // must come back.
    EXPECT_EQ(rootTransform, childTransform->GetParent());
    ASSERT_EQ(1, rootTransform->GetChildrenCount());
    EXPECT_EQ(childTransform, rootTransform->GetChild(0));
    // Exact comparison works because 1.5 and 3.25 have exact float representations.
    EXPECT_EQ(1.5f, childTransform->GetLocalPosition().x);
    EXPECT_EQ(3.25f, childTransform->GetLocalPosition().z);
}
} // namespace GameObjectTests
