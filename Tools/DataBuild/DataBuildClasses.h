#pragma once
// The classes a description may name, and the data builder's start-up and shutdown of the object
// system with those classes registered.
#include <cstdint>

class Object;
class TextFieldAssigner;

struct DataBuildClass
{
    int32_t classID;
    // Runs the class's Transfer routine with the assigner.
    void (*assignFields)(Object& object, TextFieldAssigner& assigner);
};

// Null when descriptions may not name the class.
const DataBuildClass* FindDataBuildClass(int32_t classID);

// Fresh object system, the classes registered and initialised, their transfer routines installed.
void InitializeDataBuildClasses();
// Deletes every live object, then releases the class tables and the object system.
void CleanupDataBuildClasses();
