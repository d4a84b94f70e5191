#pragma once

// CPU time of processes from outside, as Linux keeps it in /proc/PID/stat,
// and a process that spins on a core as the yardstick to hold it against: a
// busy machine slows the spinner as much as anything else, so a comparison
// made over the same seconds means the same on any machine.
#include "process.h"
#include "procfs.h"

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <numeric>
#include <string>
#include <vector>

namespace cputime {

// User and system time of every thread of the processes, in clock ticks.
inline long ticks(const std::vector<pid_t>& pids)
{
    return std::accumulate(pids.begin(), pids.end(), 0L,
                           [](long sum, pid_t pid) { return sum + cpuTicks(pid); });
}

inline double seconds(long ticks)
{
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Under Wine, the program's own work: its process, and wineserver, which
// serves every call it makes to wait or to poll. Wine's services on the
// prefix (winedevice.exe polls its devices the same whatever runs) are left
// out.
inline std::vector<pid_t> wineProgramAndServer(const std::string& prefix,
                                               const std::string& program = "vemtor.exe")
{
    return processesNamed(processesWithEnvironment("WINEPREFIX=" + prefix),
                          {program, "wineserver"});
}

// A child that does nothing but spin, ended with the object (and with the
// test, should the test die first).
class Spinner {
  public:
    Spinner() : child({{"sh", "-c", "while :; do :; done"}}) {}

    pid_t pid() const { return child.pid(); }

  private:
    Child child;
};

} // namespace cputime
