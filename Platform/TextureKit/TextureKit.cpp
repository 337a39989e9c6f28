// The linker and the render handles.
#include "Platform/TextureKit/TextureKit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "Platform/TextureKit/TextureKitEvaluate.h"

namespace TextureKit
{
// Merges compiled packages into one graph, writes it as linked bytes, and computes that graph's
// outputs into pixels. On the linker side, pushes build a merged graph, shuffles, selections and
// constants are recorded against it, and Link writes the result without changing it. On the render
// side, HandleInit reads those bytes, SetInput marks the affected nodes dirty, SelectOutputs
// queues UIDs, and StartComputation evaluates them. Node results stay cached in the handle while
// the byte budget allows; otherwise an output is computed in bands of rows. Pixels go to the
// output callback, which then owns them.
struct LinkerContext
{
    RenameCallback rename = nullptr;
    void* user = nullptr;
};

// State gathered between CreateLinkerHandle and Link. The context is borrowed, and pushes read its
// rename callback, so it must outlive them.
struct LinkerHandle
{
    LinkerContext* context = nullptr;
    // The nodes, inputs and outputs of the pushed prototypes in one index space. Pushes append to
    // it, so indices handed out earlier stay valid.
    Prototype merged;
    // Lies above the UIDs seen so far. Renamed inputs and outputs and shuffled outputs draw from
    // it.
    uint32_t nextUID = 1;
    // Outputs made by ShuffleOutput. They are kept apart from merged.outputs, so a shuffled output
    // can be neither selected nor used as the source of another shuffle.
    std::vector<Output> shuffled;
    // UIDs of merged outputs, not of shuffled ones. Link writes a shuffled output when the source
    // of its channel 0 is in here.
    std::set<uint32_t> selected;
    // Values by input UID, folded into the graph at Link and not before.
    std::map<uint32_t, std::array<int32_t, 4>> constants;
    // Backs the pointer Link returns, so that pointer dies with the handle or at the next
    // successful Link.
    std::vector<uint8_t> linked;
};

// Shared by the handles created on it. The counters are atomic so that handles computing on
// different threads lose no counts.
struct RenderContext
{
    RenderCallbacks callbacks;
    std::atomic<uint64_t> outputs{0};
    std::atomic<uint64_t> nodes{0};
};

// A node's result: the whole image (slots null), or the rows a band needs, row y at slots[y]; kept
// between computations only as a whole image.
struct NodeBuffer
{
    // Owned through the handle's release function. FreeBuffer and the Handle destructor are the
    // places that give it back.
    float* data = nullptr;
    size_t floats = 0;
    // Borrowed from the BandPlan that computed the rows, so the buffer must be dropped before that
    // table is rewritten or destroyed.
    const int32_t* slots = nullptr;
};

// One linked graph with its cached node results. buffers, dirty and keys run parallel to
// graph.nodes and are sized together when the graph is loaded.
struct Handle
{
    RenderContext* context = nullptr;
    // The context's allocation functions, copied: a handle may outlive its context.
    void* (*allocate)(size_t size, size_t alignment) = nullptr;
    void (*release)(void* pointer) = nullptr;
    Prototype graph;
    // UIDs waiting for the next StartComputation, in order of selection and without duplicates.
    std::vector<uint32_t> selected;
    std::vector<NodeBuffer> buffers; // node results; data null = not computed
    // 1 when the node must be computed again: an input it depends on changed, or its buffer was
    // freed.
    std::vector<uint8_t> dirty;
    // The width, height and seed each node's cached result was computed at.
    std::vector<std::array<int32_t, 3>> keys;
    int32_t threads = 1;
    // Limit in bytes for node buffers; 0 means no limit.
    uint64_t budget = 0;
    // Nonzero while StartComputation runs, which makes HandleRelease answer kBusy, for instance
    // when it is called from inside a callback.
    std::atomic<int32_t> computing{0};

