// The immediate-mode GUI family of the engine library.
#include "ManagedAPI/GUI/GUIControls.h"
#include "ManagedAPI/GUI/GUIEvent.h"
#include "ManagedAPI/GUI/GUILayout.h"
#include "ManagedAPI/GUI/GUIStyles.h"
#include "ManagedAPI/VexelEngineAssembly.h"

namespace VexelEngine
{
void RegisterGUIClasses(zeptoc::Image* image)
{
    RegisterGUIEventClasses(image);
    RegisterGUIStyleClasses(image);
    RegisterGUIControlClasses(image);
    RegisterGUILayoutClasses(image);
}
} // namespace VexelEngine
