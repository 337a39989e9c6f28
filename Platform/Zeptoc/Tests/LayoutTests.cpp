// The byte offsets engine code reads directly, measured on real objects.
#include <cstddef>

#include "Platform/Zeptoc/Tests/ZeptocFixture.h"

namespace
{
// An engine wrapper as the managed library declares one: instance ID, then the native pointer.
struct TestWrapper : zeptoc::Object
{
    int32_t m_InstanceID;
    void* m_CachedPtr;
};

// Both pointers go through const char* so that the difference counts bytes, not elements.
ptrdiff_t OffsetIn(const void* object, const void* member)
{
    return static_cast<const char*>(member) - static_cast<const char*>(object);
}
} // namespace

class LayoutTests : public ZeptocFixture
{
};

TEST_F(LayoutTests, WrapperArrayAndStringOffsetsHoldForRealObjects)
{
    zeptoc::ClassBuilder<TestWrapper> builder(m_Image, "VexelEngine", "Object");
    builder.Field("m_InstanceID", &TestWrapper::m_InstanceID).Field("m_CachedPtr", &TestWrapper::m_CachedPtr);

    zeptoc::Ref<zeptoc::Object> wrapper = zeptoc::NewObject(builder.Get());
    TestWrapper* typed = static_cast<TestWrapper*>(wrapper.Get());
    EXPECT_EQ(OffsetIn(typed, &typed->m_Class), 0);
    // The wrapper's own fields begin after 16 bytes of object header. The int32 ends at 20, and
    // the pointer's 8-byte alignment moves it on to 24.
    EXPECT_EQ(OffsetIn(typed, &typed->m_InstanceID), 16);
    EXPECT_EQ(OffsetIn(typed, &typed->m_CachedPtr), 24);
    EXPECT_EQ(builder.Get()->m_Fields[0]->m_Offset, 16);
    EXPECT_EQ(builder.Get()->m_Fields[1]->m_Offset, 24);
    // The class pointer is the object's first word, so code holding only an address can read it.
    EXPECT_EQ(*reinterpret_cast<const zeptoc::Class* const*>(typed), builder.Get());

    zeptoc::Ref<zeptoc::Array> array = zeptoc::NewArray(zeptoc::GetCoreClasses().int32, 5);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(array.Get()) + 24), 5u);
    // The length starts at 24 and the elements at 32, eight bytes later.
    EXPECT_EQ(OffsetIn(array.Get(), array->GetElements()), 32);
    EXPECT_EQ(OffsetIn(array.Get(), &array->m_Length), 24);

    zeptoc::Ref<zeptoc::String> string = zeptoc::NewStringFromUtf8("abc");
    const char* bytes = reinterpret_cast<const char*>(string.Get());
    // The length takes bytes 16 to 19, so the characters start at 20. At two bytes each, index 2
    // lies at 20 + 2 * 2 = 24.
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(bytes + 16), 3);
    EXPECT_EQ(*reinterpret_cast<const char16_t*>(bytes + 20), u'a');
    EXPECT_EQ(*reinterpret_cast<const char16_t*>(bytes + 24), u'c');
}
