#pragma once
// The codes engine code reads from managed metadata: ECMA-335 element types and attribute flags.
#include <cstdint>

namespace zeptoc
{
enum TypeCode : uint8_t
{
    kTypeEnd = 0,
    kTypeVoid = 1,
    kTypeBoolean = 2,
    kTypeChar = 3,
    kTypeInt8 = 4,
    kTypeUInt8 = 5,
    kTypeInt16 = 6,
    kTypeUInt16 = 7,
    kTypeInt32 = 8,
    kTypeUInt32 = 9,
    kTypeInt64 = 10,
    kTypeUInt64 = 11,
    kTypeFloat32 = 12,
    kTypeFloat64 = 13,
    kTypeString = 14,
    kTypePointer = 15,
    kTypeByRef = 16,
    kTypeValueType = 17,
    kTypeClass = 18,
    kTypeGenericParameter = 19,
    kTypeMultiDimensionalArray = 20,
    kTypeGenericInstance = 21,
    kTypeIntPtr = 24,
    kTypeUIntPtr = 25,
    kTypeObject = 28,
    kTypeArray = 29,
    kTypeGenericMethodParameter = 30,
};

// Field attributes: access in the low bits.
constexpr uint32_t kFieldAccessMask = 0x7;
constexpr uint32_t kFieldPrivate = 1;
constexpr uint32_t kFieldPublic = 6;
constexpr uint32_t kFieldStatic = 0x10;
constexpr uint32_t kFieldInitOnly = 0x20;
constexpr uint32_t kFieldNotSerialized = 0x80;

// Type attributes.
constexpr uint32_t kTypePublic = 0x1;
constexpr uint32_t kTypeInterface = 0x20;
constexpr uint32_t kTypeAbstract = 0x80;
constexpr uint32_t kTypeSealed = 0x100;
constexpr uint32_t kTypeSerializable = 0x2000;

// Method attributes.
constexpr uint32_t kMethodPublic = 0x6;
constexpr uint32_t kMethodStatic = 0x10;
constexpr uint32_t kMethodFamily = 0x4;
constexpr uint32_t kMethodFinal = 0x20;
constexpr uint32_t kMethodVirtual = 0x40;
constexpr uint32_t kMethodNewSlot = 0x100;
constexpr uint32_t kMethodAbstract = 0x400;

// True for the codes whose values are references to objects.
inline bool IsReferenceTypeCode(uint8_t code)
{
    return code == kTypeString || code == kTypeClass || code == kTypeObject || code == kTypeArray ||
           code == kTypeMultiDimensionalArray || code == kTypeGenericInstance;
}
} // namespace zeptoc
