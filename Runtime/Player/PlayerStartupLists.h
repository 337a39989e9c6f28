#pragma once
// The registration lists of the classes and modules compiled into this player.

// RegisterClassCallbacks for every engine class, in a fixed order; run just before
// InitializeClasses.
void RegisterAllClasses();
// Each module's registration function; run once, by the first run of the module callback lists.
void RegisterAllModules();
