#pragma once
// The field assignment routine of a class a description may name (DataBuildClass::assignFields).
#include "Runtime/Objects/BaseClasses/Object.h"
#include "Tools/DataBuild/TextFieldAssigner.h"

template <class T> void AssignFieldsOf(Object& object, TextFieldAssigner& assigner)
{
    assigner.TransferRoot(static_cast<T&>(object), object.GetClassName());
}
