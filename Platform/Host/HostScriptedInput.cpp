/*
 * Reads a text script of input events, one per line, and plays it back by frame number.
 * ParseInputScript loads the file and ParseInputScriptText checks it as a whole;
 * HostSetInputScript then installs the events, and HostInjectScriptedInput, called with rising
 * frame numbers, delivers those that are due. Inject builds SDL events and hands them straight to
 * HostHandleInputEvent, so they take the same path as real input without passing through SDL's
 * queue. The playback position and the script's controllers live in the one ScriptState.
 */
#include "Platform/Host/HostScriptedInput.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "Platform/Host/Host.h"
#include "Platform/Host/HostInput.h"

namespace
{
// Numbering starts at 1 because the parser takes a kind of 0 to mean that no name matched.
enum Kind : int32_t
{
    kMouseDown = 1,
    kMouseMove,
    kMouseUp,
    kFingerDown,
    kFingerMove,
    kFingerUp,
    kKeyDown,
    kKeyUp,
    kText,
    kControllerAdd,
    kControllerRemove,
    kButtonDown,
    kButtonUp,
    kAxis,
};

struct KindName
{
    const char* name;
    int32_t kind;
};
// The words a script may use. A new kind needs a row here, a case in ParseInputScriptText for its
// values and a case in Inject.
const KindName kKinds[] = {{"mouse-down", kMouseDown},
                           {"mouse-move", kMouseMove},
                           {"mouse-up", kMouseUp},
                           {"finger-down", kFingerDown},
                           {"finger-move", kFingerMove},
                           {"finger-up", kFingerUp},
                           {"key-down", kKeyDown},
                           {"key-up", kKeyUp},
                           {"text", kText},
                           {"controller-add", kControllerAdd},
                           {"controller-remove", kControllerRemove},
                           {"button-down", kButtonDown},
                           {"button-up", kButtonUp},
                           {"axis", kAxis}};

// The touch device of scripted fingers.
constexpr SDL_TouchID kScriptTouchDevice = 1;
// Instance ids for scripted controllers when SDL cannot make virtual ones; far above SDL's own.
constexpr int32_t kScriptControllerBase = 1 << 24;

// The whole word must be a number that fits a long, so "12x" is refused. The value is written even
// on failure, so callers use it only after true.
bool ParseLong(const std::string& text, long& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return *end == '\0' && errno == 0;
}

// strtof also takes words such as "inf" and "nan", so a caller that needs a finite number checks
// for it.
bool ParseFloat(const std::string& text, float& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtof(text.c_str(), &end);
    return *end == '\0' && errno == 0;
}

// A word of the file as a message may show it: bytes outside printable ASCII as \xNN, and long
// words cut, so a binary file cannot put control bytes or pages of noise on the terminal.
std::string Printable(const std::string& word)
{
    constexpr size_t kShown = 40;
    std::string out;
    for (size_t i = 0; i < word.size() && i < kShown; ++i)
    {
        const unsigned char c = (unsigned char)word[i];
        // The backslash is escaped as well, so a "\x1B" typed in the file cannot be mistaken for
        // the real byte. An escape takes four characters, so the 40 bytes shown can become 160.
        if (c < 0x20 || c >= 0x7F || c == '\\')
        {
            char escaped[5];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        }
        else
            out += (char)c;
    }
    if (word.size() > kShown)
        out += "...";
    return out;
}

struct ScriptState
{
    std::vector<ScriptedInputEvent> events;
    // Index of the first event not yet delivered; the events before it are done.
    size_t next = 0;
    // Instance id of each controller the script added, by its number in the script.
    std::vector<int32_t> controllers;
};

ScriptState& Script()
{
    static ScriptState state;
    return state;
}

void Inject(const ScriptedInputEvent& e)
{
    SDL_Event event;
    // The zeros matter: a mouse event then does not carry SDL's touch-mouse id, and a key event
    // has repeat 0, so HostHandleInputEvent drops neither.
    std::memset(&event, 0, sizeof(event));
    int w = 1, h = 1;
    HostGetWindowSize(w, h);
    ScriptState& s = Script();
    // Turns a controller's number in the script into its instance id. A number not added yet gives
    // -1, SDL's own value for no joystick.
    auto controller = [&s](int64_t index) { return index < (int64_t)s.controllers.size() ? s.controllers[(size_t)index] : -1; };
    switch (e.kind)
    {
    case kMouseDown:
    case kMouseUp:
        event.type = e.kind == kMouseDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = 1;
        event.button.x = (Sint32)std::lround(e.x);
        event.button.y = (Sint32)std::lround(e.y);
        break;
    case kMouseMove:
        event.type = SDL_MOUSEMOTION;
        event.motion.x = (Sint32)std::lround(e.x);
        event.motion.y = (Sint32)std::lround(e.y);
        break;
    case kFingerDown:
    case kFingerMove:
    case kFingerUp:
        event.type = e.kind == kFingerDown ? SDL_FINGERDOWN : (e.kind == kFingerMove ? SDL_FINGERMOTION : SDL_FINGERUP);
        event.tfinger.touchId = kScriptTouchDevice;
        event.tfinger.fingerId = (SDL_FingerID)e.id;
        // Undoes in advance the scaling that HostInput applies: 640 in a window 1280 wide is sent
        // as 0.5 and becomes 640 again. A side of 0 counts as 1, so there is no division by zero.
        event.tfinger.x = e.x / (float)(w > 0 ? w : 1);
        event.tfinger.y = e.y / (float)(h > 0 ? h : 1);
        break;
    case kKeyDown:
    case kKeyUp:
        event.type = e.kind == kKeyDown ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = e.code;
        break;
    case kText:
        event.type = SDL_TEXTINPUT;
        std::snprintf(event.text.text, sizeof(event.text.text), "%s", e.text.c_str());
        break;
    case kControllerAdd:
    {
        // Adding works directly on the controller list, so this case returns without sending an
        // event. The fallback ids count up from the base: the second controller of the script gets
        // 16777217.
        int32_t id = HostAttachVirtualController();
        if (id < 0)
        {
            id = kScriptControllerBase + (int32_t)s.controllers.size();
            HostAddControllerForInstance(id);
        }
        // Pushed in script order, so the position is the number that later lines use. Removing a
        // controller leaves its id here, so the other numbers do not shift.
        s.controllers.push_back(id);
        return;
    }
    case kControllerRemove:
        event.type = SDL_CONTROLLERDEVICEREMOVED;
        event.cdevice.which = controller(e.id);
        break;
    case kButtonDown:
    case kButtonUp:
        event.type = e.kind == kButtonDown ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        event.cbutton.which = controller(e.id);
        event.cbutton.button = (Uint8)e.code;
        break;
    case kAxis:
        event.type = SDL_CONTROLLERAXISMOTION;
        event.caxis.which = controller(e.id);
        event.caxis.axis = (Uint8)e.code;
        event.caxis.value = (Sint16)e.x;
        break;
    default:
        return;
    }
    HostHandleInputEvent(event);
}
} // namespace

