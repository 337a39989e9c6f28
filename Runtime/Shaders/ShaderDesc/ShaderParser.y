/* The shader description grammar. Generated into C++ by bison at build time. */
%define api.prefix {shaderdesc_yy}
%define api.token.prefix {TOK_}
%define api.pure full

%code requires {
#include <cstdint>

#include "Runtime/Shaders/ShaderDesc/ParserTree.h"

// Plain values for the parser's value stack.
struct YValue
{
    float value;
    int32_t id;
};
struct YColor
{
    YValue c[4];
    int32_t id;
};
struct YVector
{
    float v[4];
};
typedef ShaderDesc::ShaderVector<ShaderDesc::ParserProperty> YPropertyList;
typedef ShaderDesc::ShaderVector<ShaderDesc::ShaderString> YTextList;
typedef ShaderDesc::ShaderVector<ShaderDesc::ParserBasePass*> YPassList;
typedef ShaderDesc::ShaderVector<ShaderDesc::ParserTextureStage> YStageList;
}

%code {
#include <cmath>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Logging/LogAssert.h"
#include "Runtime/Core/Utilities/Word.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderDesc/ShaderParser.h"
#include "Runtime/Shaders/ShaderDesc/ShaderScanner.h"

using namespace ShaderDesc;

// The parser's stacks live under the Shader label.
#define YYMALLOC(size) AllocateWithLabel((size), 16, kMemShader, kAllocateOptionReturnNullIfOutOfMemory, "", __LINE__)
#define YYFREE(block) FreeWithLabel((block), kMemShader)

static int shaderdesc_yylex(SHADERDESC_YYSTYPE* value);
static void shaderdesc_yyerror(const char* message);

namespace
{
ParserState& Top()
{
    return *TopParserState();
}

void AddMessage(const char* message, bool warning)
{
    if (GetParseContext().errors != nullptr)
        GetParseContext().errors->AddError(message, ScanCurrentLine(), warning);
}

// A number the grammar turns into an integer must lie in [minimum, maximum]; NaN and values outside
// are refused with an error (the shader is then not used) and leave the target unchanged.
bool ToInt(float number, double minimum, double maximum, const char* what, int32_t& out)
{
    if (!(number >= minimum && number <= maximum))
    {
        AddMessage(FormatString("%s out of range (%g)", what, (double)number).c_str(), false);
        return false;
    }
    out = (int32_t)number;
    return true;
}

constexpr double kIntMax = 2147483647.0;
constexpr double kIntMin = -2147483648.0;

ShaderString TakeText(char* text)
{
    ShaderString result = text != nullptr ? text : "";
    ReleaseScannerText(text);
    return result;
}

ShaderString TakeUpperText(char* text)
{
    ShaderString result = TakeText(nullptr);
    core::string upper = ToUpperCopy(text);
    result.assign(upper.data(), upper.size());
    ReleaseScannerText(text);
    return result;
}

int32_t TakePropertyName(char* text)
{
    int32_t id = InternPropertyName(text != nullptr ? text : "");
    ReleaseScannerText(text);
    return id;
}

ParserValue V(const YValue& v)
{
    return ParserValue(v.value, v.id);
}

ParserColor C(const YColor& c)
{
    return ParserColor(V(c.c[0]), V(c.c[1]), V(c.c[2]), V(c.c[3]), c.id);
}

// Pops the block's state and hands it to the caller, which copies what the block sets.
struct PoppedState
{
    ParserState* state = PopParserState();
    ~PoppedState() { VexelDelete(state, kMemShader); }
};

void SetProgramSlot(char* typeText, ParserSubProgramList* list)
{
    static const char* const kTypes[] = {"", "vp", "fp", "gp", "hp", "dp"};
    int32_t slot = 0;
    for (int32_t i = 1; i < kProgramSlotCount && typeText != nullptr; ++i)
        if (std::strcmp(typeText, kTypes[i]) == 0)
            slot = i;
    if (slot == 0)
    {
        AddMessage("Shader program had errors", false);
        DeleteSubProgramList(list);
    }
    else
    {
        ParseContext& context = GetParseContext();
        if (context.programSlots[slot] != nullptr)
        {
            AddMessage(FormatString("Shader program of type '%s' already exists", typeText).c_str(), false);
            DeleteSubProgramList(context.programSlots[slot]);
        }
        context.programSlots[slot] = list;
    }
    ReleaseScannerText(typeText);
}

void AddVector(ParserSubProgram* program, int32_t baseType, float index, char* name, float dimension, bool hasDim)
{
    ShaderString text = TakeText(name);
    if (program == nullptr)
        return;
    ParserVectorParam param;
    param.name = text;
    param.baseType = baseType;
    param.dimension = 1;
    if (!ToInt(index, 0, kIntMax, "Parameter index", param.index))
        return;
    if (hasDim && !ToInt(dimension, 1, 4, "Vector dimension", param.dimension))
        return;
    if (!hasDim)
        param.dimension = dimension == 4.0f ? 4 : 1;
    if (program->openConstantBuffer >= 0)
        program->constantBuffers[(size_t)program->openConstantBuffer].vectorParams.push_back(std::move(param));
    else
        program->vectorParams.push_back(std::move(param));
}

void AddMatrix(ParserSubProgram* program, int32_t baseType, float index, char* name, float rows)
{
    ShaderString text = TakeText(name);
    if (program == nullptr)
        return;
    ParserMatrixParam param;
    param.name = text;
    param.baseType = baseType;
    if (!ToInt(index, 0, kIntMax, "Parameter index", param.index) ||
        !ToInt(rows, 1, 4, "Matrix row count", param.rowCount))
        return;
    if (program->openConstantBuffer >= 0)
        program->constantBuffers[(size_t)program->openConstantBuffer].matrixParams.push_back(std::move(param));
    else
        program->matrixParams.push_back(std::move(param));
}

void AddTexture(ParserSubProgram* program, float unit, char* name, int32_t dimension, float sampler, bool hasUnit,
                bool hasSampler)
{
    ShaderString text = TakeText(name);
    if (program == nullptr)
        return;
    ParserTextureParam param;
    param.name = text;
    param.dimension = dimension;
    if (hasUnit)
    {
        if (!ToInt(unit, 0, 31, "Texture unit", param.unit))
            return;
    }
    else if (!ToInt((float)program->textureParams.size(), 0, 31, "Texture unit", param.unit))
        return;
    param.samplerIndex = param.unit;
    if (hasSampler && !ToInt(sampler, 0, 31, "Texture sampler index", param.samplerIndex))
        return;
    program->textureParams.push_back(std::move(param));
}

uint32_t Combiner(int32_t first, int32_t op, int32_t second, int32_t scale)
{
    return ((uint32_t)scale << 24) | (((uint32_t)first & 0xFF) << 16) | (((uint32_t)op & 0xFF) << 8) |
           ((uint32_t)second & 0xFF);
}

int32_t AttributeFlag(const ShaderString& attribute)
{
    struct Known
    {
        const char* name;
        int32_t flag;
    } static const kKnown[] = {
        {"HideInInspector", kPropAttrHideInInspector}, {"PerRendererData", kPropAttrPerRendererData},
        {"NoScaleOffset", kPropAttrNoScaleOffset},     {"Normal", kPropAttrNormal},
        {"HDR", kPropAttrHDR},                         {"Gamma", kPropAttrGamma},
        {"sRGB", kPropAttrGamma},
    };
    for (const Known& known : kKnown)
        if (CompareStringsIgnoreCase(attribute.c_str(), known.name) == 0)
            return known.flag;
    return 0;
}

// Builds a property from its attribute list, name and description; takes all three.
ParserProperty MakeProperty(YTextList* attributes, char* name, char* description, int32_t type)
{
    ParserProperty property;
    property.name = TakeText(name);
    property.description = TakeText(description);
    property.type = type;
    for (ShaderString& attribute : *attributes)
    {
        int32_t flag = AttributeFlag(attribute);
        if (flag != 0)
            property.flags |= flag;
        else
            property.attributes.push_back(std::move(attribute));
    }
    VexelDelete(attributes, kMemShader);
    return property;
}

void AddBinding(ParserChannelBindings& bindings, char* channelName, int32_t target, bool validate)
{
    int32_t source = ShaderChannelFromName(channelName);
    ReleaseScannerText(channelName);
    if (!validate && source < 0)
        // Not a channel at all: refused like an invalid pair.
        ValidateChannelBinding(source, target, GetParseContext().errors, ScanCurrentLine());
    else
        bindings.Bind(source, target, validate, GetParseContext().errors, ScanCurrentLine());
}

void SetTag(ShaderTagMap* tags, char* name, char* value)
{
    (*tags)[GetShaderTagID(name)] = GetShaderTagID(value);
    ReleaseScannerText(name);
    ReleaseScannerText(value);
}

void DeletePassList(YPassList* passes)
{
    if (passes == nullptr)
        return;
    for (ParserBasePass* pass : *passes)
        VexelDelete(pass, kMemShader);
    VexelDelete(passes, kMemShader);
}
} // namespace
}

