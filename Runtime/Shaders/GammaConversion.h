#pragma once
// Conversion of colour components between gamma and linear space where values enter or leave a
// property sheet or block (alpha is never converted by the callers).

// c <= 0.04045: c / 12.92; below 1 the sRGB curve; from 1 on c^2.2.
float GammaToLinearSpace(float value);
// v <= 0: 0; small values linear; below 1 the sRGB curve; from 1 on v^0.45454547.
float LinearToGammaSpace(float value);
