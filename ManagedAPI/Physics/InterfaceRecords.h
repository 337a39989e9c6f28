#pragma once
// Records of the engine library that nothing in this system reads or writes, kept so that the
// interface is complete: plain records with their accessors and their native forms.
#include <cstdint>

#include "ManagedAPI/Math/Colors.h"
#include "ManagedAPI/Math/Rect.h"
#include "ManagedAPI/Math/Vectors.h"
#include "Platform/Zeptoc/Zeptoc.h"

namespace VexelEngine
{
using zeptoc::Ref;

// A 60-byte point: two vectors, five floats and a colour.
struct Particle
{
    Vector3 m_Position;
    Vector3 m_Velocity;
    float m_Size;
    float m_Rotation;
    float m_AngularVelocity;
    float m_Energy;
    float m_StartEnergy;
    Color m_Color;

    Vector3 get_position() const { return m_Position; }
    void set_position(Vector3 value) { m_Position = value; }
    Vector3 get_velocity() const { return m_Velocity; }
    void set_velocity(Vector3 value) { m_Velocity = value; }
    float get_size() const { return m_Size; }
    void set_size(float value) { m_Size = value; }
    float get_rotation() const { return m_Rotation; }
    void set_rotation(float value) { m_Rotation = value; }
    float get_angularVelocity() const { return m_AngularVelocity; }
    void set_angularVelocity(float value) { m_AngularVelocity = value; }
    float get_energy() const { return m_Energy; }
    void set_energy(float value) { m_Energy = value; }
    float get_startEnergy() const { return m_StartEnergy; }
    void set_startEnergy(float value) { m_StartEnergy = value; }
    Color get_color() const { return m_Color; }
    void set_color(Color value) { m_Color = value; }
};
static_assert(sizeof(Particle) == 60, "the point record is 60 bytes");

// A text and an int32 whose bit 0 is a flag.
struct TextWithFlag
{
    Ref<zeptoc::String> m_Text;
    int32_t m_Flags;

    Ref<zeptoc::String> get_text() const { return m_Text; }
    bool get_flag() const { return (m_Flags & 1) != 0; }
};
// Its native form: the text as a UTF-8 string owned by the record until FreeNative.
struct TextWithFlagNative
{
    char* text;
    int32_t flags;
};
TextWithFlagNative ToNative(const TextWithFlag& record);
void FreeNative(TextWithFlagNative& native);
TextWithFlag FromNative(const TextWithFlagNative& native);

// Integer edges over a float rectangle moved down by an integer offset; every getter truncates
// toward zero.
struct IntEdgeRect
{
    Rect m_Rect;
    int32_t m_Offset;
    float m_Extra;

    int32_t get_x() const;
    void set_x(int32_t value) { m_Rect.x = (float)value; }
    int32_t get_left() const { return get_x(); }
    void set_left(int32_t value);
    int32_t get_top() const;
    void set_top(int32_t value);
    int32_t get_right() const;
    void set_right(int32_t value) { m_Rect.width = (float)value - m_Rect.x; }
    int32_t get_bottom() const;
    void set_bottom(int32_t value) { m_Rect.height = (float)value - (float)m_Offset - m_Rect.y; }
    int32_t get_width() const;
    void set_width(int32_t value) { m_Rect.width = (float)value; }
    // The height, negated.
    int32_t get_height() const;
    void set_height(int32_t value);
    int32_t get_extra() const;
};

// A rectangle whose flag swaps the two corners that are not its min and max.
struct FlaggedRect
{
    Rect m_Rect;
    int32_t m_Flipped;
    int32_t m_Unused0;
    int32_t m_Unused1;

    Vector2 get_min() const { return Vector2(m_Rect.x, m_Rect.y); }
    void set_min(Vector2 value);
    Vector2 get_max() const { return Vector2(m_Rect.x + m_Rect.width, m_Rect.y + m_Rect.height); }
    void set_max(Vector2 value);
    // Without the flag: (min x, max y); with it: (max x, min y).
    Vector2 get_corner0() const;
    void set_corner0(Vector2 value);
    // The other one: without the flag (max x, min y); with it (min x, max y).
    Vector2 get_corner1() const;
    void set_corner1(Vector2 value);
};

void RegisterInterfaceRecordClasses(zeptoc::Image* image);
} // namespace VexelEngine
