#pragma once
// The main camera: the first enabled Camera on a GameObject tagged MainCamera, searching the
// tagged active GameObjects oldest first. Null when there is none.
class Component;

Component* FindMainCamera();
