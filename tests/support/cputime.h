#pragma once

// CPU time of processes from outside, as Linux keeps it in /proc/PID/stat,
// and a process that spins on a core as the yardstick to hold it against: a
// busy machine slows the spinner as much as anything else, so a comparison
// made over the same seconds means the same on any machine.
#include "program.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cputime {

// User and system time of every thread of the process, in clock ticks; 0
// once it is gone.
inline long ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The command name, in parentheses, may hold spaces; the fields after it
    // are numbers, utime and stime the 12th and 13th of them.
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12)
            utime = std::stol(field);
        if (i == 13)
            stime = std::stol(field);
    }
    return utime + stime;
}

inline long ticks(const std::vector<pid_t>& pids)
{
    return std::accumulate(pids.begin(), pids.end(), 0L,
                           [](long sum, pid_t pid) { return sum + ticks(pid); });
}

inline double seconds(long ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Every live process with this entry ("NAME=value") in its environment,
// such as all of Wine's processes on one prefix.
inline std::vector<pid_t> processesWithEnvironment(const std::string& entry)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(process.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(in, variable, '\0'))
            if (variable == entry) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
    }
    return found;
}

// Of these processes, those whose name (/proc/PID/comm) begins with one of
// the names.
inline std::vector<pid_t> named(const std::vector<pid_t>& pids,
                                const std::vector<std::string>& names)
{
    std::vector<pid_t> found;
    for (const pid_t pid : pids) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string comm;
        std::getline(in, comm);
        for (const auto& name : names)
            if (comm.rfind(name, 0) == 0) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

// Under Wine, the program's own work: its process, and wineserver, which
// serves every call it makes to wait or to poll. Wine's services on the
// prefix (winedevice.exe polls its devices the same whatever runs) are left
// out.
inline std::vector<pid_t> wineProgramAndServer(const std::string& prefix,
                                               const std::string& program = "vemtor.exe")
{
    return named(processesWithEnvironment("WINEPREFIX=" + prefix), {program, "wineserver"});
}

// A child that does nothing but spin, ended with the object (and with the
// test, should the test die first).
class Spinner {
  public:
    Spinner()
    {
        const pid_t parent = getpid();
        child = fork();
        if (child == 0) {
            dieWithParent(parent);
            for (volatile unsigned long turns = 0;; turns = turns + 1) {
            }
        }
    }
    ~Spinner() { endChild(child, SIGKILL); }
    Spinner(const Spinner&) = delete;
    Spinner& operator=(const Spinner&) = delete;

    pid_t pid() const { return child; }

  private:
    pid_t child = -1;
};

// Passes when the processes (`what` names them) take less than a tenth of
// the CPU time of a spinner over the same two seconds; prints both.
inline ::testing::AssertionResult takeUnderATenthOfASpinner(const std::vector<pid_t>& pids,
                                                            const std::string& what)
{
    constexpr auto measured = std::chrono::seconds(2);
    constexpr long spinnerShare = 10;
    const Spinner spinner;
    const long before = ticks(pids);
    const long spinnerBefore = ticks(spinner.pid());
    std::this_thread::sleep_for(measured);
    const long taken = ticks(pids) - before;
    const long spun = ticks(spinner.pid()) - spinnerBefore;
    std::cout << "over " << measured.count() << " s: " << what << " " << seconds(taken)
              << " s of CPU, the spinner " << seconds(spun) << " s\n";
    if (spun <= 0)
        return ::testing::AssertionFailure() << "the spinner never ran";
    if (taken * spinnerShare >= spun)
        return ::testing::AssertionFailure()
               << what << " took " << taken << " ticks, the spinner " << spun;
    return ::testing::AssertionSuccess();
}

} // namespace cputime
