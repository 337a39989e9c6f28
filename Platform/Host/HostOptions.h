#pragma once
// The host's own command-line options, checked once before anything starts. The engine's options
// (-data, -persistent, ...) are read by the engine's command line; these only shape the host.
#include <string>

struct HostOptions
{
    // Stop after this many rendered main-display frames; -1 runs until a quit.
    long frames = -1;
    // Empty: no captures.
    std::string captureFolder;
    long captureEvery = 60;
    int windowWidth = 1280;
    int windowHeight = 720;
    bool batchmode = false;
    // Empty: no scripted input.
    std::string inputFile;
    // Empty: the default folders.
    std::string dataFolder;
    std::string persistentFolder;
};

// Reads -frames, -capture, -capture-every, -window, -input, -data, -persistent and -batchmode from the
// argument vector; of an option given more than once the last one counts. False with the reason in
// error when a value is out of range; the vector itself was checked for unknown options and for missing
// and empty values before.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

// Makes the capture folder (and its parents) when missing. False with the reason in error when it
// cannot be made or is not a writable folder.
bool PrepareCaptureFolder(const std::string& folder, std::string& error);

// Makes a relative persistent folder absolute against the working folder (the engine later opens its
// files from other folders) and makes it with its parents when missing. False with the reason in error
// when it cannot be made or is not a writable folder.
bool PreparePersistentFolder(std::string& folder, std::string& error);

// "frame_NNNNN.png" inside the folder; the frame number is the only variable part, so no capture can
// land outside the folder.
std::string CaptureFilePath(const std::string& folder, long frame);
