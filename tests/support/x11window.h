#pragma once

// The program's window as an X server has it: finding it, its size and
// place, what it tells a window manager, and real input sent to it. Each
// takes the display to ask (empty: the test's own, DISPLAY).
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs xdotool with these arguments (no shell) on the X server to its end,
// bounded; its standard output, without its errors.
std::string xdotool(const std::vector<std::string>& args, const std::string& display = {});

// The first mapped window titled exactly so, polled for until `seconds` have
// passed or `stillWanted` says to stop; 0 when none showed.
unsigned long findWindow(const std::string& title, double seconds,
                         const std::function<bool()>& stillWanted, const std::string& display = {});

// Sends real key presses (XTEST, through xdotool) to the window after
// focusing it, e.g. "Escape", "v", "Up".
void sendKeys(unsigned long window, const std::string& keys, const std::string& display = {});
// Presses the key and releases it only after `seconds`, as a hand that rests
// on it, or a sender the machine keeps waiting, does.
void holdKey(unsigned long window, const std::string& key, double seconds,
             const std::string& display = {});

// The size of an X window as the server has it.
std::pair<int, int> windowSize(unsigned long window, const std::string& display = {});
// The size of the X screen.
std::pair<int, int> screenSize(const std::string& display = {});

// The window's place on the screen and the colour depth of its visual.
struct Placement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int bits = 0;
};

Placement placementOf(unsigned long window, const std::string& display = {});
// The tolerance of a colour probe on a visual of this many bits per channel.
float toleranceFor(const Placement& placement);

// Asks the window to close as a window manager does: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW. Unlike `xdotool windowclose`, the window
// is not destroyed, so the program has to act on the request itself.
void requestClose(unsigned long window, const std::string& display = {});
// Whether the window lets a window manager resize it: its size hints do not
// pin the maximum size to the minimum, as they do for a fixed window. (Without
// a window manager, as under the test server, xdotool resizes any window.)
bool offersResizing(unsigned long window, const std::string& display = {});
// Whether the window takes part in WM_DELETE_WINDOW (lists it in WM_PROTOCOLS).
bool acceptsDeleteWindow(unsigned long window, const std::string& display = {});
