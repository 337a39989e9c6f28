// The graph text compiler: one statement a line, "#" starts a comment.
//   prototype <name>
//   input <name> <float|float2|float3|float4|int|int2|int3|int4|image> [default values]
//   node <name> <kind> <sources...> <values...>     a value may be @<input>, filling as many
//                                                   value slots as the input has components
//   output <name> <usage> <node>
// Inputs and outputs are numbered from 1 in the order they are written, over the whole file.
#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

#include "Platform/TextureKit/TextureKit.h"

namespace TextureKit
{
namespace
{
// The grammar of a node kind: after the kind word, a node statement gives `sources` node names and
// then `params` numbers. Blend takes three sources and no numbers, so "node m blend a b mask" is
// complete.
struct KindName
{
    const char* name;
    NodeKind kind;
    uint32_t sources;
    uint32_t params;
};
// The counts must agree with what EvaluateNodeRows reads for the kind: colorize, for one, reads
// p[0] to p[7], hence its 8. The image kind has 0 and 0 because its single word, an @input, is
// parsed on a path of its own.
const KindName kKinds[] = {
    {"color", kNodeColor, 0, 4},         {"gradient", kNodeGradient, 0, 1}, {"checker", kNodeChecker, 0, 1},
    {"bricks", kNodeBricks, 0, 3},       {"noise", kNodeNoise, 0, 1},       {"fbm", kNodeFbm, 0, 2},
    {"blend", kNodeBlend, 3, 0},         {"levels", kNodeLevels, 1, 4},     {"colorize", kNodeColorize, 1, 8},
    {"normalmap", kNodeNormalMap, 1, 1}, {"offset", kNodeOffset, 1, 2},     {"image", kNodeImage, 0, 0},
};

struct TypeName
{
    const char* name;
    int32_t type;
};
const TypeName kTypes[] = {{"float", kFloat1},  {"float2", kFloat2}, {"float3", kFloat3},
                           {"float4", kFloat4}, {"int", kInt1},      {"int2", kInt2},
                           {"int3", kInt3},     {"int4", kInt4},     {"image", kImage}};

// The whole word must be a finite number. Comparing result.ptr with the end refuses "1.5x", and
// isfinite refuses "inf" and "nan", which from_chars itself accepts. A leading "+" is refused as
// well, and the decimal point does not depend on the locale. `out` may have been written even when
// the result is false.
bool ParseFloat(const std::string& text, float& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    const auto result = std::from_chars(first, last, out);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(out);
}

// A node name kept until it can be looked up, since a statement may use a node written further
// down. It holds indices and not pointers, because the vectors it refers to still grow. `node` is
// (size_t)-1 when the name belongs to an output, and `slot` is then the index of that output;
// otherwise `slot` is the place in the node's source list.
struct PendingSource
{
    size_t prototype, node, slot;
    std::string name;
    int32_t line;
};
} // namespace

// Reads the statements in one pass, resolves node names in a second and checks the graphs last.
// `out` is assigned at the very end, so a failed compile leaves it as it was. A bad statement is
// skipped after its message, so that mistakes further down are reported in the same run.
bool CompileGraphText(const std::string& text, const std::string& fileName, Package& out,
                      std::vector<std::string>& errors)
{
    // The caller's list may already hold messages, so failure is judged by its growth and not by
    // whether it is empty.
    const size_t errorsBefore = errors.size();
    Package package;
    // One map per prototype, at the same index as in package.prototypes, so two prototypes may use
    // the same name for different nodes or inputs.
    std::vector<std::map<std::string, uint32_t>> nodeNames, inputNames;
    std::vector<std::map<std::string, int32_t>> nodeLines;
    std::vector<PendingSource> pending;
    uint32_t nextUID = 1;
    std::istringstream lines(text);
    std::string line;
    int32_t lineNumber = 0;
    auto fail = [&](int32_t at, const std::string& message)
    { errors.push_back(fileName + ":" + std::to_string(at) + ": " + message); };
    while (std::getline(lines, line))
    {
        ++lineNumber;
        // The cut comes before the split into words, so a "#" inside a word also ends the
        // statement: "node a#b" is read as "node a".
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        if (w[0] == "prototype")
        {
            if (w.size() != 2)
            {
                fail(lineNumber, "a prototype is 'prototype <name>'");
                continue;
            }
            Prototype p;
            p.name = w[1];
            package.prototypes.push_back(p);
            nodeNames.emplace_back();
            inputNames.emplace_back();
            nodeLines.emplace_back();
            continue;
        }
        if (package.prototypes.empty())
        {
            fail(lineNumber, "'" + w[0] + "' before the first prototype");
            continue;
        }
        // The vector grows only in the prototype branch above, which has already left this pass of
        // the loop, so the reference holds for the rest of the statement.
        Prototype& p = package.prototypes.back();
        const size_t pi = package.prototypes.size() - 1;
        if (w[0] == "input")
        {
            if (w.size() < 3)
            {
                fail(lineNumber, "an input is 'input <name> <type> [values]'");
                continue;
            }
            const TypeName* type = nullptr;
            for (const TypeName& t : kTypes)
                if (w[2] == t.name)
                    type = &t;
            if (type == nullptr)
            {
                fail(lineNumber, "unknown input type '" + w[2] + "'");
                continue;
            }
            Input in;
            in.name = w[1];
            in.type = type->type;
            const size_t count = (size_t)ComponentCount(in.type);
            // The first three words are the statement, the name and the type. Fewer values than
            // components are accepted, and the rest keep what Input starts with.
            if (w.size() - 3 > count)
            {
                fail(lineNumber,
                     "input '" + in.name + "' takes at most " + std::to_string(count) + " values");
                continue;
            }
            bool good = true;
            for (size_t i = 3; i < w.size(); ++i)
                good = good && ParseFloat(w[i], in.value[i - 3]);
            if (!good)
            {
                fail(lineNumber, "input '" + in.name + "' has a value that is not a number");
                continue;
            }
            if (in.name == "$outputsize" &&
                (in.type != kInt2 || in.value[0] < 0 || in.value[0] > kMaxOutputSizeLog2 || in.value[1] < 0 ||
                 in.value[1] > kMaxOutputSizeLog2))
            {
                fail(lineNumber, "bad size: \"$outputsize\" is two ints from 0 to 12 (log2 of each side)");
                continue;
            }
            // The stored index is the one the push_back below will give, so nothing may be added
            // to p.inputs in between. A duplicate leaves the first entry in place.
            if (!inputNames[pi].emplace(in.name, (uint32_t)p.inputs.size()).second)
            {
                fail(lineNumber, "input '" + in.name + "' is given twice");
                continue;
            }
            // Inputs and outputs draw from this one counter: two inputs followed by an output get
            // 1, 2 and 3. Inserting or moving a statement therefore changes the numbers after it.
            in.uid = nextUID++;
            p.inputs.push_back(in);
            continue;
        }
        if (w[0] == "node")
        {
            if (w.size() < 3)
            {
                fail(lineNumber, "a node is 'node <name> <kind> ...'");
                continue;
            }
            const KindName* kind = nullptr;
            for (const KindName& k : kKinds)
                if (w[2] == k.name)
                    kind = &k;
            if (kind == nullptr)
            {
                fail(lineNumber, "unknown node '" + w[2] + "'");
                continue;
            }
            Node n;
            n.kind = kind->kind;
            size_t at = 3;
            bool good = true;
            // In "levels base 0 1 0 1", base fills slot 0 and `at` is left on the first number for
            // the value loop below.
            for (uint32_t s = 0; s < kind->sources && good; ++s)
            {
                if (at >= w.size())
                {
                    fail(lineNumber, std::string("node '") + kind->name + "' needs " +
                                         std::to_string(kind->sources) + " source nodes");
                    good = false;
                    break;
                }
                pending.push_back({pi, p.nodes.size(), s, w[at++], lineNumber});
                // Holds the slot open, so that the second pass has a place to write the real index
                // into.
                n.sources.push_back(0);
            }
            if (!good)
                continue;
            // The @input must be the last word and must stand above the node in the same
            // prototype: inputs are looked up at once, unlike nodes. The 0 in the binding is no
            // value slot here, and ResolveParams passes image nodes by.
            if (n.kind == kNodeImage)
            {
                const auto input = at < w.size() && w[at][0] == '@' ? inputNames[pi].find(w[at].substr(1))
                                                                    : inputNames[pi].end();
                if (input == inputNames[pi].end() || p.inputs[input->second].type != kImage ||
                    at + 1 != w.size())
                {
                    fail(lineNumber, "unknown input: an image node is 'image @<image input>'");
                    continue;
                }
                n.bindings.push_back({0, input->second});
            }
            else
            {
                for (; at < w.size() && good; ++at)
                {
                    if (w[at][0] == '@')
                    {
                        const auto input = inputNames[pi].find(w[at].substr(1));
                        if (input == inputNames[pi].end())
                        {
                            fail(lineNumber, "unknown input '" + w[at].substr(1) + "'");
                            good = false;
                            break;
                        }
                        const Input& in = p.inputs[input->second];
                        const int32_t count = ComponentCount(in.type);
                        if (count == 0 || in.name == "$outputsize" || in.name == "$randomseed")
                        {
                            fail(lineNumber, "input '" + in.name + "' cannot be a node value");
                            good = false;
                            break;
                        }
                        // The binding remembers the first slot it fills, which is the number of
                        // values so far. With a float3 input tint, "color @tint 1" gives a binding
                        // at slot 0, three default values and then the 1, four in all. The
                        // defaults are copied so that later words land in the right slots;
                        // ResolveParams overwrites them with the current input values.
                        n.bindings.push_back({(uint8_t)n.params.size(), input->second});
                        for (int32_t c = 0; c < count; ++c)
                            n.params.push_back(in.value[c]);
                        continue;
                    }
                    float v = 0.0f;
                    if (!ParseFloat(w[at], v))
                    {
                        fail(lineNumber, "'" + w[at] + "' is not a number, an @input or a node");
                        good = false;
                        break;
                    }
                    n.params.push_back(v);
                }
                if (!good)
                    continue;
                // Counted with the bindings expanded, so a float4 input counts as four. This also
                // covers the narrowing to uint8_t above: a node that passes has at most 8 values.
                if (n.params.size() != kind->params)
                {
                    fail(lineNumber, std::string("node '") + kind->name + "' takes " +
                                         std::to_string(kind->params) + " values, not " +
                                         std::to_string(n.params.size()));
                    continue;
                }
            }
            // Registered last, once the statement has passed the other checks, so that a rejected
            // node claims neither its name nor an index.
            if (!nodeNames[pi].emplace(w[1], (uint32_t)p.nodes.size()).second)
            {
                fail(lineNumber, "node '" + w[1] + "' is given twice");
                // The next accepted node gets the index this one would have had, so the entries
                // for its sources must go or they would overwrite that node's sources. They are
                // the last ones in the list, as nothing has been pushed since.
                pending.resize(pending.size() - kind->sources);
                continue;
            }
            nodeLines[pi][w[1]] = lineNumber;
            p.nodes.push_back(n);
            continue;
        }
        if (w[0] == "output")
        {
            float usage = 0.0f;
            if (w.size() != 4 || !ParseFloat(w[2], usage))
            {
                fail(lineNumber, "an output is 'output <name> <usage> <node>'");
                continue;
            }
            Output o;
            o.usage = FloatToInt(usage);
            o.uid = nextUID++;
            pending.push_back({pi, (size_t)-1, p.outputs.size(), w[3], lineNumber});
            p.outputs.push_back(o);
            continue;
        }
        fail(lineNumber, "unknown statement '" + w[0] + "'");
    }
    // Runs after the last line, when the name maps are complete. A name is looked up in the
    // prototype its statement stood in, so a graph cannot reach another graph's nodes.
    for (const PendingSource& s : pending)
    {
        const auto found = nodeNames[s.prototype].find(s.name);
        if (found == nodeNames[s.prototype].end())
        {
            fail(s.line, "unknown node '" + s.name + "'");
            continue;
        }
        Prototype& p = package.prototypes[s.prototype];
        if (s.node == (size_t)-1)
            p.outputs[s.slot].source = found->second;
        else if (s.node < p.nodes.size())
            p.nodes[s.node].sources[s.slot] = found->second;
    }
    // A name that was not found leaves a 0 in its slot, which would pass for the first node, so
    // the graph check must not see such a package.
    if (errors.size() != errorsBefore)
        return false;
    // Reached when the text holds nothing but blank lines and comments, as a statement outside a
    // prototype has already failed.
    if (package.prototypes.empty())
    {
        fail(lineNumber, "the graph has no prototype");
        return false;
    }
    for (size_t pi = 0; pi < package.prototypes.size(); ++pi)
    {
        std::string reason;
        if (!CheckGraph(package.prototypes[pi], reason))
        {
            // The last line of the text stands in when the reason names no node.
            int32_t at = lineNumber;
            // Name the line of the node the cycle passes through.
            const size_t node = reason.find("cycle through node ");
            if (node != std::string::npos)
            {
                // 19 is the length of "cycle through node ", after which the index is expected, so
                // this lookup depends on the exact wording of CheckGraph's reason.
                const uint32_t index = (uint32_t)std::stoul(reason.substr(node + 19));
                // The map leads from name to index, so the way back is a search through it.
                for (const auto& [name, i] : nodeNames[pi])
                    if (i == index)
                        at = nodeLines[pi][name];
            }
            fail(at, reason);
        }
    }
    if (errors.size() != errorsBefore)
        return false;
    out = std::move(package);
    return true;
}
} // namespace TextureKit
