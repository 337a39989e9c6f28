/*
 * Walks the tagged active GameObjects with a callback that returns true to continue and false to
 * stop at the first match.
 */
#include "Runtime/Objects/GameObject/FindMainCamera.h"

#include "Runtime/Objects/Behaviours/Behaviour.h"
#include "Runtime/Objects/GameObject/GameObject.h"

Component* FindMainCamera()
{
    Component* found = nullptr;
    ForEachActiveGameObject(kTaggedActiveGameObjects,
                            [&found](GameObject& go)
                            {
                                // The list mixes all tags other than the untagged one, so the tag
                                // still has to be compared.
                                if (go.GetTag() != GameObject::kMainCameraTag)
                                    return true;
                                for (int32_t i = 0; i < go.GetComponentCount(); ++i)
                                {
                                    if (go.GetComponentClassIDAtIndex(i) != ClassID::Camera)
                                        continue;
                                    const Behaviour* camera =
                                        dynamic_pptr_cast<Behaviour>(go.GetComponentAtIndex(i));
                                    // A disabled camera does not end the search: later components
                                    // of the same GameObject are tried, then the next GameObject.
                                    if (camera != nullptr && camera->GetEnabled())
                                    {
                                        found = go.GetComponentAtIndex(i);
                                        return false;
                                    }
                                }
                                return true;
                            });
    return found;
}