// Collects into a local list and swaps it in at the end, so after a failure events is untouched.
// The first bad line stops the parse, and its message starts with the name and the line number,
// blank and comment lines counted.
bool ParseInputScriptText(const std::string& name, const std::string& text, int viewWidth, int viewHeight,
                          std::vector<ScriptedInputEvent>& events, std::string& error)
{
    std::vector<ScriptedInputEvent> parsed;
    std::istringstream lines(text);
    std::string line;
    long lineNumber = 0, lastFrame = 1, controllers = 0;
    auto fail = [&](const std::string& what) {
        error = name + ":" + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    while (std::getline(lines, line))
    {
        ++lineNumber;
        // Lines from a CRLF file keep their '\r', which would otherwise become part of a text
        // event.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream words(line);
        std::string frameText, kindText;
        words >> frameText >> kindText;
        ScriptedInputEvent e;
        if (!ParseLong(frameText, e.frame) || e.frame < 1)
            return fail("the frame must be a whole number of at least 1, not '" + Printable(frameText) + "'");
        // Equal frames are fine and keep their order. Going back is refused because playback walks
        // the list once and stops at the first event that is not due.
        if (e.frame < lastFrame)
            return fail("frame " + Printable(frameText) + " goes back before frame " +
                        std::to_string(lastFrame));
        lastFrame = e.frame;
        for (const KindName& k : kKinds)
        {
            if (kindText == k.name)
                e.kind = k.kind;
        }
        if (e.kind == 0)
            return fail(kindText.empty() ? std::string("the event kind is missing")
                                         : "unknown event kind '" + Printable(kindText) + "'");
        if (e.kind == kText)
        {
            // The rest of the line after one separator, as it stands.
            const size_t at = line.find(kindText, line.find(frameText) + frameText.size()) + kindText.size();
            e.text = at < line.size() ? line.substr(at + 1) : "";
            if (e.text.empty() || e.text.size() >= sizeof(SDL_TextInputEvent::text))
                return fail("text needs 1 to 31 bytes of text");
            parsed.push_back(e);
            continue;
        }
        std::vector<std::string> values;
        std::string value;
        while (words >> value)
            values.push_back(value);
        // Must pass before values is indexed. The count is exact, so a remark after the values is
        // refused too: "10 mouse-down 5 5 # tap" has 4 values where 2 are due. The kind is known
        // by now, so it is shown without Printable.
        auto expect = [&](size_t count) {
            if (values.size() == count)
                return true;
            error = name + ":" + std::to_string(lineNumber) + ": " + kindText + " takes " + std::to_string(count) +
                    " value" + (count == 1 ? "" : "s") + ", not " + std::to_string(values.size());
            return false;
        };
        // The finite check comes before the range check because comparisons with a NaN are false
        // and would let it through. Both edges belong to the view: x may be 1280 in a view 1280
        // wide.
        auto point = [&](size_t at) {
            if (!ParseFloat(values[at], e.x) || !ParseFloat(values[at + 1], e.y) || !std::isfinite(e.x) ||
                !std::isfinite(e.y))
                return fail("the coordinates '" + Printable(values[at]) + " " + Printable(values[at + 1]) +
                            "' are not finite numbers");
            if (e.x < 0 || e.y < 0 || e.x > (float)viewWidth || e.y > (float)viewHeight)
                return fail("the point (" + Printable(values[at]) + ", " + Printable(values[at + 1]) +
                            ") is outside the " + std::to_string(viewWidth) + " x " +
                            std::to_string(viewHeight) + " view");
            return true;
        };
        // Numbers count the controller-add lines so far: after two of them 0 and 1 are accepted
        // and 2 is refused. A removal does not lower the count, so a number is not given out
        // again.
        auto controller = [&](const std::string& text) {
            if (!ParseLong(text, (long&)e.id) || e.id < 0 || e.id >= controllers)
                return fail("no controller " + Printable(text) + " was added before");
            return true;
        };
        switch (e.kind)
        {
        case kMouseDown:
        case kMouseMove:
        case kMouseUp:
            if (!expect(2) || !point(0))
                return false;
            break;
        case kFingerDown:
        case kFingerMove:
        case kFingerUp:
        {
            long id = 0;
            if (!expect(3))
                return false;
            if (!ParseLong(values[0], id) || id < 0)
                return fail("the finger id must be a whole number of at least 0, not '" +
                            Printable(values[0]) + "'");
            e.id = id;
            if (!point(1))
                return false;
            break;
        }
        case kKeyDown:
        case kKeyUp:
            if (!expect(1))
                return false;
            // The name is SDL's own and must be one word; a name with a blank, such as "Left
            // Shift", counts as two values and fails above.
            e.code = (int32_t)SDL_GetKeyFromName(values[0].c_str());
            if (e.code == SDLK_UNKNOWN)
                return fail("unknown key '" + Printable(values[0]) + "'");
            break;
        case kControllerAdd:
            if (!expect(0))
                return false;
            ++controllers;
            break;
        case kControllerRemove:
            if (!expect(1) || !controller(values[0]))
                return false;
            break;
        case kButtonDown:
        case kButtonUp:
            if (!expect(2) || !controller(values[0]))
                return false;
            e.code = (int32_t)SDL_GameControllerGetButtonFromString(values[1].c_str());
            if (e.code == SDL_CONTROLLER_BUTTON_INVALID)
                return fail("unknown controller button '" + Printable(values[1]) + "'");
            break;
        case kAxis:
        {
            long raw = 0;
            if (!expect(3) || !controller(values[0]))
                return false;
            e.code = (int32_t)SDL_GameControllerGetAxisFromString(values[1].c_str());
            if (e.code == SDL_CONTROLLER_AXIS_INVALID)
                return fail("unknown controller axis '" + Printable(values[1]) + "'");
            if (!ParseLong(values[2], raw) || raw < -32768 || raw > 32767)
                return fail("the axis value must be a whole number from -32768 to 32767, not '" +
                            Printable(values[2]) + "'");
            // A float holds each whole number of this range exactly, so the cast back in Inject
            // loses nothing.
            e.x = (float)raw;
            break;
        }
        default:
            break;
        }
        parsed.push_back(e);
    }
    events.swap(parsed);
    return true;
}

bool ParseInputScript(const std::string& path, int viewWidth, int viewHeight, std::vector<ScriptedInputEvent>& events,
                      std::string& error)
{
    // A folder (or a device or pipe) would read as an empty or endless script.
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
    {
        error = path + ":0: cannot read the input file: " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode))
    {
        error = path + ":0: the input file is not a regular file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = path + ":0: cannot read the input file: " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file sets the fail bit of the text stream but leaves its string empty, so it parses
    // as a script without events.
    text << file.rdbuf();
    return ParseInputScriptText(path, text.str(), viewWidth, viewHeight, events, error);
}

// Takes a copy and starts again from the first event. Only the numbering of controllers is
// forgotten; those an earlier script added stay in the host's list until they are removed or
// closed.
void HostSetInputScript(const std::vector<ScriptedInputEvent>& events)
{
    ScriptState& s = Script();
    s.events = events;
    s.next = 0;
    s.controllers.clear();
}

void HostInjectScriptedInput(long frame)
{
    ScriptState& s = Script();
    // Events of skipped frames are still delivered, late but in order: with events at 3, 5 and 5,
    // a call for frame 4 delivers the first and a call for 5 the other two. The index moves on
    // before Inject runs, so an event is not delivered twice.
    while (s.next < s.events.size() && s.events[s.next].frame <= frame)
        Inject(s.events[s.next++]);
}
