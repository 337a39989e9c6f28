#pragma once
// Registers the native side of the engine library's object, component, game-object, transform,
// coroutine and scriptable-object calls.
void RegisterCoreObjectBindings();
