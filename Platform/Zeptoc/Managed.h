#pragma once
// The managed language's semantics for C++ written as managed code: checked casts, unboxing,
// integer division, wrapping arithmetic, float-to-integer conversion, array stores, and
// try/catch by class and finally. Managed code is compiled with -fwrapv (vexel_managed_code),
// so plain int32/int64 + - * wrap as well; the Wrap helpers wrap in any translation unit.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>

#include "Platform/Zeptoc/Array.h"
#include "Platform/Zeptoc/Boxing.h"
#include "Platform/Zeptoc/ClassBuilder.h"
#include "Platform/Zeptoc/Exception.h"

namespace zeptoc
{
// "Unable to cast object of type 'From' to type 'To'." as System.InvalidCastException.
[[noreturn]] void RaiseCastException(const Class* from, const Class* to);
[[noreturn]] void RaiseDivideByZeroException();
[[noreturn]] void RaiseArrayTypeMismatchException();

// True when object is an instance of klass (null is not).
inline bool IsInstanceOf(const Object* object, const Class* klass)
{
    return object != nullptr && IsSubclassOf(object->m_Class, klass);
}

// The managed cast `(T)object`: null stays null, another class raises InvalidCastException.
template <class T> T* CastChecked(Object* object)
{
    const Class* target = ClassOf<T>::s_Class;
    if (object != nullptr && !IsSubclassOf(object->m_Class, target))
        RaiseCastException(object->m_Class, target);
    return static_cast<T*>(object);
}
template <class T, class U> Ref<T> CastChecked(const Ref<U>& object)
{
    return Ref<T>(CastChecked<T>(static_cast<Object*>(object.Get())));
}
// The managed `object as T`: null for another class.
template <class T> T* CastAs(Object* object)
{
    return IsInstanceOf(object, ClassOf<T>::s_Class) ? static_cast<T*>(object) : nullptr;
}
// A cast to a class known only at run time (interfaces included).
Object* CastToClass(Object* object, const Class* klass);

// Unboxing `(T)object`: null raises NullReferenceException, a box of another type
// InvalidCastException (an enumeration and its underlying type unbox as each other).
template <class T> T Unbox(Object* box)
{
    const Class* klass = detail::ClassOfType<T>();
    if (box != nullptr && !(box->m_Class == klass || (box->m_Class->IsEnum() && box->m_Class->m_ElementClass == klass) ||
                            (klass->IsEnum() && klass->m_ElementClass == box->m_Class)))
        RaiseCastException(box->m_Class, klass);
    T value;
    memcpy(&value, UnboxChecked(box, klass), sizeof(T));
    return value;
}
template <class T> Ref<Object> Box(const T& value)
{
    return BoxValue(detail::ClassOfType<T>(), &value);
}

// Integer division and remainder: a zero divisor raises DivideByZeroException, the one
// quotient that does not fit (minimum / -1) OverflowException.
template <class T> T Divide(T a, T b)
{
    static_assert(std::is_integral_v<T>);
    if (b == 0)
        RaiseDivideByZeroException();
    if constexpr (std::is_signed_v<T>)
    {
        if (b == -1 && a == std::numeric_limits<T>::min())
            RaiseOverflowException();
    }
    return a / b;
}
template <class T> T Remainder(T a, T b)
{
    static_assert(std::is_integral_v<T>);
    if (b == 0)
        RaiseDivideByZeroException();
    if constexpr (std::is_signed_v<T>)
    {
        if (b == -1 && a == std::numeric_limits<T>::min())
            RaiseOverflowException();
    }
    return a % b;
}

// Two's-complement wrapping, whatever the compiler options.
template <class T> T WrapAdd(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return (T)((U)a + (U)b);
}
template <class T> T WrapSubtract(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return (T)((U)a - (U)b);
}
template <class T> T WrapMultiply(T a, T b)
{
    using U = std::make_unsigned_t<T>;
    return (T)((U)a * (U)b);
}
template <class T> T WrapNegate(T a)
{
    using U = std::make_unsigned_t<T>;
    return (T)(U(0) - (U)a);
}

// Float to integer, toward zero. NaN gives 0; values beyond the range give its nearest end.
// The one conversion managed code uses, so every platform gives the same result.
template <class I, class F> I FloatToInteger(F value)
{
    static_assert(std::is_integral_v<I> && std::is_floating_point_v<F>);
    if (std::isnan(value))
        return 0;
    // Both limits are exact in double for every integer type up to 64 bits: min is a power of
    // two, and max + 1 is one.
    const double truncated = std::trunc((double)value);
    constexpr double kMin = (double)std::numeric_limits<I>::min();
    constexpr double kMaxPlusOne = std::is_signed_v<I> ? -(double)std::numeric_limits<I>::min()
                                                       : (double)std::numeric_limits<I>::max() + 1.0;
    if (truncated < kMin)
        return std::numeric_limits<I>::min();
    if (truncated >= kMaxPlusOne)
        return std::numeric_limits<I>::max();
    return (I)truncated;
}

// A reference stored into an array: the value's class must be the array's element class or
// derive from it (arrays are covariant), else ArrayTypeMismatchException; the index is checked.
void StoreArrayReference(Array* array, int64_t index, Object* value);
template <class U> void StoreElement(TypedArray<Ref<U>>* array, int64_t index, Object* value)
{
    StoreArrayReference(array, index, value);
}

// try { body } catch (klass e) { handler(e) }: an exception of another class goes on.
template <class Body, class Handler> void TryCatch(const Class* klass, Body&& body, Handler&& handler)
{
    try
    {
        body();
    }
    catch (ManagedException& managed)
    {
        if (!IsInstanceOf(managed.Get(), klass))
            throw;
        Ref<Exception> caught = managed.GetRef();
        handler(caught.Get());
    }
}
// try { body } finally { final }: final runs on both paths; an exception it raises replaces
// the one in flight, as in managed code.
template <class Body, class Final> void TryFinally(Body&& body, Final&& final)
{
    try
    {
        body();
    }
    catch (...)
    {
        final();
        throw;
    }
    final();
}
} // namespace zeptoc