%union {
    float number;
    int32_t integer;
    char* text;
    YValue value;
    YColor color;
    YVector vector;
    YPropertyList* properties;
    YTextList* texts;
    ShaderTagMap* tags;
    ShaderDesc::ParserChannelBindings* bindings;
    ShaderDesc::ParserSubShader* subShader;
    YPassList* passes;
    ShaderDesc::ParserBasePass* pass;
    ShaderDesc::ParserGrabPass* grabPass;
    YStageList* stages;
    ShaderDesc::ParserTextureStage* stage;
    ShaderDesc::ParserSubProgramList* programs;
    ShaderDesc::ParserSubProgram* program;
}

%token SHADER PROPERTIES SUBSHADER CATEGORY PASS GRABPASS USEPASS FALLBACK DEPENDENCY CUSTOMEDITOR TAGS NAME LOD
%token RANGE TRUE FALSE BIND BINDCHANNELS PROGRAM SUBPROGRAM GPUPROGRAMID SETTEXTURE FLOAT VECTOR MATRIX
%token MATRIXHALF KEYWORDS CONSTBUFFER BINDCB SETBUFFER VECTORINT SCALARINT VECTORBOOL SCALARBOOL VECTORHALF
%token SCALARHALF VECTORSHORT SCALARSHORT
%token CULL ZWRITE ZTEST ALPHATEST ALPHATOMASK OFFSET COLORMASK BLEND BLENDOP STENCIL FOG COLOR LIGHTING
%token SEPARATESPECULAR MATERIAL AMBIENT DIFFUSE SPECULAR EMISSION SHININESS COLORMATERIAL
%token MODE DENSITY
%token REF READMASK WRITEMASK COMP COMPFRONT COMPBACK SPASS SFAIL SZFAIL PASSFRONT FAILFRONT ZFAILFRONT
%token PASSBACK FAILBACK ZFAILBACK
%token CONSTANTCOLOR COMBINE ONE QUAD DOUBLE LERP DOT3 DOT3RGBA LIGHTMAPMODE TEXGEN
%token <integer> CULL_MODE BLEND_FACTOR BLEND_OPERATION COMPARE_FUNCTION STENCIL_OP COLOR_MASK_BITS FOG_MODE
%token <integer> VERTEX_COMPONENT COMBINER_SOURCE TEXTURE_DIMENSION TEXGEN_MODE COLOR_MATERIAL_MODE
%token <text> IDENTIFIER STRING BRACKETED_NAME
%token <number> NUMBER

