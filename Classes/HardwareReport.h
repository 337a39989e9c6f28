#pragma once
// The once-per-installation hardware report: a form POST describing the device, the system and the
// graphics hardware, sent through a web request to the statistics endpoint. The endpoint is a setting
// ("-stats-url"); it is empty by default, and then nothing is sent and "StatsDone" stays unset.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

class WWW;

struct HardwareReportValues
{
    core::string os, cpu, renderer, vendor, version, driver;
    int32_t cpuCount = 0;
    int32_t ramMB = 0;
    int32_t vramMB = 0;
    uint32_t screenWidth = 0;
    uint32_t screenHeight = 0;
    int32_t platform = 8;
    int32_t flags = 0;
    core::string appId, uuid, model, vexel, build, projectId;
};

// Blank as "+", controls, bytes above 0x7E and the form's special characters as "%xx".
core::string EscapeFormValue(const core::string& value);
// The driver text and the character before it leave the version text when found at position 2 or more.
core::string RemoveDriverText(const core::string& version, const core::string& driver);
// 32 lower-case hexadecimal digits of the MD5 of the fixed text and the unescaped facts.
core::string HardwareReportHash(const HardwareReportValues& values);
// The form body in its fixed field order; the version is used as given (driver already removed).
core::string BuildHardwareReportBody(const HardwareReportValues& values);
// This machine's facts, the graphics capabilities and the settings.
HardwareReportValues CollectHardwareReportValues();

// The address set here, else the "-stats-url" value of the command line; empty: none.
void SetHardwareReportEndpoint(const core::string& url);
core::string GetHardwareReportEndpoint();
// Sends the report when the run is interactive, the player settings allow it, an endpoint is set and
// "StatsDone" is not yet true; the request is kept in the holder.
void SendHardwareReport(WWW** holder);
