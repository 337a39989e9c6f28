// The package and linked-data formats. Both are little-endian records behind a magic and a version;
// readers trust nothing they read: counts are weighed against the bytes left, references and UIDs
// checked, the graph searched for cycles.
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "Platform/TextureKit/TextureKit.h"

namespace TextureKit
{
namespace
{
// U32 writes the low byte first, so the data opens with the bytes 56 58 54 4B, which read in order
// as the quoted text.
constexpr uint32_t kPackageMagic = 0x4B545856; // "VXTK"
constexpr uint32_t kLinkedMagic = 0x4C545856;  // "VXTL"
constexpr uint32_t kFormatVersion = 1;
// Linked data 2: every output carries its prototype's size and seed.
constexpr uint32_t kLinkedVersion = 2;
// Applied by Reader::Str: a longer length prefix fails the whole read before any string is built.
constexpr uint32_t kMaxNameBytes = 256;

// Appends fields back to back with no padding. Integers are split by shifting, so the bytes come
// out the same whatever the byte order of the host.
struct Writer
{
    std::vector<uint8_t> bytes;
    void U8(uint8_t v) { bytes.push_back(v); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void I32(int32_t v) { U32((uint32_t)v); }
    // Copies the bit pattern instead of converting the number: 1.0f is 0x3F800000 and goes out as
    // 00 00 80 3F.
    void F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    // The prefix counts bytes and no terminator follows: "ab" becomes 02 00 00 00 61 62.
    void Str(const std::string& s)
    {
        U32((uint32_t)s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
};

// A cursor over borrowed bytes, which must outlive it. Failure is sticky: once ok is false, later
// reads give zero or an empty string and leave p where it is, so a caller can read a run of fields
// and test ok once at the end.
struct Reader
{
    const uint8_t* p;
    size_t left;
    bool ok = true;
    bool Need(size_t n)
    {
        if (!ok || n > left)
            ok = false;
        return ok;
    }
    uint8_t U8()
    {
        if (!Need(1))
            return 0;
        --left;
        return *p++;
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        // Each byte is widened to uint32_t before the shift; otherwise it would promote to signed
        // int, and a top byte of 0x80 or more would be shifted into the sign bit.
        const uint32_t v =
            (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        p += 4;
        left -= 4;
        return v;
    }
    int32_t I32() { return (int32_t)U32(); }
    float F32()
    {
        const uint32_t u = U32();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    std::string Str()
    {
        const uint32_t n = U32();
        // Need records its own failure but the length limit does not, so ok is cleared here for
        // both cases.
        if (n > kMaxNameBytes || !Need(n))
        {
            ok = false;
            return std::string();
        }
        std::string s((const char*)p, n);
        p += n;
        left -= n;
        return s;
    }
    // A count of records of at least `minBytes` each must fit in what is left.
    uint32_t Count(size_t minBytes)
    {
        // Dividing what is left avoids the overflow that multiplying n could cause. With 40 bytes
        // left and records of at least 16, 40 / 16 = 2, so a count of 2 passes and 3 fails. This
        // also bounds the resize the caller does next.
        const uint32_t n = U32();
        if (ok && (size_t)n > left / (minBytes == 0 ? 1 : minBytes))
            ok = false;
        return ok ? n : 0;
    }
};

// The exact number of sources and values a node kind takes; CheckGraph accepts neither more nor
// fewer.
struct KindShape
{
    uint32_t sources;
    uint32_t params;
};
// Indexed by node kind, so the rows must stay in the order of the kind values, and a new kind
// needs its row at the matching position. CheckGraph tests the kind against kNodeKindCount before
// it indexes here.
const KindShape kShapes[kNodeKindCount] = {
    {0, 4}, // colour
    {0, 1}, // gradient: direction
    {0, 1}, // checker: cells
    {0, 3}, // bricks: columns, rows, mortar
    {0, 1}, // noise: cells
    {0, 2}, // fbm: cells, octaves
    {3, 0}, // blend: a, b, mask
    {1, 4}, // levels
    {1, 8}, // colorize: two colours
    {1, 1}, // normal map: strength
    {1, 2}, // offset
    {0, 0}, // image input
};

// ReadGraph mirrors this field by field. Nothing in the records names or tags a field, so a change
// of order or width has to be made on both sides together.
void WriteGraph(Writer& w, const Prototype& g, bool linked)
{
    w.Str(g.name);
    if (linked)
    {
        w.I32(g.outputSize[0]);
        w.I32(g.outputSize[1]);
        w.I32(g.randomSeed);
    }
    w.U32((uint32_t)g.inputs.size());
    for (const Input& in : g.inputs)
    {
        w.U32(in.uid);
        w.Str(in.name);
        w.I32(in.type);
        for (float v : in.value)
            w.F32(v);
    }
    w.U32((uint32_t)g.nodes.size());
    for (const Node& n : g.nodes)
    {
        w.U8(n.kind);
        // The counts of a node's lists take one byte each, enough for the 3 sources and 8 values
        // of the largest rows in kShapes.
        w.U8((uint8_t)n.sources.size());
        for (uint32_t s : n.sources)
            w.U32(s);
        w.U8((uint8_t)n.params.size());
        for (float v : n.params)
            w.F32(v);
        w.U8((uint8_t)n.bindings.size());
        for (const Binding& b : n.bindings)
        {
            w.U8(b.param);
            w.U32(b.input);
        }
    }
    w.U32((uint32_t)g.outputs.size());
    for (const Output& o : g.outputs)
    {
        w.U32(o.uid);
        w.I32(o.usage);
        w.U32(o.source);
        if (linked)
        {
            w.I32(o.format);
            w.I32(o.mipmaps);
            w.I32(o.shuffled);
            for (const Output::Channel& c : o.channels)
            {
                w.U32(c.sourceUID);
                w.I32(c.channel);
                w.U32(c.sourceNode);
                w.F32(c.first);
                w.F32(c.second);
            }
            w.I32(o.sizeInput);
            w.I32(o.seedInput);
            w.I32(o.size[0]);
            w.I32(o.size[1]);
            w.I32(o.seed);
        }
    }
}

// Parses the layout only. Kinds, indices and types are still raw when this returns true, so
// CheckGraph, and CheckLinkedExtras for linked data, must pass before they are used. On false, g
// is left partly filled.
bool ReadGraph(Reader& r, Prototype& g, bool linked)
{
    g.name = r.Str();
    if (linked)
    {
        g.outputSize[0] = r.I32();
        g.outputSize[1] = r.I32();
        g.randomSeed = r.I32();
    }
    // The smallest input is 28 bytes: UID, the length of an empty name, type, and 16 bytes of
    // value. With 100 bytes left, a count above 3 is refused.
    const uint32_t inputCount = r.Count(4 + 4 + 4 + 16);
    g.inputs.resize(inputCount);
    for (Input& in : g.inputs)
    {
        in.uid = r.U32();
        in.name = r.Str();
        in.type = r.I32();
        for (float& v : in.value)
            v = r.F32();
    }
    // A node with empty lists is still 4 bytes: its kind and three one-byte counts.
    const uint32_t nodeCount = r.Count(4);
    g.nodes.resize(nodeCount);
    for (Node& n : g.nodes)
    {
        n.kind = r.U8();
        const uint8_t sources = r.U8();
        // The whole list is weighed before the resize. Need has already cleared ok when this
        // returns early.
        if (!r.Need((size_t)sources * 4))
            return false;
        n.sources.resize(sources);
        for (uint32_t& s : n.sources)
            s = r.U32();
        const uint8_t params = r.U8();
        if (!r.Need((size_t)params * 4))
            return false;
        n.params.resize(params);
        for (float& v : n.params)
            v = r.F32();
        const uint8_t bindings = r.U8();
        // A binding is 5 bytes: one for the parameter and four for the input index.
        if (!r.Need((size_t)bindings * 5))
            return false;
        n.bindings.resize(bindings);
        for (Binding& b : n.bindings)
        {
            b.param = r.U8();
            b.input = r.U32();
        }
    }
    // A linked output is 124 bytes: 12 for UID, usage and source, 12 for format, mipmaps and
    // shuffled, 80 for channels at 20 each, and 20 for the input indices, size and seed. A change
    // to those fields must change this sum.
    const uint32_t outputCount = r.Count(linked ? 12 + 12 + 80 + 20 : 12);
    g.outputs.resize(outputCount);
    for (Output& o : g.outputs)
    {
        o.uid = r.U32();
        o.usage = r.I32();
        o.source = r.U32();
        if (linked)
        {
            o.format = r.I32();
            o.mipmaps = r.I32();
            o.shuffled = r.I32();
            for (Output::Channel& c : o.channels)
            {
                c.sourceUID = r.U32();
                c.channel = r.I32();
                c.sourceNode = r.U32();
                c.first = r.F32();
                c.second = r.F32();
            }
            o.sizeInput = r.I32();
            o.seedInput = r.I32();
            o.size[0] = r.I32();
            o.size[1] = r.I32();
            o.seed = r.I32();
        }
    }
    return r.ok;
}

// Covers fields that only linked data carries; ReadLinked runs it after CheckGraph has passed the
// rest.
bool CheckLinkedExtras(const Prototype& g)
{
    if (g.outputSize[0] < 0 || g.outputSize[0] > kMaxOutputSizeLog2 || g.outputSize[1] < 0 ||
        g.outputSize[1] > kMaxOutputSizeLog2)
        return false;
    for (const Output& o : g.outputs)
    {
        if ((o.format != kFormatRGBA8 && o.format != kFormatPVRTC4) || (o.shuffled != 0 && o.shuffled != 1))
            return false;
        // -1 is accepted beside real input indices, so users of these two fields must test for it
        // before indexing. The size is cast to signed because -1 compared with an unsigned size
        // would turn into a huge number and be refused.
        if (o.sizeInput < -1 || o.sizeInput >= (int64_t)g.inputs.size() || o.seedInput < -1 ||
            o.seedInput >= (int64_t)g.inputs.size() || o.size[0] < 0 || o.size[0] > kMaxOutputSizeLog2 ||
            o.size[1] < 0 || o.size[1] > kMaxOutputSizeLog2)
            return false;
        // Checked whatever `shuffled` says, so even an unshuffled output needs existing nodes and
        // finite numbers in its channels.
        for (const Output::Channel& c : o.channels)
            if (c.sourceNode >= g.nodes.size() || c.channel < 0 || c.channel > 3 || !std::isfinite(c.first) ||
                !std::isfinite(c.second))
                return false;
    }
    return true;
}
} // namespace

// kImage falls into the default along with unknown types. CheckGraph therefore tests for kImage
// separately, and takes 0 to mean that an input cannot feed node values.
int32_t ComponentCount(int32_t type)
{
    switch (type)
    {
    case kFloat1:
        return 1;
    case kFloat2:
        return 2;
    case kFloat3:
        return 3;
    case kFloat4:
        return 4;
    case kInt1:
        return 1;
    case kInt2:
        return 2;
    case kInt3:
        return 3;
    case kInt4:
        return 4;
    default:
        return 0;
    }
}

bool IsIntegerType(int32_t type)
{
    return type == kInt1 || type == kInt2 || type == kInt3 || type == kInt4;
}

// Truncates toward zero and saturates, since a bare cast is undefined for NaN and out-of-range
// values: -2.9 gives -2, 1e10 gives 2147483647.
int32_t FloatToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // This is the largest float below 2^31; the next one up no longer fits an int32_t. The limit
    // itself also maps to the maximum.
    if (value >= 2147483520.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return (int32_t)value;
}

uint8_t UnitToByte(float value)
{
    if (!(value > 0.0f)) // NaN and everything at or below 0
        return 0;
    if (value >= 1.0f)
        return 255;
    // Adding a half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Below 1 the sum stays under
    // 256, so the cast cannot wrap.
    return (uint8_t)(value * 255.0f + 0.5f);
}

// Stops at the first fault, and leaves `reason` untouched on success. The returns use the comma
// operator: the text is assigned, then false is returned. The cycle search comes last because it
// indexes by sources that the node loop has bounded.
bool CheckGraph(const Prototype& g, std::string& reason)
{
    // One set serves inputs and outputs, so an input and an output cannot share a UID either.
    std::set<uint32_t> uids;
    for (const Input& in : g.inputs)
    {
        if (in.type != kImage && ComponentCount(in.type) == 0)
            return reason = "input '" + in.name + "' has an unknown type", false;
        if (in.uid == 0 || !uids.insert(in.uid).second)
            return reason = "input '" + in.name + "' has a zero or repeated UID", false;
        // The range test is negated so that NaN, which fails both comparisons, is refused too.
        if (in.name == "$outputsize")
            for (int i = 0; i < 2; ++i)
                if (!(in.value[i] >= 0.0f && in.value[i] <= (float)kMaxOutputSizeLog2))
                    return reason = "\"$outputsize\" is outside 0 to 12", false;
    }
    for (const Output& o : g.outputs)
    {
        if (o.uid == 0 || !uids.insert(o.uid).second)
            return reason = "an output has a zero or repeated UID", false;
        if (o.source >= g.nodes.size())
            return reason = "an output names no node", false;
    }
    for (size_t i = 0; i < g.nodes.size(); ++i)
    {
        const Node& n = g.nodes[i];
        if (n.kind >= kNodeKindCount)
            return reason = "node " + std::to_string(i) + " is of an unknown kind", false;
        const KindShape& shape = kShapes[n.kind];
        if (n.sources.size() != shape.sources || n.params.size() != shape.params)
            return reason = "node " + std::to_string(i) + " has the wrong number of sources or values", false;
        for (uint32_t s : n.sources)
            if (s >= g.nodes.size())
                return reason = "node " + std::to_string(i) + " reads a node that does not exist", false;
        // An image node takes exactly one binding, to an image input. It skips the loop below,
        // which would refuse it because an image has no components.
        if (n.kind == kNodeImage)
        {
            if (n.bindings.size() != 1 || n.bindings[0].input >= g.inputs.size() ||
                g.inputs[n.bindings[0].input].type != kImage)
                return reason = "image node " + std::to_string(i) + " names no image input", false;
            continue;
        }
        for (const Binding& b : n.bindings)
        {
            if (b.input >= g.inputs.size())
                return reason = "node " + std::to_string(i) + " reads an input that does not exist", false;
            const Input& in = g.inputs[b.input];
            const int32_t count = ComponentCount(in.type);
            // A binding covers as many consecutive values as its input has components, and the
            // whole run must fit. On a colour node with 4 values, a kFloat3 at 1 ends at 4 and
            // passes; at 2 it ends at 5 and fails.
            if (count == 0 || in.name == "$outputsize" || in.name == "$randomseed" ||
                (uint32_t)b.param + (uint32_t)count > n.params.size())
                return reason =
                           "node " + std::to_string(i) + " binds input '" + in.name + "' where it cannot",
                       false;
        }
    }
    // Depth-first search for cycles, without recursion (0 new, 1 on the path, 2 done).
    std::vector<uint8_t> state(g.nodes.size(), 0);
    // Each entry is a node and the position of its next source to visit, so a node resumes where
    // it stopped. A long chain grows this vector, not the call stack.
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    // Starting from every node also finds cycles that no output reaches.
    for (uint32_t start = 0; start < g.nodes.size(); ++start)
    {
        if (state[start] != 0)
            continue;
        stack.push_back({start, 0});
        state[start] = 1;
        while (!stack.empty())
        {
            // These refer into the vector, and push_back may move its storage. So `next` is
            // advanced before the push and neither is used after it.
            auto& [node, next] = stack.back();
            if (next < g.nodes[node].sources.size())
            {
                const uint32_t s = g.nodes[node].sources[next++];
                // A source still on the path closes a loop, including a node that reads itself.
                // Finished nodes are skipped, so a shared node is walked once.
                if (state[s] == 1)
                    return reason = "the graph has a cycle through node " + std::to_string(s), false;
                if (state[s] == 0)
                {
                    state[s] = 1;
                    stack.push_back({s, 0});
                }
            }
            else
            {
                state[node] = 2;
                stack.pop_back();
            }
        }
    }
    return true;
}

std::vector<uint8_t> WritePackage(const Package& package)
{
    Writer w;
    w.U32(kPackageMagic);
    w.U32(kFormatVersion);
    w.U32((uint32_t)package.prototypes.size());
    for (const Prototype& p : package.prototypes)
        WriteGraph(w, p, false);
    return w.bytes;
}

// Builds into a local package and moves it out at the very end, so `out` is unchanged on failure.
int32_t ReadPackage(const uint8_t* bytes, size_t size, Package& out)
{
    if (bytes == nullptr)
        return kBadArgument;
    Reader r{bytes, size};
    if (r.U32() != kPackageMagic || r.U32() != kFormatVersion || !r.ok)
        return kBadPackage;
    // The smallest prototype is 16 bytes: the length of an empty name and three zero counts.
    Package package;
    package.prototypes.resize(r.Count(16));
    if (!r.ok || package.prototypes.empty())
        return kBadPackage;
    std::set<uint32_t> uids;
    for (Prototype& p : package.prototypes)
    {
        std::string reason;
        if (!ReadGraph(r, p, false) || !CheckGraph(p, reason))
            return kBadPackage;
        // UIDs are unique over the whole package.
        for (const Input& in : p.inputs)
            if (!uids.insert(in.uid).second)
                return kBadPackage;
        for (const Output& o : p.outputs)
            if (!uids.insert(o.uid).second)
                return kBadPackage;
    }
    // Trailing bytes are refused, so the size passed in must be exact.
    if (r.left != 0)
        return kBadPackage;
    out = std::move(package);
    return kOK;
}

std::vector<uint8_t> WriteLinked(const Prototype& linked)
{
    Writer w;
    w.U32(kLinkedMagic);
    w.U32(kLinkedVersion);
    WriteGraph(w, linked, true);
    return w.bytes;
}

// As with ReadPackage, `out` is written only on success. The tests short-circuit in order: layout,
// leftover bytes, graph, then the linked fields.
int32_t ReadLinked(const uint8_t* bytes, size_t size, Prototype& out)
{
    if (bytes == nullptr)
        return kBadArgument;
    Reader r{bytes, size};
    if (r.U32() != kLinkedMagic || r.U32() != kLinkedVersion || !r.ok)
        return kBadLinkedData;
    Prototype g;
    std::string reason;
    if (!ReadGraph(r, g, true) || r.left != 0 || !CheckGraph(g, reason) || !CheckLinkedExtras(g))
        return kBadLinkedData;
    out = std::move(g);
    return kOK;
}
} // namespace TextureKit
