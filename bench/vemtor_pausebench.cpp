// Measures the real program from outside, as a user runs it: the CPU time it
// takes per second of wall time while it draws and while it is paused, in its
// 800 by 600 window on X11 (an Xvfb of its own), on Wayland (a weston of its
// own) and, when the Windows build is there, under Wine. CPU time is every
// thread's user and system time from /proc/PID/stat; under Wine it is that of
// the program's process and of wineserver, where its waiting and polling
// happen as much as in the program (Wine's services on the prefix, which run
// whatever the program does, are left out).
#include "cputime.h"
#include "program.h"
#include "waiting.h"
#include "weston.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

constexpr double windowSeconds = 30.0; // how long the window may take to show
constexpr double quitSeconds = 20.0;
constexpr auto warmUp = std::chrono::seconds(1);
constexpr auto pauseSeen = std::chrono::seconds(1);
constexpr double percent = 100.0;

struct Options {
    int seconds = 4;        // each measurement
    std::string windowsExe; // vemtor.exe beside its shaders; empty: no Wine row
    std::string wineRun;    // scripts/wine-run.sh
    std::string winePrefix; // the prefix it runs on
};

Options parseOptions(int argc, char* argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* name) {
            const std::string prefix = std::string(name) + "=";
            return arg.rfind(prefix, 0) == 0 ? arg.substr(prefix.size()) : std::string();
        };
        if (!value("--seconds").empty())
            o.seconds = std::max(1, std::atoi(value("--seconds").c_str()));
        else if (!value("--windows-exe").empty())
            o.windowsExe = value("--windows-exe");
        else if (!value("--wine-run").empty())
            o.wineRun = value("--wine-run");
        else if (!value("--wine-prefix").empty())
            o.winePrefix = value("--wine-prefix");
        else {
            std::fprintf(stderr,
                         "usage: %s [--seconds=N] [--windows-exe=vemtor.exe --wine-run=wine-run.sh "
                         "--wine-prefix=DIR]\n",
                         argv[0]);
            std::exit(2);
        }
    }
    return o;
}

// CPU seconds per wall second of the processes over the next `seconds`.
double cpuPerSecond(const std::function<std::vector<pid_t>()>& processes, int seconds)
{
    const std::vector<pid_t> pids = processes();
    const long before = cputime::ticks(pids);
    const auto start = Steady::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long taken = cputime::ticks(pids) - before;
    const std::chrono::duration<double> wall = Steady::now() - start;
    return cputime::seconds(taken) / wall.count();
}

struct Row {
    std::string display;
    bool measured = false;
    std::string why; // when not measured
    double running = 0.0;
    double paused = 0.0;
};

// One run: the window shown, drawing measured, 'p', paused measured, Escape.
struct Run {
    ProgramOptions options;
    std::function<bool(Program&)> shown; // waits for the window
    std::function<void(Program&, const std::string&)> key;
    std::function<std::vector<pid_t>(const Program&)> processes;
};

Row measure(const std::string& display, const Run& run, int seconds)
{
    Row row{display, false, {}};
    Program program(run.options);
    if (!run.shown(program)) {
        row.why = "no window showed:\n" + program.output();
        return row;
    }
    std::this_thread::sleep_for(warmUp);
    const auto processes = [&] { return run.processes(program); };
    row.running = cpuPerSecond(processes, seconds);
    run.key(program, "p");
    std::this_thread::sleep_for(pauseSeen);
    row.paused = cpuPerSecond(processes, seconds);
    run.key(program, "Escape");
    const int code = program.wait(quitSeconds);
    row.measured = code == 0;
    if (!row.measured)
        row.why = "ended with " + std::to_string(code) + ":\n" + program.output();
    return row;
}

std::vector<pid_t> onlyTheProgram(const Program& program)
{
    return {program.pid()};
}

bool windowShown(Program& program)
{
    return program.waitForWindow(windowSeconds) != 0;
}

void programKey(Program& program, const std::string& keys)
{
    program.key(keys);
}

Row onX11(const std::string& workDir, int seconds)
{
    const PrivateXServer server;
    if (server.display().empty())
        return {"X11 (Xvfb, GLX)", false, "no Xvfb"};
    return measure("X11 (Xvfb, GLX)",
                   {{{"-w"}, workDir, {{"DISPLAY", server.display()}}, {}, {}},
                    windowShown,
                    programKey,
                    onlyTheProgram},
                   seconds);
}

Row onWayland(const std::string& workDir, int seconds)
{
    const Weston weston;
    if (weston.socket().empty())
        return {"Wayland (weston)", false, "weston did not come up"};
    ProgramOptions options{{"-w"}, workDir, {}, {}, {}};
    weston.addTo(options);
    const auto shown = [&](Program&) {
        return eventually([&] { return weston.window().has_value(); }, windowSeconds);
    };
    const auto key = [&](Program&, const std::string& keys) { weston.key(keys); };
    return measure("Wayland (weston)", {options, shown, key, onlyTheProgram}, seconds);
}

Row onWine(const Options& o, int seconds)
{
    const char* const name = "Wine (vemtor.exe)";
    if (o.windowsExe.empty())
        return {name, false, "no Windows build (make windows)"};
    const PrivateXServer server;
    if (server.display().empty())
        return {name, false, "no Xvfb"};
    const std::string folder = o.windowsExe.substr(0, o.windowsExe.rfind('/'));
    return measure(name,
                   {{{"-w"},
                     folder,
                     {{"DISPLAY", server.display()}, {"VEMTOR_WINEPREFIX", o.winePrefix}},
                     {},
                     {o.wineRun},
                     o.windowsExe},
                    windowShown,
                    programKey,
                    [&o](const Program&) { return cputime::wineProgramAndServer(o.winePrefix); }},
                   seconds);
}

void print(const std::vector<Row>& rows, int seconds)
{
    std::printf("\nCPU time per second of wall time, the real program in its window, %d s each, "
                "drawing and then paused\n",
                seconds);
    std::printf("  %-22s %12s %12s\n", "", "drawing", "paused");
    for (const Row& row : rows) {
        if (row.measured)
            std::printf("  %-22s %11.1f%% %11.2f%%\n", row.display.c_str(), row.running * percent,
                        row.paused * percent);
        else
            std::printf("  %-22s not measured: %s\n", row.display.c_str(), row.why.c_str());
    }
    std::printf("  (of one core; a tick is %.2f%% at this length)\n",
                cputime::seconds(1) / seconds * percent);
    std::printf("\npaused summary:");
    for (const Row& row : rows)
        if (row.measured)
            std::printf(" %s drawing %.1f%% paused %.2f%%;", row.display.c_str(),
                        row.running * percent, row.paused * percent);
    std::printf("\n");
}

} // namespace

int main(int argc, char* argv[])
{
    const Options o = parseOptions(argc, argv);
    TempDir shaders;
    shaders.copyShaders();
    std::vector<Row> rows;
    rows.push_back(onX11(shaders.path(), o.seconds));
    rows.push_back(onWayland(shaders.path(), o.seconds));
    rows.push_back(onWine(o, o.seconds));
    print(rows, o.seconds);
    return 0;
}
