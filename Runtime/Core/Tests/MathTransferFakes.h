/*
 * Each fake offers the calls that a record's templated Transfer makes and recurses by type: a
 * dynamic_array is walked as a container, another class gets its own Transfer called with the
 * fake, and the rest are leaves. Writer and reader visit fields in one order and pad alike, so
 * bytes from the first can be read back by the second.
 */
#pragma once
// Small stand-ins for the transfer kinds, enough to check what the math records' Transfer routines
// visit: a recorder of field names, types, meta flags and versions, and a byte writer and reader
// (native order, optional byte reversal on read) with 4-byte alignment.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"

namespace mathtest
{
template <class T> struct IsDynamicArray : std::false_type
{
};
template <class T> struct IsDynamicArray<dynamic_array<T>> : std::true_type
{
};

template <class T> std::string TypeName()
{
    // The branch is chosen at compile time, so only class types need GetTypeString; a scalar type
    // not listed here fails to compile.
    if constexpr (std::is_same_v<T, float>)
        return "float";
    else if constexpr (std::is_same_v<T, int32_t>)
        return "int";
    else if constexpr (std::is_same_v<T, uint32_t>)
        return "unsigned int";
    else if constexpr (std::is_same_v<T, uint16_t>)
        return "UInt16";
    else if constexpr (std::is_same_v<T, uint8_t>)
        return "UInt8";
    else if constexpr (IsDynamicArray<T>::value)
        return "vector";
    else
        return T::GetTypeString();
}

struct RecordedField
{
    // Depth is 0 for fields of the record whose Transfer was called directly. That record has no
    // entry itself; its version and flags go to rootVersion and rootMeta.
    int depth;
    std::string name;
    std::string type;
    uint32_t meta;
    int version;
};

class TransferRecorder
{
public:
    std::vector<RecordedField> fields;
    int rootVersion = 1;
    uint32_t rootMeta = 0;
    int alignCount = 0;

    uint32_t GetFlags() const { return 0; }
    static constexpr bool IsReading() { return false; }

    void SetVersion(int version)
    {
        if (m_Open.empty())
            rootVersion = version;
        else
            fields[m_Open.back()].version = version;
    }
    void AddMetaFlag(uint32_t meta)
    {
        if (m_Open.empty())
            rootMeta |= meta;
        else
            fields[m_Open.back()].meta |= meta;
    }
    void Align() { ++alignCount; }

    template <class T> void Transfer(T& value, const char* name, uint32_t meta)
    {
        // The index is pushed before the entry exists, so it names the one added next.
        m_Open.push_back(fields.size());
        fields.push_back({(int)m_Open.size() - 1, name, TypeName<T>(), meta, 1});
        if constexpr (IsDynamicArray<T>::value)
        {
            // An array is recorded by its shape: a float array x gives x, Array and data at depths
            // 0, 1 and 2, with one data entry whatever the length.
            m_Open.push_back(fields.size());
            fields.push_back({(int)m_Open.size() - 1, "Array", "Array", 0, 1});
            typename T::value_type element;
            Transfer(element, "data", 0);
            m_Open.pop_back();
        }
        else if constexpr (std::is_class_v<T>)
        {
            value.Transfer(*this);
        }
        m_Open.pop_back();
    }

private:
    // Indices of the fields being visited, outermost first. They stay valid when fields
    // reallocates, where pointers would not.
    std::vector<size_t> m_Open;
};

class StreamWriter
{
public:
    std::vector<uint8_t> bytes;

    uint32_t GetFlags() const { return 0; }
    static constexpr bool IsReading() { return false; }
    void SetVersion(int) {}
    void AddMetaFlag(uint32_t) {}
    void Align()
    {
        // 5 bytes grow to 8, and a multiple of 4 stays as it is.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }

    template <class T> void Transfer(T& value, const char*, uint32_t)
    {
        if constexpr (IsDynamicArray<T>::value)
        {
            // The count goes first, as 4 bytes, since the reader has to size the array before
            // filling it.
            int32_t count = (int32_t)value.size();
            Transfer(count, "size", 0);
            for (auto& element : value)
                Transfer(element, "data", 0);
        }
        else if constexpr (std::is_class_v<T>)
        {
            value.Transfer(*this);
        }
        else
        {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
            bytes.insert(bytes.end(), p, p + sizeof(T));
        }
    }
};

class StreamReader
{
public:
    StreamReader(const std::vector<uint8_t>& data, bool swapped) : m_Data(data), m_Swapped(swapped) {}

    uint32_t GetFlags() const { return m_Swapped ? 0x200u : 0u; }
    static constexpr bool IsReading() { return true; }
    bool DidReadLastField() const { return true; }
    void SetVersion(int) {}
    void AddMetaFlag(uint32_t) {}
    void Align() { m_Position = (m_Position + 3) & ~(size_t)3; }
    size_t Position() const { return m_Position; }

    template <class T> void Transfer(T& value, const char*, uint32_t)
    {
        if constexpr (IsDynamicArray<T>::value)
        {
            int32_t count = 0;
            Transfer(count, "size", 0);
            value.resize_initialized((size_t)count);
            for (auto& element : value)
                Transfer(element, "data", 0);
        }
        else if constexpr (std::is_class_v<T>)
        {
            value.Transfer(*this);
        }
        else
        {
            uint8_t raw[sizeof(T)] = {};
            // Reads past the end give zero bytes while the position still advances, so Position()
            // can exceed the data size.
            for (size_t i = 0; i < sizeof(T); ++i)
                raw[i] = m_Position + i < m_Data.size() ? m_Data[m_Position + i] : 0;
            m_Position += sizeof(T);
            // Reverses the bytes of one leaf, array counts included; single-byte values are
            // unaffected.
            if (m_Swapped)
                for (size_t i = 0; i < sizeof(T) / 2; ++i)
                    std::swap(raw[i], raw[sizeof(T) - 1 - i]);
            std::memcpy(&value, raw, sizeof(T));
        }
    }

private:
    // Held by reference, so the vector has to outlive the reader.
    const std::vector<uint8_t>& m_Data;
    bool m_Swapped;
    size_t m_Position = 0;
};
} // namespace mathtest