%type <properties> properties_opt property_list
%type <texts> attribute_list keyword_list
%type <integer> texture_options combiner combiner_source combiner_scale combiner_op bool_value
%type <tags> tag_list
%type <bindings> bind_list
%type <subShader> subshader
%type <passes> pass_list
%type <pass> pass
%type <grabPass> grab_pass_body
%type <stages> texture_stage_list
%type <stage> texture_stage stage_body
%type <programs> subprogram_list
%type <program> subprogram_body
%type <value> float_value blend_factor_value blend_op_value color_mask_value compare_value stencil_op_value
%type <value> cull_value switch_value
%type <color> color_value
%type <vector> vector_literal

%destructor { ReleaseScannerText($$); } <text>
%destructor { VexelDelete($$, kMemShader); } <properties> <texts> <tags> <bindings> <subShader> <pass> <grabPass>
%destructor { VexelDelete($$, kMemShader); } <stages> <stage> <program>
%destructor { DeletePassList($$); } <passes>
%destructor { DeleteSubProgramList($$); } <programs>

%start shader

%%

shader
    : SHADER STRING shader_begin '{' properties_opt properties_done shader_body '}'
        { ReleaseScannerText($2); VexelDelete($5, kMemShader); }
    ;

shader_begin
    : %empty
        {
            const char* name = $<text>0 != nullptr ? $<text>0 : "";
            SetCurrentShaderName(name);
            if (GetParseContext().shader != nullptr)
                GetParseContext().shader->name = name;
        }
    ;

properties_done
    : %empty
        {
            // The list object stays with its symbol (freed when the shader rule ends); its records move.
            if ($<properties>0 != nullptr && GetParseContext().shader != nullptr)
                GetParseContext().shader->properties = std::move(*$<properties>0);
        }
    ;

shader_body
    : %empty
    | shader_body category
    | shader_body subshader { GetParseContext().shader->subShaders.push_back($2); }
    | shader_body fallback_or_dependency
    | shader_body custom_editor
    ;

category_begin
    : %empty { CopyTopParserState(); }
    ;

category
    : CATEGORY '{' category_begin state_list shader_body '}' { PoppedState popped; }
    ;

subshader_begin
    : %empty { CopyTopParserState(); }
    ;

subshader
    : SUBSHADER '{' subshader_begin pass_list '}'
        {
            $$ = VexelNew<ParserSubShader>(kMemShader);
            $$->passes = std::move(*$4);
            VexelDelete($4, kMemShader);
            $$->tags = Top().tags;
            $$->lod = Top().lod;
            PoppedState popped;
        }
    ;

fallback_or_dependency
    : FALLBACK STRING { GetParseContext().shader->fallbackName = TakeText($2); }
    | FALLBACK STRING ',' NUMBER { GetParseContext().shader->fallbackName = TakeText($2); }
    | FALLBACK FALSE { GetParseContext().shader->fallbackOff = true; }
    | DEPENDENCY STRING '=' STRING
        {
            ShaderString dependency = TakeText($2);
            GetParseContext().shader->dependencies.push_back(std::make_pair(dependency, TakeText($4)));
        }
    ;

custom_editor
    : CUSTOMEDITOR STRING { GetParseContext().shader->customEditorName = TakeText($2); }
    ;

pass_list
    : state_list pass { $$ = VexelNew<YPassList>(kMemShader); $$->push_back($2); }
    | pass_list state_list pass { $$ = $1; $$->push_back($3); }
    ;

pass_begin
    : %empty { CopyTopParserState(); ClearProgramSlots(); }
    ;

