/*
 * Gathers facts about the device, the graphics hardware and the application, and posts them once
 * as a form. SendHardwareReport drives it: it checks the conditions, marks the report as done,
 * collects the values, builds the body and starts the request. The collected values are plain
 * data, so the body and the hash can be built from any filled HardwareReportValues without
 * touching the machine. The endpoint is the one shared setting, and it has to be in place before
 * sending.
 */
#include "Classes/HardwareReport.h"

#include <cstdio>
#include <cstring>
#include <sys/utsname.h>

#include "Classes/PlatformLayer.h"
#include "Classes/PreferenceStore.h"
#include "Runtime/Core/Hash/MD5.h"
#include "Runtime/Core/Utilities/CommandLine.h"
#include "Runtime/Core/Utilities/HexUtility.h"
#include "Runtime/GfxTypes/GraphicsCaps.h"
#include "Runtime/Objects/Screen/ScreenManager.h"
#include "Runtime/Objects/Settings/BuildSettings.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"
#include "Runtime/Player/WebRequest.h"

namespace
{
// Mixed into the hash so that the report shows where it came from; 28 characters.
constexpr char kReportSecret[] = "vexel-hardware-report-key-28";
// sizeof also counts the terminating zero, hence the subtraction.
static_assert(sizeof(kReportSecret) - 1 == 28, "the hash text has 28 characters");

// Made on first use and never deleted, so it can be used during static initialisation and still
// exists while other statics are destroyed at exit.
core::string& Endpoint()
{
    static core::string* endpoint = new core::string();
    return *endpoint;
}

// The range test must come first: strchr also finds the terminating zero, but a zero byte is
// already caught as a control. A blank is not reported here, because EscapeFormValue handles it
// before asking.
bool NeedsEscape(unsigned char c)
{
    return c < 0x20 || c > 0x7E || strchr("@&;:<>=?\"'/\\!#%+", c) != nullptr;
}

// The longest value, -9223372036854775808, takes 20 characters and the terminator, so 24 are
// enough.
core::string Decimal(int64_t value)
{
    char text[24];
    snprintf(text, sizeof(text), "%lld", (long long)value);
    return text;
}

// Bits 6, 11, 30 and 31 are always set, and bit 31 makes the returned number negative. With no
// build settings, no graphics features and a shader level of 0, bits 0 and 3 join them:
// 0xC0000849, which the body shows as -1073739703.
int32_t ComputeFlags(const BuildSettings* build, const GraphicsCaps& caps)
{
    uint32_t flags = (1u << 6) | (1u << 11) | (1u << 30) | (1u << 31);
    flags |= build != nullptr && build->isDebugBuild ? (1u << 1) : (1u << 0);
    if (build == nullptr || !build->hasShadows)
        flags |= 1u << 3;
    // gfx and bits run in parallel: entry i of one belongs to entry i of the other, so a new
    // feature needs a place in both and a larger count. The bit list skips 11, which is already
    // set above.
    const bool gfx[9] = {caps.hasAnisoFilter, caps.hasMipLevelBias,  caps.hasS3TC,
                         caps.has3DTextures,  caps.hasSRGBReadWrite, caps.hasComputeShaders,
                         caps.hasInstancing,  caps.hasTimerQuery,    caps.hasMipmappedRenderTextures};
    const int bits[9] = {8, 9, 10, 12, 13, 14, 15, 16, 17};
    for (int i = 0; i < 9; ++i)
        flags |= gfx[i] ? (1u << bits[i]) : 0u;
    // Only two bytes of the level count, and only whether they are zero: the lowest sets bit 24
    // and the third sets bit 25. A level of 0x00030000 sets just bit 25.
    const uint32_t value = (uint32_t)caps.shaderCapsLevel;
    flags |= (value & 0xFFu) != 0 ? (1u << 24) : 0u;
    flags |= ((value >> 16) & 0xFFu) != 0 ? (1u << 25) : 0u;
    return (int32_t)flags;
}
} // namespace

// Works byte by byte, so a multi-byte character becomes several escapes. "a b&c" gives "a+b%26c";
// a real plus sign becomes "%2b" and cannot be mistaken for a blank.
core::string EscapeFormValue(const core::string& value)
{
    static const char kDigits[] = "0123456789abcdef";
    core::string escaped;
    for (const char byte : value)
    {
        // Made unsigned so that bytes from 0x80 up give a digit index of 8 to 15 rather than a
        // negative one.
        const unsigned char c = (unsigned char)byte;
        if (c == ' ')
            escaped += '+';
        else if (NeedsEscape(c))
        {
            escaped += '%';
            escaped += kDigits[c >> 4];
            escaped += kDigits[c & 15];
        }
        else
            escaped += byte;
    }
    return escaped;
}

// With version "4.6 (Core) 535.1" and driver "535.1" the text is found at 11; the first 10
// characters are kept and the blank before the driver goes too, leaving "4.6 (Core)". Requiring
// position 2 or more means at least one character stays in front.
core::string RemoveDriverText(const core::string& version, const core::string& driver)
{
    if (driver.empty())
        return version;
    const size_t at = version.find(driver);
    if (at == core::string::npos || at < 2)
        return version;
    return version.substr(0, at - 1) + version.substr(at + driver.size());
}

