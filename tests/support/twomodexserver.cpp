/*
 * Starts a private X server at the framebuffer's size, adds a second mode through RandR and
 * switches the first CRTC to it. The constructor works in that order, and each early return leaves
 * the published name empty; it is filled only once the mode read back equals the one asked for.
 * The size queries reuse the constructor's connection and answer {0, 0} when they get no reply.
 */
#include "twomodexserver.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace {

// Xvfb shows nothing at any rate, but RandR takes a mode only with timings
// that add up: VESA's for 640 by 480 at 60 Hz, moved along for other sizes.
XRRModeInfo modeTimings(int width, int height, char* name)
{
    XRRModeInfo info{};
    info.width = static_cast<unsigned int>(width);
    info.height = static_cast<unsigned int>(height);
    // The clock stays fixed while the totals grow with the size, so the refresh rate moves: 640 by
    // 480 totals 800 by 525, about 59.9 Hz; 800 by 600 totals 960 by 645, about 40.7 Hz.
    info.dotClock = 25175000;
    info.hSyncStart = info.width + 16;
    info.hSyncEnd = info.width + 112;
    info.hTotal = info.width + 160;
    info.vSyncStart = info.height + 10;
    info.vSyncEnd = info.height + 12;
    info.vTotal = info.height + 45;
    // Borrowed, not copied: the caller's string has to outlive the use of this struct.
    info.name = name;
    info.nameLength = static_cast<unsigned int>(std::strlen(name));
    return info;
}

struct FreeResources {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
using Resources = std::unique_ptr<XRRScreenResources, FreeResources>;

} // namespace

void TwoModeXServer::CloseDisplay::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

TwoModeXServer::TwoModeXServer(std::pair<int, int> framebuffer, std::pair<int, int> desktop)
    : server(std::to_string(framebuffer.first) + "x" + std::to_string(framebuffer.second) + "x24")
{
    if (server.display().empty())
        return;
    connection.reset(XOpenDisplay(server.display().c_str()));
    if (!connection)
        return;
    Display* const display = connection.get();
    const Window root = DefaultRootWindow(display);
    const Resources resources(XRRGetScreenResources(display, root));
    if (!resources || resources->noutput < 1 || resources->ncrtc < 1)
        return;

    // The second mode goes to the one output, and the screen switches to it.
    std::string modeName = std::to_string(desktop.first) + "x" + std::to_string(desktop.second);
    XRRModeInfo info = modeTimings(desktop.first, desktop.second, modeName.data());
    const RRMode mode = XRRCreateMode(display, root, &info);
    // An output takes only modes on its own list, so this has to come before the CRTC is set to
    // the mode.
    XRRAddOutputMode(display, resources->outputs[0], mode);
    if (XRRSetCrtcConfig(display, resources.get(), resources->crtcs[0], CurrentTime, 0, 0, mode,
                         RR_Rotate_0, resources->outputs, 1) != RRSetConfigSuccess)
        return;
    // After the CRTC has shrunk: the server refuses a screen too small for a mode still showing on
    // it.
    XRRSetScreenSize(display, root, desktop.first, desktop.second,
                     DisplayWidthMM(display, DefaultScreen(display)),
                     DisplayHeightMM(display, DefaultScreen(display)));
    XSync(display, False);
    if (modeSize() == desktop)
        name = server.display();
}

// Members go in reverse order of declaration, so the connection closes before the server object is
// destroyed.
TwoModeXServer::~TwoModeXServer() = default;

std::pair<int, int> TwoModeXServer::modeSize() const
{
    if (!connection)
        return {0, 0};
    Display* const display = connection.get();
    // Asks for what the server already knows, without the fresh probe of outputs that
    // XRRGetScreenResources makes.
    const Resources resources(XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)));
    if (!resources || resources->ncrtc < 1)
        return {0, 0};
    XRRCrtcInfo* const crtc = XRRGetCrtcInfo(display, resources.get(), resources->crtcs[0]);
    if (crtc == nullptr)
        return {0, 0};
    const std::pair<int, int> size{static_cast<int>(crtc->width), static_cast<int>(crtc->height)};
    XRRFreeCrtcInfo(crtc);
    return size;
}

std::pair<int, int> TwoModeXServer::windowSize(unsigned long window) const
{
    XWindowAttributes attributes{};
    if (!connection || XGetWindowAttributes(connection.get(), window, &attributes) == 0)
        return {0, 0};
    return {attributes.width, attributes.height};
}
