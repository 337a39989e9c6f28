/*
 * Stores one replaceable callback, which is null until it is set.
 */
#include "Runtime/Camera/CameraGIStep.h"

namespace
{
CameraGIStep gStep = nullptr;
}

void SetCameraGIStep(CameraGIStep step)
{
    gStep = step;
}

CameraGIStep GetCameraGIStep()
{
    return gStep;
}
