/*
 * Turns a culled light's instance ID back into a live light, and empties the cull list for reuse.
 */
#include "Runtime/Lighting/ActiveLights.h"

#include "Runtime/Lighting/Light.h"

Light* ActiveLight::GetLight() const
{
    Object* object = Object::IDToPointer(lightInstanceID);
    // The class check guards the static_cast: an ID naming another kind of object gives null.
    return object != nullptr && object->IsDerivedFromClassID(Light::kClassID) ? static_cast<Light*>(object)
                                                                              : nullptr;
}

void ActiveLights::Clear()
{
    lights.resize_uninitialized(0);
    hasMainLight = false;
    numDirectionalLights = numOnScreenSpotLights = numOnScreenPointLights = 0;
    numOffScreenSpotLights = numOffScreenPointLights = 0;
    hasShadowedDirectionalLight = false;
}
