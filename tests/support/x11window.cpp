/*
 * Input goes to the window through short xdotool runs, while its state is asked for, and a close
 * requested, over Xlib. Each Xlib call opens a connection of its own and closes it on return, so
 * nothing is kept here between calls: the window id that findWindow returns is what ties them
 * together. When the server cannot be reached, the Xlib functions return zeros or false, or do
 * nothing.
 */
#include "x11window.h"

#include "pixels.h"
#include "process.h"
#include "program.h"
#include "waiting.h"
#include "x11connection.h"
#include "xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bitset>
#include <sstream>

namespace {

// The xdotool arguments that focus the window and then do more: the keys then
// go through the server as real input.
std::vector<std::string> focused(unsigned long window, std::vector<std::string> then)
{
    // The keys carry no --window, with which xdotool would send synthetic events through
    // XSendEvent instead of using XTEST. They land wherever the focus is, so windowfocus has to
    // come first.
    std::vector<std::string> args = {"windowfocus", std::to_string(window)};
    args.insert(args.end(), then.begin(), then.end());
    return args;
}

} // namespace

std::string xdotool(const std::vector<std::string>& args, const std::string& display)
{
    constexpr double xdotoolSeconds = 60.0;
    ChildOptions command{{"xdotool"}};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    if (!display.empty())
        command.setEnv.emplace_back("DISPLAY", display);
    command.discardErrors = true;
    return runToEnd(command, xdotoolSeconds).output;
}

unsigned long findWindow(const std::string& title, double seconds,
                         const std::function<bool()>& stillWanted, const std::string& display)
{
    unsigned long window = 0;
    eventually(
        [&] {
            // The name is a regular expression to xdotool; the anchors keep a longer title that
            // merely contains this one from matching.
            std::istringstream ids(
                xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"}, display));
            // Of several ids the first is taken. Without a match the output is empty, window stays
            // 0 and the polling goes on.
            ids >> window;
            return window != 0 || !stillWanted();
        },
        seconds);
    return window;
}

void sendKeys(unsigned long window, const std::string& keys, const std::string& display)
{
    keepKeysFromRepeating(display);
    std::vector<std::string> pressed = {"key", "--delay", "20"};
    for (const std::string& name : words(keys))
        pressed.push_back(name);
    xdotool(focused(window, pressed), display);
}

void holdKey(unsigned long window, const std::string& key, double seconds,
             const std::string& display)
{
    keepKeysFromRepeating(display);
    // Press, wait and release are one xdotool run, so `seconds` has to stay below the limit that
    // xdotool() sets for a run.
    xdotool(focused(window, {"keydown", key, "sleep", std::to_string(seconds), "keyup", key}),
            display);
}

std::pair<int, int> windowSize(unsigned long window, const std::string& display)
{
    const X11Connection connection(display);
    XWindowAttributes attributes{};
    if (!connection || XGetWindowAttributes(connection.get(), window, &attributes) == 0)
        return {0, 0};
    return {attributes.width, attributes.height};
}

std::pair<int, int> screenSize(const std::string& display)
{
    const X11Connection connection(display);
    if (!connection)
        return {0, 0};
    Display* const x = connection.get();
    return {DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x))};
}

Placement placementOf(unsigned long window, const std::string& display)
{
    Placement placement;
    const X11Connection connection(display);
    XWindowAttributes attributes{};
    if (!connection || XGetWindowAttributes(connection.get(), window, &attributes) == 0)
        return placement;
    Window child = 0;
    // The attributes give x and y relative to the parent, which may be a window manager's frame.
    // Translating the window's own corner (0, 0) to the root gives its place on the screen.
    XTranslateCoordinates(connection.get(), window, DefaultRootWindow(connection.get()), 0, 0,
                          &placement.x, &placement.y, &child);
    placement.width = attributes.width;
    placement.height = attributes.height;
    // The bits set in the green mask are the channel's depth: 0xff00 gives 8, 0x07e0 gives 6.
    placement.bits = static_cast<int>(std::bitset<64>(attributes.visual->green_mask).count());
    return placement;
}

float toleranceFor(const Placement& placement)
{
    return oneStep(placement.bits) + 0.02f;
}

void requestClose(unsigned long window, const std::string& display)
{
    const X11Connection connection(display);
    if (!connection)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection.get(), "WM_PROTOCOLS", False);
    // Format 32 has the data read as longs: the protocol's atom first, then a timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(XInternAtom(connection.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    XSendEvent(connection.get(), window, False, NoEventMask, &event);
    XFlush(connection.get());
}

bool offersResizing(unsigned long window, const std::string& display)
{
    const X11Connection connection(display);
    if (!connection)
        return false;
    XSizeHints hints{};
    long supplied = 0;
    // A window that has set no size hints restricts nothing, so it counts as resizable.
    if (XGetWMNormalHints(connection.get(), window, &hints, &supplied) == 0)
        return true;
    // The sizes count only when their flags are set; unset ones may all be 0 and would compare
    // equal. A minimum and maximum of 800 by 600 is fixed, but a maximum of 1600 by 600 still
    // leaves the width free.
    const long both = PMinSize | PMaxSize;
    const bool fixed = (hints.flags & both) == both && hints.min_width == hints.max_width &&
                       hints.min_height == hints.max_height;
    return !fixed;
}

bool acceptsDeleteWindow(unsigned long window, const std::string& display)
{
    const X11Connection connection(display);
    if (!connection)
        return false;
    const Atom deleteWindow = XInternAtom(connection.get(), "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(connection.get(), window, &protocols, &count) != 0) {
        for (int i = 0; i < count; ++i)
            found = found || protocols[i] == deleteWindow;
        // Xlib allocates the list only when the call succeeds, and the caller has to free it.
        XFree(protocols);
    }
    return found;
}
