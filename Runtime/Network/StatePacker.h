#pragma once
// Writes or reads a view's state value by value against the state sent (or received) before: in the
// delta form each value is a change bit and, when changed, the value; unchanged values cost one bit.
// The output is the new state in the baseline layout (machine byte order, bool and byte as one byte,
// int and float as four, a view ID as twelve, a byte string as int32 length and its bytes).
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Network/NetworkViewID.h"

namespace NetKit
{
class BitStream;
}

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
    template <class T> T ReadBaseline();
    template <class T> void AppendOutput(const T& value);
    void AppendOutputBytes(const void* data, size_t size);
    bool Delta() const { return m_Output != nullptr; }

    NetKit::BitStream& m_Stream;
    const std::vector<uint8_t>* m_Baseline;
    size_t m_BaselinePosition = 0;
    std::vector<uint8_t>* m_Output;
    size_t m_OutputPosition = 0;
    bool m_Written = false;
    bool m_Reading;
    bool m_NoError = true;
};
