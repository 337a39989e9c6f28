#pragma once
// The runtime form of a shader: subshaders, shared passes with their render state and programs,
// and the default property sheet, built from the parse tree and completed by UsePass, fallback and
// dependency resolution and the removal of what this device cannot run. Main thread; only program
// reference counts are atomic.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Shaders/ShaderDesc/ParserTree.h"
#include "Runtime/Shaders/ShaderDesc/ShaderErrors.h"
#include "Runtime/Shaders/ShaderDesc/ShaderProgram.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"

struct DeviceBlendState;
struct DeviceDepthState;
struct DeviceRasterState;
struct DeviceStencilState;
struct GlobalShaderState;
struct VertexChannelBindings;
class Shader;

namespace ShaderDesc
{
class PropertySheet;
class ParsedShader;
class Pass;
struct ParserSubProgram;

// The device state objects of one pass for one combination of property values (the key).
struct ShaderStateSet
{
    int32_t key;
    const DeviceBlendState* blend;
    const DeviceDepthState* depth;
    const DeviceRasterState* raster;
    const DeviceStencilState* stencil;
};

// A render-state value: a literal, or a material property (-1 for none) resolved when state is built.
struct StateValue
{
    float value = 0.0f;
    int32_t propertyID = -1;

    StateValue() = default;
    StateValue(float v, int32_t id = -1) : value(v), propertyID(id) {}
};

struct StencilOpSet
{
    StateValue comp{8}, pass{0}, fail{0}, zFail{0};
};

struct ShaderState
{
    ShaderState();
    ~ShaderState();
    ShaderState(const ShaderState&) = delete;
    ShaderState& operator=(const ShaderState&) = delete;

    // A program without variants marks the state unsupported and is not stored; otherwise the
    // state takes its own reference.
    void SetProgram(int32_t slot, Program* program);
    // Makes every stage keep the same variants.
    void FinishPrograms();
    bool IsBlendSupported() const;
    // The set of that key, or null.
    const ShaderStateSet* FindStateSet(int32_t key) const;

    // The device side, defined with the shader assets (which sit above the device layer).
    // The set for the key, built from the resolved values when missing; null without a device.
    const ShaderStateSet* BuildStateSet(int32_t key, const PropertySheet* sheet, const GlobalShaderState* global);
    // The variants for the global keyword set, one per slot (null where none).
    void SelectPrograms(::Shader* shader, const Pass* pass, SubProgram* out[kProgramSlotCount],
                        const GlobalShaderState* global);
    // Hands the programs and the render state to the current device; the vertex variant's bindings.
    const VertexChannels* Apply(int32_t key, const PropertySheet* sheet, const GlobalShaderState* global,
                                ::Shader* shader, const Pass* pass);

    dynamic_array<ShaderStateSet> stateSets{kMemShader};

    StateValue stencilRef{0};
    Program* programs[kProgramSlotCount] = {};
    dynamic_array<ShaderKeywordSet> unsupportedKeywordSets;
    bool hasUnsupportedProgram = false;
    dynamic_array<int32_t> referencedProperties;
    bool refersToUndeclared = false;
    StateValue srcBlend{1}, dstBlend{0}, srcBlendAlpha{1}, dstBlendAlpha{0};
    StateValue blendOp{0}, blendOpAlpha{0}, colorMask{15}, alphaToMask{0};
    StateValue zWrite{1}, zTest{4};
    StateValue cullMode{2}, depthBias{0}, slopeScaledDepthBias{0};
    StateValue readMask{255}, writeMask{255};
    // [0] both faces, [1] front, [2] back.
    StencilOpSet stencil[3];
    int32_t lightMode = 0;
    int32_t gpuProgramID = -1;
};

enum PassType : int32_t
{
    kPassNormal = 0,
    kPassUse = 1,
    kPassGrab = 2,
};

// Shared by reference count between subshaders and shaders (fallbacks, UsePass).
class Pass
{
public:
    explicit Pass(int32_t type);
    // Destroyed through Release only.
    ~Pass() = default;
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

