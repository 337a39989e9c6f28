/*
 * Implements small value records shared with scripts and describes their fields and accessors to
 * the managed runtime. One text record is converted to and from a native form whose text is a
 * separately allocated UTF-8 block. The two rectangle records store a position and a size, and
 * compute edges and corners from them when asked. Their edge setters therefore often change two
 * stored numbers, so that the opposite edge stays where it was.
 */
#include "ManagedAPI/Physics/InterfaceRecords.h"

#include <cstring>

#include "Platform/Zeptoc/Managed.h"
#include "Runtime/Core/Allocator/MemoryMacros.h"

namespace VexelEngine
{
namespace
{
int32_t Truncate(float value)
{
    return zeptoc::FloatToInteger<int32_t>(value);
}

// Keeps the far edge at its place while the near edge moves to value.
void MoveNearEdge(float& position, float& length, float value)
{
    // The far edge has to be taken before position is overwritten. With position 10 and length 30
    // it is 40; moving the near edge to 15 leaves length 25. A value beyond the far edge, such as
    // 50, gives a negative length, here -10.
    const float farEdge = position + length;
    position = value;
    length = farEdge - value;
}
} // namespace

// The caller owns the returned text and releases it with FreeNative. A null text stays a null
// pointer, while an empty one becomes a block holding just the terminator, so the two remain
// distinct.
TextWithFlagNative ToNative(const TextWithFlag& record)
{
    TextWithFlagNative native{nullptr, record.m_Flags};
    if (record.m_Text)
    {
        const core::string utf8 = zeptoc::StringToUtf8(record.m_Text.Get());
        // The extra byte is for the terminating zero, which the copy below includes: "abc" takes 4
        // bytes.
        native.text = static_cast<char*>(VEXEL_MALLOC(kMemManaged, utf8.size() + 1));
        std::memcpy(native.text, utf8.c_str(), utf8.size() + 1);
    }
    return native;
}

// Uses the same memory label as the allocation in ToNative, and clears the pointer so that the
// record no longer refers to the released block.
void FreeNative(TextWithFlagNative& native)
{
    VEXEL_FREE(kMemManaged, native.text);
    native.text = nullptr;
}

// Builds a new managed string and leaves the native block alone, so whoever owns that block must
// still release it.
TextWithFlag FromNative(const TextWithFlagNative& native)
{
    TextWithFlag record{};
    record.m_Text = native.text != nullptr ? zeptoc::NewStringFromUtf8(native.text) : nullptr;
    record.m_Flags = native.flags;
    return record;
}

int32_t IntEdgeRect::get_x() const
{
    return Truncate(m_Rect.x);
}

// The right edge stays in place: with x 10 and width 30, setting left to 15 makes the width 25 and
// keeps right at 40.
void IntEdgeRect::set_left(int32_t value)
{
    MoveNearEdge(m_Rect.x, m_Rect.width, (float)value);
}

// The stored y excludes m_Offset, so the vertical edge getters add it and set_top takes it off
// again.
int32_t IntEdgeRect::get_top() const
{
    return Truncate(m_Rect.y + (float)m_Offset);
}

void IntEdgeRect::set_top(int32_t value)
{
    // Height is stored negative, so bottom lies at a smaller y than top. From y 100, height -20
    // and offset 5, top is 105 and bottom 85. Setting top to 110 stores y 105 and height -25, and
    // bottom is still 85.
    MoveNearEdge(m_Rect.y, m_Rect.height, (float)value - (float)m_Offset);
}

int32_t IntEdgeRect::get_right() const
{
    // The sum is made before the conversion, so the fractions of both terms count: 1.5 plus 2.5
    // gives exactly 4.
    return Truncate(m_Rect.x + m_Rect.width);
}

int32_t IntEdgeRect::get_bottom() const
{
    return Truncate(m_Rect.y + m_Rect.height + (float)m_Offset);
}

int32_t IntEdgeRect::get_width() const
{
    return Truncate(m_Rect.width);
}

int32_t IntEdgeRect::get_height() const
{
    // Turns the stored negative height into the positive one that set_height accepts.
    return Truncate(-m_Rect.height);
}

void IntEdgeRect::set_height(int32_t value)
{
    // Bottom is kept and top moves. With y 100 and height -20, bottom is 80; a new height of 30
    // stores -30 and y 110. m_Offset can be left out because it shifts both edges equally.
    const float bottom = m_Rect.y + m_Rect.height;
    m_Rect.height = -(float)value;
    m_Rect.y = bottom - m_Rect.height;
}

int32_t IntEdgeRect::get_extra() const
{
    return Truncate(m_Extra);
}

// The maximum corner stays fixed, so the size shrinks or grows with the move.
void FlaggedRect::set_min(Vector2 value)
{
    MoveNearEdge(m_Rect.x, m_Rect.width, value.x);
    MoveNearEdge(m_Rect.y, m_Rect.height, value.y);
}

void FlaggedRect::set_max(Vector2 value)
{
    // Here the position stays and the size alone takes up the change; a value below the position
    // makes the size negative.
    m_Rect.width = value.x - m_Rect.x;
    m_Rect.height = value.y - m_Rect.y;
}

Vector2 FlaggedRect::get_corner0() const
{
    // The flag swaps the two corners: a flipped corner0 is the same point as an unflipped corner1,
    // and the reverse.
    return m_Flipped != 0 ? Vector2(m_Rect.x + m_Rect.width, m_Rect.y)
                          : Vector2(m_Rect.x, m_Rect.y + m_Rect.height);
}

void FlaggedRect::set_corner0(Vector2 value)
{
    // The branches must match get_corner0, so that the point set is the point read back and
    // corner1 stays put. Take a rectangle at (0, 0) with size 10 by 10, not flipped: setting
    // corner0 to (2, 8) gives x 2, width 8 and height 8, and corner1 remains (10, 0).
    if (m_Flipped != 0)
    {
        m_Rect.width = value.x - m_Rect.x;
        MoveNearEdge(m_Rect.y, m_Rect.height, value.y);
    }
    else
    {
        MoveNearEdge(m_Rect.x, m_Rect.width, value.x);
        m_Rect.height = value.y - m_Rect.y;
    }
}

Vector2 FlaggedRect::get_corner1() const
{
    return m_Flipped != 0 ? Vector2(m_Rect.x, m_Rect.y + m_Rect.height)
                          : Vector2(m_Rect.x + m_Rect.width, m_Rect.y);
}

void FlaggedRect::set_corner1(Vector2 value)
{
    // Mirrors set_corner0 with the branches exchanged, holding corner0 fixed. On the same 10 by 10
    // rectangle, not flipped, setting corner1 to (8, 2) gives width 8, y 2 and height 8, so
    // corner0 remains (0, 10).
    if (m_Flipped != 0)
    {
        MoveNearEdge(m_Rect.x, m_Rect.width, value.x);
        m_Rect.height = value.y - m_Rect.y;
    }
    else
    {
        m_Rect.width = value.x - m_Rect.x;
        MoveNearEdge(m_Rect.y, m_Rect.height, value.y);
    }
}

void RegisterInterfaceRecordClasses(zeptoc::Image* image)
{
    using zeptoc::ClassBuilder;
    const char* ns = "VexelEngine";
    ClassBuilder<Particle> particle(image, ns, "Particle");
    particle.Field("m_Position", &Particle::m_Position, zeptoc::kFieldPrivate)
        .Field("m_Velocity", &Particle::m_Velocity, zeptoc::kFieldPrivate)
        .Field("m_Size", &Particle::m_Size, zeptoc::kFieldPrivate)
        .Field("m_Rotation", &Particle::m_Rotation, zeptoc::kFieldPrivate)
        .Field("m_AngularVelocity", &Particle::m_AngularVelocity, zeptoc::kFieldPrivate)
        .Field("m_Energy", &Particle::m_Energy, zeptoc::kFieldPrivate)
        .Field("m_StartEnergy", &Particle::m_StartEnergy, zeptoc::kFieldPrivate)
        .Field("m_Color", &Particle::m_Color, zeptoc::kFieldPrivate);
    particle.Method<&Particle::get_position>("get_position").Method<&Particle::set_position>("set_position");
    particle.Method<&Particle::get_velocity>("get_velocity").Method<&Particle::set_velocity>("set_velocity");
    particle.Method<&Particle::get_size>("get_size").Method<&Particle::set_size>("set_size");
    particle.Method<&Particle::get_rotation>("get_rotation").Method<&Particle::set_rotation>("set_rotation");
    particle.Method<&Particle::get_angularVelocity>("get_angularVelocity")
        .Method<&Particle::set_angularVelocity>("set_angularVelocity");
    particle.Method<&Particle::get_energy>("get_energy").Method<&Particle::set_energy>("set_energy");
    particle.Method<&Particle::get_startEnergy>("get_startEnergy")
        .Method<&Particle::set_startEnergy>("set_startEnergy");
    particle.Method<&Particle::get_color>("get_color").Method<&Particle::set_color>("set_color");

    // Scripts get getters alone for this record, with no setters registered.
    ClassBuilder<TextWithFlag>(image, ns, "TextWithFlag")
        .Field("m_Text", &TextWithFlag::m_Text, zeptoc::kFieldPrivate)
        .Field("m_Flags", &TextWithFlag::m_Flags, zeptoc::kFieldPrivate)
        .Method<&TextWithFlag::get_text>("get_text")
        .Method<&TextWithFlag::get_flag>("get_flag");

    ClassBuilder<IntEdgeRect> edges(image, ns, "IntEdgeRect");
    edges.Field("m_Rect", &IntEdgeRect::m_Rect, zeptoc::kFieldPrivate)
        .Field("m_Offset", &IntEdgeRect::m_Offset, zeptoc::kFieldPrivate)
        .Field("m_Extra", &IntEdgeRect::m_Extra, zeptoc::kFieldPrivate);
    edges.Method<&IntEdgeRect::get_x>("get_x").Method<&IntEdgeRect::set_x>("set_x");
    edges.Method<&IntEdgeRect::get_left>("get_left").Method<&IntEdgeRect::set_left>("set_left");
    edges.Method<&IntEdgeRect::get_top>("get_top").Method<&IntEdgeRect::set_top>("set_top");
    edges.Method<&IntEdgeRect::get_right>("get_right").Method<&IntEdgeRect::set_right>("set_right");
    edges.Method<&IntEdgeRect::get_bottom>("get_bottom").Method<&IntEdgeRect::set_bottom>("set_bottom");
    edges.Method<&IntEdgeRect::get_width>("get_width").Method<&IntEdgeRect::set_width>("set_width");
    edges.Method<&IntEdgeRect::get_height>("get_height").Method<&IntEdgeRect::set_height>("set_height");
    // Read-only for scripts, unlike the edges and sizes that have setters, apart from the pairs
    // above.
    edges.Method<&IntEdgeRect::get_extra>("get_extra");

    ClassBuilder<FlaggedRect> flagged(image, ns, "FlaggedRect");
    flagged.Field("m_Rect", &FlaggedRect::m_Rect, zeptoc::kFieldPrivate)
        .Field("m_Flipped", &FlaggedRect::m_Flipped, zeptoc::kFieldPrivate)
        .Field("m_Unused0", &FlaggedRect::m_Unused0, zeptoc::kFieldPrivate)
        .Field("m_Unused1", &FlaggedRect::m_Unused1, zeptoc::kFieldPrivate);
    flagged.Method<&FlaggedRect::get_min>("get_min").Method<&FlaggedRect::set_min>("set_min");
    flagged.Method<&FlaggedRect::get_max>("get_max").Method<&FlaggedRect::set_max>("set_max");
    flagged.Method<&FlaggedRect::get_corner0>("get_corner0").Method<&FlaggedRect::set_corner0>("set_corner0");
    flagged.Method<&FlaggedRect::get_corner1>("get_corner1").Method<&FlaggedRect::set_corner1>("set_corner1");
}
} // namespace VexelEngine