pass
    : PASS '{' pass_begin state_list texture_stage_list '}'
        {
            ParserPass* pass = VexelNew<ParserPass>(kMemShader, Top());
            ParseContext& context = GetParseContext();
            for (int32_t i = 0; i < kProgramSlotCount; ++i)
            {
                pass->programs[i] = context.programSlots[i];
                context.programSlots[i] = nullptr;
            }
            pass->textureStages = std::move(*$5);
            VexelDelete($5, kMemShader);
            PoppedState popped;
            $$ = pass;
        }
    | GRABPASS '{' grab_pass_body '}' { $$ = $3; }
    | USEPASS STRING
        {
            ParserUsePass* pass = VexelNew<ParserUsePass>(kMemShader);
            pass->name = TakeText($2);
            $$ = pass;
        }
    ;

grab_pass_body
    : %empty { $$ = VexelNew<ParserGrabPass>(kMemShader); }
    | grab_pass_body TAGS '{' tag_list '}'
        { $$ = $1; MergeTagsKeepingExisting($$->tags, *$4); VexelDelete($4, kMemShader); }
    | grab_pass_body NAME STRING { $$ = $1; $$->name = TakeUpperText($3); }
    | grab_pass_body STRING { $$ = $1; $$->textureName = TakeText($2); }
    ;

properties_opt
    : %empty { $$ = nullptr; }
    | PROPERTIES '{' property_list '}' { $$ = $3; }
    ;

property_list
    : %empty { $$ = VexelNew<YPropertyList>(kMemShader); }
    | property_list attribute_list IDENTIFIER '(' STRING ',' COLOR ')' '=' vector_literal
        {
            $$ = $1;
            ParserProperty p = MakeProperty($2, $3, $5, kParserPropColor);
            std::memcpy(p.defaults, $10.v, sizeof(p.defaults));
            $$->push_back(std::move(p));
        }
    | property_list attribute_list IDENTIFIER '(' STRING ',' FLOAT ')' '=' vector_literal
        {
            $$ = $1;
            ParserProperty p = MakeProperty($2, $3, $5, kParserPropVector);
            std::memcpy(p.defaults, $10.v, sizeof(p.defaults));
            $$->push_back(std::move(p));
        }
    | property_list attribute_list IDENTIFIER '(' STRING ',' VECTOR ')' '=' vector_literal
        {
            $$ = $1;
            ParserProperty p = MakeProperty($2, $3, $5, kParserPropVector);
            std::memcpy(p.defaults, $10.v, sizeof(p.defaults));
            $$->push_back(std::move(p));
        }
    | property_list attribute_list IDENTIFIER '(' STRING ',' FLOAT ')' '=' NUMBER
        {
            $$ = $1;
            ParserProperty p = MakeProperty($2, $3, $5, kParserPropFloat);
            p.defaults[0] = $10;
            $$->push_back(std::move(p));
        }
    | property_list attribute_list IDENTIFIER '(' STRING ',' RANGE '(' NUMBER ',' NUMBER ')' ')' '=' NUMBER
        {
            $$ = $1;
            ParserProperty p = MakeProperty($2, $3, $5, kParserPropRange);
            p.defaults[0] = $15;
            p.defaults[1] = $9;
            p.defaults[2] = $11;
            $$->push_back(std::move(p));
        }
    | property_list attribute_list IDENTIFIER '(' STRING ',' TEXTURE_DIMENSION ')' '=' STRING
        {
            $$ = $1;
            ParserProperty p = MakeProperty($2, $3, $5, kParserPropTexture);
            p.defaultTexture = TakeText($10);
            p.textureDimension = $7;
            $$->push_back(std::move(p));
        }
    | property_list attribute_list IDENTIFIER '(' STRING ',' TEXTURE_DIMENSION ')' '=' STRING '{' texture_options '}'
        {
            $$ = $1;
            ParserProperty p = MakeProperty($2, $3, $5, kParserPropTexture);
            p.defaultTexture = TakeText($10);
            p.textureDimension = $7;
            $$->push_back(std::move(p));
        }
    ;

attribute_list
    : %empty { $$ = VexelNew<YTextList>(kMemShader); }
    | attribute_list BRACKETED_NAME { $$ = $1; $$->push_back(TakeText($2)); }
    ;

texture_options
    : %empty { $$ = 5; }
    | texture_options TEXTURE_DIMENSION { $$ = $2; }
    | texture_options TEXGEN TEXGEN_MODE { $$ = $1; AddMessage("Fixed function TexGen used; it doesn't do anything now", true); }
    | texture_options MATRIX BRACKETED_NAME
        {
            $$ = $1;
            AddMessage(FormatString("Fixed function texture matrix '%s' used; they don't do anything now", $3).c_str(), true);
            ReleaseScannerText($3);
        }
    | texture_options LIGHTMAPMODE { $$ = $1; }
    ;

tag_list
    : %empty { $$ = VexelNew<ShaderTagMap>(kMemShader); }
    | tag_list IDENTIFIER '=' IDENTIFIER { $$ = $1; SetTag($$, $2, $4); }
    | tag_list STRING '=' STRING { $$ = $1; SetTag($$, $2, $4); }
    ;

