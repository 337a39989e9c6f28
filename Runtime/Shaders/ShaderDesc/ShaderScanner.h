#pragma once
// The shader description scanner: longest-match tokens with nine start states, case-insensitive
// keywords, number, text and bracketed-name values, a line counter, and the "#LINE", "#WARNING"
// and "#ERROR" directives. Its state is process-global and reset by every ScanBegin.
#include <cstddef>
#include <cstdint>

class BaseAllocator;

namespace ShaderDesc
{
enum ScannerState : int32_t
{
    kScanInitial = 0,
    kScanTextureStage,
    kScanFog,
    kScanColorMaterial,
    kScanStencil,
    kScanTexGen,
    kScanBind,
    kScanCompare,
    kScanColorMask,
    kScanStateCount,
};

struct ScannerToken
{
    int32_t integer = 0;
    float number = 0.0f;
    // Identifiers, strings and bracketed names; released with ReleaseScannerText by the consumer.
    char* text = nullptr;
};

// Copies the text; false (with a parse error reported) when the copy cannot be made.
bool ScanBegin(const char* text, size_t length);
// 0 at the end of input (also after a fatal text error), a character code, or a token kind.
int ScanNextToken(ScannerToken& value);
void ScanEnd();
int32_t ScanCurrentLine();
int32_t ScanCurrentState();

// Token texts come from this allocator for one parse (null: the Shader label's heap).
void SetScannerStringAllocator(BaseAllocator* allocator);
char* AllocateScannerText(const char* text, size_t length);
void ReleaseScannerText(char* text);
} // namespace ShaderDesc
