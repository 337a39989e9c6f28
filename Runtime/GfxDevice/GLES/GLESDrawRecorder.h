#pragma once
// The OpenGL ES side of the frame records (DrawRecords.h): the draw entry points of the API's table
// are wrapped, and each draw of a recorded frame first reads back from GL what it will draw with.
class GLESApi;

// Wraps the draw entry points of the API (once per API; the process records through the last one).
void InstallGLESDrawRecorder(GLESApi& api);