    // Null for a pass this build cannot use (a deferred pass).
    static Pass* CreateFromParserPass(const ParserPass& source);
    static Pass* CreateGrabPass(const ParserGrabPass& source);

    // A normal pass binds its programs and states, a grab pass captures the target; the vertex
    // variant's bindings or null. Defined with the shader assets.
    const VertexChannels* ApplyPass(int32_t key, const PropertySheet* sheet, const GlobalShaderState* global,
                                    ::Shader* shader);
    // What the material keeps for its shadow-caster pass: a hash of the pass, the keyword set and the
    // values the chosen variants would receive.
    uint32_t ComputeParameterHash(const ShaderKeywordSet& keywords, const PropertySheet* sheet,
                                  const GlobalShaderState* global, ::Shader* shader);

    void Retain() { ++m_RefCount; }
    void Release();
    int32_t GetRefCount() const { return m_RefCount; }
    bool IsSupported() const;

    ShaderState state;
    ShaderString name;
    int32_t passType;
    bool requiresSoftVegetation = false;
    ShaderTagMap tags;
    int32_t grabTextureName = -1;
    core::set<int32_t, kMemShader> usedProperties;
    int32_t usedPropertyBytes = 0;

private:
    int32_t m_RefCount = 1;
};

class SubShader
{
public:
    SubShader();
    ~SubShader();
    SubShader(const SubShader&) = delete;
    SubShader& operator=(const SubShader&) = delete;

    // Null when a UsePass named no pass.
    static SubShader* CreateFromParseTree(const ParserSubShader& source, dynamic_array<int32_t>* shaderList,
                                          bool searchListOnly, ShaderErrors& errors);
    // A copy sharing the passes; the computed masks and flags start cleared.
    SubShader* Clone() const;
    bool RemoveUnsupportedPasses();
    void PostLoad();
    int32_t FindShadowCasterPass() const;
    void FindPassesByName(const char* name, dynamic_array<Pass*>& out) const;
    int32_t GetPassCount() const { return (int32_t)passes.size(); }
    Pass* GetPass(int32_t i) const { return passes[i]; }

    dynamic_array<Pass*> passes;
    ShaderTagMap tags;
    int32_t lod = 0;
    int32_t renderPathMask = 0;
    bool hasForwardAddPass = false;
    bool forwardAddShadows = false;
    bool hasVertexForwardOrPrePassPasses = false;
    bool castsShadows = true;
    int32_t shadowCasterPass = -1;
    int32_t renderQueue = -1;
};

enum BatchingMode : int32_t
{
    kBatchingNormal = 0,
    kBatchingDisabled = 1,
    kBatchingDisabledLodFading = 2,
};

constexpr int32_t kRenderPathGroupCount = 5;

class ParsedShader
{
public:
    ParsedShader();
    ~ParsedShader();
    ParsedShader(const ParsedShader&) = delete;
    ParsedShader& operator=(const ParsedShader&) = delete;

    static ParsedShader* CreateFromParseTree(const ParserShader& tree, dynamic_array<int32_t>* shaderList,
                                             bool searchListOnly, ShaderErrors& errors);
    // Appends the fallback's subshaders; ownName is this shader's name, to refuse a cycle.
    void ResolveFallback(dynamic_array<int32_t>* shaderList, bool searchListOnly,
                         const ShaderString& ownName);
    void ResolveDependencies(dynamic_array<int32_t>* shaderList, bool searchListOnly);
    void RemoveUnsupportedSubShaders();
    void PostLoad();
    // A new sheet copied from the defaults; the caller owns its reference.
    PropertySheet* MakeProperties() const;
    int32_t GetTag(int32_t tagName, bool activeOnly) const;
    int32_t GetSubShaderRenderQueue(int32_t index) const;
    int32_t GetSubShaderCount() const { return (int32_t)subShaders.size(); }
    SubShader& GetSubShader(int32_t i) const { return *subShaders[i]; }
    SubShader* GetActiveSubShader() const
    {
        return activeSubShader >= 0 && activeSubShader < (int32_t)subShaders.size() ? subShaders[activeSubShader]
                                                                                      : nullptr;
    }