bind_list
    : BIND STRING ',' VERTEX_COMPONENT
        { $$ = VexelNew<ParserChannelBindings>(kMemShader); AddBinding(*$$, $2, $4, true); }
    | bind_list BIND STRING ',' VERTEX_COMPONENT { $$ = $1; AddBinding(*$$, $3, $5, true); }
    ;

state_list
    : %empty
    | state_list LOD NUMBER { ToInt($3, kIntMin, kIntMax, "LOD", Top().lod); }
    | state_list NAME STRING { Top().name = TakeUpperText($3); }
    | state_list TAGS '{' tag_list '}' { MergeTagsKeepingExisting(Top().tags, *$4); VexelDelete($4, kMemShader); }
    | state_list BINDCHANNELS '{' bind_list '}' { Top().channels.Merge(*$4); VexelDelete($4, kMemShader); }
    | state_list MATERIAL '{' material_list '}'
        {
            PoppedState popped;
            Top().matDiffuse = popped.state->matDiffuse;
            Top().matAmbient = popped.state->matAmbient;
            Top().matSpecular = popped.state->matSpecular;
            Top().matEmission = popped.state->matEmission;
            Top().shininess = popped.state->shininess;
        }
    | state_list FOG '{' fog_list '}'
        {
            PoppedState popped;
            Top().fogColor = popped.state->fogColor;
            Top().fogMode = popped.state->fogMode;
            Top().fogDensity = popped.state->fogDensity;
            Top().fogStart = popped.state->fogStart;
            Top().fogEnd = popped.state->fogEnd;
        }
    | state_list COLOR color_value { Top().color = C($3); }
    | state_list LIGHTING bool_value { Top().lighting = $3 != 0; }
    | state_list ALPHATOMASK switch_value { Top().alphaToMask = V($3); }
    | state_list ZTEST compare_value { Top().zTest = V($3); }
    | state_list ZTEST TRUE { Top().zTest = ParserValue(4); }
    | state_list ZTEST FALSE { Top().zTest = ParserValue(0); }
    | state_list ZWRITE switch_value { Top().zWrite = V($3); }
    | state_list COLORMATERIAL COLOR_MATERIAL_MODE { Top().colorMaterialMode = $3; }
    | state_list COLORMASK color_mask_value { Top().colorMask = V($3); }
    | state_list ALPHATEST compare_value float_value
        {
            // Comparison keywords are 1 to 8; a property reference gives 0.
            Top().alphaTestFunction = $3.id == -1 ? (int32_t)$3.value : 0;
            Top().alphaTestReference = V($4);
        }
    | state_list ALPHATEST TRUE float_value { Top().alphaTestFunction = 4; Top().alphaTestReference = V($4); }
    | state_list ALPHATEST FALSE { Top().alphaTestFunction = 0; }
    | state_list CULL cull_value { Top().cullMode = V($3); }
    | state_list CULL FALSE { Top().cullMode = ParserValue(0); }
    | state_list BLEND blend_factor_value blend_factor_value ',' blend_factor_value blend_factor_value
        {
            Top().srcBlend = V($3);
            Top().dstBlend = V($4);
            Top().srcBlendAlpha = V($6);
            Top().dstBlendAlpha = V($7);
        }
    | state_list BLEND blend_factor_value blend_factor_value
        {
            Top().srcBlend = Top().srcBlendAlpha = V($3);
            Top().dstBlend = Top().dstBlendAlpha = V($4);
        }
    | state_list BLEND FALSE
        {
            Top().srcBlend = Top().srcBlendAlpha = ParserValue(1);
            Top().dstBlend = Top().dstBlendAlpha = ParserValue(0);
        }
    | state_list BLENDOP blend_op_value ',' blend_op_value { Top().blendOp = V($3); Top().blendOpAlpha = V($5); }
    | state_list BLENDOP blend_op_value { Top().blendOp = Top().blendOpAlpha = V($3); }
    | state_list STENCIL '{' stencil_list '}'
        {
            PoppedState popped;
            for (int32_t i = 0; i < 3; ++i)
                Top().stencil[i] = popped.state->stencil[i];
            Top().stencilReadMask = popped.state->stencilReadMask;
            Top().stencilWriteMask = popped.state->stencilWriteMask;
            Top().stencilRef = popped.state->stencilRef;
        }
    | state_list SEPARATESPECULAR bool_value { Top().separateSpecular = $3 != 0; }
    | state_list OFFSET float_value ',' float_value { Top().offsetFactor = V($3); Top().offsetUnits = V($5); }
    | state_list GPUPROGRAMID NUMBER { ToInt($3, kIntMin, kIntMax, "GpuProgramID", Top().gpuProgramID); }
    | state_list PROGRAM STRING '{' subprogram_list '}' { SetProgramSlot($3, $5); }
    ;

fog_list
    : %empty { CopyTopParserState(); }
    | fog_list COLOR color_value { Top().fogColor = C($3); }
    | fog_list MODE FOG_MODE { Top().fogMode = $3; }
    | fog_list DENSITY float_value { Top().fogDensity = V($3); }
    | fog_list RANGE float_value ',' float_value { Top().fogStart = V($3); Top().fogEnd = V($5); }
    ;

