#pragma once
// EditorExtension: the common base of game objects, components and named assets. It adds no
// field and no operation of its own.
#include "Runtime/Objects/BaseClasses/Object.h"

class EditorExtension : public Object
{
public:
    static constexpr int32_t kClassID = ClassID::EditorExtension;

    explicit EditorExtension(MemoryLabel label);
    ~EditorExtension() override;
    int32_t GetClassID() const override { return kClassID; }

    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Object::Transfer(transfer);
    }

    static void RegisterClass();
    static Object* Produce(MemoryLabel label, ObjectCreationMode mode);
};
