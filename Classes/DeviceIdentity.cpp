// Device identity and OS version: this machine's own facts, read once and kept.
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/utsname.h>
#include <unistd.h>

#include "Classes/PlatformLayer.h"
#include "Platform/Host/Host.h"
#include "Runtime/Core/Hash/MD5.h"
#include "Runtime/Objects/Settings/PlayerSettings.h"

namespace
{
OSVersionFlags gOSVersion;

// Each field starts at a value meaning "not read yet": a false flag, 0, -1 or an empty string. The
// getters below test for that value, fill the field on first use and return pointers into these
// strings, so a string must not be reassigned once it has been handed out.
struct DeviceCache
{
    std::string model;
    bool modelRead = false;
    int32_t generation = 0;
    float dpi = -1.0f;
    int32_t processors = -1;
    std::string vendor;
    std::string device;
    std::string systemName;
    std::string systemVersion;
    bool systemRead = false;
};
DeviceCache gDevice;

// Compares just the prefix's own length. The comma in "iPhone3," matters: "iPhone3,1" matches,
// while "iPhone35,1" does not.
bool Begins(const char* model, const char* prefix)
{
    return std::strncmp(model, prefix, std::strlen(prefix)) == 0;
}

// The number after the comma.
int NumberAfterComma(const char* model)
{
    // "iPad4,5" gives 5. A model without a comma gives 0, which also passes the upper-bound tests
    // such as n <= 2.
    const char* comma = std::strchr(model, ',');
    return comma != nullptr ? std::atoi(comma + 1) : 0;
}

void ReadSystem()
{
    if (gDevice.systemRead)
        return;
    // Set before the call, so a failing uname is not tried again and both strings stay empty.
    gDevice.systemRead = true;
    struct utsname name;
    if (uname(&name) == 0)
    {
        gDevice.systemName = name.sysname;
        gDevice.systemVersion = name.release;
    }
}
} // namespace

OSVersionFlags& GetOSVersionFlags()
{
    return gOSVersion;
}

const char* GetDeviceModel()
{
    // A flag and not a test for an empty string, so an empty name from the host is kept too.
    if (!gDevice.modelRead)
    {
        gDevice.model = HostGetMachineName();
        gDevice.modelRead = true;
    }
    return gDevice.model.c_str();
}

// Exact models are tested before the family prefixes at the end; moved up, those would swallow the
// specific entries. A null or unfamiliar model gives 0.
int32_t DeviceGenerationFromModel(const char* m)
{
    if (m == nullptr)
        return 0;
    const int n = NumberAfterComma(m);
    if (std::strcmp(m, "iPhone2,1") == 0)
        return 3;
    if (Begins(m, "iPhone3,"))
        return 8;
    if (Begins(m, "iPhone4,"))
        return 11;
    if (Begins(m, "iPhone5,"))
        return n <= 2 ? 13 : 17;
    if (Begins(m, "iPhone6,"))
        return 18;
    if (Begins(m, "iPhone7,2"))
        return 21;
    if (Begins(m, "iPhone7,1"))
        return 22;
    if (Begins(m, "iPhone8,1"))
        return 25;
    if (Begins(m, "iPhone8,2"))
        return 26;
    if (std::strcmp(m, "iPod4,1") == 0)
        return 9;
    if (Begins(m, "iPod5,"))
        return 14;
    if (Begins(m, "iPad2,"))
        return n <= 4 ? 10 : 15;
    if (Begins(m, "iPad3,"))
        return n <= 3 ? 12 : 16;
    // iPad4,1 to 4,3 give 19, 4,4 to 4,6 give 20, and 4,7 upwards gives 23.
    if (Begins(m, "iPad4,"))
        return n < 4 ? 19 : n <= 6 ? 20 : 23;
    // iPad5,1 fails the second test and falls through to the general iPad answer, 10002.
    if (Begins(m, "iPad5,") && n >= 3)
        return 24;
    if (Begins(m, "iPad6,") && (n == 7 || n == 8))
        return 27;
    if (Begins(m, "iPad6,") && (n == 3 || n == 4))
        return 28;
    if (Begins(m, "iPhone"))
        return 10001;
    if (Begins(m, "iPad"))
        return 10002;
    if (Begins(m, "iPod"))
        return 10003;
    return 0;
}