material_list
    : %empty { CopyTopParserState(); }
    | material_list AMBIENT color_value { Top().matAmbient = C($3); }
    | material_list DIFFUSE color_value { Top().matDiffuse = C($3); }
    | material_list SPECULAR color_value { Top().matSpecular = C($3); }
    | material_list EMISSION color_value { Top().matEmission = C($3); }
    | material_list SHININESS float_value { Top().shininess = V($3); }
    ;

stencil_list
    : %empty { CopyTopParserState(); }
    | stencil_list REF float_value { Top().stencilRef = V($3); }
    | stencil_list READMASK float_value { Top().stencilReadMask = V($3); }
    | stencil_list WRITEMASK float_value { Top().stencilWriteMask = V($3); }
    | stencil_list COMP compare_value { Top().stencil[0].comp = V($3); }
    | stencil_list SPASS stencil_op_value { Top().stencil[0].pass = V($3); }
    | stencil_list SFAIL stencil_op_value { Top().stencil[0].fail = V($3); }
    | stencil_list SZFAIL stencil_op_value { Top().stencil[0].zFail = V($3); }
    | stencil_list COMPFRONT compare_value { Top().stencil[1].comp = V($3); }
    | stencil_list PASSFRONT stencil_op_value { Top().stencil[1].pass = V($3); }
    | stencil_list FAILFRONT stencil_op_value { Top().stencil[1].fail = V($3); }
    | stencil_list ZFAILFRONT stencil_op_value { Top().stencil[1].zFail = V($3); }
    | stencil_list COMPBACK compare_value { Top().stencil[2].comp = V($3); }
    | stencil_list PASSBACK stencil_op_value { Top().stencil[2].pass = V($3); }
    | stencil_list FAILBACK stencil_op_value { Top().stencil[2].fail = V($3); }
    | stencil_list ZFAILBACK stencil_op_value { Top().stencil[2].zFail = V($3); }
    ;

texture_stage_list
    : %empty { $$ = VexelNew<YStageList>(kMemShader); }
    | texture_stage_list texture_stage { $$ = $1; $$->push_back(*$2); VexelDelete($2, kMemShader); }
    ;

texture_stage
    : SETTEXTURE BRACKETED_NAME
        { $$ = VexelNew<ParserTextureStage>(kMemShader); $$->textureProperty = TakePropertyName($2); }
    | SETTEXTURE BRACKETED_NAME '{' stage_body '}' { $$ = $4; $$->textureProperty = TakePropertyName($2); }
    ;

stage_body
    : %empty { $$ = VexelNew<ParserTextureStage>(kMemShader); }
    | stage_body CONSTANTCOLOR color_value { $$ = $1; $$->constantColor = C($3); $$->constantColorSet = true; }
    | stage_body COMBINE combiner { $$ = $1; $$->colorCombiner = $$->alphaCombiner = (uint32_t)$3; }
    | stage_body COMBINE combiner ',' combiner
        {
            $$ = $1;
            $$->colorCombiner = (uint32_t)$3;
            $$->alphaCombiner = (uint32_t)$5 | 0x00040004u;
        }
    | stage_body MATRIX BRACKETED_NAME
        {
            $$ = $1;
            if (std::strcmp($3, "vexel_LightmapMatrix") == 0)
                $$->usesLightmapMatrix = true;
            else
                AddMessage(FormatString("Fixed function texture matrix '%s' used; they don't do anything now", $3).c_str(), true);
            ReleaseScannerText($3);
        }
    ;

combiner
    : combiner_source combiner_op combiner_source combiner_scale { $$ = (int32_t)Combiner($1, $2, $3, $4); }
    | combiner_source combiner_scale { $$ = (int32_t)Combiner($1, 0, 0, $2); }
    | combiner_source '*' combiner_source combiner_scale { $$ = (int32_t)Combiner($1, 1, $3, $4); }
    | combiner_source '*' combiner_source '+' combiner_source combiner_scale
        { $$ = (int32_t)Combiner($1, 0xA0 | $3, $5, $6); }
    | combiner_source '*' combiner_source '+' '-' combiner_source combiner_scale
        {
            $$ = (int32_t)Combiner($1, 0xA0 | $3, $6, $7);
            AddMessage("Support for SetTexture combiner *+- has been removed", true);
        }
    | combiner_source '*' combiner_source '-' combiner_source combiner_scale
        {
            $$ = (int32_t)Combiner($1, 0xA0 | $3, $5, $6);
            AddMessage("Support for SetTexture combiner *- has been removed", true);
        }
    ;

combiner_source
    : ONE '-' COMBINER_SOURCE { $$ = $3 | 8; }
    | COMBINER_SOURCE { $$ = $1; }
    ;

combiner_scale
    : %empty { $$ = 1; }
    | DOUBLE { $$ = 2; }
    | QUAD { $$ = 4; }
    ;

