#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Objects/Tests/ObjectTestClasses.h"

// Inside the namespace: its stand-ins must not reach the test files compiled with this one.
namespace ObjectTests
{

namespace
{
class NamedObjectTest : public ObjectSystemFixture
{
};

TEST_F(NamedObjectTest, NewAssetHasTheEmptyName)
{
    Texture2D* texture = Produce<Texture2D>();
    EXPECT_STREQ(texture->GetName(), "");
    EXPECT_TRUE(texture->GetNameString().empty());
}

TEST_F(NamedObjectTest, SetNameRenames)
{
    Texture2D* texture = Produce<Texture2D>();
    const char* cases[] = {"Player", "", "A much longer name for the same asset", "Player"};
    for (const char* name : cases)
    {
        texture->SetName(name);
        EXPECT_STREQ(texture->GetName(), name);
    }
    // A null name is accepted and reads back as empty text, not as a null pointer.
    texture->SetName(nullptr);
    EXPECT_STREQ(texture->GetName(), "");
}

TEST_F(NamedObjectTest, SettingTheCurrentNameKeepsTheSameText)
{
    Texture2D* texture = Produce<Texture2D>();
    texture->SetName("Explosion sheet");
    const char* before = texture->GetName();
    // The copy holds equal text at another address. The check below compares pointers, so it holds
    // only if setting an equal name leaves the stored characters where they were.
    const std::string copy = before;
    texture->SetName(copy.c_str());
    EXPECT_EQ(texture->GetName(), before);
}

TEST_F(NamedObjectTest, NamedObjectIsAbstract)
{
    EXPECT_EQ(ProduceObject(ClassID::NamedObject, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    EXPECT_EQ(GetBaseClassID(ClassID::NamedObject), ClassID::EditorExtension);
    EXPECT_TRUE(IsDerivedFromClassID(ClassID::Cubemap, ClassID::NamedObject));
}

struct FieldRecorder
{
    std::vector<std::string> fields;
    template <class T> void Transfer(T& value, const char* name, int32_t metaFlags)
    {
        // Only a SharedString is recorded with its value and flags; a field of another type leaves
        // just its name.
        if constexpr (std::is_same_v<T, SharedString>)
            fields.push_back(std::string(name) + "=" + value.c_str() + " flags " + std::to_string(metaFlags));
        else
            fields.push_back(name);
    }
    void Align() { fields.push_back("(align)"); }
};

TEST_F(NamedObjectTest, TransferListsTheNameThenAligns)
{
    Texture2D* texture = Produce<Texture2D>();
    texture->SetName("Ship");
    FieldRecorder recorder;
    texture->NamedObject::Transfer(recorder);
    EXPECT_EQ(recorder.fields, (std::vector<std::string>{"m_Name=Ship flags 1", "(align)"}));
}
} // namespace
} // namespace ObjectTests
