/*
 * Moves a view's state through a bit stream one value per call, either in full or as a delta
 * against the previous state. Giving an output vector selects the delta form: each call takes its
 * old value from the baseline, and the resulting value ends up in the output, which can serve as
 * the next baseline. Sender and receiver must make the same calls in the same order, because the
 * stream carries no field tags. A failed read sets the error state and keeps a fallback value;
 * later calls still run.
 */
#include "Runtime/Network/StatePacker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/NetKit/NetKit.h"

StatePacker::StatePacker(NetKit::BitStream& stream, const std::vector<uint8_t>* baseline,
                         std::vector<uint8_t>* output, bool reading)
    : m_Stream(stream), m_Baseline(baseline), m_Output(output), m_Reading(reading)
{
    if (m_Output != nullptr)
    {
        // The output starts as the baseline: an unchanged value then only moves the position.
        m_OutputPosition = 0;
        if (baseline != nullptr && baseline != output)
            *m_Output = *baseline;
        else
            m_Output->clear();
    }
    if (m_Baseline != nullptr)
    {
        // Taken after the output is prepared: if both are the same vector it has just been
        // cleared, so the size is 0 and the float shortcut stays off.
        m_BaselineData = m_Baseline->data();
        m_BaselineSize = m_Baseline->size();
    }
}

StatePacker::~StatePacker()
{
    // The destructor writes to the output vector, so that vector must outlive the packer.
    Finish();
}

void StatePacker::Finish()
{
    // Appending grows the vector ahead of need, so its size is not the state's size until this
    // cut.
    if (m_Output != nullptr)
        m_Output->resize(m_OutputPosition);
}

void StatePacker::SerializeBool(bool& value)
{
    if (!Delta())
    {
        if (m_Reading)
        {
            bool read = value;
            if (!m_Stream.Read(read))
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
    // A bool has no separate change bit, since the value itself is one bit. The baseline only
    // decides whether the write counts as a change and what a failed read falls back to.
    const uint8_t base = ReadBaseline<uint8_t>();
    if (m_Reading)
    {
        bool read = base != 0;
        if (!m_Stream.Read(read))
        {
            m_NoError = false;
            read = base != 0;
        }
        value = read;
    }
    else
    {
        m_Stream.Write(value);
        if ((uint8_t)value != base)
            m_Written = true;
    }
    AppendOutput<uint8_t>(value ? 1 : 0);
}

void StatePacker::SerializeByte(uint8_t& value)
{
    SerializeValue(value, [](uint8_t v, uint8_t b) { return v != b; });
}

void StatePacker::SerializeInt(int32_t& value)
{
    SerializeValue(value, [](int32_t v, int32_t b) { return v != b; });
}

void StatePacker::SerializeViewID(NetworkViewID& value)
{
    auto readID = [&](NetworkViewID& out)
    {
        // Reading into a temporary keeps the caller's ID whole when the stream ends halfway.
        NetworkViewID read;
        if (!read.Read(m_Stream))
            return false;
        out = read;
        return true;
    };
    if (!Delta())
    {
        if (m_Reading)
        {
            if (!readID(value))
                m_NoError = false;
        }
        else
        {
            value.Write(m_Stream);
            m_Written = true;
        }
        return;
    }
    // These three reads must mirror the three appends at the end: 4 + 4 + 4 bytes, in the same
    // order.
    NetworkViewID base;
    base.levelPrefix = ReadBaseline<uint32_t>();
    base.id = ReadBaseline<uint32_t>();
    base.isScene = ReadBaseline<int32_t>();
    NetworkViewID result = base;
    if (m_Reading)
    {
        bool changed = false;
        if (!m_Stream.Read(changed))
            m_NoError = false;
        else if (changed && !readID(result))
        {
            m_NoError = false;
            result = base;
        }
        value = result;
    }
    else
    {
        const bool changed = value != base;
        m_Stream.Write(changed);
        if (changed)
        {
            value.Write(m_Stream);
            m_Written = true;
            result = value;
        }
    }
    AppendOutput(result.levelPrefix);
    AppendOutput(result.id);
    AppendOutput(result.isScene);
}

void StatePacker::SerializeBytes(std::string& value, int32_t length)
{
    // Leaves before the stream or either position moves, as a negative length would become a huge
    // size_t.
    if (length < 0)
    {
        m_NoError = false;
        return;
    }
    auto readBytes = [&](std::string& out)
    {
        std::string read((size_t)length, '\0');
        if (!m_Stream.ReadBytes(read.data(), (size_t)length))
            return false;
        out = std::move(read);
        return true;
    };
    if (!Delta())
    {
        if (m_Reading)
        {
            if (!readBytes(value))
                m_NoError = false;
        }
        else
        {
            value.resize((size_t)length);
            m_Stream.WriteBytes(value.data(), (size_t)length);
            m_Written = true;
        }
        return;
    }
    // The baseline's string: int32 length and its bytes, bounded by what the baseline holds.
    const int32_t baseLength = ReadBaseline<int32_t>();
    std::string base;
    if (baseLength > 0 && m_Baseline != nullptr && m_BaselinePosition <= m_Baseline->size())
    {
        // A stored length of 5 with 3 bytes left gives a 3-byte base; the position below still
        // advances by 5.
        const size_t take = std::min((size_t)baseLength, m_Baseline->size() - m_BaselinePosition);
        base.assign(reinterpret_cast<const char*>(m_Baseline->data()) + m_BaselinePosition, take);
    }
    m_BaselinePosition += baseLength > 0 ? (size_t)baseLength : 0;
    std::string result = base;
    if (m_Reading)
    {
        bool changed = false;
        if (!m_Stream.Read(changed))
            m_NoError = false;
        else if (changed && !readBytes(result))
        {
            m_NoError = false;
            result = base;
        }
        value = result;
    }
    else
    {
        // The length is not sent, so both sides must pass the same one. The caller's string is cut
        // or NUL-padded to it, and a base of another length therefore counts as changed.
        value.resize((size_t)length);
        const bool changed = value != base;
        m_Stream.Write(changed);
        if (changed)
        {
            m_Stream.WriteBytes(value.data(), (size_t)length);
            m_Written = true;
            result = value;
        }
    }
    // The stored length is that of the result, which may be an unchanged base. Three bytes take 4
    // + 3 = 7 in the output.
    const int32_t outLength = (int32_t)result.size();
    AppendOutput(outLength);
    AppendOutputBytes(result.data(), result.size());
}
