#pragma once
// The network name of a view: a scene ID (qualified by its level prefix) or an ID from a batch
// the server handed out, with its text and bit encodings.
#include <cstdint>
#include <string>

namespace NetKit
{
class BitStream;
}

struct NetworkViewID
{
    uint32_t levelPrefix = 0;
    uint32_t id = 0;
    int32_t isScene = 0;

    static NetworkViewID Allocated(uint32_t id) { return NetworkViewID{0, id, 0}; }
    static NetworkViewID Scene(uint32_t prefix, uint32_t id) { return NetworkViewID{prefix, id, 1}; }
    bool IsZero() const { return levelPrefix == 0 && id == 0 && isScene == 0; }
    bool operator==(const NetworkViewID& other) const
    {
        return levelPrefix == other.levelPrefix && id == other.id && isScene == other.isScene;
    }
    bool operator!=(const NetworkViewID& other) const { return !(*this == other); }
    std::string ToString() const;

    // Largest allocated ID the encoding can carry.
    static constexpr uint32_t kMaxAllocatedID = 536870911u;
    // Writes the shortest form; an ID beyond every form writes nothing and gives false.
    bool Write(NetKit::BitStream& stream) const;
    // False (and the zero ID) when the stream holds too few bits.
    bool Read(NetKit::BitStream& stream);
};
