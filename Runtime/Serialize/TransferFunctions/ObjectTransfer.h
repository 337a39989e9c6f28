/*
 * Connects a class's single Transfer routine to the six transfer kinds, in two ways. A class that
 * uses the macro gets member functions that run on *this, while an object library class gets a
 * table of functions that take an Object& and cast it down. Both ways end in TransferObject, which
 * passes the object to the transfer's TransferRoot; in the binary kinds and the remapper, that
 * calls the object's Transfer with the transfer itself as the argument.
 */
#pragma once
// Running an object's Transfer routine as its transfer operations do: the type-tree kinds put the
// fields under one "Base" node typed with the object's registered class name, the others run the
// fields directly.
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Runtime/Serialize/TransferFunctions/ObjectTransferOverrides.h"
#include "Runtime/Serialize/TransferFunctions/PPtrRemapper.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWriter.h"
#include "Runtime/Serialize/TransferFunctions/SwappedBinaryReader.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeMatchingReader.h"

// T is the static type at the call, and it selects the Transfer that runs. Passing an object
// through a reference to its base class would therefore run the base's field list.
template <class T, class TransferFunction> void TransferObject(T& object, TransferFunction& transfer)
{
    // The binary readers, the writer and the remapper ignore the name given here.
    transfer.TransferRoot(object, object.GetClassName());
}

// The routine table of a class of the object library (see ObjectTransferRoutines in Object.h).
template <class T> const ObjectTransferRoutines& GetObjectTransferRoutinesOf()
{
    // Entries are matched to the table's members by position, so their order must follow the
    // declaration of ObjectTransferRoutines. Each T has its own table, set up once. The
    // static_cast is unchecked, so the caller must pass an object that really is a T.
    static const ObjectTransferRoutines routines = {
        [](Object& object, SequentialBinaryWriter& transfer)
        { TransferObject(static_cast<T&>(object), transfer); },
        [](Object& object, SequentialBinaryReader& transfer)
        { TransferObject(static_cast<T&>(object), transfer); },
        [](Object& object, PPtrRemapper& transfer) { TransferObject(static_cast<T&>(object), transfer); },
        [](Object& object, TypeTreeBuilder& transfer) { TransferObject(static_cast<T&>(object), transfer); },
        [](Object& object, SwappedBinaryReader& transfer)
        { TransferObject(static_cast<T&>(object), transfer); },
        [](Object& object, TypeTreeMatchingReader& transfer)
        { TransferObject(static_cast<T&>(object), transfer); },
    };
    // The table has static storage, so its address can be kept after the call.
    return routines;
}

// Installs the routines of Object, EditorExtension, the manager bases and NamedObject. Runs at static
// initialisation of every program that transfers; calling it again changes nothing.
void InstallObjectModelTransferRoutines();

// Inside each member *this has the type ClassName, so TransferObject deduces the class without a
// cast. A derived class that does not declare and implement its own set inherits these, and its
// objects then run only the fields of ClassName's Transfer. The definitions are not inline, so
// expanding the macro for one class in two source files would define the members twice. The
// class's Transfer must be defined where the macro is used, so that it can be instantiated for all
// six kinds.
#define IMPLEMENT_OBJECT_TRANSFERS(ClassName)                                                                \
    void ClassName::TransferWrite(SequentialBinaryWriter& transfer)                                          \
    {                                                                                                        \
        TransferObject(*this, transfer);                                                                     \
    }                                                                                                        \
    void ClassName::TransferRead(SequentialBinaryReader& transfer)                                           \
    {                                                                                                        \
        TransferObject(*this, transfer);                                                                     \
    }                                                                                                        \
    void ClassName::TransferRemapReferences(PPtrRemapper& transfer)                                          \
    {                                                                                                        \
        TransferObject(*this, transfer);                                                                     \
    }                                                                                                        \
    void ClassName::TransferBuildTypeTree(TypeTreeBuilder& transfer)                                         \
    {                                                                                                        \
        TransferObject(*this, transfer);                                                                     \
    }                                                                                                        \
    void ClassName::TransferReadSwapped(SwappedBinaryReader& transfer)                                       \
    {                                                                                                        \
        TransferObject(*this, transfer);                                                                     \
    }                                                                                                        \
    void ClassName::TransferReadConverted(TypeTreeMatchingReader& transfer)                                  \
    {                                                                                                        \
        TransferObject(*this, transfer);                                                                     \
    }
