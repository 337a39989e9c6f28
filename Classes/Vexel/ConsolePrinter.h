#pragma once
// The platform side of console output: where standard output cannot report a position (a pipe,
// a closed terminal), log text is mirrored into the system log as well.

// Writes the start-up line feed and installs the system-log hook when it is needed.
// Returns true when the hook was installed.
bool InstallPlatformConsolePrinter();
