#pragma once
// The natives of the managed Event, GUI, GUILayoutUtility, GUIStyleState, RectOffset, GUIStyle and
// GUIUtility. Event, GUIStyleState, RectOffset and GUIStyle keep their native record in the first
// field after the object header; GUIContent is read as {text, image, tooltip} in that order.
#include <cstdint>

struct GUIContent;
struct InputEvent;

void RegisterIMGUIBindings();

namespace IMGUIBindings
{
// The shared record of the last conversion; a null content warns and reads as empty.
const GUIContent& ContentFromManaged(void* managedContent);
// Whether the record was made by a managed wrapper's Init (and so is freed by its Cleanup).
bool IsOwnedRecord(const void* record);
} // namespace IMGUIBindings
