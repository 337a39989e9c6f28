/*
 * Maps class ids to the routines that assign description fields to audio objects. The lookup scans
 * a constant table, and registration passes straight on to the audio runtime.
 */
#include "Tools/DataBuild/AudioDataBuildClasses.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransfer.h"
#include "Tools/DataBuild/AssignFieldsOf.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

namespace
{
// The id and the template argument must name the same class, because AssignFieldsOf casts the
// object to that type unchecked.
const DataBuildClass kAudioClasses[] = {
    DataBuildClass{AudioManager::kClassID, &AssignFieldsOf<AudioManager>},
    DataBuildClass{AudioClip::kClassID, &AssignFieldsOf<AudioClip>},
    DataBuildClass{AudioSource::kClassID, &AssignFieldsOf<AudioSource>},
    DataBuildClass{AudioListener::kClassID, &AssignFieldsOf<AudioListener>},
    DataBuildClass{AudioLowPassFilter::kClassID, &AssignFieldsOf<AudioLowPassFilter>},
};
} // namespace

// The result points into the static table, so callers must not free it.
const DataBuildClass* FindAudioDataBuildClass(int32_t classID)
{
    for (const DataBuildClass& entry : kAudioClasses)
        if (entry.classID == classID)
            return &entry;
    return nullptr;
}

void RegisterAudioDataBuildClasses()
{
    RegisterAudioClasses();
}
