#pragma once
// Colour gradient storage: up to eight colour keys and eight alpha keys sharing eight packed colours
// (r, g, b of key i are colour key i, its a is alpha key i), each kind with its own times and count.
// Times are 16-bit fractions of the gradient's length: 0 the start, 65535 the end.
#include <cstdint>

#include "Runtime/Core/Math/Color.h"
#include "Runtime/Core/Math/TransferMetaFlags.h"

class Gradient
{
public:
    static constexpr int kMaxKeys = 8;

    PackedColorRGBA m_Keys[kMaxKeys];
    uint16_t m_ColorTimes[kMaxKeys];
    uint16_t m_AlphaTimes[kMaxKeys];
    uint8_t m_NumColorKeys;
    uint8_t m_NumAlphaKeys;

    // White and opaque from start to end: two colour keys and two alpha keys.
    Gradient();
    ~Gradient() = default;

    // What a stored gradient needs after reading: at least two keys of each kind, and no more than
    // the eight there is room for. Logs when a stored count is out of range.
    void ValidateKeyCounts();

    // A script field of this type is stored under this name.
    static const char* GetTypeString() { return "GradientNEW"; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        static const char* const kKeyNames[kMaxKeys] = {"key0", "key1", "key2", "key3",
                                                        "key4", "key5", "key6", "key7"};
        static const char* const kColorTimeNames[kMaxKeys] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                              "ctime4", "ctime5", "ctime6", "ctime7"};
        static const char* const kAlphaTimeNames[kMaxKeys] = {"atime0", "atime1", "atime2", "atime3",
                                                              "atime4", "atime5", "atime6", "atime7"};
        for (int i = 0; i < kMaxKeys; ++i)
            transfer.Transfer(m_Keys[i], kKeyNames[i], kMathMetaHideInEditor);
        for (int i = 0; i < kMaxKeys; ++i)
            transfer.Transfer(m_ColorTimes[i], kColorTimeNames[i], kMathMetaHideInEditor);
        for (int i = 0; i < kMaxKeys; ++i)
            transfer.Transfer(m_AlphaTimes[i], kAlphaTimeNames[i], kMathMetaHideInEditor);
        transfer.Transfer(m_NumColorKeys, "m_NumColorKeys", kMathMetaHideInEditor);
        transfer.Transfer(m_NumAlphaKeys, "m_NumAlphaKeys", kMathMetaHideInEditor);
        transfer.Align();
        if (transfer.IsReading())
            ValidateKeyCounts();
    }
};
