#include "weston.h"

#include "x11window.h"

#include "testbounds.h"
#include "waiting.h"
#include "x11pictures.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

const char* const socketName = "vemtor-test";
// Bounded, so that a weston that hangs cannot hang the test.
constexpr double sceneGraphSeconds = 5.0;
// libdecor's cairo plugin: the buttons at the right end of the title bar are
// this wide.
constexpr int titleButtonWidth = 32;
constexpr double lightUpSeconds = 3.0;

struct View {
    std::string header; // "View 0 (role xdg_toplevel, ..., top-level window 'NAME' of ...):"
    Weston::Rect rect;
};

// Every view of weston's scene graph, as its debug stream lists them: a
// header line, then "position: (x1, y1) -> (x2, y2)".
std::vector<View> viewsOf(const std::string& sceneGraph)
{
    std::vector<View> views;
    std::istringstream lines(sceneGraph);
    std::string line;
    std::string header;
    while (std::getline(lines, line)) {
        if (line.find("View ") != std::string::npos && line.find("(role ") != std::string::npos) {
            header = line;
            continue;
        }
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        if (!header.empty() &&
            std::sscanf(line.c_str(), " position: (%d, %d) -> (%d, %d)", &x1, &y1, &x2, &y2) == 4) {
            views.push_back({header, {x1, y1, x2 - x1, y2 - y1}});
            header.clear();
        }
    }
    return views;
}

// The X screen: the output's window, and rows below it for the pointer.
std::string screenFor(const Weston::Output& output, int belowOutput)
{
    return std::to_string(output.width * output.scale) + "x" +
           std::to_string(output.height * output.scale + belowOutput) + "x24";
}

} // namespace

Weston::Weston(const Output& output) : out(output), server(screenFor(output, belowOutput))
{
    if (server.display().empty())
        return;
    // Wayland clients repeat a held key themselves, at the rate the compositor
    // gives them; a busy machine can hold a key past the delay (see
    // keepKeysFromRepeating). Rate 0 turns their repeat off.
    // The shell fades the output in from black once its client is ready,
    // which is after the background and the panel are there: a picture taken
    // under the fade has every colour dimmed (a tower's top 248 of 255, seen
    // on a loaded machine). Without the fade the output shows at once.
    const std::string config = runtime.path() + "/weston.ini";
    std::ofstream(config) << "[keyboard]\nrepeat-rate=0\n[shell]\nstartup-animation=none\n";
    // --debug opens the scene-graph stream that tells where windows are;
    // --idle-time=0 keeps the output from blanking during a long test;
    // composing in software with pixman leaves the CPU (llvmpipe's, too)
    // to the clients.
    compositor = std::make_unique<Child>(ChildOptions{
        {"weston", "--backend=x11-backend.so", "--use-pixman", "--config=" + config,
         "--idle-time=0", "--debug", std::string("--socket=") + socketName,
         "--width=" + std::to_string(out.width), "--height=" + std::to_string(out.height),
         "--scale=" + std::to_string(out.scale)},
        {},
        {{"DISPLAY", server.display()}, {"XDG_RUNTIME_DIR", runtime.path()}},
        {"WAYLAND_DISPLAY"}});
    name = socketName;
    // Up once its shell has put the background and the panel on the output.
    bool ended = false;
    const bool up = eventually(
        [&] {
            ended = !compositor->running();
            if (ended)
                return true;
            const std::string graph = sceneGraph();
            return graph.find("background for output") != std::string::npos &&
                   graph.find("panel for output") != std::string::npos;
        },
        startSeconds);
    if (!up || ended) {
        kill(SIGKILL);
        name.clear();
        return;
    }
    // Focus the output window now: a key that itself moves the X focus there
    // can be lost.
    onOutput({"windowfocus", "--sync"});
    park();
}

Weston::~Weston()
{
    kill(SIGKILL);
}

void Weston::kill(int signal)
{
    if (compositor != nullptr)
        compositor->end(signal);
}

std::string Weston::log() const
{
    return compositor == nullptr ? std::string() : compositor->output();
}

void Weston::addTo(ProgramOptions& options) const
{
    options.setEnv.emplace_back("WAYLAND_DISPLAY", name);
    options.setEnv.emplace_back("XDG_RUNTIME_DIR", runtime.path());
    options.unsetEnv.emplace_back("DISPLAY");
    // SDL's Wayland driver leaves a few blocks behind at SDL_Quit, and the
    // sanitizer's fast unwinder stops in SDL, which keeps no frame pointers,
    // so no suppression can name them (the slow unwinder makes every start-up
    // several times longer). This program's own code is the same on every
    // display; its leaks are looked for where it runs on X11.
    if (VEMTOR_SANITIZED) {
        const char* const asan = std::getenv("ASAN_OPTIONS");
        options.setEnv.emplace_back("ASAN_OPTIONS",
                                    std::string(asan ? asan : "") + ":detect_leaks=0");
    }
}

