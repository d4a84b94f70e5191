// The main of every test program that shows windows or draws with GL: the
// process gets an X server of its own for its life, with key auto-repeat off
// (see keepKeysFromRepeating), and DISPLAY names it for the process and every
// program it starts. No window of one test can then cover another's, and the
// tests need no lock to run beside each other.
//
// The tests run in a child of the process that holds the server: a test that
// checks it has left no child of its own behind must not find the server.
#include "process.h"
#include "procfs.h"
#include "program.h"
#include "xserver.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest does so at build time) runs none.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    const PrivateXServer server;
    if (server.display().empty()) {
        std::fprintf(stderr, "The test's own X server (Xvfb) did not start\n");
        return 1;
    }
    const EnvironmentVariableSet display("DISPLAY", server.display());
    const EnvironmentVariableSet run(testRunVariable, std::to_string(getpid()));
    // SDL would take a Wayland compositor the caller's session offers.
    unsetenv("WAYLAND_DISPLAY");
    keepKeysFromRepeating();
    const pid_t parent = getpid();
    const pid_t tests = fork();
    if (tests == 0) {
        dieWithParent(parent);
        std::_Exit(RUN_ALL_TESTS());
    }
    int status = 0;
    if (tests < 0 || waitpid(tests, &status, 0) != tests)
        return 1;
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
