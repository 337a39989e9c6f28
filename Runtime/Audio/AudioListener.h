#pragma once
// AudioListener (class 81): the ear. It hands its position, velocity and orientation to the kit's
// listener 0 and joins the DSPs of the effect components on its game object to "FX_IgnoreVol".
#include <cstdint>

#include "Runtime/Audio/AudioSource.h"

class AudioListener : public AudioBehaviour
{
public:
    static constexpr int32_t kClassID = ClassID::AudioListener;

    explicit AudioListener(MemoryLabel label, ObjectCreationMode mode = kCreateObjectDefault);
    ~AudioListener() override;
    int32_t GetClassID() const override { return kClassID; }
    DECLARE_OBJECT_TRANSFERS()
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        AudioBehaviour::Transfer(transfer);
    }

    void Update() override;
    void FixedUpdate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    void UpdateAttributes();
    void ReattachFilters();
    void ReleaseFilterDSPs();

    const Vector3f& GetLastPosition() const { return m_LastPosition; }
    const Matrix4x4f& GetWorldToLocalMatrix() const { return m_WorldToLocal; }

    AudioListNode<AudioListener> m_Node;

    static void RegisterClass();
    static void RegisterClassCallbacksEntry();

private:
    Vector3f m_LastPosition{0, 0, 0};
    int32_t m_UpdateMode = 0;
    Matrix4x4f m_WorldToLocal;
};
