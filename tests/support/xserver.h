#pragma once

#include "process.h"

#include <memory>
#include <string>

// An X server (Xvfb) of a test's own, which the test may kill under its
// clients. It picks a free display number itself and names it once it takes
// connections (-displayfd), so that no two tests guess the same one.
class PrivateXServer {
  public:
    // The display number: any free one, as the server picks it.
    static constexpr int anyFree = -1;

    // display() is empty when it did not start (also when the display number
    // asked for is taken). With an authorization file it admits only clients
    // that bring one of the file's cookies.
    explicit PrivateXServer(const std::string& screen = "1024x768x24",
                            const std::string& authFile = {}, int number = anyFree);
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return name; }
    // Sends the signal and reaps the server; one that has not ended a few
    // seconds later is killed.
    void kill(int signal);

  private:
    std::unique_ptr<Child> server; // killed, if it still runs, when it goes
    std::string name;
};

// Turns the X server's key auto-repeat off (the test's own server, or the one
// named). A key is down from its press to its release, and a busy machine can
// keep the sender, or the server, waiting past the repeat delay in between:
// the server then repeats the key, and one press sent arrives as several.
// Tests send presses and count what they did; a repeat is never what a test
// meant. The setting holds for the server's lifetime.
void keepKeysFromRepeating(const std::string& display = {});