combiner_op
    : '+' { $$ = 2; }
    | '+' '-' { $$ = 2; AddMessage("Support for SetTexture combiner +- has been removed", true); }
    | '-' { $$ = 4; }
    | DOT3 { $$ = 2; AddMessage("Support for SetTexture combiner dot3 has been removed", true); }
    | DOT3RGBA { $$ = 2; AddMessage("Support for SetTexture combiner dot3rgba has been removed", true); }
    | LERP '(' COMBINER_SOURCE ')' { $$ = 0x80 | $3; }
    ;

subprogram_list
    : %empty { $$ = VexelNew<ParserSubProgramList>(kMemShader); }
    | subprogram_list SUBPROGRAM STRING '{' subprogram_filter subprogram_body '}'
        {
            $$ = $1;
            if ($6 != nullptr)
                $$->push_back($6);
            GetParseContext().skipSubProgram = false;
            ReleaseScannerText($3);
        }
    | subprogram_list SUBPROGRAM '{' subprogram_body '}'
        {
            $$ = $1;
            if ($4 != nullptr)
                $$->push_back($4);
            GetParseContext().skipSubProgram = false;
        }
    ;

subprogram_filter
    : %empty
        {
            if (IsProgramBlockForOtherAPI(GetParseContext().renderer, $<text>-1))
                GetParseContext().skipSubProgram = true;
        }
    ;

subprogram_body
    : %empty { $$ = GetParseContext().skipSubProgram ? nullptr : VexelNew<ParserSubProgram>(kMemShader); }
    | subprogram_body STRING
        {
            $$ = $1;
            ShaderString text = TakeText($2);
            if ($$ != nullptr)
                $$->programText = std::move(text);
        }
    | subprogram_body BIND STRING VERTEX_COMPONENT
        {
            $$ = $1;
            ParserChannelBindings ignored;
            AddBinding($$ != nullptr ? $$->channels : ignored, $3, $4, false);
        }
    | subprogram_body FLOAT NUMBER BRACKETED_NAME { $$ = $1; AddVector($$, kParamFloat, $3, $4, 1, false); }
    | subprogram_body VECTOR NUMBER BRACKETED_NAME { $$ = $1; AddVector($$, kParamFloat, $3, $4, 4, false); }
    | subprogram_body VECTOR NUMBER BRACKETED_NAME NUMBER { $$ = $1; AddVector($$, kParamFloat, $3, $4, $5, true); }
    | subprogram_body SCALARINT NUMBER BRACKETED_NAME { $$ = $1; AddVector($$, kParamInt, $3, $4, 1, false); }
    | subprogram_body VECTORINT NUMBER BRACKETED_NAME NUMBER { $$ = $1; AddVector($$, kParamInt, $3, $4, $5, true); }
    | subprogram_body SCALARBOOL NUMBER BRACKETED_NAME { $$ = $1; AddVector($$, kParamBool, $3, $4, 1, false); }
    | subprogram_body VECTORBOOL NUMBER BRACKETED_NAME NUMBER { $$ = $1; AddVector($$, kParamBool, $3, $4, $5, true); }
    | subprogram_body SCALARHALF NUMBER BRACKETED_NAME { $$ = $1; AddVector($$, kParamHalf, $3, $4, 1, false); }
    | subprogram_body VECTORHALF NUMBER BRACKETED_NAME NUMBER { $$ = $1; AddVector($$, kParamHalf, $3, $4, $5, true); }
    | subprogram_body SCALARSHORT NUMBER BRACKETED_NAME { $$ = $1; AddVector($$, kParamShort, $3, $4, 1, false); }
    | subprogram_body VECTORSHORT NUMBER BRACKETED_NAME NUMBER { $$ = $1; AddVector($$, kParamShort, $3, $4, $5, true); }
    | subprogram_body MATRIX NUMBER BRACKETED_NAME { $$ = $1; AddMatrix($$, kParamFloat, $3, $4, 4); }
    | subprogram_body MATRIX NUMBER BRACKETED_NAME NUMBER { $$ = $1; AddMatrix($$, kParamFloat, $3, $4, $5); }
    | subprogram_body MATRIXHALF NUMBER BRACKETED_NAME { $$ = $1; AddMatrix($$, kParamHalf, $3, $4, 4); }
    | subprogram_body MATRIXHALF NUMBER BRACKETED_NAME NUMBER { $$ = $1; AddMatrix($$, kParamHalf, $3, $4, $5); }
    | subprogram_body SETTEXTURE NUMBER BRACKETED_NAME TEXTURE_DIMENSION NUMBER
        { $$ = $1; AddTexture($$, $3, $4, $5, $6, true, true); }
    | subprogram_body SETTEXTURE NUMBER BRACKETED_NAME TEXTURE_DIMENSION
        { $$ = $1; AddTexture($$, $3, $4, $5, 0, true, false); }
    | subprogram_body SETTEXTURE BRACKETED_NAME TEXTURE_DIMENSION
        { $$ = $1; AddTexture($$, 0, $3, $4, 0, false, false); }
    | subprogram_body KEYWORDS '{' keyword_list '}'
        {
            $$ = $1;
            if ($$ != nullptr)
                for (const ShaderString& keyword : *$4)
                    $$->keywords.Enable(GetShaderKeywordIndex(keyword.c_str()));
            VexelDelete($4, kMemShader);
        }
    | subprogram_body CONSTBUFFER STRING NUMBER
        {
            $$ = $1;
            ParserConstantBuffer buffer;
            buffer.name = TakeText($3);
            if ($$ != nullptr && ToInt($4, 0, 65535, "Constant buffer size", buffer.size))
            {
                $$->constantBuffers.push_back(std::move(buffer));
                $$->openConstantBuffer = (int32_t)$$->constantBuffers.size() - 1;
            }
        }
    | subprogram_body BINDCB STRING NUMBER
        {
            $$ = $1;
            ParserConstantBufferBinding binding;
            binding.name = TakeText($3);
            if ($$ != nullptr && ToInt($4, 0, kIntMax, "Constant buffer index", binding.index))
                $$->constantBufferBindings.push_back(std::move(binding));
        }
    | subprogram_body SETBUFFER NUMBER BRACKETED_NAME
        {
            $$ = $1;
            ParserBufferParam buffer;
            buffer.name = TakeText($4);
            if ($$ != nullptr && ToInt($3, 0, kIntMax, "Buffer index", buffer.index))
                $$->bufferParams.push_back(std::move(buffer));
        }
    ;

