#pragma once
// Writes or reads a view's state value by value against the state sent (or received) before: in the
// delta form each value is a change bit and, when changed, the value; unchanged values cost one bit.
// The output is the new state in the baseline layout (machine byte order, bool and byte as one byte,
// int and float as four, a view ID as twelve, a byte string as int32 length and its bytes).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/NetKit/NetKit.h"
#include "Runtime/Network/NetworkViewID.h"

class StatePacker
{
public:
    // Delta form: `baseline` (may be empty) and `output` given; full form: both null.
    StatePacker(NetKit::BitStream& stream, const std::vector<uint8_t>* baseline, std::vector<uint8_t>* output,
                bool reading);
    ~StatePacker();
    StatePacker(const StatePacker&) = delete;
    StatePacker& operator=(const StatePacker&) = delete;
    // Cuts the output to what was written; the destructor does it too.
    void Finish();

    void SerializeBool(bool& value);
    void SerializeByte(uint8_t& value);
    void SerializeInt(int32_t& value);
    void SerializeFloat(float& value, float threshold);
    void SerializeVector3(float value[3], float threshold);
    void SerializeQuaternion(float value[4], float threshold);
    void SerializeBytes(std::string& value, int32_t length);
    void SerializeViewID(NetworkViewID& value);

    bool IsReading() const { return m_Reading; }
    bool HasWritten() const { return m_Written; }
    bool NoError() const { return m_NoError; }
    NetKit::BitStream& GetStream() { return m_Stream; }

private:
    template <class T, class Changed> void SerializeValue(T& value, Changed changedFromBase);
    template <int Count> void SerializeFloats(float* value, float threshold);
    template <class T> T ReadBaseline();
    template <class T> void AppendOutput(const T& value);
    void AppendOutputBytes(const void* data, size_t size);
    // An unchanged value while writing: its baseline bytes are already in the output.
    void SkipOutput(size_t size);
    bool Delta() const { return m_Output != nullptr; }

    NetKit::BitStream& m_Stream;
    const std::vector<uint8_t>* m_Baseline;
    // The baseline's bytes as the packer starts (none when it is also the output).
    const uint8_t* m_BaselineData = nullptr;
    size_t m_BaselineSize = 0;
    size_t m_BaselinePosition = 0;
    std::vector<uint8_t>* m_Output;
    size_t m_OutputPosition = 0;
    bool m_Written = false;
    bool m_Reading;
    bool m_NoError = true;
};

// The per-value paths are inline: a state is many values, each a few instructions.
namespace StatePackerDetail
{
template <class T> inline bool ReadValue(NetKit::BitStream& stream, T& value)
{
    return stream.Read(value);
}
} // namespace StatePackerDetail

template <class T> inline T StatePacker::ReadBaseline()
{
    T value{};
    if (m_Baseline != nullptr && m_BaselinePosition + sizeof(T) <= m_Baseline->size())
        std::memcpy(&value, m_Baseline->data() + m_BaselinePosition, sizeof(T));
    // A read beyond the end still advances.
    m_BaselinePosition += sizeof(T);
    return value;
}

template <class T> inline void StatePacker::AppendOutput(const T& value)
{
    AppendOutputBytes(&value, sizeof(T));
}

inline void StatePacker::AppendOutputBytes(const void* data, size_t size)
{
    if (m_Output == nullptr || size == 0)
        return;
    // The buffer grows ahead of the writes and is cut to what was written when the packer ends.
    if (m_OutputPosition + size > m_Output->size())
        m_Output->resize(std::max(m_Output->size() * 2, m_OutputPosition + size + 64));
    std::memcpy(m_Output->data() + m_OutputPosition, data, size);
    m_OutputPosition += size;
}

inline void StatePacker::SkipOutput(size_t size)
{
    if (m_Output == nullptr)
        return;
    // Beyond the baseline the unchanged value is 0: the new bytes are zero-filled.
    if (m_OutputPosition + size > m_Output->size())
        m_Output->resize(std::max(m_Output->size() * 2, m_OutputPosition + size + 64));
    m_OutputPosition += size;
}

inline void StatePacker::SerializeFloat(float& value, float threshold)
{
    // The common case of a view's send: writing against a baseline that still holds the value,
    // the output lined up with it (it starts as a copy). The general path below gives the same bits
    // and output; this one skips its checks.
    if (!m_Reading && m_Output != nullptr && m_OutputPosition == m_BaselinePosition &&
        m_BaselinePosition + sizeof(float) <= m_BaselineSize)
    {
        float base;
        std::memcpy(&base, m_BaselineData + m_BaselinePosition, sizeof(float));
        const bool changed = !(threshold >= std::fabs(value - base));
        m_Stream.Write(changed);
        if (changed)
        {
            m_Stream.Write(value);
            m_Written = true;
            std::memcpy(m_Output->data() + m_OutputPosition, &value, sizeof(float));
        }
        m_BaselinePosition += sizeof(float);
        m_OutputPosition += sizeof(float);
        return;
    }
    // Unchanged while the threshold is at least the difference; a NaN always counts as a change.
    SerializeValue(value, [threshold](float v, float b) { return !(threshold >= std::fabs(v - b)); });
}

template <int Count> inline void StatePacker::SerializeFloats(float* value, float threshold)
{
    // Most of a view's values do not change between sends: when none of these does (on the lined-up
    // path of SerializeFloat), their change bits go out in one step. Anything else takes the
    // per-value path, with the same bits and output.
    if (!m_Reading && m_Output != nullptr && m_OutputPosition == m_BaselinePosition &&
        m_BaselinePosition + Count * sizeof(float) <= m_BaselineSize)
    {
        float base[Count];
        std::memcpy(base, m_BaselineData + m_BaselinePosition, sizeof(base));
        bool changed = false;
        for (int i = 0; i < Count; ++i)
            changed |= !(threshold >= std::fabs(value[i] - base[i]));
        if (!changed)
        {
            m_Stream.WriteZeroBits(Count);
            m_BaselinePosition += sizeof(base);
            m_OutputPosition += sizeof(base);
            return;
        }
    }
    for (int i = 0; i < Count; ++i)
        SerializeFloat(value[i], threshold);
}

inline void StatePacker::SerializeVector3(float value[3], float threshold)
{
    SerializeFloats<3>(value, threshold);
}

inline void StatePacker::SerializeQuaternion(float value[4], float threshold)
{
    SerializeFloats<4>(value, threshold);
}

template <class T, class Changed> inline void StatePacker::SerializeValue(T& value, Changed changedFromBase)
{
    if (!Delta())
    {
        if (m_Reading)
        {
            T read = value;
            if (!StatePackerDetail::ReadValue(m_Stream, read))
                m_NoError = false;
            else
                value = read;
        }
        else
        {
            m_Stream.Write(value);
            m_Written = true;
        }
        return;
    }
    const T base = ReadBaseline<T>();
    if (m_Reading)
    {
        bool changed = false;
        T result = base;
        if (!m_Stream.Read(changed))
            m_NoError = false;
        else if (changed && !StatePackerDetail::ReadValue(m_Stream, result))
        {
            m_NoError = false;
            result = base;
        }
        value = result;
        AppendOutput(value);
        return;
    }
    const bool changed = changedFromBase(value, base);
    m_Stream.Write(changed);
    if (changed)
    {
        m_Stream.Write(value);
        m_Written = true;
        AppendOutput(value);
    }
    else if (m_OutputPosition + sizeof(T) == m_BaselinePosition)
    {
        SkipOutput(sizeof(T)); // the output still lines up with the baseline it started as
    }
    else
    {
        AppendOutput(base); // a string of another length moved the layout
    }
}
