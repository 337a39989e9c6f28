#pragma once
// The fields of a script component's managed instance, given in its description with the same
// "field = value" lines as its own fields: "m_Speed = 2.5", "m_Name = \"ship\"", "m_Waypoints[3] = 4",
// "m_Target = &12". The lines that name no field of the component itself belong to its script. Once
// every object of the file has its own fields (the script asset its class names), the component's
// instance is made for the script's class and each line's value is checked against the type of the
// field it names and stored into the instance; the writer then stores the instance's fields.
// Values: bool, every integer and floating-point type (finite, within the type), enumerations (as
// their number), strings, engine object references, and arrays and lists of those, element by
// element; a field not named keeps the value the class gives a new instance.
#include <cstdint>
#include <string>
#include <vector>

#include "Tools/DataBuild/TextDescription.h"

class Object;
class TextReferenceResolver;

// Whether the object is a script component, whose description may give script fields.
bool IsScriptComponent(const Object& object);

// The instance ID its m_Script holds; 0 for none.
int32_t ScriptInstanceIDOf(const Object& behaviour);

// Splits a script component's lines: native ones name a field of the component itself.
void SplitScriptFieldSources(Object& behaviour, const std::vector<FieldAssignment>& fields,
                             std::vector<FieldAssignment>& native, std::vector<FieldAssignment>& script);

// Makes the instance for the component's script and stores the values. False, with one error per
// bad line ("<source>:<line>: ..."), for a value that does not fit its field's type, a line that
// names no stored field of the script class, or script lines without a script of this file whose
// class is loaded. A component without script lines whose class is not loaded, or whose script is
// in another file, is left without instance.
bool ApplyScriptFieldSources(Object& behaviour, const std::vector<FieldAssignment>& fields,
                             bool scriptInThisFile, TextReferenceResolver& resolver,
                             const std::string& sourcePath, DescriptionErrors& errors);

// For one build: installs the well-known managed classes the script transfers need when the running
// managed runtime has an engine assembly and no table is installed; takes them back at the end.
class ScriptFieldBuildScope
{
public:
    ScriptFieldBuildScope();
    ~ScriptFieldBuildScope();
    ScriptFieldBuildScope(const ScriptFieldBuildScope&) = delete;
    ScriptFieldBuildScope& operator=(const ScriptFieldBuildScope&) = delete;

private:
    bool m_Installed = false;
};
