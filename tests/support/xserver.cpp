#include "xserver.h"

#include "x11connection.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Far more than a start takes (some 75 ms): a server that has not named its
// display by then is stuck, and the test goes on without it.
constexpr int startMillis = 20000;

// The display number the server writes to the pipe once it takes
// connections; empty when it ends, or says nothing in time, first. A server
// that cannot have the number asked for writes nothing and ends.
std::string numberWritten(int pipe)
{
    std::string written;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startMillis);
    pollfd readable{pipe, POLLIN, 0};
    char c = 0;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0 ||
            read(pipe, &c, 1) != 1)
            return {};
        if (c == '\n')
            return written;
        written += c;
    }
}

} // namespace

PrivateXServer::PrivateXServer(const std::string& screen, const std::string& authFile, int number)
{
    // The server inherits the pipe's writing end (the one descriptor it is
    // told of), not its reading end, so that the pipe ends when it does.
    int ready[2];
    if (pipe(ready) != 0)
        return;
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(ready[1]),
                                     "-screen",   "0",          screen,
                                     "-nolisten", "tcp",        "-noreset"};
    if (!authFile.empty())
        args.insert(args.end(), {"-auth", authFile});
    if (number != anyFree)
        args.insert(args.begin() + 1, ":" + std::to_string(number));
    server = std::make_unique<Child>(ChildOptions{args});
    close(ready[1]);
    const std::string written = numberWritten(ready[0]);
    close(ready[0]);
    if (written.empty())
        kill(SIGKILL);
    else
        name = ":" + written;
}

void PrivateXServer::kill(int signal)
{
    if (!server || !server->running())
        return;
    constexpr double endSeconds = 5.0;
    ::kill(server->pid(), signal);
    server->wait(endSeconds);
}

void keepKeysFromRepeating(const std::string& displayName)
{
    const X11Connection connection(displayName);
    if (!connection)
        return;
    XKeyboardControl control{};
    control.auto_repeat_mode = AutoRepeatModeOff;
    XChangeKeyboardControl(connection.get(), KBAutoRepeatMode, &control);
    XSync(connection.get(), False);
}