int32_t GetDeviceGeneration()
{
    // 0 is not kept: it is worked out again next time.
    if (gDevice.generation == 0)
        gDevice.generation = DeviceGenerationFromModel(GetDeviceModel());
    return gDevice.generation;
}

float ScreenDPIForGeneration(int32_t g)
{
    switch (g)
    {
    case 3:
    case 15:
        return 163.0f;
    case 8: case 9: case 11: case 13: case 14: case 17: case 18: case 20: case 21: case 23: case 25: case 28:
    case 10001: case 10003:
        return 326.0f;
    case 10:
        return 132.0f;
    case 12: case 16: case 19: case 24: case 27: case 10002:
        return 264.0f;
    case 22:
    case 26:
        return 401.0f;
    // Generation 0 ends here as well. The negative answer means unknown to GetScreenDPI.
    default:
        return -1.0f;
    }
}

float GetScreenDPI()
{
    // An unknown density stays negative, so the next call works it out again.
    if (gDevice.dpi < 0.0f)
        gDevice.dpi = ScreenDPIForGeneration(GetDeviceGeneration());
    return gDevice.dpi;
}

int32_t QueryProcessorCount()
{
    if (gDevice.processors > 0)
        return gDevice.processors;
    // The count at the first successful call is kept; processors brought online later are not
    // seen. A failure leaves -1, which is returned, and the next call asks again.
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count > 0)
        gDevice.processors = (int32_t)count;
    return gDevice.processors;
}

core::string MakeVendorIdentifier(const char* machineId, const char* bundleId)
{
    // The same machine and bundle give the same identifier. A null counts as empty, so two nulls
    // hash "/".
    const std::string text = std::string(machineId != nullptr ? machineId : "") + "/" + (bundleId != nullptr ? bundleId : "");
    uint8_t digest[16];
    ComputeMD5Digest(text.data(), text.size(), digest);
    // A name-based UUID, version 3, variant 1.
    digest[6] = (uint8_t)((digest[6] & 0x0f) | 0x30);
    // The low six bits stay and the top two become 10: 0xFF turns into 0xBF.
    digest[8] = (uint8_t)((digest[8] & 0x3f) | 0x80);
    static const char kDigits[] = "0123456789ABCDEF";
    core::string uuid;
    for (int i = 0; i < 16; ++i)
    {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36
        // characters in total.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            uuid += '-';
        uuid += kDigits[digest[i] >> 4];
        uuid += kDigits[digest[i] & 15];
    }
    return uuid;
}

const char* GetVendorIdentifier()
{
    // A made identifier has 36 characters, so empty can only mean not made yet. The bundle
    // identifier found on the first call therefore stays in force, even if it was empty for want
    // of settings.
    if (gDevice.vendor.empty())
    {
        const PlayerSettings* settings = GetPlayerSettingsPtr();
        const core::string bundle = settings != nullptr ? settings->bundleIdentifier : core::string();
        gDevice.vendor = MakeVendorIdentifier(HostGetMachineId().c_str(), bundle.c_str()).c_str();
    }
    return gDevice.vendor.c_str();
}

const char* GetDeviceIdentifier()
{
    // A separate copy of the vendor identifier, so both getters answer with the same text.
    if (gDevice.device.empty())
        gDevice.device = GetVendorIdentifier();
    return gDevice.device.c_str();
}

const char* GetSystemName()
{
    ReadSystem();
    return gDevice.systemName.c_str();
}

const char* GetSystemVersion()
{
    ReadSystem();
    return gDevice.systemVersion.c_str();
}

int32_t IOSPlayerGetDeviceGeneration()
{
    return GetDeviceGeneration();
}
