#pragma once
// The Metal side of the frame records (DrawRecords.h): each command buffer of a recorded frame is read
// out as it is committed (the Metal layer's draw read-out), in the records' vocabulary, with engine
// texture ids and the device's shader channels.

// Installs the layer's commit observer for the device alive (GfxDeviceMetal::Alive).
void InstallMetalDrawRecorder();