    dynamic_array<SubShader*> subShaders;
    int32_t renderPathSubShader[kRenderPathGroupCount] = {-1, -1, -1, -1, -1};
    int32_t activeSubShader = -1;
    int32_t renderQueue = 2000;
    int32_t maximumLOD = -1;
    bool ignoreProjector = false;
    int32_t batchingMode = kBatchingNormal;
    bool hasVertexForwardOrPrePassPasses = false;
    dynamic_array<int32_t> stateProperties;
    PropertySheet* defaultProperties = nullptr;
    ShaderString customEditorName;
    ShaderString fallbackName;
    ShaderVector<std::pair<ShaderString, ShaderString>> dependencies;
};

// How the runtime finds another shader by name (fallbacks, dependencies, UsePass). `found` tells
// whether a shader of that name exists; `parsed` is its runtime form, null while it has none (for
// example while it is itself being parsed). The shader asset code installs the function.
struct ShaderLookupResult
{
    bool found = false;
    ParsedShader* parsed = nullptr;
};
typedef ShaderLookupResult (*ShaderLookupFunction)(const char* name, dynamic_array<int32_t>* shaderList,
                                                   bool searchListOnly);
void SetShaderLookupFunction(ShaderLookupFunction function);
ShaderLookupResult LookupShaderByName(const char* name, dynamic_array<int32_t>* shaderList, bool searchListOnly);

// The asset the runtime is being built for, for messages: its instance ID, name and whether it was
// loaded from a file. Null-safe; set by the caller of CreateShaderFromSource.
struct ShaderSourceOwner
{
    int32_t instanceID = 0;
    const char* name = nullptr;
    bool persistent = true;
};

// Parses and converts; null on errors or when no subshader is left. The out tree (may be null) is
// the caller's to delete.
ParsedShader* CreateShaderFromSource(const char* text, size_t length, dynamic_array<int32_t>* shaderList,
                                     bool searchListOnly, ParserShader** outTree, ShaderErrors& errors,
                                     int32_t renderer, const ShaderSourceOwner* owner);

// "BACKGROUND", "GEOMETRY", "ALPHATEST", "TRANSPARENT", "OVERLAY" with an optional signed offset;
// false (out untouched) when nothing matches or the sum leaves int32.
bool ParseRenderQueue(const char* text, int32_t& outQueue);

// Shared by every shader: the LOD limit of shaders whose own maximum is -1.
int32_t GetGlobalMaximumLOD();
void SetGlobalMaximumLOD(int32_t lod);

// The state key of a property list: MurmurHash2 of the float values in list order; 0 when empty.
// Defined with the shader assets.
int32_t ComputeStateKey(const dynamic_array<int32_t>& properties, const PropertySheet* sheet,
                        const GlobalShaderState* global);

// What the device side adds while passes are made: the default (key 0) state set of a new pass and
// the parameter list and vertex bindings of a new variant. Installed by the shader assets; without
// them passes have no state sets until first applied and variants take what their device program
// reports.
struct ShaderRuntimeDeviceHooks
{
    void (*buildDefaultStateSet)(ShaderState& state) = nullptr;
    void (*fillSubProgram)(SubProgram& subProgram, const ParserSubProgram& record) = nullptr;
};
void SetShaderRuntimeDeviceHooks(const ShaderRuntimeDeviceHooks& hooks);

// Longest shader name a UsePass may carry (bytes, without the terminator).
constexpr size_t kMaxUsePassShaderName = 255;
} // namespace ShaderDesc