    Handle() = default;
    // A copy would hold the same buffer pointers and free them a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle()
    {
        for (NodeBuffer& buffer : buffers)
            if (buffer.data != nullptr)
                release(buffer.data);
    }
};

namespace
{
// Returns the first match, or -1. A merged graph can hold one $outputsize per pushed prototype,
// which is why each output carries its own input index instead of searching by name.
int32_t InputIndexByName(const Prototype& g, const char* name)
{
    for (size_t i = 0; i < g.inputs.size(); ++i)
        if (g.inputs[i].name == name)
            return (int32_t)i;
    return -1;
}

// Marks the node and whatever reads it, directly or through other nodes. With sources stored
// before their readers one sweep marks everything and a second finds no change; any other order
// takes more sweeps, at most about one per node, since each repeat needs a newly marked node.
void MarkDependants(Handle& h, uint32_t node)
{
    // Everything that reads a dirty node is dirty: sweep until nothing changes (graphs are small).
    h.dirty[node] = 1;
    for (bool changed = true; changed;)
    {
        changed = false;
        for (size_t i = 0; i < h.graph.nodes.size(); ++i)
            if (h.dirty[i] == 0)
                for (uint32_t s : h.graph.nodes[i].sources)
                    if (h.dirty[s] != 0)
                    {
                        h.dirty[i] = 1;
                        changed = true;
                        break;
                    }
    }
}

// A node bound to the input twice is marked twice, which does no harm. An input without bindings
// marks nothing; a changed size or seed is still noticed through the key in IsCached.
void MarkInputDependants(Handle& h, uint32_t input)
{
    for (size_t i = 0; i < h.graph.nodes.size(); ++i)
        for (const Binding& b : h.graph.nodes[i].bindings)
            if (b.input == input)
                MarkDependants(h, (uint32_t)i);
}

// Counts allocated node buffers of every size, including those left from an earlier output size.
// Empty buffers have floats at 0 and add nothing.
uint64_t CachedBytes(const Handle& h)
{
    uint64_t total = 0;
    for (const NodeBuffer& b : h.buffers)
        total += b.floats * sizeof(float);
    return total;
}

// Also sets dirty, so a node without data cannot pass for cached. Calling it on an empty buffer is
// harmless, which lets callers free a source listed twice by the same reader.
void FreeBuffer(Handle& h, uint32_t node)
{
    NodeBuffer& b = h.buffers[node];
    if (b.data != nullptr)
        h.release(b.data);
    b = NodeBuffer();
    h.dirty[node] = 1;
}

void DropBuffers(Handle& h)
{
    for (uint32_t i = 0; i < (uint32_t)h.buffers.size(); ++i)
        FreeBuffer(h, i);
}

// Borrows the buffer's memory; the window is valid until the node is freed or recomputed.
RowWindow WindowOf(const NodeBuffer& b, const EvaluateSize& size)
{
    return {b.data, b.slots, size.width};
}

// A whole image kept from an earlier computation at this size and seed, with no input changed since.
bool IsCached(const Handle& h, uint32_t node, const EvaluateSize& size)
{
    // The seed belongs to the key although a node may not depend on it: after a seed change such a
    // node is computed again, which costs time but not correctness.
    const std::array<int32_t, 3> key{size.width, size.height, size.seed};
    const NodeBuffer& b = h.buffers[node];
    return h.dirty[node] == 0 && b.data != nullptr && b.slots == nullptr &&
           b.floats == (size_t)size.width * size.height * 4 && h.keys[node] == key;
}

// Rows of the image as sorted, disjoint, non-touching [begin, end) runs inside [0, height).
using RowSet = std::vector<std::pair<int32_t, int32_t>>;

// Relies on the runs being disjoint. {[0, 2), [7, 8)} gives 3, which is also the number of rows
// the node's buffer holds.
int32_t RowCount(const RowSet& set)
{
    int32_t count = 0;
    for (const auto& [begin, end] : set)
        count += end - begin;
    return count;
}

// Adds rows [first, first + rows) counted modulo the height (past the height: every row).
void AddRows(RowSet& set, int32_t first, int32_t rows, int32_t height)
{
    // Needed before the wrap below, which can split a range into two runs at most.
    if (rows >= height)
    {
        set.assign(1, {0, height});
        return;
    }
    // The second modulo brings negative rows into range. With height 8, first -1 and rows 3, first
    // becomes 7; 7 + 3 passes 8, so the runs added are [7, 8) and [0, 2).
    first = ((first % height) + height) % height;
    if (first + rows <= height)
        set.push_back({first, first + rows});
    else
    {
        set.push_back({first, height});
        set.push_back({0, first + rows - height});
    }
    // Restores the RowSet invariant. Once sorted by begin, a run needs comparing only with the
    // last merged one; the <= also joins runs that merely touch, so [0, 2) and [2, 5) become [0,
    // 5).
    std::sort(set.begin(), set.end());
    RowSet merged;
    for (const auto& run : set)
        if (!merged.empty() && run.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, run.second);
        else
            merged.push_back(run);
    set.swap(merged);
}

// What the worker calls of one node share. They read it and write separate rows of out, so it must
// stay alive and unchanged until ForRowBands returns.
struct NodeJob
{
    const Node* node;
    float params[kMaxNodeParams];
    std::vector<RowWindow> sources;
    const ImageDescription* image;
    EvaluateSize size;
    float* out;
    const int32_t* slots;
    const RowSet* rows; // the rows in buffer order; null = every row
};

// Buffer rows [i0, i1) of the job: the image rows they hold, run by run.
void RunNodeJob(void* user, int32_t i0, int32_t i1)
{
    NodeJob& job = *(NodeJob*)user;
    if (job.rows == nullptr)
    {
        EvaluateNodeRows(*job.node, job.params, job.sources, job.image, job.size, job.out, nullptr, i0, i1);
        return;
    }
    // slot is the buffer row where the current run starts. For rows {[0, 2), [6, 8)} and buffer
    // rows [1, 3), the first run yields image row 1 and the second, starting at slot 2, yields
    // image row 6.
    int32_t slot = 0;
    for (const auto& [begin, end] : *job.rows)
    {
        // Clips the request to this run in buffer rows; an empty overlap means the run belongs to
        // another call.
        const int32_t from = std::max(i0, slot), to = std::min(i1, slot + (end - begin));
        if (from < to)
            EvaluateNodeRows(*job.node, job.params, job.sources, job.image, job.size, job.out, job.slots,
                             begin + (from - slot), begin + (to - slot));
        slot += end - begin;
    }
}

// Computes the node over `rows` (null = the whole image; otherwise row y lands at slots[y], which the
// caller keeps while the buffer lives) from its sources' buffers, which must hold the rows
// NodeSourceRows names; false when its buffer cannot be had.
bool ComputeNode(Handle& h, uint32_t node, const EvaluateSize& size, const RowSet* rows, const int32_t* slots,
                 std::vector<ImageDescription>& images)
{
    NodeJob job;
    job.node = &h.graph.nodes[node];
    ResolveParams(*job.node, h.graph.inputs, job.params);
    // Taken before this node allocates. The sources must already be computed at this size, which
    // callers ensure by following NodeOrder.
    for (uint32_t s : job.node->sources)
        job.sources.push_back(WindowOf(h.buffers[s], size));
    job.image = nullptr;
    if (job.node->kind == kNodeImage)
    {
        // The callback is asked when no earlier node in this computation has filled the entry, so
        // image nodes sharing an input reuse what it supplied. The entry is passed on even if it
        // is still empty.
        const uint32_t input = job.node->bindings[0].input;
        if (images[input].rgba == nullptr && h.context->callbacks.inputImage != nullptr)
            h.context->callbacks.inputImage(h.context->callbacks.user, &h, input, images[input]);
        job.image = &images[input];
    }
    job.size = size;
    job.rows = rows;
    // A whole image carries no slot table; IsCached tells the two kinds of buffer apart by that.
    job.slots = rows != nullptr ? slots : nullptr;
    const int32_t count = rows != nullptr ? RowCount(*rows) : size.height;
    // The old buffer goes first so that old and new are never held together, which the budget sums
    // count on. If the allocation then fails, the node is left empty and dirty.
    FreeBuffer(h, node);
    // Four floats a pixel: a single row 256 pixels wide takes 256 × 4 × 4 = 4096 bytes.
    const size_t floats = (size_t)size.width * (size_t)count * 4;
    float* data = (float*)h.allocate(floats * sizeof(float), 16);
    if (data == nullptr)
        return false;
    h.buffers[node] = {data, floats, job.slots};
    job.out = data;
    // The range divided among threads is in buffer rows, not image rows; RunNodeJob translates.
    ForRowBands(count, h.threads, &RunNodeJob, &job);
    // Cleared after the rows are written. Readers of this node keep their own flags, so each is
    // still computed in its turn.
    h.dirty[node] = 0;
    h.keys[node] = {size.width, size.height, size.seed};
    h.context->nodes.fetch_add(1);
    return true;
}

// The nodes the roots need, each after its sources (depth first without recursion).
std::vector<uint32_t> NodeOrder(const Handle& h, const std::vector<uint32_t>& roots)
{
    std::vector<uint32_t> order;
    // Set when a node is pushed, not when it is finished, so a node shared by several readers or
    // roots is listed once. Putting sources first depends on the graph having no cycles.
    std::vector<uint8_t> seen(h.graph.nodes.size(), 0);
    for (uint32_t root : roots)
    {
        if (seen[root] != 0)
            continue;
        std::vector<std::pair<uint32_t, size_t>> stack{{root, 0}};
        seen[root] = 1;
        while (!stack.empty())
        {
            // These are references into the stack, and the push below may move its storage. That
            // is why next is advanced before the push and neither is used after it.
            auto& [node, next] = stack.back();
            const Node& n = h.graph.nodes[node];
            if (next < n.sources.size())
            {
                const uint32_t s = n.sources[next++];
                if (seen[s] == 0)
                {
                    seen[s] = 1;
                    stack.push_back({s, 0});
                }
                continue;
            }
            // Reached when the node has no sources left to visit. A root 4 reading 1, 0 and 2,
            // which read nothing, gives the order 1, 0, 2, 4.
            order.push_back(node);
            stack.pop_back();
        }
    }
    return order;
}

// Computes every node the roots need that is not kept at this size into whole images, and keeps them.
bool ComputeWhole(Handle& h, const std::vector<uint32_t>& roots, const EvaluateSize& size,
                  std::vector<ImageDescription>& images)
{
    // A source may be computed again although its reader is still cached, because the order lists
    // everything the roots reach. On failure the nodes already finished stay; the caller decides
    // whether to drop them.
    for (uint32_t node : NodeOrder(h, roots))
        if (!IsCached(h, node, size) && !ComputeNode(h, node, size, nullptr, nullptr, images))
            return false;
    return true;
}

// How the nodes of one output are computed in bands of output rows: each node over the rows its
// readers need for the band, each buffer released after its last reader (the roots after the band is
// written).
struct BandPlan
{
    std::vector<uint32_t> order;
    std::vector<int32_t> lastReader; // per node: its last reader's position in order, -1 for none
    // Roots are exempt from release after their last reader, because the output's channels still
    // read them once all nodes of the band are done.
    std::vector<uint8_t> isRoot;
    // Resolved once per output and used to plan rows; ComputeNode resolves its own copy from the
    // same inputs.
    std::vector<std::array<float, kMaxNodeParams>> params;
    std::vector<RowSet> rows;                // per node, for the current band
    std::vector<std::vector<int32_t>> slots; // per node in order: image row -> buffer row
};

BandPlan MakeBandPlan(const Handle& h, const std::vector<uint32_t>& roots)
{
    BandPlan plan;
    plan.order = NodeOrder(h, roots);
    plan.lastReader.assign(h.graph.nodes.size(), -1);
    plan.isRoot.assign(h.graph.nodes.size(), 0);
    plan.params.resize(h.graph.nodes.size());
    plan.rows.resize(h.graph.nodes.size());
    plan.slots.resize(h.graph.nodes.size());
    for (uint32_t root : roots)
        plan.isRoot[root] = 1;
    // Positions grow through the loop, so the last assignment to lastReader leaves the latest
    // reader. A source read at positions 2 and 5 ends with 5 and can be freed once position 5 is
    // computed.
    for (size_t i = 0; i < plan.order.size(); ++i)
    {
        const uint32_t node = plan.order[i];
        ResolveParams(h.graph.nodes[node], h.graph.inputs, plan.params[node].data());
        for (uint32_t s : h.graph.nodes[node].sources)
            plan.lastReader[s] = (int32_t)i;
    }
    return plan;
}

// The rows each node is computed over for output rows [y0, y0 + band), readers before their sources.
void PlanBand(const Handle& h, BandPlan& plan, const std::vector<uint32_t>& roots, int32_t height, int32_t y0,
              int32_t band)
{
    // Clears the sets of the previous band or of a trial band size; AddRows only adds.
    for (uint32_t node : plan.order)
        plan.rows[node].clear();
    // Channels often share a root; adding the same rows again leaves the set unchanged.
    for (uint32_t root : roots)
        AddRows(plan.rows[root], y0, band, height);
    // Backwards, because a node's own set is complete only after all its readers have added to it,
    // and they stand later in the order.
    for (size_t i = plan.order.size(); i-- > 0;)
    {
        const uint32_t node = plan.order[i];
        const Node& n = h.graph.nodes[node];
        for (uint32_t s : n.sources)
            for (const auto& [begin, end] : RowSet(plan.rows[node]))
            {
                // NodeSourceRows changes both values in place to the range this node reads from
                // its sources. The result may start below 0 or pass the height; AddRows wraps it.
                int32_t first = begin, rows = end - begin;
                NodeSourceRows(n, plan.params[node].data(), height, first, rows);
                AddRows(plan.rows[s], first, rows, height);
            }
    }
}

// The slot table of the node for the current band: its rows in order.
const int32_t* SlotsFor(BandPlan& plan, uint32_t node, int32_t height)
{
    std::vector<int32_t>& slots = plan.slots[node];
    // Each table is resized to the same height for every band of an output, so its storage does
    // not move after the first band. Entries of rows outside the current set may be left from an
    // earlier band and must not be read.
    slots.resize((size_t)height);
    // For rows {[0, 2), [7, 8)}, image rows 0, 1 and 7 map to buffer rows 0, 1 and 2.
    int32_t slot = 0;
    for (const auto& [begin, end] : plan.rows[node])
        for (int32_t y = begin; y < end; ++y)
            slots[(size_t)y] = slot++;
    return slots.data();
}

// The most bytes of node buffers alive at once while one band is computed, the slot tables included.
uint64_t BandPeakBytes(const Handle& h, BandPlan& plan, const std::vector<uint32_t>& roots,
                       const EvaluateSize& size, int32_t band)
{
    // The first band stands for all of them: rows are counted modulo the height, so for a given
    // band size a later band shifts the sets without changing how many rows they hold.
    PlanBand(h, plan, roots, size.height, 0, band);
    const uint64_t rowBytes = (uint64_t)size.width * 4 * sizeof(float);
    std::vector<uint8_t> alive(h.graph.nodes.size(), 0);
    // Slot tables are charged for the whole run and at full height: ten nodes at height 256 take
    // 10 × 256 × 4 = 10240 bytes before any row is stored.
    uint64_t live = (uint64_t)plan.order.size() * size.height * sizeof(int32_t), peak = live;
    for (size_t i = 0; i < plan.order.size(); ++i)
    {
        const uint32_t node = plan.order[i];
        // The peak is taken before the sources are released, since a node and its sources are in
        // memory together while it is computed.
        live += (uint64_t)RowCount(plan.rows[node]) * rowBytes;
        alive[node] = 1;
        peak = std::max(peak, live);
        // Must follow the same release rule as the band loop in ComputeOutput, or the peak would
        // not describe what really happens. alive stops a source listed twice by one reader from
        // being subtracted twice.
        for (uint32_t s : h.graph.nodes[node].sources)
            if (plan.isRoot[s] == 0 && plan.lastReader[s] == (int32_t)i && alive[s] != 0)
            {
                live -= (uint64_t)RowCount(plan.rows[s]) * rowBytes;
                alive[s] = 0;
            }
    }
    return peak;
}

// The graph's current output size and seed: inputs when present, else the folded constants.
void CurrentSizeAndSeed(const Prototype& g, int32_t size[2], int32_t& seed)
{
    size[0] = g.outputSize[0];
    size[1] = g.outputSize[1];
    seed = g.randomSeed;
    const int32_t s = InputIndexByName(g, "$outputsize");
    if (s >= 0)
    {
        // Stored as a base-2 logarithm: 5 means 32 pixels. The clamp keeps the later shift within
        // range whatever value the input holds.
        size[0] = std::clamp(FloatToInt(g.inputs[s].value[0]), 0, kMaxOutputSizeLog2);
        size[1] = std::clamp(FloatToInt(g.inputs[s].value[1]), 0, kMaxOutputSizeLog2);
    }
    const int32_t r = InputIndexByName(g, "$randomseed");
    if (r >= 0)
        seed = FloatToInt(g.inputs[r].value[0]);
}

// An output's size (log2) and seed: its prototype's inputs when linked as inputs, else its constants.
void OutputSizeAndSeed(const Prototype& g, const Output& o, int32_t size[2], int32_t& seed)
{
    size[0] = o.size[0], size[1] = o.size[1], seed = o.seed;
    // The index is -1 when the prototype had no such input or Link folded it; the output's own
    // constants then stand.
    if (o.sizeInput >= 0)
        for (int c = 0; c < 2; ++c)
            size[c] = std::clamp(FloatToInt(g.inputs[o.sizeInput].value[c]), 0, kMaxOutputSizeLog2);
    if (o.seedInput >= 0)
        seed = FloatToInt(g.inputs[o.seedInput].value[0]);
}

} // namespace

// ---- linker ----

int32_t CreateLinkerContext(LinkerContext** out, uint32_t version, uint32_t)
{
    if (out == nullptr || version != 0x10001)
        return kBadArgument;
    *out = new LinkerContext();
    return kOK;
}

int32_t SetRenameCallback(LinkerContext* context, int32_t slot, RenameCallback callback, void* user)
{
    if (context == nullptr || slot != 4)
        return kBadArgument;
    context->rename = callback;
    context->user = user;
    return kOK;
}

int32_t CreateLinkerHandle(LinkerHandle** out, LinkerContext* context)
{
    if (out == nullptr || context == nullptr)
        return kBadArgument;
    *out = new LinkerHandle();
    (*out)->context = context;
    return kOK;
}

int32_t PushAssemblyMemory(LinkerHandle* handle, const void* bytes, uint32_t size)
{
    if (handle == nullptr)
        return kBadArgument;
    Package package;
    // Read completely before the handle is touched, so a refused package leaves the link as it
    // was.
    const int32_t status = ReadPackage((const uint8_t*)bytes, size, package);
    if (status != kOK)
        return status;
    // Filled before anything is appended, so it holds the UIDs of earlier pushes. The first push
    // therefore renames nothing, while pushing the same package again renames each of its inputs
    // and outputs.
    std::set<uint32_t> used;
    for (const Input& in : handle->merged.inputs)
        used.insert(in.uid);
    for (const Output& o : handle->merged.outputs)
        used.insert(o.uid);
    // Fresh UIDs come from above every UID this link has seen, the new package's included.
    for (const Prototype& p : package.prototypes)
    {
        for (const Input& in : p.inputs)
            handle->nextUID = std::max(handle->nextUID, in.uid + 1);
        for (const Output& o : p.outputs)
            handle->nextUID = std::max(handle->nextUID, o.uid + 1);
    }
    for (Prototype& p : package.prototypes)
    {
        // Offsets that turn the prototype's own indices into merged ones, taken again for each
        // prototype because the previous one has grown the lists. With 7 nodes already merged,
        // source 2 becomes 9.
        const uint32_t nodeBase = (uint32_t)handle->merged.nodes.size();
        const uint32_t inputBase = (uint32_t)handle->merged.inputs.size();
        for (Input in : p.inputs)
        {
            if (used.count(in.uid) != 0)
            {
                // The callback gets the old and the new UID, with 1 for an input and 0 for an
                // output; a caller that looks things up by UID has to follow it.
                const uint32_t fresh = handle->nextUID++;
                if (handle->context->rename != nullptr)
                    handle->context->rename(handle->context->user, 1, in.uid, fresh);
                in.uid = fresh;
            }
            handle->merged.inputs.push_back(in);
        }
        for (Node n : p.nodes)
        {
            for (uint32_t& s : n.sources)
                s += nodeBase;
            for (Binding& b : n.bindings)
                b.input += inputBase;
            handle->merged.nodes.push_back(n);
        }
        // Looked up in the prototype before merging, so its outputs follow their own size and seed
        // even when other prototypes have inputs of the same name.
        const int32_t sizeInput = InputIndexByName(p, "$outputsize"), seedInput = InputIndexByName(p, "$randomseed");
        for (Output o : p.outputs)
        {
            o.source += nodeBase;
            o.sizeInput = sizeInput >= 0 ? (int32_t)inputBase + sizeInput : -1;
            o.seedInput = seedInput >= 0 ? (int32_t)inputBase + seedInput : -1;
            o.size[0] = p.outputSize[0], o.size[1] = p.outputSize[1], o.seed = p.randomSeed;
            if (used.count(o.uid) != 0)
            {
                const uint32_t fresh = handle->nextUID++;
                if (handle->context->rename != nullptr)
                    handle->context->rename(handle->context->user, 0, o.uid, fresh);
                o.uid = fresh;
            }
            handle->merged.outputs.push_back(o);
        }
    }
    return kOK;
}

int32_t ShuffleOutput(LinkerHandle* handle, uint32_t* outUID, int32_t format, int32_t mipmaps, int32_t,
                      const ShuffleDescription& description)
{
    // Works on a local Output until every channel is accepted, so a refused call stores nothing
    // and uses up no UID.
    if (handle == nullptr || outUID == nullptr)
        return kBadArgument;
    if (format != kFormatRGBA8 && format != kFormatPVRTC4)
        return kUnsupportedFormat;
    Output o;
    o.format = format;
    o.mipmaps = mipmaps != 0 ? 1 : 0;
    o.shuffled = description.shuffled != 0 ? 1 : 0;
    for (int c = 0; c < 4; ++c)
    {
        const Output::Channel& ch = description.channels[c];
        if (ch.channel < 0 || ch.channel > 3 || !std::isfinite(ch.first) || !std::isfinite(ch.second))
            return kBadArgument;
        const Output* source = nullptr;
        for (const Output& m : handle->merged.outputs)
            if (m.uid == ch.sourceUID)
                source = &m;
        if (source == nullptr)
            return kUnknownUID;
        o.channels[c] = ch;
        o.channels[c].sourceNode = source->source;
        // Channel 0 decides usage, size and seed for the whole output; the other channels
        // contribute pixels at that size.
        if (c == 0)
        {
            o.source = source->source;
            o.usage = source->usage;
            o.sizeInput = source->sizeInput, o.seedInput = source->seedInput;
            o.size[0] = source->size[0], o.size[1] = source->size[1], o.seed = source->seed;
        }
    }
    o.uid = handle->nextUID++;
    handle->shuffled.push_back(o);
    *outUID = o.uid;
    return kOK;
}

int32_t SetConstantInput(LinkerHandle* handle, uint32_t inputUID, const int32_t value[4])
{
    if (handle == nullptr || value == nullptr)
        return kBadArgument;
    for (const Input& in : handle->merged.inputs)
        if (in.uid == inputUID)
        {
            // Limited to these two because Link folds a constant into an output size or a seed and
            // has no place for any other input.
            if (in.name != "$outputsize" && in.name != "$randomseed")
                return kBadArgument;
            if (in.name == "$outputsize" && (value[0] < 0 || value[0] > kMaxOutputSizeLog2 || value[1] < 0 ||
                                             value[1] > kMaxOutputSizeLog2))
                return kBadArgument;
            // A second call for the same input replaces the first value.
            handle->constants[inputUID] = {value[0], value[1], value[2], value[3]};
            return kOK;
        }
    return kUnknownUID;
}

int32_t SelectOutputs(LinkerHandle* handle, int32_t kind, uint32_t outputUID)
{
    if (handle == nullptr)
        return kBadArgument;
    // Kind 2 clears the selection and ignores the UID; kind 1 adds one merged output to it.
    if (kind == 2)
    {
        handle->selected.clear();
        return kOK;
    }
    if (kind != 1)
        return kBadArgument;
    for (const Output& o : handle->merged.outputs)
        if (o.uid == outputUID)
        {
            handle->selected.insert(outputUID);
            return kOK;
        }
    return kUnknownUID;
}

int32_t Link(LinkerHandle* handle, const void** data, uint64_t* size)
{
    if (handle == nullptr || data == nullptr || size == nullptr)
        return kBadArgument;
    Prototype linked;
    linked.name = "linked";
    // Nodes are copied whole, used or not, so the source indices in nodes and outputs need no
    // renumbering.
    linked.nodes = handle->merged.nodes;
    // Constants leave the inputs; the bindings that follow them move down.
    std::vector<int32_t> newIndex(handle->merged.inputs.size(), -1);
    // newIndex maps merged input positions to linked ones. With four inputs and the second folded
    // it becomes {0, -1, 1, 2}, so a binding to input 3 moves to 2.
    for (size_t i = 0; i < handle->merged.inputs.size(); ++i)
    {
        const Input& in = handle->merged.inputs[i];
        const auto constant = handle->constants.find(in.uid);
        if (constant != handle->constants.end())
        {
            if (in.name == "$outputsize")
                linked.outputSize[0] = constant->second[0], linked.outputSize[1] = constant->second[1];
            else
                linked.randomSeed = constant->second[0];
            continue;
        }
        newIndex[i] = (int32_t)linked.inputs.size();
        linked.inputs.push_back(in);
    }
    for (Node& n : linked.nodes)
        for (Binding& b : n.bindings)
        {
            // A node still bound to a folded input would have nothing to read, so the link is
            // refused.
            if (newIndex[b.input] < 0)
                return kBadArgument;
            b.input = (uint32_t)newIndex[b.input];
        }
    for (const Output& o : handle->shuffled)
    {
        bool wanted = false;
        for (const Output& m : handle->merged.outputs)
            if (m.uid == o.channels[0].sourceUID && handle->selected.count(m.uid) != 0)
                wanted = true;
        if (!wanted)
            continue;
        Output out = o;
        // Folded inputs become the output's constants; the others follow their move.
        auto follow = [&](int32_t& input, auto&& fold)
        {
            if (input < 0)
                return;
            // Looked up while input is still a merged index; the line after the fold overwrites
            // it. A folded input ends at -1, which sends OutputSizeAndSeed to the constants just
            // stored.
            const auto constant = handle->constants.find(handle->merged.inputs[input].uid);
            if (constant != handle->constants.end())
                fold(constant->second);
            input = newIndex[input];
        };
        follow(out.sizeInput, [&](const std::array<int32_t, 4>& v) { out.size[0] = v[0], out.size[1] = v[1]; });
        follow(out.seedInput, [&](const std::array<int32_t, 4>& v) { out.seed = v[0]; });
        linked.outputs.push_back(out);
    }
    // Assigned only after every check has passed, so a failed Link leaves the bytes of the
    // previous one intact. The handle keeps ownership, and callers must copy what they need before
    // releasing it.
    handle->linked = WriteLinked(linked);
    *data = handle->linked.data();
    *size = handle->linked.size();
    return kOK;
}

int32_t ReleaseLinkerHandle(LinkerHandle* handle)
{
    if (handle == nullptr)
        return kBadArgument;
    delete handle;
    return kOK;
}

int32_t ReleaseLinkerContext(LinkerContext* context)
{
    if (context == nullptr)
        return kBadArgument;
    delete context;
    return kOK;
}

// ---- render side ----

int32_t CreateRenderContext(RenderContext** out, const RenderCallbacks& callbacks)
{
    if (out == nullptr || callbacks.malloc == nullptr || callbacks.free == nullptr)
        return kBadArgument;
    *out = new RenderContext();
    (*out)->callbacks = callbacks;
    return kOK;
}

int32_t ReleaseRenderContext(RenderContext* context)
{
    if (context == nullptr)
        return kBadArgument;
    delete context;
    return kOK;
}

RenderCounters GetRenderCounters(const RenderContext* context)
{
    RenderCounters counters;
    if (context != nullptr)
    {
        counters.outputsComputed = context->outputs.load();
        counters.nodesEvaluated = context->nodes.load();
    }
    return counters;
}

int32_t HandleInit(Handle** out, RenderContext* context, const void* linkedData, uint64_t size, void*)
{
    if (out == nullptr || context == nullptr || linkedData == nullptr)
        return kBadArgument;
    // The size is always needed: the linked bytes are read as outside input.
    if (size == 0 || size > ((uint64_t)1 << 31))
        return kBadArgument;
    Handle* h = new Handle();
    // The graph is read before any buffer exists, so deleting the handle on failure never reaches
    // the release pointer, which is still null here.
    const int32_t status = ReadLinked((const uint8_t*)linkedData, (size_t)size, h->graph);
    if (status != kOK)
    {
        delete h;
        return status;
    }
    h->context = context;
    h->allocate = context->callbacks.malloc;
    h->release = context->callbacks.free;
    h->buffers.resize(h->graph.nodes.size());
    h->dirty.assign(h->graph.nodes.size(), 1);
    // No image is -1 wide, so these keys match no real size.
    h->keys.assign(h->graph.nodes.size(), {-1, -1, 0});
    h->threads = (int32_t)std::max(1u, std::thread::hardware_concurrency());
    *out = h;
    return kOK;
}

int32_t HandleRelease(Handle* handle)
{
    if (handle == nullptr)
        return kBadArgument;
    if (handle->computing.load() != 0)
        return kBusy;
    delete handle;
    return kOK;
}

int32_t GetInputDescription(Handle* handle, uint32_t index, InputDescription& out)
{
    if (handle == nullptr)
        return kBadArgument;
    // A separate status for an index past the end lets a caller list inputs by counting up until
    // it appears.
    if (index >= handle->graph.inputs.size())
        return kNoSuchIndex;
    const Input& in = handle->graph.inputs[index];
    out.uid = in.uid;
    out.type = in.type;
    out.name = in.name;
    return kOK;
}

int32_t SetInput(Handle* handle, uint32_t mode, uint32_t index, int32_t type, const void* value, void*)
{
    if (handle == nullptr || index >= handle->graph.inputs.size())
        return kBadArgument;
    Input& in = handle->graph.inputs[index];
    // Marks the input's dependants for recomputing without changing its value; type and value are
    // ignored.
    if (mode == 0x800)
    {
        MarkInputDependants(*handle, index);
        return kOK;
    }
    if (mode != 0 || type != in.type)
        return kBadArgument;
    if (in.type == kImage)
    {
        // The image itself comes through the input-image callback when a node needs it.
        MarkInputDependants(*handle, index);
        return kOK;
    }
    if (value == nullptr)
        return kBadArgument;
    const int32_t count = ComponentCount(in.type);
    // Values are collected in a copy and stored after every component has passed, so a refused
    // call, say with a NaN in the last component, changes neither the value nor the cache.
    float next[4] = {in.value[0], in.value[1], in.value[2], in.value[3]};
    for (int32_t c = 0; c < count; ++c)
    {
        if (IsIntegerType(in.type))
            next[c] = (float)((const int32_t*)value)[c];
        else
        {
            next[c] = ((const float*)value)[c];
            if (!std::isfinite(next[c]))
                return kBadArgument;
        }
    }
    // Out-of-range sizes are refused here rather than clamped, so the caller learns of them.
    if (in.name == "$outputsize")
        for (int c = 0; c < 2; ++c)
            if (next[c] < 0.0f || next[c] > (float)kMaxOutputSizeLog2)
                return kBadArgument;
    std::memcpy(in.value, next, sizeof(next));
    MarkInputDependants(*handle, index);
    return kOK;
}

int32_t SelectOutputs(Handle* handle, uint32_t mode, const uint32_t* uids, uint32_t count, int32_t)
{
    if (handle == nullptr || (mode != 2 && mode != 0x802) || (count != 0 && uids == nullptr))
        return kBadArgument;
    // All UIDs are checked before any is added; one unknown UID leaves the selection unchanged.
    for (uint32_t i = 0; i < count; ++i)
    {
        bool found = false;
        for (const Output& o : handle->graph.outputs)
            found = found || o.uid == uids[i];
        if (!found)
            return kUnknownUID;
    }
    // Calls accumulate until StartComputation or EndBatch empties the list. A UID selected twice
    // is computed once.
    for (uint32_t i = 0; i < count; ++i)
        if (std::find(handle->selected.begin(), handle->selected.end(), uids[i]) == handle->selected.end())
            handle->selected.push_back(uids[i]);
    return kOK;
}

namespace
{
// One selected output: its nodes as whole images, kept for later computations, when everything kept
// fits the budget; otherwise in bands of rows, each buffer released after its last reader, with the
// largest band whose live buffers fit; kOutOfMemory when not even single rows fit. The budget holds
// the node buffers; the output's own chain (and the RGBA8 chain a PVRTC output is encoded from) is
// the output's size, whatever the graph, and is not counted.
int32_t ComputeOutput(Handle& h, const Output& output, uint32_t uid, std::vector<ImageDescription>& images)
{
    int32_t size[2], seed;
    OutputSizeAndSeed(h.graph, output, size, seed);
    const EvaluateSize es{1 << size[0], 1 << size[1], seed};
    // One root per channel, in channel order; the same node may appear several times.
    std::vector<uint32_t> roots;
    for (const Output::Channel& ch : output.channels)
        roots.push_back(ch.sourceNode);
    const bool mipmaps = output.mipmaps != 0;
    const bool pvrtc = output.format == kFormatPVRTC4;
    const uint64_t staging = pvrtc ? (uint64_t)RGBA8ChainBytes(es.width, es.height, mipmaps) : 0;
    const uint64_t wholeBytes = (uint64_t)es.width * es.height * 4 * sizeof(float);

    BandPlan plan = MakeBandPlan(h, roots);
    uint64_t kept = CachedBytes(h);
    // Projects the cache after this output. A node to be recomputed gives up its present buffer,
    // so its bytes are taken off again. When that buffer is larger than the new image the unsigned
    // difference wraps, but the sum still comes out right because CachedBytes already included
    // those bytes.
    for (uint32_t node : plan.order)
        if (!IsCached(h, node, es))
            kept += wholeBytes - h.buffers[node].floats * sizeof(float);
    const bool whole = h.budget == 0 || kept <= h.budget;
    int32_t band = 0;
    if (!whole)
    {
        // Gives the bands the entire budget, at the cost of results cached for other outputs.
        DropBuffers(h);
        // Tries the full height first: releasing buffers early may already be enough. The height
        // is a power of two, so each halving still divides it and the last band ends exactly at
        // the bottom, as in 256, 128, 64 down to 1.
        for (int32_t rows = es.height; rows >= 1 && band == 0; rows /= 2)
            if (BandPeakBytes(h, plan, roots, es, rows) <= h.budget)
                band = rows;
        if (band == 0)
            return kOutOfMemory;
    }

    const int64_t bytes = pvrtc ? PVRTC4ChainBytes(es.width, es.height, mipmaps)
                                : RGBA8ChainBytes(es.width, es.height, mipmaps);
    uint8_t* pixels = (uint8_t*)h.context->callbacks.malloc((size_t)bytes, 16);
    if (pixels == nullptr)
        return kOutOfMemory;
    // Rows are written to chain. For RGBA8 that is the output itself; for PVRTC it is a temporary
    // image, since encoding starts from the finished chain.
    uint8_t* chain = pixels;
    if (pvrtc)
    {
        chain = (uint8_t*)h.allocate((size_t)staging, 16);
        if (chain == nullptr)
        {
            h.context->callbacks.free(pixels);
            return kOutOfMemory;
        }
    }
    bool ok = true;
    if (whole)
    {
        ok = ComputeWhole(h, roots, es, images);
        if (ok)
        {
            std::vector<RowWindow> channels;
            for (uint32_t root : roots)
                channels.push_back(WindowOf(h.buffers[root], es));
            WriteRGBA8Rows(channels[0], output, channels, 0, es.height, chain);
        }
    }
    else
        for (int32_t y0 = 0; ok && y0 < es.height; y0 += band)
        {
            // The plan still holds the rows of the last size tried, so each band is planned anew
            // before computing.
            PlanBand(h, plan, roots, es.height, y0, band);
            for (size_t i = 0; ok && i < plan.order.size(); ++i)
            {
                const uint32_t node = plan.order[i];
                ok = ComputeNode(h, node, es, &plan.rows[node], SlotsFor(plan, node, es.height), images);
                // Freed as soon as the last reader is done, as BandPeakBytes assumed.
                for (uint32_t s : h.graph.nodes[node].sources)
                    if (plan.isRoot[s] == 0 && plan.lastReader[s] == (int32_t)i)
                        FreeBuffer(h, s);
            }
            if (ok)
            {
                std::vector<RowWindow> channels;
                for (uint32_t root : roots)
                    channels.push_back(WindowOf(h.buffers[root], es));
                WriteRGBA8Rows(channels[0], output, channels, y0, y0 + band, chain);
            }
            // Releases the roots too. Nothing may survive into the next band, because its planning
            // and slot tables overwrite those the buffers point to.
            DropBuffers(h);
        }
    if (!ok)
    {
        // Drops the nodes finished before the failure as well, so a failed output leaves no node
        // buffers behind.
        DropBuffers(h);
        if (chain != pixels)
            h.release(chain);
        h.context->callbacks.free(pixels);
        return kOutOfMemory;
    }
    // Must wait until every row of the top level is written, since the smaller levels derive from
    // the full image.
    const int32_t levels = WriteRGBA8Mips(es.width, es.height, mipmaps, chain);
    if (pvrtc)
    {
        EncodePVRTC4Chain(chain, es.width, es.height, levels, pixels);
        h.release(chain);
    }
    h.context->outputs.fetch_add(1);
    // Ownership of pixels passes to the callback, which must free them with the function that
    // matches the context's malloc. Without a callback they are freed here.
    if (h.context->callbacks.output != nullptr)
        h.context->callbacks.output(h.context->callbacks.user, &h, uid, pixels, es.width, es.height, levels,
                                    output.format);
    else
        h.context->callbacks.free(pixels);
    return kOK;
}
} // namespace

int32_t StartComputation(Handle* handle, int32_t)
{
    if (handle == nullptr)
        return kBadArgument;
    Handle& h = *handle;
    h.computing.store(1);
    // Lives for one computation, so images supplied by the callback are shared between its outputs
    // and requested again next time.
    std::vector<ImageDescription> images(h.graph.inputs.size());
    int32_t status = kOK;
    std::vector<uint32_t> selected;
    // Takes the selection before computing, so it is used up even when an output fails, and UIDs
    // selected from inside a callback wait for the next computation.
    selected.swap(h.selected);
    for (uint32_t uid : selected)
        for (const Output& o : h.graph.outputs)
            if (o.uid == uid)
            {
                // A failure does not stop the remaining outputs; the status returned is that of
                // the last one that failed.
                const int32_t result = ComputeOutput(h, o, uid, images);
                if (result != kOK)
                    status = result;
                break;
            }
    // Over the budget (the one-byte inactive budget included) the kept results go.
    if (h.budget != 0 && CachedBytes(h) > h.budget)
        DropBuffers(h);
    h.computing.store(0);
    return status;
}

int32_t EndBatch(Handle* handle)
{
    if (handle == nullptr)
        return kBadArgument;
    // Cancels outputs not yet computed; cached node results stay.
    handle->selected.clear();
    return kOK;
}

int32_t SwitchHardwareResources(Handle* handle, int32_t, const uint8_t block[112], void*, int32_t)
{
    if (handle == nullptr || block == nullptr)
        return kBadArgument;
    const int32_t available = (int32_t)std::max(1u, std::thread::hardware_concurrency());
    // One byte per processor from offset 4, counted when it equals 9. Four such bytes give 4
    // threads on an 8-processor machine but 2 on a 2-processor one, and none at all still gives 1.
    int32_t allowed = 0;
    for (int32_t i = 0; i < 32 && i < available; ++i)
        allowed += block[4 + i] == 9 ? 1 : 0;
    handle->threads = std::max(1, allowed);
    uint64_t budget = 0;
    // Copied bytewise in the machine's byte order, as the block carries no alignment guarantee.
    std::memcpy(&budget, block + 72, 8);
    handle->budget = budget;
    // A lower budget applies at once to what is already cached, not just to the next computation.
    if (budget != 0 && CachedBytes(*handle) > budget)
        DropBuffers(*handle);
    return kOK;
}

namespace
{
// Ignores the alignment argument and relies on what malloc gives.
void* PlainAllocate(size_t size, size_t)
{
    return std::malloc(size);
}
void PlainFree(void* pointer)
{
    std::free(pointer);
}
} // namespace

// Evaluates one output directly from a graph, without linking, callbacks or budget, using a
// temporary handle. Width and height come from the arguments, while the seed comes from the graph.
// On failure rgba is left as it was.
bool EvaluateOutput(const Prototype& graph, uint32_t outputIndex, int32_t log2W, int32_t log2H,
                    int32_t threads, const ImageDescription* image, std::vector<uint8_t>& rgba)
{
    std::string reason;
    if (outputIndex >= graph.outputs.size() || log2W < 0 || log2W > kMaxOutputSizeLog2 || log2H < 0 ||
        log2H > kMaxOutputSizeLog2 || !CheckGraph(graph, reason))
        return false;
    // ComputeNode counts nodes through the context, so one is needed even here. Declared before
    // the handle, it is destroyed after it.
    RenderContext context;
    Handle h;
    h.context = &context;
    h.allocate = &PlainAllocate;
    h.release = &PlainFree;
    h.graph = graph;
    h.buffers.resize(graph.nodes.size());
    h.dirty.assign(graph.nodes.size(), 1);
    h.keys.assign(graph.nodes.size(), {-1, -1, 0});
    h.threads = std::max(1, threads);
    int32_t size[2], seed;
    CurrentSizeAndSeed(graph, size, seed);
    const EvaluateSize es{1 << log2W, 1 << log2H, seed};
    std::vector<ImageDescription> images(graph.inputs.size());
    // The single image given serves every image input; without one, those entries stay empty
    // because this context has no callback to fill them.
    if (image != nullptr)
        for (size_t i = 0; i < graph.inputs.size(); ++i)
            if (graph.inputs[i].type == kImage)
                images[i] = *image;
    const Output& output = graph.outputs[outputIndex];
    if (!ComputeWhole(h, {output.source}, es, images))
        return false;
    rgba.resize((size_t)es.width * es.height * 4);
    // A copy with shuffling off and no channel windows, so the source node's own channels are
    // written rather than a shuffled mix.
    Output straight = output;
    straight.shuffled = 0;
    WriteRGBA8Rows(WindowOf(h.buffers[output.source], es), straight, {}, 0, es.height, rgba.data());
    return true;
}
} // namespace TextureKit
