/*
 * Starts an operation as queued, with a default time slice that needs no extra frames.
 */
#include "Runtime/Serialize/Loading/PreloadManagerOperation.h"

PreloadManagerOperation::PreloadManagerOperation()
    : m_Status(kPreloadOperationQueued), m_Priority(0), m_Progress(0.0f), m_ThreadWaitsForIntegration(false)
{
}

bool PreloadManagerOperation::IntegrateTimeSliced(int32_t)
{
    return true;
}
