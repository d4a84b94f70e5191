#pragma once

#include <functional>
#include <string>

// How far code that might run away (read on without end, wait for ever) may go
// before it is stopped.
struct Bounds {
    long memoryKiB; // resident memory it may add to what the process holds at the start
    double seconds; // time it may take
};

// Runs `body` in this process under the bounds, then ends the process with
// exit code 0 when it returned an empty text, or 1 after writing the text it
// returned (or what it threw) to standard error. When the resident memory
// passes its bound or the time runs out first, a watchdog thread ends the
// process at once with exit code 2 after a line on standard error that names
// the bound; `body` is not waited for. `tidy` runs before the process ends,
// however it ends.
//
// Meant as the statement of a death test in the "threadsafe" style, whose
// process is a fresh run of the test program: the test then fails with that
// line instead of filling the machine's memory or waiting for CTest's timeout.
// Resident memory is polled from /proc rather than limited with RLIMIT_AS,
// which AddressSanitizer's reservations of address space do not survive.
[[noreturn]] void exitWithinBounds(const Bounds& bounds, const std::function<std::string()>& body,
                                   const std::function<void()>& tidy);
