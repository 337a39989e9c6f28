// The hardware report's form: escaping, the driver text's removal, the field order and the hash.
#include <gtest/gtest.h>

#include <string>

#include "Classes/HardwareReport.h"
#include "Runtime/Core/Hash/MD5.h"
#include "Runtime/Core/Utilities/HexUtility.h"

// The table fixes the form encoding: a space becomes '+', so a real '+' has to become %2b to be
// told from it. Hex digits are lowercase, and the two bytes of a UTF-8 é are escaped one at a
// time, as %c3%a9.
TEST(HardwareReportTest, FormValuesAreEscapedByteByByte)
{
    struct Case
    {
        const char* value;
        const char* escaped;
    };
    const Case cases[] = {
        {"Linux 6.1/x", "Linux+6.1%2fx"},
        {"a@b&c;d:e<f>g=h?i", "a%40b%26c%3bd%3ae%3cf%3eg%3dh%3fi"},
        {"\"'\\!#%+", "%22%27%5c%21%23%25%2b"},
        {"tab\tend\x7f", "tab%09end%7f"},
        {"caf\xc3\xa9", "caf%c3%a9"},
        {"plain-text_1.2~(x)*,$", "plain-text_1.2~(x)*,$"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EscapeFormValue(c.value), c.escaped);
    }
}

// Only the first match goes, together with the one character before it. In "3.2 drv more drv" the
// match is at position 4, so positions 3 to 6 are cut and the second "drv" stays. An empty driver
// text removes nothing.
TEST(HardwareReportTest, TheDriverTextLeavesTheVersionWithTheCharacterBeforeIt)
{
    struct Case
    {
        const char* version;
        const char* driver;
        const char* result;
    };
    const Case cases[] = {
        {"OpenGL ES 3.2 Mesa 23.1", "Mesa 23.1", "OpenGL ES 3.2"},
        {"3.2 drv more drv", "drv", "3.2 more drv"},
        {"drv 3.2", "drv", "drv 3.2"},   // at the start: kept
        {"xdrv 3.2", "drv", "xdrv 3.2"}, // at position 1: kept
        {"ES 3.2", "", "ES 3.2"},
        {"ES 3.2", "other", "ES 3.2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(RemoveDriverText(c.version, c.driver), c.result);
    }
}

TEST(HardwareReportTest, TheBodyHasItsFieldsInOrderAndLeavesAnEmptyProjectOut)
{
    HardwareReportValues values;
    values.os = "Debian 12";
    values.cpu = "x86_64";
    values.renderer = "llvmpipe (LLVM)";
    values.vendor = "Mesa/X.org";
    values.version = "OpenGL ES 3.2";
    values.driver = "Mesa 23";
    values.cpuCount = 8;
    values.ramMB = 23000;
    values.vramMB = 512;
    values.screenWidth = 1280;
    values.screenHeight = 720;
    // A negative value shows that the flags are written as a signed decimal, with the minus sign
    // left unescaped.
    values.flags = -1073739071;
    values.uuid = "AB-CD";
    values.model = "PC";
    values.vexel = "1.0.0";
    values.build = "0.0.0";
    const std::string hash = HardwareReportHash(values).c_str();
    // 32 lowercase hex digits, two for each of 16 bytes.
    EXPECT_EQ(hash.size(), 32u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string body = BuildHardwareReportBody(values).c_str();
    // An empty appId keeps its key, as "&appId=", while an empty projectId drops both key and
    // value. The platform number does not come from a value set above.
    EXPECT_EQ(
        body,
        "os=Debian+12&cpu=x86_64&gfxname=llvmpipe+(LLVM)&gfxvendor=Mesa%2fX.org&gfxversion=OpenGL+ES+3.2"
        "&gfxdriver=Mesa+23&cpucount=8&ram=23000&vram=512&screen=1280+x+720&platform=8"
        "&flags=-1073739071&hash=" +
            hash + "&appId=&uuid=AB-CD&model=PC&vexel=1.0.0&build=0.0.0");
    values.projectId = "p-1";
    values.appId = "com.vexel.shooter";
    const std::string withProject = BuildHardwareReportBody(values).c_str();
    EXPECT_NE(withProject.find("&appId=com.vexel.shooter&"), std::string::npos);
    // 14 is the length of "&projectId=p-1", so the comparison also proves that this field comes
    // last.
    EXPECT_EQ(withProject.substr(withProject.size() - 14), "&projectId=p-1");

    // The hash covers the unescaped facts after the fixed text.
    HardwareReportValues other = values;
    other.vendor = "Other";
    EXPECT_NE(HardwareReportHash(other), HardwareReportHash(values));
    // Starting again from the original undoes the vendor change and leaves appId as the sole
    // difference.
    other = values;
    other.appId = "changed";
    EXPECT_EQ(HardwareReportHash(other), HardwareReportHash(values)) << "the bundle is not hashed";
}
