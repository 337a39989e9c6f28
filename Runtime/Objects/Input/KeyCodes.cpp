/*
 * Translates between key codes and their text names. A table with one name per code is built on
 * first use and is the source for both directions: a code indexes it directly, while a name is
 * looked up in a map made from it. The map exists only between InitializeKeyNameMap and
 * CleanupKeyNameMap; outside that time names are found by scanning the table.
 */
#include "Runtime/Objects/Input/KeyCodes.h"

#include <cstdio>
#include <cstring>

#include "Runtime/Core/Allocator/MemoryMacros.h"
#include "Runtime/Core/Containers/LabelledContainers.h"

namespace
{
using KeyNameMap = core::map<core::string, int32_t, kMemInput>;

struct KeyNameTable
{
    // Zero-filled at the start, so a code that gets no name reads as "" and the one-character
    // names are already terminated. The longest names, such as "joystick 11 button 19", take 21
    // characters plus the terminator.
    char names[kKeyCodeCount][24];

    KeyNameTable() : names{}
    {
        Set(8, "backspace");
        Set(9, "tab");
        Set(12, "clear");
        Set(13, "return");
        Set(19, "pause");
        Set(27, "escape");
        Set(32, "space");
        for (int32_t code = 33; code <= 64; ++code)
        {
            // These names are the ASCII character itself; code 37 is left without a name.
            if (code != 37)
                names[code][0] = (char)code;
        }
        // This covers the lower-case letters. Codes 65 to 90 get no name, so "A" is unknown while
        // "a" is 97.
        for (int32_t code = 91; code <= 122; ++code)
            names[code][0] = (char)code;
        Set(127, "delete");
        for (int32_t code = 160; code <= 255; ++code)
            std::snprintf(names[code], sizeof(names[code]), "world %d", code - 160);
        // The brackets keep "[0]" to "[9]" distinct from the plain digits at 48 to 57; equal names
        // would overwrite each other in the map.
        for (int32_t code = 256; code <= 265; ++code)
            std::snprintf(names[code], sizeof(names[code]), "[%d]", code - 256);
        static const char* const kFrom266[] = {"[.]",    "[/]", "[*]",     "[-]",      "[+]",  "enter",
                                               "equals", "up",  "down",    "right",    "left", "insert",
                                               "home",   "end", "page up", "page down"};
        // The names fill 266 to 281 without gaps, so an entry added or removed in the middle would
        // shift the codes after it.
        int32_t code = 266;
        for (const char* name : kFrom266)
            Set(code++, name);
        for (code = 282; code <= 296; ++code)
            std::snprintf(names[code], sizeof(names[code]), "f%d", code - 281);
        static const char* const kFrom300[] = {
            "numlock",     "caps lock", "scroll lock", "right shift", "left shift",   "right ctrl",
            "left ctrl",   "right alt", "left alt",    "right cmd",   "left cmd",     "left super",
            "right super", "alt gr",    "compose",     "help",        "print screen", "sys req",
            "break",       "menu",      "power",       "euro",        "undo"};
        // Fills 300 to 322, right up to the first mouse button at 323.
        code = 300;
        for (const char* name : kFrom300)
            Set(code++, name);
        for (code = 323; code <= 329; ++code)
            std::snprintf(names[code], sizeof(names[code]), "mouse %d", code - 323);
        for (code = 330; code <= 349; ++code)
            std::snprintf(names[code], sizeof(names[code]), "joystick button %d", code - 330);
        for (int32_t joystick = 1; joystick <= 11; ++joystick)
        {
            for (int32_t button = 0; button < 20; ++button)
            {
                // Joystick 1 button 0 is 350, and joystick 11 button 19 is 350 + 200 + 19 = 569,
                // the last code.
                code = 350 + 20 * (joystick - 1) + button;
                std::snprintf(names[code], sizeof(names[code]), "joystick %d button %d", joystick, button);
            }
        }
    }

    void Set(int32_t code, const char* name) { std::snprintf(names[code], sizeof(names[code]), "%s", name); }
};

const KeyNameTable& GetKeyNameTable()
{
    static const KeyNameTable table;
    return table;
}

KeyNameMap* gKeyNameMap = nullptr;
} // namespace

void InitializeKeyNameMap()
{
    if (gKeyNameMap != nullptr)
        return;
    gKeyNameMap = VexelNew<KeyNameMap>(kMemInput);
    const KeyNameTable& table = GetKeyNameTable();
    // All codes without a name share the empty key, which KeyNameToCode does not look up because
    // it answers 0 for an empty name first.
    for (int32_t code = 0; code < kKeyCodeCount; ++code)
        (*gKeyNameMap)[core::string(table.names[code])] = code;
}

void CleanupKeyNameMap()
{
    if (gKeyNameMap == nullptr)
        return;
    VexelDelete(gKeyNameMap, kMemInput);
    // Null sends later lookups to the table scan and lets InitializeKeyNameMap build the map
    // again.
    gKeyNameMap = nullptr;
}

int32_t KeyNameToCode(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    if (gKeyNameMap == nullptr)
    {
        // Outside the class's lifetime the table itself still answers.
        const KeyNameTable& table = GetKeyNameTable();
        // Starts at 1 because 0 is the answer for "not found".
        for (int32_t code = 1; code < kKeyCodeCount; ++code)
        {
            if (std::strcmp(table.names[code], name) == 0)
                return code;
        }
        return 0;
    }
    KeyNameMap::const_iterator it = gKeyNameMap->find(core::string(name));
    return it != gKeyNameMap->end() ? it->second : 0;
}

int32_t KeyNameToCode(const core::string& name)
{
    return KeyNameToCode(name.c_str());
}

core::string KeyCodeToName(int32_t code)
{
    if (code < 0 || code >= kKeyCodeCount)
        return core::string();
    return core::string(GetKeyNameTable().names[code]);
}
