#pragma once
// Our own procedural-texture kit: it stands in for the platform's node-graph texture kit that the
// procedural materials call. Packages are our own versioned binary format of prototype graphs
// (inputs, nodes, outputs); the linker merges pushed prototypes into linked data with the outputs'
// formats and constants fixed; a render handle computes the selected outputs per pixel and hands each
// finished image to the render context's output callback. Output formats: RGBA8 (code 0) and PVRTC
// 4 bpp (code 7, our own small encoder); others are refused. Left out: the kit's own asynchronous
// computation (every start runs synchronously).
// Every call returns 0 on success; package and linked bytes are outside input and are checked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TextureKit
{
enum Status : int32_t
{
    kOK = 0,
    kBadArgument = 1,
    kBadPackage = 2,
    kBadLinkedData = 3,
    kUnknownUID = 4,
    kUnsupportedFormat = 5,
    kOutOfMemory = 6,
    kBusy = 7,
    kNoSuchIndex = 8,
};

// Value types of inputs: 0..3 one to four floats, 4 one int, 5 image, 8..10 two to four ints.
enum ValueType : int32_t
{
    kFloat1 = 0,
    kFloat2 = 1,
    kFloat3 = 2,
    kFloat4 = 3,
    kInt1 = 4,
    kImage = 5,
    kInt2 = 8,
    kInt3 = 9,
    kInt4 = 10,
};
// Components of a value type; 0 for images and unknown types.
int32_t ComponentCount(int32_t type);
bool IsIntegerType(int32_t type);

enum NodeKind : uint8_t
{
    kNodeColor = 0,
    kNodeGradient = 1,
    kNodeChecker = 2,
    kNodeBricks = 3,
    kNodeNoise = 4,
    kNodeFbm = 5,
    kNodeBlend = 6,
    kNodeLevels = 7,
    kNodeColorize = 8,
    kNodeNormalMap = 9,
    kNodeOffset = 10,
    kNodeImage = 11,
    kNodeKindCount = 12,
};

constexpr uint32_t kMaxNodeSources = 3;
constexpr uint32_t kMaxNodeParams = 8;
constexpr int32_t kMaxOutputSizeLog2 = 12;

struct Binding
{
    uint8_t param = 0;  // first parameter slot set from the input
    uint32_t input = 0; // index into the prototype's inputs
};

struct Node
{
    uint8_t kind = 0;
    std::vector<uint32_t> sources; // node indices
    std::vector<float> params;
    std::vector<Binding> bindings; // an input's components fill consecutive parameter slots
};

struct Input
{
    uint32_t uid = 0;
    std::string name;
    int32_t type = kFloat1;
    float value[4] = {0, 0, 0, 0};
};

struct Output
{
    uint32_t uid = 0;
    int32_t usage = 0;
    uint32_t source = 0; // node index
    // Linked data only.
    int32_t format = 0;
    int32_t mipmaps = 1;
    struct Channel
    {
        uint32_t sourceUID = 0;
        int32_t channel = 0;
        uint32_t sourceNode = 0; // linked data: the node the channel reads
        float first = 0.0f, second = 0.0f;
    } channels[4];
    int32_t shuffled = 0;
    // Linked data only: the size and seed of the output's own prototype, from its "$outputsize" and
    // "$randomseed" inputs (indices into the linked inputs) or, when those were folded or absent
    // (-1), from the constants here. Prototypes merged into one link keep their own sizes.
    int32_t sizeInput = -1;
    int32_t seedInput = -1;
    int32_t size[2] = {8, 8};
    int32_t seed = 0;
};

struct Prototype
{
    std::string name;
    // Linked data only: "$outputsize" (log2 per side) and "$randomseed" folded in as constants; used
    // when the graph has no such input.
    int32_t outputSize[2] = {8, 8};
    int32_t randomSeed = 0;
    std::vector<Input> inputs;
    std::vector<Node> nodes;
    std::vector<Output> outputs;
};

// A package: named prototype graphs. Linked data is one merged graph with its outputs' formats.
struct Package
{
    std::vector<Prototype> prototypes;
};

// Binary forms. Reading checks every count against the bytes left before anything is made, every node
// reference, the graph for cycles, UIDs for repeats and the parameter counts of each node kind; a
// failure leaves `out` untouched.
std::vector<uint8_t> WritePackage(const Package& package);
int32_t ReadPackage(const uint8_t* bytes, size_t size, Package& out);
std::vector<uint8_t> WriteLinked(const Prototype& linked);
int32_t ReadLinked(const uint8_t* bytes, size_t size, Prototype& out);
// Cycles, references and per-kind counts of one graph; false with the reason.
bool CheckGraph(const Prototype& graph, std::string& reason);

// The graph text compiler (the kit's writer). False with "<file>:<line>: <message>" lines in errors.
bool CompileGraphText(const std::string& text, const std::string& fileName, Package& out,
                      std::vector<std::string>& errors);

// Integer conversion with defined results for any float: NaN gives 0, values past the range the nearest
// end; and the one float-to-byte conversion the kit uses.
int32_t FloatToInt(float value);
uint8_t UnitToByte(float value);

// Output format codes.
constexpr int32_t kFormatRGBA8 = 0;
constexpr int32_t kFormatPVRTC4 = 7;

// PVRTC 4 bpp of an RGBA8 image (sides powers of two; below 8 a side the image repeats over the
// two-block minimum): max(w, 8) x max(h, 8) / 2 bytes a level. False for other sides.
int64_t PVRTC4LevelBytes(int32_t width, int32_t height);
int64_t PVRTC4ChainBytes(int32_t width, int32_t height, bool mipmaps);
bool EncodePVRTC4(const uint8_t* rgba, int32_t width, int32_t height, uint8_t* out);
// Every level of an RGBA8 chain (levels in turn, each halved) into a PVRTC chain.
bool EncodePVRTC4Chain(const uint8_t* rgbaChain, int32_t width, int32_t height, int32_t levels, uint8_t* out);

// ---- linker side ----
struct LinkerContext;
struct LinkerHandle;
using RenameCallback = void (*)(void* user, int32_t kind, uint32_t oldUID, uint32_t newUID);

struct ShuffleDescription
{
    Output::Channel channels[4];
    int32_t shuffled = 0;
};

int32_t CreateLinkerContext(LinkerContext** out, uint32_t version, uint32_t option);
int32_t SetRenameCallback(LinkerContext* context, int32_t slot, RenameCallback callback, void* user);
int32_t CreateLinkerHandle(LinkerHandle** out, LinkerContext* context);
int32_t PushAssemblyMemory(LinkerHandle* handle, const void* bytes, uint32_t size);
int32_t ShuffleOutput(LinkerHandle* handle, uint32_t* outUID, int32_t format, int32_t mipmaps, int32_t mode,
                      const ShuffleDescription& description);
int32_t SetConstantInput(LinkerHandle* handle, uint32_t inputUID, const int32_t value[4]);
// Kind 2 with UID 0 starts a selection; kind 1 adds one output by UID.
int32_t SelectOutputs(LinkerHandle* handle, int32_t kind, uint32_t outputUID);
int32_t Link(LinkerHandle* handle, const void** data, uint64_t* size);
int32_t ReleaseLinkerHandle(LinkerHandle* handle);
int32_t ReleaseLinkerContext(LinkerContext* context);

// ---- render side ----
struct RenderContext;
struct Handle;

struct ImageDescription
{
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* rgba = nullptr; // top row first (outputs start at the bottom row), 4 bytes a pixel
};

struct RenderCallbacks
{
    void* (*malloc)(size_t size, size_t alignment) = nullptr;
    void (*free)(void* pointer) = nullptr;
    // A finished output: its current UID and its pixels (allocated through malloc; the callee owns them).
    void (*output)(void* user, Handle* handle, uint32_t outputUID, uint8_t* pixels, int32_t width,
                   int32_t height, int32_t mipCount, int32_t format) = nullptr;
    // The pixels of an image input; the image must stay valid until the computation ends.
    void (*inputImage)(void* user, Handle* handle, uint32_t inputIndex, ImageDescription& image) = nullptr;
    void* user = nullptr;
};

struct InputDescription
{
    uint32_t uid = 0;
    int32_t type = 0;
    std::string name;
};

// Counters for tests: the outputs computed and node evaluations since creation.
struct RenderCounters
{
    uint64_t outputsComputed = 0;
    uint64_t nodesEvaluated = 0;
};

int32_t CreateRenderContext(RenderContext** out, const RenderCallbacks& callbacks);
int32_t ReleaseRenderContext(RenderContext* context);
RenderCounters GetRenderCounters(const RenderContext* context);

int32_t HandleInit(Handle** out, RenderContext* context, const void* linkedData, uint64_t size,
                   void* reserved);
int32_t HandleRelease(Handle* handle);
int32_t GetInputDescription(Handle* handle, uint32_t index, InputDescription& out);
// Mode 0 sets the value, 0x800 marks the input as a hint (its dependants are recomputed).
int32_t SetInput(Handle* handle, uint32_t mode, uint32_t index, int32_t type, const void* value,
                 void* reserved);
// Mode 2 or 0x802 (hint): the current UIDs of the outputs to compute at the next start.
int32_t SelectOutputs(Handle* handle, uint32_t mode, const uint32_t* uids, uint32_t count, int32_t reserved);
// Computes the selected outputs. Under the handle's memory budget the node results are kept as whole
// images for later computations while they all fit; past it each output is computed in bands of rows,
// every node buffer released after its last reader, with the largest band that fits; an output whose
// buffers do not fit even for single rows is refused (kOutOfMemory, nothing handed out). The output's
// own pixels (and the RGBA8 chain a PVRTC output is encoded from) are not counted in the budget.
int32_t StartComputation(Handle* handle, int32_t reserved);
int32_t EndBatch(Handle* handle);
// 112 bytes: bytes 4..35 one per processor (9 use, 1 not), bytes 72..79 the memory budget (0 = none).
int32_t SwitchHardwareResources(Handle* handle, int32_t reserved, const uint8_t block[112], void* reserved2,
                                int32_t reserved3);

// The node functions on plain buffers, for the benchmark's comparison and the tests' expectations:
// evaluates the graph's output `outputIndex` at 2^log2W x 2^log2H into RGBA8 level 0 with `threads`
// threads, inputs taken from the graph's values; image inputs through `image` (may be null).
bool EvaluateOutput(const Prototype& graph, uint32_t outputIndex, int32_t log2W, int32_t log2H,
                    int32_t threads, const ImageDescription* image, std::vector<uint8_t>& rgba);
} // namespace TextureKit
