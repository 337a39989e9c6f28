#pragma once
// The parse tree of a shader description: what the text says, without device knowledge. Render
// state values stay numbers or references to material properties; program blocks stay lists of
// compiled program texts with their parameter tables. Each record owns what it points to.
#include <cstdint>

#include "Runtime/Core/Containers/LabelledContainers.h"
#include "Runtime/Shaders/ShaderDesc/ShaderErrors.h"
#include "Runtime/Shaders/ShaderDesc/ShaderTags.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace ShaderDesc
{
template <class T> using ShaderVector = core::vector<T, kMemShader>;

// A render-state value: a literal, or (0, id) for a bracketed property name.
struct ParserValue
{
    float value = 0.0f;
    int32_t propertyID = -1;

    ParserValue() = default;
    ParserValue(float v, int32_t id = -1) : value(v), propertyID(id) {}
    bool operator==(const ParserValue& o) const { return value == o.value && propertyID == o.propertyID; }
};

// A colour as the pass state keeps it: four components and the colour property id.
struct ParserColor
{
    ParserValue r, g, b, a;
    int32_t propertyID = -1;

    ParserColor() = default;
    ParserColor(ParserValue inR, ParserValue inG, ParserValue inB, ParserValue inA, int32_t id = -1)
        : r(inR), g(inG), b(inB), a(inA), propertyID(id)
    {
    }
    bool operator==(const ParserColor& o) const
    {
        return r == o.r && g == o.g && b == o.b && a == o.a && propertyID == o.propertyID;
    }
};

// Shader channel (0 position, 1 normal, 2 colour, 3-6 texture coordinates, 7 tangent) of a name
// such as "TEXCOORD1", case ignored; -1 for an unknown name.
int32_t ShaderChannelFromName(const char* name);

constexpr int32_t kVertexComponentCount = 28;

// Bind commands: the source channel of each of the 28 target vertex components.
struct ParserChannelBindings
{
    int8_t source[kVertexComponentCount];
    uint32_t targetMask = 0;
    uint32_t sourceMask = 0;

    ParserChannelBindings();
    // With validation an invalid pair (an error record through the errors given) changes nothing.
    // Sources outside 0..7 and targets outside -1..27 are always refused.
    // An invalid pair is reported at the given source line.
    bool Bind(int32_t sourceChannel, int32_t target, bool validate, ShaderErrors* errors, int32_t line = 0);
    void Merge(const ParserChannelBindings& other);
    bool operator==(const ParserChannelBindings& o) const;
};

// Adds "Invalid channel binding (%d to %d)" at the line and answers false for an invalid pair.
bool ValidateChannelBinding(int32_t sourceChannel, int32_t target, ShaderErrors* errors, int32_t line = 0);

struct ParserState
{
    ParserState();

    ShaderString name;
    ParserValue zTest{4};
    ParserValue zWrite{1};
    int32_t alphaTestFunction = 0;
    ParserValue alphaTestReference{0};
    ParserValue shininess{0};
    ParserValue cullMode{2};
    ParserValue offsetFactor{0};
    ParserValue offsetUnits{0};
    bool lighting = false;
    ParserValue alphaToMask{0};
    ParserValue srcBlend{1}, dstBlend{0};
    ParserValue srcBlendAlpha{1}, dstBlendAlpha{0};
    ParserValue blendOp{0}, blendOpAlpha{0};
    ParserValue colorMask{15};
    ParserColor color{0, 0, 0, 1.1f};
    ParserColor matDiffuse{0, 0, 0, 1};
    ParserColor matAmbient{0, 0, 0, 1};
    ParserColor matSpecular{0, 0, 0, 1};
    ParserColor matEmission{0, 0, 0, 1};
    bool separateSpecular = false;
    // Stencil operation sets: [0] both faces, [1] front, [2] back.
    struct StencilOps
    {
        ParserValue pass{0}, fail{0}, zFail{0}, comp{8};
    } stencil[3];
    ParserValue stencilReadMask{255}, stencilWriteMask{255}, stencilRef{0};
    ParserValue fogStart, fogEnd, fogDensity;
    ParserColor fogColor;
    int32_t fogMode = -1;
    int32_t gpuProgramID = -1;
    int32_t colorMaterialMode = 0;
    ParserChannelBindings channels;
    ShaderTagMap tags;
    int32_t lod = 0;
};

enum ParserPropertyType : int32_t
{
    kParserPropColor = 0,
    kParserPropVector = 1,
    kParserPropFloat = 2,
    kParserPropRange = 3,
    kParserPropTexture = 4,
};

enum ParserPropertyFlags : int32_t
{
    kPropAttrHideInInspector = 1 << 0,
    kPropAttrPerRendererData = 1 << 1,
    kPropAttrNoScaleOffset = 1 << 2,
    kPropAttrNormal = 1 << 3,
    kPropAttrHDR = 1 << 4,
    kPropAttrGamma = 1 << 5,
};

struct ParserProperty
{
    ShaderString name;
    ShaderString description;
    ShaderVector<ShaderString> attributes;
    int32_t type = kParserPropFloat;
    int32_t flags = 0;
    float defaults[4] = {0, 0, 0, 0};
    ShaderString defaultTexture;
    int32_t textureDimension = 5;
};

struct ParserTextureDefault
{
    ShaderString name;
    int32_t dimension = 5;
};

struct ParserTextureStage
{
    int32_t textureProperty = -1;
    uint32_t colorCombiner = 0x01010000u;
    uint32_t alphaCombiner = 0x01050004u;
    ParserColor constantColor{0, 0, 0, 0};
    bool constantColorSet = false;
    bool usesLightmapMatrix = false;
};

enum ParserParamBaseType : int32_t
{
    kParamFloat = 0,
    kParamInt = 1,
    kParamBool = 2,
    kParamHalf = 3,
    kParamShort = 4,
};

struct ParserVectorParam
{
    ShaderString name;
    int32_t baseType = kParamFloat;
    int32_t index = 0;
    int32_t dimension = 4;
};

struct ParserMatrixParam
{
    ShaderString name;
    int32_t baseType = kParamFloat;
    int32_t index = 0;
    int32_t rowCount = 4;
};

struct ParserTextureParam
{
    ShaderString name;
    int32_t unit = 0;
    int32_t samplerIndex = 0;
    int32_t dimension = 2;
};

struct ParserBufferParam
{
    ShaderString name;
    int32_t index = 0;
};

struct ParserConstantBuffer
{
    ShaderString name;
    ShaderVector<ParserMatrixParam> matrixParams;
    ShaderVector<ParserVectorParam> vectorParams;
    int32_t size = 0;
};

struct ParserConstantBufferBinding
{
    ShaderString name;
    int32_t index = 0;
};

struct ParserSubProgram
{
    ParserSubProgram();

    ShaderString programText;
    ParserChannelBindings channels;
    ShaderKeywordSet keywords;
    ShaderVector<ParserVectorParam> vectorParams;
    ShaderVector<ParserMatrixParam> matrixParams;
    ShaderVector<ParserTextureParam> textureParams;
    ShaderVector<ParserBufferParam> bufferParams;
    ShaderVector<ParserConstantBuffer> constantBuffers;
    ShaderVector<ParserConstantBufferBinding> constantBufferBindings;
    // Index into constantBuffers of the buffer later parameters go to, or -1.
    int32_t openConstantBuffer = -1;
};

typedef ShaderVector<ParserSubProgram*> ParserSubProgramList;
// Frees the list and its subprograms.
void DeleteSubProgramList(ParserSubProgramList* list);

constexpr int32_t kProgramSlotCount = 6;

enum ParserPassKind : int32_t
{
    kParserPassNormal = 0,
    kParserPassUse = 1,
    kParserPassGrab = 2,
};

struct ParserBasePass
{
    explicit ParserBasePass(int32_t passKind) : kind(passKind) {}
    virtual ~ParserBasePass() = default;
    int32_t kind;
};

struct ParserPass : ParserBasePass
{
    explicit ParserPass(const ParserState& state);
    ~ParserPass() override;

    ShaderString name;
    // The state fields from depth comparison to channel bindings (name, tags and LOD are kept apart).
    ParserState state;
    ShaderTagMap tags;
    int32_t lod;
    ShaderVector<ParserTextureStage> textureStages;
    ParserSubProgramList* programs[kProgramSlotCount] = {};
};

struct ParserUsePass : ParserBasePass
{
    ParserUsePass() : ParserBasePass(kParserPassUse) {}
    ShaderString name;
};

struct ParserGrabPass : ParserBasePass
{
    ParserGrabPass() : ParserBasePass(kParserPassGrab) {}
    ShaderString name;
    ShaderString textureName;
    ShaderTagMap tags;
};

struct ParserSubShader
{
    ~ParserSubShader();
    ShaderVector<ParserBasePass*> passes;
    ShaderTagMap tags;
    int32_t lod = 0;
};

struct ParserShader
{
    ~ParserShader();
    ShaderVector<ParserProperty> properties;
    ShaderVector<ParserSubShader*> subShaders;
    ShaderString name;
    ShaderString customEditorName;
    ShaderString fallbackName;
    ShaderVector<std::pair<ShaderString, ShaderString>> dependencies;
    bool fallbackOff = false;
};

// Tag maps merge without overwriting: a name already present keeps its value.
void MergeTagsKeepingExisting(ShaderTagMap& destination, const ShaderTagMap& source);

// The pass-state stack: the top record is the one state commands change. Created at start-up.
void CreateParserStateStack();
void DestroyParserStateStack();
void PushParserState(ParserState* state);
// The removed record, owned by the caller; null on an empty stack.
ParserState* PopParserState();
ParserState* TopParserState();
int32_t ParserStateDepth();
// Deletes every record left.
void ClearParserStates();
// Pushes a copy of the top record (the initial state when the stack is empty).
void CopyTopParserState();
} // namespace ShaderDesc
