#include "program.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The program (under its wrapper, if any) as a child of the test.
ChildOptions childOptions(const ProgramOptions& options)
{
    std::vector<std::string> argv = options.wrapper;
    argv.emplace_back(options.executable.empty() ? VEMTOR_BINARY : options.executable);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    return {argv, options.workDir, options.setEnv, options.unsetEnv};
}

} // namespace

Program::Program(const ProgramOptions& options) : process(childOptions(options))
{
    xdotool = "xdotool";
    bool ownDisplay = false;
    for (const auto& [variable, value] : options.setEnv)
        if (variable == "DISPLAY") {
            display = value;
            xdotool = "DISPLAY='" + value + "' xdotool";
            ownDisplay = true;
        }
    for (const std::string& variable : options.unsetEnv)
        ownDisplay = ownDisplay || variable == "DISPLAY";
    const std::string file = options.executable.empty() ? VEMTOR_BINARY : options.executable;
    if (!ownDisplay && fs::path(file).filename() == fs::path(VEMTOR_BINARY).filename())
        expectMayShowWindowHere("the program started");
}

unsigned long Program::waitForWindow(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (window == 0 && running() && std::chrono::steady_clock::now() < deadline) {
        const std::string found =
            runCommand(xdotool + " search --onlyvisible --name '^Vemtor$' 2>/dev/null");
        std::istringstream ids(found);
        ids >> window;
        if (window == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return window;
}

void Program::key(const std::string& keys)
{
    if (window == 0)
        waitForWindow();
    keepKeysFromRepeating(display);
    // Focus the window so that the keys go through the server as real input.
    runCommand(xdotool + " windowfocus " + std::to_string(window) + " key --delay 20 " + keys);
}

void Program::holdKey(const std::string& key, double seconds)
{
    if (window == 0)
        waitForWindow();
    keepKeysFromRepeating(display);
    runCommand(xdotool + " windowfocus " + std::to_string(window) + " keydown " + key + " sleep " +
               std::to_string(seconds) + " keyup " + key);
}

bool Program::hasExited()
{
    if (!running())
        return true;
    // The state is the field after the command's name, which is in brackets.
    std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
    const std::string line{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() &&
           (line[end + 2] == 'Z' || line[end + 2] == 'X');
}

std::string Program::output() const
{
    return process.output();
}

std::vector<std::string> Program::logLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(output());
    std::string line;
    const std::string prefix = "INFO: ";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    return lines;
}

PrivateXServer::PrivateXServer(const std::string& screen, const std::string& authFile, int number)
{
    // Xvfb writes the number of its display to this pipe once it takes
    // connections; a server that cannot have the number asked for writes
    // nothing and ends.
    int ready[2];
    if (pipe(ready) != 0)
        return;
    const pid_t parent = getpid();
    server = fork();
    if (server == 0) {
        dieWithParent(parent);
        close(ready[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(ready[1]),
                                         "-screen",   "0",          screen,
                                         "-nolisten", "tcp",        "-noreset"};
        if (!authFile.empty())
            args.insert(args.end(), {"-auth", authFile});
        if (number != lowestFree)
            args.insert(args.begin() + 1, ":" + std::to_string(number));
        execCommand(args);
    }
    close(ready[1]);
    std::string written;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n')
        written += c;
    close(ready[0]);
    if (!written.empty())
        name = ":" + written;
    else
        endChild(server, SIGKILL);
}

PrivateXServer::~PrivateXServer()
{
    kill(SIGKILL);
}

void PrivateXServer::kill(int signal)
{
    endChild(server, signal);
}

OwnXServer::OwnXServer(const std::string& screen) : server(screen)
{
    if (server.display().empty())
        return;
    displaySet.emplace("DISPLAY", server.display());
    screenSet.emplace(testScreenVariable, "own");
}

std::string copyOfTheProgram(const TempDir& dir)
{
    const fs::path copy = fs::path(dir.path()) / fs::path(VEMTOR_BINARY).filename();
    fs::copy_file(VEMTOR_BINARY, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

void endChild(pid_t& child, int signal)
{
    if (child <= 0)
        return;
    constexpr auto endTime = std::chrono::seconds(5);
    const auto deadline = std::chrono::steady_clock::now() + endTime;
    ::kill(child, signal);
    // Polled finely: tests time how soon the program notices the loss.
    while (waitpid(child, nullptr, WNOHANG) != child) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    child = -1;
}

const DisplayLossCase displayLossCases[4] = {
    {"killed_while_drawing", SIGKILL, false},
    {"killed_while_paused", SIGKILL, true},
    {"terminated_while_drawing", SIGTERM, false},
    {"terminated_while_paused", SIGTERM, true},
};

void PrintTo(const DisplayLossCase& c, std::ostream* os)
{
    *os << c.name;
}

void expectEndsOnDisplayLoss(Program& program, const std::function<void()>& lose,
                             const std::string& displayName)
{
    constexpr double lossSeconds = 2.0; // the longest it may take to end
    constexpr int lostExit = 1;
    const auto lost = std::chrono::steady_clock::now();
    lose();
    if (!eventually([&] { return program.hasExited(); }, lossSeconds)) {
        const std::string state = describeProcess(program.pid());
        program.wait(0.0);
        FAIL() << "still running " << lossSeconds << " s after the display went away:\n"
               << state << program.output();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - lost;
    // Exited; the kernel may still be taking it down.
    constexpr double reapSeconds = 30.0;
    const int code = program.wait(reapSeconds);
    std::cout << "ended " << took.count() << " s after the display went away\n";
    EXPECT_EQ(code, lostExit) << program.output();
    const auto lines = program.logLines();
    ASSERT_FALSE(lines.empty()) << program.output();
    EXPECT_EQ(lines.back(), "Lost the connection to the display " + displayName)
        << program.output();
}

std::string describeProcess(pid_t pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string text = runCommand("grep -E '^(State|Threads|SigIgn):' " + proc +
                                  "/status 2>/dev/null; echo \"waiting in: $(cat " + proc +
                                  "/wchan 2>/dev/null)\"");
    // Bounded: a debugger that cannot attach must not hold up the test.
    if (!runCommand("command -v gdb").empty())
        text += runCommand("timeout 30 gdb -batch -p " + std::to_string(pid) +
                           " -ex 'thread apply all bt' 2>/dev/null | grep -E '^(#|Thread)'");
    return text;
}

void keepKeysFromRepeating(const std::string& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr)
        return;
    XKeyboardControl control{};
    control.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(display, KBAutoRepeatMode, &control);
    XSync(display, False);
    XCloseDisplay(display);
}

std::string runCommand(const std::string& command)
{
    std::string result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[256];
    size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.append(buffer, count);
    pclose(pipe);
    return result;
}

namespace {

// Channel value of a pixel under one of the visual's masks, scaled to 0 to 1.
float channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0.0f;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    return static_cast<float>((pixel & mask) >> shift) / static_cast<float>(mask >> shift);
}

} // namespace

Image screenshot(const std::string& displayName)
{
    Image image;
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display == nullptr)
        return image;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* shot =
        XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (shot != nullptr) {
        image.width = attributes.width;
        image.height = attributes.height;
        image.pixels.resize(static_cast<size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                image.pixels[static_cast<size_t>(y) * image.width + x] = {
                    channel(pixel, shot->red_mask), channel(pixel, shot->green_mask),
                    channel(pixel, shot->blue_mask)};
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

std::pair<int, int> windowSize(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {0, 0};
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XCloseDisplay(display);
    return {attributes.width, attributes.height};
}

std::pair<int, int> screenSize()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return {0, 0};
    const std::pair<int, int> size{DisplayWidth(display, DefaultScreen(display)),
                                   DisplayHeight(display, DefaultScreen(display))};
    XCloseDisplay(display);
    return size;
}

void requestClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

bool offersResizing(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XSizeHints hints{};
    long supplied = 0;
    bool fixed = false;
    if (XGetWMNormalHints(display, window, &hints, &supplied) != 0) {
        const long both = PMinSize | PMaxSize;
        fixed = (hints.flags & both) == both && hints.min_width == hints.max_width &&
                hints.min_height == hints.max_height;
    }
    XCloseDisplay(display);
    return !fixed;
}

bool acceptsDeleteWindow(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    bool found = false;
    if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
        for (int i = 0; i < count; ++i)
            found = found || protocols[i] == deleteWindow;
        XFree(protocols);
    }
    XCloseDisplay(display);
    return found;
}

std::vector<pid_t> processesRunning(const std::string& executable)
{
    std::vector<pid_t> found;
    std::error_code error;
    const fs::path target = fs::canonical(executable, error);
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code unreadable;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", unreadable);
        if (!unreadable && exe == target)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

bool eventually(const std::function<bool()>& condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string modeLine(int width, int height)
{
    return "mode: " + std::to_string(width) + " x " + std::to_string(height);
}