keyword_list
    : %empty { $$ = VexelNew<YTextList>(kMemShader); }
    | keyword_list STRING { $$ = $1; $$->push_back(TakeText($2)); }
    ;

float_value
    : NUMBER { $$.value = $1; $$.id = -1; }
    | BRACKETED_NAME { $$.value = 0; $$.id = TakePropertyName($1); }
    ;

blend_factor_value
    : BRACKETED_NAME { $$.value = 0; $$.id = TakePropertyName($1); }
    | BLEND_FACTOR { $$.value = (float)$1; $$.id = -1; }
    ;

blend_op_value
    : BRACKETED_NAME { $$.value = 0; $$.id = TakePropertyName($1); }
    | BLEND_OPERATION { $$.value = (float)$1; $$.id = -1; }
    ;

color_mask_value
    : BRACKETED_NAME { $$.value = 0; $$.id = TakePropertyName($1); }
    | COLOR_MASK_BITS { $$.value = (float)$1; $$.id = -1; }
    | FALSE { $$.value = 0; $$.id = -1; }
    ;

compare_value
    : BRACKETED_NAME { $$.value = 0; $$.id = TakePropertyName($1); }
    | COMPARE_FUNCTION { $$.value = (float)$1; $$.id = -1; }
    ;

stencil_op_value
    : BRACKETED_NAME { $$.value = 0; $$.id = TakePropertyName($1); }
    | STENCIL_OP { $$.value = (float)$1; $$.id = -1; }
    ;

cull_value
    : BRACKETED_NAME { $$.value = 0; $$.id = TakePropertyName($1); }
    | CULL_MODE { $$.value = (float)$1; $$.id = -1; }
    ;

switch_value
    : BRACKETED_NAME { $$.value = 0; $$.id = TakePropertyName($1); }
    | TRUE { $$.value = 1; $$.id = -1; }
    | FALSE { $$.value = 0; $$.id = -1; }
    ;

bool_value
    : TRUE { $$ = 1; }
    | FALSE { $$ = 0; }
    ;

color_value
    : '(' float_value ',' float_value ',' float_value ',' float_value ')'
        { $$.c[0] = $2; $$.c[1] = $4; $$.c[2] = $6; $$.c[3] = $8; $$.id = -1; }
    | '(' float_value ',' float_value ',' float_value ')'
        { $$.c[0] = $2; $$.c[1] = $4; $$.c[2] = $6; $$.c[3].value = 1; $$.c[3].id = -1; $$.id = -1; }
    | BRACKETED_NAME
        {
            for (YValue& c : $$.c)
            {
                c.value = 0;
                c.id = -1;
            }
            $$.id = TakePropertyName($1);
        }
    ;

vector_literal
    : '(' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER ')' { $$.v[0] = $2; $$.v[1] = $4; $$.v[2] = $6; $$.v[3] = $8; }
    | '(' NUMBER ',' NUMBER ',' NUMBER ')' { $$.v[0] = $2; $$.v[1] = $4; $$.v[2] = $6; $$.v[3] = 1; }
    ;

%%

static int shaderdesc_yylex(SHADERDESC_YYSTYPE* value)
{
    ScannerToken token;
    int kind = ScanNextToken(token);
    value->integer = token.integer;
    if (kind == TOK_NUMBER)
        value->number = token.number;
    else if (kind == TOK_IDENTIFIER || kind == TOK_STRING || kind == TOK_BRACKETED_NAME)
        value->text = token.text;
    return kind;
}

static void shaderdesc_yyerror(const char* message)
{
    ReportParseError(message);
}

namespace ShaderDesc
{
int ParseShaderText()
{
    return shaderdesc_yyparse();
}
} // namespace ShaderDesc
