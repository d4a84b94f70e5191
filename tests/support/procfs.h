#pragma once

// Processes as Linux lists them in /proc: found by their executable, their
// environment or their name, and what each is doing.
#include "tempdir.h"

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

// Every live process whose executable is this file (zombies have none).
std::vector<pid_t> processesRunning(const std::string& executable);

// Every live process with this entry ("NAME=value") in its environment,
// such as all of Wine's processes on one prefix.
std::vector<pid_t> processesWithEnvironment(const std::string& entry);
// Waits, bounded, for the last of them to go; those still there when the
// time is up, none when all went.
std::vector<pid_t> processesLeftWithEnvironment(const std::string& entry, double seconds);

// The name of the process (/proc/PID/comm, which the kernel cuts to 15
// characters); empty when it is gone.
std::string processName(pid_t pid);

// Of these processes, those whose name begins with one of the names.
std::vector<pid_t> processesNamed(const std::vector<pid_t>& pids,
                                  const std::vector<std::string>& names);

// The value of a line of /proc/PID/status ("SigIgn", "State"), without the
// white space before it; empty when there is none.
std::string statusField(pid_t pid, const std::string& name);

// A size of /proc/PID/status ("VmRSS", "VmHWM") in KiB; -1 when unread.
long statusKiB(pid_t pid, const std::string& name);

// How often the process has given up the CPU of its own accord, summed over
// its threads (voluntary_ctxt_switches): each time one went to sleep, and so
// woke up again. 0 once it is gone.
long voluntarySwitches(pid_t pid);

// Whether the process has a library mapped whose path holds `part`
// ("libEGL_mesa"), by /proc/PID/maps.
bool loadsLibrary(pid_t pid, const std::string& part);

// The sockets the process holds open, by inode.
std::set<std::string> socketsOf(pid_t pid);

// Of these sockets, the local addresses of those that listen, in a table of
// /proc/net ("tcp", "tcp6"), as the kernel writes them: the address in hex
// (IPv4's as a number in the host's byte order), a colon, the port in hex.
std::vector<std::string> listeningAddresses(const std::string& table,
                                            const std::set<std::string>& sockets);

// The state letter of /proc/PID/stat (R, S, Z, ...); '\0' when the process is gone.
char processState(pid_t pid);

// User and system time of every thread of the process, in clock ticks; 0
// once it is gone.
long cpuTicks(pid_t pid);

// What a process is doing, for a test that found it running when it should
// have ended: its state, where it waits, and each thread's stack (gdb).
std::string describeProcess(pid_t pid);

// A copy of the program's file in the folder, for a test to run in place of
// the build's: the other tests' checks that no process of the program is left
// look for the build's file, and must not count one that runs beside them.
std::string copyOfTheProgram(const TempDir& dir);

// Names the test run (one test program's process) in the environment of
// everything it starts; tests run beside each other, and a test that looks
// for processes it left must not count a neighbour's.
constexpr const char* testRunVariable = "VEMTOR_TEST_RUN";
// Those of the processes that this test run started (their environment
// names it), or all of them outside such a run.
std::vector<pid_t> ofThisTestRun(const std::vector<pid_t>& processes);
