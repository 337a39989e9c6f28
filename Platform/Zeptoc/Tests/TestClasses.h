/*
 * Supplies a small set of managed classes and registers them in an image, so that tests can create
 * objects, read fields and call methods through the runtime. RegisterTestClasses describes the C++
 * types to ClassBuilder and returns the resulting class pointers, which tests pass to calls such
 * as NewObject. The C++ types hold the data and the function bodies; names, parents and virtual
 * flags exist only in the registration. FindOwnMethod then looks a registered method up by name.
 */
#pragma once
// Managed test classes written the way translated scripts are: C++ types registered with
// ClassBuilder.
#include <stdexcept>

#include "Platform/Zeptoc/Zeptoc.h"

namespace ztest
{
// Not derived from Object, so it is a value type: Scale takes and returns it by value.
struct Vec2
{
    float x;
    float y;
};

enum class Mode : int32_t
{
    Off = 0,
    On = 1,
};

struct Shape : zeptoc::Object
{
    int32_t m_Sides;
    zeptoc::Ref<zeptoc::String> m_Name;

    int32_t Sides() const { return m_Sides; }
    int32_t Area() const { return 0; }
};

struct Square : Shape
{
    int32_t m_Size;
    zeptoc::Ref<zeptoc::Object> m_Child;

    // Registered under the name "Area" as virtual, so it overrides Shape's method in the managed
    // class although the C++ functions are unrelated.
    int32_t SquareArea() const { return m_Size * m_Size; }
};

struct Calculator : zeptoc::Object
{
    int32_t m_Base;

    // Mixes integer widths, floating point, a flag and a reference to exercise argument passing.
    // The flag adds 1000 and the string 10000 per character, so a length of 2 adds 20000; a null
    // string adds nothing.
    double Sum10(int32_t a, int8_t b, int16_t c, int64_t d, float e, double f, bool g, char16_t h, uint32_t i,
                 zeptoc::Ref<zeptoc::String> s)
    {
        return m_Base + a + b + c + (double)d + e + f + (g ? 1000.0 : 0.0) + h + i +
               (s ? s->GetLength() * 10000.0 : 0.0);
    }
    bool Negate(bool value) { return !value; }
    void Fail() { zeptoc::RaiseArgumentException("calculator failed"); }
    // Throws an ordinary C++ exception, in contrast to Fail, which raises a managed one.
    void FailNative() { throw std::runtime_error("native failure"); }
    static Vec2 Scale(Vec2 v, float k) { return Vec2{v.x * k, v.y * k}; }
    // Returns its results through pointers, both written without a check, so neither may be null.
    // Zero and negative values give "other".
    static void Describe(int32_t value, zeptoc::Ref<zeptoc::String>* text, int32_t* doubled)
    {
        *text = zeptoc::NewStringFromUtf8(value > 0 ? "positive" : "other");
        *doubled = value * 2;
    }
    static Mode Flip(Mode mode) { return mode == Mode::On ? Mode::Off : Mode::On; }
};

struct TestClasses
{
    zeptoc::Class* vec2;
    zeptoc::Class* mode;
    zeptoc::Class* shape;
    zeptoc::Class* square;
    zeptoc::Class* calculator;
};

// Shape is registered before Square because Square names it as its parent.
inline TestClasses RegisterTestClasses(zeptoc::Image* image)
{
    using namespace zeptoc;
    TestClasses classes;
    ClassBuilder<Vec2> vec2(image, "Game", "Vec2");
    vec2.Field("x", &Vec2::x).Field("y", &Vec2::y);
    classes.vec2 = vec2.Get();
    classes.mode = ClassBuilder<Mode>(image, "Game", "Mode").Get();

    ClassBuilder<Shape> shape(image, "Game", "Shape");
    shape.Field("m_Sides", &Shape::m_Sides)
        .Field("m_Name", &Shape::m_Name)
        .Method<&Shape::Sides>("Sides")
        .Method<&Shape::Area>("Area", kMethodPublic | kMethodVirtual);
    classes.shape = shape.Get();
    ClassBuilder<Square, Shape> square(image, "Game", "Square");
    square.Field("m_Size", &Square::m_Size)
        .Field("m_Child", &Square::m_Child)
        .Method<&Square::SquareArea>("Area", kMethodPublic | kMethodVirtual);
    classes.square = square.Get();

    ClassBuilder<Calculator> calculator(image, "Game", "Calculator");
    calculator.Field("m_Base", &Calculator::m_Base)
        .Method<&Calculator::Sum10>("Sum10")
        .Method<&Calculator::Negate>("Negate")
        .Method<&Calculator::Fail>("Fail")
        .Method<&Calculator::FailNative>("FailNative")
        .Method<&Calculator::Scale>("Scale")
        .Method<&Calculator::Describe>("Describe")
        .Method<&Calculator::Flip>("Flip");
    classes.calculator = calculator.Get();
    return classes;
}

// Searches only the class's own list, not its parents, and returns the first match, or null if
// there is none.
inline const zeptoc::Method* FindOwnMethod(const zeptoc::Class* klass, const char* name)
{
    for (const zeptoc::Method* method : klass->m_Methods)
    {
        if (method->m_Name == name)
            return method;
    }
    return nullptr;
}
} // namespace ztest
