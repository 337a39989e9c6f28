#pragma once
// How a field's type is transferred. Every kind asks SerializeTraits<T>::kKind and handles the six
// families itself: primitive values, strings, element-by-element containers, pairs, object references
// and records with their own Transfer routine (which also name their stored type with a static
// GetTypeString()).
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Runtime/Core/Allocator/MemoryLabels.h"
#include "Runtime/Core/Containers/SharedString.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Objects/BaseClasses/PPtr.h"

enum class SerializeKind
{
    Basic,
    String,
    Array,
    Pair,
    PPtr,
    Class,
};

namespace SerializeDetail
{
// The stored name of a primitive; null for a type that has no stored form.
template <class T> constexpr const char* BasicTypeName()
{
    if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else if constexpr (std::is_same_v<T, char>)
        return "char";
    else if constexpr (std::is_same_v<T, signed char>)
        return "SInt8";
    else if constexpr (std::is_same_v<T, unsigned char>)
        return "UInt8";
    else if constexpr (std::is_same_v<T, int16_t>)
        return "SInt16";
    else if constexpr (std::is_same_v<T, uint16_t>)
        return "UInt16";
    else if constexpr (std::is_same_v<T, int32_t>)
        return "int";
    else if constexpr (std::is_same_v<T, uint32_t>)
        return "unsigned int";
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) == 8)
        return "SInt64";
    else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8)
        return "UInt64";
    else if constexpr (std::is_same_v<T, float>)
        return "float";
    else if constexpr (std::is_same_v<T, double>)
        return "double";
    else
        return nullptr;
}
} // namespace SerializeDetail

// Records: a class or struct with a Transfer template and a static GetTypeString().
template <class T, class = void> struct SerializeTraits
{
    static constexpr SerializeKind kKind = SerializeKind::Class;
    static const char* GetTypeString() { return T::GetTypeString(); }
    // Lower bound of the stored bytes of one value, for checking stored counts; a record may store
    // nothing, but a count larger than the remaining bytes is never plausible.
    static constexpr uint64_t kMinStoredSize = 1;
    static constexpr bool kMightContainPPtr = true;
};

template <class T> struct SerializeTraits<T, std::enable_if_t<std::is_arithmetic_v<T>>>
{
    static_assert(SerializeDetail::BasicTypeName<T>() != nullptr, "this arithmetic type has no stored form");
    static constexpr SerializeKind kKind = SerializeKind::Basic;
    using StoredType = T;
    static const char* GetTypeString() { return SerializeDetail::BasicTypeName<T>(); }
    static constexpr uint64_t kMinStoredSize = sizeof(T);
    static constexpr bool kMightContainPPtr = false;
};

// Enumerations are stored as their underlying integer.
template <class T> struct SerializeTraits<T, std::enable_if_t<std::is_enum_v<T>>>
{
    static constexpr SerializeKind kKind = SerializeKind::Basic;
    using StoredType = std::underlying_type_t<T>;
    static const char* GetTypeString() { return SerializeDetail::BasicTypeName<StoredType>(); }
    static constexpr uint64_t kMinStoredSize = sizeof(StoredType);
    static constexpr bool kMightContainPPtr = false;
};

// Strings: int32 length, the characters, no terminator.
template <class Allocator>
struct SerializeTraits<std::basic_string<char, std::char_traits<char>, Allocator>, void>
{
    static constexpr SerializeKind kKind = SerializeKind::String;
    static const char* GetTypeString() { return "string"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = false;
};

template <> struct SerializeTraits<SharedString, void>
{
    static constexpr SerializeKind kKind = SerializeKind::String;
    static const char* GetTypeString() { return "string"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = false;
};

// Containers transferred element by element: int32 count, then the elements.
template <class T> struct SerializeTraits<dynamic_array<T>, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = T;
    static const char* GetTypeString() { return "vector"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = SerializeTraits<T>::kMightContainPPtr;

    static size_t Size(const dynamic_array<T>& data) { return data.size(); }
    static T* Data(dynamic_array<T>& data) { return data.data(); }
    // Storage is taken under the label of the object being read.
    static void Resize(dynamic_array<T>& data, size_t count, MemoryLabel label)
    {
        data.set_memory_label(label);
        data.resize_uninitialized(count);
    }
};

template <class T, class Allocator> struct SerializeTraits<std::vector<T, Allocator>, void>
{
    static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no contiguous storage");
    static constexpr SerializeKind kKind = SerializeKind::Array;
    using value_type = T;
    static const char* GetTypeString() { return "vector"; }
    static constexpr uint64_t kMinStoredSize = 4;
    static constexpr bool kMightContainPPtr = SerializeTraits<T>::kMightContainPPtr;

    static size_t Size(const std::vector<T, Allocator>& data) { return data.size(); }
    static T* Data(std::vector<T, Allocator>& data) { return data.data(); }
    static void Resize(std::vector<T, Allocator>& data, size_t count, MemoryLabel) { data.resize(count); }
};

template <class First, class Second> struct SerializeTraits<std::pair<First, Second>, void>
{
    static constexpr SerializeKind kKind = SerializeKind::Pair;
    static const char* GetTypeString() { return "pair"; }
    static constexpr uint64_t kMinStoredSize =
        SerializeTraits<First>::kMinStoredSize + SerializeTraits<Second>::kMinStoredSize;
    static constexpr bool kMightContainPPtr =
        SerializeTraits<First>::kMightContainPPtr || SerializeTraits<Second>::kMightContainPPtr;
};

// References: a "PPtr<" + target class name + ">" node of m_FileID and m_PathID (12 bytes).
template <class T> struct SerializeTraits<PPtr<T>, void>
{
    static constexpr SerializeKind kKind = SerializeKind::PPtr;
    static constexpr int32_t kTargetClassID = T::kClassID;
    static constexpr uint64_t kMinStoredSize = 12;
    static constexpr bool kMightContainPPtr = true;
};

// True for primitives whose stored bytes are their memory bytes (bool is checked byte by byte).
template <class T>
constexpr bool kIsRawCopyable =
    SerializeTraits<T>::kKind == SerializeKind::Basic && !std::is_same_v<T, bool> && !std::is_enum_v<T>;
