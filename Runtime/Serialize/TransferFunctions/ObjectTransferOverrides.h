#pragma once
// The six transfer operations a persistent class of a library above serialization overrides, each
// running the class's one Transfer routine in its kind. Declare them in the class body with
// DECLARE_OBJECT_TRANSFERS() and define them in one source file with IMPLEMENT_OBJECT_TRANSFERS(Class)
// (TransferFunctions/ObjectTransfer.h).
#include "Runtime/Objects/BaseClasses/TransferFunctionsFwd.h"

#define DECLARE_OBJECT_TRANSFERS()                                                                           \
    void TransferWrite(SequentialBinaryWriter& transfer) override;                                           \
    void TransferRead(SequentialBinaryReader& transfer) override;                                            \
    void TransferRemapReferences(PPtrRemapper& transfer) override;                                           \
    void TransferBuildTypeTree(TypeTreeBuilder& transfer) override;                                          \
    void TransferReadSwapped(SwappedBinaryReader& transfer) override;                                        \
    void TransferReadConverted(TypeTreeMatchingReader& transfer) override;
