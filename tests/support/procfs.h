#pragma once

// Processes as Linux lists them in /proc: found by their executable, their
// environment or their name, and what each is doing.
#include "tempdir.h"

#include <sys/types.h>

#include <string>
#include <vector>

// Every live process whose executable is this file (zombies have none).
std::vector<pid_t> processesRunning(const std::string& executable);

// Every live process with this entry ("NAME=value") in its environment,
// such as all of Wine's processes on one prefix.
std::vector<pid_t> processesWithEnvironment(const std::string& entry);

// Of these processes, those whose name (/proc/PID/comm) begins with one of
// the names.
std::vector<pid_t> processesNamed(const std::vector<pid_t>& pids,
                                  const std::vector<std::string>& names);

// The value of a line of /proc/PID/status ("SigIgn", "State"), without the
// white space before it; empty when there is none.
std::string statusField(pid_t pid, const std::string& name);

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
