#pragma once
// Reachability scan for unloading unused assets: which instances of one class can be reached
// from the static fields and from given roots. The collector's lock is held from the scan's
// beginning to its end.
#include <cstdint>

#include "Platform/Zeptoc/Metadata.h"

namespace zeptoc
{
struct LivenessState;

using LivenessReportCallback = void (*)(Object** objects, int32_t count, void* userData);
using LivenessHook = void (*)();

// maxCount is the number of objects the caller expects; work lists are sized for at least 1000.
LivenessState* BeginLiveness(const Class* filterClass, int32_t maxCount, LivenessReportCallback report,
                             void* userData, LivenessHook afterHook, LivenessHook beforeHook);
void MarkLivenessFromStatics(LivenessState* state);
void MarkLivenessFromRoot(Object* root, LivenessState* state);
// Flushes the last reports, clears the marks, releases the lock, runs afterHook, frees the state.
void EndLiveness(LivenessState* state);
} // namespace zeptoc