std::string Weston::sceneGraph() const
{
    ChildOptions debug{{"weston-debug", "scene-graph"},
                       {},
                       {{"WAYLAND_DISPLAY", socketName}, {"XDG_RUNTIME_DIR", runtime.path()}}};
    debug.discardErrors = true;
    return runToEnd(debug, sceneGraphSeconds).output;
}

std::optional<Weston::Rect> Weston::window(const std::string& title) const
{
    for (const View& view : viewsOf(sceneGraph()))
        if (view.header.find("top-level window '" + title + "'") != std::string::npos)
            return view.rect;
    return std::nullopt;
}

std::optional<std::string> Weston::appId(const std::string& title) const
{
    // "... top-level window 'TITLE' of APP_ID, 0x55b4...):"
    const std::string label = "top-level window '" + title + "' of ";
    for (const View& view : viewsOf(sceneGraph())) {
        const auto at = view.header.find(label);
        if (at == std::string::npos)
            continue;
        const auto from = at + label.size();
        const auto end = view.header.find(", ", from);
        if (end == std::string::npos || end < from)
            return std::nullopt;
        return view.header.substr(from, end - from);
    }
    return std::nullopt;
}

std::optional<Weston::Rect> Weston::titleBar(const std::string& title) const
{
    const std::vector<View> views = viewsOf(sceneGraph());
    std::optional<Rect> top;
    for (const View& view : views)
        if (view.header.find("top-level window '" + title + "'") != std::string::npos)
            top = view.rect;
    if (!top)
        return std::nullopt;
    for (const View& view : views) {
        const Rect& r = view.rect;
        if (view.header.find("role wl_subsurface") != std::string::npos && r.x == top->x &&
            r.width == top->width && r.y + r.height == top->y && r.height > 0)
            return r;
    }
    return std::nullopt;
}

void Weston::onOutput(const std::vector<std::string>& then) const
{
    std::vector<std::string> args = {"search", "--class", "Weston Compositor"};
    args.insert(args.end(), then.begin(), then.end());
    xdotool(args, server.display());
}

void Weston::key(const std::string& keys) const
{
    keepKeysFromRepeating(server.display());
    std::vector<std::string> pressed = {"windowfocus", "--sync", "key", "--delay", "20"};
    for (const std::string& name : words(keys))
        pressed.push_back(name);
    onOutput(pressed);
}

void Weston::holdKey(const std::string& key, double seconds) const
{
    keepKeysFromRepeating(server.display());
    onOutput(
        {"windowfocus", "--sync", "keydown", key, "sleep", std::to_string(seconds), "keyup", key});
}

std::vector<std::string> Weston::outside() const
{
    return {"mousemove", "0", std::to_string(out.height * out.scale + belowOutput / 2)};
}

void Weston::point(int x, int y) const
{
    // In from outside, then a step over: a button answers a pointer that
    // moved over it, not one that entered there. xdotool moves it to pixels
    // of the X server: those at the points' top left corners.
    const std::string at = std::to_string(y * out.scale);
    std::vector<std::string> moves = outside();
    moves.insert(moves.end(), {"sleep", "0.1", "mousemove", std::to_string((x + 1) * out.scale), at,
                               "sleep", "0.1", "mousemove", std::to_string(x * out.scale), at});
    onOutput(moves);
}

void Weston::click() const
{
    onOutput({"click", "1"});
    park();
}

// A button lights up while the pointer is over it: clicked before, it can
// miss the click.
std::string Weston::pressTitleButton(int fromTheRight, const std::string& title) const
{
    const auto bar = titleBar(title);
    if (!bar)
        return "the window has no title bar";
    const Rect button{bar->x + bar->width - (fromTheRight + 1) * titleButtonWidth, bar->y,
                      titleButtonWidth, bar->height};
    const Image before = shot(button);
    point(button.x + button.width / 2, button.y + button.height / 2);
    if (!eventually([&] { return differingPixels(before, shot(button)) > 0; }, lightUpSeconds))
        return "the title bar's button never lit up under the pointer";
    click();
    return {};
}

bool Weston::dragTo(int x, int y, const std::function<bool()>& done) const
{
    constexpr double grabSeconds = 5.0;
    const auto to = [&](int dx) {
        return std::vector<std::string>{"mousemove", std::to_string((x + dx) * out.scale),
                                        std::to_string(y * out.scale)};
    };
    onOutput({"mousedown", "1"});
    const bool arrived = eventually(
        [&] {
            std::vector<std::string> moves = to(1);
            const std::vector<std::string> back = to(0);
            moves.insert(moves.end(), back.begin(), back.end());
            onOutput(moves);
            return done();
        },
        grabSeconds);
    onOutput({"mouseup", "1"});
    park();
    return arrived;
}

void Weston::park() const
{
    // The top left corner: no probe looks there (the panel's launcher, or the
    // corner of a full-screen window).
    point(0, 0);
}

Image Weston::shot(const Rect& rect) const
{
    // Empty while a window lies partly off the output, as it may while weston
    // moves it.
    return windowPicture(rootWindow, server.display(),
                         Area{rect.x * out.scale, rect.y * out.scale, rect.width * out.scale,
                              rect.height * out.scale});
}
