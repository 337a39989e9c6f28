// The argument record of Graphics.DrawTexture: the native reads the managed record in place, so every
// field must lie at the same offset with the same kind of value.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ManagedAPI/Rendering/RenderingClasses.h"
#include "Runtime/Player/RenderingBindings.h"

namespace DrawTextureRecordTesting
{
namespace
{
// What a field holds, told apart for the managed and the native spelling of one kind. A type without a
// kind here does not compile.
template <class T> struct Kind;
// Both spellings of a kind must carry the same text, because the test compares these names. Size
// alone would not tell a 32-bit integer from four bytes of colour.
template <> struct Kind<Rectf>
{
    static constexpr const char* kName = "rect of four floats";
};
template <> struct Kind<VexelEngine::Rect>
{
    static constexpr const char* kName = "rect of four floats";
};
template <> struct Kind<zeptoc::Object*>
{
    static constexpr const char* kName = "object reference";
};
// Matches a reference to any managed class, so the texture and material fields both count as the
// native side's plain object pointer.
template <class T> struct Kind<zeptoc::Ref<T>>
{
    static constexpr const char* kName = "object reference";
};
template <> struct Kind<int32_t>
{
    static constexpr const char* kName = "32-bit integer";
};
template <> struct Kind<PackedColorRGBA>
{
    static constexpr const char* kName = "four bytes of colour";
};
template <> struct Kind<VexelEngine::Color32>
{
    static constexpr const char* kName = "four bytes of colour";
};

struct FieldPlace
{
    const char* name;
    size_t offset;
    size_t size;
    // A std::string, so that EXPECT_EQ compares the text and not the addresses of two literals.
    std::string kind;
};
// Builds one entry from the member's own declaration, so a changed type or position shows up
// without editing the lists.
#define VEXEL_FIELD_PLACE(Record, member)                                                                    \
    FieldPlace                                                                                               \
    {                                                                                                        \
#member, offsetof(Record, member), sizeof(Record::member), Kind < decltype(Record::member)> ::kName  \
    }
} // namespace

TEST(DrawTextureRecord, EveryManagedFieldLiesWhereTheNativeReadsIt)
{
    using Managed = VexelEngine::InternalDrawTextureArguments;
    using Native = DrawTextureArguments;
    // Entries are paired by index: both lists must keep the same order, and a new field belongs in
    // both.
    const FieldPlace managed[] = {
        VEXEL_FIELD_PLACE(Managed, screenRect),   VEXEL_FIELD_PLACE(Managed, texture),
        VEXEL_FIELD_PLACE(Managed, sourceRect),   VEXEL_FIELD_PLACE(Managed, leftBorder),
        VEXEL_FIELD_PLACE(Managed, rightBorder),  VEXEL_FIELD_PLACE(Managed, topBorder),
        VEXEL_FIELD_PLACE(Managed, bottomBorder), VEXEL_FIELD_PLACE(Managed, color),
        VEXEL_FIELD_PLACE(Managed, mat),
    };
    // With 8-byte pointers the texture lies at 16, the source rect at 24, the borders at 40 to 52,
    // the colour at 56 and, after 4 bytes of padding, the material at 64.
    const FieldPlace native[] = {
        VEXEL_FIELD_PLACE(Native, m_ScreenRect),   VEXEL_FIELD_PLACE(Native, m_Texture),
        VEXEL_FIELD_PLACE(Native, m_SourceRect),   VEXEL_FIELD_PLACE(Native, m_LeftBorder),
        VEXEL_FIELD_PLACE(Native, m_RightBorder),  VEXEL_FIELD_PLACE(Native, m_TopBorder),
        VEXEL_FIELD_PLACE(Native, m_BottomBorder), VEXEL_FIELD_PLACE(Native, m_Color),
        VEXEL_FIELD_PLACE(Native, m_Material),
    };
    // A field listed on one side only stops the build, and the loop can index both arrays with one
    // bound.
    static_assert(std::size(managed) == std::size(native));
    for (size_t i = 0; i < std::size(managed); ++i)
    {
        SCOPED_TRACE(std::string(managed[i].name) + " / " + native[i].name);
        EXPECT_EQ(managed[i].offset, native[i].offset);
        EXPECT_EQ(managed[i].size, native[i].size);
        EXPECT_EQ(managed[i].kind, native[i].kind);
    }
    // Catches a record that has grown past its last listed field, which the loop cannot see.
    EXPECT_EQ(sizeof(Managed), sizeof(Native));
}
#undef VEXEL_FIELD_PLACE
} // namespace DrawTextureRecordTesting
