/*
 * Fills a gradient with its white, opaque default and repairs key counts after a read, so that
 * code walking the keys finds two to eight of each kind.
 */
#include "Runtime/Core/Math/Gradient.h"

#include "Runtime/Core/Logging/LogAssert.h"

Gradient::Gradient() : m_NumColorKeys(2), m_NumAlphaKeys(2)
{
    // Unused slots are zeroed too, because Transfer passes all eight of them whatever the counts
    // say.
    for (int i = 0; i < kMaxKeys; ++i)
    {
        m_Keys[i] = PackedColorRGBA(0, 0, 0, 0);
        m_ColorTimes[i] = 0;
        m_AlphaTimes[i] = 0;
    }
    m_Keys[0] = PackedColorRGBA(255, 255, 255, 255);
    m_Keys[1] = PackedColorRGBA(255, 255, 255, 255);
    m_ColorTimes[1] = 65535;
    m_AlphaTimes[1] = 65535;
}

void Gradient::ValidateKeyCounts()
{
    // A count of 0 or 1 becomes a constant colour: key 0 is copied to key 1 and the pair spans 0
    // to 65535. Alpha is left alone here because its keys have their own count.
    if (m_NumColorKeys < 2)
    {
        m_NumColorKeys = 2;
        m_Keys[1].r = m_Keys[0].r;
        m_Keys[1].g = m_Keys[0].g;
        m_Keys[1].b = m_Keys[0].b;
        m_ColorTimes[0] = 0;
        m_ColorTimes[1] = 65535;
    }
    if (m_NumAlphaKeys < 2)
    {
        m_NumAlphaKeys = 2;
        m_Keys[1].a = m_Keys[0].a;
        m_AlphaTimes[0] = 0;
        m_AlphaTimes[1] = 65535;
    }
    // There are only eight keys: a larger stored count would make every user read past them.
    if (m_NumColorKeys > kMaxKeys)
    {
        ErrorString(FormatString("Gradient has %d colour keys but can hold only %d; using %d",
                                 (int)m_NumColorKeys, kMaxKeys, kMaxKeys)
                        .c_str());
        m_NumColorKeys = kMaxKeys;
    }
    if (m_NumAlphaKeys > kMaxKeys)
    {
        ErrorString(FormatString("Gradient has %d alpha keys but can hold only %d; using %d",
                                 (int)m_NumAlphaKeys, kMaxKeys, kMaxKeys)
                        .c_str());
        m_NumAlphaKeys = kMaxKeys;
    }
}