// The fields are joined without separators in this exact order, so a receiver that recomputes the
// hash must join them the same way. The driver, the sizes and the application fields are not
// covered by it.
core::string HardwareReportHash(const HardwareReportValues& values)
{
    const core::string text = core::string(kReportSecret) + values.uuid + values.os + values.cpu +
                              values.renderer + values.vendor + values.version;
    uint8_t digest[16];
    ComputeMD5Digest(text.data(), text.size(), digest);
    return BytesToHexString(digest, sizeof(digest));
}

core::string BuildHardwareReportBody(const HardwareReportValues& values)
{
    char screen[48];
    snprintf(screen, sizeof(screen), "%u x %u", values.screenWidth, values.screenHeight);
    core::string body = "os=" + EscapeFormValue(values.os);
    body += "&cpu=" + EscapeFormValue(values.cpu);
    body += "&gfxname=" + EscapeFormValue(values.renderer);
    body += "&gfxvendor=" + EscapeFormValue(values.vendor);
    body += "&gfxversion=" + EscapeFormValue(values.version);
    body += "&gfxdriver=" + EscapeFormValue(values.driver);
    body += "&cpucount=" + Decimal(values.cpuCount);
    body += "&ram=" + Decimal(values.ramMB);
    body += "&vram=" + Decimal(values.vramMB);
    // The blanks in the size are escaped like any others: "1920 x 1080" is sent as "1920+x+1080".
    body += "&screen=" + EscapeFormValue(screen);
    body += "&platform=" + Decimal(values.platform);
    body += "&flags=" + Decimal(values.flags);
    body += "&hash=" + HardwareReportHash(values);
    body += "&appId=" + EscapeFormValue(values.appId);
    body += "&uuid=" + values.uuid;
    body += "&model=" + values.model;
    body += "&vexel=" + values.vexel;
    body += "&build=" + values.build;
    if (!values.projectId.empty())
        body += "&projectId=" + values.projectId;
    return body;
}

HardwareReportValues CollectHardwareReportValues()
{
    HardwareReportValues values;
    char os[256];
    snprintf(os, sizeof(os), "%s %s", GetSystemName(), GetSystemVersion());
    values.os = os;
    struct utsname name;
    // The machine name is read only after uname succeeds, since the structure is not initialised.
    values.cpu =
        uname(&name) == 0 && name.machine[0] != '\0' ? core::string(name.machine) : core::string("UNKNOWN");
    const GraphicsCaps& caps = GetGraphicsCaps();
    values.renderer = caps.rendererString;
    values.vendor = caps.vendorString;
    values.driver = caps.driverVersionDetail;
    // The driver must be set before this line, because its text is what gets cut out of the
    // version.
    values.version = RemoveDriverText(caps.versionString, values.driver);
    values.cpuCount = QueryProcessorCount();
    values.ramMB = GetPhysicalMemoryMB();
    values.vramMB = (int32_t)caps.videoMemoryMB;
    // Without a screen manager the size stays 0 by 0.
    if (ScreenManager* screen = GetScreenManagerPtr())
    {
        values.screenWidth = (uint32_t)screen->GetWidth();
        values.screenHeight = (uint32_t)screen->GetHeight();
    }
    const BuildSettings* build = GetBuildSettingsPtr();
    values.flags = ComputeFlags(build, caps);
    if (const PlayerSettings* settings = GetPlayerSettingsPtr())
    {
        values.appId = settings->bundleIdentifier;
        values.projectId = settings->cloudProjectId;
    }
    values.uuid = GetDeviceIdentifier();
    values.model = GetDeviceModel();
    values.vexel = kVexelVersionText;
    values.build = build != nullptr && !build->m_Version.empty() ? build->m_Version : core::string("0.0.0");
    return values;
}

void SetHardwareReportEndpoint(const core::string& url)
{
    Endpoint() = url;
}

// An address set in code wins over the command line; setting an empty one brings the command line
// back into use.
core::string GetHardwareReportEndpoint()
{
    return !Endpoint().empty() ? Endpoint() : GetFirstCommandLineValue("stats-url");
}

// The holder itself must not be null, and what it points to must be null or a request it owns: an
// earlier request is released before the new one takes its place. When a condition fails, the
// holder is left untouched.
void SendHardwareReport(WWW** holder)
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Nothing is sent to an address of our own choosing: no endpoint, no report.
    const core::string endpoint = GetHardwareReportEndpoint();
    if (endpoint.empty() || !IsInteractiveSession() || settings == nullptr ||
        !settings->GetSubmitAnalytics() || GetBoolPreference("StatsDone", false))
        return;
    // Before anything is sent: a report that fails is not tried again.
    SetBoolPreference("StatsDone", true);
    const core::string body = BuildHardwareReportBody(CollectHardwareReportValues());
    const WWW::Headers headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    if (*holder != nullptr)
        (*holder)->Release();
    *holder = WWW::Create(endpoint.c_str(), body.data(), (int32_t)body.size(), headers);
}
